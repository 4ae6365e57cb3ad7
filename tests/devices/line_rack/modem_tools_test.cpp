// The line terminal modem's tools: statistics arithmetic and cause texts, the log file read of a 300-byte file
// with its retries and errors, and the E1 pointer snapshot's reads (64 + 16, a wrapped ring) and text.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "devices/line_rack/modem_tools.h"

using namespace devices::rack;

namespace {

// Builds a 50-byte statistics reply by hand. The 16-bit fields at offsets 2 to 12 are
// little-endian, while the cause at 14 and the sixteen counters from 18 on are big-endian, so a
// decoder that mixes up the byte orders fails here. Counter i holds 1000 + i, which makes a
// shifted index visible.
std::vector<std::uint8_t> statReply(std::uint16_t block, std::uint16_t blocks, std::uint16_t free, std::uint16_t fewest,
                                    std::uint32_t cause) {
  std::vector<std::uint8_t> r(50, 0);
  r[0] = 1;
  r[1] = 0x18;
  common::storeU16Le(&r[2], block);
  common::storeU16Le(&r[4], blocks);
  common::storeU16Le(&r[6], free);
  common::storeU16Le(&r[8], fewest);
  common::storeU16Le(&r[10], 7);
  common::storeU16Le(&r[12], 2);
  common::storeU32Be(&r[14], cause);
  for (std::size_t i = 0; i < 16; ++i) common::storeU16Be(&r[18 + 2 * i], std::uint16_t(1000 + i));
  return r;
}

// A temporary directory that lives as long as the object. The destructor removes it with its
// contents, so a test must read its files back before the object goes out of scope.
struct Scratch {
  std::string dir;
  Scratch() {
    // mkdtemp writes the final name over the XXXXXX, so the template has to be a writable array
    // and not a string literal.
    char t[] = "/tmp/modem_tools_XXXXXX";
    dir = mkdtemp(t);
  }
  ~Scratch() { std::system(("rm -rf '" + dir + "'").c_str()); }
};

}  // namespace

TEST(ModemStatistics, ArithmeticCausesAndHdlc) {
  // One block fewer than reported counts towards the total: 32 * (1001 - 1) = 32000. Free is 32 *
  // 600 = 19200, which leaves 12800 used or 40 %. The fewest free, 32 * 520 = 16640, gives the
  // peak of 15360 or 48 %. Cause 0x0201 has two known bits set, and 0x200 wins over the power-on
  // bit 0x01.
  auto s = decodeStatistics(statReply(32, 1001, 600, 520, 0x0201), true);
  ASSERT_TRUE(s);
  const auto f = statisticsFigures(*s);
  EXPECT_EQ(f.total, 32000u);
  EXPECT_EQ(f.free, 19200u);
  EXPECT_EQ(f.used, 12800u);
  EXPECT_EQ(f.usedMax, 15360u);
  EXPECT_EQ(f.barUsed, 40);
  EXPECT_EQ(f.barUsedMax, 48);
  EXPECT_EQ(resetCauseText(*s, true), "JTAG hard reset");
  EXPECT_EQ(s->hdlc[15], 1015);
  // With false the cause is not looked up as bits: its first byte on the wire, 0x1A, is shown in
  // hex.
  EXPECT_EQ(resetCauseText(*decodeStatistics(statReply(1, 2, 0, 0, 0x1A000000), false), false), "0x1A");
  // 0x88 sets the watchdog bit 0x08 as well, so this row fixes the order in which the bits are
  // tested. 0x60 matches none of the known bits and gets the fallback text.
  struct Cause {
    std::uint32_t bits;
    const char* text;
  } causes[] = {{0x100, "OCD reset"}, {0x88, "CPU error"}, {0x08, "watchdog reset"}, {0x01, "power-on reset"},
                {0x60, "uknown"}};
  for (const auto& c : causes) EXPECT_EQ(resetCauseText(*decodeStatistics(statReply(1, 2, 0, 0, c.bits), true), true), c.text);
  // A block count of 1 gives total 0: the used bar shows 0 and the maximum bar keeps its place.
  const auto zero = statisticsFigures(*decodeStatistics(statReply(32, 1, 0, 0, 0), true));
  EXPECT_EQ(zero.total, 0u);
  EXPECT_EQ(zero.barUsed, 0);
  EXPECT_FALSE(zero.barUsedMax);
  // More free blocks than blocks and a fewest free above them: nothing used, no peak, empty bars.
  const std::vector<std::uint8_t> hostile{0x01, 0x18, 0x00, 0x01, 0x02, 0x00, 0xFF, 0x00, 0x00, 0x01,
                                          0,    0,    0,    0,    0,    0,    0,    0};
  // Block size 256 and 2 blocks give a total of 256, while 255 free blocks would be 65280 bytes.
  // An unsigned subtraction would wrap to a huge figure, so used and peak must stop at 0.
  const auto h = statisticsFigures(*decodeStatistics(hostile, false));
  EXPECT_EQ(h.total, 256u);
  EXPECT_EQ(h.used, 0u);
  EXPECT_EQ(h.usedMax, 0u);
  EXPECT_EQ(h.barUsed, 0);
  EXPECT_EQ(h.barUsedMax, 0);
  // Short replies: 18 bytes without HDLC counters, 50 with them.
  auto r = statReply(1, 2, 0, 0, 0);
  // The cause ends at byte 17, so 18 bytes are the least that can be decoded; the sixteen two-byte
  // counters bring that to 50.
  r.resize(18);
  EXPECT_TRUE(decodeStatistics(r, false));
  EXPECT_FALSE(decodeStatistics(r, true));
  r.resize(17);
  EXPECT_FALSE(decodeStatistics(r, false));
  // Which units report HDLC counters.
  EXPECT_FALSE(statHasHdlc(0x0002, 0x0200));
  // The second value decides only between neighbours here, 0x010B and 0x010C; in the case above
  // even 0x0200 does not help a unit whose first value is 0x0002.
  EXPECT_FALSE(statHasHdlc(0x0202, 0x010B));
  EXPECT_TRUE(statHasHdlc(0x0202, 0x010C));
}

