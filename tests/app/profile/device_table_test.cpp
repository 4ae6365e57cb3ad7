// Profile load (conf_nodes.cfg and its companions), DevTree.dtr, poll ring and device-table lookups.
#include "app/profile/device_table.h"
#include "app/profile/device_directory_binding.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "tools/lib/sample_profile_generator.h"
#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/host_seams.h"

using namespace app;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The files' contents for a sample network of n devices, held in memory so that each test can
// damage its own copy.
SampleProfileImages images(std::size_t n) { return buildSampleProfileImages(makeSampleNetwork(n)); }

// A null pointer stands for an absent file, which differs from a file that is present but empty.
// Only `conf` has no default; the tests name just the companions they are about.
ProfileLoadResult load(DeviceTables& t, const Bytes* conf, const Bytes* sound = nullptr, const Bytes* mask = nullptr,
                       const Bytes* raw = nullptr, const Bytes* desc = nullptr) {
  return LoadProfileConfigFromBytes(conf, sound, mask, raw, desc, t);
}

// The state after a refused load: even slot 0 is gone. A successful load of zero devices differs
// from it, since its DeviceTable still has that one slot.
void expectEmpty(const DeviceTables& t) {
  EXPECT_EQ(t.DeviceCount, 0);
  EXPECT_EQ(t.PollCount, 0);
  EXPECT_TRUE(t.DeviceTable.empty());
  EXPECT_TRUE(t.PollTable.empty());
  EXPECT_TRUE(t.SoundTable.empty());
  EXPECT_TRUE(t.AlarmMaskTable.empty());
}

// Builds the older root link file: a two-byte signature, then one 256-byte name per device with no
// count field. The signature can be replaced to produce a file that must be refused.
Bytes conDesc(const std::vector<std::string>& names, std::uint16_t magic = kConfNodesMagic) {
  common::ByteBuilder b;
  b.u16le(magic);
  for (const auto& n : names) b.fixedText(n, 256);
  return b.take();
}

}  // namespace

