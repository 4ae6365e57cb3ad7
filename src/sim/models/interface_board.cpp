// Simulated interface board (type 2): port list with line, neighbour, bus and Ethernet ports, routing over its
// tables and ports, the status reply with its neighbours' states, time, Ethernet and line counters.
#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "net/firmware_image.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

struct InterfaceBoardState : SimModelState {
  // Ethernet interface settings the program may read and write besides the port's addresses
  SimEthernetExtras ethernet;
  // the neighbours' state bytes of this second and of the second before, the event counter
  std::array<std::uint8_t, 15> neighbours{}, prevNeighbours{};
  std::uint8_t events = 0;
  // the board's clock as an offset from the computer's (0x2211 sets it), its PPP counters (0x2217 clears them)
  long long clockOffset = 0;
  std::uint32_t pppReceived = 0, pppSent = 0;
  // the fewest free RAM blocks seen since the last reset (0x2219)
  std::uint16_t ramLowest = 12400;
};

InterfaceBoardState& ibState(SimDevice& d) { return modelState<InterfaceBoardState>(d); }

std::uint8_t neighbourCount(const SimDevice& d) { return d.crossType ? 15 : 6; }

bool isNeighbourPort(const SimPort& p, std::uint8_t n) { return !p.hasIp() && p.type >= 64 && p.type < 64u + n; }

void type2Status(Simulator& s, SimDevice& d) {
  const std::uint8_t n = neighbourCount(d);
  std::uint16_t crc = Crc16Update(0xFFFF, d.nodeAddr);
  crc = SimTablesCrc(d, crc, kSimTableWindow);
  crc = Crc16Update(crc, name64(d));
  crc = Crc16UpdateByte(crc, std::uint8_t(d.crossType));
  std::uint16_t mask = 0;
  std::vector<std::uint8_t> states(n, 0);
  for (const auto& p : d.ports) {
    if (!isNeighbourPort(p, n) || !s.portDevice(p)) continue;
    mask |= std::uint16_t(1u << (p.type - 64));
    states[p.type - 64] = ibState(d).neighbours[p.type - 64];
  }
  std::vector<std::uint8_t> out{d.stateByte, std::uint8_t(crc >> 8), std::uint8_t(crc), n, std::uint8_t(mask),
                                std::uint8_t(mask >> 8)};
  out.insert(out.end(), states.begin(), states.end());
  reply(s, d, out);
}

// Once a second: the neighbours' state bytes are taken; a neighbour in alarm (above 63) adds its class to the
// board's, and a class other than that neighbour's of the second before counts an event.
void type2Second(Simulator& s, SimDevice& d) {
  auto& m = ibState(d);
  const std::uint8_t n = neighbourCount(d);
  m.prevNeighbours = m.neighbours;
  std::uint8_t cls = 0;
  for (const auto& p : d.ports) {
    if (!isNeighbourPort(p, n)) continue;
    const SimDevice* peer = s.portDevice(p);
    if (!peer) continue;
    const std::size_t i = p.type - 64;
    const std::uint8_t st = peer->stateByte;
    m.neighbours[i] = st;
    if (st <= 63) continue;
    cls |= st & 0xC0;
    if ((st & 0xC0) != (m.prevNeighbours[i] & 0xC0)) ++m.events;
  }
  d.stateByte = std::uint8_t(cls | (m.events & 0x3F));
}

void type2Send(Simulator& s, SimDevice& d, SimPacket&& p);

// A type 2 board passes a keep-alive on over Ethernet (one record, code 1: tunnelled out of every port with an
// address), over the bus ports and over the neighbour ports, each group except the one it came in by.
void type2KeepAlive(Simulator& s, SimDevice& d) {
  if (d.lastKeepAlive.empty()) return;
  const std::uint16_t from = d.keepAliveFrom;
  if (from != 1 && d.keepAlive[1] != d.keepAliveCount) {
    d.keepAlive[1] = d.keepAliveCount;
    for (std::size_t pi = 0; pi < d.ports.size(); ++pi)
      if (d.ports[pi].hasIp())
        s.sendTunnelled(d, pi, kBroadcast, d.ports[pi].ip, kBroadcast, Ip4{1, 1, 1, 1}, kSimTunnelPort,
                        kSimTunnelPort, 5376, 5378, d.lastKeepAlive);
  }
  auto send = [&](SimPacket&& p) { type2Send(s, d, std::move(p)); };
  if (!(from >= 128 && from <= 159)) propagateKeepAlive(d, {{128, 159}}, send);
  if (!(from >= 64 && from <= 79)) propagateKeepAlive(d, {{64, 79}}, send);
}

bool isBusPort(const SimPort& p) { return p.type >= 128 && p.type <= 159; }

