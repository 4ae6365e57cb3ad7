// The channel block's configuration editor.
#include "devices/channel_block/TYW_wndConfig.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QRadioButton>
#include <QShowEvent>
#include <QVBoxLayout>
#include <mutex>

#include "app/profile/device_table.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "devices/channel_block/TYWU_wndE1.h"
#include "devices/channel_block/TYW_wndTConf.h"
#include "devices/channel_block/TYW_wndTConfList.h"
#include "devices/channel_block/TYW_wndYW065_Cfg.h"
#include "devices/channel_block/TYW_wndYW072_Cfg.h"
#include "devices/channel_block/TYW_wndYW074_Cfg.h"
#include "devices/channel_block/TYW_wnd_Q41_Q52_config.h"
#include "devices/channel_block/TYW_wnd_Q73_config.h"
#include "devices/channel_block/yw_module_blocks.h"
#include "devices/channel_block/TYW_wndLoad.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndRxTxCfg.h"
#include "devices/channel_block/yw_config_file.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"
#include "platform/qt_text.h"

namespace devices::yw {

namespace {
using platform::u;
// Section of the settings file that keeps the window position.
constexpr const char* kSection = "YW-61";
constexpr const char* kFilter = "Файл конфигурации платы (*.cfg)";

// A radio group: a group box with its buttons in a button group (ids = positions).
QButtonGroup* radioGroup(QGroupBox* box, const QStringList& items, int columns = 1) {
  // The ids run from 0 in item order, so checkedId can be stored as a choice directly. With two
  // columns, item 3 lands in row 1, column 1. The box becomes the parent of the buttons, the group
  // and the layout.
  auto* g = new QButtonGroup(box);
  auto* l = new QGridLayout(box);
  for (int i = 0; i < items.size(); ++i) {
    auto* b = new QRadioButton(items[i], box);
    g->addButton(b, i);
    l->addWidget(b, i / columns, i % columns);
  }
  return g;
}
// An id without a button clears the choice, after which checkedId gives -1. An exclusive group
// does not let its checked button be unchecked, so exclusivity is lifted for that moment.
void select(QButtonGroup* g, int id) {
  if (auto* b = g->button(id)) {
    b->setChecked(true);
  } else if (auto* c = g->checkedButton()) {
    g->setExclusive(false);
    c->setChecked(false);
    g->setExclusive(true);
  }
}
}  // namespace

// The mapper starts with versions 0 and 0; YwConfigToView gives it the real ones before each
// display. The controls must be built before anything here can call YwConfigToView.
TYW_wndConfig::TYW_wndConfig(TYW_wndMain& main, TYW_wndRxTxCfg& transfer)
    : QWidget(nullptr), m_main(main), m_transfer(transfer), m_mapper(main.config(), 0, 0) {
  buildWindow();
  m_conf = new TYW_wndTConf(*this);
  m_confList = new TYW_wndTConfList(*this);
  m_rs232 = new TYW_wndYW072_Cfg(this);
  m_level = new TYW_wndYW074_Cfg(this);
  m_serial = new TYW_wnd_Q41_Q52_config(this);
  m_dualSerial = new TYW_wnd_Q73_config(this);
  m_dsl = new TYW_wndYW065_Cfg(this);
  for (QDialog* d : std::initializer_list<QDialog*>{m_rs232, m_level, m_serial, m_dualSerial, m_dsl}) {
    d->setWindowFlag(Qt::Dialog);
    // After any module dialog the editor shows the blocks again.
    connect(d, &QDialog::finished, this, [this] {
      // Runs whichever way the dialog ended. It reloads all controls from the configuration, so
      // changes on the pages that YwViewToConfig has not yet taken are replaced.
      if (isVisible()) YwConfigToView();
    });
  }
}

// The grid windows have no Qt parent and must be deleted here. Deleting one fires the handler set
// in btnChanClick, which writes to m_grids, so this has to happen while the members still exist.
TYW_wndConfig::~TYW_wndConfig() {
  for (auto*& g : m_grids) delete g;
  delete m_conf;
  delete m_confList;
}

// The editor works on the main window's own configuration and not on a copy: what the pages store
// is visible to the main window at once.
YwConfigSet& TYW_wndConfig::config() { return m_main.config(); }
std::uint8_t TYW_wndConfig::linePresence() const { return m_main.optionBits; }

// Versions and variant are asked from the main window at each use, so none of them can go stale
// here.
std::uint16_t TYW_wndConfig::sw() const { return m_main.softwareVersion(); }
std::uint16_t TYW_wndConfig::hw() const { return m_main.hardwareVersion(); }
std::uint8_t TYW_wndConfig::variant() const { return m_main.blockList().variant; }

// Creates all controls once, for every block version. What a given block shows, enables and names
// is decided later, in YwConfigToView and YwShowPorts.
void TYW_wndConfig::buildWindow() {
  setObjectName("YW_wndConfig");
  setWindowTitle(QStringLiteral("Конфигурирование блока ЯШ-61"));
  resize(830, 453);
  auto* top = new QVBoxLayout(this);
  menuBar = new QMenuBar(this);
  top->setMenuBar(menuBar);
  auto named = [](QAction* a, const char* name) {
    a->setObjectName(name);
    return a;
  };
  QMenu* file = menuBar->addMenu(QStringLiteral("Файл"));
  mniOpen = named(file->addAction(QStringLiteral("Открыть файл конфигурации"), this, &TYW_wndConfig::mniOpenClick), "mniOpen");
  mniSave = named(file->addAction(QStringLiteral("Сохранить файл конфигурации"), this, &TYW_wndConfig::mniSaveClick), "mniSave");
  QMenu* dev = menuBar->addMenu(QStringLiteral("Устройство"));
  mniDnld = named(dev->addAction(QStringLiteral("Прочитать конфигурацию из блока"), this, &TYW_wndConfig::mniDnldClick), "mniDnld");
  mniUpld = named(dev->addAction(QStringLiteral("Записать конфигурацию в блок"), this, &TYW_wndConfig::mniUpldClick), "mniUpld");
  QMenu* tpl = dev->addMenu(QStringLiteral("Шаблоны"));
  mniU13 = named(tpl->addAction(QStringLiteral("Ю13"), this, &TYW_wndConfig::mniResetSettingsU13Click), "mniResetSettingsU13");
  mniX17 = named(tpl->addAction(QStringLiteral("Щ17"), this, &TYW_wndConfig::mniResetSettingsX17Click), "mniResetSettingsX17");
  mniReset = named(dev->addAction(QStringLiteral("Перезагрузить блок")), "mniReset");
  mniUpdate = named(dev->addAction(QStringLiteral("Обновить программное обеспечение")), "mniUpdate");
  mniUpdate->setEnabled(false);  // the firmware window opens from the main window
  mniVariant = named(menuBar->addAction(QStringLiteral("Вариант исполнения")), "mniVariant");
  connect(mniVariant, &QAction::triggered, this, [this] {
    // The hook may be unset, in which case the command does nothing.
    if (openVariantDialog) openVariantDialog();
  });
  mniReset->setEnabled(false);  // hidden on every showing; the restart lives in the main window

  pgcOptions = new QTabWidget(this);
  pgcOptions->setObjectName("pgcOptions");
  top->addWidget(pgcOptions);
  stat1 = new QStatusBar(this);
  stat1->setObjectName("stat1");
  top->addWidget(stat1);

  // Page 1: ports and sync sources.
  auto* ts = new QWidget;
  ts->setObjectName("tsStream");
  auto* tl = new QVBoxLayout(ts);
  tl->addWidget(new QLabel(QStringLiteral("Доступные потоки"), ts));
  auto* bar = new QHBoxLayout;
  for (int p = 0; p < 8; ++p) {
    auto* b = new QToolButton(ts);
    b->setObjectName(QStringLiteral("btnDevs%1").arg(p));
    b->setProperty("Tag", p);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The port number is captured by value, since the loop variable is gone by the time of the
    // click.
    connect(b, &QToolButton::clicked, this, [this, p] { btnChanClick(p); });
    btnDevs[std::size_t(p)] = b;
    bar->addWidget(b);
  }
  bar->addStretch();
  tl->addLayout(bar);
  auto* row = new QHBoxLayout;
  rgDSL = new QGroupBox(QStringLiteral(" Используемая пара "), ts);
  rgDSL->setObjectName("rgDSL");
  dslButtons = radioGroup(rgDSL, {QStringLiteral("Пара A"), QStringLiteral("Пара B")});
  rgE1 = new QGroupBox(QStringLiteral(" Используемый поток E1 "), ts);
  rgE1->setObjectName("rgE1");
  e1Buttons = radioGroup(rgE1, {"1 E1", "2 E1", "3 E1", "4 E1"}, 2);
  auto* conf = new QGroupBox(QStringLiteral(" Конференц-связь "), ts);
  auto* cl = new QVBoxLayout(conf);
  btnTConfList = new QPushButton(QStringLiteral("Список"), conf);
  btnTConfList->setObjectName("btnTConfList");
  btnNewTconf = new QPushButton(QStringLiteral("Создать новый канал"), conf);
  btnNewTconf->setObjectName("btnNewTconf");
  connect(btnTConfList, &QPushButton::clicked, this, &TYW_wndConfig::btnTConfListClick);
  connect(btnNewTconf, &QPushButton::clicked, this, &TYW_wndConfig::btnNewTconfClick);
  cl->addWidget(btnTConfList);
  cl->addWidget(btnNewTconf);
  gbE1Main = new QGroupBox(ts);
  gbE1Main->setObjectName("gbE1Main");
  auto* el = new QVBoxLayout(gbE1Main);
  // Takes the layout apart from the parent, because the same helper fills both the page itself and
  // the group boxes on it.
  auto check = [](QWidget* parent, QLayout* l, const char* name, const QString& text) {
    auto* c = new QCheckBox(text, parent);
    c->setObjectName(name);
    l->addWidget(c);
    return c;
  };
  chkLockE1A = check(gbE1Main, el, "chkLockE1A", QStringLiteral("Заблокировать Е1А"));
  chkLockE1B = check(gbE1Main, el, "chkLockE1B", QStringLiteral("Заблокировать Е1B"));
  chkLockLVDS = check(gbE1Main, el, "chkLockLVDS", QStringLiteral("Заблокировать стык ЖОЛ-ЯШ"));
  chkLockEthA = check(gbE1Main, el, "chkLockEthA", QStringLiteral("Заблокировать Еth А"));
  chkLockEthB = check(gbE1Main, el, "chkLockEthB", QStringLiteral("Заблокировать Еth B"));
  row->addWidget(rgDSL);
  row->addWidget(rgE1);
  row->addWidget(conf);
  row->addWidget(gbE1Main);
  tl->addLayout(row);
  tl->addWidget(new QLabel(QStringLiteral("Источники синхронизации"), ts));
  auto* syncRow = new QHBoxLayout;
  for (int p = 0; p < 8; ++p) {
    auto* g = new QGroupBox(ts);
    g->setObjectName(QStringLiteral("rgSync%1").arg(p));
    g->setMinimumWidth(97);  // wider when its source names need it
    g->hide();
    rgSync[std::size_t(p)] = g;
    // Stays null until YwShowPorts builds the buttons, as the list of sources depends on the
    // configuration; YwViewToConfig allows for the null.
    syncButtons[std::size_t(p)] = nullptr;
    syncRow->addWidget(g);
  }
  syncRow->addStretch();
  tl->addLayout(syncRow);
  chkService = check(ts, tl, "chkService", QStringLiteral("Использовать служебную связь через плату ЯЧ"));
  chkService->hide();
  chkCRC4_OUTall = check(ts, tl, "chkCRC4_OUTall", QStringLiteral("Включить CRC4 на передачу по всем потокам E1"));
  pgcOptions->addTab(ts, QStringLiteral("Настройка каналов"));

  // Page 2: dry-contact inputs.
  auto* din = new QWidget;
  din->setObjectName("tsDIN");
  auto* dl = new QHBoxLayout(din);
  lbDIN = new QListWidget(din);
  lbDIN->setObjectName("lbDIN");
  for (int i = 1; i <= 5; ++i) lbDIN->addItem(QStringLiteral("Вход %1").arg(i));
  // Also fires when code sets the row to -1, which hides the panel through lbDINClick.
  connect(lbDIN, &QListWidget::currentRowChanged, this, [this] { lbDINClick(); });
  dl->addWidget(lbDIN);
  pnlCfg = new QWidget(din);
  pnlCfg->setObjectName("pnlCfg");
  pnlCfg->hide();
  auto* fl = new QFormLayout(pnlCfg);
  chkUsed = new QCheckBox(QStringLiteral("Включить опрос параметра"), pnlCfg);
  chkUsed->setObjectName("chkUsed");
  fl->addRow(chkUsed);
  lblCell = new QLabel(pnlCfg);
  lblCell->setObjectName("lblCell");
  fl->addRow(QStringLiteral("Номер входа"), lblCell);
  auto edit = [&](const char* name, int max) {
    auto* e = new QLineEdit(pnlCfg);
    e->setObjectName(name);
    e->setMaxLength(max);
    return e;
  };
  pname = edit("pname", 20);
  fl->addRow(QStringLiteral("Имя параметра (макс. 20 символов):"), pname);
  auto* level = new QGroupBox(QStringLiteral(" Вид срабатывания аварии "), pnlCfg);
  level->setObjectName("rgLevel");
  rgLevel = radioGroup(level, {QStringLiteral("Авария при замыкании контакта"), QStringLiteral("Авария при размыкании контакта")});
  fl->addRow(level);
  eMsgOn = edit("eMsgOn", 32);
  fl->addRow(QStringLiteral("Сообщение при возникновении аварии (макс. 32 симв.):"), eMsgOn);
  eMsgOff = edit("eMsgOff", 32);
  fl->addRow(QStringLiteral("Сообщение при возврате в рабочее состояние (макс. 32 симв.):"), eMsgOff);
  cseHist_on = new QSpinBox(pnlCfg);
  cseHist_on->setObjectName("cseHist_on");
  // Each delay is stored in one byte, hence 0 to 255.
  cseHist_on->setRange(0, 255);
  cseHist_off = new QSpinBox(pnlCfg);
  cseHist_off->setObjectName("cseHist_off");
  cseHist_off->setRange(0, 255);
  fl->addRow(QStringLiteral("Задержка при возникновении аварии, с:"), cseHist_on);
  fl->addRow(QStringLiteral("Задержка при возврате в рабочее состояние, с:"), cseHist_off);
  btnApply = new QPushButton(QStringLiteral("Применить"), pnlCfg);
  btnApply->setObjectName("btnApply");
  connect(btnApply, &QPushButton::clicked, this, &TYW_wndConfig::btnApplyClick);
  fl->addRow(btnApply);
  dl->addWidget(pnlCfg, 1);
  pgcOptions->addTab(din, QStringLiteral("Настройка \"сухих\" контактов"));

  // Page 3: date/time and log.
  auto* log = new QWidget;
  log->setObjectName("tsLog");
  auto* ll = new QVBoxLayout(log);
  auto* time = new QGroupBox(QStringLiteral(" Установка даты/времени "), log);
  time->setToolTip(QStringLiteral("Введите сетевой адрес платы с которой будет производиться синхронизация даты/времени"));
  auto* tl2 = new QFormLayout(time);
  chkSyncSource = new QCheckBox(QStringLiteral("Синхронизировать с платой ЯХ"), time);
  chkSyncSource->setObjectName("chkSyncSource");
  tl2->addRow(chkSyncSource);
  edtIPadrTime = new QLineEdit(time);
  edtIPadrTime->setObjectName("edtIPadrTime");
  tl2->addRow(QStringLiteral("Сетевой адрес источника"), edtIPadrTime);
  chkSyncFromLine = new QCheckBox(QStringLiteral("Синхронизировать от линейного тракта"), time);
  chkSyncFromLine->setObjectName("chkSyncFromLine");
  tl2->addRow(chkSyncFromLine);
  ll->addWidget(time);
  auto* lf = new QGroupBox(QStringLiteral(" Параметры файла журнала "), log);
  auto* lfl = new QFormLayout(lf);
  cbbRecCount = new QComboBox(lf);
  cbbRecCount->setObjectName("cbbRecCount");
  // The position in this list, not the text, is what the configuration view carries.
  for (const char* t : kYwRecordsPerDayText) cbbRecCount->addItem(t);
  lfl->addRow(QStringLiteral("Количество записей за один день"), cbbRecCount);
  ll->addWidget(lf);
  ll->addStretch();
  pgcOptions->addTab(log, QStringLiteral("Настройка журнала"));

  // Page 4: modules.
  auto* units = new QWidget;
  units->setObjectName("tsUnitSettings");
  auto* ul = new QGridLayout(units);
  for (int s = 0; s < 3; ++s) {
    ul->addWidget(new QLabel(QStringLiteral("Модуль %1").arg(s + 1), units), s, 0);
    auto* b = new QPushButton(units);
    b->setObjectName(QStringLiteral("btnUnitOpt%1").arg(s));
    b->setProperty("Tag", s);
    connect(b, &QPushButton::clicked, this, [this, s] { btnUnitOptClick(s); });
    btnUnitOpt[std::size_t(s)] = b;
    ul->addWidget(b, s, 1);
  }
  gbEthernet = new QGroupBox(QStringLiteral(" Ethernet на ЯШ-61 "), units);
  gbEthernet->setObjectName("gbEthernet");
  auto* gl = new QVBoxLayout(gbEthernet);
  chkEthVK = check(gbEthernet, gl, "chkEthVK", QStringLiteral("Включить стык Ethernet на блоке ЯШ-61"));
  chkEthVK_Filt = check(gbEthernet, gl, "chkEthVK_Filt", QStringLiteral("Фильтрация"));
  // Fires only when the tick changes, so YwConfigToView sets the enabled state itself as well.
  connect(chkEthVK, &QCheckBox::toggled, chkEthVK_Filt, &QWidget::setEnabled);
  ul->addWidget(gbEthernet, 3, 0, 1, 2);
  ul->setRowStretch(4, 1);
  pgcOptions->addTab(units, QStringLiteral("Настройка модулей"));

  tmrCallRxTxCfg = new QTimer(this);
  tmrCallRxTxCfg->setObjectName("tmrCallRxTxCfg");
  tmrCallRxTxCfg->setInterval(10);
  connect(tmrCallRxTxCfg, &QTimer::timeout, this, [this] {
    // The timer repeats every 10 ms unless stopped, so it is stopped before the read begins.
    tmrCallRxTxCfg->stop();
    mniDnldClick();
  });
}

// --- config <-> view -------------------------------------------------------------------------------------------

void TYW_wndConfig::YwShowPorts() {
  auto& cfg = m_main.config();
  const YwPortLayout l = YwComputePorts(cfg, variant(), sw());
  // From 0x0103 the port kinds are part of the configuration image, so showing the ports also
  // updates the image.
  if (sw() >= 0x0103) std::copy(l.kinds.begin(), l.kinds.end(), cfg.image.begin() + img::kPortKinds);
  QStringList items;
  for (const auto& t : l.syncItems) items << u(t);
  for (int p = 0; p < 8; ++p) {
    // From 0x0103 the computed kind decides. Before that, ports 0 to 2 are always shown and ports
    // 3 to 5 when their own byte is not zero; ports 6 and 7 need the top bits of bytes 21 and 22
    // both set, which also shows ports 3 to 5 whatever their bytes hold.
    const bool shown = sw() >= 0x0103 ? l.kinds[std::size_t(p)] != kYwNoPort
                                      : (p <= 2 || (p <= 5 && cfg.image[std::size_t(p)] != 0) ||
                                         ((cfg.image[21] & 0x80) && (cfg.image[22] & 0x80)));
    auto* b = btnDevs[std::size_t(p)];
    b->setVisible(shown);
    b->setText(u(YwPortName(cfg, sw(), unsigned(p))));
    auto* g = rgSync[std::size_t(p)];
    g->setVisible(shown);
    g->setTitle(b->text());
    // The old group, buttons and layout all go first: a widget holds one layout at a time, so
    // radioGroup could not install its new grid in the box otherwise.
    delete syncButtons[std::size_t(p)];
    qDeleteAll(g->findChildren<QRadioButton*>());
    delete g->layout();
    syncButtons[std::size_t(p)] = radioGroup(g, items);
    const int code = cfg.image[img::kSyncSources + std::size_t(p)];
    // A stored code with no matching item is shown as the first source. With 4 items, code 5
    // selects item 0; the image itself changes only when YwViewToConfig stores the choice.
    select(syncButtons[std::size_t(p)], code < 6 && code < items.size() ? code : 0);
    const unsigned kind = l.kinds[std::size_t(p)];
    // Service DSL ports are displayed, but their source cannot be chosen; on older software the
    // same holds for ports 6 and 7.
    g->setEnabled(sw() >= 0x0103 ? kind != kYwPortServiceDslA && kind != kYwPortServiceDslB : p < 6);
  }
}

// Loads the whole editor from the configuration. It is called after showing, opening a file, a
// transfer, a template or a module dialog. The mapper is brought up to date first, and the open
// grids are refreshed last, once ports and conferences are settled.
void TYW_wndConfig::YwConfigToView() {
  auto& cfg = m_main.config();
  m_mapper.setVersions(sw(), hw());
  m_mapper.checkPhoneTable();
  // The namespace has to be written out, because the member function of the same name hides the
  // free one.
  const YwEditorView v = devices::yw::YwConfigToView(cfg, variant(), sw());
  pgcOptions->setCurrentIndex(0);
  dslButtons->button(0)->setEnabled(v.pairAEnabled);
  dslButtons->button(1)->setEnabled(v.pairBEnabled);
  select(dslButtons, v.pair);
  for (int i = 0; i < 4; ++i) e1Buttons->button(i)->setEnabled(v.e1Enabled[std::size_t(i)]);
  select(e1Buttons, v.e1);
  chkService->setChecked(v.service);
  edtIPadrTime->setText(u(v.timeSource));
  chkSyncSource->setChecked(v.syncSource);
  chkSyncFromLine->setChecked(v.syncFromLine);
  cbbRecCount->setCurrentIndex(v.recordsPerDay);
  for (int s = 0; s < 3; ++s) {
    const auto type = cfg.moduleType(s, sw());
    // Type 0 means an empty slot, which has nothing to set up.
    btnUnitOpt[std::size_t(s)]->setVisible(type != 0);
    btnUnitOpt[std::size_t(s)]->setText(u(YwModuleTypeName(type)));
  }
  chkCRC4_OUTall->setChecked(v.crc4All);
  gbEthernet->setVisible((m_main.YwModuleBytes[0] & 0x30) != 0);
  chkEthVK->setChecked(v.ethernet);
  chkEthVK_Filt->setChecked(v.ethernetFilter);
  // Set by hand, since toggled does not fire when the tick keeps its value.
  chkEthVK_Filt->setEnabled(v.ethernet);
  // The lock boxes need both software 0x0111 or later and variant 1; the two Ethernet locks in the
  // group also need 0x0207.
  gbE1Main->setVisible(sw() >= 0x0111 && variant() == 1);
  chkSyncFromLine->setVisible(sw() >= 0x0201);
  chkSyncSource->setEnabled(sw() >= 0x0201);
  // The same version limit guards the writing of the delays in btnApplyClick; the two must change
  // together.
  cseHist_on->setVisible(sw() >= 0x0205);
  cseHist_off->setVisible(sw() >= 0x0205);
  chkLockEthA->setVisible(sw() >= 0x0207);
  chkLockEthB->setVisible(sw() >= 0x0207);
  chkLockEthA->setChecked(v.lockEthA);
  chkLockEthB->setChecked(v.lockEthB);
  chkLockE1A->setChecked(v.lockE1A);
  chkLockE1B->setChecked(v.lockE1B);
  chkLockLVDS->setChecked(v.lockLVDS);
  YwShowPorts();
  // The conferences are rebuilt before refreshPorts, which may repaint the conference windows.
  m_mapper.buildConferences();
  // With no input selected, btnApplyClick writes nothing, so fields left over from the former
  // configuration cannot get into the new one. The calls below bring the list and the panel into
  // line, also when the row was already -1 and no signal comes.
  m_din = -1;
  lbDIN->setCurrentRow(-1);
  pnlCfg->hide();
  refreshPorts(0xFF);
}

// Collects the controls into a view structure and has the free function check and store it. On
// false the message has already been shown, and callers stop before saving or sending. The dry
// contact fields are not part of it: they reach the configuration through btnApplyClick alone.
bool TYW_wndConfig::YwViewToConfig() {
  YwEditorView v;
  // Is -1 when select found no button for the stored value.
  v.pair = dslButtons->checkedId();
  v.e1 = e1Buttons->checkedId();
  v.service = chkService->isChecked();
  v.timeSource = edtIPadrTime->text().toStdString();
  v.syncSource = chkSyncSource->isChecked();
  v.syncFromLine = chkSyncFromLine->isChecked();
  v.recordsPerDay = cbbRecCount->currentIndex();
  v.crc4All = chkCRC4_OUTall->isChecked();
  v.lockE1A = chkLockE1A->isChecked();
  v.lockE1B = chkLockE1B->isChecked();
  v.lockLVDS = chkLockLVDS->isChecked();
  v.lockEthA = chkLockEthA->isChecked();
  v.lockEthB = chkLockEthB->isChecked();
  v.ethernet = chkEthVK->isChecked();
  v.ethernetFilter = chkEthVK_Filt->isChecked();
  // A missing group, or one with nothing checked, counts as source 0.
  for (int p = 0; p < 8; ++p)
    v.sync[std::size_t(p)] = syncButtons[std::size_t(p)] ? std::max(0, syncButtons[std::size_t(p)]->checkedId()) : 0;
  std::string error;
  if (!devices::yw::YwViewToConfig(v, m_main.config(), variant(), sw(), &error)) {
    ywBoxes().tell(this, u(error), QStringLiteral("Ошибка"), YwIcon::Error);
    return false;
  }
  return true;
}

// Bit p of the mask stands for port p: 0x05 refreshes ports 0 and 2. Ports without an open window
// are skipped. The conference windows are refreshed whatever the mask, as they may show cells of
// several ports.
void TYW_wndConfig::refreshPorts(std::uint8_t mask) {
  for (int p = 0; p < 8; ++p)
    if ((mask >> p & 1) && m_grids[std::size_t(p)]) m_grids[std::size_t(p)]->YwRefreshPortGrid();
  if (m_confList && m_confList->isVisible()) m_confList->YwFillConferenceList();
  if (m_conf && m_conf->isVisible()) m_conf->YwRefresh();
}

void TYW_wndConfig::btnNewTconfClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // An open conference window is only brought forward, so what is being edited there is not
  // replaced by a new number.
  if (m_conf->isVisible()) {
    m_conf->raise();
    return;
  }
  // Set on every opening, because the block's version may differ from the last time.
  m_conf->chkDSum->setVisible(sw() >= 0x0103);
  m_conf->openFor(m_mapper.firstFreeConference());
}

