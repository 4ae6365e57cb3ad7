// The V5 unit's request ring and exchange on a fake tick and a fake sender, the register table's write frames
// and reply values.
#include <gtest/gtest.h>

#include <vector>

#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_registers.h"
#include "devices/v5_unit/v5_ring.h"

using namespace devices::v5;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes v5RingTake(W305RequestRing& r) {
  std::uint8_t buf[255];
  std::uint8_t n = 0;
  if (!r.get(buf, n)) return {};
  return Bytes(buf, buf + n);
}

const common::Addr4 kV5Unit{1, 1, 3, 7};
const common::Addr4 kV5Other{1, 1, 3, 8};

struct V5ExchangeRig {
  struct Sent {
    int tick;
    Bytes bytes;
  };
  std::vector<Sent> sent;
  std::vector<std::string> notices;
  int tick = 0;
  W305Exchange ex{[this](const common::Addr4& to, std::span<const std::uint8_t> q) -> std::uint32_t {
                    EXPECT_EQ(to, kV5Unit);
                    sent.push_back({tick, Bytes(q.begin(), q.end())});
                    return std::uint32_t(q.size());
                  },
                  [this](const std::string& t) { notices.push_back(t); }};
  V5ExchangeRig() { ex.reset(); }
  void run(int ticks) {
    for (int i = 0; i < ticks; ++i, ++tick) ex.step(kV5Unit);
  }
  // A reply as the window's HandlePacket meets it: gate, then the next request at once.
  bool reply(const Bytes& r, const common::Addr4& from = kV5Unit) {
    if (!ex.accept(kV5Unit, from.data(), r.data(), r.size())) return false;
    ex.replyDone(kV5Unit);
    return true;
  }
};

}  // namespace

TEST(V5RequestRing, WrapsAroundTheEndAndKeepsWholeRecords) {
  // A record that starts three bytes before the end of the buffer is read back whole.
  W305RequestRing r(4093);
  const Bytes q{0x90, 0x74, 0xFF, 0xFF, 0xFF};
  ASSERT_TRUE(r.put(q));
  EXPECT_EQ(r.writeIndex(), (4093u + 6) % 4096);
  EXPECT_EQ(v5RingTake(r), q);
  EXPECT_TRUE(r.empty());
  EXPECT_EQ(v5RingTake(r), Bytes{});
}

TEST(V5RequestRing, StoresOnlyWhenTheRecordAndOneFreeByteFit) {
  W305RequestRing r;
  const Bytes big(254, 0xAB);
  // 16 records of 255 bytes take 4080; 15 bytes are left free of 4096 (one stays free always).
  for (int i = 0; i < 16; ++i) ASSERT_TRUE(r.put(big));
  EXPECT_EQ(r.used(), 16u * 255);
  // 16 free: a record of n = 14 needs 16 and fits; then 1 free byte and nothing more fits.
  EXPECT_FALSE(r.put(Bytes(15, 1)));  // needs 17
  EXPECT_TRUE(r.put(Bytes(14, 1)));
  EXPECT_EQ(r.used(), 4095u);
  EXPECT_FALSE(r.put(Bytes(1, 1)));
  EXPECT_FALSE(r.empty());
  EXPECT_FALSE(r.put(Bytes{}));  // n = 0 is no record
  EXPECT_EQ(v5RingTake(r), big);
}

TEST(V5RequestRing, PartialRecordIsNotConsumed) {
  // Length byte 5 at index 10, only three of its bytes before the write index.
  std::vector<std::uint8_t> raw(4096, 0);
  raw[10] = 5;
  raw[11] = 0x80;
  raw[12] = 0x14;
  raw[13] = 0x01;
  W305RequestRing r = W305RequestRing::fromRaw(raw, 10, 14);
  std::uint8_t buf[255];
  std::uint8_t n = 9;
  EXPECT_FALSE(r.get(buf, n));
  EXPECT_EQ(n, 0);
  EXPECT_EQ(r.readIndex(), 10u);
}

