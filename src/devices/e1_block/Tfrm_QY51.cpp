// The ЧЮ-51 block window.
#include "devices/e1_block/Tfrm_QY51.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/common/indicator_label.h"
#include "devices/e1_block/Tfrm_QY51_State.h"
#include "devices/e1_block/Tfrm_QY51_SyncDateTime.h"

namespace devices::qy51 {

namespace {

// Function-local statics hold the hook, the two transfer sinks and the closer, so each exists from
// its first use and is shared by every block window. An empty function means nothing is
// registered, and callers test for that before calling.
Tfrm_QY51::ConfigEditorHook& editorHook() {
  static Tfrm_QY51::ConfigEditorHook h;
  return h;
}
Tfrm_QY51::TransferSink& readSink() {
  static Tfrm_QY51::TransferSink s;
  return s;
}
Tfrm_QY51::TransferSink& writeSink() {
  static Tfrm_QY51::TransferSink s;
  return s;
}
std::function<void()>& editorCloser() {
  static std::function<void()> c;
  return c;
}

const QColor kRed(255, 0, 0), kGreen(0, 128, 0), kLime(0, 255, 0), kYellow(255, 255, 0);

// Row 0 holds the titles and column 0 the stream labels, which leaves 16 rows for streams.
// RefreshView later sets the row count to the installed groups. The grid belongs to the owner
// widget.
QTableWidget* makeGrid(QWidget* owner, const char* name, int cols) {
  auto* g = new QTableWidget(17, cols, owner);
  g->setObjectName(name);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  // Every title and cell read whole in the font the grid draws ("Синхронизация" is wider than a default column).
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  QFont f("Courier New");
  f.setPointSize(10);
  g->setFont(f);
  return g;
}

}  // namespace

// Window buttons are not touched here: updateWidgets() reads the hook only in the constructor and
// in FormShow. A window already open when the editor registers enables its button at its next
// show.
void Tfrm_QY51::setConfigEditorHook(ConfigEditorHook hook) { editorHook() = std::move(hook); }
void Tfrm_QY51::setConfigEditorCloser(std::function<void()> closer) { editorCloser() = std::move(closer); }
void Tfrm_QY51::setTransferSinks(TransferSink read, TransferSink write) {
  readSink() = std::move(read);
  writeSink() = std::move(write);
}

Tfrm_QY51::Tfrm_QY51(QWidget* parent) : TNetDevice(parent) {
  setObjectName("Tfrm_QY51");
  setWindowTitle("Блок ЧЮ-51");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);
  auto* pnl1 = new QWidget(this);
  pnl1->setObjectName("pnl1");
  auto* top = new QHBoxLayout(pnl1);
  auto* pnlColor = new QWidget(pnl1);
  pnlColor->setObjectName("pnlColor");
  auto* cl = new QHBoxLayout(pnlColor);
  cl->setSpacing(0);
  cl->setContentsMargins(0, 0, 0, 0);
  lblColorL = new QLabel(pnlColor);
  lblColorL->setObjectName("lblColorL");
  lblColorR = new QLabel(pnlColor);
  lblColorR->setObjectName("lblColorR");
  for (QLabel* l : {lblColorL, lblColorR}) {
    l->setFixedSize(16, 24);
    paintIndicator(l, kLime);
    cl->addWidget(l);
  }
  top->addWidget(pnlColor);
  auto button = [&](const char* name, const char* text, const char* hint) {
    auto* b = new QPushButton(text, pnl1);
    b->setObjectName(name);
    if (hint) b->setToolTip(hint);
    top->addWidget(b);
    return b;
  };
  btnCfg = button("btnCfg", "Конфигурация...", nullptr);
  btng826 = button("btng826", " Рестарт G.826 ", "Рестарт накопления статистики по G.826");
  btnState = button("btnState", " Статистика...", "Статистика работы ЧЮ-51");
  btnDate = button("btnDate", "Дата/время...", "Установка синхронизации даты и времени");
  top->addStretch();
  root->addWidget(pnl1);

