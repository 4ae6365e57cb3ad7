// The COM call dialogs' wait parts.
#include "netui/dialup_progress.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace netui {

DialupProgressParts makeDialupProgress(QWidget* owner, const QString& actionName, const QString& actionText,
                                       const QString& autoCloseText) {
  DialupProgressParts p;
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
  return p;
}

void advanceDialupProgress(QProgressBar* bar) {
  const int v = bar->value() + 1;
  bar->setValue(v >= 240 ? 30 : v);
}

}  // namespace netui
