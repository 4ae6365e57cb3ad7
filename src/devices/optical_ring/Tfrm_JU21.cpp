// The optical ring terminal window.
#include "devices/optical_ring/Tfrm_JU21.h"

#include <algorithm>

#include <QAction>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QFont>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/main/grid_helpers.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/common/indicator_label.h"
#include "devices/optical_ring/Tfrm_JU21_State.h"
#include "devices/optical_ring/ring_stats_pages.h"
#include "devices/optical_ring/ring_view.h"
#include "devices/optical_ring/sfp_lines.h"

namespace devices::ring {

namespace {

// The hooks live in a function-local static, one set for all terminal windows. It is built at the
// first call, so setConfigHooks works before any window exists. Until it is called both functions
// are empty and callers have to test them.
Tfrm_JU21::ConfigHooks& juConfigHooks() {
  static Tfrm_JU21::ConfigHooks h;
  return h;
}
// Holds the receiver of configuration read replies, shared by all windows in the same way; an
// empty sink makes HandlePacket drop the reply.
Tfrm_JU21::TransferSink& juReadSink() {
  static Tfrm_JU21::TransferSink s;
  return s;
}
Tfrm_JU21::TransferSink& juWriteSink() {
  static Tfrm_JU21::TransferSink s;
  return s;
}

const QColor kJuRed(255, 0, 0), kJuGreen(0, 128, 0), kJuYellow(255, 255, 0);

QColor juColour(RingColour c) {
  return c == RingColour::Red ? kJuRed : c == RingColour::Yellow ? kJuYellow : kJuGreen;
}

// Column 5 of sg_E1 drawn from its mark: bold red for an alarm, bold for a reserved stream.
class RingMarkDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The base call comes first because it fills the option from the model; done later, it could
  // overwrite the bold font and red text set here. The mark is the one setCell stores under
  // Qt::UserRole, so a changed mark alters the look without touching the item's own font.
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    const int mark = index.data(Qt::UserRole).toInt();
    if (mark == kMarkAlarm || mark == kMarkReserved) option->font.setBold(true);
    if (mark == kMarkAlarm) option->palette.setColor(QPalette::Text, kJuRed);
  }
};

// Builds a read-only grid without headers. The length of `widths` sets the column count and its
// values the starting widths; setCell may widen a column later but this list is not applied again.
QTableWidget* juGrid(QWidget* owner, const char* name, int rows, std::initializer_list<int> widths) {
  auto* g = new QTableWidget(rows, int(widths.size()), owner);
  g->setObjectName(name);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->verticalHeader()->setDefaultSectionSize(15);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  int c = 0;
  for (int w : widths) g->setColumnWidth(c++, w);
  return g;
}

