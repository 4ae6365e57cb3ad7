// The site controller's main window.
#include "devices/site_controller/TZT73_MainForm.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "app/main/Settings.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/site_controller/TZTfrmAData.h"
#include "devices/site_controller/TZTfrmDData.h"
#include "devices/site_controller/TZTwndTR.h"
#include "devices/site_controller/zt_com_checks.h"
#include "devices/site_controller/zt_module_panel.h"
#include "devices/site_controller/zt_value_format.h"
#include "netui/TwndWiznetProp.h"
#include "netui/dialup_windows.h"
#include "net/comm_link.h"
#include "net/com_link_flags.h"
#include "net/send_to_node.h"
#include "platform/qt_text.h"
#include "devices/common/device_send.h"
#include "app/session/device_binding.h"

namespace devices::zt {

namespace {
using platform::u;
// The width is both the starting and the smallest width. kMinHeight serves twice, as the window's
// minimum and as the lower bound for a restored placement in FormShow.
constexpr int kFormWidth = 579, kFormHeight = 377, kMinHeight = 150;
const char* const kOldFirmware = "Версия ПО платы не поддерживает данную функцию !";
}  // namespace

// Creates the widgets, the stopped timers, the replaceable functions and the reply table, and only
// then registers for packets, so a reply cannot meet a half-built window. Polling starts in
// FormShow.
TZT73_MainForm::TZT73_MainForm(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName("TZT73_MainForm");
  resize(kFormWidth, kFormHeight);
  setMinimumSize(kFormWidth, kMinHeight);
  auto* lay = new QVBoxLayout(this);
  lay->setContentsMargins(2, 2, 2, 2);
  lay->setSpacing(2);
  MainMenu = new QMenuBar(this);
  MainMenu->setObjectName("MainMenu");
  lay->setMenuBar(MainMenu);
  pnlAlarm = new QLabel(this);
  pnlAlarm->setObjectName("pnlAlarm");
  pnlAlarm->setAlignment(Qt::AlignCenter);
  pnlAlarm->setAutoFillBackground(true);
  pnlAlarm->hide();
  lay->addWidget(pnlAlarm);
  auto* area = new QScrollArea(this);
  area->setWidgetResizable(true);
  auto* inner = new QWidget(area);
  auto* col = new QVBoxLayout(inner);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(2);
  // Only the width is fixed here. The heights follow from the number of frames, and
  // ZtBuildValuePanels sets them for the three value groups.
  auto group = [&](const char* name, const char* title) {
    auto* g = new QGroupBox(QString::fromUtf8(title), inner);
    g->setObjectName(name);
    g->setFixedWidth(kGroupWidth);
    col->addWidget(g);
    return g;
  };
  gbAData = group("gbAData", " Аналоговые параметры ");
  gbDData = group("gbDData", " Дискретные параметры ");
  gbDTData = group("gbDTData", " Датчики температур ");
  gbModules = group("gbModules", " Дополнительные модули ");
  gbModules->hide();
  col->addStretch(1);
  area->setWidget(inner);
  lay->addWidget(area, 1);
  pStatus = new QStatusBar(this);
  pStatus->setObjectName("pStatus");
  pStatus->setSizeGripEnabled(false);
  const int widths[4] = {65, 65, 50, 50};
  for (int i = 0; i < 4; ++i) {
    statusPanels[std::size_t(i)] = new QLabel(pStatus);
    statusPanels[std::size_t(i)]->setObjectName(QStringLiteral("pStatusPanel%1").arg(i));
    statusPanels[std::size_t(i)]->setMinimumWidth(widths[i]);
    if (i < 2) statusPanels[std::size_t(i)]->setAlignment(Qt::AlignCenter);
    pStatus->addWidget(statusPanels[std::size_t(i)], i == 3 ? 1 : 0);
  }
  lblDtPoll = new QLabel(this);
  lblDtPoll->setObjectName("lblDtPoll");
  lblDtPoll->setWordWrap(true);
  lblDtPoll->hide();
  lay->addWidget(lblDtPoll);
  lay->addWidget(pStatus);

  auto timer = [&](const char* name, int ms) {
    auto* t = new QTimer(this);
    t->setObjectName(name);
    t->setInterval(ms);
    return t;
  };
  // This interval is only a starting value: FormShow replaces it with sendIntervalMs before the
  // timer is started.
  SendTimer = timer("SendTimer", 500);
  ModulTmrMain = timer("ModulTmrMain", 5000);
  DTtmr = timer("DTtmr", 2000);
  crc_dt_zt86 = timer("crc_dt_zt86", 2000);
  Tmr_ZT91 = timer("Tmr_ZT91", 50);
  timeout_virt_com = timer("timeout_virt_com", 100);
  req_state_off_dd = timer("req_state_off_dd", 1000);
  connect(SendTimer, &QTimer::timeout, this, &TZT73_MainForm::SendTimerTimer);
  connect(ModulTmrMain, &QTimer::timeout, this, &TZT73_MainForm::ModulTmrMainTimer);
  connect(req_state_off_dd, &QTimer::timeout, this, &TZT73_MainForm::req_state_off_ddTimer);

  // These three are evaluated at each call, so a change of controller, profile directory or
  // setting takes effect without setting them again.
  send = [this](const Frame& f) { devices::sendToDevice(this, DeviceAddress(), kServicePort, f); };
  devCfg = [] { return app::profile().ProfileDevCfgDir; };
  time2 = [] { return app::settings().time2; };

  // HandlePacket passes replies through this table. The short handlers only store what was
  // decoded, and the RefreshView that follows the dispatch puts it on the screen.
  m_dispatch.set(ZtReceiver::MainIdentity, [this](auto r) { onIdentity(r); });
  m_dispatch.set(ZtReceiver::MainInputCounts, [](auto) {});  // the counts are kept by nobody
  m_dispatch.set(ZtReceiver::MainAnalog, [this](auto r) { decodeAnalogValues(r, analogValues); });
  m_dispatch.set(ZtReceiver::MainDiscrete, [this](auto r) { decodeDiscreteValues(r, discreteValues); });
  m_dispatch.set(ZtReceiver::MainClock, [this](auto r) {
    // A reply that cannot be decoded leaves the last clock in place, and the same goes for the key
    // below.
    if (auto c = decodeClock(r)) clock = *c;
  });
  m_dispatch.set(ZtReceiver::MainKey, [this](auto r) {
    if (auto k = decodeKey(r)) key = *k;
  });
  m_dispatch.set(ZtReceiver::MainModuleId, [this](auto r) { onModuleId(r); });
  m_dispatch.set(ZtReceiver::MainDisarm, [this](auto r) { onDisarm(r); });

  buildMenu();
  if (hooks().attachSensors) hooks().attachSensors(*this);
  registerForPackets("TZT73_MainForm");
}

TZT73_MainForm::~TZT73_MainForm() { unregisterForPackets(); }

bool TZT73_MainForm::firmwareAbove(std::uint16_t reference) const {
  // The qualified name is needed: a plain call would find this member instead of the free
  // function.
  return devices::zt::firmwareAbove(FirmwareWord, reference);
}

QString TZT73_MainForm::connectingCaptionText() const { return u(connectingCaption(FirmwareWord, ModelWord)); }

void TZT73_MainForm::sendFrame(const Frame& f) {
  if (send) send(f);
}

// ---- menu --------------------------------------------------------------------------------------------------

void TZT73_MainForm::buildMenu() {
  auto item = [&](QMenu* m, const char* name, const char* text) {
    QAction* a = m->addAction(QString::fromUtf8(text));
    a->setObjectName(name);
    return a;
  };
  QMenu* board = MainMenu->addMenu(QStringLiteral("Плата"));
  board->setObjectName("mBoard");
  mniSetParam = item(board, "mniSetParam", "Настройка параметров платы ЦТ...");
  iButton1 = item(board, "iButton1", "Настройка считывателя ключа iButton...");
  mniEthernet1 = item(board, "mniEthernet1", "Настройки интерфейса Ethernet...");
  mniN11 = item(board, "mniN11", "Дополнительные настройки");
  N2 = item(board, "N2", "Модем...");
  mniUpdate = item(board, "mniUpdate", "Обновление ПО...");
  N1 = item(board, "N1", "Статистика...");
  btnLog = MainMenu->addMenu(QStringLiteral("Архив"));
  btnLog->setObjectName("btnLog");
  N6 = item(btnLog, "N6", "Журнал событий...");
  N8 = item(btnLog, "N8", "График напряжений...");
  QMenu* modules = MainMenu->addMenu(QStringLiteral("Модули"));
  modules->setObjectName("mModules");
  ShowPlan = item(modules, "ShowPlan", "Показать список модулей...");
  RefreshPlan = item(modules, "RefreshPlan", "Прочитать конфигурацию модулей из платы");
  ListDT = MainMenu->addMenu(QStringLiteral("Датчики температур"));
  ListDT->setObjectName("ListDT");
  ShowDTList = item(ListDT, "ShowDTList", "Показать список ДТ...");
  RefreshDTList = item(ListDT, "RefreshDTList", "Опросить шину ДТ");
  mHelp = MainMenu->addMenu(QStringLiteral("Помощь"));
  mHelp->setObjectName("mHelp");
  mHelp->addAction(QStringLiteral("Версия 2.0.0 от 19.08.2010"))->setEnabled(false);
  mHelp->menuAction()->setVisible(false);

  connect(mniSetParam, &QAction::triggered, this, &TZT73_MainForm::mniSetParamClick);
  // This item is connected to a slot of its own, which showConfigOffer also calls. It is still
  // listed here so that updateMenuGates can disable it when the hook is absent.
  m_hookItems.emplace_back(mniSetParam, &ZtHooks::showOptions);
  // The braces hold the access level, the firmware word to be exceeded and the two model
  // conditions. A zero level or firmware word skips that check, and empty braces let everybody in.
  menuHook(iButton1, &ZtHooks::showKeyReader, {1, 0x1102}, ZtModal::KeyReader);
  // Passing a window name keeps the item out of m_hookItems. It stays enabled without a hook, and
  // a click then tells the user that the window is not there yet.
  menuHook(mniEthernet1, &ZtHooks::showEthernet, {0, 0x1902}, ZtModal::Ethernet, "TwndWiznetProp");
  menuHook(mniN11, &ZtHooks::showAddOptions, {0, 0x1B02}, ZtModal::AddOptions);
  menuHook(N1, &ZtHooks::showStatistics, {}, std::nullopt);
  menuHook(N6, &ZtHooks::showJournal, {}, std::nullopt);
  menuHook(N8, &ZtHooks::showVoltageChart, {1, 0x1402, true}, ZtModal::VoltageChart);
  menuHook(ShowPlan, &ZtHooks::showModules, {}, ZtModal::Modules);
  connect(RefreshPlan, &QAction::triggered, this, &TZT73_MainForm::RefreshPlanClick);
  menuHook(ShowDTList, &ZtHooks::showSensorList, {}, ZtModal::SensorList);
  menuHook(RefreshDTList, &ZtHooks::queryOneWire, {}, std::nullopt);
  menuHook(N2, &ZtHooks::showModem, {2, 0, false, true}, ZtModal::Modem);
  menuHook(mniUpdate, &ZtHooks::showFirmware, {2, 0x1002}, ZtModal::Firmware);
  updateMenuGates();
}

// Connects an item to a window hook. Everything is checked at the click and not here, because the
// access level, the controller's words and the hooks can all change after the menu is built. The
// access level is asked first, then the versions, then the hook.
void TZT73_MainForm::menuHook(QAction* item, ZtWindowHook ZtHooks::*hook, Gate gate, std::optional<ZtModal> modal,
                              const char* notBuiltWindow) {
  if (!notBuiltWindow) m_hookItems.emplace_back(item, hook);
  connect(item, &QAction::triggered, this, [this, hook, gate, modal, notBuiltWindow] {
    if (gate.level > 0 && !app::CheckAccessLevel(gate.level)) return;
    bool refused = false;
    // The model condition counts only together with a firmware word. For the voltage chart {1,
    // 0x1402, true}, model 0x0002 is refused even if its firmware is above 0x1402, while 0x0003
    // passes.
    if (gate.above && (!firmwareAbove(gate.above) || (gate.modelAbove2 && ModelWord <= 0x0002))) refused = true;
    // This works the other way round: the item is refused for newer boards, those with firmware
    // above 0x1302 and a model above 0x0002. Older boards get through.
    if (gate.refuseNewModel && firmwareAbove(0x1302) && ModelWord > 0x0002) refused = true;
    if (refused) {
      messages().warning(this, windowTitle(), QString::fromUtf8(kOldFirmware));
      return;
    }
    const ZtWindowHook& h = hooks().*hook;
    if (!h) {
      if (notBuiltWindow)
        messages().information(this, windowTitle(),
                               QStringLiteral("Окно %1 пока не реализовано.").arg(QString::fromUtf8(notBuiltWindow)));
      return;
    }
    // An item with a modal kind runs with the polling timers paused as its plan says; the others
    // open while polling goes on.
    if (modal) runModal(*modal, [&] { h(*this); });
    else h(*this);
  });
}

// Called when the menu is built and again at each FormShow, so hooks filled in after construction
// still enable their items.
void TZT73_MainForm::updateMenuGates() {
  for (auto& [item, hook] : m_hookItems) item->setEnabled(bool(hooks().*hook));
}

// Lets the timer plans work on ZtTimer values without knowing the QTimer objects. The functions
// capture this window and must not outlive it. A value without a case yields nullptr, which they
// would dereference, so a new timer needs its case here.
ZtTimerControl TZT73_MainForm::timerControl() {
  auto timerOf = [this](ZtTimer t) -> QTimer* {
    switch (t) {
      case kTimerSend: return SendTimer;
      case kTimerModul: return ModulTmrMain;
      case kTimerDt: return DTtmr;
      case kTimerDisarm: return req_state_off_dd;
    }
    return nullptr;
  };
  return ZtTimerControl{[timerOf](ZtTimer t) { return timerOf(t)->isActive(); },
                        [timerOf](ZtTimer t, bool run) {
                          if (run) timerOf(t)->start();
                          else timerOf(t)->stop();
                        }};
}

// Pauses the timers named in the plan, runs the body and restores them from the state noted
// before. The body has to block until its window is closed, otherwise the timers would resume at
// once.
void TZT73_MainForm::runModal(ZtModal which, const std::function<void()>& body) {
  const ZtTimerPlan plan = timerPlan(which);
  const ZtTimerControl c = timerControl();
  const std::uint8_t previous = pauseTimers(plan, c);
  body();
  // The main window may have been closed while the body ran. FormClose has then stopped the
  // timers, and resuming them would poll for a closed window.
  if (!m_closing) resumeTimers(plan, previous, c);
}

void TZT73_MainForm::mniSetParamClick() {
  // Checked here as well as in the menu, since showConfigOffer calls this slot whether or not the
  // item is enabled.
  const ZtWindowHook& h = hooks().showOptions;
  if (!h) return;
  runModal(ZtModal::Options, [&] { h(*this); });
}

// ---- opening, show and close ------------------------------------------------------------------------------

bool TZT73_MainForm::leaveDevice(const common::DeviceRecord&) {
  if (isVisible()) close();
  return true;
}

// Takes over a controller and shows the window. The index, node id and words must be stored before
// openForDevice, because FormShow uses them for the file paths, the cached configuration and the
// caption.
void TZT73_MainForm::openFor(const common::DeviceRecord& device, std::uint16_t deviceIndex, std::uint32_t interval) {
  // Before the words of the next controller are taken: the close saves the placement under the one shown.
  if (DeviceAddress() != device.net_address && !leaveDevice(device)) return;
  Tag = deviceIndex;
  DeviceNumber = device.node_id;
  ModelWord = device.hw_version;
  FirmwareWord = device.sw_version;
  // An interval of 0 would make the send timer fire without pause, so it is replaced by 200 ms.
  sendIntervalMs = interval ? interval : 200;
  // FormClose clears this flag again, so it holds for as long as the window is open.
  net::siteControllerWindowOpen().store(true);
  openForDevice(device);
  TypeWord = 18;
  HardwareWord = ModelWord;
  SoftwareWord = FirmwareWord;
}

void TZT73_MainForm::ZtShowFileError(const std::string& file, int errnoValue) {
  showFileError(this, windowTitle(), FirmwareWord, ModelWord, DeviceName, DeviceAddress(), file, errnoValue);
}

// Wipes what the previous controller left, both in this window and in the shared family data. The
// 1-Wire setup is the exception: it is loaded from the file of DeviceNumber, which must therefore
// already be set.
void TZT73_MainForm::ZtResetMainWindow() {
  ZtFamilyData& fam = familyData();
  fam.deviceCopy = ZtConfigImage{};
  fam.moduleTable.clear();
  moduleTableFromBoard = false;
  fam.moduleSensors = {};
  temperatures = {};
  configId = 0;
  // Arms the configuration offer once per opening; onIdentity clears it after the first reply
  // without a configuration.
  offerPending = true;
  loadOneWireConfig(oneWirePath(devCfg(), DeviceNumber), fam.oneWire);
  analogValues = {};
  discreteValues = {};
  clock = {};
  key = {};
  setWindowTitle(connectingCaptionText());
}

void TZT73_MainForm::FormShow() {
  // Must be cleared on each showing. Left true, it would make the next FormClose return at once,
  // leaving the timers running and the placement unsaved.
  m_closing = false;
  // The opener copies the words after showing; the record's words are already in place here.
  ZtResetMainWindow();
  // The cached configuration fills the panels before the controller has answered. If the
  // controller then reports the same configId, onIdentity starts no new read. This has to follow
  // the reset, which clears both.
  if (auto cached = cachedConfig(app::deviceTables(), std::uint16_t(Tag))) {
    familyData().deviceCopy.analog = cached->analog;
    familyData().deviceCopy.discrete = cached->discrete;
    configId = cached->configId;
  }
  familyData().moduleTablePath = moduleTablePath(devCfg(), DeviceNumber);
  // A missing or unreadable file leaves the window where it is. A stored placement is fitted to
  // the present screen, as it may have been saved on a larger one; without a known screen 1920 x
  // 1080 is assumed.
  if (auto file = common::readWholeFile(zt::windowFilePath(devCfg(), DeviceNumber))) {
    if (auto p = decodeWindowFile(*file)) {
      const QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                            : QRect(0, 0, 1920, 1080);
      const ZtWindowPlacement c = clampPlacement(*p, screen.width(), screen.height(), kFormWidth, kMinHeight);
      setGeometry(c.left, c.top, c.width, c.height);
    }
  }
  // Comes after the cached configuration is in place, because the used records in it decide which
  // frames are created.
  ZtBuildValuePanels();
  scheduler.start(sendIntervalMs, time2());
  SendTimer->setInterval(int(sendIntervalMs));
  SendTimer->start();
  ListDT->setEnabled(true);
  lblDtPoll->hide();  // the last poll's line belongs to the controller it was made for
  N2->setVisible(true);
  sensorCheckStarted = false;
  loadModuleTable(familyData().moduleTablePath, familyData().moduleTable);
  mniUpdate->setVisible(app::CurrentAccessLevel >= 2);
  disarmFlags = {};
  if (!devCfg().empty()) {
    // Opening with w+ empties the log, so each showing starts a new one. If the file cannot be
    // opened, the window carries on without it.
    if (std::FILE* f = std::fopen(comLogPath(devCfg(), DeviceNumber).c_str(), "w+")) std::fclose(f);
  }
  updateMenuGates();
  timeout_virt_com->start();
  Tmr_ZT91->start();
  req_state_off_dd->start();
  clearAlarmStrip();
  RefreshView();
}

// close() also hides the window, so FormClose is reached a second time through hideEvent. Its
// m_closing check makes that second call do nothing.
void TZT73_MainForm::closeEvent(QCloseEvent* e) {
  FormClose();
  app::TNetDevice::closeEvent(e);
}

void TZT73_MainForm::hideEvent(QHideEvent* e) {
  // A spontaneous hide, such as minimising, comes from the window system and must not end the
  // session. A hide() from the program gives no close event, so the clean-up is done here.
  if (!e->spontaneous()) FormClose();
  app::TNetDevice::hideEvent(e);
}

// Undoes FormShow: stops the timers, lets the module hooks tidy up, clears the open flag and saves
// the placement. m_closing is set first, so code still waiting in a modal call sees that the
// window is gone.
void TZT73_MainForm::FormClose() {
  if (m_closing) return;
  m_closing = true;
  for (QTimer* t : {DTtmr, crc_dt_zt86, SendTimer, ModulTmrMain, timeout_virt_com, Tmr_ZT91, req_state_off_dd}) t->stop();
  if (m_offerTimer) delete m_offerTimer;
  if (hooks().closeModuleTransfer) hooks().closeModuleTransfer(*this);
  if (hooks().destroyModuleFrames) hooks().destroyModuleFrames(*this);
  net::siteControllerWindowOpen().store(false);
  // Without a directory or a node number there is no path to save under, so the placement is
  // dropped.
  if (!devCfg().empty() && DeviceNumber) {
    // geometry() leaves out the window frame, and setGeometry in FormShow reads the numbers the
    // same way, so the window does not creep at each opening.
    const ZtWindowPlacement p{geometry().top(), geometry().left(), width(), height()};
    const auto bytes = encodeWindowFile(p);
    common::writeFileAtomic(zt::windowFilePath(devCfg(), DeviceNumber), std::span<const std::uint8_t>(bytes.data(), 16));
  }
}

// ---- poll cycle -------------------------------------------------------------------------------------------

void TZT73_MainForm::SendTimerTimer() {
  if (!isVisible()) return;
  // The scheduler gets a fresh picture of the used inputs and sensors at each tick, so a
  // configuration read in between counts from the next tick on.
  ZtPollInputs in;
  const ZtConfigImage& img = familyData().deviceCopy;
  for (std::size_t i = 0; i < kAnalogCount; ++i) in.analogUsed[i] = img.analog[i].used();
  for (std::size_t j = 0; j < kDiscreteCount; ++j) in.discreteUsed[j] = img.discrete[j].used();
  in.oneWireSensors = familyData().oneWire.registeredCount();
  in.statusChunk = statusChunk;
  const ZtTickResult r = scheduler.tick(in);
  // After too long a silence the caption goes back to the connecting text, though the last values
  // stay on the panels.
  if (r.silenceExpired) setWindowTitle(connectingCaptionText());
  for (const Frame& f : r.requests) sendFrame(f);
}

// Repeats the request at every timeout until an identifier arrives and onModuleId stops the timer.
void TZT73_MainForm::ModulTmrMainTimer() { sendFrame(moduleIdRequest()); }

void TZT73_MainForm::req_state_off_ddTimer() {
  // FormShow starts this timer for every controller. With firmware that does not pass the check,
  // the first timeout stops it and no request is sent.
  if (firmwareAbove(0x1B02) && isVisible()) sendFrame(disarmFlagsRequest());
  else req_state_off_dd->stop();
}

// ---- replies ----------------------------------------------------------------------------------------------

void TZT73_MainForm::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  // A packet counts only if it comes from the controller on show; one without a source cannot be
  // matched and is dropped.
  if (!source) return;
  const app::Addr4 from{source[0], source[1], source[2], source[3]};
  if (from != DeviceAddress()) return;
  if (port == kServicePort) {
    // Reported before the dispatch, so a packet that no handler takes still shows the scheduler
    // that the controller is answering.
    scheduler.replyReceived();
    // The data pointer carries no size, so LastPacketLength must already hold the length of this
    // packet.
    m_dispatch.dispatch(std::span<const std::uint8_t>(data, LastPacketLength));
  }
  RefreshView();
}

