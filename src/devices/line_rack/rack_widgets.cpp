// Shared widgets of the line rack's unit windows.
#include "devices/line_rack/rack_widgets.h"

#include <QBoxLayout>
#include <QLabel>

#include "devices/common/device_dialogs.h"

namespace devices::rack {

// Makes labels and a two-cell indicator under the caller's widget and fills them on later calls.
// Qt's parent tree owns the widgets, so IndicatorCells and G826Cells hold borrowed pointers that
// dangle once the owner is destroyed. addIndicator creates the cells that showIndicator repaints.
QLabel* namedLabel(QWidget* owner, const QString& name, const QString& text) {
  auto* l = new QLabel(text, owner);
  l->setObjectName(name);
  return l;
}

void cellColour(QLabel* l, const char* c) {
  // Each call replaces the label's whole style sheet, so cellColour and textColour on one label
  // undo each other; null restores the default look.
  l->setStyleSheet(c ? QStringLiteral("background-color: %1; min-width: 12px; min-height: 12px;").arg(c) : QString());
}
void textColour(QLabel* l, const char* c) { l->setStyleSheet(c ? QStringLiteral("color: %1;").arg(c) : QString()); }

IndicatorCells addIndicator(QWidget* owner, QBoxLayout* into) {
  auto* pnColor = new QWidget(owner);
  pnColor->setObjectName(QStringLiteral("pnColor"));
  auto* pc = new QHBoxLayout(pnColor);
  pc->setContentsMargins(0, 0, 0, 0);
  IndicatorCells c{namedLabel(pnColor, QStringLiteral("lbColorL")), namedLabel(pnColor, QStringLiteral("lbColorR"))};
  pc->addWidget(c.left);
  pc->addWidget(c.right);
  into->addWidget(pnColor);
  return c;
}

void showIndicator(const IndicatorCells& c, bool alarm, bool loopOn) {
  const char* left = alarm ? "red" : "lime";
  cellColour(c.left, left);
  // The loop colour touches the right cell alone, so an alarm during a loop still shows: red on
  // the left, yellow on the right.
  cellColour(c.right, loopOn ? "yellow" : left);
}

bool askLoopOn(QWidget* owner) {
  return askQuestion(owner, QMessageBox::Question, QStringLiteral("Включить цифровой шлейф"),
                     QStringLiteral("Внимание ! Устройство будет переведено в тестовый режим.\n      В тестовом режиме "
                                    "данные всех каналов заворачиваются, на дальний конец не передаются.\n\n      "
                                    "Включить цифровой шлейф ?"));
}

void showG826(const G826Cells& c, const G826Texts& t) {
  auto set = [](QLabel* l, const std::string& s) {
    // A null cell is skipped, so a window may leave out cells it does not show.
    if (l) l->setText(QString::fromStdString(s));
  };
  set(c.es, t.es);
  set(c.ses, t.ses);
  set(c.bbe, t.bbe);
  set(c.esr, t.esr);
  set(c.esrPow, t.esrPow);
  set(c.sesr, t.sesr);
  set(c.sesrPow, t.sesrPow);
  set(c.bber, t.bber);
  set(c.bberPow, t.bberPow);
  set(c.as, t.as);
  set(c.uas, t.uas);
}

void clearG826(const G826Cells& c) {
  // Empties the same eleven cells that showG826 fills; a new cell has to be added in both.
  for (QLabel* l : {c.es, c.ses, c.bbe, c.esr, c.esrPow, c.sesr, c.sesrPow, c.bber, c.bberPow, c.as, c.uas})
    if (l) l->clear();
}

}  // namespace devices::rack
