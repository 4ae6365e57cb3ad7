// The scanner bound to the network system: queue A, SendToNode's scan flag, the process-wide node protocol,
// host discovery's hello, the local host table, the subnet check and the NAT setting. SOCKS5 and COM hosts
// come through hooks that those links set when they exist.
#include <mutex>
#include <new>

#include "net/NetworkScanner.h"
#include "net/host_discovery.h"
#include "net/host_tables.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"

namespace net {

namespace {

std::mutex g_hookLock;
ScanSocksHostsHook g_socksHosts;
ScanComLabelHook g_comLabel;

class NetScanEnvironment final : public ScanEnvironment {
 public:
  // The subscription given back at the stop is only the one taken at the start: a scanner started without a
  // session leaves queue A without a subscriber.
  void unsubscribeDeviceReplies() override {
    m_lowered = QueueA().subscribers() > 0;
    if (m_lowered) UnsubscribeDeviceReplies();
  }
  void subscribeDeviceReplies() override {
    if (m_lowered) SubscribeDeviceReplies();
    m_lowered = false;
  }
  void setNetworkScanRunning(bool running) override { SetNetworkScanRunning(running); }
  void installScanContext(NodeScanContext* context) override { SetNodeScanContext(context); }
  void sendHelloOpen(const std::string& linkName) override { SendHelloOpen(linkName); }
  std::optional<std::vector<ScanHostEntry>> copyLocalHosts() override {
    try {
      std::vector<ScanHostEntry> out;
      HostTables& t = hostTables();
      LockLocalHosts();
      try {
        out.reserve(t.localCount);
        std::size_t seen = 0;
        for (const local_host_t& h : t.local) {
          if (seen >= t.localCount) break;
          if (!h.used) continue;
          ++seen;
          out.push_back({true, h.linkName, h.ip, h.gateway, h.mask});
        }
      } catch (...) {
        UnlockLocalHosts();
        throw;
      }
      UnlockLocalHosts();
      return out;
    } catch (const std::bad_alloc&) {
      return std::nullopt;
    }
  }
  bool isOutsideLocalSubnets(const Ip4& ip) override { return IsOutsideLocalSubnets(ip); }
  bool useNat() override { return KnetUseNat(); }
  std::vector<ScanSocksHost> socksHosts(const std::string& linkName) override {
    ScanSocksHostsHook hook;
    {
      std::lock_guard<std::mutex> g(g_hookLock);
      hook = g_socksHosts;
    }
    return hook ? hook(linkName) : std::vector<ScanSocksHost>{};
  }
  bool writeComHostLabel(const ScanComNode& node) override {
    ScanComLabelHook hook;
    {
      std::lock_guard<std::mutex> g(g_hookLock);
      hook = g_comLabel;
    }
    return hook && hook(node);
  }

 private:
  bool m_lowered = false;
};

}  // namespace

ScanEnvironment& netScanEnvironment() {
  static NetScanEnvironment env;
  return env;
}

void SetScanSocksHostsHook(ScanSocksHostsHook hook) {
  std::lock_guard<std::mutex> g(g_hookLock);
  g_socksHosts = std::move(hook);
}

void SetScanComLabelHook(ScanComLabelHook hook) {
  std::lock_guard<std::mutex> g(g_hookLock);
  g_comLabel = std::move(hook);
}

NetworkScanner& networkScanner() {
  static NetworkScanner scanner(nodeProtocol(), netScanEnvironment(), scanLog());
  return scanner;
}

}  // namespace net