  auto* pnl2 = new QWidget(this);
  pnl2->setObjectName("pnl2");
  auto* ethRow = new QHBoxLayout(pnl2);
  for (int k = 0; k < 2; ++k) {
    auto* box = new QGroupBox(k == 0 ? " Ethernet 1 " : " Ethernet 2 ", pnl2);
    box->setObjectName(k == 0 ? "GroupBox5" : "GroupBox6");
    auto* bl = new QGridLayout(box);
    auto* pnl = new QLabel(box);
    pnl->setObjectName(k == 0 ? "pnl4" : "pnl5");
    pnl->setAlignment(Qt::AlignCenter);
    // The panel label spans the whole 3 by 3 grid that the captions and values also occupy, so its
    // blocked text is centred over the box. RefreshView hides the other labels for a blocked port,
    // otherwise the two would be drawn over each other.
    bl->addWidget(pnl, 0, 0, 3, 3);
    const int n = k + 1;
    // Captions are numbered from the base, giving lbl12 to lbl15 in the first box and lbl19 to
    // lbl22 in the second.
    const int base = k == 0 ? 12 : 19;
    const char* const kCaptions[] = {"Link :", "Фильтрация пакетов :", "Скорость :", "Кбит/с"};
    for (int c = 0; c < 4; ++c) {
      auto* l = new QLabel(kCaptions[c], box);
      l->setObjectName(QString("lbl%1").arg(base + c));
      lblEthCaptions[std::size_t(k)][std::size_t(c)] = l;
    }
    lbEthernet_Link[std::size_t(k)] = new QLabel(box);
    lbEthernet_Link[std::size_t(k)]->setObjectName(QString("lbEthernet_Link%1").arg(n));
    lbEthernet_Link[std::size_t(k)]->setFixedSize(11, 11);
    lbEthernetFilt[std::size_t(k)] = new QLabel(box);
    lbEthernetFilt[std::size_t(k)]->setObjectName(QString("lbEthernetFilt%1").arg(n));
    lbEthernetSpeed[std::size_t(k)] = new QLabel(box);
    lbEthernetSpeed[std::size_t(k)]->setObjectName(QString("lbEthernetSpeed%1").arg(n));
    bl->addWidget(lblEthCaptions[std::size_t(k)][0], 0, 0);
    bl->addWidget(lbEthernet_Link[std::size_t(k)], 0, 1);
    bl->addWidget(lblEthCaptions[std::size_t(k)][1], 1, 0);
    bl->addWidget(lbEthernetFilt[std::size_t(k)], 1, 1);
    bl->addWidget(lblEthCaptions[std::size_t(k)][2], 2, 0);
    bl->addWidget(lbEthernetSpeed[std::size_t(k)], 2, 1);
    bl->addWidget(lblEthCaptions[std::size_t(k)][3], 2, 2);
    (k == 0 ? GroupBox5 : GroupBox6) = box;
    (k == 0 ? pnl4 : pnl5) = pnl;
    ethRow->addWidget(box);
  }
  root->addWidget(pnl2);

  pnlMain = new QWidget(this);
  pnlMain->setObjectName("pnlMain");
  auto* ml = new QVBoxLayout(pnlMain);
  ml->setContentsMargins(0, 0, 0, 0);
  auto* splMain = new QSplitter(Qt::Vertical, pnlMain);
  splMain->setObjectName("splMain");
  grpE1 = new QGroupBox(" E1 ", splMain);
  grpE1->setObjectName("grpE1");
  (new QVBoxLayout(grpE1))->addWidget(sg_E1 = makeGrid(grpE1, "sg_E1", 6));
  grpG826 = new QGroupBox(" G.826 ", splMain);
  grpG826->setObjectName("grpG826");
  (new QVBoxLayout(grpG826))->addWidget(sg_G826 = makeGrid(grpG826, "sg_G826", 11));
  splMain->addWidget(grpE1);
  splMain->addWidget(grpG826);
  ml->addWidget(splMain);
  root->addWidget(pnlMain, 1);
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  root->addWidget(StatusBar1);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(800);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_QY51::Timer1Timer);
  connect(btnCfg, &QPushButton::clicked, this, &Tfrm_QY51::btnCfgClick);
  connect(btng826, &QPushButton::clicked, this, &Tfrm_QY51::btng826Click);
  connect(btnState, &QPushButton::clicked, this, &Tfrm_QY51::btnStateClick);
  connect(btnDate, &QPushButton::clicked, this, &Tfrm_QY51::btnDateClick);

  // The child windows get a callable, not a copied address, so they can ask for the block this
  // window shows at that moment. openFromTree may point the same window at another block.
  auto address = [this] { return DeviceAddress(); };
  m_stateWindow = new Tfrm_QY51_State(this, address, [this] { m_poll.resetHdlc(); });
  m_dateWindow = new Tfrm_QY51_SyncDateTime(this, address);
  updateWidgets();
  resize(900, 640);
}

