/*
 * Turns lists of named control changes into widget state, fills the status panels, and runs
 * dialogs through a replaceable callable. Each update is resolved by object name and applied in
 * list order: text, visibility, enabled state, then colour. The colour's name is stored as a
 * property on the widget, because a later update may take its colour from what gbLCHCTL was given.
 */
#include "devices/v5_unit/v5_view_apply.h"

#include <QAbstractButton>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPalette>

#include "devices/v5_unit/v5_exchange.h"

namespace devices::v5 {

namespace {

W305DialogRunner& w305Runner() {
  static W305DialogRunner r;
  return r;
}

void v5SetFontColour(QWidget* w, const QColor& c, const char* name) {
  QPalette p = w->palette();
  p.setColor(QPalette::WindowText, c);
  p.setColor(QPalette::ButtonText, c);
  p.setColor(QPalette::Text, c);
  w->setPalette(p);
  w->setProperty("colorName", name);
}

}  // namespace

void v5ApplyUpdates(QWidget& window, const V5Updates& updates) {
  for (const V5Update& u : updates) {
    QWidget* w = window.findChild<QWidget*>(QString::fromStdString(u.name));
    if (!w) continue;
    if (u.text) {
      const QString t = QString::fromStdString(*u.text);
      if (auto* l = qobject_cast<QLabel*>(w)) l->setText(t);
      else if (auto* b = qobject_cast<QAbstractButton*>(w)) b->setText(t);
      else if (auto* g = qobject_cast<QGroupBox*>(w)) g->setTitle(t);
    }
    if (u.visible) w->setVisible(*u.visible);
    if (u.enabled) w->setEnabled(*u.enabled);
    using C = V5Update::Colour;
    if (u.colour == C::Keep) continue;
    QColor colour;
    const char* name = "normal";
    switch (u.colour) {
      case C::Green: colour = QColor(0, 128, 0); name = "green"; break;
      case C::Red: colour = QColor(255, 0, 0); name = "red"; break;
      case C::Greyed: colour = window.palette().color(QPalette::Dark); name = "greyed"; break;
      // This reads the property left by an earlier change, so an update that recolours gbLCHCTL
      // has to stand before it in the list; with no such group the colour is the normal one.
      case C::LikeLchctl: {
        QWidget* lch = window.findChild<QWidget*>("gbLCHCTL");
        const bool grey = lch && lch->property("colorName").toString() == "greyed";
        colour = window.palette().color(grey ? QPalette::Dark : QPalette::WindowText);
        name = grey ? "greyed" : "normal";
        break;
      }
      default: colour = window.palette().color(QPalette::WindowText); break;
    }
    v5SetFontColour(w, colour, name);
    // Labels in a group get the colour one by one, which also overwrites a colour given to them
    // earlier in the same list.
    if (qobject_cast<QGroupBox*>(w))
      for (QLabel* l : w->findChildren<QLabel*>()) v5SetFontColour(l, colour, name);
  }
}

void v5ShowTrafficLine(QLabel* const (&panels)[3]) {
  W305Exchange& ex = w305Exchange();
  const W305TrafficLine line = ex.secondTick();
  panels[0]->setText(QString::fromStdString(line.replies));
  panels[1]->setText(QString::fromStdString(line.bytes));
  // Without a ring the third panel keeps its previous text, yet its width is still recomputed
  // below.
  if (ex.hasRing()) panels[2]->setText(QString::fromStdString(line.indices));
  for (QLabel* p : panels) p->setMinimumWidth(p->fontMetrics().horizontalAdvance(p->text()) + 8);
}

void setW305DialogRunner(W305DialogRunner runner) { w305Runner() = std::move(runner); }

bool runW305Dialog(QDialog& dialog) {
  if (w305Runner()) return w305Runner()(dialog);
  return dialog.exec() == QDialog::Accepted;
}

}  // namespace devices::v5