void TYW_wndConfig::btnTConfListClick() {
  if (m_confList->isVisible()) {
    m_confList->raise();
    return;
  }
  m_confList->show();
}

// Called from the grids for a click on a conference member. Unlike btnNewTconfClick, it turns an
// already open window to the given number.
void TYW_wndConfig::openConference(std::uint16_t number) {
  m_conf->chkDSum->setVisible(sw() >= 0x0103);
  m_conf->openFor(number);
}

// --- dry contacts ----------------------------------------------------------------------------------------------

void TYW_wndConfig::lbDINClick() {
  // Remembered for btnApplyClick, which writes back to this same input.
  m_din = lbDIN->currentRow();
  if (m_din < 0 || m_din >= int(img::kInputCount)) {
    pnlCfg->hide();
    return;
  }
  const auto& cfg = m_main.config();
  // Records lie one after another, so input 3, which is row 2, starts two record sizes after the
  // first.
  const std::uint8_t* r = &cfg.image[img::kInputs + std::size_t(m_din) * img::kInputSize];
  pnlCfg->show();
  chkUsed->setChecked(r[img::kInFlags] & 0x80);
  lblCell->setText(QString::number(m_din + 1));
  // The image holds texts in code page 1251, while the controls work in Unicode.
  pname->setText(u(common::cp1251ToUtf8(cfg.inputName(m_din))));
  // The lowest flag bit chooses between the alarm on closing (0) and on opening (1) of the
  // contact.
  select(rgLevel, r[img::kInFlags] & 0x01 ? 1 : 0);
  eMsgOn->setText(u(common::cp1251ToUtf8(cfg.inputAlarmText(m_din))));
  eMsgOff->setText(u(common::cp1251ToUtf8(cfg.inputNormText(m_din))));
  cseHist_on->setValue(r[22]);
  cseHist_off->setValue(r[23]);
}

