// "Настройка подключения через коммутируемое соединение": the name, modem port settings, initialisation string,
// group password and the poll and hold intervals of the COM link, checked in order before the dialog closes
// with OK.
#pragma once

#include <QDialog>
#include <cstdint>
#include <functional>

#include "platform/SerialPort.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace netui {

class Tfrm_comm_tune : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_comm_tune(QWidget* parent = nullptr);

  // The information box titled with the dialog's caption, and the port's setup dialog (true: settings taken);
  // tests replace them.
  std::function<void(const QString& text)> information;
  std::function<bool(platform::SerialSettings& settings)> setupPort;

  // Empties the name, password and its repetition and the port text; intervals 5 and 10.
  void CommTuneResetFields();
  // The editor filled from a stored link (the password in clear; the caller wipes its copy).
  void fillFrom(const QString& name, const platform::SerialSettings& port, const QString& initString,
                int pollMinutes, int holdMinutes, const QString& clearPassword);
  void btnModemTuneClick();
  void btnPollPlusClick() { stepInterval(pollMinutes, 1, +1, lblPollIntervalNum); }
  void btnPollMinusClick() { stepInterval(pollMinutes, 1, -1, lblPollIntervalNum); }
  void btnHoldPlusClick() { stepInterval(holdMinutes, 10, +1, lblHoldIntervalNum); }
  void btnHoldMinusClick() { stepInterval(holdMinutes, 10, -1, lblHoldIntervalNum); }
  void btnOKClick();  // "Принять"

  // What the opener reads after OK.
  QString connectionName, initString, password, passwordRepeat;
  std::uint8_t pollMinutes = 5, holdMinutes = 10;
  platform::SerialSettings ComPort;  // the port the modem hangs on

  QLineEdit *edtConnName = nullptr, *edtInitString = nullptr, *edtPwd1 = nullptr, *edtPwd2 = nullptr;
  QPushButton *btnModemTune = nullptr, *btnPollPlus = nullptr, *btnPollMinus = nullptr, *btnHoldPlus = nullptr,
              *btnHoldMinus = nullptr, *btnOK = nullptr, *btnCancel = nullptr;
  QLabel *lblModemSettings = nullptr, *lblPollIntervalNum = nullptr, *lblHoldIntervalNum = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void stepInterval(std::uint8_t& value, int low, int delta, QLabel* label);
};

}  // namespace netui
