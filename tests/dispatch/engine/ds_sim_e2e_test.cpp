// The engine against the built-in simulator with the sample profile: its frames go through SendToNode and the
// simulated link to the gate's node address, the simulated gate follows each route and the replies come back from
// its port 5170.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>
#include <unistd.h>

#include "app/profile/device_table.h"
#include "common/file_util.h"
#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/ds_node.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"
#include "app/profile/device_directory_binding.h"
#include "net/host_discovery.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "sim/simulator.h"
#include "tools/lib/sim_profile_generator.h"
#include "support/ds_engine_peer.h"
#include "support/ds_sim_profile_engine.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch::engine;
namespace fs = std::filesystem;

class DsSimNetworkEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(link.open("ds_sim_e2e_"));
    engine = simtest::makeSimProfileDsEngine(tables);
  }
  void TearDown() override {
    engine.reset();
    link.close();
  }

  simtest::SimProfileLink link;
  const std::string& dir = link.dir;
  app::SimNetworkFiles& files = link.files;
  app::DeviceTables& tables = link.tables;
  std::unique_ptr<DsNet> engine;
};

TEST_F(DsSimNetworkEndToEnd, ScansTheSampleReadsItsTwelveSetsWritesOneAndReadsItBack) {
  // The simulated IB2-KB5, IB2-YQ326, IB3-QY516 and IB4-YQ324 by their addresses; their names are the table's.
  std::vector<std::string> want;
  for (const common::Addr4& a : {common::Addr4{10, 20, 3, 6}, common::Addr4{10, 20, 3, 7}, common::Addr4{10, 20, 4, 7},
                                 common::Addr4{10, 20, 5, 5}})
    want.push_back(tables.device(tables.FindDeviceIndexByAddress(a))->nameText());
  engine->dsnet_scan();  // no gate set: the table's first device that can serve the network
  ASSERT_EQ(engine->dsnet_result(), kDsOk);
  ASSERT_TRUE(engine->gate());
  EXPECT_EQ(engine->gate()->nameText(), want[0]);
  std::vector<std::string> names;
  for (const auto& n : engine->nodes()) names.push_back(n->record.nameText());
  EXPECT_EQ(names, want);
  ASSERT_EQ(engine->nodes().size(), 4u);
  EXPECT_EQ(engine->nodes()[1]->record.peer_node[2], 3);  // the loop, in both tables
  EXPECT_EQ(engine->nodes()[2]->record.peer_node[2], 2);
  EXPECT_EQ(engine->nodes()[3]->dsVersion(), 1);

  engine->dsnet_read_phones();
  ASSERT_EQ(engine->dsnet_result(), kDsOk);
  std::size_t sets = 0;
  for (const auto& n : engine->nodes()) sets += n->phone_count;
  EXPECT_EQ(sets, 12u);
  DsNode& qy = *engine->nodes()[2];
  EXPECT_EQ(ds_bcd_digits_text(qy.phones[2].number(), 5), "30303");
  phone_number_t n;
  ds_number_to_bcd("30399", n, 5);
  qy.phones[2].setNumber(n);
  qy.phones_to_write = 3;
  engine->dsnet_write_phones();
  ASSERT_EQ(engine->dsnet_result(), kDsOk);
  qy.phones[2] = {};
  engine->dsnet_read_phones();
  ASSERT_EQ(engine->dsnet_result(), kDsOk);
  EXPECT_EQ(ds_bcd_digits_text(engine->nodes()[2]->phones[2].number(), 5), "30399");

  // What the scan found is saved and loads back whole.
  const std::string path = dir + "/DSDevices.dat";
  ASSERT_EQ(dsnet_save_devices(path, engine->nodes()), 0);
  DsNodeList back;
  ASSERT_EQ(dsnet_load_devices(path, back), 0);
  ASSERT_EQ(back.size(), 4u);
  EXPECT_EQ(back[2]->phone_count, 3);
  EXPECT_EQ(back[3]->record.nameText(), want[3]);
}

