// Node protocol: header and command codecs, requests with retries, chain re-open, table transfer,
// keep-alive and discovered hosts, against fakes on a driven clock.
#include "net/node_protocol.h"

#include <gtest/gtest.h>

#include <random>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "support/node_fakes.h"

using namespace nodefake;
using common::DeviceRecord;
using Bytes = std::vector<std::uint8_t>;

namespace {

DeviceRecord makeNode(std::uint16_t id, std::vector<std::uint8_t> route = {}) {
  DeviceRecord r;
  r.node_id = id;
  r.route_len = static_cast<std::uint16_t>(route.size());
  std::copy(route.begin(), route.end(), r.route.begin());
  r.root_ip = {192, 168, 1, 50};
  r.timeout_ms = 1000;
  r.reported_address = {1, 2, 3, 4};
  return r;
}

// Gives each test a fresh bench, so clock, queue, sent datagrams and session state don't carry
// over.
class NodeProtocolTest : public ::testing::Test {
 protected:
  NodeBench b;
};

}  // namespace

// ---------------------------------------------------------------------------------------------------------
// Header

TEST(NodeHeaderCodec, MatchesHandLaidBytes) {
  net::NodeHeader h;
  h.requestId = 0x1234;
  h.sessionId = 0xAABBCCDD;
  h.holdTime = 39;
  h.nodeId = 0x0102;
  h.command = 3;
  h.routeLen = 2;
  h.keptRoute = 7;
  std::array<std::uint8_t, 16> out{};
  net::EncodeNodeHeader(h, out);
  // Multi-byte fields are little-endian: the magic 0x5577 goes out as 77 55, and hold time 39 as
  // 27 00. Byte 14 is zero and byte 15 carries keptRoute.
  const std::array<std::uint8_t, 16> want{0x77, 0x55, 0x34, 0x12, 0xDD, 0xCC, 0xBB, 0xAA,
                                          0x27, 0x00, 0x02, 0x01, 0x03, 0x02, 0x00, 0x07};
  EXPECT_EQ(out, want);
  auto back = net::DecodeNodeHeader(want);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, h);
  // One byte short of the 16-byte header is refused.
  EXPECT_FALSE(net::DecodeNodeHeader(std::span<const std::uint8_t>(want.data(), 15)));
}

TEST(NodeHeaderCodec, ParseReplyBoundsRouteAndMagic) {
  Bytes d{0x77, 0x55, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 17, 3, 0, 0, 9, 9};  // route of 3 declared, 2 present
  EXPECT_FALSE(net::ParseNodeReply(d)) << "declared route longer than the datagram";
  // The ninth route byte's place is now filled and the route of 3 is whole; the byte added after
  // it becomes the payload.
  d.push_back(9);
  d.push_back(0xAB);
  auto v = net::ParseNodeReply(d);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->route.size(), 3u);
  ASSERT_EQ(v->payload.size(), 1u);
  EXPECT_EQ(v->payload[0], 0xAB);
  d[0] = 0x78;
  EXPECT_FALSE(net::ParseNodeReply(d)) << "wrong magic";
}

// ---------------------------------------------------------------------------------------------------------
// BuildNodeRequest

TEST_F(NodeProtocolTest, RequestLayoutAndLengthLimit) {
  // Retry count times time unit gives the hold time in the header: 3 * 13 = 39.
  b.proto.SetNodeRetryCount(3);
  b.proto.SetNodeTimeUnit(13);
  DeviceRecord r = makeNode(0x0203, {4, 5});
  const Bytes payload{0xA1, 0xA2};
  ASSERT_EQ(b.proto.BuildNodeRequest(r, 6, payload.data(), 2, 0x4455), 0);
  EXPECT_EQ(r.request_id, 0x4455);
  ASSERT_EQ(b.transport.sent.size(), 1u);
  const Bytes& s = b.transport.sent[0].bytes;
  const std::uint32_t sid = b.proto.CurrentSessionId();
  // The session id is taken from the engine, so the expected bytes hold whatever its value is. The
  // route 4, 5 follows the header directly, and the payload follows the route.
  const Bytes want{0x77, 0x55, 0x55, 0x44, std::uint8_t(sid), std::uint8_t(sid >> 8), std::uint8_t(sid >> 16),
                   std::uint8_t(sid >> 24), 39, 0, 0x03, 0x02, 6, 2, 0, 0, 4, 5, 0xA1, 0xA2};
  EXPECT_EQ(s, want);

  // 16 + 2 route + 1006 = 1024 goes out; one more byte does not.
  Bytes big(1006, 0x5A);
  EXPECT_EQ(b.proto.BuildNodeRequest(r, 4, big.data(), 1006, 1), 0);
  EXPECT_EQ(b.transport.sent.back().bytes.size(), 1024u);
  big.push_back(0);
  // The datagram would be 1025 bytes. It is refused before reaching the transport, so the sent
  // count stays at 2.
  EXPECT_EQ(b.proto.BuildNodeRequest(r, 4, big.data(), 1007, 2), -2);
  EXPECT_EQ(b.transport.sent.size(), 2u);

  // A null payload pointer or a zero length sends the header and route alone.
  EXPECT_EQ(b.proto.BuildNodeRequest(r, 1, nullptr, 5, 3), 0);
  // The length 5 is ignored because the pointer is null: 16 header bytes plus 2 route bytes.
  EXPECT_EQ(b.transport.sent.back().bytes.size(), 18u);

  // The three failures are told apart: -1 for a link name not in the table, -2 for a datagram that
  // is too long, and -3 for a failed send, whatever error the transport gave.
  b.scan.link = "nope";
  EXPECT_EQ(b.proto.BuildNodeRequest(r, 1, nullptr, 0, 4), -1);
  b.scan.link = "eth0";
  b.transport.sendResult = -4;
  EXPECT_EQ(b.proto.BuildNodeRequest(r, 1, nullptr, 0, 5), -3);
}

TEST_F(NodeProtocolTest, AddressesAndPortsByLinkKind) {
  struct Case {
    std::uint8_t kind;
    net::Ip4 outerDst, outerSrc, innerSrc;
  };
  const net::Ip4 root{192, 168, 1, 50}, own{192, 168, 1, 10}, peer{10, 0, 5, 1}, zero{};
  // Ethernet and simulated links carry the node's root IP and the link's own IP. SOCKS5 leaves the
  // outer source zero, dial-up puts the PPP peer into the inner source and leaves the outer pair
  // zero, and COM has no addresses besides the inner broadcast destination.
  const Case cases[] = {
      {net::kLinkEthernet, root, own, {1, 1, 1, 1}},
      {net::kLinkSimulated, root, own, {1, 1, 1, 1}},
      {net::kLinkSocks5, root, zero, {1, 1, 1, 1}},
      {net::kLinkDialup, zero, zero, peer},
      {net::kLinkCom, zero, zero, zero},
  };
  for (const Case& c : cases) {
    // The same link entry is changed in place, so its name stays eth0 while the addressing follows
    // the new kind.
    b.transport.linkTable[0].kind = c.kind;
    b.transport.linkTable[0].pppPeer = peer;
    DeviceRecord r = makeNode(1);
    ASSERT_EQ(b.proto.BuildNodeRequest(r, 1, nullptr, 0, 1), 0);
    const auto& s = b.transport.sent.back();
    SCOPED_TRACE(int(c.kind));
    EXPECT_EQ(s.link, "eth0");
    EXPECT_EQ(s.addr.outerDst, c.outerDst);
    EXPECT_EQ(s.addr.outerSrc, c.outerSrc);
    EXPECT_EQ(s.addr.innerDst, (net::Ip4{255, 255, 255, 255}));
    EXPECT_EQ(s.addr.innerSrc, c.innerSrc);
    EXPECT_EQ(s.ports.outerDst, 5457);
    EXPECT_EQ(s.ports.outerSrc, 5457);
    EXPECT_EQ(s.ports.innerDst, 5376);
    EXPECT_EQ(s.ports.innerSrc, 5378);
  }
}

