// The Qt Multimedia player: a file that cannot be played ends the synchronous play (never a hang), the stop
// flag ends it at once, and a machine without audio output answers NoOutput.
#include <gtest/gtest.h>

#include <chrono>

#include "platform/Sound.h"

namespace {

TEST(QtSoundPlayer, BadFilesAndStopEndTheSynchronousPlay) {
  auto player = platform::makeQtSoundPlayer();
  std::atomic<bool> stop{false};
  const auto t0 = std::chrono::steady_clock::now();
  const platform::SoundResult missing = player->playSync("/nonexistent/linko/alarm.wav", stop);
  if (!player->hasOutput()) {
    EXPECT_EQ(missing, platform::SoundResult::NoOutput);
  } else {
    EXPECT_EQ(missing, platform::SoundResult::Failed);
    stop = true;
    EXPECT_NE(player->playSync("/nonexistent/linko/other.wav", stop), platform::SoundResult::Played);
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(60));
  player->playAsync("/nonexistent/linko/async.wav");  // returns at once, silently
}

}  // namespace
