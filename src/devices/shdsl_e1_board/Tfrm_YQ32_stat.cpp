// The ЯЧ-32 statistics window.
#include "devices/shdsl_e1_board/Tfrm_YQ32_stat.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/shdsl_e1_board/yq32_state_codec.h"

namespace devices::yq32 {

namespace {

QLabel* valueLabel(QWidget* owner, const char* name) {
  auto* l = new QLabel(owner);
  l->setObjectName(name);
  return l;
}

// The table is one row and one column larger than the data, because row 0 holds the titles and
// column 0 the row numbers; Qt's own headers are hidden for that reason. Eight rows with nine
// titles give a 9 by 10 table. The cells stay empty until resetGrid fills them.
QTableWidget* makeGridTfrmYQ32Stat(QWidget* owner, const char* name, int rows, const std::vector<const char*>& titles) {
  auto* g = new QTableWidget(rows + 1, int(titles.size()) + 1, owner);
  g->setObjectName(name);
  g->horizontalHeader()->hide();
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  return g;
}

// Reuses the cell's item if there is one; a new item passes into the table's ownership.
void setCellTfrmYQ32Stat(QTableWidget* g, int r, int c, const QString& t) {
  if (auto* it = g->item(r, c)) it->setText(t);
  else g->setItem(r, c, new QTableWidgetItem(t));
}

// Brings a grid back to its blank state: titles in row 0, numbers from 1 in column 0, and empty
// text in the data cells so that old counters do not linger.
void resetGrid(QTableWidget* g, int rows, const std::vector<const char*>& titles) {
  g->setRowCount(rows + 1);
  g->setColumnCount(int(titles.size()) + 1);
  for (int c = 0; c < int(titles.size()); ++c) setCellTfrmYQ32Stat(g, 0, c + 1, titles[std::size_t(c)]);
  for (int r = 1; r <= rows; ++r) {
    setCellTfrmYQ32Stat(g, r, 0, QString::number(r));
    for (int c = 1; c <= int(titles.size()); ++c) setCellTfrmYQ32Stat(g, r, c, {});
  }
}

// The empty title makes a spacer column between the RX and TX counters. Title index 5 lands in
// grid column 6, which fillHdlcRow has to skip.
const std::vector<const char*> kHdlcTitles = {" Good RX",  " Alarm RX", " Fixed RX", " No Buffer", " No MBoxRX",
                                              "",          " Good TX",  " Alarm TX", " No FifoTX"};
// Here the spacer is title index 3, so grid column 4 stays blank and the TX counters start at
// column 5.
const std::vector<const char*> kEthTitles = {" Good RX", " Alarm RX", " Drop RX", "", " Good TX", " Drop TX"};

}  // namespace

// Builds the six pages and the two timers, but sends nothing. Timer1Timer casts the tab index to
// StatPage, so the pages must be added in the order of that enum's values. Closing only hides the
// window, which can then be shown again.
Tfrm_YQ32_stat::Tfrm_YQ32_stat(QWidget* parent) : QWidget(parent, Qt::Window) {
  setObjectName("Tfrm_YQ32_stat");
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowTitle("Статистика платы ЯЧ-32");
  auto* root = new QVBoxLayout(this);
  PageControl1 = new QTabWidget(this);
  PageControl1->setObjectName("PageControl1");
  root->addWidget(PageControl1);
  // The page is created without a parent because addTab takes it over.
  auto page = [&](const char* name, const char* caption) {
    auto* w = new QWidget;
    w->setObjectName(name);
    PageControl1->addTab(w, caption);
    return w;
  };
  auto resetButton = [&](QWidget* owner, const char* name, StatPage pg) {
    auto* b = new QPushButton("Сброс", owner);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, [this, pg] { resetClick(pg); });
    return b;
  };

