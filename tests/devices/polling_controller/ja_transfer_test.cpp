// The write and read machines: the chunks they send, the steps counted, the replies they take or ignore, the
// give-up after 61 time-outs, and the limits a read is checked against.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "devices/polling_controller/ja_reply_router.h"
#include "devices/polling_controller/ja_transfer.h"

using namespace devices::ja;

namespace {

using JtBytes = std::vector<std::uint8_t>;

// Makes one group per point and gives the first group whatever the others leave: 4 points and 7
// blocks give sizes 4, 1, 1, 1. There must be at least as many blocks as points, or the first size
// would not be positive.
PolledBlockProfile jtProfile(int points, int blocks) {
  PolledBlockProfile p;
  p.pointCount = std::uint8_t(points);
  p.groupCount = std::uint16_t(points);
  for (int i = 0; i < points; ++i) {
    p.writePoints[std::size_t(i)] = makePointRecord("P" + std::to_string(i), 1);
    p.groupSizes[std::size_t(i)] = std::uint8_t(i == 0 ? blocks - points + 1 : 1);
  }
  for (int i = 0; i < blocks; ++i) {
    BlockFields f;
    // The block's index doubles as its code, so a test can tell from a chunk's bytes which blocks
    // it carries.
    f.code = std::uint16_t(i);
    p.writeBlocks.push_back(makeBlockRecord(f));
  }
  p.blockCount = std::uint16_t(blocks);
  return p;
}

// Ticks the machine and answers each request with `answer` until it ends (bounded).
template <class M>
void jtRun(M& m, std::vector<JtBytes>& sent, const std::function<JtBytes(const JtBytes&)>& answer) {
  // Counting starts at the front of `sent`, so requests left there by an earlier run would be
  // answered again; clear the list before reusing it for another machine.
  std::size_t seen = 0;
  for (int i = 0; i < 100000 && m.running(); ++i) {
    m.tick();
    while (seen < sent.size()) {
      const JtBytes r = answer(sent[seen++]);
      // An empty answer stands for silence: nothing is handed over and the machine is left to its
      // time-out.
      if (!r.empty()) m.handleReply(r);
    }
  }
}

}  // namespace

TEST(JaTransferMachines, WriteChunksStepsAndDuplicateAcks) {
  std::vector<JtBytes> sent;
  JaPutConf m([&](const JtBytes& q) { sent.push_back(q); });
  const auto p = jtProfile(4, 7);
  m.startProfile(p, "abc");
  // Seven steps: the header, two chunks for 4 points (3 + 1), three chunks for 7 blocks (3 + 3 +
  // 1) and the closing message with the name.
  EXPECT_EQ(m.total(), 7);
  jtRun(m, sent, [&](const JtBytes& q) {
    // every acknowledgement comes twice: the second finds the machine moved on
    m.handleReply(JtBytes{1, q[1]});
    return JtBytes{1, q[1]};
  });
  EXPECT_EQ(m.result(), kJaDone);
  EXPECT_EQ(m.done(), 7);
  EXPECT_EQ(m.gauge(), 16);
  ASSERT_EQ(sent.size(), 7u);
  // After the two code bytes come 4 points, 4 groups, the block count as a 16-bit value with its
  // low byte first (7, 0), and one size for each group.
  EXPECT_EQ(sent[0], (JtBytes{1, 0x20, 4, 4, 7, 0, 4, 1, 1, 1}));
  struct Chunk {
    std::uint8_t code, offset, count;
  } chunks[] = {{0x21, 0, 3}, {0x21, 3, 1}, {0x22, 0, 3}, {0x22, 3, 3}, {0x22, 6, 1}};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(sent[i + 1][1], chunks[i].code) << i;
    EXPECT_EQ(sent[i + 1][2], chunks[i].offset) << i;
    EXPECT_EQ(sent[i + 1][3], chunks[i].count) << i;
    EXPECT_EQ(sent[i + 1].size(), 4u + 32u * chunks[i].count) << i;
  }
  // The records start behind a head of four bytes, so byte 4 is the low byte of the first block's
  // code, and the last chunk must begin with block 6.
  EXPECT_EQ(sent[5][4], 6);  // block 6's code
  EXPECT_EQ(sent[6], (JtBytes{1, 0x23, 'a', 'b', 'c', 0, 0, 0, 0, 0, 0}));
}