// The window leaves packet delivery here, while its members and child windows still exist.
Tfrm_QY51::~Tfrm_QY51() { unregisterForPackets(); }

void Tfrm_QY51::openFromTree(const common::DeviceRecord& record, std::uint16_t deviceIndex) {
  // Calling show() on a visible window raises no show event, so a window already open is closed
  // first. That also runs hideEvent, which stops the poll and closes the statistics, date and
  // editor windows of the previous block before the address changes.
  if (isVisible()) close();
  setDeviceAddress(record.net_address);
  DeviceName = QString::fromStdString(common::cp1251ToUtf8(record.nameText()));
  Tag = deviceIndex;
  DeviceNumber = record.node_id;
  show();
  raise();
  activateWindow();
}

void Tfrm_QY51::updateWidgets() { btnCfg->setEnabled(bool(editorHook())); }

void Tfrm_QY51::send(std::initializer_list<std::uint8_t> bytes) {
  sendBytes(std::span<const std::uint8_t>(bytes.begin(), bytes.size()));
}
void Tfrm_QY51::sendBytes(std::span<const std::uint8_t> bytes) { sendToDevice(this, DeviceAddress(), kPort, bytes); }

// Writes one cell with its style, creating the item on first use and reusing it afterwards. Row 0
// and column 0 are drawn as headings in bold on the button colour; an alarm makes a data cell bold
// red. The alarm flag is also kept under Qt::UserRole, so it can be read back from the item.
void Tfrm_QY51::setCell(QTableWidget* g, int row, int col, const QString& text, bool alarm) {
  // A cell outside the grid is not written: the grid would neither place nor own its item.
  if (row < 0 || col < 0 || row >= g->rowCount() || col >= g->columnCount()) return;
  QTableWidgetItem* it = g->item(row, col);
  if (!it) {
    it = g->itemPrototype() ? g->itemPrototype()->clone() : new QTableWidgetItem;
    g->setItem(row, col, it);
  }
  it->setText(text);
  QFont f = g->font();
  const bool fixed = row == 0 || col == 0;
  f.setBold(fixed || alarm);
  if (g == sg_G826 && !fixed) f.setPointSize(8);
  it->setFont(f);
  it->setForeground(alarm ? QBrush(kRed) : QBrush(Qt::black));
  it->setBackground(fixed ? palette().color(QPalette::Button) : palette().color(QPalette::Base));
  it->setData(Qt::UserRole, alarm);
}

void Tfrm_QY51::writeHeaders() {
  const char* const kE1[] = {" Шлейф", " CRC4", " Код", " Синхронизация", " Статус"};
  const char* const kG826[] = {" ES", " SES", " BBE", " FAS", " CODE", " ESR", " SESR", " BBER", " AS", " UAS"};
  // The empty corner cells are written too, because only setCell gives a cell the heading
  // background.
  setCell(sg_E1, 0, 0, {});
  setCell(sg_G826, 0, 0, {});
  for (int c = 0; c < 5; ++c) setCell(sg_E1, 0, c + 1, kE1[c]);
  for (int c = 0; c < 10; ++c) setCell(sg_G826, 0, c + 1, kG826[c]);
}

