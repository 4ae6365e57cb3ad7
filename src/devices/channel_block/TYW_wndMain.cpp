// The channel block's main window.
#include "devices/channel_block/TYW_wndMain.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>
#include <QVBoxLayout>
#include <cmath>
#include <mutex>

#include "app/main/Settings.h"
#include "app/profile/device_table.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "devices/channel_block/TYW_wndLoad.h"
#include "devices/channel_block/yw_load_transfer.h"
#include "devices/channel_block/TYW_wndLog.h"
#include "devices/channel_block/TYW_wndDebug.h"
#include "devices/channel_block/TYW_wndEthStat.h"
#include "devices/channel_block/TYW_wndQ41Q52Stat.h"
#include "devices/channel_block/TYW_wndStat.h"
#include "devices/channel_block/TwndYW_SysStat.h"
#include "devices/channel_block/TYW_wndTerm.h"
#include "devices/channel_block/TYW_wndVersion.h"
#include "devices/channel_block/TwndYW_FW_ACTIVATE.h"
#include "devices/channel_block/yw_config_file.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"
#include "platform/qt_text.h"

namespace devices::yw {

namespace {
using platform::u;

// Shows the live state of one channel block and opens the windows for its log, statistics,
// console, configuration and firmware. On each tick of tmrSend, m_poll gives the requests to send.
// Replies from the bound address reach HandlePacket(), which decodes the main ones into members
// such as m_state and m_line, passes the others to child windows or hooks, and then calls
// RefreshView(). Once the block has answered, that refresh also compares configurations.
// openFromTree() binds the window to a block and has to end what runs with the former one before
// the address changes.
constexpr const char* kMainSection = "YW-61";
const QString kSilentCaption = QStringLiteral("Установка связи с блоком ...");
const QString kMismatchCrc = QStringLiteral("Текущая конфигурация не совпадает с конфигурацией блока");
const QString kMismatchLine = QStringLiteral("Конфигурация блока ЯШ-61 не соответствует конфигурации линейного тракта");

// Device names and input names are held in cp1251, while QString::fromStdString() expects UTF-8,
// so such text passes through here before it is shown.
QString cp(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }

QLabel* label(const QString& text, QWidget* parent, const char* name = nullptr) {
  auto* l = new QLabel(text, parent);
  if (name) l->setObjectName(name);
  return l;
}
QLabel* indicator(const QString& text, QWidget* parent, const char* name) {
  auto* l = label(text, parent, name);
  ywSetIndicator(l, false);
  return l;
}
QAction* action(QObject* parent, const char* name, const QString& text) {
  auto* a = new QAction(text, parent);
  a->setObjectName(name);
  return a;
}
// The three state images: work, warning, alarm.
QIcon stateImage(int i) {
  QPixmap p(16, 16);
  p.fill(Qt::transparent);
  QPainter g(&p);
  // Index 2 is red and 1 is yellow; any other value gives green, so 0 is the work state.
  g.setBrush(i == 2 ? QColor(Qt::red) : i == 1 ? QColor(Qt::yellow) : QColor(Qt::green));
  g.setPen(Qt::black);
  g.drawEllipse(1, 1, 13, 13);
  return QIcon(p);
}
void setColor(QLabel* l, const QColor& c) { l->setStyleSheet(QStringLiteral("color: %1;").arg(c.name())); }

}  // namespace

// Registration for packets comes last: HandlePacket() passes replies to the child windows without
// testing their pointers, so all of them must exist by then. The widgets also come before the
// child windows, which receive a reference to this window.
TYW_wndMain::TYW_wndMain(QWidget* parent) : app::TNetDevice(parent) {
  setObjectName("TYW_wndMain");
  buildWindow();
  tmrSend = new QTimer(this);
  tmrSend->setObjectName("tmrSend");
  connect(tmrSend, &QTimer::timeout, this, &TYW_wndMain::tmrSendTimer);
  m_stat = new TYW_wndStat(*this);
  m_sysStat = new TwndYW_SysStat(*this);
  m_ethStat = new TYW_wndEthStat(*this);
  m_debug = new TYW_wndDebug(*this);
  m_moduleStat = new TYW_wndQ41Q52Stat(*this);
  m_log = new TYW_wndLog(*this);
  m_term = new TYW_wndTerm(*this);
  m_activate = new TwndYW_FW_ACTIVATE(*this);
  m_load = new TYW_wndLoad(*this);
  m_version = new TYW_wndVersion(*this);
  ConfigAutoRead = app::settings().ywConfigAutoRead;
  registerForPackets("TYW_wndMain");
}

// Unregistering first keeps packets from reaching the window while its members are being
// destroyed.
TYW_wndMain::~TYW_wndMain() { unregisterForPackets(); }

void TYW_wndMain::buildWindow() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  menuBar = new QMenuBar(this);
  root->setMenuBar(menuBar);

  mniSettingsMenu = menuBar->addMenu(QStringLiteral("Настройка"));
  mniSettings = mniSettingsMenu->menuAction();
  mniSettings->setObjectName("mniSettings");
  btnConfig = action(this, "btnConfig", QStringLiteral("Конфигурация..."));
  mniMatchConf = action(this, "mniMatchConf", QStringLiteral("Согласовать конфигурацию блока"));
  mniSettingsMenu->addAction(btnConfig);
  mniSettingsMenu->addAction(mniMatchConf);

  QMenu* stat = menuBar->addMenu(QStringLiteral("Статистика"));
  btnStat = stat->menuAction();
  btnStat->setObjectName("btnStat");
  mniG826Reset = action(this, "mniG826Reset", QStringLiteral("Общий сброс статистики"));
  mniStat = action(this, "mniStat", QStringLiteral("Статистика работы"));
  btnEthStat = action(this, "btnEthStat", QStringLiteral("Статистика Ethernet"));
  mniDbgStat = action(this, "mniDbgStat", QStringLiteral("Служебная статистика"));
  stat->addActions({mniG826Reset, mniStat, btnEthStat, mniDbgStat});

