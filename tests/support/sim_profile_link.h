// The sample profile "Тестовая сеть" written to a scratch folder, its device table loaded into the program's
// tables and the network started on the built-in simulator's link: every board on the segment has answered the
// program's ASK. Used by the end-to-end suites that talk to the simulated devices through SendToNode.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/profile/device_directory_binding.h"
#include "app/profile/device_table.h"
#include "net/host_discovery.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"

namespace simtest {

class SimProfileLink {
 public:
  // The sample without its COM host.
  static app::SimNetworkLayout layout() {
    app::SimNetworkLayout s;
    s.comHost = false;
    return s;
  }

  // Writes the profile into <tmp>/<prefix><pid>, loads its table and opens the simulated link; call it with
  // ASSERT_NO_FATAL_FAILURE.
  void open(const std::string& prefix) {
    dir = (std::filesystem::temp_directory_path() / (prefix + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
    ASSERT_TRUE(app::LoadProfileConfig(app::profileConfigFilesIn(dir), tables).loaded);
    app::BindHostDiscovery();
    net::sim::InstallSimulatedLinkKind();
    net::sim::simulator().setProfileFolder(dir);
    ct.records[0] = files.connection;
    ct.count = 1;
    net::NetStartOptions o;
    o.runThreads = false;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(net::NetStart(ct, o), 0);
    net::QueueA().subscribe();
    ASSERT_EQ(net::OpenConnection(ct.records[0]), 0);
    // Each board on the segment is asked for the program's internal address until it answers.
    for (const auto& d : files.table.devices)
      if (d.ip != common::Addr4{} && d.link == 0) {
        for (int i = 0; i < 1000 && !answeredAsk(d.ip); ++i) {
          net::SendHostAsk(net::sim::kSimLinkName, d.ip);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(answeredAsk(d.ip)) << d.name;
      }
  }

  void close() {
    net::NetStop();
    net::sim::simulator().stop();
    net::QueueA().reset();
    tables.clear();
    if (!dir.empty()) std::filesystem::remove_all(dir);
  }

  static bool answeredAsk(const common::Addr4& ip) {
    net::HostTables& h = net::hostTables();
    std::lock_guard<std::recursive_mutex> g(h.localLock);
    for (const auto& e : h.local)
      if (e.used && e.ip == ip) return e.answerCount > 0;
    return false;
  }

  std::string dir;
  app::SimNetworkFiles files = app::makeSimNetwork(layout());
  net::ConnectionTable ct;
  app::DeviceTables& tables = app::deviceTables();
};

// The console's frames from the gateway (inner source port 5175) as the session would queue them for it: here
// they stay on queue A. One datagram and its sender; false when none waits.
inline bool TakeDsConsoleFrame(std::vector<std::uint8_t>& bytes, std::array<std::uint8_t, 4>& from) {
  for (;;) {
    net::RxPacketPtr r = net::QueueA().pop();
    if (!r) return false;
    if (r->innerSrcPort != 5175) continue;
    bytes = r->data;
    from = r->innerSrc;
    return true;
  }
}

}  // namespace simtest
