// The file transfer engine on a fake clock against a scripted device that may drop, delay, duplicate and
// reorder its replies and answer with wrong ops, ids and offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <map>
#include <cstdlib>
#include <random>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "net/fftp_engine.h"

namespace {

using namespace net;
using Bytes = std::vector<std::uint8_t>;

const Ip4 kDevice{10, 20, 3, 1};

class FakeTimer : public FftpTimer {
 public:
  explicit FakeTimer(bool& enabled) : m_enabled(enabled) {}
  ~FakeTimer() override { m_enabled = false; }
  void setEnabled(bool on) override { m_enabled = on; }

 private:
  bool& m_enabled;
};

class FakeServices : public FftpServices {
 public:
  std::unique_ptr<FftpTimer> createTimer(unsigned ms, std::function<void()> tick) override {
    interval = ms;
    onTick = std::move(tick);
    return std::make_unique<FakeTimer>(enabled);
  }
  std::uint32_t nowSeconds() override { return std::uint32_t(nowMs / 1000); }
  void send(const Ip4& dst, std::uint16_t port, std::span<const std::uint8_t> d) override {
    EXPECT_EQ(dst, kDevice);
    EXPECT_EQ(port, 15430);
    EXPECT_LE(d.size(), 255u);
    sent.emplace_back(d.begin(), d.end());
  }
  int registerForward(fftp_engine_t& e) override {
    if (registered) return -1;
    registered = &e;
    return 0;
  }
  int unregisterForward(fftp_engine_t& e) override {
    if (registered != &e) return -1;
    registered = nullptr;
    return 0;
  }
  // 200 ms of the engine's timer.
  void advance() {
    nowMs += 200;
    if (enabled && onTick) onTick();
  }

  std::uint64_t nowMs = 1'000'000;
  unsigned interval = 0;
  bool enabled = false;
  std::function<void()> onTick;
  std::vector<Bytes> sent;
  fftp_engine_t* registered = nullptr;
};

// A device serving files by name and by number, as the protocol lays them out.
struct ScriptedDevice {
  std::map<std::string, Bytes> named;
  std::map<std::uint8_t, Bytes> numbered;
  std::map<std::uint8_t, std::string> ids;  // assigned file id -> name
  std::map<std::uint8_t, Bytes> writing;    // file id -> bytes so far
  std::map<std::string, Bytes> written;     // stored at end of data
  std::uint8_t nextId = 7;
  std::uint16_t zeroBlockOffsets = 0;  // mark blocks that are all zero as zero blocks
  bool silent = false;
  std::uint32_t reportLength = 0;  // nonzero: the length a read reports at offset 0

  Bytes* fileFor(std::uint8_t id) {
    auto it = ids.find(id);
    if (it != ids.end()) {
      auto f = named.find(it->second);
      return f == named.end() ? nullptr : &f->second;
    }
    auto n = numbered.find(id);
    return n == numbered.end() ? nullptr : &n->second;
  }

