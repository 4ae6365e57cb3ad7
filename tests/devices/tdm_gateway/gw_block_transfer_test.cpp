// The block protocol of older ХН-45 firmware against a scripted device: a whole read and write, start and
// block retries, the apply question, a refused summary, type 38 without file 3 and replies that do not fit.
#include <gtest/gtest.h>

#include <deque>
#include <vector>

#include "common/ByteReader.h"
#include "devices/tdm_gateway/gw_block_transfer.h"

using namespace devices::gw;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The fixture plays the device: local is the image set handed to the transfer, device the peer's
// own. Each request goes both into sent, which serve consumes, and into all, which keeps the
// history for the checks.
struct GwBlockPeer : ::testing::Test {
  GwWire local;   // the transfer's images
  GwWire device;  // what the scripted device holds
  std::deque<Bytes> sent;
  std::vector<Bytes> all;
  bool apply = true;
  int applyAsked = 0;
  int writeErrors = 0;
  std::uint8_t summaryAnswer = 1;
  std::uint16_t zeroBlock = 0xFFFF;  // a read block the device marks with bit 15

  GwBlockTransfer::Env env() {
    return {[this](std::span<const std::uint8_t> d) { sent.emplace_back(d.begin(), d.end()); all.emplace_back(d.begin(), d.end()); },
            [this] { ++applyAsked; return apply; }, [this] { ++writeErrors; },
            [] { return GwLocalTime{2026, 1, 2, 3, 4, 5, 6}; }};
  }
  // Builds the device's reply to one request. A two-byte request is a start and comes back with 1
  // in front. A read names a block number, so block 2 means byte 192, and the last block of a file
  // may be shorter than 96 bytes; a write carries a byte offset instead.
  Bytes answer(const Bytes& q) {
    if (q.size() == 2) return {1, q[1]};
    if (q[1] == kBlockRead) {
      const auto img = device.blockFile(q[2]);
      const std::uint16_t block = common::loadU16Be(&q[3]);
      const std::size_t at = std::size_t(block) * kBlockSize;
      const std::size_t n = at < img.size() ? std::min<std::size_t>(kBlockSize, img.size() - at) : 0;
      Bytes r = {1, kBlockRead, q[2], q[3], q[4], std::uint8_t(n)};
      // The marked reply still carries the device's real bytes, so zeros in the local image must
      // come from the transfer obeying bit 15.
      if (block == zeroBlock) r[3] |= 0x80;
      r.insert(r.end(), img.begin() + std::ptrdiff_t(std::min(at, img.size())), img.begin() + std::ptrdiff_t(std::min(at + n, img.size())));
      return r;
    }
    if (q[1] == kBlockWrite) {
      auto img = device.blockFile(q[2]);
      const std::uint16_t off = common::loadU16Be(&q[3]);
      std::copy(q.begin() + 6, q.begin() + 6 + q[5], img.begin() + off);
      return {1, kBlockWrite, q[2], q[3], q[4], q[5]};
    }
    return {1, kBlockSummary, summaryAnswer};
  }
  // Answers every request until the transfer ends or `limit` requests went unanswered.
  void serve(GwBlockTransfer& t, int limit = 10000) {
    // Each pass uses up one of limit, whether it ticks or answers a request. Ticking on an empty
    // queue lets the transfer's own timer run.
    while (t.result() == GwBlockTransfer::kRunning && limit-- > 0) {
      if (sent.empty()) {
        t.tick();
        continue;
      }
      // Copied and removed first, because handleReply can put the next request into the same
      // queue.
      const Bytes q = sent.front();
      sent.pop_front();
      t.handleReply(answer(q));
    }
  }
  std::vector<int> filesAsked() const {
    std::vector<int> files;
    // Only consecutive requests for one file collapse, so a file returned to later would appear
    // twice; the expected lists therefore check the order as well.
    for (const auto& q : all)
      if (q.size() >= 7 && (q[1] == kBlockRead || q[1] == kBlockWrite) && (files.empty() || files.back() != q[2]))
        files.push_back(q[2]);
    return files;
  }
};

