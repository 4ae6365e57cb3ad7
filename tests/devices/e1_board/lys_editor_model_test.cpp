// The editors' cross-connect rules on the image: drops, the popup actions and their refusals, the data
// channel partners, and the conference windows' fill.
#include <gtest/gtest.h>

#include "devices/e1_board/lys_editor_model.h"

using namespace devices::lys;

namespace {

struct EditorFixture : ::testing::Test {
  LysBoardModel board;
  LysEditorModel ed{board, Family::FourE1};
  LysImage& img() { return board.image; }
  void SetUp() override { ed.defaultTemplate(); }
};

TEST_F(EditorFixture, DropsLoopsAndSignalling) {
  // 2E1 timeslot 5 is with 4E1 timeslot 5; dropped on itself it becomes a loop and the peer is blocked.
  ASSERT_TRUE(ed.drop(1, 5, 1, 5));
  EXPECT_EQ(img().at(1, 5).kind, kLoop);
  EXPECT_EQ(img().at(3, 5).kind, kBlocked);
  // 2E1 timeslot 5 onto 4E1 timeslot 9: both cross-connected, 4E1 timeslot 9's old peer (2E1 9) blocked.
  ASSERT_TRUE(ed.drop(1, 5, 3, 9));
  EXPECT_EQ(img().at(1, 5).kind, kCross);
  EXPECT_EQ(img().at(1, 5).arg, peerArg(3, 9));
  EXPECT_EQ(img().at(3, 9).arg, peerArg(1, 5));
  EXPECT_EQ(img().at(1, 9).kind, kBlocked);
  // Timeslot 16 holding signalling takes no drop.
  const LysImage before = img();
  EXPECT_TRUE(ed.drop(0, 3, 2, 16));
  EXPECT_EQ(img(), before);
  // Timeslot 0 takes part in nothing.
  EXPECT_FALSE(ed.drop(0, 0, 2, 4));
  EXPECT_FALSE(ed.drop(0, 4, 2, 0));
  EXPECT_EQ(img(), before);
  ed.loop(0, 0);
  EXPECT_EQ(img(), before);
}

TEST_F(EditorFixture, EthernetInASecondStreamIsRefused) {
  EXPECT_TRUE(ed.ethernet(0, 4, 1));
  EXPECT_TRUE(ed.ethernet(0, 6, 1));  // any number in one stream
  EXPECT_EQ(img().at(2, 4).kind, kBlocked);
  const LysImage before = img();
  EXPECT_FALSE(ed.ethernet(2, 7, 1));
  EXPECT_EQ(img(), before);
  EXPECT_TRUE(ed.ethernet(2, 7, 2));
  ed.disableEthernet(1);
  EXPECT_EQ(img().at(0, 4).kind, kBlocked);
  EXPECT_EQ(img().at(2, 7).kind, kEthernet2);
}

TEST(LysEditor2, EthernetPortsNeverShareAStreamAndCodingToggles) {
  LysBoardModel board;
  LysEditorModel ed(board, Family::TwoE1);
  ed.defaultTemplate();
  EXPECT_TRUE(ed.ethernet(0, 3, 1));
  EXPECT_FALSE(ed.ethernet(0, 4, 2));
  EXPECT_TRUE(ed.ethernet(3, 4, 2));
  EXPECT_TRUE(ed.toggleCoding(1, 4));
  EXPECT_EQ(board.coding[0][4], 1);
  EXPECT_TRUE(ed.toggleCoding(1, 4));
  EXPECT_EQ(board.coding[0][4], 0);
  EXPECT_FALSE(ed.toggleCoding(0, 4));
  EXPECT_FALSE(ed.toggleCoding(2, 0));
}

TEST_F(EditorFixture, DataChannelsSixSlavesAndPartners) {
  ed.setVariantCode(70);
  EXPECT_EQ(ed.dataChannel(0, 16, true), PopupRefusal::Silent);
  ASSERT_EQ(ed.dataChannel(0, 5, true), PopupRefusal::None);
  EXPECT_EQ(img().at(0, 5).kind, kDataMaster);
  EXPECT_EQ(img().at(0, 21).kind, kDataMaster);
  EXPECT_EQ(img().at(2, 21).kind, kBlocked);  // the partner's peer was released
  EXPECT_EQ(ed.dataChannel(1, 3, true), PopupRefusal::MasterBusy);
  // Three slave pairs in 2E1 and 3E1 make six slaves in other streams than 4E1.
  ASSERT_EQ(ed.dataChannel(1, 2, false), PopupRefusal::None);
  ASSERT_EQ(ed.dataChannel(2, 3, false), PopupRefusal::None);
  EXPECT_EQ(img().at(1, 18).kind, kDataSlave);
  int slaves = 0;
  for (std::size_t s = 0; s < 4; ++s)
    for (const auto& c : img().cell[s]) slaves += c.kind == kDataSlave;
  EXPECT_EQ(slaves, 4);
  // A second slave in 2E1 moves that stream's pair (one per stream), so still four.
  ASSERT_EQ(ed.dataChannel(1, 7, false), PopupRefusal::None);
  EXPECT_EQ(img().at(1, 2).kind, kBlocked);
  // Blocking the master blocks its partner too.
  ed.block(0, 5);
  EXPECT_EQ(img().at(0, 21).kind, kBlocked);
  // Without pairing, six single slaves in other streams refuse a seventh.
  LysBoardModel b2;
  LysEditorModel plain(b2, Family::FourE1);
  plain.setVariantCode(72);
  for (std::size_t s = 1; s < 4; ++s) {
    b2.image.at(s, 2).kind = kDataSlave;
    b2.image.at(s, 3).kind = kDataSlave;
  }
  EXPECT_EQ(plain.dataChannel(0, 9, false), PopupRefusal::NeedMaster);
  EXPECT_EQ(b2.image.at(0, 9).kind, kNothing);
  EXPECT_EQ(plain.dataChannel(1, 9, false), PopupRefusal::None);  // 2E1's own slaves do not count
}

TEST_F(EditorFixture, ConferencesOnePerStreamAndPerGroup) {
  ed.conference(0, 4);
  ed.conference(0, 7);
  EXPECT_EQ(img().at(0, 4).kind, kBlocked);
  EXPECT_EQ(img().at(0, 7).kind, kConference);
  ed.setVariantCode(10);
  ed.groupConference(1, 4, 3);
  ed.groupConference(1, 7, 3);
  ed.groupConference(1, 9, 4);
  EXPECT_EQ(img().at(1, 4).kind, kBlocked);
  EXPECT_EQ(img().at(1, 7).arg, 3);
  EXPECT_EQ(img().at(1, 9).arg, 4);
}

TEST(LysConferenceFill, StreamsOneAndThreeShowBoxesTwoAndSeven) {
  LysImage img;
  img.at(0, 9).kind = kConference;
  img.at(0, 4).kind = kConference;
  img.at(2, 12).kind = kConference;
  const auto f = conferenceFill(img);
  EXPECT_EQ(f.slot, (std::array<int, 4>{4, -1, 12, -1}));
  EXPECT_EQ(f.headerVisible, (std::array<bool, 4>{true, false, true, false}));
  for (std::size_t k = 0; k < kConfFlags; ++k) EXPECT_EQ(f.boxVisible[k], k == 1 || k == 6) << k;
  // Group mode: a checked box of a stream without the group's timeslot is stored as 0.
  img.at(0, 4).arg = 2;
  img.at(2, 12).arg = 2;
  img.at(0, 9).arg = 5;
  const auto g = conferenceFill(img, 2);
  GroupFlags groups{};
  std::array<bool, kConfFlags> checked{};
  checked.fill(true);
  storeGroupFlags(groups, 2, checked, g);
  for (std::size_t k = 0; k < kConfFlags; ++k) EXPECT_EQ(groups[2][k], (k == 1 || k == 6) ? 1 : 0) << k;
}

}  // namespace