TEST(JaTransferMachines, SilentControllerGivesUpAtThe61stTimeout) {
  std::vector<JtBytes> sent;
  JaPutConf w([&](const JtBytes& q) { sent.push_back(q); });
  w.startProfile(jtProfile(1, 1), "h");
  int ticks = 0;
  while (w.running() && ticks < 10000) {
    w.tick();
    ++ticks;
  }
  EXPECT_EQ(w.result(), kJaNoAnswer);
  EXPECT_EQ(sent.size(), 61u);  // the header and 60 resends
  // The first tick sends the header and each wait then takes 11 ticks, so the end comes at 1 + 61
  // * 11 = 672.
  EXPECT_EQ(ticks, 1 + 61 * 11);
  for (const auto& q : sent) EXPECT_EQ(q, sent[0]);
}

TEST(JaTransferMachines, ReadResultsAndLimits) {
  // Gives each group the size 1, so a header is well formed in length and is judged by its counts
  // alone. 256 blocks are stored as 0, 1, which a check of the low byte alone would take for none.
  auto header = [](int points, int groups, int blocks) {
    JtBytes h{2, 0x20, std::uint8_t(points), std::uint8_t(groups), std::uint8_t(blocks), std::uint8_t(blocks >> 8)};
    h.resize(h.size() + std::size_t(groups), 1);
    return h;
  };
  struct Case {
    const char* what;
    JtBytes header;
    int result;
  } cases[] = {
      {"nothing stored", {2, 0x23}, kJaNothingStored},
      {"11 points", header(11, 1, 1), kJaReadFailure},
      {"31 groups", header(1, 31, 1), kJaReadFailure},
      {"256 blocks", header(1, 1, 256), kJaReadFailure},
      {"short header", {2, 0x20, 1, 2, 1, 0, 1}, kJaNoAnswer},
  };
  for (const auto& c : cases) {
    std::vector<JtBytes> sent;
    PolledBlockProfile p;
    JaGetConf m([&](const JtBytes& q) { sent.push_back(q); });
    m.startProfile(p);
    jtRun(m, sent, [&](const JtBytes&) { return c.header; });
    EXPECT_EQ(m.result(), c.result) << c.what;
  }
}

TEST(JaTransferMachines, ReadStoresChunksAtTheirOffsetsAndChecksThem) {
  const auto src = jtProfile(2, 4);
  for (int variant = 0; variant < 3; ++variant) {
    std::vector<JtBytes> sent;
    PolledBlockProfile p;
    JaGetConf m([&](const JtBytes& q) { sent.push_back(q); });
    m.startProfile(p);
    int blockCalls = 0;
    jtRun(m, sent, [&](const JtBytes& q) -> JtBytes {
      if (q[1] == 0x20) return {2, 0x20, 2, 2, 4, 0, 3, 1};
      if (q[1] == 0x21) {
        JtBytes r{2, 0x21, 0, 2};
        for (int i = 0; i < 2; ++i) r.insert(r.end(), src.writePoints[std::size_t(i)].begin(), src.writePoints[std::size_t(i)].end());
        return r;
      }
      // the controller sends the blocks backwards in chunks of two; variant 1 a chunk past the count, 2 count 0
      const int off = blockCalls++ == 0 ? 2 : 0;
      // Variant 1 claims offset 3 with two blocks, which would end at 5 where the header announced
      // 4; variant 2 claims a chunk that brings no progress. Both must end the read.
      JtBytes r{2, 0x22, std::uint8_t(variant == 1 ? 3 : off), std::uint8_t(variant == 2 ? 0 : 2)};
      for (int i = 0; i < 2; ++i) r.insert(r.end(), src.writeBlocks[std::size_t(off + i)].begin(), src.writeBlocks[std::size_t(off + i)].end());
      return r;
    });
    if (variant != 0) {
      EXPECT_EQ(m.result(), kJaReadFailure) << variant;
      continue;
    }
    ASSERT_EQ(m.result(), kJaDone);
    EXPECT_EQ(m.total(), 1 + 1 + 2);
    EXPECT_EQ(p.pointCount, 2);
    EXPECT_EQ(p.groupSizes[0], 3);
    EXPECT_EQ(p.readPoints[1], src.writePoints[1]);
    // Blocks read back are stored from index 1, so entry i + 1 is compared with the written block
    // i.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.readBlocks[std::size_t(i + 1)], src.writeBlocks[std::size_t(i)]) << i;
  }
}

