// The ЧЮ-51 statistics window.
#include "devices/e1_block/Tfrm_QY51_State.h"

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <ctime>

#include "app/main/Tfrm_JU21_SetDateTime.h"
#include "app/users/access_level.h"
#include "devices/common/device_send.h"
#include "devices/common/station_state.h"

namespace devices::qy51 {

namespace {
QLabel* value(QWidget* owner, const char* name, const char* text = "") {
  auto* l = new QLabel(text, owner);
  l->setObjectName(name);
  return l;
}
QPushButton* button(QWidget* owner, const char* name, const char* text) {
  auto* b = new QPushButton(text, owner);
  b->setObjectName(name);
  return b;
}
// Reuses the cell's item if there is one and creates it otherwise; the table then owns it. Row and
// column must lie inside the grid.
void setCell(QTableWidget* g, int r, int c, const QString& t) {
  if (auto* it = g->item(r, c)) it->setText(t);
  else g->setItem(r, c, new QTableWidgetItem(t));
}
// The PC's local time. localtime_r fills the caller's structure, so no static buffer is shared.
std::tm localNow() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}
}  // namespace

// Qt::Window makes this a separate top-level window although it has an owner. The address is kept
// as a function and asked for at each send, so a command follows a change of address.
Tfrm_QY51_State::Tfrm_QY51_State(QWidget* owner, std::function<common::Addr4()> address, std::function<void()> shown)
    : QWidget(owner, Qt::Window), m_address(std::move(address)), m_shown(std::move(shown)) {
  setObjectName("Tfrm_QY51_State");
  auto* root = new QVBoxLayout(this);
  // The pages must be added in the order of StatePage, because activePage() casts the tab index
  // straight to it: system 0, version 1, RS-485 2, HDLC 3, Ethernet 4.
  pgc1 = new QTabWidget(this);
  pgc1->setObjectName("pgc1");
  root->addWidget(pgc1);

  auto* sys = new QWidget;
  sys->setObjectName("ts_System");
  auto* sl = new QGridLayout(sys);
  auto* grp1 = new QGroupBox(" ОЗУ ", sys);
  grp1->setObjectName("grp1");
  auto* g1 = new QGridLayout(grp1);
  lbl_free_heap = value(grp1, "lbl_free_heap");
  lbl_cur_heap = value(grp1, "lbl_cur_heap");
  lbl_max_heap = value(grp1, "lbl_max_heap");
  lbl_heap_size = value(grp1, "lbl_heap_size");
  cg1 = new QProgressBar(grp1);
  cg1->setObjectName("cg1");
  cg1->setRange(0, 100);
  int r = 0;
  // The row counter runs on after the loop, so the memory gauge lands in row 4, under the four
  // figures.
  for (auto [caption, l] : {std::pair{"Свободно (байт):", lbl_free_heap}, std::pair{"Занято (байт):", lbl_cur_heap},
                            std::pair{"Максимум (байт):", lbl_max_heap}, std::pair{"Всего (байт):", lbl_heap_size}}) {
    g1->addWidget(new QLabel(caption, grp1), r, 0);
    g1->addWidget(l, r++, 1);
  }
  g1->addWidget(cg1, r, 0, 1, 2);
  auto* grp2 = new QGroupBox(" Перезапуск процессора ", sys);
  grp2->setObjectName("grp2");
  auto* g2 = new QGridLayout(grp2);
  const char* const kCauses[] = {"Power-on Reset:", "Brown-out Reset:", "External Reset Pin:", "Watchdog Reset:",
                                 "CPU Error:",      "OCD Reset:",       "Unknown reset source:"};
  for (int i = 0; i < 7; ++i) {
    // Object names count from 1 while the array counts from 0: index 0 is lblRcauseCount1. The "X"
    // stays until showSystem writes a count, which depends on the block's software version.
    lblRcauseCount[std::size_t(i)] = value(grp2, ("lblRcauseCount" + std::to_string(i + 1)).c_str(), "X");
    g2->addWidget(new QLabel(kCauses[i], grp2), i, 0);
    g2->addWidget(lblRcauseCount[std::size_t(i)], i, 1);
  }
  lbl_cnt_map_restart = value(sys, "lbl_cnt_map_restart");
  Label27 = value(sys, "Label27", "Дата и время в плате:");
  lblDateTime = value(sys, "lblDateTime");
  btn_res_system = button(sys, "btn_res_system", "Сброс");
  btn_setDateTime = button(sys, "btn_setDateTime", "Изменить...");
  sl->addWidget(grp1, 0, 0, 1, 2);
  sl->addWidget(grp2, 0, 2, 1, 2);
  sl->addWidget(new QLabel("Ошибок маппера:", sys), 1, 0);
  sl->addWidget(lbl_cnt_map_restart, 1, 1);
  sl->addWidget(Label27, 2, 0);
  sl->addWidget(lblDateTime, 2, 1);
  sl->addWidget(btn_setDateTime, 2, 2);
  sl->addWidget(btn_res_system, 3, 0);
  pgc1->addTab(sys, "Система");

  auto* ver = new QWidget;
  ver->setObjectName("ts_Version");
  auto* vl = new QGridLayout(ver);
  lbl_hard_ver = value(ver, "lbl_hard_ver");
  lbl_soft_ver = value(ver, "lbl_soft_ver");
  Label26 = value(ver, "Label26", "Версия ПЛИС:");
  lbl_epld_ver = value(ver, "lbl_epld_ver");
  vl->addWidget(new QLabel("Аппаратная версия:", ver), 0, 0);
  vl->addWidget(lbl_hard_ver, 0, 1);
  vl->addWidget(new QLabel("Программная версия:", ver), 1, 0);
  vl->addWidget(lbl_soft_ver, 1, 1);
  vl->addWidget(Label26, 2, 0);
  vl->addWidget(lbl_epld_ver, 2, 1);
  pgc1->addTab(ver, "Версия");

  auto* rs = new QWidget;
  rs->setObjectName("ts_RS485");
  auto* rl = new QGridLayout(rs);
  lb_SendCnt_RS = value(rs, "lb_SendCnt_RS");
  lb_RecvCnt_RS = value(rs, "lb_RecvCnt_RS");
  lb_BadCnt_RS = value(rs, "lb_BadCnt_RS");
  lb_ID = value(rs, "lb_ID");
  lb_LOG = value(rs, "lb_LOG");
  lb_State = value(rs, "lb_State");
  lb_Stations = value(rs, "lb_Stations");
  // The row counter is shared by the pages and must start again from 0 for each new grid.
  r = 0;
  for (auto [caption, l] : {std::pair{"Отправлено пакетов: ", lb_SendCnt_RS}, std::pair{"Принято пакетов: ", lb_RecvCnt_RS},
                            std::pair{"Плохие пакеты: ", lb_BadCnt_RS}, std::pair{"Текущий номер станции: ", lb_ID},
                            std::pair{"Заданный номер станции: ", lb_LOG}, std::pair{"Статус станции :", lb_State},
                            std::pair{"Количество активных станций: ", lb_Stations}}) {
    rl->addWidget(new QLabel(caption, rs), r, 0);
    rl->addWidget(l, r++, 1);
  }
  btn_res_rs485 = button(rs, "btn_res_rs485", "Сброс");
  rl->addWidget(btn_res_rs485, r, 0);
  pgc1->addTab(rs, " RS-485 ");

  auto* hd = new QWidget;
  hd->setObjectName("ts_HDLC_E1");
  auto* hl = new QVBoxLayout(hd);
  // Row 0 holds the titles and column 0 the channel number, which is why both built-in headers are
  // hidden. The row count must cover kHdlcChannels plus the title row, and nine counter columns
  // follow the number.
  sg_StatHDLCE1 = new QTableWidget(33, 10, hd);
  sg_StatHDLCE1->setObjectName("sg_StatHDLCE1");
  sg_StatHDLCE1->horizontalHeader()->hide();
  sg_StatHDLCE1->verticalHeader()->hide();
  sg_StatHDLCE1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Column 6 is a thin divider between the RX and TX counters; its title in FormShow is the empty
  // one.
  sg_StatHDLCE1->setColumnWidth(6, 2);
  hl->addWidget(sg_StatHDLCE1);
  auto* pnl12 = new QWidget(hd);
  pnl12->setObjectName("pnl12");
  auto* pl = new QHBoxLayout(pnl12);
  btn_res_hdlc2 = button(pnl12, "btn_res_hdlc2", "Сброс");
  cgOpProgress = new QProgressBar(pnl12);
  cgOpProgress->setObjectName("cgOpProgress");
  // One step is one HDLC reply, counted in showHdlc, so the bar is full after six.
  cgOpProgress->setRange(0, 6);
  cgOpProgress->setTextVisible(false);
  pl->addWidget(btn_res_hdlc2);
  pl->addWidget(cgOpProgress);
  hl->addWidget(pnl12);
  pgc1->addTab(hd, "HDLC E1");

  auto* eth = new QWidget;
  eth->setObjectName("ts_Ethernet");
  auto* el = new QVBoxLayout(eth);
  pnl1 = new QWidget(eth);
  pnl1->setObjectName("pnl1");
  auto* pg = new QGridLayout(pnl1);
  lb_RecvCnt = value(pnl1, "lb_RecvCnt");
  lb_SendCnt = value(pnl1, "lb_SendCnt");
  lb_BadCnt = value(pnl1, "lb_BadCnt");
  r = 0;
  for (auto [caption, l] : {std::pair{"Принято пакетов: ", lb_RecvCnt}, std::pair{"Отправлено пакетов: ", lb_SendCnt},
                            std::pair{"Плохие пакеты: ", lb_BadCnt}}) {
    pg->addWidget(new QLabel(caption, pnl1), r, 0);
    pg->addWidget(l, r++, 1);
  }
  btn_res_eth = button(pnl1, "btn_res_eth", "Сброс");
  pg->addWidget(btn_res_eth, r, 0);
  el->addWidget(pnl1);
  pgc1->addTab(eth, " Ethernet Мониторинг ");

  connect(btn_res_eth, &QPushButton::clicked, this, &Tfrm_QY51_State::btn_res_ethClick);
  connect(btn_res_rs485, &QPushButton::clicked, this, &Tfrm_QY51_State::btn_res_rs485Click);
  connect(btn_res_hdlc2, &QPushButton::clicked, this, &Tfrm_QY51_State::btn_res_hdlc2Click);
  connect(btn_res_system, &QPushButton::clicked, this, &Tfrm_QY51_State::btn_res_systemClick);
  connect(btn_setDateTime, &QPushButton::clicked, this, &Tfrm_QY51_State::btn_setDateTimeClick);
  resize(640, 560);
}

