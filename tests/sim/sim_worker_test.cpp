// The simulator's worker sleeps through the ticks that have nothing to do: taking such ticks at once gives what
// as many single ticks give (replies, notifications, hellos, table aging, each at its clock), the running worker
// does not wake while nothing is due, and a frame from the program or a model's once-a-second work still comes
// out at the simulated tick it came out at before.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <ostream>
#include <thread>

#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "net/node_protocol.h"
#include "sim/simulator.h"
#include "support/sim_fixture.h"

using namespace net;
using namespace net::sim;

namespace simworker {  // named: the folder's files compile together

using Bytes = std::vector<std::uint8_t>;

using simtest::kEveryone;
using simtest::kPcIp;
using simtest::kPcMac;
const Ip4 kHost{1, 1, 2, 1}, kF4{1, 1, 2, 2};
constexpr std::uint16_t kReq = 5121, kSub = 6001;

// A host board on the program's link, a feed board behind it and a bus neighbour.
const char* kWorkerIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 f4
  PORT 128 bus1
DEVICE f4 ID 0x4 HARD 0x1 SOFT 0x2
  PORT 1 host
DEVICE bus1 ID 0x2
  PORT 128 host
)";

// A frame the SIM port sent, with the clock it came out at.
struct Seen {
  Bytes frame;
  std::uint32_t clock = 0;
  bool operator==(const Seen&) const = default;
};
void PrintTo(const Seen& s, std::ostream* os) {
  *os << "{clock " << s.clock << ", " << s.frame.size() << " bytes:";
  for (std::size_t i = 0; i < s.frame.size(); ++i)
    *os << (i % 4 ? "" : " ") << std::hex << int(s.frame[i] >> 4) << int(s.frame[i] & 15) << std::dec;
  *os << "}";
}

// The frame with the IP identifications and the checksums over them cleared (the frames a process builds are
// numbered through it, so two simulators in one process number theirs apart).
Seen unnumbered(Seen s) {
  Bytes& f = s.frame;
  if (f.size() < 70 || f[12] != 0x08 || f[13] != 0x00) return s;
  for (std::size_t at : {18, 24, 40, 46, 52, 68}) f[at] = f[at + 1] = 0;
  return s;
}

std::vector<Seen> datagramsTo(const std::vector<Seen>& all, std::uint16_t dstPort) {
  std::vector<Seen> out;
  for (const Seen& s : all) {
    const ParsedFrame p = ParseFrame(s.frame, kPcMac, kPcIp);
    if (p.kind == FrameKind::Datagram && p.ports.innerDst == dstPort)
      out.push_back({Bytes(p.payload.begin(), p.payload.end()), s.clock});
  }
  return out;
}

// The program's side of the link, for a driven simulator or one with its worker (the fixture's hello, ASK and
// tunnelled requests): every frame the SIM port sends.
class ProgramSide : public simtest::SimProgram {
 public:
  explicit ProgramSide(bool worker) { EXPECT_TRUE(sim.start(worker)); }
  ~ProgramSide() { sim.stop(); }  // before the sink's records go