// Plays the unit's side of the log read: requests land in sent, and the tests feed replies built
// by open and piece. The span handed to the callback owns no data, so its bytes are copied.
class LogRead : public ::testing::Test {
 protected:
  std::vector<std::vector<std::uint8_t>> sent;
  LogFileRead read{[this](std::span<const std::uint8_t> d) { sent.emplace_back(d.begin(), d.end()); }};
  Scratch scratch;
  std::string temp() const { return scratch.dir + "/yq47_temp_file.tmp"; }
  std::vector<std::uint8_t> open(std::int16_t status, std::uint32_t size) {
    std::vector<std::uint8_t> r(10, 0);
    r[0] = 1;
    r[1] = 0x60;
    common::storeU16Le(&r[4], std::uint16_t(status));
    common::storeU32Le(&r[6], size);
    return r;
  }
  // Header of 10 bytes, then n data bytes filled with a letter that follows the offset: 'a' at 0,
  // 'b' at 100, 'c' at 200. The letters show later whether the pieces landed in order.
  std::vector<std::uint8_t> piece(std::uint32_t offset, std::size_t n, std::int16_t status = 0) {
    std::vector<std::uint8_t> r(10 + n, std::uint8_t(offset / 100 + 'a'));
    r[0] = 1;
    r[1] = 0x60;
    r[2] = 1;
    r[3] = std::uint8_t(n);
    common::storeU16Le(&r[4], std::uint16_t(status));
    common::storeU32Le(&r[6], offset);
    return r;
  }
};

TEST_F(LogRead, ThreeHundredBytesEndWithAnEmptyPiece) {
  read.start(std::string(120, 'x'), temp());
  EXPECT_EQ(read.tick(), LogFileRead::Event::None);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 105u) << "the name is cut to 100 characters";
  read.reply(open(0, 300));
  // Each accepted reply sends the next request at once, without a tick. The loop runs to 300
  // inclusive because the read asks once more past the last byte, and the empty piece answers
  // that.
  for (std::uint32_t off = 0; off <= 300; off += 100) {
    ASSERT_EQ(sent.back().size(), 8u);
    EXPECT_EQ(common::loadU32Le(&sent.back()[4]), off);
    if (off == 100) read.reply(piece(0, 100));  // a repeat of the last piece is ignored
    read.reply(piece(off, off < 300 ? 100 : 0));
  }
  EXPECT_EQ(read.received(), 300u);
  EXPECT_EQ(read.fileSize(), 300u);
  EXPECT_EQ(read.progress(), 100);
  sent.clear();
  EXPECT_EQ(read.tick(), LogFileRead::Event::Finished);
  EXPECT_EQ(sent.size(), 3u) << "the close request goes three times";
  auto file = common::readWholeFile(temp());
  ASSERT_TRUE(file);
  ASSERT_EQ(file->size(), 300u);
  EXPECT_EQ((*file)[0], 'a');
  EXPECT_EQ((*file)[299], 'c');
}