void TZT73_MainForm::setAlarmStrip(const std::string& text) {
  QPalette p = pnlAlarm->palette();
  p.setColor(QPalette::Window, Qt::red);
  p.setColor(QPalette::WindowText, Qt::yellow);
  pnlAlarm->setPalette(p);
  pnlAlarm->setText(u(text));
  pnlAlarm->show();
}

void TZT73_MainForm::clearAlarmStrip() {
  pnlAlarm->setPalette(palette());
  pnlAlarm->clear();
  pnlAlarm->hide();
}

// Compares the controller's configuration id with the one held here. With 7 held, a reported 7
// clears the strip and queries the modules, a 9 shows the mismatch and starts a read, and 0 means
// no configuration, which leads to the offer.
void TZT73_MainForm::onIdentity(std::span<const std::uint8_t> r) {
  const auto id = decodeIdentity(r);
  if (!id) return;
  TypeWord = id->type;
  ModelWord = HardwareWord = id->model;
  FirmwareWord = SoftwareWord = id->firmware;
  if (id->configId == 0) {
    configId = 0;
    setAlarmStrip(noConfigStripText(FirmwareWord, ModelWord));
    // Identity replies keep coming, so the flag makes sure that the user gets the offer once and
    // not at each reply.
    if (offerPending) scheduleOffer();
    offerPending = false;
  } else if (id->configId != configId) {
    setAlarmStrip(mismatchStripText(FirmwareWord, ModelWord));
    // Stored before the read is opened, so the next reply with the same id takes the last branch
    // and does not ask for another read.
    configId = id->configId;
    openConfigRead();
  } else {
    clearAlarmStrip();
    // This also restarts the query after onModuleId has stopped it, so the module table is
    // compared again later in the session.
    ModulTmrMain->start();
  }
  if (id->configId == 0) ModulTmrMain->start();
  scheduler.identityReceived();
}