// ---------------------------------------------------------------------------------------------------------
// Waiting and retries

TEST_F(NodeProtocolTest, WaitMatchesByMagicAndRequestIdOnly) {
  DeviceRecord r = makeNode(5);
  r.request_id = 0x0101;
  Bytes hdr(16, 0);
  common::storeU16Le(hdr.data(), 0x5577);
  Bytes earlier = hdr;
  common::storeU16Le(earlier.data() + 2, 0x0100);
  // 15 bytes with the right magic and id, so its length is the one thing wrong with it.
  Bytes truncated(hdr.begin(), hdr.begin() + 15);
  common::storeU16Le(truncated.data() + 2, 0x0101);
  Bytes badMagic = hdr;
  badMagic[0] = 0;
  common::storeU16Le(badMagic.data() + 2, 0x0101);
  Bytes ours = hdr;
  common::storeU16Le(ours.data() + 2, 0x0101);
  // A device may answer with the node id it already holds, so a differing node id must not cause
  // the reply to be rejected.
  common::storeU16Le(ours.data() + 10, 0x0777);  // the node holds another id: still our reply
  ours[12] = 17;
  // Arrival delays in milliseconds. The three unwanted datagrams come first, so the wait has to
  // discard them and go on until the real reply at 300.
  b.queue.push(earlier, 0);
  b.queue.push(truncated, 10);
  b.queue.push(badMagic, 20);
  b.queue.push(ours, 300);
  auto p = b.proto.WaitNodeReply(r, 1000);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data, ours);
  EXPECT_EQ(b.queue.size(), 0u) << "the others were freed";
  EXPECT_LE(b.clock.now, 1000 + 310);
}

TEST_F(NodeProtocolTest, WaitTimesOutOnElapsedTimeAndStopsOnCancel) {
  DeviceRecord r = makeNode(5);
  r.request_id = 9;
  const auto t0 = b.clock.now;
  // 255 / 10 gives 25 polls of 10 ms, so the last 5 ms are dropped.
  EXPECT_FALSE(b.proto.WaitNodeReply(r, 255));
  EXPECT_EQ(b.clock.now - t0, 250) << "t / 10 polls of 10 ms";
  EXPECT_FALSE(b.proto.WaitNodeReply(r, 9));
  EXPECT_EQ(b.clock.now - t0, 250) << "below 10 ms no wait at all";
  b.scan.cancelled = true;
  Bytes hdr(16, 0);
  // A reply with the right magic and id is already due, so the cancel flag alone explains the
  // missing result.
  common::storeU16Le(hdr.data(), 0x5577);
  common::storeU16Le(hdr.data() + 2, 9);
  b.queue.push(hdr, 0);
  EXPECT_FALSE(b.proto.WaitNodeReply(r, 1000)) << "cancelled: even a matching reply is freed";
  EXPECT_EQ(b.clock.now - t0, 250);
}

TEST_F(NodeProtocolTest, RetryScheduleForZeroOneAndThreeRounds) {
  DeviceRecord r = makeNode(7, {2});
  // n = 0: never sent, no answer.
  b.proto.SetNodeRetryCount(0);
  EXPECT_FALSE(b.proto.NodeRequestWithRetries(r, 7, 6, nullptr, 0));
  EXPECT_TRUE(b.transport.sent.empty());

  // n = 1: sent once, awaited T once.
  b.proto.SetNodeRetryCount(1);
  // One round is a single send followed by a wait of the full time-out, with no log line for a
  // repeat.
  auto t0 = b.clock.now;
  EXPECT_FALSE(b.proto.NodeRequestWithRetries(r, 7, 6, nullptr, 0));
  ASSERT_EQ(b.transport.sent.size(), 1u);
  EXPECT_EQ(b.clock.now - t0, 1000);
  EXPECT_TRUE(b.scan.log.empty());

  // n = 3: 1, then 1 + 2 x 3, then 1 + 3 x 3 sends; waits T, T/2 twice, T/3 three times (330 ms in polls).
  b.transport.sent.clear();
  b.proto.SetNodeRetryCount(3);
  t0 = b.clock.now;
  EXPECT_FALSE(b.proto.NodeRequestWithRetries(r, 0x0444, 6, nullptr, 0));
  std::vector<std::int64_t> at;
  // Round 2 starts at 1000 and waits 500, sends three times 50 ms apart, waits 500 again and sends
  // three more, ending at 2300. Round 3 does the same with waits of 330, as 1000 / 3 = 333 makes
  // 33 polls. A round has no wait after its last three sends.
  for (const auto& s : b.transport.sent) at.push_back(s.at - t0);
  const std::vector<std::int64_t> want{0,    1000, 1500, 1550, 1600, 2150, 2200, 2250, 2300,
                                       2630, 2680, 2730, 3110, 3160, 3210, 3590, 3640, 3690};
  EXPECT_EQ(at, want);
  EXPECT_EQ(b.clock.now - t0, 3740);
  const std::uint16_t id = b.transport.sent[0].requestId();
  // With one id per call, a late reply to an early send still matches during a later wait.
  for (const auto& s : b.transport.sent) {
    EXPECT_EQ(s.requestId(), id) << "one request id for every send of the call";
    EXPECT_EQ(common::loadU16Le(s.bytes.data() + 10), 0x0444) << "sent with the given node id";
  }
  // The call puts the given id into the record for the time of the sends, so it has to put the old
  // one back afterwards, also when no answer came.
  EXPECT_EQ(r.node_id, 7) << "node id restored";
  // One line for each group of three sends, numbered within its round: two in round 2 and three in
  // round 3.
  const std::vector<std::string> log{"повтор запроса N1, узел 1.2.3.4 MODEL", "повтор запроса N2, узел 1.2.3.4 MODEL",
                                     "повтор запроса N1, узел 1.2.3.4 MODEL", "повтор запроса N2, узел 1.2.3.4 MODEL",
                                     "повтор запроса N3, узел 1.2.3.4 MODEL"};
  EXPECT_EQ(b.scan.log, log);
}

TEST_F(NodeProtocolTest, ReplyInSecondRoundEndsTheCall) {
  DeviceRecord r = makeNode(7);
  b.proto.SetNodeRetryCount(3);
  int n = 0;
  b.transport.onSend = [&](const SentDatagram& s) {
    // The third send opens the first group of three in round 2. Its reply is due after 20 ms,
    // while the group is still going out, so sends 4 and 5 follow before the wait picks the reply
    // up.
    if (++n == 3) b.queue.push(makeReply(s.bytes, 22, Bytes{3, 'a', 'b', 'c'}), 20);
  };
  auto p = b.proto.NodeRequestWithRetries(r, 7, 6, nullptr, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data[12], 22);
  EXPECT_EQ(b.transport.sent.size(), 5u) << "round 2 stops sending at the reply";
}

