// The show and hide of the widget start and stop its timer.
#include "platform/shown_timer.h"

#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace platform {

namespace {

class ShownTimerFilter : public QObject {
 public:
  explicit ShownTimerFilter(QTimer* timer) : QObject(timer), m_timer(timer) {}

  bool eventFilter(QObject*, QEvent* e) override {
    if (e->spontaneous()) return false;
    if (e->type() == QEvent::Show) m_timer->start();
    else if (e->type() == QEvent::Hide) m_timer->stop();
    return false;
  }

 private:
  QTimer* m_timer;
};

}  // namespace

void RunWhileShown(QWidget* widget, QTimer* timer) {
  widget->installEventFilter(new ShownTimerFilter(timer));
  if (widget->isVisible()) timer->start();
  else timer->stop();
}

}  // namespace platform
