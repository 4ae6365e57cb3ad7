// Route choice for SendToNode: local hosts, dial-up links, the remote-host probe, remote hosts, then the
// SOCKS5 and COM families; the first route that fits wins.
//
// The searches keep the first-match order of a walk over the tables, but do not walk the device table once per
// host entry: a per-call check of the device keys (node address, IP) validates a cached index of the first device
// per address, and each host table keeps a cached list of its usable entries (host, its gateway device, its link)
// that is rebuilt when the table's version or the device keys change. The tries (level, no) and (level, yes) are
// served by one pass over a table: its first near entry, else its first far entry, is what the two walks find.
#include "net/send_to_node.h"

#include <atomic>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "common/ByteReader.h"
#include "net/host_discovery.h"
#include "net/host_tables.h"

namespace net {

namespace {

std::atomic<bool> g_scanRunning{false};
std::atomic<bool> g_useNat{false};
thread_local RouteChoice t_lastChoice;

std::mutex& extensionsLock() {
  static std::mutex m;
  return m;
}
SendToNodeExtensions& extensions() {
  static SendToNodeExtensions e;
  return e;
}

std::uint32_t key32(const Ip4& a) {
  return (std::uint32_t(a[0]) << 24) | (std::uint32_t(a[1]) << 16) | (std::uint32_t(a[2]) << 8) | a[3];
}

bool sameUnderMask(const Ip4& a, const Ip4& b, const Ip4& mask) {
  for (int i = 0; i < 4; ++i)
    if ((a[i] & mask[i]) != (b[i] & mask[i])) return false;
  return true;
}

// First device per node address and per IP address, valid while the device keys are as recorded.
struct DeviceIndex {
  using Key = DeviceKeys;
  const DeviceDirectory* directory = nullptr;
  std::vector<Key> keys;  // keys[i - 1] for record i
  std::unordered_map<std::uint32_t, std::uint32_t> firstByNode;
  std::unordered_map<std::uint32_t, std::uint32_t> firstByIp;
  std::uint64_t generation = 0;

  // Compares the table with the recorded keys and rebuilds the index when they differ.
  void refresh(const DeviceDirectory& dir) {
    if (directory == &dir && dir.keysAre(keys)) return;
    const std::size_t n = dir.deviceCount();
    DeviceView v;
    directory = &dir;
    keys.assign(n, Key{});
    firstByNode.clear();
    firstByIp.clear();
    firstByNode.reserve(n);
    firstByIp.reserve(n);
    for (std::size_t i = 1; i <= n; ++i) {
      if (!dir.device(i, v)) continue;
      keys[i - 1] = Key{v.netAddress, v.ip};
      firstByNode.emplace(key32(v.netAddress), std::uint32_t(i));  // emplace keeps the first (lowest) index
      firstByIp.emplace(key32(v.ip), std::uint32_t(i));
    }
    ++generation;
  }
  std::uint32_t byNode(const Ip4& a) const {
    auto it = firstByNode.find(key32(a));
    return it == firstByNode.end() ? 0 : it->second;
  }
  std::uint32_t byIp(const Ip4& a) const {
    auto it = firstByIp.find(key32(a));
    return it == firstByIp.end() ? 0 : it->second;
  }
  const Ip4& nodeOf(std::uint32_t i) const { return keys[i - 1].node; }
  // Record i as it is now (routing tables and width are read live, never cached).
  DeviceView viewOf(std::uint32_t i) const {
    DeviceView v;
    if (!directory->device(i, v)) v = DeviceView{};
    return v;
  }
};

// The usable entries of one host table in table order: those with a gateway device and a known internal address
// (steps that do not depend on the target or the level). Whether the link is open is checked per call.
struct HostCandidates {
  struct Entry {
    int hostIndex = -1;
    std::uint16_t linkSlot = 0;
    std::uint32_t gateway = 0;
    Ip4 gatewayNode{};
    Ip4 internal{};
  };
  std::uint64_t hostVersion = ~0ull;
  std::uint64_t deviceGeneration = ~0ull;
  std::vector<std::string> linkNames;
  std::vector<Entry> entries;

