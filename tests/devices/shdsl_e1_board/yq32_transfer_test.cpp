// The ЯЧ-32 configuration transfer on a fake board that answers at once (or stays silent): the requests a
// read and a write send, the windows that move, the apply question, the version check, duplicate
// acknowledgements and the time-outs.
#include <gtest/gtest.h>

#include <deque>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "devices/shdsl_e1_board/yq32_transfer.h"
#include "tools/lib/yq32_fake_board.h"

using namespace devices::yq32;

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint16_t kVersion = 0x0102;

using FakeBoard = tools::Yq32FakeBoard;

// Byte i is i * 13 + seed cut to 8 bits, so seed 1 gives 1, 14, 27 and so on. Two different seeds
// differ in every byte, which lets a test make the whole image differ from the board's.
ConfigImage patterned(std::uint8_t seed) {
  ConfigImage img;
  for (std::size_t i = 0; i < img.size(); ++i) img[i] = std::uint8_t(i * 13 + seed);
  return img;
}

class Yq32TransferTest : public ::testing::Test {
 protected:
  // The hooks send requests straight into the fake board and keep the cache in memory, counting
  // its writes. They reach the other members through this, so transfer stays declared last: it is
  // built after them and destroyed before them.
  Yq32TransferTest()
      : transfer(Yq32Transfer::Hooks{[this](std::span<const std::uint8_t> q) { board.onRequest(q); },
                                     [this]() -> std::optional<Bytes> { return cache; },
                                     [this](std::span<const std::uint8_t> b) {
                                       cache = Bytes(b.begin(), b.end());
                                       ++cacheWrites;
                                     }}) {
    board.container = encodeContainer(patterned(1));
  }
  // Runs ticks (delivering the replies after each) until the transfer stops or `limit` ticks pass.
  int run(int limit = 100000) {
    int ticks = 0;
    while (transfer.running() && ticks < limit) {
      transfer.tick();
      ++ticks;
      while (!board.replies.empty()) {
        // The reply leaves the queue before it is handled, so one queued during the handling
        // cannot disturb it and is still delivered in the same pass.
        Bytes r = std::move(board.replies.front());
        board.replies.pop_front();
        transfer.handleReply(r);
      }
    }
    return ticks;
  }

  FakeBoard board;
  std::optional<Bytes> cache;
  int cacheWrites = 0;
  Yq32Transfer transfer;
};

TEST_F(Yq32TransferTest, ReadWithoutCacheFetchesEveryWindowThenWithCacheOnlyAsksTheCrcs) {
  ASSERT_TRUE(transfer.start(TransferMode::Read, kVersion, 0x0105));
  run();
  ASSERT_EQ(transfer.result(), 1);
  EXPECT_EQ(Bytes(transfer.container().begin(), transfer.container().end()), board.container);
  ConfigImage img;
  transfer.GetConfigImage(img);
  EXPECT_EQ(img, patterned(1));
  // The container is 27005 bytes and a window 1600: 16 full windows hold 25600 bytes and the
  // seventeenth the remaining 1405.
  EXPECT_EQ(board.count(0x23), 17u);
  EXPECT_EQ(board.count(0x21), 16u * 16 + 15u);  // 16 windows of 16 chunks, 1405 bytes as 14 × 100 + 5
  // The final request is the one that ends the read, so the last chunk is the one before it. It
  // carries its offset as a little-endian u32 at byte 1 and its length as a u16 at byte 5; 16 ×
  // 1600 + 14 × 100 = 27000.
  const Bytes& last = board.requests[board.requests.size() - 2];
  ASSERT_EQ(last[0], 0x21);
  EXPECT_EQ(common::loadU16Le(&last[5]), 5);
  EXPECT_EQ(common::loadU32Le(&last[1]), 27000u);
  EXPECT_EQ(transfer.progress(), 27005u);
  ASSERT_TRUE(cache);
  // The cached copy opens with the container's length.
  EXPECT_EQ(common::loadU32Le(cache->data()), 27005u);

  // Forgetting the first read's requests makes the counts below cover the second read alone.
  board.requests.clear();
  ASSERT_TRUE(transfer.start(TransferMode::Read, kVersion, 0x0105));
  run();
  EXPECT_EQ(transfer.result(), 1);
  EXPECT_EQ(board.requests.size(), 1u + 17u + 1u);  // start, 17 window CRCs, end
  EXPECT_EQ(board.count(0x21), 0u);
}

TEST_F(Yq32TransferTest, WriteSendsOnlyTheDifferingWindowThenApplies) {
  ConfigImage img = patterned(1);
  img[100] ^= 0xFF;  // inside the first window
  transfer.SetConfigImage(img);
  ASSERT_TRUE(transfer.start(TransferMode::Write, kVersion, 0x0105));
  run();
  ASSERT_TRUE(transfer.applyQuestionPending());
  // One window of 1600 bytes goes out as 16 chunks of 100, yet the CRCs of all 17 windows are
  // asked to find it.
  EXPECT_EQ(board.count(0x31), 16u);
  EXPECT_EQ(board.count(0x23), 17u);
  EXPECT_EQ(board.count(0x50), 0u);
  transfer.applyAnswer(true);
  run();
  EXPECT_EQ(transfer.result(), 1);
  EXPECT_EQ(board.count(0x50), 1u);
  EXPECT_EQ(board.container, encodeContainer(img));
  // An applied write stores the cache once; a declined one must not store it at all.
  EXPECT_EQ(cacheWrites, 1);
}

