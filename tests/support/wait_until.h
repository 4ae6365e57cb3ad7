// Waiting on a condition that another thread brings about, with a generous bound.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// Polls `done` every 2 ms up to `limit`; the last answer of `done`.
template <typename F>
bool waitUntil(F done, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return done();
}

}  // namespace testsupport
