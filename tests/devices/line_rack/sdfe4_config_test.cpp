// The SHDSL modem configuration: the map builder and its reverse, the ".yqf" file, the small tables, the line
// codes, the editor model's channel rules and its build/apply round trip, and the transfer machine.
#include <gtest/gtest.h>

#include "devices/line_rack/Sdfe4EditorModel.h"
#include "devices/line_rack/sdfe4_config.h"
#include "devices/line_rack/sdfe4_transfer.h"

using namespace devices::rack;

namespace {

Sdfe4EditorModel extendedModel() {
  Sdfe4EditorModel m;
  m.unit.status = 0x0C;
  m.unit.hardware = 0x0102;
  m.unit.software = 0x0C01;  // 1.12
  m.unit.maxChannels = 127;
  m.reset();
  return m;
}

}  // namespace

TEST(Sdfe4Map, StreamOneWithTimeslots015) {
  Sdfe4Selection sel{};
  sel.ts[0][0] = sel.ts[0][1] = sel.ts[0][5] = 1;
  sel.ts[1][3] = 1;
  Sdfe4TimeslotMap map;
  Sdfe4ModemConfig rec;
  buildTimeslotMap(sel, {true, true}, {}, true, map, rec);
  EXPECT_EQ(map.bytes[192], 0x40);
  EXPECT_EQ(map.bytes[193], 0x41);
  EXPECT_EQ(map.bytes[197], 0x42);
  for (int i = 192; i < 256; ++i) {
    if (i != 192 && i != 193 && i != 197) EXPECT_EQ(map.bytes[std::size_t(i)], 0x7F) << i;
  }
  EXPECT_EQ(map.bytes[128], 0);
  EXPECT_EQ(map.bytes[129], 1);
  EXPECT_EQ(map.bytes[130], 5);
  EXPECT_EQ(map.bytes[131], 0x3F);
  EXPECT_EQ(rec.mask(0), 0x23u);
  // Stream 2: timeslot 3 is its ordinal 0.
  EXPECT_EQ(map.bytes[3], 0x80);
  EXPECT_EQ(map.bytes[64], 0xC3);
  EXPECT_EQ(map.bytes[65], 0xFF);
  EXPECT_EQ(rec.mask(1), 0x08u);

  // Back again: the selection of the carried streams.
  Sdfe4Selection back{};
  selectionFromMap(map, rec, {true, true}, false, back);
  EXPECT_EQ(back.ts[0], sel.ts[0]);
  EXPECT_EQ(back.ts[1], sel.ts[1]);

  // Without an LT line the map keeps its fill and the masks are 0.
  buildTimeslotMap(sel, {true, true}, {}, false, map, rec);
  EXPECT_EQ(map, Sdfe4TimeslotMap::filled());
  EXPECT_EQ(rec.mask(0), 0u);
}

TEST(Sdfe4File, SavedFileIs350BytesAndA283ByteFileLoads) {
  Sdfe4ModemConfig rec;
  for (std::size_t i = 0; i < rec.bytes.size(); ++i) rec.bytes[i] = std::uint8_t(i + 1);
  Sdfe4TimeslotMap map = Sdfe4TimeslotMap::filled();
  map.bytes[7] = 0x55;
  const auto file = encodeYqf(rec, map);
  ASSERT_EQ(file.size(), 350u);
  EXPECT_EQ(file[0], 0xDA);
  EXPECT_EQ(file[1], 0x83);
  EXPECT_TRUE(std::equal(file.begin() + 4, file.begin() + 27, file.begin() + 283));
  auto full = decodeYqf(file);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->record, rec);
  EXPECT_EQ(full->map, map);

  const std::vector<std::uint8_t> shortFile(file.begin(), file.begin() + 283);
  auto head = decodeYqf(shortFile);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->map, map);
  for (std::size_t i = 0; i < 67; ++i) EXPECT_EQ(head->record.bytes[i], i < 23 ? rec.bytes[i] : 0) << i;

  struct Bad {
    std::size_t size;
    bool badMagic;
    YqfError expect;
  } bad[] = {{0, false, YqfError::Short}, {3, false, YqfError::Short}, {282, false, YqfError::Short},
             {300, false, YqfError::Short}, {351, false, YqfError::Short}, {350, true, YqfError::BadMagic}};
  for (const auto& b : bad) {
    std::vector<std::uint8_t> f = file;
    f.resize(b.size);
    if (b.badMagic) f[0] ^= 1;
    YqfError e = YqfError::None;
    EXPECT_FALSE(decodeYqf(f, &e)) << b.size;
    EXPECT_EQ(e, b.expect) << b.size;
  }
}

