// Time from a frame put on a veth pair to its record in queue A (capture thread, checks, rewrite, push).
// Needs root: it makes two network namespaces; without the rights it reports why and measures nothing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "net/frame_codec.h"
#include "net/net_system.h"
#include "net/rx_queues.h"

using namespace net;

namespace {

// True only for exit status 0. The output is discarded, so the caller learns of a failure from
// this result alone.
bool sh(const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; }

// setns changes the network namespace of the calling thread only, so f runs on a short-lived
// thread and the caller stays where it was. Sockets f opens keep that namespace after the join. On
// false, f has not run.
bool inNamespace(const std::string& ns, const std::function<void()>& f) {
  bool ok = false;
  std::thread t([&] {
    int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ok = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    if (ok) f();
  });
  t.join();
  return ok;
}

void BM_CaptureToQueueA(benchmark::State& state) {
  // The process id keeps parallel runs apart and the interface names short: "lba" and seven digits
  // make 10 characters, within Linux's limit of 15.
  const std::string id = std::to_string(::getpid());
  const std::string nsA = "lkbench" + id + "a", nsB = "lkbench" + id + "b";
  const std::string ifA = "lba" + id, ifB = "lbb" + id;
  auto cleanup = [&] {
    sh("ip netns del " + nsA);
    sh("ip netns del " + nsB);
  };
  // The chain stops at the first failure, so without root no ip command runs; cleanup then ignores
  // namespaces that were never made.
  if (::geteuid() != 0 || !sh("ip netns add " + nsA) || !sh("ip netns add " + nsB) ||
      !sh("ip -n " + nsA + " link add " + ifA + " type veth peer name " + ifB + " netns " + nsB) ||
      !sh("ip -n " + nsA + " link set " + ifA + " address 02:00:00:78:00:01") ||
      !sh("ip -n " + nsA + " addr add 10.78.0.1/24 dev " + ifA) || !sh("ip -n " + nsA + " link set " + ifA + " up") ||
      !sh("ip -n " + nsB + " link set " + ifB + " up")) {
    cleanup();
    state.SkipWithError("needs root to make network namespaces and capture");
    for (auto _ : state) {
    }
    return;
  }
  ConnectionTable table;
  table.records[0].linkName = ifA;
  table.records[0].kind = kLinkEthernet;
  table.records[0].enabled = 1;
  table.count = 1;
  // Stays -1 if the namespace cannot be entered, so one test below covers that and a failed open.
  int opened = -1;
  inNamespace(nsA, [&] {
    NetStartOptions o;
    o.runThreads = false;
    NetStart(table, o);
    ConnectionLock lock;
    opened = OpenConnection(table.records[0]);
  });
  int peer = -1;
  inNamespace(nsB, [&] {
    // Protocol 0 makes this a send-only packet socket: it receives no frames.
    peer = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, 0);
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_ifindex = static_cast<int>(if_nametoindex(ifB.c_str()));
    if (peer >= 0 && ::bind(peer, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
      ::close(peer);
      peer = -1;
    }
  });
  if (opened != 0 || peer < 0) {
    NetStop();
    cleanup();
    state.SkipWithError("the link or the peer socket did not open");
    for (auto _ : state) {
    }
    return;
  }
  SubscribeDeviceReplies();
  const ConnectionRecord& rec = table.records[0];
  std::vector<std::uint8_t> payload(32, 0x5A);
  auto frame = BuildTunnelFrame({0x02, 0, 0, 0x78, 0, 0x02}, {rec.ip, {10, 78, 0, 2}, {1, 1, 1, 1}, {1, 1, 0, 7}},
                                {kTunnelPort, kTunnelPort, kDeviceReplyPort, 5130}, payload);
  // An Ethernet frame begins with the destination address, so the first six bytes must be the
  // capturing interface's own.
  std::copy(rec.mac.begin(), rec.mac.end(), frame.begin());

  std::vector<double> micros;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    ::send(peer, frame.data(), frame.size(), 0);
    RxPacketPtr p;
    auto limit = t0 + std::chrono::seconds(1);
    // Spinning without sleep keeps wake-up delay out of the figure; the limit ends the wait for a
    // lost frame.
    while (!(p = PopDeviceReply()) && std::chrono::steady_clock::now() < limit) {
    }
    auto t1 = std::chrono::steady_clock::now();
    double s = std::chrono::duration<double>(t1 - t0).count();
    // A lost frame still adds about one second to the reported time, but is left out of the
    // percentiles.
    state.SetIterationTime(s);
    if (p) micros.push_back(s * 1e6);
  }
  NetStop();
  ::close(peer);
  cleanup();
  if (micros.empty()) {
    state.SkipWithError("no frame reached queue A");
    return;
  }
  std::sort(micros.begin(), micros.end());
  state.counters["median_us"] = micros[micros.size() / 2];
  // With 2000 samples this is index 1980, and the median is index 1000; a single sample gives
  // index 0 for both.
  state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
  state.counters["lost"] = static_cast<double>(state.iterations() - micros.size());
}
BENCHMARK(BM_CaptureToQueueA)->UseManualTime()->Iterations(2000)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
