#include "app/session/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontMetrics>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWindow>
#include <QWidget>

#include <algorithm>
#include <cstdlib>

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

int titleBarHeight(const QWidget& w) {
  if (w.windowFlags().testFlag(Qt::FramelessWindowHint)) return 0;
  const int reported = w.geometry().top() - w.frameGeometry().top();
  return std::max(reported, w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w));
}

int titleBarWidthForCaption(const QWidget& w) {
  const QFont font = QApplication::font("QMdiSubWindowTitleBar");
  const int text = std::max(QFontMetrics(font).horizontalAdvance(w.windowTitle()),
                            w.fontMetrics().horizontalAdvance(w.windowTitle()));
  const int button = w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w);
  return text + 5 * button;
}

QPoint keepOnScreen(const QRect& frame, const QRect& screen) {
  int x = std::min(frame.left(), screen.right() + 1 - frame.width());
  int y = std::min(frame.top(), screen.bottom() + 1 - frame.height());
  return {std::max(x, screen.left()), std::max(y, screen.top())};
}

QRect fitOnScreen(const QRect& frame, const QRect& screen) {
  QRect f(frame.topLeft(), frame.size().boundedTo(screen.size()));
  f.moveTopLeft(keepOnScreen(f, screen));
  return f;
}

QPoint awayFromOthers(const QRect& frame, const std::vector<QRect>& others, int step, const QRect& screen) {
  constexpr int kSlack = 4;
  QRect f = frame;
  auto taken = [&](const QRect& r) {
    for (const QRect& o : others)
      if (std::abs(o.left() - r.left()) <= kSlack && std::abs(o.top() - r.top()) <= kSlack) return true;
    return false;
  };
  // At most one pass down the screen and one from its top-left again.
  for (int i = 0; i < 64 && taken(f); ++i) {
    f.translate(step, step);
    if (f.bottom() > screen.bottom() || f.right() > screen.right()) f.moveTopLeft(screen.topLeft() + QPoint(step * (i % 8), 0));
  }
  return f.topLeft();
}

namespace {

// The window's frame as it will stand: its client area with the frame's margins, the top one at least a title bar.
QRect frameOf(const QWidget& w) {
  const QRect client = w.geometry(), frame = w.frameGeometry();
  const int left = client.left() - frame.left(), right = frame.right() - client.right();
  const int bottom = frame.bottom() - client.bottom();
  const int top = titleBarHeight(w);
  return client.adjusted(-left, -top, right, bottom);
}

// Moves `w` so that its frame (as frameOf gives it) has its top-left corner at `at`.
void moveFrameTo(QWidget& w, const QRect& frame, const QPoint& at) {
  if (at == frame.topLeft()) return;
  const QPoint client = w.geometry().topLeft() + (at - frame.topLeft());
  w.move(client - (w.geometry().topLeft() - w.pos()));
}

QWidget* shownMainWindow(const QWidget& except) {
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t != &except && t->objectName() == QLatin1String("MainForm") && t->isVisible()) return t;
  return nullptr;
}

// The shown top-level widget whose native window is `h`.
QWidget* shownWidgetOf(const QWindow* h, const QWidget& except) {
  if (!h) return nullptr;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t != &except && t->isVisible() && t->windowHandle() == h) return t;
  return nullptr;
}

// The window's placement rule (keepOwnPlacement, centreOnScreen), empty when it has none.
constexpr const char* kPlacementRule = "linkoPlacementRule";
constexpr const char* kRuleOwn = "own";
constexpr const char* kRuleScreen = "screen";

}  // namespace

void keepOwnPlacement(QWidget& w) { w.setProperty(kPlacementRule, QString::fromLatin1(kRuleOwn)); }
void centreOnScreen(QWidget& w) { w.setProperty(kPlacementRule, QString::fromLatin1(kRuleScreen)); }

QWidget* ownerWindow(const QWidget& w) {
  if (QWidget* p = w.parentWidget(); p && p->window()->isVisible()) return p->window();
  if (const QWindow* h = w.windowHandle())
    if (QWidget* t = shownWidgetOf(h->transientParent(), w)) return t;
  if (QWidget* a = QApplication::activeWindow(); a && a != &w && a->isVisible() && !w.isAncestorOf(a)) return a;
  return shownMainWindow(w);
}

QPoint centredOver(const QRect& over, const QSize& size, const QRect& screen) {
  const QRect frame(over.center() - QPoint(size.width() / 2, size.height() / 2), size);
  return keepOnScreen(frame, screen);
}

void placeBesideMainWindow(QWidget& w) {
  if (w.testAttribute(Qt::WA_Moved)) return;
  // Its owner: the window that opened it (the active one when nothing else says which), else the main window.
  const QWidget* main = ownerWindow(w);
  if (!main) return;
  const QScreen* screen = main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect frame = frameOf(w);
  moveFrameTo(w, frame, placeBesideWindow(main->frameGeometry(), frame.size(), screen->availableGeometry()));
}