// Starts a fresh cycle for the current address. The state is dropped first, so RefreshView does
// nothing until reply 1 arrives, and what depends on that state (title, Ethernet labels, date
// button) is blanked or hidden until then.
void Tfrm_QY51::FormShow() {
  m_state.reset();
  // Five is the threshold in RefreshView, so the first refresh after showing writes the title, row
  // count and stream labels at once instead of after five more refreshes.
  m_titleCountdown = 5;
  setWindowTitle({});
  pnl4->clear();
  pnl5->clear();
  GroupBox5->show();
  GroupBox6->show();
  for (int k = 0; k < 2; ++k) {
    lbEthernet_Link[std::size_t(k)]->hide();
    lbEthernetFilt[std::size_t(k)]->hide();
    lbEthernetSpeed[std::size_t(k)]->hide();
    for (QLabel* l : lblEthCaptions[std::size_t(k)]) l->hide();
  }
  writeHeaders();
  btnDate->hide();
  updateWidgets();
  send({1, 1, 0, 0});
  m_poll.reset();
  // The old counters stay in m_g826 and m_eth, but with no bits set here RefreshView does not draw
  // them. Without this, values of the previously shown block could appear under the new title.
  m_received = 0;
  Timer1->start();
  // One tick runs at once, so the first queries don't wait out the 800 ms interval.
  Timer1Timer();
}

void Tfrm_QY51::hideEvent(QHideEvent* event) {
  // A spontaneous hide comes from the window system, for example when the window is minimised.
  // Polling goes on then and the child windows stay open; only a hide made by the program ends the
  // cycle.
  if (!event->spontaneous()) {
    // FormClose: the cycle stops, the statistics and date windows and the configuration editor close.
    Timer1->stop();
    m_stateWindow->close();
    m_dateWindow->close();
    if (editorCloser()) editorCloser()();
  }
  TNetDevice::hideEvent(event);
}

void Tfrm_QY51::resizeEvent(QResizeEvent* event) {
  TNetDevice::resizeEvent(event);
  // Keeps at least 100 pixels of the splitter for the G.826 group. With a main panel of 500 and an
  // E1 group of 450, the limit 400 is below 450 and is applied; otherwise the limit is lifted so
  // the user can drag the splitter freely.
  if (pnlMain->height() - 100 < grpE1->height()) grpE1->setMaximumHeight(std::max(0, pnlMain->height() - 100));
  else grpE1->setMaximumHeight(QWIDGETSIZE_MAX);
}

// The poll object decides which queries are due, given whether the statistics window is visible
// and on which page. The gauge is passed on only when this tick changed it.
void Tfrm_QY51::Timer1Timer() {
  const bool shown = m_stateWindow->isVisible();
  const int before = m_poll.gauge();
  for (const auto& q : m_poll.tick(shown, m_stateWindow->activePage())) sendBytes(q);
  if (before != m_poll.gauge()) m_stateWindow->setGauge(m_poll.gauge());
}

