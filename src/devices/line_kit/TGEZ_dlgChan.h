// The configuration editor's two modal dialogs: the cross-connect chooser of one grid cell (an E1
// timeslot, the Ethernet or V.35 port, or nothing) and the write dialog that offers to save the
// configuration, and for an LT modem its NT partner, before a write.
#pragma once

#include <functional>
#include <vector>

#include <QDialog>

class QCheckBox;
class QGroupBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace devices::kit {

class TDevice;

class TGEZ_dlgChan : public QDialog {
 public:
  explicit TGEZ_dlgChan(QWidget* parent = nullptr);
  // Sets the dialog up for channel `channel` (1-based) of line A or B: caption, timeslot base, the
  // colours of taken timeslots and the button of the current one.
  void FormShow(TDevice& device, int channel, bool lineB, int portMode, bool lineBBlocked, std::uint8_t current,
                bool showOff, bool showPort, bool showTimeslots, const QString& portText);
  // Runs it (through the seam when one is set); the chosen code, 63 to disconnect, -1 for cancel.
  int run();
  static std::function<int(TGEZ_dlgChan&)>& execSeam();

  void btnClick(QPushButton* b);
  QPushButton *btnEthernet = nullptr, *btnOff = nullptr, *btnCancel = nullptr;
  QGroupBox* gbE1 = nullptr;
  std::vector<QPushButton*> timeslots;
  int TimeslotBase = 192;

 private:
  TDevice* Device = nullptr;
  int m_channel = 0;
  bool m_lineB = false;
  std::vector<bool> m_taken;
};

class TGEZ_dlgWrite : public QDialog {
 public:
  TGEZ_dlgWrite(const QString& startDir, QWidget* parent = nullptr);
  void FormShow();
  int run();
  static std::function<int(TGEZ_dlgWrite&)>& execSeam();
  // The file chooser of the browse buttons (a seam for tests; empty: the file dialog).
  static std::function<QString(const QString& dir)>& chooserSeam();
  void btnSaveClick();
  void btnNTSaveClick();

  QCheckBox *cbSave = nullptr, *cbNTSave = nullptr;
  QLineEdit *edSave = nullptr, *edNTSave = nullptr;
  QPushButton *btnSave = nullptr, *btnNTSave = nullptr, *btnOk = nullptr, *btnCancel = nullptr;
  QPlainTextEdit* mmNTNote = nullptr;

 private:
  QString choose();
  // Chooses a file for `target` until it differs from `other`'s (the refusal box between tries).
  void chooseInto(QLineEdit* target, const QLineEdit* other, const QString& refusal);
  QString m_startDir;
};

}  // namespace devices::kit
