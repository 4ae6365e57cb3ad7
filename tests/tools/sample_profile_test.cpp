// The sample profile in resources/: what the generator writes today, and a network worth showing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "app/profile/device_table.h"
#include "app/main/device_window_opener.h"
#include "tools/lib/sample_profile_generator.h"
#include "common/file_util.h"
#include "net/ConnectionRecord.h"

using namespace app;

namespace {
// LINKO_SOURCE_DIR when set, else the tree this file was compiled from (tests/app/ -> the root).
std::string sampleDir() {
  const char* env = std::getenv("LINKO_SOURCE_DIR");
  // An empty variable counts as unset. The three parent steps go from the file to its directory,
  // then to tests, then to the root, so moving this file to another depth changes the number
  // needed.
  std::string root = env && *env ? env : std::filesystem::path(__FILE__).parent_path().parent_path().parent_path().string();
  return common::joinPath(root, "resources/sample-profile");
}
}  // namespace

TEST(SampleProfile, ResourceMatchesTheGenerator) {
  // The 40 must agree with the one in the command that the failure message below gives; otherwise
  // running that command would not produce the files compared here.
  const SampleProfileImages img = buildSampleProfileImages(makeSampleNetwork(40));
  const std::string dir = sampleDir();
  // A failed ASSERT inside the lambda leaves only the lambda, so one missing file does not stop
  // the others from being compared.
  auto same = [&](const char* name, const std::vector<std::uint8_t>& want) {
    auto got = common::readWholeFile(common::joinPath(dir, name));
    ASSERT_TRUE(got.has_value()) << name;
    EXPECT_TRUE(*got == want) << name << " is stale: run make_sample_profile resources/sample-profile 40";
  };
  same("conf_nodes.cfg", img.confNodes);
  same("raw_tree.dat", img.rawTree);
  same("sound.cfg", img.sound);
  same("alarm_mask.cfg", img.alarmMask);
  same("DevTree.dtr", std::vector<std::uint8_t>(img.devTree.begin(), img.devTree.end()));
  same("pr_info.txt", std::vector<std::uint8_t>(img.prInfo.begin(), img.prInfo.end()));
  same("connect.dat", img.connect);
  // The connections page lists the three link names the devices' roots name.
  std::vector<net::ConnectionRecord> links;
  ASSERT_TRUE(net::LoadConnectDat(common::joinPath(dir, "connect.dat"), links));
  ASSERT_EQ(links.size(), 3u);
  for (const auto& l : links) EXPECT_EQ(l.enabled, 0) << l.linkName;
}

TEST(SampleProfile, LoadsWithGroupsFamiliesAndLinks) {
  const std::string dir = sampleDir();
  DeviceTables t;
  // The same table goes through both loaders, configuration first and tree second; the loop below
  // then checks the two against each other.
  const auto r = LoadProfileConfig(profileConfigFilesIn(dir), t);
  ASSERT_TRUE(r.loaded) << r.message;
  ASSERT_GE(t.DeviceCount, 30);
  const auto tree = LoadProfileTree(common::joinPath(dir, "DevTree.dtr"), common::joinPath(dir, "pr_info.txt"), t);
  ASSERT_EQ(tree.status, TreeLoadStatus::Loaded);
  std::set<std::uint16_t> families;
  std::set<std::string> links;
  std::size_t opening = 0;
  // Devices are numbered from 1, so the loop includes DeviceCount itself and leaves slot 0 alone.
  for (std::size_t i = 1; i <= t.DeviceCount; ++i) {
    const auto& d = t.DeviceTable[i];
    families.insert(d.type_code);
    links.insert(t.rootLinkName(std::int64_t(i)));
    // These two checks must stop the test, because tree_index is used as an index right after.
    // Zero is refused as well: entry 0 of the tree belongs to no device, and its node id is
    // checked to be 0 at the end.
    ASSERT_GT(d.tree_index, 0);
    ASSERT_LT(std::size_t(d.tree_index), tree.lines.size());
    EXPECT_GT(tree.lines[std::size_t(d.tree_index)].depth, 0) << "every device sits under a group";
    EXPECT_EQ(tree.itemNodeIds[std::size_t(d.tree_index)], d.node_id);
    // The comparison adds 1 for a device with a window and 0 otherwise, so the sum equals
    // DeviceCount only when none lacks one.
    opening += chooseDeviceWindow(d).window != FamilyWindow::None;
  }
  EXPECT_GE(families.size(), 10u);
  EXPECT_GE(links.size(), 2u);
  EXPECT_EQ(opening, t.DeviceCount) << "every sample device has a family window";
  EXPECT_EQ(tree.itemNodeIds[0], 0);
  EXPECT_NE(t.PollCursor, 0u);
}
