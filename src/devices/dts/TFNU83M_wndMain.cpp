// The ФНУ-83М window.
#include "devices/dts/TFNU83M_wndMain.h"

#include "devices/dts/fnu83m_pictures.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/session/device_binding.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/dts/TFNU83M_dialogs.h"
#include "devices/dts/fnu83m_config.h"

namespace devices::dts {

namespace {

// Shapes are 20 px wide at a pitch of 22 and channels 26 px at a pitch of 28, so neighbours keep a
// 2 px gap. Subscriber 16 starts at 10 + 15 * 22 = 340, channel 30 at 10 + 29 * 28 = 822. The hit
// tests read the labels' geometry, so they follow any change made here.
constexpr int kFnuShapeW = 20, kFnuShapeStep = 22, kFnuChanW = 26, kFnuChanStep = 28;
constexpr int kFnuLeft = 10, kFnuShapeTop = 22, kFnuChanTop = 110;
constexpr const char* kFnuTitle = "ФНУ-83М";
constexpr const char* kFnuLime = "#00FF00";
constexpr const char* kFnuYellow = "#FFFF00";

const char* fnuLinkStateText(std::uint8_t s) {
  switch (s) {
    case kMonitoring: return "на связи";
    case kConfigMode: return "режим конфигурирования";
    default: return "нет связи";
  }
}

const char* fnuBannerText(int b) {
  switch (b) {
    case kBannerConfig: return "КОНФИГУРАЦИЯ";
    case kBannerPreAlarm: return "ПРЕДАВАРИЯ";
    case kBannerAlarm: return "АВАРИЯ";
    default: return "РАБОТА";
  }
}

// A null result means the state has no colour of its own, and RefreshView then leaves the window's
// normal palette on the banner.
const char* fnuBannerColour(int b) {
  switch (b) {
    case kBannerConfig: return "#00FF00";
    case kBannerPreAlarm: return "#FFFF00";
    case kBannerAlarm: return "#FF0000";
    default: return nullptr;
  }
}

QLabel* fnuLabel(QWidget* owner, const QString& name, const QString& text = {}) {
  auto* l = new QLabel(text, owner);
  l->setObjectName(name);
  return l;
}

// The plan panel hands its mouse to the window; its shapes let the mouse through.
class FnuPlanPanel : public QWidget {
 public:
  FnuPlanPanel(TFNU83M_wndMain* w, QWidget* parent) : QWidget(parent), m_w(w) {}

 protected:
  // The window handles the press first, because planPress sets the "menuOffered" property that is
  // read right after it. popup() returns at once, so the window keeps taking packets and timer
  // ticks while the menu is open.
  void mousePressEvent(QMouseEvent* e) override {
    m_w->planPress(e->position().toPoint(), e->button());
    if (e->button() == Qt::RightButton && property("menuOffered").toBool()) {
      if (auto* menu = findChild<QMenu*>("pmClient")) menu->popup(e->globalPosition().toPoint());
    }
  }
  // Mouse tracking is left off, so moves arrive only while a button is held; planMove ignores them
  // unless a drag is in progress.
  void mouseMoveEvent(QMouseEvent* e) override { m_w->planMove(e->position().toPoint()); }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton) m_w->planRelease(e->position().toPoint());
  }

 private:
  TFNU83M_wndMain* m_w;
};

QString fnuColourSheet(const QString& colour, int border) {
  return QString("background:%1; border:%2px solid black;").arg(colour).arg(border);
}

}  // namespace