QString juText(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

void Tfrm_JU21::setConfigHooks(ConfigHooks hooks) { juConfigHooks() = std::move(hooks); }
void Tfrm_JU21::setTransferSinks(TransferSink read, TransferSink write) {
  juReadSink() = std::move(read);
  juWriteSink() = std::move(write);
}

// Builds the widgets once, for the life of the window. What depends on the terminal is filled in
// elsewhere: FormShow clears it at each show and the replies handled in HandlePacket fill it
// again, so one window can serve different addresses in turn.
Tfrm_JU21::Tfrm_JU21(QWidget* parent) : TNetDevice(parent) {
  setBindingCoversUnits(true);  // its units answer at addresses of their own
  setObjectName("Tfrm_JU21");
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(2, 2, 2, 2);

  auto* top = new QHBoxLayout();
  pnlColor = new QWidget(this);
  pnlColor->setObjectName("pnlColor");
  auto* cl = new QHBoxLayout(pnlColor);
  cl->setSpacing(0);
  cl->setContentsMargins(0, 0, 0, 0);
  lblColorL = new QLabel(pnlColor);
  lblColorL->setObjectName("lblColorL");
  lblColorL->setFixedSize(16, 24);
  lblColorR = new QLabel(pnlColor);
  lblColorR->setObjectName("lblColorR");
  lblColorR->setFixedSize(32, 24);
  cl->addWidget(lblColorL);
  cl->addWidget(lblColorR);
  paintIndicator(lblColorL, kJuGreen);
  paintIndicator(lblColorR, kJuGreen);
  top->addWidget(pnlColor);
  auto label = [this](const char* name, const char* text, bool bold = false) {
    auto* l = new QLabel(QString::fromUtf8(text), this);
    l->setObjectName(name);
    if (bold) {
      QFont f = l->font();
      f.setBold(true);
      l->setFont(f);
    }
    return l;
  };
  top->addWidget(label("lbl1", "Режим работы:"));
  top->addWidget(lbl_mode = label("lbl_mode", "", true));
  top->addWidget(label("lbl4", "Автоотключение лазеров:"));
  top->addWidget(lbl_status_laser = label("lbl_status_laser", "Вкл.", true));
  top->addStretch();
  auto button = [this, top](const char* name, const char* text, const char* hint) {
    auto* b = new QPushButton(QString::fromUtf8(text), this);
    b->setObjectName(name);
    b->setToolTip(QString::fromUtf8(hint));
    top->addWidget(b);
    return b;
  };
  btnCfg = button("btnCfg", "Конфигурация...",
                  "Чтение/запись конфигурации из/в устройство\r\nОткрытие/сохранение конфигурации в файл на диск");
  btng826 = button("btng826", " Рестарт G.826 ", "Рестарт накопления статистики по G.826");
  btnState = button("btnState", " Статистика...", "Статистика работы блока ЯУ");
  btnLaserOn = button("btnLaserOn", " Выключить ", "Принудительное включение лазера передатчика ");
  root->addLayout(top);

  auto* boxes = new QGridLayout();
  for (int k = 0; k < 2; ++k) {
    const int n = k + 1;
    auto* box = new QGroupBox(k == 0 ? " Оптический стык 1 " : " Оптический стык 2 ", this);
    box->setObjectName(k == 0 ? "GroupBox3" : "GroupBox4");
    auto* bl = new QGridLayout(box);
    // The panel label spans the same cells as the mode and status labels. Being created before
    // them it lies underneath, so its caption is seen when RefreshView hides those labels.
    portPanel[std::size_t(k)] = new QLabel(box);
    portPanel[std::size_t(k)]->setObjectName(k == 0 ? "pnl2" : "pnl3");
    portPanel[std::size_t(k)]->setAlignment(Qt::AlignCenter);
    bl->addWidget(portPanel[std::size_t(k)], 0, 0, 2, 4);
    auto* modeCaption = new QLabel("Режим : ", box);
    modeCaption->setObjectName(QString("Label%1").arg(n));
    auto* type = new QLabel(box);
    type->setObjectName(QString("lblA_Type%1").arg(n));
    auto* statusCaption = new QLabel("Статус :", box);
    statusCaption->setObjectName(k == 0 ? "lbl3" : "lbl2");
    auto* status = new QLabel(box);
    status->setObjectName(QString("lblA_Status%1").arg(n));
    auto* alarm = new QLabel(box);
    alarm->setObjectName(QString("lblA_StatusA%1").arg(n));
    QFont bold = status->font();
    bold.setBold(true);
    status->setFont(bold);
    alarm->setFont(bold);
    alarm->setStyleSheet("color: red");
    auto* info = new QToolButton(box);
    info->setObjectName(QString("btn_info%1").arg(n));
    info->setText("SFP инфо");
    info->setCheckable(true);
    bl->addWidget(modeCaption, 0, 0);
    bl->addWidget(type, 0, 1);
    bl->addWidget(info, 0, 3);
    bl->addWidget(statusCaption, 1, 0);
    bl->addWidget(status, 1, 1);
    bl->addWidget(alarm, 1, 2);
    boxes->addWidget(box, 0, k);
    auto* infoPanel = new QWidget(this);
    infoPanel->setObjectName(QString("pnl_info%1").arg(n));
    infoPanel->setFixedSize(280, 80);
    auto* il = new QVBoxLayout(infoPanel);
    il->setContentsMargins(0, 0, 0, 0);
    auto* memo = new QPlainTextEdit(infoPanel);
    memo->setObjectName(QString("mmo_info%1").arg(n));
    memo->setReadOnly(true);
    memo->setFrameShape(QFrame::NoFrame);
    memo->setStyleSheet("background: #ffffe1");
    // A press on the text goes to the memo's viewport, not to the memo or the panel around it. The
    // filter is therefore installed here and on infoPanel below, so that a click anywhere on the
    // panel closes it.
    memo->viewport()->installEventFilter(this);
    il->addWidget(memo);
    infoPanel->installEventFilter(this);
    infoPanel->hide();
    boxes->addWidget(infoPanel, 1, k, Qt::AlignLeft);
    portBox[std::size_t(k)] = box;
    portModeCaption[std::size_t(k)] = modeCaption;
    lblA_Type[std::size_t(k)] = type;
    portStatusCaption[std::size_t(k)] = statusCaption;
    lblA_Status[std::size_t(k)] = status;
    lblA_StatusA[std::size_t(k)] = alarm;
    btn_info[std::size_t(k)] = info;
    pnl_info[std::size_t(k)] = infoPanel;
    mmo_info[std::size_t(k)] = memo;
    // The signal is `clicked`, not `toggled`: setChecked() does not emit it, so sfpClick, sfpClose
    // and FormShow can release a button without running this handler again.
    connect(info, &QToolButton::clicked, this, k == 0 ? &Tfrm_JU21::btn_info1Click : &Tfrm_JU21::btn_info2Click);
  }
  for (int k = 0; k < 2; ++k) {
    const int n = k + 1;
    auto* box = new QGroupBox(k == 0 ? " Ethernet 1 " : " Ethernet 2 ", this);
    box->setObjectName(k == 0 ? "GroupBox5" : "GroupBox6");
    auto* bl = new QGridLayout(box);
    auto* pnl = new QLabel(box);
    pnl->setObjectName(k == 0 ? "pnl4" : "pnl5");
    pnl->setAlignment(Qt::AlignCenter);
    bl->addWidget(pnl, 0, 0, 3, 3);
    const int base = k == 0 ? 12 : 19;
    // lbl12/lbl19 "Кбит/с", lbl13/lbl20 "Скорость :", lbl14/lbl21 filtering, lbl15/lbl22 "Link :".
    const char* const kCaptions[] = {"Кбит/с", "Скорость :", "Фильтрация пакетов :", "Link :"};
    for (int c = 0; c < 4; ++c) {
      auto* l = new QLabel(QString::fromUtf8(kCaptions[c]), box);
      l->setObjectName(QString("lbl%1").arg(base + c));
      ethCaptions[std::size_t(k)][std::size_t(c)] = l;
    }
    auto* link = new QLabel(box);
    link->setObjectName(QString("lbEthernet_Link%1").arg(n));
    link->setFixedSize(11, 11);
    auto* filt = new QLabel(box);
    filt->setObjectName(QString("lbEthernetFilt%1").arg(n));
    auto* speed = new QLabel(box);
    speed->setObjectName(QString("lbEthernetSpeed%1").arg(n));
    bl->addWidget(ethCaptions[std::size_t(k)][3], 0, 0);
    bl->addWidget(link, 0, 1);
    bl->addWidget(ethCaptions[std::size_t(k)][2], 1, 0);
    bl->addWidget(filt, 1, 1);
    bl->addWidget(ethCaptions[std::size_t(k)][1], 2, 0);
    bl->addWidget(speed, 2, 1);
    bl->addWidget(ethCaptions[std::size_t(k)][0], 2, 2);
    boxes->addWidget(box, 2, k);
    ethBox[std::size_t(k)] = box;
    ethPanel[std::size_t(k)] = pnl;
    lbEthernet_Link[std::size_t(k)] = link;
    lbEthernetFilt[std::size_t(k)] = filt;
    lbEthernetSpeed[std::size_t(k)] = speed;
  }
  root->addLayout(boxes);

  pnlMain = new QWidget(this);
  pnlMain->setObjectName("pnlMain");
  auto* ml = new QVBoxLayout(pnlMain);
  ml->setContentsMargins(0, 0, 0, 0);
  auto* splMain = new QSplitter(Qt::Vertical, pnlMain);
  splMain->setObjectName("splMain");
  splMain->setHandleWidth(5);
  grpE1 = new QGroupBox(" E1 ", splMain);
  grpE1->setObjectName("grpE1");
  sg_E1 = juGrid(grpE1, "sg_E1", 17, {50, 56, 61, 58, 83, 132, 113});
  // Column 5 holds the stream states, the one column whose cells RefreshView gives a mark, so it
  // alone needs the mark delegate.
  sg_E1->setItemDelegateForColumn(5, new RingMarkDelegate(sg_E1));
  // The filter on the viewport sees the presses that offer the loopback menu.
  sg_E1->viewport()->installEventFilter(this);
  (new QVBoxLayout(grpE1))->addWidget(sg_E1);
  grpG826 = new QGroupBox(" G.826 ", splMain);
  grpG826->setObjectName("grpG826");
  sg_G826 = juGrid(grpG826, "sg_G826", 20, {50, 60, 60, 59, 60, 62, 57, 56, 56, 101, 100});
  // Row 3 is a 3 px divider. Row 0 holds the headings, rows 1 and 2 the optical ports, rows 4 to
  // 19 the sixteen streams; the loops that fill the grid have to step over row 3.
  sg_G826->setRowHeight(3, 3);
  (new QVBoxLayout(grpG826))->addWidget(sg_G826);
  grpG826->setMinimumHeight(90);
  ml->addWidget(splMain);
  root->addWidget(pnlMain, 1);
  auto* status = new QStatusBar(this);
  status->setObjectName("StatusBar1");
  root->addWidget(status);

  pmE1loopb = new QMenu(this);
  pmE1loopb->setObjectName("pmE1loopb");
  mniE1_LoopbOn = pmE1loopb->addAction("Включить шлейф");
  mniE1_LoopbOn->setObjectName("mniE1_LoopbOn");
  mniE1_LoopbOff = pmE1loopb->addAction("Выключить шлейф");
  mniE1_LoopbOff->setObjectName("mniE1_LoopbOff");
  connect(mniE1_LoopbOn, &QAction::triggered, this, &Tfrm_JU21::mniE1_LoopbOnClick);
  connect(mniE1_LoopbOff, &QAction::triggered, this, &Tfrm_JU21::mniE1_LoopbOffClick);

  // The timer is only prepared here. FormShow starts it and hideEvent stops it, so a window that
  // was built but not shown sends nothing.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(250);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_JU21::Timer1Timer);
  connect(btnCfg, &QPushButton::clicked, this, &Tfrm_JU21::btnCfgClick);
  connect(btng826, &QPushButton::clicked, this, &Tfrm_JU21::btng826Click);
  connect(btnState, &QPushButton::clicked, this, &Tfrm_JU21::btnStateClick);
  connect(btnLaserOn, &QPushButton::clicked, this, &Tfrm_JU21::btnLaserOnClick);

  // The statistics window gets a function for the address, not a value: openFromTree may give this
  // window another terminal later, and the function then returns the new address.
  m_stateWindow = new Tfrm_JU21_State(this, [this] { return DeviceAddress(); });
  m_stateWindow->setRingPages(false);
  // 795 px is the least width (a strut, not a fixed minimum, so that the window still grows with its texts
  // and font); the height follows the rows.
  root->addStrut(795);
  resize(QSize(795, 571).expandedTo(root->minimumSize()));
}

Tfrm_JU21::~Tfrm_JU21() { unregisterForPackets(); }

// Closing comes before the address changes, so hideEvent stops the poll and closes the statistics
// window and the editors while the former address still holds. The record's name is in code page
// 1251 and is converted to UTF-8 before it becomes a QString.
void Tfrm_JU21::openFromTree(const common::DeviceRecord& record) {
  if (isVisible()) close();
  setDeviceAddress(record.net_address);
  DeviceName = QString::fromStdString(common::cp1251ToUtf8(record.nameText()));
  show();
  raise();
  activateWindow();
}

// The address is read at each send, so requests follow the terminal the window is set to at that
// moment.
void Tfrm_JU21::sendRing(std::span<const std::uint8_t> bytes) { sendToDevice(this, DeviceAddress(), kRingPort, bytes); }

// Cells outside the grid are ignored and items are created at their first use. The default mark of
// -1 leaves the stored mark as it is; a mark of 0 or more replaces it, which is what changes the
// drawing of column 5.
void Tfrm_JU21::setCell(QTableWidget* g, int row, int col, const QString& text, int mark) {
  if (row < 0 || col < 0 || row >= g->rowCount() || col >= g->columnCount()) return;
  QTableWidgetItem* it = g->item(row, col);
  if (!it) g->setItem(row, col, it = new QTableWidgetItem);
  it->setText(text);
  if (mark >= 0) it->setData(Qt::UserRole, mark);
  // The columns keep their layout widths and widen where a text needs more (the stream states may be bold).
  QFont font = g->font();
  // Column 5 is measured in bold whether or not this text is drawn so. The column then already has
  // the room when the same text later gets an alarm or reserved mark.
  if (g == sg_E1 && col == 5) font.setBold(true);
  app::GridWidenColumnToText(g, col, text, &font);
}

// The label tells the state while the button offers the opposite action: with laserOff set they
// read "Выкл." and " Включить ". Both come from m_state, so they change on the terminal's reply,
// not on the click.
void Tfrm_JU21::laserTexts() {
  lbl_status_laser->setText(m_state.laserOff ? "Выкл." : "Вкл.");
  btnLaserOn->setText(m_state.laserOff ? " Включить " : " Выключить ");
}

// Brings the window back to an empty state for the terminal now addressed, then starts the poll.
// The state is reset before the widgets because laserTexts() and the first Timer1Timer() below
// already read it.
void Tfrm_JU21::FormShow() {
  resetRingStateForShow(m_state);
  setWindowTitle({});
  for (QLabel* p : {portPanel[0], portPanel[1], ethPanel[0], ethPanel[1]}) p->clear();
  for (int k = 0; k < 2; ++k) {
    btn_info[std::size_t(k)]->setChecked(false);
    // The SFP buttons stay hidden until RefreshView gets a visibility for them from the view. They
    // are also released here, since a button left down would make the poll ask for that port's SFP
    // data.
    btn_info[std::size_t(k)]->hide();
    pnl_info[std::size_t(k)]->hide();
    mmo_info[std::size_t(k)]->clear();
    portStatusCaption[std::size_t(k)]->hide();
    lblA_Status[std::size_t(k)]->hide();
    lblA_Status[std::size_t(k)]->clear();
    lblA_StatusA[std::size_t(k)]->hide();
    lblA_StatusA[std::size_t(k)]->clear();
    ethBox[std::size_t(k)]->hide();
    for (QLabel* l : {lbEthernet_Link[std::size_t(k)], lbEthernetFilt[std::size_t(k)], lbEthernetSpeed[std::size_t(k)]})
      l->hide();
    for (QLabel* l : ethCaptions[std::size_t(k)]) l->hide();
  }
  const char* const kE1[] = {" Код", " CRC4(Rx)", " CRC4(Tx)", " Генерация", " Статус", " Цифровой шлейф"};
  // Headings start at column 1, as column 0 belongs to the row titles that come with the
  // identification.
  for (int c = 0; c < 6; ++c) setCell(sg_E1, 0, c + 1, kE1[c]);
  const char* const kG826[] = {"  ES", "  SES", "  BBE", "  FAS", "  CODE", "  ESR", "  SESR", "  BBER", "  AS", "  UAS"};
  for (int c = 0; c < 10; ++c) setCell(sg_G826, 0, c + 1, kG826[c]);
  laserTexts();
  // The hook is looked at on each show, so one installed while the window is open enables the
  // button at the next show.
  btnCfg->setEnabled(bool(juConfigHooks().open));
  // The identification is asked for at once because restart() leaves the poll's own count running.
  // With that count at 2, for example, the poll would send this request only at its fifth tick,
  // and the row titles wait for the reply.
  sendRing(ringRequest(0x60));
  m_poll.restart();
  Timer1->start();
  // Runs the first tick by hand, so the first port request leaves now instead of 250 ms later.
  Timer1Timer();
}

void Tfrm_JU21::hideEvent(QHideEvent* event) {
  // A spontaneous hide comes from the window system, as when the window is minimised. The poll and
  // the dependent windows go on then; the block below is for a hide made by the program or by
  // closing.
  if (!event->spontaneous()) {
    // FormClose: the poll stops, the statistics window and both editors close (their replies come through this
    // window, which no longer takes its terminal's).
    Timer1->stop();
    m_stateWindow->close();
    if (juConfigHooks().closeEditors) juConfigHooks().closeEditors();
  }
  TNetDevice::hideEvent(event);
}

void Tfrm_JU21::resizeEvent(QResizeEvent* event) {
  TNetDevice::resizeEvent(event);
  // FormResize: the E1 group shrinks with the panel; a growing window never enlarges it.
  if (pnlMain->height() - 100 < grpE1->height()) grpE1->setMaximumHeight(std::max(0, pnlMain->height() - 100));
}

// The inputs are gathered anew on each tick, so a page change, a released SFP button or an ended
// loopback takes effect when its step is next reached. Button 1 would win if both were down, but
// sfpClick releases the other one first.
void Tfrm_JU21::Timer1Timer() {
  RingPollInput in;
  in.loopbackActive = m_state.loopbackActive;
  in.laserOff = m_state.laserOff;
  in.page = m_stateWindow->activePage();
  in.sfpPort = btn_info[0]->isChecked() ? 1 : btn_info[1]->isChecked() ? 2 : 0;
  for (const auto& q : m_poll.tick(in)) sendRing(q);
}

// Takes the replies of this window's terminal: takeRingReply updates m_state and names the kind of
// reply, and each case then redraws just what that kind can have changed. Packets from another
// address are dropped before they can touch the state.
void Tfrm_JU21::HandlePacket(const std::uint8_t* data, std::uint16_t port, const std::uint8_t* source) {
  const common::Addr4 src{source[0], source[1], source[2], source[3]};
  if (src != DeviceAddress()) return;
  // The length is not a parameter but comes from LastPacketLength, which has to describe this very
  // packet. The span only points into `data`, so whoever needs the bytes after this call must copy
  // them.
  const std::span<const std::uint8_t> p(data, LastPacketLength);
  switch (takeRingReply(m_state, p)) {
    case RingReply::View: RefreshView(); break;
    // The identification supplies the row titles of both grids. G.826 row 3, the divider, is
    // skipped; the E1 titles use rows 1 to 16. RefreshView() follows because the view is built
    // from the same state.
    case RingReply::Identified: {
      const RingTitles t = ringTitles(m_state.ident);
      for (int r = 1; r < 20; ++r)
        if (r != 3) setCell(sg_G826, r, 0, juText(t.g826[std::size_t(r)]));
      for (int r = 1; r <= 16; ++r) setCell(sg_E1, r, 0, juText(t.e1[std::size_t(r)]));
      RefreshView();
      break;
    }
    // Only column 6 is rewritten. The texts count from 0 and the rows from 1 below the heading, so
    // text 4 belongs to row 5.
    case RingReply::Loopback: {
      const auto texts = ringLoopbackTexts(m_state);
      for (int n = 1; n <= 16; ++n) setCell(sg_E1, n, 6, juText(texts[std::size_t(n - 1)]));
      break;
    }
    case RingReply::Laser: laserTexts(); break;
    case RingReply::ModeRefused:
      showMessage(nullptr, QMessageBox::Critical, "Ошибка", " Режим работы изменить нельзя!\n  Нет необходимых файлов ! ");
      break;
    // The user may have changed the page since the request went out, so the reply has to fit the
    // page now active; otherwise it is dropped. A reply that does not decode leaves the statistics
    // window as it is.
    case RingReply::Statistics:
      if (ringStatsReplyFits(p[1], m_stateWindow->activePage()))
        if (auto u = decodeRingStats(p, m_state.ident)) m_stateWindow->showUpdate(*u);
      break;
    case RingReply::Sfp: takeSfp(p); break;
    // Transfer replies are handed on with their port and source and not interpreted here. The
    // receiving dialog is the one that runs the transfer.
    case RingReply::ReadDialog:
      if (juReadSink()) juReadSink()(p, port, source);
      break;
    case RingReply::WriteDialog:
      if (juWriteSink()) juWriteSink()(p, port, source);
      break;
    case RingReply::Ignored: break;
  }
}

// Builds the whole view from m_state first, then copies it into the widgets. Parts flagged as not
// drawn are skipped and keep their former contents, so a reply for one group of streams does not
// blank the others.
void Tfrm_JU21::RefreshView() {
  const RingView v = buildRingView(m_state, DeviceName.toStdString(), DeviceAddress());
  if (!v.drawn) return;
  if (v.portsDrawn) {
    for (int k = 0; k < 2; ++k) {
      const RingPortView& pv = v.ports[std::size_t(k)];
      portPanel[std::size_t(k)]->setText(juText(pv.panelCaption));
      for (QWidget* w : std::initializer_list<QWidget*>{portModeCaption[std::size_t(k)], lblA_Type[std::size_t(k)],
                                                        portStatusCaption[std::size_t(k)], lblA_Status[std::size_t(k)],
                                                        lblA_StatusA[std::size_t(k)]})
        w->setVisible(pv.shown);
      if (pv.shown) {
        lblA_Type[std::size_t(k)]->setText(juText(pv.mode));
        lblA_Status[std::size_t(k)]->setText(juText(pv.status));
        // The alarm text is optional: without a value the label keeps its last text, which is
        // different from an empty string, which clears it.
        if (pv.alarm) lblA_StatusA[std::size_t(k)]->setText(juText(*pv.alarm));
      }
      for (int c = 0; c < 10; ++c) setCell(sg_G826, k + 1, c + 1, juText(pv.g826[std::size_t(c)]));
    }
  }
  // Each group covers four streams. Group 2 is streams 8 to 11 counted from 0, which land in rows
  // 9 to 12 of sg_E1 and rows 12 to 15 of sg_G826, the latter lying three rows lower because of
  // the two port rows and the divider.
  for (int g = 0; g < 4; ++g) {
    if (!v.groupDrawn[std::size_t(g)]) continue;
    for (int i = 4 * g; i < 4 * g + 4; ++i) {
      const RingStreamView& sv = v.streams[std::size_t(i)];
      // The fifth text goes to column 5, the state column, and is the one that carries a mark; the
      // others pass -1.
      for (int c = 0; c < 5; ++c) setCell(sg_E1, i + 1, c + 1, juText(sv.e1[std::size_t(c)]), c == 4 ? sv.mark : -1);
      for (int c = 0; c < 10; ++c) setCell(sg_G826, i + 4, c + 1, juText(sv.g826[std::size_t(c)]));
    }
  }
  if (v.ethernetDrawn) {
    for (int k = 0; k < 2; ++k) {
      const RingEthernetView& e = v.ethernet[std::size_t(k)];
      ethPanel[std::size_t(k)]->setText(juText(e.panelCaption));
      for (QLabel* l : {lbEthernet_Link[std::size_t(k)], lbEthernetFilt[std::size_t(k)], lbEthernetSpeed[std::size_t(k)]})
        l->setVisible(e.shown);
      for (QLabel* l : ethCaptions[std::size_t(k)]) l->setVisible(e.shown);
      // A hidden port needs no texts; its panel caption was already set above and shows alone.
      if (!e.shown) continue;
      paintIndicator(lbEthernet_Link[std::size_t(k)], e.linkRed ? kJuRed : kJuGreen);
      lbEthernetFilt[std::size_t(k)]->setText(juText(e.filter));
      lbEthernetSpeed[std::size_t(k)]->setText(juText(e.speed));
    }
  }
  paintIndicator(lblColorL, juColour(v.left));
  paintIndicator(lblColorR, juColour(v.right));
  // Visibility is optional here too: with no value the button stays as it was, hidden after
  // FormShow or as an earlier view set it.
  for (int k = 0; k < 2; ++k)
    if (v.sfpButton[std::size_t(k)]) btn_info[std::size_t(k)]->setVisible(*v.sfpButton[std::size_t(k)]);
  setWindowTitle(juText(v.caption));
  lbl_mode->setText(juText(v.mode));
  m_stateWindow->setRingPages(v.ring);
  // This has to follow the port loop above, which shows or hides the same two widgets by pv.shown.
  // The mode's own rule comes last and so decides.
  for (int k = 0; k < 2; ++k) {
    portModeCaption[std::size_t(k)]->setVisible(v.portModeVisible[std::size_t(k)]);
    lblA_Type[std::size_t(k)]->setVisible(v.portModeVisible[std::size_t(k)]);
  }
  portBox[1]->setVisible(v.port2Box);
  // These boxes are shown here but not hidden again by a view; FormShow hides them for the next
  // terminal. The second optical box, in contrast, follows each view both ways.
  if (v.ethernet1Box) ethBox[0]->show();
  if (v.ethernet2Box) ethBox[1]->show();
}

// The closing comes first because both editors work on one configuration. The mode from the
// identification tells the hook which of the two to open.
void Tfrm_JU21::btnCfgClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!juConfigHooks().open) return;
  if (juConfigHooks().closeEditors) juConfigHooks().closeEditors();
  juConfigHooks().open(*this, m_state.ident.ringMode());
}