void TZT73_MainForm::openConfigRead() {
  TZTwndTR* tr = transferWindow ? transferWindow() : nullptr;
  // m_readPending covers the time between queuing the read and its start, when the transfer window
  // is not visible yet and a second reply could queue another one.
  if (!tr || tr->isVisible() || m_readPending) return;
  // Opened from the event loop, not inside the reply handler.
  m_readPending = true;
  QTimer::singleShot(0, this, [this] {
    m_readPending = false;
    TZTwndTR* w = transferWindow ? transferWindow() : nullptr;
    // Checked again because the main window may have been closed, or the transfer window opened by
    // other means, before the event loop got here.
    if (!w || w->isVisible() || m_closing) return;
    w->setDeviceAddress(DeviceAddress());
    w->FirmwareWord = FirmwareWord;
    w->ModelWord = ModelWord;
    // The transfer window reaches back into this one through these functions. They are set before
    // each read, together with the address and the words, so that they match the controller now on
    // show.
    w->peer.mainConfigId = [this] { return configId; };
    w->peer.setMainConfigId = [this](std::uint16_t v) { configId = v; };
    w->peer.rebuildPanels = [this] { ZtBuildValuePanels(); };
    w->peer.listsChanged = [this] {
      if (hooks().optionsListsChanged) hooks().optionsListsChanged(*this);
    };
    w->peer.cacheFileError = [this](const std::string& file) {
      // errno is read inside the callback, before another library call can overwrite it.
      ZtShowFileError(file, errno);
    };
    // The edited copy is made equal to the device copy before the read, which discards edits still
    // held there.
    familyData().editedCopy.analog = familyData().deviceCopy.analog;
    familyData().editedCopy.discrete = familyData().deviceCopy.discrete;
    runModal(ZtModal::ConfigRead, [w] { w->runModal(2); });
  });
}