  btnShowLog = action(this, "btnShowLog", QStringLiteral("Журнал"));
  btnTerm = action(this, "btnTerm", QStringLiteral("Терминал"));
  // The console's item is hidden whenever the window is shown, and a hidden action's shortcut does not fire:
  // the window itself carries the shortcut that opens the console for service work.
  scTerm = new QShortcut(QKeySequence(QStringLiteral("Ctrl+Shift+T")), this);
  scTerm->setObjectName("scTerm");
  scTerm->setContext(Qt::WindowShortcut);
  mniCRC = action(this, "mniCRC", QStringLiteral("Контрольная сумма ПО"));
  menuBar->addAction(btnShowLog);
  menuBar->addAction(btnTerm);
  menuBar->addAction(mniCRC);
  QMenu* upd = menuBar->addMenu(QStringLiteral("Обновление ПО"));
  mniUpdate = upd->menuAction();
  mniUpdate->setObjectName("mniUpdate");
  mniUploadFW = action(this, "mniUploadFW", QStringLiteral("Загрузка ПО"));
  mniActivateFW = action(this, "mniActivateFW", QStringLiteral("Активация ПО"));
  upd->addActions({mniUploadFW, mniActivateFW});

  connect(btnConfig, &QAction::triggered, this, &TYW_wndMain::btnConfigClick);
  connect(mniMatchConf, &QAction::triggered, this, &TYW_wndMain::mniMatchConfClick);
  connect(mniG826Reset, &QAction::triggered, this, &TYW_wndMain::mniG826ResetClick);
  connect(mniStat, &QAction::triggered, this, &TYW_wndMain::mniStatClick);
  connect(btnEthStat, &QAction::triggered, this, &TYW_wndMain::btnEthStatClick);
  connect(mniDbgStat, &QAction::triggered, this, &TYW_wndMain::mniDbgStatClick);
  connect(btnShowLog, &QAction::triggered, this, &TYW_wndMain::btnShowLogClick);
  connect(btnTerm, &QAction::triggered, this, &TYW_wndMain::btnTermClick);
  connect(scTerm, &QShortcut::activated, this, &TYW_wndMain::btnTermClick);
  connect(mniCRC, &QAction::triggered, this, &TYW_wndMain::mniCRCClick);
  connect(mniUploadFW, &QAction::triggered, this, &TYW_wndMain::mniUploadFWClick);
  connect(mniActivateFW, &QAction::triggered, this, &TYW_wndMain::mniActivateFWClick);

  pnlState = label(QString(), this, "pnlState");
  pnlState->setAlignment(Qt::AlignCenter);
  pnlState->setMinimumHeight(22);
  root->addWidget(pnlState);

  auto* body = new QGridLayout();
  root->addLayout(body, 1);

  gbDIN = new QGroupBox(QStringLiteral("\"Сухие\" контакты"), this);
  gbDIN->setObjectName("gbDIN");
  auto* din = new QGridLayout(gbDIN);
  for (int i = 0; i < 5; ++i) {
    // The temporary name string lives until the end of the whole call, long enough for label() to
    // copy it into the object name.
    lbl_indDIN[std::size_t(i)] = label(QString(), gbDIN, ("lbl_indDIN" + std::to_string(i)).c_str());
    lbl_indDIN[std::size_t(i)]->setFixedSize(12, 12);
    lbl_indDIN[std::size_t(i)]->setAutoFillBackground(true);
    lblDIN[std::size_t(i)] = label(QString(), gbDIN, ("lblDIN" + std::to_string(i)).c_str());
    din->addWidget(lbl_indDIN[std::size_t(i)], i, 0);
    din->addWidget(lblDIN[std::size_t(i)], i, 1);
  }
  body->addWidget(gbDIN, 0, 0, 2, 1);

  gbUnitState = new QGroupBox(QStringLiteral("Состояние модулей"), this);
  gbUnitState->setObjectName("gbUnitState");
  auto* units = new QVBoxLayout(gbUnitState);
  for (int i = 0; i < 3; ++i) {
    auto* b = new QPushButton(gbUnitState);
    b->setObjectName(QString("btnUnitState%1").arg(i));
    b->setProperty("Tag", i);
    // The property must agree with the icon set on the next line: YwMainRefreshState() draws a new
    // icon only when this number changes.
    b->setProperty("stateImage", 0);
    b->setIcon(stateImage(0));
    connect(b, &QPushButton::clicked, this, [this, i] { btnUnitStateClick(i); });
    btnUnitState[std::size_t(i)] = b;
    units->addWidget(b);
  }
  units->addStretch();
  body->addWidget(gbUnitState, 0, 1, 2, 1);

  gbClimat = new QGroupBox(QStringLiteral(" Климат "), this);
  gbClimat->setObjectName("gbClimat");
  auto* cl = new QGridLayout(gbClimat);
  lblTemp = label(QStringLiteral("0"), gbClimat, "lblTemp");
  lblHumi = label(QStringLiteral("0"), gbClimat, "lblHumi");
  cl->addWidget(label(QStringLiteral("Температура:"), gbClimat), 0, 0);
  cl->addWidget(lblTemp, 0, 1);
  // The temperature's unit as the layout draws it: a small raised "o" before "C", read as a degree sign.
  auto* unit = new QHBoxLayout;
  unit->setSpacing(0);
  QLabel* degree = label(QStringLiteral("o"), gbClimat);
  QFont small = degree->font();
  if (small.pointSizeF() > 0) small.setPointSizeF(small.pointSizeF() * 0.7);
  degree->setFont(small);
  unit->addWidget(degree, 0, Qt::AlignTop);
  unit->addWidget(label(QStringLiteral("C"), gbClimat), 0, Qt::AlignVCenter);
  unit->addStretch();
  cl->addLayout(unit, 0, 2);
  cl->addWidget(label(QStringLiteral("Влажность:"), gbClimat), 1, 0);
  cl->addWidget(lblHumi, 1, 1);
  cl->addWidget(label(QStringLiteral("%"), gbClimat), 1, 2);
  body->addWidget(gbClimat, 0, 2);

