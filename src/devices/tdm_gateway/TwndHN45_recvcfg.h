// TwndHN45_recvcfg: the progress window of the block protocol older ХН-45 firmware speaks (GwBlockTransfer),
// with its gauge, retry label, "Отмена" and its 1000 ms timer. Replies reach it from the state window.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/tdm_gateway/gw_block_transfer.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::gw {

class TwndHN45_recvcfg : public QDialog {
  Q_OBJECT
 public:
  explicit TwndHN45_recvcfg(QWidget* parent = nullptr);
  ~TwndHN45_recvcfg() override;

  // Given by the state window's "Конфигурация..." before every use.
  void setTarget(const common::Addr4& address, std::uint16_t port, std::uint16_t deviceType);
  // Starts the transfer over `wire` and shows the window (not modal); `run` waits for its end.
  void begin(GwWire& wire, bool write);
  int run(GwWire& wire, bool write);
  // A reply of the block protocol from the device's address (the state window tested it).
  void handleReply(std::span<const std::uint8_t> reply);
  void tmrTimer();
  int result() const { return m_transfer ? int(m_transfer->result()) : 0; }

 private:
  void refresh();
  common::Addr4 m_address{};
  std::uint16_t m_port = 0;
  std::uint16_t m_type = 0;
  std::unique_ptr<GwBlockTransfer> m_transfer;
  QLabel* lblAction = nullptr;
  QLabel* lblRetry = nullptr;
  QProgressBar* cgProgress = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* tmr = nullptr;
};

}  // namespace devices::gw