TEST(Sdfe4Tables, UsableStreamsExpansionRolesAndFixedHardware) {
  EXPECT_EQ(sdfe4UsableStreams(false, false, true), 2);
  EXPECT_EQ(sdfe4UsableStreams(true, true, true), 2);
  EXPECT_EQ(sdfe4UsableStreams(true, false, true), 8);
  EXPECT_EQ(sdfe4UsableStreams(true, false, false), 4);
  struct Row {
    bool master, base, a, b, split;
  } rows[] = {{true, true, true, true, true}, {true, false, true, false, false},
              {false, true, false, false, false}, {false, false, false, true, false}};
  for (const auto& r : rows) {
    const ExpansionRole e = expansionRole(r.master, r.base);
    EXPECT_EQ(e.lineALt, r.a);
    EXPECT_EQ(e.lineBLt, r.b);
    EXPECT_EQ(e.baseSplit, r.split);
  }
  EXPECT_TRUE(sdfe4LineALocked(0x0302));
  EXPECT_FALSE(sdfe4LineALocked(0x0202));
  EXPECT_FALSE(sdfe4LineALocked(0x0303));
}

TEST(Sdfe4Editor, ChannelSplitPlusAndUnstructured) {
  Sdfe4EditorModel m = extendedModel();
  // Stream 1 of 7 timeslots on both lines: 3 / 4; "+" on line A three times gives 6 / 1, a fourth 7 / 0.
  m.sel.ts[0].fill(0);
  for (int t = 0; t < 7; ++t) m.sel.ts[0][std::size_t(t)] = 1;
  m.setSource(1, 0, true);
  EXPECT_EQ(m.line[1].ch[0], 7);
  m.setSource(0, 0, true);
  EXPECT_EQ(m.line[0].ch[0], 3);
  EXPECT_EQ(m.line[1].ch[0], 4);
  for (int i = 0; i < 3; ++i) m.plus(0, 0);
  EXPECT_EQ(m.line[0].ch[0], 6);
  EXPECT_EQ(m.line[1].ch[0], 1);
  m.plus(0, 0);
  EXPECT_EQ(m.line[0].ch[0], 7);
  EXPECT_FALSE(m.line[1].carries(0));
  // Unchecking gives the channels to the other line.
  m.setSource(1, 0, true);
  m.setSource(0, 0, false);
  EXPECT_EQ(m.line[1].ch[0], 7);
  // An unstructured stream shared by both lines gives each 16.
  m.setSource(0, 0, true);
  m.setUnstructured(0, true);
  EXPECT_EQ(m.line[0].ch[0], 16);
  EXPECT_EQ(m.line[1].ch[0], 16);
  // Independent pairs: checking one line's box takes the stream from the other.
  m.setIndepPairs(true);
  m.setSource(0, 1, true);
  m.setSource(1, 1, true);
  EXPECT_FALSE(m.line[0].carries(1));
  // A stream with no timeslots selected becomes timeslots 0 and 16 with signalling.
  m.sel.ts[2].fill(0);
  m.sel.vsk[2] = 0;
  EXPECT_EQ(m.streamSize(2), 2);
  EXPECT_EQ(m.sel.vsk[2], 1);
}

