// Device models of the simulator: port lists, routing and the service replies of the interface board (2), the
// line-power feed boards (4, 21, 30, 34), the line terminal (14) and the channel block (16).
#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "net/simulator.h"

namespace net::sim {

// One subscriber of a feed board (22 bytes as the board keeps it): the first four payload bytes of a type 4
// subscribe request, the subscriber's 16 request-header bytes (also the header of every notification to it),
// the countdown in seconds and the PC-control flag.
struct SimSubscriber {
  std::array<std::uint8_t, 4> data{};
  std::array<std::uint8_t, 16> header{};
  std::uint8_t countdown = 0;
  std::uint8_t pcControl = 0;
};

constexpr std::size_t kSimSubscribers = 20;

// Zero-filled when a device is set up; the first tick step of a feed board sets its starting values.
struct SimModelState {
  std::uint32_t lastSecond = 0;
  // type 2: the neighbours' state bytes of this second and of the second before, the event counter
  std::array<std::uint8_t, 15> neighbours{}, prevNeighbours{};
  std::uint8_t events = 0;
  // feed boards
  std::array<SimSubscriber, kSimSubscribers> subscribers{};
  bool startedUp = false;
  // types 4, 21, 34: load current, feed voltage, positive-wire, negative-wire voltage, leakage current
  std::array<std::uint16_t, 5> measured{};
  std::uint8_t options = 0;  // bit 0 automatic restart allowed, bit 1 operation with leakage allowed
  std::uint8_t regenerators = 0, currentRegen = 0, slot = 0, offCount = 0;
  std::uint8_t fixedFlagsB = 0;  // flag byte B's fixed bits, set by the first tick step
  bool feedOn = false, feedOnLastSecond = false, telecontrol = false, telecontrolMark = false;
  // type 30
  bool pcControl = false;
  std::uint32_t alarmWord = 0, prevAlarmWord = 0;
  std::uint8_t settings = 0, latch = 0;
  std::array<float, 5> values{};  // positive-wire, negative-wire voltage, load, leakage current, feed voltage
  // type 14: four 41-byte records and its status bytes; nothing in the simulator fills them
  std::array<std::array<std::uint8_t, 41>, 4> terminalRecords{};
  std::array<std::uint8_t, 8> terminalStatus{};
};

void SimModelStateDeleter::operator()(SimModelState* p) const { delete p; }

namespace {

constexpr Ip4 kBroadcast{255, 255, 255, 255};

std::array<std::uint8_t, 64> name64(const SimDevice& d) {
  std::array<std::uint8_t, 64> n{};
  std::memcpy(n.data(), d.nodeName.data(), std::min(d.nodeName.size(), n.size()));
  return n;
}

std::uint16_t reqPort(const SimDevice& d) { return common::loadU16Le(&d.request[7]); }
const std::uint8_t* reqPayload(const SimDevice& d) { return &d.request[16]; }
std::uint8_t reqLen(const SimDevice& d) { return d.request[9]; }

void reply(Simulator& s, SimDevice& d, std::span<const std::uint8_t> payload) {
  s.clearReplyArea(d);
  const std::size_t n = std::min<std::size_t>(payload.size(), 240);
  d.reply[9] = std::uint8_t(n);
  common::storeU16Le(&d.reply[14], std::uint16_t(n + 8));
  if (n) std::memcpy(&d.reply[16], payload.data(), n);
  s.sendUserReply(d);
}

std::array<std::uint8_t, 6> identity(const SimDevice& d) {
  std::array<std::uint8_t, 6> b{};
  common::storeU16Be(&b[0], d.type);
  common::storeU16Be(&b[2], d.hard);
  common::storeU16Be(&b[4], d.soft);
  return b;
}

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

// Tables 0 and 1 hold 255 entries (0 to 254): a first or second byte of 255 has no entry and is not routed.
std::uint16_t tableEntry(std::span<const std::uint8_t> table, std::size_t index) {
  return index * 2 + 2 <= table.size() ? common::loadU16Le(&table[index * 2]) : 0;
}

std::uint16_t tableRoute(const SimDevice& d, const Ip4& dst, std::uint16_t& entry) {
  if (dst[0] >= 2) entry = tableEntry(d.rt0, dst[0]);
  else if (dst[1] >= 2) entry = tableEntry(d.rt1, dst[1]);
  else entry = tableEntry(d.rt2, dst[2]);
  return entry & 0xFF;
}

// --- type 2 ---------------------------------------------------------------------------------------------------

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
    if (!isNeighbourPort(p, n) || !s.findDevice(p.name)) continue;
    mask |= std::uint16_t(1u << (p.type - 64));
    states[p.type - 64] = d.model->neighbours[p.type - 64];
  }
  std::vector<std::uint8_t> out{d.stateByte, std::uint8_t(crc >> 8), std::uint8_t(crc), n, std::uint8_t(mask),
                                std::uint8_t(mask >> 8)};
  out.insert(out.end(), states.begin(), states.end());
  reply(s, d, out);
}

