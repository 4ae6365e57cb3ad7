// The settings window "Настройка": frame and page tree, connections, local devices, remote hosts, the option
// pages, the notification page and the apply.
#include "netui/TwndConnections.h"

#include <QAction>
#include <QCheckBox>
#include <QColorDialog>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "app/alarms/events_wake.h"
#include "app/journal/TwndEventLog.h"
#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/main/TwndPopupMessage.h"
#include "app/main/grid_helpers.h"
#include "app/main/startup_windows.h"
#include "app/main/tcolor.h"
#include "app/session/window_placement.h"
#include "app/users/UsersPage.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "net/adapters.h"
#include "net/host_discovery.h"
#include "net/net_system.h"
#include "netui/TdlgAdapterInfo.h"
#include "netui/TdlgEthFind.h"
#include "netui/TdlgLinksSelect.h"
#include "netui/TfrmTuneEthDev.h"
#include "netui/TwndRHost.h"
#include "platform/Sound.h"
#include "platform/qt_text.h"

namespace netui {
namespace {
using platform::u;
using platform::fromCp;
using platform::toCp;

// Runs the settings window: a page tree picks a page, and the pages edit either shared tables or
// plain control texts. Changes to connections and remote hosts reach their tables at once, whereas
// options, colours and sounds wait in the widgets until btnOKClick converts and stores them. The
// constructor builds the pages a single time; each showing reloads the controls in FormShow, and
// closing goes through done to FormClose, which writes the connection and remote host files even
// without an apply. Two timers keep the connection grid and its buttons in step with the link
// records. Optional hooks supply the SOCKS5, COM and dispatcher parts.
constexpr int kMarkerRole = Qt::UserRole + 1;
constexpr int kColorRole = Qt::UserRole + 2;

// The transport's threads change the link records (kind, state, text) under the connection lock, and the
// status and button timers read them under it too. While the transport runs, a lock it holds longer than the
// try makes the tick skip (the next one draws); while it is stopped no thread changes them.
class TableRead {
 public:
  // The comma expression waits for the lock and then yields true, so a read with the transport
  // stopped is always granted. With the transport running the result is that of the try.
  TableRead() : m_held(net::IsNetStarted() ? net::TryLockConnections() : (net::LockConnections(), true)) {}
  ~TableRead() {
    // A failed try holds nothing, so releasing here without the check would unbalance the lock.
    if (m_held) net::UnlockConnections();
  }
  // A copy would release the same lock a second time.
  TableRead(const TableRead&) = delete;
  TableRead& operator=(const TableRead&) = delete;
  explicit operator bool() const { return m_held; }

