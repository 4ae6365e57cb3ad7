// The polled-block profile: block codes, the block list from a device table, the editing limits, the bytes an
// assembly produces and the match of a profile read back.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/polling_controller/ja_profile.h"
#include "devices/polling_controller/ja_transfer.h"

using namespace devices::ja;

namespace {

std::string jpCp(const char* utf8) { return common::utf8ToCp1251(utf8); }

common::DeviceRecord jpNode(std::uint16_t id, std::uint16_t type, const char* name, std::uint8_t addrLast) {
  common::DeviceRecord r;
  r.node_id = id;
  r.type_code = type;
  r.hw_version = 0x0102;
  r.sw_version = 0x0304;
  r.net_address = {10, 0, 1, addrLast};
  r.setName(name);
  return r;
}

// A concentrator of БЯЗ14/28-1U blocks (two blocks behind it), a second one without blocks and a controller.
std::vector<common::DeviceRecord> jpTable() {
  std::vector<common::DeviceRecord> t;
  t.push_back(jpNode(1, 1, "IB1", 1));
  t.back().has_blocks = 1;
  t.back().block_kind = 3;
  t.back().peer_node[64] = 5;
  t.back().peer_node[65] = 6;
  t.back().peer_node[66] = 99;  // names no node: skipped
  t.push_back(jpNode(2, 2, "IB2", 2));
  t.push_back(jpNode(5, 3, "B5", 5));
  t.push_back(jpNode(6, 3, "B6", 6));
  t.push_back(jpNode(7, 13, "JA", 7));
  return t;
}

}  // namespace

TEST(JaBlockCodes, LookupAndNames) {
  struct Case {
    std::uint16_t type, hard;
    const char* text;
    std::uint16_t code;
  } cases[] = {
      {3, 0, "БЯЗ14/28-1U[IB1]", 2}, {3, 0, "БЯЗ14/28[IB1]", 3}, {13, 0, "ЯА-09 [JA]", 4},
      {20, 0, "Неизвестный блок", 255}, {8, 0x1209, "ЛЮС-Т74 [x]", 0x0809}, {3, 0, "", 255},
      // only 19 characters of the text take part
      {3, 0, "                   ЯА-09", 255},
  };
  for (const auto& c : cases) EXPECT_EQ(polledBlockCode(c.type, c.hard, jpCp(c.text)), c.code) << c.text;
  struct Name {
    std::uint16_t code;
    const char* name;
  } names[] = {{2, "БЯЗ14/28-1U"}, {41, "ЯИ-08"}, {0x0809, "ЛЮС-Т74"}, {0x0850, "ЧЮ-47"}, {0x0899, "ЛЮС-Т ???"},
               {200, "???"}};
  for (const auto& n : names) EXPECT_EQ(common::cp1251ToUtf8(GetPolledBlockCodeName(n.code)), n.name) << n.code;
}

TEST(JaBlockCodes, BlockListGroupsAndRecords) {
  PolledBlockProfile p;
  buildBlockList(p, jpTable());
  EXPECT_EQ(p.state, ProfileState::ListBuilt);
  // Two concentrator groups, then the one block left over as a group of its own.
  ASSERT_EQ(p.places.size(), 3u);
  EXPECT_EQ(common::cp1251ToUtf8(p.places[0].text), "БЯЗ14/28-1U[IB1]");
  ASSERT_EQ(p.places[0].children.size(), 3u);  // itself and its two blocks
  EXPECT_EQ(p.places[0].data, groupData(kOriginList, 1, 1));
  EXPECT_EQ(p.places[1].children.size(), 1u);  // no blocks: a group of itself
  EXPECT_EQ(p.places[2].data, groupData(kOriginList, 3, 5));
  ASSERT_EQ(p.listBlocks.size(), 6u);
  EXPECT_EQ(p.blockCount, 5);
  // Every block of the first group gets the code of its group's text.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(blockRecordFields(p.listBlocks[std::size_t(i)]).code, 2) << i;
  const Record& b5 = p.listBlocks[2];
  const std::uint8_t want[12] = {2, 0, 10, 0, 1, 5, 3, 0, 0x02, 0x01, 0x04, 0x03};
  EXPECT_EQ(std::memcmp(b5.data(), want, 12), 0);
  EXPECT_EQ(blockRecordName(b5), "B5");
  EXPECT_EQ(blockRecordFields(p.listBlocks[5]).code, 4);  // the controller under "ЯА-09 [JA]"
  EXPECT_EQ(blockAddressHint(p, false, {0, 1}), "10.0.1.5");
  EXPECT_EQ(blockAddressHint(p, false, {0}), "");
  // An empty table changes nothing.
  buildBlockList(p, {});
  EXPECT_EQ(p.places.size(), 3u);
}

