/*
 * Drives the dispatcher console window: the group view and subscriber tiles, the call, phone and
 * conference panels, the search, the journal and the settings pages. Operator actions go to
 * m_engine, which changes the shared console state and sends frames to the gateway. Timer1 runs
 * the engine in ticks of 10 ms, and after a tick the panels whose contents changed are redrawn.
 * Between ticks it may rest until a frame, a sent command or operator input wakes it. FormShow()
 * loads the trees and starts the exchange, FormClose() ends it, and the settings menu suspends it.
 */
#include "dispatch/console/Tfrm_DS_CONTROL.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QEvent>
#include <QEventLoop>
#include <QFont>
#include <QFontMetrics>
#include <QMessageBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QIcon>
#include <QPainter>
#include <QPixmap>
#include <QSpinBox>
#include <QSplitter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QStringList>
#include <QVBoxLayout>

#include "app/main/TMessageBoxAdv.h"
#include "app/main/TMainForm.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/profile/profile_load_steps.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/console/console_config_page.h"
#include "dispatch/console/Tfrm_DS_CONTROL_groups.h"
#include "dispatch/console/console_block_grid_view.h"
#include "dispatch/console/console_conf_page.h"
#include "dispatch/console/console_files.h"
#include "dispatch/console/console_journal_bar.h"
#include "dispatch/console/console_pictures.h"
#include "dispatch/console/console_poll.h"
#include "dispatch/console/console_tiles.h"
#include "dispatch/dispatch_windows.h"
#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/dsnet.h"
#include "net/rx_queues.h"

namespace dispatch {

using namespace console;

namespace {

const char* const kConsoleCaption = "Управление диспетчерской связью";
// The node's index in the console tree. It is good only for the tree the item was made from, so
// the paint and click code checks it against tree.count() before looking the node up.
constexpr int kConsoleNodeRole = Qt::UserRole + 1;
constexpr int kConsolePictureRole = kConsolePictureDataRole;
constexpr int kConsoleHighlightRole = Qt::UserRole + 3;  // the picked or found tile
constexpr int kConsoleStateRole = Qt::UserRole + 4;      // the state picture a group view item shows
constexpr int kConsoleTileTextRole = Qt::UserRole + 5;   // a tile's cut texts: its number, then its name lines

QString consoleText(const std::string& cp1251) { return QString::fromStdString(common::cp1251ToUtf8(cp1251)); }

// The journal grid's colours by event code (background, white text).
std::pair<QColor, bool> consoleJournalColour(int code, bool hidden) {
  // A row marked as not visible stays in the grid but greyed, so this is tested before the code
  // ranges. The second value asks for white text: code 3, for example, gives olive with white, and
  // code 23 green with the normal text colour.
  if (hidden) return {QColor(0xC0, 0xC0, 0xC0), false};
  if (code == 1 || code == 7) return {QColor(0xB7, 0xDB, 0xFF), false};
  if (code >= 2 && code <= 6) return {QColor(0x80, 0x80, 0x40), true};
  if ((code >= 10 && code <= 13) || code == 54 || (code >= 57 && code <= 60)) return {QColor(0xFF, 0xFF, 0x00), false};
  if (code == 14 || code == 15) return {QColor(0x00, 0xFF, 0xFF), false};
  if (code == 17 || code == 18 || code == 21) return {QColor(0xFF, 0xDA, 0x6A), false};
  if (code == 22 || code == 24) return {QColor(0xFF, 0x00, 0x00), true};
  if (code == 23 || code == 25) return {QColor(0x00, 0xFF, 0x00), false};
  if (code == 53) return {QColor(0xFF, 0x80, 0x80), false};
  return {QColor(Qt::white), false};
}

QPushButton* consoleButton(QWidget* parent, const char* name, const char* text) {
  auto* b = new QPushButton(QString::fromUtf8(text), parent);
  b->setObjectName(name);
  return b;
}

// "Courier New" at `points`; where it is not installed, the system's monospace font.
QFont consoleGridFont(int points) {
  QFont f(QStringLiteral("Courier New"), points);
  f.setStyleHint(QFont::TypeWriter);
  f.setFixedPitch(true);
  return f;
}

// The step between a tile's text lines: 18 pixels, or the height of a line in a higher font (bold or not).
int consoleTileLineHeight(QFont f) {
  // The font is a copy, so making it bold here does not reach the caller. With heights of 20 and
  // 21 for normal and bold the step is 21; with a small font of 14 and 15 it stays kTileLineStep.
  // The layout and the delegate both use this value, which keeps the row heights and the painted
  // lines in step.
  const int normal = QFontMetrics(f).height();
  f.setBold(true);
  return std::max({kTileLineStep, normal, QFontMetrics(f).height()});
}

// The viewport width a tile grid was last laid out for.
constexpr const char* kTilesWidthProperty = "tilesLaidOutFor";

// A tile grid whose viewport changed its width (a panel beside it shown or hidden, the window maximized) has
// its tiles laid out again once the change has settled.
class TileGridWidthWatch : public QObject {
 public:
  // The grid is the parent, so the watch is deleted with it and needs no owner elsewhere. The
  // filter sits on the viewport because its width, not the grid's, is what the tiles are laid out
  // for, and a scroll bar appearing changes it without a resize of the grid.
  TileGridWidthWatch(QTableWidget* grid, std::function<void()> relayout)
      : QObject(grid), m_grid(grid), m_relayout(std::move(relayout)) {
    grid->viewport()->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Resize && !m_pending) {
      m_pending = true;
      // A drag gives many resize events; m_pending lets one zero-delay call stand for those that
      // arrive before it runs. fillConsoleTiles() records the width it used in the property, so a
      // change of height alone, or a width already served by FormResize(), costs no new layout.
      QTimer::singleShot(0, this, [this] {
        m_pending = false;
        if (m_grid->isVisible() && m_grid->property(kTilesWidthProperty).toInt() != m_grid->viewport()->width())
          m_relayout();
      });
    }
    return QObject::eventFilter(o, e);
  }

 private:
  QTableWidget* m_grid;
  std::function<void()> m_relayout;
  bool m_pending = false;
};

// Escape in an edit runs `onEscape` in place of going on to the window.
class ConsoleEscapeKey : public QObject {
 public:
  ConsoleEscapeKey(QObject* parent, std::function<void()> onEscape) : QObject(parent), m_onEscape(std::move(onEscape)) {}
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
      m_onEscape();
      return true;
    }
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> m_onEscape;
};

QTableWidget* consoleGrid(QWidget* parent, const char* name) {
  auto* g = new QTableWidget(parent);
  g->setObjectName(name);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  return g;
}

// The hints of what a tile or group view item shows, one line each.
QString consolePictureHints(std::initializer_list<int> pictures) {
  QStringList lines;
  for (int p : pictures) {
    const QString h = ConsoleStatePictureHint(p);
    if (!h.isEmpty() && !lines.contains(h)) lines << h;
  }
  return lines.join('\n');
}

// The second half of a blinking call state is folded back by kStateBlinkOffset, so the text stays
// the same while the picture alternates. A group's own state and a node outside a conference are
// passed as kStateBlank; the node's image supplies the other line.
QString consoleNodeHint(const ConsoleNode& n) {
  // A call state is named whichever half of its blink it shows.
  const int state = n.stateIndex >= kStateBlinkFirst && n.stateIndex <= kStateBlinkLast
                        ? n.stateIndex - kStateBlinkOffset
                        : n.stateIndex;
  return consolePictureHints({state == kStateGroup ? kStateBlank : state, n.image,
                              (n.word & kNodeInConference) ? kTileConfMemberPicture : kStateBlank});
}

// A group view item's picture: its state picture and its picture side by side.
QIcon consoleGroupViewIcon(int state, int picture) {
  QPixmap both(2 * kConsolePictureSize, kConsolePictureSize);
  both.fill(Qt::transparent);
  QPainter p(&both);
  p.drawPixmap(0, 0, ConsoleStatePixmap(state));
  p.drawPixmap(kConsolePictureSize, 0, ConsoleStatePixmap(picture));
  p.end();
  return QIcon(both);
}

// A tile of the member grid or the quick-call list: the picked tile's colour, the node's pictures (the call
// states blinking with the phase), then its number in bold blue and its name.
// The group view's selected item: on silver while a tile grid has the operator's attention, on light blue while
// the view has it, its text black either way.
class GroupViewDelegate : public QStyledItemDelegate {
 public:
  GroupViewDelegate(QObject* parent, std::function<bool()> tilesHaveAttention)
      : QStyledItemDelegate(parent), m_tiles(std::move(tilesHaveAttention)) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    if (!(o.state & QStyle::State_Selected)) return QStyledItemDelegate::paint(p, o, i);
    // The colour is drawn here, the item over it as an unselected one in black.
    QStyleOptionViewItem opt(o);
    p->fillRect(opt.rect, ConsoleColour(m_tiles && m_tiles() ? 0xC0C0C0u : 0xFFD9B3u));
    // Without the selected, hover and focus flags the style paints no highlight of its own over
    // the fill. The text colour is set in all three palette groups because the style picks the
    // group by whether the window is active and the item enabled.
    opt.state &= ~(QStyle::State_Selected | QStyle::State_MouseOver | QStyle::State_HasFocus);
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      opt.palette.setColor(g, QPalette::Text, Qt::black);
    opt.backgroundBrush = Qt::NoBrush;
    QStyledItemDelegate::paint(p, opt, i);
  }

 private:
  std::function<bool()> m_tiles;
};

class ConsoleTileDelegate : public QStyledItemDelegate {
 public:
  // Holds a reference to the console state, so each paint reads the live tree and blink phase; the
  // item itself supplies only the node index, the mark and the cut text lines.
  ConsoleTileDelegate(QObject* parent, const ConsoleState& s, std::function<bool()> lightBlue)
      : QStyledItemDelegate(parent), m_s(s), m_lightBlue(std::move(lightBlue)) {}
  void paint(QPainter* p, const QStyleOptionViewItem& o, const QModelIndex& i) const override {
    const QRect r = o.rect;
    QColor back = o.palette.base().color();
    if (i.data(kConsoleHighlightRole).toBool()) back = m_lightBlue() ? QColor(0xB3, 0xD9, 0xFF) : QColor(0xC0, 0xC0, 0xC0);
    p->fillRect(r, back);
    const QVariant nodeData = i.data(kConsoleNodeRole);
    // The test for validity matters: an empty cell has no data, and toInt() of that would give 0,
    // which is the index of a real node.
    if (!nodeData.isValid()) return;
    const int node = nodeData.toInt();
    if (node < 0 || node >= m_s.tree.count()) return;
    p->save();
    for (const TilePicture& t : TilePictures(m_s.tree.at(node), m_s.blinkPhase))
      p->drawPixmap(r.left() + t.x, r.top() + t.y, ConsoleStatePixmap(t.picture));
    // The number in bold blue on the first text line, the name's lines below it, 18 pixels apart (a line's
    // height apart in a higher font; the layout made the row high enough for them).
    const QStringList lines = i.data(kConsoleTileTextRole).toStringList();
    const QString number = lines.value(0);
    QFont f = o.font;
    const int lineHeight = consoleTileLineHeight(f);
    const auto line = [&](int y, const QString& text) {
      p->drawText(QRect(r.left() + kTileInset, r.top() + y, r.width() - kTileInset, lineHeight),
                  Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip | Qt::TextSingleLine, text);
    };
    int y = kTileTextTop;
    if (!number.isEmpty()) {
      f.setBold(true);
      p->setFont(f);
      p->setPen(QColor(0x00, 0x00, 0xFF));
      line(y, number);
      y += lineHeight;
      f.setBold(false);
    }
    p->setFont(f);
    p->setPen(Qt::black);
    for (int k = 1; k < lines.size(); ++k, y += lineHeight) line(y, lines[k]);
    p->restore();
  }

 private:
  const ConsoleState& m_s;
  std::function<bool()> m_lightBlue;
};

// Every cell of a grid loses its mark but `keep`, which gets it.
void consoleMarkTile(QTableWidget* grid, QTableWidgetItem* keep) {
  // Only marked cells are written, since a changed item repaints and, through the model's
  // dataChanged, counts as a changed layout for the next tick. A null keep just clears the grid.
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int c = 0; c < grid->columnCount(); ++c)
      if (auto* it = grid->item(r, c); it && it != keep && it->data(kConsoleHighlightRole).toBool())
        it->setData(kConsoleHighlightRole, false);
  if (keep) keep->setData(kConsoleHighlightRole, true);
}

// The pointer empties itself when the window is deleted, so dsConsoleWindow() then returns null.
QPointer<Tfrm_DS_CONTROL>& consoleWindowSlot() {
  static QPointer<Tfrm_DS_CONTROL> w;
  return w;
}

// The tiles of a group laid out from the grid's font: one cell per tile, the full item index as its data.
// `keepPicked`: the picked tile stays picked (a new layout of the same tiles).
void fillConsoleTiles(QTableWidget* grid, const ConsoleTree& t, int group, const ConsoleOptions& o, bool quick,
                      bool keepPicked = false);

}  // namespace

// One set of hooks for the process. buildWidgets() enables the menu, transfer and conference
// buttons by what is installed at that moment, so a hook installed after the window is built
// leaves its button disabled. ProvideDsConsoleWindow() therefore runs the installers before it
// makes the window.
DsConsoleHooks& dsConsoleHooks() {
  // The transfer and the forwarding settings page are the console's own.
  static DsConsoleHooks hooks = [] {
    DsConsoleHooks h;
    h.transfer = [](Tfrm_DS_CONTROL& w) { w.btnCallForwardingAClick(); };
    h.forwarding = [](Tfrm_DS_CONTROL& w) { w.btnForwardingCfgClick(); };
    h.conferenceCall = [](Tfrm_DS_CONTROL& w, int node, CallRoute r) { w.conferenceCall(node, r); };
    return h;
  }();
  return hooks;
}

