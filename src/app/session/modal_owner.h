// A modal window run for another one (a transfer window over a configuration dialog, the progress window of
// an editor's read) ends with the window it was run for: once that one is hidden (the operator's Escape, its
// close or "Отмена", its binding ended), the inner one's loop must not keep the outer one's call waiting and
// its exchange must not go on for a window nobody sees.
#pragma once

#include <QPointer>

class QObject;
class QWidget;

namespace app {

// While it lives, `inner` ends when `owner` is hidden: a dialog is rejected, another window closed (each then
// ends its own exchange, as its own cancel does).
class EndsWithOwner {
 public:
  EndsWithOwner(QWidget& inner, QWidget& owner);
  ~EndsWithOwner();
  EndsWithOwner(const EndsWithOwner&) = delete;
  EndsWithOwner& operator=(const EndsWithOwner&) = delete;

 private:
  QPointer<QObject> m_filter;
};

// Ends `w` as its operator's cancel does: a dialog rejected, another window closed. Nothing when hidden.
void endWindow(QWidget& w);

}  // namespace app
