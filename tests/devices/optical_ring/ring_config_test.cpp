// The configuration record, its file and the read and write exchanges, on a counted 100 ms tick.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "devices/optical_ring/ring_config.h"
#include "devices/optical_ring/ring_transfer.h"

using namespace devices::ring;
using devices::OpticalTransferResult;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Nearly every byte has its own value, so a swapped or shifted field shows up in the layout tests.
// The spare fields are non-zero to prove that they are cleared on the way out.
RingConfigRecord sampleRingRecord() {
  RingConfigRecord r;
  r.modes = 0x10;
  r.interfaces = 0x000C000F;  // streams 1-4, both optical ports
  r.unstructured = 0x0102;
  r.crc4 = 0x0304;
  r.spare9 = 0x0506;
  r.lineCode = 0x02;
  r.filter = 0x01;
  r.spare13 = 0x33;
  r.spare14 = 0x44;
  r.mode = kModeRing;
  r.reserve = 0x0708;
  return r;
}

// Mixes E1, transit, reserved and Ethernet entries, and makes the two maps differ, so that
// exchanging them would be noticed.
std::array<RingChannelMap, 2> sampleRingMaps() {
  std::array<RingChannelMap, 2> m{};
  m[0][0] = 0x40;
  m[0][5] = 0x42;
  m[0][12] = m[1][12] = 0x20;
  m[1][4] = m[0][4] = 0xC1;
  m[1][16] = 0x81;
  return m;
}

// blockLen leaves out the two header bytes: a record reply is 2 + 18 = 20 bytes, a map reply 2 +
// 73 = 75.
Bytes ringReply(std::uint8_t op, std::size_t blockLen, std::uint8_t fill = 0) {
  Bytes r(2 + blockLen, fill);
  r[0] = 1;
  r[1] = op;
  return r;
}

}  // namespace

TEST(RingConfigWireOrder, FieldsBigEndianOnTheWireLittleEndianInFiles) {
  const RingConfigRecord r = sampleRingRecord();
  const RingRecordBytes wire = encodeRingRecordWire(r);
  const RingRecordBytes le = encodeRingRecordLe(r);
  EXPECT_EQ(Bytes(wire.begin(), wire.end()),
            (Bytes{0x10, 0x00, 0x0C, 0x00, 0x0F, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x02, 0x01, 0x33, 0x44, 0x10,
                   0x07, 0x08}));
  // The interface mask 0x000C000F takes bytes 1-4 in both forms: 00 0C 00 0F on the wire, 0F 00 0C
  // 00 in a file. Bytes 5 and 16 are the low halves of 0x0102 and 0x0708, so the 16-bit fields are
  // turned round too.
  EXPECT_EQ(Bytes(le.begin() + 1, le.begin() + 5), (Bytes{0x0F, 0x00, 0x0C, 0x00}));
  EXPECT_EQ(le[5], 0x02);
  EXPECT_EQ(le[16], 0x08);
  EXPECT_EQ(decodeRingRecordWire(wire.data()), r);
  EXPECT_EQ(decodeRingRecordLe(le.data()), r);
  // On the way out the spare bytes are zero, whatever the unit sent.
  const RingRecordBytes out = encodeRingRecordWire(outgoingRingRecord(r));
  // Offsets 9-10 hold spare9, and 13 and 14 the two single spare bytes.
  for (std::size_t i : {9u, 10u, 13u, 14u}) EXPECT_EQ(out[i], 0) << i;
}

TEST(RingConfigWireOrder, EntryKinds) {
  // The cases sit on the edges of the ranges. 0x4F is the last of 16 E1 entries and 0x50 is
  // already foreign; of the Ethernet entries 0x81 is accepted and 0x82 is not. Non-zero values
  // below 0x20 still count as free.
  const struct { std::uint8_t entry; RingEntryKind kind; } cases[] = {
      {0x00, RingEntryKind::Free},     {0x1F, RingEntryKind::Free},      {0x20, RingEntryKind::Transit},
      {0x40, RingEntryKind::E1},       {0x4F, RingEntryKind::E1},        {0x50, RingEntryKind::Foreign},
      {0x60, RingEntryKind::Foreign},  {0x81, RingEntryKind::Ethernet},  {0x82, RingEntryKind::Foreign},
      {0xC5, RingEntryKind::Reserved}, {0xD0, RingEntryKind::Foreign},   {0xE0, RingEntryKind::Foreign},
  };
  for (const auto& c : cases) EXPECT_EQ(ringEntryKind(c.entry), c.kind) << int(c.entry);
}

class RingJufFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id in the name keeps test processes running at the same time out of each other's
    // folder, which TearDown removes whole.
    dir = std::filesystem::temp_directory_path() / ("ring_juf_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void writeRaw(const std::string& name, const Bytes& b) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test loads it.
    std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
  }
  std::filesystem::path dir;
};

TEST_F(RingJufFileTest, RoundTripAndItsLayout) {
  const std::string path = (dir / "a.juf").string();
  ASSERT_EQ(saveRingJuf(path, sampleRingRecord(), sampleRingMaps()), RingJufStatus::Ok);
  EXPECT_EQ(std::filesystem::file_size(path), kRingJufSize);
  const auto bytes = encodeRingJuf(sampleRingRecord(), sampleRingMaps());
  // Four signature bytes come first, then the 18-byte record in little-endian order. The first map
  // therefore starts at 4 + 18 = 22 and the second at 22 + 73 = 95.
  EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 9), (Bytes{0x2D, 0xDA, 0x89, 0xEC, 0x10, 0x0F, 0x00, 0x0C, 0x00}));
  EXPECT_EQ(bytes[22 + 5], 0x42);
  EXPECT_EQ(bytes[95 + 16], 0x81);
  const RingJufRead r = loadRingJuf(path);
  ASSERT_EQ(r.status, RingJufStatus::Ok);
  // Saving clears the spare fields, so the record read back equals the outgoing form and not the
  // sample itself.
  EXPECT_EQ(r.config.record, outgoingRingRecord(sampleRingRecord()));
  EXPECT_EQ(r.config.maps, sampleRingMaps());
  // A ring-mode file loads unchanged whatever editor opens it: byte 15 is not looked at.
  EXPECT_EQ(r.config.record.mode, kModeRing);
}

TEST_F(RingJufFileTest, ShortLongForeignAndMissingFiles) {
  const auto good = encodeRingJuf(sampleRingRecord(), sampleRingMaps());
  Bytes longer(good.begin(), good.end());
  // Bytes past the expected size are ignored, while a file one byte short is refused.
  longer.insert(longer.end(), 40, 0xEE);
  Bytes shorter(good.begin(), good.end() - 1);
  Bytes foreign(good.begin(), good.end());
  foreign[0] = 0x1C;  // the optical path's signature
  const struct { const char* name; Bytes bytes; RingJufStatus status; } cases[] = {
      {"long.juf", longer, RingJufStatus::Ok},
      {"short.juf", shorter, RingJufStatus::ReadFailed},
      {"three.juf", Bytes{0x2D, 0xDA, 0x89}, RingJufStatus::ReadFailed},
      {"type19.juf", foreign, RingJufStatus::WrongFormat},
  };
  for (const auto& c : cases) {
    writeRaw(c.name, c.bytes);
    const RingJufRead r = loadRingJuf((dir / c.name).string());
    EXPECT_EQ(r.status, c.status) << c.name;
    // A failed load hands back a default configuration, never a partly filled one.
    if (c.status == RingJufStatus::Ok) EXPECT_EQ(r.config.maps, sampleRingMaps());
    else EXPECT_EQ(r.config, RingConfig{}) << c.name;
  }
  EXPECT_EQ(loadRingJuf((dir / "none.juf").string()).status, RingJufStatus::OpenFailed);
  EXPECT_EQ(ringJufCaption(RingJufStatus::ReadFailed), " Ошибка чтения файла ");
  EXPECT_EQ(ringJufCaption(RingJufStatus::WrongFormat), " Неверный формат файла ");
}

TEST_F(RingJufFileTest, FailedSaveKeepsTheOldFile) {
  const std::string path = (dir / "keep.juf").string();
  ASSERT_EQ(saveRingJuf(path, sampleRingRecord(), sampleRingMaps()), RingJufStatus::Ok);
  const std::string missing = (dir / "no_such_folder" / "x.juf").string();
  EXPECT_EQ(saveRingJuf(missing, sampleRingRecord(), sampleRingMaps()), RingJufStatus::CreateFailed);
  EXPECT_EQ(loadRingJuf(path).status, RingJufStatus::Ok);
  // The suffix is added only when the last path component has no extension. The dot in the folder
  // a.b does not count, and an extension already there, such as .bin, is kept.
  const struct { const char* chosen; const char* used; } names[] = {
      {"/tmp/cfg", "/tmp/cfg.juf"}, {"/tmp/cfg.bin", "/tmp/cfg.bin"}, {"/tmp/a.b/cfg", "/tmp/a.b/cfg.juf"}, {"cfg", "cfg.juf"}, {"a.b/c.d", "a.b/c.d"}};
  for (const auto& n : names) EXPECT_EQ(ringJufName(n.chosen), n.used);
}

