// The serial port's own setup dialog, opened by "Настроить..." of the COM link editor: the port (the ports the
// system lists, or a typed device path), baud rate, data bits, parity, stop bits and flow control.
#pragma once

#include <QDialog>

#include "platform/SerialPort.h"

class QComboBox;
class QPushButton;

namespace netui {

class ComPortSetupDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ComPortSetupDialog(QWidget* parent = nullptr);

  // Shows the settings given; the settings chosen (what `settings()` returns after OK).
  void setSettings(const platform::SerialSettings& s);
  platform::SerialSettings settings() const;

  QComboBox *cbPort = nullptr, *cbBaudRate = nullptr, *cbDataBits = nullptr, *cbParity = nullptr,
            *cbStopBits = nullptr, *cbFlowControl = nullptr;
  QPushButton *btnOK = nullptr, *btnCancel = nullptr;
};

}  // namespace netui
