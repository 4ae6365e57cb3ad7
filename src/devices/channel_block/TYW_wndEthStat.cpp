// The channel block's Ethernet statistics window.
#include "devices/channel_block/TYW_wndEthStat.h"

#include <QGridLayout>

#include "devices/channel_block/TYW_wndMain.h"

namespace devices::yw {

// Shows the block's Ethernet statistics, which arrive in two parts that fill separate areas of one
// window. The constructor creates the labels and the table with their captions, and fill() looks
// at the part number to decide which labels and table columns to overwrite. The other part's
// numbers stay on screen until that part arrives.
TYW_wndEthStat::TYW_wndEthStat(TYW_wndMain& main) : QWidget(&main, Qt::Window) {
  setObjectName("TYW_wndEthStat");
  setWindowTitle(QStringLiteral("Статистика Ethernet"));
  auto* l = new QGridLayout(this);
  // Puts the caption at col and the number at col + 1, so the two groups of labels start at
  // columns 0 and 2.
  auto value = [&](int row, int col, const QString& title, const char* name) {
    auto* v = new QLabel(QStringLiteral("0"), this);
    v->setObjectName(name);
    l->addWidget(new QLabel(title, this), row, col);
    l->addWidget(v, row, col + 1);
    return v;
  };
  lblFreeClusts = value(0, 0, QStringLiteral("Кол-во свободных кластеров"), "lblFreeClusts");
  lblRecs = value(1, 0, QStringLiteral("Записей в маршрутной таблице"), "lblRecs");
  static const char* const kMain[4] = {"lblEnvStartAmain", "lblEnvEndAmain", "lblEnvStartBmain", "lblEnvEndBmain"};
  static const char* const kE16[4] = {"lblEnvStartA", "lblEnvEndA", "lblEnvStartB", "lblEnvEndB"};
  static const char* const kMainT[4] = {"Начало огибающей А (осн.)", "Конец огибающей А (осн.)",
                                        "Начало огибающей В (осн.)", "Конец огибающей В (осн.)"};
  static const char* const kE16T[4] = {"Начало огибающей А (Э16)", "Конец огибающей А (Э16)",
                                       "Начало огибающей В (Э16)", "Конец огибающей В (Э16)"};
  for (int i = 0; i < 4; ++i) {
    envMain[std::size_t(i)] = value(2 + i, 0, QString::fromUtf8(kMainT[i]), kMain[i]);
    envE16[std::size_t(i)] = value(2 + i, 2, QString::fromUtf8(kE16T[i]), kE16[i]);
  }
  // Row 0 and column 0 are ordinary cells used for captions, which leaves five by five cells for
  // the numbers.
  gridEthStat = new QTableWidget(6, 6, this);
  gridEthStat->setObjectName("gridEthStat");
  gridEthStat->setColumnWidth(0, 180);
  for (int c = 1; c < 6; ++c) gridEthStat->setColumnWidth(c, 80);
  const char* cols[6] = {"", "Осн А", "Осн B", "Выделение", "Э16 А", "Э16 B"};
  const char* rows[6] = {"", "Принято хороших", "Принято плохих", "Передано пакетов", "Выброшенных из вх. очереди",
                         "Выброшенных из вых. очереди"};
  for (int c = 0; c < 6; ++c) gridEthStat->setItem(0, c, new QTableWidgetItem(QString::fromUtf8(cols[c])));
  for (int r = 1; r < 6; ++r) {
    gridEthStat->setItem(r, 0, new QTableWidgetItem(QString::fromUtf8(rows[r])));
    // QTableWidget::item() returns null for a cell that was never set, and fill() uses the result
    // unchecked, so the number cells need an item from the start.
    for (int c = 1; c < 6; ++c) gridEthStat->setItem(r, c, new QTableWidgetItem(QString()));
  }
  l->addWidget(gridEthStat, 6, 0, 1, 4);
}

// Part 1 goes to table columns 1 to 3, part 2 to columns 4 and 5; another part number changes
// nothing. For example, part 2 with c = 1 and r = 4 lands in row 5, column 5.
void TYW_wndEthStat::fill(const YwEthStat& s) {
  if (s.part == 1) {
    lblFreeClusts->setText(QString::number(s.small[0]));
    lblRecs->setText(QString::number(s.small[1]));
    // The first two small values are taken by the labels above, so the envelope values are
    // small[2] to small[5]; in part 2 they start at small[0].
    for (std::size_t i = 0; i < 4; ++i) envMain[i]->setText(QString::number(s.small[2 + i]));
    for (int c = 0; c < 3; ++c)
      for (int r = 0; r < 5; ++r) gridEthStat->item(r + 1, c + 1)->setText(QString::number(s.cols[std::size_t(c)][std::size_t(r)]));
  } else if (s.part == 2) {
    for (std::size_t i = 0; i < 4; ++i) envE16[i]->setText(QString::number(s.small[i]));
    for (int c = 0; c < 2; ++c)
      for (int r = 0; r < 5; ++r) gridEthStat->item(r + 1, c + 4)->setText(QString::number(s.cols[std::size_t(c)][std::size_t(r)]));
  }
}

}  // namespace devices::yw
