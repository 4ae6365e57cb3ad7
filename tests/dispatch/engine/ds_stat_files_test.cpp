// The statistics files: stat.dss written and read back (and refused when its counts lie), the archive's ustar
// entries, and the devices' DS log files of every kind with either magic, whole, cut short and with lying heads.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "common/file_util.h"
#include "dispatch/engine/ds_log_file.h"
#include "dispatch/engine/ds_stat_dump.h"
#include "dispatch/engine/ds_stats_ops.h"
#include "dispatch/engine/ds_tar.h"

namespace {

using namespace dispatch::engine;
namespace fs = std::filesystem;

// Two nodes as a collection leaves them: counters, history, states and routes.
DsNodeList dssfNetwork() {
  DsNodeList list;
  // The ids also set the sizes below: node 1 gets 2 sets and 1 route, node 2 gets 4 sets and 2
  // routes, so a reader that mixes up the two nodes is caught.
  for (std::uint16_t id : {1, 2}) {
    auto n = std::make_unique<DsNode>();
    n->record.node_id = id;
    n->record.type_code = 35;
    n->record.setName(id == 1 ? "IB2-KB5" : "IB2-YQ326");
    // Bytes 17 and 18 hold the DS version low byte first: 0x14 and 0x03 must come back from
    // dsVersion() as 0x0314.
    n->ds_header[17] = 0x14;
    n->ds_header[18] = 0x03;
    n->phone_count = std::uint8_t(2 * id);
    n->phones[0].bytes[5] = 0x12;
    n->ports[1] = {2, 0x3};
    n->records[3][1] = 2;
    n->records[3][23] = 0x55;
    n->record_count = 4;
    n->stats_request = 0x023D;
    n->ts_items[2][1] = 9;
    n->ts_item_count = 3;
    n->channel_counters[33] = 1;
    n->link_counters[0] = 2;
    n->cache_counters[11] = 3;
    n->open_times[7] = 4;
    // Item 254 is the last one that the count of 255 on the next line covers, so the far end of
    // this area takes part in the round trip.
    n->port_items[254][111] = 5;
    n->port_item_count = 255;
    n->event_number[5] = 6;
    // State records must agree with the number of sets or be absent. Node 1 has phone_count 2 and
    // two records; node 2 has phone_count 4 and none, which the reader accepts too.
    if (id == 1) n->state_records.assign(2 * kDsStateRecordSize, 0x5A);
    for (int r = 0; r < id; ++r) n->routes.push_back({std::uint8_t(r), 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13});
    list.push_back(std::move(n));
  }
  return list;
}

TEST(DsStatDump, RoundTripKeepsEveryArea) {
  const DsNodeList list = dssfNetwork();
  const auto image = encodeDsStatDump(list, 1, 0);
  // Each node takes a fixed part of 46380 bytes, a 4-byte state count, 4800 bytes of history (200
  // records of 24) and a 4-byte route count. On top come node 1's two state records of 51 bytes
  // and the 1 + 2 routes of 14 bytes.
  ASSERT_EQ(image.size(), kDsStatHeadSize + 2 * (46380 + 4 + 4800 + 4) + 2 * 51 + 3 * 14);
  EXPECT_EQ(image[0], 0xF1);
  EXPECT_EQ(image[1], 0xF1);
  EXPECT_EQ(image[4], 1);
  EXPECT_EQ(image[8], 1);
  EXPECT_EQ(image[10], 1);
  // Fields at their stored offsets: the node id and the history count of the first node.
  EXPECT_EQ(image[kDsStatHeadSize + 4 + 4], 1);
  EXPECT_EQ(image[kDsStatHeadSize + dsnode::kRecordCount], 4);
  DsNodeList back;
  ASSERT_EQ(decodeDsStatDump(image, back), DsStatLoad::Ok);
  ASSERT_EQ(back.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const DsNode &a = *list[i], &b = *back[i];
    EXPECT_EQ(b.record.nameText(), a.record.nameText());
    EXPECT_EQ(b.dsVersion(), 0x0314);
    EXPECT_EQ(b.phone_count, a.phone_count);
    EXPECT_EQ(b.phones[0], a.phones[0]);
    EXPECT_EQ(b.ports[1], a.ports[1]);
    EXPECT_EQ(b.records, a.records);
    EXPECT_EQ(b.record_count, a.record_count);
    EXPECT_EQ(b.stats_request, a.stats_request);
    EXPECT_EQ(b.ts_items, a.ts_items);
    EXPECT_EQ(b.ts_item_count, a.ts_item_count);
    EXPECT_EQ(b.channel_counters, a.channel_counters);
    EXPECT_EQ(b.link_counters, a.link_counters);
    EXPECT_EQ(b.cache_counters, a.cache_counters);
    EXPECT_EQ(b.open_times, a.open_times);
    EXPECT_EQ(b.port_items, a.port_items);
    EXPECT_EQ(b.port_item_count, a.port_item_count);
    EXPECT_EQ(b.event_number, a.event_number);
    EXPECT_EQ(b.state_records, a.state_records);
    EXPECT_EQ(b.routes, a.routes);
    // Neither field is set in the source nodes, so this checks that reading does not make up
    // events or a command.
    EXPECT_TRUE(b.events.empty());
    EXPECT_FALSE(b.pending_command);
  }
  // The same bytes again from what was read.
  EXPECT_EQ(encodeDsStatDump(back, 1, 0), image);
}

TEST(DsStatDump, LyingCountsAndCutFilesFailWithoutANode) {
  const DsNodeList list = dssfNetwork();
  const auto image = encodeDsStatDump(list, 1, 0);
  // The state count follows the fixed part of a node directly. After it come the states, the
  // history, the route count and the routes, and the offsets in the cases are built in that order.
  const std::size_t node1 = kDsStatHeadSize, states = node1 + 46380;
  // Writes a 32-bit count low byte first, as the dump stores it.
  const auto at32 = [](std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + std::size_t(i)] = std::uint8_t(v >> (8 * i));
  };
  struct Case {
    const char* what;
    std::function<void(std::vector<std::uint8_t>&)> change;
    DsStatLoad result;
  };
  // Each case damages a fresh copy of the good image in one place. The route count of node 1 sits
  // behind its two states and the history, hence 4 + 2 * 51 + 4800. Dropping the last byte of the
  // image leaves node 2's second route with 13 of its 14 bytes.
  const Case cases[] = {
      {"state count other than the sets", [&](auto& b) { at32(b, states, 1); }, DsStatLoad::Failed},
      {"state count past the file", [&](auto& b) { at32(b, states, 0xFFFFFFFF); }, DsStatLoad::Failed},
      {"set count above 120", [&](auto& b) { b[node1 + dsnode::kPhoneCount] = 121; }, DsStatLoad::Failed},
      {"route count past the file",
       [&](auto& b) { at32(b, states + 4 + 2 * 51 + 4800, 0x20000000); }, DsStatLoad::Failed},
      {"cut in the history", [&](auto& b) { b.resize(states + 4 + 102 + 100); }, DsStatLoad::Failed},
      {"cut in the second route list", [&](auto& b) { b.pop_back(); }, DsStatLoad::Failed},
      {"wrong magic", [&](auto& b) { b[0] = 0xF2; }, DsStatLoad::BadMagic},
      {"head cut short", [&](auto& b) { b.resize(10); }, DsStatLoad::BadMagic},
  };
  for (const Case& c : cases) {
    auto bytes = image;
    c.change(bytes);
    // The target list starts with one node so that the two kinds of refusal can be told apart:
    // BadMagic leaves the caller's list as it was (1 node), while Failed empties it (0 nodes),
    // even when node 1 was sound and the damage lies in node 2.
    DsNodeList out = dssfNetwork();
    out.pop_back();
    EXPECT_EQ(decodeDsStatDump(bytes, out), c.result) << c.what;
    EXPECT_EQ(out.size(), c.result == DsStatLoad::BadMagic ? 1u : 0u) << c.what;
  }
  // A history count past the area is held to 200; a trailing piece shorter than a node ends the file.
  auto bytes = image;
  at32(bytes, node1 + dsnode::kRecordCount, 5000);
  // 100 extra bytes are far fewer than the 46380 of a node's fixed part, so they must not be taken
  // for a third node or for an error.
  bytes.resize(bytes.size() + 100, 0);
  DsNodeList out;
  ASSERT_EQ(decodeDsStatDump(bytes, out), DsStatLoad::Ok);
  EXPECT_EQ(out[0]->record_count, 200u);
}

class DsStatFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files; a leftover folder of the same name is removed before use.
    dir = (fs::temp_directory_path() / ("ds_stat_files_" + std::to_string(::getpid()))).string();
    fs::remove_all(dir);
    fs::create_directories(dir + "/dsstat_tmp/1_IB2/log/ds");
  }
  void TearDown() override { fs::remove_all(dir); }
  // The folder of rel must exist already, since ofstream creates files but no folders. The
  // temporary stream is closed at the end of the statement, so the text is on disk when put
  // returns.
  void put(const std::string& rel, const std::string& text) { std::ofstream(dir + "/" + rel, std::ios::binary) << text; }
  // A file that can't be read gives an empty vector, so callers assert the size before they index
  // into it.
  std::vector<std::uint8_t> read(const std::string& path) {
    return common::readWholeFile(path).value_or(std::vector<std::uint8_t>{});
  }
  std::string dir;
};

// Takes n bytes with any NULs among them, so a field's terminator can be compared as well. The
// range isn't checked: at + n must lie inside b.
std::string dssfField(const std::vector<std::uint8_t>& b, std::size_t at, std::size_t n) {
  return std::string(reinterpret_cast<const char*>(b.data() + at), n);
}

TEST_F(DsStatFiles, ArchiveEntriesWithChecksumPaddingAndAppending) {
  put("dsstat_tmp/stat.dss", std::string(600, 'a'));
  put("dsstat_tmp/1_IB2/log/ds/trace1.log", "xyz");
  put("dsstat_tmp/.hidden", "no");
  const std::string tar = dir + "/out.dss";
  ASSERT_EQ(TarAppendEntry(tar, dir, "dsstat_tmp\\stat.dss"), 0);
  auto b = read(tar);
  // One 512-byte header, then 600 bytes of data filled up to two blocks (1024). No closing zero
  // blocks are written, which lets the next entry start right at the end of the file.
  ASSERT_EQ(b.size(), 512u + 1024u);
  EXPECT_EQ(dssfField(b, 0, 20), std::string("dsstat_tmp\\stat.dss") + '\0');
  EXPECT_EQ(dssfField(b, 100, 8), std::string("0000777") + '\0');
  // Sizes are eleven octal digits and a NUL: 600 is 1 * 512 + 1 * 64 + 3 * 8, so 1130.
  EXPECT_EQ(dssfField(b, 124, 12), std::string("00000001130") + '\0');
  EXPECT_EQ(b[156], '0');
  EXPECT_EQ(dssfField(b, 257, 8), std::string("ustar  ") + '\0');
  EXPECT_EQ(b[155], 0);
  // The checksum: every header byte, the field itself as eight blanks.
  unsigned sum = 0;
  for (std::size_t i = 0; i < 512; ++i) sum += (i >= 148 && i < 156) ? 32u : b[i];
  // The stored sum is octal text; stoul stops at the first character that is not an octal digit.
  EXPECT_EQ(std::stoul(dssfField(b, 148, 7), nullptr, 8), sum);
  // The header already carries its checksum here, so TarChecksum must count that field as blanks
  // by itself to reach the same sum.
  EXPECT_EQ(TarChecksum(std::span<const std::uint8_t, 512>(b.data(), 512)), sum);
  EXPECT_EQ(b[512 + 599], 'a');
  EXPECT_EQ(b[512 + 600], 0);  // padding
  EXPECT_EQ(b.back(), 0);
  // A second entry follows the first; a folder walk adds every file below it, skipping dot names.
  ASSERT_EQ(TarAppendFolder(tar, dir, "dsstat_tmp", true), 0);
  b = read(tar);
  // The old entry of 1536 bytes stays. The walk adds trace1.log (512 + 512) at 1536 and stat.dss
  // (512 + 1024) at 2560; folders get no entry of their own, and .hidden adds nothing.
  ASSERT_EQ(b.size(), 1536u + 1536u + 1024u);
  EXPECT_EQ(dssfField(b, 1536, 40),
            std::string("dsstat_tmp\\1_IB2\\log\\ds\\trace1.log") + std::string(6, '\0'));
  EXPECT_EQ(dssfField(b, 1536 + 124, 11), "00000000003");
  EXPECT_EQ(dssfField(b, 2048, 3), "xyz");
  EXPECT_EQ(dssfField(b, 2560, 20), std::string("dsstat_tmp\\stat.dss") + '\0');
  EXPECT_EQ(TarAppendEntry(tar, dir, "dsstat_tmp\\missing"), -1);
  EXPECT_EQ(TarAppendFolder(tar, dir, "nothing", true), -1);
  // A long name is cut at 99 characters.
  std::array<std::uint8_t, 512> h{};
  // The leading slash is dropped before the cut, so the field holds 99 times 'n' and a NUL. The
  // last argument asks for a folder entry, which has type '5'.
  TarMakeHeader(h, "/" + std::string(150, 'n'), 0, 0, true);
  EXPECT_EQ(dssfField({h.begin(), h.end()}, 0, 100), std::string(99, 'n') + '\0');
  EXPECT_EQ(h[156], '5');
}

