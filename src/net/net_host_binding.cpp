// Binds host discovery and route choice to the network system: its connection table, senders, log and hooks.
#include "net/host_discovery.h"
#include "net/host_seams.h"
#include "net/net_system.h"
#include "net/netlog.h"

namespace net {

namespace {

// Holds no state of its own, so the one instance below can serve every caller.
class NetSystemTransport final : public HostTransport {
 public:
  void lockConnections() override { LockConnections(); }
  void unlockConnections() override { UnlockConnections(); }
  std::size_t linkCount() override { return GetConnectionCount(); }
  bool linkAt(std::size_t i, LinkInfo& out) override {
    ConnectionRecord* arr = GetConnectionArray();
    // The array is null while the network system is not started. On false `out` keeps its old
    // contents, so the caller must check the result.
    if (!arr || i >= GetConnectionCount()) return false;
    const ConnectionRecord& r = arr[i];
    // A view, not a copy: RemoveConnection moves the later records down one place, which could
    // change or free the text once the lock is released.
    out.name = r.linkName;
    out.kind = r.kind;
    out.state = r.state;
    out.mac = r.mac;
    out.ip = r.ip;
    out.gateway = r.gateway;
    out.mask = r.mask;
    out.pppLocal = r.pppLocal;
    return true;
  }
  int sendDatagram(const std::string& linkName, const dgram_addr_t& addr, const dgram_ports_t& ports,
                   std::span<const std::uint8_t> payload) override {
    // 0 also covers a frame that is still queued for ARP or was not sent because the gateway is
    // unresolved.
    return SendDatagram(linkName, addr, ports, payload);
  }
  int sendEcho(const std::string& linkName, const Ip4& target, const std::array<std::uint8_t, 4>& marker) override {
    return SendEchoRequest(linkName, target, marker);
  }
  void log(const std::string& line) override { NetLogWrite(line); }
};

}  // namespace

HostTransport& NetSystemHostTransport() {
  static NetSystemTransport transport;
  return transport;
}

void InstallHostDiscovery() {
  // Bound before the hooks, which may be called as soon as they are set.
  SetHostTransport(&NetSystemHostTransport());
  DiscoveryHooks hooks;
  hooks.helloOpen = [](const std::string& name) { SendHelloOpen(name); };
  hooks.helloPeriodic = [](const std::string& name) { SendHelloPeriodic(name); };
  hooks.discoveryDatagram = [](const rx_packet_t& d, const Mac& src) { OnDiscoveryDatagram(d, src); };
  hooks.echoReply = [](const std::string& name, const Ip4& src, const std::array<std::uint8_t, 4>& data) {
    OnEchoReply(name, src, data);
  };
  // TransportMaintenanceTick calls this one with the connection and ARP locks held, the remote one
  // after releasing the ARP lock. Setting both also makes the host tables' due ticks count towards
  // the maintenance thread's wake-up.
  hooks.localHostsTick = [] { LocalHostsTick(); };
  hooks.remoteHostsTick = [] { RemoteHostsTick(); };
  // Replaces the whole set, so a hook left empty above would switch off one set earlier.
  SetDiscoveryHooks(std::move(hooks));
}

}  // namespace net
