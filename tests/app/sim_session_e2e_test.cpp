// End to end inside one process: the simulated sample network on a kind-5 link, host discovery over it, and the
// session's poll ring sending through SendToNode until every directly polled device reports its state.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "app/DeviceStatus.h"
#include "app/DeviceTable.h"
#include "app/EventJournal.h"
#include "app/device_directory_binding.h"
#include "app/Polling.h"
#include "app/Session.h"
#include "app/sim_profile_generator.h"
#include "common/file_util.h"
#include "net/host_discovery.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "net/simulator.h"
#include "support/session_setup.h"

namespace {

// The bus board is left out: the device records carry no routing tables for its subnet yet.
app::SimNetworkSpec segmentOnly() {
  app::SimNetworkSpec s;
  s.busHosts = 0;
  return s;
}

class SimSessionEndToEnd : public ::testing::Test {
 protected:
  std::string dir;
  app::SimNetworkFiles files = app::makeSimNetwork(segmentOnly());
  net::ConnectionTable ct;
  app::DeviceTables& tables = app::deviceTables();
  app::WindowRegistry windows;
  app::PacketRouter router{windows};
  std::unique_ptr<app::SessionModule> session;
  std::unique_ptr<app::PollEngine> poll;

  void SetUp() override {
    dir = (std::filesystem::temp_directory_path() / ("linko_simsess_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
    ASSERT_TRUE(app::LoadProfileConfig(app::profileConfigFilesIn(dir), tables).loaded);
    auto tree = app::LoadProfileTree(common::joinPath(dir, "DevTree.dtr"), common::joinPath(dir, "pr_info.txt"),
                                     tables);
    ASSERT_EQ(tree.status, app::TreeLoadStatus::Loaded) << tree.message;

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

    app::deviceStatusModule().reset();
    app::deviceStatusModule().tables = &tables;
    app::eventJournal().ring.reset();
    app::eventJournal().hooks = {};

    app::SessionHooks sh;
    sh.netStart = [] { return 0; };
    sh.subscribe = [] { net::QueueA().subscribe(); };
    sh.unsubscribe = [] { net::QueueA().unsubscribe(); };
    sh.pop = [] { return net::QueueA().pop(); };
    sh.statusUpdate = [](int i, std::span<const std::uint8_t> p) { app::DeviceStatusUpdate(i, p); };
    sh.journal = [](const common::DeviceRecord*, std::string_view) {};
    session = std::make_unique<app::SessionModule>(tables, router, sh);

    app::PollHooks ph = testsupport::sessionPollHooks();
    ph.send = [](const app::Addr4& a, std::uint16_t port, std::span<const std::uint8_t> data) {
      net::SendToNode(a, port, data);
    };
    poll = std::make_unique<app::PollEngine>(tables, ph);
  }
  void TearDown() override {
    if (session) session->CloseSession();
    net::NetStop();
    net::sim::simulator().stop();
    app::deviceStatusModule().reset();
    app::eventJournal().ring.reset();
    net::QueueA().reset();
    tables.clear();
    std::filesystem::remove_all(dir);
  }
  // Polls `visits` devices one tick each, waiting (generously) for each reply.
  void pollTicks(std::size_t visits) {
    for (std::size_t v = 0; v < visits; ++v) {
      std::uint32_t cursor;
      {
        std::lock_guard<std::mutex> g(tables.PollLock);
        cursor = tables.PollCursor;
      }
      poll->TimerStateTimer(true);
      for (int i = 0; i < 500 && !answered(cursor); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  }
  std::uint8_t state(std::size_t i) {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return tables.device(std::int64_t(i))->state;
  }
  std::size_t ringLength() {
    std::size_t n = 0;
    for (const auto& d : files.table.devices) n += d.block_member ? 0 : 1;
    return n;
  }
  void openAndAsk() {
    ASSERT_EQ(net::OpenConnection(ct.records[0]), 0);
    ASSERT_EQ(ct.records[0].state, net::kStateOpen);
    // The opening hello was answered by every board on the segment; ask each for the PC's internal address.
    for (const auto& d : files.table.devices)
      if (d.ip != app::Addr4{}) {
        // The first ASK waits for the board's ARP answer (no transport tick runs here); the second goes out.
        net::SendHostAsk(net::sim::kSimLinkName, d.ip);
        net::SendHostAsk(net::sim::kSimLinkName, d.ip);
      }
    ASSERT_EQ(session->OpenSession(), 0u);
  }
  bool answered(std::uint32_t i) {
    std::lock_guard<std::mutex> g(tables.PollLock);
    auto* n = tables.pollNode(i);
    return n && !n->awaiting_reply;
  }
};

}  // namespace

TEST_F(SimSessionEndToEnd, EveryDirectlyPolledDeviceReachesNorm) {
  openAndAsk();
  const std::size_t n = files.table.devices.size();
  pollTicks(2 * ringLength());  // two visits of every device: hello, then status
  std::lock_guard<std::mutex> g(tables.PollLock);
  for (std::size_t i = 1; i <= n; ++i) {
    const auto* d = tables.device(std::int64_t(i));
    ASSERT_NE(d, nullptr);
    // Block members take their state from their board's status reply.
    EXPECT_EQ(d->state, 1) << "device " << i << " type " << d->type_code << (d->block_member ? " (member)" : "");
  }
}

TEST_F(SimSessionEndToEnd, FeedOffAlarmsTheBoardAndItsHostAndAnUnpluggedMemberLosesItsLink) {
  openAndAsk();
  pollTicks(2 * ringLength());
  // Device 2 is the first board's feed board (type 4), device 1 the board, device 6 a member on port 68.
  ASSERT_EQ(files.table.devices[1].type_code, 4);
  ASSERT_TRUE(files.table.devices[5].block_member);
  EXPECT_EQ(state(1), 1);
  EXPECT_EQ(state(2), 1);
  EXPECT_EQ(state(6), 1);
  net::SendToNode(files.table.devices[1].net_address, 0x2413, nullptr, 0);
  net::sim::simulator().withDevices([](std::vector<net::sim::SimDevice>& ds) {
    for (auto& d : ds)
      if (d.type == 14 && d.nodeAddr == net::Ip4{10, 20, 2, 6}) d.name = "unplugged";
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // the board's and host's once-a-second steps
  for (int round = 0; round < 12 && !(state(2) == 3 && state(1) == 3 && state(6) == 5); ++round)
    pollTicks(ringLength());
  EXPECT_EQ(state(2), 3);
  EXPECT_EQ(state(1), 3);
  EXPECT_EQ(state(6), 5);
  EXPECT_EQ(state(7), 1);  // the other member still answers through its board
}
