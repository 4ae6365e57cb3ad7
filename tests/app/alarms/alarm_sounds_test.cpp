// Alarm sounds: the slot lookup, one pass of the alarm sound thread on the stand-in player (norm once, the
// acknowledgement rules, the acknowledgement sound), the repeat step, and SaveSoundTable with block members.
#include <gtest/gtest.h>

#include "common/cp1251.h"

#include <cstring>
#include <filesystem>
#include <unistd.h>

#include "app/alarms/alarm_sounds.h"
#include "common/file_util.h"
#include "platform/Sound.h"

namespace {

using namespace app;

void setSlot(DeviceTables& t, std::uint16_t i, std::uint8_t state, bool pending, bool enabled, const char* path) {
  std::uint8_t* s = GetDeviceSoundEntry(t, i, state);
  ASSERT_NE(s, nullptr);
  s[0] = pending;
  s[1] = enabled;
  std::memset(s + 2, 0, kSoundSlotSize - 2);
  std::memcpy(s + 2, path, std::strlen(path));
}

struct Tables : ::testing::Test {
  DeviceTables t;
  platform::RecordingSoundPlayer player;
  std::atomic<bool> stop{false};
  void SetUp() override {
    t.allocate(3);
    t.PollCount = 3;
    for (std::uint16_t i = 1; i <= 3; ++i) {
      t.DeviceTable[i].node_id = std::uint16_t(100 + i);
      t.DeviceTable[i].tree_index = i;
      t.DeviceTable[i].state = 1;
    }
  }
};

TEST_F(Tables, SlotLookupByState) {
  struct Case {
    std::uint8_t state;
    std::ptrdiff_t offset;  // -1: none
  } cases[] = {{1, 1028}, {2, 514}, {3, 0}, {5, 1542}, {4, -1}, {6, -1}, {0, -1}};
  for (const auto& c : cases) {
    std::uint8_t* s = GetDeviceSoundEntry(t, 2, c.state);
    if (c.offset < 0)
      EXPECT_EQ(s, nullptr) << int(c.state);
    else
      EXPECT_EQ(s, t.SoundTable[2].bytes.data() + c.offset) << int(c.state);
  }
  DeviceTables empty;
  EXPECT_EQ(GetDeviceSoundEntry(empty, 1, 3), nullptr);
}

TEST_F(Tables, PassPlaysPendingEnabledSlotsAndNormOnce) {
  t.DeviceTable[1].state = 3;
  setSlot(t, 1, 3, true, true, "alarm.wav");
  setSlot(t, 2, 1, true, true, "norm.wav");
  t.DeviceTable[3].state = 2;
  setSlot(t, 3, 2, true, false, "warn.wav");  // disabled: not played, stays pending
  AlarmSoundPass p = runAlarmSoundPass(t, {}, player, stop);
  EXPECT_EQ(player.syncPaths(), (std::vector<std::string>{"alarm.wav", "norm.wav"}));
  EXPECT_EQ(p.devicePlays, 2);
  EXPECT_EQ(GetDeviceSoundEntry(t, 2, 1)[0], 0);  // the norm sound plays once
  EXPECT_EQ(GetDeviceSoundEntry(t, 1, 3)[0], 1);  // the alarm repeats until muted
  EXPECT_EQ(GetDeviceSoundEntry(t, 3, 2)[0], 1);
  player.clear();
  runAlarmSoundPass(t, {}, player, stop);
  EXPECT_EQ(player.syncPaths(), (std::vector<std::string>{"alarm.wav"}));
}

TEST_F(Tables, AcknowledgementRules) {
  t.DeviceTable[1].state = 3;
  setSlot(t, 1, 3, true, true, "alarm.wav");
  AlarmSoundOptions ack{true, true, "ack.wav"};
  // Acknowledged already: the device's sound is silent; nothing waits, so no reminder either.
  runAlarmSoundPass(t, ack, player, stop);
  EXPECT_TRUE(player.syncPaths().empty());
  // Unacknowledged: its own sound, and no reminder on top.
  t.PollTable[1].unacknowledged = 1;
  AlarmSoundPass p = runAlarmSoundPass(t, ack, player, stop);
  EXPECT_EQ(player.syncPaths(), (std::vector<std::string>{"alarm.wav"}));
  EXPECT_FALSE(p.ackPlayed);
  // A device waits but has no sound of its own pending: the acknowledgement sound plays instead.
  player.clear();
  GetDeviceSoundEntry(t, 1, 3)[0] = 0;
  p = runAlarmSoundPass(t, ack, player, stop);
  EXPECT_EQ(player.syncPaths(), (std::vector<std::string>{"ack.wav"}));
  EXPECT_TRUE(p.ackPlayed);
  EXPECT_EQ(p.unacknowledged, 1);
  player.clear();
  ack.ackSoundEnabled = false;
  runAlarmSoundPass(t, ack, player, stop);
  EXPECT_TRUE(player.syncPaths().empty());
}

TEST_F(Tables, ThreadRunsOneAtATimeAndStopsOnRequest) {
  t.DeviceTable[1].state = 3;
  setSlot(t, 1, 3, true, true, "alarm.wav");
  player.syncDuration = std::chrono::seconds(30);
  AlarmSoundThread th;
  ASSERT_TRUE(th.start(t, {}, player));
  EXPECT_FALSE(th.start(t, {}, player));  // one pass at a time
  ASSERT_TRUE(player.waitForPlays(1, std::chrono::seconds(5)));
  th.stopAndJoin();  // the session's close: the long sound is cut short
  EXPECT_FALSE(th.running());
  player.syncDuration = {};
  ASSERT_TRUE(th.start(t, {}, player));
  th.stopAndJoin();

  platform::RecordingSoundPlayer silent;
  silent.output = false;
  std::vector<std::string> notices;
  th.notice = [&](const std::string& n) { notices.push_back(n); };
  EXPECT_FALSE(th.start(t, {}, silent));
  EXPECT_FALSE(th.start(t, {}, silent));
  EXPECT_EQ(notices.size(), 1u);  // said once
  EXPECT_TRUE(silent.plays().empty());
}

TEST(AlarmSoundTick, StartsEveryRetryTicks) {
  std::uint32_t counter = 0;
  std::vector<int> startedAt;
  for (int tick = 1; tick <= 25; ++tick)
    if (AlarmSoundTick(counter, 10, true, [] { return true; })) startedAt.push_back(tick);
  EXPECT_EQ(startedAt, (std::vector<int>{1, 11, 21}));
  counter = 4;  // a new event resets the counter: the next tick sounds
  counter = 0;
  EXPECT_TRUE(AlarmSoundTick(counter, 10, true, [] { return true; }));
  EXPECT_FALSE(AlarmSoundTick(counter, 10, false, [] { return true; }));  // no sound table
  counter = 0;
  EXPECT_FALSE(AlarmSoundTick(counter, 10, true, [] { return false; }));  // a pass still runs
  EXPECT_EQ(counter, 1u);
}

TEST_F(Tables, GridRowsListBlocksAndHostsOnly) {
  t.allocate(5);
  t.DeviceTable[1].type_code = 1;  // a block host
  t.DeviceTable[1].tree_index = 1;
  t.DeviceTable[1].setName("host");
  t.DeviceTable[1].has_blocks = 1;
  t.DeviceTable[1].block_kind = 17;
  t.DeviceTable[5].type_code = 1;  // an interface unit that lists no blocks: named by its model
  t.DeviceTable[5].tree_index = 4;
  t.DeviceTable[5].setName("unit");
  t.DeviceTable[2].block_member = 1;  // a board inside a block: no row
  t.DeviceTable[2].tree_index = 2;
  t.DeviceTable[3].tree_index = 0;  // no tree item: no row
  t.DeviceTable[4].type_code = 7;
  t.DeviceTable[4].tree_index = 3;
  const auto rows = soundGridRows(t);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].deviceIndex, 1);
  EXPECT_EQ(common::cp1251ToUtf8(rows[0].name), "ФНУ-83М [host]");
  EXPECT_EQ(rows[1].deviceIndex, 4);
  EXPECT_FALSE(rows[1].cells[2].on);  // a zeroed table: every sound off
  EXPECT_EQ(rows[2].deviceIndex, 5);
  EXPECT_EQ(common::cp1251ToUtf8(rows[2].name), "ЩЮ-007 [unit]");
}

