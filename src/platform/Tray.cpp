// The tray module: one icon over QSystemTrayIcon (or the stand-in), its blink and balloon timers and menu.
#include "platform/Tray.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>

namespace platform {
namespace {

constexpr int kTipMax = 15;
constexpr int kBalloonTextMax = 255;
constexpr int kBalloonTitleMax = 63;

// Turns the signals of QSystemTrayIcon into TrayActivation values and hands them to `activated`,
// which TrayInit sets after construction; until then the signals are dropped.
class QtTrayBackend : public TrayBackend {
 public:
  QtTrayBackend() {
    QObject::connect(&m_icon, &QSystemTrayIcon::activated, &m_icon, [this](QSystemTrayIcon::ActivationReason r) {
      if (!activated) return;
      switch (r) {
        case QSystemTrayIcon::Context: activated(TrayActivation::Context); break;
        case QSystemTrayIcon::DoubleClick: activated(TrayActivation::DoubleClick); break;
        // A middle click counts as a plain click; reasons not listed here are ignored.
        case QSystemTrayIcon::Trigger:
        case QSystemTrayIcon::MiddleClick: activated(TrayActivation::Click); break;
        default: break;
      }
    });
    QObject::connect(&m_icon, &QSystemTrayIcon::messageClicked, &m_icon, [this] {
      if (activated) activated(TrayActivation::MessageClick);
    });
  }
  bool available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }
  void setIcon(const QIcon& icon) override { m_icon.setIcon(icon); }
  void setToolTip(const QString& tip) override { m_icon.setToolTip(tip); }
  void setMenu(QMenu* menu) override { m_icon.setContextMenu(menu); }
  void show() override {
    // Without a notification area the icon stays invisible, and showMessage then returns early as
    // well.
    if (available()) m_icon.show();
  }
  void hide() override { m_icon.hide(); }
  void showMessage(const QString& title, const QString& text, int kind, int ms) override {
    if (!m_icon.isVisible()) return;
    const auto icon = kind == kBalloonError     ? QSystemTrayIcon::Critical
                      : kind == kBalloonWarning ? QSystemTrayIcon::Warning
                                                : QSystemTrayIcon::Information;
    m_icon.showMessage(title, text, icon, ms);
  }

 private:
  QSystemTrayIcon m_icon;
};

// The one state that the free functions and both timers share. TrayInit fills it and TrayShutdown
// empties most of it.
struct TrayState {
  // Becomes null by itself when the window is destroyed, so the functions test it before use.
  QPointer<QWidget> window;
  std::vector<QIcon> icons;
  QIcon blank;  // the blink's off phase: a transparent picture of the same size
  std::function<bool()> minToTray;
  std::unique_ptr<TrayBackend> backend;
  std::unique_ptr<QMenu> menu;
  std::unique_ptr<QTimer> blinkTimer;
  std::unique_ptr<QTimer> balloonTimer;
  // Index of the last icon accepted by update(); -1 until there is one.
  int current = -1;
  // True while the icon's picture is up, false in the blink's off phase; TrayBlinkStep picks the
  // next phase from it.
  bool picture = false;
  bool blinking = false;
  int blinkPeriod = 0;
  bool balloonPending = false;
  bool noticeGiven = false;
};

TrayState& tray() {
  static TrayState s;
  return s;
}

TrayBackendFactory g_factory;
std::function<void(const QString&)> g_notice;

// The update of the icon: mode 0 shows `index`, mode 1 no picture, mode 2 the current icon again.
int update(int mode, int index) {
  TrayState& s = tray();
  if (!s.window) return kTrayNoAppWindow;
  if (s.icons.empty()) return kTrayNoIconTable;
  // The caller's index is ignored here. Before a first icon was set, `current` is -1 and the range
  // check below answers kTrayIndexBeyond.
  if (mode == 2) index = s.current;
  // Mode 1 leaves `current` alone, which is what lets a later mode 2 bring the same icon back.
  if (mode != 1) {
    if (index < 0 || index >= int(s.icons.size())) return kTrayIndexBeyond;
    if (s.icons[std::size_t(index)].isNull()) return kTrayIconMissing;
    s.current = index;
  }
  s.picture = mode != 1;
  if (s.backend) s.backend->setIcon(mode == 1 ? s.blank : s.icons[std::size_t(s.current)]);
  return kTrayDone;
}

// Stopping the timer matters as much as the flag: its timeout would otherwise still redraw the
// icon later.
void clearBalloon() {
  TrayState& s = tray();
  if (s.balloonTimer) s.balloonTimer->stop();
  s.balloonPending = false;
}

void showWindow() {
  TrayState& s = tray();
  if (!s.window) return;
  s.window->showNormal();
  s.window->raise();
  s.window->activateWindow();
}

void onActivated(TrayActivation a) {
  switch (a) {
    case TrayActivation::Context:
      // The menu itself is shown by the notification area; the balloon goes.
      clearBalloon();
      // Only changes the stacking order; unlike showWindow() it does not restore a minimised or
      // hidden window.
      if (tray().window) tray().window->raise();
      break;
    case TrayActivation::Click:
    case TrayActivation::DoubleClick:
    case TrayActivation::MessageClick:
      showWindow();
      clearBalloon();
      break;
  }
}

}  // namespace