 private:
  bool m_held;
};

QString connIp4(const net::Ip4& a) { return QString::asprintf("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }

// The images of ilConStat: 0 open, 1 closing, 2 closed, 3 opening, 4 not enabled.
std::vector<QIcon> makeStatusImages() {
  // The order is that of the image numbers, since the loop index picks the colour and the position
  // in the list.
  const QColor fill[5] = {QColor(0, 170, 0), QColor(230, 150, 0), QColor(150, 150, 150), QColor(240, 210, 0),
                          QColor(200, 0, 0)};
  std::vector<QIcon> out;
  for (int i = 0; i < 5; ++i) {
    QPixmap pm(22, 22);
    // A new pixmap has undefined contents, so the area around the circle has to be cleared.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::black, 1));
    p.setBrush(fill[i]);
    p.drawEllipse(3, 3, 16, 16);
    // The "not enabled" image has a white cross as well, so it does not depend on colour alone.
    if (i == 4) {
      p.setPen(QPen(Qt::white, 2));
      p.drawLine(7, 7, 15, 15);
      p.drawLine(15, 7, 7, 15);
    }
    // Painting is ended before the pixmap is handed to the icon.
    p.end();
    out.emplace_back(pm);
  }
  return out;
}

// A table widget has no item in a cell until one is set, so the first use creates it and the grid
// takes ownership. Callers get a usable item, provided the row exists: setRowCount has to come
// first.
QTableWidgetItem* cell(QTableWidget* g, int row, int col) {
  QTableWidgetItem* it = g->item(row, col);
  if (!it) {
    it = new QTableWidgetItem;
    g->setItem(row, col, it);
  }
  return it;
}
void setCell(QTableWidget* g, int row, int col, const QString& text) { cell(g, row, col)->setText(text); }

// The number of widths sets the number of columns. The grid starts without rows, is read-only and
// selects single rows; an empty header list hides the header.
QTableWidget* makeGrid(QWidget* parent, const char* name, const std::vector<int>& widths, const QStringList& header) {
  auto* g = new QTableWidget(0, int(widths.size()), parent);
  g->setObjectName(QString::fromLatin1(name));
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->verticalHeader()->hide();
  if (header.isEmpty())
    g->horizontalHeader()->hide();
  else
    g->setHorizontalHeaderLabels(header);
  for (int i = 0; i < int(widths.size()); ++i) g->setColumnWidth(i, widths[std::size_t(i)]);
  return g;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(QString::fromLatin1(name));
  return b;
}
QCheckBox* check(QWidget* parent, const char* name, const QString& text) {
  auto* c = new QCheckBox(text, parent);
  c->setObjectName(QString::fromLatin1(name));
  return c;
}
QLineEdit* connEdit(QWidget* parent, const char* name, int maxLength = 0) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  // Zero leaves the limit that QLineEdit has by itself.
  if (maxLength > 0) e->setMaxLength(maxLength);
  return e;
}
// The page has no parent yet; the page stack or a setParent call adopts it later. Its object name
// matters, because buildFrame finds the page of a tree node by it.
QWidget* page(const char* name) {
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// The colour page, row by row: names of the background and text panels and the sample, the sample's caption,
// the colour table's entry, the row label.
struct ColourRow {
  const char* bg;
  const char* text;
  const char* sample;
  const char* caption;
  const char* label;
  app::EventColorKind kind;
};
// The position of a row fixes its two panels: background at 2 * r, text at 2 * r + 1, so the alarm
// row, r = 2, owns panels 4 and 5. The colour table is indexed by `kind`, not by the position.
constexpr ColourRow kColourRows[7] = {
    {"pbgColorWork", "ptColorWork", "lWork", "Работа", "Рабочее состояние", app::EventColorKind::Work},
    {"pbgColorWarning", "ptColorWarning", "lWarning", "Предупреждение", "Предупреждение", app::EventColorKind::Warning},
    {"pbgColorAlarm", "ptColorAlarm", "lAlarm", "Авария", "Аварийное состояние", app::EventColorKind::Alarm},
    {"pbgColorOffline", "ptColorOffline", "lOffline", "Недоступно", "Состояние недоступности", app::EventColorKind::Offline},
    {"pbgColorSystem", "ptColorSystem", "lSystem", "Информация", "Системное сообщение", app::EventColorKind::System},
    {"pbgColorOn", "ptColorOn", "lOn", "Включение", "Включение датчика", app::EventColorKind::On},
    {"pbgColorOff", "ptColorOff", "lOff", "Информация", "Выключение датчика", app::EventColorKind::Off},
};

std::uint32_t panelColor(const QPushButton* p) { return p->property("tcolor").toUInt(); }
// The colour is kept twice: as a property, from which panelColor reads it back exactly, and as a
// style sheet, which merely shows it.
void setPanelColor(QPushButton* p, std::uint32_t c) {
  p->setProperty("tcolor", c);
  p->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(app::tcolorToQColor(c).name()));
}

// Indexed by the sound grid's column less 2: column 4, the alarm, takes title 2.
constexpr const char* kSoundPanelTitles[4] = {
    "Установка звукового оповещения для нормального состояния",
    "Установка звукового оповещения для предаварийного состояния",
    "Установка звукового оповещения для аварийного состояния",
    "Установка звукового оповещения при потере связи с устройством",
};

}  // namespace

// The tables are shared with the rest of the program and not copied, so they have to outlive the
// window. Changes made on the pages are visible elsewhere at once.
TwndConnections::TwndConnections(net::ConnectionTable& connections, net::ConfiguredRemoteHosts& remoteHosts,
                                 app::DeviceTables& devices, QWidget* parent)
    : QDialog(parent), m_table(connections), m_remoteHosts(remoteHosts), m_devices(devices) {
  setObjectName(QStringLiteral("wndConnections"));
  setWindowTitle(QStringLiteral("Настройка"));
  setModal(true);
  resize(825, 555);
  app::centreOnScreen(*this);  // the settings window opens centred on the desktop
  m_statusImages = makeStatusImages();

  // Message boxes, pickers and nested dialogs are reached through these functions, which keeps the
  // handlers below free of direct modal calls.
  m_dialogs.information = [this](const QString& c, const QString& t) { QMessageBox::information(this, c, t); };
  m_dialogs.error = [this](const QString& c, const QString& t) { QMessageBox::critical(this, c, t); };
  m_dialogs.confirm = [this](const QString& title, const QString& text) {
    QMessageBox box(QMessageBox::Question, title, text, QMessageBox::Ok | QMessageBox::Cancel, this);
    // The standard buttons would otherwise take whatever caption Qt or the platform gives them.
    box.button(QMessageBox::Ok)->setText(QStringLiteral("ОК"));
    box.button(QMessageBox::Cancel)->setText(QStringLiteral("Отмена"));
    return box.exec() == QMessageBox::Ok;
  };
  m_dialogs.exec = [](QDialog& d) { return d.exec(); };
  m_dialogs.openSoundFile = [](QWidget* parent) {
    QFileDialog dlg(parent, QStringLiteral("Открыть файл"), QString(),
                    QStringLiteral("Аудиофайлы (*.wav);;Все файлы (*.*)"));
    dlg.setDefaultSuffix(QStringLiteral("wav"));
    dlg.setFileMode(QFileDialog::ExistingFile);
    // A cancelled dialog and an empty selection both return an empty string, which btnLoadClick
    // takes as nothing chosen.
    return dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty() ? dlg.selectedFiles().first() : QString();
  };
  m_dialogs.pickColor = [](QWidget* parent, const QColor& start) {
    // A cancelled picker returns an invalid colour; pbgColorClick tests for that.
    return QColorDialog::getColor(start, parent, QString(), QColorDialog::DontUseNativeDialog);
  };

  // The nested dialogs are made once, belong to this window and are reused, so what they hold has
  // to be set again before a new use.
  m_linksSelect = new TdlgLinksSelect(this);
  // The candidates are worked out at the moment of the call, so links added or removed since the
  // last time are taken into account.
  m_linksSelect->candidatesSource = [this] { return linkCandidatesNow(); };
  m_linksSelect->addChosen = [this](const std::vector<net::ConnectionRecord>& chosen) { addLinks(chosen); };
  m_adapterInfo = new TdlgAdapterInfo(this);
  m_ethFind = new TdlgEthFind(this);
  // One pass sends a hello over each open Ethernet or simulated link. The lock is held for the
  // whole pass, as the records and their count may change in other threads.
  m_ethFind->sendPass = [this] {
    net::ConnectionLock lock;
    for (int i = 0; i < m_table.count; ++i) {
      const auto& r = m_table.records[std::size_t(i)];
      if ((r.kind == net::kLinkEthernet || r.kind == net::kLinkSimulated) && r.state == net::kStateOpen)
        net::SendHelloOpen(r.linkName);
    }
  };
  m_rhost = new TwndRHost(this);
  m_rhost->error = [this](const QString& text) { m_dialogs.error(QStringLiteral("Ошибка"), text); };
  m_tuneEthDev = new TfrmTuneEthDev(this);
  // Lets the device dialog redraw the rows from the list already held, without a new search.
  m_tuneEthDev->fillLocalDeviceGrid = [this] { FillLocalDeviceGrid(); };

  // Has to precede the timers, whose handlers work on widgets created here.
  buildFrame();

  statTimer = new QTimer(this);
  statTimer->setObjectName(QStringLiteral("statTimer"));
  statTimer->setInterval(1000);
  ConTimer = new QTimer(this);
  ConTimer->setObjectName(QStringLiteral("ConTimer"));
  ConTimer->setInterval(10);
  connect(statTimer, &QTimer::timeout, this, &TwndConnections::statTimerTimer);
  connect(ConTimer, &QTimer::timeout, this, &TwndConnections::ConTimerTimer);
  // The grid's refresh runs from creation on, also while the window is hidden (it marks the connections
  // enabled); the buttons' refresh only while the window is shown: hidden, it would wake the window thread
  // every 10 ms for buttons nobody sees. The show brings them up to date at once.
  statTimer->start();
}

TwndConnections::~TwndConnections() = default;

// ---- frame and page tree ----

void TwndConnections::buildFrame() {
  tvOptions = new QTreeWidget(this);
  tvOptions->setObjectName(QStringLiteral("tvOptions"));
  tvOptions->setHeaderHidden(true);
  tvOptions->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tvOptions->setFixedWidth(230);
  pnlPages = new QStackedWidget(this);
  pnlPages->setObjectName(QStringLiteral("pnlPages"));

  pnlBlank = page("pnlBlank");
  {
    auto* l = new QVBoxLayout(pnlBlank);
    auto* t = new QLabel(QStringLiteral("Пункт не имеет собственных настроек. Выберите подкатегорию."), pnlBlank);
    t->setAlignment(Qt::AlignCenter);
    l->addWidget(t);
  }
  pnlCon = buildConnectionsPage();
  pnlLocal = buildLocalPage();
  pnlRHosts = buildRemoteHostsPage();
  // The three seam pages carry a title alone; their contents come from hooks when the node is
  // pressed.
  pnlSOCKS5 = buildSeamPage("pnlSOCKS5", QStringLiteral("Хосты SOCKS5"));
  pnlCOMM = buildSeamPage("pnlCOMM", QStringLiteral("Хосты коммутируемого соединения"));
  pnlUsers = new UsersPage;
  pnlUsers->setObjectName(QStringLiteral("pnlUsers"));
  pnlGeneral = buildGeneralPage();
  pnlTimers = buildTimersPage();
  pnlNotify = buildNotifyPage();
  pnlYWConfig = page("pnlYWConfig");
  {
    auto* l = new QVBoxLayout(pnlYWConfig);
    chkYWConfirAutoRead = check(pnlYWConfig, "chkYWConfirAutoRead",
                                QStringLiteral("Автоматически считывать конфигурацию блока ЯШ-61 при открытии блока"));
    l->addWidget(chkYWConfirAutoRead);
    l->addStretch(1);
  }
  pnlEventCol = buildEventColoursPage();
  pnlKNET = buildKnetPage();
  pnlDs = buildSeamPage("pnlDs", QStringLiteral("Настройка диспетчерской связи"));
  // Adding a page to the stack makes it a child of pnlPages. The node loop below depends on that,
  // since findChild searches among those children.
  for (QWidget* p : {pnlBlank, pnlCon, pnlLocal, pnlRHosts, pnlSOCKS5, pnlCOMM, static_cast<QWidget*>(pnlUsers),
                     pnlGeneral, pnlTimers, pnlNotify, pnlYWConfig, pnlEventCol, pnlKNET, pnlDs})
    pnlPages->addWidget(p);

  // A child node is attached to m_nodes[r.parent], so a parent's row has to stand before its
  // children's in pageRows. A negative parent makes a top-level node.
  for (const PageRow& r : pageRows()) {
    QTreeWidgetItem* item = r.parent < 0 ? new QTreeWidgetItem(tvOptions)
                                         : new QTreeWidgetItem(m_nodes[std::size_t(r.parent)]);
    item->setText(0, u(r.text));
    // The index travels with the item; a press and selectedNode read it back from there.
    item->setData(0, Qt::UserRole, r.index);
    m_nodes[std::size_t(r.index)] = item;
    // A panel name without a page gives null, which showPage ignores.
    m_nodePages[std::size_t(r.index)] = pnlPages->findChild<QWidget*>(QString::fromLatin1(r.panel));
  }
  // The users page is assigned directly, whatever the name lookup gave for this node.
  m_nodePages[6] = pnlUsers;
  // Has to come before the width is measured, because the size hint takes in the items of expanded
  // branches and not those under a collapsed one.
  tvOptions->expandAll();
  // The tree is as wide as its longest item needs, so no page's name is cut.
  const int need = static_cast<const QAbstractItemView*>(tvOptions)->sizeHintForColumn(0);
  // Room is added for the frame and a scroll bar. With a need of 260, a frame of 1 and a bar of 17
  // the width is 279; a need of 150 gives 169 and stays at 230.
  tvOptions->setFixedWidth(
      std::max(230, need + 2 * tvOptions->frameWidth() + tvOptions->verticalScrollBar()->sizeHint().width()));
  // Only a mouse press changes the page; the keyboard moves the selection alone.
  connect(tvOptions, &QTreeWidget::itemPressed, this, [this](QTreeWidgetItem* item, int) { tvOptionsMouseDown(item); });

  btnOK = button(this, "btnOK", QStringLiteral("Применить"));
  btnOK->setDefault(true);
  btnCancel = button(this, "btnCancel", QStringLiteral("Закрыть"));
  connect(btnOK, &QPushButton::clicked, this, &TwndConnections::btnOKClick);
  // Closing without applying still passes through done, so the changes made to connections and
  // remote hosts are saved.
  connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

  auto* body = new QHBoxLayout;
  body->addWidget(tvOptions);
  body->addWidget(pnlPages, 1);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(btnOK);
  bar->addWidget(btnCancel);
  auto* lay = new QVBoxLayout(this);
  lay->addLayout(body, 1);
  lay->addLayout(bar);
}

// Builds a page with a title whose object name is the page's own plus "Title"; the stretch keeps
// it at the top.
QWidget* TwndConnections::buildSeamPage(const char* name, const QString& text) {
  QWidget* p = page(name);
  auto* l = new QVBoxLayout(p);
  auto* t = new QLabel(text, p);
  t->setObjectName(QString::fromLatin1(name) + QStringLiteral("Title"));
  l->addWidget(t);
  l->addStretch(1);
  return p;
}

// Enables the nodes whose hook is present. tvOptionsMouseDown ignores disabled nodes, and this is
// what lets its cases 4, 5 and 15 call their hooks without a test. It runs at each FormShow, so
// hooks set after construction count too.
void TwndConnections::refreshSeamNodes() {
  auto enable = [this](int index, bool on) {
    QTreeWidgetItem* n = m_nodes[std::size_t(index)];
    n->setFlags(on ? (n->flags() | Qt::ItemIsEnabled) : (n->flags() & ~Qt::ItemIsEnabled));
  };
  enable(4, bool(m_hooks.fillSocks5Page));
  enable(5, bool(m_hooks.fillComPage));
  enable(15, bool(m_hooks.ShowDsSettings));
}

QWidget* TwndConnections::currentPage() const { return pnlPages->currentWidget(); }

// Returns -1 when the tree has no current item.
int TwndConnections::selectedNode() const {
  const QTreeWidgetItem* it = tvOptions->currentItem();
  return it ? it->data(0, Qt::UserRole).toInt() : -1;
}

void TwndConnections::showPage(QWidget* p) {
  if (p) pnlPages->setCurrentWidget(p);
}

// Moves the selection without opening a page: the handler listens to mouse presses, which a change
// from code does not raise. Callers show the page themselves.
void TwndConnections::selectNode(int index) { tvOptions->setCurrentItem(m_nodes[std::size_t(index)]); }

// Looks for the first record that meets the need and holds the lock throughout. With an empty
// table the result is false even for PageNeed::None, so the caller tests for None beforehand.
bool TwndConnections::pageLinkExists(PageNeed need) const {
  net::ConnectionLock lock;
  for (int i = 0; i < m_table.count; ++i) {
    const net::ConnectionRecord& r = m_table.records[std::size_t(i)];
    switch (need) {
      case PageNeed::OpenFrameLink:
        if (r.kind == net::kLinkEthernet || r.kind == net::kLinkSimulated) {
          net::Link* l = net::FindLink(r.linkName);
          // The cast to FrameLink relies on carriesFrames having been asked first. A record whose
          // link object is not found is passed over.
          if (l && l->carriesFrames() && static_cast<net::FrameLink*>(l)->isOpen()) return true;
        }
        break;
      case PageNeed::EthernetLink:
        // The simulated link stands for an Ethernet link here as everywhere else.
        if (r.kind == net::kLinkEthernet || r.kind == net::kLinkSimulated) return true;
        break;
      case PageNeed::Socks5Link:
        // The kind alone is not enough: the hook has to confirm that the record has its block, and
        // without the hook no SOCKS5 link counts. COM links are treated the same way below.
        if (r.kind == net::kLinkSocks5 && m_hooks.hasKindBlock && m_hooks.hasKindBlock(r)) return true;
        break;
      case PageNeed::ComLink:
        if (r.kind == net::kLinkCom && m_hooks.hasKindBlock && m_hooks.hasKindBlock(r)) return true;
        break;
      case PageNeed::None: return true;
    }
  }
  return false;
}

// Opens the page of a pressed node in a fixed order: selection, access level, required link,
// contents, page. A refusal at one step leaves the later ones undone.
void TwndConnections::tvOptionsMouseDown(QTreeWidgetItem* item) {
  if (!item || !(item->flags() & Qt::ItemIsEnabled)) return;
  const int index = item->data(0, Qt::UserRole).toInt();
  if (index < 0 || index >= kPageCount) return;
  selectNode(index);
  const PageRow& row = pageRows()[std::size_t(index)];
  // A negative level marks a page open to everyone. After a refusal the selection goes to node 0
  // while the page shown before stays.
  if (row.level >= 0 && !app::CheckAccessLevel(row.level)) {
    selectNode(0);
    return;
  }
  // The user is led to the connections page, where the missing link can be added.
  if (row.need != PageNeed::None && !pageLinkExists(row.need)) {
    m_dialogs.information(windowTitle(), u(missingLinkText(row.need)));
    selectNode(1);
    showPage(pnlCon);
    return;
  }
  switch (index) {
    case 2:
      // Shown before the search, because the search runs a modal dialog and returns when that
      // closes.
      showPage(pnlLocal);
      SearchLocalDevices();
      return;
    case 3: FillRemoteHostGrid(); break;
    case 4: m_hooks.fillSocks5Page(pnlSOCKS5); break;
    case 5: m_hooks.fillComPage(pnlCOMM); break;
    case 6: pnlUsers->RefreshUserList(); break;
    case 10: FillSoundGrid(); break;
    case 15:
      // Here the page is visible before its hook runs, unlike the pages above, which are filled
      // first and shown at the end.
      showPage(pnlDs);
      m_hooks.ShowDsSettings(pnlDs);
      return;
    default: break;
  }
  showPage(m_nodePages[std::size_t(index)]);
}

// FormShow comes first because it fills the connection grid, whose current row decides the state
// of the buttons.
void TwndConnections::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  FormShow();
  ConTimerTimer();
  ConTimer->start();
}

void TwndConnections::hideEvent(QHideEvent* e) {
  QDialog::hideEvent(e);
  ConTimer->stop();
}

// Texts typed in an earlier showing and not applied are lost here, since the controls are loaded
// anew.
void TwndConnections::FormShow() {
  const app::Settings& s = app::settings();
  // 1. Every option control takes the running value it edits.
  for (int r = 0; r < 7; ++r) {
    const auto& pair = s.eventColorTable[std::size_t(kColourRows[r].kind)];
    setPanelColor(colorPanels[std::size_t(2 * r)], pair.background);
    setPanelColor(colorPanels[std::size_t(2 * r + 1)], pair.text);
  }
  chkFastAlarmEn->setChecked(s.fastAlarmEnabled != 0);
  const OptionTexts t = optionTextsFrom(s);
  eTimerState->setText(u(t.timerState));
  eTime1->setText(u(t.time1));
  eTime2->setText(u(t.time2));
  Edit3->setText(u(t.keepAlive));
  Edit4->setText(u(t.replyNum));
  CheckBox2->setChecked(s.knetSmartRoutesLoading != 0);
  fix_KnetId->setChecked(s.knetFixId != 0);
  chkNatSupport->setChecked(s.knetUseNat != 0);
  chkRunMin->setChecked(s.runMinimize);
  chkMinToTray->setChecked(s.minToTray);
  chk_sev_copy->setChecked(s.runSevCopy);
  chkYWConfirAutoRead->setChecked(s.ywConfigAutoRead);
  chkEventAck->setChecked(s.ackEnabled != 0);
  chkAckSound->setChecked(s.ackSoundEnabled != 0);
  edtAckSoundPath->setText(u(s.ackSoundPath));
  // Called by hand because setChecked does not raise `clicked`, to which this handler is
  // connected.
  chkEventAckClick();
  edtSoundRetry->setText(u(t.soundRetry));
  chkToolTip->setChecked(s.toolTipEnabled);
  edtTipTime->setText(u(t.tipTime));
  chkTrayBlink->setChecked(s.blinkEnabled != 0);
  edtBlinkRetry->setText(u(t.blinkMs));
  // The sound grid shows only what the notification page fills in this showing: rows of an earlier showing
  // may name the devices of another profile.
  sgSounds->setRowCount(1);
  for (int c = 0; c < 6; ++c) {
    setCell(sgSounds, 0, c, QString());
    cell(sgSounds, 0, c)->setData(kMarkerRole, 0);
  }
  pnlSoundCfg->hide();
  // Forgets the selected cell, so the sound handlers cannot write into a cell chosen in an earlier
  // showing.
  m_soundCol = m_soundRow = -1;
  // 2. The colour samples.
  RefreshColourPreview();
  // 3. The connections page, the tree expanded, node 1 selected.
  refreshSeamNodes();
  showPage(pnlCon);
  tvOptions->expandAll();
  selectNode(1);
  // 4.
  fix_KnetId->hide();
  // Fills the grid now instead of leaving it up to a second behind.
  statTimerTimer();
}

// Both buttons and the window's own close end here, so the files are written before the dialog
// hides.
void TwndConnections::done(int result) {
  FormClose();
  QDialog::done(result);
}

// Saves both tables regardless of whether the options were applied. A path function that is unset
// or returns an empty path switches off the saving of its table. A failed write is reported and
// does not stop the close.
void TwndConnections::FormClose() {
  const QString caption = windowTitle();
  std::string err;
  const std::string connectPath = connectDatPath ? connectDatPath() : std::string();
  if (!connectPath.empty()) {
    // The records are copied under the lock and written after its release, so the transport's
    // threads do not wait for the disk.
    std::vector<net::ConnectionRecord> copy;
    {
      net::ConnectionLock lock;
      copy.assign(m_table.records.begin(), m_table.records.begin() + m_table.count);
    }
    if (!net::SaveConnectDat(connectPath, copy, &err))
      m_dialogs.error(caption, QStringLiteral("Таблица подключений не записана (connect.dat): %1").arg(u(err)));
  }
  const std::string rhostPath = rhostDatPath ? rhostDatPath() : std::string();
  if (!rhostPath.empty()) {
    std::vector<net::RhostRecord> copy;
    {
      std::lock_guard g(m_remoteHosts.lock);
      copy = m_remoteHosts.records;
    }
    // Clears the text left by the first save, so that it cannot appear in the second message.
    err.clear();
    if (!net::SaveRhostDat(rhostPath, copy, &err))
      m_dialogs.error(caption, QStringLiteral("Таблица удаленных хостов не записана (rhost.dat): %1").arg(u(err)));
  }
  // The found devices are dropped; opening the local devices page searches again.
  m_localDevices.clear();
  m_localDevices.shrink_to_fit();
}

// ---- connections page ----

QWidget* TwndConnections::buildConnectionsPage() {
  QWidget* p = page("pnlCon");
  sgConList = makeGrid(p, "sgConList", {72, 500, 30}, {});
  sgConList->verticalHeader()->setDefaultSectionSize(30);
  sgConList->setIconSize(QSize(22, 22));
  sgConList->setRowCount(1);
  LinkAdd = button(p, "LinkAdd", QStringLiteral("Добавить подключение"));
  LinkDel = button(p, "LinkDel", QStringLiteral("Удалить подключение"));
  btnConnect = button(p, "btnConnect", QStringLiteral("Подключить"));
  btnDisconnect = button(p, "btnDisconnect", QStringLiteral("Отключить"));
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {LinkAdd, LinkDel, btnConnect, btnDisconnect}) buttons->addWidget(b);
  buttons->addStretch(1);
  auto* l = new QVBoxLayout(p);
  l->addWidget(new QLabel(QStringLiteral("Доступные подключения"), p));
  l->addWidget(sgConList, 1);
  l->addLayout(buttons);
  connect(LinkAdd, &QPushButton::clicked, this, &TwndConnections::LinkAddClick);
  connect(LinkDel, &QPushButton::clicked, this, &TwndConnections::LinkDelClick);
  connect(btnConnect, &QPushButton::clicked, this, &TwndConnections::btnConnectClick);
  connect(btnDisconnect, &QPushButton::clicked, this, &TwndConnections::btnDisconnectClick);
  connect(sgConList, &QTableWidget::cellDoubleClicked, this, [this](int, int) { sgConListDblClick(); });
  return p;
}

