#include "app/session/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include <algorithm>

namespace app {

QPoint placeBesideWindow(const QRect& anchor, const QSize& size, const QRect& screen) {
  const int w = size.width(), h = size.height();
  int x;
  if (anchor.right() + 1 + w <= screen.right() + 1)
    x = anchor.right() + 1;
  else if (anchor.left() - w >= screen.left())
    x = anchor.left() - w;
  else
    x = std::max(screen.left(), screen.right() + 1 - w);
  const int y = std::max(screen.top(), std::min(anchor.top(), screen.bottom() + 1 - h));
  return {x, y};
}

void placeBesideMainWindow(QWidget& w) {
  if (w.testAttribute(Qt::WA_Moved)) return;
  const QWidget* main = nullptr;
  if (const QWidget* p = w.parentWidget(); p && p->window()->isVisible()) main = p->window();
  for (QWidget* t : QApplication::topLevelWidgets())
    if (!main && t != &w && t->objectName() == QLatin1String("MainForm") && t->isVisible()) main = t;
  if (!main) return;
  const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect frame = main->frameGeometry();
  // The frame of the window to place: its size with the main window's frame margins.
  const QSize margins = frame.size() - main->size();
  w.move(placeBesideWindow(frame, w.size() + margins, screen->availableGeometry()));
}

namespace {
class WindowPlacementFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show || !o->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(o);
    if (w->isWindow() && w->windowType() == Qt::Window && !qobject_cast<QDialog*>(w) &&
        w->objectName() != QLatin1String("MainForm"))
      placeBesideMainWindow(*w);
    return false;
  }
};
}  // namespace

void installWindowPlacement() {
  static WindowPlacementFilter* filter = nullptr;
  if (filter || !qApp) return;
  filter = new WindowPlacementFilter(qApp);
  qApp->installEventFilter(filter);
}

void keepAboveOwner(QWidget& window, const QWidget& owner) {
  if (&window == &owner || window.isAncestorOf(&owner)) return;
  window.winId();
  owner.window()->winId();
  if (QWindow* h = window.windowHandle()) h->setTransientParent(owner.window()->windowHandle());
}

void showAboveOwner(QWidget& editor, const QWidget& owner) {
  keepAboveOwner(editor, owner);
  if (editor.isMinimized()) editor.showNormal();
  else editor.show();
  editor.raise();
  editor.activateWindow();
}

}  // namespace app
