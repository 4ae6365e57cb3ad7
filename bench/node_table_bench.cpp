// Reading and writing three full routing tables (3 x 512 bytes, 24 chunks of 64 bytes per direction) from a
// peer that answers at once. Two forms: on the driven clock (the figure "sim_ms" is the protocol's own elapsed
// time for a peer latency of 0, 5 or 20 ms, to compare with the round-trip bound: 24 chunks / 4 in flight x one 10 ms queue poll = 60 ms), and on
// the steady clock with a real-time queue (wall time of the engine itself).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "../tests/support/node_fakes.h"

namespace {

using common::DeviceRecord;

// Times the node protocol's reads and writes of whole tables against two sorts of peer. The
// driven-clock pair builds a new bench and scripted peer on each pass and sums the advance of the
// fake clock, not wall time. The steady-clock pair keeps one RealBench for all passes; its
// transport callback acts as the peer, serving a request from its own tables and pushing the reply
// into the queue handed to the protocol.
DeviceRecord fullNode() {
  DeviceRecord r;
  r.node_id = 4;
  r.route_len = 2;
  r.route[0] = 2;
  r.route[1] = 3;
  r.timeout_ms = 1500;
  r.table_width = 16;
  return r;
}

// A fixed seed gives the same bytes on each run; the low byte of each generator output is kept.
void fillRandom(std::array<std::array<std::uint8_t, 512>, 3>& t, unsigned seed) {
  std::mt19937 rng(seed);
  for (auto& x : t)
    for (auto& y : x) y = static_cast<std::uint8_t>(rng());
}

void BM_ReadThreeTables_DrivenClock(benchmark::State& state) {
  double simMs = 0;
  for (auto _ : state) {
    nodefake::NodeBench b;
    nodefake::ScriptedPeer peer(b.transport, b.queue);
    fillRandom(peer.tables, 1);
    peer.latencyMs = state.range(0);
    DeviceRecord node = fullNode();
    const auto t0 = b.clock.now;
    for (std::uint8_t t = 0; t < 3; ++t) benchmark::DoNotOptimize(b.proto.ReadNodeTable(node, t, 0, 512));
    simMs += double(b.clock.now - t0);
  }
  // The sum is divided by the number of passes, so the figure covers all three tables, as the
  // bound does.
  state.counters["sim_ms"] = benchmark::Counter(simMs, benchmark::Counter::kAvgIterations);
  state.counters["bound_ms"] = 60;
}
BENCHMARK(BM_ReadThreeTables_DrivenClock)->Arg(0)->Arg(5)->Arg(20);  // peer latency, ms

void BM_WriteThreeTables_DrivenClock(benchmark::State& state) {
  double simMs = 0;
  DeviceRecord src = fullNode();
  fillRandom(src.tables, 2);
  for (auto _ : state) {
    nodefake::NodeBench b;
    nodefake::ScriptedPeer peer(b.transport, b.queue);
    b.proto.SetSmartRoutesLoading(false);
    peer.latencyMs = state.range(0);
    DeviceRecord node = fullNode();
    const auto t0 = b.clock.now;
    for (std::uint8_t t = 0; t < 3; ++t)
      benchmark::DoNotOptimize(b.proto.WriteNodeTable(node, t, 0, src.tables[t].data(), 512));
    simMs += double(b.clock.now - t0);
  }
  state.counters["sim_ms"] = benchmark::Counter(simMs, benchmark::Counter::kAvgIterations);
  state.counters["bound_ms"] = 60;
}
BENCHMARK(BM_WriteThreeTables_DrivenClock)->Arg(0)->Arg(5)->Arg(20);

// Real time: a locked queue with a wake-up, the steady clock, and a peer thread that answers each request as
// soon as it sees it.
class RealQueue : public net::NodeReplySource {
 public:
  // The packet is built before the lock is taken and the waiter is woken after its release, so the
  // lock covers just the insertion.
  void push(std::vector<std::uint8_t> d) {
    auto p = net::MakeRxPacket();
    p->data = std::move(d);
    {
      std::lock_guard<std::mutex> g(m_lock);
      m_items.push_back(std::move(p));
    }
    m_cv.notify_one();
  }
  net::RxPacketPtr pop(std::chrono::milliseconds wait) override {
    std::unique_lock<std::mutex> g(m_lock);
    // The predicate lets a reply already queued return at once and ignores false wake-ups; if the
    // wait runs out with nothing queued, the caller gets a null pointer.
    m_cv.wait_for(g, wait, [&] { return !m_items.empty(); });
    if (m_items.empty()) return nullptr;
    auto p = std::move(m_items.front());
    m_items.pop_front();
    return p;
  }
  void clear() override {
    std::lock_guard<std::mutex> g(m_lock);
    m_items.clear();
  }
  void subscribe() override {}
  void unsubscribe() override {}

