// ds_tree.cfg against a scanned simulated network, its refusals, and the same-device test.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "dispatch/engine/ds_tree_files.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;

// Checks the stored forms of a scanned tree and what is worked out by comparing two trees. The
// fixture scans a sample network of four nodes, and its tests save, damage and reload that tree as
// ds_tree.cfg or as a dsc image. DsTreeCompare adds a copy of the tree taken before a rescan, from
// which vanished devices are put back and new ones flagged in display_flags; the dot drawing takes
// its styles from those flags. Plain TESTs cover the same-device comparison, the exact drawing
// text and the simulator's words for leaving and joining. Fixture tests must call scanAndRead
// before they use engine.nodes().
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
  // The head takes 12 bytes and each node a block of fixed size, however many ports and sets it
  // has.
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
    // The same-device test must also hold between a scanned node and its loaded copy, since a
    // rescan is matched against a stored tree that way.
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
  // This is the set count of the first block: it follows the 12-byte head, the node's header and a
  // port table that is stored at full length even when few ports are used.
  sets[12 + kDsHeaderBytes + kDsPortsMax * kDsPortEntrySize] = 121;
  auto more = good;
  // Five blocks are announced while the image holds four.
  common::storeU32Le(more.data() + 8, 5);
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
  } cases[] = {{"cut", cut}, {"magic", magic}, {"121 sets", sets}, {"count above the blocks", more},
               {"header only", {good.begin(), good.begin() + 8}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    DsNodeList list;
    // The list is filled beforehand, so finding it empty proves that a failed decode clears it and
    // does not merely leave it alone.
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
  // Only the first three characters, "IB2", take part in the comparison. A change at index 5
  // therefore makes no difference, while one at index 1 does.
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
    // Each case starts from a fresh copy, so just one property differs from a at a time.
    DsNode b = a;
    c.change(b);
    EXPECT_EQ(DsNodeDiffers(a, b), c.differs);
  }
  auto other = std::make_unique<DsNode>(a);
  other->ds_header[3] = 9;
  other->record.node_id = 1;
  auto same = std::make_unique<DsNode>(a);
  // The search goes by type, label and address, so an id of its own does not keep this node from
  // matching. The other entry fails on its address.
  same->record.node_id = 2;
  list.push_back(std::move(same));
  list.push_back(std::move(other));
  EXPECT_EQ(DsNodeFindSame(list, a), list[0].get());
}

}  // namespace