// Redraws the connection grid from the table, row for row, so a grid row number is also a table
// index. The other connection handlers depend on this.
void TwndConnections::statTimerTimer() {
  const TableRead read;
  // The lock was not free in time: the grid keeps its former picture until the next tick.
  if (!read) return;
  const int n = m_table.count;
  // An empty table is shown as one blank row, and its icon has to be removed along with the texts.
  if (n == 0) {
    sgConList->setRowCount(1);
    for (int c = 0; c < 3; ++c) {
      setCell(sgConList, 0, c, QString());
      cell(sgConList, 0, c)->setIcon(QIcon());
    }
    return;
  }
  // The kinds are collected first because the labels are made from the whole list, not one record
  // at a time.
  std::vector<std::uint8_t> kinds;
  for (int i = 0; i < n; ++i) kinds.push_back(m_table.records[std::size_t(i)].kind);
  const std::vector<std::string> labels = connectionKindLabels(kinds);
  sgConList->setRowCount(n);
  for (int i = 0; i < n; ++i) {
    net::ConnectionRecord& r = m_table.records[std::size_t(i)];
    // An empty label marks a kind without a name here; its text is then left out too.
    const bool known = !labels[std::size_t(i)].empty();
    setCell(sgConList, i, 0, u(labels[std::size_t(i)]));
    setCell(sgConList, i, 1, known ? fromCp(r.text) : QString());
    // Set before the image is chosen, since connectionStatusImage takes this value as well as the
    // state.
    r.enabled = 1;
    const int image = sgConListDrawCell(i);
    // A negative image gives an empty icon, which also removes one left from an earlier tick.
    cell(sgConList, i, 2)->setIcon(image >= 0 ? m_statusImages[std::size_t(image)] : QIcon());
  }
}