// Moves the offer out of the reply handler with a one-shot timer, since its message and window
// would otherwise run in the middle of handling a packet. A timer that already exists means the
// offer is on its way.
void TZT73_MainForm::scheduleOffer() {
  if (m_offerTimer) return;
  m_offerTimer = new QTimer(this);
  m_offerTimer->setSingleShot(true);
  m_offerTimer->setInterval(1);
  connect(m_offerTimer, &QTimer::timeout, this, [this] {
    // The timer is still raising its signal, so it must not be deleted directly here. The pointer
    // is cleared before the offer opens, so that a long-open window does not block a later one.
    m_offerTimer->deleteLater();
    m_offerTimer = nullptr;
    showConfigOffer();
  });
  m_offerTimer->start();
}

void TZT73_MainForm::showConfigOffer() {
  if (m_closing) return;
  messages().information(this, u(modelTitle(FirmwareWord, ModelWord)), u(configOfferText(FirmwareWord, ModelWord)));
  // The options window follows the message directly; the message box does not ask for a decision.
  mniSetParamClick();
}

// Decides from the reported identifier and the stored table whether to read the table, start the
// sensor check, drop the table or do nothing. The periodic query stops first, as its answer is
// here.
void TZT73_MainForm::onModuleId(std::span<const std::uint8_t> r) {
  const auto id = decodeModuleId(r);
  if (!id) return;
  ModulTmrMain->stop();
  reportedModuleTableId = *id;
  ZtFamilyData& fam = familyData();
  // Loaded from the file again, so the comparison uses what is stored now and not an older copy in
  // memory.
  loadModuleTable(fam.moduleTablePath, fam.moduleTable);
  const ModuleIdAction action = moduleIdAction(*id, fam.moduleTable.identifier(), sensorCheckStarted);
  moduleTableFromBoard = action != ModuleIdAction::ReadTable;
  switch (action) {
    case ModuleIdAction::ReadTable:
      sensorCheckStarted = false;
      if (hooks().readModuleTable) {
        // Polling pauses while the table is read. It resumes only if the window was not closed in
        // the meantime, as FormClose has then stopped it for good.
        SendTimer->stop();
        hooks().readModuleTable(*this);
        if (!m_closing) SendTimer->start();
      }
      break;
    case ModuleIdAction::StartSensorCheck:
      sensorCheckStarted = true;
      if (hooks().startSensorCheck) hooks().startSensorCheck(*this);
      else if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(*this);  // no sensor check to wait for
      break;
    case ModuleIdAction::None: break;
    case ModuleIdAction::DropTable:
      sensorCheckStarted = false;
      if (!fam.moduleTablePath.empty() && common::fileExists(fam.moduleTablePath)) {
        // With an error code remove does not throw. The table in memory is cleared even if the
        // file could not be deleted.
        std::error_code ec;
        std::filesystem::remove(fam.moduleTablePath, ec);
        fam.moduleTable.clear();
        if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(*this);
      }
      break;
  }
}

