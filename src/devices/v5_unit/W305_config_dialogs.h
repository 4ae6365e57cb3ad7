// The register dialogs of the V5 unit's configuration window: the bit-field dialogs (radio groups and check
// boxes, each field a part of the register's value), the numeric dialogs (an edit checked against the
// register's range) and the LINK filter time with its spin.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QDialog>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace devices::v5 {

class W305RegisterDialog : public QDialog {
  Q_OBJECT
 public:
  QPushButton* okButton() const { return btnOk; }
  QPushButton* cancelButton() const { return btnCancel; }

 protected:
  W305RegisterDialog(const char* className, const QString& caption, QWidget* parent);
  class QVBoxLayout* body = nullptr;
  QPushButton* btnOk = nullptr;
  QPushButton* btnCancel = nullptr;
};

// One field of a bit-field dialog: a radio group (the checked button's index) or a check box (0/1), at
// `shift` in the value.
struct W305Field {
  std::string name;
  int shift = 0;
  int mask = 1;
};

// The dialogs that serve several registers (T03ACT, I0MODE, DS0LCH) carry the property "captionFromGroup":
// their caption is "Изменение" + the caption of the group they were opened from.
class W305BitsDialog : public W305RegisterDialog {
  Q_OBJECT
 public:
  // The value the fields make, and the fields preset from a value.
  std::uint32_t value() const;
  void preset(std::uint32_t v);
  const std::vector<W305Field>& fields() const { return m_fields; }

 protected:
  W305BitsDialog(const char* className, const QString& caption, QWidget* parent);
  // A radio group box named `name` with buttons `name`_0.. (or the given button names).
  QButtonGroup* addRadioGroup(QWidget* into, const char* name, const QString& title, const QStringList& items,
                              int shift, int mask, const QStringList& buttonNames = {});
  QCheckBox* addCheck(QWidget* into, const char* name, const QString& text, int shift);

 private:
  std::vector<W305Field> m_fields;
};

class TW305_dlgE1MODE : public W305BitsDialog { Q_OBJECT public: explicit TW305_dlgE1MODE(QWidget* p = nullptr); };
class TW305_dlgV5CONF : public W305BitsDialog { Q_OBJECT public: explicit TW305_dlgV5CONF(QWidget* p = nullptr); };
class TW305_dlgT0LCH : public W305BitsDialog { Q_OBJECT public: explicit TW305_dlgT0LCH(QWidget* p = nullptr); };
class TW305_dlgT1LCH : public W305BitsDialog { Q_OBJECT public: explicit TW305_dlgT1LCH(QWidget* p = nullptr); };
class TW305_dlgLCHCTL : public W305BitsDialog { Q_OBJECT public: explicit TW305_dlgLCHCTL(QWidget* p = nullptr); };
class TW305_dlgLETYPE : public W305BitsDialog { Q_OBJECT public: explicit TW305_dlgLETYPE(QWidget* p = nullptr); };
class TW305_dlgT03ACT : public W305BitsDialog {
  Q_OBJECT
 public:
  explicit TW305_dlgT03ACT(QWidget* p = nullptr);
  // Captions " Порт 0 " .. " Порт 3 " (first = 0) or " Порт 4 " .. " Порт 7 " (first = 4).
  void setFirstPort(int first);
};
class TW305_dlgI0MODE : public W305BitsDialog { Q_OBJECT public: explicit TW305_dlgI0MODE(QWidget* p = nullptr); };
class TW305_dlgDS0LCH : public W305BitsDialog { Q_OBJECT public: explicit TW305_dlgDS0LCH(QWidget* p = nullptr); };

// LFTIME: the spin edits the stored value itself (1..255).
class TW305_dlgLFTIME : public W305RegisterDialog {
  Q_OBJECT
 public:
  explicit TW305_dlgLFTIME(std::uint8_t& value, QWidget* p = nullptr);
  void spinUpClick();
  void spinDownClick();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void showTime();
  std::uint8_t& m_value;
  QLabel* lbTime = nullptr;
};

// The numeric dialogs: `edId` read as decimal, or hexadecimal after "0x" or "$"; not a number or out of range
// shows its message and keeps the dialog open.
class W305NumberDialog : public W305RegisterDialog {
  Q_OBJECT
 public:
  void setRange(std::uint32_t max, const QString& rangeMessage);
  void setValue(std::uint32_t v);
  std::uint32_t value() const { return m_value; }
  void setIdText(const QString& text);
  void btnOkClick();

 protected:
  W305NumberDialog(const char* className, QWidget* parent);
  void showEvent(QShowEvent* e) override;

 private:
  QLabel* lbId = nullptr;
  QLineEdit* edId = nullptr;
  std::uint32_t m_max = 0, m_value = 0;
  QString m_rangeMessage;
};

class TW305_dlgINT0 : public W305NumberDialog { Q_OBJECT public: explicit TW305_dlgINT0(QWidget* p = nullptr); };
class TW305_dlgVAR0 : public W305NumberDialog { Q_OBJECT public: explicit TW305_dlgVAR0(QWidget* p = nullptr); };
class TW305_dlgLCH16 : public W305NumberDialog { Q_OBJECT public: explicit TW305_dlgLCH16(QWidget* p = nullptr); };
class TW305_dlgLINK0 : public W305NumberDialog { Q_OBJECT public: explicit TW305_dlgLINK0(QWidget* p = nullptr); };
class TW305_dlgT0PORT : public W305NumberDialog { Q_OBJECT public: explicit TW305_dlgT0PORT(QWidget* p = nullptr); };
class TW305_dlgI0PORT : public W305NumberDialog { Q_OBJECT public: explicit TW305_dlgI0PORT(QWidget* p = nullptr); };

}  // namespace devices::v5