int TwndConnections::sgConListDrawCell(int row) const {
  // statTimerTimer calls this while holding its own TableRead, so the connection lock has to be
  // one that the same thread can take again.
  const TableRead read;
  if (!read || row < 0 || row >= m_table.count) return -1;
  const net::ConnectionRecord& r = m_table.records[std::size_t(row)];
  return connectionStatusImage(r.enabled, r.state);
}

// Returns a pointer into the table itself, null without a selected record. The blank row of an
// empty table gives null too, as the count is 0. Removing a record moves the later ones down, so
// the pointer is not to be kept.
net::ConnectionRecord* TwndConnections::selectedConnection() {
  const int row = sgConList->currentRow();
  if (row < 0 || row >= m_table.count) return nullptr;
  return &m_table.records[std::size_t(row)];
}

void TwndConnections::ConTimerTimer() {
  const TableRead read;
  if (!read) return;
  const net::ConnectionRecord* r = selectedConnection();
  // 0xFF is passed as the state when nothing is selected. The connect and disconnect buttons need
  // a selected record in addition to what the function allows.
  const LinkButtons b = linkButtonsFor(m_table.count, r ? r->state : 0xFF);
  LinkDel->setEnabled(b.linkDel);
  btnConnect->setEnabled(b.connect && r);
  btnDisconnect->setEnabled(b.disconnect && r);
  LinkAdd->setEnabled(true);
}

// Gathers what can be offered for adding: the adapters found now, plus the kinds for which the
// options allow an offer. The names and kinds already in the table are passed along for the
// choice.
std::vector<net::ConnectionRecord> TwndConnections::linkCandidatesNow() const {
  std::vector<net::ConnectionRecord> found;
  // With the transport stopped no adapters are enumerated, and the list starts empty.
  if (net::IsNetStarted()) {
    net::EnumerateNetworkAdapters(found);  // adapters, then the phone-book entries
  }
  CandidateOptions o;
  // SOCKS5 and COM are offered if the hook that adds them exists; without it addLinks would skip
  // the candidate.
  o.offerSocks5 = bool(m_hooks.addSocks5);
  o.offerCom = bool(m_hooks.addCom);
  // The names are copied so that the lock is free again before the list is built and a message box
  // may open.
  std::vector<std::string> names;
  {
    net::ConnectionLock lock;
    for (int i = 0; i < m_table.count; ++i) {
      const auto& r = m_table.records[std::size_t(i)];
      names.push_back(r.linkName);
      o.comExists = o.comExists || r.kind == net::kLinkCom;
      o.simExists = o.simExists || r.kind == net::kLinkSimulated;
    }
  }
  std::size_t dropped = 0;
  auto out = linkCandidates(
      found, [&names](const std::string& n) { return std::find(names.begin(), names.end(), n) != names.end(); }, o,
      &dropped);
  if (dropped)
    m_dialogs.information(QStringLiteral("Доступные подключения"),
                          QStringLiteral("Показаны первые 255 подключений; ещё %1 не показано.").arg(dropped));
  return out;
}

void TwndConnections::LinkAddClick() {
  // Adding a link changes the configuration: administrators only, like deleting one.
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  m_dialogs.exec(*m_linksSelect);
}

// Adds the chosen links one by one. A full table ends the loop, and the links added before that
// stay; a refused hook or a failed add skips one candidate and goes on with the next.
void TwndConnections::addLinks(const std::vector<net::ConnectionRecord>& chosen) {
  // Taken by value, so whatever a hook writes into the candidate does not reach the caller's list.
  for (net::ConnectionRecord candidate : chosen) {
    if (m_table.count >= net::kMaxConnections) {
      m_dialogs.information(windowTitle(),
                            QStringLiteral("Таблица подключений заполнена: не более 255 подключений.\n"
                                           "Подключение \"%1\" не добавлено.")
                                .arg(fromCp(candidate.text)));
      return;
    }
    // The hooks run before the lock is taken, so the transport does not wait while they work.
    if (candidate.kind == net::kLinkSocks5 && (!m_hooks.addSocks5 || !m_hooks.addSocks5(candidate))) continue;
    if (candidate.kind == net::kLinkCom && (!m_hooks.addCom || !m_hooks.addCom(candidate))) continue;
    // Covers the adding and the opening of one candidate and is released before the next.
    net::ConnectionLock lock;
    int index = -1;
    if (net::IsNetStarted()) {
      index = net::AddConnection(candidate);
    } else {
      // With the transport stopped the record is appended here, unless its link name is already in
      // the table.
      bool taken = false;
      for (int i = 0; i < m_table.count; ++i) taken = taken || m_table.records[std::size_t(i)].linkName == candidate.linkName;
      if (!taken) {
        index = m_table.count;
        net::ConnectionRecord& r = m_table.records[std::size_t(index)];
        r = candidate;
        // A new record starts closed and without requests, whatever the candidate carried.
        r.state = net::kStateClosed;
        r.requestBits = 0;
        ++m_table.count;
      }
    }
    // Negative means that nothing was added, so there is no record to open.
    if (index < 0) continue;
    net::ConnectionRecord& added = m_table.records[std::size_t(index)];
    // An Ethernet link is opened straight away if the current level is at least operator. Other
    // kinds wait for the connect button.
    if (added.kind == net::kLinkEthernet && app::CurrentAccessLevel >= app::kAccessOperator) {
      added.enabled = 1;
      net::OpenConnection(added);
    }
  }
}

// Removes the selected link after a confirmation, then brings the grid in line with the table. The
// lock is taken after the question, so a box left open does not hold up the transport.
void TwndConnections::LinkDelClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  const int row = sgConList->currentRow();
  if (row < 0 || row >= m_table.count) return;
  const QString text = sgConList->item(row, 1) ? sgConList->item(row, 1)->text() : QString();
  if (!m_dialogs.confirm(QStringLiteral("Удалить соединение ?"), text)) return;
  net::LockConnections();
  {
    // The notice lasts to the end of this block and is gone before the lock is released.
    app::PopupMessageGuard wait(this, QStringLiteral("Пожалуйста подождите...\nПроизводится удаление подключения"));
    // The row is checked again because the table may have become shorter while the question was
    // open.
    if (row < m_table.count) {
      // A copy, because the hook below still needs the record after it has left the table.
      const net::ConnectionRecord removed = m_table.records[std::size_t(row)];
      if (net::IsNetStarted()) {
        net::RemoveConnection(removed.linkName);
      } else {
        // Closes the gap by moving the later records down. With four records and row 1, records 2
        // and 3 move to 1 and 2, slot 3 is emptied and the count becomes 3.
        for (int k = row + 1; k < m_table.count; ++k)
          m_table.records[std::size_t(k - 1)] = std::move(m_table.records[std::size_t(k)]);
        m_table.records[std::size_t(m_table.count - 1)] = net::ConnectionRecord{};
        --m_table.count;
      }
      if ((removed.kind == net::kLinkSocks5 || removed.kind == net::kLinkCom) && m_hooks.connectionRemoved)
        m_hooks.connectionRemoved(removed);
      // The last row is blanked rather than deleted, so the grid keeps its single blank row. The
      // redraw at the end removes its icon.
      if (m_table.count == 0) {
        for (int c = 0; c < 3; ++c) setCell(sgConList, 0, c, QString());
      } else {
        app::GridDeleteRow(sgConList, row);
      }
    }
  }
  net::UnlockConnections();
  statTimerTimer();
}

// Opening and closing a link needs the operator level, a lower demand than the administrator level
// for adding or deleting one.
void TwndConnections::btnConnectClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (net::ConnectionRecord* r = selectedConnection()) net::OpenConnection(*r);
}

void TwndConnections::btnDisconnectClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  net::ConnectionRecord* r = selectedConnection();
  if (!r) return;
  // The notice stays up until CloseConnection has returned and the function ends.
  app::PopupMessageGuard wait(this, QStringLiteral("Пожалуйста подождите...\nПроизводится завершение соединения"));
  net::CloseConnection(*r);
}

void TwndConnections::sgConListDblClick() {
  net::ConnectionRecord* r = selectedConnection();
  if (!r) return;
  // These two kinds have their own details behind a hook; without the hook the double click does
  // nothing.
  if (r->kind == net::kLinkSocks5 || r->kind == net::kLinkCom) {
    if (m_hooks.showKindDetails) m_hooks.showKindDetails(*r);
    return;
  }
  const auto rows = connectionInfoRows(*r);
  // A record with no information rows opens no window.
  if (rows.empty()) return;
  m_adapterInfo->setRows(rows);
  m_dialogs.exec(*m_adapterInfo);
}

// ---- local devices ----