StatePage Tfrm_QY51_State::activePage() const { return StatePage(pgc1->currentIndex()); }

void Tfrm_QY51_State::prepareOpen() {
  pgc1->setCurrentIndex(0);
  // The value labels stay hidden until the first reply for their page, so figures from an earlier
  // opening are not taken for current ones. showEthernet and showRs485 make them visible again.
  for (QLabel* l : {lb_RecvCnt, lb_SendCnt, lb_BadCnt, lb_RecvCnt_RS, lb_SendCnt_RS, lb_BadCnt_RS, lb_ID, lb_LOG,
                    lb_State, lb_Stations})
    l->hide();
  pnl1->show();
}

void Tfrm_QY51_State::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A spontaneous event comes from the window system, for example when a minimised window is
  // restored. Skipping it keeps the collected HDLC figures on screen.
  if (!event->spontaneous()) FormShow();
}

// Writes the titles one column to the right of their index, numbers the channel rows and blanks
// their counters. The callback runs last, so whatever it starts finds an empty table and a gauge
// at 0.
void Tfrm_QY51_State::FormShow() {
  static const char* const kTitles[] = {" Good RX", " Alarm RX", " Fixed RX", " No Buffer", " No MBoxRX",
                                        "",         " Good TX",  " Alarm TX", " No FifoTX"};
  for (int c = 0; c < 9; ++c) setCell(sg_StatHDLCE1, 0, c + 1, kTitles[c]);
  for (int row = 1; row <= kHdlcChannels; ++row) {
    setCell(sg_StatHDLCE1, row, 0, QString::number(row));
    for (int c = 1; c < 10; ++c) setCell(sg_StatHDLCE1, row, c, {});
  }
  cgOpProgress->setValue(0);
  if (m_shown) m_shown();
}