// ---------------------------------------------------------------------------------------------------------
// ReopenChain

class ReopenChainTest : public NodeProtocolTest {
 protected:
  // Sets up a chain of three: node 1 has an empty route, node 2 sits behind port 3 of it, and node
  // 3 behind port 5 of node 2. parentOf maps a node to its parent, which is how the engine climbs
  // from the target to the top.
  void SetUp() override {
    b.proto.SetNodeRetryCount(3);
    root = b.scan.addResult(1);
    mid = b.scan.addResult(2);
    mid->route_len = 1;
    mid->route[0] = 3;
    target = b.scan.addResult(3);
    target->route_len = 2;
    target->route[0] = 3;
    target->route[1] = 5;
    b.scan.parentOf = {{3, 2}, {2, 1}};
  }
  // Every open is answered unless `answer` says otherwise (a code, or 0 for silence).
  void peer(std::function<std::uint8_t(std::uint16_t nodeId)> answer) {
    // The answer function is captured by value because the handler outlives this call. The node id
    // is noted before the reply is decided, so unanswered opens are recorded too.
    b.transport.onSend = [this, answer](const SentDatagram& s) {
      opened.push_back(common::loadU16Le(s.bytes.data() + 10));
      const std::uint8_t code = answer(opened.back());
      if (code) b.queue.push(makeReply(s.bytes, code), 5);
    };
  }
  // A bare 16-byte header with code 242. Byte 15 tells how many leading route bytes still work,
  // and ReopenChain takes from it which nodes can be left alone.
  Bytes reply242(std::uint8_t byte15) {
    Bytes d(16, 0);
    common::storeU16Le(d.data(), 0x5577);
    d[12] = 242;
    d[13] = 2;
    d[15] = byte15;
    return d;
  }
  DeviceRecord *root, *mid, *target;
  std::vector<std::uint16_t> opened;
};

TEST_F(ReopenChainTest, WholeRouteKeptLeavesOnlyTheTarget) {
  peer([](std::uint16_t) { return 17; });
  // Both route bytes still work, so nodes 1 and 2 are still open and just node 3 has to be opened
  // again.
  EXPECT_EQ(b.proto.ReopenChain(*target, reply242(2)), 0);
  EXPECT_EQ(opened, (std::vector<std::uint16_t>{3}));
  EXPECT_EQ(b.scan.lastResult, 0);
  ASSERT_FALSE(b.scan.log.empty());
  EXPECT_EQ(b.scan.log[0], "reopen node 0.0.0.0 MODEL, recs = 2, last_route = 2");
}

TEST_F(ReopenChainTest, ByteFifteenZeroReopensFromTheTop) {
  peer([](std::uint16_t) { return 17; });
  // Odd values, so a reopen that failed to put the scan's progress back would show in the last
  // check.
  b.scan.progress = {9, 8, 7, 6};
  EXPECT_EQ(b.proto.ReopenChain(*target, reply242(0)), 0);
  // The order matters: a node can be reached only after those in front of it are open.
  EXPECT_EQ(opened, (std::vector<std::uint16_t>{1, 2, 3}));
  EXPECT_EQ(b.scan.progress, (std::array<std::uint16_t, 4>{9, 8, 7, 6}));
}

TEST_F(ReopenChainTest, RouterGoesInFrontOrTheChainIsInconsistent) {
  // A root reached through a LAN needs the router whose IP equals its root_ip opened before it.
  // Without such a record the chain can't be completed, and nothing is sent.
  root->via_lan = 1;
  root->ip = {10, 0, 0, 5};
  root->root_ip = {10, 0, 0, 1};
  peer([](std::uint16_t) { return 17; });
  EXPECT_EQ(b.proto.ReopenChain(*target, reply242(0)), 3) << "no router with that IP";
  EXPECT_EQ(b.scan.failedNode, 0);
  EXPECT_TRUE(opened.empty());
  DeviceRecord* router = b.scan.addResult(9);
  router->ip = {10, 0, 0, 1};
  EXPECT_EQ(b.proto.ReopenChain(*target, reply242(0)), 0);
  EXPECT_EQ(opened, (std::vector<std::uint16_t>{9, 1, 2, 3}));
}

TEST_F(ReopenChainTest, FailingNodeIsNamed) {
  peer([](std::uint16_t id) -> std::uint8_t { return id == 2 ? 0 : 17; });
  EXPECT_EQ(b.proto.ReopenChain(*target, reply242(0)), 10);
  EXPECT_EQ(b.scan.failedNode, 2);
  EXPECT_EQ(b.scan.lastResult, 10);
  // With a retry count of 3, an open runs rounds 1 and 2 only: 1 + 7 = 8 sends to node 2. Node 3
  // behind it is not tried.
  EXPECT_EQ(opened, (std::vector<std::uint16_t>{1, 2, 2, 2, 2, 2, 2, 2, 2})) << "rounds 1..n-1 for the failing node";

  opened.clear();
  // An error reply ends the chain at once, without further sends. Code 243 becomes result 6, where
  // silence gave 10.
  peer([](std::uint16_t id) -> std::uint8_t { return id == 2 ? 243 : 17; });
  EXPECT_EQ(b.proto.ReopenChain(*target, reply242(0)), 6);
  EXPECT_EQ(b.scan.failedNode, 2);
  EXPECT_EQ(opened, (std::vector<std::uint16_t>{1, 2}));
}

TEST_F(ReopenChainTest, EthernetHopSkipsTheFollowingAddress) {
  // Route of the target: Ethernet port 1 then IP 10.0.0.7, then port 5.
  target->route_len = 6;
  const std::uint8_t route[] = {1, 10, 0, 0, 7, 5};
  std::copy(std::begin(route), std::end(route), target->route.begin());
  // The port list of the node in front decides how to read the route. As port 1 of the root is
  // Ethernet, the next four bytes are an IP and belong to the same hop.
  root->ports[0] = {1, static_cast<std::uint8_t>(common::PortType::Ethernet)};
  root->port_count = 1;
  peer([](std::uint16_t) { return 17; });
  // The five kept bytes are port 1 and its IP, a single hop, so only the root is still open.
  // Counted one hop per byte they would seem to cover node 2 as well, and it would be skipped.
  EXPECT_EQ(b.proto.ReopenChain(*target, reply242(5)), 0);
  EXPECT_EQ(opened, (std::vector<std::uint16_t>{2, 3})) << "five route bytes cover one device";
}