// Once a second: the neighbours' state bytes are taken; a neighbour in alarm (above 63) adds its class to the
// board's, and a class other than that neighbour's of the second before counts an event.
void type2Second(Simulator& s, SimDevice& d) {
  auto& m = *d.model;
  const std::uint8_t n = neighbourCount(d);
  m.prevNeighbours = m.neighbours;
  std::uint8_t cls = 0;
  for (const auto& p : d.ports) {
    if (!isNeighbourPort(p, n)) continue;
    const SimDevice* peer = s.findDevice(p.name);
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

std::array<std::uint8_t, 12> portTime() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  std::array<std::uint8_t, 12> b{};
  common::storeU16Le(&b[0], std::uint16_t(t.tm_year + 1900));
  b[2] = std::uint8_t(t.tm_mon + 1);
  b[4] = std::uint8_t(t.tm_mday);
  b[5] = std::uint8_t(t.tm_hour);
  b[6] = std::uint8_t(t.tm_min);
  b[7] = std::uint8_t(t.tm_sec);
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
      reply(s, d, portTime());
      break;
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
      common::storeU16Le(&b[6], 12400);
      reply(s, d, b);
      break;
    }
    default:  // 0x2219 and anything else: no reply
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
  std::memcpy(buf, out.data(), n * 2);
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
  else if ((p.code >= 64 && p.code <= 79) || (p.code >= 128 && p.code <= 159)) s.sendToPort(d, std::move(p));
}

// --- feed boards ----------------------------------------------------------------------------------------------

constexpr std::uint8_t kCountdown = 40;       // seconds of notifications a subscription gets
constexpr std::uint8_t kCountdownLow = 21;    // below this the notifications ask for a renewal (flag A bit 0)
constexpr std::size_t kPcControlEntries = 4;  // only the first entries may take PC control
constexpr std::uint8_t kFixedFlagsB = 0x80;   // flag byte B's fixed bit
constexpr std::uint32_t kFeedOffAlarm = 0x10; // type 30: alarm bit 4, the feed is off

void feedStartUp(Simulator& s, SimDevice& d) {
  auto& m = *d.model;
  m.startedUp = true;
  if (d.type == 30) {
    m.settings = 3;  // voltage-limit choice 3
    return;
  }
  m.feedOn = m.feedOnLastSecond = true;
  m.regenerators = 3;
  m.fixedFlagsB = kFixedFlagsB;
  if (d.type == 21 || d.type == 34) {
    // The slot: the type of the peer's port that faces this board, less 63 (3 when there is none).
    m.slot = 3;
    for (const auto& p : d.ports) {
      if (p.type != 1 || p.hasIp()) continue;
      if (const SimDevice* peer = s.findDevice(p.name))
        for (const auto& q : peer->ports)
          if (!q.hasIp() && q.name == d.name) {
            if (q.type >= 63) m.slot = std::uint8_t(q.type - 63);
            break;
          }
      break;
    }
  }
}

// The measured values follow the feed at every tick step.
void feedMeasure(SimDevice& d) {
  auto& m = *d.model;
  if (d.type == 30) {
    if (m.alarmWord & kFeedOffAlarm) m.values = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    else m.values = {160.0f, 158.0f, 100.0f, 0.0f, 318.0f};
    return;
  }
  const bool type4 = d.type == 4;
  const std::uint16_t pos = m.feedOn ? (type4 ? 162 : 135) : 0;
  const std::uint16_t neg = m.feedOn ? (type4 ? 159 : 133) : 0;
  m.measured = {std::uint16_t(m.feedOn ? 1000 : 0), std::uint16_t(pos + neg), pos, neg, 0};
}

std::uint8_t optionsByte(const SimModelState& m) {
  return std::uint8_t((m.options & 3) << 4 | (m.regenerators & 7));
}

// Flag byte A without the countdown bit (bit 0).
std::uint8_t flagA(const SimModelState& m) {
  return std::uint8_t((m.telecontrol ? 2 : 0) | (m.feedOn ? 0 : 4));
}