void Tfrm_QY51_State::showEthernet(const EthStats& s) {
  lb_RecvCnt->setText(QString::number(s.received));
  lb_SendCnt->setText(QString::number(s.sent));
  lb_BadCnt->setText(QString::number(s.bad));
  for (QLabel* l : {lb_RecvCnt, lb_SendCnt, lb_BadCnt}) l->show();
}

void Tfrm_QY51_State::showRs485(const Rs485Stats& s) {
  lb_RecvCnt_RS->setText(QString::number(s.received));
  lb_SendCnt_RS->setText(QString::number(s.sent));
  lb_BadCnt_RS->setText(QString::number(s.bad));
  lb_ID->setText(QString::number(s.current));
  lb_LOG->setText(QString::number(s.configured));
  lb_State->setText(stationStateText(s.state));
  // The station count is formatted together with the state, so both must come from the same reply.
  lb_Stations->setText(QString::fromStdString(stationsText(s.state, s.stations)));
  for (QLabel* l : {lb_RecvCnt_RS, lb_SendCnt_RS, lb_BadCnt_RS, lb_ID, lb_LOG, lb_State, lb_Stations}) l->show();
}

// Fills the system and version pages from one reply plus the block's known versions, which decide
// what is shown. With software 0x010A and hardware 0x0200, the restart counts appear, while the
// PLD version and the clock row are hidden.
void Tfrm_QY51_State::showSystem(const SystemStats& s, const Qy51BlockState& block) {
  lbl_cnt_map_restart->setText(QString::number(s.mapperErrors));
  lbl_cur_heap->setText(QString::number(s.used));
  lbl_max_heap->setText(QString::number(s.maxUsed));
  lbl_heap_size->setText(QString::number(s.total));
  lbl_free_heap->setText(QString::number(s.free()));
  cg1->setValue(s.gauge());
  // Below this version the restart labels are left as they are, not cleared.
  if (block.software >= 0x0109)
    for (std::size_t i = 0; i < 7; ++i) lblRcauseCount[i]->setText(QString::number(s.restarts[i]));
  lbl_hard_ver->setText(QString::fromStdString(versionText(block.hardware)));
  lbl_soft_ver->setText(QString::fromStdString(versionText(block.software)));
  // The three PLD numbers are joined with dots, so 1, 2 and 3 read "1.2.3".
  lbl_epld_ver->setText(QString("%1.%2.%3").arg(block.pld[0]).arg(block.pld[1]).arg(block.pld[2]));
  const bool pld = block.software >= 0x010E;
  Label26->setVisible(pld);
  lbl_epld_ver->setVisible(pld);
  // The clock depends on the hardware version, not the software one. Its label, value and button
  // are switched together, so the time cannot be set on a block where it is not displayed.
  const bool clock = block.hardware >= 0x0300;
  Label27->setVisible(clock);
  lblDateTime->setVisible(clock);
  btn_setDateTime->setVisible(clock);
  if (clock) lblDateTime->setText(QString::fromStdString(sixBytesText(s.dateTime.data())));
}