// Writes the panel's fields into the selected input's record in the configuration. Nothing goes to
// the block until the configuration is sent.
void TYW_wndConfig::btnApplyClick() {
  if (m_din < 0 || m_din >= int(img::kInputCount)) return;
  std::uint8_t* r = &m_main.config().image[img::kInputs + std::size_t(m_din) * img::kInputSize];
  auto put = [](std::uint8_t* field, std::size_t size, const QString& text) {
    // Converted before measuring: code page 1251 takes one byte for a character, so the limit
    // below counts characters.
    const std::string t = common::utf8ToCp1251(text.toStdString());
    // Clearing the field first removes the rest of a longer old text, and copying at most size - 1
    // bytes keeps a closing zero. A field of 8 bytes would keep 7 characters of a longer text.
    std::fill_n(field, size, 0);
    std::copy_n(t.begin(), std::min(t.size(), size - 1), field);
  };
  put(r + img::kInName, img::kInNameSize, pname->text());
  put(r + img::kInAlarm, img::kInTextSize, eMsgOn->text());
  put(r + img::kInNorm, img::kInTextSize, eMsgOff->text());
  // The byte is built anew from the two controls, so its other bits become 0.
  r[img::kInFlags] = std::uint8_t((chkUsed->isChecked() ? 0x80 : 0) | (rgLevel->checkedId() == 1 ? 0x01 : 0));
  // For older software these two bytes keep what they held, as their controls are hidden.
  if (sw() >= 0x0205) {
    r[22] = std::uint8_t(cseHist_on->value());
    r[23] = std::uint8_t(cseHist_off->value());
  }
}

