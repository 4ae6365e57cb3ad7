// ds_tree.cfg against a scanned simulated network, its refusals, and the same-device test.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "dispatch/engine/ds_tree_files.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;

class DsTreeFiles : public ::testing::Test {
 protected:
  DsTreeFiles() : engine(peer.ports()) {
    peer.network = dstest::dsSimSampleNetwork();
    engine.dsnet_set_retries(2);
    engine.setGate(peer.gate);
    dir = (std::filesystem::temp_directory_path() / ("ds_tree_files_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    path = dir + "/ds_tree.cfg";
  }
  ~DsTreeFiles() override { std::filesystem::remove_all(dir); }
  void scanAndRead() {
    engine.dsnet_scan();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    engine.dsnet_read_phones();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    ASSERT_EQ(engine.nodes().size(), 4u);
  }

  dstest::DsEnginePeer peer;
  DsNet engine;
  std::string dir, path;
};

TEST_F(DsTreeFiles, ScannedTreeRoundTripsAndADeletionLeavesItReadable) {
  scanAndRead();
  ASSERT_EQ(dsnet_save_tree(path, engine.nodes()), 0);
  EXPECT_EQ(std::filesystem::file_size(path), 12u + 4 * kDsTreeBlockSize);
  DsNodeList back;
  ASSERT_EQ(dsnet_load_tree(path, back), 0);
  ASSERT_EQ(back.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) {
    const DsNode &a = *engine.nodes()[i], &b = *back[i];
    EXPECT_EQ(a.ds_header, b.ds_header);
    EXPECT_EQ(a.ports, b.ports);
    EXPECT_EQ(a.phone_count, b.phone_count);
    EXPECT_EQ(a.phones, b.phones);
    EXPECT_EQ(a.record.node_id, b.record.node_id);
    EXPECT_EQ(a.record.route, b.record.route);
    EXPECT_EQ(DsNodeDiffers(a, b), 0);
  }
  // Node 2 deleted: the count is the number of blocks written.
  ASSERT_TRUE(dsnet_remove_node(engine.nodes(), dsnet_find_node(engine.nodes(), 2)));
  ASSERT_EQ(dsnet_save_tree(path, engine.nodes()), 0);
  const auto image = common::readWholeFile(path);
  ASSERT_TRUE(image);
  EXPECT_EQ(common::loadU32Le(image->data() + 8), 2u);  // ids 1 and 3 of a list of three
  ASSERT_EQ(dsnet_load_tree(path, back), 0);
  EXPECT_EQ(back.size(), 2u);
}

TEST_F(DsTreeFiles, BadFilesFailWithAnEmptyList) {
  scanAndRead();
  const auto good = encodeDsTree(engine.nodes());
  auto cut = good;
  cut.pop_back();
  auto magic = good;
  magic[0] ^= 1;
  auto sets = good;
  sets[12 + kDsHeaderBytes + kDsPortsMax * kDsPortEntrySize] = 121;
  auto more = good;
  common::storeU32Le(more.data() + 8, 5);
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
  } cases[] = {{"cut", cut}, {"magic", magic}, {"121 sets", sets}, {"count above the blocks", more},
               {"header only", {good.begin(), good.begin() + 8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DsNodeList list;
    dsnet_copy_nodes(list, engine.nodes());
    EXPECT_EQ(decodeDsTree(c.image, list), -1);
    EXPECT_TRUE(list.empty());
  }
  DsNodeList list;
  EXPECT_EQ(dsnet_load_tree(dir + "/none.cfg", list), -1);
}

TEST(DsTreeSameDevice, TypeLabelAndAddressDecide) {
  DsNode a;
  a.ds_header = {10, 20, 3, 6, 35, 0};
  a.record.setName("IB2-KB5");
  a.record.name_size = 3;
  const struct {
    const char* what;
    std::function<void(DsNode&)> change;
    int differs;
  } cases[] = {
      {"same", [](DsNode&) {}, 0},
      {"label past its length", [](DsNode& n) { n.record.name[5] = 'X'; }, 0},
      {"label", [](DsNode& n) { n.record.name[1] = 'X'; }, 1},
      {"label length", [](DsNode& n) { n.record.name_size = 4; }, 1},
      {"type", [](DsNode& n) { n.ds_header[4] = 16; }, 1},
      {"address", [](DsNode& n) { n.ds_header[3] = 7; }, 1},
  };
  DsNodeList list;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DsNode b = a;
    c.change(b);
    EXPECT_EQ(DsNodeDiffers(a, b), c.differs);
  }
  auto other = std::make_unique<DsNode>(a);
  other->ds_header[3] = 9;
  other->record.node_id = 1;
  auto same = std::make_unique<DsNode>(a);
  same->record.node_id = 2;
  list.push_back(std::move(same));
  list.push_back(std::move(other));
  EXPECT_EQ(DsNodeFindSame(list, a), list[0].get());
}

}  // namespace