TEST(Sdfe4Editor, ResplitAfterSelection) {
  struct Case {
    int a, b, t, ea, eb;
  } cases[] = {{4, 4, 5, 2, 3}, {0, 0, 8, 4, 4}, {0, 0, 1, 0, 1}, {1, 3, 8, 2, 6}};
  for (const auto& c : cases) {
    Sdfe4EditorModel m = extendedModel();
    m.line[0].src[0] = m.line[1].src[0] = true;
    m.line[0].ch[0] = std::uint8_t(c.a);
    m.line[1].ch[0] = std::uint8_t(c.b);
    const auto before = m.streamSizes();
    m.sel.ts[0].fill(0);
    for (int t = 0; t < c.t; ++t) m.sel.ts[0][std::size_t(t)] = 1;
    m.afterSelection(before);
    EXPECT_EQ(m.line[0].ch[0], c.ea) << c.a << "/" << c.b << " -> " << c.t;
    EXPECT_EQ(m.line[1].ch[0], c.eb) << c.a << "/" << c.b << " -> " << c.t;
    EXPECT_EQ(m.line[0].carries(0), c.ea != 0);
  }
}

TEST(Sdfe4Editor, BuildApplyRoundTripAndModelRules) {
  Sdfe4EditorModel m = extendedModel();
  m.setSpeed(0, 40);
  m.sel.ts[0][5] = 1;
  m.setSource(0, 0, true);
  m.setSource(1, 1, true);
  m.line[0].eth = true;
  m.e1[0].crcIn = true;
  m.e1[1].hdb = false;
  m.normalize();
  auto [rec, map] = m.build();
  EXPECT_EQ(rec.bytes[0] & sdfe4::kCompatOff, sdfe4::kCompatOff);
  EXPECT_EQ(rec.lineCount(0), 40);
  EXPECT_EQ(rec.channels(0, 0), 3);
  EXPECT_EQ(rec.channels(1, 1), 2);
  EXPECT_EQ(rec.bytes[sdfe4::kEthA], 37);
  EXPECT_EQ(rec.mask(0), (1u << 0) | (1u << 5) | (1u << 16));

  Sdfe4EditorModel n = extendedModel();
  n.apply(rec, map);
  n.normalize();
  auto again = n.build();
  EXPECT_EQ(again.first, rec);
  EXPECT_EQ(again.second, map);

  // Compatibility limits the rate to 88 and gives line A line B's mode.
  Sdfe4EditorModel c = extendedModel();
  c.setSpeed(0, 120);
  c.setIndepPairs(true);
  c.setMode(1, false);
  EXPECT_TRUE(c.line[0].lt);
  c.setCompatibility(true);
  EXPECT_FALSE(c.line[0].lt);
  EXPECT_EQ(c.line[0].speed, 88);

  // A basic model: two streams, TC-PAM 16 / 32, no expansion; a stream on both lines of a loaded record goes
  // to line B.
  Sdfe4EditorModel b;
  b.unit.status = 0;
  b.unit.maxChannels = 127;
  b.reset();
  EXPECT_EQ(b.usableStreams(), 2);
  b.setParMode(true);
  EXPECT_FALSE(b.parMode);
  Sdfe4ModemConfig shared;
  shared.bytes[0] = sdfe4::kLineALt | sdfe4::kLineBLt;
  shared.setLineFlags(0, 0x01);
  shared.setLineFlags(1, 0x01);
  shared.channels(0, 0) = 10;
  shared.channels(1, 0) = 6;
  foldSharedStreamsToLineB(shared);
  EXPECT_EQ(shared.lineFlags(0) & 1, 0);
  EXPECT_EQ(shared.channels(1, 0), 16);
  EXPECT_EQ(shared.channels(0, 0), 0);

  // Hardware model 2 variant 3: line A always blocked, no expansion.
  Sdfe4EditorModel h = extendedModel();
  h.unit.hardware = 0x0302;
  h.reset();
  EXPECT_TRUE(h.line[0].blocked);
  h.setBlockedA(false);
  EXPECT_TRUE(h.line[0].blocked);
  h.setParMode(true);
  EXPECT_FALSE(h.parMode);
}

