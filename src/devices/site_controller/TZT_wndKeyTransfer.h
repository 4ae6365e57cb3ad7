// The key reader list transfer windows: a small modal progress strip over ZtKeyTransferMachine, ticking
// every 100 ms. TZT_wndLoad_iButtonCfg reads the controller's list into the shared list (only when the read
// completes), TZT_wndSave_iButtonCfg writes the shared list. Both write the key reader cache after a
// complete transfer and end with Accepted (OK) or Rejected (Cancel).
#pragma once

#include <QDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <functional>
#include <span>

#include "devices/site_controller/zt_key_transfer.h"

namespace devices::zt {

class TZT_wndKeyTransfer : public QDialog {
  Q_OBJECT
 public:
  TZT_wndKeyTransfer(bool write, QWidget* parent);

  // The replies 'P'..'U' the dispatcher hands over while the window is shown.
  void HandlePacket(std::span<const std::uint8_t> reply);

  QProgressBar* bar = nullptr;  // barLoadCfg or barSaveCfg
  QPushButton* BitBtn1 = nullptr;
  QTimer* Timer1 = nullptr;
  ZtKeyUserList* list = nullptr;                          // the shared list
  std::function<void(const Frame&)> send;
  std::function<void(const ZtKeyUserList&)> writeCache;   // the device's key reader cache file
  const ZtKeyTransferMachine& machine() const { return m_machine; }

 public slots:
  void Timer1Timer();

 protected:
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;

 private:
  void apply(const ZtKeyTransferStep& s);
  bool m_write;
  ZtKeyTransferMachine m_machine;
};

class TZT_wndLoad_iButtonCfg : public TZT_wndKeyTransfer {
  Q_OBJECT
 public:
  explicit TZT_wndLoad_iButtonCfg(QWidget* parent = nullptr);
};

class TZT_wndSave_iButtonCfg : public TZT_wndKeyTransfer {
  Q_OBJECT
 public:
  explicit TZT_wndSave_iButtonCfg(QWidget* parent = nullptr);
};

}  // namespace devices::zt
