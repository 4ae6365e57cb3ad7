// The SOCKS5 link with hosts known and the link opening against a scripted proxy on loopback: the proxy's
// greeting, authentication and association replies, then what the relay sends (ASK answers, device and node
// replies, anything else) through the receive path into queues A and B, sends through the chosen host and the
// proxy ending the control connections.
// Input: a flags byte (bit 0, 1, 2: the proxy closes instead of replying at that step), the three replies as
// parts led by a 16-bit length, a host count byte (1 to 3 hosts, 10.0.0.5 on), then events, each an op byte:
//   0 a raw datagram part from the relay (op bit 2: from another port), 1 a datagram built for a host
//   (host byte, port byte: 5457, 5121, 5377 or another, payload part), 2 a send to a host's node (host byte,
//   payload part), 3 the proxy drops its connections.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "net/net_system.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "net/socks5.h"
#include "support/fuzz_support.h"
// The scripted proxy of the suites, built into this target alone.
#include "support/ScriptedSocks5Proxy.cpp"

namespace {

using net::Ip4;
using testsupport::ScriptedSocks5Proxy;

// One gateway per host, each the node 10.20.<i+1>.1.
class Socks5FuzzDirectory : public net::DeviceDirectory {
 public:
  std::size_t count = 0;
  std::size_t deviceCount() const override { return count; }
  bool device(std::size_t i, net::DeviceView& out) const override {
    if (i < 1 || i > count) return false;
    out = net::DeviceView{};
    out.netAddress = Ip4{10, 20, std::uint8_t(i), 1};
    out.ip = Ip4{10, 0, 0, std::uint8_t(4 + i)};
    out.tableWidth = 16;
    return true;
  }
};

net::ConnectionTable g_socks5FuzzTable;
Socks5FuzzDirectory g_socks5FuzzDevices;

// Waits by the clock, not by passes: a loaded machine may give the proxy's thread little time.
bool socks5FuzzWait(const std::string& linkName, std::uint8_t state) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < until) {
    net::LinkManagerPass();
    for (const auto& r : g_socks5FuzzTable.records)
      if (r.linkName == linkName && r.state == state) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

net::ConnectionRecord* socks5FuzzRecord(const std::string& linkName) {
  for (auto& r : g_socks5FuzzTable.records)
    if (r.linkName == linkName) return &r;
  return nullptr;
}

ScriptedSocks5Proxy::Stage socks5FuzzStage(bool close, std::span<const std::uint8_t> bytes) {
  if (close) return {ScriptedSocks5Proxy::Act::Close, {}};
  return {ScriptedSocks5Proxy::Act::Reply, fuzz::toVector(bytes)};
}

// A handshake meant to fail may end by its deadline, so those stay short for speed; one meant to succeed
// gets deadlines no loaded machine runs past.
void socks5FuzzTiming(bool good) {
  net::Socks5Timing t;
  t.deadlines = good ? net::Socks5Deadlines{10000, 10000} : net::Socks5Deadlines{30, 30};
  t.askPeriodMs = 5;
  t.askGapMs = 1;
  net::Socks5SetTiming(t);
}

// The network system without its threads (the test drives the link manager), once per process.
void socks5FuzzStart() {
  net::RegisterSocks5Link();
  net::Socks5SetFolder(fuzz::tempFolder());
  net::NetStartOptions o;
  o.runThreads = false;
  o.bindTunnelSocket = false;
  o.refreshAdapters = false;
  if (net::NetStart(g_socks5FuzzTable, o) != 0) std::abort();
  net::SetHostTransport(&net::NetSystemHostTransport());
  net::SetDeviceDirectory(&g_socks5FuzzDevices);
  net::SubscribeDeviceReplies();
  net::SubscribeNodeReplies();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool started = (socks5FuzzStart(), true);
  (void)started;
  fuzz::Input in(data, size);
  const std::uint8_t flags = in.u8();
  const auto g = in.part(), a = in.part(), u = in.part();
  ScriptedSocks5Proxy proxy(socks5FuzzStage(flags & 1, g), socks5FuzzStage(flags & 2, a),
                            socks5FuzzStage(flags & 4, u));
  // The handshake succeeds exactly when every reply is the one the link takes.
  const bool good = !(flags & 7) && fuzz::toVector(g) == std::vector<std::uint8_t>{5, 2} &&
                    fuzz::toVector(a) == std::vector<std::uint8_t>{1, 0} && u.size() >= 10 && u[0] == 5 &&
                    u[1] == 0 && u[3] == 1;
  socks5FuzzTiming(good);
  const Ip4 relay = u.size() >= 10 ? Ip4{u[4], u[5], u[6], u[7]} : Ip4{};
  const std::uint16_t relayPort = u.size() >= 10 ? std::uint16_t(u[8] << 8 | u[9]) : 0;

  const std::size_t hosts = 1 + in.u8() % 3;
  g_socks5FuzzDevices.count = hosts;
  std::vector<int> index;
  for (std::size_t i = 0; i < hosts; ++i) {
    net::socks5_host_t h;
    h.name = "gw";
    h.deviceIp = Ip4{10, 0, 0, std::uint8_t(5 + i)};
    h.proxy = Ip4{127, 0, 0, 1};
    h.port = proxy.port();
    index.push_back(net::Socks5AddHost(h));
    if (index.back() < 0) std::abort();
  }
  net::ConnectionRecord rec;
  rec.kind = net::kLinkSocks5;
  rec.enabled = 1;
  rec.linkName = net::Socks5LinkName({127, 0, 0, 1}, proxy.port());
  net::Socks5SetRecordServer(rec, {127, 0, 0, 1}, proxy.port());
  net::Socks5SetServer(rec.linkName, net::MakeSocks5Server("oper", "secret", {127, 0, 0, 1}, proxy.port()));
  if (net::AddConnection(rec) < 0) std::abort();
  if (net::OpenConnection(*socks5FuzzRecord(rec.linkName)) != 0) std::abort();
  if (!socks5FuzzWait(rec.linkName, good ? net::kStateOpen : net::kStateClosed)) std::abort();
  bool open = good;

  for (int step = 0; step < 32 && in.left(); ++step) {
    const std::uint8_t op = in.u8();
    std::vector<std::uint8_t> d;
    std::uint16_t from = relayPort;
    if (op % 4 == 0) {
      d = fuzz::toVector(in.part());
      if (op & 4) from = std::uint16_t(relayPort + 1);
    } else if (op % 4 == 1) {
      static const std::uint16_t kPorts[] = {5457, 5121, 5377, 5170};
      net::dgram_addr_t addr;
      addr.outerDst = Ip4{10, 0, 0, std::uint8_t(5 + in.u8() % hosts)};
      addr.innerSrc = Ip4{1, 1, 7, 9};
      const std::uint16_t port = kPorts[in.u8() % 4];
      d = net::BuildSocks5Datagram(addr, {5457, 5457, port, 0x2001}, in.part());
    } else if (op % 4 == 2) {
      const std::uint8_t node = std::uint8_t(1 + in.u8() % hosts);
      const auto payload = in.part();
      net::SendToNode(Ip4{10, 20, node, 1}, 0x2001, payload);
      continue;
    } else {
      // Every association the link made is one the proxy keeps (it files it just after replying).
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (open && std::chrono::steady_clock::now() < until && proxy.keptConnections() < int(hosts))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      proxy.dropConnections();
      if (open && !socks5FuzzWait(rec.linkName, net::kStateClosed)) std::abort();
      open = false;
      continue;
    }
    const auto result = net::Socks5HandleDatagram(d, relay, from);
    net::Socks5Drop why;
    const auto parsed = net::ParseSocks5Datagram(d, why);
    auto rxA = net::PopDeviceReply();
    auto rxB = net::PopNodeReply();
    if (result != net::Socks5Drop::None) {
      if (rxA || rxB) std::abort();
      continue;
    }
    // Taken: only from the relay of an open link, and each reply in its queue with the payload it carried.
    if (!open || !parsed || from != relayPort) std::abort();
    const std::uint16_t port = parsed->innerDstPort;
    if (port == 5457) {
      if (rxA || rxB) std::abort();
      const int i = index[std::size_t(parsed->address[3] - 5)];
      const auto run = net::Socks5GetHostRun(i);
      const auto& p = parsed->payload;
      if (!run || run->internal != (Ip4{p[1], p[2], p[3], p[4]})) std::abort();
      if (net::Socks5GetHost(i)->flags & net::kSocks5HostAskDue) std::abort();
      continue;
    }
    const auto& rx = port == 5121 ? rxA : rxB;
    if (!rx || (port == 5121 ? rxB : rxA)) std::abort();
    if (rx->linkName != rec.linkName || rx->outerSrc != parsed->address || rx->innerDstPort != port ||
        rx->data != fuzz::toVector(parsed->payload))
      std::abort();
  }

  net::RemoveConnection(rec.linkName);
  net::Socks5ClearHosts();
  net::Socks5ClearServers();
  net::ClearDeviceReplies();
  net::ClearNodeReplies();
  return 0;
}