TEST_F(Yq32TransferTest, DecliningTheApplyQuestionSendsNoApplyAndKeepsTheCache) {
  transfer.SetConfigImage(patterned(9));
  ASSERT_TRUE(transfer.start(TransferMode::Write, kVersion, 0x0105));
  run();
  ASSERT_TRUE(transfer.applyQuestionPending());
  transfer.applyAnswer(false);
  EXPECT_EQ(transfer.result(), 2);
  EXPECT_FALSE(transfer.running());
  EXPECT_EQ(board.count(0x50), 0u);
  EXPECT_EQ(cacheWrites, 0);
}

TEST_F(Yq32TransferTest, AnotherVersionEndsBeforeAnyWindow) {
  board.version = 0x0999;
  // The same mismatch ends a read with 2 but a write with 3.
  for (auto [mode, result] : {std::pair{TransferMode::Read, 2}, std::pair{TransferMode::Write, 3}}) {
    board.requests.clear();
    ASSERT_TRUE(transfer.start(mode, kVersion, 0x0105));
    run();
    EXPECT_EQ(transfer.result(), result);
    ASSERT_TRUE(transfer.message());
    EXPECT_EQ(transfer.message()->text, "Неверная версия конфигурации");
    EXPECT_EQ(board.count(0x23), 0u);
  }
}

TEST_F(Yq32TransferTest, DuplicateAcknowledgementsFreeTheirSlotOnce) {
  board.duplicateAcks = true;
  transfer.SetConfigImage(patterned(2));
  ASSERT_TRUE(transfer.start(TransferMode::Write, kVersion, 0x0105));
  run();
  ASSERT_TRUE(transfer.applyQuestionPending());
  EXPECT_EQ(transfer.progress(), 27005u);  // each chunk counted once
  EXPECT_EQ(board.count(0x31), 17u * 16 - 1);  // every window differs: 27005 bytes in 271 chunks
}

TEST_F(Yq32TransferTest, NoAnswerAfterTheSixthTimeOut) {
  board.silent = true;
  ASSERT_TRUE(transfer.start(TransferMode::Read, kVersion, 0x0105));
  const int ticks = run();
  EXPECT_EQ(transfer.result(), 3);
  EXPECT_EQ(transfer.message()->text, "Нет ответа от устройства");
  EXPECT_EQ(board.count(0x20), 6u);  // the first send and five more
  // Six waits of slightly over 300 ticks each: the total has to fall between 1801 and 1813.
  EXPECT_GT(ticks, 6 * 300);
  EXPECT_LT(ticks, 6 * 302 + 2);
}

TEST_F(Yq32TransferTest, RepliesOutsideTheContainerOrOfAnotherWindowAreIgnored) {
  ASSERT_TRUE(transfer.start(TransferMode::Read, kVersion, 0x0105));
  transfer.tick();                       // 0x20 sent
  transfer.handleReply(board.replies.front());
  board.replies.clear();
  transfer.tick();                       // first window CRC asked
  // The genuine answer is thrown away, so the transfer still waits for window 0 when the made-up
  // replies arrive.
  board.replies.clear();
  const std::uint8_t state = transfer.state();
  Bytes outside{0x23, 0, 0, 0, 0, 0, 0, 0, 0};
  // 27000 + 1600 = 28600, past the container's 27005 bytes.
  common::storeU32Le(&outside[1], 27000);
  common::storeU16Le(&outside[5], 1600);
  transfer.handleReply(outside);
  EXPECT_EQ(transfer.state(), state);
  Bytes other{0x23, 0, 0, 0, 0, 0, 0, 0, 0};
  // A real window, but the second one, while the first is awaited.
  common::storeU32Le(&other[1], 1600);
  common::storeU16Le(&other[5], 1600);
  transfer.handleReply(other);
  EXPECT_EQ(transfer.state(), state);
}

TEST_F(Yq32TransferTest, ADamagedContainerFailsTheReadAndKeepsImageAndCache) {
  board.container[407 + 500] ^= 1;  // the section's CRC no longer matches
  transfer.SetConfigImage(patterned(5));
  ASSERT_TRUE(transfer.start(TransferMode::Read, kVersion, 0x0105));
  run();
  EXPECT_EQ(transfer.result(), 3);
  // The image set before the read survives whole, so nothing of the damaged container may reach
  // it.
  EXPECT_EQ(transfer.image(), patterned(5));
  EXPECT_EQ(cacheWrites, 0);
}

TEST_F(Yq32TransferTest, CancelEndsWithItsMessage) {
  ASSERT_TRUE(transfer.start(TransferMode::Read, kVersion, 0x0105));
  transfer.tick();
  transfer.cancel();
  // The outcome is checked one tick after the cancel request.
  transfer.tick();
  EXPECT_EQ(transfer.result(), 2);
  EXPECT_EQ(transfer.message()->text, "Отменено пользователем");
}

}  // namespace
