// A dispatcher engine over the sample profile's simulated link (see sim_profile_link.h): its frames go through
// SendToNode to the gate's node address and the gate's answers come back from its port 5170.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "app/profile/device_table.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"
#include "net/rx_queues.h"

namespace simtest {

// The node addresses the engine's frames went to (its keep-alive thread sends too).
struct DsSentNodes {
  std::mutex lock;
  std::vector<common::Addr4> nodes;
  std::vector<common::Addr4> copy() {
    std::lock_guard<std::mutex> g(lock);
    return nodes;
  }
};

// The engine on the test's own thread: 3 retries, time unit 10, scan time-outs from 1500 ms rising by 350 ms.
// `sent`, when given, collects the node address of every frame sent.
inline std::unique_ptr<dispatch::engine::DsNet> makeSimProfileDsEngine(app::DeviceTables& tables,
                                                                       std::shared_ptr<DsSentNodes> sent = nullptr) {
  using namespace dispatch::engine;
  DsEnginePorts p = dsProgramPorts();
  if (sent)
    p.send = [send = p.send, sent](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> frame) {
      {
        std::lock_guard<std::mutex> g(sent->lock);
        sent->nodes.push_back(node);
      }
      send(node, port, frame);
    };
  // The session moves port 5170 traffic of the table's devices to queue C; here the engine takes it off queue A.
  p.pop = [] {
    for (;;) {
      net::RxPacketPtr r = net::QueueA().pop();
      if (!r || r->innerSrcPort == kDsPort) return r;
    }
  };
  p.clear = [] {};
  p.subscribe = p.unsubscribe = [] {};
  p.deviceTable = [&tables] { return tables.DeviceTable; };
  auto engine = std::make_unique<DsNet>(p);
  engine->dsnet_set_retries(3);
  engine->dsnet_set_timeout_unit(10);
  dsGlobals().use_knet_tout = 0;
  dsGlobals().scan_tout_ms = 1500;
  dsGlobals().scan_tout_inc_ms = 350;
  return engine;
}

}  // namespace simtest
