// Cost of one SendToNode route choice with full host tables and a large device table.
#include <benchmark/benchmark.h>

#include <array>
#include <mutex>
#include <vector>

#include "net/host_discovery.h"
#include "net/host_seams.h"
#include "net/host_tables.h"
#include "net/send_to_node.h"

namespace {

using net::Ip4;

class QuietTransport final : public net::HostTransport {
 public:
  // Recursive, so a thread that already holds the lock can take it again without deadlocking.
  std::recursive_mutex lock;
  std::size_t sends = 0;
  void lockConnections() override { lock.lock(); }
  void unlockConnections() override { lock.unlock(); }
  std::size_t linkCount() override { return 1; }
  bool linkAt(std::size_t i, net::LinkInfo& out) override {
    if (i != 0) return false;
    out.name = m_name;
    out.kind = net::kLinkEthernet;
    out.state = net::kStateOpen;
    out.ip = {192, 168, 0, 1};
    out.mask = {255, 255, 0, 0};
    return true;
  }
  int sendDatagram(const std::string&, const net::dgram_addr_t&, const net::dgram_ports_t&,
                   std::span<const std::uint8_t>) override {
    ++sends;
    return 0;
  }
  int sendEcho(const std::string&, const Ip4&, const std::array<std::uint8_t, 4>&) override { return 0; }
  void log(const std::string&) override {}

 private:
  std::string m_name = "eth0";
};

struct Device {
  Ip4 node{};
  Ip4 ip{};
  std::array<std::array<std::uint8_t, net::kRouteTableBytes>, 3> tables{};
};

class Directory final : public net::DeviceDirectory {
 public:
  std::vector<Device> devices;
  std::size_t deviceCount() const override { return devices.size(); }
  bool device(std::size_t i, net::DeviceView& out) const override {
    // Device numbers start at 1, so number i reads slot i - 1, and 0 is refused.
    if (i < 1 || i > devices.size()) return false;
    const Device& d = devices[i - 1];
    out.netAddress = d.node;
    out.ip = d.ip;
    out.tableWidth = 16;
    // These point into the devices vector, so they hold only until it is refilled or resized.
    for (std::size_t l = 0; l < 3; ++l) out.tables[l] = d.tables[l].data();
    return true;
  }
};

// Globals, because their addresses are registered with the net code and must outlive each
// benchmark function.
QuietTransport g_transport;
Directory g_directory;

// n devices (the last is the target 30.1.1.1), n - 1 gateways, each the gateway of one local and one remote host.
// `where`: 0 the first local host routes at level 3, 1 only the last remote host routes (level 0, far), 2 none.
void build(std::size_t n, int where) {
  net::SetHostTransport(&g_transport);
  net::SetDeviceDirectory(&g_directory);
  net::ClearLocalHosts();
  net::ClearRemoteHosts();
  // Assigning fresh devices also wipes the tables, so a route entry set for one case cannot leak
  // into the next.
  g_directory.devices.assign(n, Device{});
  // Stops before the last slot, which is kept for the target.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    Device& d = g_directory.devices[i];
    d.node = {20, std::uint8_t(i >> 8), std::uint8_t(i), 1};
    d.ip = {192, 168, std::uint8_t(i >> 8), std::uint8_t(i)};
  }
  g_directory.devices[n - 1].node = {30, 1, 1, 1};
  if (where == 0) g_directory.devices[0].node = {30, 1, 1, 2};
  if (where == 1) {
    Device& last = g_directory.devices[n - 2];
    // Entry 30 of the level 0 table, matching the target's first byte, takes two bytes at offsets
    // 60 and 61, low byte first: 0x2C + 0x01 * 256 = 300.
    last.tables[0][2 * 30] = 0x2C;  // 300: far
    last.tables[0][2 * 30 + 1] = 0x01;
  }
  // The target itself never becomes a host, and the count is capped at the table size.
  const std::size_t hosts = std::min<std::size_t>(n - 1, net::kMaxHosts);
  for (std::size_t i = 0; i < hosts; ++i) {
    const Device& d = g_directory.devices[i];
    net::local_host_t l;
    l.used = 1;
    l.mac = {0x02, 0, 0, 0, std::uint8_t(i >> 8), std::uint8_t(i)};
    l.ip = d.ip;
    l.learnedInternal = {30, 1, 9, 9};
    if (where == 1) l.learnedInternal = {0, 0, 0, 0};  // the local hosts do not know their address yet
    net::AddLocalHost("eth0", l);
    net::remote_host_t r;
    r.used = 1;
    r.ip = d.ip;
    r.internal = {30, 1, 8, 8};
    net::AddRemoteHost("eth0", r);
  }
}

void runChoice(benchmark::State& state, int where) {
  const std::size_t n = std::size_t(state.range(0));
  build(n, where);
  const std::array<std::uint8_t, 8> payload{};
  const Ip4 target = {30, 1, 1, 1};
  for (auto _ : state) benchmark::DoNotOptimize(net::SendToNode(target, 0x2001, payload));
  state.counters["hosts_per_table"] = double(std::min<std::size_t>(n - 1, net::kMaxHosts));
  state.counters["devices"] = double(n);
}

void BM_FirstLocalHostLevel3(benchmark::State& s) { runChoice(s, 0); }
void BM_LastRemoteHostFar(benchmark::State& s) { runChoice(s, 1); }
void BM_NoRoute(benchmark::State& s) { runChoice(s, 2); }

// The device table changes before every call (the cached index is rebuilt each time).
void BM_LastRemoteHostDeviceTableChanging(benchmark::State& state) {
  const std::size_t n = std::size_t(state.range(0));
  build(n, 1);
  const std::array<std::uint8_t, 8> payload{};
  const Ip4 target = {30, 1, 1, 1};
  std::uint8_t flip = 0;
  for (auto _ : state) {
    // The counter wraps from 255 to 0, so the address still differs from that of the previous
    // call.
    g_directory.devices[n - 1].ip = {10, 0, 0, ++flip};
    benchmark::DoNotOptimize(net::SendToNode(target, 0x2001, payload));
  }
}

// Each size is the gateways plus the target: 101 means 100 gateways.
BENCHMARK(BM_FirstLocalHostLevel3)->Arg(101)->Arg(301)->Arg(1001);
BENCHMARK(BM_LastRemoteHostFar)->Arg(101)->Arg(301)->Arg(1001);
BENCHMARK(BM_NoRoute)->Arg(101)->Arg(301)->Arg(1001);
BENCHMARK(BM_LastRemoteHostDeviceTableChanging)->Arg(101)->Arg(1001);

}  // namespace

BENCHMARK_MAIN();