// A reply carries a run of channels starting at r.first, counted from 0, and the title row shifts
// them down by one: first 6 and k 2 give row 9. The run must fit the grid.
void Tfrm_QY51_State::showHdlc(const HdlcReply& r) {
  for (std::size_t k = 0; k < r.channels.size(); ++k) {
    const auto texts = hdlcRowTexts(r.channels[k]);
    const int row = int(r.first + k) + 1;
    // Text 5 falls into the divider column, so the order of hdlcRowTexts has to match the titles
    // in FormShow.
    for (int c = 0; c < 9; ++c) setCell(sg_StatHDLCE1, row, c + 1, QString::fromStdString(texts[std::size_t(c)]));
  }
  // Advances once per reply, whatever number of channels it holds, and stays at the maximum after
  // that.
  cgOpProgress->setValue(std::min(cgOpProgress->value() + 1, cgOpProgress->maximum()));
}

void Tfrm_QY51_State::setGauge(int v) { cgOpProgress->setValue(v); }
int Tfrm_QY51_State::gauge() const { return cgOpProgress->value(); }

// Each command goes out three times in a row with no check of the outcome, so a payload passed
// here must tolerate being carried out more than once.
void Tfrm_QY51_State::command(const std::vector<std::uint8_t>& payload) {
  for (int i = 0; i < 3; ++i) sendToDevice(this, m_address(), kPort, payload);
}

// The reset handlers send nothing unless the operator access check passes; they differ in the
// command number and, for the system page, in the payload.
void Tfrm_QY51_State::btn_res_ethClick() {
  if (app::CheckAccessLevel(app::kAccessOperator)) command(resetCommand(26));
}
void Tfrm_QY51_State::btn_res_rs485Click() {
  if (app::CheckAccessLevel(app::kAccessOperator)) command(resetCommand(27));
}
void Tfrm_QY51_State::btn_res_hdlc2Click() {
  if (app::CheckAccessLevel(app::kAccessOperator)) command(resetCommand(29));
}
// Unlike the other resets, this one is built by clockCommand and carries the PC's current local
// time.
void Tfrm_QY51_State::btn_res_systemClick() {
  if (app::CheckAccessLevel(app::kAccessOperator)) command(clockCommand(28, localNow()));
}

// Access is checked before the dialog opens, and any dialog result other than 1 leaves the block's
// clock untouched.
void Tfrm_QY51_State::btn_setDateTimeClick() {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  auto& dlg = app::Tfrm_JU21_SetDateTime::instance();
  if (dlg.run() != 1) return;
  const QDate d = dlg.date();
  const QTime t = dlg.time();
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2024 becomes 124 and March becomes 2.
  // Fields not set here remain 0 from the initialisation.
  tm.tm_year = d.year() - 1900;
  tm.tm_mon = d.month() - 1;
  tm.tm_mday = d.day();
  // QDate numbers the days from Monday 1 to Sunday 7; the remainder turns 7 into 0 and leaves the
  // others unchanged.
  tm.tm_wday = d.dayOfWeek() % 7;  // 0 = Sunday
  tm.tm_hour = t.hour();
  tm.tm_min = t.minute();
  tm.tm_sec = t.second();
  command(clockCommand(0x4C, tm));
}

}  // namespace devices::qy51
