// The line rack codecs without a window: the envelope and send rule, discovery and drop, captions, hints
// and glyphs, the modem's poll chain and records, the regenerator's measurements, image and coding rules.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "common/crc16.h"
#include "devices/line_rack/modem_state_codec.h"
#include "devices/line_rack/rack_codec.h"
#include "devices/line_rack/rack_envelope.h"
#include "devices/line_rack/rack_poll.h"
#include "devices/line_rack/regen_codec.h"

using namespace devices::rack;

namespace {

using Bytes = std::vector<std::uint8_t>;
// The one address Rig registers, as a type 14 device, and passes to reset; handle takes rack
// replies from here and answers NotRack for one from 1.2.3.4.
const Addr kHead{10, 20, 1, 6};

// A 0x81 reply for `slot` from a unit of `type`.
Bytes statusReply(int slot, std::uint16_t type, std::uint16_t hw = 0x0102, std::uint16_t sw = 0x0902,
                  std::uint8_t st20 = 0, bool pairB = false, Addr unit = kHead) {
  // 50 bytes is the length handle needs for a status reply: the short reply test cuts one byte off
  // this buffer and gets Short.
  Bytes r(50, 0);
  r[1] = 0x80;
  // A reply counts slots down from 128 while a request carries slot - 1, so slot 3 is 125 here and
  // 2 in a request. Slots must start at 1: slot 0 would give 128 and set bit 7, which marks pair
  // B.
  r[2] = std::uint8_t((128 - slot) | (pairB ? 0x80 : 0));
  r[3] = 0x81;
  for (int i = 0; i < 4; ++i) r[std::size_t(4 + i)] = unit[std::size_t(i)];
  // The 16-bit fields go low byte first: hw 0x0102 is stored as 02 01, and the captions print it
  // in that order, as 2.1.
  r[12] = std::uint8_t(type);
  r[13] = std::uint8_t(type >> 8);
  r[14] = std::uint8_t(hw);
  r[15] = std::uint8_t(hw >> 8);
  r[16] = std::uint8_t(sw);
  r[17] = std::uint8_t(sw >> 8);
  r[20] = st20;
  return r;
}

// One captured request. The data is a copy, because the hook is handed a span that owns nothing.
struct Sent {
  Addr to;
  std::uint16_t port;
  Bytes data;
};

// Drives a RackPoll with no network: the hooks write into these lists and read this device table.
// The lambdas capture this, so a Rig must stay where it was built; a copy's hooks would still fill
// the first one.
struct Rig {
  std::vector<Sent> sent;
  std::vector<int> dropped;
  std::map<Addr, RackDevice> devices{{kHead, {14, "Стойка 1"}}};
  RackPoll poll;
  Rig() {
    poll.hooks().sendToNode = [this](const Addr& a, std::uint16_t p, std::span<const std::uint8_t> d) {
      sent.push_back({a, p, Bytes(d.begin(), d.end())});
    };
    poll.hooks().findDevice = [this](const Addr& a) -> std::optional<RackDevice> {
      auto it = devices.find(a);
      // An address outside the table yields nullopt, and sendRequest then sends nothing.
      if (it == devices.end()) return std::nullopt;
      return it->second;
    };
    poll.hooks().slotDropped = [this](int s) { dropped.push_back(s); };
    poll.reset(kHead);
  }
  // Status requests of the sent list as slot numbers.
  std::vector<int> statusSlots() const {
    // A status request is known by its 10 bytes and code 0x01. Masking with 0x7F removes the pair
    // bit, so the slot numbers come out the same whichever pair carried the request.
    std::vector<int> v;
    for (const auto& s : sent)
      if (s.data.size() == 10 && s.data[3] == 0x01) v.push_back((s.data[2] & 0x7F) + 1);
    return v;
  }
};

TEST(RackEnvelope, RequestAndReplyHeader) {
  // The wire slot is one less than the argument: slot 3 gives byte 2 = 2. Bytes after the code are
  // zero up to the requested length.
  EXPECT_EQ(rackRequest(3, 0x01, 10), (Bytes{0, 0x80, 2, 0x01, 0, 0, 0, 0, 0, 0}));
  const auto r = parseRackReply(Bytes{0, 0x80, 0x80 | 125, 0x81});
  ASSERT_TRUE(r);
  // 128 - 125 = 3 once bit 7 has been taken off as the pair mark.
  EXPECT_EQ(r->slot, 3);
  EXPECT_TRUE(r->pairB);
  EXPECT_FALSE(parseRackReply(Bytes{0, 0x80, 127}));      // no code byte
  EXPECT_FALSE(parseRackReply(Bytes{0, 0x10, 127, 0x81}));  // the modem's own reply
}

TEST(RackSendRule, PairBLeadsSixOverBFiveOverA) {
  Rig g;
  std::string pattern;
  const Bytes req = rackRequest(2, 0x20);
  // One cycle is six sends over B and five over A, so 22 sends cover two cycles and also show that
  // the count starts again.
  for (int i = 0; i < 22; ++i) g.poll.sendRequest(kHead, req);
  for (const auto& s : g.sent) pattern += (s.data[2] & 0x80) ? 'B' : 'A';
  EXPECT_EQ(pattern, "BBBBBBAAAAABBBBBBAAAAA");
  EXPECT_EQ(req[2], 1) << "the caller's buffer is unchanged";
  EXPECT_EQ(g.sent[0].port, kRackPort);
}

TEST(RackSendRule, PairALeadingNeverSetsBitSevenAndConfirmationWins) {
  Rig g;
  // With pair A leading there is no alternation. Twelve sends are one more than the 11-send cycle
  // of the other mode, so a B send from such a cycle would show up.
  g.poll.chooseMaster(true);
  for (int i = 0; i < 12; ++i) g.poll.sendRequest(kHead, rackRequest(2, 0x20));
  for (const auto& s : g.sent) EXPECT_EQ(s.data[2] & 0x80, 0);
  // The hold-off: the first 10 replies over B (the other pair) do not confirm it.
  g.poll.handle(statusReply(1, 14), kHead);
  // Slot 2 is used because slot 1 replies do not count for the path. The mode is still 0 after ten
  // of these and becomes 2 on the eleventh.
  for (int i = 0; i < 10; ++i) g.poll.handle(statusReply(2, 22, 0x0102, 0x0902, 0, true), kHead);
  EXPECT_EQ(g.poll.pathMode(), 0);
  g.poll.handle(statusReply(2, 22, 0x0102, 0x0902, 0, true), kHead);
  EXPECT_EQ(g.poll.pathMode(), 2);
  // Emptied so that the loop below checks just the sends made after B was confirmed; the earlier
  // twelve went over A.
  g.sent.clear();
  for (int i = 0; i < 3; ++i) g.poll.sendRequest(kHead, rackRequest(2, 0x20));
  for (const auto& s : g.sent) EXPECT_EQ(s.data[2] & 0x80, 0x80) << "only B confirmed: over B";
  // Slot 1 replies never touch the path state.
  Rig h;
  h.poll.handle(statusReply(1, 14, 0x0102, 0x0902, 0, true), kHead);
  h.poll.handle(statusReply(1, 14), kHead);
  EXPECT_EQ(h.poll.pathMode(), 0);
}

TEST(RackSendRule, UnknownHeadSendsNothingAndType16UsesItsPort) {
  Rig g;
  g.poll.sendRequest(Addr{9, 9, 9, 9}, rackRequest(1, 1, 10));
  EXPECT_TRUE(g.sent.empty());
  // The same request that was withheld above now goes out, because findDevice has an entry; its
  // type, 16, picks kRackPort16.
  g.devices[Addr{9, 9, 9, 9}] = {16, "КБ"};
  g.poll.sendRequest(Addr{9, 9, 9, 9}, rackRequest(1, 1, 10));
  ASSERT_EQ(g.sent.size(), 1u);
  EXPECT_EQ(g.sent[0].port, kRackPort16);
}

TEST(RackPollTest, DiscoveryStopsAtTheFarEndAndPollsOneSlotPerTick) {
  Rig g;
  // With no slot known yet, the tick asks just for slot 1, which is slot count + 1.
  g.poll.tick();
  EXPECT_EQ(g.statusSlots(), (std::vector<int>{1}));
  // Replies beyond slot count + 1 are dropped.
  EXPECT_EQ(g.poll.handle(statusReply(2, 22), kHead).what, RackDisposition::Dropped);
  // Order matters from here: each accepted reply raises the count by one, which is what lets the
  // next slot's reply in. Slot 2 was dropped a moment ago and is accepted once slot 1 is known.
  EXPECT_EQ(g.poll.handle(statusReply(1, 14, 0x0102, 0x0902, 1), kHead).what, RackDisposition::Status);
  g.poll.handle(statusReply(2, 15), kHead);
  g.poll.handle(statusReply(3, 22), kHead);
  // Type 16 ends the chain. After it the ticks send no request for slot 5, so four ticks give
  // exactly one status request per slot.
  g.poll.handle(statusReply(4, 16, 0, 0, 0, false, Addr{10, 20, 1, 7}), kHead);
  EXPECT_EQ(g.poll.slotCount(), 4);
  g.sent.clear();
  for (int i = 0; i < 4; ++i) g.poll.tick();
  EXPECT_EQ(g.statusSlots(), (std::vector<int>{1, 2, 3, 4})) << "no discovery after the channel unit";
  // Labels: the device table's name for the addressed units, a 0x20 request for the regenerators.
  EXPECT_EQ(g.poll.slot(1).label, "Стойка 1");
  int labelRequests = 0;
  // Adds 0 or 1 per request. The two come from slots 2 and 3, types 15 and 22; slot 1 was named
  // from the device table.
  for (const auto& s : g.sent) labelRequests += s.data.size() == 8 && s.data[3] == 0x20;
  EXPECT_EQ(labelRequests, 2);
}

TEST(RackPollTest, SilenceForSixtyPollsDropsThatSlotAndTheLaterOnes) {
  Rig g;
  g.poll.handle(statusReply(1, 14), kHead);
  g.poll.handle(statusReply(2, 22), kHead);
  g.poll.handle(statusReply(3, 22), kHead);
  // Slots 1 and 2 keep answering, slot 3 never does: 60 of slot 3's own polls.
  for (int t = 0; t < 3 * 60 && g.dropped.empty(); ++t) {
    // Read before tick, because the tick polls this slot and then moves on; read afterwards, the
    // reply below would be sent for the wrong slot.
    const int cur = g.poll.currentSlot();
    g.poll.tick();
    // Answering at once keeps slots 1 and 2 from building up silence. Three slots share the ticks,
    // so 180 ticks give slot 3 its 60 polls.
    if (cur != 3) g.poll.handle(statusReply(cur, cur == 1 ? 14 : 22), kHead);
  }
  EXPECT_EQ(g.dropped, (std::vector<int>{3}));
  EXPECT_EQ(g.poll.slotCount(), 2);
  // Slot 2 silent now: it and slot 3 (rediscovered meanwhile) go together.
  g.poll.handle(statusReply(3, 22), kHead);
  // The loop stops at the first drop, so the list must be empty at its start and afterwards holds
  // what a single drop reported.
  g.dropped.clear();
  for (int t = 0; t < 4 * 60 && g.dropped.empty(); ++t) {
    const int cur = g.poll.currentSlot();
    g.poll.tick();
    if (cur == 1) g.poll.handle(statusReply(1, 14), kHead);
    // Slot 3 answers throughout and is still lost, because a dropped slot takes the ones after it
    // along. With three slots, 240 ticks are 80 polls each, enough for slot 2 to pass 60.
    if (cur == 3) g.poll.handle(statusReply(3, 22), kHead);
  }
  EXPECT_EQ(g.dropped, (std::vector<int>{2, 3}));
  EXPECT_EQ(g.poll.slotCount(), 1);
  g.sent.clear();
  g.poll.tick();
  // The discovery request leaves first within a tick, so the front entry is slot count + 1 = 2,
  // not the poll of slot 1.
  EXPECT_EQ(g.statusSlots().front(), 2) << "discovery asks for the dropped slot again";
}

TEST(RackPollTest, ShortRepliesChangeNothingAndLabelsAreCut) {
  Rig g;
  g.poll.handle(statusReply(1, 14, 0x0102), kHead);
  // The short reply claims type 22 in slot 1; the type staying 14 below shows that nothing from it
  // was stored.
  Bytes shortStatus = statusReply(1, 22, 0x0302);
  shortStatus.resize(49);
  EXPECT_EQ(g.poll.handle(shortStatus, kHead).what, RackDisposition::Short);
  EXPECT_EQ(g.poll.slot(1).info.type(), 14);
  EXPECT_EQ(g.poll.shortReplies(), 1u);
  // 12 bytes of header and 16 of text: 28 is the least a label reply may have, and 27 is reported
  // as Short.
  Bytes label(28, 0);
  label[1] = 0x80;
  label[2] = 127;
  label[3] = 0xA0;
  // Fills the text field to its last byte with a to p and no terminator; 15 characters are kept,
  // so p is cut.
  for (int i = 0; i < 16; ++i) label[std::size_t(12 + i)] = std::uint8_t('a' + i);
  EXPECT_EQ(g.poll.handle(label, kHead).what, RackDisposition::Label);
  EXPECT_EQ(g.poll.slot(1).label, "abcdefghijklmno");
  label.resize(27);
  EXPECT_EQ(g.poll.handle(label, kHead).what, RackDisposition::Short);
  // From another source the envelope is no rack reply.
  EXPECT_EQ(g.poll.handle(statusReply(1, 14), Addr{1, 2, 3, 4}).what, RackDisposition::NotRack);
}

TEST(RackPollTest, RestartGoesThreeTimesByUnitType) {
  Rig g;
  g.poll.handle(statusReply(1, 14, 0x0102, 0x0902, 1, false, Addr{10, 20, 1, 6}), kHead);
  g.poll.handle(statusReply(2, 22), kHead);
  g.poll.restartAll();
  // Cleared after restartAll, so the commands counted below are ones the ticks sent.
  g.sent.clear();
  g.poll.tick();  // discovery + slot 1
  g.poll.tick();  // discovery + slot 2
  int modem = 0, envelope = 0;
  for (const auto& s : g.sent) {
    // The type 14 unit gets a bare two-byte command, the type 22 unit a rack request with code
    // 0x09. In the latter, byte 2 holds slot - 1, so 1 means slot 2.
    modem += s.data == Bytes{0x00, 0x14};
    envelope += s.data.size() == 8 && s.data[3] == 0x09 && (s.data[2] & 0x7F) == 1;
  }
  EXPECT_EQ(modem, 3);
  EXPECT_EQ(envelope, 3);
}

// Builds a UnitInfo by decoding a full status reply, so caption tests use the same byte positions
// as live replies. The dereference relies on the reply being long enough to decode.
UnitInfo unit(std::uint16_t type, std::uint16_t hw, std::uint8_t st20 = 0, std::uint8_t st21 = 0, std::uint8_t st22 = 0,
              std::uint16_t sw = 0x0902) {
  Bytes r = statusReply(2, type, hw, sw, st20);
  r[21] = st21;
  r[22] = st22;
  return *decodeUnitInfo(r);
}

TEST(RackCaptions, EachTypeRow) {
  // The strings are compared exactly, trailing spaces included. For type 14, st20 of 1 gives LT
  // and 0 gives NT; regenerator rows print slot - 1 in brackets, so slot 11 shows [10].
  struct Case {
    std::uint16_t type, hw;
    std::uint8_t st20;
    int slot;
    const char* caption;
  } cases[] = {
      {14, 0x0001, 1, 1, "ЯЧ-28  (2E1\\Eth)  [LT]    "},
      {14, 0x0102, 1, 1, "ЯЧ-29М (4E1\\Eth)  [LT]    "},
      {14, 0x0202, 0, 1, "ЯЧ-33  (4E1\\Eth)  [NT]    "},
      {14, 0x0302, 1, 1, "ЯЧ-29М-01(4E1\\Eth) [LT]   "},
      {14, 0x0402, 1, 1, "ЯЧ-31М (4E1)        [LT]   "},
      {14, 0x0402, 0, 1, "ЯЧ-31М   (4E1)      [NT]   "},
      {14, 0x0902, 1, 1, "ЯЧ-29  (2E1\\Eth)  [LT]    "},
      {14, 0x0003, 0, 1, "ЯЧ-30  (2E1)         [NT]    "},
      {14, 0x0004, 1, 1, "ЯЧ-31  (2E1)         [LT]    "},
      {14, 0x0009, 1, 1, "Тип не определен !       "},
      {15, 0x0001, 0, 2, "ЖОЛ-09 [01]                    "},
      {22, 0x0102, 0, 3, "ЖОЛ-63К [02]                   "},
      {22, 0x0202, 0, 3, "ЖОЛ-63-01 [02]                 "},
      {22, 0x0302, 0, 3, "ЖОЛ-68-01 [02]                 "},
      {22, 0x0402, 0, 3, "ЖОЛ-68 [02]                    "},
      {22, 0x0502, 0, 3, "ЖОЛ-63-02 [02]                 "},
      {22, 0x0602, 0, 3, "ЖОЛ-68-02 [02]                 "},
      {22, 0x0702, 0, 11, "ЖОЛ-63 [10]                    "},
      {16, 0x0001, 0, 4, "ЯШ-61                             "},
      {35, 0x0102, 0, 4, "ЯЧ-32  (4E1\\Eth)            "},
      {23, 0x0102, 0, 4, "Неизвестное устройство"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.caption);
    EXPECT_EQ(slotCaption(unit(c.type, c.hw, c.st20), c.slot), c.caption);
  }
}

TEST(RackCaptions, HintsAndGlyphs) {
  UnitInfo u = unit(22, 0x0102, 0, 0, 0, 0x0902);
  // raw starts at byte 4 of the reply, hence the - 4. This byte holds two digits: 0x13 prints as
  // 1.3.
  u.raw[24 - 4] = 0x13;
  u.raw[36 - 4] = 4;
  u.raw[37 - 4] = 5;
  u.raw[38 - 4] = 6;
  EXPECT_EQ(slotHint(u, "C", "L"),
            "Устройство: C\nМетка: L\nАппаратная версия: 2.1\nВерсия ПО: 2.9\nВерсия ПЛИС: 1.3\nВерсия DSL: 4.5.6");
  // Software 2.7 gets no FPGA or DSL lines, and the hint then ends with a line break; 2.9 above
  // has both.
  EXPECT_EQ(slotHint(unit(22, 0x0102, 0, 0, 0, 0x0702), "C", "L"),
            "Устройство: C\nМетка: L\nАппаратная версия: 2.1\nВерсия ПО: 2.7\n");
  struct G {
    std::uint8_t st21, st22;
    Glyph g;
  } glyphs[] = {{0, 0, Glyph::Green}, {0x40, 0, Glyph::Yellow}, {0, 1, Glyph::Red}, {0x40, 5, Glyph::RedYellow}};
  // Bit 0x40 of byte 21 gives yellow, a nonzero byte 22 gives red, and both together give the
  // combined glyph.
  for (const auto& c : glyphs) EXPECT_EQ(slotGlyph(unit(22, 0x0102, 0, c.st21, c.st22)), c.g);
}

// Runs the poll from step 0, feeding each returned step into the next call. An empty entry is a
// tick that sends nothing.
std::vector<std::vector<std::uint8_t>> chain(std::uint8_t mask, int ticks) {
  std::vector<std::vector<std::uint8_t>> out;
  std::uint8_t step = 0;
  for (int i = 0; i < ticks; ++i) {
    auto s = modemPollStep(step, mask);
    out.push_back(s.requests);
    step = s.next;
  }
  return out;
}

TEST(ModemPollChain, ByInterfaceMask) {
  using V = std::vector<std::vector<std::uint8_t>>;
  // Mask 0x02 repeats every two ticks and 0x04 every three, each ending in an idle tick. 0xFE has
  // no idle tick: its fourth step sends two requests and the fifth starts over.
  EXPECT_EQ(chain(0x02, 4), (V{{0x10}, {}, {0x10}, {}}));
  EXPECT_EQ(chain(0x04, 6), (V{{0x13}, {0x13}, {}, {0x13}, {0x13}, {}}));
  EXPECT_EQ(chain(0xFE, 5), (V{{0x10}, {0x13}, {0x15}, {0x16, 0x19}, {0x10}}));
  EXPECT_EQ(chain(0x00, 3), (V{{}, {}, {}}));
  EXPECT_TRUE(modemPollStep(7, 0xFE).requests.empty());
  // A step beyond the chain sends nothing and returns to 0, so a stray value recovers by the next
  // tick.
  EXPECT_EQ(modemPollStep(7, 0xFE).next, 0);
}

TEST(ModemRecords, SizesRoutesAndCaption) {
  Bytes pair(43, 0);
  pair[1] = 0x10;
  pair[2] = 3;
  pair[3] = 0x00;
  pair[4] = 0x08;  // 2048 kbit/s
  EXPECT_EQ(decodePairReply(pair)->rate, 2048);
  pair.resize(42);
  EXPECT_FALSE(decodePairReply(pair));
  EXPECT_FALSE(decodeE1Reply(Bytes(45, 0)));
  EXPECT_FALSE(decodeEthReply(Bytes(4, 0)));
  // Five bytes are enough for an Ethernet record, four are refused; the speed is byte 2.
  EXPECT_EQ(decodeEthReply(Bytes{0, 0x19, 3, 1, 0})->speed, 3);
  struct R {
    Bytes d;
    ModemRoute r;
  } routes[] = {{{0, 0x10}, ModemRoute::PairA},       {{0, 0x13}, ModemRoute::PairB},
                {{0, 0x15}, ModemRoute::E1_12},       {{0, 0x16}, ModemRoute::E1_34},
                {{0, 0x19}, ModemRoute::Ethernet},    {{0, 0x21}, ModemRoute::Transfer},
                {{0, 0x80, 1, 0x84}, ModemRoute::Transfer}, {{1, 0x18}, ModemRoute::Statistics},
                {{1, 0x60}, ModemRoute::LogFile},     {{2, 0x71}, ModemRoute::E1Pointers},
                {{1, 0x10}, ModemRoute::Drop},        {{0}, ModemRoute::Drop}};
  // Both leading bytes decide: 0x10 after 0 is pair A, but after 1 it is dropped. Behind the 0x80
  // envelope the code in byte 3 counts, and a single byte is too short to route.
  for (const auto& c : routes) EXPECT_EQ(routeModemReply(c.d), c.r);
  EXPECT_TRUE(transferForRead(0x22));
  EXPECT_FALSE(transferForRead(0x42));
  EXPECT_TRUE(transferForWrite(0x22));
  EXPECT_TRUE(transferForWrite(0x44));
  EXPECT_FALSE(transferForWrite(0x45));
  ModemUnit u;
  u.hardware = 0x0312;  // model code 0x12 is named by its low four bits
  u.status = 0x0F;
  u.state[1] = 0x01;
  EXPECT_EQ(modemCaption(u, "ST"),
            "ЯЧ-29М-01  [ST] [LT] ( Двухкабельный модем , 4 потока E1 , Ethernet (100Base-TX) )");
  // Status and state[1] are cleared together, so the LT mark, the pair count, the stream count and
  // the Ethernet part change at once.
  u.status = 0;
  u.state[1] = 0;
  EXPECT_EQ(modemCaption(u, "x"), "ЯЧ-29М-01  [x] [NT] ( Однопарный модем , 2 потока E1 )");
}

TEST(ModemRecords, E1ErrorCountByFlagsAndTexts) {
  E1Record r;
  r.errors = 7;
  r.elapsed = 86400;
  r.config = 0x03;  // both bits: code violations win
  auto t = e1Texts(r);
  EXPECT_EQ(t.code, "7");
  EXPECT_TRUE(t.bbe.empty());
  EXPECT_EQ(t.esr, "1*10");
  EXPECT_EQ(t.esrPow, "-5");
  // Bit 1 without bit 0 moves the same 7 from code violations to BBE; with neither bit, as below,
  // it is shown as FAS errors.
  r.config = 0x0A;
  t = e1Texts(r);
  EXPECT_EQ(t.bbe, "7");
  EXPECT_EQ(t.hdb, "HDB3");
  EXPECT_EQ(t.crcIn, "Вкл");
  EXPECT_EQ(t.crcOut, "Выкл");
  r.config = 0;
  EXPECT_EQ(e1Texts(r).fas, "7");
}

TEST(G826Texts, EdgeCases) {
  // 90061 s is 86400 + 3600 + 60 + 1, shown as 001.01:01:01. No errored seconds still gives a
  // ratio, 1*10 -5, which fits one second in 86400, about 1.16e-5.
  auto t = g826Texts(0, 0, 0, 86400, 90061);
  EXPECT_EQ(t.esr + " " + t.esrPow, "1*10 -5");
  EXPECT_EQ(t.uas, "001.01:01:01");
  EXPECT_EQ(t.as, "001.00:00:00");
  t = g826Texts(15, 0, 0, 10, 59);
  EXPECT_EQ(t.esr + " " + t.esrPow, "1*10 0");
  // Under one day the day part becomes four spaces, as wide as "001.".
  EXPECT_EQ(t.uas, "    00:00:59");
  // Zero available seconds leaves the ratios empty, as there is nothing to divide by.
  t = g826Texts(1, 2, 3, 0, 0);
  EXPECT_TRUE(t.esr.empty() && t.esrPow.empty() && t.bber.empty());
  // BBER is taken over AS - SES, here 10 - 10 = 0, so it stays empty; ESR divides by AS alone and
  // is still shown.
  t = g826Texts(1, 10, 3, 10, 0);
  EXPECT_TRUE(t.bber.empty()) << "AS = SES";
  EXPECT_FALSE(t.esr.empty());
  EXPECT_EQ(signedDb(0), "0");
  EXPECT_EQ(signedDb(-3), "-3");
  EXPECT_EQ(signedDb(5), "+5");
  EXPECT_EQ(linkStateName(3), "Data");
  EXPECT_EQ(linkStateName(9), "Uknown");
}

// Builds a 34-byte measurement reply: two counts at 16 and 18, the calibration flags at 20 and 21,
// four points from 22, and a float at 30. With cal false the bytes from 20 on stay zero.
Bytes measurement(std::uint16_t out, std::uint16_t in, bool cal) {
  Bytes r(34, 0);
  r[1] = 0x80;
  r[3] = 0x88;
  r[16] = std::uint8_t(out);
  r[17] = std::uint8_t(out >> 8);
  r[18] = std::uint8_t(in);
  r[19] = std::uint8_t(in >> 8);
  if (cal) {
    r[20] = r[21] = 1;
    const std::uint16_t p[] = {600, 400, 700, 300};
    for (int i = 0; i < 4; ++i) {
      r[std::size_t(22 + 2 * i)] = std::uint8_t(p[i]);
      r[std::size_t(23 + 2 * i)] = std::uint8_t(p[i] >> 8);
    }
    const float k = 100.0f;
    std::uint32_t bits;
    // memcpy takes the float's bits without breaking aliasing rules, and the shifts below then
    // write them low byte first on any host.
    std::memcpy(&bits, &k, 4);
    for (int i = 0; i < 4; ++i) r[std::size_t(30 + i)] = std::uint8_t(bits >> (8 * i));
  }
  return r;
}

TEST(RegenMeasurements, CurrentsWithAndWithoutCalibration) {
  // The caller owns the calibration and passes it to each decode, so it carries over from one
  // reply to the next.
  RegenCalibration cal;
  // Without calibration: volts = count * 2.46 / 1024 * 2, amperes = (volts - 2.5) * k by type.
  auto m = decodeMeasurement(measurement(1024, 512, false), 22, 0x0902, cal);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->calibrated);
  EXPECT_NEAR(m->voltsOut, 4.92, 1e-4);
  EXPECT_NEAR(m->currentOut, (4.92 - 2.5) * 0.12004801920768307, 1e-5);
  // 512 counts are 2.46 V, just under the 2.5 V zero point, which gives about -0.0048 A. The text
  // check below uses that value and expects it without a minus sign.
  EXPECT_NEAR(m->currentIn, (2.46 - 2.5) * 0.12004801920768307, 1e-5);
  EXPECT_NEAR(decodeMeasurement(measurement(1024, 512, false), 15, 0x0902, cal)->currentOut, 2.42 / 15, 1e-5);
  EXPECT_EQ(currentText(-0.0048f, false), "  0.00 A");
  // With calibration: m0 = (600 + 400) / 2 = 500; (550 - 500) * (-100 / (600 - 500)) = -50 mA.
  m = decodeMeasurement(measurement(550, 600, true), 22, 0x0902, cal);
  EXPECT_TRUE(cal.received && cal.valid);
  EXPECT_TRUE(m->calibrated);
  EXPECT_NEAR(m->currentOut, -50.0, 1e-3);
  // The input side has its own points: zero is (700 + 300) / 2 = 500, so 600 counts give 100 *
  // (-100 / 200) = -50 mA.
  EXPECT_NEAR(m->currentIn, (600 - 500) * (-100.0 / (700 - 500)), 1e-3);
  EXPECT_EQ(currentText(m->currentOut, true), "    50 mA");
  // Byte 20 zero asks for the calibration again; a software field of 1 never takes it.
  decodeMeasurement(measurement(550, 600, false), 22, 0x0902, cal);
  EXPECT_FALSE(cal.received);
  RegenCalibration old;
  EXPECT_FALSE(decodeMeasurement(measurement(550, 600, true), 22, 0x0001, old)->calibrated);
  EXPECT_FALSE(decodeMeasurement(Bytes(33, 0), 22, 0x0902, old));
}