// A log file head: magic, kind, type 35, software 1.2 (low byte 1), address, DS 3.20, time, digits, size.
std::vector<std::uint8_t> dssfLog(std::uint8_t kind, bool otherMagic, std::uint8_t digits = 5, std::uint8_t size = 20) {
  std::vector<std::uint8_t> b = otherMagic ? std::vector<std::uint8_t>{1, 2, 3, 4} : std::vector<std::uint8_t>{4, 3, 2, 1};
  const std::uint32_t t = 1600000000;
  // These 20 bytes follow the 4 of the magic, which puts digits at offset 22 and size at 23, where
  // other tests overwrite them. Address, DS version and time have their high byte first.
  const std::uint8_t rest[] = {kind, 0, 0, 35, 0x02, 0x01, 0, 0, 10, 20, 3, 6, 0x03, 0x14,
                               std::uint8_t(t >> 24), std::uint8_t(t >> 16), std::uint8_t(t >> 8), std::uint8_t(t),
                               digits, size};
  b.insert(b.end(), rest, rest + sizeof rest);
  std::string name = "IB2-KB5";
  // The name field has a fixed 64 bytes, which makes the whole head 4 + 20 + 64 = 88 bytes long.
  name.resize(64, '\0');
  b.insert(b.end(), name.begin(), name.end());
  return b;
}