ConsoleErrorText ConsoleErrorFor(int code) {
  static const ConsoleErrorText k[] = {
      {" Телефон оператора не задан ! ", "Ошибка", false},
      {" Посылка команды неизвестному устройству ! ", "Ошибка", false},
      {" Не хватает памяти, перезапустите программу ! ", "Ошибка", false},
      {" Есть активный вызов ! ", "Ошибка", false},
      {" Заданное имя существует ! ", "Ошибка", false},
      {" Вызов на собственный номер невозможен ! ", "Ошибка", false},
      {" Для совершения звонка необходимо поднять трубку ! ", "Внимание", true},
      {" Необходимо задать шлюз ! ", "Ошибка", false},
      {" Ошибка обработки команды ! ", "Ошибка", false},
      {" Заданный шлюз отсутствует в списке устройств ! ", "Ошибка", false},
      {" Количество статических микрофонов не может превышать 6 ! ", "Внимание", true},
  };
  // Codes start at 1, so code 8 reads k[7], the missing gateway. The bound has to follow the
  // length of the list, and 0 or a code past the end gets the general text.
  if (code < 1 || code > 11) return {" Неизвестная ошибка ! ", "Ошибка", false};
  return k[code - 1];
}

Tfrm_DS_CONTROL::Tfrm_DS_CONTROL(QWidget* parent) : QWidget(parent) {
  setObjectName("frm_DS_CONTROL");
  setWindowTitle(QString::fromUtf8(kConsoleCaption));
  // These members can be replaced on the object. devCfgPath is called without a test and must stay
  // set; the others are tested where they are used here, and an empty confirm counts as a refusal.
  devCfgPath = [] { return app::profile().ProfileDevCfgDir; };
  deviceTable = [] { return DsDeviceTableCopy(); };
  setEngineGate = [](std::optional<common::DeviceRecord> g) { engine::dsnet().setGate(std::move(g)); };
  engineHasGate = [] { return engine::dsnet().gate().has_value(); };
  messageBox = [this](const QString& t, const QString& c, std::uint32_t type) {
    app::MessageBoxAdvShow(this, t, c, type);
  };
  confirm = [this](const QString& t, const QString& c) {
    return QMessageBox::warning(this, c, t, QMessageBox::Ok | QMessageBox::Cancel) == QMessageBox::Ok;
  };
  buildWidgets();
  buildQueueViews();
  buildConferencePage();
  // Tiles laid out or changed: the tick draws their pictures again.
  for (QTableWidget* g : {sgUserGroup, sgSuperGroup}) {
    QAbstractItemModel* m = g->model();
    // The counter is part of tilesShownKey(), so a new layout gives another key even when no node
    // changed its state, and the next tick sets the new items' pictures.
    const auto bump = [this] { ++m_tilesGeneration; };
    connect(m, &QAbstractItemModel::dataChanged, this, bump);
    connect(m, &QAbstractItemModel::modelReset, this, bump);
    connect(m, &QAbstractItemModel::layoutChanged, this, bump);
    connect(m, &QAbstractItemModel::rowsInserted, this, bump);
    connect(m, &QAbstractItemModel::rowsRemoved, this, bump);
    connect(m, &QAbstractItemModel::columnsInserted, this, bump);
    connect(m, &QAbstractItemModel::columnsRemoved, this, bump);
  }

  auto& e = m_engine;
  e.hasGate = [this] { return engineHasGate && engineHasGate(); };
  // The gateway address is read from the ini at each send, so a changed address applies from the
  // very next frame. This is why ChangeGateway() refuses a change during an exchange. The wake
  // comes after the frame is sent, and does nothing when the send is part of a Timer1 tick.
  e.send = [this](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    engine::SendDsConsoleFrame(state().ini.gatewayAddress, n, type, p);
    wakeTimer1();  // a command may want its supervision from the next tick on
  };
  e.framePending = [] { return net::QueueDPending(); };
  net::AddQueueDListener(this, [this] {
    // The listener only posts a call to this object, and frameArrived() runs from the event loop.
    // While a call is posted, further frames add none. The flag is cleared before frameArrived()
    // so that a frame coming in during it posts a new call instead of being missed.
    if (!m_timer1WakePosted.exchange(true))
      QMetaObject::invokeMethod(this, [this] {
        m_timer1WakePosted = false;
        frameArrived();
      }, Qt::QueuedConnection);
  });
  qApp->installEventFilter(this);
  e.takeFrame = [](std::vector<std::uint8_t>& bytes, std::array<std::uint8_t, 4>& from) {
    auto p = net::PopQueueD();
    if (!p) return false;
    bytes = std::move(p->data);
    from = p->innerSrc;
    return true;
  };
  e.operatorStateChanged = [this] { refreshStatusBar(); };
  e.consoleError = [this](int code, int flag) { ShowConsoleError(code, flag); };
  // Both are needed: refreshCallPanel() shows the panel again whenever the state still says
  // visible.
  e.hideCallPanel = [this] {
    state().callPanel.visible = false;
    pnlCall->hide();
  };
  e.s.hooks.syncCallModeButtons = [this] {
    const CallModes m = CallModesOf(state().tree, state().selectedNode);
    btnCallVoice->setChecked(m.voice);
    btnCallNotice->setChecked(m.notice);
  };
  // Ends the busy cursor that btnCallStartClick() set. With nothing saved the window falls back to
  // the cursor it inherits, and the saved one is dropped so that a second call cannot bring it
  // back.
  e.s.hooks.restoreCursor = [this] {
    if (m_savedCursor) setCursor(*m_savedCursor);
    else unsetCursor();
    m_savedCursor.reset();
  };
  e.wait = [](int ms) {
    // The digits' pauses hold the window as the operator's dialling does.
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    // Clicks and keys are held back until the pause is over, but timers and posted calls still run
    // in this loop, so a Timer1 tick can come while the engine waits.
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  };
  e.phonePanelChanged = [this](const PhonePanel& p) {
    lblPhoneStatus->setText(QString::fromStdString(p.text));
    lbl20->setVisible(p.otherVisible);
    btnPhoneCallStop->setEnabled(p.stopEnabled);
    if (auto* it = sgStatusPhone->item(0, 0)) it->setData(kConsolePictureRole, p.picture);
  };
  e.hidePhonePanel = [this] { pnlPhoneStatus->hide(); };
  e.s.journal.changed = [this] { refreshJournalGrid(); };
}

// Members of this class are gone before the base class deletes the child grids, whose models would
// still signal m_tilesGeneration; hence the disconnect. A window destroyed without FormClose()
// still holds its subscription, and gives it back here.
Tfrm_DS_CONTROL::~Tfrm_DS_CONTROL() {
  for (QTableWidget* g : {sgUserGroup, sgSuperGroup}) g->model()->disconnect(this);  // the tiles go after this
  net::RemoveQueueDListener(this);
  if (m_subscribed) net::UnsubscribeQueueD();
}

