// What the COM call dialogs share: the head (their text), a progress bar from 0 to 240 that runs round from 30,
// the two hidden labels, the 100 ms wait timer, and the buttons "Да" and "Нет" at the bottom right.
#pragma once

#include <QString>

class QLabel;
class QPushButton;
class QProgressBar;
class QTimer;
class QWidget;

namespace netui {

struct DialupProgressParts {
  QProgressBar* progress = nullptr;
  QLabel* action = nullptr;
  QLabel* autoClose = nullptr;
  QTimer* timer = nullptr;
  QPushButton* yes = nullptr;  // btnYes, with `yesTip`
  QPushButton* no = nullptr;   // btnNo, not a default button
};
// Builds the parts into `owner` and lays them out under `head`.
DialupProgressParts makeDialupDialog(QWidget* owner, QWidget* head, const QString& actionName,
                                     const QString& actionText, const QString& autoCloseText, const QString& yesTip);
// One step of the bar: +1, back to 30 when it reaches 240.
void advanceDialupProgress(QProgressBar* bar);

}  // namespace netui
