// Where a device window opens the first time: beside the main window, never over its device tree when the
// screen has room, and always on the screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QWindow>
#include <QWidget>

#include "app/session/TNetDevice.h"
#include "app/session/window_placement.h"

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
  EXPECT_EQ(stats.y(), owner.frameGeometry().top());
}

}  // namespace