  void load() {
    std::vector<std::string> errors;
    SimConfig c = ParseSimulateIni(kWorkerIni, "simulate.ini", errors);
    ASSERT_TRUE(errors.empty());
    c.devices[1].nodeAddr = kF4;
    sim.setFrameSink([this](std::span<const std::uint8_t> f) {
      const std::uint32_t at = sim.clockNow();  // the sink runs without the simulator's lock
      std::lock_guard g(m_lock);
      m_seen.push_back({Bytes(f.begin(), f.end()), at});
      m_changed.notify_all();
    });
    sim.loadConfig(std::move(c));
  }
  std::vector<Seen> seen() {
    std::lock_guard g(m_lock);
    return m_seen;
  }
  // The datagrams for the program's port `dstPort` (payload and clock), in order.
  std::vector<Seen> to(std::uint16_t dstPort) { return datagramsTo(seen(), dstPort); }
  // Waits (a generous bound) until `n` datagrams for `dstPort` are in.
  bool awaitTo(std::uint16_t dstPort, std::size_t n) {
    std::unique_lock g(m_lock);
    return m_changed.wait_for(g, std::chrono::seconds(60), [&] { return datagramsTo(m_seen, dstPort).size() >= n; });
  }
  // Ticks a driven simulator until `n` datagrams for `dstPort` are in (at most `ticks`).
  bool tickUntil(std::uint16_t dstPort, std::size_t n, int ticks = 500) {
    for (int i = 0; i < ticks && to(dstPort).size() < n; ++i) sim.tick();
    return to(dstPort).size() >= n;
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Seen> m_seen;
};

// Waits until `done` holds, looking every few milliseconds, within a generous bound.
bool waitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The state the ticks leave in the devices: host and router tables, idle counts, the models' seconds.
std::vector<std::uint32_t> deviceDigest(Simulator& s) {
  std::vector<std::uint32_t> out;
  s.withDevices([&](std::vector<SimDevice>& ds) {
    for (const SimDevice& d : ds) {
      out.insert(out.end(), {d.hostCount, d.idle, d.sessionOpen, d.lastSecond, d.model ? d.model->lastSecond : 0u});
      for (const SimHost& h : d.hosts) out.insert(out.end(), {h.flags, h.life});
      for (const SimRouter& r : d.routers) out.insert(out.end(), {r.used, r.life});
    }
  });
  return out;
}

// ----------------------------------------------------------------------------------------------- driven

// The same program traffic into two driven simulators, one ticked 10 ms at a time, the other as the worker
// runs it: the idle ticks ahead taken at once, a tick only when one is due. Everything the program receives
// (replies, the feed board's notifications once a second, the hello rounds) comes at the same clock, and the
// devices' tables and seconds end the same, over more than two minutes of clock: hello rounds, table aging
// until the program's host entry runs out, idle rounds.
TEST(SimIdleTicks, TakingTheIdleTicksAtOnceChangesNothingTheTicksDo) {
  struct Input {
    std::uint32_t clock;
    std::function<void(ProgramSide&)> send;
  };
  const std::uint8_t none[1] = {};
  const std::vector<Input> inputs = {
      {0, [](ProgramSide& p) { p.helloAndAsk(); }},
      {10, [&](ProgramSide& p) { p.send(kF4, 0x2414, std::span(none, 0), kSub); }},  // 40 notifications
      {20, [](ProgramSide& p) {  // a node session on the host: its idle count takes the seconds and idle rounds
         NodeHeader h;
         h.requestId = 1;
         h.sessionId = 0x00010001;
         h.holdTime = 300;
         h.nodeId = 7;
         h.command = 1;
         const auto dg = BuildNodeDatagram(h, {}, {});
         ASSERT_TRUE(dg);
         p.send(kEveryone, 5376, *dg, 5378, {1, 1, 1, 1});
       }},
      {5370, [&](ProgramSide& p) { p.send(kF4, 0x2002, std::span(none, 0)); }},
      {23450, [&](ProgramSide& p) { p.send(kHost, 0x2002, std::span(none, 0)); }},
      {61230, [&](ProgramSide& p) { p.send(kF4, 0x2001, std::span(none, 0)); }},
      {125000, [&](ProgramSide& p) { p.send(kF4, 0x2002, std::span(none, 0)); }},  // the host entry has aged out
  };
  constexpr std::uint32_t kEnd = 131000;

  ProgramSide ticked(false), skipping(false);
  ticked.load();
  skipping.load();
  std::size_t next = 0, ticks = 0;
  while (ticked.sim.clock() < kEnd) {
    for (; next < inputs.size() && inputs[next].clock == ticked.sim.clock(); ++next) inputs[next].send(ticked);
    ticked.sim.tick();
  }
  next = 0;
  while (skipping.sim.clock() < kEnd) {
    for (; next < inputs.size() && inputs[next].clock == skipping.sim.clock(); ++next) inputs[next].send(skipping);
    const std::uint32_t stop = next < inputs.size() ? inputs[next].clock : kEnd;
    const std::uint64_t want = (stop - skipping.sim.clock()) / 10;
    if (skipping.sim.skipIdleTicks(want) == want) continue;  // at the next input, nothing due before it
    skipping.sim.tick();
    ++ticks;
  }
  EXPECT_EQ(skipping.sim.clock(), ticked.sim.clock());
  const auto all = ticked.seen();
  const auto skipped = skipping.seen();
  ASSERT_EQ(skipped.size(), all.size());
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(unnumbered(skipped[i]), unnumbered(all[i])) << i;
  EXPECT_EQ(deviceDigest(skipping.sim), deviceDigest(ticked.sim));
  // What the run carried: the notifications, the replies, the hello rounds (every 15 s).
  EXPECT_EQ(ticked.to(kSub).size(), 40u);
  EXPECT_EQ(ticked.to(kReq).size(), 3u);  // the last poll finds no way back to the program
  EXPECT_EQ(ticked.to(5377).size(), 1u);  // the session opened
  std::size_t hellos = 0;
  for (const Seen& s : all) {
    const ParsedFrame p = ParseFrame(s.frame, kPcMac, kPcIp);
    hellos += p.kind == FrameKind::Datagram && p.ports.innerDst == kSimTunnelPort && !p.payload.empty() &&
              p.payload[0] == kHelloPeriodicCode;
  }
  EXPECT_GE(hellos, 8u);
  // Most ticks had nothing to do: the models' seconds and the table aging, each once a second.
  EXPECT_LT(ticks, kEnd / 10 / 20) << "ticks run";
}

// ----------------------------------------------------------------------------------------------- the worker

TEST(SimWorker, DoesNotWakeWhileNothingIsDue) {
  ProgramSide w(true);
  // No devices: after its first tick the worker waits for input; its clock still runs.
  ASSERT_TRUE(waitUntil([&] { return w.sim.clockNow() >= 500; }));
  auto c = w.sim.workerCounts();
  EXPECT_EQ(c.ticks, 1u);
  EXPECT_LE(c.wakeups, 2u);  // none, unless the wait itself woke without cause

  // A network loaded after half a second more of idle ticks meets the clock they brought: its models count their
  // seconds from there.
  const std::uint32_t idleFrom = w.sim.clockNow();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // nobody looks at the clock meanwhile
  w.load();
  std::uint32_t second = 0;
  w.sim.withDevices([&](std::vector<SimDevice>& ds) { second = ds[1].model->lastSecond; });
  EXPECT_GE(second, idleFrom + 500);

  // Its models' seconds and the table aging, once a second each, are all the worker has to do.
  w.helloAndAsk();
  const std::uint32_t from = w.sim.clockNow();
  c = w.sim.workerCounts();
  ASSERT_TRUE(waitUntil([&] { return w.sim.clockNow() >= from + 3000; }));
  const auto d = w.sim.workerCounts();
  EXPECT_LE(d.ticks - c.ticks, 30u) << "a worker that ticks every 10 ms runs 300";
  EXPECT_LE(d.wakeups - c.wakeups, 40u);
  EXPECT_GE(d.ticks - c.ticks, 3u);  // the seconds did come
}

// The program's poll of the feed board behind the host, answered by the running worker at the clock a driven
// simulator answers it: as many ticks after the frame came in, whatever the worker was sleeping through.
TEST(SimWorker, AFrameFromTheProgramIsAnsweredAtTheTickItWasBefore) {
  const std::uint8_t none[1] = {};
  std::uint32_t fewest = ~0u, most = 0;
  {
    ProgramSide ticked(false);
    ticked.load();
    ticked.helloAndAsk();
    for (int i = 0; i < 120; ++i) {
      for (int k = 0; k <= i % 7; ++k) ticked.sim.tick();
      const std::uint32_t sent = ticked.sim.clock();
      ticked.send(kF4, 0x2002, std::span(none, 0));
      ASSERT_TRUE(ticked.tickUntil(kReq, std::size_t(i) + 1));
      const std::uint32_t took = ticked.to(kReq).back().clock - sent;
      fewest = std::min(fewest, took);
      most = std::max(most, took);
    }
  }
  ProgramSide w(true);
  w.load();
  w.helloAndAsk();
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    const std::uint32_t at = w.sim.clockNow() + 170 + 230 * std::uint32_t(i);  // somewhere in an idle stretch
    ASSERT_TRUE(waitUntil([&] { return w.sim.clockNow() >= at; }));
    const std::uint32_t before = w.sim.clockNow();
    w.send(kF4, 0x2002, std::span(none, 0));
    const std::uint32_t after = w.sim.clockNow();  // the frame came in between
    ASSERT_TRUE(w.awaitTo(kReq, i + 1));
    const std::uint32_t answered = w.to(kReq).back().clock;
    EXPECT_GE(answered, before + fewest);
    EXPECT_LE(answered, after + most);
  }
}