void setTrayBackendFactory(TrayBackendFactory factory) { g_factory = std::move(factory); }
void setTrayNotice(std::function<void(const QString&)> notice) { g_notice = std::move(notice); }

int TrayInit(QWidget* window, const std::vector<QIcon>& icons, std::function<bool()> minToTray) {
  // The arguments are checked before TrayShutdown, so a refused call leaves an already running
  // tray as it was.
  if (!window) return kTrayNoAppWindow;
  if (icons.empty()) return kTrayNoIconTable;
  for (const auto& i : icons)
    if (i.isNull()) return kTrayNoIcons;
  TrayShutdown();
  TrayState& s = tray();
  s.window = window;
  s.icons = icons;
  s.minToTray = std::move(minToTray);
  QPixmap empty(16, 16);
  empty.fill(Qt::transparent);
  s.blank = QIcon(empty);

  s.menu = std::make_unique<QMenu>();
  s.menu->setObjectName(QStringLiteral("pmTray"));
  QAction* toggle = s.menu->addAction(QStringLiteral("Показать / скрыть"));
  toggle->setObjectName(QStringLiteral("mniTrayShowHide"));
  s.menu->addSeparator();
  QAction* quit = s.menu->addAction(QStringLiteral("Выход"));
  quit->setObjectName(QStringLiteral("mniTrayExit"));
  QObject::connect(toggle, &QAction::triggered, s.menu.get(), [] { TrayToggleWindow(); });
  QObject::connect(quit, &QAction::triggered, s.menu.get(), [] {
    if (QWidget* w = tray().window) w->close();  // the main window's close ends the program
  });

  s.blinkTimer = std::make_unique<QTimer>();
  // The timer is also the context object, so the connection ends with it when TrayShutdown drops
  // the timer.
  QObject::connect(s.blinkTimer.get(), &QTimer::timeout, s.blinkTimer.get(), [] { TrayBlinkStep(); });
  s.balloonTimer = std::make_unique<QTimer>();
  s.balloonTimer->setSingleShot(true);
  QObject::connect(s.balloonTimer.get(), &QTimer::timeout, s.balloonTimer.get(), [] {
    clearBalloon();
    // Puts the current picture back. If this lands in a blink's off phase, `picture` turns true
    // and the next blink step shows the blank again.
    update(2, 0);
  });

  s.backend = g_factory ? g_factory() : std::make_unique<QtTrayBackend>();
  if (!s.backend) return kTrayMenuNotBuilt;
  s.backend->activated = onActivated;
  s.backend->setMenu(s.menu.get());
  return kTrayDone;
}

int TrayAddIcon(int index) {
  TrayState& s = tray();
  // The picture is set before the icon is shown, and a refused index leaves the icon's visibility
  // unchanged.
  const int r = update(0, index);
  if (r != kTrayDone) return r;
  // The name has 9 characters, so the limit of 15 leaves it whole.
  s.backend->setToolTip(QStringLiteral("Линкоскоп").left(kTipMax));
  s.backend->show();
  return kTrayDone;
}