QWidget* TwndConnections::buildLocalPage() {
  QWidget* p = page("pnlLocal");
  tabLocalDev = makeGrid(p, "tabLocalDev", {51, 151, 129, 95, 95, 91},
                         {QStringLiteral("      N"), QStringLiteral("        Тип устройства"),
                          QStringLiteral("          MAC адрес"), QStringLiteral("       IP адрес"),
                          QStringLiteral("       Шлюз"), QStringLiteral(" Маска подсети")});
  btnRefresh = button(p, "btnRefresh", QStringLiteral("Обновить список"));
  auto* l = new QVBoxLayout(p);
  l->addWidget(new QLabel(QStringLiteral("Устройства в локальной сети"), p));
  l->addWidget(tabLocalDev, 1);
  l->addWidget(btnRefresh, 0, Qt::AlignLeft);
  connect(btnRefresh, &QPushButton::clicked, this, &TwndConnections::btnRefreshClick);
  connect(tabLocalDev, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
    m_localCol = col;
    // The row is kept counting from 1. Qt reports -1 when there is no current cell, which becomes
    // 0 and fails the range check in tabLocalDevDblClick.
    m_localRow = row + 1;
  });
  connect(tabLocalDev, &QTableWidget::cellDoubleClicked, this, [this](int, int) { tabLocalDevDblClick(); });
  return p;
}

void TwndConnections::btnRefreshClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  SearchLocalDevices();
}

// Runs a complete new search: clears the old results, lets the modal dialog collect answers into
// the shared host table, then copies the table into m_localDevices. The grid and the device dialog
// work on that copy and need no host lock.
void TwndConnections::SearchLocalDevices() {
  m_localDevices.clear();
  tabLocalDev->setRowCount(0);
  m_localRow = m_localCol = -1;
  // Emptied before the dialog starts, so that devices which no longer answer do not appear again.
  net::ClearLocalHosts();
  m_dialogs.exec(*m_ethFind);
  {
    net::HostTables& h = net::hostTables();
    net::LockLocalHosts();
    int met = 0;
    // Used slots may lie anywhere in the table, so the loop passes over gaps and stops once it has
    // met localCount of them. With two hosts in slots 0 and 5 it ends after slot 5.
    for (std::size_t i = 0; i < net::kMaxHosts && met < h.localCount; ++i) {
      const net::local_host_t& e = h.local[i];
      if (!e.used) continue;
      ++met;
      // An entry with type code 0 counts as met but is not listed.
      if (e.typeCode != 0) m_localDevices.push_back(e);
    }
    net::UnlockLocalHosts();
  }
  fillLocalRows(true);
}

void TwndConnections::FillLocalDeviceGrid() { fillLocalRows(false); }

// Draws the grid from m_localDevices. The flag goes to the model text alone: true straight after a
// search, false on a redraw from the device dialog.
void TwndConnections::fillLocalRows(bool inSearch) {
  tabLocalDev->setRowCount(int(m_localDevices.size()));
  for (int r = 0; r < int(m_localDevices.size()); ++r) {
    const net::local_host_t& e = m_localDevices[std::size_t(r)];
    const auto& m = e.mac;
    setCell(tabLocalDev, r, 0, QString::number(r + 1));
    setCell(tabLocalDev, r, 1, u(localDeviceModelText(e.typeCode, e.hwVersion, e.swVersion, inSearch)));
    setCell(tabLocalDev, r, 2, QString::asprintf(" %02X:%02X:%02X:%02X:%02X:%02X", m[0], m[1], m[2], m[3], m[4], m[5]));
    setCell(tabLocalDev, r, 3, QStringLiteral(" ") + connIp4(e.ip));
    setCell(tabLocalDev, r, 4, QStringLiteral(" ") + connIp4(e.gateway));
    setCell(tabLocalDev, r, 5, QStringLiteral(" ") + connIp4(e.mask));
  }
}

void TwndConnections::tabLocalDevDblClick() {
  // The remembered row may outlast the list, since FormClose empties the devices without resetting
  // it; the check against the size covers that.
  if (m_localRow < 1 || m_localRow > int(m_localDevices.size())) return;
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  // The dialog gets a pointer into the vector, so the vector must not grow or be cleared while the
  // dialog runs. The redraw it calls back for reads the list without changing it.
  m_tuneEthDev->setEntry(&m_localDevices[std::size_t(m_localRow - 1)]);
  m_dialogs.exec(*m_tuneEthDev);
  // Taken back at once, because the next search or close would leave the pointer dangling.
  m_tuneEthDev->setEntry(nullptr);
}

// ---- remote hosts ----

QWidget* TwndConnections::buildRemoteHostsPage() {
  QWidget* p = page("pnlRHosts");
  sgRemoteHost = makeGrid(p, "sgRemoteHost", {40, 120, 120, 120},
                          {QStringLiteral(" № "), QStringLiteral(" Внешний IP адрес "), QStringLiteral(" Шлюз "),
                           QStringLiteral(" Маска подсети ")});
  sgRemoteHost->setRowCount(1);
  for (int c = 0; c < 4; ++c) app::GridFitColumn(sgRemoteHost, c);
  btnAddHost = button(p, "btnAddHost", QStringLiteral("Добавить"));
  btnRemoveHost = button(p, "btnRemoveHost", QStringLiteral("Удалить"));
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(btnAddHost);
  buttons->addWidget(btnRemoveHost);
  buttons->addStretch(1);
  auto* l = new QVBoxLayout(p);
  l->addWidget(new QLabel(QStringLiteral("Удаленные хосты"), p));
  l->addWidget(sgRemoteHost, 1);
  l->addLayout(buttons);
  connect(btnAddHost, &QPushButton::clicked, this, &TwndConnections::btnAddHostClick);
  connect(btnRemoveHost, &QPushButton::clicked, this, &TwndConnections::btnRemoveHostClick);
  connect(sgRemoteHost, &QTableWidget::currentCellChanged, this, [this](int row, int col, int, int) {
    m_rhostCol = col;
    // Counts from 1 as in the local device grid; 0 means that no row is current.
    m_rhostRow = row + 1;
  });
  connect(sgRemoteHost, &QTableWidget::cellDoubleClicked, this, [this](int, int) { sgRemoteHostDblClick(); });
  return p;
}

// Copies the records under their mutex and draws from the copy. Without hosts one blank row
// remains, matching what btnRemoveHostClick leaves.
void TwndConnections::FillRemoteHostGrid() {
  std::vector<net::RhostRecord> records;
  {
    std::lock_guard g(m_remoteHosts.lock);
    records = m_remoteHosts.records;
  }
  if (records.empty()) {
    sgRemoteHost->setRowCount(1);
    for (int c = 0; c < 4; ++c) setCell(sgRemoteHost, 0, c, QString());
  } else {
    sgRemoteHost->setRowCount(int(records.size()));
    for (int r = 0; r < int(records.size()); ++r) {
      const auto& h = records[std::size_t(r)];
      setCell(sgRemoteHost, r, 0, QString::number(r + 1));
      setCell(sgRemoteHost, r, 1, connIp4(h.externalIp));
      setCell(sgRemoteHost, r, 2, connIp4(h.gateway) + QStringLiteral(" "));
      setCell(sgRemoteHost, r, 3, connIp4(h.mask));
    }
  }
  for (int c = 0; c < 4; ++c) app::GridFitColumn(sgRemoteHost, c);
}

// The grid row of the host just edited: its number and the dialog's texts as typed.
void TwndConnections::showRemoteHostRow(int row) {
  // `row` counts from 1, so the grid row is one less. The row has to exist already.
  setCell(sgRemoteHost, row - 1, 0, QString::number(row));
  setCell(sgRemoteHost, row - 1, 1, m_rhost->eIPext->text());
  setCell(sgRemoteHost, row - 1, 2, m_rhost->eGateway->text());
  setCell(sgRemoteHost, row - 1, 3, m_rhost->eNetMask->text());
  for (int c = 0; c < 4; ++c) app::GridFitColumn(sgRemoteHost, c);
}

void TwndConnections::btnAddHostClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  std::size_t count = 0;
  {
    std::lock_guard g(m_remoteHosts.lock);
    count = m_remoteHosts.records.size();
  }
  // Checked before the dialog opens, so the user does not fill in a host that cannot be stored.
  if (count >= net::kMaxRhostRecords) {
    m_dialogs.information(windowTitle(), QStringLiteral("Таблица удаленных хостов заполнена: не более 1000 хостов."));
    return;
  }
  // Points at the row the new host would get: with three hosts stored it is 4.
  m_rhostRow = count > 0 ? int(count) + 1 : 1;
  m_rhostAdding = true;
  // The dialog is reused, so the record of the host edited last has to be cleared.
  m_rhost->record = {};
  const int result = m_dialogs.exec(*m_rhost);
  if (result == QDialog::Accepted) {
    int row = 0;
    {
      std::lock_guard g(m_remoteHosts.lock);
      m_remoteHosts.records.push_back(m_rhost->record);
      // Taken under the same lock as the append, so it is the number of the host just added.
      row = int(m_remoteHosts.records.size());
    }
    // The first host takes over the blank row; later ones need a new row.
    if (row > sgRemoteHost->rowCount()) sgRemoteHost->setRowCount(row);
    showRemoteHostRow(row);
  }
  m_rhostAdding = false;
}

// Edits a copy of the host in the dialog and writes it back on OK. A blank cell or a row outside
// the records does nothing, and neither case reaches the access check.
void TwndConnections::sgRemoteHostDblClick() {
  // A local copy, so that a change of the current cell during the dialog cannot redirect the write
  // to another host.
  const int row = m_rhostRow;
  std::size_t count = 0;
  {
    std::lock_guard g(m_remoteHosts.lock);
    count = m_remoteHosts.records.size();
  }
  if (row < 1 || row > int(count) || m_rhostCol < 0) return;
  const QTableWidgetItem* it = sgRemoteHost->item(row - 1, m_rhostCol);
  if (!it || it->text().isEmpty()) return;
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  {
    std::lock_guard g(m_remoteHosts.lock);
    m_rhost->record = m_remoteHosts.records[std::size_t(row - 1)];
  }
  if (m_dialogs.exec(*m_rhost) == QDialog::Accepted) {
    {
      std::lock_guard g(m_remoteHosts.lock);
      // The size is tested again, as the mutex was free while the dialog was open and the list may
      // have become shorter.
      if (row <= int(m_remoteHosts.records.size())) m_remoteHosts.records[std::size_t(row - 1)] = m_rhost->record;
    }
    showRemoteHostRow(row);
  }
}