void Tfrm_DS_CONTROL::buildWidgets() {
  auto* root = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  btn_cfg = consoleButton(this, "btn_cfg", " Настройки ");
  btn_return_general = consoleButton(this, "btn_return_general", " Главная ");
  btn_return = consoleButton(this, "btn_return", " Назад ");
  btnEventLog = consoleButton(this, "btnEventLog", " Журнал ");
  lblSoftVer = new QLabel(this);
  lblSoftVer->setObjectName("lblSoftVer");
  for (QWidget* w : {static_cast<QWidget*>(btn_cfg), static_cast<QWidget*>(btn_return_general),
                     static_cast<QWidget*>(btn_return), static_cast<QWidget*>(btnEventLog)})
    bar->addWidget(w);
  // The group view's level and filter buttons.
  btn_go_previous = consoleButton(this, "btn_go_previous", "Вверх");
  btn_go_previous->setToolTip(QString::fromUtf8("Переход на уровень выше"));
  btnVGroup = consoleButton(this, "btnVGroup", "Группы");
  btnVGroup->setToolTip(QString::fromUtf8("Скрыть/показать в дереве группы"));
  btnVConferenc = consoleButton(this, "btnVConferenc", "Конференции");
  btnVConferenc->setToolTip(QString::fromUtf8("Скрыть/показать в дереве конференции"));
  bar->addWidget(btn_go_previous);
  for (QPushButton* b : {btnVGroup, btnVConferenc}) {
    b->setCheckable(true);
    b->setChecked(true);
    bar->addWidget(b);
  }
  btnSearch_general = consoleButton(this, "btnSearch_general", "Поиск");
  btnSearch_general->setCheckable(true);
  bar->addWidget(btnSearch_general);
  pnlSearch_general = new QFrame(this);
  pnlSearch_general->setObjectName("pnlSearch_general");
  auto* sl0 = new QHBoxLayout(pnlSearch_general);
  sl0->setContentsMargins(0, 0, 0, 0);
  edtSGeneral = new QLineEdit(pnlSearch_general);
  edtSGeneral->setObjectName("edtSGeneral");
  edtSGeneral->setMaxLength(63);
  sl0->addWidget(edtSGeneral);
  // Said beside the text when the search found nothing, so the operator knows why nothing moved.
  lblSGeneralNotFound = new QLabel(QString::fromUtf8("Не найдено"), pnlSearch_general);
  lblSGeneralNotFound->setObjectName("lblSGeneralNotFound");
  lblSGeneralNotFound->hide();
  sl0->addWidget(lblSGeneralNotFound);
  pnlSearch_general->hide();
  bar->addWidget(pnlSearch_general);
  btnCallNotice = consoleButton(this, "btnCallNotice", "Оповещение");
  btnCallVoice = consoleButton(this, "btnCallVoice", "Вызов голосом");
  btnAddUserConf = consoleButton(this, "btnAddUserConf", "В конференцию");
  for (QPushButton* b : {btnCallNotice, btnCallVoice, btnAddUserConf}) {
    b->setCheckable(true);
    bar->addWidget(b);
  }
  // Adding subscribers to a conference comes with the conference call control.
  btnAddUserConf->setEnabled(bool(dsConsoleHooks().conferenceCall));
  bar->addStretch();
  bar->addWidget(lblSoftVer);
  root->addLayout(bar);

  pgcW = new QStackedWidget(this);
  pgcW->setObjectName("pgcW");
  root->addWidget(pgcW, 1);

  // Main page: group view, member tiles, quick calls; the journal and the status panel.
  ts_general = new QWidget;
  ts_general->setObjectName("ts_general");
  auto* gl = new QHBoxLayout(ts_general);
  pnlMain_general = new QFrame(ts_general);
  pnlMain_general->setObjectName("pnlMain_general");
  auto* ml = new QVBoxLayout(pnlMain_general);
  ml->setContentsMargins(0, 0, 0, 0);
  // The view buttons and the path of the shown group above the tree and the tiles.
  auto* vb = new QHBoxLayout;
  btnTreeView = consoleButton(pnlMain_general, "btnTreeView", "Дерево");
  btnTreeView->setToolTip(QString::fromUtf8("Скрыть/показать дерево групп/конференций"));
  btn8 = new QFrame(pnlMain_general);
  btn8->setObjectName("btn8");
  btn8->setFrameShape(QFrame::NoFrame);
  btn8->setFixedWidth(8);
  btnExpand = consoleButton(pnlMain_general, "btnExpand", "Свернуть");
  btnExpand->setToolTip(QString::fromUtf8("Свернуть/развернуть дерево"));
  btnExpand->setProperty("picture", 10);  // the view is built fully expanded
  edtPath_general = new QLineEdit(pnlMain_general);
  edtPath_general->setObjectName("edtPath_general");
  edtPath_general->setReadOnly(true);
  btnSuperUserView = consoleButton(pnlMain_general, "btnSuperUserView", "Быстрые вызовы");
  btnSuperUserView->setToolTip(QString::fromUtf8("Скрыть/показать список быстрых вызовов"));
  for (QPushButton* b : {btnTreeView, btnSuperUserView}) {
    b->setCheckable(true);
    b->setChecked(true);
  }
  vb->addWidget(btnTreeView);
  vb->addWidget(btn8);
  vb->addWidget(btnExpand);
  vb->addWidget(edtPath_general, 1);
  vb->addWidget(btnSuperUserView);
  ml->addLayout(vb);
  spl2 = new QSplitter(Qt::Horizontal, pnlMain_general);
  spl2->setObjectName("spl2");
  spl2->setChildrenCollapsible(false);
  // Kept because btnTreeViewClick() sets the handle's width to 0 with the tree hidden and needs
  // the style's width to bring it back.
  m_spl2Handle = spl2->handleWidth();
  Panel2 = new QFrame(spl2);
  Panel2->setObjectName("Panel2");
  auto* p2 = new QVBoxLayout(Panel2);
  p2->setContentsMargins(0, 0, 0, 0);
  Panel2->setMinimumWidth(150);
  auto* right = new QWidget(spl2);
  auto* rl = new QVBoxLayout(right);
  rl->setContentsMargins(0, 0, 0, 0);
  Panel3 = new QFrame(right);
  Panel3->setObjectName("Panel3");
  auto* p3 = new QVBoxLayout(Panel3);
  p3->setContentsMargins(0, 0, 0, 0);
  Panel3->setMinimumHeight(80);
  spl4 = new QFrame(right);
  spl4->setObjectName("spl4");
  spl4->setFrameShape(QFrame::HLine);
  spl4->setFixedHeight(4);
  tv_GroupConf = new QTreeWidget(Panel2);
  tv_GroupConf->setObjectName("tv_GroupConf");
  tv_GroupConf->setHeaderHidden(true);
  tv_GroupConf->setIconSize(QSize(2 * kConsolePictureSize, kConsolePictureSize));
  tv_GroupConf->setMouseTracking(true);
  // m_viewMode names the view pressed last: 0 the tree, 1 the member grid, 2 the quick-call list.
  // Here it colours the selection; the search also reads it, to look through the tree at 0 and
  // through the member grid otherwise.
  tv_GroupConf->setItemDelegate(new GroupViewDelegate(tv_GroupConf, [this] { return m_viewMode != 0; }));
  sgUserGroup = consoleGrid(right, "sgUserGroup");
  sgSuperGroup = consoleGrid(Panel3, "sgSuperGroup");
  new TileGridWidthWatch(sgUserGroup, [this] {
    // The width watch lays out the same group again and keeps the mark, whereas ShowGroupTiles()
    // would drop it. A selected group of -1 means that nothing is shown.
    if (m_selectedGroup >= 0) fillConsoleTiles(sgUserGroup, state().tree, m_selectedGroup, state().opt(), false, true);
  });
  new TileGridWidthWatch(sgSuperGroup, [this] { layOutQuickTiles(true); });
  for (QTableWidget* g : {sgUserGroup, sgSuperGroup}) g->setFont(consoleGridFont(12));
  // The picked member tile is light blue while the member grid has the operator's attention, silver otherwise;
  // a picked quick tile is always light blue.
  sgUserGroup->setItemDelegate(new ConsoleTileDelegate(sgUserGroup, m_engine.s, [this] { return m_viewMode == 1; }));
  sgSuperGroup->setItemDelegate(new ConsoleTileDelegate(sgSuperGroup, m_engine.s, [] { return true; }));
  p2->addWidget(tv_GroupConf);
  p3->addWidget(sgSuperGroup);
  rl->addWidget(sgUserGroup, 1);
  rl->addWidget(spl4);
  rl->addWidget(Panel3);
  spl2->addWidget(Panel2);
  spl2->addWidget(right);
  spl2->setStretchFactor(1, 1);
  spl2->setSizes({360, 1000});
  ml->addWidget(spl2, 1);
  gl->addWidget(pnlMain_general, 1);
  pnl_event_log = new QFrame(ts_general);
  pnl_event_log->setObjectName("pnl_event_log");
  auto* ll = new QVBoxLayout(pnl_event_log);
  sgLog = new QTableWidget(pnl_event_log);
  sgLog->setObjectName("sgLog");
  sgLog->setColumnCount(5);
  sgLog->setHorizontalHeaderLabels({"Дата ", "Время ", "Имя ", "Номер ", "Событие "});
  sgLog->setEditTriggers(QAbstractItemView::NoEditTriggers);
  sgLog->setSelectionBehavior(QAbstractItemView::SelectRows);
  sgLog->verticalHeader()->hide();
  const int widths[] = {65, 62, 239, 88, 308};
  for (int c = 0; c < 5; ++c) sgLog->setColumnWidth(c, widths[c]);
  ll->addWidget(sgLog);
  AddJournalFilterBar(*this, pnl_event_log, sgLog);
  gl->addWidget(pnl_event_log, 1);
  pnlPhoneStatus = new QFrame(ts_general);
  pnlPhoneStatus->setObjectName("pnlPhoneStatus");
  auto* pl = new QVBoxLayout(pnlPhoneStatus);
  lblUserNumber = new QLabel(pnlPhoneStatus);
  lblUserNumber->setObjectName("lblUserNumber");
  sgStatusPhone = consoleGrid(pnlPhoneStatus, "sgStatusPhone");
  sgStatusPhone->setRowCount(1);
  sgStatusPhone->setColumnCount(1);
  // The single item is made once; later code only changes its picture role, and would do nothing
  // if the item were missing.
  sgStatusPhone->setItem(0, 0, new QTableWidgetItem);
  sgStatusPhone->setColumnWidth(0, 67);
  sgStatusPhone->setRowHeight(0, 67);
  sgStatusPhone->setFixedSize(71, 71);
  sgStatusPhone->setItemDelegate(new ConsolePhonePictureDelegate(sgStatusPhone));
  lbl20 = new QLabel(QString::fromUtf8("Абонент:"), pnlPhoneStatus);
  lbl20->setObjectName("lbl20");
  lblPhoneStatus = new QLabel(pnlPhoneStatus);
  lblPhoneStatus->setObjectName("lblPhoneStatus");
  btnCallStart = consoleButton(pnlPhoneStatus, "btnCallStart", "Вызов абонента");
  btnPhoneCallStop = consoleButton(pnlPhoneStatus, "btnPhoneCallStop", "Завершить");
  btnPhoneCallStop->setEnabled(false);
  btnPhoneCallStop->setToolTip(QString::fromUtf8("Разорвать соединение"));
  btnFixPnlPhoneStatus = consoleButton(pnlPhoneStatus, "btnFixPnlPhoneStatus", "Закрепить");
  btnFixPnlPhoneStatus->setCheckable(true);
  btnPnlPhoneStatusClose = consoleButton(pnlPhoneStatus, "btnPnlPhoneStatusClose", "Закрыть");
  for (QWidget* w : {static_cast<QWidget*>(btnPnlPhoneStatusClose), static_cast<QWidget*>(lblUserNumber),
                     static_cast<QWidget*>(sgStatusPhone),
                     static_cast<QWidget*>(lbl20), static_cast<QWidget*>(lblPhoneStatus),
                     static_cast<QWidget*>(btnCallStart), static_cast<QWidget*>(btnPhoneCallStop),
                     static_cast<QWidget*>(btnFixPnlPhoneStatus)})
    pl->addWidget(w);
  pl->addStretch();
  gl->addWidget(pnlPhoneStatus);

  // The active call, and the held call chosen in the hold-queue view.
  pnlCall = new QFrame(ts_general);
  pnlCall->setObjectName("pnlCall");
  auto* cl0 = new QVBoxLayout(pnlCall);
  lblCallType = new QLabel(pnlCall);
  lblCallType->setObjectName("lblCallType");
  lblCallNumber = new QLabel(pnlCall);
  lblCallNumber->setObjectName("lblCallNumber");
  lblCallStatus = new QLabel(pnlCall);
  lblCallStatus->setObjectName("lblCallStatus");
  sgCallActivStatus = consoleGrid(pnlCall, "sgCallActivStatus");
  sgCallActivStatus->setRowCount(1);
  sgCallActivStatus->setColumnCount(1);
  sgCallActivStatus->setColumnWidth(0, 67);
  sgCallActivStatus->setRowHeight(0, 67);
  sgCallActivStatus->setFixedSize(71, 71);
  sgCallActivStatus->setItem(0, 0, new QTableWidgetItem);
  sgCallActivStatus->item(0, 0)->setBackground(palette().color(QPalette::ToolTipBase));
  sgCallActivStatus->setItemDelegate(new ConsolePhonePictureDelegate(sgCallActivStatus));
  auto* cb0 = new QHBoxLayout;
  btnCallWaiting = consoleButton(pnlCall, "btnCallWaiting", "Удержание");
  btnCallWaiting->setToolTip(QString::fromUtf8("Постановка вызова на удержание"));
  btn20 = new QFrame(pnlCall);
  btn20->setObjectName("btn20");
  // A gap that parts the hold and transfer buttons: it draws nothing.
  btn20->setFrameShape(QFrame::NoFrame);
  btn20->setFixedWidth(8);
  btnCallForwardingA = consoleButton(pnlCall, "btnCallForwardingA", "Переадресация");
  btnCallStop = consoleButton(pnlCall, "btnCallStop", "Завершить");
  for (QWidget* w : {static_cast<QWidget*>(btnCallWaiting), static_cast<QWidget*>(btn20),
                     static_cast<QWidget*>(btnCallForwardingA), static_cast<QWidget*>(btnCallStop)})
    cb0->addWidget(w);
  for (QWidget* w : {static_cast<QWidget*>(lblCallType), static_cast<QWidget*>(lblCallNumber),
                     static_cast<QWidget*>(lblCallStatus), static_cast<QWidget*>(sgCallActivStatus)})
    cl0->addWidget(w);
  cl0->addLayout(cb0);
  cl0->addStretch();
  pnlCall->hide();
  gl->addWidget(pnlCall);
  pnlSPhoneCalls = new QFrame(ts_general);
  pnlSPhoneCalls->setObjectName("pnlSPhoneCalls");
  auto* hl0 = new QVBoxLayout(pnlSPhoneCalls);
  lblSPhoneCalls = new QLabel(pnlSPhoneCalls);
  lblSPhoneCalls->setObjectName("lblSPhoneCalls");
  btnSCallsStart = consoleButton(pnlSPhoneCalls, "btnSCallsStart", "Снять с удержания");
  btnSCallsStop = consoleButton(pnlSPhoneCalls, "btnSCallsStop", "Отклонить вызов");
  hl0->addWidget(lblSPhoneCalls);
  hl0->addWidget(btnSCallsStart);
  hl0->addWidget(btnSCallsStop);
  pnlSPhoneCalls->hide();  // opened from the hold-queue view
  gl->addWidget(pnlSPhoneCalls);
  pgcW->addWidget(ts_general);

  // Settings menu: the pages of later tools are named and disabled until they exist.
  ts_cfg_menu = new QWidget;
  ts_cfg_menu->setObjectName("ts_cfg_menu");
  auto* cl = new QVBoxLayout(ts_cfg_menu);
  btnConfig = consoleButton(ts_cfg_menu, "btnConfig", " Конфигурация ");
  btn_config_conferenc = consoleButton(ts_cfg_menu, "btn_config_conferenc", " Конференции ");
  btn_interface_pr = consoleButton(ts_cfg_menu, "btn_interface_pr", " Интерфейс ");
  btn_config_poll = consoleButton(ts_cfg_menu, "btn_config_poll", " Параметры опроса ");
  btn_config_log = consoleButton(ts_cfg_menu, "btn_config_log", "Журнал");
  btnForwardingCfg = consoleButton(ts_cfg_menu, "btnForwardingCfg", "Переадресация");
  btn_adv_opt = consoleButton(ts_cfg_menu, "btn_adv_opt", " Опции ");
  // Ties each menu button to its hook by member pointer. The hook decides at build time whether
  // the button is enabled and is looked up again at the click, so a replaced hook is honoured.
  // btn_interface_pr is not in the list because its page is built below and has its own handler.
  const std::pair<QPushButton*, std::function<void(Tfrm_DS_CONTROL&)> DsConsoleHooks::*> later[] = {
      {btnConfig, &DsConsoleHooks::configEditor},  {btn_config_conferenc, &DsConsoleHooks::conferences},
      {btn_config_poll, &DsConsoleHooks::pollPage}, {btn_config_log, &DsConsoleHooks::journalPage},
      {btnForwardingCfg, &DsConsoleHooks::forwarding}, {btn_adv_opt, &DsConsoleHooks::options}};
  for (QPushButton* b : {btnConfig, btn_config_conferenc, btn_interface_pr, btn_config_poll, btn_config_log,
                         btnForwardingCfg, btn_adv_opt})
    cl->addWidget(b);
  for (const auto& entry : later) {
    const auto hook = entry.second;
    entry.first->setEnabled(bool(dsConsoleHooks().*hook));
    connect(entry.first, &QPushButton::clicked, this, [this, hook] {
      if (dsConsoleHooks().*hook) (dsConsoleHooks().*hook)(*this);
    });
  }
  cl->addStretch();
  pgcW->addWidget(ts_cfg_menu);

  // Interface page.
  ts_cfg_interface = new QWidget;
  ts_cfg_interface->setObjectName("ts_cfg_interface");
  auto* il = new QVBoxLayout(ts_cfg_interface);
  auto check = [&](const char* name, const char* text) {
    auto* c = new QCheckBox(QString::fromUtf8(text), ts_cfg_interface);
    c->setObjectName(name);
    il->addWidget(c);
    return c;
  };
  chkRunStartup = check("chkRunStartup", "Запускать при старте программы");
  chkDblClickOn = check("chkDblClickOn", "Совершать вызов двойным \"кликом\"");
  chkShowHint = check("chkShowHint", "Показывать подсказки");
  chkNoViewNumber = check("chkNoViewNumber", "Не показывать номера абонентов");
  chkNameWrap = check("chkNameWrap", "Переносить имя по словам");
  auto spin = [&](const char* name, const char* text, int lo, int hi) {
    auto* row = new QHBoxLayout;
    auto* caption = new QLabel(QString::fromUtf8(text), ts_cfg_interface);
    row->addWidget(caption);
    auto* s = new QSpinBox(ts_cfg_interface);
    s->setObjectName(name);
    caption->setBuddy(s);
    s->setRange(lo, hi);
    row->addWidget(s);
    il->addLayout(row);
    return s;
  };
  // The upper limits fit the one byte in which btn_applyClick() stores each value. A stored byte
  // below a lower limit is raised when the page opens: a phone panel time of 3 shows as 5 and is
  // saved as 5 on apply.
  edtCntCharNameStr = spin("edtCntCharNameStr", "Количество символов в строке имени", 8, 64);
  edtTimer_pr = spin("edtTimer_pr", "Таймер закрытия панели при завершении вызова (сек)", 0, 255);
  edtTimer2_pr = spin("edtTimer2_pr", "Таймер закрытия панели (сек)", 5, 255);
  btn_apply = consoleButton(ts_cfg_interface, "btn_apply", " Применить ");
  il->addWidget(btn_apply);
  il->addStretch();
  pgcW->addWidget(ts_cfg_interface);

  auto* status = new QFrame(this);
  status->setObjectName("StatusBar");
  auto* sl = new QHBoxLayout(status);
  sl->setContentsMargins(2, 0, 2, 0);
  const int panelWidths[] = {300, 245, 70, 70, 213};
  for (int i = 0; i < 5; ++i) {
    // Panel 1 shows the operator's telephone after its number, panels 2 and 3 their picture before the count.
    StatusBarPanels[i] = new ConsoleStatusBarPanel(status, i == 1 ? 200 : 0);
    if (i == 2 || i == 3) StatusBarPanels[i]->setIndent(40);
    StatusBarPanels[i]->setObjectName(QString("StatusBarPanel%1").arg(i));
    StatusBarPanels[i]->setFrameShape(QFrame::StyledPanel);
    if (i > 0) StatusBarPanels[i]->setFixedWidth(panelWidths[i]);
    sl->addWidget(StatusBarPanels[i], i == 0 ? 1 : 0);
  }
  root->addWidget(status);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(10);
  Timer1->setTimerType(Qt::PreciseTimer);  // never before the grid's tick
  // Ticks are measured against this running count and not by how often Timer1 fires, so a long
  // rest can be made good in one step. The clock is a function member, which setTimer1Clock() can
  // replace.
  m_timer1Steady.start();
  m_timer1Clock = [this] { return m_timer1Steady.elapsed(); };
  Timer2 = new QTimer(this);
  Timer2->setObjectName("Timer2");
  Timer2->setInterval(500);
  Timer3 = new QTimer(this);
  Timer3->setObjectName("Timer3");
  Timer3->setInterval(250);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_DS_CONTROL::Timer1Step);
  connect(Timer2, &QTimer::timeout, this, &Tfrm_DS_CONTROL::Timer2Timer);
  connect(Timer3, &QTimer::timeout, this, &Tfrm_DS_CONTROL::Timer3Timer);

  connect(btn_cfg, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btn_cfgClick);
  connect(btn_return, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btn_returnClick);
  connect(btn_return_general, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btn_return_generalClick);
  connect(btnEventLog, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnEventLogClick);
  connect(btn_interface_pr, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btn_interface_prClick);
  connect(btn_apply, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btn_applyClick);
  connect(btnCallStart, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCallStartClick);
  connect(btnCallStop, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCallStopClick);
  connect(btnCallWaiting, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnCallWaitingClick);
  connect(btnPhoneCallStop, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnPhoneCallStopClick);
  connect(btnSCallsStart, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnSCallsStartClick);
  connect(btnSCallsStop, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnSCallsStopClick);
  btnCallForwardingA->setEnabled(bool(dsConsoleHooks().transfer));
  connect(btnCallForwardingA, &QPushButton::clicked, this, [this] {
    if (dsConsoleHooks().transfer) dsConsoleHooks().transfer(*this);
  });
  connect(sgUserGroup, &QTableWidget::cellDoubleClicked, this,
          [this](int r, int c) { tileDoubleClicked(sgUserGroup, r, c); });
  connect(sgSuperGroup, &QTableWidget::cellDoubleClicked, this,
          [this](int r, int c) { tileDoubleClicked(sgSuperGroup, r, c); });
  connect(btnSearch_general, &QPushButton::toggled, this, [this](bool on) {
    pnlSearch_general->setVisible(on);
    if (on) {
      edtSGeneral->setFocus();
      edtSGeneral->selectAll();
    }
  });
  connect(edtSGeneral, &QLineEdit::textEdited, this, &Tfrm_DS_CONTROL::edtSGeneralChange);
  connect(edtSGeneral, &QLineEdit::returnPressed, this, &Tfrm_DS_CONTROL::edtSGeneralEnter);
  edtSGeneral->installEventFilter(new ConsoleEscapeKey(edtSGeneral, [this] { edtSGeneralEscape(); }));
  // A press in the tree takes the operator's attention away from the tiles. Both viewports are
  // repainted because their delegates read m_viewMode only while painting.
  connect(tv_GroupConf, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem*, int) {
    m_viewMode = 0;
    consoleMarkTile(sgSuperGroup, nullptr);
    sgUserGroup->viewport()->update();
    tv_GroupConf->viewport()->update();
  });
  connect(sgUserGroup, &QTableWidget::cellPressed, this, [this](int r, int c) {
    m_viewMode = 1;
    tv_GroupConf->viewport()->update();
    consoleMarkTile(sgSuperGroup, nullptr);
    auto* it = sgUserGroup->item(r, c);
    // The mark is not set on the press; tileClicked() sets it when the click is complete. A tile
    // that has the mark keeps it through the press, and a press elsewhere clears the old one.
    consoleMarkTile(sgUserGroup, it && it->data(kConsoleHighlightRole).toBool() ? it : nullptr);
  });
  connect(sgSuperGroup, &QTableWidget::cellPressed, this, [this](int r, int c) {
    m_viewMode = 2;
    tv_GroupConf->viewport()->update();
    auto* it = sgSuperGroup->item(r, c);
    consoleMarkTile(sgSuperGroup, it && it->data(kConsoleHighlightRole).toBool() ? it : nullptr);
    sgUserGroup->viewport()->update();
  });
  connect(btn_go_previous, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btn_go_previousClick);
  connect(btnSuperUserView, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnSuperUserViewClick);
  connect(btnTreeView, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnTreeViewClick);
  connect(btnExpand, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnExpandClick);
  connect(spl2, &QSplitter::splitterMoved, this, [this](int, int) { spl2Moved(); });
  connect(btnPnlPhoneStatusClose, &QPushButton::clicked, this, &Tfrm_DS_CONTROL::btnPnlPhoneStatusCloseClick);
  connect(btnVGroup, &QPushButton::clicked, this, [this] { btnVGroupClick(btnVGroup); });
  connect(btnVConferenc, &QPushButton::clicked, this, [this] { btnVGroupClick(btnVConferenc); });
  // Blocked signals in RefreshViews() and selectGroupViewItem() keep this from running while they
  // rearrange the view; the tiles are then shown by an explicit ShowGroupTiles(). The item is null
  // when the tree has no current one.
  connect(tv_GroupConf, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* it, QTreeWidgetItem*) {
    if (it) ShowGroupTiles(it->data(0, kConsoleNodeRole).toInt());
  });
  connect(sgUserGroup, &QTableWidget::cellClicked, this,
          [this](int r, int c) { tileClicked(sgUserGroup, r, c); });
  connect(sgSuperGroup, &QTableWidget::cellClicked, this,
          [this](int r, int c) { tileClicked(sgSuperGroup, r, c); });
}