  gbLVDS = new QGroupBox(QStringLiteral("Стык ЯШ - ЖОЛ"), this);
  gbLVDS->setObjectName("gbLVDS");
  auto* lv = new QGridLayout(gbLVDS);
  lv->addWidget(label(QStringLiteral("Ошибки"), gbLVDS), 0, 1);
  lblLVDS_Err1 = label(QStringLiteral("0"), gbLVDS, "lblLVDS_Err1");
  lblLVDS_Err2 = label(QStringLiteral("0"), gbLVDS, "lblLVDS_Err2");
  lblLOF1 = indicator(QStringLiteral("LOF"), gbLVDS, "lblLOF1");
  lblLOF2 = indicator(QStringLiteral("LOF"), gbLVDS, "lblLOF2");
  lblRA1 = indicator(QStringLiteral("RA"), gbLVDS, "lblRA1");
  lblRA2 = indicator(QStringLiteral("RA"), gbLVDS, "lblRA2");
  lv->addWidget(label(QStringLiteral("Пара 1"), gbLVDS), 1, 0);
  lv->addWidget(lblLVDS_Err1, 1, 1);
  lv->addWidget(lblLOF1, 1, 2);
  lv->addWidget(lblRA1, 1, 3);
  lv->addWidget(label(QStringLiteral("Пара 2"), gbLVDS), 2, 0);
  lv->addWidget(lblLVDS_Err2, 2, 1);
  lv->addWidget(lblLOF2, 2, 2);
  lv->addWidget(lblRA2, 2, 3);
  body->addWidget(gbLVDS, 1, 2);

  // Builds one E1 box and hands its LOF label back through out, so that both boxes share the
  // layout but keep separate indicators for the refresh.
  auto e1 = [this](const QString& title, const char* name, const char* lof, QLabel*& out) {
    auto* g = new QGroupBox(title, this);
    g->setObjectName(name);
    auto* l = new QHBoxLayout(g);
    l->addWidget(label(QStringLiteral("Статус:"), g));
    out = indicator(QStringLiteral("LOF"), g, lof);
    out->setToolTip(QStringLiteral("Потеря цикла"));
    l->addWidget(out);
    l->addStretch();
    return g;
  };
  gbE1A = e1(QStringLiteral(" E1 - A "), "gbE1A", "lblLOF_E1A", lblLOF_E1A);
  gbE1B = e1(QStringLiteral(" E1 - B "), "gbE1B", "lblLOF_E1B", lblLOF_E1B);
  body->addWidget(gbE1A, 0, 3);
  body->addWidget(gbE1B, 1, 3);

  grpEthState = new QGroupBox(QStringLiteral(" Ethernet "), this);
  grpEthState->setObjectName("grpEthState");
  auto* eth = new QVBoxLayout(grpEthState);
  // The group has two panels: this one for the link, filter and type, and pnl4EthState for the
  // four ports of the switch. YwMainShowPanels() decides on each separately.
  pnlEthEn = new QWidget(grpEthState);
  pnlEthEn->setObjectName("pnlEthEn");
  auto* en = new QGridLayout(pnlEthEn);
  lblEthLink = label(QStringLiteral("●"), pnlEthEn, "lblEthLink");
  lblEthFilt = label(QStringLiteral("Выкл"), pnlEthEn, "lblEthFilt");
  lblEthType = label(QString(), pnlEthEn, "lblEthType");
  en->addWidget(label(QStringLiteral("Link:"), pnlEthEn), 0, 0);
  en->addWidget(lblEthLink, 0, 1);
  en->addWidget(label(QStringLiteral("Фильтрация пакетов :"), pnlEthEn), 1, 0);
  en->addWidget(lblEthFilt, 1, 1);
  en->addWidget(label(QStringLiteral("Тип :"), pnlEthEn), 2, 0);
  en->addWidget(lblEthType, 2, 1);
  eth->addWidget(pnlEthEn);
  pnl4EthState = new QWidget(grpEthState);
  pnl4EthState->setObjectName("pnl4EthState");
  auto* four = new QGridLayout(pnl4EthState);
  for (int i = 0; i < 4; ++i) {
    four->addWidget(label(QString("Link%1:").arg(i + 1), pnl4EthState), i, 0);
    lblEthLink4[std::size_t(i)] = label(QStringLiteral("●"), pnl4EthState, ("lblEthLink" + std::to_string(i + 1)).c_str());
    four->addWidget(lblEthLink4[std::size_t(i)], i, 1);
  }
  eth->addWidget(pnl4EthState);
  body->addWidget(grpEthState, 0, 4, 2, 1);

  statYW = new QStatusBar(this);
  statYW->setObjectName("statYW");
  statYW->setSizeGripEnabled(false);
  root->addWidget(statYW);
}

// The record holds versions in another form than the one ywVersion() comparisons use, so both
// getters convert. A decoded identity reply goes the opposite way with ywToHeld() before it is
// stored.
std::uint16_t TYW_wndMain::hardwareVersion() const { return ywFromHeld(m_record.hw_version); }
std::uint16_t TYW_wndMain::softwareVersion() const { return ywFromHeld(m_record.sw_version); }
QString TYW_wndMain::deviceNameText() const { return cp(m_record.nameText()); }

// The address is read at the moment of sending. A transfer that outlived a change of block would
// therefore write to the new one, which is why leaveDevice() ends it first.
void TYW_wndMain::sendToBlock(const std::vector<std::uint8_t>& request) {
  ywSendFrom(this, DeviceAddress(), request);
}

