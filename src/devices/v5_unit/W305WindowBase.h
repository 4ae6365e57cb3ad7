// What the V5 unit's two windows share: the request step's timer TimerReq (100 ms) on the shared exchange, the
// traffic line's timer Timer_1sec and its three status panels, and the close that frees the exchange's queue
// and tells the main window.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "app/session/TNetDevice.h"

class QLabel;
class QTimer;
class QVBoxLayout;

namespace devices::v5 {

class W305WindowBase : public app::TNetDevice {
  Q_OBJECT
 public:
  // Runs when either window closes (the main window's V5WindowClosed in the program).
  static void setClosedHook(std::function<void()> hook);
  // The profile's session closes: an exchange under way is dropped, said, and the test and configuration
  // windows close.
  static void leaveProfile();

  // TimerReq: one request step for the window's device (nothing while hidden).
  void TimerReqTimer();
  // Timer_1sec: the traffic line (nothing while hidden).
  void Timer_1secTimer();
  QTimer* timerReq() const { return TimerReq; }

  // Opened for another unit: what this window still had queued or in flight for its unit is dropped, and the
  // operator told when it was the configuration window's (its register writes among them).
  bool leaveDevice(const common::DeviceRecord& next) override;

  // The reply gate around decodeReply: a reply on 0x2C00 from the device that repeats the first two bytes of
  // the request in flight is counted and decoded; then the next request leaves at once.
  void HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) override;

 protected:
  W305WindowBase(const char* className, const QString& caption, QWidget* parent);
  ~W305WindowBase() override;
  // The show handlers' W305ExchangeReset: the shared exchange is made this window's unit's. The other window,
  // when shown, is closed first (said when its configuration requests were dropped); the main window is not told
  // of that close.
  void claimExchange();
  // Whether dropping this window's queued requests is to be said (the configuration window's writes).
  virtual bool dropIsSaid() const { return false; }
  // The status panels StatusBar_0..2 at the bottom of `layout`.
  void addStatusPanels(QVBoxLayout* layout);
  // After every request step (the configuration window closes there once its V5CONF write has left).
  virtual void afterStep() {}
  // A reply that passed the gate.
  virtual void decodeReply(std::span<const std::uint8_t> reply) = 0;
  // FormClose: the queue freed, TimerReq stopped, the main window told.
  virtual void FormClose();
  void closeEvent(QCloseEvent* e) override;

  QLabel* panels[3] = {};
  QTimer* TimerReq = nullptr;
  QTimer* Timer_1sec = nullptr;
};

}  // namespace devices::v5
