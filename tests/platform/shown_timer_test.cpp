// A window's timer run only while the window is shown.
#include <gtest/gtest.h>

#include <QTimer>
#include <QWidget>

#include "platform/shown_timer.h"

namespace {

TEST(ShownTimer, RunsFromShowToHideOfTheWindowAndOfItsParent) {
  QWidget window;
  auto* timer = new QTimer(&window);
  timer->setInterval(1000);
  timer->start();  // a timer already going is stopped when the window is hidden
  platform::RunWhileShown(&window, timer);
  EXPECT_FALSE(timer->isActive());
  window.show();
  EXPECT_TRUE(timer->isActive());
  EXPECT_EQ(timer->interval(), 1000);
  window.hide();
  EXPECT_FALSE(timer->isActive());

  // A child widget: its window's hide and show are its own.
  auto* child = new QWidget(&window);
  auto* childTimer = new QTimer(child);
  window.show();
  platform::RunWhileShown(child, childTimer);
  EXPECT_TRUE(childTimer->isActive()) << "shown already: it starts at once";
  window.hide();
  EXPECT_FALSE(childTimer->isActive());
  window.show();
  EXPECT_TRUE(childTimer->isActive());
  child->hide();
  EXPECT_FALSE(childTimer->isActive());
  EXPECT_TRUE(timer->isActive());
}

}  // namespace
