#include "devices/v5_unit/v5_unit_windows.h"

#include <QPointer>

#include "app/main/TMainForm.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/session/session.h"
#include "devices/v5_unit/TW305_wndConfig.h"
#include "devices/v5_unit/TW305_wndTest.h"
#include "platform/main_thread.h"

namespace devices::v5 {

namespace {

void v5WindowClosedInMain() {
  if (app::TMainForm* f = app::mainForm()) f->V5WindowClosed();
}

// The test window, touched on the main thread only.
QPointer<TW305_wndTest>& testWindow() {
  static QPointer<TW305_wndTest> w;
  return w;
}

}  // namespace

void ProvideV5UnitWindows() {
  app::startupWindows().provide("TW305_wndTest", [] {
    auto* w = new TW305_wndTest();
    w->registerForPackets("TW305_wndTest");
    QPointer<TW305_wndTest> test(w);
    testWindow() = w;
    W305WindowBase::setClosedHook(v5WindowClosedInMain);
    if (app::TMainForm* f = app::mainForm()) {
      f->showDeviceTest = [test](const app::DeviceCommandRequest& r) {
        if (test) test->openFor(r.device, r.deviceIndex);
      };
      f->updateWidgets();
    }
    // The tree's double click goes the way of "Тестирование", for the block it was asked for (not for the one
    // picked in the tree now).
    app::familyWindows().set(app::FamilyWindow::TW305_wndTest, [test](const app::OpenRequest& r) {
      if (!r.device) return;
      if (app::TMainForm* f = app::mainForm()) {
        app::DeviceCommandRequest req;
        req.deviceIndex = r.index;
        req.device = *r.device;
        f->openDeviceTest(req);
        return;
      }
      if (test) test->openFor(*r.device, r.index);
    });
    // Another block is the windows' own leave step (leaveDevice); the profile's close ends the exchange here.
    app::familyWindows().setLeave(app::FamilyWindow::TW305_wndTest, [](const app::LeaveRequest& r) {
      if (r.next) return;
      W305WindowBase::leaveProfile();
      if (TW305_wndTest* t = testWindow()) t->forgetKnownStates();
    });
    // Status replies come on the receive thread: posted to the window.
    app::sessionModule().hooks().v5StatusReply = [](int deviceIndex, std::uint8_t b3, std::uint8_t b4) {
      platform::postToMainThread([deviceIndex, b3, b4] {
        if (TW305_wndTest* t = testWindow()) t->stateReply(deviceIndex, b3, b4);
      });
    };
    return static_cast<QWidget*>(w);
  });
  app::startupWindows().provide("TW305_wndConfig", [] {
    auto* w = new TW305_wndConfig();
    w->registerForPackets("TW305_wndConfig");
    QPointer<TW305_wndConfig> config(w);
    if (app::TMainForm* f = app::mainForm()) {
      f->showDeviceConfig = [config](const app::DeviceCommandRequest& r) {
        if (config) config->openFor(r.device);
      };
      f->updateWidgets();
    }
    return static_cast<QWidget*>(w);
  });
}

}  // namespace devices::v5