  std::vector<Bytes> handle(const Bytes& q) {
    if (silent || q.size() < 12) return {};
    auto h = FftpReadRequestHeader(q);
    FftpHeader r = *h;
    r.flags = 0;
    Bytes out(12, 0);
    if (h->op == kFftpOpFileId) {
      auto name = FftpNameAt(q, 12);
      r.fileId = nextId++;
      r.session = 0x55;
      ids[r.fileId] = std::string(*name);
      if (h->fileId == 1) writing[r.fileId].clear();
      FftpWriteHeader(out.data(), r, true);
      out.insert(out.end(), name->begin(), name->end());
      out.push_back(0);
      return {out};
    }
    if (h->op == kFftpOpRead) {
      if (h->size == 0) return {};
      Bytes* f = fileFor(h->fileId);
      if (!f) return {};
      const std::size_t n = std::min<std::size_t>(h->size, f->size() - std::min<std::size_t>(h->offset, f->size()));
      if (h->offset + n >= f->size()) r.flags |= kFftpReplyLast;
      r.size = std::uint16_t(n);
      Bytes data(f->begin() + h->offset, f->begin() + h->offset + n);
      const bool zero = zeroBlockOffsets && n && std::all_of(data.begin(), data.end(), [](auto b) { return !b; });
      if (zero) r.flags |= kFftpReplyZeroBlock;
      if (h->offset == 0) {
        out.resize(22, 0);
        common::storeU32Be(&out[12], reportLength ? reportLength : std::uint32_t(f->size()));
        common::storeU16Be(&out[16], Crc16Update(0xFFFF, *f));
      }
      FftpWriteHeader(out.data(), r);
      if (!zero) out.insert(out.end(), data.begin(), data.end());
      return {out};
    }
    // A write.
    Bytes& w = writing[h->fileId];
    const std::size_t at = h->offset == 0 ? 22 : 12;
    if (h->size == 0) {
      if (h->flags & kFftpFlagEndOfData) {
        auto it = ids.find(h->fileId);
        written[it == ids.end() ? std::to_string(h->fileId) : it->second] = w;
      }
      return {};
    }
    if (h->offset != w.size()) w.resize(std::min<std::size_t>(h->offset, w.size()));
    if (h->offset == w.size()) w.insert(w.end(), q.begin() + long(at), q.begin() + long(at + h->size));
    if (h->offset == 0) {
      out.resize(23, 0);
      auto it = ids.find(h->fileId);
      const Bytes* old = it == ids.end() ? nullptr : (named.count(it->second) ? &named[it->second] : nullptr);
      common::storeU16Be(&out[16], old ? Crc16Update(0xFFFF, *old) : 0);
    } else {
      out.resize(13, 0);
    }
    FftpWriteHeader(out.data(), r);
    return {out};
  }
};

// What can happen to a reply on its way back.
struct Weather {
  double drop = 0, duplicate = 0, delay = 0, garble = 0;
};

struct Harness {
  FakeServices svc;
  ScriptedDevice dev;
  fftp_engine_t engine;
  Weather weather;
  std::mt19937 rng{seed()};
  static unsigned seed() {
    const char* s = std::getenv("FFTP_SEED");
    return s ? unsigned(std::atoi(s)) : 12345u;
  }
  std::deque<Bytes> late;  // delayed replies, delivered after later ones
  std::size_t seen = 0;
  std::map<std::uint32_t, Bytes> received;  // by job id
  std::vector<std::string> logLines;

  Harness() {
    engine.services = &svc;
    engine.log_cb = [](void* ctx, const char* t) { static_cast<Harness*>(ctx)->logLines.emplace_back(t); };
    engine.log_ctx = this;
  }
  void init(std::uint32_t flows = 2, std::uint8_t block = 0) {
    fftp_params_t p;
    p.destination = kDevice;
    p.flows = flows;
    p.block_size = block;
    FftpInit(engine, p);
  }
  static std::uint32_t collect(void* ctx, std::uint32_t dir, std::uint32_t id, std::uint32_t offset,
                               std::uint8_t* buf, std::uint32_t size) {
    auto* h = static_cast<Harness*>(ctx);
    EXPECT_EQ(dir, kFftpRead);
    Bytes& b = h->received[id];
    EXPECT_EQ(offset, b.size()) << "a block out of place";
    b.insert(b.end(), buf, buf + size);
    return size;
  }
  std::map<std::uint32_t, const Bytes*> sources;
  static std::uint32_t supply(void* ctx, std::uint32_t, std::uint32_t id, std::uint32_t offset, std::uint8_t* buf,
                              std::uint32_t size) {
    const Bytes& src = *static_cast<Harness*>(ctx)->sources.at(id);
    if (offset >= src.size()) return 0;
    const std::uint32_t n = std::min<std::uint32_t>(size, std::uint32_t(src.size() - offset));
    std::copy_n(src.begin() + offset, n, buf);
    return n;
  }
  bool chance(double p) { return p > 0 && std::uniform_real_distribution<>(0, 1)(rng) < p; }

