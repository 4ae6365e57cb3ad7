// The channel block's own firmware form. It is created with the other windows, but nothing opens it or hands
// it replies: the channel block's upgrade goes through TwndFirmware on port 11268. It reads images like the
// generic window and sends the generic prepare request on 11268, again every 71 ticks, five times at most.
#pragma once

#include <cstdint>
#include <functional>

#include <QWidget>

#include "net/firmware_image.h"

class QLineEdit;
class QPushButton;
class QTimer;

namespace netui {

class TYW_wndFirmware : public QWidget {
  Q_OBJECT
 public:
  explicit TYW_wndFirmware(QWidget* parent = nullptr);

  std::array<std::uint8_t, 4> DeviceAddress{};
  void btnUpgradeClick();
  void tmrSendTimer();

  std::function<bool(const QString& caption, const QString& text)> confirm;
  std::function<void(const std::vector<std::uint8_t>&)> send;
  int prepareSends() const { return m_sends; }

  QLineEdit* edtCPU_File = nullptr;
  QPushButton* btnUpgradeCPU = nullptr;
  QTimer* tmrSend = nullptr;

 private:
  net::FwImage m_image;
  std::uint32_t m_tag = 0;
  int m_ticks = 0;
  int m_sends = 0;
};

}  // namespace netui
