// The simulated devices' Ethernet and IPv4: frames in and out, host lookups, forwarding.
#include "sim/simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "sim/sim_packets.h"

namespace net::sim {

// Carries packets between the program and the simulated devices and decides what a device does
// with them. Input is queued on ports; ingressPass takes it off, handles ARP, echo, hellos and
// settings at once and queues inner IPv4 packets as work. ipPacket answers such a packet, hands it
// to a service or forwards it, and sendEthernet wraps it for a peer found in the device's tables,
// which learnHost and the router requests fill. Output for the program leaves through
// deliverToProgram. The packet helpers assume the 20-byte IPv4 header that simCheckIp enforces.
std::vector<std::uint8_t> simBuildIpUdp(const Ip4& src, const Ip4& dst, std::uint16_t sport, std::uint16_t dport,
                                        std::span<const std::uint8_t> payload, std::uint8_t ttl, std::uint16_t id) {
  std::vector<std::uint8_t> p(28 + payload.size(), 0);
  p[0] = 0x45;
  common::storeU16Be(&p[2], std::uint16_t(p.size()));
  common::storeU16Be(&p[4], id);
  p[8] = ttl;
  p[9] = 17;
  simPutIp(&p[12], src);
  simPutIp(&p[16], dst);
  common::storeU16Be(&p[10], InetChecksum(std::span(p.data(), 20)));
  common::storeU16Be(&p[20], sport);
  common::storeU16Be(&p[22], dport);
  common::storeU16Be(&p[24], std::uint16_t(8 + payload.size()));
  if (!payload.empty()) std::memcpy(&p[28], payload.data(), payload.size());
  std::uint16_t c = UdpChecksum(src, dst, std::span(p.data() + 20, p.size() - 20));
  common::storeU16Be(&p[26], c == 0 ? 0xFFFF : c);
  return p;
}

// Needed after a change to the header or the addresses. Both checksum fields are zeroed first
// because the sums run over them, and the UDP sum covers the IP addresses too. A computed 0 is
// stored as 0xFFFF, as 0 in UDP over IPv4 means no checksum.
void simFixIpChecksums(std::vector<std::uint8_t>& p) {
  p[10] = p[11] = 0;
  common::storeU16Be(&p[10], InetChecksum(std::span(p.data(), 20)));
  if (p[9] == 17 && p.size() >= 28) {
    p[26] = p[27] = 0;
    std::uint16_t c = UdpChecksum(simIpAt(&p[12]), simIpAt(&p[16]), std::span(p.data() + 20, p.size() - 20));
    common::storeU16Be(&p[26], c == 0 ? 0xFFFF : c);
  }
}

// Cuts the vector to the header's total length, so Ethernet padding goes: 46 bytes with a total
// length of 32 shrink to 32. For UDP it also holds the UDP length between 8 and total - 20, which
// lets callers subtract 8 and read from byte 28. Checksums are not verified.
bool simCheckIp(std::vector<std::uint8_t>& p) {
  if (p.size() < 20 || p[0] != 0x45) return false;
  std::size_t total = common::loadU16Be(&p[2]);
  if (total < 20 || total > p.size()) return false;
  p.resize(total);
  if (p[9] == 17 && (total < 28 || common::loadU16Be(&p[24]) < 8 || common::loadU16Be(&p[24]) > total - 20))
    return false;
  return true;
}

namespace {

// Local device settings datagrams on the tunnel port: [0] 2, new MAC, IP, gateway, mask; or [0] 0xFF, a greeting.
constexpr std::uint8_t kLocalSettingsCode = 2, kLocalGreetingCode = 0xFF;
constexpr std::size_t kLocalSettingsSize = 19;

}  // namespace

// --- frames -------------------------------------------------------------------------------------------------

void Simulator::sendFrame(std::span<const std::uint8_t> frame) {
  if (!m_started.load() || frame.size() < kEthHeaderSize) return;
  {
    InputScope in(*this);
    Mac dst;
    std::memcpy(dst.data(), frame.data(), 6);
    for (std::uint32_t key : m_programPorts) {
      const SimPort& p = m_devices[keyDevice(key)].ports[keyPort(key)];
      if (dst == kBroadcastMac || dst == p.mac)
        queueRx(keyDevice(key), keyPort(key), std::vector<std::uint8_t>(frame.begin(), frame.end()));
    }
    // The order matters: ingress may mark a hello as due, and sendHellos must queue it before the
    // transfer pass runs for it to go along with this frame's other answers.
    ingressPass();
    sendHellos();
    transferPass();
  }
  deliverToProgram();
}

// Queues the packet on the device's first port without IP that is called MODEM; an unknown device,
// or one with no such port, drops it. The packet is moved, so the loop has to stop there.
void Simulator::modemPacket(const std::string& device, std::vector<std::uint8_t> packet) {
  InputScope in(*this);
  auto it = m_byName.find(device);
  if (it == m_byName.end()) return;
  SimDevice& d = m_devices[it->second];
  for (std::size_t pi = 0; pi < d.ports.size(); ++pi)
    if (!d.ports[pi].hasIp() && d.ports[pi].name == "MODEM") {
      queueRx(it->second, pi, std::move(packet));
      return;
    }
}

void Simulator::sendDialDatagram(const DialDatagram& g) {
  // The limit keeps the 16-bit IP total length from wrapping: 65507 + 28 = 65535.
  if (!m_started.load() || g.payload.size() > 0xFFFF - 28) return;
  InputScope in(*this);
  for (std::uint32_t key : m_dialPorts)
    queueRx(keyDevice(key), keyPort(key), simBuildIpUdp(g.src, g.dst, g.srcPort, g.dstPort, g.payload, 64, 0));
}

void Simulator::setDialSink(DialSink sink) {
  std::lock_guard g(m_sinkLock);
  m_dialSink = std::move(sink);
}

// The queues are swapped out under m_lock and the sinks copied under m_sinkLock, so this method
// holds neither lock while a sink runs, and a sink may call setDialSink without a deadlock. With
// no sink set, what was taken is lost.
void Simulator::deliverToProgram() {
  std::vector<std::vector<std::uint8_t>> frames, packets;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> toModem;
  {
    std::lock_guard g(m_lock);
    frames.swap(m_toProgram);
    packets.swap(m_toDial);
    toModem.swap(m_toModem);
  }
  for (const auto& [device, packet] : toModem) m_modems->fromDevice(device, packet);
  if (frames.empty() && packets.empty()) return;
  FrameSink sink;
  DialSink dialSink;
  {
    std::lock_guard g(m_sinkLock);
    sink = m_sink;
    dialSink = m_dialSink;
  }
  if (sink)
    for (const auto& f : frames) sink(f);
  if (!dialSink) return;
  for (auto& ip : packets) {
    // Only UDP leaves by the dial link's sockets.
    if (!simCheckIp(ip) || ip[9] != 17) continue;
    DialDatagram g;
    g.src = simIpAt(&ip[12]);
    g.dst = simIpAt(&ip[16]);
    g.srcPort = common::loadU16Be(&ip[20]);
    g.dstPort = common::loadU16Be(&ip[22]);
    // simCheckIp has bounded the UDP length, so the range is valid: a length of 12 gives bytes 28
    // to 31, a payload of 4.
    g.payload.assign(ip.begin() + 28, ip.begin() + 20 + common::loadU16Be(&ip[24]));
    dialSink(g);
  }
}

void Simulator::ingressPass() {
  if (m_rxPorts.empty()) return;
  // The ports with frames waiting, in device and port order.
  std::vector<std::uint32_t> list;
  list.swap(m_rxPorts);
  std::sort(list.begin(), list.end());
  for (std::uint32_t key : list) {
    SimDevice& d = m_devices[keyDevice(key)];
    const std::size_t pi = keyPort(key);
    {
      SimPort& port = d.ports[pi];
      port.inRxList = false;
      while (!port.rx.empty()) {
        std::vector<std::uint8_t> f = std::move(port.rx.front());
        port.rx.pop_front();
        ++port.received;
        if (!port.hasIp()) {
          SimPacket pk;
          pk.kind = 1;
          // The port type goes along as the packet's code: sendToPort picks an output port by the
          // same value, and ipPacket compares it with the route's code so as not to send a packet
          // back where it came from.
          pk.code = std::uint16_t(port.type);
          pk.ip = std::move(f);
          pk.portIndex = std::uint8_t(pi);
          queueWork(d, std::move(pk));
        } else {
          ethernetIngress(d, pi, std::move(f));
        }
      }
    }
  }
}

// An ICMP echo request to the port's own address gets its echo reply, as the boards' network stack gives one
// (the host test and the remote host probe count on it); every other ICMP packet is dropped.
void Simulator::answerPortEcho(SimDevice& d, std::size_t pi, const std::vector<std::uint8_t>& f) {
  const SimPort& port = d.ports[pi];
  const std::uint8_t* ip = f.data() + kEthHeaderSize;
  if (ip[0] != 0x45 || simIpAt(ip + 16) != port.ip) return;
  const std::size_t total = common::loadU16Be(ip + 2);
  if (total < 28 || total > kMaxIpTotalLength || kEthHeaderSize + total > f.size()) return;
  if (InetChecksum(std::span(ip, 20)) != 0xFFFF) return;
  const std::span<const std::uint8_t> icmp(ip + 20, total - 20);
  if (icmp[0] != 8 || icmp[1] != 0 || InetChecksum(icmp) != 0xFFFF) return;
  // The reply starts as a copy, so the identifier, sequence number and data return unchanged for
  // the asker to match. It ends at the IP length, without padding.
  std::vector<std::uint8_t> r(f.begin(), f.begin() + std::ptrdiff_t(kEthHeaderSize + total));
  std::memcpy(r.data(), f.data() + 6, 6);
  std::memcpy(r.data() + 6, port.mac.data(), 6);
  std::uint8_t* rip = r.data() + kEthHeaderSize;
  std::memcpy(rip + 16, ip + 12, 4);
  simPutIp(rip + 12, port.ip);
  rip[8] = 64;
  common::storeU16Be(rip + 10, 0);
  common::storeU16Be(rip + 10, InetChecksum(std::span<const std::uint8_t>(rip, 20)));
  std::uint8_t* ricmp = rip + 20;
  ricmp[0] = 0;
  common::storeU16Be(ricmp + 2, 0);
  common::storeU16Be(ricmp + 2, InetChecksum(std::span<const std::uint8_t>(ricmp, total - 20)));
  queueTx(d, pi, std::move(r));
}

void Simulator::ethernetIngress(SimDevice& d, std::size_t pi, std::vector<std::uint8_t>&& f) {
  SimPort& port = d.ports[pi];
  if (f.size() < kEthHeaderSize) return;
  if (std::memcmp(f.data() + 6, port.mac.data(), 6) == 0) return;
  const std::uint16_t etherType = common::loadU16Be(f.data() + 12);
  if (etherType == 0x0806) {
    if (f.size() < kArpFrameSize || common::loadU16Be(f.data() + 20) != 1) return;
    if (simIpAt(f.data() + 38) != port.ip) return;
    std::vector<std::uint8_t> r(kArpFrameSize, 0);
    std::memcpy(r.data(), f.data() + 22, 6);
    std::memcpy(r.data() + 6, port.mac.data(), 6);
    common::storeU16Be(&r[12], 0x0806);
    common::storeU16Be(&r[14], 1);
    common::storeU16Be(&r[16], 0x0800);
    r[18] = 6;
    r[19] = 4;
    common::storeU16Be(&r[20], 2);
    std::memcpy(&r[22], port.mac.data(), 6);
    simPutIp(&r[28], port.ip);
    std::memcpy(&r[32], f.data() + 22, 10);  // the asker's MAC and IP
    queueTx(d, pi, std::move(r));
    return;
  }
  if (etherType != 0x0800 || f.size() < kEthHeaderSize + 20) return;
  if (f[kEthHeaderSize + 9] == 1) {
    answerPortEcho(d, pi, f);
    return;
  }
  ParsedFrame pf = ParseFrame(f, port.mac, port.ip);
  if (pf.kind != FrameKind::Datagram) return;
  // Anything not for the tunnel port carries an inner packet, which starts 28 bytes past the
  // Ethernet header, after the outer IP (20) and UDP (8) headers. It becomes work with code 1, the
  // Ethernet code.
  if (pf.ports.innerDst != kSimTunnelPort) {
    const std::size_t innerAt = kEthHeaderSize + 28;
    if (f.size() < innerAt + 20 || f[innerAt] != 0x45) return;
    SimPacket pk;
    pk.kind = 1;
    pk.code = 1;
    pk.retIp = pf.addr.outerSrc;
    pk.retPort = pf.ports.outerDst;
    pk.portIndex = std::uint8_t(pi);
    pk.ip.assign(f.begin() + innerAt, f.end());
    if (!simCheckIp(pk.ip)) return;
    queueWork(d, std::move(pk));
    return;
  }
  const auto payload = pf.payload;
  if (payload.empty()) return;
  const std::uint8_t code = payload[0];
  if (code == kHelloOpenCode || code == kHelloPeriodicCode) {
    HostHello h;
    if (!DecodeHello(payload, h)) return;
    learnHost(d, pf.srcMac, pf.addr.outerSrc, h.internal, h.id1 == 0, pi);
    // An opening hello asks for one back, which sendHellos sends with the periodic code, so two
    // devices do not keep answering each other. The flag test counts a port once however many
    // hellos arrive before the pass.
    if (code == kHelloOpenCode && !port.helloDue) {
      port.helloDue = true;
      ++m_hellosDue;
    }
  } else if (code == kLocalSettingsCode || code == kLocalGreetingCode) {
    // Local device settings: only a datagram sent to this port's own MAC is taken.
    if (payload.size() < kLocalSettingsSize || std::memcmp(f.data(), port.mac.data(), 6) != 0) return;
    if (code == kLocalSettingsCode) {
      std::memcpy(port.mac.data(), &payload[1], 6);
      port.ip = simIpAt(&payload[7]);
      port.gateway = simIpAt(&payload[11]);
      port.mask = simIpAt(&payload[15]);
      saveState();
    }
    // The device announces itself (with its new addresses) by a hello.
    requestHello(d, pi);
  } else if (code == kAskCode) {
    if (d.routers.empty()) return;
    // An asker already known by IP and UDP port keeps its slot, and with it its address; a new one
    // gets the first free slot. With none free, idx stays -1 and the answer carries 0.0.0.0.
    int idx = -1;
    for (std::size_t i = 0; i < d.routers.size(); ++i)
      if (d.routers[i].used && d.routers[i].ip == pf.addr.outerSrc && d.routers[i].udpPort == pf.ports.outerSrc)
        idx = int(i);
    if (idx < 0)
      for (std::size_t i = 0; i < d.routers.size(); ++i)
        if (!d.routers[i].used) { idx = int(i); break; }
    std::array<std::uint8_t, 5> answer{kAnswerCode, 0, 0, 0, 0};
    if (idx >= 0) {
      SimRouter& r = d.routers[std::size_t(idx)];
      r.used = 1;
      r.ip = pf.addr.outerSrc;
      r.udpPort = pf.ports.outerSrc;
      r.life = 120;
      r.portIndex = std::uint8_t(pi);
      // The low five bits of the last byte are the device's, the upper three the slot number plus
      // 2: for a device ending in 1, slot 0 gives 65 (2 * 32 + 1) and slot 1 gives 97. An upper
      // part of 1 is the service line tested in ipPacket.
      r.internal = {d.netAddr[0], d.netAddr[1], d.nodeAddr[2],
                    std::uint8_t((d.nodeAddr[3] & 0x1F) | ((idx + 2) << 5))};
      std::memcpy(answer.data() + 1, r.internal.data(), 4);
    }
    // The answer goes straight back to the asker: learn its MAC for the tunnel.
    learnHost(d, pf.srcMac, pf.addr.outerSrc, Ip4{}, true, pi);
    sendTunnelled(d, pi, pf.addr.outerSrc, port.ip, kBroadcast, d.nodeAddr, kSimTunnelPort, kSimTunnelPort,
                  kSimTunnelPort, kSimTunnelPort, answer);
  }
}

// Looks for an entry with the same MAC first, then for one with this IP but no MAC yet, then for a
// free slot, so a host that changes its IP keeps its entry. When the table is full a new host is
// not taken, and sendTunnelled then has no MAC for it.
void Simulator::learnHost(SimDevice& d, const Mac& mac, const Ip4& ip, const Ip4& internal, bool program,
                          std::size_t pi) {
  if (d.hosts.empty()) return;
  if (mac == kBroadcastMac || ip == kBroadcast || internal == kBroadcast) return;
  if (ip == d.ports[pi].ip) return;
  auto fill = [&](SimHost& h) {
    h.ip = ip;
    // An all-zero internal address means the caller does not know it, as with a router request,
    // and must not wipe out one learned from a hello.
    if (internal != Ip4{} || h.internal == Ip4{}) h.internal = internal;
    h.mac = mac;
    h.flags = program ? 1 : 128;
    h.udpPort = kSimTunnelPort;
    h.life = 120;
    h.portIndex = std::uint8_t(pi);
  };
  for (auto& h : d.hosts)
    if (h.flags && h.mac == mac) { fill(h); return; }
  for (auto& h : d.hosts)
    if (h.flags && h.ip == ip && h.mac == Mac{}) { fill(h); return; }
  for (auto& h : d.hosts)
    if (!h.flags) {
      fill(h);
      ++d.hostCount;
      return;
    }
}

void Simulator::sendHellos() {
  if (!m_hellosDue) return;
  m_hellosDue = 0;
  for (auto& d : m_devices) {
    for (std::size_t pi = 0; pi < d.ports.size(); ++pi) {
      SimPort& p = d.ports[pi];
      if (!p.helloDue || !p.hasIp()) continue;
      p.helloDue = false;
      HostHello h;
      h.code = kHelloPeriodicCode;
      h.id1 = d.type;
      h.id2 = d.hard;
      h.id3 = d.soft;
      h.mac = p.mac;
      h.ip = p.ip;
      h.internal = {d.netAddr[0], d.netAddr[1], d.nodeAddr[2], d.nodeAddr[3]};
      h.gateway = p.gateway;
      h.mask = p.mask;
      auto bytes = EncodeHello(h);
      sendTunnelled(d, pi, kBroadcast, p.ip, kBroadcast, d.nodeAddr, kSimTunnelPort, kSimTunnelPort,
                    kSimTunnelPort, kSimTunnelPort, bytes);
    }
  }
}

// Addresses and ports are given destination first. The hosts table stands in for ARP: a unicast to
// an address with no known MAC is dropped without a report, so code answering a new peer must call
// learnHost first, as the router answer in ethernetIngress does.
void Simulator::sendTunnelled(SimDevice& d, std::size_t pi, const Ip4& oDst, const Ip4& oSrc, const Ip4& iDst,
                              const Ip4& iSrc, std::uint16_t poDst, std::uint16_t poSrc, std::uint16_t piDst,
                              std::uint16_t piSrc, std::span<const std::uint8_t> payload) {
  if (pi >= d.ports.size() || payload.size() > kMaxTunnelPayload) return;
  Mac dst{};
  if (oDst == kBroadcast) {
    dst = kBroadcastMac;
  } else {
    bool found = false;
    for (const auto& h : d.hosts)
      if (h.flags && h.ip == oDst && h.mac != Mac{}) { dst = h.mac; found = true; break; }
    if (!found) return;
  }
  dgram_addr_t a{oDst, oSrc, iDst, iSrc};
  dgram_ports_t ps{poDst, poSrc, piDst, piSrc};
  auto f = BuildTunnelFrame(d.ports[pi].mac, a, ps, payload);
  std::memcpy(f.data(), dst.data(), 6);
  queueTx(d, pi, std::move(f));
}

// --- lookups ------------------------------------------------------------------------------------------------

namespace {
Ip4 absolute(const SimDevice& d, Ip4 a) {
  if (a[0] == 1) a[0] = d.netAddr[0];
  if (a[1] == 1) a[1] = d.netAddr[1];
  return a;
}
}  // namespace

// Outside the device's own three-byte network the hosts table is searched for the full address.
// Inside it just the router slots can match, by the last byte alone, since the device itself
// handed those addresses out. hit is written on success only.
bool Simulator::findHostByAddress(const SimDevice& d, const Ip4& addr, HostHit& hit) const {
  if (!d.hasEth || d.hosts.empty() || addr == kBroadcast) return false;
  const Ip4 a = absolute(d, addr);
  if (a[0] != d.netAddr[0] || a[1] != d.netAddr[1] || a[2] != d.netAddr[2]) {
    for (const auto& h : d.hosts)
      if (h.flags && absolute(d, h.internal) == a && h.internal[2] != 1) {
        hit = {h.ip, h.udpPort, h.portIndex};
        return true;
      }
    return false;
  }
  for (const auto& r : d.routers)
    if (r.used && r.internal[3] == a[3]) {
      hit = {r.ip, r.udpPort, r.portIndex};
      return true;
    }
  return false;
}

bool Simulator::findNextHop(const SimDevice& d, const Ip4& addr, HostHit& hit) const {
  if (findHostByAddress(d, addr, hit)) return true;
  if (!d.hasEth || addr == kBroadcast) return false;
  const Ip4 a = absolute(d, addr);
  for (const auto& h : d.hosts) {
    const Ip4 hi = absolute(d, h.internal);
    if (h.flags && hi[0] == a[0] && hi[1] == a[1] && hi[2] == a[2] && h.internal[2] != 1) {
      hit = {h.ip, h.udpPort, h.portIndex};
      return true;
    }
  }
  return false;
}

// Coarser than the other lookups: the first byte has to match and the host's last byte must be 1.
// The internal address is compared as stored, without absolute.
bool Simulator::findNetworkHost(const SimDevice& d, std::uint8_t b0, HostHit& hit) const {
  if (!d.hasEth) return false;
  for (const auto& h : d.hosts)
    if (h.flags && h.internal[0] == b0 && h.internal[3] == 1) {
      hit = {h.ip, h.udpPort, h.portIndex};
      return true;
    }
  return false;
}

bool Simulator::findPortByIp(const SimDevice& d, const Ip4& ip, std::uint8_t& portIndex) const {
  if (!d.hasEth) return false;
  for (const auto& r : d.routers)
    if (r.used && r.ip == ip) { portIndex = r.portIndex; return true; }
  for (const auto& h : d.hosts)
    if (h.flags && h.ip == ip) { portIndex = h.portIndex; return true; }
  return false;
}

// A packet with eth set and a retIp goes to that outer address, others to the next hop for their
// inner destination. The packet must have passed simCheckIp, because the payload length is the UDP
// length less 8. sendTunnelled builds new headers from the addresses and ports given.
void Simulator::sendEthernet(SimDevice& d, SimPacket&& p) {
  if (!d.hasEth || p.ip.size() < 28 || p.ip[9] != 17) return;
  HostHit hit;
  if (p.eth && p.retIp != Ip4{}) {
    hit.ip = p.retIp;
    hit.udpPort = p.retPort;
    if (!findPortByIp(d, p.retIp, hit.portIndex)) return;
  } else if (!findNextHop(d, simIpAt(&p.ip[16]), hit)) {
    return;
  }
  if (hit.portIndex >= d.ports.size()) return;
  const std::uint16_t udpLen = common::loadU16Be(&p.ip[24]);
  std::span<const std::uint8_t> payload(p.ip.data() + 28, udpLen - 8u);
  sendTunnelled(d, hit.portIndex, hit.ip, d.ports[hit.portIndex].ip, simIpAt(&p.ip[16]), simIpAt(&p.ip[12]),
                hit.udpPort, kSimTunnelPort, common::loadU16Be(&p.ip[22]), common::loadU16Be(&p.ip[20]),
                payload);
}

void Simulator::sendToPort(SimDevice& d, SimPacket&& p) {
  for (std::size_t pi = 0; pi < d.ports.size(); ++pi)
    if (d.ports[pi].type == p.code) {
      queueTx(d, pi, std::move(p.ip));
      return;
    }
}


// --- IPv4 ---------------------------------------------------------------------------------------------------

void Simulator::ipPacket(SimDevice& d, SimPacket&& p) {
  p.eth = false;
  p.nextHopEth = false;
  if (!simCheckIp(p.ip)) return;
  std::uint8_t* h = p.ip.data();
  Ip4 src = simIpAt(h + 12), dst = simIpAt(h + 16);
  if (src == kBroadcast || dst == kBroadcast) {
    nodeRequest(d, std::move(p));
    return;
  }
  auto invalid = [](const Ip4& a) {
    return a[0] == 0 || a[1] == 0 || a[2] == 0 || a[3] == 0 || (a[0] > 1 && a[1] == 1);
  };
  const bool fromProgram = p.code == kCodeProgram;
  const bool takeAsIs = (fromProgram && dst == d.manager) || (p.code == 255 && dst == d.netAddr);
  if (!takeAsIs) {
    if (invalid(dst)) return;
    if (!fromProgram && p.code != 255 && invalid(src)) return;
    // The device's zone and trunk are those of its own address, or, when that leaves them at 1, the ones of its
    // routing address that the address write gave it: both mean "here".
    auto ownZone = [&d](std::uint8_t z) { return z == d.nodeAddr[0] || z == d.netAddr[0]; };
    auto ownTrunk = [&d](std::uint8_t t) { return t == d.nodeAddr[1] || t == d.netAddr[1]; };
    if (ownZone(dst[0])) dst[0] = 1;
    if (dst[0] == 1 && ownTrunk(dst[1])) dst[1] = 1;
    if (dst[0] == 1 && ownZone(src[0])) src[0] = 1;
    if (dst[0] == 1 && dst[1] == 1 && ownTrunk(src[1])) src[1] = 1;
  }
  const bool forMe = (dst == Ip4{1, 1, d.nodeAddr[2], d.nodeAddr[3]}) || (fromProgram && dst == d.manager);
  if (forMe) {
    simPutIp(h + 12, src);
    simPutIp(h + 16, dst);
    if (h[9] == 1) {
      if (p.ip.size() < 28 || h[20] != 8) return;
      // The request itself is turned into the reply. It goes back to the work queue with code 255,
      // for which the source is not tested for validity above.
      std::swap_ranges(h + 12, h + 16, h + 16);
      h[20] = 0;
      h[22] = h[23] = 0;
      common::storeU16Be(h + 22, InetChecksum(std::span(h + 20, p.ip.size() - 20)));
      h[8] = 64;
      simFixIpChecksums(p.ip);
      p.kind = 1;
      p.code = 255;
      queueWork(d, std::move(p));
      return;
    }
    if (h[9] != 17) return;
    const std::uint16_t dport = common::loadU16Be(h + 22);
    // A registered service takes the datagram by its port before queueOwn can get it. req.payload
    // points into this packet, so a service must copy what it keeps beyond the call.
    for (const auto& [port, service] : m_services) {
      if (port != dport || p.ip.size() < 28) continue;
      const std::size_t udp = common::loadU16Be(h + 24);
      SimServiceRequest req;
      req.src = src;
      req.srcPort = common::loadU16Be(h + 20);
      req.dstPort = dport;
      req.ttl = h[8];
      req.ipId = common::loadU16Be(h + 4);
      req.payload = std::span<const std::uint8_t>(h + 28, udp - 8);
      service(d, req);
      return;
    }
    p.kind = 4;
    queueOwn(d, std::move(p));
    return;
  }
  // An upper part of 1 in the last byte selects the service line: for a device ending in 1 that is
  // 33 (32 + 1). Without a MODEM port the packet goes on to ordinary routing.
  if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2] && (dst[3] & 0x1F) == d.nodeAddr[3] &&
      (dst[3] >> 5) == 1) {
    // The program on the device's own service line: over a simulated modem, when the device has one.
    for (std::size_t pi = 0; pi < d.ports.size(); ++pi)
      if (!d.ports[pi].hasIp() && d.ports[pi].name == "MODEM") {
        if (h[8] <= 1) return;
        --h[8];
        simPutIp(h + 12, absolute(d, src));
        simPutIp(h + 16, absolute(d, dst));
        simFixIpChecksums(p.ip);
        queueTx(d, pi, std::move(p.ip));
        return;
      }
  }
  const SimDeviceModel* m = d.ops;
  if (!m || !m->route || !m->send) return;
  const std::uint16_t code = m->route(d, p, dst);
  if (code == 0) return;
  // A route back to where the packet came from is refused, except on Ethernet, where code 1 stands
  // for many hosts and passing from one to another is normal.
  if (code == p.code && !(d.hasEth && code == 1)) return;
  // A packet whose TTL is used up ends here, so a routing loop dies out. The checksums are redone
  // below, after the TTL and address changes.
  if (h[8] <= 1) return;
  --h[8];
  if (code == 1 && d.hasEth) {
    // Leaving the device network through Ethernet: the addresses become absolute again.
    src = absolute(d, src);
    dst = absolute(d, dst);
  }
  simPutIp(h + 12, src);
  simPutIp(h + 16, dst);
  simFixIpChecksums(p.ip);
  p.code = code;
  m->send(d, std::move(p));
}

}  // namespace net::sim