std::array<std::uint8_t, 12> portTime(long long clockOffset) {
  const std::tm t = SimDeviceClock(clockOffset);
  std::array<std::uint8_t, 12> b{};
  common::storeU16Le(&b[0], std::uint16_t(t.tm_year + 1900));
  b[2] = std::uint8_t(t.tm_mon + 1);
  b[4] = std::uint8_t(t.tm_mday);
  b[5] = std::uint8_t(t.tm_hour);
  b[6] = std::uint8_t(t.tm_min);
  b[7] = std::uint8_t(t.tm_sec);
  b[8] = 1;  // the temperature sensor is fitted
  common::storeU16Le(&b[10], 108);
  return b;
}

// 0x2214: the bus ports' counters summed (held at 0xFFFFFFFF), their mask, the link number and bus position.
std::array<std::uint8_t, 22> lineCounters(const SimDevice& d) {
  std::array<std::uint64_t, 3> sum{};
  std::uint32_t mask = 0;
  for (const auto& p : d.ports) {
    if (!isBusPort(p)) continue;
    mask |= 1u << (p.type - 128);
    sum[0] = std::min<std::uint64_t>(sum[0] + p.received, 0xFFFFFFFFu);
    sum[1] = std::min<std::uint64_t>(sum[1] + p.sent, 0xFFFFFFFFu);
    sum[2] = std::min<std::uint64_t>(sum[2] + p.dropped, 0xFFFFFFFFu);
  }
  std::array<std::uint8_t, 22> b{3, d.linkNumber, d.busPos, 0};
  for (std::size_t i = 0; i < 3; ++i) common::storeU32Le(&b[4 + 4 * i], std::uint32_t(sum[i]));
  common::storeU32Le(&b[16], mask);
  return b;
}

void type2Tick(Simulator& s, SimDevice& d) {
  if (!d.model) return;
  if (secondDue(s, d)) type2Second(s, d);
  type2KeepAlive(s, d);
  if (!s.popUserPacket(d)) return;
  SimPort* eth = nullptr;
  for (auto& p : d.ports)
    if (p.type == kSimPortEthernet) { eth = &p; break; }
  switch (reqPort(d)) {
    case 0x2001:
      reply(s, d, identity(d));
      break;
    case 0x2002:
      type2Status(s, d);
      break;
    case 0x2210:
      reply(s, d, portTime(ibState(d).clockOffset));
      break;
    case 0x2211:  // clock setting: year (little-endian), month, weekday, day, hours, minutes, seconds; no answer
      if (reqLen(d) >= 8) {
        std::array<std::uint8_t, 8> be;
        std::memcpy(be.data(), reqPayload(d), be.size());
        std::swap(be[0], be[1]);
        SimSetDeviceClock(ibState(d).clockOffset, be.data());
      }
      break;
    case 0x2216: {  // PPP: open (9) while the Ethernet port carries traffic, counters growing by the second
      auto& m = ibState(d);
      m.pppReceived += 3;
      m.pppSent += 2;
      std::array<std::uint8_t, 14> b{std::uint8_t(eth ? 9 : 3), 0};
      common::storeU32Le(&b[2], m.pppReceived);
      common::storeU32Le(&b[6], m.pppSent);
      reply(s, d, b);
      break;
    }
    case 0x2217:
      ibState(d).pppReceived = ibState(d).pppSent = 0;
      break;
    case 0x2003: {  // flash checksum
      std::array<std::uint8_t, 4> b{};
      common::storeU32Le(b.data(), 0x5A3CABCDu ^ d.soft);
      reply(s, d, b);
      break;
    }
    case 0x2212: {
      std::array<std::uint8_t, 12> b{};
      if (eth) {
        common::storeU32Le(&b[0], eth->received);
        common::storeU32Le(&b[4], eth->sent);
        common::storeU32Le(&b[8], eth->dropped);
      }
      reply(s, d, b);
      break;
    }
    case 0x2213:
      if (eth) eth->received = eth->sent = 0;
      reply(s, d, {});
      break;
    case 0x2214:
      reply(s, d, lineCounters(d));
      break;
    case 0x2215:
      for (auto& p : d.ports)
        if (isBusPort(p)) p.received = p.sent = p.dropped = 0;
      reply(s, d, {});
      break;
    case 0x2218: {
      std::array<std::uint8_t, 8> b{};
      common::storeU16Le(&b[0], 1);
      common::storeU16Le(&b[2], 36401);
      common::storeU16Le(&b[4], 23820);
      common::storeU16Le(&b[6], ibState(d).ramLowest);
      reply(s, d, b);
      break;
    }
    case 0x2219:  // RAM statistics reset: the fewest free blocks start again from the free ones; no answer
      ibState(d).ramLowest = 23820;
      break;
    case 0x2220:  // Ethernet interface settings read: the command (0, 0) and the 22-byte block
      if (eth && reqLen(d) >= 2 && d.request[16] == 0 && d.request[17] == 0)
        reply(s, d, ethernetSettingsReply(*eth, ibState(d).ethernet, 0, 0));
      break;
    case 0x2221:  // Ethernet interface settings write: command, 4-byte guard, block; no answer
      if (eth && reqLen(d) >= 28 && d.request[16] == 0 && d.request[17] == 0)
        takeGuardedEthernetWrite(s, d, *eth, ibState(d).ethernet, &d.request[16]);
      break;
    case kFwPortGeneric:
      SimFirmwareRequest(s, d);
      break;
    case 0x2702:  // register blocks of a line path kit modem whose node this board is
      SimLineKitFarDirect(s, d);
      break;
    default:  // anything else: no reply
      break;
  }
}