// Builds the window in its idle state: no timer is started and the link is not connected until
// FormShow.
TFNU83M_wndMain::TFNU83M_wndMain(QWidget* parent) : TNetDevice(parent) {
  setBindingCoversUnits(true);  // its units answer at addresses of their own
  setBindingOutlivesLeave(true);  // leaveDevice completes a pending write on the pair it was started for
  setObjectName("TFNU83M_wndMain");
  setWindowTitle(kFnuTitle);
  // The defaults go into the station record before resetCopiesFromStation works on the same state;
  // FormShow keeps this order when it loads a saved record.
  setDefaultRecord(m_state.station);
  resetCopiesFromStation(m_state);
  auto* lay = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  lay->setMenuBar(menu);
  mConfig = menu->addAction("Включить режим &конфигурирования");
  mConfig->setObjectName("mConfig");
  mConfig->setEnabled(false);
  connect(mConfig, &QAction::triggered, this, &TFNU83M_wndMain::mConfigClick);
  mnuConfig = menu->addMenu("Конфигурация");
  mnuConfig->setObjectName("mnuConfig");
  mOpenFile = mnuConfig->addAction("Открыть из файла...", this, &TFNU83M_wndMain::mOpenFileClick);
  mOpenFile->setObjectName("mOpenFile");
  mSaveFile = mnuConfig->addAction("Сохранить в файл...", this, &TFNU83M_wndMain::mSaveFileClick);
  mSaveFile->setObjectName("mSaveFile");
  mnuConfig->addSeparator();
  mReadDevice = mnuConfig->addAction("Прочитать из устройства", this, &TFNU83M_wndMain::mReadDeviceClick);
  mReadDevice->setObjectName("mReadDevice");
  mWriteDevice = mnuConfig->addAction("Записать в устройство", this, &TFNU83M_wndMain::mWriteDeviceClick);
  mWriteDevice->setObjectName("mWriteDevice");
  // The entry in the menu bar is hidden through the menu's action, since the visibility of the
  // QMenu itself is that of the popup. setConfigControls shows it in configuration mode.
  mnuConfig->menuAction()->setVisible(false);
  mStat = menu->addAction("Статистика", this, &TFNU83M_wndMain::mStatClick);
  mStat->setObjectName("mStat");
  mVersion = menu->addAction("Версия 2.5.2 от 19.01.2011");
  mVersion->setObjectName("mVersion");
  mVersion->setEnabled(false);
  mClose = menu->addAction("Закрыть", this, &QWidget::close);
  mClose->setObjectName("mClose");

  lbBanner = fnuLabel(this, "lbBanner");
  lbBanner->setAlignment(Qt::AlignCenter);
  lbBanner->setAutoFillBackground(true);
  lay->addWidget(lbBanner);
  auto* units = new QHBoxLayout;
  lbStation = fnuLabel(this, "lbStation");
  lbRemote = fnuLabel(this, "lbRemote");
  units->addWidget(lbStation);
  units->addWidget(lbRemote);
  lay->addLayout(units);
  auto* chans = new QGroupBox(" Каналы DSL ", this);
  auto* cg = new QGridLayout(chans);
  for (int i = 0; i < 16; ++i) {
    m_channels[std::size_t(i)] = fnuLabel(chans, QString("imChan_%1").arg(i + 1));
    m_channels[std::size_t(i)]->setMinimumWidth(40);
    // Two rows of eight: index 10 lands in row 1, column 2.
    cg->addWidget(m_channels[std::size_t(i)], i / 8, i % 8);
  }
  lay->addWidget(chans);

  // The plan panel: subscriber positions above, DSL channels below, the track bars and texts beneath.
  auto* planBox = new QGroupBox(" План каналов ", this);
  auto* pl = new QVBoxLayout(planBox);
  m_plan = new FnuPlanPanel(this, planBox);
  m_plan->setObjectName("pnlPlan");
  m_plan->setFixedSize(kFnuLeft * 2 + 30 * kFnuChanStep, kFnuChanTop + 30);
  // A disabled panel receives no mouse events, so the plan cannot be edited until
  // setConfigControls enables it.
  m_plan->setEnabled(false);
  const int lineH = fontMetrics().height() + 2;
  for (int i = 0; i < 16; ++i) {
    const int x = kFnuLeft + i * kFnuShapeStep;
    auto* cap = fnuLabel(m_plan, QString("lbClient_%1").arg(i + 1), QString::number(i + 1));
    cap->setAlignment(Qt::AlignCenter);
    // The caption is 22 px wide from x - 1 and the "СЛ" label 28 px wide from x - 4, so both are
    // centred on x + 10, the middle of the 20 px shape. The "СЛ" labels are wider than the pitch
    // and overlap their neighbours by 6 px.
    cap->setGeometry(x - 1, kFnuShapeTop - lineH, kFnuShapeStep, lineH);
    auto* sl = fnuLabel(m_plan, QString("lbshClient_%1").arg(i + 1), "СЛ");
    sl->setAlignment(Qt::AlignCenter);
    sl->setGeometry(x - 4, kFnuShapeTop + kFnuShapeW + 2, kFnuShapeW + 8, lineH);
    auto* sh = fnuLabel(m_plan, QString("shClient_%1").arg(i + 1));
    sh->setGeometry(x, kFnuShapeTop, kFnuShapeW, kFnuShapeW);
    m_lbClient[std::size_t(i)] = cap;
    m_lbshClient[std::size_t(i)] = sl;
    m_shClient[std::size_t(i)] = sh;
  }
  for (int k = 0; k < 30; ++k) {
    auto* ch = fnuLabel(m_plan, QString("shChan_%1").arg(k + 1));
    ch->setAlignment(Qt::AlignCenter);
    ch->setGeometry(kFnuLeft + k * kFnuChanStep, kFnuChanTop, kFnuChanW, lineH + 6);
    m_shChan[std::size_t(k)] = ch;
  }
  // With the labels transparent to the mouse, the panel gets each press in its own coordinates,
  // the ones the labels' geometry() uses. This has to run after the labels are created, as
  // findChildren sees only those that exist.
  for (QLabel* l : m_plan->findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
  // The shapes lie above the captions and channels, so a dragged one is not hidden behind them.
  for (QLabel* sh : m_shClient) sh->raise();
  pl->addWidget(m_plan);
  auto* bars = new QGridLayout;
  auto bar = [&](const char* name, int lo, int hi, int row) {
    auto* s = new QSlider(Qt::Horizontal, planBox);
    s->setObjectName(name);
    s->setRange(lo, hi);
    bars->addWidget(s, row, 0);
    // Connected only after setRange: a new slider stands at 0, and a range of 3 to 30 moves it to
    // 3 and emits valueChanged. trackBarChanged reads all three sliders, which do not exist yet at
    // that point.
    connect(s, &QSlider::valueChanged, this, &TFNU83M_wndMain::trackBarChanged);
    return s;
  };
  tbChans = bar("tbChans", 3, 30, 0);
  tbClients = bar("tbClients", 0, 8, 1);
  tbVIPs = bar("tbVIPs", 0, 8, 2);
  lbChansText = fnuLabel(planBox, "lbChansText");
  lbEthernet = fnuLabel(planBox, "lbEthernet");
  lbClientsText = fnuLabel(planBox, "lbClientsText");
  lbVIPsText = fnuLabel(planBox, "lbVIPsText");
  bars->addWidget(lbChansText, 0, 1);
  bars->addWidget(lbEthernet, 0, 2);
  bars->addWidget(lbClientsText, 1, 1);
  bars->addWidget(lbVIPsText, 2, 1);
  pl->addLayout(bars);
  auto* buttons = new QHBoxLayout;
  auto button = [&](const char* name, const char* text) {
    auto* b = new QPushButton(text, planBox);
    b->setObjectName(name);
    // The buttons start hidden; setConfigControls shows the first three in configuration mode and
    // keeps btnRelease hidden.
    b->setVisible(false);
    buttons->addWidget(b);
    return b;
  };
  btnCfgRead = button("btnCfgRead", "Прочитать");
  btnCfgWrite = button("btnCfgWrite", "Записать");
  btnCfgOptions = button("btnCfgOptions", "Опции...");
  btnRelease = button("btnRelease", "Изменить исполнение...");
  buttons->addStretch();
  connect(btnCfgRead, &QPushButton::clicked, this, &TFNU83M_wndMain::mReadDeviceClick);
  connect(btnCfgWrite, &QPushButton::clicked, this, &TFNU83M_wndMain::mWriteDeviceClick);
  connect(btnCfgOptions, &QPushButton::clicked, this, &TFNU83M_wndMain::btnCfgOptionsClick);
  pl->addLayout(buttons);
  lay->addWidget(planBox);
  // The menu is a child of the plan panel because the panel looks it up among its own children by
  // this object name.
  pmClient = new QMenu(m_plan);
  pmClient->setObjectName("pmClient");
  mClientBlock = pmClient->addAction("Заблокировать &абонента");
  mClientBlock->setObjectName("mClientBlock");
  mClientUnblockAll = pmClient->addAction("Разблокировать всех абонентов");
  mClientUnblockAll->setObjectName("mClientUnblockAll");
  // Toggles the block flag of the position that prepareClientMenu stored when the menu was
  // offered; -1 means no position was accepted.
  connect(mClientBlock, &QAction::triggered, this, [this] {
    if (m_menuTarget < 0) return;
    setBlocked(m_state, m_menuTarget, !(m_state.flags[std::size_t(m_menuTarget)] & kFlagBlocked));
    drawPlan();
  });
  connect(mClientUnblockAll, &QAction::triggered, this, [this] {
    unblockAll(m_state);
    drawPlan();
  });

  gbCfgMatched = new QGroupBox(" Согласованная конфигурация ", this);
  gbCfgMatched->setObjectName("gbCfgMatched");
  auto* gl = new QVBoxLayout(gbCfgMatched);
  // Row 1 holds the variant codes, rows 2-4 the options of the station, the remote and the agreed plan.
  sgCfgMatched = new QTableWidget(4, 3, gbCfgMatched);
  sgCfgMatched->setObjectName("sgCfgMatched");
  sgCfgMatched->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgCfgMatched->setHorizontalHeaderLabels({"Станция", "Вынос", "Согласованная\nконфигурация"});
  sgCfgMatched->setVerticalHeaderLabels({"", "ЧР/ЧТ", "СЛ", "Цифровой стык"});
  gl->addWidget(sgCfgMatched);
  lay->addWidget(gbCfgMatched);
  lbDescription = new QListWidget(this);
  lbDescription->setObjectName("lbDescription");
  lay->addWidget(lbDescription, 1);
  auto* bar1 = new QStatusBar(this);
  bar1->setObjectName("StatusBar1");
  for (int i = 0; i < 3; ++i) {
    m_panels[std::size_t(i)] = fnuLabel(bar1, QString("lbPanel%1").arg(i));
    bar1->addWidget(m_panels[std::size_t(i)]);
  }
  // The clock and the two packet counters change every second: each panel is wide enough for its longest text
  // from the start, so the bar does not jump (nor cut a count while it is laid out again).
  const QFontMetrics panelFont(m_panels[0]->font());
  m_panels[0]->setMinimumWidth(panelFont.horizontalAdvance(QStringLiteral("Отключено")) + 8);
  for (int i = 1; i < 3; ++i)
    m_panels[std::size_t(i)]->setMinimumWidth(panelFont.horizontalAdvance(QStringLiteral("9999 (9999999)")) + 8);
  lbMessage = fnuLabel(bar1, "lbMessage");
  bar1->addWidget(lbMessage, 1);
  lay->addWidget(bar1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer_1sec");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, &TFNU83M_wndMain::Timer1Timer);
  m_writeTimer = new QTimer(this);
  // Single shot matters beyond the delay: the timer is already inactive when its timeout reaches
  // finishWrite, so writePending is false there and the controls are enabled again.
  m_writeTimer->setSingleShot(true);
  m_writeTimer->setInterval(2000);
  connect(m_writeTimer, &QTimer::timeout, this, &TFNU83M_wndMain::finishWrite);
  m_animTimer = new QTimer(this);
  m_animTimer->setInterval(10);
  connect(m_animTimer, &QTimer::timeout, this, [this] {
    // A press on the plan sets m_moving to -1 to take over from the animation; without this check
    // the index below would be invalid.
    if (m_moving < 0) return m_animTimer->stop();
    ++m_animStep;
    const QPoint home = homeOf(m_moving);
    // Each step is computed from the starting point, so rounding does not add up and step 11 lands
    // exactly on the home position. A shape dropped 110 px to the right of home is 60 px away
    // after step 5. The whole flight takes about 0.11 s.
    m_shClient[std::size_t(m_moving)]->move(m_animFrom + (home - m_animFrom) * m_animStep / 11);
    if (m_animStep >= 11) {
      m_moving = -1;
      m_animTimer->stop();
    }
  });

  m_options = new TFNU83M_dlgCfgOptions(this);
  m_release = new TFNU83M_dlgRelease(this);
  // The statistics requests go through send, so they are counted in the sent bytes of the status
  // bar like the window's own. The second function refuses polling while the station is in
  // configuration mode.
  m_stat = new TFNU83M_wndStat(
      [this](std::span<const std::uint8_t> b) { send(Unit::Station, b); },
      [this] { return m_link.station().state != kConfigMode; }, this);
  // A cancelled dialog gives an empty path, which both callers take as a request to do nothing.
  chooseCfgFile = [this](bool save) {
    const QString filter = "Файлы конфигурации (*.cfg);;Все файлы (*)";
    if (!save) return QFileDialog::getOpenFileName(this, QString(), m_startDir, filter);
    return QFileDialog::getSaveFileName(this, "Сохранение конфигурации", m_startDir, filter);
  };
  runOptions = [](TFNU83M_dlgCfgOptions& d) { return d.exec() == QDialog::Accepted; };
  m_state.trackBarsMoved = [this] {
    // The track bars follow the plan without calling it again.
    const QSignalBlocker b1(tbChans), b2(tbClients), b3(tbVIPs);
    // The maximum goes first because setValue clamps to the range in force: with an old maximum of
    // 4, a new value of 6 would be cut to 4. Unblocked, these calls would lead through
    // trackBarChanged back into drawPlan, which calls this function.
    tbClients->setMaximum(m_state.tbClientsMax);
    tbChans->setValue(m_state.tbChans);
    tbClients->setValue(m_state.tbClients);
    tbVIPs->setValue(m_state.tbVips);
  };
}

// The callback captures this window and reaches its sliders, so it is dropped before the members
// and child widgets are destroyed.
TFNU83M_wndMain::~TFNU83M_wndMain() { m_state.trackBarsMoved = nullptr; }

// Call it before FormShow, which otherwise derives the two addresses from the device's address. A
// write already started is not redirected, since finishWrite uses the address stored at its start.
void TFNU83M_wndMain::setUnitAddresses(const common::Addr4& station, const common::Addr4& remote) {
  m_station = station;
  m_remote = remote;
}

// The running timer is the only mark of an unfinished write, so starting or stopping m_writeTimer
// is what locks or unlocks the controls that depend on this.
bool TFNU83M_wndMain::writePending() const { return m_writeTimer->isActive(); }

// There is a single message line, so each text replaces the one before and only the last of a
// series stays visible.
void TFNU83M_wndMain::status(const QString& text) { lbMessage->setText(text); }

// The address is looked up at the moment of sending, so this always goes to the pair the window
// holds now. The second half of a configuration write must not use it; see finishWrite.
void TFNU83M_wndMain::send(Unit unit, std::span<const std::uint8_t> bytes) {
  m_txSecond += devices::sendToDevice(this, unit == Unit::Station ? m_station : m_remote, kDtsServicePort, bytes);
}

void TFNU83M_wndMain::FormShow() {
  // Without addresses set beforehand, both units are taken from the device's own address with the
  // last byte replaced: 1 for the station, 2 for the remote. Once derived they are kept on later
  // shows.
  if (m_station == common::Addr4{}) {
    m_station = m_remote = DeviceAddress();
    m_station[3] = 1;
    m_remote[3] = 2;
  }
  // Opened again from the tree for the same pair while it is being configured: the edits stay.
  if (m_configMode && m_station == m_shownStation) {
    RefreshView();
    return;
  }
  // Reached with configuration mode on only when the window has moved to another station. The mode
  // is ended before the new pair's record is loaded, so that restoring the backup cannot overwrite
  // that record.
  if (m_configMode) leaveConfigMode(true);
  m_shownStation = m_station;
  // The loader's messages are collected here and shown after the window has been reset.
  std::vector<std::string> loaded;
  loadLastConfig(lastConfigPath, m_station, m_state.station, &loaded);
  m_startDir = QDir::currentPath();
  m_panels[0]->setText("Отключено");
  m_rxSecond = m_txSecond = 0;
  // The returned messages are dropped on purpose: RefreshView would otherwise show texts left from
  // the previous session.
  m_link.takeMessages();
  resetCopiesFromStation(m_state);
  applyRecordToWindow();
  for (const std::string& s : loaded) status(QString::fromStdString(s));
  const QDateTime now = QDateTime::currentDateTime();
  status(QString(">>>> Начало работы с %1 : %2").arg(kFnuTitle, now.toString("dd.MM.yyyy hh:mm:ss")));
  status("Загружена конфигурация из файла : " + QString::fromStdString(wordText(m_state.station.word())));
  m_link.connect();
  m_connectedAt = QDateTime::currentMSecsSinceEpoch();
  // Takes the current count as the baseline, so the first tick of Timer1Timer does not mistake
  // earlier reconnects for a new one.
  m_seenReconnects = m_link.reconnects();
  m_rxTotal = m_txTotal = 0;
  Timer1->start();
  setConfigControls();
  RefreshView();
}

// Ignoring the event leaves the timers, the link and configuration mode as they were. Once the
// close is accepted, the order is: settle the pending write, settle the edits, stop polling,
// disconnect, save the record.
void TFNU83M_wndMain::closeEvent(QCloseEvent* e) {
  // The profile's session has closed: nothing may reach the pair any more, so the window cannot stay on it. It
  // closes without the question, and says what it could not finish.
  const app::DeviceBinding bound = binding();
  // True only for a binding that existed and ended because the profile was closed; a window
  // without a binding, or one ended for another reason, takes the normal path with the question.
  const bool sessionClosed = bound && !bound.live() && bound.endReason() == app::BindingEnd::ProfileClosed;
  if (sessionClosed) {
    if (writePending()) {
      // The second half of the write is abandoned, not sent. Stopping the timer also makes
      // writePending false, so finishPendingWrite below does nothing.
      m_writeTimer->stop();
      m_writeStation.finish();
      m_pendingWrite.clear();
      app::bindings().say(this, app::bindingCutText("Запись конфигурации в ФНУ-83М " + deviceCaption(),
                                                    app::BindingEnd::ProfileClosed) +
                                    ". Ближнее устройство не записано");
    } else if (m_configMode && configChanged(m_state)) {
      app::bindings().say(this, app::bindingCutText("Правка конфигурации ФНУ-83М " + deviceCaption(),
                                                    app::BindingEnd::ProfileClosed) +
                                    ". Изменения конфигурации утеряны");
    }
  }
  // A write still waiting for the station is finished now: the remote unit has the new configuration already,
  // and the pair must not be left with two. What is written is then the units' configuration.
  finishPendingWrite();
  if (m_configMode && configChanged(m_state) && !sessionClosed &&
      !askQuestion(this, QMessageBox::Warning, QString(kFnuTitle) + ". Конфигурирование оборудования",
                   "Конфигурация изменена. При закрытии программы все изменения конфигурации будут утеряны.\n"
                   "\n"
                   "Закрыть окно?")) {
    e->ignore();
    return;
  }
  // The operator has agreed to lose the changes: configuration mode ends with the units' configuration.
  if (m_configMode) leaveConfigMode(true);
  m_stat->close();
  Timer1->stop();
  m_link.disconnect();
  std::string failed;
  // Saved after leaveConfigMode has put the backup back, so edits the operator agreed to lose do
  // not get into the file.
  if (!saveLastConfig(lastConfigPath, m_station, m_state.station, &failed)) status(QString::fromStdString(failed));
  status(QString(">>>> Конец работы с %1 : %2")
             .arg(kFnuTitle, QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss")));
  TNetDevice::closeEvent(e);
}

void TFNU83M_wndMain::Timer1Timer() {
  for (const Outgoing& o : m_link.second()) send(o.unit, o.bytes);
  // A reconnect restarts the clock and the totals. This comes before refreshPanels, so the clock
  // shows zero at once and the totals begin with the last second's bytes.
  if (m_link.reconnects() != m_seenReconnects) {
    m_seenReconnects = m_link.reconnects();
    m_connectedAt = QDateTime::currentMSecsSinceEpoch();
    m_rxTotal = m_txTotal = 0;
  }
  refreshPanels();
  RefreshView();
}

// Has to run once a second: it shows the bytes gathered since the previous call as the rate, adds
// them to the totals and clears them.
void TFNU83M_wndMain::refreshPanels() {
  const qint64 secs = (QDateTime::currentMSecsSinceEpoch() - m_connectedAt) / 1000;
  // The hours wrap after a day: 90061 s, which is 25 h 1 min 1 s, shows as 01:01:01.
  m_panels[0]->setText(QString::asprintf("%02lld:%02lld:%02lld", secs / 3600 % 24, secs / 60 % 60, secs % 60));
  m_rxTotal += m_rxSecond;
  m_txTotal += m_txSecond;
  m_panels[1]->setText(QString("%1 (%2)").arg(m_rxSecond).arg(m_rxTotal));
  m_panels[2]->setText(QString("%1 (%2)").arg(m_txSecond).arg(m_txTotal));
  m_rxSecond = m_txSecond = 0;
}

void TFNU83M_wndMain::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  // Dropping empty packets here is what makes reading r[0] below valid.
  if (port != kDtsServicePort || LastPacketLength == 0) return;
  common::Addr4 from{};
  std::copy(source, source + 4, from.begin());
  const std::span<const std::uint8_t> r(data, LastPacketLength);
  // A foreign address is classed as the remote for a moment; the next line discards it before the
  // unit is used.
  const Unit unit = from == m_station ? Unit::Station : Unit::Remote;
  if (from != m_station && from != m_remote) return;
  // Received bytes are counted by reply type, with a fixed size per first byte and not the
  // packet's real length. A reply of type 1 counts 30 bytes from the station but 10 from the
  // remote, and types above 5 are not counted.
  static constexpr int kFnuReplySizes[] = {0, 30, 29, 3, 0, 41};
  if (r[0] <= 5) m_rxSecond += std::uint64_t(unit == Unit::Remote && r[0] == 1 ? 10 : kFnuReplySizes[r[0]]);
  // A configuration reply that is too short still goes to the link, but does not cause the record
  // to be applied to the window.
  const bool stationConfig = unit == Unit::Station && r[0] == 0x02 && r.size() >= kConfigReplySize;
  m_link.handle(unit, r);
  if (unit == Unit::Station && r[0] == 0x05) m_stat->showStats(r);
  // Must follow m_link.handle, so that the window is filled after the reply has been taken in.
  if (stationConfig) applyRecordToWindow();
  // The agreed plan blocks the positions the remote lacks: the plan follows at once.
  if (unit == Unit::Remote && r[0] == 0x02) recalcChannelPlan(m_state);
  RefreshView();
}

// The common path after the station record has been replaced as a whole: by a device reply, a
// file, the restored backup or the trimming before a write. Changes from the options form and the
// sliders go through recalcChannelPlan instead.
void TFNU83M_wndMain::applyRecordToWindow() {
  m_release->refresh(m_state.station, m_state.agreed);
  applyStationRecord(m_state);
  drawPlan();
}

void TFNU83M_wndMain::setCaption() {
  // Relies on the order of the state values: anything below kMonitoring counts as no link, so
  // kConfigMode has to stay above it to keep the full title.
  if (m_link.station().state < kMonitoring) {
    setWindowTitle("Установление связи с ФНУ-83М...");
    return;
  }
  const common::Addr4& a = m_station;
  setWindowTitle(QString::asprintf("%s [%s], адрес: [%d.%d.%d.%d]   %s   %s", kFnuTitle, DeviceName.toUtf8().constData(),
                                   a[0], a[1], a[2], a[3], stationCode(m_state.station).c_str(),
                                   remoteCode(m_state.remote).c_str()));
}

// Redraws everything from the link and the plan state. It runs each second and after each accepted
// packet, so it must stay cheap and must not disturb a drag; drawPlan leaves the dragged shape
// alone for that reason.
void TFNU83M_wndMain::RefreshView() {
  const int banner = m_link.banner();
  lbBanner->setText(fnuBannerText(banner));
  // Starts from the window's palette each time, so the colour of an earlier alarm does not stay on
  // the banner.
  QPalette pal = palette();
  if (const char* c = fnuBannerColour(banner)) pal.setColor(QPalette::Window, QColor(c));
  lbBanner->setPalette(pal);
  lbStation->setText(QString("Станция: %1").arg(fnuLinkStateText(m_link.station().state)));
  lbRemote->setText(QString("Выносной блок: %1").arg(fnuLinkStateText(m_link.remote().state)));
  const ChannelPictures& p = m_link.pictures();
  for (std::size_t i = 0; i < 16; ++i) {
    m_channels[i]->setVisible(!m_configMode);
    // Each channel's state picture with its subscriber's number; the state and the number in its hint.
    if (m_channels[i]->property("picture") != p.picture[i] || m_channels[i]->property("number") != p.number[i]) {
      // The two properties remember what is drawn, so the pixmap is rebuilt only when the picture
      // or number changes. On the first pass they are unset and match nothing, which forces the
      // first drawing.
      m_channels[i]->setPixmap(FnuChannelPixmap(p.picture[i], p.number[i]));
      m_channels[i]->setToolTip(FnuChannelHint(p.picture[i], p.number[i]));
      m_channels[i]->setProperty("picture", p.picture[i]);
      m_channels[i]->setProperty("number", p.number[i]);
    }
  }
  const AgreedGrid& g = m_link.grid();
  auto cell = [this](int r, int c, const std::string& text) {
    // The table owns its items and deletes the one it replaces, so creating new items on every
    // refresh does not leak.
    sgCfgMatched->setItem(r, c, new QTableWidgetItem(QString::fromStdString(text)));
  };
  cell(0, 0, g.stationCode);
  cell(0, 1, g.remoteCode);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) cell(r + 1, c, g.cells[std::size_t(r)][std::size_t(c)]);
  sgCfgMatched->resizeColumnsToContents();
  // An empty code is not passed on, so the release form keeps the last one it had.
  if (!g.remoteCode.empty()) m_release->setRemoteCode(g.remoteCode);
  // The agreed table and the description list exclude each other: the banner state decides which
  // of the two is shown.
  gbCfgMatched->setVisible(banner == kBannerConfig);
  lbDescription->setVisible(banner != kBannerConfig);
  lbDescription->clear();
  for (const std::string& l : m_link.description()) lbDescription->addItem(QString::fromStdString(l));
  for (const std::string& m : m_link.takeMessages()) status(QString::fromStdString(m));
  setConfigControls();
  setCaption();
  drawPlan();
}

// Derives the state of the controls from three things: the window's configuration flag, the link's
// permissions and a pending write. While a write waits, everything here that could edit the plan,
// change mode or send a configuration is disabled.
void TFNU83M_wndMain::setConfigControls() {
  const bool waiting = writePending();
  mConfig->setEnabled(m_link.configMenuEnabled() && !waiting);
  mConfig->setText(m_configMode ? "Выключить режим &конфигурирования" : "Включить режим &конфигурирования");
  mnuConfig->menuAction()->setVisible(m_configMode);
  mnuConfig->setEnabled(!waiting);
  for (QPushButton* b : {btnCfgRead, btnCfgWrite, btnCfgOptions}) b->setVisible(m_configMode);
  btnCfgRead->setEnabled(m_link.readWriteEnabled() && !waiting);
  btnCfgWrite->setEnabled(m_link.readWriteEnabled() && !waiting);
  btnCfgOptions->setEnabled(!waiting);
  btnRelease->setVisible(false);
  m_plan->setEnabled(m_configMode && !waiting);
}

// --- configuration mode

void TFNU83M_wndMain::mConfigClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (writePending()) return;
  if (!m_configMode) {
    // The window's own flag switches at once, while reading and writing stay disabled until the
    // link reports readWriteEnabled.
    m_configMode = true;
    m_link.enterConfigMode();
    drawPlan();
    RefreshView();
    return;
  }
  if (configChanged(m_state) &&
      !askQuestion(this, QMessageBox::Warning, QString(kFnuTitle) + ". Конфигурирование оборудования",
                   "Конфигурация, отображаемая на экране, не соответствует текущей конфигурации оборудования.\n"
                   "\n"
                   "Нажмите ОК для перехода в режим телеконтроля с текущей конфигурацией оборудования.\n"
                   "Нажмите Отмена для возврата в режим конфигурирования.",
                   true, true))
    return;
  leaveConfigMode(true);
  RefreshView();
}

// With restore set, a changed station record is replaced by the backup and shown before the mode
// ends; without it the record stays as edited. The flag is cleared before setConfigControls, which
// reads it.
void TFNU83M_wndMain::leaveConfigMode(bool restore) {
  if (restore && configChanged(m_state)) {
    m_state.station = m_state.backup;
    applyRecordToWindow();
  }
  m_configMode = false;
  m_link.leaveConfigMode();
  setConfigControls();
  drawPlan();
}

// Only sends the requests. The answers arrive later through HandlePacket, where the station's
// reply replaces what the window shows, without asking about unsaved edits.
void TFNU83M_wndMain::mReadDeviceClick() {
  if (!m_configMode || writePending()) return;
  status("Производится чтение конфигурации из устройств...");
  static constexpr std::uint8_t kRead[] = {0x02};
  send(Unit::Remote, kRead);
  send(Unit::Station, kRead);
}

// Writes in two halves: the remote now, the station from finishWrite when the timer fires. Until
// then writePending is true and the editing and sending commands return early.
void TFNU83M_wndMain::mWriteDeviceClick() {
  if (!m_configMode || writePending()) return;
  if (!askQuestion(this, QMessageBox::Warning, QString(kFnuTitle) + ". Запись конфигурации",
                   QString::fromStdString(writeQuestionText(m_state.station)), true)) {
    status("Конфигурация не записана: отмена записи");
    return;
  }
  // The unassigned VIP channels go to the ordinary subscribers only once the write is agreed.
  trimFreeVipSlots(m_state.station);
  applyRecordToWindow();
  status("Производится запись конфигурации в удаленное устройство...");
  // Built once, after the trimming, and kept for the second half. A station reply arriving in
  // between may replace the record, but both units still get identical bytes.
  m_pendingWrite = writeCommand(m_state.station);
  m_writeStation.start(m_station);
  send(Unit::Remote, m_pendingWrite);
  // The station is written 2 s later; the window stays responsive and sends nothing else meanwhile.
  m_writeTimer->start();
  // Comes after the timer's start because writePending looks at the timer; called earlier it would
  // leave the buttons enabled.
  setConfigControls();
}

void TFNU83M_wndMain::finishWrite() {
  status("Производится запись конфигурации в ближнее устройство...");
  // To the station of the pair the write was started for, whatever pair the window holds by now.
  m_txSecond += devices::sendToDevice(this, m_writeStation.device(), kDtsServicePort, m_pendingWrite);
  m_writeStation.finish();
  m_pendingWrite.clear();
  setConfigControls();
}

// Sends the second half at once instead of waiting for the timer, and returns false when there was
// nothing to finish.
bool TFNU83M_wndMain::finishPendingWrite() {
  if (!writePending()) return false;
  // Stopped before finishWrite, so that its call to setConfigControls sees no pending write and
  // the timer cannot fire later with the command already cleared.
  m_writeTimer->stop();
  finishWrite();
  // The written record becomes the backup, so the leaveConfigMode that follows does not bring back
  // the configuration from before the write.
  m_state.backup = m_state.station;
  return true;
}

// Returning false keeps the window on its present pair. Only unsaved edits with no write pending
// lead to the question; a pending write is completed without asking and then reported.
bool TFNU83M_wndMain::leaveDevice(const common::DeviceRecord&) {
  // An edited configuration is lost with the pair: the operator is asked as the close asks, and may stay.
  if (!writePending() && m_configMode && configChanged(m_state)) {
    if (!askQuestion(this, QMessageBox::Warning, QString(kFnuTitle) + ". Конфигурирование оборудования",
                     "Конфигурация изменена. При открытии другого устройства все изменения конфигурации будут "
                     "утеряны.\n"
                     "\n"
                     "Открыть другое устройство?"))
      return false;
    leaveConfigMode(true);
    return true;
  }
  // Copied first, because finishPendingWrite ends the stored write and the address is still needed
  // for the message.
  const common::Addr4 a = m_writeStation.device();
  if (!finishPendingWrite()) return true;
  showMessage(this, QMessageBox::Information, QString(kFnuTitle) + ". Запись конфигурации",
              QString("Запись конфигурации в ФНУ-83М [%1], адрес: [%2.%3.%4.%5] завершена до открытия другого "
                      "устройства.")
                  .arg(DeviceName)
                  .arg(a[0])
                  .arg(a[1])
                  .arg(a[2])
                  .arg(a[3]));
  return true;
}

void TFNU83M_wndMain::mOpenFileClick() {
  if (!m_configMode || writePending()) return;
  const QString path = chooseCfgFile(false);
  if (path.isEmpty()) return;
  std::string text;
  // The record is applied only when the result is Ok, while the text is shown either way and so
  // also reports a failure.
  if (openCfgFile(path.toStdString(), m_state.station, &text) == CfgResult::Ok) applyRecordToWindow();
  status(QString::fromStdString(text));
}

void TFNU83M_wndMain::mSaveFileClick() {
  if (!m_configMode) return;
  QString path = chooseCfgFile(true);
  if (path.isEmpty()) return;
  if (QFileInfo(path).suffix().isEmpty()) path += ".cfg";  // the default extension
  std::string text;
  saveCfgFile(path.toStdString(), m_state.station, &text);
  status(QString::fromStdString(text));
}

void TFNU83M_wndMain::btnCfgOptionsClick() {
  if (!m_configMode || writePending()) return;
  // The form is filled from the record on each opening, so values from a cancelled visit do not
  // come back.
  m_options->FormShow(m_state.station);
  if (!runOptions(*m_options)) return;
  applyOptions(m_state, m_options->values());
  recalcChannelPlan(m_state);
  drawPlan();
}

void TFNU83M_wndMain::mStatClick() {
  m_stat->show();
  m_stat->raise();
  m_stat->activateWindow();
}

// --- the plan panel

void TFNU83M_wndMain::trackBarChanged() {
  m_state.tbChans = tbChans->value();
  m_state.tbClients = tbClients->value();
  m_state.tbVips = tbVIPs->value();
  if (recalcChannelPlan(m_state)) drawPlan();
}

QPoint TFNU83M_wndMain::homeOf(int index) const { return {kFnuLeft + index * kFnuShapeStep, kFnuShapeTop}; }

void TFNU83M_wndMain::drawPlan() {
  const Fnu83mConfig& s = m_state.station;
  const Fnu83mConfig& a = m_state.agreed;
  const QString face = palette().button().color().name();
  // With this option, positions 9 to 16 are numbered 1 to 8 and their captions turn dark red.
  const bool trunkOption = s[3] == 1 || s[3] == 2;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t f = m_state.flags[std::size_t(i)];
    QLabel* sh = m_shClient[std::size_t(i)];
    // The highest bit of a[20] stands for index 8 and the lowest for index 15: a value of 0x40
    // shows only index 9, the tenth position.
    const bool trunk = i >= 8 && (a[20] & (0x80 >> (i % 8)));
    // The agreed record counts positions in fours: a[2] = 2 shows indexes 0 to 7, plus any trunk
    // positions from the mask above.
    sh->setVisible(i < a[2] * 4 || trunk);
    // Blocked takes precedence over VIP: a position with both flags gets the plain button colour.
    sh->setStyleSheet(fnuColourSheet((f & kFlagBlocked) ? face : (f & kFlagVip) ? kFnuLime : kFnuYellow, 1));
    // The dragged shape and the one flying home keep their place; otherwise the redraw each second
    // would snap them back in mid-movement.
    if (i != m_dragIndex && i != m_moving) sh->move(homeOf(i));
    // The trunks occupy the last positions: a[17] = 3 marks indexes 13, 14 and 15.
    m_lbshClient[std::size_t(i)]->setVisible(i >= 16 - a[17]);
    if (i >= 8) {
      QLabel* cap = m_lbClient[std::size_t(i)];
      cap->setText(QString::number(trunkOption ? i - 7 : i + 1));
      cap->setStyleSheet(trunkOption ? "color:#800000;" : QString());
    }
  }
  for (int k = 0; k < 30; ++k) {
    const PlanChannel& c = m_state.channels[std::size_t(k)];
    QLabel* ch = m_shChan[std::size_t(k)];
    ch->setVisible(c.kind != ChannelKind::Hidden);
    // The channel that would accept the drop is marked by a 3 px border instead of 1 px.
    const int border = k == m_dropTarget ? 3 : 1;
    switch (c.kind) {
      case ChannelKind::Vip:
        ch->setStyleSheet(fnuColourSheet(kFnuLime, border));
        // The owner is a zero-based subscriber index; a negative one means a VIP channel nobody
        // holds yet, which is drawn without a number.
        ch->setText(c.owner >= 0 ? QString::number(c.owner + 1) : QString());
        break;
      case ChannelKind::Subscriber:
        ch->setStyleSheet(fnuColourSheet(kFnuYellow, border));
        ch->setText(QString());
        break;
      case ChannelKind::Trunk:
        ch->setStyleSheet(fnuColourSheet(kFnuYellow, border));
        ch->setText("СЛ");
        break;
      case ChannelKind::Ethernet:
        ch->setStyleSheet(fnuColourSheet("#00FFFF", border));
        ch->setText("Eth");
        break;
      default: break;
    }
  }
  const bool port = s[4] == 1 || s[4] == 2;
  tbClients->setVisible(port);
  lbEthernet->setVisible(port);
  lbChansText->setText(QString::fromStdString(dslChannelsText(m_state)));
  lbEthernet->setText(QString::fromStdString(ethernetText(m_state)));
  lbClientsText->setText(QString::fromStdString(subscriberChannelsText(m_state)));
  lbVIPsText->setText(QString::fromStdString(vipChannelsText(m_state)));
  // Last, so that the sliders take their final values from the same state the plan was drawn from.
  if (m_state.trackBarsMoved) m_state.trackBarsMoved();
}