int TraySetIcon(int index) {
  TrayState& s = tray();
  // Blinking ends before the index is checked, so it stops even when update() refuses the index.
  if (s.blinkTimer) s.blinkTimer->stop();
  s.blinking = false;
  return update(0, index);
}

int TrayBlink(int index, int periodMs) {
  TrayState& s = tray();
  // A refused index returns before the timer is touched, so an earlier blink goes on with its own
  // icon and period.
  const int r = update(0, index);
  if (r != kTrayDone) return r;
  s.blinking = true;
  // Zero or a negative period becomes 1 ms; a QTimer with interval 0 would fire on every pass of
  // the event loop.
  s.blinkPeriod = std::max(1, periodMs);
  s.blinkTimer->start(s.blinkPeriod);
  return kTrayDone;
}

void TrayBlinkStep() {
  TrayState& s = tray();
  if (!s.blinking) return;
  // Swaps the phase. After TrayBlink(2, 500) the picture is up, so the first step shows the blank,
  // the second icon 2 again, and so on. A failure, such as a destroyed window, ends the blinking.
  if (update(s.picture ? 1 : 2, 0) != kTrayDone) {
    s.blinkTimer->stop();
    s.blinking = false;
  }
}

int TrayShowBalloon(const QString& text, const QString& title, int kind, int ms) {
  TrayState& s = tray();
  if (!s.window) return kTrayNoAppWindow;
  if (!s.backend) return kTrayMenuNotBuilt;
  s.balloonPending = true;
  s.backend->showMessage(title.left(kBalloonTitleMax), text.left(kBalloonTextMax), kind, ms);
  // Starting a running timer restarts it, so a second balloon gets its full time. A negative `ms`
  // counts as 0 and expires on the next pass of the event loop.
  s.balloonTimer->start(std::max(0, ms));
  return kTrayDone;
}

bool TrayHandleMinimize() {
  TrayState& s = tray();
  // The setting is asked for on each call, so a change takes effect without another TrayInit.
  if (!s.window || !s.minToTray || !s.minToTray()) return false;
  if (!s.backend || !s.backend->available()) {
    if (!s.noticeGiven) {
      // TrayShutdown does not reset this flag, so the notice comes once per process, not once per
      // TrayInit.
      s.noticeGiven = true;
      if (g_notice)
        g_notice(QStringLiteral("Системный лоток недоступен: окно программы только сворачивается"));
    }
    return false;
  }
  s.window->hide();
  return true;
}

void TrayToggleWindow() {
  TrayState& s = tray();
  if (!s.window) return;
  if (s.window->isMinimized() || s.window->isHidden()) {
    showWindow();
    return;
  }
  s.window->showMinimized();
  // Hides the window just minimised if minimise-to-tray applies; otherwise it stays minimised.
  TrayHandleMinimize();
}

void TrayShutdown() {
  TrayState& s = tray();
  // The pointers are null on the first TrayInit, which calls this function before anything was
  // built.
  if (s.blinkTimer) s.blinkTimer->stop();
  if (s.balloonTimer) s.balloonTimer->stop();
  if (s.backend) s.backend->hide();
  // The backend goes before the menu because it was given a plain pointer to that menu.
  s.backend.reset();
  s.menu.reset();
  s.blinkTimer.reset();
  s.balloonTimer.reset();
  s.icons.clear();
  s.window = nullptr;
  s.current = -1;
  s.picture = false;
  s.blinking = false;
  s.balloonPending = false;
}

TrayView trayView() {
  const TrayState& s = tray();
  // The menu and backend pointers are borrowed and end with the next TrayShutdown or successful
  // check of arguments in TrayInit.
  return {bool(s.window), s.current, s.blinking, s.blinkPeriod, s.picture, s.balloonPending, s.menu.get(),
          s.backend.get()};
}

}  // namespace platform