void TYW_wndMain::stopPoll() { tmrSend->stop(); }
// A hidden window must not poll, so a child window that closes after it cannot start the timer
// again. No count of stops is kept: one startPoll() is enough to resume, with the interval set in
// FormShow().
void TYW_wndMain::startPoll() {
  if (isVisible()) tmrSend->start();
}

// For a different address the order matters: transfers end and the window closes while the old
// record and address are still in place, so the messages name the former block. Only then are the
// new record, index and address taken. A closed window also makes the show() below a real one. For
// the same address the visible window is just brought to the front, and the stored record stays as
// it is.
void TYW_wndMain::openFromTree(const common::DeviceRecord& device, std::uint16_t index) {
  if (DeviceAddress() != device.net_address) {
    leaveDevice(device);
    if (isVisible()) close();
    m_record = device;
    m_index = index;
    setDeviceAddress(device.net_address);
    DeviceName = cp(device.nameText());
    TypeWord = device.type_code;
  } else if (isVisible()) {
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
    if (hooks.raiseConfigEditor) hooks.raiseConfigEditor();
  }
  // The option as the settings file and "Применить" left it: the window is made before either.
  ConfigAutoRead = app::settings().ywConfigAutoRead;
  // This copy applies to the current opening and is what configurationCheck() tests.
  autoReadThisOpening = ConfigAutoRead;
  if (!isVisible()) show();
}

bool TYW_wndMain::leaveDevice(const common::DeviceRecord&) {
  endLoad();
  // Whatever else runs with the block under the window's binding (the set transfer, a log read) ends with the
  // binding, said by it, before the window's close would drop it without a word.
  binding().end(app::BindingEnd::OtherDevice);
  return true;
}

void TYW_wndMain::endLoad() {
  // The window's close leaves the transfer window up, and what the transfer still has to send (pieces and
  // repeats) would go to the next block: it ends here, on the block it was started for.
  if (!m_load->isVisible()) return;
  // The mode and the caption are taken before close(), so that the message describes the transfer
  // that was cut.
  const bool writing = m_load->transfer().mode() == YwLoadTransfer::Mode::Write;
  const QString caption = deviceCaption();
  m_load->close();
  // A read changed nothing on the block; a write may have left it half-written.
  if (writing)
    ywBoxes().tell(this,
                   QStringLiteral("Запись конфигурации в блок ") + caption +
                       QStringLiteral(" прервана: окно открыто для другого блока. Конфигурация блока могла быть "
                                      "записана не полностью."),
                   QStringLiteral("Ошибка"), YwIcon::Error);
}

// Prepares the window for the block in m_record. The block list is built from its software version
// before loadProgramConfig(), because reading the file uses that list, and the input names are
// filled after it, because they come from m_config. The panels stay hidden until the first reply
// leads to RefreshView().
void TYW_wndMain::FormShow() {
  const common::IniFile ini(platform::settingsFilePath());
  move(ini.readInteger(kMainSection, "Left", 100), ini.readInteger(kMainSection, "Top", 100));
  resize(785, 323);
  configMatched = false;
  if (hooks.closeConfigEditor) hooks.closeConfigEditor();
  setProperty("Tag", int(m_index));
  m_blockList = YwBuildBlockList(softwareVersion());
  loadProgramConfig();
  // A QTimer with interval 0 fires whenever the event loop is idle, so a setting of 0 or less
  // becomes 1 ms.
  tmrSend->setInterval(std::max(1, app::settings().timerState));
  tmrSend->start();
  const auto sw = softwareVersion(), hw = hardwareVersion();
  btnTerm->setVisible(false);
  btnEthStat->setVisible(true);
  // Versions are compared as a whole: software 1.17 on hardware 3.05 shows the item, software 1.16
  // or hardware 4.00 hides it.
  mniCRC->setVisible(sw >= ywVersion(1, 17) && hw < ywVersion(4, 0));
  btnShowLog->setVisible(!(hw >= ywVersion(4, 0) && sw == ywVersion(2, 0)));
  btnConfig->setEnabled(bool(hooks.openConfigEditor));
  btnConfig->setStatusTip(hooks.openConfigEditor ? QString() : QStringLiteral("Редактор конфигурации пока не реализован"));
  mniUploadFW->setEnabled(bool(hooks.openFirmwareUpload));
  mniUploadFW->setText(hooks.openFirmwareUpload ? QStringLiteral("Загрузка ПО")
                                                : QStringLiteral("Загрузка ПО (окно загрузки пока не реализовано)"));
  setPanelState(QStringLiteral("Запрашивается конфигурация блока"), Qt::yellow, Qt::black);
  // The settings menu opens again once an identity reply has been decoded; enterSilence() closes
  // it in the same way.
  mniSettings->setEnabled(false);
  reply2NewFormat = false;
  m_saveErrorShown = false;
  setWindowTitle(kSilentCaption);
  YwMainFillInputs();
  YwMainShowPanels(false);
}

// Fills m_config with the program's own idea of the block's configuration, against which the
// block's checksum is later compared. Software below 1.03 takes the image from the poll record;
// newer software takes a file found by the node id in the profile's folder.
void TYW_wndMain::loadProgramConfig() {
  const auto sw = softwareVersion();
  if (sw < ywVersion(1, 3)) {
    // The image that the device's poll record caches, when there is one.
    auto& t = app::deviceTables();
    // The lock is held until the return, because node points into the shared table and its image
    // is copied through that pointer.
    std::lock_guard<std::mutex> g(t.PollLock);
    const auto* node = t.pollNode(m_index);
    // Both the node and the full size are tested, since copy_n reads exactly img::kSize bytes. A
    // missing or shorter image gives an empty configuration.
    if (node && node->cached_config.size() >= img::kSize)
      std::copy_n(node->cached_config.begin(), img::kSize, m_config.image.begin());
    else
      m_config = YwConfigSet{};
    return;
  }
  const std::string folder = app::profile().ProfileDevCfgDir;
  // With no profile folder the file is not looked for, and the default result is handled below
  // like any other file that was not read.
  const auto r = folder.empty() ? YwLoadResult{} : loadConfigFile(YwDeviceConfigPath(folder, m_record.node_id), this);
  if (r.status != YwLoadStatus::Read) {
    // Without a file of its own the block shows no other block's inputs and modules.
    m_config = YwConfigSet{};
    localConfigCrc = 0;
  }
}