void Tfrm_JU21::btng826Click() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  if (!askQuestion(this, QMessageBox::Warning, "G826", "Выполнить рестарт G.826 ?", true)) return;
  // Sends the same request three times in a row without waiting for an answer between them.
  for (int i = 0; i < 3; ++i) sendRing(ringRequest(0x0A));
}

// Title and date caption are made at the click, since model, name and address belong to the
// terminal now shown. prepareOpen() runs before show(), so the window is prepared by the time it
// appears.
void Tfrm_JU21::btnStateClick() {
  const std::string model = ringModelNumber(m_state.ident);
  m_stateWindow->setWindowTitle(
      juText("Статистика работы ЯУ-" + model + ringNameAndAddress(DeviceName.toStdString(), DeviceAddress())));
  m_stateWindow->dateCaption = juText("Установка даты/времени в ЯУ-" + model);
  m_stateWindow->prepareOpen();
  m_stateWindow->show();
  m_stateWindow->raise();
}

void Tfrm_JU21::btnLaserOnClick() {
  // Forcing the laser on turns the automatic shutdown off: it takes the operator's level like every command
  // that changes the terminal.
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // With the laser off the request is 0x72, otherwise 0x71, matching the action the button names.
  // The state is not changed here: the texts wait for the terminal's reply, so a lost request
  // leaves them true to the last known state.
  sendRing(ringRequest(m_state.laserOff ? 0x72 : 0x71));
}

