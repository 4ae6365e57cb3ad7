// Waiting on the transport without its threads: the test drives the maintenance ticks (ARP, discovery) itself.
#pragma once

#include <chrono>
#include <thread>

#include "net/net_system.h"

namespace testsupport {

// Polls `done` while driving maintenance ticks every 5 ms, up to `limit`; the last answer of `done`.
template <typename F>
bool tickUntil(F done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (done()) return true;
    net::TransportMaintenanceTick();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return done();
}

}  // namespace testsupport
