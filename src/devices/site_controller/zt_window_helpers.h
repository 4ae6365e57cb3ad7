// Small helpers the site controller's window families share: the start-up window of a class (kept above the
// window that opens it) and its factory, a "shown" test for the dispatcher, and the 20-row sensor grid of the
// sensor lists.
#pragma once

#include <QBoxLayout>
#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QPointer>
#include <QTableWidget>
#include <functional>

#include "app/main/grid_helpers.h"
#include "app/main/startup_windows.h"
#include "app/session/window_placement.h"

namespace devices::zt {

template <class W>
W* windowOf(const char* name) {
  return qobject_cast<W*>(app::startupWindows().window(name));
}

// The start-up window of a class opened from the controller's window `owner`: kept above it.
template <class W>
W* ownedWindowOf(const char* name, const QWidget& owner) {
  W* w = windowOf<W>(name);
  if (w) app::keepAboveOwner(*w, owner);
  return w;
}

template <class W>
void provideWindow(const char* name) {
  app::startupWindows().provide(name, [] { return static_cast<QWidget*>(new W()); });
}

template <class W>
std::function<bool()> shownOf(W* w) {
  QPointer<W> p(w);
  return [p] { return p && p->isVisible(); };
}

// 20 rows and 3 columns ("", "Идентификационный номер", "Версия"), whole rows selected, not editable.
inline QTableWidget* sensorGrid(QWidget* parent, const char* name, int w0, int w1, int w2) {
  auto* g = new QTableWidget(20, 3, parent);
  g->setObjectName(name);
  g->setHorizontalHeaderLabels({QString(), QStringLiteral("Идентификационный номер"), QStringLiteral("Версия")});
  g->verticalHeader()->hide();
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setColumnWidth(0, w0);
  g->setColumnWidth(1, w1);
  g->setColumnWidth(2, w2);
  app::GridWidenColumnsToHeader(g);  // "Идентификационный номер" whole in the font in use
  return g;
}

// The "OK" / "Отмена" row of an editor dialog at the bottom of `column`; "Отмена" rejects.
inline void addOkCancel(QDialog* dlg, QBoxLayout* column, QPushButton*& ok, QPushButton*& cancel) {
  auto* buttons = new QHBoxLayout();
  ok = new QPushButton(QStringLiteral("OK"), dlg);
  ok->setObjectName("btnOk");
  cancel = new QPushButton(QStringLiteral("Отмена"), dlg);
  cancel->setObjectName("btnCancel");
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  column->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, dlg, &QDialog::reject);
}

}  // namespace devices::zt
