// The engine's side of a dispatcher network with no network and no waiting: the frames it sends go to a
// simulated gate (or a test's own responder) at once, the replies wait in a queue the engine polls, and each
// 10 ms sleep is counted (a test may act on it).
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dispatch/engine/dsnet.h"
#include "sim/models/ds_network.h"

namespace dstest {

// A telephone set numbered `number` (5 digits) on an analogue port.
inline std::array<std::uint8_t, 43> dsSimTestPhone(int number) {
  std::array<std::uint8_t, 43> r{};
  dispatch::engine::phone_number_t n;
  dispatch::engine::ds_number_to_bcd(std::to_string(number), n, 5);
  std::copy(n.begin(), n.end(), r.begin() + 5);
  r[2] = 1;
  return r;
}

// A simulated node at 10.20.3.<last> with `phones` sets numbered from `firstPhone`.
inline net::sim::DsSimNode dsSimTestNode(const char* name, std::uint8_t last, std::uint16_t version,
                                         std::uint8_t arrival, std::vector<net::sim::DsSimPort> ports,
                                         int firstPhone = 0, int phones = 0) {
  net::sim::DsSimNode n;
  n.name = name;
  n.address = {10, 20, 3, last};
  n.type = 35;
  n.hard = 0x102;
  n.soft = 0x105;
  n.version = version;
  n.arrival = arrival;
  n.ports = std::move(ports);
  for (int i = 0; i < phones; ++i) n.phones.push_back(dsSimTestPhone(firstPhone + i));
  return n;
}

// As the sample: a gate with two ports, two nodes joined by their ports 2 (a loop), a version-1 node behind.
inline std::shared_ptr<net::sim::DsSimNetwork> dsSimSampleNetwork() {
  auto net = std::make_shared<net::sim::DsSimNetwork>();
  auto gate = dsSimTestNode("IB2-KB5", 6, 0x0314, 0, {{1, 0x3, "IB2-YQ326", 1}, {2, 0x3, "IB3-QY516", 1}}, 10101, 3);
  gate.gate = true;
  gate.type = 16;
  net->add(gate);
  net->add(dsSimTestNode("IB2-YQ326", 7, 0x0310, 1, {{1, 0x3, "IB2-KB5", 1}, {2, 0x1, "IB3-QY516", 2}}, 20201, 4));
  net->add(dsSimTestNode("IB3-QY516", 8, 0x030E, 1,
                         {{1, 0x3, "IB2-KB5", 2}, {2, 0x1, "IB2-YQ326", 2}, {3, 0xF, "IB4-YQ324", 1}}, 30301, 3));
  net->add(dsSimTestNode("IB4-YQ324", 9, 1, 1, {{1, 0xF, "IB3-QY516", 3}}, 40101, 2));
  return net;
}

// A scan, then every node's telephone sets read and all of them written back (each node waited for 20 ms).
inline void dsScanReadWritePhones(dispatch::engine::DsNet& engine) {
  engine.dsnet_scan();
  for (auto& n : engine.nodes()) n->record.timeout_ms = 20;
  engine.dsnet_read_phones();
  for (auto& n : engine.nodes()) n->phones_to_write = 255;
  engine.dsnet_write_phones();
}

class DsEnginePeer {
 public:
  DsEnginePeer() {
    gate.type_code = 16;
    gate.hw_version = 4;
    gate.sw_version = 0x702;
    gate.net_address = {10, 20, 3, 6};
    gate.reported_address = gate.address = gate.net_address;
    gate.node_id = 1;
    gate.setName("IB2-KB5");
    table.resize(2);
    table[1] = gate;
  }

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
    p.subscribe = [] {};
    p.unsubscribe = [] {};
    p.send = [this](const common::Addr4& node, std::uint16_t, std::span<const std::uint8_t> frame) {
      std::vector<std::uint8_t> f(frame.begin(), frame.end());
      {
        std::lock_guard<std::mutex> g(lock);
        sent.push_back(f);
      }
      if (respond) return respond(node, f);
      if (network) {
        for (std::size_t i = 1; i < table.size(); ++i)
          if (table[i].net_address == node) {
            std::string name = table[i].nameText();
            if (auto r = network->handle(name, f)) push(node, *r);
          }
      }
    };
    p.sleep = [this](unsigned ms) {
      if (ms == 10) ++polls;
      if (onSleep) onSleep(ms);
    };
    p.ticks = [] { return 1234u; };
    p.deviceTable = [this] { return table; };
    return p;
  }

  // The ports for an engine on its own threads (the windows' operations under the progress window): its sleeps
  // are real and one frame reaches the simulated network at a time (the keep-alive thread sends too).
  dispatch::engine::DsEnginePorts threadedPorts() {
    dispatch::engine::DsEnginePorts p = ports();
    auto sendLock = std::make_shared<std::mutex>();
    p.send = [sendLock, send = p.send](const common::Addr4& node, std::uint16_t port,
                                       std::span<const std::uint8_t> f) {
      std::lock_guard<std::mutex> g(*sendLock);
      send(node, port, f);
    };
    p.sleep = [sleep = p.sleep](unsigned ms) {
      std::this_thread::sleep_for(std::chrono::milliseconds(ms));
      sleep(ms);
    };
    return p;
  }

  void push(const common::Addr4& from, std::vector<std::uint8_t> data) {
    auto r = net::MakeRxPacket();
    r->innerSrc = from;
    r->data = std::move(data);
    std::lock_guard<std::mutex> g(lock);
    queue.push_back(std::move(r));
  }

  std::mutex lock;
  std::deque<net::RxPacketPtr> queue;
  std::vector<std::vector<std::uint8_t>> sent;
  std::atomic<unsigned> polls{0};  // the keep-alive thread sleeps too
  std::function<void(const common::Addr4&, const std::vector<std::uint8_t>&)> respond;
  std::function<void(unsigned)> onSleep;
  std::shared_ptr<net::sim::DsSimNetwork> network;
  common::DeviceRecord gate;
  std::vector<common::DeviceRecord> table;  // 1-based
};

}  // namespace dstest