// Each case damages one spot of a good profile and expects the same outcome: not loaded, not
// reported as missing, the faulty file named in the message, and all tables empty.
TEST(ProfileConfigLoad, RefusedFilesEmptyAllFourTablesAndNameTheFault) {
  const SampleProfileImages good = images(3);
  struct Case {
    const char* why;
    Bytes conf;
    Bytes raw;
    bool useRaw;
    const char* fileInMessage;
  };
  // The header takes four bytes, signature and record count of two bytes each, so three bytes cut
  // the count in half.
  Bytes shortHeader(good.confNodes.begin(), good.confNodes.begin() + 3);
  Bytes badMagic = good.confNodes;
  badMagic[0] ^= 1;
  Bytes countBeyond = good.confNodes;
  common::storeU16Le(countBeyond.data() + 2, 4);  // four records announced, three present
  // One byte less leaves the count right but the last record incomplete.
  Bytes shortRecord(good.confNodes.begin(), good.confNodes.end() - 1);
  Bytes routeTooLong = good.confNodes;
  // Four header bytes, two whole records of 4838 bytes, then offset 8 in the third: 4 + 9676 + 8 =
  // 9688. Damaging the last record shows that the check reaches beyond the first one.
  common::storeU16Le(routeTooLong.data() + 4 + 4838 * 2 + 8, 65);  // third record's route_len
  Bytes tableTooWide = good.confNodes;
  tableTooWide[4 + 1107] = 17;
  // The count in raw_tree.dat has four bytes, unlike the two in conf_nodes.cfg, so three bytes are
  // too few here as well.
  Bytes rawShortCount(good.rawTree.begin(), good.rawTree.begin() + 3);
  Bytes rawCountBeyond = good.rawTree;
  // 0x10000000 is 268435456 records, and one takes 128 + 256 + 2 + 2 = 388 bytes. The count has to
  // be held against the data present before any memory is reserved for it.
  common::storeU32Le(rawCountBeyond.data(), 0x10000000);  // would be ~100 GB of records
  Bytes rawShortRecord(good.rawTree.begin(), good.rawTree.end() - 1);
  const std::vector<Case> cases = {
      {"header cut", shortHeader, {}, false, "conf_nodes.cfg"},
      {"wrong signature", badMagic, {}, false, "conf_nodes.cfg"},
      {"count beyond the data", countBeyond, {}, false, "conf_nodes.cfg"},
      {"last record short", shortRecord, {}, false, "conf_nodes.cfg"},
      {"route_len 65", routeTooLong, {}, false, "conf_nodes.cfg"},
      {"table_width 17", tableTooWide, {}, false, "conf_nodes.cfg"},
      {"raw_tree count cut", good.confNodes, rawShortCount, true, "raw_tree.dat"},
      {"raw_tree count beyond", good.confNodes, rawCountBeyond, true, "raw_tree.dat"},
      {"raw_tree record short", good.confNodes, rawShortRecord, true, "raw_tree.dat"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    DeviceTables t;
    t.allocate(5);  // a previous table must not survive a refused load
    // The raw tree goes in only for its own cases; the others pass null, so that their refusal can
    // only come from conf_nodes.cfg.
    const auto r = load(t, &c.conf, &good.sound, &good.alarmMask, c.useRaw ? &c.raw : nullptr);
    EXPECT_FALSE(r.loaded);
    // `missing` is kept for a file that could not be had at all; a damaged one must not set it.
    EXPECT_FALSE(r.missing);
    EXPECT_NE(r.message.find(c.fileInMessage), std::string::npos) << r.message;
    expectEmpty(t);
  }
}

// The older link file is optional, but once given it is held to the same standard: a wrong
// signature or fewer names than devices refuses the whole profile, although conf_nodes.cfg itself
// is good.
TEST(ProfileConfigLoad, OlderRootLinkFileIsCheckedToo) {
  const SampleProfileImages good = images(2);
  DeviceTables t;
  Bytes wrongMagic = conDesc({"A", "B"}, 0x1234);
  EXPECT_FALSE(load(t, &good.confNodes, nullptr, nullptr, nullptr, &wrongMagic).loaded);
  expectEmpty(t);
  // One name for two devices.
  Bytes tooFew = conDesc({"A"});
  const auto r = load(t, &good.confNodes, nullptr, nullptr, nullptr, &tooFew);
  EXPECT_FALSE(r.loaded);
  EXPECT_NE(r.message.find("conf_nodes_con_desc.cfg"), std::string::npos);
  expectEmpty(t);

  // There are no node ids in this file: the first name belongs to device 1, the second to device
  // 2.
  Bytes ok = conDesc({"Link A", "Link B"});
  ASSERT_TRUE(load(t, &good.confNodes, nullptr, nullptr, nullptr, &ok).loaded);
  EXPECT_EQ(t.rootLinkName(1), "Link A");
  EXPECT_EQ(t.rootLinkName(2), "Link B");
}

// The counterpart of a refused load: with no conf_nodes.cfg the tables stay as they were, here
// with the two allocated devices, and `missing` tells the caller which of the two happened.
TEST(ProfileConfigLoad, MissingConfNodesChangesNothingAndSaysSo) {
  DeviceTables t;
  t.allocate(2);
  const auto r = load(t, nullptr);
  EXPECT_FALSE(r.loaded);
  EXPECT_TRUE(r.missing);
  EXPECT_NE(r.message.find("conf_nodes.cfg"), std::string::npos);
  EXPECT_EQ(t.DeviceCount, 2);
}

// Shows what the loader tolerates: surplus bytes after the last record, and sound and mask files
// that end early. Whole entries are used, a partial one is dropped, and devices without an entry
// get defaults.
TEST(ProfileConfigLoad, AcceptsTrailingBytesShortCompanionsAndNoRawTree) {
  const SampleProfileImages good = images(4);
  Bytes conf = good.confNodes;
  conf.insert(conf.end(), {1, 2, 3});  // bytes after the last record
  Bytes shortSound(good.sound.begin(), good.sound.begin() + kSoundEntrySize + 100);  // one whole entry
  // Two whole entries and ten bytes of a third, which must not reach device 3.
  Bytes shortMask(good.alarmMask.begin(), good.alarmMask.begin() + kAlarmMaskEntrySize * 2 + 10);
  // A mask entry begins with the two-byte type code, so offset 2 is the first mask byte of device
  // 1.
  shortMask[2] = 0x00;  // device 1: first mask byte blocks everything

  DeviceTables t;
  const auto r = load(t, &conf, &shortSound, &shortMask, nullptr, nullptr);
  ASSERT_TRUE(r.loaded) << r.message;
  EXPECT_EQ(t.DeviceCount, 4);
  EXPECT_EQ(t.PollCount, 4);
  // Four devices plus the unused slot 0, which lets a device's number serve directly as its index.
  ASSERT_EQ(t.DeviceTable.size(), 5u);
  EXPECT_EQ(t.DeviceTable[0].node_id, 0);  // slot 0 stays empty
  EXPECT_EQ(t.DeviceTable[3].node_id, 3);
  // Sound: entry 1 read, the rest stay zero.
  EXPECT_EQ(t.SoundTable[1].bytes[SoundEntry::kAlarmSlot + 1], 1);
  // The file held 100 bytes of this entry, yet none of them may be taken over.
  EXPECT_EQ(t.SoundTable[2].bytes[SoundEntry::kAlarmSlot + 2], 0);
  // Mask: entries 1 and 2 from the file; 3 and 4 get their type and nothing blocked.
  EXPECT_EQ(t.AlarmMaskTable[1].mask[0], 0x00);
  EXPECT_EQ(t.AlarmMaskTable[2].type_code, t.DeviceTable[2].type_code);
  for (int i : {3, 4}) {
    EXPECT_EQ(t.AlarmMaskTable[std::size_t(i)].type_code, t.DeviceTable[std::size_t(i)].type_code);
    // 0xFF means nothing blocked. The high end of the mask is read here to show that the default
    // covers more than its first byte.
    EXPECT_EQ(t.AlarmMaskTable[std::size_t(i)].mask[63], 0xFF);
  }
  // No raw_tree.dat and no older file: no root links.
  for (int i = 1; i <= 4; ++i) EXPECT_TRUE(t.rootLinkName(i).empty());
}

TEST(ProfileConfigLoad, NoMaskFileMeansNothingBlockedAndCountZeroHoldsOnlySlotZero) {
  const SampleProfileImages good = images(2);
  DeviceTables t;
  ASSERT_TRUE(load(t, &good.confNodes).loaded);
  EXPECT_EQ(t.AlarmMaskTable[2].type_code, t.DeviceTable[2].type_code);
  EXPECT_EQ(t.AlarmMaskTable[2].mask[0], 0xFF);

  // Signature 0x7CEF in little-endian order, then a count of zero. It is loaded into the table
  // that still holds two devices, so the old records must go.
  Bytes zero = {0xEF, 0x7C, 0, 0};
  ASSERT_TRUE(load(t, &zero).loaded);
  EXPECT_EQ(t.DeviceCount, 0);
  EXPECT_EQ(t.DeviceTable.size(), 1u);
  // The path does not exist either, yet the answer is NoDevices and not NotOpened: an empty device
  // table is noticed before the file counts.
  EXPECT_EQ(LoadProfileTree("/nonexistent", "", t).status, TreeLoadStatus::NoDevices);
}

// The records come as node 3, then node 1, and node 2 is left out. Matching by position would give
// device 1 the link "Третий".
TEST(ProfileConfigLoad, RootLinksFollowNodeIdsNotRecordOrder) {
  // raw_tree.dat in another order than the table, with a device that no record names.
  const SampleProfileImages good = images(3);
  common::ByteBuilder raw;
  raw.u32le(2);
  for (auto [id, link] : {std::pair{3, "Третий"}, std::pair{1, "Первый"}}) {
    raw.fixedText("x", 128);
    // Link names are kept in CP1251 both in the file and in the table, so the test converts on the
    // way in and again when it reads them back.
    raw.fixedText(common::utf8ToCp1251(link), 256);
    raw.u16le(0);
    raw.u16le(std::uint16_t(id));
  }
  Bytes rawBytes = raw.take();
  DeviceTables t;
  std::vector<std::uint16_t> cached;
  ProfileLoadHooks hooks;
  // The hook receives the device's table index; nothing but the recording happens here, so no
  // cached file is needed.
  hooks.ztLoadCachedConfig = [&](std::uint16_t i) { cached.push_back(i); };
  ASSERT_TRUE(LoadProfileConfigFromBytes(&good.confNodes, nullptr, nullptr, &rawBytes, nullptr, t, hooks).loaded);
  EXPECT_EQ(common::cp1251ToUtf8(t.rootLinkName(1)), "Первый");
  EXPECT_TRUE(t.rootLinkName(2).empty());
  EXPECT_EQ(common::cp1251ToUtf8(t.rootLinkName(3)), "Третий");
  EXPECT_TRUE(cached.empty());  // no site controller among the first three sample devices
}

// With 20 sample devices exactly one has type code 18, and the hook must be called once, with that
// device's index.
TEST(ProfileConfigLoad, SiteControllersGetTheirCachedConfigurationHook) {
  const SampleProfileImages good = images(20);
  DeviceTables t;
  std::vector<std::uint16_t> cached;
  ProfileLoadHooks hooks;
  hooks.ztLoadCachedConfig = [&](std::uint16_t i) { cached.push_back(i); };
  ASSERT_TRUE(LoadProfileConfigFromBytes(&good.confNodes, nullptr, nullptr, nullptr, nullptr, t, hooks).loaded);
  ASSERT_EQ(cached.size(), 1u);
  EXPECT_EQ(t.DeviceTable[cached[0]].type_code, 18);
}

TEST(ProfileConfigLoad, FilesOnDiskLoadThroughTheFolderPaths) {
  // The process id in the name keeps test runs going on at the same time out of each other's
  // folder.
  const auto dir = std::filesystem::temp_directory_path() / ("h2_profile_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  const SampleNetwork net = makeSampleNetwork(30);
  ASSERT_TRUE(writeSampleProfile(net, dir.string()));
  DeviceTables t;
  const auto r = LoadProfileConfig(profileConfigFilesIn(dir.string()), t);
  ASSERT_TRUE(r.loaded) << r.message;
  EXPECT_EQ(t.DeviceCount, 30);
  // The expected name is UTF-8 while the table holds CP1251, hence the conversion.
  EXPECT_EQ(common::cp1251ToUtf8(t.rootLinkName(1)), net.links[0]);
  const auto tr = LoadProfileTree((dir / "DevTree.dtr").string(), (dir / "pr_info.txt").string(), t);
  ASSERT_EQ(tr.status, TreeLoadStatus::Loaded);
  EXPECT_EQ(tr.profileName, "Пример сети");
  EXPECT_EQ(t.PollingStarted, 1);
  // itemNodeIds has a zero for each tree line that is no device, so counting the others must give
  // all 30 devices.
  std::size_t linked = 0;
  for (auto id : tr.itemNodeIds) linked += id != 0;
  EXPECT_EQ(linked, 30u);

  // The same file cut inside its last record: refused with the file's path, tables emptied.
  const std::string conf = (dir / "conf_nodes.cfg").string();
  auto bytes = common::readWholeFile(conf);
  ASSERT_TRUE(bytes.has_value());
  // Ten bytes fewer cut the last record. A load from disk names the full path in its message, not
  // just the file name.
  bytes->resize(bytes->size() - 10);
  ASSERT_TRUE(common::writeFileAtomic(conf, *bytes));
  const auto bad = LoadProfileConfig(profileConfigFilesIn(dir.string()), t);
  EXPECT_FALSE(bad.loaded);
  EXPECT_NE(bad.message.find(conf), std::string::npos) << bad.message;
  expectEmpty(t);
  // A folder where the file should be does not open.
  std::filesystem::remove(conf);
  // A directory in the file's place counts as missing, not as damaged.
  std::filesystem::create_directory(conf);
  EXPECT_TRUE(LoadProfileConfig(profileConfigFilesIn(dir.string()), t).missing);
  std::filesystem::remove_all(dir);
}

// ---- DevTree.dtr and the poll ring ----

// The device table as the send path's directory: its key check (run on every send) holds for the keys as they
// are and fails for a changed node address or IP and for a record too few or too many.
TEST(DeviceTableDirectory, KeyCheckSeesEveryChangedKey) {
  // These are the program-wide tables, so their contents are swapped out here and swapped back at
  // the end. Checks in between use EXPECT, because a failing ASSERT would return at once and skip
  // the restoring.
  DeviceTables& g = deviceTables();
  std::vector<DeviceRecord> savedTable;
  std::uint16_t savedCount = 0;
  std::swap(g.DeviceTable, savedTable);
  std::swap(g.DeviceCount, savedCount);
  // Three devices need four slots, as slot 0 is never one.
  g.DeviceTable.resize(4);
  g.DeviceCount = 3;
  std::vector<net::DeviceKeys> keys;
  for (std::uint8_t i = 1; i <= 3; ++i) {
    g.DeviceTable[i].net_address = {1, 1, 0, i};
    g.DeviceTable[i].ip = {10, 0, 0, i};
    // The key list has no empty first slot: keys[0] belongs to device 1, so k[1] in the cases
    // below is device 2.
    keys.push_back({g.DeviceTable[i].net_address, g.DeviceTable[i].ip});
  }
  const net::DeviceDirectory& dir = deviceTableDirectory();
  EXPECT_TRUE(dir.keysAre(keys));
  struct Case {
    const char* what;
    std::function<void(std::vector<net::DeviceKeys>&)> change;
  } cases[] = {{"node address", [](auto& k) { k[1].node[3] = 9; }},
               {"IP", [](auto& k) { k[2].ip[0] = 11; }},
               {"a record too few", [](auto& k) { k.pop_back(); }},
               {"a record too many", [](auto& k) { k.push_back({}); }}};
  for (const Case& c : cases) {
    // A fresh copy for each case, so that one change cannot hide behind an earlier one.
    auto changed = keys;
    c.change(changed);
    EXPECT_FALSE(dir.keysAre(changed)) << c.what;
  }
  std::swap(g.DeviceTable, savedTable);
  std::swap(g.DeviceCount, savedCount);
}

// Depth is the number of leading tabs or spaces, and a line may be at most one level deeper than
// the one before it. Blank lines are left out, so six input lines give five entries, and a bare LF
// ends a line as well as CRLF does.
TEST(DevTreeFile, ParsesLevelsAndRefusesAJumpOfTwo) {
  const std::string text = "Site\r\n\tNode\r\n\t\tDev A\r\n  Dev B\r\n\r\nOther\n";
  auto p = parseDevTree(std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
  ASSERT_TRUE(p.ok);
  ASSERT_EQ(p.lines.size(), 5u);
  EXPECT_EQ(p.lines[2].depth, 2);
  EXPECT_EQ(p.lines[3].depth, 2);  // each leading space is one level as well
  EXPECT_EQ(p.lines[3].text, "Dev B");
  EXPECT_EQ(p.lines[4].depth, 0);
  EXPECT_EQ(writeDevTree({{0, "a"}, {1, "b"}}), "a\r\n\tb\r\n");

  // From depth 0 straight to depth 2, with no line at depth 1 to hang it on.
  const std::string bad = "Site\r\n\t\tToo deep\r\n";
  auto q = parseDevTree(std::span(reinterpret_cast<const std::uint8_t*>(bad.data()), bad.size()));
  EXPECT_FALSE(q.ok);
  EXPECT_NE(q.message.find("2"), std::string::npos);
  // The first line has no parent, so it must stand at depth 0. The 4 below is the length of this
  // text: tab, x, CR and LF.
  const std::string firstIndented = "\tx\r\n";
  EXPECT_FALSE(parseDevTree(std::span(reinterpret_cast<const std::uint8_t*>(firstIndented.data()), 4)).ok);
}

// Five devices cover the cases of tree_index against a tree of four items (0 to 3). Devices 2, 3
// and 5 get items, device 1 has index 0 and device 4 points past the end; of the three, only 2 and
// 3 are polled.
TEST(DevTreeFile, OnlyPositiveTreeIndicesWithinTheTreeLinkItemsAndJoinTheRing) {
  DeviceTables t;
  t.allocate(5);
  // Indexed by device number, so the leading 0 is only a filler for slot 0.
  const std::int32_t idx[] = {0, 0, 2, 1, 99, 3};  // device 1: index 0 (first line is never a device)
  for (int i = 1; i <= 5; ++i) {
    t.DeviceTable[std::size_t(i)].node_id = std::uint16_t(10 + i);
    t.DeviceTable[std::size_t(i)].tree_index = idx[i];
  }
  t.DeviceTable[5].block_member = 0x80;  // whole byte nonzero: keeps its item, not polled
  const auto ids = linkTreeItems(t, 4);
  // The result is indexed by tree item: item 1 is device 3 (id 13), item 2 is device 2 (id 12),
  // item 3 is device 5 (id 15), and item 0 stays 0.
  EXPECT_EQ(ids, (std::vector<std::uint16_t>{0, 13, 12, 15}));
  EXPECT_EQ(t.buildPollRing(4), 2u);
  // The ring follows device numbers, not places in the tree: device 2 comes first although device
  // 3 stands above it. The last one points back to the first.
  EXPECT_EQ(t.PollCursor, 2u);
  EXPECT_EQ(t.FirstPollIndex, 2u);
  EXPECT_EQ(t.DeviceTable[2].poll_next, 3u);
  EXPECT_EQ(t.DeviceTable[3].poll_next, 2u);
  // poll_next 0 marks a device outside the ring, which is unambiguous because slot 0 is never
  // polled.
  EXPECT_EQ(t.DeviceTable[4].poll_next, 0u);  // tree_index past the last item: ignored
  EXPECT_EQ(t.DeviceTable[5].poll_next, 0u);
}

TEST(DevTreeFile, RingOfOnePointsToItselfAndEmptyTreeIsReported) {
  DeviceTables t;
  t.allocate(1);
  t.DeviceTable[1].tree_index = 1;
  // Two items, of which only item 1 can be a device.
  EXPECT_EQ(t.buildPollRing(2), 1u);
  EXPECT_EQ(t.DeviceTable[1].poll_next, 1u);
  EXPECT_EQ(t.PollCursor, 1u);

  const auto dir = std::filesystem::temp_directory_path() / ("h2_tree_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string empty = (dir / "DevTree.dtr").string();
  ASSERT_TRUE(common::writeFileAtomic(empty, std::string()));
  // The table has one device here; without it the answer would be NoDevices, whatever the file
  // holds.
  EXPECT_EQ(LoadProfileTree(empty, "", t).status, TreeLoadStatus::Empty);
  EXPECT_EQ(LoadProfileTree((dir / "missing.dtr").string(), "", t).status, TreeLoadStatus::NotOpened);
  ASSERT_TRUE(common::writeFileAtomic((dir / "pr_info.txt").string(), std::string("Сеть\r\nlater")));
  // Only the first line counts as the name, without its line end.
  EXPECT_EQ(readProfileName((dir / "pr_info.txt").string()).value_or(""), "Сеть");
  std::filesystem::remove_all(dir);
}

// ---- lookups ----

TEST(DeviceLookups, LowestIndexWinsAndAbsentGivesZero) {
  DeviceTables t;
  EXPECT_EQ(t.FindDeviceIndexByAddress2({1, 2, 3, 4}), 0);  // no table at all
  EXPECT_EQ(t.FindDeviceById(1), nullptr);
  t.allocate(3);
  for (int i = 1; i <= 3; ++i) t.DeviceTable[std::size_t(i)].node_id = std::uint16_t(100 + i);
  // The same address on two devices: the lookups must settle on 2, the lower index.
  t.DeviceTable[2].net_address = {1, 2, 3, 4};
  t.DeviceTable[3].net_address = {1, 2, 3, 4};
  t.DeviceTable[3].ip = {10, 0, 0, 1};
  EXPECT_EQ(t.FindDeviceIndexByAddress({1, 2, 3, 4}), 2);
  EXPECT_EQ(t.FindDeviceIndexByAddress2({1, 2, 3, 4}), 2);
  EXPECT_EQ(t.FindDeviceIndexByAddress({4, 3, 2, 1}), 0);
  // Device 1 kept the zero address from allocate(). Slot 0 is zero as well, so a search starting
  // there would wrongly answer 0.
  EXPECT_EQ(t.FindDeviceIndexByAddress({0, 0, 0, 0}), 1);  // zero address of device 1, never slot 0
  EXPECT_EQ(t.FindDeviceIndexById(103), 3);
  // The empty slot 0 has id 0, but finding it must look the same as finding nothing.
  EXPECT_EQ(t.FindDeviceIndexById(0), 0);  // slot 0 is never a device
  EXPECT_EQ(t.FindDeviceIndexById(999), 0);
  // The pointer leads into the table itself and is not a copy, so it holds only as long as the
  // table is not reallocated.
  EXPECT_EQ(t.FindDeviceById(102), &t.DeviceTable[2]);
  EXPECT_EQ(t.FindDeviceIndexByIp({10, 0, 0, 1}), 3);
  EXPECT_EQ(t.FindDeviceIndexByIp({10, 0, 0, 2}), 0);
  t.clear();
  EXPECT_EQ(t.FindDeviceIndexByAddress({1, 2, 3, 4}), 0);
}

// ---- corrupted inputs: never a crash, and either a whole load or empty tables ----

TEST(ProfileConfigLoad, TruncatedAndCorruptedFilesNeverHalfLoad) {
  const SampleProfileImages good = images(3);
  // A fixed seed makes every run use the same damage, so a failure can be repeated.
  std::uint32_t seed = 12345;
  // The low bits of such a generator repeat quickly, so the lowest eight are dropped.
  auto rnd = [&] { seed = seed * 1103515245u + 12345u; return seed >> 8; };
  auto check = [&](const Bytes& conf, const Bytes* raw, const Bytes* sound, const Bytes* mask) {
    DeviceTables t;
    const auto r = load(t, &conf, sound, mask, raw);
    if (r.loaded) {
      // One slot per device plus slot 0; the other tables are indexed by the same number and must
      // be as long.
      EXPECT_EQ(t.DeviceTable.size(), std::size_t(t.DeviceCount) + 1);
      EXPECT_EQ(t.AlarmMaskTable.size(), t.DeviceTable.size());
      EXPECT_EQ(t.RootLinkNames.size(), t.DeviceTable.size());
    } else {
      EXPECT_FALSE(r.message.empty());
      EXPECT_TRUE(t.DeviceTable.empty());
    }
  };
  // Steps of 97 bytes put the cuts at ever different places within the 4838-byte records, besides
  // the empty file at n = 0.
  for (std::size_t n = 0; n <= good.confNodes.size(); n += 97)
    check(Bytes(good.confNodes.begin(), good.confNodes.begin() + std::ptrdiff_t(n)), nullptr, nullptr, nullptr);
  for (std::size_t n = 0; n <= good.rawTree.size(); n += 31) {
    Bytes raw(good.rawTree.begin(), good.rawTree.begin() + std::ptrdiff_t(n));
    // The companions are cut at other rates than the raw tree: at n = 31 the sound file has 155
    // bytes and the mask 7. min() holds the length at the file's own size once the product exceeds
    // it.
    Bytes sound(good.sound.begin(), good.sound.begin() + std::ptrdiff_t(std::min(n * 5, good.sound.size())));
    Bytes mask(good.alarmMask.begin(), good.alarmMask.begin() + std::ptrdiff_t(std::min(n / 4, good.alarmMask.size())));
    check(good.confNodes, &raw, &sound, &mask);
  }
  for (int k = 0; k < 300; ++k) {
    Bytes conf = good.confNodes, raw = good.rawTree;
    for (int f = 0; f < 4; ++f) {
      // One random bit of one random byte. Four rounds damage up to four places in each file,
      // fewer if the same bit is hit twice.
      conf[rnd() % conf.size()] ^= std::uint8_t(1u << (rnd() % 8));
      raw[rnd() % raw.size()] ^= std::uint8_t(1u << (rnd() % 8));
    }
    // Random flips seldom reach the two count bytes among thousands, so every tenth round
    // overwrites one of them, offset 2 (low) or 3 (high). A nonzero high byte announces at least
    // 256 records where three are present.
    if (k % 10 == 0) conf[2 + rnd() % 2] = std::uint8_t(rnd());  // the count itself
    check(conf, &raw, nullptr, nullptr);
  }
}