 private:
  std::mutex m_lock;
  std::condition_variable m_cv;
  std::deque<net::RxPacketPtr> m_items;
};

class SteadyClock : public net::NodeClock {
 public:
  std::int64_t nowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleepMs(std::int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Keeps the low 32 bits, so the count wraps after 2^32 ms, about 49.7 days.
  std::uint32_t tickCount() override { return static_cast<std::uint32_t>(nowMs()); }
};

// Members are initialised in the order declared, so proto must come after the four objects it is
// built on. The constructor's callback holds this object's address, so a RealBench must stay where
// it was made.
struct RealBench {
  nodefake::FakeClock unused;
  nodefake::FakeTransport transport{unused};
  RealQueue queue;
  SteadyClock clock;
  nodefake::FakeScan scan;
  net::NodeProtocol proto{transport, queue, clock, scan};
  std::array<std::array<std::uint8_t, 512>, 3> tables{};
  RealBench() {
    transport.onSend = [this](const nodefake::SentDatagram& s) {
      auto v = net::ParseNodeReply(s.bytes);
      // A request starts with the table index, then offset and length as little-endian words: 1,
      // 0x40, 0, 0x40, 0 means bytes 64 to 127 of table 1. Anything shorter gets no answer.
      if (!v || v->payload.size() < 5) return;
      const std::uint8_t t = v->payload[0];
      const std::uint16_t off = common::loadU16Le(v->payload.data() + 1);
      const std::uint16_t len = common::loadU16Le(v->payload.data() + 3);
      // Both answers repeat these five bytes; a read adds the table's bytes after them, while a
      // write takes its data from the request's byte 5 onward and adds none.
      std::vector<std::uint8_t> payload(v->payload.begin(), v->payload.begin() + 5);
      if (v->header.command == net::kCmdReadTable)
        payload.insert(payload.end(), tables[t].begin() + off, tables[t].begin() + off + len);
      else
        std::memcpy(tables[t].data() + off, v->payload.data() + 5, len);
      queue.push(nodefake::makeReply(s.bytes, std::uint8_t(v->header.command + 16), payload));
    };
  }
};

void BM_ReadThreeTables_SteadyClock(benchmark::State& state) {
  RealBench b;
  fillRandom(b.tables, 3);
  DeviceRecord node = fullNode();
  for (auto _ : state)
    for (std::uint8_t t = 0; t < 3; ++t) benchmark::DoNotOptimize(b.proto.ReadNodeTable(node, t, 0, 512));
  state.counters["bound_ms"] = 60;
}
BENCHMARK(BM_ReadThreeTables_SteadyClock)->Unit(benchmark::kMicrosecond);

void BM_WriteThreeTables_SteadyClock(benchmark::State& state) {
  RealBench b;
  b.proto.SetSmartRoutesLoading(false);
  DeviceRecord src = fullNode();
  fillRandom(src.tables, 4);
  DeviceRecord node = fullNode();
  // The first pass brings the peer's tables in line with src; later passes write the same bytes
  // again.
  for (auto _ : state)
    for (std::uint8_t t = 0; t < 3; ++t)
      benchmark::DoNotOptimize(b.proto.WriteNodeTable(node, t, 0, src.tables[t].data(), 512));
  state.counters["bound_ms"] = 60;
}
BENCHMARK(BM_WriteThreeTables_SteadyClock)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