// --- commands ----------------------------------------------------------------------------------------------------

void TYW_wndConfig::mniOpenClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  const QString name = ywBoxes().openFileName(this, u(kFilter));
  if (name.isEmpty()) return;
  const auto r = m_main.loadConfigFile(name.toStdString(), this);
  // After a failed load the controls are left as they were.
  if (r.status != YwLoadStatus::Read) {
    ywBoxes().tell(this, u(YwLoadStatusText(r.status)), QStringLiteral("Ошибка"), YwIcon::Error);
    return;
  }
  YwConfigToView();
}

void TYW_wndConfig::mniSaveClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  const QString name = ywBoxes().saveFileName(this, QStringLiteral("Сохранение конфигурации"), u(kFilter));
  if (name.isEmpty()) return;
  // Done after the file name is chosen, so that cancelling the file dialog leaves the
  // configuration untouched. A refused value ends the saving here.
  if (!YwViewToConfig()) return;
  if (!YwSaveConfigFile(name.toStdString(), m_main.config(), m_main.blockList(), sw(), m_main.localConfigCrc))
    ywBoxes().tell(this, u(kYwSaveFailedText), QStringLiteral("Ошибка"), YwIcon::Error);
}

// Puts the present configuration into the device's entry of the poll table. The lock is held over
// both the search and the assignment, so the entry cannot be changed by another holder of the lock
// in between. A device without an entry is skipped.
void TYW_wndConfig::storeBlocksInCache() {
  auto& t = app::deviceTables();
  std::lock_guard<std::mutex> g(t.PollLock);
  if (auto* node = t.pollNode(m_main.deviceIndex())) node->cached_config = YwCacheBytes(m_main.config(), m_main.blockList(), sw());
}