  QWidget* sys = page("TabSheet1", "Система");
  auto* sl = new QGridLayout(sys);
  KmemTotal = valueLabel(sys, "KmemTotal");
  KmemFree = valueLabel(sys, "KmemFree");
  KmemUsed = valueLabel(sys, "KmemUsed");
  KmemUsedMax = valueLabel(sys, "KmemUsedMax");
  Used_p = valueLabel(sys, "Used_p");
  UsedMax_p = valueLabel(sys, "UsedMax_p");
  lblRestart = valueLabel(sys, "lblRestart");
  lblSoftRestart = valueLabel(sys, "lblSoftRestart");
  lblMcucsr = valueLabel(sys, "lblMcucsr");
  bar_Used = new QProgressBar(sys);
  bar_Used->setObjectName("bar_Used");
  bar_UsedMax = new QProgressBar(sys);
  bar_UsedMax->setObjectName("bar_UsedMax");
  for (QProgressBar* b : {bar_Used, bar_UsedMax}) {
    b->setRange(0, 100);
    b->setTextVisible(false);
  }
  // The layout row counter; it advances with the last widget placed in each row.
  int r = 0;
  sl->addWidget(new QLabel("Статистика использования ОЗУ:", sys), r++, 0, 1, 3);
  sl->addWidget(new QLabel("Общий объем ОЗУ (байт): ", sys), r, 0);
  sl->addWidget(KmemTotal, r++, 1);
  sl->addWidget(new QLabel("Свободно  (байт): ", sys), r, 0);
  sl->addWidget(KmemFree, r++, 1);
  sl->addWidget(new QLabel("Занято  (байт): ", sys), r, 0);
  sl->addWidget(KmemUsed, r++, 1);
  sl->addWidget(new QLabel("Максимум занято (байт): ", sys), r, 0);
  sl->addWidget(KmemUsedMax, r++, 1);
  sl->addWidget(new QLabel("Занято: ", sys), r, 0);
  sl->addWidget(bar_Used, r, 1);
  sl->addWidget(Used_p, r, 2);
  sl->addWidget(new QLabel("%", sys), r++, 3);
  sl->addWidget(new QLabel("Максимум: ", sys), r, 0);
  sl->addWidget(bar_UsedMax, r, 1);
  sl->addWidget(UsedMax_p, r, 2);
  sl->addWidget(new QLabel("%", sys), r++, 3);
  sl->addWidget(new QLabel("Статистика перезапусков", sys), r++, 0, 1, 3);
  sl->addWidget(new QLabel("Перезапусков всего:", sys), r, 0);
  sl->addWidget(lblRestart, r++, 1);
  sl->addWidget(new QLabel("Перезапусков программных:", sys), r, 0);
  sl->addWidget(lblSoftRestart, r++, 1);
  sl->addWidget(new QLabel("Причина перезапуска:", sys), r, 0);
  sl->addWidget(lblMcucsr, r++, 1);
  sl->addWidget(resetButton(sys, "Button4", StatPage::System), r, 0);

  // Makes a page with a counter grid above its reset button and returns the grid, so the caller
  // can keep it for filling.
  auto gridPage = [&](const char* pageName, const char* caption, const char* gridName, int rows,
                      const std::vector<const char*>& titles, const char* button, StatPage pg) {
    QWidget* w = page(pageName, caption);
    auto* l = new QVBoxLayout(w);
    QTableWidget* g = makeGridTfrmYQ32Stat(w, gridName, rows, titles);
    l->addWidget(g);
    l->addWidget(resetButton(w, button, pg));
    return g;
  };
  sg_StatHDLC_DSL = gridPage("TabSheet2", "HDLC DSL", "sg_StatHDLC_DSL", 8, kHdlcTitles, "btn_res_hdlc2", StatPage::HdlcDsl);
  sg_StatHDLC_E1 = gridPage("TabSheet3", "HDLC E1", "sg_StatHDLC_E1", 4, kHdlcTitles, "Button1", StatPage::HdlcE1);
  sg_StatHDLC_DS = gridPage("TabSheet4", "HDLC ДС", "sg_StatHDLC_DS", 20, kHdlcTitles, "Button2", StatPage::HdlcDs);

  QWidget* rs = page("sg_StatRS485", "RS-485");
  auto* rl = new QGridLayout(rs);
  lb_SendCnt = valueLabel(rs, "lb_SendCnt");
  lb_RecvCnt = valueLabel(rs, "lb_RecvCnt");
  lb_BadCnt = valueLabel(rs, "lb_BadCnt");
  lb_ID = valueLabel(rs, "lb_ID");
  lb_LOG = valueLabel(rs, "lb_LOG");
  lb_State = valueLabel(rs, "lb_State");
  lb_Stations = valueLabel(rs, "lb_Stations");
  // The counter starts again because this page has its own layout.
  r = 0;
  rl->addWidget(new QLabel("Статистика работы RS-485", rs), r++, 0, 1, 2);
  const std::pair<const char*, QLabel*> rows[] = {
      {"Отправлено пакетов: ", lb_SendCnt},     {"Принято пакетов: ", lb_RecvCnt},
      {"Плохие пакеты: ", lb_BadCnt},           {"Текущий номер станции: ", lb_ID},
      {"Заданный номер станции: ", lb_LOG},     {"Статус станции :", lb_State},
      {"Количество активных станций: ", lb_Stations}};
  for (const auto& [caption, label] : rows) {
    rl->addWidget(new QLabel(caption, rs), r, 0);
    rl->addWidget(label, r++, 1);
  }
  rl->addWidget(resetButton(rs, "Button5", StatPage::Rs485), r, 0);
  sg_StatEth = gridPage("TabSheet5", "Ethernet", "sg_StatEth", 9, kEthTitles, "Button3", StatPage::Ethernet);

  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  // Polls every five seconds while the window is shown; FormShow starts it.
  Timer1->setInterval(5000);
  m_resetPause = new QTimer(this);
  // Single shot, since sendNextResetGroup starts it again for each further group.
  m_resetPause->setSingleShot(true);
  m_resetPause->setInterval(kResetPauseMs);
  connect(m_resetPause, &QTimer::timeout, this, &Tfrm_YQ32_stat::sendNextResetGroup);
  connect(Timer1, &QTimer::timeout, this, &Tfrm_YQ32_stat::Timer1Timer);
  // Connected after the tabs exist, because adding the first one already emits currentChanged.
  connect(PageControl1, &QTabWidget::currentChanged, this, &Tfrm_YQ32_stat::PageControl1Change);
  resize(720, 520);
}

