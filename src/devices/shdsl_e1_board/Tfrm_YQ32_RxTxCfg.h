// Tfrm_YQ32_RxTxCfg: the modal progress window of a ЯЧ-32 configuration read or write. It binds the transfer
// machine to a 10 ms timer, the board window's replies and the board's cache file DevCfg/<device number>.cfg.
// One instance, created at start-up; the configuration windows set the address, versions and mode, then exec().
#pragma once

#include <optional>

#include <QDialog>

#include "common/DeviceRecord.h"
#include "devices/shdsl_e1_board/yq32_transfer.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace devices::yq32 {

class Tfrm_YQ32_RxTxCfg : public QDialog {
  Q_OBJECT
 public:
  explicit Tfrm_YQ32_RxTxCfg(QWidget* parent = nullptr);
  ~Tfrm_YQ32_RxTxCfg() override;
  // The start-up instance (null before it is created or after it is gone).
  static Tfrm_YQ32_RxTxCfg* instance();

  // The calling contract: the board's address and record (its name, versions and cache), the mode.
  common::Addr4 DeviceAddress{};
  std::optional<common::DeviceRecord> Record;
  TransferMode Mode = TransferMode::Idle;
  std::uint16_t ConfigVersion = 0, SoftwareVersion = 0;
  // The folder of the cache files (the profile's DevCfg); empty: no cache.
  std::string DevCfgDir;

  // A reply passed on by the board window.
  void HandlePacket(const std::uint8_t* data, std::size_t length, std::uint16_t port, const std::uint8_t* source);

  Yq32Transfer& transfer() { return m_transfer; }
  void tmrSendTimer();
  void btnCancelClick();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  std::string cachePath() const;
  void end(int result);

  QLabel* lblCurOp = nullptr;
  QProgressBar* pbConf = nullptr;
  QPushButton* btnCancel = nullptr;
  QTimer* tmrSend = nullptr;
  Yq32Transfer m_transfer;
};

}  // namespace devices::yq32
