// The gateway state window.
#include "devices/tdm_gateway/TwndHN45_main.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/session/window_placement.h"
#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/common/device_send.h"
#include "devices/tdm_gateway/gw_parsers.h"
#include "devices/tdm_gateway/gw_stats_windows.h"
#include "app/session/device_binding.h"

namespace devices::gw {

namespace {

// A function-local static is built on first use, so the hook can be installed or read at any point
// of start-up without depending on the initialisation order between source files. There is one
// hook for the whole program, shared by all gateway windows.
TwndHN45_main::ConfigHook& hn45ConfigHook() {
  static TwndHN45_main::ConfigHook h;
  return h;
}
TwndHN45_main::BlockSink& hn45BlockSink() {
  static TwndHN45_main::BlockSink s;
  return s;
}

// Bit of portLinkMask() behind each lbPort label: labels 0 to 7 take bits 0 to 7, while the last
// two skip to bits 25 and 26. A mask of 0x02000001 therefore paints labels 0 and 8 green and the
// rest grey. The order must match the label order set up in the constructor.
constexpr int kHn45PortBits[10] = {0, 1, 2, 3, 4, 5, 6, 7, 25, 26};
const char* const kHn45Red = "#FF0000";
const char* const kHn45Green = "#008000";
const char* const kHn45Grey = "#808080";
const char* const kHn45Yellow = "#FFFF00";
const char* const kHn45Orange = "#FF8000";

QString hn45Text(const std::string& s) { return QString::fromStdString(s); }

// setStyleSheet() replaces the label's whole sheet, so repeated repaints do not pile up and the
// border has to be given again each time.
void hn45Paint(QLabel* l, const char* colour) {
  l->setStyleSheet(QStringLiteral("background-color: %1; border: 1px solid gray;").arg(QLatin1String(colour)));
}

// The grid starts with no rows. FormShow() gives the E1 grids theirs, and tmrMainTimer() sizes the
// link grid when a new table is due.
QTableWidget* hn45Grid(QWidget* parent, const char* name, const QStringList& titles, int pointSize) {
  auto* g = new QTableWidget(0, int(titles.size()), parent);
  g->setObjectName(QLatin1String(name));
  g->setHorizontalHeaderLabels(titles);
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Every title and cell readable whole ("Канальные интервалы" is wider than a default column).
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  QFont f = g->font();
  f.setPointSize(pointSize);
  g->setFont(f);
  return g;
}

}  // namespace

// FormShow() reads the hook to enable the button, so a window that is already open notices a newly
// installed hook only the next time FormShow() runs. An empty hook leaves the button disabled, and
// an empty sink makes HandlePacket() drop block replies.
void TwndHN45_main::setConfigHook(ConfigHook hook, BlockSink blockSink) {
  hn45ConfigHook() = std::move(hook);
  hn45BlockSink() = std::move(blockSink);
}

TwndHN45_main::TwndHN45_main(QWidget* parent) : app::TNetDevice(parent) {
  setBindingCoversUnits(true);  // its units answer at addresses of their own
  setObjectName(QStringLiteral("TwndHN45_main"));
  resize(760, 520);
  auto* top = new QVBoxLayout(this);
  auto* head = new QHBoxLayout;
  shAlarm = new QLabel(this);
  shAlarm->setObjectName(QStringLiteral("shAlarm"));
  shWarning = new QLabel(this);
  shWarning->setObjectName(QStringLiteral("shWarning"));
  for (QLabel* l : {shAlarm, shWarning}) {
    l->setFixedSize(24, 24);
    head->addWidget(l);
  }
  head->addStretch();
  btnConfig = new QPushButton(QStringLiteral("Конфигурация..."), this);
  btnConfig->setObjectName(QStringLiteral("btnConfig"));
  connect(btnConfig, &QPushButton::clicked, this, [this] { btnConfigClick(); });
  head->addWidget(btnConfig);
  top->addLayout(head);

  pcMain = new QTabWidget(this);
  pcMain->setObjectName(QStringLiteral("pcMain"));
  top->addWidget(pcMain);

  // The three pages are built here but put into pcMain only by FormShow(), because the set of tabs
  // depends on the device type, which is not known yet.
  tsOverview = new QWidget;
  tsOverview->setObjectName(QStringLiteral("tsOverview"));
  auto* ov = new QVBoxLayout(tsOverview);
  gbSwitch = new QGroupBox(QStringLiteral("Коммутатор"), tsOverview);
  gbSwitch->setObjectName(QStringLiteral("gbSwitch"));
  auto* sw = new QHBoxLayout(gbSwitch);
  // Only the first eight labels have a fixed caption, 1 to 8. The last two stay blank until
  // FormShow() names them by device type.
  for (int i = 0; i < 10; ++i) {
    lbPort[i] = new QLabel(i < 8 ? QString::number(i + 1) : QString(), gbSwitch);
    lbPort[i]->setObjectName(QStringLiteral("lbPort%1").arg(i));
    lbPort[i]->setAlignment(Qt::AlignCenter);
    lbPort[i]->setMinimumSize(36, 24);
    sw->addWidget(lbPort[i]);
  }
  ov->addWidget(gbSwitch);
  gbE1 = new QGroupBox(QStringLiteral("Стыки E1"), tsOverview);
  gbE1->setObjectName(QStringLiteral("gbE1"));
  auto* e1 = new QGridLayout(gbE1);
  e1->addWidget(new QLabel(QStringLiteral("Стыки:"), gbE1), 0, 0);
  lbE1State = new QLabel(gbE1);
  lbE1State->setObjectName(QStringLiteral("lbE1State"));
  e1->addWidget(lbE1State, 0, 1);
  e1->addWidget(new QLabel(QStringLiteral("Синхронизация:"), gbE1), 1, 0);
  lbSyncState = new QLabel(gbE1);
  lbSyncState->setObjectName(QStringLiteral("lbSyncState"));
  e1->addWidget(lbSyncState, 1, 1);
  ov->addWidget(gbE1);
  gbTransport = new QGroupBox(QStringLiteral("Передача E1"), tsOverview);
  gbTransport->setObjectName(QStringLiteral("gbTransport"));
  auto* tr = new QGridLayout(gbTransport);
  // These three arrays run in parallel: entry i of each describes the same row. A new counter
  // needs an entry at the same position in all of them, and the loop bound raised to match.
  const char* names[4] = {"lbLinksTotal", "lbLinksActive", "lbLinksAlarm", "lbTransportState"};
  const char* captions[4] = {"Всего:", "Активно:", "Аварийных:", "Состояние:"};
  QLabel** targets[4] = {&lbLinksTotal, &lbLinksActive, &lbLinksAlarm, &lbTransportState};
  for (int i = 0; i < 4; ++i) {
    tr->addWidget(new QLabel(QString::fromUtf8(captions[i]), gbTransport), i, 0);
    *targets[i] = new QLabel(gbTransport);
    (*targets[i])->setObjectName(QLatin1String(names[i]));
    tr->addWidget(*targets[i], i, 1);
  }
  ov->addWidget(gbTransport);
  gbEthernet = new QGroupBox(QStringLiteral("Ethernet"), tsOverview);
  gbEthernet->setObjectName(QStringLiteral("gbEthernet"));
  auto* eth = new QHBoxLayout(gbEthernet);
  lbEthernet = new QLabel(gbEthernet);
  lbEthernet->setObjectName(QStringLiteral("lbEthernet"));
  eth->addWidget(lbEthernet);
  ov->addWidget(gbEthernet);
  ov->addStretch();

  tsE1 = new QWidget;
  tsE1->setObjectName(QStringLiteral("tsE1"));
  auto* e1l = new QVBoxLayout(tsE1);
  sgE1 = hn45Grid(tsE1, "sgE1", {QString(), " Шлейф", " CRC4", " Код", " Синхронизация", " Статус"}, 10);
  sgAdapt = hn45Grid(tsE1, "sgAdapt", {QString(), " Состояние", " Статус"}, 10);
  e1l->addWidget(sgE1);
  e1l->addWidget(sgAdapt);

  tsTransport = new QWidget;
  tsTransport->setObjectName(QStringLiteral("tsTransport"));
  auto* trl = new QVBoxLayout(tsTransport);
  sgLinks = hn45Grid(tsTransport, "sgLinks",
                     {"№", "Адрес", "UDP порт", "Стык", "Канальные интервалы", "Состояние", "Прием", "Статус"}, 8);
  trl->addWidget(sgLinks);
  // Only the link and adaptive grids get a context menu; gridMenu() tells them apart by the
  // pointer captured here.
  for (QTableWidget* g : {sgLinks, sgAdapt}) {
    g->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(g, &QWidget::customContextMenuRequested, this, [this, g](const QPoint& pos) { gridMenu(g, pos); });
  }

  // The timer is only prepared here. FormShow() starts it, since a request needs the address, port
  // and type of a device.
  tmrMain = new QTimer(this);
  tmrMain->setObjectName(QStringLiteral("tmrMain"));
  tmrMain->setInterval(200);
  connect(tmrMain, &QTimer::timeout, this, [this] { tmrMainTimer(); });
}

// These windows are created without a parent, so Qt's parent ownership would not remove them along
// with this one. A statistics window that has already gone has set its QPointer to null, and
// deleting null does nothing.
TwndHN45_main::~TwndHN45_main() {
  delete m_linkStatsWnd;
  delete m_adaptStatsWnd;
  delete m_graph;
}

TwndHN45_Link_ext* TwndHN45_main::linkStatsWindow() const { return m_linkStatsWnd; }
TwndHN45_Link_ext* TwndHN45_main::adaptStatsWindow() const { return m_adaptStatsWnd; }
TwndHNAdaptGraph* TwndHN45_main::graph() const { return m_graph; }

// The position comes in viewport coordinates, which is what indexAt() expects and why the menu is
// placed through viewport(). A click below the last row gives row -1 and opens no menu. The row is
// captured by value and is zero-based, the same index the poll and the traces use.
void TwndHN45_main::gridMenu(QTableWidget* g, const QPoint& pos) {
  const int row = g->indexAt(pos).row();
  if (row < 0) return;
  QMenu menu(this);
  if (g == sgLinks) {
    connect(menu.addAction(QStringLiteral("Статистика")), &QAction::triggered, this, [this, row] { openLinkStats(row); });
    connect(menu.addAction(QStringLiteral("График")), &QAction::triggered, this, [this, row] { addGraphTrace(row, kTraceBuffer, 0, false); });
    connect(menu.addAction(QStringLiteral("График(сред.)")), &QAction::triggered, this,
            [this, row] { addGraphTrace(row, kTraceBuffer, 20, false); });
    connect(menu.addAction(QStringLiteral("График(мин.)")), &QAction::triggered, this,
            [this, row] { addGraphTrace(row, kTraceBuffer, 0, true); });
  } else {
    connect(menu.addAction(QStringLiteral("Статистика")), &QAction::triggered, this, [this, row] { openAdaptStats(row); });
    connect(menu.addAction(QStringLiteral("График")), &QAction::triggered, this, [this, row] { addGraphTrace(row, kTraceDpll, 0, false); });
  }
  menu.exec(g->viewport()->mapToGlobal(pos));
}

// Both statistics windows go through here, each with its own holder. The QPointer turns null when
// its window is destroyed, so a new one is made only then; otherwise the open window is retargeted
// to another row. Tag keeps the zero-based index while the caption shows it from one: tag 0 reads
// "#1".
TwndHN45_Link_ext* TwndHN45_main::statsWindow(QPointer<TwndHN45_Link_ext>& held, int tag, const QString& suffix) {
  if (!held) held = new TwndHN45_Link_ext();
  held->Tag = tag;
  held->setWindowTitle(windowTitle() + suffix.arg(tag + 1));
  // Parentless: bound through this window's binding, it closes when this window turns to another gateway or
  // the profile closes, not staying up captioned for the former one.
  app::bindings().bindFor(held, DeviceAddress(), this);
  TwndHN45_Link_ext::levelRing().restart();
  app::keepAboveOwner(*held, *this);  // opens beside this window, not beside the main window
  held->show();
  return held;
}

// A selected link needs a live window: tmrMainTimer() cancels the selection as soon as
// m_linkStatsWnd is null. Choosing another row while the window is open moves both the window and
// the poll to that row.
void TwndHN45_main::openLinkStats(int link) {
  statsWindow(m_linkStatsWnd, link, QStringLiteral(". Статистика соединения #%1"))->showResetButton(true);
  m_poll.selectLinkStats(link);
}

// The reset button is hidden because tmrMainTimer() collects reset requests from the link
// statistics window only.
void TwndHN45_main::openAdaptStats(int port) {
  statsWindow(m_adaptStatsWnd, port, QStringLiteral(". Адаптивная синхронизации порта #%1"))->showResetButton(false);
  m_poll.selectAdaptStats(port);
}

// One graph window collects the traces, so a further menu choice adds a curve to it instead of
// opening another window. The address and port are copied into the trace, which lets the graph
// match a reply by its source without asking this window. gridMenu() passes n = 20 for the
// averaged curve and sets minimum for the lowest-value one.
void TwndHN45_main::addGraphTrace(int index, std::uint8_t kind, int n, bool minimum) {
  if (!m_graph) m_graph = new TwndHNAdaptGraph();
  GwTrace t;
  t.address = DeviceAddress();
  t.index = std::uint8_t(index);
  t.port = m_port;
  t.kind = kind;
  t.n = n;
  t.minimum = minimum;
  m_graph->setWindowTitle(windowTitle() + QStringLiteral(". График"));
  m_graph->addTrace(t, this);
}

// The address, name and type words must be in place before the form is shown, because FormShow()
// picks the port, the tabs and the poll from them.
void TwndHN45_main::openFromTree(const common::DeviceRecord& record, std::uint16_t type, std::uint16_t hw,
                                 std::uint16_t sw) {
  setDeviceAddress(record.net_address);
  DeviceName = QString::fromStdString(common::cp1251ToUtf8(record.nameText()));
  TypeWord = type;
  HardwareWord = hw;
  SoftwareWord = sw;
  // show() on a window that is already visible raises no show event, so the reset for the newly
  // chosen device is called directly.
  if (isVisible()) {
    raise();
    FormShow();
  } else {
    show();
  }
}

// Resets the window for the current TypeWord and restarts the poll from the beginning. Everything
// drawn for a former device is blanked first, and the port and poll are set before the closing
// tmrMainTimer() call, which already sends requests with them.
void TwndHN45_main::FormShow() {
  m_port = gwServicePort(TypeWord);
  const GwFeatures f = gwFeaturesForType(TypeWord);
  m_poll.show(TypeWord, SoftwareWord);
  // clear() takes the pages off without deleting them, so the same widgets can be added again
  // below.
  pcMain->clear();
  if (TypeWord != kTypeHN47) pcMain->addTab(tsOverview, QStringLiteral("Общее состояние"));
  if (f.e1) {
    pcMain->addTab(tsE1, QStringLiteral("Стыки E1"));
    pcMain->addTab(tsTransport, QStringLiteral("Передача E1"));
  }
  gbSwitch->setVisible(f.sw);
  gbE1->setVisible(f.e1);
  gbTransport->setVisible(f.e1);
  gbEthernet->setVisible(TypeWord == kTypeHN47);
  // The overview ends up as the first tab for this type too. Inserting before the current tab
  // keeps that tab current, though, so if E1 pages were added above, the window opens on "Стыки
  // E1" and not on the overview.
  if (TypeWord == kTypeHN47) pcMain->insertTab(0, tsOverview, QStringLiteral("Общее состояние"));
  lbPort[8]->setText(TypeWord == kTypeYI08 ? QStringLiteral(" 1G:") : QStringLiteral("SFP1:"));
  lbPort[9]->setText(QStringLiteral("SFP2:"));
  lbPort[9]->setVisible(TypeWord != kTypeYI08);
  for (QLabel* l : lbPort) hn45Paint(l, kHn45Grey);
  // Dropping to zero rows deletes the old cells, so the rows added below start empty. The link
  // grid stays without rows until the poll has passed its table reload.
  sgE1->setRowCount(0);
  sgAdapt->setRowCount(0);
  sgLinks->setRowCount(0);
  if (f.e1) {
    sgE1->setRowCount(4);
    sgAdapt->setRowCount(4);
    for (int p = 0; p < 4; ++p) {
      setCell(sgE1, p, 0, QString::asprintf("%2d E1", p + 1));
      setCell(sgAdapt, p, 0, QString::asprintf("%2d E1", p + 1));
    }
  }
  // The caption stays empty until the first state reply, when drawState() fills in the
  // designation, name and address.
  setWindowTitle(QString());
  lbE1State->clear();
  lbSyncState->clear();
  for (QLabel* l : {lbLinksTotal, lbLinksActive, lbLinksAlarm, lbTransportState}) l->clear();
  hn45Paint(shAlarm, kHn45Grey);
  hn45Paint(shWarning, kHn45Grey);
  btnConfig->setEnabled(bool(hn45ConfigHook()));
  // The flag has to be cleared before the direct tick below, which would otherwise return at once.
  // That tick sends the first requests immediately instead of after the 200 ms interval.
  m_pollStopped = false;
  tmrMain->start();
  tmrMainTimer();
}

void TwndHN45_main::hideEvent(QHideEvent* event) {
  // The poll runs only while the window is shown.
  tmrMain->stop();
  app::TNetDevice::hideEvent(event);
}

// Stopping the timer alone would not cover a direct call of tmrMainTimer(). The flag turns such a
// tick into a no-op until startPoll() or FormShow() clears it.
void TwndHN45_main::stopPoll() {
  m_pollStopped = true;
  tmrMain->stop();
}

// Unlike FormShow(), this continues the poll where it stood and keeps what is drawn. For a hidden
// window only the flag is cleared; the timer then waits for the next FormShow().
void TwndHN45_main::startPoll() {
  m_pollStopped = false;
  if (isVisible()) tmrMain->start();
}

void TwndHN45_main::send(std::span<const std::uint8_t> bytes) { sendToDevice(this, DeviceAddress(), m_port, bytes); }

void TwndHN45_main::tmrMainTimer() {
  if (m_pollStopped) return;
  // A closed statistics window ends its poll; "Обнулить" goes out with the next request.
  if (!m_linkStatsWnd && m_poll.linkStats() >= 0) m_poll.selectLinkStats(-1);
  // An index of -1 means that no port is selected.
  if (!m_adaptStatsWnd && m_poll.adaptStats() >= 0) m_poll.selectAdaptStats(-1);
  if (m_linkStatsWnd && m_linkStatsWnd->takeResetRequest()) m_poll.requestLinkReset();
  // The phase is read before tick(), which may move the poll on; afterwards it could no longer be
  // told that this tick was the reload.
  const bool wasTable = m_poll.phase() == GwStatePoll::kReload;
  for (const auto& q : m_poll.tick()) send(q);
  if (wasTable) {
    // A new table: the grid is cut to the number of links, every cell emptied.
    sgLinks->clearContents();
    // The row count is capped at kLinkCount, whatever number of links the poll reports.
    // drawEntry() and drawStatus() rely on this size to reject indexes outside the table.
    sgLinks->setRowCount(int(std::min<std::size_t>(m_poll.linkCount(), kLinkCount)));
    for (int r = 0; r < sgLinks->rowCount(); ++r) setCell(sgLinks, r, 0, QString::number(r + 1));
    drawOverviewCounters();
  }
}

void TwndHN45_main::btnConfigClick() {
  if (hn45ConfigHook()) hn45ConfigHook()(*this);
}

// Routes one reply: the poll classifies it and updates its own data, then only the part of the
// window it concerns is redrawn. The length is taken from LastPacketLength, as the length argument
// is unnamed and unused. Replies shorter than two bytes are dropped because the second byte is
// read next.
void TwndHN45_main::HandlePacket(const std::uint8_t* data, std::uint16_t, const std::uint8_t* source) {
  const std::span<const std::uint8_t> reply(data, LastPacketLength);
  if (reply.size() < 2) return;
  // Kinds 4 and 5 are statistics. They are offered to the graph together with their source before
  // the address check, since each trace carries its own address. Replies of the other kinds must
  // come from this window's device.
  const bool stats = reply[1] == 4 || reply[1] == 5;
  if (stats && m_graph) m_graph->takeReply(reply, source);
  const auto addr = DeviceAddress();
  if (!stats && std::memcmp(source, addr.data(), 4) != 0) return;
  // Taken before handle(), which may advance the poll to the next link; the row to redraw is the
  // one that was awaited when the reply arrived.
  const std::size_t awaited = m_poll.index();
  switch (m_poll.handle(reply)) {
    case GwStatePoll::Reply::State: drawState(); break;
    case GwStatePoll::Reply::Entry: drawEntry(awaited); break;
    case GwStatePoll::Reply::Status: drawStatus(awaited); break;
    case GwStatePoll::Reply::Block:
      if (hn45BlockSink()) hn45BlockSink()(reply);
      break;
    case GwStatePoll::Reply::LinkStats:
      // A reply that does not decode, or one that arrives after the window was closed, is dropped
      // here.
      if (const auto st = gwDecodeLinkStats(reply); st && m_linkStatsWnd) m_linkStatsWnd->takeLinkStats(*st);
      break;
    case GwStatePoll::Reply::AdaptStats:
      if (const auto st = gwDecodeAdaptStats(reply); st && m_adaptStatsWnd) m_adaptStatsWnd->takeAdaptStats(*st);
      break;
    default: break;
  }
}

// Cells outside the grid are ignored. Items are created on demand, because new rows have none and
// clearContents() deletes the existing ones. Text, colour and weight are all set on every call, so
// a cell that was bold red goes back to plain black once the alarm is over; a null colour means
// black.
void TwndHN45_main::setCell(QTableWidget* g, int row, int col, const QString& text, const char* colour, bool bold) {
  if (row < 0 || col < 0 || row >= g->rowCount() || col >= g->columnCount()) return;
  QTableWidgetItem* it = g->item(row, col);
  if (!it) {
    it = new QTableWidgetItem;
    g->setItem(row, col, it);
  }
  it->setText(text);
  it->setForeground(QColor(QLatin1String(colour ? colour : "#000000")));
  QFont f = g->font();
  f.setBold(bold);
  it->setFont(f);
}

void TwndHN45_main::drawState() {
  const GwStateRecord& s = m_poll.state();
  // The type is taken over from the poll before anything is drawn, as the caption and the feature
  // checks below depend on it.
  TypeWord = m_poll.type();
  const auto a = DeviceAddress();
  setWindowTitle(QString::fromUtf8(gwDesignation(TypeWord)) +
                 QString::asprintf(" [%s], адрес: [%d.%d.%d.%d]", DeviceName.toUtf8().constData(), a[0], a[1], a[2], a[3]));
  // The warning lamp is yellow on a warning and otherwise copies the alarm lamp. A warning alone
  // gives green and yellow, an alarm alone gives red and red, and neither gives two green lamps.
  const char* left = s.alarm() ? kHn45Red : kHn45Green;
  hn45Paint(shAlarm, left);
  hn45Paint(shWarning, s.warning() ? kHn45Yellow : left);
  const GwFeatures f = gwFeaturesForType(TypeWord);
  if (f.sw)
    for (int i = 0; i < 10; ++i) hn45Paint(lbPort[i], (s.portLinkMask() >> kHn45PortBits[i]) & 1 ? kHn45Green : kHn45Grey);
  if (TypeWord == kTypeHN47) {
    const bool up = s.ethPort() & 0x04;
    lbEthernet->setText(hn45Text(gwEthernetText(s.ethPort())));
    lbEthernet->setStyleSheet(QStringLiteral("color: %1; font-weight: bold;").arg(QLatin1String(up ? kHn45Green : kHn45Red)));
  }
  if (!f.e1) return;
  for (int p = 0; p < 4; ++p) {
    const std::uint8_t lb = s.loopback(p);
    // Only values 1 and 2 have a text; any other value leaves the cell blank.
    setCell(sgE1, p, 1, lb == 1 ? QStringLiteral("удаленный") : lb == 2 ? QStringLiteral("локальный") : QString());
    setCell(sgE1, p, 2, s.crc4(p) ? QStringLiteral("вкл.") : QString());
    setCell(sgE1, p, 3, QStringLiteral("HDB3"));
    setCell(sgE1, p, 4, s.adaptive(p) ? QStringLiteral("адаптивная") : QStringLiteral("От приема"));
    const std::uint8_t alarms = s.e1Alarms(p);
    // The kE1Sync bit is masked out, so on its own it still appears in the status text but does
    // not turn the cell red and bold.
    const bool bad = alarms & ~kE1Sync;
    setCell(sgE1, p, 5, hn45Text(gwE1StatusText(alarms)), bad ? kHn45Red : nullptr, bad);
    if (s.adaptive(p)) {
      const std::uint8_t st = s.adaptState(p);
      // States 2 to 5 are shown plain; 0, 1 and anything above 5 are marked red.
      const bool red = st == 0 || st == 1 || st > 5;
      setCell(sgAdapt, p, 1, hn45Text(gwAdaptStateText(st)), red ? kHn45Red : nullptr, red);
      setCell(sgAdapt, p, 2, hn45Text(gwAdaptFlagsText(s.adaptFlags(p))));
    } else {
      // A port that has left adaptive mode must have its cells emptied, or its last adaptive state
      // would stay on screen.
      setCell(sgAdapt, p, 1, QString());
      setCell(sgAdapt, p, 2, QString());
    }
  }
  lbE1State->setText(m_poll.e1PortsAlarm() ? QStringLiteral("Авария") : QStringLiteral("Работа"));
  lbSyncState->setText(m_poll.syncAlarm() ? QStringLiteral("Авария") : QStringLiteral("Работа"));
  drawOverviewCounters();
}

// Draws the address side of one link, columns 0 to 4; drawStatus() fills columns 5 to 7. An index
// beyond the grid is ignored, since rows exist only after tmrMainTimer() has sized the table.
void TwndHN45_main::drawEntry(std::size_t index) {
  if (int(index) >= sgLinks->rowCount()) return;
  const auto& l = m_poll.link(index);
  const int r = int(index);
  setCell(sgLinks, r, 0, QString::number(r + 1));
  // An entry with state 0 writes nothing into columns 1 to 4; they stay as the table reload
  // emptied them.
  if (l[link::kState] != 0) {
    setCell(sgLinks, r, 1, hn45Text(gwDottedText(&l[link::kRemoteIp])));
    // The two bytes are stored low byte first: 0x88, 0x13 is read as 0x1388 and shown as 5000. The
    // interface in the next column is stored from zero and shown from one.
    setCell(sgLinks, r, 2, QString::number(common::loadU16Le(&l[link::kId])));
    setCell(sgLinks, r, 3, QString::number(l[link::kIface] + 1));
    setCell(sgLinks, r, 4, hn45Text(gwTimeslotText(common::loadU32Le(&l[link::kTsMask]))));
  }
  drawOverviewCounters();
}

void TwndHN45_main::drawStatus(std::size_t index) {
  if (int(index) >= sgLinks->rowCount()) return;
  const GwLinkStatus& s = m_poll.status(index);
  const int r = int(index);
  switch (s.state) {
    case link::kStateFree: setCell(sgLinks, r, 5, QString()); break;
    case link::kStateOff: setCell(sgLinks, r, 5, QStringLiteral("выключено")); break;
    case link::kStateOn: setCell(sgLinks, r, 5, QStringLiteral("включено"), kHn45Orange, true); break;
    case link::kStateActive: setCell(sgLinks, r, 5, QStringLiteral("активно"), kHn45Green, true); break;
    default: setCell(sgLinks, r, 5, QStringLiteral("неизвестно")); break;
  }
  if (s.state != link::kStateFree) {
    // Only the two low bits count, so a receive value of 5 is treated as 1.
    const std::uint8_t rx = s.receive & 3;
    // Value 0 is a fault only on an active link; a link that is merely switched on shows it in
    // plain black. Values 2 and 3 are red in each state drawn here, and 1 is green.
    const bool redRx = (rx == 0 && s.state == link::kStateActive) || rx >= 2;
    setCell(sgLinks, r, 6, hn45Text(gwReceiveText(rx)), redRx ? kHn45Red : rx == 1 ? kHn45Green : nullptr,
            redRx || rx == 1);
    // An empty text means there is no alarm to show; the cell is still written, which clears an
    // earlier one.
    const std::string alarms = gwLinkAlarmText(s.alarms);
    setCell(sgLinks, r, 7, hn45Text(alarms), alarms.empty() ? nullptr : kHn45Red, !alarms.empty());
  }
  drawOverviewCounters();
}

// The figures are read afresh from the poll on each call, with no running totals kept here, so it
// may be called after any reply in any order. Types without E1 return early, as their transport
// box is hidden.
void TwndHN45_main::drawOverviewCounters() {
  if (!gwFeaturesForType(TypeWord).e1) return;
  lbLinksTotal->setText(QString::number(m_poll.linkCount()));
  lbLinksActive->setText(QString::number(m_poll.activeLinks()));
  lbLinksAlarm->setText(QString::number(m_poll.alarmLinks()));
  lbTransportState->setText(m_poll.transportAlarm() ? QStringLiteral("Авария") : QStringLiteral("Работа"));
}

}  // namespace devices::gw
