// Balloons per state, the tray step per overall state (blinking, the period) and the tray module's menu and
// minimise rule, over the stand-in tray.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QWidget>

#include "app/main/Settings.h"
#include "app/main/event_signals.h"
#include "platform/Tray.h"

namespace {

using namespace app;

// Each test gets a freshly started tray module over a recording backend. The module's state is
// global, so whatever a test changes there has to be undone in TearDown.
struct TrayFixture : ::testing::Test {
  QWidget window;
  platform::RecordingTrayBackend* backend = nullptr;
  bool minToTray = false;
  void SetUp() override {
    // The tray module takes ownership of the backend; the fixture keeps only a plain pointer for
    // looking at it, valid until TrayShutdown.
    platform::setTrayBackendFactory([this] {
      auto b = std::make_unique<platform::RecordingTrayBackend>();
      backend = b.get();
      return b;
    });
    // The minimise rule is passed as a callable that reads the member, so a test can flip
    // minToTray after the start.
    ASSERT_EQ(platform::TrayInit(&window, makeTrayIcons(), [this] { return minToTray; }), platform::kTrayDone);
    ASSERT_EQ(platform::TrayAddIcon(0), platform::kTrayDone);
    // The step object is shared by all tests and remembers its last inputs; without the reset a
    // first step with equal inputs would apply nothing.
    trayIconStep().reset();
  }
  void TearDown() override {
    // The tray is shut down while the window it was given still exists, since members are
    // destroyed only after TearDown.
    platform::TrayShutdown();
    platform::setTrayBackendFactory({});
    settings() = Settings{};
  }
};

TEST(Balloons, TextTitleAndIconPerState) {
  struct Case {
    std::uint8_t state;
    const char* text;
    const char* title;
    int kind;
  } cases[] = {
      {1, "Рабочее состояние", "Норма", 1},
      {2, "dev - model : t", "Предупреждение", 2},
      {3, "dev - model : t", "Авария", 3},
      {5, "Отсутствует подключение к оборудованию", "Нет связи", 3},
  };
  // The same event text is passed for each state. States 2 and 3 show it, while 1 and 5 replace it
  // with a fixed sentence.
  for (const auto& c : cases) {
    const auto b = balloonFor(c.state, QStringLiteral("dev - model : t"));
    ASSERT_TRUE(b) << int(c.state);
    EXPECT_EQ(b->text, QString::fromUtf8(c.text));
    EXPECT_EQ(b->title, QString::fromUtf8(c.title));
    EXPECT_EQ(b->kind, c.kind);
  }
  for (std::uint8_t s : {0, 4, 6, 8}) EXPECT_FALSE(balloonFor(s, QStringLiteral("x"))) << int(s);
}

TEST_F(TrayFixture, ShowEventBalloonFollowsTheSettings) {
  // The setting is in seconds and the backend takes milliseconds, so 12 arrives as 12000.
  settings().toolTipTimeout = 12;
  ShowEventBalloon(3, "d - m : Авария");
  ASSERT_EQ(backend->messages.size(), 1u);
  EXPECT_EQ(backend->messages[0].ms, 12000);
  EXPECT_EQ(backend->messages[0].title, QStringLiteral("Авария"));
  // Neither call below may add a message: the first is stopped by the setting, and the second has
  // a state without a balloon. The pending mark still belongs to the first balloon.
  settings().toolTipEnabled = false;
  ShowEventBalloon(3, "again");
  ShowEventBalloon(6, "no balloon for this state");
  EXPECT_EQ(backend->messages.size(), 1u);
  EXPECT_TRUE(platform::trayView().balloonPending);
  backend->activated(platform::TrayActivation::MessageClick);  // clicking the balloon shows the window
  EXPECT_FALSE(platform::trayView().balloonPending);
  EXPECT_TRUE(window.isVisible());
}

// Blinking needs both the switch and a state that calls for it: 2, 3, 5 and 0 blink when it is on,
// while 1 and 6 show icon 1 steadily either way. A period of 25 comes out as 250 ms.
TEST_F(TrayFixture, TrayStepPerOverallState) {
  struct Case {
    std::uint8_t state;
    bool blinkOn;
    int icon;
    bool blinking;
  } cases[] = {
      {1, true, 1, false}, {1, false, 1, false}, {2, true, 2, true}, {2, false, 2, false},
      {3, true, 3, true},  {3, false, 3, false}, {5, true, 0, true}, {5, false, 0, false},
      {6, true, 1, false}, {0, true, 0, true},   {4, false, 0, false},
  };
  for (const auto& c : cases) {
    // The reset makes each case independent of the one before, so step() has to apply it and
    // return true.
    trayIconStep().reset();
    EXPECT_TRUE(trayIconStep().step(c.blinkOn, 25, c.state, 10));
    const auto v = platform::trayView();
    EXPECT_EQ(v.currentIcon, c.icon) << int(c.state);
    EXPECT_EQ(v.blinking, c.blinking) << int(c.state);
    if (c.blinking) EXPECT_EQ(v.blinkPeriodMs, 250);
  }
  // Nothing changed: nothing applied; a new period or state applies again.
  EXPECT_FALSE(trayIconStep().step(0, 25, 4, 10));
  EXPECT_TRUE(trayIconStep().step(1, 25, 3, 10));
  // Only the period differs from the call before, and that alone is enough to apply the step
  // again.
  EXPECT_TRUE(trayIconStep().step(1, 50, 3, 10));
  EXPECT_EQ(platform::trayView().blinkPeriodMs, 500);
  // The blink shows the picture and none in turn; a change to norm shows icon 1 steadily.
  EXPECT_TRUE(platform::trayView().pictureShown);
  // The blink is advanced by hand, so the test does not wait for a timer. Two steps bring the
  // picture back.
  platform::TrayBlinkStep();
  EXPECT_FALSE(platform::trayView().pictureShown);
  platform::TrayBlinkStep();
  EXPECT_TRUE(platform::trayView().pictureShown);
  EXPECT_TRUE(trayIconStep().step(1, 50, 1, 10));
  EXPECT_FALSE(platform::trayView().blinking);
  EXPECT_EQ(platform::trayView().currentIcon, 1);
  EXPECT_TRUE(platform::trayView().pictureShown);
}

TEST_F(TrayFixture, MenuAndMinimiseToTray) {
  QMenu* menu = platform::trayView().menu;
  ASSERT_NE(menu, nullptr);
  QStringList texts;
  // Separators have no text, so they are written as a dash to check their place in the menu as
  // well.
  for (QAction* a : menu->actions()) texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(texts, (QStringList{QStringLiteral("Показать / скрыть"), QStringLiteral("-"), QStringLiteral("Выход")}));
  EXPECT_EQ(backend->toolTip, QStringLiteral("Линкоскоп"));

  window.show();
  EXPECT_FALSE(platform::TrayHandleMinimize());  // minimise-to-tray off
  EXPECT_TRUE(window.isVisible());
  minToTray = true;
  // True means the tray took over and hid the window; false leaves the ordinary minimising to the
  // caller.
  EXPECT_TRUE(platform::TrayHandleMinimize());
  EXPECT_FALSE(window.isVisible());
  platform::TrayToggleWindow();  // hidden: shown again
  EXPECT_TRUE(window.isVisible());

  std::vector<QString> notices;
  platform::setTrayNotice([&](const QString& n) { notices.push_back(n); });
  // Without a notification area a hidden window could not be brought back from an icon, so the
  // call returns false and the window stays visible. Two attempts give one notice.
  backend->isAvailable = false;  // no notification area: only minimised, and said once
  EXPECT_FALSE(platform::TrayHandleMinimize());
  EXPECT_FALSE(platform::TrayHandleMinimize());
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(notices.size(), 1u);
  // The callback refers to the local list, so it is removed before that list goes out of scope.
  platform::setTrayNotice({});
}

}  // namespace
