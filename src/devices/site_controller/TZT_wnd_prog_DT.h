// The module sensor transfer windows, borderless strips over ZtSensorTransfer: TZT_wnd_prog_DT writes or
// reads the sensor list window's image (asking the operator on failures and before applying);
// TReq_conf_DT_ZT86 reads a module's configuration into the main window's copy during its check (an error
// box ends it). Each reports its result in Tag (1 success, 0 failure).
#pragma once

#include <QDialog>
#include <QProgressBar>
#include <QTimer>
#include <functional>
#include <span>

#include "devices/site_controller/zt_sensor_transfer.h"

namespace devices::zt {

class TZT_wnd_prog_DT : public QDialog {
  Q_OBJECT
 public:
  explicit TZT_wnd_prog_DT(QWidget* parent = nullptr, bool mainCopy = false);

  // Prepares the transfer: module number, start sub-op (8, 12, 13) and the image it works on.
  void prepare(std::uint16_t module, std::uint8_t startSubOp, ZtModuleSensorImage* image);
  // ZtProgDtOnReply / ZtReqDtConfigOnReply.
  void onReply(std::span<const std::uint8_t> reply);

  int Tag = 0;
  QProgressBar *pb_work = nullptr;
  QTimer* tmr1 = nullptr;
  std::function<void(const Frame&)> send;
  std::function<std::uint32_t()> tickLimitBase;  // TimerState × TIME2 (the list window's transfer)
  std::uint32_t mainTimeoutTicks = 50;            // the main window's 1-Wire time-out (the check's read)
  std::function<void()> reloadCache, saveCache, refill, moduleApplied;
  std::function<bool(const QString& text)> askYesNo;
  const ZtSensorTransfer& machine() const { return m_t; }

 public slots:
  void tmr1Timer();

 protected:
  void showEvent(QShowEvent* e) override;

 private:
  void apply(const ZtSensorStep& s);
  bool m_mainCopy;
  bool m_first = true, m_asking = false;
  std::uint16_t m_module = 0;
  std::uint8_t m_start = 13;
  ZtModuleSensorImage* m_image = nullptr;
  ZtSensorTransfer m_t;
};

class TReq_conf_DT_ZT86 : public TZT_wnd_prog_DT {
  Q_OBJECT
 public:
  explicit TReq_conf_DT_ZT86(QWidget* parent = nullptr);
};

}  // namespace devices::zt
