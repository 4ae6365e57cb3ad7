// The work statistics window of channel blocks from hardware 4.00.
#include "devices/channel_block/TwndYW_SysStat.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QMenuBar>
#include <QShowEvent>
#include <QVBoxLayout>

#include "app/main/grid_helpers.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/yw_ui.h"
#include "devices/common/memory_figures.h"

namespace devices::yw {

// Shows a block's memory use, restart counts and HDLC counters on two tabs. fillSystem writes its
// values straight into the labels, while storeHdlc keeps the records in m_records and has
// refreshHdlc draw the table from them, so records that arrive while the window is hidden are
// still there at the next show. The software version decides both whether the reset action is
// offered and how many table rows appear.
TwndYW_SysStat::TwndYW_SysStat(TYW_wndMain& main) : QWidget(&main, Qt::Window), m_main(main) {
  setObjectName("TwndYW_SysStat");
  setWindowTitle(QStringLiteral("Статистика работы"));
  auto* root = new QVBoxLayout(this);
  auto* bar = new QMenuBar(this);
  root->setMenuBar(bar);
  mniReset = new QAction(QStringLiteral("Сброс..."), this);
  mniReset->setObjectName("mniReset");
  bar->addAction(mniReset);
  connect(mniReset, &QAction::triggered, this, &TwndYW_SysStat::mniResetClick);
  pgcStat = new QTabWidget(this);
  pgcStat->setObjectName("pgcStat");
  root->addWidget(pgcStat);

  auto* sys = new QWidget(pgcStat);
  auto* sl = new QVBoxLayout(sys);
  auto* heap = new QGroupBox(QStringLiteral(" ОЗУ "), sys);
  auto* hl = new QGridLayout(heap);
  // Adds a title and value pair as one grid row and returns the value label, which reads 0 until
  // fillSystem runs.
  auto value = [](QWidget* parent, QGridLayout* l, int row, const QString& title, const char* name) {
    auto* v = new QLabel(QStringLiteral("0"), parent);
    v->setObjectName(name);
    l->addWidget(new QLabel(title, parent), row, 0);
    l->addWidget(v, row, 1);
    return v;
  };
  lblCurHeap = value(heap, hl, 0, QStringLiteral("Занято (байт):"), "lblCurHeap");
  lblMaxHeap = value(heap, hl, 1, QStringLiteral("Максимум (байт):"), "lblMaxHeap");
  lblHeapSize = value(heap, hl, 2, QStringLiteral("Всего (байт):"), "lblHeapSize");
  lblFreeHeap = value(heap, hl, 3, QStringLiteral("Свободно (байт):"), "lblFreeHeap");
  cg1 = new QProgressBar(heap);
  cg1->setObjectName("cg1");
  hl->addWidget(cg1, 0, 2, 4, 1);
  sl->addWidget(heap);
  auto* rst = new QGroupBox(QStringLiteral(" Перезапуск процессора "), sys);
  auto* rl = new QGridLayout(rst);
  static const char* const kTitles[7] = {"Power-on Reset:", "Brown-out Reset:", "External Reset Pin:", "Watchdog Reset:",
                                         "CPU Error:", "OCD Reset:", "Unknown reset source:"};
  static const char* const kNames[7] = {"lblRcausePoR", "lblRcauseBOR", "lblRcauseExt", "lblRcauseWdt",
                                        "lblRcauseErr", "lblRcauseOCD", "lblRcauseUnk"};
  for (int i = 0; i < 7; ++i) lblRcause[std::size_t(i)] = value(rst, rl, i, QString::fromUtf8(kTitles[i]), kNames[i]);
  sl->addWidget(rst);
  pgcStat->addTab(sys, QStringLiteral("Система"));

  // Row 0 holds the headings as ordinary cells, so data starts at row 1 and five rows mean four
  // records. Column 0 is the row number and column 6 an empty divider.
  sgHDLC = new QTableWidget(5, 10, pgcStat);
  sgHDLC->setObjectName("sgHDLC");
  const char* heads[10] = {"", " Good RX", " Alarm RX", " Fixed RX", " No Buffer", " No MBoxRX", "", " Good TX",
                           " Alarm TX", " No FifoTX"};
  for (int c = 0; c < 10; ++c) sgHDLC->setItem(0, c, new QTableWidgetItem(QString::fromUtf8(heads[c])));
  for (int r = 1; r < 5; ++r) sgHDLC->setItem(r, 0, new QTableWidgetItem(QString::number(r)));
  pgcStat->addTab(sgHDLC, QStringLiteral("HDLC"));
}

void TwndYW_SysStat::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  // This has to come before refreshHdlc, which reads the action's visibility to choose the row
  // count.
  mniReset->setVisible(m_main.softwareVersion() >= ywVersion(2, 7));
  refreshHdlc();
}