void gwBlockFill(GwWire& w, std::uint8_t seed) {
  for (int f = 1; f <= 6; ++f) {
    auto img = w.blockFile(f);
    // As 7 is odd, the values repeat only after 256 bytes and neighbouring 96-byte blocks differ,
    // so a misplaced block or a swapped file shows up.
    for (std::size_t i = 0; i < img.size(); ++i) img[i] = std::uint8_t(seed + i * 7 + f);
  }
}

TEST_F(GwBlockPeer, ReadsEveryFileIntoItsImagesAndZeroesMarkedBlocks) {
  gwBlockFill(device, 3);
  zeroBlock = 2;
  GwBlockTransfer t(local, kTypeHN45, env());
  t.start(false);
  serve(t);
  ASSERT_EQ(t.result(), GwBlockTransfer::kDone);
  EXPECT_EQ(filesAsked(), (std::vector<int>{1, 2, 3, 4, 5, 6}));
  for (int f = 2; f <= 6; ++f) EXPECT_TRUE(std::ranges::equal(local.blockFile(f), device.blockFile(f))) << f;
  const auto f1 = local.blockFile(1);
  for (std::size_t i = 0; i < f1.size(); ++i) {
    // Block 2 covers bytes 192 to 287.
    const bool zero = i >= 2 * kBlockSize && i < 3 * kBlockSize;
    ASSERT_EQ(f1[i], zero ? 0 : device.blockFile(1)[i]) << i;
  }
  EXPECT_EQ(t.gauge(), 100);
  EXPECT_FALSE(t.timerRunning());
  EXPECT_EQ(applyAsked, 0);
}

TEST_F(GwBlockPeer, WritesInBlocksThenAsksAndSendsTheSummary) {
  gwBlockFill(local, 9);
  GwBlockTransfer t(local, kTypeHN45, env());
  t.start(true);
  serve(t);
  ASSERT_EQ(t.result(), GwBlockTransfer::kDone);
  for (int f = 1; f <= 6; ++f) EXPECT_TRUE(std::ranges::equal(local.blockFile(f), device.blockFile(f))) << f;
  std::size_t maxData = 0;
  for (const auto& q : all)
    if (q[1] == kBlockWrite) maxData = std::max<std::size_t>(maxData, q[5]);
  EXPECT_EQ(maxData, kBlockSize);
  EXPECT_EQ(applyAsked, 1);
  // Two header bytes and 20 of summary. The fixed time from env makes the summary reproducible for
  // the comparison below.
  const Bytes& s = all.back();
  ASSERT_EQ(s.size(), 22u);
  EXPECT_EQ(s[1], kBlockSummary);
  const auto summary = gwBuildSummary(local, GwLocalTime{2026, 1, 2, 3, 4, 5, 6}, 0, true);
  EXPECT_TRUE(std::equal(s.begin() + 2, s.end(), summary.begin()));
}

TEST_F(GwBlockPeer, ApplyDeclinedAndSummaryRefusedEndDifferently) {
  struct Case { bool apply; std::uint8_t answer; GwBlockTransfer::Result result; int errors; };
  for (const Case c : {Case{false, 1, GwBlockTransfer::kCancelled, 0}, Case{true, 2, GwBlockTransfer::kRefused, 1},
                       Case{true, 1, GwBlockTransfer::kDone, 0}}) {
    apply = c.apply;
    summaryAnswer = c.answer;
    writeErrors = 0;
    all.clear();
    sent.clear();
    GwBlockTransfer t(local, kTypeHN45, env());
    t.start(true);
    serve(t);
    EXPECT_EQ(t.result(), c.result) << c.apply << int(c.answer);
    EXPECT_EQ(writeErrors, c.errors);
    // Declining the question ends the transfer with no summary sent and counts as no write error,
    // unlike the device's refusal.
    EXPECT_EQ(all.back()[1] == kBlockSummary, c.apply);
    EXPECT_FALSE(t.cancelEnabled());
  }
}

TEST_F(GwBlockPeer, TypeHN47SkipsTheSwitchFile) {
  GwBlockTransfer t(local, kTypeHN47, env());
  t.start(false);
  serve(t);
  EXPECT_EQ(t.result(), GwBlockTransfer::kDone);
  EXPECT_EQ(filesAsked(), (std::vector<int>{1, 2, 4, 5, 6}));
}