  template <typename Host, typename InternalOf>
  void refresh(const std::array<Host, kMaxHosts>& hosts, std::uint64_t version, const DeviceIndex& dev,
               InternalOf internalOf) {
    if (version == hostVersion && dev.generation == deviceGeneration) return;
    hostVersion = version;
    deviceGeneration = dev.generation;
    linkNames.clear();
    entries.clear();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      const Host& h = hosts[i];
      if (!h.used) continue;
      const std::uint32_t g = dev.byIp(h.ip);
      if (g == 0) continue;
      const Ip4& internal = internalOf(h);
      if (internal[0] == 0) continue;
      std::size_t slot = 0;
      while (slot < linkNames.size() && linkNames[slot] != h.linkName) ++slot;
      if (slot == linkNames.size()) linkNames.push_back(h.linkName);
      entries.push_back(Entry{int(i), std::uint16_t(slot), g, dev.nodeOf(g), internal});
    }
  }
};

struct RouteState {
  std::mutex lock;
  DeviceIndex devices;
  HostCandidates local;
  HostCandidates remote;
  std::vector<LinkInfo> links;      // this call's connection table
  std::vector<int> slotLink;        // candidate link slot -> index into links of the open link, or -1
};
RouteState& routeState() {
  static RouteState s;
  return s;
}

// Maps each candidate link name to the open link (kind 2/5 not required: a host names its own link) in state 2.
void mapSlots(RouteState& s, const HostCandidates& c) {
  s.slotLink.assign(c.linkNames.size(), -1);
  for (std::size_t slot = 0; slot < c.linkNames.size(); ++slot) {
    for (std::size_t l = 0; l < s.links.size(); ++l) {
      if (s.links[l].state == kStateOpen && s.links[l].name == c.linkNames[slot]) {
        s.slotLink[slot] = int(l);
        break;
      }
    }
  }
}

// FindRouteViaLocalHost / FindRouteViaRemoteHost over the candidates for the tries (level, no) and (level, yes)
// together: the first entry with a near route is the (level, no) answer; only when no entry has one, the first
// entry with any route answers (level, yes). Level 3 needs no table. Gives the entry and whether it was far.
const HostCandidates::Entry* findViaHost(const RouteState& s, const HostCandidates& c, const Ip4& target, int level,
                                         bool& far) {
  const HostCandidates::Entry* firstFar = nullptr;
  far = false;
  for (const auto& e : c.entries) {
    if (s.slotLink[e.linkSlot] < 0) continue;
    if (level >= 1 && !prefixEqual(e.gatewayNode, target, level)) continue;
    if (level == 3) return &e;
    const std::uint16_t r = RouteTableLookup(s.devices.viewOf(e.gateway), level, target[std::size_t(level)]);
    if (r == 0) continue;
    if (r <= 255) return &e;
    if (!firstFar) firstFar = &e;
  }
  far = firstFar != nullptr;
  return firstFar;
}

bool anyRemoteHostWithIp(const Ip4& ip) {
  for (const auto& h : hostTables().remote)
    if (h.used && h.ip == ip) return true;
  return false;
}

bool outsideLocked(const std::vector<LinkInfo>& links, const Ip4& ip) {
  if (ip == Ip4{0, 0, 0, 0}) return false;
  if (!KnetUseNat()) {
    for (const auto& l : links) {
      if ((l.kind == kLinkEthernet || l.kind == kLinkSocks5) && l.state == kStateOpen && sameUnderMask(ip, l.ip, l.mask))
        return false;
    }
    return true;
  }
  // A local host lock not taken counts as inside: no probe on a guess, the next call asks again.
  if (!TryLockLocalHosts()) return false;
  bool local = false;
  for (const auto& h : hostTables().local) {
    if (h.used && h.ip == ip) {
      local = true;
      break;
    }
  }
  UnlockLocalHosts();
  return !local;
}

class ConnectionHold {
 public:
  explicit ConnectionHold(HostTransport& tr) : m_tr(tr) { m_tr.lockConnections(); }
  ~ConnectionHold() { m_tr.unlockConnections(); }
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;

