// Engine ports over a simulated dispatcher network whose gate answers at once: each reply is in queue C after
// the one 10 ms poll of the engine that found it empty; `requests` counts the frames sent.
#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "dispatch/engine/dsnet.h"
#include "sim/models/ds_network.h"

namespace dsbench {

struct DsBenchLink {
  net::sim::DsSimNetwork net;
  std::string gateName = "N0";
  std::mutex lock;
  std::deque<net::RxPacketPtr> queue, pending;
  std::size_t requests = 0;

  dispatch::engine::DsEnginePorts ports() {
    dispatch::engine::DsEnginePorts p;
    p.pop = [this]() -> net::RxPacketPtr {
      std::lock_guard<std::mutex> g(lock);
      if (queue.empty()) return nullptr;
      auto r = std::move(queue.front());
      queue.pop_front();
      return r;
    };
    p.clear = [this] {
      std::lock_guard<std::mutex> g(lock);
      queue.clear();
    };
    p.send = [this](const common::Addr4& node, std::uint16_t, std::span<const std::uint8_t> f) {
      ++requests;
      if (auto r = net.handle(gateName, f)) {
        auto rec = net::MakeRxPacket();
        rec->innerSrc = node;
        rec->data = std::move(*r);
        std::lock_guard<std::mutex> g(lock);
        pending.push_back(std::move(rec));
      }
    };
    p.sleep = [this](unsigned ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      std::lock_guard<std::mutex> g(lock);
      while (!pending.empty()) {
        queue.push_back(std::move(pending.front()));
        pending.pop_front();
      }
    };
    p.ticks = [] { return 1u; };
    p.deviceTable = [] { return std::vector<common::DeviceRecord>{}; };
    return p;
  }
};

}  // namespace dsbench
