// Where a device window opens the first time: beside the main window, never over its device tree when the
// screen has room, and always on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScreen>
#include <QTest>
#include <QWindow>
#include <QWidget>

#include <cstdlib>
#include <vector>

#include "app/session/TNetDevice.h"
#include "app/session/window_placement.h"
#include "support/window_checks.h"

namespace {

TEST(DeviceWindowPlacement, BesideTheMainWindowOnTheScreen) {
  const QRect screen(0, 0, 1920, 1080);
  const struct {
    QRect anchor;
    QSize size;
    QPoint at;
    const char* what;
  } kCases[] = {
      {{0, 0, 600, 700}, {800, 600}, {600, 0}, "right of it"},
      {{1000, 50, 600, 700}, {800, 600}, {200, 50}, "no room on the right: left of it"},
      {{0, 0, 1920, 1080}, {800, 600}, {1120, 0}, "maximised main window: against the right edge"},
      {{0, 700, 600, 380}, {800, 600}, {600, 480}, "a low main window: the top kept on the screen"},
      {{0, 0, 600, 700}, {2400, 1200}, {0, 0}, "larger than the screen: its top-left corner"},
      {{100, -40, 600, 700}, {800, 600}, {700, 0}, "main window above the screen's top"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(app::placeBesideWindow(c.anchor, c.size, screen), c.at);
  }
}

// A device window opens beside the shown main window the first time; once the operator (or its own code) has
// moved it, a later opening leaves it where it is.
TEST(DeviceWindowPlacement, FirstShowBesideTheMainWindowThenWhereItWasLeft) {
  QWidget main;
  main.setObjectName(QStringLiteral("MainForm"));
  const QRect avail = main.screen()->availableGeometry();
  main.setGeometry(avail.left() + 10, avail.top() + 10, 200, 300);
  main.show();
  app::TNetDevice dev;
  dev.resize(150, 100);
  dev.show();
  EXPECT_FALSE(dev.frameGeometry().intersects(main.frameGeometry()))
      << dev.frameGeometry().x() << "," << dev.frameGeometry().y();
  EXPECT_GE(dev.x(), main.frameGeometry().right());
  dev.hide();
  dev.move(avail.left() + 300, avail.top() + 200);
  dev.show();
  EXPECT_EQ(dev.pos(), QPoint(avail.left() + 300, avail.top() + 200));
}

// An editor kept above the window that opened it is that window's transient, not its child widget.
TEST(DeviceWindowPlacement, EditorKeptAboveItsOwner) {
  QWidget owner;
  owner.show();
  QWidget editor;
  app::keepAboveOwner(editor, owner);
  ASSERT_NE(editor.windowHandle(), nullptr);
  EXPECT_EQ(editor.windowHandle()->transientParent(), owner.windowHandle());
  EXPECT_EQ(editor.parentWidget(), nullptr);
}

// An editor opened from a device window comes up above it; opened later from another device window (one
// editor serves every device of its family), it follows that one, and a minimised editor comes back.
TEST(DeviceWindowPlacement, EditorShownAboveTheWindowThatOpensIt) {
  QWidget first, second;
  first.show();
  second.show();
  QWidget editor;
  app::showAboveOwner(editor, first);
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.windowHandle()->transientParent(), first.windowHandle());
  editor.showMinimized();
  app::showAboveOwner(editor, second);
  EXPECT_FALSE(editor.isMinimized());
  EXPECT_EQ(editor.windowHandle()->transientParent(), second.windowHandle());
  // A window is never its own owner, nor the owner of a window inside it.
  QWidget* inner = new QWidget(&editor);
  app::keepAboveOwner(editor, *inner);
  EXPECT_EQ(editor.windowHandle()->transientParent(), second.windowHandle());
}

// Once installed, any window that opens with no placement of its own opens beside its owner window; a dialog
// keeps Qt's own placement over its parent.
TEST(DeviceWindowPlacement, InstalledForEveryWindowBesideItsOwner) {
  app::installWindowPlacement();
  QWidget owner;
  const QRect avail = owner.screen()->availableGeometry();
  owner.setGeometry(avail.left() + 20, avail.top() + 20, 200, 200);
  owner.show();
  QWidget stats(&owner, Qt::Window);
  stats.resize(120, 80);
  stats.show();
  EXPECT_FALSE(stats.frameGeometry().intersects(owner.frameGeometry()));
  // Its title bar (as tall as the style's, where the platform reports none) level with the owner's frame top.
  EXPECT_EQ(stats.geometry().top() - app::titleBarHeight(stats), owner.frameGeometry().top());
}

TEST(DeviceWindowPlacement, FramesKeptOnTheScreenAndOffOtherWindows) {
  const QRect screen(0, 0, 1600, 1200);
  const struct {
    QRect frame;
    QPoint at;
    const char* what;
  } kOnScreen[] = {
      {{300, -22, 600, 400}, {300, 0}, "title bar above the screen"},
      {{-50, 100, 600, 400}, {0, 100}, "left of the screen"},
      {{1400, 1000, 600, 400}, {1000, 800}, "past the bottom right corner"},
      {{0, 0, 1700, 1300}, {0, 0}, "larger than the screen: its corner"},
      {{200, 200, 600, 400}, {200, 200}, "on the screen: stays"},
  };
  for (const auto& c : kOnScreen) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(app::keepOnScreen(c.frame, screen), c.at);
  }
  const std::vector<QRect> others = {{100, 100, 500, 400}, {124, 124, 500, 400}};
  EXPECT_EQ(app::awayFromOthers({100, 100, 300, 200}, others, 24, screen), QPoint(148, 148)) << "past both";
  EXPECT_EQ(app::awayFromOthers({102, 99, 300, 200}, others, 24, screen), QPoint(150, 147)) << "within slack";
  EXPECT_EQ(app::awayFromOthers({400, 100, 300, 200}, others, 24, screen), QPoint(400, 100)) << "free";
}