// Keeps a copy of the configuration in the profile's folder under the device's node id. False
// means that the writing failed.
bool TYW_wndConfig::saveDeviceFile() {
  const std::string folder = app::profile().ProfileDevCfgDir;
  if (folder.empty()) return true;  // no profile open: no per-device file to keep
  return YwSaveConfigFile(YwDeviceConfigPath(folder, m_main.record().node_id), m_main.config(), m_main.blockList(),
                          sw(), m_main.localConfigCrc);
}

// Common end of both transfers on software from 0x0103. Only a finished transfer updates the
// device file and the cache, so after a failure both keep their former content.
void TYW_wndConfig::afterTransfer(bool reading, bool ok) {
  // Comes first and in every case, since the window was disabled when the transfer started.
  setEnabled(true);
  if (ok) {
    if (!saveDeviceFile()) ywBoxes().tell(this, u(kYwSaveFailedText), QStringLiteral("Ошибка"), YwIcon::Error);
    storeBlocksInCache();
    if (!reading) m_main.reply2NewFormat = false;
  }
  // The window may have been hidden during the transfer; the next showing loads the controls
  // anyway.
  if (isVisible()) YwConfigToView();
}

// Reads the configuration from the block, by one of two ways. Software before 0x0103 uses the
// older transfer window, which is watched by a timer; later software uses the shared transfer
// object, which calls afterTransfer at its end.
void TYW_wndConfig::mniDnldClick() {
  if (sw() < 0x0103) {
    auto* w = m_main.wndLoad();
    w->setMode(YwLoadTransfer::Mode::Read);
    w->setWindowModality(Qt::ApplicationModal);  // the read is modal, the write is not
    w->show();
    // The older window ends by hiding itself; then the editor shows what it read.
    auto* poll = new QTimer(this);
    connect(poll, &QTimer::timeout, this, [this, w, poll] {
      // The timer is started after the window is shown, so a hidden window here means that the
      // reading has ended.
      if (w->isVisible()) return;
      // The timer is running this very handler, so it is deleted later from the event loop and not
      // on the spot.
      poll->deleteLater();
      if (w->result() == TYW_wndLoad::Result::Ok && isVisible()) YwConfigToView();
    });
    poll->start(50);
    return;
  }
  // Keeps the user from changing the configuration while it is being read; afterTransfer enables
  // the window again.
  setEnabled(false);
  m_transfer.start(YwSetTransfer::Mode::Read, [this](TYW_wndRxTxCfg::Result r) { afterTransfer(true, r == TYW_wndRxTxCfg::Result::Done); });
}