// Removes the host at once, without a question; the file follows when the window closes.
void TwndConnections::btnRemoveHostClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) return;
  const int row = m_rhostRow;
  {
    std::lock_guard g(m_remoteHosts.lock);
    auto& v = m_remoteHosts.records;
    if (v.empty() || row < 1 || row > int(v.size())) return;
    v.erase(v.begin() + (row - 1));
  }
  // A grid with a single row is blanked, which keeps the blank row that stands for an empty list.
  if (sgRemoteHost->rowCount() <= 1) {
    for (int c = 0; c < 4; ++c) setCell(sgRemoteHost, 0, c, QString());
  } else {
    app::GridDeleteRow(sgRemoteHost, row - 1);
  }
  for (int c = 0; c < 4; ++c) app::GridFitColumn(sgRemoteHost, c);
}

// ---- option pages ----

QWidget* TwndConnections::stepButtons(const char* name, StepField field, QLineEdit* target) {
  auto* w = new QWidget;
  w->setObjectName(QString::fromLatin1(name));
  auto* l = new QVBoxLayout(w);
  l->setContentsMargins(0, 0, 0, 0);
  l->setSpacing(0);
  auto* up = new QToolButton(w);
  up->setObjectName(QString::fromLatin1(name) + QStringLiteral("Up"));
  up->setArrowType(Qt::UpArrow);
  auto* down = new QToolButton(w);
  down->setObjectName(QString::fromLatin1(name) + QStringLiteral("Down"));
  down->setArrowType(Qt::DownArrow);
  for (QToolButton* b : {up, down}) b->setFixedSize(18, 12);
  l->addWidget(up);
  l->addWidget(down);
  connect(up, &QToolButton::clicked, this, [this, field, target] { step(field, target, true); });
  connect(down, &QToolButton::clicked, this, [this, field, target] { step(field, target, false); });
  return w;
}

void TwndConnections::step(StepField field, QLineEdit* target, bool up) {
  // The step goes from text to text: stepField gets whatever is typed at the moment and returns
  // the new text.
  target->setText(u(stepField(field, target->text().toStdString(), up)));
}

QWidget* TwndConnections::buildGeneralPage() {
  QWidget* p = page("pnlGeneral");
  chkRunMin = check(p, "chkRunMin", QStringLiteral("Запускать свернутым"));
  chkMinToTray = check(p, "chkMinToTray", QStringLiteral("Сворачивать в трей"));
  chk_sev_copy = check(p, "chk_sev_copy", QStringLiteral("Разрешать запуск нескольких копий программы"));
  auto* l = new QVBoxLayout(p);
  for (QCheckBox* c : {chkRunMin, chkMinToTray, chk_sev_copy}) l->addWidget(c);
  l->addStretch(1);
  return p;
}

QWidget* TwndConnections::buildTimersPage() {
  QWidget* p = page("pnlTimers");
  eTimerState = connEdit(p, "eTimerState");
  eTime1 = connEdit(p, "eTime1");
  eTime2 = connEdit(p, "eTime2");
  btnDefaulTime = button(p, "btnDefaulTime", QStringLiteral("Сброс"));
  auto* f = new QGridLayout;
  const std::pair<const char*, const char*> labels[] = {{"Интервал опроса устройств (мс)", "sbTimerState"},
                                                        {"Время ожидания подключения (с)", "sbTime1"},
                                                        {"Время ожидания ответа (с)", "sbTime2"}};
  // Runs in step with the labels above: the loop index joins label, edit and step buttons. The
  // first row uses the TimerState rule, the other two share Time.
  QLineEdit* edits[] = {eTimerState, eTime1, eTime2};
  for (int i = 0; i < 3; ++i) {
    f->addWidget(new QLabel(u(labels[i].first), p), i, 0);
    f->addWidget(edits[i], i, 1);
    f->addWidget(stepButtons(labels[i].second, i == 0 ? StepField::TimerState : StepField::Time, edits[i]), i, 2);
  }
  auto* l = new QVBoxLayout(p);
  l->addLayout(f);
  l->addWidget(btnDefaulTime, 0, Qt::AlignLeft);
  l->addStretch(1);
  connect(btnDefaulTime, &QPushButton::clicked, this, &TwndConnections::btnDefaulTimeClick);
  return p;
}

// Puts the defaults into the edits alone; the running timers change when btnOKClick applies them.
void TwndConnections::btnDefaulTimeClick() {
  eTimerState->setText(QStringLiteral("200"));
  eTime1->setText(QStringLiteral("60"));
  eTime2->setText(QStringLiteral("30"));
}

QWidget* TwndConnections::buildKnetPage() {
  QWidget* p = page("pnlKNET");
  Edit3 = connEdit(p, "Edit3");
  Edit4 = connEdit(p, "Edit4");
  CheckBox2 = check(p, "CheckBox2", QStringLiteral("Ускоренная загрузка маршрутных таблиц"));
  fix_KnetId = check(p, "fix_KnetId", QStringLiteral("Фиксировать идентификатор сеанса KNET"));
  chkNatSupport = check(p, "chkNatSupport", QStringLiteral("Поддержка NAT для удаленных хостов"));
  Button4 = button(p, "Button4", QStringLiteral("Сброс"));
  auto* f = new QGridLayout;
  f->addWidget(new QLabel(QStringLiteral("Время удержания сеанса (с)"), p), 0, 0);
  f->addWidget(Edit3, 0, 1);
  f->addWidget(stepButtons("CSpinButton3", StepField::KeepAlive, Edit3), 0, 2);
  f->addWidget(new QLabel(QStringLiteral("Количество повторов"), p), 1, 0);
  f->addWidget(Edit4, 1, 1);
  f->addWidget(stepButtons("CSpinButton4", StepField::ReplyNum, Edit4), 1, 2);
  auto* l = new QVBoxLayout(p);
  l->addLayout(f);
  for (QCheckBox* c : {CheckBox2, fix_KnetId, chkNatSupport}) l->addWidget(c);
  l->addWidget(Button4, 0, Qt::AlignLeft);
  l->addStretch(1);
  connect(Button4, &QPushButton::clicked, this, &TwndConnections::Button4Click);
  return p;
}

// Resets the two numbers and the quick route loading; the other two boxes on the page keep their
// state.
void TwndConnections::Button4Click() {
  Edit3->setText(QStringLiteral("40"));
  Edit4->setText(QStringLiteral("3"));
  CheckBox2->setChecked(true);
}

QWidget* TwndConnections::buildEventColoursPage() {
  QWidget* p = page("pnlEventCol");
  auto* box = new QGroupBox(QStringLiteral(" Вид "), p);
  auto* g = new QGridLayout(box);
  g->addWidget(new QLabel(QStringLiteral("Фон"), box), 0, 1);
  g->addWidget(new QLabel(QStringLiteral("Текст"), box), 0, 2);
  for (int r = 0; r < 7; ++r) {
    const ColourRow& row = kColourRows[r];
    g->addWidget(new QLabel(u(row.label), box), r + 1, 0);
    for (int k = 0; k < 2; ++k) {
      auto* panel = button(box, k == 0 ? row.bg : row.text, QString());
      panel->setFixedSize(40, 18);
      colorPanels[std::size_t(2 * r + k)] = panel;
      g->addWidget(panel, r + 1, 1 + k);
      // Captured by value as the panel's number: row 3 and the text column, k = 1, give 7.
      // pbgColorClick and FormShow count the same way.
      const int index = 2 * r + k;
      connect(panel, &QPushButton::clicked, this, [this, index] { pbgColorClick(index); });
    }
    auto* sample = new QLabel(u(row.caption), box);
    sample->setObjectName(QString::fromLatin1(row.sample));
    // A label does not paint its own background by default; without this the palette's window
    // colour would not show.
    sample->setAutoFillBackground(true);
    sample->setMinimumWidth(120);
    colorSamples[std::size_t(r)] = sample;
    g->addWidget(sample, r + 1, 3);
  }
  btnColorDefault = button(p, "btnColorDefault", QStringLiteral("Сброс"));
  chkFastAlarmEn = check(p, "chkFastAlarmEn", QStringLiteral("Фиксировать кратковременные аварии"));
  auto* l = new QVBoxLayout(p);
  l->addWidget(box);
  l->addWidget(btnColorDefault, 0, Qt::AlignLeft);
  l->addWidget(chkFastAlarmEn);
  l->addStretch(1);
  connect(btnColorDefault, &QPushButton::clicked, this, &TwndConnections::btnColorDefaultClick);
  return p;
}

void TwndConnections::pbgColorClick(int index) {
  // Seven rows of two panels give the numbers 0..13.
  if (index < 0 || index >= 14) return;
  QPushButton* panel = colorPanels[std::size_t(index)];
  const QColor c = m_dialogs.pickColor(this, app::tcolorToQColor(panelColor(panel)));
  // The picker was cancelled: the panel keeps its colour.
  if (!c.isValid()) return;
  setPanelColor(panel, app::qcolorToTColor(c));
  RefreshColourPreview();
}

// Changes the panels and samples; the colour table in the settings waits for btnOKClick.
void TwndConnections::btnColorDefaultClick() {
  for (int r = 0; r < 7; ++r) {
    const auto& d = app::kDefaultEventColors[std::size_t(kColourRows[r].kind)];
    setPanelColor(colorPanels[std::size_t(2 * r)], d.background);
    setPanelColor(colorPanels[std::size_t(2 * r + 1)], d.text);
  }
  RefreshColourPreview();
}

// The samples take their colours from the panels and not from the settings, so a choice is seen
// before it is applied.
void TwndConnections::RefreshColourPreview() {
  for (int r = 0; r < 7; ++r) {
    QLabel* s = colorSamples[std::size_t(r)];
    QPalette pal = s->palette();
    pal.setColor(QPalette::Window, app::tcolorToQColor(panelColor(colorPanels[std::size_t(2 * r)])));
    pal.setColor(QPalette::WindowText, app::tcolorToQColor(panelColor(colorPanels[std::size_t(2 * r + 1)])));
    s->setPalette(pal);
  }
}

