// What the V5 unit's two windows share: the request step's timer TimerReq (100 ms) on the shared exchange, the
// traffic line's timer Timer_1sec and its three status panels, and the close that frees the exchange's queue
// and tells the main window.
#pragma once

#include <functional>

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

  // TimerReq: one request step for the window's device (nothing while hidden).
  void TimerReqTimer();
  // Timer_1sec: the traffic line (nothing while hidden).
  void Timer_1secTimer();
  QTimer* timerReq() const { return TimerReq; }

 protected:
  W305WindowBase(const char* className, const QString& caption, QWidget* parent);
  // The status panels StatusBar_0..2 at the bottom of `layout`.
  void addStatusPanels(QVBoxLayout* layout);
  // After every request step (the configuration window closes there once its V5CONF write has left).
  virtual void afterStep() {}
  // FormClose: the queue freed, TimerReq stopped, the main window told.
  virtual void FormClose();
  void closeEvent(QCloseEvent* e) override;

  QLabel* panels[3] = {};
  QTimer* TimerReq = nullptr;
  QTimer* Timer_1sec = nullptr;
};

}  // namespace devices::v5