std::array<std::uint8_t, 4> feedStatus(const SimDevice& d) {
  const auto& m = *d.model;
  std::uint16_t crc = Crc16Update(0xFFFF, d.nodeAddr);
  crc = Crc16Update(crc, name64(d));
  crc = Crc16UpdateByte(crc, std::uint8_t((m.options & 3) << 4));
  crc = Crc16UpdateByte(crc, m.regenerators);
  return {d.stateByte, std::uint8_t(crc >> 8), std::uint8_t(crc), flagA(m)};
}

// An entry belongs to the sender of the current request when its source address and port are the sender's.
bool fromSender(const SimSubscriber& e, const SimDevice& d) {
  return e.countdown && std::memcmp(&e.header[1], &d.request[1], 6) == 0;
}

int firstHolder(const SimModelState& m) {
  for (std::size_t i = 0; i < m.subscribers.size(); ++i)
    if (m.subscribers[i].pcControl) return int(i);
  return -1;
}

// PC control on: taken by the sender's subscriptions among the first entries, when nobody holds it.
void pcControlOn(SimDevice& d) {
  auto& m = *d.model;
  if (firstHolder(m) >= 0) return;
  for (std::size_t i = 0; i < kPcControlEntries; ++i)
    if (fromSender(m.subscribers[i], d)) m.subscribers[i].pcControl = 1;
  m.telecontrolMark = m.telecontrol;
}

// PC control off for the sender's subscriptions, ending them too when asked; true when the sender had one.
bool pcControlOff(SimDevice& d, bool endSubscription) {
  bool any = false;
  for (auto& e : d.model->subscribers) {
    if (!fromSender(e, d)) continue;
    any = true;
    e.pcControl = 0;
    if (endSubscription) e.countdown = 0;
  }
  return any;
}

// Subscribe: the sender's running subscriptions are renewed; without one the first free entry takes it.
void subscribe(SimDevice& d, bool keepData) {
  auto& m = *d.model;
  bool renewed = false;
  for (auto& e : m.subscribers)
    if (fromSender(e, d)) {
      e.countdown = kCountdown;
      renewed = true;
    }
  if (renewed) return;
  for (auto& e : m.subscribers) {
    if (e.countdown) continue;
    e = SimSubscriber{};
    std::memcpy(e.header.data(), d.request.data(), e.header.size());
    if (keepData) std::memcpy(e.data.data(), reqPayload(d), e.data.size());
    e.countdown = kCountdown;
    return;
  }
}

// A notification goes out with the subscriber's request header: from the port the subscription came to.
void notify(Simulator& s, SimDevice& d, const SimSubscriber& e, std::span<const std::uint8_t> payload) {
  std::memcpy(d.reply.data(), e.header.data(), e.header.size());
  std::memset(d.reply.data() + 16, 0, d.reply.size() - 16);
  const std::size_t n = std::min<std::size_t>(payload.size(), d.reply.size() - 16);
  d.reply[9] = std::uint8_t(n);
  common::storeU16Le(&d.reply[14], std::uint16_t(n + 8));
  std::memcpy(&d.reply[16], payload.data(), n);
  s.sendUserReply(d);
}

// Types 4, 21 and 34, once a second: each subscription counts down and is notified; then the state byte.
void feedSecond(Simulator& s, SimDevice& d) {
  auto& m = *d.model;
  for (std::size_t i = 0; i < m.subscribers.size(); ++i) {
    SimSubscriber& e = m.subscribers[i];
    if (e.countdown == 0) {
      if (e.pcControl) {
        e.pcControl = 0;
        if (d.type == 4) m.telecontrol = m.telecontrolMark = false;
      }
      continue;
    }
    --e.countdown;
    const int holder = firstHolder(m);
    const std::uint8_t a = std::uint8_t(flagA(m) | (e.countdown < kCountdownLow ? 1 : 0));
    std::uint8_t b = std::uint8_t(m.fixedFlagsB | (d.type == 4 ? (m.currentRegen & 7) : 1));
    if (holder >= 0) b |= 0x08;
    if (holder == int(i)) b |= m.telecontrolMark ? 0x30 : 0x10;
    std::array<std::uint16_t, 5> v = m.measured;
    if (d.type == 21 && m.feedOn) {
      v[0] = std::uint16_t(v[0] * 2);
      v[4] = std::uint16_t(v[4] * 2);
    }
    std::vector<std::uint8_t> out;
    if (d.type != 4) out = {0, 20};
    for (std::uint16_t x : v) out.insert(out.end(), {std::uint8_t(x), std::uint8_t(x >> 8)});
    out.insert(out.end(), {optionsByte(m), a, b});
    if (d.type != 4) out.push_back(std::uint8_t(m.slot | (d.type == 21 ? 0x80 : 0)));
    notify(s, d, e, out);
  }
  // The state byte: alarm while the feed is off, with the number of times it went off.
  if (!m.feedOn && m.feedOnLastSecond) m.offCount = std::uint8_t((m.offCount + 1) & 0x3F);
  m.feedOnLastSecond = m.feedOn;
  d.stateByte = std::uint8_t((m.feedOn ? 0 : 128) | (m.offCount & 0x3F));
}