namespace {

// The screen that holds the window's owner (ownerWindow), else its own.
const QScreen* ownerScreen(const QWidget& w) {
  if (const QWidget* owner = ownerWindow(w); owner && owner->screen()) return owner->screen();
  return w.screen() ? w.screen() : QGuiApplication::primaryScreen();
}

// Moves `w` wholly into `avail`, made smaller first where its frame is larger than that (never below its minimum
// size, which its layout needs to show its contents whole).
void fitWindow(QWidget& w, const QRect& avail) {
  if (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return;
  QRect frame = frameOf(w);
  const QRect fitted = fitOnScreen(frame, avail);
  if (fitted.size() != frame.size()) {
    w.resize(w.size() - (frame.size() - fitted.size()));
    frame = frameOf(w);
  }
  moveFrameTo(w, frame, keepOnScreen(frame, avail));
}

bool placedWindow(const QWidget& w) {
  if (!w.isWindow() || w.objectName() == QLatin1String("MainForm")) return false;
  const Qt::WindowType t = w.windowType();
  return t == Qt::Window || t == Qt::Dialog || t == Qt::Tool;
}

// Every rule of installWindowPlacement but the first placement beside the main window.
void settlePlacement(QWidget& w, bool firstShow) {
  const QScreen* screen = ownerScreen(w);
  // A maximised or full-screen window is placed by the window system.
  if (!screen || !w.isVisible() || (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen))) return;
  const QRect avail = screen->availableGeometry();
  QRect frame = frameOf(w);
  QWidget* main = shownMainWindow(w);
  // The device tree stays in view: a window the operator has not placed yet goes beside the main window.
  if (firstShow && main && !w.isModal() && w.objectName() != QLatin1String("wndEventLog")) {
    if (const QWidget* tree = main->findChild<QWidget*>(QStringLiteral("tvMain")); tree && tree->isVisible()) {
      const QRect treeRect(tree->mapToGlobal(QPoint(0, 0)), tree->size());
      if (frame.intersects(treeRect)) {
        const QRect beside(placeBesideWindow(main->frameGeometry(), frame.size(), avail), frame.size());
        if (!beside.intersects(treeRect)) frame.moveTopLeft(beside.topLeft());
      }
    }
  }
  std::vector<QRect> others;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t != &w && t->isVisible() && t->isWindow() && t->windowType() != Qt::Popup && t->windowType() != Qt::ToolTip)
      others.push_back(frameOf(*t));
  frame.moveTopLeft(awayFromOthers(frame, others, std::max(titleBarHeight(w), 16), avail));
  moveFrameTo(w, frameOf(w), frame.topLeft());
  fitWindow(w, avail);
}

class WindowPlacementFilter : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* o, QEvent* e) override {
    if (!o->isWidgetType() || (e->type() != QEvent::Show && e->type() != QEvent::Hide && e->type() != QEvent::Resize))
      return false;
    auto* w = static_cast<QWidget*>(o);
    if (!placedWindow(*w) || w->windowFlags().testFlag(Qt::FramelessWindowHint)) return false;
    if (e->type() == QEvent::Resize) {
      // A window that grows once it is up (its contents filled from its device) stays wholly on its screen.
      if (w->isVisible() && w->property(kShownOnce).toBool() && !w->property(kFitQueued).toBool()) {
        w->setProperty(kFitQueued, true);
        QTimer::singleShot(0, w, [w] {
          w->setProperty(kFitQueued, false);
          if (const QScreen* s = w->screen(); s && w->isVisible()) fitWindow(*w, s->availableGeometry());
        });
      }
      return false;
    }
    if (e->type() == QEvent::Hide) {
      // A dialog shown again stays where it was left: Qt would centre it over its parent afresh at each show.
      if (qobject_cast<QDialog*>(w)) w->setAttribute(Qt::WA_Moved, true);
      return false;
    }
    const QString rule = w->property(kPlacementRule).toString();
    const bool dialog = qobject_cast<QDialog*>(w) || w->windowType() == Qt::Dialog;
    if (!w->testAttribute(Qt::WA_Moved) && (rule == QLatin1String(kRuleScreen) || dialog)) {
      const QWidget* owner = rule == QLatin1String(kRuleScreen) ? nullptr : ownerWindow(*w);
      const QScreen* screen = owner && owner->screen() ? owner->screen() : w->screen();
      if (!screen) screen = QGuiApplication::primaryScreen();
      if (screen) {
        const QRect avail = screen->availableGeometry(), frame = frameOf(*w);
        moveFrameTo(*w, frame, centredOver(owner ? owner->frameGeometry() : avail, frame.size(), avail));
      }
    } else if (w->windowType() == Qt::Window && !dialog) {
      placeBesideMainWindow(*w);
    }
    const bool first = !w->property(kShownOnce).toBool();
    w->setProperty(kShownOnce, true);
    // A window with a rule of its own keeps the position it gives.
    const bool besideTree = first && rule.isEmpty();
    settlePlacement(*w, besideTree);
    // The position goes to the window system with the window: one that opens with none of its own is placed by
    // the window manager, which puts every dialog at its own corner of the screen, over the main window's tree.
    w->setAttribute(Qt::WA_Moved, true);
    // The window's own show handler may place it again (from its saved placement): looked at once more after it.
    QTimer::singleShot(0, w, [w, besideTree] { settlePlacement(*w, besideTree); });
    return false;
  }
  static constexpr const char* kShownOnce = "linkoShownOnce";
  static constexpr const char* kFitQueued = "linkoFitQueued";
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