// Stores the controls in the configuration, then sends it. A refused value stops the sending
// before anything goes out.
void TYW_wndConfig::mniUpldClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!YwViewToConfig()) return;
  if (sw() < 0x0103) {
    m_main.wndLoad()->setMode(YwLoadTransfer::Mode::Write);
    m_main.wndLoad()->setWindowModality(Qt::NonModal);
    m_main.wndLoad()->show();
    // Shows the configuration as stored from the controls, without waiting for the writing to end.
    YwConfigToView();
    return;
  }
  setEnabled(false);
  m_transfer.start(YwSetTransfer::Mode::Write, [this](TYW_wndRxTxCfg::Result r) { afterTransfer(false, r == TYW_wndRxTxCfg::Result::Done); });
}

// Changes the configuration in the program only; the block gets the template's settings when they
// are written to it. The other template works alike.
void TYW_wndConfig::mniResetSettingsU13Click() {
  if (!ywBoxes().ask(this, QStringLiteral("Применить шаблон Ю13?"), windowTitle(), YwIcon::Question)) return;
  YwApplyTemplate(m_main.config(), YwTemplate::U13, m_main.blockList(), sw());
  YwConfigToView();
}

void TYW_wndConfig::mniResetSettingsX17Click() {
  if (!ywBoxes().ask(this, QStringLiteral("Применить шаблон Щ17?"), windowTitle(), YwIcon::Question)) return;
  YwApplyTemplate(m_main.config(), YwTemplate::X17, m_main.blockList(), sw());
  YwConfigToView();
}

