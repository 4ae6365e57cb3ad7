// Cross-connect editing: the drop cases and releases with the invariant after every step, the telephone sets
// with their limit, the МЦ-06 channels and the drop rules.
#include <gtest/gtest.h>

#include "devices/voice_block/voice_crossconnect.h"
#include "voice_test_support.h"

namespace {

using namespace devices::voice;

#define VOICE_CONSISTENT(img) EXPECT_EQ(CheckInvariant(img), "")

TEST(VoiceCrossConnectDrops, EveryDropCaseKeepsBothEnds) {
  VoiceImage img;
  struct Step {
    VoiceCell src, dst;
  };
  // The default map joins stream 0 ts 1 with sub-board 0 channel 0, and so on.
  const Step steps[] = {
      {{true, 0, 1}, {true, 0, 1}},    // onto itself: loop
      {{true, 0, 2}, {true, 1, 2}},    // E1 onto E1: both old partners freed
      {{true, 1, 2}, {true, 2, 9}},    // reconnect one end: its old partner becomes free
      {{false, 0, 5}, {true, 3, 4}},   // channel onto E1
      {{true, 2, 3}, {false, 0, 5}},   // E1 onto a channel that was connected
      {{false, 4, 1}, {false, 9, 2}},  // channel onto channel
      {{true, 0, 0}, {true, 1, 5}},    // from timeslot 0: nothing
      {{true, 1, 5}, {true, 2, 16}},   // onto timeslot 16: nothing
  };
  for (const Step& s : steps) {
    CompleteCrossConnectDrop(img, s.src, s.dst);
    VOICE_CONSISTENT(img);
  }
  EXPECT_EQ(img.e1[0][1].state, kTsLooped);
  EXPECT_EQ(img.e1[0][1].peer, 0);
  EXPECT_EQ(img.e1[0][1].peerSlot, 1);
  EXPECT_EQ(img.ch[0][0].inUse, 0u);        // the loop freed the timeslot's channel
  EXPECT_EQ(img.ch[0][0].mode, kChFree);
  EXPECT_EQ(img.e1[0][2].state, kTsFree);   // its partner moved on to stream 2 ts 9
  EXPECT_EQ(img.e1[1][2].peer, 2);
  EXPECT_EQ(img.e1[1][2].peerSlot, 9);
  EXPECT_EQ(img.e1[3][4].state, kTsFree);   // lost channel 0.5 to stream 2 ts 3
  EXPECT_EQ(img.e1[2][3].kind, 1);
  EXPECT_EQ(img.ch[0][5].peer, 2);
  EXPECT_EQ(img.ch[4][1].kind, 1);
  EXPECT_EQ(img.ch[4][1].peer, 9);
  EXPECT_EQ(img.e1[1][5].state, kTsConnected);  // untouched by the refused drops
  EXPECT_EQ(img.e1[2][16].state, kTsNotSet);
  EXPECT_EQ(CellPeerText(img, {true, 2, 3}), "1/6");
  EXPECT_EQ(CellPeerText(img, {true, 1, 2}), "9");
  EXPECT_EQ(CellPeerText(img, {false, 4, 1}), "10/3");
}

TEST(VoiceCrossConnectDrops, ReleasesPoolDirectCallAndSpeaker) {
  VoiceImage img;
  using Op = void (*)(VoiceImage&, unsigned, unsigned);
  struct Case {
    Op op;
    unsigned s, t;
    std::uint8_t state;
  };
  for (const Case& c : {Case{SetTimeslotPool, 0, 3, kTsPool}, Case{SetTimeslotDirectCall, 1, 4, kTsDirectCall},
                        Case{SetTimeslotSpeaker, 2, 5, kTsSpeaker}, Case{ClearTimeslot, 3, 6, kTsFree}}) {
    const SubChannel before = img.ch[img.e1[c.s][c.t].peer][img.e1[c.s][c.t].peerSlot];
    ASSERT_TRUE(before.inUse);
    c.op(img, c.s, c.t);
    EXPECT_EQ(img.e1[c.s][c.t].state, c.state);
    EXPECT_EQ(img.e1[c.s][c.t].peer, kNone);
    VOICE_CONSISTENT(img);
  }
  const auto pool = EncodeDsPool(img);
  EXPECT_EQ(pool[0], 1u << 3);
  // "Выключить" on a channel frees it and its timeslot.
  ReleaseChannelConnection(img, 1, 0);  // default: stream 0 ts 9
  EXPECT_EQ(img.ch[1][0].inUse, 0u);
  EXPECT_EQ(img.e1[0][9].state, kTsFree);
  VOICE_CONSISTENT(img);
  // A stale channel whose timeslot no longer points back does not free that timeslot.
  img.ch[1][2].peerSlot = 12;  // stream 0 ts 12 belongs to channel 1.3
  ReleaseChannelConnection(img, 1, 2);
  EXPECT_EQ(img.e1[0][12].state, kTsConnected);
  EXPECT_EQ(img.e1[0][12].peerSlot, 3);
}

TEST(VoiceCrossConnectPhones, FifthSetRefusedAndReplacingKeepsTheCount) {
  VoiceImage img;
  voice_test::FakePhoneEditor editor;
  img.subTypes[2] = kCht38;
  ASSERT_EQ(AssignE1Phone(img, 0, 3, editor, 1039), PhoneResult::Done);
  ASSERT_EQ(AssignE1Phone(img, 1, 3, editor, 1039), PhoneResult::Done);
  ASSERT_EQ(AssignChannelPhone(img, 2, 4, editor, 1039), PhoneResult::Done);
  ASSERT_EQ(AssignE1Phone(img, 2, 3, editor, 1039), PhoneResult::Done);
  VOICE_CONSISTENT(img);
  EXPECT_EQ(img.dsPhonesNum, 4);
  EXPECT_EQ(img.e1[0][3].state, kTsPhone);
  EXPECT_EQ(img.e1Phones[0][3].rec[0], 1);
  EXPECT_EQ(img.e1Phones[0][3].rec[1], 3);
  EXPECT_EQ(img.ch[2][4].mode, kChPhone);
  EXPECT_EQ(img.subPhones[2][4].rec[0], 131);
  EXPECT_EQ(img.subPhones[2][4].rec[1], 5);
  EXPECT_EQ(img.subPhones[2][4].rec[2] & 1, 1);
  EXPECT_EQ(editor.lastMode, 0xFFFF);
  ASSERT_EQ(editor.lastChoices.size(), 20u);
  EXPECT_EQ(editor.lastChoices[0].name, "E1 # 1");
  EXPECT_EQ(editor.lastChoices[4].name, "KO # 1");
  EXPECT_EQ(editor.lastChoices[4].port, 129);

  const int edits = editor.edits;
  EXPECT_EQ(AssignE1Phone(img, 3, 3, editor, 1039), PhoneResult::Full);
  EXPECT_EQ(AssignChannelPhone(img, 2, 5, editor, 1039), PhoneResult::Full);
  EXPECT_EQ(editor.edits, edits);  // the dialog did not open
  EXPECT_EQ(AssignE1Phone(img, 0, 3, editor, 1039), PhoneResult::Done);  // its own set is not counted
  EXPECT_EQ(AssignChannelPhone(img, 2, 4, editor, 1039), PhoneResult::Done);
  EXPECT_EQ(img.dsPhonesNum, 4);
  VOICE_CONSISTENT(img);

  editor.accept = false;
  ReleaseChannelConnection(img, 2, 4);
  EXPECT_EQ(AssignE1Phone(img, 3, 9, editor, 1039), PhoneResult::Cancelled);
  EXPECT_EQ(img.dsPhonesNum, 3);
  // A kind without telephone sets drops them; ЧТ-38 keeps them.
  editor.accept = true;
  ASSERT_EQ(AssignChannelPhone(img, 2, 6, editor, 1039), PhoneResult::Done);
  SetSubBoardKind(img, 2, kCht38);
  EXPECT_EQ(img.dsPhonesNum, 4);
  SetSubBoardKind(img, 2, kEmptySlot);
  EXPECT_EQ(img.dsPhonesNum, 3);
  VOICE_CONSISTENT(img);
  // Without the dispatcher's dialog: the stand-in.
  EXPECT_EQ(AssignE1Phone(img, 3, 9, devices::phoneSetEditor(), 1039), PhoneResult::Unavailable);
}

TEST(VoiceCrossConnectPhones, DirectCallAndSpeakerChannelsFollowTheRecord) {
  VoiceImage img;
  voice_test::FakePhoneEditor editor;
  devices::PhoneRecord r{};
  r[2] = 0x44;
  r[13] = std::uint8_t(1 << 5 | 12);  // direct call on stream 1 ts 12
  r[21] = 129 + 7;                     // speaker on sub-board 7 channel 3
  r[22] = 3;
  editor.apply = r;
  ASSERT_EQ(AssignE1Phone(img, 0, 5, editor, 1031), PhoneResult::Done);
  EXPECT_EQ(editor.lastMode, 0);
  EXPECT_EQ(img.e1[1][12].state, kTsDirectCall);
  EXPECT_EQ(img.ch[7][2].mode, kChSpeaker);
  VOICE_CONSISTENT(img);
  // The set edited again with another direct call and an E1 speaker: the old channels are freed.
  r[13] = std::uint8_t(2 << 5 | 7);
  r[21] = 4;
  r[22] = 30;
  editor.apply = r;
  ASSERT_EQ(AssignE1Phone(img, 0, 5, editor, 1039), PhoneResult::Done);
  EXPECT_EQ(img.e1[1][12].state, kTsFree);
  EXPECT_EQ(img.e1[2][7].state, kTsDirectCall);
  EXPECT_EQ(img.ch[7][2].mode, kChOutside);
  EXPECT_EQ(img.e1[3][30].state, kTsSpeaker);
  EXPECT_EQ(img.dsPhonesNum, 1);
  VOICE_CONSISTENT(img);
  // The dialog is offered only free or own channels.
  const auto& e1 = editor.lastChoices[1];
  EXPECT_TRUE(e1.directCallMask & (1u << 12));   // its own direct call
  EXPECT_FALSE(e1.loudspeakerMask & (1u << 12));
  EXPECT_FALSE(e1.directCallMask & (1u << 13));  // connected
  EXPECT_TRUE(e1.loudspeakerMask & (1u << 28));  // freed by the first speaker channel
}

TEST(VoiceCrossConnectMz06, SlowPortsBlockTheirOddChannel) {
  VoiceImage img;
  img.subTypes[3] = kMz06;
  img.mz06[3] = {1, 0x05, 1, 0, 0x01, 5, 0, 0x01, 7, 0, 0x04, 0, 0};  // 128k, 57.6k, 115.2k, 64k sync
  EXPECT_FALSE(IsMz06BlockedChannel(img, 3, 1));
  EXPECT_TRUE(IsMz06BlockedChannel(img, 3, 3));
  EXPECT_FALSE(IsMz06BlockedChannel(img, 3, 5));  // 115200 bit/s uses both channels
  EXPECT_TRUE(IsMz06BlockedChannel(img, 3, 7));
  ASSERT_TRUE(img.ch[3][3].inUse);
  ReleaseMz06OddChannels(img, 3);
  EXPECT_FALSE(img.ch[3][3].inUse);
  EXPECT_FALSE(img.ch[3][7].inUse);
  EXPECT_TRUE(img.ch[3][1].inUse);
  EXPECT_TRUE(img.ch[3][5].inUse);
  EXPECT_EQ(ChannelCellState(img, 3, 3), 3u);
  EXPECT_EQ(ChannelCellState(img, 3, 2), 2u);
  VOICE_CONSISTENT(img);
  // Without a record nothing is blocked.
  img.mz06[4] = {};
  img.subTypes[4] = kMz06;
  ReleaseMz06OddChannels(img, 4);
  EXPECT_TRUE(img.ch[4][1].inUse);
}

TEST(VoiceCrossConnectRules, DropAcceptance) {
  VoiceImage img;
  img.subTypes[3] = kMz06;
  img.mz06[3] = {1, 0x01, 5, 0, 0x01, 5, 0, 0, 0, 0, 0, 0, 0};  // port 1 (rows 2, 3) at 57.6k
  SetTimeslotDirectCall(img, 0, 7);
  SetTimeslotSpeaker(img, 1, 8);
  img.ch[5][5].mode = kChSpeaker;
  struct Case {
    VoiceCell src;
    bool e1Target;
    unsigned unit, index;
    bool accept;
  };
  const Case cases[] = {
      {{true, 2, 4}, true, 1, 0, false},    // onto ts 0
      {{true, 2, 4}, true, 1, 16, false},   // onto ts 16
      {{true, 2, 16}, true, 1, 3, false},   // from ts 16
      {{true, 2, 4}, true, 0, 7, false},    // onto a direct-call timeslot
      {{true, 0, 7}, true, 2, 5, false},    // from one
      {{true, 1, 8}, false, 6, 1, false},   // from a speaker timeslot
      {{false, 5, 5}, true, 2, 5, false},   // from a speaker channel
      {{true, 2, 4}, false, 5, 5, false},   // onto a speaker channel
      {{true, 2, 4}, true, 1, 3, true},
      {{true, 2, 4}, false, 3, 3, false},   // the odd channel of a slow port
      {{false, 6, 2}, false, 3, 2, true},   // even onto even
      {{false, 6, 1}, false, 3, 2, false},  // odd onto even
      {{false, 3, 2}, false, 3, 2, false},  // the channel itself
      {{true, 2, 4}, false, 3, 2, true},
  };
  for (const Case& c : cases) {
    const bool got = c.e1Target ? AcceptDropOnTimeslot(img, c.src, c.unit, c.index)
                                : AcceptDropOnChannel(img, c.src, c.unit, c.index);
    EXPECT_EQ(got, c.accept) << c.src.e1 << c.src.unit << "." << c.src.index << " -> " << c.unit << "." << c.index;
  }
}

}  // namespace