// Reads the file into m_config, asking the user through the callback whether to accept a different
// composition. After a successful read reply2NewFormat is cleared, so configurationCheck() reports
// a differing checksum only after a fresh state reply and not on the strength of the old one.
YwLoadResult TYW_wndMain::loadConfigFile(const std::string& path, QWidget* owner) {
  const auto r = YwLoadConfigFile(path, m_config, m_blockList, softwareVersion(), [owner] {
    return ywBoxes().ask(owner, u(kYwOtherCompositionQuestion), QStringLiteral("Линкоскоп"), YwIcon::Warning);
  });
  if (r.status == YwLoadStatus::Read) {
    if (r.crcTaken) localConfigCrc = r.fileCrc;
    reply2NewFormat = false;
  }
  return r;
}

void TYW_wndMain::hideEvent(QHideEvent* event) {
  app::TNetDevice::hideEvent(event);
  // Minimising gives a spontaneous hide event; the position is saved and the child windows are
  // closed only on a real hide.
  if (!event->spontaneous()) FormClose();
}

// By now the window counts as hidden, so the log window, which calls startPoll() when closed in
// the middle of a read, cannot restart the timer stopped here. clearAnswered() makes RefreshView()
// wait for a new reply at the next opening instead of showing the old state as live.
void TYW_wndMain::FormClose() {
  tmrSend->stop();
  common::IniFile ini(platform::settingsFilePath());
  ini.writeInteger(kMainSection, "Top", y());
  ini.writeInteger(kMainSection, "Left", x());
  ini.commit();
  m_poll.clearAnswered();
  reply2NewFormat = false;
  m_term->close();
  m_log->close();
  m_ethStat->close();
  m_stat->close();
  m_sysStat->close();
  m_moduleStat->close();
  m_debug->close();
  if (hooks.rxTxCfgRelease) hooks.rxTxCfgRelease();
}

// Tells the poll which windows are open, so that it can choose its requests accordingly.
YwPollVisibility TYW_wndMain::visibility() const {
  YwPollVisibility v;
  v.ethStat = m_ethStat->isVisible();
  v.oldStat = m_stat->isVisible();
  v.sysStat = m_sysStat->isVisible();
  v.debug = m_debug->isVisible();
  v.moduleStat = m_moduleStat->isVisible();
  v.moduleStatTag = std::uint8_t(m_moduleStat->tag());
  // isHidden() tells whether a widget itself was hidden, not whether its parent was, so the group
  // is tested along with the panel.
  v.fourPortEthernet = !pnl4EthState->isHidden() && !grpEthState->isHidden() && !pnl4EthState->parentWidget()->isHidden();
  return v;
}

// One tick may give several requests and may also report silence. The display is switched before
// sending, and the requests still go out, so a block that comes back can be noticed.
void TYW_wndMain::tmrSendTimer() {
  if (!isVisible()) return;
  const auto t = m_poll.tick(visibility(), softwareVersion(), std::uint16_t(app::settings().time2));
  if (t.silent) enterSilence();
  for (const auto& r : t.requests) sendToBlock(r);
}

void TYW_wndMain::enterSilence() {
  YwMainShowPanels(false);
  setWindowTitle(kSilentCaption);
  mniSettings->setEnabled(false);
}