std::optional<common::DeviceRecord> Tfrm_DS_CONTROL::FindGatewayDevice(int* index) const {
  const auto table = deviceTable ? deviceTable() : std::vector<common::DeviceRecord>{};
  const auto& ini = m_engine.s.ini;
  // Entry 0 is not compared. Address, type and name must all agree, so a device that was renamed
  // or moved to another address is no longer found and the console asks for a gateway. On failure
  // *index keeps its old value.
  for (std::size_t i = 1; i < table.size(); ++i) {
    const auto& r = table[i];
    if (r.net_address == ini.gatewayAddress && r.type_code == ini.gatewayType &&
        std::equal(r.name.begin(), r.name.end(), ini.gatewayName.begin())) {
      if (index) *index = int(i);
      return r;
    }
  }
  return std::nullopt;
}

int Tfrm_DS_CONTROL::LoadDsControlIni(bool showAtStart) {
  const int rc = console::LoadDsControlIni(DsControlIniPath(devCfgPath()), state().ini);
  // The option is read from the ini just loaded, and only a result of 1 lets it open the window.
  // Showing leads through showEvent() to FormShow(), which expects the ini to be in place.
  if (rc == 1 && showAtStart && state().opt().flag(ConsoleOptions::kRunAtStartup) && !isVisible()) showMaximized();
  return rc;
}

int Tfrm_DS_CONTROL::SaveDsControlIni() { return console::SaveDsControlIni(DsControlIniPath(devCfgPath()), state().ini); }

void Tfrm_DS_CONTROL::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // A spontaneous show comes from the window system, as when a minimized window returns. Running
  // FormShow() then would reset the call states and load the trees again under a running exchange.
  if (!e->spontaneous()) FormShow();
}

void Tfrm_DS_CONTROL::resizeEvent(QResizeEvent* e) {
  QWidget::resizeEvent(e);
  // The tile layout depends on the width alone, so a change of height is left out. A hidden window
  // is skipped because FormShow() lays the tiles out when it opens.
  if (isVisible() && e->oldSize().width() != width()) FormResize();
}

void Tfrm_DS_CONTROL::FormResize() {
  // A picked tile stays picked.
  layOutQuickTiles(true);
  if (m_selectedGroup >= 0) fillConsoleTiles(sgUserGroup, state().tree, m_selectedGroup, state().opt(), false, true);
}

void Tfrm_DS_CONTROL::closeEvent(QCloseEvent* e) {
  // The operator closing the window is asked; the program's own close at its end is not.
  if (e->spontaneous() && !FormCloseQuery()) return e->ignore();
  FormClose();
  QWidget::closeEvent(e);
}

void Tfrm_DS_CONTROL::ApplyJournalLimits() {
  const auto& o = state().opt();
  state().journal.setLimits(o.u32(ConsoleOptions::kLogRows), o.u32(ConsoleOptions::kLogFileSizeMb),
                            o.u32(ConsoleOptions::kLogFileCount));
}

// Runs when the window opens and again from ChangeGateway() on a window that is already shown, so
// it must reset what an earlier run left. The order counts: the folder and the journal base come
// before the first event, and the trees before the views and the poll states.
void Tfrm_DS_CONTROL::FormShow() {
  auto& s = state();
  lblSoftVer->setText(" v1.2");
  common::makeDirs(DsControlFolder(devCfgPath()));
  pnl_event_log->hide();
  pnlMain_general->show();
  btn_cfg->show();
  btnEventLog->show();
  pgcW->setCurrentWidget(ts_general);
  btn_return->hide();
  btn_return_general->hide();
  pnlPhoneStatus->hide();
  m_engine.phonePanelVisible = false;

  // Back to no conference and no group call; the settings menu refuses to open while either state
  // is between requested and ended.
  s.confState = s.groupState = kProgressNone;
  s.confFirstIndex = s.groupFirstIndex = 1;
  s.confMemberFirst = s.confMemberCount = 0;
  s.statusBarMessageAge = 0;
  s.ownPollCode = 0;
  s.pollStates.clear();
  s.ini.options.applyShowDefaults();
  m_askOnClose = true;
  updateHints();

  const auto& o = s.opt();
  s.journal.setBase(DsControlFolder(devCfgPath()) + "/DSControl");
  ApplyJournalLimits();
  s.journal.AddJournalEvent("0", 1);

  const auto gate = FindGatewayDevice();
  // An empty result is passed on as well and takes the former gateway away from the engine.
  if (setEngineGate) setEngineGate(gate);
  StatusBarPanels[0]->clear();
  if (!gate) {
    StatusBarPanels[0]->setText(QString::fromUtf8("Необходимо задать шлюз !!!"));
    // Without a gateway the window closes unasked, and error 8 writes journal event 5, which needs
    // the journal base set above.
    m_askOnClose = false;
    ShowConsoleError(8);
  }

  LoadConsoleTrees(devCfgPath(), o.u16(ConsoleOptions::kTreeFormat), s.tree, s.ext);
  conferenceTreesLoaded();
  // 1 stands for groups and 2 for conferences, so 3 shows both; the two buttons are pressed to
  // match.
  m_groupFilter = 3;
  btnVGroup->setChecked(true);
  btnVConferenc->setChecked(true);
  RefreshViews();
  // The panels shown and hidden above take their places only after this step: the tiles are laid out again for
  // the grids' widths then.
  QTimer::singleShot(0, this, [this] {
    if (isVisible()) FormResize();
  });

  StatusBarPanels[1]->setText(QString::fromUtf8("Номер не задан"));
  // Without an operator number nothing is polled: no subscription, no poll states and no Timer1,
  // while the clock and the blinking still run.
  if (s.ini.operatorNumberSet) {
    StatusBarPanels[1]->setText(QString::fromUtf8("Номер: ") +
                                QString::fromStdString(engine::ds_bcd_to_number(s.ini.operatorNumber)));
    // FormShow() can run twice without a close between, and the flag keeps the subscription from
    // being taken twice and given back once.
    if (!m_subscribed) {
      net::SubscribeQueueD();
      m_subscribed = true;
    }
    s.AllocPollStates();
    startTimer1();
  }
  Timer2->start();
  Timer3->start();
  setWindowTitle(QString::fromUtf8(kConsoleCaption));
  refreshStatusBar();
}

// True means the key is used up and keyPressEvent() accepts it. F5 returns false while the add
// button is hidden. Ctrl+F opens the search of the page shown, be it the main page or an editor
// page; elsewhere it stays unhandled.
bool Tfrm_DS_CONTROL::FormKeyDown(int key, Qt::KeyboardModifiers modifiers) {
  // F5 and F9 on the conference page's member panel: the member added again, the member excluded.
  if ((key == Qt::Key_F5 || key == Qt::Key_F9) && ts_conferenc && pgcW->currentWidget() == ts_conferenc &&
      pnlUserConferenc && pnlUserConferenc->isVisibleTo(this)) {
    if (key == Qt::Key_F9) {
      btnCallStopUserCClick();
      return true;
    }
    if (btnAddConf && btnAddConf->isVisibleTo(this)) {
      btnAddConfClick();
      return true;
    }
    return false;
  }
  if (key != Qt::Key_F || !(modifiers & Qt::ControlModifier)) return false;
  if (pgcW->currentWidget() == ts_general) {
    btnSearch_general->setChecked(true);
    return true;
  }
  if (auto* page = qobject_cast<ConsoleConfigPage*>(pgcW->currentWidget())) {
    page->btnSearchClick(true);
    return true;
  }
  return false;
}

void Tfrm_DS_CONTROL::keyPressEvent(QKeyEvent* e) {
  if (FormKeyDown(e->key(), e->modifiers())) return e->accept();
  QWidget::keyPressEvent(e);
}

bool Tfrm_DS_CONTROL::FormCloseQuery() {
  // m_askOnClose is false after an opening without a gateway. With no confirm function the close
  // is refused.
  if (!m_askOnClose) return true;
  return confirm && confirm(QString::fromUtf8("Вы действительно хотите закрыть \"Управление ДС\" ?"),
                            QString::fromUtf8("Предупреждение"));
}

void Tfrm_DS_CONTROL::FormClose() {
  // Goes further than DsControlSetListening(false), which leaves Timer2 running and the phone
  // panel open. The poll states go last, when no tick can use them.
  Timer1->stop();
  Timer2->stop();
  Timer3->stop();
  pnlPhoneStatus->hide();
  m_engine.phonePanelVisible = false;
  // Only the subscription the console took is given back.
  if (m_subscribed) {
    net::UnsubscribeQueueD();
    m_subscribed = false;
  }
  state().pollStates.clear();
}

// Turns the exchange with the gateway on and off while the window stays open, as on entering and
// leaving the settings. Off also hands the engine the gateway found now, and leaves Timer2 running
// so that the clock goes on. A hidden window ignores both, since FormShow() and FormClose() do
// this work.
void Tfrm_DS_CONTROL::DsControlSetListening(bool on) {
  if (!isVisible()) return;
  if (on) {
    if (!m_subscribed) {
      net::SubscribeQueueD();
      m_subscribed = true;
    }
    startTimer1();
    Timer3->start();
  } else {
    if (setEngineGate) setEngineGate(FindGatewayDevice());
    if (m_subscribed) {
      net::UnsubscribeQueueD();
      m_subscribed = false;
    }
    Timer1->stop();
    Timer3->stop();
  }
}

