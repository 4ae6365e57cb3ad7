// The site controller's sensor, key reader and voltage archive windows: created at start-up (the chart per
// use), reached through the main window's hooks, with the main window's dispatcher handing each its
// replies. The main window's 1-Wire bus query and its sensor-module check run here over its DTtmr and
// crc_dt_zt86 timers.
#include <QPointer>
#include <filesystem>

#include "app/main/Settings.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "common/file_util.h"
#include "devices/site_controller/TZT73_Graph_Volt.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/TZT_DTList_Form.h"
#include "devices/site_controller/TZT_Module_DTList_Form.h"
#include "devices/site_controller/TZT_wndKeyTransfer.h"
#include "devices/site_controller/TZT_wnd_iButton.h"
#include "devices/site_controller/TZT_wnd_prog_DT.h"
#include "devices/site_controller/zt_module_sensors.h"
#include "devices/site_controller/zt_onewire.h"
#include "devices/site_controller/zt_value_format.h"
#include "devices/site_controller/zt_window_helpers.h"
#include "app/session/device_binding.h"

namespace devices::zt {

namespace {

// A window that windowOf() does not find counts as not shown.
template <class W>
bool shown(const char* name) {
  W* w = windowOf<W>(name);
  return w && w->isVisible();
}

std::uint32_t timeBase() {
  // Both factors are raised to at least 1, so the product is not zero for a zero setting, and a
  // negative state does not turn into a huge unsigned number. With 3 and 10000 it gives 30000,
  // which startCheck() divides by its 2000 ms step into 15 ticks.
  return std::uint32_t(std::max(int(app::settings().timerState), 1)) * std::max<std::uint32_t>(app::settings().time2, 1);
}

// The main window's own sensor machines, a child of the window.
class ZtSensorDriver : public QObject {
 public:
  // Joins the two machines to the window: timers and replies drive them, and each call is followed
  // by a sync that sets the timer as the machine now wants it. As a child of the window the driver
  // is deleted with it.
  explicit ZtSensorDriver(TZT73_MainForm& m)
      : QObject(&m),
        main(m),
        query(familyData().oneWire, familyData().oneWireFound, queryEnv()),
        check(familyData().moduleTable, familyData().moduleSensors, checkEnv()) {
    // driverOf() finds the driver by this name. The class has no Q_OBJECT of its own, so its type
    // alone would not tell it from other children.
    setObjectName("ZtSensorDriver");
    connect(m.DTtmr, &QTimer::timeout, this, [this] {
      main.DTtmr->stop();
      query.tick();
      syncQuery();
    });
    connect(m.crc_dt_zt86, &QTimer::timeout, this, [this] {
      // Stopped before the tick because the check can open the modal read window from readConfig.
      // Its event loop would otherwise let this timer fire again inside the running tick;
      // syncCheck() starts it again if it is still wanted.
      main.crc_dt_zt86->stop();
      check.tick();
      syncCheck();
    });
    m.dispatcher().set(ZtReceiver::MainOneWire, [this](auto r) {
      query.onReply(r);
      syncQuery();
    });
    // These replies pass by the query machine and go straight into the window's temperatures,
    // decoded for the registered count, which is at most 20.
    m.dispatcher().set(ZtReceiver::MainTemperatures, [this](auto r) {
      decodeTemperatures(r, familyData().oneWire.registeredCount(), main.temperatures);
    });
    m.dispatcher().set(ZtReceiver::MainSensorCheck, [this](auto r) {
      check.onReply(r);
      syncCheck();
    });
  }

  void startQuery() {
    // The time-out in ticks of DTtmr as its interval was when the window was shown.
    query.start(timeBase() / std::uint32_t(std::max(main.DTtmr->interval(), 1)));
    syncQuery();
  }
  void startCheck() {
    check.setTimeout(timeBase() / 2000);
    check.start(0);
    syncCheck();
  }
  void syncQuery() {
    // QTimer::start() on a running timer begins the interval again, so each reply handled also
    // puts off the next tick.
    if (query.timerOn()) main.DTtmr->start(query.intervalMs());
    else main.DTtmr->stop();
  }
  void syncCheck() {
    if (check.timerOn()) main.crc_dt_zt86->start(check.intervalMs());
    else main.crc_dt_zt86->stop();
  }