// Shapes are tested before the "СЛ" labels. Where two labels overlap, the lower index wins; -1
// means nothing was hit.
int TFNU83M_wndMain::subscriberAt(const QPoint& pos) const {
  for (int i = 0; i < 16; ++i)
    if (m_shClient[std::size_t(i)]->isVisible() && m_shClient[std::size_t(i)]->geometry().contains(pos)) return i;
  // The "СЛ" labels of positions 9-16 stand for their position.
  for (int i = 8; i < 16; ++i)
    if (m_lbshClient[std::size_t(i)]->isVisible() && m_lbshClient[std::size_t(i)]->geometry().contains(pos)) return i;
  return -1;
}

int TFNU83M_wndMain::channelAt(const QPoint& pos) const {
  // A point in the 2 px gap between two channels belongs to neither: the first covers x 10 to 35
  // and the second starts at 38, so 36 and 37 give -1.
  for (int k = 0; k < 30; ++k)
    if (m_shChan[std::size_t(k)]->isVisible() && m_shChan[std::size_t(k)]->geometry().contains(pos)) return k;
  return -1;
}

// Decides whether the menu may open for position i and sets up its entries. The stored target is
// cleared first, so a refusal cannot leave the menu actions pointing at an earlier position.
bool TFNU83M_wndMain::prepareClientMenu(int i) {
  m_menuTarget = -1;
  if (!m_configMode || i < 0 || i > 15) return false;
  const Fnu83mConfig& s = m_state.station;
  const bool trunk = isTrunkPosition(i, s[17]);
  const bool blocked = m_state.flags[std::size_t(i)] & kFlagBlocked;
  const int w = s[17] - m_state.blockedTrunks;
  if (s[15] == 0 && !trunk) return false;
  // Here w is the number of trunks not blocked. With s[17] = 4, one blocked and s[14] = 3, w is 3
  // and a blocked position gets no menu, so it cannot be unblocked there; an unblocked one can
  // still be blocked.
  if (w >= s[14] && blocked) return false;
  m_menuTarget = i;
  mClientBlock->setText(blocked ? "Разблокировать &абонента" : "Заблокировать &абонента");
  mClientUnblockAll->setVisible(blocked);
  return true;
}

