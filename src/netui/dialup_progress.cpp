// The COM call dialogs' wait parts.
#include "netui/dialup_progress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace netui {

// Creates the controls shared by the call dialogs as children of owner, which therefore deletes
// them, and returns plain pointers for the dialog to use. Nothing is connected or started here:
// the dialog must hook up the buttons, start the timer and show the two labels itself.
// advanceDialupProgress moves the bar on by one step per call.
DialupProgressParts makeDialupDialog(QWidget* owner, QWidget* head, const QString& actionName,
                                     const QString& actionText, const QString& autoCloseText, const QString& yesTip) {
  DialupProgressParts p;
  p.yes = new QPushButton(QStringLiteral("&Да"), owner);
  p.yes->setObjectName(QStringLiteral("btnYes"));
  p.yes->setToolTip(yesTip);
  p.no = new QPushButton(QStringLiteral("&Нет"), owner);
  p.no->setObjectName(QStringLiteral("btnNo"));
  // Keeps No from becoming the button that Enter presses when it has the focus.
  p.no->setAutoDefault(false);
  p.progress = new QProgressBar(owner);
  p.progress->setObjectName(QStringLiteral("progress"));
  p.progress->setRange(0, 240);
  p.progress->setValue(0);
  p.progress->setTextVisible(false);
  p.action = new QLabel(actionText, owner);
  p.action->setObjectName(actionName);
  p.action->hide();
  p.autoClose = new QLabel(autoCloseText, owner);
  p.autoClose->setObjectName(QStringLiteral("lblAutoClose"));
  p.autoClose->hide();
  p.timer = new QTimer(owner);
  p.timer->setObjectName(QStringLiteral("timerWaitConnect"));
  p.timer->setInterval(100);
  // Becomes owner's own layout, so owner must not have one yet; adding head also makes it a child
  // of owner.
  auto* lay = new QVBoxLayout(owner);
  lay->addWidget(head);
  lay->addWidget(p.action);
  lay->addWidget(p.autoClose);
  lay->addWidget(p.progress);
  auto* bar = new QHBoxLayout;
  bar->addStretch(1);
  bar->addWidget(p.yes);
  bar->addWidget(p.no);
  lay->addLayout(bar);
  return p;
}

void advanceDialupProgress(QProgressBar* bar) {
  // After 239 comes 30, so the first run starts at 0 and each later round takes 210 steps.
  const int v = bar->value() + 1;
  bar->setValue(v >= 240 ? 30 : v);
}

}  // namespace netui