TEST_F(Tables, SaveSoundTableReachesBlockMembersAndWritesTheFile) {
  t.allocate(5);
  for (std::uint16_t i = 1; i <= 5; ++i) t.DeviceTable[i].node_id = std::uint16_t(100 + i);
  t.DeviceTable[1].type_code = 2;
  t.DeviceTable[1].peer_node[64] = 102;
  t.DeviceTable[1].peer_node[127] = 103;
  t.DeviceTable[1].peer_node[63] = 105;  // below port 64: not a member
  t.DeviceTable[4].type_code = 11;
  t.DeviceTable[4].hw_version = 63;
  t.DeviceTable[4].peer_node[64] = 105;
  GetDeviceSoundEntry(t, 2, 3)[0] = 1;  // a pending flag survives the save in memory

  SoundGridRow host;
  host.deviceIndex = 1;
  host.cells = {SoundCell{true, "n.wav"}, SoundCell{false, "w.wav"}, SoundCell{true, std::string(600, 'a')},
                SoundCell{true, ""}};
  SoundGridRow board;
  board.deviceIndex = 4;
  board.cells[2] = {true, "b.wav"};
  const auto dir = std::filesystem::temp_directory_path() / ("linko_sound_cfg_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "sound.cfg").string();
  std::string err;
  ASSERT_TRUE(SaveSoundTable(t, std::vector<SoundGridRow>{host, board}, path, &err)) << err;

  for (std::uint16_t i : {1, 2, 3}) {
    EXPECT_EQ(copyDeviceSoundSlot(t, i, 1)->path, "n.wav") << i;
    EXPECT_FALSE(copyDeviceSoundSlot(t, i, 2)->enabled) << i;
    EXPECT_EQ(copyDeviceSoundSlot(t, i, 3)->path.size(), 511u) << i;  // cut at 511
  }
  EXPECT_EQ(copyDeviceSoundSlot(t, 5, 3)->path, "b.wav");  // the type 11 board's block
  EXPECT_TRUE(copyDeviceSoundSlot(t, 2, 3)->pending);
  const auto bytes = common::readWholeFile(path);
  ASSERT_TRUE(bytes);
  ASSERT_EQ(bytes->size(), 5 * kSoundEntrySize);
  EXPECT_EQ((*bytes)[kSoundEntrySize + SoundEntry::kAlarmSlot], 0);  // pending written as 0
  EXPECT_EQ((*bytes)[SoundEntry::kNormSlot + 1], 1);

  // A file that cannot be written is reported and the old one stays.
  std::filesystem::create_directories(dir / "ro");
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  if (::geteuid() != 0) {
    EXPECT_FALSE(SaveSoundTable(t, std::vector<SoundGridRow>{host}, (dir / "ro" / "sound.cfg").string(), &err));
    EXPECT_FALSE(err.empty());
  }
  std::filesystem::permissions(dir / "ro", std::filesystem::perms::owner_all);
  EXPECT_FALSE(SaveSoundTable(t, std::vector<SoundGridRow>{host}, (dir / "missing" / "sub" / "sound.cfg").string(), &err));
  std::filesystem::remove_all(dir);

  DeviceTables none;
  EXPECT_TRUE(SaveSoundTable(none, std::vector<SoundGridRow>{host}, path, &err));  // nothing to save
  EXPECT_FALSE(common::fileExists(path));
}

}  // namespace
