// The local Ethernet device's settings dialog. Until the device settings exchange is built it shows the
// device as the search found it, read-only; the exchange replaces the body of this dialog.
#pragma once

#include <QDialog>

#include "net/host_tables.h"

class QLabel;
class QPushButton;

namespace netui {

class TfrmTuneEthDev : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTuneEthDev(QWidget* parent = nullptr);
  // The device of the local device grid's chosen row.
  void setDevice(const net::local_host_t& host, const QString& model);
  QLabel* lblDevice = nullptr;
  QPushButton* btnClose = nullptr;
};

}  // namespace netui
