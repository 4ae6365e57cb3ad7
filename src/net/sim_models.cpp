// Device models of the simulator: port lists, routing and the service replies of the interface board (2), the
// line-power feed boards (4, 21, 30, 34), the line terminal (14) and the channel block (16).
#include <cstring>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "net/simulator.h"

namespace net::sim {

// One struct serves all the device types of this file: each device gets its own copy from the
// setup function in RegisterSimModels, and a model touches just the fields of its own group.
// `events` is shared by type 2 and type 30.
struct SimModelState {
  std::uint32_t lastSecond = 0;
  // type 2
  std::array<std::uint8_t, 15> neighbours{}, prevNeighbours{};
  // Type 2 counts changes of its alarm class here, type 30 changes of its alarm word. Only the low
  // six bits reach the state byte, so a reader sees the count wrap from 63 to 0.
  std::uint8_t events = 0;
  std::uint8_t prevClass = 0;
  // feed boards
  bool startedUp = false;
  bool feedOn = true;
  bool telecontrol = false;
  bool pcControl = false;
  std::uint8_t options = 0, regenerators = 3, currentRegen = 1, slot = 3, offCount = 0;
  std::uint32_t alarmWord = 0, prevAlarmWord = 0;
  // Both are used by type 30: `settings` goes into its status CRC, and `latch` is set by the low
  // four alarm bits and stays set until operation 18 clears it.
  std::uint8_t settings = 0, latch = 0;
  // type 14: four 41-byte records and its status bytes; nothing in the simulator fills them
  std::array<std::array<std::uint8_t, 41>, 4> terminalRecords{};
  std::array<std::uint8_t, 8> terminalStatus{};
};

// The delete stands here because SimModelState is complete only in this file; elsewhere the type
// is just a name.
void SimModelStateDeleter::operator()(SimModelState* p) const { delete p; }

namespace {

constexpr Ip4 kBroadcast{255, 255, 255, 255};

// Cut at 64 bytes and padded with zeros, so the CRCs built on it cover a fixed length. A name of
// 64 bytes or more leaves no terminating zero.
std::array<std::uint8_t, 64> name64(const SimDevice& d) {
  std::array<std::uint8_t, 64> n{};
  std::memcpy(n.data(), d.nodeName.data(), std::min(d.nodeName.size(), n.size()));
  return n;
}

// In the request buffer the port is at bytes 7 and 8, low byte first, the payload length at byte 9
// and the payload from byte 16 on.
std::uint16_t reqPort(const SimDevice& d) { return common::loadU16Le(&d.request[7]); }
const std::uint8_t* reqPayload(const SimDevice& d) { return &d.request[16]; }
std::uint8_t reqLen(const SimDevice& d) { return d.request[9]; }

// Sends one answer to the request just popped. The area is cleared first so that nothing of an
// earlier, longer reply remains. Payloads are cut at 240 bytes; byte 9 holds the length and bytes
// 14 and 15 the length plus 8, so a full payload gives 240 and 248.
void reply(Simulator& s, SimDevice& d, std::span<const std::uint8_t> payload) {
  s.clearReplyArea(d);
  const std::size_t n = std::min<std::size_t>(payload.size(), 240);
  d.reply[9] = std::uint8_t(n);
  common::storeU16Le(&d.reply[14], std::uint16_t(n + 8));
  if (n) std::memcpy(&d.reply[16], payload.data(), n);
  s.sendUserReply(d);
}

// High byte first, unlike the ports and most other words here: type 30 starts the answer with 00
// 1E.
std::array<std::uint8_t, 6> identity(const SimDevice& d) {
  std::array<std::uint8_t, 6> b{};
  common::storeU16Be(&b[0], d.type);
  common::storeU16Be(&b[2], d.hard);
  common::storeU16Be(&b[4], d.soft);
  return b;
}

// True at most once per 1000 clock units. The mark is set to the present clock, not moved on by
// 1000, so a late tick yields one second and the lost ones are not made up. A device without model
// state gets false and its session does not age.
bool secondDue(Simulator& s, SimDevice& d) {
  if (!d.model || s.elapsed(d.model->lastSecond) < 1000) return false;
  d.model->lastSecond = s.clock();
  // The node session's idle count.
  if (d.sessionOpen && d.hold && ++d.idle >= d.hold) {
    d.sessionOpen = 0;
    d.lastKeepAlive.clear();
    d.lastKeepAliveIp.clear();
  }
  return true;
}

// Keep-alive propagation: each port code remembers the keep-alive count it last passed on; a code behind the
// device's count passes on a copy of the kept keep-alive, except the code it came in by. `send` queues the copy
// with its code (a code without a port drops it).
template <class Send>
void propagateKeepAlive(SimDevice& d, std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> ranges,
                        Send&& send) {
  if (d.lastKeepAlive.empty() || d.lastKeepAliveIp.empty()) return;
  for (const auto& [first, last] : ranges)
    for (std::uint16_t c = first; c <= last; ++c) {
      // The code is marked before the check for the incoming one, so that code counts as served
      // too. With ranges 1 to 3 and a keep-alive that came in by 2, codes 1 and 3 send a copy and
      // 2 is only marked; the next tick sends nothing.
      if (d.keepAlive[c] == d.keepAliveCount) continue;
      d.keepAlive[c] = d.keepAliveCount;
      if (c == d.keepAliveFrom) continue;
      SimPacket p;
      p.kind = 1;
      p.code = c;
      p.ip = d.lastKeepAliveIp;
      send(std::move(p));
    }
}

bool acceptAddress(const SimDevice& d, std::span<const std::uint8_t> a) {
  if (a.size() < 4 || !a[0] || !a[1] || !a[2] || !a[3]) return false;
  if (a[2] < 2) return false;
  if (d.type == 2 ? a[3] != 1 : a[3] >= 32) return false;
  if (a[0] >= 2 && a[1] == 1) return false;
  return true;
}

std::uint16_t tableRoute(const SimDevice& d, const Ip4& dst, std::uint16_t& entry) {
  if (dst[0] >= 2) entry = common::loadU16Le(&d.rt0[std::min<std::size_t>(dst[0], 254) * 2]);
  else if (dst[1] >= 2) entry = common::loadU16Le(&d.rt1[std::min<std::size_t>(dst[1], 254) * 2]);
  else entry = common::loadU16Le(&d.rt2[std::size_t(dst[2]) * 2]);
  return entry & 0xFF;
}

// --- type 2 ---------------------------------------------------------------------------------------------------

std::uint8_t neighbourCount(const SimDevice& d) { return d.crossType ? 15 : 6; }

// Answers 0x2002. The CRC stands for the configuration (address, tables, name, cross type), so a
// change there shows without sending the tables; the neighbour states are read afresh from the
// peers.
void type2Status(Simulator& s, SimDevice& d) {
  const std::uint8_t n = neighbourCount(d);
  std::vector<std::uint8_t> crcData(d.nodeAddr.begin(), d.nodeAddr.end());
  std::vector<std::uint8_t> tables;
  tables.insert(tables.end(), d.rt0.begin(), d.rt0.end());
  tables.insert(tables.end(), d.rt1.begin(), d.rt1.end());
  tables.insert(tables.end(), d.rt2.begin(), d.rt2.end());
  tables.resize(510 + 510 + 512 + 2, 0);
  // The three windows are 512 bytes long but start 510 apart, so the first two run two bytes into
  // what follows. Cutting them to 510 would change the CRC.
  crcData.insert(crcData.end(), tables.begin(), tables.begin() + 512);
  crcData.insert(crcData.end(), tables.begin() + 510, tables.begin() + 510 + 512);
  crcData.insert(crcData.end(), tables.begin() + 1020, tables.begin() + 1020 + 512);
  auto nm = name64(d);
  crcData.insert(crcData.end(), nm.begin(), nm.end());
  crcData.push_back(std::uint8_t(d.crossType));
  const std::uint16_t crc = Crc16Update(0xFFFF, crcData);
  std::uint16_t mask = 0;
  std::vector<std::uint8_t> states(n, 0);
  for (const auto& p : d.ports) {
    // Port type 64 + i is neighbour i. The range check keeps both the shift and the index into
    // `states` within n, and ports with an IP address are tunnels, not neighbours.
    if (p.type < 64 || p.type >= 64u + n || p.hasIp()) continue;
    const SimDevice* peer = s.findDevice(p.name);
    if (!peer) continue;
    mask |= std::uint16_t(1u << (p.type - 64));
    states[p.type - 64] = peer->stateByte;
  }
  // The CRC goes high byte first but the mask low byte first. With n state bytes the reply is 12
  // bytes for 6 neighbours and 21 for 15; a missing neighbour has state 0 and a clear mask bit.
  std::vector<std::uint8_t> out;
  out.push_back(d.stateByte);
  out.push_back(std::uint8_t(crc >> 8));
  out.push_back(std::uint8_t(crc));
  out.push_back(n);
  out.push_back(std::uint8_t(mask));
  out.push_back(std::uint8_t(mask >> 8));
  out.insert(out.end(), states.begin(), states.end());
  reply(s, d, out);
}

// Collects the top two bits of the neighbours' state bytes into one class and counts each change
// of it. If a neighbour goes to 0x81 while the count is 0, this board shows 0x81 (class 0x80,
// count 1); when that neighbour falls back to 0x01 it shows 0x02.
void type2Second(Simulator& s, SimDevice& d) {
  const std::uint8_t n = neighbourCount(d);
  std::uint8_t cls = 0;
  for (const auto& p : d.ports) {
    if (p.type < 64 || p.type >= 64u + n || p.hasIp()) continue;
    const SimDevice* peer = s.findDevice(p.name);
    if (!peer) continue;
    const std::uint8_t st = peer->stateByte;
    d.model->neighbours[p.type - 64] = st;
    if (st > 63) cls |= st & 0xC0;
  }
  if (cls != d.model->prevClass) ++d.model->events;
  d.model->prevClass = cls;
  d.stateByte = std::uint8_t(cls | (d.model->events & 0x3F));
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
  // The helper leaves out just the one incoming code, so the group test has to be made here to
  // hold back the whole group.
  if (!(from >= 128 && from <= 159)) propagateKeepAlive(d, {{128, 159}}, send);
  if (!(from >= 64 && from <= 79)) propagateKeepAlive(d, {{64, 79}}, send);
}

// The second comes first because it may expire the session and drop the kept keep-alive before it
// is passed on. At most one request is taken per tick, and an unknown port gets no answer.
void type2Tick(Simulator& s, SimDevice& d) {
  if (secondDue(s, d)) type2Second(s, d);
  type2KeepAlive(s, d);
  if (!s.popUserPacket(d)) return;
  switch (reqPort(d)) {
    case 0x2001:
      reply(s, d, identity(d));
      break;
    case 0x2002:
      type2Status(s, d);
      break;
    case 0x2218: {
      std::array<std::uint8_t, 8> b{};
      common::storeU16Le(&b[0], 1);
      common::storeU16Le(&b[2], 36401);
      common::storeU16Le(&b[4], 23820);
      common::storeU16Le(&b[6], 12400);
      reply(s, d, b);
      break;
    }
    default:
      break;
  }
}

// Writes the port list as byte pairs and returns the number of pairs; `room` counts pairs as well,
// so `buf` must hold twice as many bytes.
std::size_t type2Ports(SimDevice& d, std::uint8_t* buf, std::size_t room) {
  std::vector<std::uint8_t> out;
  if (d.hasEth) out.insert(out.end(), {1, 6});
  std::uint16_t m64 = 0;
  std::uint32_t m128 = 0;
  for (const auto& p : d.ports) {
    if (p.type >= 64 && p.type <= 79) m64 |= std::uint16_t(1u << (p.type - 64));
    if (p.type >= 128 && p.type <= 159) m128 |= 1u << (p.type - 128);
  }
  // This group takes three pairs, the last two bytes being the port mask. Ports 64 and 66 with
  // cross type 0 give 40 02 01 00 05 00.
  if (m64) out.insert(out.end(), {'@', 2, std::uint8_t(d.crossType + 1), 0, std::uint8_t(m64),
                                  std::uint8_t(m64 >> 8)});
  if (m128)
    out.insert(out.end(), {0x80, 5, std::uint8_t(m128), std::uint8_t(m128 >> 8), std::uint8_t(m128 >> 16),
                           std::uint8_t(m128 >> 24)});
  const std::size_t n = std::min(out.size() / 2, room);
  std::memcpy(buf, out.data(), n * 2);
  return n;
}

// Chooses the port code for a destination. The order decides: a host known by address wins, then
// the board's own address, then its own block, and the tables come last.
std::uint16_t type2Route(Simulator& s, SimDevice& d, SimPacket& p, const Ip4& dst) {
  Simulator::HostHit hit;
  // Reads `hit` by reference, so it may be called only right after a lookup that succeeded. It
  // returns 1, the code type2Send puts on Ethernet.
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
    // The low five bits are the position in the block, the top three a selector. Last byte 34
    // (0x22) is position 2 and gives code 64; the highest position, 7 or 16, gives 69 or 78,
    // matching the 6 or 15 neighbours.
    const std::uint8_t low = dst[3] & 0x1F;
    if (low == (d.nodeAddr[3] & 0x1F)) return (dst[3] >> 5) == 1 ? kCodeProgram : 0;
    if (low <= (d.crossType ? 16 : 7)) return std::uint16_t(62 + low);
    return 0;
  }
  std::uint16_t entry = 0;
  const std::uint16_t low = tableRoute(d, dst, entry);
  const std::uint8_t high = std::uint8_t(entry >> 8);
  // A zero high byte means a plain port code. Otherwise the route goes by a host, and the use of
  // the two bytes depends on the table the entry came from.
  if (!high) return low;
  // Here the high byte only says that a host is wanted; the host is looked up by network number,
  // and the low byte remains a usable port code if there is none.
  if (dst[0] >= 2) {
    if (s.findNetworkHost(d, dst[0], hit)) return viaHost();
    return low;
  }
  if (dst[1] >= 2) {
    if (s.findNextHop(d, Ip4{dst[0], high, std::uint8_t(low), dst[3]}, hit)) return viaHost();
    return 0;
  }
  // Only the third address byte is replaced by the high byte, so `low` is still a port code to
  // fall back on.
  if (s.findNextHop(d, Ip4{dst[0], dst[1], high, dst[3]}, hit)) return viaHost();
  return low;
}

// Codes outside these groups, and code 1 on a board without Ethernet, are dropped silently.
void type2Send(Simulator& s, SimDevice& d, SimPacket&& p) {
  if (p.code == 1 && d.hasEth) s.sendEthernet(d, std::move(p));
  else if ((p.code >= 64 && p.code <= 79) || (p.code >= 128 && p.code <= 159)) s.sendToPort(d, std::move(p));
}

// --- feed boards ----------------------------------------------------------------------------------------------

void feedStartUp(Simulator& s, SimDevice& d) {
  auto& m = *d.model;
  m.startedUp = true;
  if (d.type == 30) {
    m.settings = 3;
    return;
  }
  m.feedOn = true;
  m.regenerators = 3;
  // The slot is read from the far end of the cable: the peer's port that names this device gives
  // its type minus 63, so port 66 is slot 3. Only the first port of type 1 without an address is
  // followed, and 3 stays if no peer or no matching port is found.
  if (d.type == 21 || d.type == 34) {
    m.slot = 3;
    for (const auto& p : d.ports) {
      if (p.type != 1 || p.hasIp()) continue;
      if (const SimDevice* peer = s.findDevice(p.name))
        for (const auto& q : peer->ports)
          if (!q.hasIp() && q.name == d.name && q.type >= 63) m.slot = std::uint8_t(q.type - 63);
      break;
    }
  }
}

std::uint8_t flagA(const SimModelState& m) {
  return std::uint8_t((m.telecontrol ? 2 : 0) | (m.feedOn ? 0 : 4));
}

// State byte, CRC high byte first, flags. The CRC covers address, name, options and regenerators,
// so a changed setting shows in it, while switching the feed shows in the flags and the state
// byte.
std::array<std::uint8_t, 4> feedStatus(const SimDevice& d) {
  const auto& m = *d.model;
  std::vector<std::uint8_t> c(d.nodeAddr.begin(), d.nodeAddr.end());
  auto nm = name64(d);
  c.insert(c.end(), nm.begin(), nm.end());
  c.push_back(std::uint8_t(m.options << 4));
  c.push_back(m.regenerators);
  const std::uint16_t crc = Crc16Update(0xFFFF, c);
  return {d.stateByte, std::uint8_t(crc >> 8), std::uint8_t(crc), flagA(m)};
}

// Type 30 counts changes of the alarm word and sets bit 7 while any alarm stands. The others count
// the seconds with the feed off: three such seconds give 0x81, 0x82, 0x83, and switching on leaves
// 0x03, since the count is kept.
void feedSecond(SimDevice& d) {
  auto& m = *d.model;
  if (d.type == 30) {
    if (m.alarmWord != m.prevAlarmWord) {
      m.events = std::uint8_t((m.events + 1) & 0x3F);
      d.stateByte = std::uint8_t(m.events | (m.alarmWord ? 0x80 : 0));
      if (m.alarmWord & 0x0F) m.latch = 1;
    }
    m.prevAlarmWord = m.alarmWord;
    return;
  }
  if (!m.feedOn) m.offCount = std::uint8_t((m.offCount + 1) & 0x3F);
  d.stateByte = std::uint8_t((m.feedOn ? 0 : 128) | (m.offCount & 0x3F));
}

void feedTick(Simulator& s, SimDevice& d) {
  if (!d.model) return;
  auto& m = *d.model;
  if (!m.startedUp) feedStartUp(s, d);
  if (secondDue(s, d)) feedSecond(d);
  if (!s.popUserPacket(d)) return;
  const std::uint16_t port = reqPort(d);
  const std::uint8_t* pl = reqPayload(d);
  const std::uint8_t len = reqLen(d);
  if (port == 0x2001 || (d.type == 4 && port == 0x2401)) {
    reply(s, d, identity(d));
    return;
  }
  if (port == 0x2002 || (d.type == 4 && port == 0x2402)) {
    if (d.type == 30) {
      // Type 30 puts its settings and a zero byte where feedStatus has options and regenerators,
      // and appends the alarm word, low byte first, in place of the flags.
      std::vector<std::uint8_t> c(d.nodeAddr.begin(), d.nodeAddr.end());
      auto nm = name64(d);
      c.insert(c.end(), nm.begin(), nm.end());
      c.push_back(m.settings);
      c.push_back(0);
      const std::uint16_t crc = Crc16Update(0xFFFF, c);
      std::array<std::uint8_t, 7> b{d.stateByte, std::uint8_t(crc >> 8), std::uint8_t(crc)};
      common::storeU32Le(&b[3], m.alarmWord);
      reply(s, d, b);
    } else {
      reply(s, d, feedStatus(d));
    }
    return;
  }
  // The type 4 commands change state without a reply; the effect is seen by asking for the status
  // again.
  if (d.type == 4) {
    switch (port) {
      case 0x2412: m.feedOn = true; break;
      case 0x2413: m.feedOn = false; break;
      case 0x2415: m.telecontrol = false; break;
      case 0x2416: m.telecontrol = true; m.currentRegen = 1; break;
      case 0x2417:
        // Regenerators are stepped through one at a time. With three of them and 1 current, 2 is
        // taken, then 3, while a jump from 1 to 3 is ignored. The way back to 1 is port 0x2416.
        if (len >= 1 && (pl[0] & 7) == m.currentRegen + 1 && m.currentRegen < m.regenerators)
          m.currentRegen = std::uint8_t(pl[0] & 7);
        break;
      case 0x2418:
        if (len >= 1) {
          // A byte of 0x23 sets options 2 and regenerators 3. This type takes three bits for the
          // regenerators; operation 24 below takes two.
          m.options = std::uint8_t((pl[0] >> 4) & 3);
          m.regenerators = std::uint8_t(pl[0] & 7);
        }
        break;
      default: break;
    }
    return;
  }
  const bool familyPort = (d.type == 30) ? port == 11280 : (port == 11272 || port == 11284);
  // On the family ports payload byte 0 must be 0 and byte 1 is the operation. Operations 1 and 2
  // repeat these two bytes at the head of their reply; the others answer nothing.
  if (!familyPort || len < 2 || pl[0] != 0) return;
  const std::uint8_t op = pl[1];
  if (op == 1) {
    std::array<std::uint8_t, 8> b{0, 1};
    auto id = identity(d);
    std::memcpy(&b[2], id.data(), 6);
    reply(s, d, b);
  } else if (op == 2 && d.type != 30) {
    auto st = feedStatus(d);
    std::array<std::uint8_t, 6> b{0, 2, st[0], st[1], st[2], st[3]};
    reply(s, d, b);
  } else if (op == 16) {
    m.pcControl = true;
  } else if (op == 17) {
    // Must stand before the general tests for 18 and 19, or a type 30 board would switch `feedOn`.
    // It obeys them only between operations 16 and 17; the other types need no such release.
    m.pcControl = false;
  } else if (d.type == 30 && (op == 18 || op == 19)) {
    if (!m.pcControl) return;
    if (op == 18) {
      m.alarmWord &= ~0x1Fu;
      m.latch = 0;
    } else {
      // The next feedSecond sees the changed word and raises bit 7 of the state byte. Bit 0x10
      // lies outside the 0x0F mask, so it does not set the latch.
      m.alarmWord |= 0x10u;
    }
  } else if (op == 18) {
    m.feedOn = true;
  } else if (op == 19) {
    m.feedOn = false;
  } else if (op == 24 && len >= 3) {
    if (d.type == 30) {
      // Only bits 0, 1, 4 and 5 are kept: 0xFF is stored as 0x33.
      m.settings = std::uint8_t(pl[2] & 0x33);
    } else {
      m.options = std::uint8_t((pl[2] >> 4) & 3);
      m.regenerators = std::uint8_t(pl[2] & 3);
    }
  }
}

// A feed board has a single way out, so all but its own address goes to code 1. The selector bits
// of the last byte are ignored.
std::uint16_t feedRoute(Simulator&, SimDevice& d, SimPacket&, const Ip4& dst) {
  if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2] && (dst[3] & 0x1F) == d.nodeAddr[3]) return 0;
  return 1;
}