// Forgets all that is stored about the modules and asks for the identifier again. The files are
// touched only for a controller found in the device table and with a directory set; the table in
// memory is cleared either way.
void TZT73_MainForm::RefreshPlanClick() {
  ZtFamilyData& fam = familyData();
  if (app::deviceTables().FindDeviceIndexByAddress(DeviceAddress()) > 0 && !devCfg().empty()) {
    // The names of the module files come from the type and number of the table's entries, so the
    // table has to be loaded before its own file is removed. Entries of type 0 are empty and have
    // no file.
    loadModuleTable(fam.moduleTablePath, fam.moduleTable);
    std::error_code ec;
    for (std::size_t i = 0; i < kModuleEntries; ++i) {
      const ZtModuleEntry e = fam.moduleTable.entry(i);
      if (e.type) std::filesystem::remove(moduleFilePath(devCfg(), DeviceNumber, e.type, e.number), ec);
    }
    std::filesystem::remove(fam.moduleTablePath, ec);
  }
  fam.moduleTable.clear();
  moduleTableFromBoard = false;  // read again after the next identifier
  if (hooks().rebuildModuleFrames) hooks().rebuildModuleFrames(*this);
  ModulTmrMain->start();
}

void TZT73_MainForm::onDisarm(std::span<const std::uint8_t> r) {
  const auto flags = decodeDisarmFlags(r);
  // Rebuilding deletes and recreates every frame, so an unchanged answer to the once-a-second
  // request is ignored. The new frames get their values from the RefreshView that follows the
  // dispatch.
  if (!flags || *flags == disarmFlags) return;
  disarmFlags = *flags;
  ZtBuildValuePanels();
}