  std::string oneWireFile() const { return oneWirePath(main.devCfg(), main.DeviceNumber); }
  std::string moduleFile(std::size_t entry) const {
    return moduleSensorPath(main.devCfg(), main.DeviceNumber, familyData().moduleTable.entry(entry).number);
  }
  // devCfg is a callable and is tested before it is called. Number 0 counts as no controller, so
  // no file is read or written under it.
  bool haveFiles() const { return main.devCfg && !main.devCfg().empty() && main.DeviceNumber; }

  TZT73_MainForm& main;
  ZtOneWireQuery query;
  ZtSensorCrcCheck check;

 private:
  // The lambdas reach the window and the shared family data when they are called, not now: a
  // sender or a device number set on the window later is the one used.
  ZtOneWireEnv queryEnv() {
    ZtOneWireEnv e;
    e.send = [this](const Frame& f) { if (main.send) main.send(f); };
    e.loadFile = [this] { loadOneWireConfig(haveFiles() ? oneWireFile() : std::string(), familyData().oneWire); };
    e.saveFile = [this] { if (haveFiles()) saveOneWireConfig(oneWireFile(), familyData().oneWire); };
    e.deleteFile = [this] {
      std::error_code ec;
      // The error_code overload does not throw for a file system error, and the code is ignored: a
      // file that is already gone is as good as one deleted.
      if (haveFiles()) std::filesystem::remove(oneWireFile(), ec);
    };
    e.setListEnabled = [this](bool on) { main.ListDT->setEnabled(on); };
    e.rebuildFrames = [this] {
      main.ZtBuildValuePanels();
      if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(main);
    };
    e.failed = [this] { messages().error(&main, main.windowTitle(), QStringLiteral("Опрос шины не удался")); };
    e.progress = [this](const std::string& text) {
      main.lblDtPoll->setText(QString::fromStdString(text));
      main.lblDtPoll->show();
    };
    e.keyReaderMode = [this] {
      messages().information(nullptr, QString::fromStdString(modelTitle(main.FirmwareWord, main.ModelWord)),
                             QStringLiteral("Активен режим считывателя ключа(зарегистрирован как минимум один "
                                            "пользователь).\nПоиск датчиков температуры невозможен"));
    };
    return e;
  }
  ZtSensorCheckEnv checkEnv() {
    ZtSensorCheckEnv e;
    e.send = [this](const Frame& f) { if (main.send) main.send(f); };
    // Without a modulePresent hook each module counts as present.
    e.present = [](std::size_t entry) { return !hooks().modulePresent || hooks().modulePresent(entry); };
    e.loadArea = [this](std::size_t entry, ZtModuleSensorImage& area) {
      // The comma expression clears the area and yields -4, a code the loader itself does not
      // return, so a missing path leaves the area as a failed load does.
      return haveFiles() ? loadSensorModuleConfig(moduleFile(entry), area) : (area.fill(0), -4);
    };
    e.deleteFile = [this](std::size_t entry) {
      std::error_code ec;
      if (haveFiles()) std::filesystem::remove(moduleFile(entry), ec);
    };
    // Reads one module's image straight into the family's copy through the modal transfer window.
    // exec() blocks until that window closes, while its replies keep arriving through the
    // ReqDtConfig receiver, which is open while it is shown. Tag 1 means the image was read whole.
    e.readConfig = [this](std::size_t entry) {
      auto* w = windowOf<TReq_conf_DT_ZT86>("TReq_conf_DT_ZT86");
      if (!w) return false;
      // Set again for each read, as the window is shared and may have been wired to another
      // sender.
      w->send = [this](const Frame& f) { if (main.send) main.send(f); };
      w->mainTimeoutTicks = timeBase() / 2000;
      w->prepare(familyData().moduleTable.entry(entry).number, 13, &familyData().moduleSensors[entry]);
      w->exec();
      return w->Tag == 1;
    };
    e.saveArea = [this](std::size_t entry) {
      // The path test must come first, since moduleFile() calls devCfg. A missing path and a
      // failed write give the operator the same message.
      if (!haveFiles() || saveSensorModuleConfig(moduleFile(entry), familyData().moduleSensors[entry]) != 0)
        messages().error(&main, main.windowTitle(),
                         QStringLiteral("Ошибка при сохранении конфигурации: ошибка создания файла"));
    };
    e.rebuildFrames = [this] {
      if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(main);
    };
    e.timedOut = [this] {
      messages().error(&main, main.windowTitle(),
                       QStringLiteral("Не удалось прочитать конфигурацию датчиков температуры в блоке ЦТ-086"));
    };
    e.wrongModule = [] {
      messages().error(nullptr, QStringLiteral("ЦТ-73"),
                       QStringLiteral("Ошибка считывания конфигурации датчиков температуры в блоке ЦТ-086"));
    };
    return e;
  }
};

// Null until attachSensors has run for this window; the callers check for it.
ZtSensorDriver* driverOf(TZT73_MainForm& m) { return m.findChild<ZtSensorDriver*>("ZtSensorDriver"); }

// A dialog of the controller's window sends through a binding taken from its owner's when it opens: the
// controller that window showed then, whatever it shows later; the dialog closes when that binding ends.
std::function<void(const Frame&)> senderOf(const app::DeviceBinding& owner, QWidget& dialog) {
  const app::DeviceBinding b = app::bindings().bindChild(&dialog, owner);
  // The lambda keeps its own copy of the binding, so frames do not follow a later change of the
  // owner's binding.
  return [b](const Frame& f) { b.send(kServicePort, f); };
}
std::function<void(const Frame&)> senderOf(TZT73_MainForm& m, QWidget& dialog) { return senderOf(m.binding(), dialog); }

void writeKeyCache(TZT73_MainForm& m, const ZtKeyUserList& list) {
  // No cache is written for a controller that the device table does not give an index above 0.
  if (!m.devCfg || m.devCfg().empty() || app::deviceTables().FindDeviceIndexByAddress(m.DeviceAddress()) <= 0) return;
  common::writeFileAtomic(keyUsersCachePath(m.devCfg(), m.DeviceNumber), encodeKeyFile(list));
}

// Runs one modal key list transfer, to the controller or from it, over the family's shared key
// list. True means the dialog was accepted; a missing window counts as a failure.
bool runKeyTransfer(TZT73_MainForm& m, bool write) {
  // The two windows are different classes, so one branch is cast to their common base to give the
  // expression one type.
  TZT_wndKeyTransfer* w = write ? static_cast<TZT_wndKeyTransfer*>(windowOf<TZT_wndSave_iButtonCfg>("TZT_wndSave_iButtonCfg"))
                                : windowOf<TZT_wndLoad_iButtonCfg>("TZT_wndLoad_iButtonCfg");
  if (!w) return false;
  QPointer<TZT_wndKeyTransfer> p(w);
  // The receiver stays set after this call returns, so it holds a QPointer and checks it before
  // passing a reply on. It has to be set before exec(), during which the replies come.
  m.dispatcher().set(write ? ZtReceiver::SaveKeys : ZtReceiver::LoadKeys, [p](auto r) { if (p) p->HandlePacket(r); },
                     shownOf(w));
  w->list = &familyData().keyUsers;
  w->send = senderOf(m, *w);
  QPointer<TZT73_MainForm> mp(&m);
  w->writeCache = [mp](const ZtKeyUserList& l) { if (mp) writeKeyCache(*mp, l); };
  return w->exec() == QDialog::Accepted;
}

std::string moduleSensorFile(TZT73_MainForm& m, std::uint16_t module) {
  // An empty string stands for no file; showModuleSensorList tests for it before loading or
  // saving.
  return m.devCfg && !m.devCfg().empty() ? moduleSensorPath(m.devCfg(), m.DeviceNumber, module) : std::string();
}

}  // namespace

// Registers the makers of the six windows and fills the main window's hooks. attachSensors has to
// run for a main window before its query, check or sensor list: without the driver those hooks
// return without doing anything.
void ProvideSiteControllerSensorWindows() {
  auto provide = [](const char* name, auto make) {
    // The cast gives the makers one return type, QWidget*, whatever window each creates.
    app::startupWindows().provide(name, [make] { return static_cast<QWidget*>(make()); });
  };
  provide("TZT_wndLoad_iButtonCfg", [] { return new TZT_wndLoad_iButtonCfg(); });
  provide("TZT_wndSave_iButtonCfg", [] { return new TZT_wndSave_iButtonCfg(); });
  provide("TZT_wnd_iButton", [] { return new TZT_wnd_iButton(); });
  provide("TZT_DTList_Form", [] { return new TZT_DTList_Form(); });
  provide("TZT_Module_DTList_Form", [] { return new TZT_Module_DTList_Form(); });
  provide("TZT_wnd_prog_DT", [] { return new TZT_wnd_prog_DT(); });
  provide("TReq_conf_DT_ZT86", [] { return new TReq_conf_DT_ZT86(); });

  ZtHooks& h = hooks();
  h.attachSensors = [](TZT73_MainForm& m) {
    // Not a leak: the constructor makes the driver a child of the window.
    new ZtSensorDriver(m);
    // The 1-Wire list takes 'E', 'F' and 'G' whether it is shown or not; the module sensor transfers and
    // the module sensor list take theirs while shown.
    m.dispatcher().set(ZtReceiver::DtList, [](auto r) {
      if (auto* w = windowOf<TZT_DTList_Form>("TZT_DTList_Form")) w->ZtDtListOnReply(r);
    });
    // The windows are looked up when a reply comes: they may be created after the main window.
    m.dispatcher().set(ZtReceiver::ProgDt, [](auto r) {
      if (auto* w = windowOf<TZT_wnd_prog_DT>("TZT_wnd_prog_DT")) w->onReply(r);
    }, [] { return shown<TZT_wnd_prog_DT>("TZT_wnd_prog_DT"); });
    m.dispatcher().set(ZtReceiver::ReqDtConfig, [](auto r) {
      if (auto* w = windowOf<TReq_conf_DT_ZT86>("TReq_conf_DT_ZT86")) w->onReply(r);
    }, [] { return shown<TReq_conf_DT_ZT86>("TReq_conf_DT_ZT86"); });
    // Guarded because the lambda does not keep the window alive.
    QPointer<TZT73_MainForm> mp(&m);
    m.dispatcher().set(ZtReceiver::ModuleDtList, [mp](auto r) {
      if (auto* w = windowOf<TZT_Module_DTList_Form>("TZT_Module_DTList_Form")) w->ZtModuleDtListOnReply(r);
      // The list took the reply: the main window's check stops where it is.
      if (mp)
        if (auto* d = driverOf(*mp)) {
          d->check.pause();
          d->syncCheck();
        }
    }, [] { return shown<TZT_Module_DTList_Form>("TZT_Module_DTList_Form"); });
  };
  h.queryOneWire = [](TZT73_MainForm& m) {
    if (auto* d = driverOf(m)) d->startQuery();
  };
  h.startSensorCheck = [](TZT73_MainForm& m) {
    if (auto* d = driverOf(m)) d->startCheck();
  };
  h.showSensorList = [](TZT73_MainForm& m) {
    auto* w = ownedWindowOf<TZT_DTList_Form>("TZT_DTList_Form", m);
    auto* d = driverOf(m);
    if (!w || !d) return;
    // The list works on the same image and found table as the driver's own bus query, so what
    // either changes the other sees.
    w->image = &familyData().oneWire;
    w->found = &familyData().oneWireFound;
    w->send = senderOf(m, *w);
    // The function is handed over, not its result, so the settings are read when the list needs
    // its limit.
    w->tickLimitBase = timeBase;
    w->loadFile = [d] { loadOneWireConfig(d->haveFiles() ? d->oneWireFile() : std::string(), familyData().oneWire); };
    w->saveFile = [d] { if (d->haveFiles()) saveOneWireConfig(d->oneWireFile(), familyData().oneWire); };
    QPointer<TZT73_MainForm> mp(&m);
    w->rebuildFrames = [mp] {
      if (!mp) return;
      mp->ZtBuildValuePanels();
      if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(*mp);
    };
    w->exec();
  };
  h.showKeyReader = [](TZT73_MainForm& m) {
    // The editor opens once the list has been read from the controller. A failed or cancelled read
    // ends here, so older keys are not offered for editing.
    if (!runKeyTransfer(m, false)) return;
    auto* w = ownedWindowOf<TZT_wnd_iButton>("TZT_wnd_iButton", m);
    if (!w) return;
    w->list = &familyData().keyUsers;
    QPointer<TZT73_MainForm> mp(&m);
    // Both directions use the same transfer and the same shared list, and report failure if the
    // main window is gone.
    w->readFromDevice = [mp] { return mp && runKeyTransfer(*mp, false); };
    w->writeToDevice = [mp] { return mp && runKeyTransfer(*mp, true); };
    w->fileError = [mp](const std::string& file) {
      if (mp)
        showFileError(mp, mp->windowTitle(), mp->FirmwareWord, mp->ModelWord, mp->DeviceName, mp->DeviceAddress(), file,
                      errno);
    };
    w->exec();
  };
  h.showVoltageChart = [](TZT73_MainForm& m) {
    auto* g = new TZT73_Graph_Volt(&m);
    // Returns a reference to the live parameters, so the chart sees later changes without being
    // given them again.
    g->params = []() -> const std::array<ZtAnalogParam, kAnalogCount>& { return familyData().deviceCopy.analog; };
    g->send = senderOf(m, *g);
    QPointer<TZT73_Graph_Volt> gp(g);
    m.dispatcher().set(ZtReceiver::VoltageChart, [gp](auto r) { if (gp) gp->HandlePacket(r); });
    g->exec();
    // This receiver was set without a shown test, so it is taken out by hand, and before the chart
    // is deleted.
    m.dispatcher().set(ZtReceiver::VoltageChart, {});
    delete g;
  };
  h.showModuleSensorList = [](TZT73_MainForm& m, std::uint16_t module, const QString& caption,
                              const std::vector<std::array<std::uint8_t, 9>>& found) {
    auto* w = ownedWindowOf<TZT_Module_DTList_Form>("TZT_Module_DTList_Form", m);
    if (!w) return;
    std::vector<ZtFoundSensor> sensors;
    for (const auto& f : found) {
      ZtFoundSensor s;
      // Each found entry is 9 bytes: the ROM code in 0..7 and the kind in byte 8.
      std::copy_n(f.begin(), 8, s.rom.begin());
      s.kind = f[8];
      sensors.push_back(s);
    }
    QPointer<TZT73_MainForm> mp(&m);
    w->send = senderOf(m, *w);
    w->tickLimitBase = timeBase;
    w->moduleLinked = [module] {
      // Looked up by number at each call, since the module's place in the table may change while
      // the list is open. A module that is gone from the table gives a negative index and counts
      // as not linked.
      const int e = familyData().moduleTable.findByNumber(module);
      return e >= 0 && familyData().moduleTable.entry(std::size_t(e)).type == kModuleAnalog &&
             (!hooks().modulePresent || hooks().modulePresent(std::size_t(e)));
    };
    // Worked out once, so the list keeps the file of the controller it was opened for.
    const std::string file = moduleSensorFile(m, module);
    w->loadCache = [file](ZtModuleSensorImage& img) { return file.empty() ? -4 : loadSensorModuleConfig(file, img); };
    w->saveCache = [file, mp, w](const ZtModuleSensorImage& img) {
      if (!file.empty() && saveSensorModuleConfig(file, img) == 0) return true;
      if (mp) showFileError(w, w->windowTitle(), mp->FirmwareWord, mp->ModelWord, mp->DeviceName, mp->DeviceAddress(), file, errno);
      return false;
    };
    // Runs one module transfer in the modal progress window, starting at sub-op `sub`. The window
    // is wired anew each time because it is shared.
    w->runTransfer = [w, mp, module, file](std::uint8_t sub) {
      auto* prog = windowOf<TZT_wnd_prog_DT>("TZT_wnd_prog_DT");
      if (!prog || !mp) return false;
      // Takes the binding the list itself holds, not the main window's, so the transfer goes to
      // the controller the list was opened for.
      prog->send = senderOf(app::bindings().heldBy(w), *prog);
      prog->tickLimitBase = timeBase;
      // The transfer works on the list's own image in place. The reload, save and refresh
      // callbacks below act on that same image, so no copy has to be handed back.
      prog->prepare(module, sub, &w->list.image);
      prog->reloadCache = [w] { w->loadCache(w->list.image); };
      prog->saveCache = [w] { w->saveCache(w->list.image); };
      prog->refill = [w] { w->ZtModuleDtRefresh(); };
      // The main window's copy is loaded from the cache file, not taken from the list's image, so
      // it gets what was last saved. If that load fails the copy is left zero, and the frames are
      // rebuilt from it.
      prog->moduleApplied = [mp, module, file] {
        const int e = familyData().moduleTable.findByNumber(module);
        if (e < 0 || file.empty() || !mp) return;
        loadSensorModuleConfig(file, familyData().moduleSensors[std::size_t(e)]);
        if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(*mp);
      };
      prog->exec();
      return prog->Tag == 1;
    };
    // The list names the controller it reads: it stays with that one whatever the main window shows later.
    w->openFor(module, caption + QStringLiteral(" — ") + m.deviceCaption(), sensors);
  };
}

}  // namespace devices::zt