// --- types 14 and 16 ------------------------------------------------------------------------------------------

std::uint16_t blockRoute(Simulator&, SimDevice& d, SimPacket&, const Ip4& dst) {
  if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2]) {
    if ((dst[3] & 0x1F) != d.nodeAddr[3]) return 1;
    if ((dst[3] >> 5) == 1) return kCodeProgram;
    return 0;
  }
  std::uint16_t entry = 0;
  return tableRoute(d, dst, entry);
}

constexpr std::uint16_t kTerminalPort = 11266;

// The line terminal's own requests on 11266: payload byte 0 is 0, byte 1 the operation. Anything else: no reply.
void terminalRequest(Simulator& s, SimDevice& d) {
  const std::uint8_t* q = reqPayload(d);
  if (reqLen(d) < 2 || q[0] != 0 || !d.model) return;
  const SimModelState& m = *d.model;
  std::vector<std::uint8_t> out{0, q[1]};
  switch (q[1]) {
    case 16:
    case 19: {
      // Operation 16 reads the last record, 19 the first. With the two leading bytes the reply has
      // 43 bytes.
      const auto& rec = m.terminalRecords[q[1] == 16 ? 3 : 0];
      out.insert(out.end(), rec.begin(), rec.end());
      break;
    }
    case 128: {
      // The top bit of byte 2 may be set or clear; its other bits must be 0 and byte 3 must be 1,
      // or there is no reply.
      if (reqLen(d) < 4 || (q[2] & 0x7F) != 0 || q[3] != 1) return;
      out.insert(out.end(), {127, 129, d.netAddr[0], d.netAddr[1], d.nodeAddr[2], d.nodeAddr[3], 0, 0, 0, 0});
      // Low byte first here, the reverse of identity(). The whole reply comes to 24 bytes.
      for (std::uint16_t v : {d.type, d.hard, d.soft}) out.insert(out.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
      out.insert(out.end(), {5, 127, m.terminalStatus[6], 0, 0, 0});
      break;
    }
    default:
      return;
  }
  reply(s, d, out);
}

void blockTick(Simulator& s, SimDevice& d) {
  // Called for its session timeout; the result is not needed, as these types have no work of their
  // own each second.
  secondDue(s, d);
  propagateKeepAlive(d, {{1, 3}}, [&](SimPacket&& p) { s.sendToPort(d, std::move(p)); });
  if (!s.popUserPacket(d)) return;
  if (reqPort(d) == 0x2001) reply(s, d, identity(d));
  else if (d.type == 14 && reqPort(d) == kTerminalPort) terminalRequest(s, d);
}

}  // namespace