TEST(Sdfe4Transfer, ProgressResendsLateRepliesAndGiveUp) {
  Sdfe4Transfer t = Sdfe4Transfer::read();
  std::vector<int> progress;
  auto q = t.tick();
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (std::vector<std::uint8_t>{0x00, 0x20}));
  // Part 1 answered after the third resend: 11 silent ticks each.
  int resends = 0;
  for (int i = 0; i < 3 * 11; ++i)
    if (t.tick()) ++resends;
  EXPECT_EQ(resends, 3);
  // A reply of the next part, and a short one, are ignored.
  std::vector<std::uint8_t> r2(66, 0);
  r2[1] = 0x21;
  t.reply(r2);
  std::vector<std::uint8_t> r1(68, 0);
  r1[1] = 0x20;
  t.reply(r1);
  EXPECT_EQ(t.progress(), 0);
  r1.resize(69);
  r1[2] = 0x5A;
  t.reply(r1);
  progress.push_back(t.progress());
  for (int part = 1; part < 5; ++part) {
    auto next = t.tick();
    ASSERT_TRUE(next);
    EXPECT_EQ((*next)[1], 0x20 + part);
    std::vector<std::uint8_t> r(66, std::uint8_t(part));
    r[0] = 0;
    r[1] = std::uint8_t(0x20 + part);
    t.reply(r);
    progress.push_back(t.progress());
  }
  EXPECT_EQ(progress, (std::vector<int>{20, 40, 60, 80, 100}));
  EXPECT_FALSE(t.tick());
  EXPECT_EQ(t.result(), TransferResult::Done);
  EXPECT_EQ(t.record().bytes[0], 0x5A);
  EXPECT_EQ(t.map().bytes[0], 1);
  EXPECT_EQ(t.map().bytes[255], 4);

  // A write: the record then the map quarters; acknowledgements are two bytes.
  Sdfe4ModemConfig rec;
  rec.bytes[66] = 9;
  Sdfe4TimeslotMap map = Sdfe4TimeslotMap::filled();
  Sdfe4Transfer w = Sdfe4Transfer::write(rec, map);
  auto first = w.tick();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), 69u);
  EXPECT_EQ((*first)[68], 9);
  w.reply(std::vector<std::uint8_t>{0x00});
  EXPECT_EQ(w.progress(), 0);
  w.reply(std::vector<std::uint8_t>{0x00, 0x40});
  EXPECT_EQ(w.progress(), 20);
  EXPECT_EQ(w.tick()->size(), 66u);

  // Silence: 61 tries of one part, then no answer.
  Sdfe4Transfer s = Sdfe4Transfer::read();
  int sent = 0;
  for (int i = 0; i < 2000 && s.result() == TransferResult::Running; ++i)
    if (s.tick()) ++sent;
  EXPECT_EQ(s.result(), TransferResult::NoAnswer);
  EXPECT_EQ(sent, 61);
}

// A modem that pads its replies, or echoes the request after its acknowledgement: the needed bytes are taken,
// the rest ignored, and both transfers complete with the right data.
TEST(Sdfe4Transfer, PaddedRepliesComplete) {
  Sdfe4Transfer r = Sdfe4Transfer::read();
  for (int part = 0; part < 5; ++part) {
    auto q = r.tick();
    ASSERT_TRUE(q);
    std::vector<std::uint8_t> reply(part == 0 ? 69 : 66, std::uint8_t(0x10 + part));
    reply[0] = 0;
    reply[1] = std::uint8_t(0x20 + part);
    reply.insert(reply.end(), 40, 0xEE);  // padding past the data
    r.reply(reply);
    EXPECT_EQ(r.step(), 2 * part + 2) << "read part " << part;
  }
  EXPECT_FALSE(r.tick());
  EXPECT_EQ(r.result(), TransferResult::Done);
  EXPECT_EQ(r.record().bytes[66], 0x10);
  EXPECT_EQ(r.map().bytes[0], 0x11);
  EXPECT_EQ(r.map().bytes[255], 0x14);

  Sdfe4ModemConfig rec;
  Sdfe4Transfer w = Sdfe4Transfer::write(rec, Sdfe4TimeslotMap::filled());
  for (int part = 0; part < 5; ++part) {
    auto q = w.tick();
    ASSERT_TRUE(q);
    std::vector<std::uint8_t> echo = *q;  // the acknowledgement followed by the echoed request data
    w.reply(echo);
    EXPECT_EQ(w.step(), 2 * part + 2) << "write part " << part;
  }
  EXPECT_FALSE(w.tick());
  EXPECT_EQ(w.result(), TransferResult::Done);
  EXPECT_EQ(w.progress(), 100);
}
