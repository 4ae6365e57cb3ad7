// The queue of non-blocking message boxes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <thread>

#include "app/main/TMessageBoxAdv.h"

namespace {

// Runs the event loop for at least ms milliseconds. Boxes come up only from the loop, so a test
// has to pump between queuing a box and looking for it.
void pump(int ms = 50) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The name and visibility checks leave out other top-level widgets and boxes already closed but
// not yet destroyed.
QList<QMessageBox*> openBoxes() {
  QList<QMessageBox*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* b = qobject_cast<QMessageBox*>(w); b && b->objectName() == "MessageBoxAdv" && b->isVisible()) out << b;
  return out;
}

// Walks a list taken beforehand, so closing a box cannot upset the iteration; the pump then lets
// deferred work of the closes run.
void closeAll() {
  for (auto* b : openBoxes()) b->close();
  pump(20);
}

}  // namespace

TEST(MessageBoxAdv, HundredSlotsThenRefusedUntilOneCloses) {
  QWidget owner;
  owner.show();
  // 0 means queued, 1 refused: calls 0 to 99 fill the slots and the next gets 1.
  for (int i = 0; i < 100; ++i) ASSERT_EQ(app::MessageBoxAdvShow(&owner, QString("m%1").arg(i), "Ошибка", 16), 0) << i;
  EXPECT_EQ(app::MessageBoxAdvShow(&owner, "lost", "Ошибка", 16), 1);
  EXPECT_EQ(app::FindMessageBoxSlot(nullptr), -1);
  pump();
  auto boxes = openBoxes();
  ASSERT_EQ(boxes.size(), 100);
  EXPECT_EQ(boxes[0]->windowModality(), Qt::WindowModal);
  EXPECT_EQ(boxes[0]->parentWidget(), &owner);
  boxes[0]->close();
  pump(20);
  EXPECT_EQ(app::MessageBoxAdvPending(), 99);
  EXPECT_EQ(app::MessageBoxAdvShow(&owner, "again", "Ошибка", 64), 0);
  pump();
  EXPECT_EQ(openBoxes().size(), 100);
  closeAll();
  EXPECT_EQ(app::MessageBoxAdvPending(), 0);
}

TEST(MessageBoxAdv, ReturnsAtOnceAndShowsLaterWithItsOwnCopies) {
  {
    QString text = "Нет ответа";
    std::string caption = "Линкоскоп";
    ASSERT_EQ(app::MessageBoxAdvShow(nullptr, text, QString::fromStdString(caption), 64), 0);
    // Both sources change and go out of scope before any event runs, so the box must hold its own
    // text.
    text = "changed";
    caption.assign(caption.size(), '?');
  }
  EXPECT_TRUE(openBoxes().isEmpty()) << "nothing is shown inside the caller";
  pump();
  auto boxes = openBoxes();
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_EQ(boxes[0]->text(), "Нет ответа");
  EXPECT_EQ(boxes[0]->windowTitle(), "Линкоскоп");
  EXPECT_EQ(boxes[0]->icon(), QMessageBox::Information);
  closeAll();
}

TEST(MessageBoxAdv, WorkerThreadsQueueWithoutTouchingWidgets) {
  std::vector<std::thread> threads;
  std::atomic<int> queued{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i)
        if (app::MessageBoxAdvShow(nullptr, "x", "y", 16) == 0) queued.fetch_add(1);
    });
  // The join blocks this thread without running events, so a call that waited for the window
  // thread would hang here. 4 × 5 = 20 requests stay below the hundred slots, so none may be
  // refused.
  for (auto& th : threads) th.join();
  EXPECT_EQ(queued.load(), 20);
  pump();
  EXPECT_EQ(openBoxes().size(), 20);
  closeAll();
  EXPECT_EQ(app::MessageBoxAdvPending(), 0);
}
