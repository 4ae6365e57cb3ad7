// The ЧЮ-51 configuration transfer against an immediate peer (the simulated block's answers): the requests a
// read and a write send, the fast-mode skips, the chunking of map cells, telephone records and labels, the
// checks of every reply, the time-outs and the apply command.
#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <memory>

#include "common/ByteReader.h"
#include "devices/e1_block/qy51_files.h"
#include "devices/e1_block/qy51_transfer.h"
#include "sim/models/e1_block_config.h"

using namespace devices::qy51;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Drives a configuration reader and writer against a simulated block held in memory. Requests
// leave through the send callbacks into the peer, which logs them and queues the simulator's
// answer instead of handing it back inside the call, so a reply is never delivered while its
// request is still being sent. The run helper passes queued replies on and ticks only when none is
// waiting, which keeps tick counts exact. The fixture shares one image between reader and writer,
// and one peer whose settings and request log last for the whole test, so tests clear the log
// before counting a new transfer.
struct Peer {
  net::sim::SimQy51Config cfg = net::sim::SimQy51SampleConfig();
  std::uint16_t soft = 0x0109;
  bool refuse = false, silent = false;
  std::vector<Bytes> requests;
  std::deque<Bytes> replies;
  void onRequest(std::span<const std::uint8_t> q) {
    requests.emplace_back(q.begin(), q.end());
    Bytes r;
    // When silent is set the simulator is not called at all, so the request is logged but changes
    // nothing in cfg. An empty answer is not queued either, and to the transfer it looks like
    // silence.
    if (!silent && net::sim::SimQy51Answer(cfg, soft, refuse, q, r) && !r.empty()) replies.push_back(r);
  }
  std::string codes() const {
    std::string s;
    for (const auto& q : requests) s += char(q[1]);
    return s;
  }
  std::size_t count(char c) const {
    std::size_t n = 0;
    for (const auto& q : requests) n += q[1] == std::uint8_t(c);
    return n;
  }
};

template <class M>
int run(M& m, Peer& peer, int limit = 1000000) {
  // Returns the number of ticks spent waiting; limit stops a transfer that never finishes from
  // hanging the test.
  int ticks = 0;
  while (m.running() && ticks < limit) {
    while (!peer.replies.empty()) {
      Bytes r = std::move(peer.replies.front());
      // Popped before handling, because handleReply may send the next request at once and so
      // append its answer to this queue. The inner loop then delivers that answer too, without a
      // tick between them.
      peer.replies.pop_front();
      m.handleReply(r);
    }
    // The last reply can end the transfer, and a finished one must not be ticked or counted.
    if (!m.running()) break;
    m.tick();
    ++ticks;
  }
  return ticks;
}

struct TransferTest : ::testing::Test {
  Peer peer;
  // Declared before the reader, which is built with a reference to this image; members are
  // initialised in declaration order.
  std::unique_ptr<Qy51ConfigImage> img = std::make_unique<Qy51ConfigImage>();
  Qy51Reader reader{*img, [this](std::span<const std::uint8_t> q) { peer.onRequest(q); }};
  bool applyAnswer = true;
  int refusals = 0;
  Qy51Writer writer{{[this](std::span<const std::uint8_t> q) { peer.onRequest(q); }, [this] { return applyAnswer; },
                     [this] { ++refusals; }, [] {
                       std::tm t{};
                       // A fixed clock makes the apply request predictable. tm_year counts from
                       // 1900 and tm_mon from 0, so this is 15 December 2026, 9 o'clock.
                       t.tm_year = 126, t.tm_mon = 11, t.tm_mday = 15, t.tm_wday = 2, t.tm_hour = 9;
                       return t;
                     }}};

  // The process id keeps test processes running side by side from sharing a cache file.
  const std::string cachePath = std::filesystem::temp_directory_path() / ("qy51_transfer_test_" + std::to_string(::getpid()) + ".cfg");
  const std::array<std::uint8_t, 4> addr{1, 1, 2, 3};
  const Name64 name{'Q'};
  ~TransferTest() override { std::filesystem::remove(cachePath); }

  // Runs one complete read in the required order: prepare the image, transfer, then finish it
  // against the cache file. A failed read returns at the assertion, so endDeviceRead sees only a
  // completed one.
  void read(bool fast) {
    beginDeviceRead(*img, fast, cachePath, addr, name);
    reader.start(peer.soft, fast);
    run(reader, peer);
    ASSERT_EQ(reader.result(), kResultDone);
    endDeviceRead(*img, cachePath, addr, name);
  }
};

