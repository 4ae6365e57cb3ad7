// "Настройка устройства локальной сети": one device found on the local Ethernet gets a new MAC, IP address,
// gateway and mask by a datagram to its current MAC; a second button sends it a greeting.
#pragma once

#include <QDialog>
#include <functional>

#include "net/host_tables.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace netui {

class TfrmTuneEthDev : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmTuneEthDev(QWidget* parent = nullptr);
  // The settings window's list entry of the chosen row; the dialog updates it on "Принять".
  void setEntry(net::local_host_t* entry);
  // Rebuilds the settings window's local device grid from its list (at every end of the dialog).
  std::function<void()> fillLocalDeviceGrid;
  // The error box (no owner, the system's default title); tests replace it.
  std::function<void(const QString& text)> errorBox;
  // The pause after each of the five sends.
  std::function<void(int ms)> wait;

  void FormShow();
  void FormClose();
  void BitBtn1Click();
  void Button1Click();
  void Button2Click();

  QLabel* infDevice = nullptr;
  QLabel* infHardware = nullptr;
  QLabel* infSoftware = nullptr;
  QLineEdit* edMac = nullptr;
  QLineEdit* edIpExt = nullptr;
  QLineEdit* edGateWay = nullptr;
  QLineEdit* edNetMask = nullptr;
  QPushButton* BitBtn1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;

 protected:
  void showEvent(QShowEvent* e) override;
  void done(int r) override;

 private:
  net::local_host_t* m_entry = nullptr;
};

}  // namespace netui
