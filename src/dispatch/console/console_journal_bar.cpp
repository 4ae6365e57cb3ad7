/*
 * Builds a row of checkable buttons for the journal panel and turns their states into the
 * journal's row filter. A toggle of the master or a category runs one shared closure, which reads
 * the buttons, hands their states to the journal, has it refilter its rows and then fires its
 * change callback. The category buttons can be pressed only while the master is down. A double
 * click on a grid cell refits the columns instead.
 */
#include "dispatch/console/console_journal_bar.h"

#include <array>
#include <memory>

#include <QBoxLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTableWidget>

#include "dispatch/console/Tfrm_DS_CONTROL.h"

namespace dispatch {

using namespace console;

// The contents are fitted first because the last width is what the other four leave over: a
// viewport of 800 with 300 taken gives 800 - 10 - 300 = 490 for column 4.
void FitJournalColumns(QTableWidget* grid) {
  for (int c = 0; c < 5 && c < grid->columnCount(); ++c) grid->resizeColumnToContents(c);
  if (grid->columnCount() < 5) return;
  int w = grid->viewport()->width() - 10;
  for (int c = 0; c < 4; ++c) w -= grid->columnWidth(c);
  // The column only grows here, so an event text wider than the space left keeps its fitted width.
  if (w > grid->columnWidth(4)) grid->setColumnWidth(4, w);
}

void AddJournalFilterBar(Tfrm_DS_CONTROL& w, QFrame* panel, QTableWidget* grid) {
  auto* bar = new QHBoxLayout;
  auto* master = new QPushButton(QString::fromUtf8("Фильтр"), panel);
  master->setObjectName("btnLogFiltOn");
  master->setCheckable(true);
  master->setToolTip(QString::fromUtf8("Включение / отключение фильтрации"));
  bar->addWidget(master);
  struct JournalBarButton {
    const char* name;
    const char* hint;
  };
  // Indexed by JournalCategory, so the entries must stay in the order of that enum.
  static const JournalBarButton kButtons[kCatCount] = {
      {"btnLogFiltIn", "Входящие вызовы"},           {"btnLogFiltOut", "Исходящие вызовы"},
      {"btnLogFiltOnPhone", "Восстановленные телефоны"}, {"btnLogFiltNotPhone", "Недоступные телефоны"},
      {"btnLogFiltMissed", "Пропущенные вызовы"},
  };
  // Shared, because the slots still use the array after this function has returned.
  auto cats = std::make_shared<std::array<QPushButton*, kCatCount>>();
  for (int c = 0; c < kCatCount; ++c) {
    auto* b = new QPushButton(QString::fromUtf8(kButtons[c].hint), panel);
    b->setObjectName(kButtons[c].name);
    b->setToolTip(QString::fromUtf8(kButtons[c].hint));
    b->setCheckable(true);
    b->setEnabled(false);
    bar->addWidget(b);
    (*cats)[std::size_t(c)] = b;
  }
  bar->addStretch();
  // btnLogFiltInClick: the filter applied again to every row.
  auto apply = [&w, master, cats] {
    std::array<bool, kCatCount> on{};
    for (int c = 0; c < kCatCount; ++c) on[std::size_t(c)] = (*cats)[std::size_t(c)]->isChecked();
    auto& j = w.state().journal;
    j.setFilter(master->isChecked(), on);
    j.refilter();
    // An empty std::function throws when called, hence the test.
    if (j.changed) j.changed();
  };
  QObject::connect(master, &QPushButton::toggled, panel, [cats, apply](bool down) {
    // Disabling a button leaves it checked, so the chosen categories come back when the master is
    // pressed again.
    for (QPushButton* b : *cats) b->setEnabled(down);
    apply();
  });
  for (QPushButton* b : *cats) QObject::connect(b, &QPushButton::toggled, panel, [apply](bool) { apply(); });
  QObject::connect(grid, &QTableWidget::cellDoubleClicked, panel, [grid](int, int) { FitJournalColumns(grid); });
  if (auto* l = qobject_cast<QBoxLayout*>(panel->layout())) l->insertLayout(0, bar);
}

}  // namespace dispatch