// The sample's ds.cfg names the console's gateway IB2-KB5 as the gate: applied as the program applies it at the
// profile's open, the scan asks nothing of the table's earlier DS-capable board (IB1's ЯЧ-32 at 10.20.2.7, which
// is no node of the network) and sends every frame to the gate's node address, which differs from the identity
// key the gate reports and the scan keeps.
TEST_F(DsSimNetworkEndToEnd, TheSamplesGateFromItsSettingsIsTheOnlyDeviceAsked) {
  auto sent = std::make_shared<simtest::DsSentNodes>();
  engine = simtest::makeSimProfileDsEngine(tables, sent);
  const common::Addr4 node{10, 20, 3, 6}, identity{1, 1, 3, 6};
  const int kb5 = tables.FindDeviceIndexByAddress(node);
  ASSERT_GT(kb5, 0);
  EXPECT_EQ(tables.device(kb5)->address, identity);
  const int board = tables.FindDeviceIndexByAddress({10, 20, 2, 7});
  ASSERT_GT(board, 0);
  ASSERT_LT(board, kb5);
  ASSERT_TRUE(ds_device_supports_ds(*tables.device(board)));

  DsSettings s;
  DsSettingsApply(s, dsSettingsFilesIn(dir), tables.DeviceTable, *engine);
  ASSERT_TRUE(engine->gate());
  EXPECT_EQ(engine->gate()->net_address, node);
  EXPECT_EQ(engine->gate()->nameText(), tables.device(kb5)->nameText());
  engine->dsnet_scan();
  ASSERT_EQ(engine->dsnet_result(), kDsOk);
  ASSERT_EQ(engine->nodes().size(), 4u);
  const DsNode& gate = *engine->nodes()[0];
  EXPECT_EQ(gate.record.address, identity);
  EXPECT_EQ(gate.record.nameText(), tables.device(kb5)->nameText());
  const auto to = sent->copy();
  ASSERT_FALSE(to.empty());
  EXPECT_EQ(std::count(to.begin(), to.end(), node), std::ptrdiff_t(to.size()));
}

// A call the operator's console sets up through the sample's gate (UDP 5175) is one more call of the network: the
// gate and the callee's node answer the next statistics read with one more call-history record, the call's
// numbers in the last one, three more trace records and moved counters.
TEST_F(DsSimNetworkEndToEnd, ConsoleCallThroughTheGateMovesItsStatisticsHistoryAndTraces) {
  engine->dsnet_scan();
  ASSERT_EQ(engine->dsnet_result(), kDsOk);
  engine->dsnet_read_phones();
  ASSERT_EQ(engine->dsnet_result(), kDsOk);
  ASSERT_EQ(engine->nodes().size(), 4u);
  DsNode& gate = *engine->nodes()[0];
  DsNode& callee = *engine->nodes()[1];  // IB2-YQ326 holds 20201
  struct Read {
    std::uint32_t history = 0, trace = 0;
    std::vector<std::uint8_t> counters;
    std::uint8_t ts = 0, ports = 0;
  };
  const auto read = [&](DsNode& n) {
    Read r;
    for (auto& o : engine->nodes()) o->stats_request = 0;
    n.stats_request = 0x023D;
    engine->dsnet_read_stats();
    EXPECT_EQ(engine->dsnet_result(), kDsOk);
    r.counters.assign(n.link_counters.begin(), n.link_counters.end());
    r.ts = n.ts_item_count;
    r.ports = n.port_item_count;
    for (std::uint8_t kind : {1, 2}) {  // the call history, then trace 1
      n.event_kind = kind;
      n.event_has_number = 0;
      engine->dsnet_read_events();
      EXPECT_EQ(engine->dsnet_result(), kDsOk);
    }
    r.history = n.record_count;
    r.trace = n.event_count;
    return r;
  };
  const Read gateBefore = read(gate), calleeBefore = read(callee);
  EXPECT_EQ(gateBefore.history, 12u);  // DS_CALLS of the sample
  EXPECT_EQ(calleeBefore.history, 16u);
  EXPECT_GT(gateBefore.ts, 0);
  EXPECT_EQ(gateBefore.ports, 2);

  const phone_number_t op = {0, 0, 0, 1, 1, 1}, to = {0, 0, 0, 2, 2, 1};
  std::vector<std::uint8_t> dial = {2, 0, 0, 0, 0, 1, 1};
  dial.insert(dial.end(), to.begin(), to.end());
  while (true) {  // what the console left on the queue goes first
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4> from{};
    if (!simtest::TakeDsConsoleFrame(bytes, from)) break;
  }
  ASSERT_EQ(SendDsConsoleFrame({10, 20, 3, 6}, op, 0, dial), 0);
  bool accepted = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
       !accepted && std::chrono::steady_clock::now() < until;) {
    std::vector<std::uint8_t> bytes;
    std::array<std::uint8_t, 4> from{};
    if (!simtest::TakeDsConsoleFrame(bytes, from)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      continue;
    }
    const auto f = parseDsConsoleFrame(bytes);
    accepted = f && !f->payload.empty() && f->payload[0] == 2;
  }
  ASSERT_TRUE(accepted);

  const Read gateAfter = read(gate), calleeAfter = read(callee);
  EXPECT_EQ(gateAfter.history, gateBefore.history + 1);
  EXPECT_EQ(calleeAfter.history, calleeBefore.history + 1);
  EXPECT_EQ(gateAfter.trace, gateBefore.trace + 3);
  EXPECT_NE(gateAfter.counters, gateBefore.counters);
  const auto& last = gate.records[gateAfter.history - 1];
  EXPECT_TRUE(std::equal(op.begin(), op.end(), last.begin() + 4));
  EXPECT_TRUE(std::equal(to.begin(), to.end(), last.begin() + 10));
}

}  // namespace
