// The site controller's module windows: created at start-up, reached through the main window's hooks, with
// the dispatcher handing each its replies.
#include <QPointer>

#include "app/main/startup_windows.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT73_modul.h"
#include "devices/site_controller/TZT_091_EXE.h"
#include "devices/site_controller/TZT_mod86.h"
#include "devices/site_controller/TZT_mod87.h"
#include "devices/site_controller/TZT_mod89.h"
#include "devices/site_controller/TZT_mod91.h"
#include "devices/site_controller/TZTwndModTR.h"
#include "devices/site_controller/Twnd_ZT86IClbr.h"
#include "devices/site_controller/Twnd_ZT86UClbr.h"
#include "devices/site_controller/zt_family.h"
#include "devices/site_controller/zt_module_configs.h"
#include "devices/site_controller/zt_module_panel.h"
#include "devices/site_controller/zt_window_helpers.h"
#include "app/session/device_binding.h"

namespace devices::zt {

namespace {

// After a module's write (the module window has taken the module files into the table): the main window
// rebuilds its frames and asks for the table identifier again soon.
void afterModuleWrite(TZT73_MainForm& m) {
  // The hook may be unset, so it is tested before the call.
  if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(m);
  m.ModulTmrMain->setInterval(1000);
  m.ModulTmrMain->start();
}

// Gives the four module windows through their common base. The result is null for a type without a
// window, so callers test it before use.
ZtModuleWindowBase* moduleWindow(std::uint8_t type) {
  switch (type) {
    case kModuleAnalog: return windowOf<TZT_mod86>("TZT_mod86");
    case kModuleDiscrete: return windowOf<TZT_mod87>("TZT_mod87");
    case kModuleDry: return windowOf<TZT_mod89>("TZT_mod89");
    case kModuleSerial: return windowOf<TZT_mod91>("TZT_mod91");
    default: return nullptr;
  }
}

// Fits the window for the entry's type with its callbacks, loads the entry and runs it modally. An
// unknown type opens nothing.
void openModule(TZT73_MainForm& m, TZT73_modul* modules, const ZtModuleEntry& e) {
  ZtModuleWindowBase* w = moduleWindow(e.type);
  if (!w) return;
  w->prepare(m);
  // The cast gives null for every other window class, so this step and the two blocks below run
  // only for their own module type.
  if (auto* w87 = qobject_cast<TZT_mod87*>(w)) w87->prepareController(m.FirmwareWord, m.ModelWord);
  if (auto* w86 = qobject_cast<TZT_mod86*>(w)) {
    // "Показать список ДТ...": the module's temperature sensor list with what the bus poll found.
    QPointer<TZT73_MainForm> owner(&m);
    // The callback is replaced at each opening, so it refers to the current main window. Without
    // the hook it becomes an empty function, which also removes one left from an earlier opening.
    w86->showSensors = hooks().showModuleSensorList
                           ? std::function<void(const ZtModuleEntry&, const std::vector<ZtDtPollRecord>&)>(
                                 [owner](const ZtModuleEntry& entry, const std::vector<ZtDtPollRecord>& found) {
                                   // Tested again because the callback stays in the window after
                                   // this function returns, when the main window may be gone or
                                   // the hook changed.
                                   if (owner && hooks().showModuleSensorList)
                                     hooks().showModuleSensorList(
                                         *owner, entry.number, QString::fromStdString(moduleSensorListCaption(entry)),
                                         found);
                                 })
                           : std::function<void(const ZtModuleEntry&, const std::vector<ZtDtPollRecord>&)>();
  }
  if (auto* w91 = qobject_cast<TZT_mod91*>(w)) {
    w91->editApps = [] {
      if (auto* ed = windowOf<TZT_091_EXE>("TZT_091_EXE")) ed->exec();
    };
  }
  // The write callback outlives this call, so it holds guarded pointers that turn null when a
  // window is destroyed; plain references would dangle.
  QPointer<TZT73_MainForm> main(&m);
  QPointer<TZT73_modul> list(modules);
  // Copied out as a bool because `e` is a reference that may no longer be valid when the callback
  // runs.
  const bool serial = e.type == kModuleSerial;
  w->afterWrite = [main, list, serial] {
    if (!main) return;
    afterModuleWrite(*main);
    // Only a serial module's write also closes the module list.
    if (serial && list) list->close();
  };
  // The callbacks are in place before this point because exec() returns only when the window
  // closes.
  w->prepareFor(e);
  w->exec();
}

// Registers one handler for each receiver. Apart from the panel, the handlers look their window up
// on each reply, so they keep no pointer to it.
void attachWindows(TZT73_MainForm& m) {
  ZtDispatcher& d = m.dispatcher();
  d.set(ZtReceiver::ModTransfer, [](auto r) {
    if (auto* tr = windowOf<TZTwndModTR>("TZTwndModTR")) tr->ZtModTransferOnReply(r);
  });
  // The panel is looked up once, here, so it has to exist before the windows are attached; one
  // made later would get no presence replies.
  QPointer<ZtModulePanel> panel(ZtModulePanel::of(m));
  d.set(ZtReceiver::Modules, [panel](auto r) {
    // Both tests below read byte 1, so shorter replies are dropped.
    if (r.size() < 2) return;
    // A '&' reply goes to the panel and then, not being '!', also to the table handler of the
    // module window.
    if (r[1] == '&' && panel) panel->onPresence(r);
    auto* w = windowOf<TZT73_modul>("TZT73_modul");
    if (!w) return;
    if (r[1] == '!') {
      // Scan replies count only while the module window is visible; the other replies reach it
      // hidden too.
      if (w->isVisible()) w->ZtModulesOnScanReply(r);
    } else {
      w->ZtModulesOnTableReply(r);
    }
  });
  d.set(ZtReceiver::ModuleWindows, [](auto r) {
    // The windows are asked in this order, and the first with Tag 1 takes the reply alone. With no
    // such window the reply is dropped.
    for (std::uint8_t type : {kModuleAnalog, kModuleDiscrete, kModuleDry, kModuleSerial})
      if (ZtModuleWindowBase* w = moduleWindow(type); w && w->Tag == 1) {
        w->ZtModOnReply(r);
        return;
      }
  });
  // The analog-input module's sensor bus poll takes the '3' sub-ops 4..7 while it runs.
  d.set(ZtReceiver::Mod86, [](auto r) {
    if (auto* w = windowOf<TZT_mod86>("TZT_mod86")) w->ZtMod86OnReply(r);
  });
  d.set(ZtReceiver::VoltageCalibration, [](auto r) {
    // A late reply after the window has closed is dropped; the current calibration below follows
    // the same rule.
    if (auto* w = windowOf<Twnd_ZT86UClbr>("Twnd_ZT86UClbr"); w && w->isVisible()) w->ZtVoltageCalibrOnReply(r);
  });
  d.set(ZtReceiver::CurrentCalibration, [](auto r) {
    if (auto* w = windowOf<Twnd_ZT86IClbr>("Twnd_ZT86IClbr"); w && w->isVisible()) w->ZtCurrentCalibrOnReply(r);
  });
}

}  // namespace

// Registers the windows and fills the hooks through which the main window reaches them. The hooks
// capture nothing and get the main window as a parameter; each looks up its panel or window when
// called.
void ProvideSiteControllerModuleWindows() {
  provideWindow<TZT73_modul>("TZT73_modul");
  provideWindow<TZTwndModTR>("TZTwndModTR");
  provideWindow<TZT_mod86>("TZT_mod86");
  provideWindow<TZT_mod87>("TZT_mod87");
  provideWindow<TZT_mod89>("TZT_mod89");
  provideWindow<TZT_mod91>("TZT_mod91");
  provideWindow<Twnd_ZT86IClbr>("Twnd_ZT86IClbr");
  provideWindow<Twnd_ZT86UClbr>("Twnd_ZT86UClbr");
  provideWindow<TZT_091_EXE>("TZT_091_EXE");
  moduleHooks().attachWindows = attachWindows;

  ZtHooks& h = hooks();
  h.modulePresent = [](std::size_t entry) { return moduleRuntime().presentOrGrace(entry); };
  h.rebuildModuleFrames = [](TZT73_MainForm& m) {
    if (auto* p = ZtModulePanel::of(m)) p->rebuild();
  };
  h.destroyModuleFrames = [](TZT73_MainForm& m) {
    if (auto* p = ZtModulePanel::of(m)) {
      p->destroyFrames();
      p->bridge().closeAll();
    }
  };
  h.showModules = [](TZT73_MainForm& m) {
    auto* w = ownedWindowOf<TZT73_modul>("TZT73_modul", m);
    if (!w) return;
    w->prepare(m);
    QPointer<TZT73_MainForm> main(&m);
    w->written = [main](const ZtModuleTable& previous) {
      if (!main) return;
      // Serial modules that left the table give up their port and their application slot.
      if (auto* p = ZtModulePanel::of(*main))
        for (std::size_t i = 0; i < kModuleEntries; ++i) {
          const ZtModuleEntry e = previous.entry(i);
          // Example: serial module 7 was in the previous table and no current entry has number 7,
          // so its port is released. Entries still listed keep theirs.
          if (e.type == kModuleSerial && familyData().moduleTable.findByNumber(e.number) < 0) p->releaseSerial(e.number);
        }
      // With this flag set, moduleIdAction answers None for a matching identifier, so that reply
      // does not start a second check.
      main->sensorCheckStarted = true;
      // The frames are rebuilt directly only when no sensor check hook is set.
      if (hooks().startSensorCheck) hooks().startSensorCheck(*main);
      else if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(*main);
      main->ModulTmrMain->setInterval(2000);
      main->ModulTmrMain->start();
      main->SendTimer->start();
    };
    // The plain pointer `w` is fine here because the callback is stored in that same window; the
    // main window needs the guarded one.
    w->openModule = [main, w](const ZtModuleEntry& e) {
      if (main) openModule(*main, w, e);
    };
    w->exec();
  };
  h.readModuleTable = [](TZT73_MainForm& m) {
    auto* tr = windowOf<TZTwndModTR>("TZTwndModTR");
    // A visible window means a transfer is already under way, so a second request leaves it alone.
    if (!tr || tr->isVisible()) return;
    QPointer<TZT73_MainForm> main(&m);
    // errno is read when the callback runs, so it has to be called straight after the failed file
    // operation, before another call changes it.
    tr->fileError = [main](const std::string& file) {
      if (main) main->ZtShowFileError(file, errno);
    };
    tr->finished = [main] {
      // Set before the rebuild, so code run by the rebuild already sees it.
      if (main) main->moduleTableFromBoard = true;
      if (main && hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(*main);
    };
    // The callbacks are set before the transfer begins. show() does not block, so this hook
    // returns while the transfer still runs.
    tr->begin(&m);
    tr->show();
  };
  h.closeModuleTransfer = [](TZT73_MainForm&) {
    if (auto* tr = windowOf<TZTwndModTR>("TZTwndModTR"); tr && tr->isVisible()) tr->close();
  };
  moduleHooks().showCalibration = [](TZT73_MainForm& m, int entry, bool voltage) {
    // Valid entries are 0 to 31. The sign is tested before the cast, which would turn -1 into a
    // huge index.
    if (entry < 0 || std::size_t(entry) >= kModuleEntries) return;
    const ZtModuleEntry e = familyData().moduleTable.entry(std::size_t(entry));
    // Both timers are stopped before the modal window opens, so they do not fire while calibration
    // frames are exchanged.
    m.SendTimer->stop();
    m.ModulTmrMain->stop();
    if (voltage) {
      if (auto* w = windowOf<Twnd_ZT86UClbr>("Twnd_ZT86UClbr")) {
        w->prepareFor(e, entry);
        // The child binding is made once, here, and kept inside the callback, so frames go out
        // through the binding of this main window.
        w->send = [b = app::bindings().bindChild(w, m.binding())](const Frame& f) { b.send(kServicePort, f); };
        w->exec();
      }
      m.ModulTmrMain->start();
    } else if (auto* w = windowOf<Twnd_ZT86IClbr>("Twnd_ZT86IClbr")) {
      w->prepareFor(e, entry);
      w->send = [b = app::bindings().bindChild(w, m.binding())](const Frame& f) { b.send(kServicePort, f); };
      w->exec();
    }
    // Reached from both branches, also when no window was found, so sending does not stay stopped.
    m.SendTimer->start();
  };
}

}  // namespace devices::zt