// Takes packets from the bound address only. Any reply on the block's port, even an empty one,
// counts as a sign of life through onReply(); a packet on another port just refreshes the view. A
// main reply that fails to decode leaves the last good values in place.
void TYW_wndMain::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const common::Addr4 src{source[0], source[1], source[2], source[3]};
  if (src != DeviceAddress()) return;
  if (port != kYwPort) {
    RefreshView();
    return;
  }
  const Payload p(data, LastPacketLength);
  m_poll.onReply();
  if (!p.empty()) {
    // The versions are read once, before the identity reply can change them, so routing and
    // decoding of one packet use the same pair.
    const auto hw = hardwareVersion(), sw = softwareVersion();
    switch (ywRouteReply(p[0], hw, sw)) {
      case YwRoute::Main:
        switch (p[0]) {
          case 0x01:
            if (auto id = decodeIdentity(p)) {
              m_record.hw_version = ywToHeld(id->hardware);
              m_record.sw_version = ywToHeld(id->software);
              m_fpga = id->fpga;
              optionBits = id->options;
              mniSettings->setEnabled(true);
            }
            break;
          case 0x02:
            if (auto s = decodeState(p, hw)) {
              m_state = *s;
              // From here on configurationCheck() may report a checksum mismatch, because the
              // checksum in m_state now comes from a reply newer than the last loading of the
              // file.
              if (hw >= ywVersion(4, 0)) reply2NewFormat = true;
            }
            break;
          case 0x03:
            if (auto c = decodeClimate(p)) m_climate = *c;
            break;
          case 0x05:
            if (auto l = decodeLine(p, hw)) m_line = *l;
            break;
          case 0x06:
            if (auto e = decodeE1(p)) m_e1 = *e;
            break;
          case 0x07:
            if (auto m = decodeModules(p)) YwModuleBytes = *m;
            break;
          case 0x0E:
            if (auto e = decodeEthPorts(p)) {
              m_ethPorts = *e;
              // Bits 0 to 3 are the four switch ports and bit 4 is the separate link: 0x15 colours
              // ports 1 and 3 and the separate link green, and ports 2 and 4 red.
              for (int i = 0; i < 4; ++i) setColor(lblEthLink4[std::size_t(i)], (*e >> i) & 1 ? Qt::darkGreen : Qt::red);
              setColor(lblEthLink, (*e >> 4) & 1 ? Qt::darkGreen : Qt::red);
            }
            break;
          case 0x1F:
            if (auto c = decodeClock(p))
              statYW->showMessage(QStringLiteral("Дата и время блока: ") +
                                  QString::asprintf(" %02u.%02u.%04u %02u:%02u:%02u", c->day, c->month, c->year,
                                                    c->hour, c->minute, c->second));
            break;
          case 0x75:
            if (auto c = decodeChecksums(p))
              ywBoxes().tell(this,
                             QString::asprintf("Контрольная сумма CPU: 0x%08X\nКонтрольная сумма ПЛИС: 0x%08X\n"
                                               "Контрольная сумма SDFE: 0x%08X",
                                               c->cpu, c->fpga, c->sdfe),
                             QStringLiteral("Линкоскоп"), YwIcon::Information);
            break;
          default: break;
        }
        break;
      case YwRoute::ModuleBytes:
        // The same reply serves two users: the stored bytes drive the Ethernet panels here, and
        // the hook gets the raw packet.
        if (auto m = decodeModules(p)) YwModuleBytes = *m;
        if (hooks.dslUnitStateReply) hooks.dslUnitStateReply(p);
        break;
      case YwRoute::ModuleStat:
        if (auto m = decodeModuleStat(p)) m_moduleStat->fill(*m);
        break;
      case YwRoute::OldStat: m_stat->HandlePacket(p); break;
      case YwRoute::SysStat:
        if (p[0] == 0x0A) {
          if (auto v = decodeSysValues(p)) m_sysStat->fillSystem(*v);
        } else {
          m_sysStat->storeHdlc(decodeHdlcRecords(p));
        }
        break;
      case YwRoute::EthStat:
        // The decoded values are dropped when the statistics window is closed, so a late reply
        // does not fill it.
        if (auto e = decodeEthStat(p); e && m_ethStat->isVisible()) m_ethStat->fill(*e);
        break;
      case YwRoute::Debug:
        if (auto d = decodeDebug(p); d && m_debug->isVisible()) m_debug->fill(*d);
        break;
      case YwRoute::Load: m_load->HandlePacket(p); break;
      case YwRoute::RxTxCfg:
        if (hooks.rxTxCfgReply) hooks.rxTxCfgReply(p);
        break;
      case YwRoute::Term: m_term->HandlePacket(p); break;
      case YwRoute::Activation: m_activate->HandlePacket(p); break;
      case YwRoute::Log: m_log->HandlePacket(p); break;
      case YwRoute::Ignore: break;
    }
  }
  RefreshView();
}

// Until the block has answered, only the waiting caption is set and the panels are not touched.
// After that the panels are shown before their values are refreshed.
void TYW_wndMain::RefreshView() {
  if (!m_poll.answered()) {
    setWindowTitle(kSilentCaption);
    return;
  }
  const auto hw = hardwareVersion(), sw = softwareVersion();
  const std::string model = common::GetDeviceModelName(m_record);
  setWindowTitle(QString::asprintf("Блок %s [%s], апп.вер.: %d.%02d , версия ПО: %d.%02d, версия ПЛИС: %d.%02d",
                                   common::cp1251ToUtf8(model == "???" ? std::string() : model).c_str(),
                                   deviceNameText().toUtf8().constData(), int(ywMajor(hw)), int(ywMinor(hw)),
                                   int(ywMajor(sw)), int(ywMinor(sw)), m_fpga >> 4, m_fpga & 0x0F));
  YwMainShowPanels(true);
  YwMainRefreshState();
}

// Decides which groups the block's versions allow. With show false the state groups disappear, but
// the Ethernet group and the menu items depend on the versions alone, so they are set either way.
void TYW_wndMain::YwMainShowPanels(bool show) {
  const auto hw = hardwareVersion(), sw = softwareVersion();
  const bool hw4 = hw >= ywVersion(4, 0);
  gbClimat->setVisible(show && hw >= ywVersion(2, 1) && !(hw4 && sw == ywVersion(2, 0)));
  mniMatchConf->setVisible(sw >= ywVersion(1, 17));
  mniDbgStat->setVisible(!hw4);
  lblTemp->setVisible(show);
  lblHumi->setVisible(show);
  for (auto* l : lblDIN) l->setVisible(show);
  gbUnitState->setVisible(show);
  gbDIN->setVisible(show);
  const bool newer = sw >= ywVersion(1, 3);
  gbE1A->setVisible(show && newer);
  gbE1B->setVisible(show && newer);
  gbLVDS->setVisible(show && newer);
  grpEthState->setVisible(newer);
  const std::uint8_t b = YwModuleBytes[0];
  // The module byte's Ethernet kind: none, 100Base-TX, 10Base-T, or the four-port "4+1" switch.
  enum : unsigned { kYwMainEthNone = 0, kYwMainEthSwitch = 3 };
  // Bits 4 and 5 hold the kind: 0x10 is 100Base-TX, 0x20 is 10Base-T and 0x30 the switch. Kind 0
  // or a set bit 6 hides both panels, and the rest of the method is skipped.
  const unsigned kind = (b >> 4) & 3;
  if (kind == kYwMainEthNone || (b & 0x40)) {
    pnlEthEn->setVisible(false);
    pnl4EthState->setVisible(false);
    return;
  }
  std::uint8_t flags;
  bool enBit, filtBit;
  // Software 1.11 keeps the Ethernet flags in another place and one bit higher: enabled with
  // filtering is 0x06 there and 0x03 in the image of the other versions.
  if (sw == ywVersion(1, 11)) {
    flags = m_config.dslUnits[0][21];
    enBit = flags & 0x02;
    filtBit = flags & 0x04;
  } else {
    flags = m_config.image[img::kEthernet];
    enBit = flags & 0x01;
    filtBit = flags & 0x02;
  }
  pnlEthEn->setVisible(enBit);
  lblEthFilt->setText(filtBit ? QStringLiteral("Вкл") : QStringLiteral("Выкл"));
  static const char* const kKinds[4] = {"", "100Base-TX", "10Base-T", "4+1 Ethernet"};
  lblEthType->setText(QString::fromUtf8(kKinds[kind]));
  pnl4EthState->setVisible(kind == kYwMainEthSwitch);
  // For a single port, bit 0 of the module byte set means no link, the opposite sense to the 0x0E
  // reply. With the switch the colour is left to that reply, otherwise the two would overwrite
  // each other.
  if (kind != kYwMainEthSwitch) setColor(lblEthLink, (b & 1) ? Qt::red : Qt::darkGreen);
}