void TwndYW_SysStat::fillSystem(const YwSysValues& v) {
  lblCurHeap->setText(QString::number(v.heapUsed));
  lblMaxHeap->setText(QString::number(v.heapPeak));
  lblHeapSize->setText(QString::number(v.heapSize));
  lblFreeHeap->setText(QString::number(heapFree(v.heapUsed, v.heapSize)));
  // A block that reports no heap size shows an empty gauge.
  cg1->setValue(memoryPercent(v.heapUsed, v.heapSize));
  for (std::size_t i = 0; i < 7; ++i) lblRcause[i]->setText(QString::number(v.restarts[i]));
}

void TwndYW_SysStat::storeHdlc(const std::vector<YwHdlcRecord>& records) {
  // A later record replaces the earlier one with the same index, and indexes that are absent from
  // this batch keep their last counters. Index 2 is drawn in row 3.
  for (const auto& r : records) m_records[r.index] = r;
  refreshHdlc();
}

void TwndYW_SysStat::refreshHdlc() {
  // The count includes the heading: 5 rows show records 0..3, 4 rows show records 0..2. In an open
  // window the reset action's visibility stands for the version test made in showEvent; in a
  // hidden one that visibility may be out of date, so the version is asked as well.
  const int rows = mniReset->isVisible() || (!isVisible() && m_main.softwareVersion() >= ywVersion(2, 7)) ? 5 : 4;
  sgHDLC->setRowCount(rows);
  for (int r = 1; r < rows; ++r) {
    const auto& rec = m_records[std::size_t(r - 1)];
    auto set = [&](int c, const QString& t) {
      // Cells have no item until one is set, and shrinking the table deletes the items of the
      // removed rows, so each cell is checked before its text is written.
      if (!sgHDLC->item(r, c)) sgHDLC->setItem(r, c, new QTableWidgetItem);
      sgHDLC->item(r, c)->setText(t);
    };
    set(0, QString::number(r));
    // Counters 0..4 fill columns 1..5.
    for (int c = 0; c < 5; ++c) set(c + 1, QString::number(rec.counters[std::size_t(c)]));
    set(6, QStringLiteral(" "));
    // The remaining counters skip the divider: for c = 2, counter 5 + 2 = 7 goes to column 2 + 7 =
    // 9.
    for (int c = 0; c < 3; ++c) set(c + 7, QString::number(rec.counters[std::size_t(5 + c)]));
  }
  // Sizing comes last so that the widths fit the new numbers.
  for (int c = 0; c < 10; ++c) app::GridAutoSizeColumn(sgHDLC, c);
}

void TwndYW_SysStat::mniResetClick() {
  if (!ywBoxes().ask(this, QStringLiteral("Произвести сброс статистики?"), QStringLiteral("Линкоскоп"), YwIcon::Question))
    return;
  // The command byte goes out three times in a row without waiting for a reply. Neither the stored
  // records nor the table are cleared here; the old counts stay until storeHdlc brings new ones.
  for (int i = 0; i < 3; ++i) m_main.sendToBlock({0x11});
}

}  // namespace devices::yw
