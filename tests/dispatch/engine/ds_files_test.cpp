/*
 * Checks how the engine's settings and device list survive being written to disk and read back,
 * and what is kept when those files are missing, cut short or altered. The fixture gives each test
 * an empty directory and a small device table. The tests save or encode good bytes, change a byte
 * or the length, and load again, often into an object that still holds older values, so that a
 * load which fails to replace them shows up. The device list gets the same treatment with nodes
 * built by dsFilesNodes.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/file_util.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;
namespace fs = std::filesystem;

class DsFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps two test processes running at once out of each other's
    // files; remove_all then clears what a stopped run with the same id left behind.
    dir = (fs::temp_directory_path() / ("ds_files_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir);
    files = dsSettingsFilesIn(dir);
    // Slot 0 stays a blank record and the devices sit at the index of their node id, 1 to 3.
    // Devices 2 and 3 share name and address, so a lookup has two candidates.
    table.resize(4);
    for (int i = 1; i <= 3; ++i) {
      table[std::size_t(i)].node_id = std::uint16_t(i);
      table[std::size_t(i)].type_code = 16;
      table[std::size_t(i)].reported_address = {10, 20, 3, 6};
      table[std::size_t(i)].setName(i == 1 ? "OTHER" : "IB2-KB5");
    }
  }
  void TearDown() override { fs::remove_all(dir); }
  // Returns void because ASSERT_TRUE needs that; a failed write is recorded and leaves this
  // helper, while the calling test runs on.
  void write(const std::string& path, const std::vector<std::uint8_t>& b) {
    ASSERT_TRUE(common::writeFileAtomic(path, b));
  }
  // A file that cannot be read comes back as an empty vector, so check the size before indexing
  // where it may be missing.
  std::vector<std::uint8_t> read(const std::string& path) { return common::readWholeFile(path).value_or(std::vector<std::uint8_t>{}); }

  std::string dir;
  DsSettingsFiles files;
  std::vector<common::DeviceRecord> table;
};

TEST_F(DsFiles, NoFilesGiveTheDefaultsAndApplySetsTheGlobals) {
  DsSettings s;
  DsSettingsCreate(s, files, table);
  EXPECT_EQ(s.num_digits, 5);
  EXPECT_EQ(s.retries, 4);
  EXPECT_EQ(s.scan_tout_ms, 1500);
  EXPECT_EQ(s.scan_tout_inc_ms, 350);
  EXPECT_EQ(s.use_knet_tout, 1);
  EXPECT_EQ(s.codes_enabled, 0);
  EXPECT_EQ(s.code_prefix, 7);
  EXPECT_EQ(s.code_len, 2);
  EXPECT_STREQ(s.codes[0].data(), "80");
  EXPECT_STREQ(s.codes[6].data(), "86");
  EXPECT_EQ(s.rt_mode, 255);
  EXPECT_EQ(s.subs_rt_mode, 255);
  EXPECT_EQ(s.keep_carrier_s, 300);
  EXPECT_TRUE(s.queues.empty());
  EXPECT_FALSE(s.linked_device);
  EXPECT_EQ(DsSettingsLoadTrace(s, files), -1);
  DsSettingsLoadMultiCalls(s, files);
  EXPECT_TRUE(s.multicalls.empty());

  dstest::DsEnginePeer peer;
  DsNet engine(peer.ports());
  // A gate is set first, so the last check shows that Apply takes it away when the settings name
  // no linked device.
  engine.setGate(peer.gate);
  DsSettingsApply(s, files, table, engine);
  EXPECT_EQ(dsGlobals().retries, 4);
  EXPECT_EQ(dsGlobals().scan_tout_inc_ms, 350);
  EXPECT_FALSE(engine.gate());
}

TEST_F(DsFiles, LinkedDeviceSavesFourHundredFortySixBytesAndTheLastMatchWins) {
  DsSettings s;
  DsSettingsCreate(s, files, table);
  s.linked_device = table[2];
  DsSettingsSave(s, files);
  auto b = read(files.dsCfg);
  ASSERT_EQ(b.size(), kDsCfgLinkedSize);
  // With a device linked, the four bytes from offset 369 read 1. Without one the file has the
  // shorter kDsCfgSize and ends in four zero bytes.
  EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 369, b.begin() + 373), (std::vector<std::uint8_t>{1, 0, 0, 0}));
  EXPECT_EQ(read(files.queues).size(), 12u);
  DsSettings t;
  DsSettingsCreate(t, files, table);
  ASSERT_TRUE(t.linked_device);
  EXPECT_EQ(t.linked_device->node_id, 3);  // records 2 and 3 match: the later one

  s.linked_device.reset();
  DsSettingsSave(s, files);
  b = read(files.dsCfg);
  ASSERT_EQ(b.size(), kDsCfgSize);
  EXPECT_EQ(std::vector<std::uint8_t>(b.end() - 4, b.end()), (std::vector<std::uint8_t>{0, 0, 0, 0}));
  // A device no longer in the table: no linked device.
  s.linked_device = table[1];
  DsSettingsSave(s, files);
  // Only the name changes, and that is enough to lose the match. t still holds the device of the
  // load above, so this also shows that a load without a match clears it.
  table[1].setName("RENAMED");
  DsSettingsCreate(t, files, table);
  EXPECT_FALSE(t.linked_device);
}

TEST_F(DsFiles, ShortDsCfgKeepsTheDefaultsAfterItsEndAndDigitsAreHeld) {
  DsSettings s;
  DsSettingsCreate(s, files, table);
  s.num_digits = 9;
  s.retries = 7;
  s.code_prefix = 3;
  auto b = encodeDsCfg(s);
  // The cut leaves the digits and retries inside the file and the code prefix beyond it. The
  // default 7 comes back although s itself held 3, so DsSettingsCreate starts from the defaults
  // and not from the old contents of s.
  b.resize(132);
  write(files.dsCfg, b);
  DsSettingsCreate(s, files, table);
  EXPECT_EQ(s.num_digits, 9);
  EXPECT_EQ(s.retries, 7);
  EXPECT_EQ(s.code_prefix, 7);
  EXPECT_EQ(s.rt_mode, 255);
  EXPECT_FALSE(s.linked_device);
  b[0] = 40;  // beyond the digits a number holds
  write(files.dsCfg, b);
  DsSettingsCreate(s, files, table);
  EXPECT_EQ(s.num_digits, 11);
  // Retries of 0 and a keep-alive unit that would not fit a byte are held.
  EXPECT_EQ(dsClampRetries(0), 1);
  EXPECT_EQ(dsClampRetries(250), 100);
  // The first value is divided by the second, a divisor of 0 leaves it whole, and the result is
  // held to 1 to 255: 40 / 4 gives 10, 65535 / 1 gives 255 and 0 / 4 gives 1.
  EXPECT_EQ(dsTimeoutUnit(40, 0), 40);
  EXPECT_EQ(dsTimeoutUnit(40, 4), 10);
  EXPECT_EQ(dsTimeoutUnit(65535, 1), 255);
  EXPECT_EQ(dsTimeoutUnit(0, 4), 1);
}

TEST_F(DsFiles, QueuesTraceAndMultiCalls) {
  DsSettings s;
  DsSettingsCreate(s, files, table);
  ds_queue_config_t q;
  q.number = {0, 0, 0, 0, 0x10, 0x10};
  q.strategy = 1;
  q.max_wait_s = 120;
  q.agent_tout_s = 30;
  q.on_busy = 2;
  q.failover = {0, 0, 0, 0, 0x20, 0x20};
  q.call_kind = 3;
  q.agents = "10101,10102";
  s.queues = {q, ds_queue_config_t{}};
  DsSettingsSave(s, files);
  DsSettings t;
  DsSettingsCreate(t, files, table);
  EXPECT_EQ(t.queues, s.queues);  // the empty agent text included

  auto b = read(files.queues);
  b[4] = 7;  // the version is not checked
  b.resize(b.size() - 1);  // the last block cut short is not taken
  write(files.queues, b);
  DsSettingsCreate(t, files, table);
  EXPECT_EQ(t.queues.size(), 1u);
  // Byte 0 does count, unlike the version: one flipped bit there drops all queues, while the
  // settings from the separate ds.cfg still load.
  b[0] ^= 1;
  write(files.queues, b);
  DsSettingsCreate(t, files, table);
  EXPECT_TRUE(t.queues.empty());
  EXPECT_EQ(t.num_digits, 5);
  // A count far beyond the file.
  auto huge = encodeDsQueues({q});
  // Bytes 8 to 11 hold the number of blocks. The decoder must stop at the end of the data whatever
  // they claim, and keep the one whole block.
  huge[8] = huge[9] = huge[10] = huge[11] = 0xFF;
  std::vector<ds_queue_config_t> got;
  decodeDsQueues(huge, got);
  EXPECT_EQ(got.size(), 1u);
  // 12 header bytes, 24 fixed bytes of the block and 4 of text length: the length starts at offset
  // 36 and no text follows it.
  huge.resize(12 + 24 + 4);
  huge[36] = 0xFF;  // an agent text longer than the file
  got.clear();
  decodeDsQueues(huge, got);
  EXPECT_TRUE(got.empty());

  s.trace = {1, 2, 3, 4, 0x85, 0, 0, 0, 0, 3};
  DsSettingsSaveTrace(s, files);
  EXPECT_EQ(DsSettingsLoadTrace(t, files), 0);
  EXPECT_EQ(t.trace, s.trace);
  // A short trace is refused whole, and the ten bytes loaded before are zeroed.
  write(files.trace, {1, 2, 3});
  EXPECT_EQ(DsSettingsLoadTrace(t, files), -1);
  EXPECT_EQ(t.trace, (std::array<std::uint8_t, 10>{}));

  s.multicalls = {{{0, 0, 0, 0, 1, 2}, 1, 3}, {{0, 0, 0, 0, 3, 4}, 2, 16}};
  DsSettingsSaveMultiCalls(s, files);
  DsSettingsLoadMultiCalls(t, files);
  EXPECT_EQ(t.multicalls, s.multicalls);
  b = read(files.multicall);
  // Queues keep their whole blocks when the file is short; a multi-call list with too few entries
  // is dropped completely.
  b[0] = 3;  // three entries announced, two present
  write(files.multicall, b);
  DsSettingsLoadMultiCalls(t, files);
  EXPECT_TRUE(t.multicalls.empty());
  // Reset keeps the multi-calls and empties the queues.
  t.multicalls = s.multicalls;
  t.queues = s.queues;
  DsSettingsReset(t);
  EXPECT_EQ(t.multicalls.size(), 2u);
  EXPECT_TRUE(t.queues.empty());
}

// Node i gets a route length of i - 1 and i telephone sets, so the blocks differ in content and in
// length and a shifted read cannot pass unnoticed. The 2 in header byte 16 matches the two ports
// filled in.
DsNodeList dsFilesNodes(int count) {
  DsNodeList list;
  for (int i = 1; i <= count; ++i) {
    auto n = std::make_unique<DsNode>();
    n->record.node_id = std::uint16_t(i);
    n->record.route_len = std::uint16_t(i - 1);
    n->record.setName("N" + std::to_string(i));
    n->ds_header[0] = std::uint8_t(i);
    n->ds_header[16] = 2;
    n->ports[0] = {1, 0x3};
    n->ports[1] = {2, 0xF0};
    n->phone_count = std::uint8_t(i);
    for (int k = 0; k < i; ++k) n->phones[std::size_t(k)].bytes[5] = std::uint8_t(k + 1);
    list.push_back(std::move(n));
  }
  return list;
}

TEST_F(DsFiles, DevicesFileRoundTripAndRefusals) {
  const auto list = dsFilesNodes(3);
  const std::string path = dir + "/DSDevices.dat";
  ASSERT_EQ(dsnet_save_devices(path, list), 0);
  // The target starts with one node, so a load that appended would give four.
  DsNodeList back = dsFilesNodes(1);
  ASSERT_EQ(dsnet_load_devices(path, back), 0);
  ASSERT_EQ(back.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i]->record.nameText(), list[i]->record.nameText());
    EXPECT_EQ(back[i]->ds_header, list[i]->ds_header);
    EXPECT_EQ(back[i]->ports[1], list[i]->ports[1]);
    EXPECT_EQ(back[i]->phone_count, list[i]->phone_count);
    // phones[i] is the last set of this node, at the very end of its block.
    EXPECT_EQ(back[i]->phones[i], list[i]->phones[i]);
  }
  auto image = read(path);
  // A wrong magic leaves the list as it was.
  auto bad = image;
  bad[0] = 0xF2;
  DsNodeList kept = dsFilesNodes(2);
  EXPECT_EQ(decodeDsDevices(bad, kept), -1);
  EXPECT_EQ(kept.size(), 2u);
  // A file cut anywhere keeps the whole blocks before the cut.
  const std::size_t block1 = 10 + 23 + 4838 + 1 + 10 + 1 + 43;
  // block1 is 4926, the offset where node 2 starts. A cut at 4925 therefore keeps nothing, and one
  // at 4956 keeps node 1 alone.
  const std::pair<std::size_t, std::size_t> cuts[] = {
      {12, 0}, {block1 - 1, 0}, {block1, 1}, {block1 + 30, 1}, {image.size() - 1, 2}};
  for (const auto& [cut, whole] : cuts) {
    DsNodeList l;
    EXPECT_EQ(decodeDsDevices(std::span(image.data(), cut), l), -1) << cut;
    EXPECT_EQ(l.size(), whole) << cut;
  }
  // More than 120 sets, or a stored route longer than 64 bytes, ends the load like a short read.
  bad = image;
  // The set count stands just before the single 43-byte set, at 4926 - 44 = 4882.
  bad[block1 - 1 - 43] = 121;
  DsNodeList l;
  EXPECT_EQ(decodeDsDevices(bad, l), -1);
  EXPECT_TRUE(l.empty());
  bad = image;
  // Offset 41 is byte 8 of the first node's record, where its route length is stored.
  bad[10 + 23 + 8] = 65;
  EXPECT_EQ(decodeDsDevices(bad, l), -1);
  EXPECT_TRUE(l.empty());
  // No nodes: an empty list.
  ASSERT_EQ(dsnet_save_devices(path, {}), 0);
  // An empty list is a success that clears the three old nodes; a missing file is -1.
  EXPECT_EQ(dsnet_load_devices(path, back), 0);
  EXPECT_TRUE(back.empty());
  EXPECT_EQ(dsnet_load_devices(dir + "/none.dat", back), -1);
}

}  // namespace