// A frame wholly within the screen's available area, on the two screens operators have: moved, and cut down to
// the screen where it is larger.
TEST(DeviceWindowPlacement, FramesFittedWhollyOnTheOperatorsScreens) {
  const struct {
    QRect screen;
    QRect frame;
    QRect fitted;
    const char* what;
  } kCases[] = {
      {{0, 0, 1600, 1200}, {710, 100, 1130, 640}, {470, 100, 1130, 640}, "wider than the room on the right"},
      {{0, 0, 1280, 1024}, {710, 100, 1130, 640}, {150, 100, 1130, 640}, "the same on the smaller screen"},
      {{0, 0, 1280, 1024}, {-30, 900, 600, 400}, {0, 624, 600, 400}, "left of and below the screen"},
      {{0, 0, 1280, 1024}, {100, 50, 1400, 1100}, {0, 0, 1280, 1024}, "larger than the screen: cut to it"},
      {{1280, 0, 1600, 1200}, {200, 100, 600, 400}, {1280, 100, 600, 400}, "brought onto the second screen"},
      {{1280, 0, 1600, 1200}, {2000, 300, 600, 400}, {2000, 300, 600, 400}, "on the screen: stays"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const QRect f = app::fitOnScreen(c.frame, c.screen);
    EXPECT_EQ(f, c.fitted) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
    EXPECT_TRUE(c.screen.contains(f));
  }
}

// A dialog that grows after it opens (its labels filled from its device) stays wholly on the screen; a window
// with no owner of its own, opened from a device window, opens beside that window, not beside the main window.
TEST(DeviceWindowPlacement, GrownDialogStaysOnTheScreenAndAWindowOpensBesideItsOpener) {
  app::installWindowPlacement();
  QWidget main;
  main.setObjectName(QStringLiteral("MainForm"));
  const QRect avail = main.screen()->availableGeometry();
  main.setGeometry(avail.left() + 10, avail.top() + 30, 150, 300);
  main.show();
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  QWidget device(nullptr, Qt::Window);
  device.resize(250, 200);
  device.show();
  settle();
  const QRect dev = device.frameGeometry();

  QDialog config;
  config.resize(200, 100);
  app::keepAboveOwner(config, device);
  config.show();
  settle();
  ASSERT_TRUE(avail.contains(config.frameGeometry()));
  const auto onScreen = [&] { return avail.contains(config.frameGeometry()); };
  config.resize(avail.width() - 60, 100);  // filled: wider than the room right of where it opened
  EXPECT_TRUE(QTest::qWaitFor(onScreen))
      << config.frameGeometry().x() << " " << config.frameGeometry().width() << " on " << avail.width();
  config.resize(avail.width() + 200, 100);  // wider than the screen: made as wide as it
  EXPECT_TRUE(QTest::qWaitFor(onScreen)) << config.frameGeometry().width() << " on " << avail.width();
  config.hide();

  device.activateWindow();
  ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &device; }));
  QWidget stats(nullptr, Qt::Window);
  stats.resize(120, 80);
  stats.show();
  settle();
  const QRect f = stats.frameGeometry();
  EXPECT_TRUE(f.left() > dev.right() || f.right() < dev.left()) << f.x() << "," << f.y() << " device " << dev.x();
  EXPECT_EQ(stats.geometry().top() - app::titleBarHeight(stats), dev.top()) << "level with the device window";
  EXPECT_TRUE(avail.contains(f));
}

