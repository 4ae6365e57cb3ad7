// The editor's scan button against the built-in simulator with the sample profile: the DS engine scans through
// the console's gateway IB2-KB5 and reads the telephones; DSDevices.dat and the trees' words change only after
// a scan that ended well.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/console/console_config_tree.h"
#include "dispatch/console/console_device_list.h"
#include "dispatch/console/console_files.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_sim_profile_engine.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch::console;
namespace eng = dispatch::engine;

class ConfigScanSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(link.open("cfg_scan_sim_"));
    net = simtest::makeSimProfileDsEngine(link.tables);
    devCfg = link.dir + "/DevCfg";
    ASSERT_EQ(LoadDsControlIni(DsControlIniPath(devCfg), ini), 1);
    LoadConfigEditor(e, devCfg, ini.options.u16(ConsoleOptions::kTreeFormat));
    for (std::size_t i = 1; i < link.tables.DeviceTable.size(); ++i)
      if (link.tables.DeviceTable[i].net_address == ini.gatewayAddress) gate = link.tables.DeviceTable[i];
    ASSERT_TRUE(gate);
    // A telephone of the sample in a group of its own, with a word that is out of date.
    const int g = e.tree(kCfgGroups).appendRoot([] {
      CfgNode n;
      n.text = common::utf8ToCp1251("Проверка");
      n.word = kNodeGroup;
      n.image = kPicGroup;
      return n;
    }());
    CfgNode phone;
    phone.text = common::utf8ToCp1251("Кладовая #30303");
    phone.word = kNodePhone | (9u << 8);
    phone.image = kPicIdle;
    probe = e.tree(kCfgGroups).appendChild(g, phone);
  }
  void TearDown() override {
    net.reset();
    link.close();
  }

  ConsoleScanPorts ports(std::optional<common::DeviceRecord> through) {
    ConsoleScanPorts p;
    p.net = net.get();
    p.gate = std::move(through);
    p.replyNum = 3;
    p.keepAliveSec = 30;
    p.devicesPath = DsDevicesPath(devCfg);
    p.waitOperation = [this] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
      while (net->dsnet_current_operation() != 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      results.push_back(net->dsnet_result());
    };
    p.starterError = [this](int code) { starterErrors.push_back(code); };
    p.renewRouting = [this] { ++renewed; };
    p.operatorNumberSet = true;
    return p;
  }
  std::vector<std::uint32_t> words() const {
    std::vector<std::uint32_t> w;
    for (int t = 0; t < kCfgTrees; ++t)
      for (const auto& n : e.tree(t).items()) w.push_back(n.word);
    return w;
  }

  simtest::SimProfileLink link;
  std::unique_ptr<eng::DsNet> net;
  std::string devCfg;
  DsControlIni ini;
  ConfigEditor e;
  DeviceList list;
  std::optional<common::DeviceRecord> gate;
  int probe = -1;
  std::vector<int> starterErrors;
  std::vector<int> results;  // of each operation waited for
  int renewed = 0;
};

TEST_F(ConfigScanSim, ASilentGatewayLeavesTheFileAndTheTreesAsTheyWere) {
  const std::string path = DsDevicesPath(devCfg);
  const std::vector<std::uint8_t> before = {0xF1, 0xF1, 0x01, 0x00, 0x07};  // whatever was there
  ASSERT_TRUE(common::writeFileAtomic(path, before));
  const auto wordsBefore = words();
  common::DeviceRecord silent = *gate;
  // Nothing answers at that node address.
  silent.net_address = silent.address = silent.ip = {10, 20, 99, 99};
  EXPECT_FALSE(ConsoleScan(e, list, ports(silent)));
  EXPECT_EQ(results, std::vector<int>{eng::kDsNoAnswer});  // the scan; no reading after it
  EXPECT_EQ(common::readWholeFile(path), std::optional<std::vector<std::uint8_t>>(before));
  EXPECT_EQ(words(), wordsBefore);
  EXPECT_EQ(renewed, 0);
  EXPECT_FALSE(e.saveEnabled);
  EXPECT_TRUE(starterErrors.empty());
}

TEST_F(ConfigScanSim, AScanListsTheSampleResolvesTheWordsAndShowsAVanishedTelephone) {
  ASSERT_TRUE(ConsoleScan(e, list, ports(gate)));
  int roots = 0, phones = 0;
  for (const auto& it : list.items) (it.parent < 0 ? roots : phones)++;
  EXPECT_EQ(roots, 4);
  EXPECT_EQ(phones, 12);
  EXPECT_EQ(renewed, 1);
  EXPECT_TRUE(e.saveEnabled);
  eng::DsNodeList saved;
  ASSERT_EQ(eng::dsnet_load_devices(DsDevicesPath(devCfg), saved), 0);
  EXPECT_EQ(saved.size(), 4u);

  // 30303 is the third set of the third node; its item is marked in use.
  const CfgNode& p = e.tree(kCfgGroups).at(probe);
  std::uint8_t index = 0;
  eng::phone_number_t n{};
  eng::ds_number_to_bcd(" 30303", n);
  const std::uint16_t id = eng::dsnet_find_phone(net->nodes(), n, &index);
  ASSERT_NE(id, 0);
  EXPECT_EQ(p.word, kNodePhone | (std::uint32_t(id) << 8) | (std::uint32_t(index) << 24));
  EXPECT_EQ(p.image, kPicIdle);
  const int item = list.findText("30303");
  ASSERT_GE(item, 0);
  EXPECT_EQ(list.items[std::size_t(item)].stateImage, kCfgStateInUse);
  // Every DS telephone of the group and conference trees has a node again.
  for (int t : {int(kCfgGroups), int(kCfgConferences)})
    for (const auto& node : e.tree(t).items())
      if (node.kind() == kNodePhone && node.image == kPicIdle) EXPECT_NE(node.nodeId(), 0) << node.text;

  // The telephone gets another number in its node: the next scan finds it no more.
  eng::DsNode* holder = eng::dsnet_find_node(net->nodes(), id);
  ASSERT_NE(holder, nullptr);
  eng::phone_number_t other{};
  eng::ds_number_to_bcd(" 30399", other);
  holder->phones[index].setNumber(other);
  holder->phones_to_write = std::uint8_t(index + 1);
  net->dsnet_write_phones();
  ASSERT_EQ(net->dsnet_result(), eng::kDsOk);
  ASSERT_TRUE(ConsoleScan(e, list, ports(gate)));
  EXPECT_EQ(e.tree(kCfgGroups).at(probe).word, std::uint32_t(kNodePhone));
  EXPECT_EQ(e.tree(kCfgGroups).at(probe).image, kPicNotInNetwork);
  EXPECT_LT(list.findText("30303"), 0);
  EXPECT_GE(list.findText("30399"), 0);
}

}  // namespace
