// The notification-area (tray) icon: one icon per process whose picture the main window sets by the overall
// state, blinking, balloons and the menu "Показать / скрыть", "Выход". A module of free functions over one
// state, on the GUI thread; the icon itself is behind TrayBackend (QSystemTrayIcon, or a stand-in in tests).
#pragma once

#include <QIcon>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QWidget;

namespace platform {

// Results of the tray functions.
enum TrayResult : int {
  kTrayDone = 1,
  kTrayNoAppWindow = 2,
  kTrayNoMainWindow = 3,
  kTrayNoIconTable = 4,
  kTrayNoIcons = 5,
  kTrayIndexBeyond = 7,
  kTrayIconMissing = 8,
  kTrayNoMenu = 9,
  kTrayMenuNotBuilt = 11,
};

// Balloon icon kinds.
enum : int { kBalloonInfo = 1, kBalloonWarning = 2, kBalloonError = 3 };

// What the operator did with the icon.
enum class TrayActivation { Click, DoubleClick, Context, MessageClick };

class TrayBackend {
 public:
  virtual ~TrayBackend() = default;
  // False when the desktop has no notification area (the icon is then never seen).
  virtual bool available() const = 0;
  virtual void setIcon(const QIcon& icon) = 0;
  virtual void setToolTip(const QString& tip) = 0;
  virtual void setMenu(QMenu* menu) = 0;
  virtual void show() = 0;
  virtual void hide() = 0;
  virtual void showMessage(const QString& title, const QString& text, int kind, int ms) = 0;
  // Set by the tray module.
  std::function<void(TrayActivation)> activated;
};

// Makes the backend at TrayInit; unset: the QSystemTrayIcon backend.
using TrayBackendFactory = std::function<std::unique_ptr<TrayBackend>()>;
void setTrayBackendFactory(TrayBackendFactory factory);

// Stand-in: remembers what was shown.
class RecordingTrayBackend : public TrayBackend {
 public:
  struct Message {
    QString title, text;
    int kind = 0;
    int ms = 0;
  };
  bool isAvailable = true;
  bool shown = false;
  QIcon icon;
  int iconChanges = 0;
  QString toolTip;
  QMenu* menu = nullptr;
  std::vector<Message> messages;

  bool available() const override { return isAvailable; }
  void setIcon(const QIcon& i) override {
    icon = i;
    ++iconChanges;
  }
  void setToolTip(const QString& tip) override { toolTip = tip; }
  void setMenu(QMenu* m) override { menu = m; }
  void show() override { shown = true; }
  void hide() override { shown = false; }
  void showMessage(const QString& title, const QString& text, int kind, int ms) override {
    messages.push_back({title, text, kind, ms});
  }
};

// Keeps the window and the icon table, builds the menu and the backend. `minToTray` tells whether minimising
// hides the window. Codes: kTrayNoAppWindow, kTrayNoIconTable (no icons given), kTrayNoIcons (a null icon in
// the table), kTrayDone.
int TrayInit(QWidget* window, const std::vector<QIcon>& icons, std::function<bool()> minToTray);
// Adds the icon with the tip "Линкоскоп".
int TrayAddIcon(int index);
// Stops blinking and shows that icon.
int TraySetIcon(int index);
// Shows the icon and blinks it (picture and none in turn) every `periodMs`.
int TrayBlink(int index, int periodMs);
// A balloon (text cut to 255 characters, title to 63) for `ms`; kind 1 information, 2 warning, 3 error.
int TrayShowBalloon(const QString& text, const QString& title, int kind, int ms);
// The window was minimised: with minimise-to-tray and a notification area it is hidden (true). Without a
// notification area it only stays minimised, and the notice is given once.
bool TrayHandleMinimize();
// "Показать / скрыть": a minimised or hidden window is shown, restored and raised; a shown one is minimised.
void TrayToggleWindow();
// Stops the timers, removes the icon and forgets the window.
void TrayShutdown();

// Said once to the operator when minimise-to-tray finds no notification area (the program journals it).
void setTrayNotice(std::function<void(const QString&)> notice);

// The module's state, for the main window's tests.
struct TrayView {
  bool initialised = false;
  int currentIcon = -1;
  bool blinking = false;
  int blinkPeriodMs = 0;
  bool pictureShown = false;
  bool balloonPending = false;
  QMenu* menu = nullptr;
  TrayBackend* backend = nullptr;
};
TrayView trayView();
// One blink timer expiry (tests step the blink without waiting).
void TrayBlinkStep();

}  // namespace platform