TEST_F(TransferTest, FullReadTakesTheBlocksConfigurationThenFastReadAsksOnlyThreeRequests) {
  read(false);
  EXPECT_EQ(reader.gauge(), 100);
  EXPECT_EQ(img->cell(1, 1)[1], sourceWord(2, 1));
  EXPECT_EQ(img->cell(3, 8)[1], 0x8000);
  EXPECT_EQ(img->cell(1, 10)[0], 0x0021);
  EXPECT_EQ(img->options[5], 3);
  EXPECT_EQ(img->general.vsk(2), 16);
  EXPECT_EQ(img->general.loop(), 0x0008);
  EXPECT_TRUE(img->slot(1, 30).used);
  EXPECT_EQ(img->dsMask[0], 1u << 25);
  EXPECT_EQ(peer.count('9'), 77u);
  EXPECT_EQ(peer.count('8'), 3u);
  EXPECT_EQ(peer.requests.back()[4], 80);  // the last timeslot-label chunk
  // The last of 77 requests asks for 80 bytes at offset 7600, so the 76 before it cover 100 bytes
  // each and the labels end at 7680.
  EXPECT_EQ(common::loadU16Le(&peer.requests.back()[2]), 7600);
  EXPECT_EQ(Bytes(img->cachedMap.begin(), img->cachedMap.end()), Bytes(peer.cfg.map.begin(), peer.cfg.map.end()));

  // The same block again in fast mode: everything comes from the cache.
  auto before = img->map;
  peer.requests.clear();
  read(true);
  EXPECT_EQ(peer.codes(), "017");
  EXPECT_EQ(reader.gauge(), 100);
  EXPECT_EQ(img->map, before);
  EXPECT_TRUE(img->slot(1, 30).used);
  EXPECT_EQ(img->edStreamLabels, img->streamLabels);

  // One stream changed on the block: only that stream is asked.
  common::storeU16Be(&peer.cfg.map[9 * 1024 + 5 * 32], 0x8000);
  peer.requests.clear();
  read(true);
  EXPECT_EQ(peer.codes(), "0127");
  EXPECT_EQ(peer.requests[2][2], 9);
  EXPECT_EQ(img->cell(10, 5)[0], 0x8000);
}

TEST_F(TransferTest, OldVersionReadsGeneralBlockChecksumsAndMapOnly) {
  peer.soft = 0x0103;
  read(false);
  std::string codes = peer.codes();
  EXPECT_EQ(codes.substr(0, 2), "01");
  // The search starts after "01", so npos means that nothing but map requests follows.
  EXPECT_EQ(codes.find_first_not_of('2', 2), std::string::npos);
  EXPECT_EQ(peer.count('2'), 16u);  // 32 cells of at most 6 bytes fit in one request per stream
}

TEST_F(TransferTest, MapChunksStayWithin96CellBytes) {
  Qy51Cell big{};
  // Bits 4 to 7 of the first word give the number of sources, here 15. With that word itself the
  // cell takes 16 words.
  big[0] = 0x00F0;  // 15 sources: 32 bytes
  for (int t = 0; t < 32; ++t) {
    std::uint8_t* c = &peer.cfg.map[std::size_t(t) * 32];
    for (int w = 0; w < 16; ++w) common::storeU16Be(c + 2 * w, big[std::size_t(w)]);
  }
  read(false);
  std::vector<int> firsts;
  for (const auto& q : peer.requests)
    if (q[1] == '2' && q[2] == 0) firsts.push_back(q[3]);
  // 96 / 32 gives three cells a request, so 32 cells need ten full requests and an eleventh for
  // cells 30 and 31.
  ASSERT_EQ(firsts.size(), 11u);  // three 32-byte cells per request
  EXPECT_EQ(firsts[1], 3);
  EXPECT_EQ(img->cell(1, 31)[0], 0x00F0);

  // The write of those cells: no request carries more than 96 cell bytes.
  peer.requests.clear();
  writer.start(img->buildWriteImage(false, 0x0109), 0x0109);
  run(writer, peer);
  ASSERT_EQ(writer.result(), kResultDone);
  std::size_t maps = 0;
  for (const auto& q : peer.requests)
    if (q[1] == 'B') {
      // Five header bytes come before the cell data in a map write.
      EXPECT_LE(q.size() - 5, 96u);
      if (q[2] == 0) ++maps;
    }
  EXPECT_EQ(maps, 11u);
  EXPECT_EQ(peer.count('B') - maps, 15u);  // the other streams: one request each
}