 private:
  HostTransport& m_tr;
};

void readLinks(HostTransport& tr, std::vector<LinkInfo>& out) {
  out.clear();
  const std::size_t n = tr.linkCount();
  for (std::size_t i = 0; i < n; ++i) {
    LinkInfo l;
    if (tr.linkAt(i, l)) out.push_back(l);
  }
}

}  // namespace

void SetNetworkScanRunning(bool running) { g_scanRunning.store(running); }
bool IsNetworkScanRunning() { return g_scanRunning.load(); }
void SetKnetUseNat(bool on) { g_useNat.store(on); }
bool KnetUseNat() { return g_useNat.load(); }

void SetSendToNodeExtensions(SendToNodeExtensions ext) {
  std::lock_guard<std::mutex> g(extensionsLock());
  extensions() = std::move(ext);
}

SendToNodeExtensions GetSendToNodeExtensions() {
  std::lock_guard<std::mutex> g(extensionsLock());
  return extensions();
}

void SetSendToNodeComRoute(decltype(SendToNodeExtensions::com) route) {
  std::lock_guard<std::mutex> g(extensionsLock());
  extensions().com = std::move(route);
}

RouteChoice LastRouteChoice() { return t_lastChoice; }

std::uint16_t RouteTableLookup(const DeviceView& device, int level, std::uint8_t byte) {
  if (level < 0 || level > 2) return 0;
  const std::uint8_t* t = device.tables[std::size_t(level)];
  if (!t) return 0;
  const unsigned width = device.tableWidth;
  if (width == 0 || width == 16) return common::loadU16Le(t + 2 * std::size_t(byte));
  if (width > 8) return 0;
  const unsigned perByte = 8 / width;
  const unsigned shift = (byte % perByte) * width;
  return std::uint16_t((t[byte / perByte] >> shift) & ((1u << width) - 1));
}

Ip4 RewriteInnerDestination(const Ip4& target, const Ip4& prefix) {
  Ip4 d = target;
  if (d[0] == prefix[0]) d[0] = 1;
  if (d[0] == 1 && d[1] == prefix[1]) d[1] = 1;
  return d;
}

bool IsOutsideLocalSubnets(const Ip4& ip) {
  HostTransport& tr = hostTransport();
  ConnectionHold hold(tr);
  std::vector<LinkInfo> links;
  readLinks(tr, links);
  return outsideLocked(links, ip);
}

