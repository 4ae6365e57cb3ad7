// Info window of a line path kit device.
#include "devices/line_kit/TGEZ_wndInfo.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/line_kit/TGEZ_dlgConfig.h"
#include "devices/line_kit/kit_exchange.h"
#include "devices/common/ratio_labels.h"

namespace devices::kit {

namespace {

// Shows the state of one device in a window of named labels and turns clicks into request bits on
// that device. The constructor builds every group whatever the device kind, layoutByKind then
// hides those that do not apply, and applyView copies the device's view into widgets found by
// object name. Those names tie the view's keys to the widgets, so renaming one here silently stops
// its updates. The loop and G.826 buttons set bits in StateFlags and leave the exchange itself to
// others. m_device becomes null once the device is released or the window closes, so code that can
// run later tests it first.
QString kitQ(const std::string& s) { return QString::fromStdString(s); }

// An empty name leaves the label without an object name, which suits fixed captions: applyView
// looks widgets up by name and so never touches them.
QLabel* kitLabel(QWidget* parent, QGridLayout* g, int row, int col, const QString& name, const QString& textTGEZWndInfo = {}) {
  auto* l = new QLabel(textTGEZWndInfo, parent);
  if (!name.isEmpty()) l->setObjectName(name);
  g->addWidget(l, row, col);
  return l;
}

// The G.826 box of a group: counts, ratios with their powers of ten, available and unavailable time; the
// BBE and BBER captions are named (`_BBEText`, `_BBERText`) so that the E1 groups can grey them.
QGroupBox* kitG826Box(QWidget* parent, const QString& P) {
  // P is the group's prefix: with "lbA" the box holds lbA_ES, lbA_ESR, lbA_ESRpow, lbA_AvTime and
  // so on, which lets the groups share this builder without their names clashing.
  auto* box = new QGroupBox(QStringLiteral(" G.826 "), parent);
  auto* bg = new QGridLayout(box);
  int br = 0;
  for (const char* c : {"ES", "SES", "BBE"}) {
    auto* t = kitLabel(box, bg, br, 0, {}, QString::fromLatin1(c) + ":");
    if (std::string(c) == "BBE") t->setObjectName(P + "_BBEText");
    // The row number moves on with the last label of a row, so the caption and its value share one
    // row. Labels added to a row must go before the increment.
    kitLabel(box, bg, br++, 1, P + "_" + c);
  }
  for (const char* c : {"ESR", "SESR", "BBER"}) {
    auto* t = kitLabel(box, bg, br, 0, {}, QString::fromLatin1(c) + ":");
    if (std::string(c) == "BBER") t->setObjectName(P + "_BBERText");
    kitLabel(box, bg, br, 1, P + "_" + c);
    kitLabel(box, bg, br++, 2, P + "_" + c + "pow");
  }
  kitLabel(box, bg, br, 0, {}, QStringLiteral("AS:"));
  kitLabel(box, bg, br++, 1, P + "_AvTime");
  kitLabel(box, bg, br, 0, {}, QStringLiteral("UAS:"));
  kitLabel(box, bg, br++, 1, P + "_UnavTime");
  devices::setRatioPairLooks(*box);  // each ratio reads as one power of ten
  return box;
}

// None would come out black here, but applyView skips it before calling, so an entry without a
// colour keeps the palette it has.
QColor kitColour(KitColour c) {
  switch (c) {
    case KitColour::Red: return QColor(0xFF, 0, 0);
    case KitColour::Yellow: return QColor(0xFF, 0xFF, 0);
    case KitColour::Green: return QColor(0, 0x80, 0);
    default: return QColor(0, 0, 0);
  }
}

}  // namespace

// One hook serves all the windows, as it is a static inside the function. The constructor looks at
// it once to enable btnCfg, so it should be set before a window is made.
std::function<void(TDevice&)>& TGEZ_wndInfo::configEditorHook() {
  static std::function<void(TDevice&)> hook;
  return hook;
}

// With panName the rows go into a panel of their own next to a hidden lock label, so the text can
// stand in for the whole panel. Without it they sit directly in the group, and lockName and
// lockText are not read and may be null.
QGroupBox* TGEZ_wndInfo::dslGroup(const char* name, const char* title, const char* p, bool withSnr,
                                  const char* lockName, const char* panName, const char* lockText) {
  auto* g = new QGroupBox(QString::fromUtf8(title), this);
  g->setObjectName(name);
  auto* v = new QVBoxLayout(g);
  QWidget* pan = g;
  if (panName) {
    pan = new QWidget(g);
    pan->setObjectName(panName);
    auto* lock = new QLabel(QString::fromUtf8(lockText), g);
    lock->setObjectName(lockName);
    lock->hide();
    v->addWidget(lock);
    v->addWidget(pan);
  }
  // A widget holds one top layout and the group already has v, so for a plain group the grid is
  // made without a parent and nested in v. A separate panel has no layout yet and takes the grid
  // as its own.
  auto* grid = new QGridLayout(pan == g ? nullptr : pan);
  if (pan == g) v->addLayout(grid);
  const QString P = QString::fromLatin1(p);
  int r = 0;
  kitLabel(pan, grid, r, 0, {}, QStringLiteral("Статус:"));
  kitLabel(pan, grid, r, 1, P + "_Status");
  kitLabel(pan, grid, r, 2, P + "_StatusH");
  kitLabel(pan, grid, ++r, 0, {}, QStringLiteral("Авария:"));
  kitLabel(pan, grid, r, 1, P + "_StatusA");
  kitLabel(pan, grid, ++r, 0, {}, QStringLiteral("Скорость:"));
  kitLabel(pan, grid, r, 1, P + "_Rate");
  kitLabel(pan, grid, ++r, 0, {}, QStringLiteral("Затухание:"));
  kitLabel(pan, grid, r, 1, P + "_LineLoss");
  if (withSnr) {
    kitLabel(pan, grid, ++r, 0, {}, QStringLiteral("С/Ш:"));
    kitLabel(pan, grid, r, 1, P + "_Snr");
  }
  kitLabel(pan, grid, ++r, 0, {}, QStringLiteral("Качество:"));
  kitLabel(pan, grid, r, 1, P + "_SigQual");
  // Spans three columns because the status row above uses three: caption, status and the extra
  // _StatusH label.
  grid->addWidget(kitG826Box(pan, P), ++r, 0, 1, 3);
  return g;
}

// Unlike dslGroup, this builds the panel and its lock label in every case, so panName, lockName
// and lockText must all be given. Grid rows 0 and 1 hold the code and CRC4, 2 and 3 the alarm
// flags, and 4 the G.826 box.
QGroupBox* TGEZ_wndInfo::e1Group(const char* name, const char* title, const char* p, const char* panName,
                                 const char* lockName, const char* lockText) {
  auto* g = new QGroupBox(QString::fromUtf8(title), this);
  g->setObjectName(name);
  auto* v = new QVBoxLayout(g);
  auto* lock = new QLabel(QString::fromUtf8(lockText), g);
  lock->setObjectName(lockName);
  lock->hide();
  v->addWidget(lock);
  auto* pan = new QWidget(g);
  pan->setObjectName(panName);
  v->addWidget(pan);
  auto* grid = new QGridLayout(pan);
  const QString P = QString::fromLatin1(p);
  kitLabel(pan, grid, 0, 0, {}, QStringLiteral("Код:"));
  kitLabel(pan, grid, 0, 1, P + "_Code");
  kitLabel(pan, grid, 1, 0, {}, QStringLiteral("CRC4:"));
  kitLabel(pan, grid, 1, 1, P + "_CRC4");
  int col = 0;
  for (auto [n, t] : {std::pair{"_AISGen", "Ген. AIS"}, {"_LOS", "LOS"}, {"_AIS", "AIS"}, {"_LFA", "LOF"},
                      {"_RA", "RA"}}) {
    // Flags fill three columns a row: LOF with col 2 lands in row 2, column 2, and RA with col 4
    // in row 3, column 1. A seventh flag would reach row 4 and collide with the G.826 box.
    auto* l = kitLabel(pan, grid, 2 + col / 3, col % 3, P + n, QString::fromUtf8(t));
    QPalette pal = l->palette();
    // Red is set for the active and inactive states but not for the disabled one. The flag thus
    // starts in the disabled colour and turns red when applyView enables it, with no colour needed
    // in the view.
    pal.setColor(QPalette::Active, QPalette::WindowText, Qt::red);
    pal.setColor(QPalette::Inactive, QPalette::WindowText, Qt::red);
    l->setPalette(pal);
    l->setEnabled(false);
    ++col;
  }
  grid->addWidget(kitG826Box(pan, P), 4, 0, 1, 3);
  return g;
}

TGEZ_wndInfo::TGEZ_wndInfo(TDevice& device, KitExchange& exchange, QWidget* parent)
    : QWidget(parent, Qt::Window), m_device(&device), m_exchange(exchange) {
  setObjectName(QStringLiteral("TGEZ_wndInfo"));
  // The window deletes itself after an accepted close, so a holder of its pointer must drop it
  // then; onClosed gives the signal.
  setAttribute(Qt::WA_DeleteOnClose, true);
  QFont f = font();
  f.setPixelSize(12);
  setFont(f);
  auto* root = new QVBoxLayout(this);
  auto* row1 = new QHBoxLayout;
  row1->addWidget(dslGroup("gbA", " DSL A ", "lbA", true, nullptr, nullptr, nullptr));
  row1->addWidget(dslGroup("gbB", " DSL B ", "lbB", true, "lbB_Lock", "panB", "Линия В заблокирована"));
  auto* ports = new QVBoxLayout;
  auto* eth = new QGroupBox(QStringLiteral(" Ethernet "), this);
  eth->setObjectName(QStringLiteral("gbEthernet"));
  auto* eg = new QGridLayout(eth);
  kitLabel(eth, eg, 0, 0, QStringLiteral("lbEthernet_LinkText"), QStringLiteral("Link    :"));
  auto* link = kitLabel(eth, eg, 0, 1, QStringLiteral("lbEthernet_Link"), QStringLiteral("●"));
  link->setMinimumWidth(16);
  auto* elock = kitLabel(eth, eg, 1, 0, QStringLiteral("lbEthernet_Lock"), QStringLiteral("Ethernet заблокирован"));
  elock->hide();
  ports->addWidget(eth);
  ports->addWidget(e1Group("gbE1", " E1 ", "lbE1", "panE1", "lbE1_Lock", "Порт Е1 заблокирован"));
  ports->addWidget(e1Group("gb2E1", " 2E1 ", "lb2E1", "pan2E1", "lb2E1_Lock", "Порт Е1 заблокирован"));
  ports->addStretch(1);
  row1->addLayout(ports);
  root->addLayout(row1);
  auto* row2 = new QHBoxLayout;
  row2->addWidget(dslGroup("gbA2", " Линия В DSL NT ", "lbA2", false, nullptr, nullptr, nullptr));
  row2->addWidget(dslGroup("gbB2", " Линия В DSL LT ", "lbB2", false, "lbB2_Lock", "panB2", "Линия В заблокирована"));
  root->addLayout(row2);
  auto* bottom = new QHBoxLayout;
  auto* lt = new QLabel(QStringLiteral("Цифровой шлейф :"), this);
  lt->setObjectName(QStringLiteral("lbLoopText"));
  bottom->addWidget(lt);
  auto* loop = new QLabel(this);
  loop->setObjectName(QStringLiteral("lbLoop"));
  bottom->addWidget(loop);
  btnLoop = new QPushButton(QStringLiteral("Включить"), this);
  btnLoop->setObjectName(QStringLiteral("btnLoop"));
  bottom->addWidget(btnLoop);
  btng826 = new QPushButton(QStringLiteral("Пуск G.826"), this);
  btng826->setObjectName(QStringLiteral("btng826"));
  bottom->addWidget(btng826);
  btnCfg = new QPushButton(QStringLiteral("Конфигурация..."), this);
  btnCfg->setObjectName(QStringLiteral("btnCfg"));
  btnCfg->setEnabled(bool(configEditorHook()));
  bottom->addWidget(btnCfg);
  auto* pn = new QWidget(this);
  pn->setObjectName(QStringLiteral("pnColor"));
  auto* ph = new QHBoxLayout(pn);
  ph->setContentsMargins(0, 0, 0, 0);
  for (const char* n : {"lbColorL", "lbColorR"}) {
    auto* c = new QLabel(pn);
    c->setObjectName(QString::fromLatin1(n));
    c->setFixedSize(12, 16);
    // A plain label does not paint its own background; without this the Window colour that
    // applyView gives the two swatches would not show.
    c->setAutoFillBackground(true);
    ph->addWidget(c);
  }
  bottom->addWidget(pn);
  root->addLayout(bottom);
  Status = new QStatusBar(this);
  Status->setObjectName(QStringLiteral("Status"));
  Status->hide();
  root->addWidget(Status);
  connect(btnLoop, &QPushButton::clicked, this, &TGEZ_wndInfo::btnLoopClick);
  connect(btng826, &QPushButton::clicked, this, &TGEZ_wndInfo::btng826Click);
  connect(btnCfg, &QPushButton::clicked, this, &TGEZ_wndInfo::btnCfgClick);
  // The order matters: layoutByKind makes a window title from the kind and address, and applyView
  // comes last so that an infoCaption in the view can replace it.
  device.BlankInfoWindow();
  layoutByKind();
  applyView();
}

// Covers destruction without a close event, such as by the parent. After closeEvent or
// deviceReleased the pointer is null and the device is left alone.
TGEZ_wndInfo::~TGEZ_wndInfo() {
  if (m_device) m_device->InfoOpen = false;
}

// Needs a device, as m_device is used without a test. Kinds 0x80 and 0x40 are compared as whole
// values, the others as bits: 0x12 shows E1 and the Ethernet group under its V.35 name, and hides
// 2E1. The second DSL group depends on isTwoPair instead.
void TGEZ_wndInfo::layoutByKind() {
  TDevice& d = *m_device;
  const auto hideAll = [this](std::initializer_list<const char*> names) {
    for (const char* n : names)
      if (auto* w = findChild<QWidget*>(QString::fromLatin1(n))) w->hide();
  };
  auto* gbA = findChild<QGroupBox*>(QStringLiteral("gbA"));
  auto* gbB = findChild<QGroupBox*>(QStringLiteral("gbB"));
  const QString caption = kitQ(d.view.caption), hint = kitQ(d.view.hint);
  if (d.DeviceKind == 0x80 || d.DeviceKind == 0x40) {
    const bool tjol = d.DeviceKind == 0x80;
    QString c = caption;
    // Chain addresses up to 127 are shown as line A and from 128 as line B.
    if (tjol) c += QStringLiteral(", линия ") + (d.ChainAddress > 127 ? "B" : "A") + QStringLiteral(", версия");
    else c += QStringLiteral(", версия ");
    setWindowTitle(c + QString::number(d.TypeCode) + "." + QString::number(d.Revision) + " (" + hint + ")");
    gbA->setTitle(tjol ? QStringLiteral(" DSL NT ") : QStringLiteral(" Линия A DSL NT "));
    gbB->setTitle(tjol ? QStringLiteral(" DSL LT ") : QStringLiteral(" Линия A DSL LT "));
    hideAll({"gbEthernet", "gbE1", "gb2E1"});
    if (tjol) hideAll({"gbA2", "gbB2", "btnCfg"});
  } else {
    // The address is split with the highest byte first, so 0x0A000102 becomes 10.0.1.2. An index
    // of zero or below leaves the title empty.
    const int index = app::FindDeviceIndexByAddress(
        app::Addr4{std::uint8_t(d.NodeAddress >> 24), std::uint8_t(d.NodeAddress >> 16),
                   std::uint8_t(d.NodeAddress >> 8), std::uint8_t(d.NodeAddress)});
    if (index > 0)
      setWindowTitle(QStringLiteral("%1, адрес: [%2.%3.%4.%5] (%6)")
                         .arg(caption)
                         .arg(d.NodeAddress >> 24)
                         .arg((d.NodeAddress >> 16) & 0xFF)
                         .arg((d.NodeAddress >> 8) & 0xFF)
                         .arg(d.NodeAddress & 0xFF)
                         .arg(hint));
    else
      setWindowTitle(QString());
    const bool v35 = d.DeviceKind & 0x10;
    findChild<QGroupBox*>(QStringLiteral("gbEthernet"))->setTitle(v35 ? QStringLiteral(" V.35 ") : QStringLiteral(" Ethernet "));
    findChild<QLabel*>(QStringLiteral("lbEthernet_LinkText"))->setText(v35 ? QStringLiteral("DTR/RTS :") : QStringLiteral("Link    :"));
    findChild<QLabel*>(QStringLiteral("lbEthernet_Lock"))
        ->setText(v35 ? QStringLiteral("V.35 заблокирован") : QStringLiteral("Ethernet заблокирован"));
    // The mask joins two bits because one group serves both Ethernet and V.35; either bit keeps it
    // visible.
    if (!(d.DeviceKind & 0x11)) hideAll({"gbEthernet"});
    if (!(d.DeviceKind & 0x02)) hideAll({"gbE1"});
    if (!(d.DeviceKind & 0x08)) hideAll({"gb2E1"});
    if (!d.isTwoPair()) hideAll({"gbB"});
    hideAll({"gbA2", "gbB2"});
  }
  adjustSize();
}

// Returns at once while the revision is unchanged, so repeated calls cost little. A change to the
// view that does not change its revision will not appear.
void TGEZ_wndInfo::applyView() {
  if (!m_device || m_device->view.revision == m_shownRevision) return;
  m_shownRevision = m_device->view.revision;
  for (const auto& [name, c] : m_device->view.info) {
    // Names with no widget in this window are skipped, so the view may carry entries that it does
    // not show.
    QWidget* w = findChild<QWidget*>(QString::fromStdString(name));
    if (!w) continue;
    if (c.text) {
      if (auto* l = qobject_cast<QLabel*>(w)) l->setText(kitQ(*c.text));
      else if (auto* b = qobject_cast<QPushButton*>(w)) b->setText(kitQ(*c.text));
    }
    if (c.colour != KitColour::None) {
      QPalette p = w->palette();
      const bool swatch = name == "lbColorL" || name == "lbColorR";
      // The swatches have no text, so their colour goes to the background; other widgets get it as
      // text colour. No colour group is given, so it applies to the disabled state too.
      p.setColor(swatch ? QPalette::Window : QPalette::WindowText, kitColour(c.colour));
      w->setPalette(p);
    }
    if (c.enabled) w->setEnabled(*c.enabled);
    // A child that is a window of its own is left out, since setVisible would open or close it on
    // the screen.
    if (c.visible && !w->isWindow()) {
      w->setVisible(*c.visible);
      // A locked port shows its lock text in place of its panel.
      const QString lock = name == "panB" ? "lbB_Lock" : name == "panE1" ? "lbE1_Lock" : name == "pan2E1" ? "lb2E1_Lock" : "";
      if (!lock.isEmpty())
        if (auto* l = findChild<QLabel*>(lock)) l->setVisible(!*c.visible);
    }
  }
  if (m_device->view.infoCaption) setWindowTitle(kitQ(*m_device->view.infoCaption));
  Status->showMessage(kitQ(m_device->view.infoStatus));
}

// The pointer is cleared before close, so closeEvent neither touches the released device nor lets
// its editor hold the window open.
void TGEZ_wndInfo::deviceReleased() {
  m_device = nullptr;
  close();
}

void TGEZ_wndInfo::btnLoopClick() {
  if (!m_device || !app::CheckAccessLevel(app::kAccessOperator)) return;
  // The button's caption serves as the loop state: this exact text means the click asks for the
  // loop, any other text asks to end it. It must match the caption given in the constructor and
  // the one the view sends.
  if (btnLoop->text() == QStringLiteral("Включить")) {
    // The flag marks the time the question is open and is cleared for either answer. The device
    // may be released meanwhile, which is why m_device is tested again before the request is set.
    m_exchange.kitFlags() |= kKitModalBox;
    const bool yes = devices::askQuestion(
        this, QMessageBox::Question, QStringLiteral("Включить цифровой шлейф"),
        QStringLiteral("Внимание устройство будет переведено в тестовый режим.\nВ тестовом режиме данные всех каналов "
                       "заворачиваются, на дальний конец не передаются.\n\nВключить цифровой шлейф?"));
    m_exchange.kitFlags() &= ~kKitModalBox;
    if (yes && m_device) m_device->StateFlags |= kStLoopOnRequest;
  } else {
    // Drops the request to switch on and sets the one to switch off in a single assignment,
    // leaving the other bits as they were.
    m_device->StateFlags = (m_device->StateFlags & ~std::uint32_t(kStLoopOnRequest)) | kStLoopOffPending;
  }
}

void TGEZ_wndInfo::btng826Click() {
  if (!m_device || !app::CheckAccessLevel(app::kAccessOperator)) return;
  // Here too the caption decides: the start text sets the start bit, anything else the stop bit.
  m_device->StateFlags |= btng826->text() == QStringLiteral("Пуск G.826") ? kStG826Start : kStG826Stop;
}

void TGEZ_wndInfo::btnCfgClick() {
  if (m_device && configEditorHook()) configEditorHook()(*m_device);
}

void TGEZ_wndInfo::FormActivate() {
  if (onActivated) onActivated();
}

void TGEZ_wndInfo::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // The event comes both when the window gains activation and when it loses it; the isActiveWindow
  // test lets the gain through.
  if (e->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TGEZ_wndInfo::closeEvent(QCloseEvent* e) {
  // The device's editor goes first; while it stays (its transfer goes on) this window stays too.
  if (m_device)
    if (auto* editor = dynamic_cast<TGEZ_dlgConfig*>(m_device->ConfigDialog)) {
      // Closing may delete the editor, so it is watched through a QPointer, which then turns null.
      // An editor that is still there and visible has refused to close, and this close is refused
      // with it.
      QPointer<TGEZ_dlgConfig> watch(editor);
      editor->close();
      if (watch && watch->isVisible()) return e->ignore();
    }
  if (m_device) m_device->InfoOpen = false;
  // Deleted later (on close): the chain may free the device before that.
  m_device = nullptr;
  QWidget::closeEvent(e);
  // Runs last, when InfoOpen is already false and the pointer cleared, so the callback finds the
  // device without an open window. A refused close does not reach it.
  if (onClosed) onClosed();
}

}  // namespace devices::kit
