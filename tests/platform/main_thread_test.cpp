// Work posted from other threads runs on the main thread, in the order posted, with what it captured intact.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <string>
#include <thread>
#include <vector>

#include "platform/main_thread.h"

namespace {

TEST(PostToMainThread, WorkFromOtherThreadsRunsOnTheMainThreadInOrder) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  std::vector<std::string> seen;
  bool allOnMain = true;
  QThread* main = QThread::currentThread();
  std::thread sender([&] {
    for (int i = 0; i < 200; ++i) {
      std::string text = "line " + std::to_string(i);
      platform::postToMainThread([&, text] {
        allOnMain = allOnMain && QThread::currentThread() == main;
        seen.push_back(text);
      });
    }
  });
  sender.join();
  EXPECT_TRUE(seen.empty());  // nothing runs before the main thread takes its events
  for (int spin = 0; spin < 100 && seen.size() < 200; ++spin) QCoreApplication::processEvents();
  ASSERT_EQ(seen.size(), 200u);
  EXPECT_TRUE(allOnMain);
  EXPECT_EQ(seen.front(), "line 0");
  EXPECT_EQ(seen.back(), "line 199");
}

}  // namespace