TEST(RegenRequests, RotationAndCalibrationFlag) {
  EXPECT_EQ(regenRefreshRequest(3, 0, 0x0902, false), (Bytes{0, 0x80, 2, 0x04, 0, 0, 0, 0}));
  EXPECT_EQ(regenRefreshRequest(3, 4, 0x0902, false), (Bytes{0, 0x80, 2, 0x08, 0, 0, 0, 0, 1, 0}));
  // Byte 8 asks for the calibration: 1 until it has been received, then 0. For software 0x0001
  // both extra bytes are left out, in step with the decoder, which takes no calibration from such
  // a unit.
  EXPECT_EQ(regenRefreshRequest(3, 4, 0x0902, true), (Bytes{0, 0x80, 2, 0x08, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(regenRefreshRequest(3, 4, 0x0001, false).size(), 8u);
  EXPECT_EQ(regenCaption(22, 0x0102, 3, 3, "R2", 0x0902, 0x13, {4, 5, 6}),
            "ЖОЛ-63К [02] [R2]  (2-x парный регенератор), ПО: 2.9, ПЛИС: 1.3, DSL: 4.5.6");
  EXPECT_EQ(regenCaption(15, 0x0001, 1, 2, "", 0x0001, 0, {0, 0, 0}),
            "ЖОЛ-9 [01] []  (Однопарный регенератор), ПО: 1.0, ПЛИС: 0.0, DSL: 0.0.0");
}

TEST(RegenImageTest, RoundTripAndBuiltFromTheForm) {
  RegenImage i;
  // Each field gets a different value, so a swapped pair of bytes would break the comparisons
  // below.
  i.flags = 0xDF;
  i.ntA = 30;
  i.ntB = 31;
  i.ltA = 32;
  i.ltB = 33;
  i.codingA = 4;
  i.codingB = 8;
  setRegenLabel(i, "Метка регенератора длинная");
  const auto b = encodeRegenImage(i);
  EXPECT_EQ(regenLabelText(decodeRegenImage(b)), "Метка регенерато");  // 16 bytes kept
  EXPECT_EQ(encodeRegenImage(decodeRegenImage(b)), b);
  const Bytes w = regenWriteRequest(3, i);
  // The image takes 23 bytes: flags, four speeds, two codings and 16 of label. With the 8-byte
  // request header that is 31; a reply holds it from byte 12, hence 35.
  ASSERT_EQ(w.size(), 31u);
  Bytes reply(35, 0);
  std::copy(b.begin(), b.end(), reply.begin() + 12);
  EXPECT_EQ(encodeRegenImage(*decodeConfigReply(reply)), b);
  reply.pop_back();
  EXPECT_FALSE(decodeConfigReply(reply));

  RegenForm f;  // NT from LT, LT not fixed, no pair B shown
  f.label = "abc";
  f.jitter = true;
  auto img = buildRegenImage(f);
  EXPECT_EQ(img.flags, kJitterSuppression);
  EXPECT_EQ(img.ntA + img.ntB + img.ltA + img.ltB, 0);
  f.speedAsLt = false;
  f.ntAShown = true;
  f.ntA = 40;
  f.ntB = 50;  // hidden: not written
  f.fixLt = true;
  f.ltAShown = true;
  f.ltA = 60;
  f.codingA = 2;
  f.ywShown = f.ywOn = true;
  f.lock = true;  // lock hidden: not written
  img = buildRegenImage(f);
  // speedAsLt off gives kNtSetHere, fixLt gives kLtFixed, and the yw pair gives kChannelBlock
  // since it is both shown and on. Jitter stays from the first build.
  EXPECT_EQ(img.flags, kNtSetHere | kLtFixed | kJitterSuppression | kChannelBlock);
  EXPECT_EQ(img.ntA, 40);
  EXPECT_EQ(img.ntB, 0);
  EXPECT_EQ(img.ltA, 60);
  EXPECT_EQ(img.codingA, 2);
}

// Bit i of checked ticks box i before the rules run; the returned string shows what they made of
// the four boxes.
std::string coding(bool fix, int version, int p, std::uint8_t checked) {
  PairCoding b;
  for (int i = 0; i < 4; ++i) b[std::size_t(i)].checked = (checked >> i) & 1;
  applyCodingRules(b, fix, version, p);
  std::string s;
  for (const auto& x : b) s += !x.shown ? '-' : x.checked ? (x.enabled ? 'X' : 'x') : (x.enabled ? 'o' : '.');
  return s;  // per box: - hidden, X checked, x checked disabled, o free, . disabled
}

TEST(RegenCodingRules, BelowAndFrom25) {
  // Without a fixed speed all four boxes are hidden, whatever was ticked.
  EXPECT_EQ(coding(false, 0x0209, 60, 1), "----");
  // Below 2.5.
  EXPECT_EQ(coding(true, 0x0204, 10, 1), "..--");
  EXPECT_EQ(coding(true, 0x0204, 20, 1), ".o--");
  // With nothing ticked, the rules tick the first box that is enabled; with a valid tick, as in
  // the next case, they leave it alone.
  EXPECT_EQ(coding(true, 0x0204, 40, 0), "Xo--");
  EXPECT_EQ(coding(true, 0x0204, 40, 2), "oX--");
  EXPECT_EQ(coding(true, 0x0204, 60, 1), ".x--") << "60 or more forces TCPAM-32";
  // From 2.5.
  EXPECT_EQ(coding(true, 0x0205, 100, 0), "Xooo");
  EXPECT_EQ(coding(true, 0x0205, 121, 1), ".Xoo") << "above 120 TCPAM-16 moves to TCPAM-32";
  // Above 160 the first two boxes are disabled, so the tick moves to the lowest one still free.
  EXPECT_EQ(coding(true, 0x0205, 161, 1), "..Xo");
  EXPECT_EQ(coding(true, 0x0205, 201, 1), "...X") << "above 200 only TCPAM-128";
  // Box 3 is allowed at 130, so its tick stays and is not pulled down to box 1.
  EXPECT_EQ(coding(true, 0x0205, 130, 8), ".ooX");
}

TEST(RegenActivation, GuardAndCrcLowByteFirst) {
  const std::array<std::uint8_t, 6> guard{0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
  const Bytes c = regenFirmwareCommand(4, guard);
  // 8 header bytes, 6 guard bytes and 2 of CRC; asserted first because the checks below index up
  // to 15.
  ASSERT_EQ(c.size(), 16u);
  EXPECT_EQ(Bytes(c.begin(), c.begin() + 14), (Bytes{0, 0x80, 3, 0xC4, 0, 0, 0, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC}));
  // CRC-16/MCRF4XX of "123456789" is 0x6F91: the same routine gives the guard's.
  const std::uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
  EXPECT_EQ(common::Crc16Update(0xFFFF, check, 9), 0x6F91);
  // The CRC covers the six guard bytes alone, not the header, so it does not depend on the slot.
  const std::uint16_t crc = common::Crc16Update(0xFFFF, guard.data(), 6);
  EXPECT_EQ(c[14], crc & 0xFF);
  EXPECT_EQ(c[15], crc >> 8);
}

}  // namespace
