// The configuration set transfer against the simulated blocks of both forms: read, edit one cross-connect,
// write and apply; the block's checksum then matches the program's, and a second write sends only what changed.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "devices/channel_block/yw_mapper.h"
#include "devices/channel_block/yw_protocol.h"
#include "devices/channel_block/yw_set_transfer.h"
#include "support/sim_fixture.h"

namespace {

using namespace devices::yw;
using simtest::Ip4;

// Moves whole configuration sets between YwSetTransfer and two simulated blocks, one below
// hardware 4.00 and one at it. The path is a loop: the buffer read from the block is unpacked into
// a YwConfigSet, changed through YwMapper, packed again, written, and read back for comparison.
// run() joins the two sides by sending the transfer's requests over the simulated network and
// feeding the block's replies to onReply.
const char* kYwSetSimIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 list
  PORT 65 tagged
DEVICE list ID 0x10 HARD 0x0003 SOFT 0x0702
  PORT 1 host
DEVICE tagged ID 0x10 HARD 0x0004 SOFT 0x0702
  PORT 1 host
)";
const Ip4 kList{1, 1, 2, 2}, kTagged{1, 1, 2, 3};

class YwSetSim : public ::testing::Test {
 protected:
  void SetUp() override {
    // Index 0 is the host, so 1 and 2 are the second and third DEVICE sections. Reordering the
    // text would swap the two forms under test.
    ASSERT_TRUE(net.start(kYwSetSimIni, [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = kList;
      c.devices[2].nodeAddr = kTagged;
    }));
    net.helloAndAsk();
  }
  YwSetTransfer::Result run(const Ip4& to, YwSetTransfer& t) {
    // The address is captured by copy because the function stays in t after this call returns.
    t.send = [this, to](const std::vector<std::uint8_t>& q) { net.send(to, kYwPort, std::span(q.data(), q.size())); };
    for (int i = 0; i < 200000; ++i) {
      net.tick();
      for (auto it = net.received.begin(); it != net.received.end();) {
        if (it->src == to && it->srcPort == kYwPort) {
          // The payload is copied out first, since erase destroys the element it lives in.
          auto p = it->payload;
          it = net.received.erase(it);
          t.onReply(p);
        } else {
          ++it;
        }
      }
      if (i % 10 == 9)
        if (auto r = t.tick(); r != YwSetTransfer::Result::Running) return r;
    }
    // Running out of ticks returns Running, so the caller's check fails instead of the test
    // hanging.
    return YwSetTransfer::Result::Running;
  }
  std::uint16_t blockCrc(const Ip4& to, std::uint16_t hw) {
    auto r = net.request(to, kYwPort, {0x02});
    EXPECT_TRUE(r && r->size() >= 9);
    // A missing or short reply has already been recorded as a failure; returning 0 avoids reading
    // past its end.
    if (!r || r->size() < 9) return 0;
    return hw >= 0x0400 ? common::loadU16Be(&(*r)[7]) : common::loadU16Le(&(*r)[7]);
  }
  simtest::SimProgram net;
};

TEST_F(YwSetSim, ReadEditWriteApplyOnBothForms) {
  struct Block {
    Ip4 at;
    std::uint16_t hw;
  } blocks[] = {{kList, 0x0300}, {kTagged, 0x0400}};
  // This is 2.7. The device text holds the version bytes swapped: SOFT 0x0702 here, and HARD
  // 0x0003 for 0x0300.
  const std::uint16_t sw = 0x0207;
  const YwBlockList list = YwBuildBlockList(sw);
  for (const auto& b : blocks) {
    YwSetTransfer t;
    t.startRead(b.hw, sw, YwSetBufferLimit(list, b.hw));
    ASSERT_EQ(run(b.at, t), YwSetTransfer::Result::Done) << b.hw;
    ASSERT_TRUE(t.crc());
    EXPECT_EQ(*t.crc(), blockCrc(b.at, b.hw));
    YwConfigSet cfg;
    std::string why;
    ASSERT_TRUE(YwTakeSetBuffer(t.data(), cfg, list, b.hw, sw, &why)) << why;
    if (b.hw >= 0x0400) EXPECT_EQ(cfg.image[img::kModuleTypes], 3);  // the DSL unit in slot 1
    std::vector<std::uint8_t> copy = t.data();  // what this block holds now

    YwMapper map(cfg, sw, b.hw);
    // Each end is packed into one byte, 32 numbers to a group: 0 * 32 + 3 = 3 and 1 * 32 + 4 = 36.
    ASSERT_TRUE(map.connect(std::uint8_t(0 * 32 + 3), std::uint8_t(1 * 32 + 4)));
    const auto out = YwBuildSetBuffer(cfg, list, b.hw, sw);
    // Without consent the write would end as Cancelled and the block would keep its old set.
    t.askApply = [] { return true; };
    t.startWrite(b.hw, sw, out, &copy);
    ASSERT_EQ(run(b.at, t), YwSetTransfer::Result::Done) << b.hw;
    ASSERT_TRUE(t.crc());
    EXPECT_EQ(*t.crc(), blockCrc(b.at, b.hw)) << b.hw;
    if (b.hw < 0x0400) EXPECT_LE(t.chunksSent(), 2u);  // only the chunks around the two mapper entries

    // Read back: the block holds the edit.
    t.startRead(b.hw, sw, YwSetBufferLimit(list, b.hw));
    ASSERT_EQ(run(b.at, t), YwSetTransfer::Result::Done);
    YwConfigSet back;
    ASSERT_TRUE(YwTakeSetBuffer(t.data(), back, list, b.hw, sw, &why)) << why;
    EXPECT_EQ(back.image, cfg.image) << b.hw;
  }
}

TEST_F(YwSetSim, VersionMismatchMovesNoChunk) {
  YwSetTransfer t;
  // The block reports 0x0207. The limit is large, so the version and not the size ends this read.
  t.startRead(0x0300, 0x0206, 100000);
  EXPECT_EQ(run(kList, t), YwSetTransfer::Result::Cancelled);
  EXPECT_EQ(t.message(), kYwWrongVersionText);
}

}  // namespace