TEST(V5Exchange, SilentUnitSendsEachRequestFiftyOneTicksApart) {
  V5ExchangeRig rig;
  rig.ex.put({0x80, 0x14});
  rig.ex.put({0x80, 0x1F});
  rig.ex.put({0x80, 0x1C});
  rig.run(200);
  ASSERT_EQ(rig.sent.size(), 3u);
  EXPECT_EQ(rig.sent[0].tick, 0);
  EXPECT_EQ(rig.sent[1].tick, 51);
  EXPECT_EQ(rig.sent[2].tick, 102);
  EXPECT_EQ(rig.sent[2].bytes, (Bytes{0x80, 0x1C}));
  ASSERT_EQ(rig.notices.size(), 3u);  // no retry: the third is given up too
  EXPECT_EQ(rig.notices[0], "W305: Превышен интервал ответа на запрос : 80 14");
}

TEST(V5Exchange, MatchingReplyReleasesTheNextAndStaleOnesAreIgnored) {
  V5ExchangeRig rig;
  rig.ex.put({0x80, 0x14});
  rig.ex.put({0x80, 0x1F});
  rig.run(1);
  ASSERT_EQ(rig.sent.size(), 1u);
  EXPECT_FALSE(rig.reply({0x80, 0x14, 0x0A}, kV5Other));  // another address
  EXPECT_FALSE(rig.reply({0x80, 0x1F, 0x00}));            // not the request in flight
  EXPECT_FALSE(rig.reply({0x80}));                         // too short to match
  EXPECT_EQ(rig.sent.size(), 1u);
  EXPECT_TRUE(rig.reply({0x80, 0x14, 0x0A}));
  ASSERT_EQ(rig.sent.size(), 2u);  // at once, same tick
  EXPECT_EQ(rig.sent[1].tick, 1);
  EXPECT_FALSE(rig.reply({0x80, 0x14, 0x0A}));  // repeated reply of the first: ignored, the wait goes on
  EXPECT_EQ(rig.ex.state().countdown, kW305WaitTicks);
  EXPECT_FALSE(rig.ex.state().idle);
}

TEST(V5Exchange, ResetDropsQueuedRequestsAndReleaseStopsTheStep) {
  V5ExchangeRig rig;
  rig.ex.put({0x80, 0x14});
  rig.ex.put({0x80, 0x1F});
  rig.run(1);
  rig.ex.state().selectedBoard = 4;
  rig.ex.state().image.v5conf = 8;
  rig.ex.reset();  // the other window shown
  EXPECT_TRUE(rig.ex.state().idle);
  EXPECT_EQ(rig.ex.state().selectedBoard, -1);
  EXPECT_EQ(rig.ex.state().image.v5conf, 0);
  rig.run(100);
  EXPECT_EQ(rig.sent.size(), 1u);
  rig.ex.put({0x90, 0x14});
  rig.ex.release();
  rig.ex.put({0x90, 0x15});
  rig.run(3);
  EXPECT_EQ(rig.sent.size(), 1u);
  EXPECT_FALSE(rig.ex.hasRing());
}

TEST(V5Exchange, TrafficLineCountsRepliesAndTwiceTheBytesSent) {
  V5ExchangeRig rig;
  rig.ex.put({0x80, 0x14});
  rig.ex.put({0x80, 0x1F});
  rig.run(1);
  ASSERT_TRUE(rig.reply({0x80, 0x14, 0x0A}));
  ASSERT_TRUE(rig.reply({0x80, 0x1F, 0x00}));
  W305TrafficLine a = rig.ex.secondTick();
  EXPECT_EQ(a.replies, "2 (2)");
  EXPECT_EQ(a.bytes, "8 (8)");
  EXPECT_EQ(a.indices, "pOut: 6    pIn:6");
  W305TrafficLine b = rig.ex.secondTick();
  EXPECT_EQ(b.replies, "0 (2)");
  EXPECT_EQ(b.bytes, "0 (8)");
  rig.ex.release();
  EXPECT_EQ(rig.ex.secondTick().indices, "");
}

