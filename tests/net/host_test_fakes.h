// A fake connection table with recording senders and a fake device table, for host discovery and route choice.
#pragma once

#include <array>
#include <mutex>
#include <string>
#include <vector>

#include "net/host_discovery.h"
#include "net/host_seams.h"
#include "net/host_tables.h"
#include "net/send_to_node.h"

namespace hostfake {

using net::Ip4;
using net::Mac;

// Stands in for the connection table and the device table, so that discovery and routing can be
// tested without sockets. A test fills the transport's links and the directory's devices, runs the
// code, then reads back what the transport recorded in place of sending. The helpers at the end
// reset the global host state and build the hello and answer payloads and the received datagram
// that carries them.
struct HostFakeLink {
  std::string name;
  std::uint8_t kind = net::kLinkEthernet;
  std::uint8_t state = net::kStateOpen;
  Mac mac{};
  Ip4 ip{};
  Ip4 gateway{};
  Ip4 mask{};
  Ip4 pppLocal{};
};

struct HostSentDatagram {
  std::string link;
  net::dgram_addr_t addr;
  net::dgram_ports_t ports;
  std::vector<std::uint8_t> payload;
  int lockDepth = 0;  // connection lock depth while sending
};

struct SentEcho {
  std::string link;
  Ip4 target{};
  std::array<std::uint8_t, 4> marker{};
};

class HostFakeTransport : public net::HostTransport {
 public:
  std::vector<HostFakeLink> links;
  std::vector<HostSentDatagram> sent;
  std::vector<SentEcho> echoes;
  std::vector<std::string> logLines;
  // Recursive, so a thread that already holds the connections can lock them again; lockDepth then
  // counts the nesting.
  std::recursive_mutex connLock;
  int lockDepth = 0;

  // The depth changes only while the mutex is held: raised after locking and lowered before
  // unlocking.
  void lockConnections() override {
    connLock.lock();
    ++lockDepth;
  }
  void unlockConnections() override {
    --lockDepth;
    connLock.unlock();
  }
  std::size_t linkCount() override { return links.size(); }
  // Counts from 0, unlike HostFakeDirectory::device, which counts from 1. Past the end it returns
  // false and leaves out unchanged.
  bool linkAt(std::size_t i, net::LinkInfo& out) override {
    if (i >= links.size()) return false;
    const HostFakeLink& l = links[i];
    out.name = l.name;
    out.kind = l.kind;
    out.state = l.state;
    out.mac = l.mac;
    out.ip = l.ip;
    out.gateway = l.gateway;
    out.mask = l.mask;
    out.pppLocal = l.pppLocal;
    return true;
  }
  int sendDatagram(const std::string& linkName, const net::dgram_addr_t& addr, const net::dgram_ports_t& ports,
                   std::span<const std::uint8_t> payload) override {
    // The payload is copied because the span is only a view of the caller's bytes. The depth
    // stored with it lets a test check whether the sender held the connection lock.
    sent.push_back(HostSentDatagram{linkName, addr, ports, {payload.begin(), payload.end()}, lockDepth});
    return 0;
  }
  int sendEcho(const std::string& linkName, const Ip4& target, const std::array<std::uint8_t, 4>& marker) override {
    echoes.push_back(SentEcho{linkName, target, marker});
    return 0;
  }
  void log(const std::string& line) override { logLines.push_back(line); }

  std::vector<HostSentDatagram> asks() const {
    std::vector<HostSentDatagram> out;
    for (const auto& d : sent)
      if (d.payload.size() == 1 && d.payload[0] == net::kAskCode) out.push_back(d);
    return out;
  }
};

struct HostFakeDevice {
  Ip4 node{};
  Ip4 ip{};
  // Bits per route table entry; setRoute treats 0 like 16.
  std::uint8_t width = 16;
  std::array<std::array<std::uint8_t, net::kRouteTableBytes>, 3> tables{};

  // Sets entry `byte` of table `level` to `value` for this device's width.
  void setRoute(int level, std::uint8_t byte, std::uint16_t value) {
    auto& t = tables[std::size_t(level)];
    // Two bytes per entry, low byte first: entry 5 with value 0x0102 puts 0x02 at 10 and 0x01 at
    // 11.
    if (width == 0 || width == 16) {
      t[2 * std::size_t(byte)] = std::uint8_t(value);
      t[2 * std::size_t(byte) + 1] = std::uint8_t(value >> 8);
      return;
    }
    // Narrow entries share a byte, the lowest entry in the low bits, so the width has to be 1, 2,
    // 4 or 8. Width 4, entry 5, value 9: two per byte, shift 4, mask 0xF0, so the high half of
    // byte 2 becomes 9 and entry 4 keeps its value.
    const unsigned per = 8 / width;
    const unsigned shift = (byte % per) * width;
    const unsigned mask = ((1u << width) - 1) << shift;
    auto& b = t[byte / per];
    b = std::uint8_t((b & ~mask) | ((unsigned(value) << shift) & mask));
  }
};

class HostFakeDirectory : public net::DeviceDirectory {
 public:
  std::vector<HostFakeDevice> devices;  // devices[0] is record 1
  std::size_t deviceCount() const override { return devices.size(); }
  bool device(std::size_t i, net::DeviceView& out) const override {
    // Record numbers start at 1, so 0 is refused and device(1) reads devices[0].
    if (i < 1 || i > devices.size()) return false;
    const HostFakeDevice& d = devices[i - 1];
    out.netAddress = d.node;
    out.ip = d.ip;
    out.tableWidth = d.width;
    // These point into the devices vector, so adding or removing devices can leave an earlier view
    // dangling.
    for (std::size_t l = 0; l < 3; ++l) out.tables[l] = d.tables[l].data();
    return true;
  }
};

// Clean tables and flags around every test.
inline void ResetHostState() {
  net::ClearLocalHosts();
  net::ClearRemoteHosts();
  net::ResetHelloCounters();
  net::SetNetworkScanRunning(false);
  net::SetKnetUseNat(false);
  net::SetSendToNodeExtensions({});
  std::lock_guard<std::mutex> g(net::hostTestLock());
  net::hostTestState() = net::HostTestState{};
}

inline net::rx_packet_t Datagram(const std::string& link, const Ip4& outerSrc, std::vector<std::uint8_t> payload) {
  net::rx_packet_t d;
  d.linkName = link;
  d.outerSrc = outerSrc;
  d.outerDst = {255, 255, 255, 255};
  d.innerDst = {255, 255, 255, 255};
  d.innerSrc = {1, 1, 1, 1};
  d.outerDstPort = d.outerSrcPort = d.innerDstPort = d.innerSrcPort = net::kTunnelPort;
  d.data = std::move(payload);
  return d;
}

inline std::vector<std::uint8_t> HelloBytes(std::uint16_t typeCode, const Mac& mac, const Ip4& ip,
                                            const Ip4& internal = {10, 20, 0, 1}, std::uint8_t code = 1) {
  net::HostHello h;
  h.code = code;
  h.id1 = typeCode;
  h.id2 = 0x0102;
  h.id3 = 0x0304;
  h.mac = mac;
  h.ip = ip;
  h.internal = internal;
  h.gateway = {ip[0], ip[1], ip[2], 254};
  h.mask = {255, 255, 255, 0};
  const auto b = net::EncodeHello(h);
  return {b.begin(), b.end()};
}

// Five bytes, the answer code and then the internal address, in the same layout GatewayPeer sends.
inline std::vector<std::uint8_t> AnswerBytes(const Ip4& internal) {
  return {net::kAnswerCode, internal[0], internal[1], internal[2], internal[3]};
}

}  // namespace hostfake