// Names and module types come from m_config, not from the block's replies, so this has to run
// after the configuration is loaded. Type 0 is an empty position and hides its button.
void TYW_wndMain::YwMainFillInputs() {
  const auto sw = softwareVersion();
  for (int i = 0; i < 5; ++i) {
    lblDIN[std::size_t(i)]->setText(cp(m_config.inputName(i)));
    lblDIN[std::size_t(i)]->setEnabled(m_config.inputEnabled(i));
  }
  for (int i = 0; i < 3; ++i) {
    const auto type = m_config.moduleType(i, sw);
    btnUnitState[std::size_t(i)]->setVisible(type != 0);
    btnUnitState[std::size_t(i)]->setText(u(YwModuleTypeName(type)));
  }
}

void TYW_wndMain::YwMainRefreshState() {
  // floor() rounds towards lower values, also below zero: 23.7 is shown as 23 and -0.5 as -1.
  lblTemp->setText(QString::number(int(std::floor(m_climate.temperature))));
  lblHumi->setText(QString::number(int(std::floor(m_climate.humidity))));
  lblLVDS_Err1->setText(QString::number(m_line.errors1));
  lblLVDS_Err2->setText(QString::number(m_line.errors2));
  ywSetIndicator(lblLOF1, m_line.flags & 1);
  ywSetIndicator(lblLOF2, m_line.flags & 2);
  ywSetIndicator(lblRA1, m_line.flags & 4);
  ywSetIndicator(lblRA2, m_line.flags & 8);
  ywSetIndicator(lblLOF_E1A, m_e1.lofA);
  ywSetIndicator(lblLOF_E1B, m_e1.lofB);
  for (int i = 0; i < 5; ++i) {
    QLabel* name = lblDIN[std::size_t(i)];
    QLabel* ind = lbl_indDIN[std::size_t(i)];
    if (m_config.inputEnabled(i)) {
      name->setEnabled(true);
      const bool alarm = (m_state.inputAlarms >> i) & 1;
      ind->setStyleSheet(alarm ? QStringLiteral("background: red;") : QStringLiteral("background: palette(button);"));
      ind->setProperty("alarm", alarm);
      QFont f = name->font();
      f.setBold(alarm);
      name->setFont(f);
    } else {
      name->setEnabled(false);
    }
  }
  const auto sw = softwareVersion();
  for (int i = 0; i < 3; ++i) {
    // Bits 0 to 2 are the alarms of the three modules and bits 4 to 6 their warnings, an alarm
    // taking precedence. For 0x21 the first module is red, the second yellow and the third green.
    const int img = (m_state.modules >> i) & 1 ? 2 : (m_state.modules >> (i + 4)) & 1 ? 1 : 0;
    auto* b = btnUnitState[std::size_t(i)];
    // The icon is redrawn only on a change, since this method runs after nearly every packet.
    if (b->property("stateImage").toInt() != img) {
      b->setProperty("stateImage", img);
      b->setIcon(stateImage(img));
    }
    const auto type = m_config.moduleType(i, sw);
    b->setVisible(type != 0);
    b->setText(u(YwModuleTypeName(type)));
  }
  configurationCheck();
}

void TYW_wndMain::setPanelState(const QString& text, const QColor& bg, const QColor& fg) {
  pnlState->setText(text);
  // An invalid colour means no colour: the style sheet is cleared and the panel returns to its
  // normal look.
  if (!bg.isValid())
    pnlState->setStyleSheet(QString());
  else
    pnlState->setStyleSheet(QStringLiteral("background: %1; color: %2;").arg(bg.name(), fg.name()));
}

void TYW_wndMain::showMatched() {
  const auto sw = softwareVersion();
  mniActivateFW->setVisible(ywMajor(sw) >= 2 && ywMinor(sw) > 13);
  setPanelState(QString(), QColor(), QColor());
  configMatched = true;
  // A later disagreement with the line is a new event, so its question may be asked again.
  m_askedMismatch = false;
}

void TYW_wndMain::showMismatch(const QString& text) {
  mniActivateFW->setVisible(false);
  setPanelState(text, Qt::red, Qt::yellow);
}

