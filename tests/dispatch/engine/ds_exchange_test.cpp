/*
 * Runs the engine against a scripted peer that records sent frames, queues replies and counts
 * polls. In the fixture tests the request runs on the test's own thread, so hooks called during
 * sending and sleeping can add replies or abort at an exact point. Assertions then compare the
 * frames sent, the retry lines logged and the polls used. The last test starts the real worker and
 * therefore needs real sleeps and a bounded wait.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;

// A reply to a sent frame: same header and route, the given status, magic and id.
std::vector<std::uint8_t> dsExchangeReply(const std::vector<std::uint8_t>& req, std::uint8_t status,
                                          std::uint16_t magic = kDsMagic, int idDelta = 0,
                                          std::vector<std::uint8_t> payload = {}) {
  // Copies the 32 header bytes and the route, whose length is in byte 29, and leaves out the
  // request's payload. The request must be a complete frame.
  std::vector<std::uint8_t> r(req.begin(), req.begin() + 32 + req[29]);
  r[16] = std::uint8_t(magic);
  r[17] = std::uint8_t(magic >> 8);
  // The sum is cut to 16 bits, so a delta of -1 on id 0 gives 65535, still a stale id.
  const std::uint16_t id = std::uint16_t((r[18] | (r[19] << 8)) + idDelta);
  r[18] = std::uint8_t(id);
  r[19] = std::uint8_t(id >> 8);
  r[28] = status;
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

// The peer is declared before the engine because the engine is constructed from its ports. Members
// are destroyed in reverse, so the peer also outlives the engine.
class DsExchange : public ::testing::Test {
 protected:
  DsExchange() : engine(peer.ports()) {
    engine.setLogSink([this](const std::string& l) { lines.push_back(l); });
    node.record.timeout_ms = 100;
  }
  // Matches the whole line with its four leading spaces; a change to the log text would make this
  // count zero.
  int retryLines() const { return int(std::count(lines.begin(), lines.end(), "    retry")); }

  dstest::DsEnginePeer peer;
  DsNet engine;
  DsNode node;
  std::vector<std::string> lines;
};

TEST_F(DsExchange, SilentPeerGetsEveryAttemptAndARetryLineEach) {
  // The setting counts all attempts, not extra ones after the first: 3 sends three frames, and 0
  // sends none and still fails.
  const struct { std::uint8_t retries; std::size_t frames; } cases[] = {{3, 3}, {1, 1}, {0, 0}};
  for (const auto& c : cases) {
    peer.sent.clear();
    lines.clear();
    engine.dsnet_set_retries(c.retries);
    EXPECT_FALSE(engine.dsnet_request(&peer.gate, node, 2, kDsCmdIdentify, {}));
    EXPECT_EQ(peer.sent.size(), c.frames);
    EXPECT_EQ(retryLines(), int(c.frames));
  }
}

TEST_F(DsExchange, StaleIdKeepAliveMagicForeignSenderAndShortRepliesAreSkipped) {
  engine.dsnet_set_retries(3);
  // All six records are queued as soon as the frame is sent. The ones with a payload carry 5 at
  // index 3 except the last, which carries 7, so the value read later tells which reply was
  // accepted.
  peer.respond = [this](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    peer.push(to, dsExchangeReply(f, 97, kDsMagic, -1, {1, 1, 0, 5, 1, 0, 0, 0}));   // stale id
    peer.push(to, dsExchangeReply(f, 97, kDsKeepAliveMagic, 0, {1, 1, 0, 5, 1, 0, 0, 0}));
    peer.push({1, 2, 3, 4}, dsExchangeReply(f, 97, kDsMagic, 0, {1, 1, 0, 5, 1, 0, 0, 0}));  // not the gate
    peer.push(to, dsExchangeReply(f, 97, kDsMagic, 0, {1, 2, 0, 5, 1, 0, 0, 0}));  // two entries announced, one sent
    auto cut = dsExchangeReply(f, 97);
    // One byte short of the fixed header.
    cut.resize(31);
    peer.push(to, cut);
    peer.push(to, dsExchangeReply(f, 97, kDsMagic, 0, {1, 1, 0, 7, 1, 0, 0, 0}));
  };
  auto pageComplete = [](const DsFrameView& v) {
    // The size test comes first so that the entry count at index 1 can be read. Entries take 5
    // bytes after a 3-byte head: one needs 8 bytes, while two need 13 and the 8 sent are refused.
    return v.payload.size() >= 3 && v.payload.size() >= 3 + 5 * std::size_t(v.payload[1]);
  };
  const std::uint8_t req[] = {0, 9, 0};
  auto r = engine.dsnet_request(&peer.gate, node, 2, kDsCmdReadPorts, req, pageComplete);
  ASSERT_TRUE(r);
  EXPECT_EQ(r.frame.payload[3], 7);
  // Refused records don't use up an attempt: the wait goes on for the same frame, with no resend
  // and no retry line.
  EXPECT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(retryLines(), 0);
  EXPECT_EQ(peer.polls.load(), 5u);  // each refused record ends its poll with a sleep
}

TEST_F(DsExchange, ErrorStatusIsAReplyAndMaps) {
  engine.dsnet_set_retries(3);
  peer.respond = [this](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    peer.push(to, dsExchangeReply(f, 243));
  };
  // The completeness check refuses everything, yet the reply is accepted, so it isn't applied to
  // status 243. A true result means only that an answer came; the caller still has to map its
  // status.
  auto r = engine.dsnet_request(&peer.gate, node, 2, kDsCmdReadPorts, {}, [](const DsFrameView&) { return false; });
  ASSERT_TRUE(r);
  EXPECT_EQ(dsnet_error_from_reply(r.frame.command), kDsStatus243);
}

TEST_F(DsExchange, AbortEndsTheWaitAtTheNextPoll) {
  engine.dsnet_set_retries(3);
  peer.onSleep = [this](unsigned) {
    // The abort is raised inside the third sleep. The count staying at 3 shows that the flag is
    // looked at before another poll, and neither a retry line nor a second frame follows.
    if (peer.polls.load() == 3) engine.dsnet_abort();
  };
  EXPECT_FALSE(engine.dsnet_request(&peer.gate, node, 2, kDsCmdIdentify, {}));
  EXPECT_EQ(peer.polls.load(), 3u);
  EXPECT_EQ(peer.sent.size(), 1u);
  EXPECT_EQ(retryLines(), 0);
}

TEST_F(DsExchange, FrameCarriesRouteSessionAndTheSixteenBitIdPassesZero) {
  engine.dsnet_set_retries(4);
  engine.dsnet_set_timeout_unit(10);
  node.record.route_len = 2;
  node.record.route[0] = 1;
  node.record.route[1] = 3;
  // The next counter value is 65536, whose low 16 bits are zero. The frame and the node record
  // both take that zero, since only the full 32-bit counter avoids it.
  engine.setRequestCounter(65535);
  engine.dsnet_send_command(&peer.gate, node, 9, kDsCmdReadPhones, {});
  ASSERT_EQ(peer.sent.size(), 1u);
  const auto& f = peer.sent[0];
  ASSERT_EQ(f.size(), 34u);
  EXPECT_EQ(f[18], 0);
  EXPECT_EQ(f[19], 0);
  EXPECT_EQ(node.record.request_id, 0);
  EXPECT_EQ(f[24], 40);
  EXPECT_EQ(f[26], 9);
  EXPECT_EQ(f[28], 48);
  EXPECT_EQ(f[7], 3);
  EXPECT_EQ(f[32], 1);
  EXPECT_EQ(f[33], 3);
  engine.setRequestCounter(0xFFFFFFFFu);
  EXPECT_EQ(engine.dsnet_next_request_id(), 1u);  // the 32-bit counter skips 0
  EXPECT_EQ(engine.dsnet_send_command(nullptr, node, 9, kDsCmdReadPhones, {}), -1);
}

TEST_F(DsExchange, StartersRefuseWhileBusyOrAborting) {
  // The worker was never started in this fixture, so the scan stays current and the later starters
  // find the engine busy. Their refusal must not replace the current operation.
  EXPECT_EQ(engine.dsnet_start_scan(), kDsStarted);
  EXPECT_EQ(engine.dsnet_current_operation(), kDsOpScan);
  EXPECT_EQ(engine.dsnet_start_read_phones(), kDsBusy);
  EXPECT_EQ(engine.dsnet_start_op(nullptr, 11), kDsBusy);
  EXPECT_EQ(engine.dsnet_current_operation(), kDsOpScan);
  // A fresh engine is needed because the first would answer busy. Here the pending abort alone
  // causes the refusal, and no operation is recorded.
  DsNet other(peer.ports());
  other.dsnet_abort();
  EXPECT_EQ(other.dsnet_start_write_phones(), kDsAbortPending);
  EXPECT_EQ(other.dsnet_current_operation(), kDsOpNone);
}

TEST(DsEngineThreads, StartTwiceStopAndTheWorkerRunsAScan) {
  dstest::DsEnginePeer peer;
  auto ports = peer.ports();
  // The worker runs on its own thread, so its sleeps must take real time. The hook is replaced
  // before the engine is built from these ports.
  ports.sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  peer.table.resize(1);  // no device can be the gate
  DsNet engine(ports);
  engine.dsnet_stop();  // not running: nothing
  EXPECT_EQ(engine.dsnet_start(), 0);
  // A second start also returns 0, and the single stop below is enough to end the engine.
  EXPECT_EQ(engine.dsnet_start(), 0);
  EXPECT_TRUE(engine.running());
  ASSERT_EQ(engine.dsnet_start_scan(), kDsStarted);
  // Waits at most 3000 times 10 ms, about 30 seconds, so a scan that hangs fails the next check
  // instead of blocking the run. The result and the node list are read only after the operation
  // has gone back to 0.
  for (int i = 0; i < 3000 && engine.dsnet_current_operation() != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(engine.dsnet_current_operation(), 0);
  EXPECT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_TRUE(engine.nodes().empty());
  engine.dsnet_stop();
  EXPECT_FALSE(engine.running());
  engine.dsnet_stop();
}

}  // namespace