TEST_F(DsStatFiles, LogFilesOfEveryKindWithEitherMagic) {
  setenv("TZ", "UTC", 1);
  tzset();
  for (bool other : {false, true}) {
    // Trace: two records, the first empty.
    auto trace = dssfLog(1, other);
    // The record count is 16 bits, low byte first, and follows the head: 2, 0 means two records.
    trace.push_back(2);
    trace.push_back(0);
    std::vector<std::uint8_t> rec(20, 0);
    trace.insert(trace.end(), rec.begin(), rec.end());
    // 255 means that no interval is shown; kind 6 with sub 4 is the DTMF reload text. The time
    // stays 0, hence 01.01.1970 in the line.
    rec[5] = 255;
    rec[6] = 6;
    rec[7] = 4;
    trace.insert(trace.end(), rec.begin(), rec.end());
    DsLines out;
    DsStatView view;
    ASSERT_EQ(DsLogFileShow(out, trace, view), 0);
    ASSERT_EQ(out.size(), 9u);
    EXPECT_EQ(out[0], "===========");
    EXPECT_EQ(out[1], "Файл трассировки:");
    EXPECT_EQ(out[2], "13.09.2020 12:26:40");
    EXPECT_EQ(out[3].rfind("Устройство: ", 0), 0u);
    EXPECT_NE(out[3].find("[ IB2-KB5  ] v1.2"), std::string::npos) << out[3];
    EXPECT_EQ(out[4], "ip: 10.20.3.6");
    EXPECT_EQ(out[5], "Версия ДС: 3.20");
    EXPECT_EQ(out[6], "number_len: 5; rsize: 20");
    EXPECT_EQ(out[7], "===========");
    EXPECT_EQ(out[8], "01.01.1970 00:00:00      |  000: <000> DTMF reload  - ");
    EXPECT_TRUE(view.history);
    EXPECT_EQ(view.mode, 7);
  }
  // Snapshot: two ports, one set, one channel.
  auto snap = dssfLog(2, true);
  // Four 16-bit counts, low byte first; the last three are the ports, sets and channels of the
  // summary line.
  const std::uint8_t counts[] = {0, 0, 2, 0, 1, 0, 1, 0};
  snap.insert(snap.end(), counts, counts + 8);
  snap.resize(snap.size() + 56 + 12 + 224, 0);
  // The set's id has its high byte first (0xdeadbeef), then come a 32-bit count of 2, board 3 and
  // port 4.
  const std::uint8_t set[] = {0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 2, 3, 4};
  snap.insert(snap.end(), set, set + sizeof set);
  snap.resize(snap.size() + 4 + 31 + 20, 0);
  const std::uint8_t channel[] = {0, 0, 0, 9, 0, 0, 0, 1, 0xFF};
  snap.insert(snap.end(), channel, channel + sizeof channel);
  DsLines out;
  DsStatView view;
  ASSERT_EQ(DsLogFileShow(out, snap, view), 0);
  const DsLines tail = {"Портов: 2, ТА: 1, каналов: 1", "TA:", "  0:  0xdeadbeef  board: 3, port: 4", "Channels:",
                        "  0:  0x00000009"};
  ASSERT_EQ(out.size(), 7u + tail.size());
  EXPECT_EQ(out[1], "Файл снимок системы:");
  EXPECT_EQ(DsLines(out.begin() + 7, out.end()), tail);
  EXPECT_FALSE(view.history);
  // Errors, checks and kind 5.
  auto errors = dssfLog(3, false);
  // An error record has three bytes: connection 4, error byte 0x23 (35 in the line) and host 9.
  // The error byte splits into stage 3, "Connect", and reason 0x20, shown as 32.
  errors.insert(errors.end(), {4, 0x23, 9});
  out.clear();
  ASSERT_EQ(DsLogFileShow(out, errors, view), 0);
  EXPECT_EQ(out[1], "Файл ошибок:");
  ASSERT_EQ(out.size(), 9u);
  EXPECT_EQ(out[7], "");
  EXPECT_EQ(out[8], " соединение: 4; id: 35; host: 9 --   \"Connect\" - ТА занят (32)");
  out.clear();
  ASSERT_EQ(DsLogFileShow(out, dssfLog(4, false), view), 0);
  EXPECT_EQ(out[1], "Файл проверок:");
  EXPECT_EQ(out.size(), 7u);
  out.clear();
  auto kind5 = dssfLog(5, false);
  kind5.insert(kind5.end(), {0, 0});
  ASSERT_EQ(DsLogFileShow(out, kind5, view), 0);
  EXPECT_EQ(out[1], "");
  EXPECT_EQ(out.back(), "===========");
}