// The feed board's notification once a second comes out at the same clock within its second as in a driven
// simulator, second after second, though the worker sleeps between.
TEST(SimWorker, AModelsOnceASecondWorkKeepsItsTickAfterIdleStretches) {
  const std::uint8_t none[1] = {};
  auto secondOf = [](ProgramSide& p) {
    std::uint32_t s = 0;
    p.sim.withDevices([&](std::vector<SimDevice>& ds) { s = ds[1].model->lastSecond; });
    return s;
  };
  std::uint32_t offset = 0;
  {
    ProgramSide ticked(false);
    ticked.load();
    ticked.sim.tick();
    const std::uint32_t start = secondOf(ticked);
    ticked.helloAndAsk();
    ticked.send(kF4, 0x2414, std::span(none, 0), kSub);
    ASSERT_TRUE(ticked.tickUntil(kSub, 2));
    offset = (ticked.to(kSub)[1].clock - start) % 1000;
  }
  ProgramSide w(true);
  w.load();
  const std::uint32_t start = secondOf(w);
  w.helloAndAsk();
  w.send(kF4, 0x2414, std::span(none, 0), kSub);
  ASSERT_TRUE(w.awaitTo(kSub, 4));
  const auto n = w.to(kSub);
  for (std::size_t k = 0; k < n.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ((n[k].clock - start) % 1000, offset);
    if (k) {
      EXPECT_EQ(n[k].clock - n[k - 1].clock, 1000u);
    }
  }
}

}  // namespace simworker