// Sends the same request three times without waiting for a reply; the new state shows up when the
// polled disarm flags change.
void TZT73_MainForm::arm(int input, std::uint8_t action) {
  const Frame f = armRequest(std::uint8_t(input), action);
  for (int i = 0; i < 3; ++i) sendFrame(f);
}

// ---- panels -----------------------------------------------------------------------------------------------

void TZT73_MainForm::ZtBuildValuePanels() {
  // All three groups follow one pattern: delete the old frames, count the used entries, then make
  // a frame for each. The slot is the entry's index and k its place on screen: with inputs 2 and 5
  // used, the frames stand at places 0 and 1 but are kept in slots 2 and 5. The other slots stay
  // null, and RefreshView skips them.
  const ZtConfigImage& img = familyData().deviceCopy;
  const ZtOneWireImage& ow = familyData().oneWire;
  // The frames are placed by hand without a layout. show() is needed because a child added to a
  // visible parent stays hidden until it is shown.
  auto place = [](QGroupBox* g, QWidget* f, std::size_t k, std::size_t n) {
    const ZtFramePos p = framePosition(k, n);
    f->move(p.left, p.top);
    f->show();
    (void)g;
  };
  auto finishGroup = [](QGroupBox* g, std::size_t n) {
    g->setFixedHeight(groupHeight(n));
    g->setVisible(n > 0);
  };
  // Analog.
  for (auto*& f : analogFrames) {
    delete f;
    f = nullptr;
  }
  std::size_t n = img.usedAnalog(), k = 0;
  for (std::size_t i = 0; i < kAnalogCount; ++i) {
    if (!img.analog[i].used()) continue;
    auto* f = new TZTfrmAData(gbAData);
    f->Tag = int(i);
    f->lblName->setText(u(common::cp1251ToUtf8(img.analog[i].nameText())));
    // The hint is made when it is asked for, so it follows the current configuration without a
    // rebuild. The remainder keeps the index inside the array.
    f->hintFor = [](int tag) {
      return u(analogHint(familyData().deviceCopy.analog[std::size_t(tag) % kAnalogCount]));
    };
    f->calibrate = [this](int tag) {
      if (hooks().showCalibration) runModal(ZtModal::Calibration, [&] { hooks().showCalibration(*this, tag); });
    };
    f->btnClbr->setVisible(bool(hooks().showCalibration));
    place(gbAData, f, k++, n);
    analogFrames[i] = f;
  }
  finishGroup(gbAData, n);
  // Discrete.
  for (auto*& f : discreteFrames) {
    delete f;
    f = nullptr;
  }
  n = img.usedDiscrete();
  k = 0;
  const bool guard = firmwareAbove(0x1B02);
  for (std::size_t j = 0; j < kDiscreteCount; ++j) {
    if (!img.discrete[j].used()) continue;
    auto* f = new TZTfrmDData(gbDData);
    f->Tag = int(j);
    f->lblValue->setText(u(common::cp1251ToUtf8(img.discrete[j].nameText())));
    // Asked at the moment of use, since the firmware word can change with a later identity reply,
    // while guard above holds only for this build.
    f->guardCommandsAllowed = [this] { return firmwareAbove(0x1B02); };
    f->isDisarmed = [this](int in) { return disarmFlags[std::size_t(in) % kDiscreteCount] != 0; };
    f->sendArm = [this](int in, std::uint8_t action) { arm(in, action); };
    if (guard) f->setBackground(disarmFlags[j] ? shadeRgb(ZtShade::Disarmed) : 0);
    place(gbDData, f, k++, n);
    discreteFrames[j] = f;
  }
  finishGroup(gbDData, n);
  // Temperatures of the 1-Wire bus.
  for (auto*& f : temperatureFrames) {
    delete f;
    f = nullptr;
  }
  // This count has to agree with the entries that the loop lets through, because the positions and
  // the height of the group are worked out from it.
  n = ow.measuredCount();
  k = 0;
  for (std::size_t t = 0; t < kOneWireSensors; ++t) {
    const ZtSensorRecord rec = ow.record(t);
    if (rec.channel == kSensorOff) continue;
    auto* f = new TZTfrmAData(gbDTData);
    f->Tag = int(t);
    f->temperatureGroup = true;
    f->pmASens->setEnabled(false);
    f->lblName->setText(u(common::cp1251ToUtf8(std::string(reinterpret_cast<const char*>(rec.name.data())))));
    place(gbDTData, f, k++, n);
    temperatureFrames[t] = f;
  }
  finishGroup(gbDTData, n);
}

