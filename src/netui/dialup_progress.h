// The wait parts that the COM call dialogs share: a progress bar from 0 to 240 that runs round from 30, the
// two hidden labels and the 100 ms wait timer.
#pragma once

#include <QString>

class QLabel;
class QProgressBar;
class QTimer;
class QWidget;

namespace netui {

struct DialupProgressParts {
  QProgressBar* progress = nullptr;
  QLabel* action = nullptr;
  QLabel* autoClose = nullptr;
  QTimer* timer = nullptr;
};
DialupProgressParts makeDialupProgress(QWidget* owner, const QString& actionName, const QString& actionText,
                                       const QString& autoCloseText);
// One step of the bar: +1, back to 30 when it reaches 240.
void advanceDialupProgress(QProgressBar* bar);

}  // namespace netui