TEST_F(TransferTest, TelephoneRecordsAreAskedTwoAtATime) {
  peer.cfg.phoneCount = 3;
  // Records lie 43 bytes apart in the block's table.
  for (int i = 0; i < 3; ++i) peer.cfg.phones[std::size_t(i) * 43] = std::uint8_t(i + 1), peer.cfg.phones[std::size_t(i) * 43 + 1] = 5;
  read(false);
  std::vector<int> asked;
  for (const auto& q : peer.requests)
    if (q[1] == '6') asked.push_back(q[4]);
  EXPECT_EQ(asked, (std::vector<int>{2, 1}));
  EXPECT_EQ(img->slotCount, 3);

  peer.requests.clear();
  writer.start(img->buildWriteImage(false, 0x0109), 0x0109);
  run(writer, peer);
  std::vector<int> sent;
  for (const auto& q : peer.requests)
    if (q[1] == 'F') sent.push_back(q[4]);
  EXPECT_EQ(sent, (std::vector<int>{2, 1}));
}

TEST_F(TransferTest, WriteSendsEverythingThenOnlyChangesAndApplies) {
  read(false);
  // A two-way connection: each cell names the other as its single source. It touches two streams,
  // which is why two 'B' requests are expected below.
  img->cell(4, 7) = {0x0010, sourceWord(5, 7)};
  img->cell(5, 7) = {0x0010, sourceWord(4, 7)};
  peer.requests.clear();
  auto w = img->buildWriteImage(true, 0x0109);
  writer.start(w, 0x0109);
  run(writer, peer);
  ASSERT_EQ(writer.result(), kResultDone);
  EXPECT_EQ(peer.codes(), "@ABBGP");
  EXPECT_EQ(peer.cfg.applied, 1);
  const Bytes& apply = peer.requests.back();
  // After the code come the year with its high byte first (0x07EA is 2026), then month, weekday,
  // day and hour. The weekday stands before the day of the month.
  EXPECT_EQ(apply, (Bytes{1, 'P', 0x07, 0xEA, 12, 2, 15, 9, 0, 0}));
  // Stream 4 is index 3 in the block's map, and the extra 2 skips the cell's first word to reach
  // its source.
  EXPECT_EQ(common::loadU16Be(&peer.cfg.map[3 * 1024 + 7 * 32 + 2]), sourceWord(5, 7));
  img->commitWrite(w);

  // Refused apply: reported, still written; declined apply: result 2.
  peer.refuse = true;
  writer.start(img->buildWriteImage(false, 0x0109), 0x0109);
  run(writer, peer);
  EXPECT_EQ(writer.result(), kResultDone);
  EXPECT_EQ(refusals, 1);
  // The log still holds the previous write, but that one sent no 'I', so all 77 belong to this
  // full write.
  EXPECT_EQ(peer.count('I'), 77u);
  applyAnswer = false;
  writer.start(img->buildWriteImage(true, 0x0109), 0x0109);
  run(writer, peer);
  EXPECT_EQ(writer.result(), kResultDeclined);

  // Old software: "@", "A", the map and the apply only.
  peer.requests.clear();
  applyAnswer = true;
  peer.soft = 0x0103;
  writer.start(img->buildWriteImage(false, 0x0103), 0x0103);
  run(writer, peer);
  EXPECT_EQ(peer.codes(), "@A" + std::string(16, 'B') + "P");
}

TEST_F(TransferTest, SilenceEndsAfterSixtyResendsAndCancelIsDistinct) {
  peer.silent = true;
  // Prepared directly because the read() helper insists on a completed transfer.
  img->beginRead();
  reader.start(0x0109, false);
  const int ticks = run(reader, peer);
  EXPECT_EQ(reader.result(), kResultNoAnswer);
  // The first request plus sixty resends.
  EXPECT_EQ(peer.requests.size(), 61u);
  // Each of the 61 requests, the last included, waits 11 ticks, 671 in all.
  EXPECT_EQ(ticks, 61 * 11);

  reader.start(0x0109, false);
  reader.cancel();
  EXPECT_EQ(reader.result(), kResultReadCancelled);

  writer.start(img->buildWriteImage(false, 0x0109), 0x0109);
  writer.cancel();
  // A cancelled write gives the same result as a declined apply, while a cancelled read has a code
  // of its own.
  EXPECT_EQ(writer.result(), kResultDeclined);
}