void storeFloatBe(std::uint8_t* p, float f) { common::storeU32Be(p, std::bit_cast<std::uint32_t>(f)); }

// Type 30, once a second: 80-byte notifications, then the alarm word's change moves the event counter.
void feed30Second(Simulator& s, SimDevice& d) {
  auto& m = *d.model;
  for (std::size_t i = 0; i < m.subscribers.size(); ++i) {
    SimSubscriber& e = m.subscribers[i];
    if (e.countdown == 0) {
      if (e.pcControl) {
        e.pcControl = 0;
        m.pcControl = false;
      }
      continue;
    }
    --e.countdown;
    const int holder = firstHolder(m);
    std::array<std::uint8_t, 80> b{};
    b[1] = 20;
    b[2] = e.countdown < kCountdownLow ? 1 : 0;
    b[3] = std::uint8_t((holder >= 0 ? 1 : 0) | (holder == int(i) ? 2 : 0));
    for (std::size_t k = 0; k < m.values.size(); ++k) storeFloatBe(&b[24 + 4 * k], m.values[k]);
    common::storeU32Be(&b[48], m.alarmWord);
    b[52] = m.settings;
    common::storeU16Be(&b[72], 3);
    b[78] = m.latch;
    b[79] = d.stateByte;
    notify(s, d, e, b);
  }
  if (m.alarmWord != m.prevAlarmWord) {
    m.events = std::uint8_t((m.events + 1) & 0x3F);
    d.stateByte = std::uint8_t(m.events | (m.alarmWord ? 0x80 : 0));
    if (m.alarmWord & 0x0F) m.latch = 1;
  }
  m.prevAlarmWord = m.alarmWord;
}

void identity8(Simulator& s, SimDevice& d) {
  std::array<std::uint8_t, 8> b{0, 1};
  const auto id = identity(d);
  std::memcpy(&b[2], id.data(), id.size());
  reply(s, d, b);
}

void feed30Status(Simulator& s, SimDevice& d) {
  const auto& m = *d.model;
  std::uint16_t crc = Crc16Update(0xFFFF, d.nodeAddr);
  crc = Crc16Update(crc, name64(d));
  crc = Crc16UpdateByte(crc, m.settings);
  crc = Crc16UpdateByte(crc, 0);
  std::array<std::uint8_t, 7> b{d.stateByte, std::uint8_t(crc >> 8), std::uint8_t(crc)};
  common::storeU32Le(&b[3], m.alarmWord);
  reply(s, d, b);
}

// Type 4's own service ports; the operand is payload byte 0 (0 when the payload is shorter).
void feed4Request(SimDevice& d, std::uint16_t port) {
  auto& m = *d.model;
  const std::uint8_t op = reqPayload(d)[0];
  switch (port) {
    case 0x2410:
      pcControlOn(d);
      break;
    case 0x2411:
      if (pcControlOff(d, op != 0)) m.telecontrol = m.telecontrolMark = false;
      break;
    case 0x2412: m.feedOn = true; break;
    case 0x2413: m.feedOn = false; break;
    case 0x2414:
      subscribe(d, true);
      break;
    case 0x2415:
      m.telecontrol = m.telecontrolMark = false;
      break;
    case 0x2416:
      m.telecontrol = m.telecontrolMark = true;
      m.currentRegen = 1;
      break;
    case 0x2417:
      if ((op & 7) == m.currentRegen + 1 && m.currentRegen < m.regenerators) m.currentRegen = std::uint8_t(op & 7);
      break;
    case 0x2418:
      m.options = std::uint8_t((op >> 4) & 3);
      m.regenerators = std::uint8_t(op & 7);
      break;
    default:
      break;
  }
}