// ---- notification page ----

QWidget* TwndConnections::buildNotifyPage() {
  QWidget* p = page("pnlNotify");
  auto* ack = new QGroupBox(QStringLiteral(" Настройка квитирования событий "), p);
  chkEventAck = check(ack, "chkEventAck", QStringLiteral("Включить квитирование событий"));
  chkAckSound = check(ack, "chkAckSound", QStringLiteral("Звуковая сигнализация"));
  pnlSound = page("pnlSound");
  // Made like a page but placed inside the group box, so that the path controls can be hidden as
  // one.
  pnlSound->setParent(ack);
  edtAckSoundPath = connEdit(pnlSound, "edtAckSoundPath");
  btnSoundOpen = button(pnlSound, "btnSoundOpen", QStringLiteral("Обзор"));
  btnAckSoundTest = button(pnlSound, "btnAckSoundTest", QStringLiteral("Прослушать"));
  {
    auto* l = new QHBoxLayout(pnlSound);
    l->setContentsMargins(0, 0, 0, 0);
    l->addWidget(edtAckSoundPath, 1);
    l->addWidget(btnSoundOpen);
    l->addWidget(btnAckSoundTest);
    auto* al = new QVBoxLayout(ack);
    al->addWidget(chkEventAck);
    al->addWidget(chkAckSound);
    al->addWidget(pnlSound);
  }

  auto* sound = new QGroupBox(QStringLiteral(" Настройка звукового оповещения "), p);
  edtSoundRetry = connEdit(sound, "edtSoundRetry", 3);
  sgSounds = makeGrid(sound, "sgSounds", {30, 120, 120, 120, 120, 120},
                      {QStringLiteral("№"), QStringLiteral("Блок"), QStringLiteral("Норма"),
                       QStringLiteral("Предупреждение"), QStringLiteral("Авария"), QStringLiteral("Нет связи")});
  // Replaces the row selection set by makeGrid, because a sound belongs to one state of a device,
  // that is, to one cell.
  sgSounds->setSelectionBehavior(QAbstractItemView::SelectItems);
  sgSounds->verticalHeader()->setDefaultSectionSize(20);
  sgSounds->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  sgSounds->setRowCount(1);
  pnlSoundCfg = page("pnlSoundCfg");
  pnlSoundCfg->setParent(sound);
  lblName = new QLabel(pnlSoundCfg);
  lblName->setObjectName(QStringLiteral("lblName"));
  QFont bold = lblName->font();
  bold.setBold(true);
  lblName->setFont(bold);
  chkSoundOn = check(pnlSoundCfg, "chkSoundOn", QStringLiteral("Включить"));
  chkSoundOn->setToolTip(QStringLiteral("Включить сигнал"));
  edtSoundPath = connEdit(pnlSoundCfg, "edtSoundPath");
  btnLoad = button(pnlSoundCfg, "btnLoad", QStringLiteral("Обзор"));
  btnSoundTest = button(pnlSoundCfg, "btnSoundTest", QStringLiteral("Прослушать"));
  btnApplyAll = button(pnlSoundCfg, "btnApplyAll", QStringLiteral("Применить к для всех блоков"));
  {
    auto* row = new QHBoxLayout;
    row->addWidget(edtSoundPath, 1);
    row->addWidget(btnLoad);
    row->addWidget(btnSoundTest);
    auto* cl = new QVBoxLayout(pnlSoundCfg);
    cl->setContentsMargins(0, 0, 0, 0);
    cl->addWidget(lblName);
    cl->addWidget(chkSoundOn);
    cl->addLayout(row);
    cl->addWidget(btnApplyAll, 0, Qt::AlignLeft);
    // Stays hidden until a state cell of a listed device is pressed.
    pnlSoundCfg->hide();
    auto* retry = new QHBoxLayout;
    retry->addWidget(new QLabel(QStringLiteral("Время повтора сигнала (с)"), sound));
    retry->addWidget(edtSoundRetry);
    retry->addWidget(stepButtons("sbRetrySound", StepField::SoundRetry, edtSoundRetry));
    retry->addStretch(1);
    auto* sl = new QVBoxLayout(sound);
    sl->addLayout(retry);
    sl->addWidget(sgSounds, 1);
    sl->addWidget(pnlSoundCfg);
  }

  auto* tray = new QGroupBox(QStringLiteral(" Индикация в системном лотке "), p);
  chkTrayBlink = check(tray, "chkTrayBlink", QStringLiteral("Мигать значком при аварии или предаварии"));
  edtBlinkRetry = connEdit(tray, "edtBlinkRetry", 3);
  // The user changes the period with the step buttons; setText still works on a read-only edit.
  edtBlinkRetry->setReadOnly(true);
  chkToolTip = check(tray, "chkToolTip", QStringLiteral("Показывать всплывающие сообщения"));
  edtTipTime = connEdit(tray, "edtTipTime", 3);
  {
    auto* g = new QGridLayout(tray);
    g->addWidget(chkTrayBlink, 0, 0);
    g->addWidget(new QLabel(QStringLiteral("Период (мс)"), tray), 0, 1);
    g->addWidget(edtBlinkRetry, 0, 2);
    g->addWidget(stepButtons("spbBlink", StepField::BlinkMs, edtBlinkRetry), 0, 3);
    g->addWidget(chkToolTip, 1, 0);
    g->addWidget(new QLabel(QStringLiteral("Длительность показа (10...30 с)"), tray), 1, 1);
    g->addWidget(edtTipTime, 1, 2);
    g->addWidget(stepButtons("sbTipTime", StepField::TipTime, edtTipTime), 1, 3);
  }
  auto* l = new QVBoxLayout(p);
  l->addWidget(ack);
  l->addWidget(sound, 1);
  l->addWidget(tray);

  connect(chkEventAck, &QCheckBox::clicked, this, &TwndConnections::chkEventAckClick);
  connect(chkAckSound, &QCheckBox::clicked, this, &TwndConnections::chkEventAckClick);
  connect(btnSoundOpen, &QPushButton::clicked, this, [this] { btnLoadClick(true); });
  connect(btnLoad, &QPushButton::clicked, this, [this] { btnLoadClick(false); });
  connect(btnAckSoundTest, &QPushButton::clicked, this, [this] { btnSoundTestClick(true); });
  connect(btnSoundTest, &QPushButton::clicked, this, [this] { btnSoundTestClick(false); });
  connect(btnApplyAll, &QPushButton::clicked, this, &TwndConnections::btnApplyAllClick);
  connect(chkSoundOn, &QCheckBox::clicked, this, &TwndConnections::chkSoundOnClick);
  // The sound handlers count rows from 1, so Qt's row is raised by one here.
  connect(sgSounds, &QTableWidget::cellPressed, this, [this](int row, int col) { sgSoundsMouseDown(row + 1, col); });
  return p;
}

// The sound box can be used while acknowledgement is on, and the path controls need both boxes
// checked. The sound box keeps its check mark while disabled.
void TwndConnections::chkEventAckClick() {
  chkAckSound->setEnabled(chkEventAck->isChecked());
  pnlSound->setVisible(chkEventAck->isChecked() && chkAckSound->isChecked());
}

void TwndConnections::FillSoundGrid() {
  pnlSoundCfg->hide();
  const std::vector<app::SoundGridRow> rows = app::soundGridRows(m_devices);
  // At least one row remains, so that row 0 exists as the "no device" row.
  sgSounds->setRowCount(std::max<int>(1, int(rows.size())));
  // Clears the first row before filling: with no devices nothing below would overwrite its old
  // texts and markers.
  for (int c = 0; c < 6; ++c) {
    setCell(sgSounds, 0, c, QString());
    cell(sgSounds, 0, c)->setData(kMarkerRole, 0);
  }
  for (int r = 0; r < int(rows.size()); ++r) {
    const app::SoundGridRow& row = rows[std::size_t(r)];
    setCell(sgSounds, r, 0, QString::number(r + 1));
    // The marker means two things by column: in column 0 it is the device index, 0 for none; in
    // columns 2..5 it is 1 when the sound is on.
    cell(sgSounds, r, 0)->setData(kMarkerRole, int(row.deviceIndex));
    setCell(sgSounds, r, 1, fromCp(row.name));
    for (int c = 0; c < 4; ++c) {
      setCell(sgSounds, r, 2 + c, fromCp(row.cells[std::size_t(c)].path));
      cell(sgSounds, r, 2 + c)->setData(kMarkerRole, row.cells[std::size_t(c)].on ? 1 : 0);
    }
  }
  // Painted after the markers are set, because the colour of a state cell depends on them.
  for (int r = 0; r < sgSounds->rowCount(); ++r)
    for (int c = 0; c < 6; ++c) paintSoundCell(r + 1, c);
  // The device names whole: the block column at least its 120 pixels, wider where a name needs it.
  app::GridFitColumn(sgSounds, 1, 120);
  // The state columns keep their 120 pixels, wider where the font in use needs it for the header.
  app::GridWidenColumnsToHeader(sgSounds);
  // The rows may now belong to other devices, so the former selection no longer applies.
  m_soundCol = m_soundRow = -1;
}

void TwndConnections::paintSoundCell(int row, int column) {
  if (row < 1 || row > sgSounds->rowCount() || column < 0 || column > 5) return;
  QTableWidgetItem* it = cell(sgSounds, row - 1, column);
  if (column == 0) {
    it->setBackground(palette().color(QPalette::Button));
    return;
  }
  // The first two columns are left out, as a marker there does not mean that a sound is on.
  const bool on = column >= 2 && it->data(kMarkerRole).toInt() != 0;
  if (!on) {
    it->setBackground(palette().color(QPalette::Base));
    it->setForeground(palette().color(QPalette::Text));
    return;
  }
  static constexpr app::EventColorKind kinds[4] = {app::EventColorKind::Work, app::EventColorKind::Warning,
                                                   app::EventColorKind::Alarm, app::EventColorKind::Offline};
  // Column 4 less 2 picks the alarm colours. They come from the applied settings, not from panels
  // changed on the colour page and still unsaved.
  const auto& pair = app::settings().eventColorTable[std::size_t(kinds[column - 2])];
  it->setBackground(app::tcolorToQColor(pair.background));
  it->setForeground(app::tcolorToQColor(pair.text));
}

