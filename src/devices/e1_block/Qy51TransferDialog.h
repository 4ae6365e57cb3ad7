// The common frame of the two ЧЮ-51 transfer windows: caption, label, the gauge `cgOpProgress`, the button
// `PutConf_Cancel` "Отмена" and the 100 ms `Timer1`. The block window hands them its replies through
// HandlePacket; a reply from another address is ignored.
#pragma once

#include <QDialog>

#include "common/DeviceRecord.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::qy51 {

class Qy51TransferDialog : public QDialog {
  Q_OBJECT
 public:
  Qy51TransferDialog(const QString& objectName, const QString& caption, const QString& label, QWidget* parent);

  common::Addr4 DeviceAddress{};
  std::uint16_t SoftwareVersion = 0;

  void HandlePacket(const std::uint8_t* data, std::size_t length, std::uint16_t port, const std::uint8_t* source);
  void Timer1Timer();
  void PutConf_CancelClick();
  QTimer* timer() const { return Timer1; }
  // Escape and the window's close are "Отмена" (refused while "Отмена" is, as in a write's last steps): the
  // transfer ends with the dialog, never goes on hidden.
  void reject() override;

 protected:
  virtual void reply(std::span<const std::uint8_t> p) = 0;
  virtual void step() = 0;
  virtual void cancelTransfer() = 0;
  virtual bool running() const = 0;
  virtual int result() const = 0;
  virtual int gauge() const = 0;
  void send(std::span<const std::uint8_t> d);
  void begin();   // gauge 0, timer on
  void refresh(); // gauge shown; the modal result once the machine stops

  QLabel* lblOp = nullptr;
  QProgressBar* cgOpProgress = nullptr;
  QPushButton* PutConf_Cancel = nullptr;
  QTimer* Timer1 = nullptr;
};

}  // namespace devices::qy51