std::uint32_t SendToNode(const Ip4& node, std::uint16_t servicePort, const std::uint8_t* payload,
                         std::uint16_t length) {
  t_lastChoice = RouteChoice{};
  if (IsNetworkScanRunning()) return 0;
  if (length && !payload) return 0;
  const DeviceDirectory& dir = deviceDirectory();
  HostTransport& tr = hostTransport();
  const std::vector<std::uint8_t> data(payload, payload + length);  // the caller's buffer may go at once

  dgram_ports_t ports;
  ports.outerDst = kTunnelPort;
  ports.outerSrc = kTunnelPort;
  ports.innerDst = servicePort;
  ports.innerSrc = kDeviceReplyPort;

  ConnectionHold hold(tr);
  RouteState& s = routeState();
  std::unique_lock<std::mutex> cache(s.lock);
  s.devices.refresh(dir);
  const std::uint32_t targetIndex = s.devices.byNode(node);
  if (targetIndex == 0) return 0;
  const DeviceView target = s.devices.viewOf(targetIndex);
  readLinks(tr, s.links);
  HostTables& ht = hostTables();

  // Sends through a host route: outer to the gateway's IP from the link's IP, inner to 1.1.c.d from 1.1.x.y.
  auto sendViaHost = [&](const HostCandidates::Entry& e, RouteFamily family, int level, bool far) {
    const LinkInfo& link = s.links[std::size_t(s.slotLink[e.linkSlot])];
    const DeviceView gw = s.devices.viewOf(e.gateway);
    dgram_addr_t a;
    a.outerDst = gw.ip;
    a.outerSrc = link.ip;
    a.innerDst = RewriteInnerDestination(target.netAddress, e.internal);
    a.innerSrc = Ip4{1, 1, e.internal[2], e.internal[3]};
    const std::string linkName(link.name);
    t_lastChoice.family = family;
    t_lastChoice.level = level;
    t_lastChoice.far = far;
    t_lastChoice.hostIndex = e.hostIndex;
    t_lastChoice.gateway = e.gateway;
    cache.unlock();
    tr.sendDatagram(linkName, a, ports, data);  // once a route is chosen its result is not looked at
  };

  // 1. Local hosts.
  if (TryLockLocalHosts()) {
    s.local.refresh(ht.local, ht.localVersion, s.devices, [](const local_host_t& h) { return h.learnedInternal; });
    mapSlots(s, s.local);
    for (int level = 3; level >= 0; --level) {
      bool far = false;
      if (const auto* e = findViaHost(s, s.local, target.netAddress, level, far)) {
        sendViaHost(*e, RouteFamily::LocalHost, level, far);
        UnlockLocalHosts();
        return length;
      }
    }
    UnlockLocalHosts();
  }

  // 2. Dial-up links: the gateway is the device at (PPP local a.b.c).1.
  for (int level = 3; level >= 0; --level) {
    for (const auto& link : s.links) {
      if (link.kind != kLinkDialup || link.state != kStateOpen) continue;
      const Ip4 gwNode = {link.pppLocal[0], link.pppLocal[1], link.pppLocal[2], 1};
      const std::uint32_t g = s.devices.byNode(gwNode);
      if (g == 0) continue;
      const DeviceView gw = s.devices.viewOf(g);
      if (level >= 1 && !prefixEqual(gw.netAddress, target.netAddress, level)) continue;
      if (level < 3 && RouteTableLookup(gw, level, target.netAddress[std::size_t(level)]) == 0) continue;
      dgram_addr_t a;
      a.outerDst = gw.ip;
      a.outerSrc = link.pppLocal;
      a.innerDst = RewriteInnerDestination(target.netAddress, link.pppLocal);
      a.innerSrc = link.pppLocal;
      const std::string linkName(link.name);
      t_lastChoice.family = RouteFamily::Dialup;
      t_lastChoice.level = level;
      t_lastChoice.gateway = g;
      cache.unlock();
      tr.sendDatagram(linkName, a, ports, data);
      return length;
    }
  }

  // 3. The remote-host probe: an address beyond the local subnets that is no remote host yet is pinged on every
  // open Ethernet link; the echo reply makes it a remote host for a later call.
  if (TryLockRemoteHosts()) {
    if (outsideLocked(s.links, target.ip) && !anyRemoteHostWithIp(target.ip)) {
      for (const auto& link : s.links) {
        if (link.kind != kLinkEthernet || link.state != kStateOpen) continue;
        tr.sendEcho(std::string(link.name), target.ip, kProbeMarker);
        ++t_lastChoice.probesSent;
      }
    }
    UnlockRemoteHosts();
  }

  // 4. Remote hosts.
  if (TryLockRemoteHosts()) {
    s.remote.refresh(ht.remote, ht.remoteVersion, s.devices, [](const remote_host_t& h) { return h.internal; });
    mapSlots(s, s.remote);
    for (int level = 3; level >= 0; --level) {
      bool far = false;
      if (const auto* e = findViaHost(s, s.remote, target.netAddress, level, far)) {
        sendViaHost(*e, RouteFamily::RemoteHost, level, far);
        UnlockRemoteHosts();
        return length;
      }
    }
    UnlockRemoteHosts();
  }
  cache.unlock();

  // 5. SOCKS5 hosts and 6. the COM link, when their families are present.
  SendToNodeExtensions ext;
  {
    std::lock_guard<std::mutex> g(extensionsLock());
    ext = extensions();
  }
  if (ext.socks5 && ext.socks5(target, ports, data)) {
    t_lastChoice.family = RouteFamily::Socks5;
    return length;
  }
  if (ext.com && ext.com(target, ports, data)) {
    t_lastChoice.family = RouteFamily::Com;
    return length;
  }
  return 0;
}

}  // namespace net
