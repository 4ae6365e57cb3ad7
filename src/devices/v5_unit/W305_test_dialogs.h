// The five dialogs of the V5 unit's test window: ISDN port state, CRC-12 error generation (NEBE), a single
// FEBE notification, the BERC counter connection and a write into the EOC channel. Each keeps its choice
// between openings; the value handed to the window is in the Tag of the OK button (property "Tag").
#pragma once

#include <QDialog>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace devices::v5 {

// A dialog whose radio buttons each set the OK button's value (and, for some, its caption).
class W305ChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  int value() const;
  QPushButton* okButton() const { return btnOK; }

 protected:
  W305ChoiceDialog(const char* className, const QString& caption, const QString& okText, QWidget* parent);
  // A radio button that sets value `v` and, when `okText` is given, the OK caption.
  QRadioButton* addChoice(const char* name, const QString& text, int v, const QString& okText = {});
  void finishLayout();
  void showEvent(QShowEvent* e) override;

  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;

 private:
  class QVBoxLayout* m_choices = nullptr;
};

class TW305_dlgPortState : public W305ChoiceDialog {
  Q_OBJECT
 public:
  explicit TW305_dlgPortState(QWidget* parent = nullptr);
};

class TW305_dlgCRC12_NEBE : public W305ChoiceDialog {
  Q_OBJECT
 public:
  explicit TW305_dlgCRC12_NEBE(QWidget* parent = nullptr);
};

class TW305_dlgCRC12_FEBE : public W305ChoiceDialog {
  Q_OBJECT
 public:
  explicit TW305_dlgCRC12_FEBE(QWidget* parent = nullptr);
};

class TW305_dlgCRC12_BERC : public W305ChoiceDialog {
  Q_OBJECT
 public:
  explicit TW305_dlgCRC12_BERC(QWidget* parent = nullptr);
};

class TW305_dlgEOC_Channel : public QDialog {
  Q_OBJECT
 public:
  explicit TW305_dlgEOC_Channel(QWidget* parent = nullptr);
  int dataByte() const;
  int addressee() const;  // 0..7
  int kind() const;       // 0 data, 1 message
  QPushButton* okButton() const { return btnOK; }

  void rgTypeClick();
  void rgLT_NT_MessagesClick();
  void btnOKClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  QButtonGroup* rgDevice = nullptr;
  QButtonGroup* rgType = nullptr;
  QListWidget* rgLT_NT_Messages = nullptr;
  QLabel* lbMessageHexCode = nullptr;
  QLineEdit* edData = nullptr;
  QPushButton* btnOK = nullptr;
  QPushButton* btnCancel = nullptr;
};

}  // namespace devices::v5