TEST(RingReadExchange, AnswersOnTheSecondAttempt) {
  RingReadTransfer t;
  t.start();
  int ticks = 0;
  std::vector<int> gauges;
  std::vector<std::pair<int, std::uint8_t>> sends;  // tick, code
  auto run = [&] {
    if (auto q = t.tick()) sends.push_back({ticks, (*q)[1]});
  };
  // This first tick, numbered 0, sends the record request. The loop then counts from 1, so the
  // recorded tick numbers give the repeat spacing directly.
  run();
  Bytes record = ringReply(kOpReadRecord, 18);
  record[2] = 0x21;
  record[6] = 0x0F;  // interface mask LSB in wire order
  while (t.result() == OpticalTransferResult::Running && ticks < 1000) {
    ++ticks;
    run();
    // The unit answers each request's second send only.
    if (sends.size() >= 2 && sends.back().first == ticks && sends[sends.size() - 2].second == sends.back().second) {
      const std::uint8_t op = sends.back().second;
      // A map reply is filled with its own request code, which lets the last check tell which
      // reply ended up in which map.
      ASSERT_TRUE(t.take(op == kOpReadRecord ? record : ringReply(op, 73, op)));
      gauges.push_back(t.gauge());
      // Once a step has its reply, a duplicate is turned away until the next tick moves on, so it
      // cannot be taken for the following step's answer.
      EXPECT_FALSE(t.take(op == kOpReadRecord ? record : ringReply(op, 73, op))) << "a second reply in a row";
    }
  }
  EXPECT_EQ(t.result(), OpticalTransferResult::Ok);
  gauges.push_back(t.gauge());
  // The third accepted reply leaves the gauge at 75; a later tick ends the exchange and brings it
  // to 100.
  EXPECT_EQ(gauges, (std::vector<int>{25, 50, 75, 100}));
  ASSERT_EQ(sends.size(), 6u);
  // Three steps with two sends each make six. A repeat goes out 11 ticks, 1.1 s, after the first
  // send.
  for (std::size_t i = 0; i < 6; i += 2) EXPECT_EQ(sends[i + 1].first - sends[i].first, 11);
  EXPECT_EQ(t.config().record.modes, 0x21);
  EXPECT_EQ(t.config().record.interfaces, 0x0Fu);
  // The second map's request code is 0x32, the character '2', and 72 is the last of its 73
  // entries.
  EXPECT_EQ(t.config().maps[1][72], '2');
}

TEST(RingReadExchange, ShortOtherAndLateRepliesChangeNothing) {
  RingReadTransfer t;
  t.start();
  ASSERT_TRUE(t.tick());
  EXPECT_FALSE(t.take(ringReply(kOpReadRecord, 17)));  // 19 bytes: waits for the repeat
  EXPECT_FALSE(t.take(ringReply(kOpReadMap1, 73)));
  // Neither the short reply nor the one for another step moved the exchange on, so the proper
  // reply is still accepted next.
  EXPECT_EQ(t.step(), 1);
  ASSERT_TRUE(t.take(ringReply(kOpReadRecord, 18)));
  t.tick();
  EXPECT_FALSE(t.take(ringReply(kOpReadMap1, 72)));
  t.cancel();
  // A late reply is still consumed after a cancel, but nothing more is sent and config() stays at
  // its default: neither the accepted record nor the 0x40 fill of this map comes through.
  EXPECT_TRUE(t.take(ringReply(kOpReadMap1, 73, 0x40)));
  EXPECT_FALSE(t.tick());
  EXPECT_EQ(t.result(), OpticalTransferResult::Cancel);
  EXPECT_EQ(t.config(), RingConfig{});
}

TEST(RingReadExchange, SixtyOneSendsThenAbort) {
  RingReadTransfer t;
  t.start();
  // The first send happens before counting starts. With sends 11 ticks apart the 61st falls on
  // tick 660, and the wait after it ends on tick 671.
  int sends = t.tick() ? 1 : 0, ticks = 0;
  while (t.result() == OpticalTransferResult::Running && ticks < 2000) {
    ++ticks;
    if (t.tick()) ++sends;
  }
  EXPECT_EQ(t.result(), OpticalTransferResult::Abort);
  EXPECT_EQ(sends, 61);
  EXPECT_EQ(ticks, 671);  // 67.1 s
}