TEST_F(ReopenChainTest, ReopenRetriedRequestGetsItsReply) {
  // The target answers 242 once; the chain is re-opened and the next round gets the reply.
  int asked = 0;
  b.transport.onSend = [&](const SentDatagram& s) {
    opened.push_back(common::loadU16Le(s.bytes.data() + 10));
    if (s.command() == 1) b.queue.push(makeReply(s.bytes, 17), 5);
    // The first answer is 242 with one route byte kept, which covers the root. Nodes 2 and 3 are
    // opened again and the request is repeated, hence the sequence 3, 2, 3, 3.
    if (s.command() == 6) b.queue.push(makeReply(s.bytes, ++asked == 1 ? 242 : 22, Bytes{0}, 1), 5);
  };
  auto p = b.proto.NodeRequestWithRetries(*target, 3, 6, nullptr, 0);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->data[12], 22);
  EXPECT_EQ(opened, (std::vector<std::uint16_t>{3, 2, 3, 3}));
  EXPECT_EQ(b.scan.lastResult, 0);
}

// ---------------------------------------------------------------------------------------------------------
// Port lists and command codecs

TEST(NodeCodecs, PortListUnitForms) {
  struct Case {
    const char* why;
    std::uint8_t units;
    Bytes list;
    std::vector<common::PortPair> pairs;
    // Counted in units of two bytes, like the announced port count, and not in bytes or pairs.
    int consumed;
    std::uint8_t hasBlocks, blockKind;
    std::uint16_t hasBus;
  };
  // A single pair takes one unit and a group three: start port and type, then four more bytes.
  // After 0x40 these are a block kind, a zero and a 16-bit mask; after 0x80 they are a 32-bit
  // mask. Mask 0x0005 from 0x40 gives ports 0x40 and 0x42, and 0x80000001 from 0x80 gives 0x80 and
  // 0x9F. An entry cut off by the end of the data adds nothing.
  const Case cases[] = {
      {"16-port group", 3, {0x40, 2, 3, 0, 0x05, 0x00}, {{0x40, 2}, {0x42, 2}}, 3, 1, 3, 0},
      {"32-port group", 3, {0x80, 5, 0x01, 0x00, 0x00, 0x80}, {{0x80, 5}, {0x9F, 5}}, 3, 0, 0, 1},
      {"single pairs", 2, {1, 6, 2, 1}, {{1, 6}, {2, 1}}, 2, 0, 0, 0},
      {"mixed, unit count ends early", 4, {3, 1, 0x40, 7, 9, 0, 0x00, 0x80, 4, 4}, {{3, 1}, {0x4F, 7}}, 4, 1, 9, 0},
      {"group cut short by the datagram", 4, {5, 5, 0x80, 1, 0xFF}, {{5, 5}}, 1, 0, 0, 0},
      {"odd byte at the end", 2, {5, 5, 6}, {{5, 5}}, 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    DeviceRecord r;
    // port_count goes in as the number of units announced and comes out as the number of pairs
    // stored.
    r.port_count = c.units;
    EXPECT_EQ(net::DecodePortList(r, c.list), c.consumed);
    ASSERT_EQ(r.port_count, c.pairs.size());
    for (std::size_t i = 0; i < c.pairs.size(); ++i) EXPECT_EQ(r.ports[i], c.pairs[i]);
    EXPECT_EQ(r.has_blocks, c.hasBlocks);
    EXPECT_EQ(r.block_kind, c.blockKind);
    EXPECT_EQ(r.has_bus, c.hasBus);
  }
}

TEST(NodeCodecs, PortListKeepsAtMost255Pairs) {
  Bytes list;
  for (int g = 0; g < 9; ++g) list.insert(list.end(), {0x80, 5, 0xFF, 0xFF, 0xFF, 0xFF});  // 288 pairs
  DeviceRecord r;
  r.port_count = 27;
  // The 27 units are consumed to the end although 33 of the 288 pairs are dropped, so the caller
  // still knows where the list stops.
  EXPECT_EQ(net::DecodePortList(r, list), 27);
  EXPECT_EQ(r.port_count, 255);
}

TEST(NodeCodecs, OpenReplyIdentity) {
  // The first 18 bytes are fixed: address, type, two versions, two ports, name size, table width,
  // CRC, a reserved byte and the port unit count. The last two bytes are the one port pair.
  Bytes p{10, 20, 30, 40, 7, 0, 0x02, 0x01, 0x05, 0x03, 9, 2, 70, 16, 0x34, 0x12, 0xEE, 1, 6, 6};
  DeviceRecord r;
  ASSERT_EQ(net::DecodeOpenReply(p, r), net::OpenReplyFault::None);
  EXPECT_EQ(r.reported_address, (common::Addr4{10, 20, 30, 40}));
  EXPECT_EQ(r.type_code, 7);
  EXPECT_EQ(r.hw_version, 0x0102);
  EXPECT_EQ(r.sw_version, 0x0305);
  EXPECT_EQ(r.host_port, 9);
  EXPECT_EQ(r.arrival_port, 2);
  // The announced size is stored as it came, even above 64; the limit is applied when a name is
  // encoded or decoded.
  EXPECT_EQ(r.name_size, 70);
  EXPECT_EQ(r.table_width, 16);
  EXPECT_EQ(r.tables_crc, 0x1234);
  EXPECT_EQ(r.identity_reserved, 0xEE);
  ASSERT_EQ(r.port_count, 1);
  EXPECT_EQ(r.ports[0], (common::PortPair{6, 6}));

  DeviceRecord untouched;
  EXPECT_EQ(net::DecodeOpenReply(std::span<const std::uint8_t>(p.data(), 17), untouched), net::OpenReplyFault::Short);
  // A table takes width * 32 bytes, so 16 fills the 512 exactly and 17 would need 544.
  p[13] = 17;  // 17-bit entries would not fit a 512-byte table
  EXPECT_EQ(net::DecodeOpenReply(p, untouched), net::OpenReplyFault::TableTooWide);
  // A refused reply must not leave a half-filled record behind.
  EXPECT_EQ(untouched.type_code, 0);
}

TEST(NodeCodecs, RequestPayloads) {
  DeviceRecord r;
  r.address = {1, 2, 3, 4};
  r.net_address = {5, 6, 7, 8};
  r.bus_position = 0x0109;
  // The address, then the first two bytes of net_address and the low byte of bus_position: 0x0109
  // goes out as 9.
  EXPECT_EQ(net::EncodeWriteAddress(r), (std::array<std::uint8_t, 7>{1, 2, 3, 4, 5, 6, 9}));
  EXPECT_EQ(net::EncodeReadTable(2, 0x0140, 0x0040), (std::array<std::uint8_t, 5>{2, 0x40, 0x01, 0x40, 0x00}));
  // Table number, offset and length as little-endian 16-bit values, then the data. The length
  // field is taken from the data, here 2.
  EXPECT_EQ(net::EncodeWriteTable(1, 64, Bytes{0xA, 0xB}), (Bytes{1, 64, 0, 2, 0, 0xA, 0xB}));
  EXPECT_EQ(net::EncodeReadHostEntry(0x0102), (std::array<std::uint8_t, 2>{2, 1}));
  r.name_size = 3;
  r.name = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(net::EncodeWriteName(r), (Bytes{3, 'a', 'b', 'c'}));
  r.name_size = 200;
  EXPECT_EQ(net::EncodeWriteName(r).size(), 65u) << "a size above 64 counts as 64";
}

TEST(NodeCodecs, RepliesBoundedByBytesAndCapacity) {
  // Name: announced 80, 64 copied; announced 10 with 3 present, 3 copied.
  Bytes name(1, 80);
  name.resize(81, 'x');
  EXPECT_EQ(net::DecodeReadNameReply(name)->size(), 64u);
  EXPECT_EQ(net::DecodeReadNameReply(Bytes{10, 'a', 'b', 'c'})->size(), 3u);
  EXPECT_FALSE(net::DecodeReadNameReply(Bytes{}));

  // Table chunk: offset 500, length 600, 40 data bytes present: 12 copied (the rest would pass 512).
  Bytes t{0, 0xF4, 0x01, 0x58, 0x02};
  t.resize(5 + 40, 0xCD);
  auto c = net::DecodeReadTableReply(t);
  ASSERT_TRUE(c);
  // Decoding limits the data to the bytes that are present and does not look at the table size.
  // That limit is applied by StoreTableChunk, so both steps are needed.
  EXPECT_EQ(c->data.size(), 40u);
  DeviceRecord r;
  EXPECT_EQ(net::StoreTableChunk(r, *c), 12u);
  EXPECT_EQ(r.tables[0][511], 0xCD);
  EXPECT_EQ(r.tables[0][499], 0);
  c->table = 3;
  EXPECT_EQ(net::StoreTableChunk(r, *c), 0u) << "a table byte above 2 copies nothing";
  c->table = 1;
  // An offset past the end has to give 0; the room left, 512 - 600, would be negative.
  c->offset = 600;
  EXPECT_EQ(net::StoreTableChunk(r, *c), 0u);
  EXPECT_FALSE(net::DecodeReadTableReply(Bytes{0, 0, 0, 0}));

  Bytes eth{1, 2, 3, 4, 0xFF, 192, 168, 0, 9, 192, 168, 0, 1, 255, 255, 255, 0};
  auto e = net::DecodeEthernetReply(eth);
  ASSERT_TRUE(e);
  EXPECT_EQ(e->netAddress, (common::Addr4{1, 2, 3, 4}));
  EXPECT_EQ(e->ip, (common::Addr4{192, 168, 0, 9}));
  EXPECT_EQ(e->gateway, (common::Addr4{192, 168, 0, 1}));
  EXPECT_EQ(e->mask, (common::Addr4{255, 255, 255, 0}));
  eth.pop_back();
  EXPECT_FALSE(net::DecodeEthernetReply(eth));

  // An own index of 0xFFFF marks the last entry. Its other fields are still decoded.
  auto h = net::DecodeHostEntryReply(Bytes{0xFF, 0xFF, 2, 0, 10, 0, 0, 1});
  ASSERT_TRUE(h);
  EXPECT_TRUE(h->last());
  EXPECT_EQ(h->nextIndex, 2);
  EXPECT_EQ(h->ip, (common::Addr4{10, 0, 0, 1}));
  EXPECT_FALSE(net::DecodeHostEntryReply(Bytes{0, 0, 2, 0, 10, 0, 0}));
}

TEST(NodeCodecs, DeviceErrorsMapToResultCodes) {
  // 241 to 245 have their own results, not in strict sequence, as 245 gives 9. Codes on either
  // side of the range, and the normal reply 17, fall to 8.
  const std::pair<std::uint8_t, std::uint16_t> cases[] = {{241, 4}, {242, 5}, {243, 6}, {244, 7},
                                                          {245, 9}, {240, 8}, {246, 8}, {17, 8}};
  for (auto [code, want] : cases) EXPECT_EQ(net::NodeErrorToCode(code), want) << int(code);
  const std::pair<std::uint8_t, const char*> texts[] = {{241, "Предыдущий сеанс не завершен"},
                                                        {242, "Транзит через устройство без ID"},
                                                        {243, "Неверный маршрут"},
                                                        {244, "Неправильный тип запроса"},
                                                        {245, "Ошибка в параметрах вызова"},
                                                        {99, "Неопознанный тип ответа"}};
  // The texts are held in code page 1251 and have to be converted before they are compared with
  // the UTF-8 literals here.
  for (auto [code, text] : texts)
    EXPECT_EQ(common::cp1251ToUtf8(common::GetNodeRequestErrorText(net::NodeErrorToCode(code))), text) << int(code);
}

TEST(NodeCodecs, ChunksAndTablesCrc) {
  // Chunks are 64 bytes long, with the rest in the last one: 96 gives 64 and 32.
  auto c = net::SplitTableChunks(0, 96);
  ASSERT_EQ(c.size(), 2u);
  EXPECT_EQ(c[0].offset, 0);
  EXPECT_EQ(c[0].length, 64);
  EXPECT_EQ(c[1].offset, 64);
  EXPECT_EQ(c[1].length, 32);
  EXPECT_EQ(net::SplitTableChunks(0, 512).size(), 8u);
  EXPECT_TRUE(net::SplitTableChunks(0, 0).empty());

  EXPECT_EQ(net::NodeTablesCrc(nullptr), 0);
  DeviceRecord r;
  r.table_width = 0;
  // A node without tables gives 0xFFFF, which keeps it apart from a missing node, which gives 0.
  EXPECT_EQ(net::NodeTablesCrc(&r), 0xFFFF);
  r.table_width = 3;
  r.tables[1][0] = 'a';
  r.tables[1][1] = 'b';
  r.tables[1][2] = 'c';
  const std::uint16_t crc = net::NodeTablesCrc(&r);
  r.tables[2][96] = 0x55;  // beyond table_width x 32: not covered
  EXPECT_EQ(net::NodeTablesCrc(&r), crc);
  // Width 3 covers 3 * 32 = 96 bytes of a table, so index 95 is the last byte that counts.
  r.tables[2][95] = 0x55;
  EXPECT_NE(net::NodeTablesCrc(&r), crc);
}

// ---------------------------------------------------------------------------------------------------------
// Table transfer

class TableTransferTest : public NodeProtocolTest {
 protected:
  void SetUp() override {
    b.proto.SetNodeRetryCount(3);
    node = makeNode(4, {2, 3});
    node.table_width = 16;
    // Fixed seeds keep the table contents the same from run to run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (auto& t : peer.tables)
      for (auto& x : t) x = static_cast<std::uint8_t>(rng());
  }
  DeviceRecord node;
  // Refers to members of the base fixture, which is constructed before this class's own members.
  ScriptedPeer peer{b.transport, b.queue};
};

TEST_F(TableTransferTest, ReadIsByteExactDespiteDropsDuplicatesAndReordering) {
  peer.latencyMs = 30;
  // The three rules depend on the sequence number alone, which makes the losses the same in each
  // run. A lost reply forces a resend, a duplicate arrives for a chunk already stored, and a
  // held-back one arrives out of order.
  peer.drop = [](int seq) { return seq % 5 == 2; };
  peer.duplicate = [](int seq) { return seq % 3 == 0; };
  peer.holdBack = [](int seq) { return seq % 4 == 1; };
  for (std::uint8_t t = 0; t < 3; ++t) ASSERT_EQ(b.proto.ReadNodeTable(node, t, 0, 512), 0) << int(t);
  EXPECT_EQ(node.tables, peer.tables);
  // Three tables of eight chunks need 24 requests when nothing is lost.
  EXPECT_GT(b.transport.count(3), 24u) << "dropped chunks were asked again";
}

TEST_F(TableTransferTest, WrittenTableReadsBackByteForByte) {
  peer.latencyMs = 20;
  peer.drop = [](int seq) { return seq % 7 == 3; };
  peer.duplicate = [](int seq) { return seq % 4 == 0; };
  peer.holdBack = [](int seq) { return seq % 6 == 5; };
  DeviceRecord src = node;
  std::mt19937 rng(99);
  for (auto& t : src.tables)
    for (auto& x : t) x = static_cast<std::uint8_t>(rng());
  // With smart loading off, no chunk may be left out, so the whole table has to arrive.
  b.proto.SetSmartRoutesLoading(false);
  for (std::uint8_t t = 0; t < 3; ++t) ASSERT_EQ(b.proto.WriteNodeTable(node, t, 0, src.tables[t].data(), 512), 0);
  EXPECT_EQ(peer.tables, src.tables);
  // A separate record, so the comparison checks what came back over the wire and not what was
  // written.
  DeviceRecord back = makeNode(4, {2, 3});
  for (std::uint8_t t = 0; t < 3; ++t) ASSERT_EQ(b.proto.ReadNodeTable(back, t, 0, 512), 0);
  EXPECT_EQ(back.tables, src.tables);
}

TEST_F(TableTransferTest, SmartWriteSendsOnlyChangedChunks) {
  auto* ref = new DeviceRecord(node);
  // The reference stands for the last known contents of the device, and the written node starts
  // out equal to it.
  ref->tables = peer.tables;  // what the device holds
  common::NodeListAppend(b.scan.references.get(), ref);
  node.tables = peer.tables;
  // Byte 70 lies in 64 to 127 and byte 500 in 448 to 511, so two of the eight chunks differ.
  node.tables[1][70] ^= 1;   // chunk 1 of table 1
  node.tables[1][500] ^= 1;  // chunk 7
  // The CRC the node holds must equal that of the reference, as proof that the reference still
  // describes the device.
  node.tables_crc = net::NodeTablesCrc(ref);
  b.proto.SetSmartRoutesLoading(true);
  ASSERT_EQ(b.proto.WriteNodeTable(node, 1, 0, node.tables[1].data(), 512), 0);
  EXPECT_EQ(peer.writtenChunks, (std::vector<std::pair<std::uint16_t, std::uint16_t>>{{64, 64}, {448, 64}}));
  EXPECT_EQ(peer.tables[1], node.tables[1]);

  // The skip needs all three conditions: a CRC that does not match the reference sends everything.
  peer.writtenChunks.clear();
  node.tables_crc ^= 1;
  ASSERT_EQ(b.proto.WriteNodeTable(node, 1, 0, node.tables[1].data(), 512), 0);
  EXPECT_EQ(peer.writtenChunks.size(), 8u);
  // So does smart loading off.
  peer.writtenChunks.clear();
  // A second flip of the same bit makes the CRC match again, so the switch is now the only reason
  // for a full write.
  node.tables_crc ^= 1;
  b.proto.SetSmartRoutesLoading(false);
  ASSERT_EQ(b.proto.WriteNodeTable(node, 1, 0, node.tables[1].data(), 512), 0);
  EXPECT_EQ(peer.writtenChunks.size(), 8u);
}

TEST_F(TableTransferTest, AtMostFourChunksInFlight) {
  peer.latencyMs = 100;
  const auto t0 = b.clock.now;
  ASSERT_EQ(b.proto.ReadNodeTable(node, 0, 0, 512), 0);
  ASSERT_EQ(b.transport.sent.size(), 8u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(b.transport.sent[i].at, t0);
  // The replies to the first four arrive together after 100 ms and free their slots; until then
  // chunks 5 to 8 are held back.
  EXPECT_EQ(b.transport.sent[4].at, t0 + 100) << "the fifth waits for a free slot";
  EXPECT_EQ(node.tables[0], peer.tables[0]);
}

TEST_F(TableTransferTest, ShortTableAndNoAnswer) {
  node.table_width = 3;
  // Disconnects the scripted peer that the fixture attached.
  b.transport.onSend = nullptr;
  // Nobody answers: every chunk goes out retry-count times, one time-out apart, then no answer.
  const auto t0 = b.clock.now;
  EXPECT_EQ(b.proto.ReadNodeTable(node, 0, 0, 96), 10);
  ASSERT_EQ(b.transport.sent.size(), 6u) << "two chunks, each sent retry-count times";
  // Header, the two route bytes 2 and 3, then table, offset and length.
  EXPECT_EQ(b.transport.sent[0].bytes.size(), 16u + 2 + 5);
  EXPECT_EQ(common::loadU16Le(b.transport.sent[1].bytes.data() + 16 + 2 + 3), 32) << "remainder chunk";
  // Three sends with a time-out of 1000 ms each. Both chunks run side by side, so their waits
  // don't add up; the extra 100 ms leaves room for polling.
  EXPECT_GE(b.clock.now - t0, 3000);
  EXPECT_LE(b.clock.now - t0, 3100);
}

TEST_F(TableTransferTest, ErrorsEndReadsAndResendWrites) {
  peer.overrideCode = [](const SentDatagram& s) -> std::optional<std::uint8_t> {
    if (s.command() == 3) return 243;
    return std::nullopt;
  };
  EXPECT_EQ(b.proto.ReadNodeTable(node, 0, 0, 512), 6);
  EXPECT_EQ(b.proto.ReadNodeTable(node, 3, 0, 64), 9);
  // 500 + 64 = 564.
  EXPECT_EQ(b.proto.ReadNodeTable(node, 0, 500, 64), 9) << "range beyond the 512-byte table";
  b.scan.link = "gone";
  EXPECT_EQ(b.proto.ReadNodeTable(node, 0, 0, 64), 3);
  b.scan.link = "eth0";

  // A write answered 245 twice is sent again and then succeeds.
  int errors = 0;
  peer.overrideCode = [&](const SentDatagram& s) -> std::optional<std::uint8_t> {
    // The comma expression counts the error and then yields 245, so the first two write requests
    // are refused and later ones go through.
    if (s.command() == 4 && errors < 2) return ++errors, std::uint8_t(245);
    return std::nullopt;
  };
  b.proto.SetSmartRoutesLoading(false);
  DeviceRecord src = node;
  src.tables[2].fill(0x42);
  ASSERT_EQ(b.proto.WriteNodeTable(node, 2, 0, src.tables[2].data(), 128), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(peer.tables[2].begin(), peer.tables[2].begin() + 128),
            std::vector<std::uint8_t>(128, 0x42));

  // A write nobody answers names the node.
  peer.drop = [](int) { return true; };
  b.scan.failedNode = 0;
  EXPECT_EQ(b.proto.WriteNodeTable(node, 2, 0, src.tables[2].data(), 64), 10);
  EXPECT_EQ(b.scan.failedNode, 4);
}

TEST_F(TableTransferTest, CancelEndsTransfer) {
  peer.drop = [](int) { return true; };
  int sends = 0;
  // A copy of the peer's handler, so that the wrapper below can call it after replacing it.
  auto inner = b.transport.onSend;
  b.transport.onSend = [&](const SentDatagram& s) {
    inner(s);
    // The third send falls within the first four chunks, so the cancel arrives while requests are
    // outstanding. The result is then 1 for cancelled and not 10 for no answer.
    if (++sends == 3) b.scan.cancelled = true;
  };
  EXPECT_EQ(b.proto.ReadNodeTable(node, 0, 0, 512), 1);
}

// ---------------------------------------------------------------------------------------------------------
// Identifiers, greeting, keep-alive, discovered hosts

TEST_F(NodeProtocolTest, SessionIdentifiers) {
  // The low 16 bits of the tick count become the upper half of the session id, and the counter is
  // the lower half.
  b.clock.ticks = 0x0001ABCD;
  EXPECT_EQ(b.proto.NewSessionBase(), 0xABCD0000u);
  b.proto.NextSessionCounter();
  b.clock.ticks = 0x9999;  // the tick base is taken once
  EXPECT_EQ(b.proto.NewSessionBase(), 0xABCD0001u);
  b.proto.setSessionBase(b.proto.NewSessionBase());
  b.proto.NextSessionCounter();
  // The stored base had counter 1 in its lower half, yet the id shows 2: the lower half is read
  // from the live counter.
  EXPECT_EQ(b.proto.CurrentSessionId(), 0xABCD0002u);
  // The counter stands at 2, so 65533 steps lead to 65535 and one more wraps it. It goes to 1 and
  // not to 0.
  for (int i = 0; i < 65534; ++i) b.proto.NextSessionCounter();
  EXPECT_EQ(b.proto.sessionCounter(), 1) << "0 is skipped";
  const auto a = b.proto.NextRequestId();
  EXPECT_EQ(b.proto.NextRequestId(), a + 1);
  b.proto.resetSession();
  EXPECT_EQ(b.proto.CurrentSessionId(), 0u);
}

TEST_F(NodeProtocolTest, GreetingSentRetryCountTimesWithFreshIds) {
  b.proto.SetNodeRetryCount(3);
  DeviceRecord r = makeNode(2, {1});
  const auto t0 = b.clock.now;
  b.proto.SendRepeatedCommand9(r);
  ASSERT_EQ(b.transport.sent.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(b.transport.sent[i].command(), 9);
    // Sends are 50 ms apart and don't wait for an answer. Each has its own request id, unlike the
    // repeats of a normal request.
    EXPECT_EQ(b.transport.sent[i].at - t0, std::int64_t(50 * i));
    EXPECT_EQ(b.transport.sent[i].bytes.size(), 17u);
  }
  EXPECT_NE(b.transport.sent[0].requestId(), b.transport.sent[1].requestId());
}

TEST_F(NodeProtocolTest, KeepAliveDatagramAndTargets) {
  b.proto.SetNodeRetryCount(3);
  b.proto.SetNodeTimeUnit(13);
  b.proto.setSessionBase(0x55660000);
  auto ka = b.proto.BuildKeepAlive();
  // Read back from the datagram because the running counter supplies it.
  const std::uint16_t id = common::loadU16Le(ka.data() + 2);
  // Node id 0xFFFF, command 16 and an empty route, so it is addressed to no particular device.
  const std::array<std::uint8_t, 16> want{0x77, 0x55, std::uint8_t(id), std::uint8_t(id >> 8), 0x00, 0x00, 0x66, 0x55,
                                          39,   0,    0xFF,             0xFF,                  16,   0,    0,    0};
  EXPECT_EQ(ka, want);

  net::NodeLinkInfo ppp;
  ppp.linkName = "dial";
  ppp.kind = net::kLinkDialup;
  ppp.state = net::kStateOpen;
  ppp.pppPeer = {10, 0, 5, 1};
  // A copy of eth0 that differs in name and state, to show that a link which is not open gets no
  // keep-alive.
  net::NodeLinkInfo closedEth = b.transport.linkTable[0];
  closedEth.linkName = "eth1";
  closedEth.state = net::kStateClosed;
  net::NodeLinkInfo socks;
  socks.linkName = "socks";
  socks.kind = net::kLinkSocks5;
  socks.state = net::kStateOpen;
  b.transport.linkTable.push_back(ppp);
  b.transport.linkTable.push_back(closedEth);
  b.transport.linkTable.push_back(socks);
  b.proto.AddDiscoveredHost("socks", {172, 16, 0, 9}, {1, 1, 1, 1}, {2, 2, 2, 2});

  b.proto.setKeepAliveMask(0);
  b.proto.KeepAlivePass();
  EXPECT_TRUE(b.transport.sent.empty());

  // The mask selects the kinds of target. With the Ethernet bit alone, one broadcast leaves
  // through eth0; the dial-up link and the host on the SOCKS link get nothing.
  b.proto.setKeepAliveMask(net::kKeepAliveEthernet);
  b.proto.KeepAlivePass();
  ASSERT_EQ(b.transport.sent.size(), 1u);
  EXPECT_EQ(b.transport.sent[0].link, "eth0");
  EXPECT_EQ(b.transport.sent[0].addr.outerDst, (net::Ip4{255, 255, 255, 255}));
  EXPECT_EQ(b.transport.sent[0].addr.outerSrc, (net::Ip4{192, 168, 1, 10}));
  EXPECT_EQ(b.transport.sent[0].addr.innerDst, (net::Ip4{255, 255, 255, 255}));
  EXPECT_EQ(b.transport.sent[0].addr.innerSrc, (net::Ip4{1, 1, 1, 1}));
  EXPECT_EQ(b.transport.sent[0].bytes.size(), 16u);

  b.transport.sent.clear();
  // Both bits are served in a single pass, first the dial-up link and then the discovered host,
  // which is sent to at its own IP.
  b.proto.setKeepAliveMask(net::kKeepAliveDialup | net::kKeepAliveHosts);
  b.proto.KeepAlivePass();
  ASSERT_EQ(b.transport.sent.size(), 2u);
  EXPECT_EQ(b.transport.sent[0].link, "dial");
  EXPECT_EQ(b.transport.sent[0].addr.outerSrc, (net::Ip4{1, 1, 1, 1}));
  EXPECT_EQ(b.transport.sent[0].addr.innerSrc, (net::Ip4{10, 0, 5, 1}));
  EXPECT_EQ(b.transport.sent[1].link, "socks");
  EXPECT_EQ(b.transport.sent[1].addr.outerDst, (net::Ip4{172, 16, 0, 9}));
  EXPECT_EQ(b.transport.sent[1].ports.innerDst, 5376);
}

TEST_F(NodeProtocolTest, KeepAliveThreadSendsEachTimeUnitAndStops) {
  // Real thread on the driven clock: it sleeps in 100 ms steps, ten per second of time unit.
  b.proto.SetNodeTimeUnit(1);
  b.proto.setKeepAliveMask(net::kKeepAliveEthernet);
  std::atomic<int> sends{0};
  b.transport.onSend = [&](const SentDatagram&) {
    // Clearing the running flag inside the third send lets the loop end there, before another
    // sleep.
    if (++sends == 3) b.scan.running = false;
  };
  // Run the loop on this thread: it returns when the scanner stops.
  b.proto.KeepAliveThread();
  EXPECT_EQ(sends.load(), 3);
  const auto steps = std::count(b.clock.sleeps.begin(), b.clock.sleeps.end(), 100);
  // Three sends have two gaps between them, with ten steps in each.
  EXPECT_EQ(steps, 20) << "ten 100 ms steps between sends";
}

TEST_F(NodeProtocolTest, DiscoveredHostReplacedByIpAnd1001stIgnored) {
  b.proto.AddDiscoveredHost("a", {10, 0, 0, 1}, {1, 1, 1, 1}, {2, 2, 2, 2});
  // The IP is the key: a second report replaces the link name and both addresses and adds no
  // entry.
  b.proto.AddDiscoveredHost("b", {10, 0, 0, 1}, {3, 3, 3, 3}, {4, 4, 4, 4});
  auto hosts = b.proto.discoveredHosts();
  ASSERT_EQ(hosts.size(), 1u);
  EXPECT_EQ(hosts[0].linkName, "b");
  EXPECT_EQ(hosts[0].second, (net::Ip4{3, 3, 3, 3}));
  EXPECT_EQ(hosts[0].third, (net::Ip4{4, 4, 4, 4}));
  // Adds 999 different addresses to the one already there, which fills the list to its limit of
  // 1000.
  for (int i = 1; i < 1000; ++i)
    b.proto.AddDiscoveredHost("a", {10, 1, std::uint8_t(i >> 8), std::uint8_t(i)}, {}, {});
  EXPECT_EQ(b.proto.discoveredHosts().size(), 1000u);
  b.proto.AddDiscoveredHost("a", {10, 9, 9, 9}, {}, {});
  EXPECT_EQ(b.proto.discoveredHosts().size(), 1000u);
  b.proto.AddDiscoveredHost("c", {10, 1, 0, 5}, {}, {});  // still replaced when full
  EXPECT_EQ(b.proto.discoveredHosts()[5].linkName, "c");
  b.proto.ClearDiscoveredHosts();
  EXPECT_TRUE(b.proto.discoveredHosts().empty());
}

TEST_F(NodeProtocolTest, ScanBeginAndEndSubscribeQueueB) {
  b.clock.ticks = 0x00020003;
  b.proto.NextSessionCounter();
  b.proto.beginScan();
  EXPECT_EQ(b.queue.subscribers, 1);
  // The low half of the ticks, 0x0003, goes on top and the counter 1 below.
  EXPECT_EQ(b.proto.CurrentSessionId(), 0x00030001u);
  // The mask and the host give endScan something to clear; otherwise the checks on them would pass
  // without it.
  b.proto.setKeepAliveMask(7);
  b.proto.AddDiscoveredHost("a", {1, 2, 3, 4}, {}, {});
  b.proto.endScan();
  EXPECT_EQ(b.queue.subscribers, 0);
  EXPECT_EQ(b.proto.CurrentSessionId(), 0u);
  EXPECT_EQ(b.proto.keepAliveMask(), 0);
  EXPECT_TRUE(b.proto.discoveredHosts().empty());
}

// ---------------------------------------------------------------------------------------------------------
// Corrupted input

TEST(NodeCodecs, RandomAndTruncatedInputsStayInBounds) {
  std::mt19937 rng(2024);
  for (int i = 0; i < 3000; ++i) {
    Bytes d(rng() % 90);
    for (auto& x : d) x = static_cast<std::uint8_t>(rng());
    // Half of the inputs get the right magic. Almost no random datagram would have it by chance,
    // and the decoders behind ParseNodeReply would hardly ever run.
    if (d.size() >= 2 && (i & 1)) common::storeU16Le(d.data(), 0x5577);
    if (auto v = net::ParseNodeReply(d)) {
      EXPECT_LE(16 + v->route.size() + v->payload.size(), d.size());
      DeviceRecord r;
      net::DecodeOpenReply(v->payload, r);
      // Has to hold even when the open reply was refused, since table_width bounds later table
      // accesses.
      EXPECT_LE(r.table_width, 16);
      if (auto c = net::DecodeReadTableReply(v->payload)) {
        EXPECT_LE(net::StoreTableChunk(r, *c), 512u);
      }
      if (auto n = net::DecodeReadNameReply(v->payload)) {
        EXPECT_LE(n->size(), 64u);
      }
      net::DecodeEthernetReply(v->payload);
      net::DecodeHostEntryReply(v->payload);
    }
    DeviceRecord r;
    // A random unit count that usually disagrees with the bytes present, so both limits of the
    // list decoder are tried.
    r.port_count = static_cast<std::uint8_t>(rng());
    net::DecodePortList(r, d);
    EXPECT_LE(r.port_count, 255);
  }
}

TEST_F(TableTransferTest, GarbageRepliesToOurIdsNeverOverrun) {
  // Replies with our request ids but random codes, table bytes, offsets and lengths: the transfer ends with
  // a result and the record is written only inside its tables.
  std::mt19937 rng(11);
  b.transport.onSend = [&](const SentDatagram& s) {
    Bytes payload(rng() % 80);
    for (auto& x : payload) x = static_cast<std::uint8_t>(rng());
    // 19 is the normal answer to a table read, 3 + 16. It is listed three times so that about half
    // of the replies reach the code that stores data.
    const std::uint8_t codes[] = {19, 19, 19, 242, 241, 0};
    Bytes rep = makeReply(s.bytes, codes[rng() % 6], payload, static_cast<std::uint8_t>(rng()));
    // Cuts the reply to a random length from nothing up to its full size, so even the header may
    // be incomplete.
    rep.resize(rng() % (rep.size() + 1));
    b.queue.push(rep, 5);
  };
  for (int i = 0; i < 20; ++i) {
    const std::uint16_t r = b.proto.ReadNodeTable(node, static_cast<std::uint8_t>(i % 3), 0, 512);
    // Success or a result from 3 to 10 is accepted. Result 1 would mean cancelled, and nothing
    // cancels here.
    EXPECT_TRUE(r == 0 || (r >= 3 && r <= 10)) << r;
  }
}

TEST(NodeKeepAlive, ThreadStartsAndStopsOnRequest) {
  // A clock whose sleeps are one real millisecond, so the thread turns fast and the test stays short.
  struct QuickClock : net::NodeClock {
    std::atomic<std::int64_t> t{0};
    std::int64_t nowMs() override { return t.load(); }
    void sleepMs(std::int64_t ms) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      t += ms;
    }
    std::uint32_t tickCount() override { return 1; }
  } clock;
  // Drives just the fake queue and transport; the engine gets the quick clock.
  FakeClock unused;
  FakeQueueB queue{unused};
  FakeTransport transport{unused};
  FakeScan scan;
  std::atomic<int> sends{0};
  transport.onSend = [&](const SentDatagram&) { ++sends; };
  net::NodeProtocol proto{transport, queue, clock, scan};
  proto.SetNodeTimeUnit(1);
  proto.setKeepAliveMask(net::kKeepAliveEthernet);
  proto.startKeepAlive();
  // Waits for two sends with an upper limit, so a thread that never starts fails the check below
  // and does not hang the test.
  for (int i = 0; i < 5000 && sends.load() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  proto.stopKeepAlive();
  const int n = sends.load();
  EXPECT_GE(n, 2);
  // Long enough for a further send or two at this pace, so a thread that was still alive would
  // change the count.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(sends.load(), n) << "nothing is sent after the stop";
}
