// The configuration set transfer machine against a scripted block: handshake, windowed chunks with loss,
// duplicates and reordering, both buffer forms, retries, delta writes and the apply request.
#include <gtest/gtest.h>

#include <deque>
#include <random>

#include "common/ByteReader.h"
#include "devices/channel_block/yw_set_transfer.h"

namespace {

using namespace devices::yw;
using Bytes = std::vector<std::uint8_t>;

// A block that answers the transfer requests from its buffer, through a lossy, reordering channel.
struct Peer {
  // The versions the block reports. A transfer started with another software version is cancelled
  // after the first reply.
  std::uint16_t hw = 0x0300, sw = 0x0207;
  // Written chunks collect in staging and become the stored set only on 0x50, so an unapplied
  // write leaves stored as it was.
  Bytes stored, staging;
  std::size_t extent = 0;
  double loss = 0, duplicate = 0;
  // silent mutes every answer, while silentChunks still lets the first request through and mutes
  // only 0x21 and 0x31.
  bool reorder = false, silent = false, silentChunks = false;
  // The fixed seed repeats the same losses, duplicates and order on each run.
  std::mt19937 rng{7};
  // Answers wait here until deliver(), which gives several of them the chance to be shuffled.
  std::deque<Bytes> pending;
  std::vector<Bytes> requests;
  int applies = 0;