TEST(JaBlockCodes, EditingLimits) {
  PolledBlockProfile p;
  buildBlockList(p, jpTable());
  for (int i = 0; i < kMaxPoints; ++i) EXPECT_EQ(addPoint(p, "P"), EditRefusal::None);
  EXPECT_EQ(addPoint(p, "P"), EditRefusal::TooManyPoints);
  EXPECT_EQ(dropOnPoint(p, 0, {0, 2}), EditRefusal::None);
  EXPECT_EQ(p.places[0].stateImage, 1);
  EXPECT_EQ(p.lineGroups, 2);
  // A group the configuration holds is not accepted again, on any point.
  EXPECT_FALSE(canDrop(p, 1, {0}));
  EXPECT_EQ(dropOnPoint(p, 1, {2}), EditRefusal::NotAccepted);
  EXPECT_TRUE(canDrop(p, 1, {1}));
  EXPECT_FALSE(canDrop(p, 10, {1}));  // no such point
  // 28 groups held: three more are refused whole.
  p.lineGroups = 28;
  EXPECT_EQ(dropOnPoint(p, 1, {1}), EditRefusal::None);
  p.places.push_back(p.places[1]);
  p.places.back().data = groupData(kOriginList, 4, 7);
  p.places.push_back(p.places[1]);
  p.places.back().data = groupData(kOriginList, 5, 8);
  EXPECT_EQ(dropOnPoint(p, 2, {3, 4}), EditRefusal::TooManyBlocks);
  EXPECT_EQ(p.lineGroups, 29);
  // Deleting a block inside a group does nothing; deleting a point releases its groups in the block list.
  deleteItem(p, {0, 0, 1});
  EXPECT_EQ(p.line[0].children[0].children.size(), 3u);
  deleteItem(p, {0});
  EXPECT_EQ(p.places[0].stateImage, 0);
  EXPECT_EQ(p.places[2].stateImage, 0);
  EXPECT_EQ(p.linePoints, 9);
  EXPECT_EQ(p.lineGroups, 27);
}

TEST(JaBlockCodes, AssemblyBytesAndReadBackMatch) {
  PolledBlockProfile p;
  buildBlockList(p, jpTable());
  addPoint(p, jpCp("Пункт номер один с очень длинным именем"));
  addPoint(p, "Empty");
  addPoint(p, "Two");
  ASSERT_EQ(dropOnPoint(p, 0, {0}), EditRefusal::None);
  ASSERT_EQ(dropOnPoint(p, 2, {2, 1}), EditRefusal::None);
  ASSERT_EQ(assembleProfile(p), AssembleResult::Assembled);
  EXPECT_EQ(p.pointCount, 2);  // the empty point is skipped
  EXPECT_EQ(p.groupCount, 3);
  EXPECT_EQ(p.blockCount, 5);
  EXPECT_EQ(p.groupSizes[0], 3);
  EXPECT_EQ(p.groupSizes[1], 1);
  EXPECT_EQ(p.groupSizes[2], 1);
  EXPECT_EQ(pointRecordName(p.writePoints[0]).size(), 30u);  // cut to 30
  EXPECT_EQ(p.writePoints[0][30], 0);
  EXPECT_EQ(p.writePoints[0][31], 1);
  EXPECT_EQ(p.writePoints[1][31], 2);
  EXPECT_EQ(p.writeBlocks[3], p.listBlocks[5]);  // the controller's group of one
  EXPECT_EQ(p.writeBlocks[4], p.listBlocks[4]);
  EXPECT_EQ(jaWriteRefusal(p), "");

  // The controller gives the same tables back, one block of the second point changed.
  p.readPoints = p.writePoints;
  p.readBlocks.assign(1, Record{});
  p.readBlocks.insert(p.readBlocks.end(), p.writeBlocks.begin(), p.writeBlocks.end());
  p.readBlocks[5][12] ^= 1;
  for (auto& pl : p.places) pl.stateImage = 0;
  rebuildAfterRead(p);
  EXPECT_EQ(p.state, ProfileState::Read);
  ASSERT_EQ(p.line.size(), 2u);
  EXPECT_EQ(p.line[0].children[0].stateImage, 1);
  EXPECT_EQ(p.line[0].children[0].children.size(), 3u);
  EXPECT_EQ(p.line[1].children[0].stateImage, 1);
  EXPECT_EQ(p.line[1].children[1].stateImage, 2);
  EXPECT_EQ(p.places[0].stateImage, 1);
  EXPECT_EQ(p.places[2].stateImage, 1);
  EXPECT_EQ(p.places[1].stateImage, 0);
  EXPECT_EQ(p.line[0].children[0].data, groupData(kOriginRead, 1, 1));
  EXPECT_EQ(blockAddressHint(p, true, {0, 0, 2}), "10.0.1.6");
  // A read group the configuration holds keeps its block-list twin from being dropped again.
  EXPECT_FALSE(canDrop(p, 1, {0}));

  // The block list rebuilt after the read: state 2; a write assembles from the tree again.
  buildBlockList(p, jpTable());
  EXPECT_EQ(p.state, ProfileState::ListRebuilt);
  ASSERT_EQ(assembleProfile(p), AssembleResult::Assembled);
  EXPECT_EQ(p.groupCount, 3);
  EXPECT_EQ(p.blockCount, 5);
  // In state 2 a read shows the groups without matching them.
  rebuildAfterRead(p);
  EXPECT_EQ(p.line[1].children[1].stateImage, 0);
}

TEST(JaBlockCodes, WriteRefusals) {
  PolledBlockProfile p;
  EXPECT_EQ(assembleProfile(p), AssembleResult::KeptTables);
  EXPECT_NE(jaWriteRefusal(p), "");
  p.pointCount = 1;
  p.groupCount = 1;
  p.blockCount = 256;
  EXPECT_NE(jaWriteRefusal(p).find("255"), std::string::npos);
  p.blockCount = 255;
  EXPECT_EQ(jaWriteRefusal(p), "");
}