void Tfrm_QY51::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const common::Addr4 src{source[0], source[1], source[2], source[3]};
  // The length comes from LastPacketLength, not from a parameter, and it is tested before the
  // first data byte is read. The source pointer must give four address bytes. Byte 0 must be 1;
  // byte 1 is the reply code used below.
  if (src != DeviceAddress() || LastPacketLength < 2 || data[0] != 1) return;
  const std::span<const std::uint8_t> p(data, LastPacketLength);
  const std::uint8_t code = p[1];
  const bool statShown = m_stateWindow->isVisible();
  const StatePage page = m_stateWindow->activePage();
  switch (code) {
    case 1:
      if (auto s = decodeBlockState(p)) {
        m_state = *s;
        RefreshView();
        btnDate->setVisible(dateButtonVisible(s->software));
      }
      break;
    case 2: case 3: case 4: case 5:
      if (auto g = decodeG826(p)) {
        // Each of these replies carries four streams. Code 3 with k = 2 fills index 4 * 1 + 2 = 6,
        // the seventh stream, and sets bit 1 of m_received. A reply that fails to decode leaves
        // both the old counters and the bit as they were.
        for (int k = 0; k < 4; ++k) m_g826[std::size_t(4 * (code - 2) + k)] = (*g)[std::size_t(k)];
        m_received |= std::uint8_t(1u << (code - 2));
        RefreshView();
      }
      break;
    case 6:
      if (auto e = decodeEthState(p)) {
        m_eth = *e;
        m_received |= 0x10;
        RefreshView();
      }
      break;
    case 0x10:
      // Statistics replies count only while their page is the open one, so a late reply to a page
      // the user has left is dropped.
      if (statShown && page == StatePage::Ethernet)
        if (auto s = decodeEthStats(p)) m_stateWindow->showEthernet(*s);
      break;
    case 0x11:
      if (statShown && page == StatePage::Rs485)
        if (auto s = decodeRs485(p)) m_stateWindow->showRs485(*s);
      break;
    case 0x12:
      // System and version pages are drawn from this reply together with the block state, so a
      // reply that comes before the first reply 1 is dropped.
      if (statShown && (page == StatePage::System || page == StatePage::Version) && m_state)
        if (auto s = decodeSystem(p)) m_stateWindow->showSystem(*s, *m_state);
      break;
    case 0x13:
      if (statShown && page == StatePage::HdlcE1)
        if (auto r = decodeHdlc(p)) {
          m_stateWindow->showHdlc(*r);
          // The poll is told of an HDLC reply only once it has been decoded and shown, so a reply
          // dropped above does not count for it.
          m_poll.hdlcReply();
        }
      break;
    case 0x4A:
      if (auto r = decodeDateReply(p)) m_dateWindow->showReply(*r);
      break;
    default:
      // Configuration transfer replies are passed on undecoded, and dropped when no sink is
      // registered. Code 0x4A follows the write range but belongs to the date window and has its
      // own case above.
      if (code >= 0x30 && code <= 0x39) {
        if (readSink()) readSink()(p, port, source);
      } else if ((code >= 0x40 && code <= 0x49) || code == 0x50 || code == 0x51) {
        if (writeSink()) writeSink()(p, port, source);
      }
      break;
  }
}

// Stream index 0 to 15 goes to grid row i + 1, below the titles. When fewer groups are installed,
// setCell drops rows the grid does not have.
void Tfrm_QY51::fillG826Row(int i) {
  const auto t = g826RowTexts(m_g826[std::size_t(i)]);
  for (int c = 0; c < 10; ++c) setCell(sg_G826, i + 1, c + 1, QString::fromStdString(t[std::size_t(c)]));
}