// Leaves a quarter of spare room: a text 60 pixels wide gives a minimum of 75. An empty text keeps
// the earlier width, so the bar does not collapse.
void TZT73_MainForm::fitPanel(int i, const QString& text) {
  QLabel* l = statusPanels[std::size_t(i)];
  l->setText(text);
  if (!text.isEmpty()) l->setMinimumWidth(QFontMetrics(pStatus->font()).horizontalAdvance(text) * 5 / 4);
}

// Runs after each packet from the controller on show and at the end of FormShow. Until the
// controller has identified itself, only the connecting caption is set and no values are shown.
void TZT73_MainForm::RefreshView() {
  if (!scheduler.hasIdentity()) {
    setWindowTitle(connectingCaptionText());
    return;
  }
  const app::Addr4 a = DeviceAddress();
  setWindowTitle(u(connectedCaption(FirmwareWord, ModelWord, DeviceName.toStdString(), a)));
  if (clock.valid) {
    fitPanel(0, u(clockDateText(clock)));
    fitPanel(1, u(clockTimeText(clock)));
    fitPanel(2, u(boardTemperatureText(clock)));
  }
  // The owner is looked up only while a key is present and a hook exists; otherwise the text is
  // made with an empty name.
  const std::string owner = key.present && hooks().keyOwner ? hooks().keyOwner(key) : std::string();
  statusPanels[3]->setText(u(keyText(key, owner)));

  const ZtConfigImage& img = familyData().deviceCopy;
  for (std::size_t j = 0; j < kDiscreteCount; ++j) {
    TZTfrmDData* f = discreteFrames[j];
    if (!f || !img.discrete[j].used()) continue;
    const ZtDiscreteView v = discreteView(discreteValues[j][2]);
    // A view without a state leaves the colour and the font as they were.
    if (v.state) {
      f->setStateColor(shadeRgb(*v.state));
      QFont font = f->lblValue->font();
      font.setBold(v.bold);
      f->lblValue->setFont(font);
    }
  }
  for (std::size_t i = 0; i < kAnalogCount; ++i) {
    TZTfrmAData* f = analogFrames[i];
    // An input the controller has not reported yet shows no figure (a 0 it never sent would read as a value).
    if (!f || !img.analog[i].used() || !analogValues[i].reported) continue;
    const ZtAnalogView v = analogView(i, img.analog[i], analogValues[i], ModelWord);
    if (v.text) f->lblValue->setText(u(*v.text));
    if (v.state) f->setStateColor(shadeRgb(*v.state));
    // Taken from the label and not from the view, because a view without a text leaves the old
    // text standing and the mark has to match what is shown.
    f->setBroken(f->lblValue->text() == QStringLiteral("Обрыв"));
  }
  for (std::size_t t = 0; t < kOneWireSensors; ++t) {
    TZTfrmAData* f = temperatureFrames[t];
    if (!f) continue;
    const ZtAnalogView v = temperatureView(temperatures[t]);
    f->lblValue->setText(u(*v.text));
    if (v.state) f->setStateColor(shadeRgb(*v.state));
    f->setBroken(v.broken);
  }
}