// Opens the grid window of a port, at most one for each port; a second click brings the open one
// forward.
void TYW_wndConfig::btnChanClick(int port) {
  // A reference to the table's own pointer, so that the assignment below registers the new window.
  auto*& g = m_grids[std::size_t(port & 7)];
  if (!g) {
    g = new TYWU_wndE1(*this, port);
    // The window deletes itself when closed. Clearing the pointer lets the next click create a new
    // one and keeps refreshPorts from using a dead window.
    connect(g, &QObject::destroyed, this, [this, port] { m_grids[std::size_t(port & 7)] = nullptr; });
    // Placed right under its button, and only when created, so a window the user has moved stays
    // where it is.
    if (sw() >= 0x0103) g->move(btnDevs[std::size_t(port & 7)]->mapToGlobal(QPoint(0, btnDevs[std::size_t(port & 7)]->height())));
  }
  g->show();
  g->raise();
}

void TYW_wndConfig::btnUnitOptClick(int slot) {
  auto& cfg = m_main.config();
  // The choice combines the module's type, the slot and the versions; its index tells which of the
  // blocks of that kind belongs to the slot.
  const YwModuleChoice c = YwChooseModuleDialog(cfg, m_main.blockList(), slot, sw(), hw());
  const QString caption = u(YwModuleTypeName(c.type)) + QStringLiteral(" - настройка");
  const auto i = std::size_t(c.index);
  switch (c.dialog) {
    case YwModuleDialog::None: break;
    case YwModuleDialog::NoSettings:
      ywBoxes().tell(this, u(kYwNoSettingsText), QStringLiteral("Информация"), YwIcon::Information);
      break;
    case YwModuleDialog::DslUnit: {
      // Ethernet settings come from the check boxes and not from the configuration, so ticks that
      // are not stored yet count as well.
      YwDslContext ctx;
      ctx.software = sw();
      ctx.variant = variant();
      ctx.presence = linePresence();
      ctx.ethernet = chkEthVK->isChecked();
      ctx.ethernetFilter = chkEthVK_Filt->isChecked();
      m_dsl->openFor(cfg, slot, ctx, caption);
      break;
    }
    case YwModuleDialog::Rs232: m_rs232->openFor(cfg.rs232, caption); break;
    case YwModuleDialog::Level: m_level->openFor(cfg.levels[i], c.type, c.index); break;
    case YwModuleDialog::Serial: m_serial->openFor(cfg.serial[i], c.type, c.index, caption); break;
    case YwModuleDialog::DualSerial: m_dualSerial->openFor(cfg.dualSerial[i], c.type, c.index, caption); break;
  }
}