TEST_F(TransferTest, MalformedRepliesAreIgnoredAndResent) {
  img->beginRead();
  img->clearCache();
  reader.start(0x0109, false);
  const Bytes shortGeneral(105, 0);
  reader.handleReply(Bytes{1, '0'});
  reader.handleReply(shortGeneral);
  EXPECT_EQ(reader.gauge(), 0);
  // Walk to the map step with real answers, then offer bad map replies.
  for (int i = 0; i < 5 && !peer.replies.empty(); ++i) {
    Bytes r = peer.replies.front();
    peer.replies.pop_front();
    reader.handleReply(r);
  }
  // The answers handled above must have brought the read to its first map request, otherwise the
  // bad replies below would be tried on a different step.
  ASSERT_EQ(peer.requests.back()[1], '2');
  // Drops the real answer, leaving the map request outstanding.
  peer.replies.clear();
  const std::size_t asked = peer.requests.size();
  // In a map reply bytes 2 to 4 are stream, first cell and cell count. In order, these replies
  // name a stream that was not asked, promise two sources but carry one, hold no cells, run past
  // cell 31 (30 + 3), and carry another code.
  for (const Bytes& bad : {Bytes{1, '2', 1, 0, 1, 0x00, 0x10}, Bytes{1, '2', 0, 0, 1, 0x00, 0x20, 0, 1},
                           Bytes{1, '2', 0, 0, 0}, Bytes{1, '2', 0, 30, 3, 0, 0, 0, 0, 0, 0},
                           Bytes{1, '3', 0, 0, 1, 0, 0}})
    reader.handleReply(bad);
  EXPECT_EQ(peer.requests.size(), asked);
  EXPECT_EQ(reader.gauge(), 5);
  for (int i = 0; i < 11; ++i) reader.tick();
  EXPECT_EQ(peer.requests.size(), asked + 1);  // resent at the time-out
  // Two cells: the first has one source, 0x8001, and the second is an empty word. Two cells taken
  // means the next request starts at cell 2.
  reader.handleReply(Bytes{1, '2', 0, 0, 2, 0x00, 0x10, 0x80, 0x01, 0x00, 0x00});
  EXPECT_EQ(img->cell(1, 0)[1], 0x8001);
  EXPECT_EQ(peer.requests.back()[3], 2);
}

TEST_F(TransferTest, PhoneRepliesMustEchoTheIndexAndStayWithinTwoRecords) {
  read(false);
  // Clearing the log here ensures that back() in the loop below refers to the new read.
  peer.requests.clear();
  peer.replies.clear();
  // A fresh read stopped at the telephone step by a block that answers oddly.
  peer.cfg.phoneCount = 125;
  img->beginRead();
  img->clearCache();
  reader.start(0x0109, false);
  while (reader.running() && peer.requests.back()[1] != '6' && !peer.replies.empty()) {
    Bytes r = peer.replies.front();
    peer.replies.pop_front();
    reader.handleReply(r);
  }
  peer.replies.clear();
  Bytes three{1, '6', 0, 0, 3, 125, 0};
  // Seven header bytes and three whole records, so the length agrees with the count and only the
  // count exceeds what may be asked.
  three.resize(7 + 3 * 43, 1);
  reader.handleReply(three);
  Bytes wrongIndex{1, '6', 1, 0, 1, 125, 0};
  // One record of the right length; the fault is index 1 where 0 was asked.
  wrongIndex.resize(7 + 43, 1);
  reader.handleReply(wrongIndex);
  EXPECT_EQ(peer.requests.back()[1], '6');
  EXPECT_EQ(common::loadU16Le(&peer.requests.back()[2]), 0);
  // The block's own answers then complete the read.
  for (int i = 0; i < 21; ++i) reader.tick();
  // The genuine telephone answer was discarded above, so the read can continue only after a
  // resend, whose answer is delivered here.
  run(reader, peer);
  ASSERT_EQ(reader.result(), kResultDone);
  // The block reports 125 telephones, and the image limits the number to 120.
  EXPECT_EQ(img->phoneCount, 120);
}

}  // namespace