TEST(V5Registers, WriteFramesCarryTheWidthOfTheirWriteCode) {
  struct Case {
    std::uint8_t object, reg;
    std::uint32_t value;
    Bytes frame;
  } cases[] = {
      {0x90, 4, 16777215, {0x90, 0x74, 0xFF, 0xFF, 0xFF}},  // INT0
      {0x90, 7, 5, {0x90, 0x37, 0x05}},                     // VAR1
      {0x90, 12, 300, {0x90, 0x5C, 0x2C, 0x01}},            // LCH31B
      {0x03, 13, 4660, {0x03, 0x5D, 0x34, 0x12}},           // T5PORT of place 3
      {0x12, 14, 6, {0x12, 0x2E, 0x06}},                    // DP1LCH of place 2, Е1Б КИ16
      {0x70, 5, 0x20, {0x70, 0x35, 0x20}},                  // timeslot 5 of E1B 17-31
      {0x80, 15, 0x08, {0x80, 0x2F, 0x08}},                 // V5CONF
      {0x80, 2, 10, {0x80, 0x32, 0x0A}},                    // LFTIME
  };
  for (const auto& c : cases) {
    const V5RegisterKey k = v5FindRegister(c.object, c.reg);
    ASSERT_NE(k.def, nullptr) << int(c.object) << "/" << int(c.reg);
    EXPECT_EQ(v5RegisterWrite(c.object, c.reg, c.value), c.frame) << k.def->name;
  }
  for (auto [code, width] : {std::pair{2, 1}, {3, 1}, {4, 2}, {5, 2}, {7, 3}, {1, 0}, {6, 0}})
    EXPECT_EQ(v5WriteWidth(std::uint8_t(code)), width) << code;
  EXPECT_EQ(v5FindRegister(0x80, 3).def, nullptr);
  EXPECT_EQ(v5FindRegister(0x41, 1).def, nullptr);  // a timeslot row has index 0
  EXPECT_EQ(v5FindRegister(0x00, 5).def, nullptr);
  EXPECT_TRUE(v5RegisterWrite(0x05, 7, 1).empty());  // the board type is read only
}

TEST(V5Registers, ValueComesFromTheReplyOrThePendingWrite) {
  const V5RegisterKey int0 = v5FindRegister(0x90, 4);
  const Bytes pending{0x90, 0x74, 0x01, 0x02, 0x03};
  // Read: bytes 2-4 of the reply, a fourth value byte ignored.
  EXPECT_EQ(v5ReplyValue(*int0.def, Bytes{0x90, 0x14, 0x10, 0x20, 0x30, 0x99}, pending), 0x302010u);
  // Acknowledgement of write code 7: bytes 2-4 of the pending request.
  EXPECT_EQ(v5ReplyValue(*int0.def, Bytes{0x90, 0x74}, pending), 0x030201u);
  // Another operation, or a read reply too short for three bytes: nothing.
  EXPECT_EQ(v5ReplyValue(*int0.def, Bytes{0x90, 0x24, 1, 2, 3}, pending), std::nullopt);
  EXPECT_EQ(v5ReplyValue(*int0.def, Bytes{0x90, 0x14, 1, 2}, pending), std::nullopt);
  // The board type is read only: operation 0 decodes nothing.
  const V5RegisterKey type = v5FindRegister(0x05, 7);
  EXPECT_EQ(v5ReplyValue(*type.def, Bytes{0x05, 0x07, 2}, Bytes{0x05, 0x07}), std::nullopt);
  // Board registers keep their masks: T0PORT 0x8001 keeps 1, the ISDN port its port bit.
  V5RegisterImage m;
  const V5RegisterKey t0 = v5FindRegister(0x02, 8);
  v5StoreRegister(m, t0, 0x8001);
  EXPECT_EQ(m.boards[2].tport[0], 1);
  const V5RegisterKey ds1 = v5FindRegister(0x14, 13);
  EXPECT_EQ(ds1.def->reg, V5Reg::DSLCH);
  EXPECT_EQ(ds1.port, 1);
  v5StoreRegister(m, ds1, 0xFF);
  EXPECT_EQ(m.boards[4].ds[1], 7);
  const V5RegisterKey ts = v5FindRegister(0x60, 15);
  v5StoreRegister(m, ts, 0x93);
  EXPECT_EQ(v5ImageValue(m, ts), 0x93u);
  EXPECT_EQ(m.timeslots[2][14], 0x93);
}
