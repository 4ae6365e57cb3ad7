// The borderless wait window shown around slow operations: one centred two-line label.
#pragma once

#include <QWidget>

class QLabel;

namespace app {


class TwndPopupMessage : public QWidget {
  Q_OBJECT
 public:
  explicit TwndPopupMessage(QWidget* parent = nullptr);
  // Sets the label, shows the window (not modally) and paints it at once, so it is on screen while the
  // caller blocks.
  void showMessage(const QString& text);
  QLabel* lMess1 = nullptr;
};

// The program's one wait window (created at start-up; made on first use otherwise).
TwndPopupMessage* wndPopupMessage();
void setWndPopupMessage(TwndPopupMessage* w);

// Shows the wait window with `text` for the life of the object and disables `owner` meanwhile.
class PopupMessageGuard {
 public:
  PopupMessageGuard(QWidget* owner, const QString& text);
  ~PopupMessageGuard();
  PopupMessageGuard(const PopupMessageGuard&) = delete;
  PopupMessageGuard& operator=(const PopupMessageGuard&) = delete;

 private:
  QWidget* m_owner;
};

}  // namespace app