void Tfrm_DS_CONTROL::ShowConsoleError(int code, int flag) {
  const auto e = ConsoleErrorFor(code);
  // Indexed by error code: codes 1, 2, 3 and 8 write journal events 2, 3, 4 and 5, and a 0 writes
  // nothing. Code 9 is handled apart because it carries the flag and a party.
  static const std::uint8_t kEventOfCode[] = {0, 2, 3, 4, 0, 0, 0, 0, 5};
  if (code >= 1 && code <= 8 && kEventOfCode[code]) state().journal.AddJournalEvent("0", kEventOfCode[code]);
  if (code == 9) {
    const std::uint8_t info[4] = {std::uint8_t(flag), 0, 0, 0};
    // A batch given up names the conference (pnl7), every other command the call panel's party.
    const std::string& caption = flag == 2 ? m_conference.view.title : state().callPanel.number;
    state().journal.AddJournalEvent(caption.empty() ? std::string("0") : caption, 6, info);
  }
  if (messageBox)
    messageBox(QString::fromUtf8(e.text), QString::fromUtf8(e.caption),
               app::kMbOk | (e.warning ? app::kMbIconWarning : app::kMbIconError));
}

void Tfrm_DS_CONTROL::btn_cfgClick() {
  if (!app::CheckAccessLevel(1)) return;
  if (!(engineHasGate && engineHasGate())) return ShowConsoleError(8);
  // Opening the settings stops listening, which would leave a running conference or group call
  // without its frames. From requested to ended counts as running, and error 4 says that a call is
  // active.
  if ((state().confState >= kProgressRequested && state().confState <= kProgressEnded) || (state().groupState >= kProgressRequested && state().groupState <= kProgressEnded))
    return ShowConsoleError(4);
  btn_cfg->hide();
  btnEventLog->hide();
  btn_return_general->show();
  btn_return->show();
  pgcW->setCurrentWidget(ts_cfg_menu);
  DsControlSetListening(false);
  setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Настройки"));
}

void Tfrm_DS_CONTROL::btn_returnClick() {
  // One step back at a time: from a settings page to the menu, and from the menu to the main page.
  if (pgcW->currentWidget() != ts_cfg_menu && pgcW->currentWidget() != ts_general) {
    pgcW->setCurrentWidget(ts_cfg_menu);
    setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Настройки"));
    return;
  }
  btn_return_generalClick();
}

void Tfrm_DS_CONTROL::btn_return_generalClick() {
  btn_cfg->show();
  btnEventLog->show();
  btn_return->hide();
  btn_return_general->hide();
  pnl_event_log->hide();
  hideQueuePages();
  pnlMain_general->show();
  pgcW->setCurrentWidget(ts_general);
  // Coming from the journal, a running Timer1 was left alone and nothing needs restarting; the
  // settings menu had stopped it. The views are rebuilt below in either case, which also brings in
  // tile options changed on the interface page.
  if (!Timer1->isActive()) {
    StatusBarPanels[0]->clear();
    DsControlSetListening(true);
  }
  RefreshViews();
  setWindowTitle(QString::fromUtf8(kConsoleCaption));
}

void Tfrm_DS_CONTROL::btnEventLogClick() {
  btn_cfg->hide();
  btnEventLog->hide();
  pnlMain_general->hide();
  pnl_event_log->show();
  btn_return_general->show();
  refreshJournalGrid();
  FitJournalColumns(sgLog);
  if (sgLog->rowCount() > 0) sgLog->setCurrentCell(sgLog->rowCount() - 1, 0);
  setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Журнал"));
}

void Tfrm_DS_CONTROL::btn_interface_prClick() {
  const auto& o = state().opt();
  pgcW->setCurrentWidget(ts_cfg_interface);
  chkRunStartup->setChecked(o.flag(ConsoleOptions::kRunAtStartup));
  chkDblClickOn->setChecked(o.flag(ConsoleOptions::kCallOnDblClick));
  chkShowHint->setChecked(o.flag(ConsoleOptions::kShowHints));
  chkNoViewNumber->setChecked(o.flag(ConsoleOptions::kNoNumber));
  chkNameWrap->setChecked(o.flag(ConsoleOptions::kNameWrap));
  edtCntCharNameStr->setValue(o.bytes[ConsoleOptions::kNameChars]);
  edtTimer_pr->setValue(o.bytes[ConsoleOptions::kCallPanelCloseSec]);
  edtTimer2_pr->setValue(o.bytes[ConsoleOptions::kPhonePanelCloseSec]);
  setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Настройки - Настройка интерфейса"));
}

void Tfrm_DS_CONTROL::btn_applyClick() {
  auto& o = state().ini.options;
  o.setFlag(ConsoleOptions::kRunAtStartup, chkRunStartup->isChecked());
  o.setFlag(ConsoleOptions::kCallOnDblClick, chkDblClickOn->isChecked());
  o.setFlag(ConsoleOptions::kShowHints, chkShowHint->isChecked());
  o.setFlag(ConsoleOptions::kNoNumber, chkNoViewNumber->isChecked());
  o.setFlag(ConsoleOptions::kNameWrap, chkNameWrap->isChecked());
  o.bytes[ConsoleOptions::kNameChars] = std::uint8_t(edtCntCharNameStr->value());
  o.bytes[ConsoleOptions::kCallPanelCloseSec] = std::uint8_t(edtTimer_pr->value());
  o.bytes[ConsoleOptions::kPhonePanelCloseSec] = std::uint8_t(edtTimer2_pr->value());
  updateHints();
  SaveDsControlIni();
  pgcW->setCurrentWidget(ts_cfg_menu);
  setWindowTitle(QString::fromUtf8("Управление диспетчерской связью - Настройки"));
}

void Tfrm_DS_CONTROL::updateHints() {
  const bool on = state().opt().flag(ConsoleOptions::kShowHints);
  setAttribute(Qt::WA_AlwaysShowToolTips, on);
  setProperty("showHints", on);
}

// The engine knows no widgets, so what it needs of them is copied in before its tick. Afterwards
// the panels are brought up to date from the state that the tick left.
void Tfrm_DS_CONTROL::Timer1Timer() {
  m_engine.phonePanelVisible = pnlPhoneStatus->isVisible();
  m_engine.phonePanelFixed = btnFixPnlPhoneStatus->isChecked();
  m_conference.generalPageShown = pgcW->currentWidget() == ts_general;
  m_engine.Timer1Timer();
  refreshChangedPanels();
}

// Folds what the tiles' pictures depend on into one number, for the whole tree and not just the
// tiles shown. A node packs its image from bit 32, its state from bit 2, and two flags below:
// state 5, not blinking, in a conference gives 5 * 4 + 1 = 21 in the low part. The blink phase
// counts only for blinking states, so an idle tree keeps its key from blink to blink.
std::size_t Tfrm_DS_CONTROL::tilesShownKey() const {
  const auto& s = m_engine.s;
  std::size_t h = std::hash<std::uint64_t>{}(m_tilesGeneration);
  const auto mix = [&h](std::size_t v) { h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2); };
  for (int i = 0; i < s.tree.count(); ++i) {
    const auto& n = s.tree.at(i);
    const bool blinks = n.stateIndex >= kStateIncoming && n.stateIndex <= kStateMixed;
    mix(std::size_t(n.image) << 32 | std::size_t(n.stateIndex) << 2 | (blinks && s.blinkPhase ? 2u : 0u) |
        ((n.word & kNodeInConference) ? 1u : 0u));
  }
  return h;
}

void Tfrm_DS_CONTROL::refreshChangedPanels() {
  const auto& s = state();
  // A part is redrawn when it differs from what the last redraw showed. A full redraw follows
  // operator input, and otherwise comes on the hundredth tick that has run, which also picks up
  // changes the comparisons do not see. With m_refreshAll set the tick counter is not advanced,
  // just cleared.
  ShownByTick& was = m_shownByTick;
  const bool all = m_refreshAll || ++m_refreshTicks >= 100;
  if (all) m_refreshAll = false, m_refreshTicks = 0;
  // refreshPictures() may change items and so raise m_tilesGeneration after the key was taken. The
  // next tick then sees another key and runs once more, finds nothing to change, and the key
  // settles.
  if (const std::size_t tiles = tilesShownKey(); all || tiles != was.tiles) {
    refreshPictures();
    was.tiles = tiles;
  }
  // The panel's real visibility is compared too, because it can change without the state changing.
  // It is stored after the refresh, which may itself show or hide the panel.
  if (all || !(s.callPanel == was.call) || int(s.statusBarMessage) != was.operatorPicture ||
      pnlCall->isVisible() != was.callShown) {
    refreshCallPanel();
    was.call = s.callPanel;
    was.operatorPicture = s.statusBarMessage;
    was.callShown = pnlCall->isVisible();
  }
  if (std::string queues = queuePanelsKey(); all || queues != was.queues) {
    refreshQueuePanels();
    was.queues = std::move(queues);
  }
  const int counts[3] = {int(s.confMemberCount), int(s.confConnectedCount), int(s.confState)};
  if (all || !(m_conference.view == was.confView) || !(m_conference.panel == was.confPanel) ||
      s.confStatus != was.confStatus || !std::equal(counts, counts + 3, was.confCounts) ||
      btnAddUserConf->isChecked() != was.addUserConf || !(s.confGrid == was.confGrid)) {
    refreshConference();
    was.confView = m_conference.view;
    was.confPanel = m_conference.panel;
    was.confStatus = s.confStatus;
    std::copy(counts, counts + 3, was.confCounts);
    was.addUserConf = btnAddUserConf->isChecked();
    was.confGrid = s.confGrid;
  }
}

// Another clock has another origin, so the tick grid starts again at its present time. While
// stopped, the due time is just set one tick ahead; startTimer1() will set the grid anew.
void Tfrm_DS_CONTROL::setTimer1Clock(std::function<qint64()> clock) {
  m_timer1Clock = std::move(clock);
  m_timer1Grid = m_timer1Clock();
  if (Timer1->isActive()) armTimer1();
  else m_timer1Due = m_timer1Grid + 10;
}

void Tfrm_DS_CONTROL::startTimer1() {
  m_timer1Rest = 1;
  m_timer1Woken = false;
  m_timer1Grid = m_timer1Clock();
  armTimer1();
}

void Tfrm_DS_CONTROL::armTimer1() {
  // Woken, the next tick of the grid; else the tick the rest ends on.
  m_timer1Due = m_timer1Grid + 10 * qint64(m_timer1Woken ? 1 : m_timer1Rest);
  // The rest is counted in ticks of 10 ms. With the grid at 1000, a rest of 5 and the clock at
  // 1012 the due time is 1050 and the timer gets 38 ms; woken, it is due at 1010 and gets 0. The
  // clamp keeps a clock that stepped back from stretching the wait beyond 50 ms.
  const int ms = int(std::clamp<qint64>(m_timer1Due - m_timer1Clock(), 0, 10 * qint64(m_timer1Rest)));
  // A timer that already repeats at 10 ms is left alone when 10 ms is wanted, since start() would
  // begin its interval again.
  if (!Timer1->isActive() || Timer1->interval() != ms || ms != 10) Timer1->start(ms);
}

void Tfrm_DS_CONTROL::takeSleptTicks() {
  // The ticks that went by are counted as they stood: a frame or an input that ends the rest came after them.
  const qint64 gone = (m_timer1Clock() - m_timer1Grid) / 10;
  // At most the rest less one is taken, so that one tick is left to run in earnest. With a rest of
  // 20 and 73 ms gone, 7 ticks are skipped, the grid moves by 70 and 13 remain.
  const std::uint32_t n = std::uint32_t(std::clamp<qint64>(gone, 0, qint64(m_timer1Rest) - 1));
  if (n == 0) return;
  m_engine.skipTicks(n);
  m_timer1Grid += 10 * qint64(n);
  m_timer1Rest -= n;
}

void Tfrm_DS_CONTROL::Timer1Step() {
  const qint64 now = m_timer1Clock();
  const qint64 gone = (now - m_timer1Grid) / 10;
  // A timeout before the due tick counts nothing; the timer is armed again for what is left.
  // Woken, one elapsed tick is enough.
  if (gone < (m_timer1Woken ? 1 : qint64(m_timer1Rest))) {
    if (Timer1->isActive()) armTimer1();  // before its time: it waits on
    return;
  }
  // The rest is counted whole (or as far as it went when woken), then one tick runs on the grid.
  const std::uint32_t n = std::uint32_t(std::min<qint64>(gone, m_timer1Rest));
  // Of n elapsed ticks n - 1 are only counted and the last is run: a rest of 20 that ended on time
  // gives skipTicks(19) and one Timer1Timer(). If the clock then stands 37 ms past the grid, the
  // grid moves on by 30 and keeps the 7 ms, so later ticks stay on the same raster.
  m_engine.skipTicks(n - 1);
  m_timer1Grid += 10 * qint64(n);
  // A tick taken late (a busy machine) loses the ticks it was late by, as a timer that ticks every 10 ms would:
  // the grid goes on from the last tick's time.
  if (now - m_timer1Grid >= 10) m_timer1Grid += 10 * ((now - m_timer1Grid) / 10);
  m_timer1Rest = 1;  // what the tick sends wakes nothing
  m_timer1Woken = false;
  Timer1Timer();
  if (!Timer1->isActive()) return;  // the tick let go of the DS traffic
  // Asked after the tick, because the tick can change what is due next. From here until the next
  // tick a sent command, a frame or operator input may cut the rest short.
  m_timer1Rest = m_engine.restTicks();
  armTimer1();
}

void Tfrm_DS_CONTROL::wakeTimer1() {
  // Nothing to wake when ticks come one by one, when a wake is under way, or when the timer is
  // stopped. The elapsed ticks are handed to the engine before the next one is brought forward, so
  // its counting stays true to the clock.
  if (m_timer1Rest <= 1 || m_timer1Woken || !Timer1->isActive()) return;
  takeSleptTicks();
  m_timer1Woken = true;
  armTimer1();  // the next tick of the grid: at once when its time has come
}