// The cell is stored on each press, even when no menu follows, because the menu actions run later
// and carry no position of their own. Exactly one of the two items is left visible, so a looped
// stream can only be released and a free one only looped.
bool Tfrm_JU21::sg_mapper1MouseDown(Qt::MouseButton button, int row, int column) {
  m_menuColumn = column;
  m_menuRow = row;
  if (button == Qt::LeftButton) return false;
  if (column != 6 || !streamLoopable(m_state, row)) return false;
  const bool looped = streamLooped(m_state, row);
  mniE1_LoopbOn->setVisible(!looped);
  mniE1_LoopbOff->setVisible(looped);
  return true;
}

void Tfrm_JU21::mniE1_LoopbOnClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // Row 0 is the heading, so the row number is the stream number counted from 1 and goes into the
  // request unchanged: a menu opened on row 5 sends 5.
  sendRing(ringRequest(0x21, std::uint8_t(m_menuRow)));
}

void Tfrm_JU21::mniE1_LoopbOffClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  sendRing(ringRequest(0x22, std::uint8_t(m_menuRow)));
}

// The press is looked at but not consumed: it still goes to the base class at the end, so a click
// in the grid also selects its row. A press on the memo text counts as one on its panel.
bool Tfrm_JU21::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress) {
    auto* me = static_cast<QMouseEvent*>(event);
    if (watched == sg_E1->viewport()) {
      const QPoint pos = me->position().toPoint();
      if (sg_mapper1MouseDown(me->button(), sg_E1->rowAt(pos.y()), sg_E1->columnAt(pos.x())))
        pmE1loopb->popup(me->globalPosition().toPoint());
    } else if (watched == pnl_info[0] || watched == mmo_info[0]->viewport()) {
      pnl_info1Click();
    } else if (watched == pnl_info[1] || watched == mmo_info[1]->viewport()) {
      pnl_info2Click();
    }
  }
  return TNetDevice::eventFilter(watched, event);
}

