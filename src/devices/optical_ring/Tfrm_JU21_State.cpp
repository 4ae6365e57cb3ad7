// The ring terminal's statistics window.
#include "devices/optical_ring/Tfrm_JU21_State.h"

#include <algorithm>

#include <QDateTime>
#include <QGridLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "app/main/Tfrm_JU21_SetDateTime.h"
#include "app/users/access_level.h"
#include "devices/common/device_send.h"
#include "devices/optical_ring/ring_codec.h"

namespace devices::ring {

namespace {

// One page: rows of caption and value label.
struct JuStatsRows {
  QWidget* page;
  QGridLayout* grid;
  // Always the next free row. After the last add the constructor uses it to put a gauge or a
  // button directly below the values.
  int row = 0;
  // Puts the caption in column 0 and the value in column 1. The value label's object name is its
  // key: showUpdate and prepareOpen look labels up by that string, so renaming one here cuts it
  // off from its updates. Captions stay unnamed unless captionName is given, which makes them
  // reachable through the visibility list of an update.
  QLabel* add(const char* caption, const char* name, const char* initial, const char* captionName = nullptr) {
    auto* c = new QLabel(QString::fromUtf8(caption), page);
    if (captionName) c->setObjectName(captionName);
    auto* v = new QLabel(QString::fromUtf8(initial), page);
    v->setObjectName(name);
    grid->addWidget(c, row, 0);
    grid->addWidget(v, row, 1);
    ++row;
    return v;
  }
};

// Initial text of the counter labels, the largest unsigned 32-bit number. It is a placeholder and
// not a reading, whatever page it stands on.
constexpr const char* kJuCounter = "4294967295";
// Runs parallel to kJuHdlcNames: entry i captions the row whose labels are named after entry i
// there. The page loop reads indexes 0 to 7 of both tables, so they must be reordered or extended
// together with that loop.
const char* const kJuHdlcCaptions[] = {"Принято хороших пакетов: ",    "Принято с ошибкой в ПЛИС: ",
                                       "Принято плохих пакетов: ",     "Переполнение буфера приёма: ",
                                       "Переполнение почтового ящика: ", "Отправлено хороших пакетов: ",
                                       "Отправлено с ошибкой в ПЛИС: ", "Переполнение буфера передачи:"};
// Base names without the channel suffix. The constructor appends nothing, 2, 3 or 4 for channels 1
// to 4, and prepareOpen rebuilds the names of channels 1 and 2 in the same way.
const char* const kJuHdlcNames[] = {"lbl_Good_Rx",    "lbl_Error_Rx", "lbl_Bad_Rx",   "lbl_No_Buf_Rx",
                                    "lbl_No_Mbox_Rx", "lbl_Good_Tx",  "lbl_Error_Tx", "lbl_No_Tx"};

}  // namespace

// Builds the pages in the order of the RingStatsPage values, because activePage casts the tab
// index to that enum and setRingPages casts it back. A page added or moved here needs the same
// change in the enum. The address callable is kept and called at each send, so a command goes to
// the address valid at that moment.
Tfrm_JU21_State::Tfrm_JU21_State(QWidget* owner, std::function<common::Addr4()> address)
    : QDialog(owner), m_address(std::move(address)) {
  setObjectName("Tfrm_JU21_State");
  setModal(false);
  resize(494, 305);
  auto* root = new QVBoxLayout(this);
  auto* pnl1 = new QWidget(this);
  pnl1->setObjectName("pnl1");
  root->addWidget(pnl1);
  auto* pl = new QVBoxLayout(pnl1);
  pgc1 = new QTabWidget(pnl1);
  pgc1->setObjectName("pgc1");
  pl->addWidget(pgc1);
  // addTab appends, so the order of the calls to this helper fixes the tab indexes: System is 0,
  // Version 1, RS-485 2, HDLC 1/2 3, HDLC 3/4 4, Ethernet 5 and Ring 6.
  auto page = [&](const char* name, const char* caption) {
    auto* w = new QWidget(pgc1);
    w->setObjectName(name);
    pgc1->addTab(w, QString::fromUtf8(caption));
    return w;
  };
  auto button = [&](QWidget* p, const char* name, const char* text, void (Tfrm_JU21_State::*slot)()) {
    auto* b = new QPushButton(QString::fromUtf8(text), p);
    b->setObjectName(name);
    connect(b, &QPushButton::clicked, this, slot);
    return b;
  };

  {  // System
    QWidget* p = page("ts_System", "Система");
    auto* g = new QGridLayout(p);
    auto* heap = new QGroupBox(" ОЗУ ", p);
    JuStatsRows h{heap, new QGridLayout(heap)};
    h.add("Свободно (байт):", "lbl_free_heap", "0");
    h.add("Занято (байт):", "lbl_cur_heap", "0");
    h.add("Максимум (байт):", "lbl_max_heap", "0");
    h.add("Всего (байт):", "lbl_heap_size", "0");
    cg1 = new QProgressBar(heap);
    cg1->setObjectName("cg1");
    cg1->setRange(0, 100);
    cg1->setValue(0);
    cg1->setStyleSheet("QProgressBar::chunk { background: lime; }");
    // Four rows were added above, so h.row is 4 here and the bar lies under them across both
    // columns.
    h.grid->addWidget(cg1, h.row, 0, 1, 2);
    g->addWidget(heap, 0, 0);
    auto* restarts = new QGroupBox(" Перезапуск процессора ", p);
    JuStatsRows r{restarts, new QGridLayout(restarts)};
    const char* const kCauses[] = {"Power-on Reset:", "Brown-out Reset:", "External Reset Pin:", "Watchdog Reset:",
                                   "CPU Error:",      "OCD Reset:",       "Unknown reset source:"};
    // Names run from lblRcauseCount1 to lblRcauseCount7, one higher than the index. The temporary
    // UTF-8 buffer lives until add returns, which is enough because add turns the name into a
    // QString.
    for (int i = 0; i < 7; ++i)
      r.add(kCauses[i], QString("lblRcauseCount%1").arg(i + 1).toUtf8().constData(), "X");
    // Spans three rows, so the box stands beside the memory box, the two value rows and the
    // buttons.
    g->addWidget(restarts, 0, 1, 3, 1);
    // This grid has no parent widget because p already has g as its layout; addLayout below hands
    // it over to g.
    JuStatsRows m{p, new QGridLayout()};
    m.add("Счётчик перезаписи маппера:", "lbl_cnt_map_restart", "0");
    m.add("Дата и время в плате:", "lblDateTime", "xx.xx.xx xx:xx:xx", "Label27");
    g->addLayout(m.grid, 1, 0);
    auto* buttons = new QHBoxLayout();
    buttons->addWidget(button(p, "btn_res_cnt_map", "Сброс", &Tfrm_JU21_State::btn_res_cnt_mapClick));
    buttons->addWidget(button(p, "btn_setDateTime", "Изменить...", &Tfrm_JU21_State::btn_setDateTimeClick));
    g->addLayout(buttons, 2, 0);
  }
  {  // Version
    QWidget* p = page("ts_Version", "Версия");
    JuStatsRows v{p, new QGridLayout(p)};
    v.add("Аппаратная версия:", "lbl_hard_ver", "x.x.x");
    v.add("Программная версия:", "lbl_soft_ver", "x.x.x");
    v.add("Версия ПЛИС:", "lbl_epld_ver", "x.x.x", "Label26");
  }
  {  // RS-485
    QWidget* p = page("ts_RS485", " RS-485 ");
    JuStatsRows v{p, new QGridLayout(p)};
    v.add("Отправлено пакетов: ", "lb_SendCnt_RS", kJuCounter);
    v.add("Принято пакетов: ", "lb_RecvCnt_RS", kJuCounter);
    v.add("Плохие пакеты: ", "lb_BadCnt_RS", kJuCounter);
    v.add("Текущий номер станции: ", "lb_ID", "32");
    v.add("Заданный номер станции: ", "lb_LOG", "32");
    v.add("Статус станции :", "lb_State", "Ведущая (Master)");
    v.add("Количество активных станций: ", "lb_Stations", "32");
    v.grid->addWidget(button(p, "btn_res_rs485", "Сброс", &Tfrm_JU21_State::btn_res_rs485Click), v.row, 1);
  }
  for (int k = 0; k < 2; ++k) {  // HDLC 1/2 and 3/4
    QWidget* p = k == 0 ? page("ts_HDLC", " HDLC 1/2") : page("ts_HDLC2", " HDLC 3/4");
    auto* g = new QGridLayout(p);
    // Suffixes for the two channel columns. The good-packet row gets lbl_Good_Rx and lbl_Good_Rx2
    // on the first page, lbl_Good_Rx3 and lbl_Good_Rx4 on the second.
    const QString first = k == 0 ? "" : "3", second = k == 0 ? "2" : "4";
    g->addWidget(new QLabel(k == 0 ? "HDLC 1 " : "HDLC 3 ", p), 0, 1);
    g->addWidget(new QLabel(k == 0 ? "HDLC 2 " : "HDLC 4 ", p), 0, 2);
    // Row 0 holds the channel headings, so counter i goes to row i + 1. The eight counters fill
    // rows 1 to 8 and the reset button takes row 9.
    for (int i = 0; i < 8; ++i) {
      g->addWidget(new QLabel(QString::fromUtf8(kJuHdlcCaptions[i]), p), i + 1, 0);
      for (int c = 0; c < 2; ++c) {
        auto* l = new QLabel(kJuCounter, p);
        l->setObjectName(QString(kJuHdlcNames[i]) + (c == 0 ? first : second));
        g->addWidget(l, i + 1, c + 1);
      }
    }
    if (k == 0) g->addWidget(button(p, "btn_res_hdlc", "Сброс", &Tfrm_JU21_State::btn_res_hdlcClick), 9, 2);
    else g->addWidget(button(p, "btn_res_hdlc2", "Сброс", &Tfrm_JU21_State::btn_res_hdlc2Click), 9, 2);
  }
  {  // Ethernet
    QWidget* p = page("ts_Ethernet", " Ethernet Мониторинг ");
    JuStatsRows v{p, new QGridLayout(p)};
    v.add("Принято пакетов: ", "lb_RecvCnt", kJuCounter);
    v.add("Отправлено пакетов: ", "lb_SendCnt", kJuCounter);
    v.add("Плохие пакеты: ", "lb_BadCnt", kJuCounter);
    v.grid->addWidget(button(p, "btn_res_eth", "Сброс", &Tfrm_JU21_State::btn_res_ethClick), v.row, 1);
  }
  {  // Ring
    QWidget* p = page("ts_Ring", " Кольцо ");
    auto* l = new QVBoxLayout(p);
    JuStatsRows v{p, new QGridLayout()};
    v.add("Приоритет 0:", "lbl_priority", "255");
    v.add("Приоритет 1:", "lbl_priority1", "255");
    v.add("Приоритет 2:", "lbl_priority2", "255");
    v.add("Приоритет фикс. 1:", "lbl_priority1fix", "255");
    v.add("Приоритет фикс. 2:", "lbl_priority2fix", "255");
    v.add("Генератор:", "lbl_Gpriority", "0");
    l->addLayout(v.grid);
    auto* box = new QGroupBox(" Резервные каналы ", p);
    auto* bl = new QVBoxLayout(box);
    // Row 0 and column 0 are captions, which leaves rows 1 and 2 and columns 1 to 73 for data.
    // showUpdate and pgc1Change repeat these sizes as literals and must change with them.
    sg_bitreserv = new QTableWidget(3, 74, box);
    sg_bitreserv->setObjectName("sg_bitreserv");
    sg_bitreserv->horizontalHeader()->hide();
    sg_bitreserv->verticalHeader()->hide();
    sg_bitreserv->horizontalHeader()->setDefaultSectionSize(15);
    sg_bitreserv->verticalHeader()->setDefaultSectionSize(15);
    sg_bitreserv->setEditTriggers(QAbstractItemView::NoEditTriggers);
    bl->addWidget(sg_bitreserv);
    l->addWidget(box);
  }
  // Connected last on purpose of order: adding the first tab already emits currentChanged, and
  // pgc1Change would then use sg_bitreserv while it is still null.
  connect(pgc1, &QTabWidget::currentChanged, this, [this] { pgc1Change(); });
}

RingStatsPage Tfrm_JU21_State::activePage() const {
  if (!isVisible()) return RingStatsPage::None;
  return RingStatsPage(pgc1->currentIndex());
}

void Tfrm_JU21_State::showUpdate(const RingStatsUpdate& u) {
  // Finds each label by object name anywhere below the window, including inside group boxes. A
  // name with no label is skipped and the rest of the update still applies.
  for (const auto& [name, text] : u.labels) {
    auto* l = findChild<QLabel*>(QString::fromStdString(name));
    if (!l) continue;
    l->setText(QString::fromStdString(text));
    // Brings back the labels that prepareOpen hid, now that they carry a received value.
    if (u.showLabels) l->setVisible(true);
  }
  // Runs after the labels, so an entry here overrides the showing done above. It accepts any
  // widget type, not only labels.
  for (const auto& [name, visible] : u.visibility)
    if (auto* w = findChild<QWidget*>(QString::fromStdString(name))) w->setVisible(visible);
  // QProgressBar ignores a value outside its range, so without the cap a gauge of 130 would leave
  // the old reading in place instead of showing 100.
  if (u.gauge) cg1->setValue(std::min(*u.gauge, 100));
  // Cell c goes to column c + 1 because column 0 holds the row number. Index 72 lands in the last
  // column, 73, and longer rows are cut off there.
  for (const auto& [row, cells] : u.reserveRows)
    for (std::size_t c = 0; c < cells.size() && c + 1 < 74; ++c) {
      // item returns null until a cell has been filled once. The new item then belongs to the
      // table and is reused by later updates.
      auto* it = sg_bitreserv->item(row, int(c + 1));
      if (!it) sg_bitreserv->setItem(row, int(c + 1), it = new QTableWidgetItem);
      it->setText(QString::fromStdString(cells[c]));
    }
}

void Tfrm_JU21_State::setRingPages(bool ring) {
  // Hiding a tab keeps its index, unlike removing it. Ethernet therefore stays at 5 with HDLC 3/4
  // hidden, and the cast in activePage remains correct.
  pgc1->setTabVisible(int(RingStatsPage::Hdlc2), ring);
  pgc1->setTabVisible(int(RingStatsPage::Ring), ring);
}

void Tfrm_JU21_State::prepareOpen() {
  pgc1->setCurrentIndex(0);
  QStringList names{"lb_RecvCnt", "lb_SendCnt", "lb_BadCnt", "lb_RecvCnt_RS", "lb_SendCnt_RS", "lb_BadCnt_RS",
                    "lb_ID",      "lb_LOG",     "lb_State",  "lb_Stations"};
  for (const char* n : kJuHdlcNames) names << n << QString(n) + "2";
  // An explicit hide outlasts the showing of the window, so these labels stay hidden until
  // showUpdate makes them visible.
  for (const QString& n : names)
    if (auto* l = findChild<QLabel*>(n)) l->hide();
}

// Writes the captions of the reserve table on every tab change, whichever tab was chosen. Data
// cells are not touched, and existing items are reused, so repeated calls do no harm.
void Tfrm_JU21_State::pgc1Change() {
  auto cell = [this](int r, int c, const QString& t) {
    auto* it = sg_bitreserv->item(r, c);
    if (!it) sg_bitreserv->setItem(r, c, it = new QTableWidgetItem);
    it->setText(t);
  };
  cell(1, 0, "1");
  cell(2, 0, "2");
  for (int c = 1; c <= 73; ++c) cell(0, c, QString::number(c));
}

// Checks the operator level once for the whole batch, then sends the requests in order. The number
// of packets comes from the caller's list, not from this method.
void Tfrm_JU21_State::sendThree(const std::vector<std::vector<std::uint8_t>>& requests) {
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  for (const auto& q : requests) sendToDevice(this, m_address(), kRingPort, q);
}

// The four counter resets differ only in the RingStatsReset value; the access check is left to
// sendThree.
void Tfrm_JU21_State::btn_res_ethClick() { sendThree(ringResetRequests(RingStatsReset::Ethernet)); }
void Tfrm_JU21_State::btn_res_hdlcClick() { sendThree(ringResetRequests(RingStatsReset::Hdlc)); }
void Tfrm_JU21_State::btn_res_hdlc2Click() { sendThree(ringResetRequests(RingStatsReset::Hdlc2)); }
void Tfrm_JU21_State::btn_res_rs485Click() { sendThree(ringResetRequests(RingStatsReset::Rs485)); }

void Tfrm_JU21_State::btn_res_cnt_mapClick() {
  // Read once, so that all date and time fields come from the same instant. Separate readings
  // could straddle midnight and pair the old date with the new time.
  const QDateTime now = QDateTime::currentDateTime();
  const RingDateTime t{now.date().year(), now.date().month(), now.date().day(),
                       now.time().hour(), now.time().minute(), now.time().second()};
  // Three identical copies of command 0x1C, stamped with the computer's local time.
  sendThree(std::vector<std::vector<std::uint8_t>>(3, ringDateRequest(0x1C, t)));
}

void Tfrm_JU21_State::btn_setDateTimeClick() {
  // Checked before the dialog opens, so a user below operator level never gets to enter a time.
  // The sends below bypass sendThree and rely on this check.
  if (!app::CheckAccessLevel(app::kAccessOperator)) return;
  auto& dlg = app::Tfrm_JU21_SetDateTime::instance();
  // The dialog instance is shared, so its title is set again before each run.
  dlg.setWindowTitle(dateCaption);
  if (dlg.run() != QDialog::Accepted) return;
  const QDate d = dlg.date();
  const RingDateTime t{d.year(), d.month(), d.day(), dlg.spin_Hours->value(), dlg.spin_Mins->value(),
                       dlg.spin_Secs->value()};
  // Built once from the accepted values, so all three packets carry the same time.
  const auto q = ringDateRequest(0x63, t);
  for (int i = 0; i < 3; ++i) sendToDevice(this, m_address(), kRingPort, q);
}

}  // namespace devices::ring