// Runs from the call the queue listener posts. It differs from wakeTimer1() in that a tick whose
// time has come is run at once here, without another turn through the timer, so the frame is taken
// sooner.
void Tfrm_DS_CONTROL::frameArrived() {
  if (m_timer1Rest <= 1 || !Timer1->isActive()) return;  // ticking: the next tick takes it
  if (m_timer1Woken) return;  // the tick that takes it is on its way
  takeSleptTicks();
  m_timer1Woken = true;
  // The tick's time has come: this wake-up is the tick that takes the frame.
  if (m_timer1Clock() - m_timer1Grid >= 10) Timer1Step();
  else armTimer1();
}

// Installed on the application, so it sees events of other windows too; the ancestor test keeps
// those out, which includes the console's own dialogs as they are separate windows. It runs before
// the widget gets the event and consumes nothing. The input asks for a full redraw on the next
// tick and wakes a resting Timer1, so the result of a click shows without waiting out the rest.
bool Tfrm_DS_CONTROL::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
      if (watched->isWidgetType() && (watched == this || isAncestorOf(static_cast<QWidget*>(watched)))) {
        m_refreshAll = true;
        if (m_timer1Rest > 1) wakeTimer1();
      }
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void Tfrm_DS_CONTROL::Timer2Timer() {
  const QDateTime now = QDateTime::currentDateTime();
  StatusBarPanels[4]->setText(now.toString("dd.MM.yy HH:mm:ss"));
  // Timer2 runs while Timer1 rests or is stopped, so the flags are copied here again and not taken
  // from the last tick. A stopPicture of 14 is how the call panel's state tells that its call has
  // ended.
  m_engine.phonePanelVisible = pnlPhoneStatus->isVisible();
  m_engine.phonePanelFixed = btnFixPnlPhoneStatus->isChecked();
  m_engine.callPanelVisible = pnlCall->isVisible();
  m_engine.callPanelEnded = state().callPanel.stopPicture == 14;
  m_engine.Timer2Timer();
}

void Tfrm_DS_CONTROL::Timer3Timer() { BlinkTick(); }

void Tfrm_DS_CONTROL::BlinkTick() {
  auto& s = state();
  s.blinkPhase = !s.blinkPhase;
  BlinkSubscriberStates(s.tree);
  refreshGroupViewPictures();
  // The picked tiles let go once both panels are closed.
  if (!pnlPhoneStatus->isVisible() && !pnlCall->isVisible()) {
    consoleMarkTile(sgSuperGroup, nullptr);
    for (int r = 0; r < sgUserGroup->rowCount(); ++r)
      for (int c = 0; c < sgUserGroup->columnCount(); ++c)
        if (auto* it = sgUserGroup->item(r, c); it && it->data(kConsoleHighlightRole).toBool()) {
          const int node = it->data(kConsoleNodeRole).toInt();
          // Tiles of a kind below kNodeConference, which are groups, keep their mark.
          if (node >= 0 && node < s.tree.count() && s.tree.at(node).kind() >= kNodeConference)
            it->setData(kConsoleHighlightRole, false);
        }
  }
  refreshPictures();
}

void Tfrm_DS_CONTROL::refreshGroupViewPictures() {
  const auto& t = state().tree;
  for (QTreeWidgetItemIterator it(tv_GroupConf); *it; ++it) {
    QTreeWidgetItem* item = *it;
    const int node = item->data(0, kConsoleNodeRole).toInt();
    if (node < 0 || node >= t.count()) continue;
    const auto& n = t.at(node);
    const int st = GroupViewState(n, state().blinkPhase, item->isExpanded() && item->childCount() > 0);
    // An item whose two pictures are unchanged is skipped, which spares making an icon and tooltip
    // on each blink. A new item has no state stored, and without the validity test it could pass
    // for state 0.
    if (item->data(0, kConsoleStateRole).isValid() && item->data(0, kConsoleStateRole).toInt() == st &&
        item->data(0, kConsolePictureRole).toInt() == n.image)
      continue;
    item->setData(0, kConsoleStateRole, st);
    item->setData(0, kConsolePictureRole, n.image);
    item->setIcon(0, consoleGroupViewIcon(st, n.image));
    item->setToolTip(0, consolePictureHints({st == kStateGroup ? kStateBlank : st, n.image}));
  }
}

// Sets three index ranges, each with its first index, its count and a third value that starts at
// the first index. With 25 nodes, subtreeEnd(0) = 10 and group 12 ending at 16, extra is {1, 9,
// 1}, hidden is {10, 15, 10} and visible is {12, 4, 12}. extra leaves out node 0 itself, and
// visible includes the group's own node.
void Tfrm_DS_CONTROL::setRanges(int groupNode) {
  auto& s = state();
  const auto& t = s.tree;
  s.extra = {};
  if (!t.empty()) {
    const int end = t.subtreeEnd(0);
    s.extra = {1, end - 1, 1};
  }
  const int hiddenFirst = s.extra.first + s.extra.count;
  s.hidden = {hiddenFirst, std::max(0, t.count() - hiddenFirst), hiddenFirst};
  if (groupNode >= 0 && groupNode < t.count()) s.visible = {groupNode, t.subtreeEnd(groupNode) - groupNode, groupNode};
  else s.visible = {};
}

void Tfrm_DS_CONTROL::RefreshViews() {
  const auto& t = state().tree;
  // Clearing and filling the tree could otherwise report a change of current item and lay out
  // tiles for a half-built view.
  tv_GroupConf->blockSignals(true);
  tv_GroupConf->clear();
  std::vector<QTreeWidgetItem*> items(std::size_t(t.count()), nullptr);
  for (int i = 0; i < t.count(); ++i) {
    const auto& n = t.at(i);
    if (!InGroupView(t, i, m_groupFilter)) continue;
    // A node finds its parent's item only if the parent comes earlier in the tree. When the filter
    // left the parent out, the slot is null and the node is shown at the top level.
    auto* it = n.parent >= 0 && items[std::size_t(n.parent)] ? new QTreeWidgetItem(items[std::size_t(n.parent)])
                                                             : new QTreeWidgetItem(tv_GroupConf);
    it->setText(0, consoleText(n.text));
    it->setData(0, kConsoleNodeRole, i);
    items[std::size_t(i)] = it;
  }
  if (btnExpand->property("picture").toInt() == 10) tv_GroupConf->expandAll();
  refreshGroupViewPictures();
  tv_GroupConf->blockSignals(false);
  // The selection survives a rebuild if its index still has an item; otherwise the first shown
  // node takes its place, and an empty view leaves -1. btnVGroupClick() sets -1 beforehand to
  // force that choice.
  if (m_selectedGroup < 0 || m_selectedGroup >= t.count() || !items[std::size_t(m_selectedGroup)]) {
    m_selectedGroup = -1;
    for (int i = 0; i < t.count(); ++i)
      if (items[std::size_t(i)]) {
        m_selectedGroup = i;
        break;
      }
  }
  if (m_selectedGroup >= 0) tv_GroupConf->setCurrentItem(items[std::size_t(m_selectedGroup)]);
  // Needed besides the signal from setCurrentItem(), which does not come when there is no item to
  // select.
  ShowGroupTiles(m_selectedGroup);
  ShowQuickCallTiles();
}

namespace {

void fillConsoleTiles(QTableWidget* grid, const ConsoleTree& t, int group, const ConsoleOptions& o, bool quick,
                      bool keepPicked) {
  // Node indexes are collected because clear() deletes the items, and with them the marks. They
  // mean the same tiles only in the same tree, so keepPicked is for a new layout and not for a
  // newly loaded tree.
  std::vector<int> picked;
  if (keepPicked)
    for (int r = 0; r < grid->rowCount(); ++r)
      for (int c = 0; c < grid->columnCount(); ++c)
        if (auto* it = grid->item(r, c); it && it->data(kConsoleHighlightRole).toBool())
          picked.push_back(it->data(kConsoleNodeRole).toInt());
  grid->clear();
  const QFontMetrics fm(grid->font());
  TileMetrics m;
  m.textWidth = [&fm](std::string_view s) { return fm.horizontalAdvance(consoleText(std::string(s))); };
  m.blankWidth = std::max(1, fm.horizontalAdvance(QChar(' ')));
  // A viewport not yet laid out can be very narrow, and 200 pixels is the least the layout is
  // given. The property keeps the real width, so the width watch compares like with like.
  m.gridWidth = std::max(grid->viewport()->width(), 200);
  grid->setProperty(kTilesWidthProperty, grid->viewport()->width());
  m.nameChars = o.bytes[ConsoleOptions::kNameChars];
  m.noNumber = o.flag(ConsoleOptions::kNoNumber);
  m.nameWrap = o.flag(ConsoleOptions::kNameWrap);
  m.picturesRight = kTileConfMemberX + kConsolePictureSize + (grid->showGrid() ? 1 : 0);
  m.lineHeight = consoleTileLineHeight(grid->font());
  m.gridLine = grid->showGrid() ? 1 : 0;
  const TileLayout l = LayoutTiles(t, group, m, quick);
  grid->setColumnCount(std::max(1, l.columns));
  grid->setRowCount(int(l.rowHeights.size()));
  for (int c = 0; c < l.columns; ++c) grid->setColumnWidth(c, l.columnWidth);
  for (int r = 0; r < int(l.rowHeights.size()); ++r) grid->setRowHeight(r, l.rowHeights[std::size_t(r)]);
  // A line holds as many characters as blanks fit the column; a text fits when it is no wider than the column.
  const int room = l.columnWidth - kTileInset;
  // blankWidth is at least 1, so the division holds for a font that reports no width. A room of
  // 120 with blanks of 10 gives 12 characters a line.
  const int chars = room / m.blankWidth;
  const auto fits = [&m, room](std::string_view s) { return m.textWidth(s) <= room; };
  for (std::size_t k = 0; k < l.nodes.size(); ++k) {
    const auto& n = t.at(l.nodes[k]);
    const auto parts = SplitSubscriberText(n.text);
    QString text = consoleText(n.subscriber() ? parts.name : n.text);
    if (n.subscriber() && !m.noNumber) text += "\n" + consoleText(parts.number);
    auto* it = new QTableWidgetItem(text);
    it->setTextAlignment(Qt::AlignLeft | Qt::AlignTop);
    it->setData(kConsoleNodeRole, l.nodes[k]);
    it->setData(kConsolePictureRole, n.image);
    const TileText cut = CutTileText(n.subscriber() ? parts.name : n.text,
                                     n.subscriber() && !m.noNumber ? parts.number : std::string(), chars,
                                     m.nameWrap && !quick, fits);
    QStringList lines{consoleText(cut.number)};
    for (const auto& line : cut.name) lines << consoleText(line);
    it->setData(kConsoleTileTextRole, lines);
    it->setToolTip(consoleNodeHint(n));
    if (std::find(picked.begin(), picked.end(), l.nodes[k]) != picked.end()) it->setData(kConsoleHighlightRole, true);
    // Tiles run along the rows: with 3 columns tile 7 lands in row 2, column 1.
    grid->setItem(int(k) / l.columns, int(k) % l.columns, it);
  }
}

}  // namespace

// Makes a group the shown one: the index ranges, the path and the tiles change together. The tiles
// are new items without marks. -1 is allowed and clears the visible range.
void Tfrm_DS_CONTROL::ShowGroupTiles(int groupNode) {
  m_selectedGroup = groupNode;
  setRanges(groupNode);
  edtPath_general->setText(consoleText(ShownGroupPath(state().tree, groupNode)));
  fillConsoleTiles(sgUserGroup, state().tree, groupNode, state().opt(), false);
}

void Tfrm_DS_CONTROL::ShowQuickCallTiles() {
  const auto& t = state().tree;
  layOutQuickTiles(false);
  if (t.empty() || t.childCount(0) == 0) {
    // Nothing to call quickly: the list closes.
    btnSuperUserView->setChecked(false);
    // setChecked() raises no clicked signal, so the handler is called here to fold the panel.
    btnSuperUserViewClick();
  }
}

void Tfrm_DS_CONTROL::layOutQuickTiles(bool keepPicked) {
  const auto& t = state().tree;
  // The quick calls are the contents of node 0; an empty tree passes -1.
  fillConsoleTiles(sgSuperGroup, t, t.empty() ? -1 : 0, state().opt(), true, keepPicked);
  // The list is as high as its rows laid out now (their count changes with the grid's width).
  if (btnSuperUserView->isChecked()) sizeQuickCallPanel();
}

void Tfrm_DS_CONTROL::sizeQuickCallPanel() {
  // The first row of quick tiles, or the first two when there are more.
  int h = 5;
  for (int r = 0; r < std::min(2, sgSuperGroup->rowCount()); ++r) h += sgSuperGroup->rowHeight(r);
  h += 2 * sgSuperGroup->frameWidth();
  // Two rows of 70 with a frame of 1 give 5 + 140 + 2 = 147 and limits of 80 to 147; one row of 50
  // gives 57 and limits of 57 to 80.
  Panel3->setMinimumHeight(std::min(80, h));
  Panel3->setMaximumHeight(std::max(80, h));
}

void Tfrm_DS_CONTROL::btnSuperUserViewClick() {
  // The list is folded by its height limits and not hidden, so the button is what tells whether it
  // is open. layOutQuickTiles() tests the button for that reason: sizing the panel while folded
  // would open it.
  const bool on = btnSuperUserView->isChecked();
  spl4->setVisible(on);
  if (on) {
    Panel3->setMinimumHeight(80);
    sizeQuickCallPanel();
  } else {
    Panel3->setMinimumHeight(1);
    Panel3->setMaximumHeight(1);
  }
}