// The family port of types 21, 30 and 34: payload byte 0 is 0, byte 1 the operation, byte 2 its operand.
void feedFamilyRequest(Simulator& s, SimDevice& d) {
  auto& m = *d.model;
  const std::uint8_t* pl = reqPayload(d);
  if (pl[0] != 0) return;
  const std::uint8_t op = pl[1], arg = pl[2];
  const bool type30 = d.type == 30;
  switch (op) {
    case 1:
      identity8(s, d);
      break;
    case 2:
      if (!type30) {
        const auto st = feedStatus(d);
        const std::array<std::uint8_t, 6> b{0, 2, st[0], st[1], st[2], st[3]};
        reply(s, d, b);
      }
      break;
    case 16:
      pcControlOn(d);
      if (type30) m.pcControl = true;
      break;
    case 17:
      pcControlOff(d, arg != 0);
      if (type30) m.pcControl = false;
      break;
    case 18:
      if (!type30) m.feedOn = true;
      else if (m.pcControl) {
        m.alarmWord &= ~0x1Fu;
        m.latch = 0;
      }
      break;
    case 19:
      if (!type30) m.feedOn = false;
      else if (m.pcControl) m.alarmWord |= kFeedOffAlarm;
      break;
    case 20:
      subscribe(d, false);
      break;
    case 24:
      if (type30) {
        m.settings = std::uint8_t(arg & 0x33);
      } else {
        m.options = std::uint8_t((arg >> 4) & 3);
        m.regenerators = std::uint8_t(arg & 3);
      }
      break;
    default:
      break;
  }
}

void feedTick(Simulator& s, SimDevice& d) {
  if (!d.model) return;
  if (!d.model->startedUp) feedStartUp(s, d);
  feedMeasure(d);
  if (secondDue(s, d)) {
    if (d.type == 30) feed30Second(s, d);
    else feedSecond(s, d);
  }
  if (!s.popUserPacket(d)) return;
  const std::uint16_t port = reqPort(d);
  const bool type4 = d.type == 4;
  if (port == 0x2001 || (type4 && port == 0x2401)) {
    reply(s, d, identity(d));
  } else if (port == 0x2002 || (type4 && port == 0x2402)) {
    if (d.type == 30) feed30Status(s, d);
    else reply(s, d, feedStatus(d));
  } else if (type4) {
    feed4Request(d, port);
  } else if (d.type == 30 ? port == 11280 : (port == 11272 || port == 11284)) {
    feedFamilyRequest(s, d);
  }
}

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
      const auto& rec = m.terminalRecords[q[1] == 16 ? 3 : 0];
      out.insert(out.end(), rec.begin(), rec.end());
      break;
    }
    case 128: {
      if (reqLen(d) < 4 || (q[2] & 0x7F) != 0 || q[3] != 1) return;
      out.insert(out.end(), {127, 129, d.netAddr[0], d.netAddr[1], d.nodeAddr[2], d.nodeAddr[3], 0, 0, 0, 0});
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
  secondDue(s, d);
  propagateKeepAlive(d, {{1, 3}}, [&](SimPacket&& p) { s.sendToPort(d, std::move(p)); });
  if (!s.popUserPacket(d)) return;
  if (reqPort(d) == 0x2001) reply(s, d, identity(d));
  else if (d.type == 14 && reqPort(d) == kTerminalPort) terminalRequest(s, d);
}

// Everything a tick step does at once is done by now; what is left waits for the next second (or for a packet or
// keep-alive, which wakes the model earlier).
void restUntilNextSecond(Simulator& s, SimDevice& d) {
  if (d.model) s.restUntil(d, d.model->lastSecond + 1000);
}

}  // namespace

void RegisterSimModels(Simulator& s) {
  auto setup = [&s](SimDevice& d) {
    d.model.reset(new SimModelState);
    d.model->lastSecond = s.clock();
  };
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
    m.tick = [&s](SimDevice& d) {
    feedTick(s, d);
    restUntilNextSecond(s, d);
  };
    m.route = [&s](SimDevice& d, SimPacket& p, const Ip4& dst) { return feedRoute(s, d, p, dst); };
    m.setup = setup;
    s.registerModel(m);
  }
  for (std::uint16_t t : {14, 16}) {
    SimDeviceModel m;
    m.type = t;
    m.portList = [](SimDevice& d, std::uint8_t* buf, std::size_t room) -> std::size_t {
      std::size_t n = 0;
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
    m.tick = [&s](SimDevice& d) {
    blockTick(s, d);
    restUntilNextSecond(s, d);
  };
    m.route = [&s](SimDevice& d, SimPacket& p, const Ip4& dst) { return blockRoute(s, d, p, dst); };
    m.setup = setup;
    s.registerModel(m);
  }
}

}  // namespace net::sim