// Redraws the whole window from the last decoded replies; HandlePacket calls it after each state,
// G.826 or Ethernet reply. Groups 1 to 4 get their G.826 rows only when installed and when their
// bit in m_received is set, so cells stay empty until real counters arrive.
void Tfrm_QY51::RefreshView() {
  if (!m_state) return;
  const Qy51BlockState& s = *m_state;
  // Title, on the first refresh after showing and on every fifth; the grids take their row count first.
  if (m_titleCountdown >= 5) {
    m_titleCountdown = 0;
    setWindowTitle(QString::fromStdString(titleText(s, DeviceName.toStdString(), DeviceAddress())));
    const int rows = gridRows(s.groups);
    // The row count must be set before any label or value is written, since setCell ignores cells
    // outside the grid.
    sg_E1->setRowCount(rows);
    sg_G826->setRowCount(rows);
    for (int r = 1; r < rows; ++r) {
      const QString label = QString::asprintf("%2d E1", r);
      setCell(sg_E1, r, 0, label);
      setCell(sg_G826, r, 0, label);
    }
    grpE1->setTitle(QString::fromStdString(groupCaption(s.groups)));
    GroupBox6->setVisible(s.ethPorts > 1);
    GroupBox5->setVisible(s.ethPorts > 0);
  }
  // G.826 rows of the installed groups whose reply has come.
  for (int g = 0; g < 4; ++g)
    if ((m_received & (1u << g)) && (g == 0 || (g == 3 ? s.groups == 4 : s.groups >= g + 1)))
      for (int k = 0; k < 4; ++k) fillG826Row(4 * g + k);
  // Ethernet panels.
  for (int k = 0; k < 2; ++k) {
    // Bits 4 and 5 of ethEnable enable port 1 and port 2: 0x10 alone leaves the second panel
    // blocked.
    const bool enabled = s.ethEnable & (0x10u << k);
    (k == 0 ? pnl4 : pnl5)->setText(enabled ? QString() : QString("Заблокирован"));
    // Until reply 6 arrives the labels stay hidden as FormShow left them, because m_eth may still
    // hold an older block's values.
    if (!(m_received & 0x10)) continue;
    QLabel* labels[] = {lbEthernet_Link[std::size_t(k)], lbEthernetFilt[std::size_t(k)], lbEthernetSpeed[std::size_t(k)]};
    for (QLabel* l : labels) l->setVisible(enabled);
    for (QLabel* l : lblEthCaptions[std::size_t(k)]) l->setVisible(enabled);
    if (!enabled) continue;
    // A set link bit paints red and a clear one green, so the bit marks the fault and not the
    // presence of a link.
    paintIndicator(lbEthernet_Link[std::size_t(k)], (m_eth.link & (1u << k)) ? kRed : kGreen);
    lbEthernetFilt[std::size_t(k)]->setText((m_eth.filter & (1u << k)) ? "Вкл" : "Выкл");
    // The speed is reported in units of 64 kbit/s: a value of 31 is shown as 1984.
    lbEthernetSpeed[std::size_t(k)]->setText(QString::number((k == 0 ? m_eth.speed1 : m_eth.speed2) * 64));
  }
  // E1 state rows, those the grid has (4, 8, 12 or 16 streams).
  for (int i = 0; i < std::min(kStreams, sg_E1->rowCount() - 1); ++i) {
    const E1RowTexts r = e1RowTexts(s, i);
    // Only the last column, the status, is ever drawn as an alarm; the other four stay black even
    // when the stream has one.
    for (int c = 0; c < 5; ++c) setCell(sg_E1, i + 1, c + 1, QString::fromStdString(r.cells[std::size_t(c)]), c == 4 && r.alarm);
  }
  // Indicator.
  const QColor left = (s.alarms & 1) ? kRed : kLime;
  // Bit 0 turns the left half red, and the right half follows the left unless bit 1 makes it
  // yellow. Alarms of 2 give lime and yellow, 1 gives red on both halves, 3 gives red and yellow.
  paintIndicator(lblColorL, left);
  paintIndicator(lblColorR, (s.alarms & 2) ? kYellow : left);
  // Counting up from 0 brings the title block back after five refreshes: written on the 1st call,
  // again on the 6th and the 11th. Refreshes are counted per reply, not per timer tick.
  ++m_titleCountdown;
}

void Tfrm_QY51::btnCfgClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // Calling an empty std::function throws, so the hook is tested again here and not only through
  // the button's enabled state.
  if (editorHook()) editorHook()(*this);
}

void Tfrm_QY51::btng826Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!askQuestion(this, QMessageBox::Warning, "G.826", "Выполнить рестарт G.826 ?", true)) return;
  // The restart command goes out three times in a row without waiting for a reply.
  for (int i = 0; i < 3; ++i) send({1, 0x0A});
}

void Tfrm_QY51::btnStateClick() {
  const common::Addr4 a = DeviceAddress();
  const QString kind = m_state ? QString(kindText(m_state->kind())) : QString("ЧЮ-???");
  QString caption = "Статистика работы " + (kind == "ЧЮ-???" ? kind : (m_state->kind() % 2 ? "платы ЧЮ-51" : "блока ЧЮ-51"));
  caption += QString(" [%1], адрес: [%2.%3.%4.%5]").arg(DeviceName).arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
  m_stateWindow->setWindowTitle(caption);
  m_stateWindow->prepareOpen();
  m_stateWindow->show();
  m_stateWindow->raise();
}

void Tfrm_QY51::btnDateClick() {
  // The query is sent three times. HandlePacket passes every 0x4A reply that decodes to the date
  // window, so repeated answers just show the values again.
  for (int i = 0; i < 3; ++i) send({1, 0x4A});
  m_dateWindow->show();
  m_dateWindow->raise();
}

}  // namespace devices::qy51