void Tfrm_DS_CONTROL::btnTreeViewClick() {
  const bool on = btnTreeView->isChecked();
  btnExpand->setVisible(on);
  btn8->setFixedWidth(on ? 8 : 56);
  // The splitter's handle goes with the tree: nothing left to drag.
  spl2->setHandleWidth(on ? m_spl2Handle : 0);
  spl2->handle(1)->setEnabled(on);
  Panel2->setMinimumWidth(on ? 150 : 1);
  const int total = spl2->width();
  // With a width of 1360 the tree gets 360 and the tiles 1000, or 1 and 1359 when hidden. Panel2's
  // minimum width is lowered first, since it would hold the tree at 150.
  spl2->setSizes({on ? 360 : 1, std::max(1, total - (on ? 360 : 1))});
  if (tv_GroupConf->currentItem()) ShowGroupTiles(tv_GroupConf->currentItem()->data(0, kConsoleNodeRole).toInt());
}

void Tfrm_DS_CONTROL::spl2Moved() {
  if (m_selectedGroup >= 0) ShowGroupTiles(m_selectedGroup);
}

void Tfrm_DS_CONTROL::btnExpandClick() {
  // The picture property is the button's state: 10 while the tree is expanded, 9 while collapsed.
  // RefreshViews() reads it too, so a rebuilt tree opens fully only if it was expanded before.
  if (btnExpand->property("picture").toInt() != 10) {
    btnExpand->setProperty("picture", 10);
    btnExpand->setText(QString::fromUtf8("Свернуть"));
    tv_GroupConf->expandAll();
  } else {
    btnExpand->setProperty("picture", 9);
    btnExpand->setText(QString::fromUtf8("Развернуть"));
    tv_GroupConf->collapseAll();
  }
}

void Tfrm_DS_CONTROL::btnPnlPhoneStatusCloseClick() {
  pnlPhoneStatus->hide();
  // Cleared at once and not at the next copy, since Timer1 may be resting.
  m_engine.phonePanelVisible = false;
}

void Tfrm_DS_CONTROL::refreshPictures() {
  const auto& t = state().tree;
  for (QTableWidget* g : {sgUserGroup, sgSuperGroup})
    for (int r = 0; r < g->rowCount(); ++r)
      for (int c = 0; c < g->columnCount(); ++c)
        if (auto* it = g->item(r, c)) {
          const int node = it->data(kConsoleNodeRole).toInt();
          if (node < 0 || node >= t.count()) continue;
          const int pic = t.at(node).image;
          const bool picChanged = it->data(kConsolePictureRole).toInt() != pic;
          if (picChanged) it->setData(kConsolePictureRole, pic);
          // A tile is repainted (by the item's change) only when what it draws changes: its state picture, and
          // for the call states the blink phase.
          const int st = t.at(node).stateIndex;
          const bool blinks = st >= kStateIncoming && st <= kStateMixed;
          // Packs what a tile draws into one number for comparison: a blinking state 5 with the
          // phase set and in a conference gives (5 * 2 + 1) * 2 + 1 = 23. On tiles
          // kConsoleStateRole holds this number, while on the group view's items it holds the
          // plain state, so the two must not be mixed.
          const int shown = (st * 2 + (blinks && state().blinkPhase ? 1 : 0)) * 2 +
                            ((t.at(node).word & kNodeInConference) ? 1 : 0);
          const QVariant was = it->data(kConsoleStateRole);
          const bool stateChanged = !was.isValid() || was.toInt() != shown;
          if (stateChanged) it->setData(kConsoleStateRole, shown);
          // The hint names what the pictures show: made again only when they change.
          if (picChanged || stateChanged) {
            const QString hint = consoleNodeHint(t.at(node));
            if (it->toolTip() != hint) it->setToolTip(hint);
          }
        }
}

// Closes the conference panel unless something still needs it: a running conference, a gathered
// one with members, or the pressed add button. A click on a tile passes true and so also spares
// the panel of a running group call; the search passes false.
void Tfrm_DS_CONTROL::hideIdleConfPanel(bool groupCallKeeps) {
  const auto& s = state();
  const auto& t = s.tree;
  const bool confRunning = s.confState >= kProgressRequested && s.confState <= kProgressEnded;
  const bool groupRunning = groupCallKeeps && s.groupState >= kProgressRequested && s.groupState <= kProgressEnded;
  const bool flyHasMembers = s.flyConfIndex >= 0 && s.flyConfIndex < t.count() && t.childCount(s.flyConfIndex) > 0;
  if (confRunning || flyHasMembers || groupRunning || btnAddUserConf->isChecked()) return;
  m_conference.panel.visible = false;
  refreshConference();
}

// Decides by what the tile holds: an empty cell closes panels, a group's tile can open the group
// panel on the member grid, an unreachable subscriber just closes the phone panel, and a free one
// is called at once if single-click calls are on. What remains shows the subscriber's panel.
void Tfrm_DS_CONTROL::tileClicked(QTableWidget* grid, int row, int column) {
  const bool quick = grid == sgSuperGroup;
  hideIdleConfPanel(true);
  // Stays disabled for groups and empty cells; OpenSubscriberPanel() enables it again for a
  // subscriber that can be shown.
  btnCallStart->setEnabled(false);
  auto* it = grid->item(row, column);
  const int node = it ? it->data(kConsoleNodeRole).toInt() : -1;
  const auto& t = state().tree;
  if (node < 0 || node >= t.count()) {
    // An empty cell closes the subscriber's panel, and on the member grid the group's panel as well.
    pnlPhoneStatus->hide();
    if (!quick) {
      m_conference.panel.visible = false;
      refreshConference();
    }
    return;
  }
  const auto& n = t.at(node);
  it->setData(kConsoleHighlightRole, true);
  if (!n.subscriber()) {
    pnlPhoneStatus->hide();
    // A group's (or conference's) tile of the member grid opens its panel, whose button starts the call.
    if (!quick && state().confState == kProgressNone && !btnAddUserConf->isChecked()) {
      ShowGroupStatusPanel(node);
      const CallModes m = CallModesOf(t, node);
      btnCallVoice->setChecked(m.voice);
      btnCallNotice->setChecked(m.notice);
    }
    return;
  }
  if (n.image == kPicNotInNetwork || n.image == kPicUnavailable) return pnlPhoneStatus->hide();
  // Sets selectedNode and prepares the panel without showing it. btnCallStartClick() below calls
  // that node, so this must come first.
  OpenSubscriberPanel(node);
  if (quick) {
    lbl20->setText(QString::fromUtf8("Статус телефона:"));
    lbl20->move(82, lbl20->y());
  }
  // A free telephone is called at once unless calls take a double click.
  if (n.image == kPicIdle && !state().opt().flag(ConsoleOptions::kCallOnDblClick) && !ExternalLineBusy(state(), node))
    return btnCallStartClick();
  showSubscriberPanel();
}

// Qt reports the first click of the pair before this, so tileClicked() has run already. That is
// why a subscriber is called here only with the double-click option on; with it off the single
// click has dealt with the tile.
void Tfrm_DS_CONTROL::tileDoubleClicked(QTableWidget* grid, int row, int column) {
  auto* it = grid->item(row, column);
  if (!it) return pnlPhoneStatus->hide();
  const int node = it->data(kConsoleNodeRole).toInt();
  const auto& t = state().tree;
  if (node < 0 || node >= t.count()) return;
  if (!t.at(node).subscriber()) {
    // A group's or conference's tile: one level down, its own members shown.
    if (grid == sgSuperGroup) return pnlPhoneStatus->hide();
    pnlPhoneStatus->hide();
    m_conference.panel.visible = false;
    refreshConference();
    state().selectedNode = node;
    selectGroupViewItem(node);
    ShowGroupTiles(node);
    return;
  }
  const auto& n = t.at(node);
  if (n.image == kPicNotInNetwork || n.image == kPicUnavailable) return;
  if (!state().opt().flag(ConsoleOptions::kCallOnDblClick)) return;
  if (grid == sgSuperGroup && ExternalLineBusy(state(), node)) return;
  pnlPhoneStatus->hide();
  state().selectedNode = node;
  btnCallStartClick();
}

// The window gathers the buttons, StartCall() decides, and the answer says what to do: hide the
// phone panel, show the busy cursor, report an error or pass the call on by route. Group and
// conference calls are carried out by hooks, which may be absent.
void Tfrm_DS_CONTROL::btnCallStartClick() {
  auto& s = state();
  CallControls c;
  c.hasGate = engineHasGate && engineHasGate();
  c.notice = btnCallNotice->isChecked();
  c.voice = btnCallVoice->isChecked();
  c.addUserConf = btnAddUserConf->isChecked();
  const int node = s.selectedNode;
  const CallStart r = m_engine.StartCall(node, c);
  if (r.hidePhonePanel) {
    pnlPhoneStatus->hide();
    m_engine.phonePanelVisible = false;
  }
  if (r.saveCursor) {
    m_savedCursor = cursor();
    setCursor(Qt::BusyCursor);
  }
  if (r.error) ShowConsoleError(r.error);
  // The tree is indexed only for the GroupOrConference route, so an invalid selected node with
  // another route is not looked up. Kinds up to kNodeGroup go to the group call hook, and a
  // conference goes to the other one along with its route.
  const bool group = r.route == CallRoute::GroupOrConference && s.tree.at(node).kind() <= kNodeGroup;
  if (group) {
    if (dsConsoleHooks().groupCall) dsConsoleHooks().groupCall(*this, node);
  } else if (r.route == CallRoute::AddToConference || r.route == CallRoute::AddToFlyConference ||
             r.route == CallRoute::GroupOrConference) {
    if (dsConsoleHooks().conferenceCall) dsConsoleHooks().conferenceCall(*this, node, r.route);
  }
  refreshCallPanel();
}

void Tfrm_DS_CONTROL::btnCallStopClick() {
  const auto& s = state();
  if (s.selectedNode >= 0 && s.selectedNode < s.tree.count()) {
    const CallModes m = CallModesOf(s.tree, s.selectedNode);
    btnCallVoice->setChecked(m.voice);
    btnCallNotice->setChecked(m.notice);
  }
  m_engine.StopCall();
  refreshCallPanel();
}

void Tfrm_DS_CONTROL::btnCallWaitingClick() {
  m_engine.HoldCall();
  refreshCallPanel();
}

void Tfrm_DS_CONTROL::btnPhoneCallStopClick() {
  // Tested before asking, so the question is not put when there is no connection to break; without
  // a confirm function nothing is broken off.
  if (!CanBreakConnection(state())) return;
  if (!confirm || !confirm(QString::fromUtf8("Вы действительно хотите разорвать соединение ?"),
                           QString::fromUtf8("Предупреждение")))
    return;
  m_engine.BreakConnection();
}

void Tfrm_DS_CONTROL::btnSCallsStartClick() {
  if (state().heldSelNumber.empty() || state().confState != kProgressNone) return;
  m_engine.sendFrames(TakeHeldCall(state(), common::utf8ToCp1251(lblSPhoneCalls->text().toStdString())));
  pnlSPhoneCalls->hide();
  refreshCallPanel();
}

void Tfrm_DS_CONTROL::btnSCallsStopClick() { m_engine.sendFrames(RejectHeldCall(state())); }

void Tfrm_DS_CONTROL::refreshCallPanel() {
  // The widgets only mirror state().callPanel, so a change belongs in the state, or the next
  // refresh undoes it. Type and status are UTF-8 and the number is cp1251, hence the different
  // conversions. A label is written only when its text differs.
  const CallPanel& p = state().callPanel;
  auto set = [](QLabel* l, const QString& t) {
    if (l->text() != t) l->setText(t);
  };
  set(lblCallType, QString::fromStdString(p.type));
  set(lblCallNumber, consoleText(p.number));
  set(lblCallStatus, QString::fromStdString(p.status));
  lblCallNumber->setVisible(p.numberVisible);
  btnCallStop->setProperty("picture", p.stopPicture);
  for (QWidget* w : {static_cast<QWidget*>(btnCallWaiting), static_cast<QWidget*>(btn20),
                     static_cast<QWidget*>(btnCallForwardingA)})
    w->setVisible(p.commandsVisible);
  // sgCallActivStatusDrawCell: the operator telephone's picture.
  if (auto* it = sgCallActivStatus->item(0, 0)) it->setData(kConsolePictureRole, int(state().statusBarMessage));
  if (pnlCall->isVisible() != p.visible) pnlCall->setVisible(p.visible);
}

// Fills the subscriber's panel and asks for the telephone's state, but leaves showing it to
// showSubscriberPanel(), because a single click may call at once instead. The node becomes the
// selected one. The engine reports later through phonePanelChanged, which sets the status text,
// the picture and the stop button.
void Tfrm_DS_CONTROL::OpenSubscriberPanel(int node) {
  auto& s = state();
  if (node < 0 || node >= s.tree.count()) return;
  const auto& n = s.tree.at(node);
  btnCallStart->setEnabled(true);
  m_phoneNode = node;
  s.selectedNode = node;
  lblUserNumber->setText(consoleText(n.text));
  lblPhoneStatus->clear();
  engine::ds_number_to_bcd(" " + SubscriberNumberText(s, node), m_engine.phoneStatusNumber);
  const int picture = s.opt().flag(ConsoleOptions::kShowPollIcon) ? 0 : StatusPanelPictureOf(n.image);
  sgStatusPhone->show();
  if (auto* it = sgStatusPhone->item(0, 0)) it->setData(kConsolePictureRole, picture);
  lbl20->hide();
  btnFixPnlPhoneStatus->setChecked(false);
  m_engine.resetPhonePanelTicks();
  m_engine.SendStatusRequest(m_engine.phoneStatusNumber, kStatusMember);
}

void Tfrm_DS_CONTROL::showSubscriberPanel() {
  // Off until the engine's report through phonePanelChanged allows it.
  btnPhoneCallStop->setEnabled(false);
  pnlPhoneStatus->show();
  m_engine.phonePanelVisible = true;
}

void Tfrm_DS_CONTROL::refreshJournalGrid() {
  const auto& rows = state().journal.rows();
  sgLog->setRowCount(int(rows.size()));
  for (int r = 0; r < int(rows.size()); ++r) {
    const auto& row = rows[std::size_t(r)];
    const auto [bg, white] = consoleJournalColour(row.code, !row.visible);
    for (int c = 0; c < 5; ++c) {
      auto* it = sgLog->item(r, c);
      if (!it) {
        it = new QTableWidgetItem;
        sgLog->setItem(r, c, it);
      }
      it->setText(QString::fromStdString(row.texts[std::size_t(c)]));
      it->setData(Qt::UserRole, int(row.code));
      it->setBackground(bg);
      it->setForeground(white ? QColor(Qt::white) : palette().color(QPalette::WindowText));
    }
    sgLog->setRowHidden(r, false);
  }
  if (!rows.empty()) sgLog->scrollToBottom();
}