TEST(RingWriteExchange, WriteThenApplyWithTheDate) {
  RingWriteTransfer t;
  t.start(sampleRingRecord(), sampleRingMaps());
  std::vector<Bytes> sent;
  auto run = [&] {
    if (auto q = t.tick()) sent.push_back(*q);
  };
  run();
  // The acknowledgements are two bytes long, address and code. Each one lets the following tick
  // send the next block, and the tick after the third opens the apply question instead.
  for (std::uint8_t op : {kOpWriteRecord, kOpWriteMap1, kOpWriteMap2}) {
    ASSERT_EQ(sent.back()[1], op);
    ASSERT_TRUE(t.take(Bytes{1, op}));
    run();
  }
  EXPECT_EQ(t.gauge(), 100);
  ASSERT_TRUE(t.askingApply());
  // While the question is open the exchange sends nothing; only answerApply can move it on.
  EXPECT_FALSE(t.tick());
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0].size(), 20u);
  EXPECT_EQ(Bytes(sent[0].begin() + 2, sent[0].begin() + 7), (Bytes{0x10, 0x00, 0x0C, 0x00, 0x0F}));
  // The spare bytes go out as zero although the sample record has them filled. The added 2 skips
  // the request header.
  for (std::size_t i : {9u, 10u, 13u, 14u}) EXPECT_EQ(sent[0][2 + i], 0) << i;
  EXPECT_EQ(sent[1].size(), 75u);
  EXPECT_EQ(sent[2][2 + 16], 0x81);
  const auto apply = t.answerApply(true, RingDateTime{2023, 12, 31, 23, 59, 58});
  ASSERT_TRUE(apply);
  // 2023 is 0x07E7. The zero after the month 0x0C is the weekday, as 31 December 2023 is a Sunday,
  // followed by the day 31, 23 hours, 59 minutes and 58 seconds.
  EXPECT_EQ(*apply, (Bytes{0x01, 0x50, 0x07, 0xE7, 0x0C, 0x00, 0x1F, 0x17, 0x3B, 0x3A}));
  // Unanswered, the apply request goes out 7 times 5.1 s apart, then Abort.
  int sends = 1, ticks = 0;
  while (t.result() == OpticalTransferResult::Running && ticks < 2000) {
    ++ticks;
    if (auto q = t.tick()) {
      ++sends;
      EXPECT_EQ(*q, *apply);
    }
  }
  EXPECT_EQ(t.result(), OpticalTransferResult::Abort);
  EXPECT_EQ(sends, 7);
  EXPECT_EQ(ticks, 357);  // 35.7 s
}

TEST(RingWriteExchange, DeclinedApplyAndCancelMidWrite) {
  RingWriteTransfer declined;
  declined.start(sampleRingRecord(), sampleRingMaps());
  for (std::uint8_t op : {kOpWriteRecord, kOpWriteMap1, kOpWriteMap2}) {
    ASSERT_TRUE(declined.tick());
    ASSERT_TRUE(declined.take(Bytes{1, op}));
  }
  EXPECT_FALSE(declined.tick());
  ASSERT_TRUE(declined.askingApply());
  // Declining returns no request, and the exchange still ends in Ok, since the three blocks were
  // acknowledged.
  EXPECT_FALSE(declined.answerApply(false, {}));
  EXPECT_FALSE(declined.tick());
  EXPECT_EQ(declined.result(), OpticalTransferResult::Ok);

  RingWriteTransfer cancelled;
  cancelled.start(sampleRingRecord(), sampleRingMaps());
  ASSERT_TRUE(cancelled.tick());
  // An acknowledgement counts only for the block being written, so the code of map 1 is refused
  // while the record is pending.
  EXPECT_FALSE(cancelled.take(Bytes{1, kOpWriteMap1}));
  ASSERT_TRUE(cancelled.take(Bytes{1, kOpWriteRecord}));
  ASSERT_TRUE(cancelled.tick());  // map 1
  cancelled.cancel();
  EXPECT_TRUE(cancelled.take(Bytes{1, kOpWriteMap1}));  // late: moves the step, sends nothing
  // 200 ticks are several repeat intervals of the apply request (51 ticks), so a repeat left
  // pending by the cancel would show. The apply question must not open either.
  for (int i = 0; i < 200; ++i) EXPECT_FALSE(cancelled.tick());
  EXPECT_FALSE(cancelled.askingApply());
  EXPECT_EQ(cancelled.result(), OpticalTransferResult::Cancel);
}