namespace {

// A rescan compared with the tree before it, as the routing window's "Сканирование" builds it.
class DsTreeCompare : public DsTreeFiles {
 protected:
  // The order matters. The old tree is copied before the scan replaces the nodes, and the sets are
  // read before the merge. The merge then puts back, flagged as missing, the devices the scan did
  // not find, and the marking flags those the old tree lacks.
  void rescanCompared() {
    saved.clear();
    dsnet_copy_nodes(saved, engine.nodes());
    engine.dsnet_scan();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    engine.dsnet_read_phones();
    DsMergeSavedTree(engine.nodes(), saved);
    DsMarkNewNodes(engine.nodes(), saved);
    // Clears the request marks only; the tests read display_flags after this call.
    dsnet_clear_marks(engine.nodes());
  }
  // The node at 10.20.3.<last>.
  DsNode* at(std::uint8_t last) {
    for (auto& n : engine.nodes())
      if (n->ds_header[3] == last) return n.get();
    // Null when no node has that address, so callers check the pointer before using it.
    return nullptr;
  }
  DsNodeList saved;
};

TEST_F(DsTreeCompare, VanishedDeviceKeptMissingAndLinkedBackThenDeletedWithItsBranch) {
  scanAndRead();
  // The full scan compares with nothing: nothing is flagged.
  DsNodeList none;
  DsMergeSavedTree(engine.nodes(), none);
  for (auto& n : engine.nodes()) EXPECT_EQ(n->display_flags, 0);

  peer.network->find("IB4-YQ324")->leaveAtScan = 2;  // out of the network from the second scan on
  rescanCompared();
  ASSERT_EQ(engine.nodes().size(), 4u);
  DsNode* gone = at(9);  // IB4-YQ324
  DsNode* qy = at(8);    // IB3-QY516
  ASSERT_TRUE(gone && qy);
  EXPECT_EQ(gone->display_flags, kDsFlagMissing);
  EXPECT_EQ(gone->id(), 4);  // above the three scanned
  EXPECT_EQ(gone->phone_count, 2);
  // peer_node and peer_port are indexed by the node's own port. Port 3 of qy leads to port 1 of
  // node 4, and the entry for port 1 of gone must mirror it, or the link would hold from one side
  // only.
  EXPECT_EQ(qy->record.peer_node[3], 4);
  EXPECT_EQ(qy->record.peer_port[3], 1);
  EXPECT_EQ(gone->record.peer_node[1], qy->id());
  EXPECT_EQ(gone->record.peer_port[1], 3);
  for (auto& n : engine.nodes())
    if (n.get() != gone) EXPECT_EQ(n->display_flags, 0) << n->id();
  // The drawing shows it dotted red, its link too.
  const std::string dot = DsDotText(&saved, engine.nodes());
  EXPECT_NE(dot.find(" 4 [label=\"(4)  ") , std::string::npos);
  EXPECT_NE(dot.find("[ ]\" style=dotted color=\"red\"];"), std::string::npos);
  EXPECT_NE(dot.find(" 3 -- 4 [label=\" 3  -  1 \" style=dotted color=\"red\"];"), std::string::npos);
  EXPECT_NE(dot.find(" 104 [label=\"(4) x"), std::string::npos);

  // A second vanished device behind the first: both go with one deletion; the remaining side is unlinked.
  auto extra = std::make_unique<DsNode>();
  // A copy of the record brings the links of gone with it. They are cleared below, so the only
  // link of this node is the one DsNodeLink makes.
  extra->record = gone->record;
  extra->record.node_id = 5;
  extra->record.setName("IB9");
  extra->record.peer_node = {};
  extra->record.peer_port = {};
  extra->display_flags = kDsFlagMissing;
  // Taken before the move, which hands the node to the list and leaves extra null.
  DsNode* extraNode = extra.get();
  engine.nodes().push_back(std::move(extra));
  DsNodeLink(*gone, 7, *extraNode, 1);
  // The deletion follows the links from gone to the missing node behind it and stops at qy, which
  // is present: five nodes become three. The list owned both deleted nodes, so gone and extraNode
  // must not be used after this.
  DsRemoveMissingBranch(engine.nodes(), gone);
  EXPECT_EQ(engine.nodes().size(), 3u);
  // The port of qy that led to the deleted node is free again.
  EXPECT_EQ(qy->record.peer_node[3], 0);
  // The missing flag alone decides: a present node is never deleted.
  DsRemoveMissingBranch(engine.nodes(), qy);
  EXPECT_EQ(engine.nodes().size(), 3u);
}

TEST_F(DsTreeCompare, NewDeviceBehindAKnownOneIsFlaggedWithWhatLiesBehindIt) {
  // Two nodes behind the last one that join the network with the second scan.
  auto& net = *peer.network;
  // The port is there from the first scan, but the node it names joins only with the second, so
  // the first scan still finds four nodes.
  net.find("IB4-YQ324")->ports.push_back({2, 0x3, "IB5-NEW", 1});
  net.add(dstest::dsSimTestNode("IB5-NEW", 10, 0x0310, 1, {{1, 0x3, "IB4-YQ324", 2}, {2, 0x3, "IB6-NEW", 1}}, 50501, 1));
  net.add(dstest::dsSimTestNode("IB6-NEW", 11, 0x0310, 1, {{1, 0x3, "IB5-NEW", 2}}, 60601, 1));
  net.find("IB5-NEW")->joinAtScan = net.find("IB6-NEW")->joinAtScan = 2;
  scanAndRead();
  rescanCompared();
  ASSERT_EQ(engine.nodes().size(), 6u);
  for (auto& n : engine.nodes()) {
    // The added nodes have 10 and 11 as the last address byte, above those of the sample network.
    // IB6-NEW is reached only through IB5-NEW, so the flag must not stop at the first new device.
    const bool fresh = n->ds_header[3] >= 10;  // IB5-NEW and IB6-NEW
    EXPECT_EQ(n->display_flags, fresh ? kDsFlagNew : 0) << n->id();
  }
  // The old tree may be null. The bold green comes from the flags of the nodes being drawn.
  EXPECT_NE(DsDotText(nullptr, engine.nodes()).find("]\" style=bold color=\"green\"];"), std::string::npos);
  // Compared with nothing (after a deletion), every node is new.
  DsNodeList none;
  DsMarkNewNodes(engine.nodes(), none);
  for (auto& n : engine.nodes()) EXPECT_EQ(n->display_flags & kDsFlagNew, kDsFlagNew);
}

TEST(DsTreeDot, GoldenTextOfTwoLinkedNodes) {
  // Matches the five digits used to encode the number below, so that it is drawn as 10101.
  setDsNumDigits(5);
  DsNodeList list;
  for (std::uint16_t id : {1, 2}) {
    auto n = std::make_unique<DsNode>();
    n->record.node_id = id;
    n->record.type_code = 16;
    if (id == 1) n->record.setName("A");
    n->display_flags = id == 2 ? kDsFlagNew : 0;
    list.push_back(std::move(n));
  }
  list[0]->phone_count = 1;
  phone_number_t num;
  ds_number_to_bcd("10101", num, 5);
  list[0]->phones[0].setNumber(num);
  DsNodeLink(*list[0], 2, *list[1], 1);
  // The model name is looked up and turned into UTF-8 here, so the expected text does not depend
  // on what the name table holds for this type.
  const std::string model = common::cp1251ToUtf8(common::GetDeviceModelName(list[0]->record));
  const std::string model2 = common::cp1251ToUtf8(common::GetDeviceModelName(list[1]->record));
  DsNodeList saved;
  // Both nodes record the link, yet it is drawn once, from node 1 with port 2 first. It takes the
  // style of the new node at its far end, while node 1 itself stays solid.
  EXPECT_EQ(DsDotText(&saved, list),
            "graph G{\n rankdir=LR;\n\n\n"
            " 1 [label=\"(1)  " + model + "\\n[A]\" style=solid];\n"
            "   1.10101 [shape=\"house\" label=\"10101\" style=solid] ;\n"
            "   1 -- 1.10101 [style=solid];\n"
            " 2 [label=\"(2)  " + model2 + "\\n[ ]\" style=bold color=\"green\"];\n"
            " 1 -- 2 [label=\" 2  -  1 \" style=bold color=\"green\"];\n"
            "}\n");
  EXPECT_EQ(list[1]->record.nameText(), " ");  // the empty label became a blank in the node
}

TEST_F(DsTreeFiles, DscFileUpdatesTheSetsThatDifferAndRefusesAnotherNetwork) {
  scanAndRead();
  auto image = encodeDsc(engine.nodes());
  EXPECT_EQ(common::loadU32Le(image.data()), kDscMagic);
  EXPECT_EQ(common::loadU32Le(image.data() + 4), 1u);
  // The same network: nothing changes, nothing is to be written.
  EXPECT_EQ(applyDsc(image, engine.nodes()), DscLoad::Ok);
  for (auto& n : engine.nodes()) EXPECT_EQ(n->phones_to_write, 0);
  // One set edited in the file (its number), on the second node.
  const std::size_t second = 8 + kDsHeaderBytes + 1 + engine.nodes()[0]->portCount() * kDsPortEntrySize + 1 +
                             engine.nodes()[0]->phone_count * kDsPhoneRecordSize + common::devrec::kNameBytes;
  // Blocks differ in length, as ports and sets are stored only as far as they exist, each list
  // behind a count byte. The offsets are therefore added up from the nodes; this one is the first
  // set of the second block.
  const std::size_t set = second + kDsHeaderBytes + 1 + engine.nodes()[1]->portCount() * kDsPortEntrySize + 1;
  image[set + 10] ^= 0x01;
  EXPECT_EQ(applyDsc(image, engine.nodes()), DscLoad::Ok);
  // Only the node whose set differs is marked for writing. The first one matched its block and
  // stays at 0.
  EXPECT_EQ(engine.nodes()[0]->phones_to_write, 0);
  EXPECT_EQ(engine.nodes()[1]->phones_to_write, 255);
  EXPECT_EQ(engine.nodes()[1]->phones[0].bytes[10], image[set + 10]);
  // Fewer blocks: only the nodes covered.
  engine.nodes()[1]->phones_to_write = 0;
  // Cut exactly where the second block begins, so one whole block is left and the image is
  // accepted. A cut inside a block is refused below.
  EXPECT_EQ(applyDsc(std::span(image).first(second), engine.nodes()), DscLoad::Ok);
  EXPECT_EQ(engine.nodes()[1]->phones_to_write, 0);

  auto more = image;
  // Adds the beginning of a fifth block while the tree has four nodes.
  more.insert(more.end(), image.begin() + std::ptrdiff_t(second), image.begin() + std::ptrdiff_t(set));
  auto board = image;
  // The first byte of a set must agree with the node's own, unlike byte 10, whose change was taken
  // over above.
  board[set] ^= 1;
  auto magic = image;
  magic[1] ^= 1;
  auto type = image;
  type[8 + 4] ^= 1;
  // BadMagic is kept for a wrong magic alone. Six bytes hold the whole magic but only half of the
  // version, so that case is a mismatch, as are the differences in the blocks.
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
    DscLoad result;
  } cases[] = {{"one block more", more, DscLoad::Mismatch},
               {"cut in a set", {image.begin(), image.begin() + std::ptrdiff_t(set + 5)}, DscLoad::Mismatch},
               {"cut in a header", {image.begin(), image.begin() + 8 + 10}, DscLoad::Mismatch},
               {"other board", board, DscLoad::Mismatch},
               {"other device type", type, DscLoad::Mismatch},
               {"magic", magic, DscLoad::BadMagic},
               {"no version", {image.begin(), image.begin() + 6}, DscLoad::Mismatch}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(applyDsc(c.image, engine.nodes()), c.result);
  }
}

}  // namespace