void Tfrm_YQ32_stat::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void Tfrm_YQ32_stat::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only the polling stops here. Reset groups still queued go on being sent through m_resetPause.
  if (!event->spontaneous()) Timer1->stop();  // FormClose
}

// Clears what an earlier showing left behind, restarts the poll sequence and sends the first
// request at once instead of after five seconds.
void Tfrm_YQ32_stat::FormShow() {
  for (QLabel* l : {KmemTotal, KmemFree, KmemUsed, KmemUsedMax, Used_p, UsedMax_p, lblRestart, lblSoftRestart, lblMcucsr,
                    lb_SendCnt, lb_RecvCnt, lb_BadCnt, lb_ID, lb_LOG, lb_State, lb_Stations})
    l->clear();
  bar_Used->setValue(0);
  bar_UsedMax->setValue(0);  // a board reporting no memory leaves it here, never at the bar's "no value"
  resetGrid(sg_StatHDLC_DSL, 8, kHdlcTitles);
  resetGrid(sg_StatHDLC_E1, 4, kHdlcTitles);
  resetGrid(sg_StatHDLC_DS, 20, kHdlcTitles);
  resetGrid(sg_StatEth, 9, kEthTitles);
  m_poll.reset();
  Timer1->start();
  Timer1Timer();
}

// Asks only for the data of the open page; m_poll decides which request of that page comes next.
void Tfrm_YQ32_stat::Timer1Timer() {
  const auto q = m_poll.next(StatPage(PageControl1->currentIndex()));
  sendToDevice(this, m_address, kPort, q);
}

// Starts the new page's sequence from its beginning. Nothing is sent while the window is hidden,
// as FormShow makes the first request itself. Timer1 keeps its rhythm, so the following request
// may come in less than five seconds.
void Tfrm_YQ32_stat::PageControl1Change(int) {
  m_poll.reset();
  if (isVisible()) Timer1Timer();
}

// Spreads eight counters over nine columns: 0 to 4 go to columns 1 to 5, and 5 to 7 go to columns
// 7 to 9, leaving the spacer at 6 blank.
void Tfrm_YQ32_stat::fillHdlcRow(QTableWidget* g, int row, const HdlcCounters& c) {
  for (int k = 0; k < 5; ++k) setCellTfrmYQ32Stat(g, row, k + 1, QString::number(c[std::size_t(k)]));
  setCellTfrmYQ32Stat(g, row, 6, {});
  for (int k = 5; k < 8; ++k) setCellTfrmYQ32Stat(g, row, k + 2, QString::number(c[std::size_t(k)]));
}