TEST_F(DsStatFiles, LyingLogHeadsListOnlyWhatTheFileHolds) {
  auto trace = dssfLog(1, false);
  trace.push_back(0xFF);
  trace.push_back(0xFF);  // 65535 records announced
  // One real record of 20 bytes: 14 before the numbers and 3 for each of the two 5-digit numbers.
  // This sum decides the cases below.
  std::vector<std::uint8_t> rec(20, 0);
  rec[6] = 6;
  rec[7] = 4;
  trace.insert(trace.end(), rec.begin(), rec.end());
  struct Case {
    const char* what;
    std::vector<std::uint8_t> file;
    std::size_t lines;
  };
  auto size0 = trace, size255 = trace, digits99 = trace, small = trace;
  size0[23] = 0;
  size255[23] = 255;
  digits99[22] = 99;  // held to 12 digits: 6-byte numbers need 26 bytes
  small[23] = 15;     // shorter than the numbers need
  // Seven head lines and the separator make 8, and a listed record makes 9. Twelve digits need 14
  // + 6 + 6 = 26 bytes and five digits need 20, so records of 20 and 15 bytes are too small and
  // nothing is listed. Even the file cut inside the name field gets its head lines and returns 0.
  const Case cases[] = {
      {"count past the end", trace, 9},
      {"record size 0", size0, 8},
      {"record size 255", size255, 8},
      {"digits past 12", digits99, 8},
      {"record too small for its numbers", small, 8},
      {"cut in the head", std::vector<std::uint8_t>(trace.begin(), trace.begin() + 30), 8},
  };
  for (const Case& c : cases) {
    DsLines out;
    DsStatView view;
    EXPECT_EQ(DsLogFileShow(out, c.file, view), 0) << c.what;
    EXPECT_EQ(out.size(), c.lines) << c.what;
  }
  // A snapshot whose set record claims more bytes than the file holds ends with that set.
  auto snap = dssfLog(2, false);
  const std::uint8_t counts[] = {0, 0, 0, 0, 3, 0, 0, 0};
  snap.insert(snap.end(), counts, counts + 8);
  snap.resize(snap.size() + 56, 0);
  // Three sets are announced, but this one gives 0x7FFFFFFF as its count. Its id is still listed,
  // without board and port, and sets 1 and 2 don't appear.
  const std::uint8_t set[] = {0, 0, 0, 1, 0x7F, 0xFF, 0xFF, 0xFF, 3, 4};
  snap.insert(snap.end(), set, set + sizeof set);
  DsLines out;
  DsStatView view;
  ASSERT_EQ(DsLogFileShow(out, snap, view), 0);
  EXPECT_EQ(out.back(), "  0:  0x00000001");
  // Wrong magic and a file shorter than its head show nothing.
  auto bad = dssfLog(1, false);
  // 5, 3, 2, 1 matches neither byte order of the magic, and the three bytes further down are
  // shorter than the magic itself. Both return -1, unlike the lying heads above.
  bad[0] = 5;
  out.clear();
  EXPECT_EQ(DsLogFileShow(out, bad, view), -1);
  EXPECT_EQ(DsLogFileShow(out, std::vector<std::uint8_t>{4, 3, 2}, view), -1);
  EXPECT_TRUE(out.empty());
}

}  // namespace
