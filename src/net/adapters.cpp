// Adapter list over libpcap, getifaddrs and /proc/net/route.
#include "net/adapters.h"

#include "platform/DialUp.h"

#include <ifaddrs.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/file_util.h"
#include "net/net_system.h"

namespace net {

namespace {

Ip4 sockaddrIp(const sockaddr* sa) {
  Ip4 ip{};
  if (sa && sa->sa_family == AF_INET) {
    const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
    std::memcpy(ip.data(), &in->sin_addr, 4);
  }
  return ip;
}

// The AF_PACKET entry of an interface: its hardware type and address.
bool packetInfo(const std::string& name, unsigned short& hatype, Mac& mac, int& halen) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // getifaddrs may list an interface without an address, so the pointer is tested before the
    // family is read.
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_PACKET || name != a->ifa_name) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    hatype = ll->sll_hatype;
    halen = ll->sll_halen;
    mac = {};
    // Copies at most the 6 bytes a Mac holds; a shorter address leaves zeros at the end. The true
    // length goes out in halen, so callers can reject other sizes.
    std::memcpy(mac.data(), ll->sll_addr, ll->sll_halen < 6 ? ll->sll_halen : 6);
    found = true;
    break;
  }
  freeifaddrs(list);
  return found;
}

}  // namespace

// Takes the first matching default route and leaves gateway untouched when it returns false. For
// example, gateway field 0102A8C0 with flags 0003 (up, gateway) is split from the low byte upwards
// into C0, A8, 02, 01, which is 192.168.2.1.
bool ParseDefaultGateway(const std::string& routeText, const std::string& adapter, Ip4& gateway) {
  std::istringstream in(routeText);
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::istringstream f(line);
    std::string iface, dest, gw, flags;
    if (!(f >> iface >> dest >> gw >> flags)) continue;
    if (iface != adapter || dest != "00000000") continue;
    unsigned long v = 0, fl = 0;
    if (std::sscanf(gw.c_str(), "%lx", &v) != 1 || std::sscanf(flags.c_str(), "%lx", &fl) != 1) continue;
    if (!(fl & 0x1) || !(fl & 0x2)) continue;  // RTF_UP and RTF_GATEWAY
    // The kernel prints the address as a number in host (little-endian) order.
    gateway = Ip4{std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    return true;
  }
  return false;
}

// Returns -1 when the interface has no packet entry and -3 when its address is not 6 bytes long;
// mac is written only on success.
int GetAdapterMacAddress(const std::string& adapter, Mac& mac) {
  unsigned short hatype = 0;
  int halen = 0;
  Mac m{};
  if (!packetInfo(adapter, hatype, m, halen)) return -1;
  if (halen != 6) return -3;
  mac = m;
  return 0;
}

// Uses the adapter's first IPv4 entry and ignores further ones. Returns -3 when the interface list
// cannot be read and -4 when the adapter has no IPv4 address. A missing default route is no
// failure: the result is 0 with gateway 0.0.0.0.
int GetAdapterIpInfo(const std::string& adapter, Ip4& ip, Ip4& gateway, Ip4& mask) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return -3;
  bool found = false;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || adapter != a->ifa_name) continue;
    ip = sockaddrIp(a->ifa_addr);
    mask = sockaddrIp(a->ifa_netmask);
    found = true;
    break;
  }
  freeifaddrs(list);
  if (!found) return -4;
  gateway = {};
  // /proc/thread-self answers for the calling thread's network namespace; /proc/net for the process's.
  auto text = common::readWholeFile("/proc/thread-self/net/route");
  if (!text) text = common::readWholeFile("/proc/net/route");
  if (text) {
    std::string s(text->begin(), text->end());
    ParseDefaultGateway(s, adapter, gateway);
  }
  return 0;
}

std::vector<ConnectionRecord> ListEthernetAdapters() {
  std::vector<ConnectionRecord> out;
  char err[PCAP_ERRBUF_SIZE] = {};
  pcap_if_t* devs = nullptr;
  // A libpcap failure looks the same to the caller as a machine without adapters: an empty list.
  if (pcap_findalldevs(&devs, err) != 0) return out;
  for (pcap_if_t* d = devs; d; d = d->next) {
    if (d->flags & PCAP_IF_LOOPBACK) continue;
    unsigned short hatype = 0;
    int halen = 0;
    Mac mac{};
    if (!packetInfo(d->name, hatype, mac, halen) || hatype != ARPHRD_ETHER || halen != 6) continue;
    ConnectionRecord r;
    // Also drops adapters that have no IPv4 address at the moment.
    if (GetAdapterIpInfo(d->name, r.ip, r.gateway, r.mask) != 0) continue;
    r.text = d->description ? d->description : d->name;
    r.linkName = d->name;
    r.captureDevice = d->name;
    r.kind = kLinkEthernet;
    r.mac = mac;
    // The text is only for display and may be cut. The link name has to stay exact, because the
    // interface is opened by it, so an adapter whose name is too long is left out instead.
    if (r.text.size() >= kTextFieldSize) r.text.resize(kTextFieldSize - 1);
    if (r.linkName.size() >= kTextFieldSize) continue;
    out.push_back(std::move(r));
  }
  pcap_freealldevs(devs);
  return out;
}

int EnumerateNetworkAdapters(std::vector<ConnectionRecord>& out) {
  if (!IsNetStarted()) return -1;
  auto list = ListEthernetAdapters();
  for (auto& r : list) {
    // The limit counts what out already held, not just the records added here.
    if (out.size() >= kMaxConnections) break;
    out.push_back(std::move(r));
  }
  // Then every phone-book entry as a dial-up record (names with a control character are not offered).
  for (auto& entry : platform::PhoneBookEntries()) {
    ConnectionRecord r;
    r.text = entry;
    r.linkName = entry;
    r.kind = kLinkDialup;
    out.push_back(std::move(r));
  }
  return 0;
}

}  // namespace net