TEST_F(LogRead, ErrorsRetriesAndBadReplies) {
  // Open refused by the unit.
  read.start("log\\shdsl.log", temp());
  read.tick();
  read.reply(open(5, 0));
  // A failure is reported by the next tick, not by the reply call. The same object is then started
  // again, so start must clear the previous outcome.
  EXPECT_EQ(read.tick(), LogFileRead::Event::OpenFailed);
  EXPECT_EQ(read.status(), 5);
  // A temporary file that cannot be made: code 37.
  read.start("log\\shdsl.log", scratch.dir + "/no/such/folder/t.tmp");
  read.tick();
  read.reply(open(0, 10));
  EXPECT_EQ(read.tick(), LogFileRead::Event::OpenFailed);
  EXPECT_EQ(read.status(), LogFileRead::kNoTempFile);
  // A read error, after a short and an oversized piece were ignored.
  read.start("log\\shdsl.log", temp());
  read.tick();
  read.reply(open(0, 500));
  auto shortPiece = piece(0, 100);
  // The header still announces 100 bytes but only 50 follow it.
  shortPiece.resize(60);
  read.reply(shortPiece);
  auto big = piece(0, 100);
  big[3] = 101;
  read.reply(big);
  EXPECT_EQ(read.received(), 0u);
  // The status is signed: -3 travels as 0xFFFD and must come back as -3.
  read.reply(piece(0, 0, -3));
  EXPECT_EQ(read.tick(), LogFileRead::Event::ReadError);
  EXPECT_EQ(read.status(), -3);
  // Silence: the request goes again every 30 ticks, 10 times in all, then no answer.
  sent.clear();
  read.start("log\\system.log", temp());
  LogFileRead::Event e = LogFileRead::Event::None;
  // Ten requests 30 ticks apart take about 300 ticks; the bound of 400 only keeps a broken retry
  // count from looping forever.
  for (int i = 0; i < 400 && e == LogFileRead::Event::None; ++i) e = read.tick();
  EXPECT_EQ(e, LogFileRead::Event::NoAnswer);
  EXPECT_EQ(sent.size(), 10u);
}

class Snapshot : public ::testing::Test {
 protected:
  std::vector<std::vector<std::uint8_t>> sent;
  PointerSnapshot snap{[this](std::span<const std::uint8_t> d) { sent.emplace_back(d.begin(), d.end()); }};
  // The snapshot's description has big-endian fields, unlike the data requests, whose offset and
  // count are little-endian.
  static std::vector<std::uint8_t> info(std::uint32_t start, std::uint32_t count, std::uint32_t first) {
    std::vector<std::uint8_t> r(22, 0);
    r[0] = 1;
    r[1] = 0x70;
    common::storeU32Be(&r[2], start);
    common::storeU32Be(&r[6], start + count);
    common::storeU32Be(&r[10], count);
    common::storeU32Be(&r[14], first);
    return r;
  }
  // Answers the last data request with records whose bytes are their ring entry.
  void answer() {
    const auto& q = sent.back();
    ASSERT_EQ(q[1], 0x71);
    const std::uint32_t off = common::loadU32Le(&q[2]), cnt = common::loadU32Le(&q[6]);
    std::vector<std::uint8_t> r{1, 0x71};
    r.insert(r.end(), q.begin() + 2, q.begin() + 10);
    // An entry is 8 bytes, so (off + i) / 8 is its index in the ring; the remainder by 200 makes
    // it fit a byte, and entry 598 reads as 198.
    for (std::uint32_t i = 0; i < cnt; ++i) r.push_back(std::uint8_t((off + i) / 8 % 200));
    snap.reply(r);
  }
  std::vector<std::pair<std::uint32_t, std::uint32_t>> reads() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> v;
    for (const auto& q : sent)
      if (q[1] == 0x71) v.emplace_back(common::loadU32Le(&q[2]), common::loadU32Le(&q[6]));
    return v;
  }
  // Only the first request needs a tick; each answer brings out the next one. A full ring of 4800
  // bytes takes 75 reads of 64, within the bound of 100.
  void readAll() {
    snap.startRead();
    snap.tick();
    for (int i = 0; i < 100 && snap.state() == PointerSnapshot::State::Reading; ++i) answer();
  }
};

