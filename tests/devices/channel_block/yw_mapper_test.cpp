// Cross-connections, loops, reserves, conferences and the phone-table check of the channel block's mapper.
#include <gtest/gtest.h>

#include "devices/channel_block/yw_mapper.h"

namespace {

using namespace devices::yw;

// The port takes the top three bits and the cell the low five, so port 1, cell 5 is 37. The cell
// must stay below 32 or it spills into the next port.
constexpr std::uint8_t addrYwMapper(unsigned port, unsigned c) { return std::uint8_t(port * 32 + c); }

// The mapper works on cfg itself, so tests may change the image directly and see the mapper's
// results there. cfg has to be declared first because map is built from it.
struct YwMapperTest : ::testing::Test {
  YwConfigSet cfg;
  YwMapper map{cfg, 0x0207, 0x0400};
  void SetUp() override {
    // E1 - A, E1 - B, then a voice module and a two-channel serial module (2 x 2 grid).
    const std::uint8_t kinds[8] = {1, 0, 3, 19, 11, 2, 11, 11};
    for (int p = 0; p < 8; ++p) cfg.image[img::kPortKinds + std::size_t(p)] = kinds[p];
    // Every cell starts with its own number as its timeslot and the upper three bits clear.
    for (unsigned a = 0; a < 256; ++a) cfg.image[img::kTimeslots + a] = std::uint8_t(a & 31);
  }
  // An entry is 8 bytes. As used here, byte 0 is the partner's address, byte 1 a conference
  // source, byte 5 the flags with bit 0 for connected, byte 6 the conference number and byte 7 the
  // cell's type.
  std::uint8_t* e(std::uint8_t a) { return map.entry(a); }
};

TEST_F(YwMapperTest, ConnectReplacesOldPartnersAndLoopsAndReserves) {
  EXPECT_FALSE(map.assignable(addrYwMapper(0, 0)));
  EXPECT_FALSE(map.assignable(addrYwMapper(0, 16)));
  EXPECT_TRUE(map.assignable(addrYwMapper(0, 1)));

  ASSERT_TRUE(map.connect(addrYwMapper(0, 1), addrYwMapper(1, 5)));
  EXPECT_EQ(e(addrYwMapper(0, 1))[0], addrYwMapper(1, 5));
  EXPECT_EQ(e(addrYwMapper(1, 5))[0], addrYwMapper(0, 1));
  EXPECT_EQ(e(addrYwMapper(1, 5))[5], 1);
  // One bit per port: the connection touched a cell in port 0 and one in port 1, giving 0x01 |
  // 0x02.
  EXPECT_EQ(map.takeChangedPorts(), 0x03);

  // Dragging the connected cell elsewhere drops the old partner's connection.
  ASSERT_TRUE(map.connect(addrYwMapper(0, 1), addrYwMapper(2, 0)));
  EXPECT_EQ(e(addrYwMapper(1, 5))[5] & 1, 0);
  EXPECT_TRUE(YwMapperSymmetric(cfg));

  // Onto itself: a loop.
  ASSERT_TRUE(map.connect(addrYwMapper(1, 7), addrYwMapper(1, 7)));
  // A loop is stored as a connection whose partner is the cell itself; loop() below must leave the
  // same form.
  EXPECT_EQ(e(addrYwMapper(1, 7))[0], addrYwMapper(1, 7));
  map.loop(addrYwMapper(1, 9));
  EXPECT_EQ(e(addrYwMapper(1, 9))[0], addrYwMapper(1, 9));
  EXPECT_EQ(e(addrYwMapper(1, 9))[5], 1);

  map.reserve(addrYwMapper(0, 1));
  EXPECT_EQ(e(addrYwMapper(0, 1))[7], cell::kReserved);
  EXPECT_EQ(e(addrYwMapper(0, 1))[5], 0);
  EXPECT_EQ(e(addrYwMapper(2, 0))[5] & 1, 0);  // its partner let go
  map.release(addrYwMapper(0, 1));
  EXPECT_EQ(e(addrYwMapper(0, 1))[7], 0);

  // A fixed cell is left alone.
  e(addrYwMapper(1, 3))[7] = cell::kFixed;
  map.release(addrYwMapper(1, 3));
  EXPECT_EQ(e(addrYwMapper(1, 3))[7], cell::kFixed);
  EXPECT_FALSE(map.assignable(addrYwMapper(1, 3)));
}

TEST_F(YwMapperTest, SerialModuleRowStaysOnOneStreamAndIsDigital) {
  // This first connection ties the module's top row, cells 0 and 1, to the stream in port 0. Cell
  // 1 is therefore refused for port 1 and accepted for port 0, while cell 2 starts the second row
  // and may use port 1.
  ASSERT_TRUE(map.connect(addrYwMapper(0, 1), addrYwMapper(3, 0)));
  EXPECT_EQ(e(addrYwMapper(0, 1))[5] & cell::kDigital, cell::kDigital);
  EXPECT_EQ(e(addrYwMapper(3, 0))[5] & cell::kDigital, cell::kDigital);
  std::string warning;
  EXPECT_FALSE(map.connect(addrYwMapper(1, 1), addrYwMapper(3, 1), &warning));
  EXPECT_EQ(warning, "КИ могут быть назначены только в один поток Е1");
  EXPECT_EQ(e(addrYwMapper(1, 1))[5], 0);  // nothing changed
  EXPECT_TRUE(map.connect(addrYwMapper(0, 2), addrYwMapper(3, 1)));
  EXPECT_TRUE(map.connect(addrYwMapper(1, 2), addrYwMapper(3, 2)));  // the second row is free
}

TEST_F(YwMapperTest, ConferencesFromTheMapperAddRemoveAndFirstFree) {
  map.buildConferences();
  EXPECT_EQ(map.firstFreeConference(), 0);
  map.joinConference(0, 0, addrYwMapper(0, 1), false);
  map.joinConference(0, 1, addrYwMapper(1, 2), false);
  map.joinConference(0, 2, addrYwMapper(2, 0), false);
  // Sources: member 0 hears member 1.
  e(addrYwMapper(0, 1))[1] = addrYwMapper(1, 2);
  // The address in byte 1 counts as a source only together with its flag, bit 1 of byte 5, so both
  // are set.
  e(addrYwMapper(0, 1))[5] |= 0x02;
  EXPECT_EQ(map.firstFreeConference(), 1);
  // Rebuilding from the entries must find the same three members: positions 0, 1 and 2 give mask
  // 0x07.
  map.buildConferences();
  EXPECT_EQ(map.conferences()[0].mask, 0x07);

  // A serial module member makes the whole conference digital.
  map.joinConference(0, 3, addrYwMapper(3, 0), false);
  EXPECT_TRUE(map.digitalSum(0));
  for (auto a : {addrYwMapper(0, 1), addrYwMapper(1, 2), addrYwMapper(2, 0), addrYwMapper(3, 0)}) EXPECT_TRUE(e(a)[5] & cell::kDigital);
  map.setDigitalSum(0, false);
  EXPECT_FALSE(map.digitalSum(0));

  // Removing a member clears its flags, its timeslot bits and the others' sources naming it.
  cfg.image[img::kTimeslots + addrYwMapper(1, 2)] |= 0xE0;
  map.release(addrYwMapper(1, 2));
  EXPECT_EQ(e(addrYwMapper(1, 2))[7], 0);
  EXPECT_EQ(cfg.image[img::kTimeslots + addrYwMapper(1, 2)], 2);
  EXPECT_EQ(e(addrYwMapper(0, 1))[5] & 0x02, 0);
  // Four members gave 0x0F, and position 1 leaving gives 0x0D. The others keep their positions.
  EXPECT_EQ(map.conferences()[0].mask, 0x0D);

  for (auto a : {addrYwMapper(0, 1), addrYwMapper(2, 0), addrYwMapper(3, 0)}) map.release(a);
  map.buildConferences();
  EXPECT_FALSE(map.conferences()[0].inUse());
  EXPECT_EQ(map.firstFreeConference(), 0);

  // All 256 in use.
  for (unsigned n = 0; n < 256; ++n) {
    // Each cell joins the conference numbered like its own address, so one member apiece is enough
    // to use up all the numbers.
    e(std::uint8_t(n))[7] = cell::kConference;
    e(std::uint8_t(n))[6] = std::uint8_t(n);
  }
  map.buildConferences();
  EXPECT_EQ(map.firstFreeConference(), kYwNoFreeConference);
}

TEST_F(YwMapperTest, PhoneTableCheckAndPhoneRemoval) {
  // Appends a record just past the current count and raises the count in phoneTable[0] last. A
  // negative speakerPort or direct leaves that part out: flag 0x40 in byte 2 goes with bytes 21
  // and 22, flag 0x04 with byte 13.
  auto addPhone = [&](unsigned port, unsigned c, int speakerPort, int speakerCell, int direct) {
    const std::size_t i = map.phoneCount();
    std::uint8_t* p = map.phone(i);
    p[0] = std::uint8_t(port), p[1] = std::uint8_t(c);
    if (speakerPort >= 0) p[2] |= 0x40, p[21] = std::uint8_t(speakerPort), p[22] = std::uint8_t(speakerCell);
    if (direct >= 0) p[2] |= 0x04, p[13] = std::uint8_t(direct);
    cfg.phoneTable[0] = std::uint8_t(i + 1);
  };
  e(addrYwMapper(0, 3))[7] = cell::kPhone;
  e(addrYwMapper(0, 4))[7] = cell::kLoudspeaker;
  e(addrYwMapper(0, 5))[7] = cell::kDirectCall;
  e(addrYwMapper(0, 6))[7] = cell::kLoudspeaker;  // stale: no entry names it
  addPhone(0, 3, 0, 4, addrYwMapper(0, 5));
  addPhone(0, 3, -1, 0, -1);   // duplicate
  addPhone(1, 8, -1, 0, -1);   // its cell is no telephone set
  addPhone(9, 40, 12, 99, -1); // nonsense from a file
  map.checkPhoneTable();
  // Only the first record survives, since its cell is marked as a telephone set and no earlier
  // record names it.
  ASSERT_EQ(map.phoneCount(), 1u);
  EXPECT_EQ(e(addrYwMapper(0, 6))[7], 0);
  EXPECT_EQ(e(addrYwMapper(0, 4))[7], cell::kLoudspeaker);
  EXPECT_EQ(map.phone(1)[0], 0);  // the freed tail is cleared

  // Releasing the set also frees the loudspeaker and direct-call cells that its record names, and
  // drops the record.
  map.release(addrYwMapper(0, 3));
  EXPECT_EQ(map.phoneCount(), 0u);
  EXPECT_EQ(e(addrYwMapper(0, 4))[7], 0);
  EXPECT_EQ(e(addrYwMapper(0, 5))[7], 0);
}

TEST(YwMapperTemplate, U13IsSymmetric) {
  YwConfigSet cfg;
  YwApplyTemplate(cfg, YwTemplate::U13, YwBuildBlockList(0x0207), 0x0207);
  EXPECT_TRUE(YwMapperSymmetric(cfg));
  int connected = 0;
  // Symmetry alone does not show that the template connected anything, so the connected flags are
  // counted too.
  for (unsigned a = 0; a < 256; ++a) connected += cfg.image[img::kMapper + a * 8 + 5] & 1;
  EXPECT_GT(connected, 0);
}

TEST(YwPortGrid, SizesByKindAndVersion) {
  EXPECT_EQ(YwPortGrid(9, 3, 0x0207, 0x0300).cells(), 1);
  // Same kind and port as above; only the last argument differs, and from 0x0300 to 0x0400 the
  // grid grows from one cell to two.
  EXPECT_EQ(YwPortGrid(9, 3, 0x0207, 0x0400).cells(), 2);
  EXPECT_EQ(YwPortGrid(19, 3, 0x0207, 0x0400).cells(), 4);
  EXPECT_EQ(YwPortGrid(5, 6, 0x0207, 0x0400).cells(), 32);
  EXPECT_EQ(YwPortGrid(2, 2, 0x0207, 0x0400).cells(), 1);
  EXPECT_EQ(YwPortGrid(3, 1, 0x0102, 0x0300).cells(), 32);
  EXPECT_EQ(YwPortGrid(1, 2, 0x0102, 0x0300).cells(), 1);
}

}  // namespace