// Windows that place themselves, installed placement: the title bar comes onto the screen, the first opening
// leaves the main window's tree in view, a window opened on another's spot moves off it, and a dialog shown
// again stays where it was rather than following its parent.
TEST(DeviceWindowPlacement, InstalledRulesForWindowsThatPlaceThemselves) {
  app::installWindowPlacement();
  QWidget main;
  main.setObjectName(QStringLiteral("MainForm"));
  auto* tree = new QWidget(&main);
  tree->setObjectName(QStringLiteral("tvMain"));
  const QRect avail = main.screen()->availableGeometry();
  main.setGeometry(avail.left() + 10, avail.top() + 30, 200, 300);
  tree->setGeometry(0, 0, 200, 300);
  main.show();
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  const QRect treeRect(tree->mapToGlobal(QPoint(0, 0)), tree->size());

  QWidget high;
  high.setGeometry(avail.left() + 300, avail.top() + 2, 150, 100);  // its client area at the screen's top
  high.show();
  settle();
  EXPECT_EQ(testsupport::titleBarOffScreen(high), "");
  EXPECT_GE(high.geometry().top() - app::titleBarHeight(high), avail.top());

  QWidget overTree;
  overTree.setGeometry(avail.left() + 40, avail.top() + 80, 150, 100);
  overTree.show();
  settle();
  EXPECT_FALSE(overTree.frameGeometry().intersects(treeRect)) << overTree.x() << "," << overTree.y();

  QWidget first, second;
  for (QWidget* w : {&first, &second}) {
    w->setGeometry(avail.left() + 300, avail.top() + 200, 150, 100);
    w->show();
    settle();
  }
  EXPECT_NE(second.frameGeometry().topLeft(), first.frameGeometry().topLeft());

  QDialog dialog(&main);
  dialog.resize(120, 80);
  dialog.show();
  settle();
  const QPoint at = dialog.pos();
  dialog.hide();
  main.move(main.pos() + QPoint(60, 40));
  dialog.show();
  settle();
  EXPECT_EQ(dialog.pos(), at);
}

// Dialogs, message boxes and editors opened from a device window open over or beside that window, each
// with its position given to the window system, rather than where the window manager puts a window that
// has none (one corner of the screen, over the main window's tree).
TEST(DeviceWindowPlacement, DialogsOpenOverTheWindowThatOpensThem) {
  app::installWindowPlacement();
  QWidget main;
  main.setObjectName(QStringLiteral("MainForm"));
  auto* tree = new QWidget(&main);
  tree->setObjectName(QStringLiteral("tvMain"));
  const QRect avail = main.screen()->availableGeometry();
  main.setGeometry(avail.left() + 10, avail.top() + 30, 220, 500);
  tree->setGeometry(0, 0, 220, 500);
  main.show();
  const auto settle = [] {
    for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
  };
  QWidget device(nullptr, Qt::Window);
  device.resize(300, 380);
  device.show();
  settle();
  const QRect dev = device.frameGeometry();
  const QRect treeRect(tree->mapToGlobal(QPoint(0, 0)), tree->size());
  ASSERT_FALSE(dev.intersects(treeRect));

  const auto expectOverDevice = [&](QWidget& w, const char* what) {
    SCOPED_TRACE(what);
    w.show();
    settle();
    const QRect f = w.frameGeometry();
    EXPECT_TRUE(dev.contains(f.center())) << f.x() << "," << f.y() << " " << f.width() << "x" << f.height();
    EXPECT_LE(std::abs(f.center().x() - dev.center().x()), 2);
    EXPECT_FALSE(f.intersects(treeRect));
    EXPECT_TRUE(w.testAttribute(Qt::WA_Moved)) << "its position goes to the window system";
    w.hide();
  };
  QDialog child(&device);
  child.resize(200, 100);
  expectOverDevice(child, "a dialog the device window owns");
  QMessageBox box(QMessageBox::Warning, QStringLiteral("Ошибка"), QStringLiteral("Нет связи"), QMessageBox::Ok,
                  &device);
  expectOverDevice(box, "a message box");
  QDialog kept;
  kept.resize(200, 100);
  app::keepAboveOwner(kept, device);
  expectOverDevice(kept, "a dialog kept above the device window");

  // An editor window kept above the device window opens beside it.
  QWidget editor(nullptr, Qt::Window);
  editor.resize(150, 120);
  app::keepAboveOwner(editor, device);
  editor.show();
  settle();
  EXPECT_FALSE(editor.frameGeometry().intersects(treeRect));
  EXPECT_TRUE(editor.frameGeometry().left() >= dev.right() || editor.frameGeometry().right() <= dev.left())
      << editor.frameGeometry().x() << "," << editor.frameGeometry().y() << " device " << dev.x() << "," << dev.y()
      << " " << dev.width();

  // A window that is to open centred on the screen does so; one whose code places it keeps that place, over
  // the tree or not.
  QDialog settings;
  settings.resize(300, 200);
  app::centreOnScreen(settings);
  settings.show();
  settle();
  // (Its frame as the platform reports it, give or take the title bar that a window manager would add.)
  EXPECT_LE((settings.frameGeometry().center() - avail.center()).manhattanLength(), app::titleBarHeight(settings));
  QWidget row(nullptr, Qt::Window);
  app::keepOwnPlacement(row);
  row.resize(60, 100);
  const QPoint bottom(avail.left() + 20, avail.bottom() + 1 - 200);
  row.move(bottom);
  row.show();
  settle();
  EXPECT_EQ(row.pos(), bottom);
}

}  // namespace