  void deliver(const Bytes& r) { FftpReceive(engine, r.data(), r.size(), 15430, kDevice.data()); }

  // Hands the device's answers to new requests back (through the weather), else lets 200 ms pass.
  void run(int maxTicks = 5000) {
    for (int t = 0; t < maxTicks; ++t) {
      // Requests sent as the engine ended (a write's end-of-data request) still reach the device.
      while (seen < svc.sent.size()) {
        for (Bytes& r : dev.handle(svc.sent[seen++])) {
          if (!engine.timer) continue;
          if (chance(weather.drop)) continue;
          if (chance(weather.garble)) {
            Bytes bad = r;
            // Another op or another file id (a file-id reply's id is the device's to give: only its op).
            bad[r[1] == kFftpOpFileId ? 1 : 1 + 4 * (rng() % 2)] ^= 0x5A;
            deliver(bad);
            Bytes off = r;
            off[9] ^= 1;  // another offset
            deliver(off);
          }
          if (chance(weather.delay)) {
            late.push_back(r);
            continue;
          }
          deliver(r);
          if (chance(weather.duplicate)) deliver(r);
          if (!late.empty() && chance(0.5)) {
            Bytes l = std::move(late.front());
            late.pop_front();
            deliver(l);
          }
        }
      }
      if (!engine.timer) break;
      // A delayed reply comes some hundred milliseconds later, after the replies that overtook it.
      if (!late.empty() && chance(0.3)) {
        Bytes l = std::move(late.front());
        late.pop_front();
        deliver(l);
      }
      if (!engine.timer) break;
      svc.advance();
    }
    while (seen < svc.sent.size()) dev.handle(svc.sent[seen++]);  // what went out as the engine ended
  }
};

Bytes pattern(std::size_t n, std::uint32_t seed) {
  Bytes b(n);
  std::mt19937 g(seed);
  for (auto& x : b) x = std::uint8_t(g());
  return b;
}

TEST(FftpEngine, ParamsDefaultsAndRequestSizes) {
  Harness h;
  fftp_params_t p;
  p.destination = kDevice;
  FftpInit(h.engine, p);
  EXPECT_EQ(h.engine.node.port, 15430);
  EXPECT_EQ(h.engine.timeout, 4u);
  EXPECT_EQ(h.engine.retries, 5u);
  EXPECT_EQ(h.engine.block_size, 96);
  EXPECT_EQ(h.engine.flows, 2u);
  h.dev.named["abc"] = pattern(300, 1);
  ASSERT_EQ(FftpAddJob(h.engine, 3, "abc", 0, Harness::collect, &h, kFftpRead), 3);
  ASSERT_EQ(FftpStart(h.engine), 0);
  EXPECT_EQ(h.svc.interval, 200u);
  // The file-id request: 12 bytes and "abc\0", its size 4 low byte first, byte 5 0 for a read.
  ASSERT_EQ(h.svc.sent.size(), 1u);
  const Bytes fid = h.svc.sent[0];
  EXPECT_EQ(fid, (Bytes{0, 4, 2, 0, 0, 0, 0, 0, 0, 0, 4, 0, 'a', 'b', 'c', 0}));
  h.run();
  EXPECT_EQ(h.engine.result, kFftpDone);
  EXPECT_EQ(h.received[3], h.dev.named["abc"]);
  // Then 86 bytes asked at offset 0, 96 afterwards, and the closing request with size 0.
  std::vector<std::uint16_t> asked;
  for (std::size_t i = 1; i < h.svc.sent.size(); ++i) {
    ASSERT_EQ(h.svc.sent[i].size(), 12u);
    asked.push_back(common::loadU16Be(&h.svc.sent[i][10]));
  }
  EXPECT_EQ(asked, (std::vector<std::uint16_t>{86, 96, 96, 96, 0}));
  EXPECT_EQ(h.engine.total_bytes, 300u);  // the device's length replaced the 0 given
  EXPECT_EQ(h.svc.registered, nullptr);   // stopped when done
}

TEST(FftpEngine, ReadsAndWritesArriveByteForByteThroughBadWeather) {
  struct Case {
    const char* why;
    std::uint32_t flows;
    std::uint8_t block;
    Weather weather;
  };
  const Case cases[] = {
      {"clear, flows 1", 1, 0, {}},
      {"clear, flows 2, block 243", 2, 243, {}},
      {"drops", 2, 0, {0.2, 0, 0, 0}},
      {"duplicates and delays", 2, 0, {0, 0.3, 0.3, 0}},
      {"wrong ops, ids and offsets", 1, 50, {0, 0, 0, 0.4}},
      {"everything", 2, 96, {0.1, 0.2, 0.1, 0.2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    Harness h;
    h.weather = c.weather;
    h.init(c.flows, c.block);
    h.dev.named["\\logs\\a.bin"] = pattern(5000, 2);
    h.dev.numbered[9] = pattern(777, 3);
    const Bytes up1 = pattern(4321, 4), up2 = pattern(250, 5);
    h.sources[20] = &up1;
    h.sources[21] = &up2;
    ASSERT_EQ(FftpAddJob(h.engine, 1, "\\logs\\a.bin", 0, Harness::collect, &h, kFftpRead), 1);
    ASSERT_EQ(FftpAddJob(h.engine, 9, nullptr, 0, Harness::collect, &h, kFftpRead), 9);
    fftp_params_t again;
    again.destination = kDevice;
    again.flows = c.flows;
    again.block_size = c.block;
    FftpReinit(h.engine, again);
    ASSERT_EQ(FftpAddJob(h.engine, 20, "up1.bin", std::uint32_t(up1.size()), Harness::supply, &h, kFftpWrite), 20);
    ASSERT_EQ(FftpAddJob(h.engine, 21, nullptr, std::uint32_t(up2.size()), Harness::supply, &h, kFftpWrite), 21);
    ASSERT_EQ(FftpStart(h.engine), 0);
    h.run();
    EXPECT_EQ(h.engine.result, kFftpDone);
    EXPECT_EQ(h.received[1], h.dev.named["\\logs\\a.bin"]);
    EXPECT_EQ(h.received[9], h.dev.numbered[9]);
    EXPECT_EQ(h.dev.written["up1.bin"], up1);
    EXPECT_EQ(h.dev.written["21"], up2);
    if (c.weather.garble > 0) EXPECT_GT(h.engine.dropped, 0u);
  }
}

// Which jobs have a request out while the engine runs: flows bound them, and a later group waits.
TEST(FftpEngine, FlowsAndGroupsBoundTheActiveJobs) {
  for (std::uint32_t flows : {1u, 2u}) {
    SCOPED_TRACE(flows);
    Harness h;
    h.init(flows);
    for (std::uint8_t id : {1, 2, 3}) h.dev.numbered[id] = pattern(1000, id);
    h.dev.numbered[4] = pattern(300, 4);
    for (std::uint32_t id : {1u, 2u, 3u}) FftpAddJob(h.engine, id, nullptr, 0, Harness::collect, &h, kFftpRead);
    fftp_params_t p;
    p.destination = kDevice;
    p.flows = flows;
    FftpReinit(h.engine, p);
    FftpAddJob(h.engine, 4, nullptr, 0, Harness::collect, &h, kFftpRead);
    ASSERT_EQ(FftpStart(h.engine), 0);
    std::size_t most = 0;
    bool lateGroupEarly = false;
    for (int t = 0; t < 2000 && h.engine.timer; ++t) {
      std::size_t active = 0;
      bool firstGroupOpen = false;
      for (const auto& j : h.engine.jobs) {
        if (j->state >= kJobReady && j->state <= kJobClosing) ++active;
        if (j->group == 0 && j->state != kJobFinished) firstGroupOpen = true;
        if (j->id == 4 && j->state != kJobIdle && firstGroupOpen) lateGroupEarly = true;
      }
      most = std::max(most, active);
      while (h.seen < h.svc.sent.size())
        for (Bytes& r : h.dev.handle(h.svc.sent[h.seen++]))
          if (h.engine.timer) h.deliver(r);
      if (h.engine.timer) h.svc.advance();
    }
    EXPECT_EQ(h.engine.result, kFftpDone);
    EXPECT_EQ(most, flows);
    EXPECT_FALSE(lateGroupEarly);
    for (std::uint8_t id : {1, 2, 3, 4}) EXPECT_EQ(h.received[id], h.dev.numbered[id]);
  }
}

TEST(FftpEngine, OneTimeOutPastTheRetryLimitFails) {
  Harness h;
  h.init();
  h.dev.silent = true;
  FftpAddJob(h.engine, 5, nullptr, 100, Harness::collect, &h, kFftpRead);
  ASSERT_EQ(FftpStart(h.engine), 0);
  const std::uint64_t start = h.svc.nowMs;
  h.run();
  EXPECT_EQ(h.engine.result, kFftpFailed);
  EXPECT_EQ(h.engine.resends, 5u);
  EXPECT_EQ(h.svc.sent.size(), 6u);  // the request and its five resends
  // Six waits of 4 whole seconds each (the first may be short by the part of a second already gone).
  EXPECT_GE(h.svc.nowMs - start, 23'000u);
  EXPECT_LE(h.svc.nowMs - start, 25'000u);
  EXPECT_EQ(h.svc.registered, nullptr);
  EXPECT_TRUE(h.engine.jobs.empty());
}

TEST(FftpEngine, CrcSkipBothWays) {
  // A read whose expected CRC matches the device's file: nothing delivered, the named job still closes.
  {
    Harness h;
    h.init();
    h.dev.named["cfg"] = pattern(900, 6);
    FftpAddJob(h.engine, 1, "cfg", 0, Harness::collect, &h, kFftpRead);
    const std::uint16_t crc = Crc16Update(0xFFFF, h.dev.named["cfg"]);
    ASSERT_EQ(FftpExpectCrc(h.engine, 1, &crc, nullptr, nullptr), 0);
    ASSERT_EQ(FftpStart(h.engine), 0);
    h.run();
    EXPECT_EQ(h.engine.result, kFftpDone);
    EXPECT_TRUE(h.received[1].empty());
    EXPECT_EQ(h.engine.done_bytes, 900u);
    ASSERT_EQ(h.svc.sent.size(), 3u);  // file id, the first read, the closing read
    EXPECT_EQ(h.svc.sent[1][3] & kFftpFlagCrc, kFftpFlagCrc);
    EXPECT_EQ(common::loadU16Be(&h.svc.sent[2][10]), 0);
  }
  // A write whose expected CRC equals the device's: the first request and the end-of-data request only.
  {
    Harness h;
    h.init();
    const Bytes same = pattern(2000, 7);
    h.dev.named["cfg"] = same;
    h.sources[1] = &same;
    FftpAddJob(h.engine, 1, "cfg", 2000, Harness::supply, &h, kFftpWrite);
    const std::uint16_t crc = Crc16Update(0xFFFF, same);
    FftpExpectCrc(h.engine, 1, &crc, nullptr, nullptr);
    ASSERT_EQ(FftpStart(h.engine), 0);
    h.run();
    EXPECT_EQ(h.engine.result, kFftpDone);
    ASSERT_EQ(h.svc.sent.size(), 3u);
    EXPECT_EQ(common::loadU16Be(&h.svc.sent[2][10]), 0);
    EXPECT_EQ(h.svc.sent[2][3] & kFftpFlagEndOfData, kFftpFlagEndOfData);
    EXPECT_EQ(h.engine.done_bytes, 2000u);
  }
  // With expected CRC 0 the callback decides.
  {
    Harness h;
    h.init();
    h.dev.numbered[3] = pattern(500, 8);
    FftpAddJob(h.engine, 3, nullptr, 0, Harness::collect, &h, kFftpRead);
    static int calls = 0;
    FftpExpectCrc(h.engine, 3, nullptr, [](void*, std::uint32_t, std::uint32_t, std::uint16_t, std::uint32_t) {
      ++calls;
      return std::uint32_t(1);
    }, nullptr);
    ASSERT_EQ(FftpStart(h.engine), 0);
    h.run();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(h.received[3].empty());
    EXPECT_EQ(h.engine.result, kFftpDone);
  }
}

TEST(FftpEngine, ZeroBlocksAndNumberedReadsFinishAtTheLastBlock) {
  Harness h;
  h.init();
  Bytes f = pattern(600, 9);
  std::fill(f.begin() + 86, f.begin() + 86 + 96 * 2, 0);  // the second and third blocks are zero
  h.dev.numbered[2] = f;
  h.dev.zeroBlockOffsets = 1;
  FftpAddJob(h.engine, 2, nullptr, 0, Harness::collect, &h, kFftpRead);
  ASSERT_EQ(FftpStart(h.engine), 0);
  h.run();
  EXPECT_EQ(h.received[2], f);
  // No closing request for a numbered job: every request asked for data.
  for (std::size_t i = 0; i < h.svc.sent.size(); ++i) EXPECT_NE(common::loadU16Be(&h.svc.sent[i][10]), 0) << i;
}

TEST(FftpEngine, RefusalsAndBoundsOfBadInput) {
  Harness h;
  h.init();
  // No jobs: no start. A file past 24 bits and a name too long for a request are refused when added.
  EXPECT_EQ(FftpStart(h.engine), -1);
  FftpStop(h.engine);
  EXPECT_EQ(FftpAddJob(h.engine, 1, nullptr, 0x1000000, Harness::supply, &h, kFftpWrite), -1);
  EXPECT_EQ(FftpAddJob(h.engine, 1, std::string(243, 'x').c_str(), 0, Harness::collect, &h, kFftpRead), -1);
  EXPECT_TRUE(h.engine.jobs.empty());
  EXPECT_EQ(FftpSetJobParams(h.engine, 1, nullptr), -1);
  // One engine registered at a time.
  h.dev.numbered[1] = pattern(100, 1);
  FftpAddJob(h.engine, 1, nullptr, 0, Harness::collect, &h, kFftpRead);
  fftp_engine_t other;
  other.services = &h.svc;
  FftpInit(other, fftp_params_t{kDevice});
  FftpAddJob(other, 1, nullptr, 0, Harness::collect, &h, kFftpRead);
  ASSERT_EQ(FftpStart(h.engine), 0);
  EXPECT_EQ(FftpStart(other), -1);
  // Replies that announce more than they carry, come from elsewhere or are cut short change nothing.
  const Bytes first = h.dev.handle(h.svc.sent[0])[0];
  Bytes longer = first;
  common::storeU16Be(&longer[10], 200);
  const Ip4 stranger{10, 20, 9, 9};
  for (const Bytes& bad : {longer, Bytes(first.begin(), first.begin() + 15), Bytes{0, 1, 2}}) h.deliver(bad);
  FftpReceive(h.engine, first.data(), first.size(), 15430, stranger.data());
  EXPECT_TRUE(h.received[1].empty());
  EXPECT_EQ(h.engine.dropped, 3u);
  h.seen = 1;
  h.deliver(first);
  h.run();
  EXPECT_EQ(h.received[1], h.dev.numbered[1]);
  FftpStop(other);

  // A device reporting a file past 16 MiB ends the transfer.
  Harness big;
  big.init();
  big.dev.numbered[1] = pattern(100, 1);
  big.dev.reportLength = 0x1000000;
  FftpAddJob(big.engine, 1, nullptr, 0, Harness::collect, &big, kFftpRead);
  ASSERT_EQ(FftpStart(big.engine), 0);
  big.run();
  EXPECT_EQ(big.engine.result, kFftpFailed);
}

}  // namespace
