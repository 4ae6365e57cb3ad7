/*
 * Pins the console's payload layouts byte by byte in both directions: what the Build functions
 * give is compared with literal bytes, and the Parse functions are fed literal bytes, whole, cut
 * and miscounted. The tests share no state and need no link or engine, so they may run in any
 * order. Words inside a payload go low byte first, while the length in the frame header goes high
 * byte first. A parser answers an empty optional for a payload it refuses.
 */
#include <gtest/gtest.h>

#include "dispatch/console/console_protocol.h"
#include "dispatch/engine/ds_console_frame.h"

namespace {

using namespace dispatch::console;
using Bytes = std::vector<std::uint8_t>;

phone_number_t consoleNum(std::uint8_t last) { return {0, 0, 0, 0x02, 0x02, last}; }

TEST(ConsoleBuilders, FixedPayloads) {
  const phone_number_t n = {0, 0, 0, 0x02, 0x02, 0x01};
  struct Case { const char* name; Bytes got, want; };
  // BuildHold(false, n) writes six zero bytes whatever number it is given, so the request keeps
  // its 11 bytes. The transfer carries the low byte of the call alone: 0x1234 goes out as 0x34 and
  // a 0. In the acknowledgement 0x0102 and 0x0304 become 2, 1 and 4, 3.
  const Case cases[] = {
      {"status", BuildStatusRequest(13), {13, 0}},
      {"dial", BuildDialNumber(n, 3), {1, 0, 0, 0, 0, 0, 0, 2, 2, 1, 3}},
      {"release", BuildRelease(), {3, 0, 0, 0}},
      {"hold", BuildHold(true, n), {4, 0, 0, 0, 1, 0, 0, 0, 2, 2, 1}},
      {"hold plain", BuildHold(false, n), {4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"complete", BuildComplete(), {5, 0, 0, 0}},
      {"transfer", BuildTransfer(0x1234, n, consoleNum(2)), {7, 0, 0x34, 0, 0, 0, 0, 2, 2, 1, 0, 0, 0, 2, 2, 2}},
      {"forward", BuildForwarding(n, true), {9, 0, 0, 0, 0, 0, 0, 2, 2, 1, 1}},
      {"ack", BuildEventMessage({0x13, 2, 0x0102, 0x0304, 9, n}),
       {0x13, 2, 0, 2, 1, 4, 3, 17, 0, 0, 0, 2, 2, 1, 0, 9}},
      {"query", BuildEventMessage({2, 0, 0, 0, 0, n}), {2, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 2, 2, 1, 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.name;
  // The whole status request frame: header with the polled number and the big-endian length.
  const auto frame = dispatch::engine::buildDsConsoleFrame(n, DSC_STATUS, BuildStatusRequest(1));
  EXPECT_EQ(frame, (Bytes{0x28, 0xFF, 0, 0, 0, 0, 2, 2, 1, 1, 0, 2, 1, 0}));
}

TEST(ConsoleBuilders, MultiCallFramesAndKinds) {
  struct Case { std::size_t count; std::uint8_t mode; std::vector<std::size_t> sizes; std::vector<std::uint8_t> last; };
  // A frame is 7 bytes and 6 more for each number, ten numbers at most: 14 numbers give 7 + 60 =
  // 67 and 7 + 24 = 31 bytes. Byte 5 holds the mode in the last frame and 0 in those before it.
  // Exactly ten numbers make one frame, with no empty one after it.
  const Case cases[] = {
      {14, 1, {67, 31}, {0, 1}},
      {23, 1, {67, 67, 25}, {0, 0, 1}},
      {10, 1, {67}, {1}},
      {3, 2, {25}, {2}},
      {300, 0, std::vector<std::size_t>(25, 67), std::vector<std::uint8_t>(25, 0)},  // at most 255 numbers
  };
  for (const auto& c : cases) {
    std::vector<phone_number_t> nums;
    for (std::size_t i = 0; i < c.count; ++i) nums.push_back(consoleNum(std::uint8_t(i)));
    const auto frames = BuildMultiCall(4, nums, c.mode);
    std::vector<std::size_t> sizes;
    std::vector<std::uint8_t> last;
    std::size_t carried = 0;
    for (const auto& f : frames) {
      sizes.push_back(f.size());
      last.push_back(f[5]);
      EXPECT_EQ(f[0], 2);
      EXPECT_EQ(f[4], 4);
      EXPECT_EQ(f.size(), 7u + 6 * f[6]);
      // consoleNum puts the index in the last byte, so this byte has to equal the count already
      // carried: 0, 10, 20.
      EXPECT_EQ(f[7 + 5], std::uint8_t(carried));  // first number of the frame
      carried += f[6];
    }
    // Of 300 numbers 255 are sent: 25 full frames and one of five, 7 + 30 = 37 bytes.
    if (c.count == 300) {
      ASSERT_EQ(frames.size(), 26u);
      EXPECT_EQ(frames.back().size(), 7u + 30);
      continue;
    }
    EXPECT_EQ(sizes, c.sizes) << c.count;
    EXPECT_EQ(last, c.last) << c.count;
  }
  struct KindCase { std::uint8_t req, callType, multi, want; };
  // Request 0 takes its kind from the call type, 2 giving 8. Request 4 goes by the multi value, 2
  // giving 12 and 3 giving 5, while request 6 stays 6 under the same multi value 2.
  const KindCase kinds[] = {{0, 1, 0, 1}, {0, 2, 0, 8}, {0, 0, 0, 0}, {6, 1, 2, 6}, {4, 0, 2, 12}, {4, 0, 3, 5}, {4, 0, 1, 4}};
  for (const auto& k : kinds) EXPECT_EQ(MultiCallKind(k.req, k.callType, k.multi), k.want);
}

TEST(ConsoleBuilders, DigitSteps) {
  struct Case { const char* digits; std::vector<Bytes> frames; std::vector<int> waits; };
  // A frame takes at most eight digits, counted in its byte 2, so the ninth goes into a second
  // frame 2000 ms later. One comma also waits 2000 ms and two in a row 3000, without a frame
  // between them. An empty string still gives one frame, with a count of 0.
  const Case cases[] = {
      {"12,,3", {{8, 0, 2, 1, 2}, {8, 0, 1, 3}}, {3000, 0}},
      {",", {{8, 0, 0}, {8, 0, 0}}, {2000, 0}},
      {"123456789", {{8, 0, 8, 1, 2, 3, 4, 5, 6, 7, 8}, {8, 0, 1, 9}}, {2000, 0}},
      {"", {{8, 0, 0}}, {0}},
  };
  for (const auto& c : cases) {
    const auto steps = BuildDialDigits(c.digits);
    std::vector<Bytes> frames;
    std::vector<int> waits;
    for (const auto& s : steps) {
      frames.push_back(s.payload);
      waits.push_back(s.waitMs);
    }
    EXPECT_EQ(frames, c.frames) << c.digits;
    EXPECT_EQ(waits, c.waits) << c.digits;
  }
}

TEST(ConsoleReports, StatusBlocksAndFilters) {
  // F = 0x07: state, serial, call block.
  const Bytes full = {0x07, 0, 0x05, 0, 0, 0, 0x34, 0x12, 12, 0, 0, 0, 1, 1, 1, 9, 6};
  // After the two flag bytes come 2 bytes of state, 4 with the serial in the last two, and 9 of
  // the call: phase, number, call id, kind. That makes 17.
  auto r = ParseStatusReport(full, false);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->state, 0x05);
  EXPECT_EQ(r->callSerial, 0x1234);
  ASSERT_TRUE(r->call);
  EXPECT_EQ(r->call->phase, 12);
  EXPECT_EQ(r->call->callId, 9);
  EXPECT_EQ(r->call->kind, 6);
  EXPECT_EQ(r->call->other, (phone_number_t{0, 0, 0, 1, 1, 1}));
  // Cut anywhere inside a block: dropped.
  for (std::size_t n = 0; n < full.size(); ++n)
    EXPECT_FALSE(ParseStatusReport(std::span(full.data(), n), false)) << n;
  struct Filter { std::uint8_t F, G; bool taken; };
  // The two zero bytes put after F and G are the state that F = 1 announces, so no case here fails
  // for want of length; G refuses by its bits 0x01, 0x02 and 0x10.
  const Filter filters[] = {{1, 0, true}, {1, 0x10, false}, {1, 1, false}, {1, 2, false}, {1, 0x0C, true}, {0, 0, false}};
  for (const auto& f : filters) EXPECT_EQ(bool(ParseStatusReport(Bytes{f.F, f.G, 0, 0}, false)), f.taken) << int(f.G);

  // F bits 6 and 7 together: the operator's report reads forwarding first, others the initiator block.
  Bytes both = {0xC1, 0, 0x01, 0};
  const Bytes a = {1, 2, 3, 4, 5, 6, 2};            // 7 bytes
  const Bytes b = {10, 0, 0, 0, 4, 4, 4, 7, 6};     // 9 bytes
  // Both orders come to 20 bytes, so a length check can't tell them apart, but the values can:
  // read initiator first, these bytes would give call id 10 instead of 7.
  Bytes op = both;
  op.insert(op.end(), a.begin(), a.end());
  op.insert(op.end(), b.begin(), b.end());
  auto ro = ParseStatusReport(op, true);
  ASSERT_TRUE(ro);
  EXPECT_EQ(ro->forwardState, 2);
  EXPECT_EQ(ro->initiator->callId, 7);
  Bytes other = both;
  other.insert(other.end(), b.begin(), b.end());
  other.insert(other.end(), a.begin(), a.end());
  auto rs = ParseStatusReport(other, false);
  ASSERT_TRUE(rs);
  EXPECT_EQ(rs->initiator->callId, 7);
  EXPECT_EQ(rs->forwardState, 2);
}

TEST(ConsoleReports, CountsPastThePayload) {
  Bytes ev(9 + 24, 0);
  ev[0] = 0x13;
  ev[1] = 1;
  ev[9] = 1;
  ev[10] = 6;
  ev[9 + 17] = 5;
  auto e = ParseEventReport(ev);
  ASSERT_TRUE(e);
  ASSERT_EQ(e->records.size(), 1u);
  EXPECT_EQ(e->records[0].code, 6);
  EXPECT_EQ(e->records[0].callId, 5);
  // A count past the payload: the record that is there is read, nothing beyond it.
  ev[1] = 2;
  // Two records need 9 + 2 * 24 = 57 bytes and 33 are there. The count stays 2 as it was sent, so
  // a loop over the records must go by their size.
  e = ParseEventReport(ev);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->count, 2);
  ASSERT_EQ(e->records.size(), 1u);
  EXPECT_EQ(e->records[0].code, 6);
  ev.push_back(1);  // a cut second record is not read either
  EXPECT_EQ(ParseEventReport(ev)->records.size(), 1u);
  ev.pop_back();
  EXPECT_FALSE(ParseEventReport(Bytes(ev.begin(), ev.begin() + 8)));
  ev[0] = 0x03;  // no records flagged: the count is not read
  EXPECT_TRUE(ParseEventReport(ev));

  // A 6-byte head, then 8 bytes an entry: number, flags, call id.
  Bytes q = {0, 1, 3, 0, 1, 0, 0, 0, 0, 2, 2, 1, 1, 4};
  auto h = ParseHoldQueueReport(q);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->last, 3);
  ASSERT_EQ(h->entries.size(), 1u);
  EXPECT_EQ(h->entries[0].callId, 4);
  q[4] = 2;  // counting two, carrying one: the one is read
  h = ParseHoldQueueReport(q);
  ASSERT_TRUE(h);
  EXPECT_EQ(h->count, 2);
  EXPECT_EQ(h->entries.size(), 1u);
  // The queue report and the notice are both 14 bytes long, so length does not part them; each
  // parser has to refuse the other's payload.
  EXPECT_FALSE(ParseMemberHoldNotice(q));
  const Bytes notice = {8, 0, 0, 0, 1, 0, 9, 0, 0, 0, 1, 1, 1, 1};
  auto m = ParseMemberHoldNotice(notice);
  ASSERT_TRUE(m);
  EXPECT_TRUE(m->onHold && m->valid);
  EXPECT_EQ(m->confId, 9);
  EXPECT_FALSE(ParseHoldQueueReport(notice));

  struct CallCase { Bytes p; bool ok; };
  // The first byte sets the length a reply must have: 3 needs 4 bytes and 2 needs 13, while 9 is
  // refused at 10.
  const CallCase calls[] = {{{3, 0, 1, 0}, true}, {{3, 0, 1}, false}, {{2, 0, 1, 0, 4, 1, 3, 0, 0, 0, 2, 2}, false},
                            {{2, 0, 1, 0, 4, 1, 3, 0, 0, 0, 2, 2, 1}, true}, {{9, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false}};
  for (const auto& c : calls) EXPECT_EQ(bool(ParseCallReply(c.p)), c.ok) << int(c.p[0]) << " " << c.p.size();
}

}  // namespace