std::size_t type2Ports(SimDevice& d, std::uint8_t* buf, std::size_t room) {
  std::vector<std::uint8_t> out;
  if (d.hasEth) out.insert(out.end(), {1, 6});
  std::uint16_t m64 = 0;
  std::uint32_t m128 = 0;
  for (const auto& p : d.ports) {
    if (p.type >= 64 && p.type <= 79) m64 |= std::uint16_t(1u << (p.type - 64));
    if (p.type >= 128 && p.type <= 159) m128 |= 1u << (p.type - 128);
  }
  if (m64) out.insert(out.end(), {'@', 2, std::uint8_t(d.crossType + 1), 0, std::uint8_t(m64),
                                  std::uint8_t(m64 >> 8)});
  if (m128)
    out.insert(out.end(), {0x80, 5, std::uint8_t(m128), std::uint8_t(m128 >> 8), std::uint8_t(m128 >> 16),
                           std::uint8_t(m128 >> 24)});
  const std::size_t n = std::min(out.size() / 2, room);
  if (n) std::memcpy(buf, out.data(), n * 2);
  return n;
}

std::uint16_t type2Route(Simulator& s, SimDevice& d, SimPacket& p, const Ip4& dst) {
  Simulator::HostHit hit;
  auto viaHost = [&]() -> std::uint16_t {
    p.retIp = hit.ip;
    p.retPort = hit.udpPort;
    p.eth = true;
    p.nextHopEth = true;
    return 1;
  };
  if (s.findHostByAddress(d, dst, hit)) return viaHost();
  if (dst == d.netAddr) return kCodeProgram;
  if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2]) {
    const std::uint8_t low = dst[3] & 0x1F;
    if (low == (d.nodeAddr[3] & 0x1F)) return (dst[3] >> 5) == 1 ? kCodeProgram : 0;
    if (low <= (d.crossType ? 16 : 7)) return std::uint16_t(62 + low);
    return 0;
  }
  std::uint16_t entry = 0;
  const std::uint16_t low = tableRoute(d, dst, entry);
  const std::uint8_t high = std::uint8_t(entry >> 8);
  if (!high) return low;
  if (dst[0] >= 2) {
    if (s.findNetworkHost(d, dst[0], hit)) return viaHost();
    return low;
  }
  if (dst[1] >= 2) {
    if (s.findNextHop(d, Ip4{dst[0], high, std::uint8_t(low), dst[3]}, hit)) return viaHost();
    return 0;
  }
  if (s.findNextHop(d, Ip4{dst[0], dst[1], high, dst[3]}, hit)) return viaHost();
  return low;
}

void type2Send(Simulator& s, SimDevice& d, SimPacket&& p) {
  if (p.code == 1 && d.hasEth) s.sendEthernet(d, std::move(p));
  else if ((p.code >= 64 && p.code <= 79) || (p.code >= 128 && p.code <= 159) || p.code == kCodeProgram)
    s.sendToPort(d, std::move(p));  // 200: the program's dial link, where the board has one
}

}  // namespace

void RegisterInterfaceBoardModel(Simulator& s) {
  SimDeviceModel t2;
  t2.type = 2;
  t2.portList = type2Ports;
  t2.send = [&s](SimDevice& d, SimPacket&& p) { type2Send(s, d, std::move(p)); };
  t2.acceptAddress = [](SimDevice& d, std::span<const std::uint8_t> a) { return acceptAddress(d, a); };
  t2.tablePorts = [](SimDevice&) { return 16; };
  t2.tick = [&s](SimDevice& d) {
    type2Tick(s, d);
    restUntilNextSecond(s, d);
  };
  t2.route = [&s](SimDevice& d, SimPacket& p, const Ip4& dst) { return type2Route(s, d, p, dst); };
  t2.setup = setupState<InterfaceBoardState>(s);
  s.registerModel(t2);
}

}  // namespace net::sim