// Compares the program's configuration with the block's and sets the state panel. Software below
// 1.03 has its checksum computed from m_config on each call; for newer software the block's own
// line mismatch flag comes first, and only without it are the checksums compared with
// localConfigCrc.
void TYW_wndMain::configurationCheck() {
  // A question box runs its own event loop: replies handled meanwhile must not ask again.
  if (m_inCheck) return;
  m_inCheck = true;
  const auto sw = softwareVersion();
  if (sw < ywVersion(1, 3)) {
    if (YwConfigCrc(m_config, sw) == m_state.configCrc) showMatched();
    else showMismatch(kMismatchCrc);
  } else if (m_state.flags & 0x01) {
    showMismatch(kMismatchLine);
    if (!m_askedMismatch) {
      m_askedMismatch = true;
      // The title is kept for both questions, because replies handled while the first box is open
      // can change the window's caption.
      const QString title = windowTitle();
      // Two confirmations are needed; declining the first skips the second, and nothing is sent.
      // After a refusal m_askedMismatch keeps the next refresh from asking again.
      if (ywBoxes().ask(this, kMismatchLine + QStringLiteral("! Произвести согласование?"), title, YwIcon::Question) &&
          ywBoxes().ask(this, QStringLiteral("Данная операция может привести к сбросу рядя параметров! Продолжить?"),
                        title, YwIcon::Question))
        sendToBlock({0x08});
    }
  } else {
    if (m_state.flags & 0x40) {
      // Shown once while the block keeps reporting it.
      if (!m_saveErrorShown) {
        m_saveErrorShown = true;
        ywBoxes().tell(this, QStringLiteral("Ошибка при сохранении конфигурации"), QStringLiteral("Линкоскоп"),
                       YwIcon::Warning);
      }
    } else {
      // Cleared when the block stops reporting the error, so a new failure is announced again.
      m_saveErrorShown = false;
    }
    if (m_state.configCrc == localConfigCrc) {
      // Equal checksums count as a match at once, whereas a difference is reported only after a
      // state reply has set reply2NewFormat. Until then the panel keeps its former text.
      showMatched();
    } else if (reply2NewFormat) {
      showMismatch(kMismatchCrc);
      // This point is reached on every refresh while the mismatch lasts, so the rxTxCfgVisible
      // test is what holds back another automatic read while that window is up.
      if (autoReadThisOpening && !(hooks.rxTxCfgVisible && hooks.rxTxCfgVisible()) && hooks.startConfigAutoRead)
        hooks.startConfigAutoRead();
    }
  }
  m_inCheck = false;
}

// --- commands ------------------------------------------------------------------------------------------------------

void TYW_wndMain::btnConfigClick() {
  // Without the access level or the editor hook the method must leave before the window is
  // disabled.
  if (!app::CheckAccessLevel(app::kAccessOperator) || !hooks.openConfigEditor) return;
  setEnabled(false);
  hooks.openConfigEditor();
}

void TYW_wndMain::mniMatchConfClick() {
  const QString t = QStringLiteral("Данная операция может привести к сбросу ряда параметров! Продолжить?");
  // The same warning has to be accepted twice before the request goes out.
  if (ywBoxes().ask(this, t, windowTitle(), YwIcon::Question) && ywBoxes().ask(this, t, windowTitle(), YwIcon::Question))
    sendToBlock({0x08});
}

void TYW_wndMain::mniG826ResetClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!ywBoxes().ask(this, QStringLiteral("Сбросить счетчики?"), windowTitle(), YwIcon::Warning)) return;
  // The same request is sent three times in a row, without waiting for a reply in between.
  for (int i = 0; i < 3; ++i) sendToBlock({0x04, 0x03});
}

void TYW_wndMain::mniStatClick() {
  // Hardware 4.00 and later has its own statistics window. The casts give both branches of the
  // conditional one type.
  QWidget* w = hardwareVersion() >= ywVersion(4, 0) ? static_cast<QWidget*>(m_sysStat) : static_cast<QWidget*>(m_stat);
  w->show();
  w->raise();
}

void TYW_wndMain::btnEthStatClick() {
  m_ethStat->show();
  m_ethStat->raise();
}

void TYW_wndMain::mniDbgStatClick() {
  m_debug->show();
  m_debug->raise();
}

void TYW_wndMain::btnShowLogClick() {
  m_log->show();
  m_log->raise();
}

void TYW_wndMain::btnTermClick() {
  m_term->show();
  m_term->raise();
}

void TYW_wndMain::mniCRCClick() { sendToBlock({0x75}); }

void TYW_wndMain::mniUploadFWClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin) || !hooks.openFirmwareUpload) return;
  // An upload window already open may belong to another block, so it is closed before one is
  // opened with this block's address and versions.
  if (hooks.firmwareUploadVisible && hooks.firmwareUploadVisible() && hooks.closeFirmwareUpload) hooks.closeFirmwareUpload();
  const auto a = DeviceAddress();
  const QString caption = QStringLiteral("Обновление ПО: ") + cp(common::GetDeviceModelName(m_record)) +
                          QStringLiteral(" [") + deviceNameText() + QStringLiteral("] ") +
                          QString("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  hooks.openFirmwareUpload(a, m_record.type_code, m_record.hw_version, m_record.sw_version, kYwPort, caption);
}

void TYW_wndMain::mniActivateFWClick() {
  // show() does nothing to a window that is already visible; closing it first makes each call a
  // fresh opening.
  m_activate->close();
  m_activate->show();
  m_activate->raise();
}

// The module type comes from the program's configuration for that position. Type 3 is handled for
// any hardware, by the line terminal from software 1.22 and by the module state hook below that;
// the other types have a window only from hardware 4.00.
void TYW_wndMain::btnUnitStateClick(int position) {
  const auto sw = softwareVersion(), hw = hardwareVersion();
  const auto type = m_config.moduleType(position, sw);
  if (type == 3) {
    if (sw >= ywVersion(1, 22)) {
      // The message appears both when no hook is set and when the hook returns false.
      if (!(hooks.openLineTerminal && hooks.openLineTerminal(DeviceAddress())))
        ywBoxes().tell(this, QStringLiteral("Окно линейного терминала (TYQ47_MainForm) пока не реализовано."),
                       QStringLiteral("Линкоскоп"), YwIcon::Information);
    } else if (hooks.openDslUnitState) {
      hooks.openDslUnitState(position, sw);
    } else {
      ywBoxes().tell(this, QStringLiteral("Окно состояния модуля Э16 (TYW_wndYW065_State) пока не реализовано."),
                     QStringLiteral("Линкоскоп"), YwIcon::Information);
    }
    return;
  }
  if (hw < ywVersion(4, 0)) return;
  if (type == 4 || type == 11 || type == 12 || type == 13) {
    // Closing first lets the window open anew for this position, even if it was showing another
    // module.
    m_moduleStat->close();
    m_moduleStat->openFor(position, type == 13);
  }
}

}  // namespace devices::yw