// Remembers the pressed cell and loads its sound into the panel below the grid, which
// chkSoundOnClick, btnLoadClick and btnApplyAllClick then work with.
void TwndConnections::sgSoundsMouseDown(int row, int column) {
  if (row < 1 || row > sgSounds->rowCount() || column < 0 || column > 5) return;
  m_soundCol = column;
  m_soundRow = row;
  if (cell(sgSounds, 0, 0)->data(kMarkerRole).toInt() == 0) return;  // no device listed
  if (column >= 2) {
    lblName->setText(u(kSoundPanelTitles[column - 2]));
    pnlSoundCfg->show();
  } else {
    pnlSoundCfg->hide();
  }
  QTableWidgetItem* it = cell(sgSounds, row - 1, column);
  // setChecked raises no `clicked`, so loading the panel does not write back into the grid.
  chkSoundOn->setChecked(it->data(kMarkerRole).toInt() != 0);
  edtSoundPath->setText(it->text());
}

void TwndConnections::chkSoundOnClick() {
  // Column 0 has to be kept out: its marker is the device index and would be overwritten with 0 or
  // 1.
  if (m_soundRow < 1 || m_soundCol < 2) return;
  cell(sgSounds, m_soundRow - 1, m_soundCol)->setData(kMarkerRole, chkSoundOn->isChecked() ? 1 : 0);
  paintSoundCell(m_soundRow, m_soundCol);
}

void TwndConnections::btnLoadClick(bool ackSound) {
  const QString file = m_dialogs.openSoundFile(this);
  // Cancelled: neither path changes.
  if (file.isEmpty()) return;
  if (ackSound) {
    edtAckSoundPath->setText(file);
    return;
  }
  edtSoundPath->setText(file);
  // The grid is what gets saved, so the path has to be copied into the selected cell. Its on/off
  // marker stays as it is.
  if (m_soundRow >= 1 && m_soundCol >= 2) setCell(sgSounds, m_soundRow - 1, m_soundCol, file);
}

void TwndConnections::btnSoundTestClick(bool ackSound) {
  // Takes the path from the edit, so a file can be heard before it is applied. An empty path plays
  // nothing.
  const QString path = (ackSound ? edtAckSoundPath : edtSoundPath)->text();
  if (!path.isEmpty()) platform::soundPlayer().playAsync(path.toStdString());
}

// Copies the panel's path and on/off state to the selected state column of each row; the other
// states are not touched.
void TwndConnections::btnApplyAllClick() {
  if (m_soundCol < 2 || m_soundCol > 5) return;
  for (int r = 1; r <= sgSounds->rowCount(); ++r) {
    QTableWidgetItem* it = cell(sgSounds, r - 1, m_soundCol);
    it->setData(kMarkerRole, chkSoundOn->isChecked() ? 1 : 0);
    it->setText(edtSoundPath->text());
    paintSoundCell(r, m_soundCol);
  }
}

// Turns the grid back into table rows for saving. Paths are converted with toCp, the reverse of
// the fromCp in FillSoundGrid; the device name is not filled in, since deviceIndex identifies the
// row.
std::vector<app::SoundGridRow> TwndConnections::soundGridRowsShown() const {
  std::vector<app::SoundGridRow> rows;
  for (int r = 0; r < sgSounds->rowCount(); ++r) {
    const QTableWidgetItem* id = sgSounds->item(r, 0);
    const int index = id ? id->data(kMarkerRole).toInt() : 0;
    // Leaves out the blank row and an index that would not fit 16 bits. If the notification page
    // was not opened in this showing, the result is empty.
    if (index <= 0 || index > 0xFFFF) continue;
    app::SoundGridRow row;
    row.deviceIndex = std::uint16_t(index);
    for (int c = 0; c < 4; ++c) {
      const QTableWidgetItem* it = sgSounds->item(r, 2 + c);
      row.cells[std::size_t(c)] = {it && it->data(kMarkerRole).toInt() != 0, it ? toCp(it->text()) : std::string()};
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// ---- apply ----

void TwndConnections::btnOKClick() {
  if (!app::CheckAccessLevel(app::kAccessAdmin)) {
    done(QDialog::Accepted);  // "Применить" closes the window also when the apply is refused
    return;
  }
  // The number texts are collected first and converted together, before a setting is touched, so
  // one bad number cannot leave half of the options applied.
  OptionTexts t;
  t.timerState = eTimerState->text().toStdString();
  t.time1 = eTime1->text().toStdString();
  t.time2 = eTime2->text().toStdString();
  t.keepAlive = Edit3->text().toStdString();
  t.replyNum = Edit4->text().toStdString();
  t.soundRetry = edtSoundRetry->text().toStdString();
  t.tipTime = edtTipTime->text().toStdString();
  t.blinkMs = edtBlinkRetry->text().toStdString();
  const OptionApply a = convertOptionTexts(t);
  if (!a.ok) {
    m_dialogs.error(windowTitle(), u(a.message));
    return;  // nothing applied, the window stays open
  }
  app::Settings& s = app::settings();
  app::TMainForm* main = app::mainForm();
  // 1. Colours, and the event log redrawn with them.
  for (int r = 0; r < 7; ++r) {
    auto& pair = s.eventColorTable[std::size_t(kColourRows[r].kind)];
    pair.background = panelColor(colorPanels[std::size_t(2 * r)]);
    pair.text = panelColor(colorPanels[std::size_t(2 * r + 1)]);
  }
  // The log window may not exist; the cast then gives null and the new colours stay in the
  // settings alone.
  if (auto* log = qobject_cast<app::TwndEventLog*>(app::startupWindows().window("TwndEventLog"))) {
    log->model()->setColors(s.eventColorTable);
    // A new colour set does not by itself repaint the view, so the visible part is asked to
    // redraw.
    if (log->grid()) log->grid()->viewport()->update();
  }
  // 2. The poll interval, at once.
  s.timerState = std::int32_t(a.values.timerState);
  // The poll timer may be absent, hence both tests. Setting the interval of a running QTimer
  // restarts its wait from now.
  if (main && main->TimerState) main->TimerState->setInterval(int(a.values.timerState));
  // 3. The two times, from the next poll tick.
  s.time1 = a.values.time1;
  s.time2 = a.values.time2;
  // 4. Node protocol (used at the next operation or start).
  s.knetKeepAliveTime = a.values.keepAlive;
  s.knetReplyNum = a.values.replyNum;
  s.knetSmartRoutesLoading = CheckBox2->isChecked() ? 1 : 0;
  s.knetFixId = fix_KnetId->isChecked() ? 1 : 0;
  s.knetUseNat = chkNatSupport->isChecked() ? 1 : 0;
  // 5. The rest of the running values, then the settings file.
  s.fastAlarmEnabled = chkFastAlarmEn->isChecked() ? 1 : 0;
  s.ackEnabled = chkEventAck->isChecked() ? 1 : 0;
  s.ackSoundEnabled = chkAckSound->isChecked() ? 1 : 0;
  s.ackSoundPath = edtAckSoundPath->text().toStdString();
  // With acknowledgement switched off, marks still waiting could no longer be confirmed by the
  // user, so they are cleared under the poll lock. Devices are numbered from 1, and the loop is
  // bounded by the table's size as well as by the device count.
  if (!s.ackEnabled) {
    std::lock_guard g(m_devices.PollLock);
    for (std::size_t i = 1; i <= m_devices.DeviceCount && i < m_devices.PollTable.size(); ++i)
      m_devices.PollTable[i].unacknowledged = 0;
  }
  if (main) {
    // The menu entry and its separator appear and disappear together, so no lone separator is
    // left.
    if (main->mniAllEventsAck) main->mniAllEventsAck->setVisible(s.ackEnabled != 0);
    if (auto* sep = main->findChild<QAction*>(QStringLiteral("mniAllEventsAckSep"))) sep->setVisible(s.ackEnabled != 0);
  }
  s.soundRetry = a.values.soundRetry;
  s.toolTipTimeout = a.values.tipTimeout;
  s.toolTipEnabled = chkToolTip->isChecked();
  s.blinkEnabled = chkTrayBlink->isChecked() ? 1 : 0;
  s.blinkRetry = a.values.blinkRetry;
  app::WakeEventsStep();  // the tray picture takes the blink settings at the next tEvents step
  s.runMinimize = chkRunMin->isChecked();
  s.minToTray = chkMinToTray->isChecked();
  s.runSevCopy = chk_sev_copy->isChecked();
  if (main) {
    // The main window keeps its own copies of these two options, which have to follow the
    // settings.
    main->RunMinimize = s.runMinimize ? 1 : 0;
    main->MinToTray = s.minToTray ? 1 : 0;
  }
  s.ywConfigAutoRead = chkYWConfirAutoRead->isChecked();
  std::string err;
  // A failed write is reported, but the running values stay in force and the sound table is still
  // saved.
  if (!app::SaveIniOptions(&err))
    m_dialogs.error(windowTitle(), QStringLiteral("Настройки не записаны в файл настроек: %1").arg(u(err)));
  // 7. The sound table and sound.cfg.
  err.clear();
  // An unset path function gives an empty path, which is passed on as it is.
  const std::string soundPath = soundCfgPath ? soundCfgPath() : std::string();
  if (!app::SaveSoundTable(m_devices, soundGridRowsShown(), soundPath, &err))
    m_dialogs.error(windowTitle(), QStringLiteral("Звуковые настройки не записаны (sound.cfg): %1").arg(u(err)));
  // Closes the window even after a failed save; FormClose then writes the connection and remote
  // host tables.
  done(QDialog::Accepted);
}

}  // namespace netui