// ---- start-up and the opener ------------------------------------------------------------------------------

void ProvideSiteControllerWindows() {
  // Only registers how the windows are made. The names are also the keys for finding them later,
  // as transferWindow does below, so both places must use the same spelling.
  app::startupWindows().provide("TZTwndTR", [] { return static_cast<QWidget*>(new TZTwndTR()); });
  app::startupWindows().provide("TZT73_MainForm", [] {
    auto* w = new TZT73_MainForm();
    attachModulePanel(*w);
    // The functions stored below can outlive the window. The guarded pointer turns null when the
    // window is destroyed, and they test it before use.
    QPointer<TZT73_MainForm> main(w);
    // The transfer window is looked up at each call, so it does not matter which of the two is
    // created first. openConfigRead copes with a null result.
    w->transferWindow = [] { return qobject_cast<TZTwndTR*>(app::startupWindows().window("TZTwndTR")); };
    app::familyWindows().set(app::FamilyWindow::TZT73_MainForm, [main](const app::OpenRequest& r) {
      if (!main || !r.device) return;
      // The connection checks come first: over the COM link the window opens only over a call.
      const common::DeviceRecord device = *r.device;
      // ZtComChecks reaches the window, the dialogs and the link only through these functions.
      // They work on a copy of the device record, so they do not depend on the request staying
      // alive while a dialog is open.
      ZtComActions a;
      // Reads the window's state afresh at each call, because an earlier step of the checks may
      // have closed it.
      a.gather = [main, device, index = r.index] {
        return gatherZtComFacts(device, index, main && main->isVisible(),
                                main ? main->DeviceAddress() : common::Addr4{}, main ? main->Tag : 0);
      };
      a.information = [](const std::string& caption, const std::string& text) {
        messages().information(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
      };
      a.bringToFront = [main] {
        if (!main) return;
        main->raise();
        main->activateWindow();
      };
      a.closeWindow = [main] {
        if (main) main->close();
      };
      a.askDisconnect = [](const std::string& link) { return netui::AskDialupDisconnect(link); };
      a.askConnect = [](const std::string& link) { return netui::AskDialupConnect(link); };
      a.selectHost = [](int host) { return net::CommSelectHost(host); };
      a.modemSpeed = [] { return net::CommConnectionSpeed(); };
      a.windowShown = [main] { return main && main->isVisible(); };
      // An empty result means that the window is not to be opened. The pointer is tested again
      // because the window may have been destroyed while the checks ran their dialogs.
      const auto period = ZtComChecks(a);
      if (period && main) main->openFor(device, r.index, *period);
    });
    return static_cast<QWidget*>(w);
  });
  // With this hook set, the Ethernet item opens the window and the message about a missing one no
  // longer appears. The address is read at the click, so it is that of the controller on show.
  hooks().showEthernet = [](TZT73_MainForm& f) {
    netui::OpenWiznetProp(f.DeviceAddress(), netui::SiteControllerWiznetTarget());
  };
  ProvideSiteControllerSettingsWindows();
  ProvideSiteControllerModuleWindows();
  ProvideSiteControllerSensorWindows();
  // Fills the device tables with the stored configuration when a profile is loaded, which is where
  // cachedConfig in FormShow looks for it.
  app::profileLoadHooks().ztLoadCachedConfig = [](std::uint16_t index) {
    loadCachedConfig(app::deviceTables(), index, app::profile().ProfileDevCfgDir);
  };
}

}  // namespace devices::zt
