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

}  // namespace