void TFNU83M_wndMain::planPress(const QPoint& pos, Qt::MouseButton button) {
  // Cleared on every press, so an offer from an earlier right click does not outlive it.
  m_plan->setProperty("menuOffered", false);
  if (!m_configMode || writePending()) return;
  if (button == Qt::RightButton) {
    m_plan->setProperty("menuOffered", prepareClientMenu(subscriberAt(pos)));
    return;
  }
  if (button != Qt::LeftButton) return;
  int i = -1;
  // Only the shapes start a drag, which is why subscriberAt is not used: it would also accept the
  // "СЛ" labels.
  for (int j = 0; j < 16 && i < 0; ++j)
    if (m_shClient[std::size_t(j)]->isVisible() && m_shClient[std::size_t(j)]->geometry().contains(pos)) i = j;
  if (i >= 0) {
    if (!canDragSubscriber(m_state, i)) return;
    m_dragIndex = i;
    m_dragFromChannel = false;
    // Remembers where inside the shape it was grabbed, so that it does not jump under the cursor.
    m_grab = pos - m_shClient[std::size_t(i)]->pos();
  } else {
    const int k = channelAt(pos);
    // Only the first eight channels can be picked up, in line with the 0 to 8 range of tbVIPs, and
    // only when they are VIP channels with an owner.
    if (k < 0 || k >= 8 || m_state.channels[std::size_t(k)].kind != ChannelKind::Vip) return;
    const int owner = m_state.channels[std::size_t(k)].owner;
    if (owner < 0) return;
    m_dragIndex = owner;
    m_dragFromChannel = true;
    // The shape is still at its home position when its channel is grabbed, so it is brought to the
    // cursor by its centre.
    m_grab = {kFnuShapeW / 2, kFnuShapeW / 2};
  }
  // Ends any flight in progress, or the timer would go on moving a shape. If another shape was
  // flying, the next drawPlan puts it at home.
  m_moving = -1;
  m_animTimer->stop();
  m_shClient[std::size_t(m_dragIndex)]->raise();
  // Runs the move logic at once, so a shape taken from a channel appears at the cursor before the
  // mouse moves.
  planMove(pos);
}