// The callbacks keep a reference to `s`, so the simulator must outlive every use of its models.
void RegisterSimModels(Simulator& s) {
  auto setup = [&s](SimDevice& d) {
    d.model.reset(new SimModelState);
    // Starts the first second at the time of setup; left at 0, it could fall due on the first
    // tick.
    d.model->lastSecond = s.clock();
  };
  SimDeviceModel t2;
  t2.type = 2;
  t2.portList = type2Ports;
  t2.send = [&s](SimDevice& d, SimPacket&& p) { type2Send(s, d, std::move(p)); };
  t2.acceptAddress = [](SimDevice& d, std::span<const std::uint8_t> a) { return acceptAddress(d, a); };
  t2.tablePorts = [](SimDevice&) { return 16; };
  t2.tick = [&s](SimDevice& d) { type2Tick(s, d); };
  t2.route = [&s](SimDevice& d, SimPacket& p, const Ip4& dst) { return type2Route(s, d, p, dst); };
  t2.setup = setup;
  s.registerModel(t2);
  for (std::uint16_t t : {4, 21, 30, 34}) {
    SimDeviceModel m;
    m.type = t;
    m.portList = [](SimDevice&, std::uint8_t* buf, std::size_t room) -> std::size_t {
      if (room < 1) return 0;
      buf[0] = 1;
      buf[1] = 3;
      return 1;
    };
    m.send = [&s](SimDevice& d, SimPacket&& p) {
      if (p.code == 1) s.sendToPort(d, std::move(p));
    };
    m.acceptAddress = [](SimDevice& d, std::span<const std::uint8_t> a) { return acceptAddress(d, a); };
    m.tablePorts = [](SimDevice&) { return 0; };
    m.tick = [&s](SimDevice& d) { feedTick(s, d); };
    m.route = [&s](SimDevice& d, SimPacket& p, const Ip4& dst) { return feedRoute(s, d, p, dst); };
    m.setup = setup;
    s.registerModel(m);
  }
  for (std::uint16_t t : {14, 16}) {
    SimDeviceModel m;
    m.type = t;
    m.portList = [](SimDevice& d, std::uint8_t* buf, std::size_t room) -> std::size_t {
      std::size_t n = 0;
      // Lists the type 2 ports first, then type 3, and the fixed pair 1, 3 last. One port of each
      // gives 02 01 03 01 01 03; with room for two pairs the fixed one is left out.
      for (std::uint32_t want : {2u, 3u})
        for (const auto& p : d.ports)
          if (p.type == want && n < room) {
            buf[2 * n] = std::uint8_t(want);
            buf[2 * n + 1] = 1;
            ++n;
          }
      if (n < room) {
        buf[2 * n] = 1;
        buf[2 * n + 1] = 3;
        ++n;
      }
      return n;
    };
    m.send = [&s](SimDevice& d, SimPacket&& p) {
      if (p.code >= 1 && p.code <= 3) s.sendToPort(d, std::move(p));
    };
    m.acceptAddress = [](SimDevice& d, std::span<const std::uint8_t> a) { return acceptAddress(d, a); };
    m.tablePorts = [](SimDevice&) { return 16; };
    m.tick = [&s](SimDevice& d) { blockTick(s, d); };
    m.route = [&s](SimDevice& d, SimPacket& p, const Ip4& dst) { return blockRoute(s, d, p, dst); };
    m.setup = setup;
    s.registerModel(m);
  }
}

}  // namespace net::sim