// --- show and close ----------------------------------------------------------------------------------------------

void TYW_wndConfig::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A spontaneous event comes from the window system, as when a minimised window is restored;
  // loading again would then throw away what was typed.
  if (e->spontaneous()) return;
  const common::IniFile ini(platform::settingsFilePath());
  move(ini.readInteger(kSection, "Config_Left", 100), ini.readInteger(kSection, "Config_Top", 100));
  m_main.stopPoll();
  setProperty("Tag", int(m_main.deviceIndex()));
  mniVariant->setVisible(false);
  mniReset->setVisible(false);
  pgcOptions->setCurrentIndex(0);
  // Done before YwConfigToView, which may change the image by writing the port kinds; the cache
  // thus gets the configuration as it was on opening.
  storeBlocksInCache();
  YwConfigToView();
}

// Ends the session. The controls are not stored here: page settings that were neither saved nor
// sent are replaced on the next showing, while changes made through the grids and the dry contact
// panel are already in the configuration.
void TYW_wndConfig::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // Minimising the window must not close the grids or start polling again.
  if (e->spontaneous()) return;
  // The grids are top-level windows and would otherwise stay on screen without their editor.
  for (auto*& g : m_grids) {
    delete g;
    g = nullptr;
  }
  if (m_conf->isVisible()) m_conf->close();
  if (m_confList->isVisible()) m_confList->close();
  common::IniFile ini(platform::settingsFilePath());
  ini.writeInteger(kSection, "Config_Top", y());
  ini.writeInteger(kSection, "Config_Left", x());
  // The position is written to the settings file by this call, after both values are set.
  ini.commit();
  // The inputs may have been renamed or switched on in the editor, so the main window lists them
  // again before polling resumes.
  m_main.YwMainFillInputs();
  m_main.startPoll();
  m_main.setEnabled(true);
}

}  // namespace devices::yw