#include "sim/simulator.h"

namespace {

TEST(DsSimNodeWords, LeaveAndJoinTakeTheScanTheyStartWith) {
  net::sim::SimDevice d;
  d.name = "N";
  // A word with no number, with text in its place or with 0 counts as bad, since scans are counted
  // from 1.
  const struct {
    std::vector<std::string> word;
    std::uint32_t leave, join;
    bool bad;
  } cases[] = {{{"DS_LEAVE", "2"}, 2, 0, false}, {{"DS_JOIN", "3"}, 0, 3, false}, {{"DS_LEAVE", "0"}, 0, 0, true},
               {{"DS_JOIN"}, 0, 0, true},          {{"DS_JOIN", "x"}, 0, 0, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.word[0]);
    d.dsWords = {{"DS_NODE", "0x0310", "1"}, c.word};
    std::vector<std::string> errors;
    // A bad word adds to errors but does not cost the node. Its field stays 0, the same value as
    // when the word is absent, as in the rows that give only one of the two.
    const auto n = net::sim::DsSimNodeFromWords(d, &errors);
    ASSERT_TRUE(n);
    EXPECT_EQ(n->leaveAtScan, c.leave);
    EXPECT_EQ(n->joinAtScan, c.join);
    EXPECT_EQ(errors.empty(), !c.bad);
  }
}

}  // namespace