// Accepts packets only from the board's address and port, and rejects an empty one before its
// first byte is read. That byte selects the decoder, whichever page is open. If decoding fails,
// the display keeps its previous values.
void Tfrm_YQ32_stat::HandleStatReply(const std::uint8_t* data, std::size_t length, std::uint16_t port,
                                     const std::uint8_t* source) {
  const common::Addr4 src{source[0], source[1], source[2], source[3]};
  if (src != m_address || port != kPort || length == 0) return;
  const std::span<const std::uint8_t> p(data, length);
  switch (p[0]) {
    case 0x15:
      if (auto s = decodeSystem(p)) {
        const MemoryFigures m = memoryFigures(*s);
        KmemTotal->setText(QString::number(m.total));
        KmemFree->setText(QString::number(m.free));
        KmemUsed->setText(QString::number(m.used));
        KmemUsedMax->setText(QString::number(m.maxUsed));
        bar_Used->setValue(m.usedPercent);
        // The text is read back from the bar so that the two agree. The bar ignores a value
        // outside 0 to 100, in which case both keep the previous figure.
        Used_p->setText(QString::number(bar_Used->value()));
        // Without a maximum the bar keeps its last value, which is 0 after FormShow.
        if (m.maxPercent) bar_UsedMax->setValue(*m.maxPercent);
        UsedMax_p->setText(QString::number(bar_UsedMax->value()));
        for (QWidget* w : std::initializer_list<QWidget*>{KmemTotal, KmemFree, KmemUsed, KmemUsedMax, bar_Used,
                                                          Used_p, bar_UsedMax, UsedMax_p})
          w->setVisible(true);
        lblRestart->setText(QString::number(s->restarts));
        lblSoftRestart->setText(QString::number(s->softRestarts));
        lblMcucsr->setText(resetCauseText(s->resetCause));
      }
      break;
    case 0x11:
      if (auto h = decodeHdlc(p)) {
        // The order must match the grid index returned by hdlcGridRow.
        QTableWidget* grids[] = {sg_StatHDLC_DSL, sg_StatHDLC_E1, sg_StatHDLC_DS};
        for (int j = 0; j < 4; ++j) {
          // A reply carries four consecutive channels; with first at 8 they are 8, 9, 10 and 11.
          const int ch = h->first + j;
          HdlcCounters_[std::size_t(ch)] = h->channels[std::size_t(j)];
          // Counters are stored for each channel, but drawn only where hdlcGridRow gives the
          // channel a row.
          if (auto gr = hdlcGridRow(h->first, ch)) fillHdlcRow(grids[gr->grid], gr->row, h->channels[std::size_t(j)]);
        }
      }
      break;
    case 0x17:
      if (auto s = decodeRs485(p)) {
        lb_RecvCnt->setText(QString::number(s->received));
        lb_SendCnt->setText(QString::number(s->sent));
        lb_BadCnt->setText(QString::number(s->bad));
        lb_ID->setText(QString::number(s->current));
        lb_LOG->setText(QString::number(s->configured));
        lb_State->setText(stationStateText(s->state));
        // The text depends on the station state as well as on the count.
        lb_Stations->setText(QString::fromStdString(stationsText(s->state, s->stations)));
        for (QLabel* l : {lb_RecvCnt, lb_SendCnt, lb_BadCnt, lb_ID, lb_LOG, lb_State, lb_Stations}) l->setVisible(true);
      }
      break;
    case 0x42:
      if (auto e = decodeEth(p)) {
        for (int j = 0; j < 3; ++j) {
          const EthPort& v = e->ports[std::size_t(j)];
          // Three ports per reply, shifted by one for the title row: first at 3 fills rows 4, 5
          // and 6.
          const int row = e->first + j + 1;
          setCellTfrmYQ32Stat(sg_StatEth, row, 1, QString::number(v[0]));
          setCellTfrmYQ32Stat(sg_StatEth, row, 2, QString::number(v[1]));
          setCellTfrmYQ32Stat(sg_StatEth, row, 3, QString::number(v[2]));
          // Column 4 is the spacer, so the fourth counter goes to column 5.
          setCellTfrmYQ32Stat(sg_StatEth, row, 5, QString::number(v[3]));
          setCellTfrmYQ32Stat(sg_StatEth, row, 6, QString::number(v[4]));
        }
      }
      break;
    default:
      break;
  }
}

// Needs operator access and a confirmation, and returns silently without either. The page's reset
// groups join the end of the queue, so a second click adds to a reset still under way instead of
// replacing it.
void Tfrm_YQ32_stat::resetClick(StatPage page) {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  // Indexed by the StatPage value, so the order must follow the enum, just as the tabs do.
  static const char* const kQuestions[] = {
      "Выполнить сброс счетчиков статистики работы системы ?", "Выполнить сброс счетчиков статистики HDLC DSL ?",
      "Выполнить сброс счетчиков статистики HDLC E1 ?",        "Выполнить сброс счетчиков статистики HDLC ДС ?",
      "Выполнить сброс счетчиков статистики RS-485 ?",
      "Выполнить сброс счетчиков статистики коммутатора Ethernet ?"};
  if (!askQuestion(this, QMessageBox::Question, windowTitle(), kQuestions[int(page)])) return;
  for (ResetGroup& g : resetGroups(page)) m_resetQueue.push_back(std::move(g));
  // If the pause is running, its timeout will reach the new groups; sending now would break the
  // spacing. Otherwise the first group leaves immediately.
  if (!m_resetPause->isActive()) sendNextResetGroup();
}

// One group now; the next after the pause, without holding up the window's thread.
void Tfrm_YQ32_stat::sendNextResetGroup() {
  if (m_resetQueue.empty()) return;
  // The packets of one group go out back to back; the pause separates groups only.
  for (const auto& q : m_resetQueue.front()) sendToDevice(this, m_address, kPort, q);
  m_resetQueue.pop_front();
  // With two groups queued, the first is sent, the pause runs, the second is sent and the timer
  // stays off. Leaving it off after the last group lets the next click send at once.
  if (!m_resetQueue.empty()) m_resetPause->start();
}

}  // namespace devices::yq32