TEST(JaTransferMachines, DispatcherSetTravelsWhole) {
  dispatch::JaDispatcherSet set;
  set.header[5] = 12;
  common::storeU16Le(&set.header[6], 300);
  for (int g = 0; g < 10; ++g) set.groups[std::size_t(g)][0] = std::uint8_t(g + 1);
  for (int s = 0; s < 255; ++s) set.subscribers[std::size_t(s)][0] = std::uint8_t(s);
  // The buffer has a head of four bytes, in which 40, 0 is the length of the data, and then 40
  // data bytes numbered from 100 so that a chunk's start can be recognised.
  set.buffer = {0, 0, 40, 0};
  for (int i = 0; i < 40; ++i) set.buffer.push_back(std::uint8_t(100 + i));

  // The write: 10 groups in chunks of 6, 255 subscribers in threes, the buffer's first byte then 30 and 9.
  std::vector<JtBytes> sent;
  JaPutConf w([&](const JtBytes& q) { sent.push_back(q); });
  w.startDispatcher(set);
  // The 92 steps equal the messages sent: the header, 2 chunks of groups, 85 of subscribers, 3 of
  // the buffer and the closing one. The counts in the header, 12 and 300, are held to 10 and 255
  // here too.
  EXPECT_EQ(w.total(), 3 + 2 + 85 + 2);
  jtRun(w, sent, [](const JtBytes& q) { return JtBytes{1, q[1]}; });
  ASSERT_EQ(w.result(), kJaDone);
  ASSERT_EQ(sent.size(), 1u + 2 + 85 + 3 + 1);
  EXPECT_EQ(sent[0].size(), 19u);
  EXPECT_EQ(sent[2][2], 6);
  EXPECT_EQ(sent[2][3], 4);
  // Index 88 follows 1 + 2 + 85 messages. This first buffer chunk has offset 0 and count 1, and
  // carries the four head bytes before its one data byte; the next chunk goes on at offset 1
  // without them.
  EXPECT_EQ(sent[88], (JtBytes{1, 0x33, 0, 1, 0, 0, 40, 0, 100}));
  EXPECT_EQ(sent[89][2], 1);
  EXPECT_EQ(sent[89][3], 30);
  EXPECT_EQ(sent[89][4], 101);
  EXPECT_EQ(sent[90][3], 9);
  EXPECT_EQ(sent.back(), (JtBytes{1, 0x34}));

  // The read of a header that announces 12 groups and 300 subscribers takes 10 and 255.
  dispatch::JaDispatcherSet got;
  sent.clear();
  JaGetConf r([&](const JtBytes& q) { sent.push_back(q); });
  r.startDispatcher(got);
  jtRun(r, sent, [&](const JtBytes& q) -> JtBytes {
    if (q[1] == 0x30) {
      JtBytes a{2, 0x30};
      a.insert(a.end(), set.header.begin(), set.header.end());
      return a;
    }
    const bool g = q[1] == 0x31;
    // The reply echoes the offset and count asked for and carries exactly those records, so a
    // machine asking beyond 10 groups or 255 subscribers would read outside the set's tables.
    JtBytes a{2, q[1], q[2], q[3]};
    for (int i = 0; i < q[3]; ++i) {
      const auto& rec = g ? JtBytes(set.groups[std::size_t(q[2] + i)].begin(), set.groups[std::size_t(q[2] + i)].end())
                          : JtBytes(set.subscribers[std::size_t(q[2] + i)].begin(), set.subscribers[std::size_t(q[2] + i)].end());
      a.insert(a.end(), rec.begin(), rec.end());
    }
    return a;
  });
  ASSERT_EQ(r.result(), kJaDone);
  EXPECT_EQ(got.groupCount(), 10);
  EXPECT_EQ(got.subscriberCount(), 255);
  EXPECT_EQ(got.groups[9][0], 10);
  EXPECT_EQ(got.subscribers[254][0], 254);
}