void TFNU83M_wndMain::planMove(const QPoint& pos) {
  if (m_dragIndex < 0) return;
  QLabel* sh = m_shClient[std::size_t(m_dragIndex)];
  const int k = channelAt(pos);
  const int target = k >= 0 && vipDropAccepted(m_state, k) ? k : -1;
  if (target >= 0) {
    const QRect c = m_shChan[std::size_t(target)]->geometry();
    // Over an accepting channel the shape snaps to its middle: (26 - 20) / 2 = 3 px in from the
    // left, with its top at 110 - 20 - 20 = 70, leaving the channel itself in view.
    sh->move(c.x() + (c.width() - kFnuShapeW) / 2, c.y() - 20 - kFnuShapeW);
  } else {
    sh->move(pos - m_grab);
  }
  // Moves come in quick succession and drawPlan restyles the whole panel, so it is called only
  // when the marked channel changes.
  if (target != m_dropTarget) {
    m_dropTarget = target;
    drawPlan();
  }
}

void TFNU83M_wndMain::planRelease(const QPoint& pos) {
  if (m_dragIndex < 0) return;
  // Brings the drop target up to date with the release point, which may differ from the last move.
  planMove(pos);
  const int index = m_dragIndex, target = m_dropTarget;
  m_dropTarget = -1;
  if (target >= 0) {
    // Only the subscriber is passed on, not the channel it was dropped on, so the drop position
    // does not choose the VIP slot here.
    dropOnVip(m_state, index);
  } else if (m_dragFromChannel) {
    // Dropping a subscriber taken from a channel anywhere else removes it from the VIPs. One taken
    // from its home position and dropped outside simply flies back.
    removeFromVip(m_state, index);
    recalcChannelPlan(m_state);
  }
  // The shape passes from dragged to flying before drawPlan runs; with neither index set, drawPlan
  // would put it at home at once and there would be no flight.
  m_moving = index;
  m_dragIndex = -1;
  animateHome();
  drawPlan();
}

// Needs m_moving to hold a valid index. The flight starts from wherever the shape is now, and the
// timer's handler clears m_moving at the end.
void TFNU83M_wndMain::animateHome() {
  m_animFrom = m_shClient[std::size_t(m_moving)]->pos();
  m_animStep = 0;
  m_animTimer->start();
}

}  // namespace devices::dts