  bool chance(double p) { return std::uniform_real_distribution<>(0, 1)(rng) < p; }
  void answer(const Bytes& q) {
    requests.push_back(q);
    // A loss drops the request before it has any effect. A lost 0x50 therefore applies nothing,
    // and the count of applies stays 1 even when the request is repeated. The request is already
    // recorded, so the tests can count sends that got no answer.
    if (silent || chance(loss)) return;
    Bytes out{q[0]};
    // Builds a 9-byte reply: the code, a 32-bit size with the low byte first, then both versions
    // with the high byte first.
    auto versions = [&](std::uint32_t size) {
      out.resize(9);
      common::storeU32Le(&out[1], size);
      out[5] = std::uint8_t(hw >> 8), out[6] = std::uint8_t(hw);
      out[7] = std::uint8_t(sw >> 8), out[8] = std::uint8_t(sw);
    };
    switch (q[0]) {
      case 0x20: versions(std::uint32_t(stored.size())); break;
      case 0x30:
        versions(0);
        // Staging starts as the current set, so chunks that a delta write leaves out keep their
        // old bytes. Starting it empty would break such writes at the apply.
        staging = stored;
        extent = 0;
        break;
      case 0x21: case 0x31: {
        if (silentChunks) return;
        const std::uint32_t off = common::loadU32Le(&q[1]);
        const std::uint16_t len = common::loadU16Le(&q[5]);
        // The offset and length are echoed, which lets the transfer match a reply to its chunk
        // when replies arrive out of order.
        out.insert(out.end(), q.begin() + 1, q.begin() + 7);
        if (q[0] == 0x21) out.insert(out.end(), stored.begin() + off, stored.begin() + off + len);
        else {
          if (staging.size() < off + len) staging.resize(off + len);
          std::copy(q.begin() + 7, q.end(), staging.begin() + off);
        }
        break;
      }
      // Low byte first, so the transfer reports 0x1234; the apply reply below gives 0x5678. The
      // two values show which reply a checksum came from.
      case 0x22: out.insert(out.end(), {0x34, 0x12}); break;
      case 0x50:
        ++applies;
        stored = staging;
        out.insert(out.end(), {0x78, 0x56});
        break;
      default: return;
    }
    pending.push_back(out);
    if (chance(duplicate)) pending.push_back(out);
  }
  void deliver(YwSetTransfer& t) {
    if (reorder) std::shuffle(pending.begin(), pending.end(), rng);
    while (!pending.empty()) {
      // Each reply is taken off the queue before it is handed over, because a send from within
      // onReply adds to the same queue. The loop then delivers that answer too.
      auto p = pending.front();
      pending.pop_front();
      t.onReply(p);
    }
  }
};

Bytes pattern(std::size_t n, int seed) {
  Bytes b(n);
  // The value wraps at 256: with seed 1, i = 20 gives 261, stored as 5. Neighbouring chunks of 64
  // differ by 64 in each byte, so a chunk put in its neighbour's place is noticed.
  for (std::size_t i = 0; i < n; ++i) b[i] = std::uint8_t(i * 13 + seed);
  return b;
}

YwSetTransfer::Result run(YwSetTransfer& t, Peer& peer, int maxTicks = 200000) {
  // The function refers to peer and stays in t after the return, so peer must outlive any later
  // send. Assigning a new Peer to the same variable keeps the reference valid.
  t.send = [&](const Bytes& q) { peer.answer(q); };
  for (int i = 0; i < maxTicks; ++i) {
    const auto r = t.tick();
    if (r != YwSetTransfer::Result::Running) return r;
    peer.deliver(t);
  }
  return YwSetTransfer::Result::Running;
}

TEST(YwSetTransfer, ReadsAndWritesThroughLossDuplicatesAndReordering) {
  for (double loss : {0.0, 0.2}) {
    Peer peer;
    peer.stored = pattern(8316, 1);
    peer.loss = loss;
    peer.duplicate = 0.2;
    peer.reorder = true;
    YwSetTransfer t;
    // The limit equals the stored size, which is still accepted. 8316 bytes make 129 full chunks
    // and a last one of 60.
    t.startRead(peer.hw, peer.sw, 8316);
    ASSERT_EQ(run(t, peer), YwSetTransfer::Result::Done) << loss;
    EXPECT_EQ(t.data(), peer.stored);
    EXPECT_EQ(t.crc(), 0x1234);

    const Bytes next = pattern(8316, 2);
    t.askApply = [] { return true; };
    t.startWrite(peer.hw, peer.sw, next, nullptr);
    ASSERT_EQ(run(t, peer), YwSetTransfer::Result::Done) << loss;
    EXPECT_EQ(peer.stored, next);
    EXPECT_EQ(peer.applies, 1);
    EXPECT_EQ(t.crc(), 0x5678);
  }
}

TEST(YwSetTransfer, ChunkSizesEmptyDataAndStrayReplies) {
  Peer peer;
  peer.stored = pattern(130, 3);
  YwSetTransfer t;
  t.startRead(peer.hw, peer.sw, 1000);
  ASSERT_EQ(run(t, peer), YwSetTransfer::Result::Done);
  std::vector<int> lengths;
  for (const auto& q : peer.requests)
    if (q[0] == 0x21) lengths.push_back(common::loadU16Le(&q[5]));
  // 130 = 64 + 64 + 2. Nothing is lost here, so each chunk is requested once.
  EXPECT_EQ(lengths, (std::vector<int>{64, 64, 2}));

  // A reply that matches no busy slot changes nothing; a size of 0 goes straight to the end request.
  peer = Peer{};
  peer.stored = {};
  t.startRead(peer.hw, peer.sw, 1000);
  ASSERT_EQ(run(t, peer), YwSetTransfer::Result::Done);
  EXPECT_TRUE(t.data().empty());

  peer = Peer{};
  peer.stored = pattern(100, 4);
  peer.silentChunks = true;
  t.startRead(peer.hw, peer.sw, 1000);
  t.send = [&](const Bytes& q) { peer.answer(q); };
  // Three rounds get past the first exchange and leave chunk requests open, since the peer does
  // not answer them.
  for (int i = 0; i < 3; ++i) {
    t.tick();
    peer.deliver(t);
  }
  ASSERT_EQ(t.state(), 2);
  // The 100 bytes are split at 0 and 64, so no open request has offset 10.
  Bytes stray{0x21, 10, 0, 0, 0, 64, 0};
  stray.resize(7 + 64, 0xAA);
  t.onReply(stray);
  EXPECT_EQ(t.progress(), 0u);
  // The buffer already has its full size, filled with zeros; any 0xAA in it would come from the
  // stray reply.
  EXPECT_EQ(t.data(), Bytes(100, 0));
  Bytes shortReply{0x21, 0, 0, 0, 0, 64, 0, 1, 2};  // says 64 bytes, brings 2
  t.onReply(shortReply);
  EXPECT_EQ(t.progress(), 0u);
}

TEST(YwSetTransfer, VersionMismatchOversizeAndSilence) {
  Peer peer;
  peer.stored = pattern(200, 5);
  YwSetTransfer t;
  t.startRead(peer.hw, 0x0206, 1000);
  EXPECT_EQ(run(t, peer), YwSetTransfer::Result::Cancelled);
  EXPECT_EQ(t.message(), kYwWrongVersionText);
  EXPECT_EQ(std::count_if(peer.requests.begin(), peer.requests.end(), [](auto& q) { return q[0] == 0x21; }), 0);

  // The block's size is never taken beyond what the list or the tagged bound allows.
  t.startRead(peer.hw, peer.sw, 199);
  // The block announces 200 bytes, one more than the limit of 199.
  EXPECT_EQ(run(t, peer), YwSetTransfer::Result::Cancelled);
  EXPECT_TRUE(t.data().empty());

  // Six silent sends of the first request, 71 ticks apart.
  peer = Peer{};
  peer.silent = true;
  t.startRead(peer.hw, peer.sw, 1000);
  t.send = [&](const Bytes& q) { peer.answer(q); };
  int ticks = 0;
  while (t.tick() == YwSetTransfer::Result::Running) ++ticks;
  EXPECT_EQ(peer.requests.size(), 6u);
  // The first tick sends, and six waits of 71 ticks follow. The tick that returns Failed is not
  // counted, hence the final - 1, which makes 426.
  EXPECT_EQ(ticks, 1 + 6 * 71 - 1);
  EXPECT_EQ(t.result(), YwSetTransfer::Result::Failed);
  EXPECT_EQ(t.message(), kYwNoReplyText);

  // A chunk that stays unanswered is sent five times.
  peer = Peer{};
  peer.stored = pattern(10, 1);
  peer.silentChunks = true;
  t.startRead(peer.hw, peer.sw, 1000);
  EXPECT_EQ(run(t, peer), YwSetTransfer::Result::Failed);
  EXPECT_EQ(std::count_if(peer.requests.begin(), peer.requests.end(), [](auto& q) { return q[0] == 0x21; }), 5);
}

TEST(YwSetTransfer, DeltaWriteOnlyAgainstTheBytesLastTransferred) {
  const Bytes base = pattern(640, 9);
  Bytes edited = base;
  // Byte 300 lies in the fifth of the ten chunks, bytes 256 to 319.
  edited[300] ^= 0xFF;
  struct Case {
    std::uint16_t hw, sw;
    bool withCopy;
    std::size_t chunks;
  } cases[] = {
      {0x0300, 0x0110, true, 1},    // 1.16 below hardware 4.00: only the changed chunk
      {0x0300, 0x010F, true, 10},   // 1.15: every chunk
      {0x0400, 0x0207, true, 10},   // tagged form: every chunk
      {0x0300, 0x0207, false, 10},  // no copy of a completed transfer: every chunk
  };
  for (const auto& c : cases) {
    Peer peer;
    peer.hw = c.hw, peer.sw = c.sw;
    peer.stored = base;
    YwSetTransfer t;
    t.askApply = [] { return true; };
    t.startWrite(c.hw, c.sw, edited, c.withCopy ? &base : nullptr);
    ASSERT_EQ(run(t, peer), YwSetTransfer::Result::Done);
    EXPECT_EQ(t.chunksSent(), c.chunks) << c.sw;
    EXPECT_EQ(peer.stored, edited) << c.sw;
    // Progress also covers chunks that were skipped: it ends at 640 even when a single chunk was
    // sent.
    EXPECT_EQ(t.progress(), edited.size());
  }
  // A stale copy (the block holds something else) must not spare a chunk: the caller hands none.
  Peer peer;
  peer.sw = 0x0110;
  peer.stored = pattern(640, 1);
  YwSetTransfer t;
  // The chunks are still sent; the question comes before the apply, and a refusal ends the write
  // as Cancelled.
  t.askApply = [] { return false; };
  t.startWrite(peer.hw, peer.sw, edited, nullptr);
  EXPECT_EQ(run(t, peer), YwSetTransfer::Result::Cancelled);
  EXPECT_EQ(peer.applies, 0);  // declined: no apply request
  EXPECT_EQ(std::count_if(peer.requests.begin(), peer.requests.end(), [](auto& q) { return q[0] == 0x50; }), 0);
}

TEST(YwSetTransfer, CancelEndsAtTheNextTick) {
  Peer peer;
  peer.stored = pattern(1000, 1);
  YwSetTransfer t;
  t.send = [&](const Bytes& q) { peer.answer(q); };
  t.startRead(peer.hw, peer.sw, 1000);
  // The answer to this first request stays in the peer's queue, so the cancel arrives while the
  // exchange is open.
  t.tick();
  t.cancel();
  EXPECT_EQ(t.tick(), YwSetTransfer::Result::Cancelled);
  EXPECT_EQ(t.message(), kYwCancelledText);
}

}  // namespace