TEST(JaTransferMachines, DispatcherPairInstalledByTheFamily) {
  dispatch::JaDispatcherSet set;
  // With no transfers installed the call returns 3 and does not reach a machine, so this check
  // must stand before the installation.
  EXPECT_EQ(dispatch::jaDispatcherRead(set), 3);
  std::vector<JtBytes> sent;
  installJaDispatcherTransferHooks([&](const JtBytes& q) { sent.push_back(q); },
                                   [&](JaPutConf& m) { jtRun(m, sent, [](const JtBytes& q) { return JtBytes{1, q[1]}; }); },
                                   [&](JaGetConf& m) { jtRun(m, sent, [](const JtBytes&) { return JtBytes{2, 0x33}; }); });
  EXPECT_TRUE(dispatch::jaDispatcherTransfersInstalled());
  EXPECT_EQ(dispatch::jaDispatcherWrite(set), kJaDone);
  EXPECT_EQ(dispatch::jaDispatcherRead(set), kJaNothingStored);
  // The installed functions are shared by the whole program and hold references to this test's
  // `sent`. Empty ones replace them before it goes out of scope.
  dispatch::installJaDispatcherTransfers({}, {});
}

TEST(JaTransferMachines, RepliesCountOnlyFromTheController) {
  const common::Addr4 controller{10, 20, 2, 7}, other{10, 20, 2, 8};
  std::vector<JtBytes> sent;
  JaPutConf put([&](const JtBytes& q) { sent.push_back(q); });
  put.startProfile(jtProfile(1, 1), "h");
  // The acknowledgement of the header counts only once the header has been sent, so without this
  // tick the second routing below would prove nothing.
  put.tick();  // the header is out
  int stats = 0, source = 0;
  JaReceivers to;
  to.put = &put;
  to.statistics = [&](std::span<const std::uint8_t>) { ++stats; };
  to.timeSource = [&](std::span<const std::uint8_t>) { ++source; };
  const JtBytes ack{1, 0x20};
  EXPECT_FALSE(jaRouteReply(controller, other, ack, to));
  EXPECT_EQ(put.done(), 0);
  EXPECT_TRUE(jaRouteReply(controller, controller, ack, to));
  EXPECT_EQ(put.done(), 1);
  // Replies are refused when the second byte is wrong, when a time source reply is too short to
  // hold an address, when the code has no receiver set in `to`, and when there are no bytes at
  // all.
  struct Case {
    JtBytes reply;
    bool taken;
  } cases[] = {{{16, 0}, true}, {{4, 1, 1, 2, 3, 4}, true}, {{4, 2, 1, 2, 3, 4}, false}, {{4, 1}, false},
               {{0x30, 1}, false}, {{17}, false}, {{}, false}};
  for (const auto& c : cases) EXPECT_EQ(jaRouteReply(controller, controller, c.reply, to), c.taken) << c.reply.size();
  EXPECT_EQ(stats, 1);
  EXPECT_EQ(source, 1);
}