void Tfrm_DS_CONTROL::refreshStatusBar() {
  // Panel 1 carries the picture of the operator's telephone; panels 0, 2 and 3 the queues and forwarding.
  StatusBarPanels[1]->setPicture(int(state().statusBarMessage));
  refreshQueuePanels();
}

QString Tfrm_DS_CONTROL::statusPanelText(int panel) const {
  return panel >= 0 && panel < 5 ? StatusBarPanels[panel]->text() : QString();
}

// One entry for each cell in row order, an empty text for a cell without a node, so an index k
// found by the search means row k / columns and column k % columns. markedCell() and
// showFoundCell() count the same way.
std::vector<std::string> Tfrm_DS_CONTROL::tileTexts() const {
  std::vector<std::string> cells;
  const auto& t = m_engine.s.tree;
  for (int r = 0; r < sgUserGroup->rowCount(); ++r)
    for (int c = 0; c < sgUserGroup->columnCount(); ++c) {
      const auto* it = sgUserGroup->item(r, c);
      const int node = it ? it->data(kConsoleNodeRole).toInt() : -1;
      cells.push_back(node >= 0 && node < t.count() ? t.at(node).text : std::string());
    }
  return cells;
}

void Tfrm_DS_CONTROL::showFound(int node) {
  const auto& t = state().tree;
  if (node < 0 || node >= t.count()) {
    pnlPhoneStatus->hide();
    return;
  }
  const auto& n = t.at(node);
  // The grid search leaves the panel of an external subscriber as it is.
  if (m_viewMode != 0 && n.kind() == kNodeExternal) return;
  // A subscriber that cannot be reached closes the panel, the same as when nothing is found.
  if (n.subscriber() && n.image != kPicNotInNetwork && n.image != kPicUnavailable) {
    OpenSubscriberPanel(node);
    showSubscriberPanel();
  } else {
    pnlPhoneStatus->hide();
  }
}

int Tfrm_DS_CONTROL::markedCell() const {
  // The last marked tile in row order.
  int marked = -1;
  const int cols = sgUserGroup->columnCount();
  for (int r = 0; r < sgUserGroup->rowCount(); ++r)
    for (int c = 0; c < cols; ++c)
      if (auto* it = sgUserGroup->item(r, c); it && it->data(kConsoleHighlightRole).toBool()) marked = r * cols + c;
  // With 4 columns a mark in row 2, column 1 gives 2 * 4 + 1 = 9; no mark gives -1, which the
  // callers turn into 0 or hand to the search.
  return marked;
}

int Tfrm_DS_CONTROL::selectedTreeItem() const {
  const int n = m_engine.s.selectedNode;
  return n >= 0 && n < m_engine.s.tree.count() ? n : -1;
}

void Tfrm_DS_CONTROL::showFoundCell(int k) {
  // Nothing found closes the phone panel and leaves the old mark, so the next search still starts
  // from there.
  if (k < 0) return pnlPhoneStatus->hide();
  hideIdleConfPanel(false);
  btnCallStart->setEnabled(false);
  const int cols = std::max(1, sgUserGroup->columnCount());
  sgUserGroup->setCurrentCell(k / cols, k % cols);
  auto* found = sgUserGroup->item(k / cols, k % cols);
  consoleMarkTile(sgUserGroup, found);
  showFound(found ? found->data(kConsoleNodeRole).toInt() : -1);
}

void Tfrm_DS_CONTROL::showFoundTreeItem(int f) {
  if (f < 0) return pnlPhoneStatus->hide();
  auto& s = state();
  const auto& t = s.tree;
  // The found item becomes the selected one: the next search starts from it.
  s.selectedNode = f;
  // A group or conference shows its own contents; a subscriber is shown among those of its parent.
  const int g = t.at(f).kind() <= kNodeConference ? f : t.at(f).parent;
  selectGroupViewItem(g);
  ShowGroupTiles(g);
  // The found subscriber's tile is marked.
  for (int r = 0; r < sgUserGroup->rowCount(); ++r)
    for (int c = 0; c < sgUserGroup->columnCount(); ++c)
      if (auto* it = sgUserGroup->item(r, c); it && it->data(kConsoleNodeRole).toInt() == f) it->setData(kConsoleHighlightRole, true);
  // A conference panel stays only for a running or gathered conference; a conference found opens its own.
  const bool confRunning = s.confState >= kProgressRequested && s.confState <= kProgressEnded;
  hideIdleConfPanel(false);
  btnCallStart->setEnabled(false);
  if (t.at(f).kind() == kNodeConference && !confRunning && !btnAddUserConf->isChecked())
    m_conference.ShowConfStatusPanel(f);
  refreshConference();
  showFound(t.at(f).subscriber() ? f : -1);
}

void Tfrm_DS_CONTROL::edtSGeneralChange() {
  const std::string text = common::utf8ToCp1251(edtSGeneral->text().toStdString());
  // Each change searches again from the marked tile or the selected item, which the text may still match.
  if (m_viewMode != 0) {
    const auto cells = tileTexts();
    int k = SearchMemberGrid(cells, std::max(0, markedCell()), text);
    // Second pass from the beginning, for matches that lie before the marked tile.
    if (k < 0) k = SearchMemberGrid(cells, 0, text);
    showSearchFound(text, k >= 0);
    return showFoundCell(k);
  }
  const auto& t = state().tree;
  int f = SearchGeneralTree(t, std::max(0, selectedTreeItem()), text, m_groupFilter);
  if (f < 0) f = SearchGeneralTree(t, 0, text, m_groupFilter);
  showSearchFound(text, f >= 0);
  showFoundTreeItem(f);
}

void Tfrm_DS_CONTROL::showSearchFound(const std::string& text, bool found) {
  // An empty text counts as no search, so clearing the field takes the note away.
  lblSGeneralNotFound->setVisible(!found && !text.empty());
}

void Tfrm_DS_CONTROL::selectGroupViewItem(int node) {
  // Signals are blocked so that moving the current item does not lay out the tiles; each caller
  // follows with ShowGroupTiles(). A node without an item leaves the current one as it is.
  tv_GroupConf->blockSignals(true);
  for (QTreeWidgetItemIterator it(tv_GroupConf); *it; ++it)
    if ((*it)->data(0, kConsoleNodeRole).toInt() == node) {
      tv_GroupConf->setCurrentItem(*it);
      (*it)->setExpanded(true);
    }
  tv_GroupConf->blockSignals(false);
}

void Tfrm_DS_CONTROL::btn_go_previousClick() {
  auto& s = state();
  const auto& t = s.tree;
  const int shown = m_selectedGroup;
  pnlPhoneStatus->hide();
  m_conference.panel.visible = false;
  refreshConference();
  if (shown < 0 || shown >= t.count() || t.at(shown).parent < 0) return;
  const int up = t.at(shown).parent;
  selectGroupViewItem(up);
  s.selectedNode = up;
  ShowGroupTiles(up);
}

void Tfrm_DS_CONTROL::btnVGroupClick(QPushButton* clicked) {
  // One of the two stays pressed.
  if (!btnVGroup->isChecked() && !btnVConferenc->isChecked()) {
    // The button just released is pressed again: with groups alone shown, releasing that button
    // leaves the filter at 1.
    clicked->setChecked(true);
    return;
  }
  // Timer1 is held while the view and the poll states are replaced, so no tick works on the old
  // set. It is started again only if it was running.
  const bool polling = Timer1->isActive();
  Timer1->stop();
  m_groupFilter = (btnVGroup->isChecked() ? 1 : 0) | (btnVConferenc->isChecked() ? 2 : 0);
  m_selectedGroup = -1;  // the first item of the rebuilt view
  RefreshViews();
  state().AllocPollStates();
  if (polling) startTimer1();
}

void Tfrm_DS_CONTROL::edtSGeneralEnter() {
  // The next match after the marked tile or the selected item, from the beginning again when none follows.
  const std::string text = common::utf8ToCp1251(edtSGeneral->text().toStdString());
  if (m_viewMode != 0) {
    const int k = SearchNextCell(tileTexts(), markedCell(), text);
    showSearchFound(text, k >= 0);
    return showFoundCell(k);
  }
  const int f = SearchNextTree(state().tree, selectedTreeItem(), text, m_groupFilter);
  showSearchFound(text, f >= 0);
  showFoundTreeItem(f);
}

void Tfrm_DS_CONTROL::edtSGeneralEscape() {
  // The search closes: its panel hidden, "Поиск" released.
  btnSearch_general->setChecked(false);
  pnlSearch_general->hide();
}

Tfrm_DS_CONTROL* dsConsoleWindow() { return consoleWindowSlot(); }

void DsControlSetListening(bool on) {
  if (auto* w = dsConsoleWindow()) w->DsControlSetListening(on);
}

bool DsConsoleTimer1Busy() {
  auto* w = dsConsoleWindow();
  return w && w->engine().timer1Busy();
}

namespace {

QString consoleGatewayLine(const char* label, const common::DeviceRecord& r) {
  // The name is joined on before the address part and takes no part in the arg() calls, so a
  // percent sign in a device name is left as it is.
  return QString::fromUtf8(label) + QString::fromStdString(common::cp1251ToUtf8(r.nameText())) +
         QString::fromUtf8(", адрес: [%1.%2.%3.%4]")
             .arg(r.net_address[0])
             .arg(r.net_address[1])
             .arg(r.net_address[2])
             .arg(r.net_address[3]);
}

void consoleShowOrRaise(Tfrm_DS_CONTROL* w) {
  if (w->isVisible()) {
    w->showMaximized();
    w->raise();
    return;
  }
  w->showMaximized();
}

}  // namespace

bool Tfrm_DS_CONTROL::ChangeGateway(int deviceIndex, const common::DeviceRecord& device) {
  // Read first so that the comparisons below use what the file holds, even for a console that has
  // not been opened yet.
  LoadDsControlIni(false);
  const auto current = FindGatewayDevice();
  const auto& ini = state().ini;
  const bool differs = device.net_address != ini.gatewayAddress && device.type_code != ini.gatewayType &&
                       !std::equal(device.name.begin(), device.name.end(), ini.gatewayName.begin());
  // Only a change of address is held back, since frames are sent by address. A hidden console
  // passes this point and drops its gateway commands further down.
  if (device.net_address != ini.gatewayAddress && state().gatewayExchangeRunning()) {
    // A call or a command under way goes on with the gateway it was started through: changed now, its repeats,
    // batches and its end would go to the new one. The shown console keeps its gateway until they end.
    if (isVisible()) {
      if (messageBox)
        messageBox(QString::fromUtf8("Шлюз не изменён: через действующий шлюз ") +
                       (current ? consoleGatewayLine("", *current)
                                : QString::fromUtf8("адрес: [%1.%2.%3.%4]")
                                      .arg(ini.gatewayAddress[0])
                                      .arg(ini.gatewayAddress[1])
                                      .arg(ini.gatewayAddress[2])
                                      .arg(ini.gatewayAddress[3])) +
                       QString::fromUtf8(" идёт вызов или команда консоли.\nСмените шлюз после их завершения."),
                   QString::fromUtf8("Предупреждение"), app::kMbOk | app::kMbIconWarning);
      return false;
    }
  }
  if (current && differs) {
    const QString text = QString::fromUtf8("Вы действительно хотите поменять шлюз ?\n") +
                         consoleGatewayLine("Действующий шлюз: ", *current) + "\n" +
                         consoleGatewayLine("Выбранный шлюз: ", device);
    if (!confirm || !confirm(text, QString::fromUtf8("Предупреждение"))) return false;
  }
  // Read again after the question, so that the save below changes nothing but the gateway fields
  // of the file.
  LoadDsControlIni(false);
  // The closed console repeats nothing of the former gateway's commands to the new one once shown again.
  if (device.net_address != state().ini.gatewayAddress) state().dropGatewayCommands();
  // The new address is taken over only after the comparison above, which would otherwise find no
  // difference. The name is copied in full length, as FindGatewayDevice() compares it that way.
  auto& s = state().ini;
  s.gatewayIndex = std::uint16_t(deviceIndex);
  s.gatewayType = device.type_code;
  s.gatewayAddress = device.net_address;
  std::copy(device.name.begin(), device.name.end(), s.gatewayName.begin());
  SaveDsControlIni();
  // A shown console starts over with the new gateway. A hidden one does so when it is next shown.
  if (isVisible()) FormShow();
  return true;
}

void DsConsoleStartupLoad() {
  // Put off to the event loop, and dropped if the window is deleted before then. With the start-up
  // option set, the load opens the window.
  if (auto* w = dsConsoleWindow())
    QTimer::singleShot(0, w, [w] { w->LoadDsControlIni(true); });
}

void ProvideDsConsoleWindow() {
  app::startupWindows().provide("Tfrm_DS_CONTROL", [] {
    InstallConsoleEditorPages();
    InstallConsoleGroupCalls();
    InstallConsoleConfPage();
    auto* w = new Tfrm_DS_CONTROL;
    consoleWindowSlot() = w;
    if (app::TMainForm* f = app::mainForm()) {
      f->showDsConsole = [w] {
        // Loaded before showing, because FormShow() works from the ini in memory.
        w->LoadDsControlIni(false);
        consoleShowOrRaise(w);
      };
      f->showDsControl = [w](const app::DeviceCommandRequest& r) {
        if (w->ChangeGateway(r.deviceIndex, r.device)) consoleShowOrRaise(w);
      };
      f->updateWidgets();
    }
    // The console and its dialogs belong to the profile whose DSControl.ini they hold: they close with it.
    QPointer<Tfrm_DS_CONTROL> console(w);
    // The guarded pointer is empty if the window was deleted before the profile is left.
    app::addProfileLeaveStep([console] { app::closeWindowAndDialogs(console); });
    return static_cast<QWidget*>(w);
  });
}

}  // namespace dispatch