TEST_F(GwBlockPeer, SilentDeviceFailsAfterTwentyRetries) {
  struct Case { bool answerStart; std::size_t sends; };
  // The first send and 20 retries make 21; an answered start adds its own request, giving 22. Each
  // send waits four ticks and answering the start costs none, so both cases end after 84.
  for (const Case c : {Case{false, 21}, Case{true, 22}}) {
    all.clear();
    sent.clear();
    GwBlockTransfer t(local, kTypeHN45, env());
    t.start(false);
    if (c.answerStart) {
      sent.clear();
      t.handleReply(Bytes{1, kBlockStartRead});
    }
    int ticks = 0;
    while (t.result() == GwBlockTransfer::kRunning && ticks < 1000) {
      t.tick();
      ++ticks;
      // Three requests means the first repeat has just gone out: the start, the block read, the
      // same read again.
      if (c.answerStart && all.size() == 3) {
        EXPECT_TRUE(t.retryVisible());
        EXPECT_EQ(t.retryText(), "(повтор 1)");
      }
    }
    EXPECT_EQ(t.result(), GwBlockTransfer::kFailed) << c.answerStart;
    EXPECT_EQ(ticks, 4 * 21) << c.answerStart;
    EXPECT_EQ(all.size(), c.sends) << c.answerStart;
  }
}

TEST_F(GwBlockPeer, RepliesThatDoNotFitAreIgnored) {
  gwBlockFill(device, 1);
  GwBlockTransfer t(local, kTypeHN45, env());
  t.start(false);
  t.handleReply(Bytes{1, kBlockStartWrite});  // the other direction
  EXPECT_EQ(t.gauge(), 0);
  t.handleReply(Bytes{1, kBlockStartRead});
  ASSERT_EQ(all.back()[1], kBlockRead);
  const Bytes good = answer(all.back());
  const std::size_t before = all.size();
  // Each differs from the good reply in one respect: the file, the block number, or a missing last
  // byte, so that the length byte no longer fits.
  Bytes otherFile = good, otherBlock = good, shortReply(good.begin(), good.end() - 1);
  otherFile[2] = 2;
  otherBlock[4] = 1;
  for (const Bytes& r : {otherFile, otherBlock, shortReply, Bytes{1}, Bytes{1, kBlockRead, 1, 0}}) t.handleReply(r);
  EXPECT_EQ(all.size(), before);
  // The device holds 1 + 0 + 1 = 2 at this place, so a wrongly accepted reply would be seen.
  EXPECT_EQ(local.blockFile(1)[0], 0);
  t.cancel();
  EXPECT_EQ(t.result(), GwBlockTransfer::kCancelled);
  t.handleReply(good);  // the timer is stopped
  EXPECT_EQ(local.blockFile(1)[0], 0);
}

TEST_F(GwBlockPeer, WriteAcknowledgementsMustMatchTheOffset) {
  gwBlockFill(local, 5);
  GwBlockTransfer t(local, kTypeHN45, env());
  t.start(true);
  t.handleReply(Bytes{1, kBlockStartWrite});
  ASSERT_EQ(all.back()[1], kBlockWrite);
  const std::size_t before = all.size();
  // One field is wrong in each: offset 96 instead of 0, length 0, length 97, file 2. None may move
  // the transfer on.
  for (const Bytes& r : {Bytes{1, kBlockWrite, 1, 0, 96, 96}, Bytes{1, kBlockWrite, 1, 0, 0, 0},
                         Bytes{1, kBlockWrite, 1, 0, 0, 97}, Bytes{1, kBlockWrite, 2, 0, 0, 96}})
    t.handleReply(r);
  EXPECT_EQ(all.size(), before);
  t.handleReply(Bytes{1, kBlockWrite, 1, 0, 0, 96});
  ASSERT_EQ(all.size(), before + 1);
  // The next write is addressed by byte offset 96, not by block number 1.
  EXPECT_EQ(common::loadU16Be(&all.back()[3]), 96);
}

}  // namespace