// Runs after Qt has already toggled the button, so isChecked() is the new state. Ports count from
// 1 and the arrays from 0: port 2 gives k = 1 and other = 0. Pressing one button releases the
// other and hides its panel, which keeps at most one port in the poll.
void Tfrm_JU21::sfpClick(int port) {
  const std::size_t k = std::size_t(port - 1), other = 1 - k;
  if (!btn_info[k]->isChecked()) {
    pnl_info[k]->hide();
    return;
  }
  btn_info[other]->setChecked(false);
  pnl_info[other]->hide();
  // The request goes out at once, as the poll reaches its SFP step only once per cycle. The memo
  // is cleared so that no earlier module's data stands there until the reply comes.
  sendRing(ringRequest(0x61, std::uint8_t(port)));
  mmo_info[k]->clear();
  pnl_info[k]->show();
}

// Releasing the button matters as much as hiding the panel: Timer1Timer reads the button, and
// while it is down the cycle goes on asking for this port.
void Tfrm_JU21::sfpClose(int port) {
  btn_info[std::size_t(port - 1)]->setChecked(false);
  pnl_info[std::size_t(port - 1)]->hide();
}

void Tfrm_JU21::btn_info1Click() { sfpClick(1); }
void Tfrm_JU21::btn_info2Click() { sfpClick(2); }
void Tfrm_JU21::pnl_info1Click() { sfpClose(1); }
void Tfrm_JU21::pnl_info2Click() { sfpClose(2); }

// The reply names its port, counted from 1, and the text goes to that port's memo even if the
// other panel has been opened meanwhile. A panelHeight of 0 keeps the present height.
void Tfrm_JU21::takeSfp(std::span<const std::uint8_t> p) {
  const auto info = decodeSfpInfo(p);
  if (!info) return;
  const std::size_t k = std::size_t(info->port - 1);
  mmo_info[k]->clear();
  if (info->panelHeight) pnl_info[k]->setFixedSize(280, info->panelHeight);
  for (const auto& line : info->lines) mmo_info[k]->appendPlainText(juText(line));
}

}  // namespace devices::ring