TEST_F(Snapshot, TenRecordsAreReadAs64And16) {
  snap.ask(1);
  snap.tick();
  EXPECT_EQ(sent.back(), (std::vector<std::uint8_t>{0x01, 0x70, 0x01, 0x00}));
  EXPECT_EQ(snap.reply(info(86400, 10, 0)), PointerSnapshot::Event::Informed);
  readAll();
  // Ten records of 8 bytes are 80 bytes, split at the 64-byte limit of one read.
  EXPECT_EQ(reads(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 64}, {64, 16}}));
  EXPECT_EQ(snap.state(), PointerSnapshot::State::AllRead);
  const std::string t = snap.text();
  // 86400 seconds is exactly one day after the epoch. Each of the eight values is padded to six
  // characters.
  EXPECT_EQ(t.substr(0, t.find("\r\n") + 2), "02.01.1970 00:00:00     0     0     0     0     0     0     0     0\r\n");
  EXPECT_EQ(std::count(t.begin(), t.end(), '\n'), 10);
}

TEST_F(Snapshot, AWrappedRingIsReadAsTwoRangesInOrder) {
  snap.ask(0);
  snap.tick();
  snap.reply(info(1000, 5, 598));
  readAll();
  // Five records from entry 598 are 598, 599, 0, 1 and 2: 16 bytes up to the ring's end at 4800,
  // then 24 from its start. Times still run on by one second per record across the wrap.
  EXPECT_EQ(reads(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{598 * 8, 16}, {0, 24}}));
  const std::string t = snap.text();
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < t.size();) {
    const std::size_t e = t.find("\r\n", at);
    lines.push_back(t.substr(at, e - at));
    at = e + 2;
  }
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[0].starts_with(snapshotTime(1000) + "   198"));
  EXPECT_TRUE(lines[1].starts_with(snapshotTime(1001) + "   199"));
  EXPECT_TRUE(lines[2].starts_with(snapshotTime(1002) + "     0"));
  EXPECT_TRUE(lines[4].starts_with(snapshotTime(1004) + "     2"));
}

TEST_F(Snapshot, BoundsEchoesEmptySnapshotAndSilence) {
  // A first index of 600 or more is refused; a count above 600 is read as 600.
  snap.ask(0);
  snap.tick();
  EXPECT_EQ(snap.reply(info(1, 10, 600)), PointerSnapshot::Event::BadInfo);
  snap.ask(0);
  snap.tick();
  auto shortInfo = info(1, 900, 0);
  shortInfo.resize(21);
  // A description one byte short is dropped without ending the wait, so the full one after it is
  // still accepted.
  EXPECT_EQ(snap.reply(shortInfo), PointerSnapshot::Event::None);
  EXPECT_EQ(snap.reply(info(1, 900, 0)), PointerSnapshot::Event::Informed);
  EXPECT_EQ(snap.totalBytes(), 4800u);
  snap.startRead();
  snap.tick();
  // A reply whose echo does not match, or that is short, is ignored.
  std::vector<std::uint8_t> wrong{1, 0x71, 8, 0, 0, 0, 64, 0, 0, 0};
  // Full length for 64 bytes of data, so only the echoed offset, 8 instead of 0, is wrong; the
  // next reply has the right echo but lacks one byte.
  wrong.resize(74);
  snap.reply(wrong);
  std::vector<std::uint8_t> cut{1, 0x71, 0, 0, 0, 0, 64, 0, 0, 0};
  cut.resize(73);
  snap.reply(cut);
  EXPECT_EQ(snap.doneBytes(), 0u);
  // Empty snapshot: one request with count 0 completes at once.
  sent.clear();
  snap.ask(0);
  snap.tick();
  snap.reply(info(0, 0, 0));
  readAll();
  EXPECT_EQ(reads(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{0, 0}}));
  EXPECT_EQ(snap.state(), PointerSnapshot::State::AllRead);
  EXPECT_TRUE(snap.text().empty());
  // Silence: nine requests, then no answer at the tenth tick.
  sent.clear();
  snap.ask(0);
  PointerSnapshot::Event e = PointerSnapshot::Event::None;
  int ticks = 0;
  while (e == PointerSnapshot::Event::None && ticks < 50) {
    e = snap.tick();
    ++ticks;
  }
  EXPECT_EQ(e, PointerSnapshot::Event::NoAnswer);
  EXPECT_EQ(ticks, 10);
  EXPECT_EQ(sent.size(), 9u);
}
