// The channel block's serial module statistics window.
#include "devices/channel_block/TYW_wndQ41Q52Stat.h"

#include <QShowEvent>
#include <QVBoxLayout>

#include "devices/channel_block/TYW_wndMain.h"

namespace devices::yw {

TYW_wndQ41Q52Stat::TYW_wndQ41Q52Stat(TYW_wndMain& main) : QWidget(&main, Qt::Window), m_main(main) {
  setObjectName("TYW_wndQ41Q52Stat");
  auto* l = new QVBoxLayout(this);
  gridS1S2Stat = new QTableWidget(5, 3, this);
  gridS1S2Stat->setObjectName("gridS1S2Stat");
  const char* rows[5] = {"Удаленный шлейф", "Принято по Е1", "Принято по Е1 с ошибками", "Принято по RS порту",
                         "Принято по RS порту с ошибками"};
  // Each cell gets its item here because showEvent and fill call item(r, c)->setText without a
  // null check.
  for (int r = 0; r < 5; ++r) {
    gridS1S2Stat->setItem(r, 0, new QTableWidgetItem(QString::fromUtf8(rows[r])));
    for (int c = 1; c < 3; ++c) gridS1S2Stat->setItem(r, c, new QTableWidgetItem);
  }
  gridS1S2Stat->setColumnWidth(0, 250);
  gridS1S2Stat->setColumnWidth(1, 150);
  gridS1S2Stat->setColumnWidth(2, 150);
  l->addWidget(gridS1S2Stat);
}

// The tag is stored before show(), since showEvent builds the title from it. Without q73 the third
// column stays in the table at zero width, so fill can still write to it.
void TYW_wndQ41Q52Stat::openFor(int tag, bool q73) {
  m_tag = tag;
  resize(q73 ? 562 : 411, height());
  gridS1S2Stat->setColumnWidth(2, q73 ? 150 : 0);
  show();
  raise();
}

// Puts the placeholder in both value columns, so figures of the module shown before are gone until
// fill brings new ones.
void TYW_wndQ41Q52Stat::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  setWindowTitle(QStringLiteral("Статистика модуля ") +
                 QString::fromStdString(YwModuleTypeName(m_main.config().moduleType(m_tag, m_main.softwareVersion()))));
  for (int r = 0; r < 5; ++r)
    for (int c = 1; c < 3; ++c) gridS1S2Stat->item(r, c)->setText(QStringLiteral("  Считывается  "));
}

// Picks the column from the reply's half: with tag 1, half 1 goes to column 1, half 4 to column 2,
// and half 2 is dropped. Row 0 holds the loop flag, so counters[0..3] land in rows 1 to 4.
void TYW_wndQ41Q52Stat::fill(const YwModuleStat& s) {
  int col;
  if (s.half == m_tag) col = 1;
  else if (s.half == m_tag + 3) col = 2;
  else return;
  gridS1S2Stat->item(0, col)->setText(s.remoteLoop ? QStringLiteral("Включен") : QStringLiteral("Выключен"));
  for (int r = 0; r < 4; ++r) gridS1S2Stat->item(r + 1, col)->setText(QString::number(s.counters[std::size_t(r)]));
}

}  // namespace devices::yw
