// Helpers every simulated device model uses (see model_common.h) and the block models' common part.
#include "sim/models/model_common.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"

namespace net::sim {

// Gives the device models their shared parts: reading the pending request, building and sending
// replies, timing, addressing, routing, network settings and clocks. A request lies in the
// device's request area with its payload after a 16-byte header, and replies are laid out the same
// way. blockModel() and polledModel() join these helpers into a set of callbacks; on each tick
// they count the second, answer every waiting request and then rest until the next second. That
// timing needs the state in d.model, which the model's setup has to create first.
std::array<std::uint8_t, 64> name64(const SimDevice& d) {
  std::array<std::uint8_t, 64> n{};
  std::memcpy(n.data(), d.nodeName.data(), std::min(d.nodeName.size(), n.size()));
  return n;
}

std::uint16_t reqPort(const SimDevice& d) { return common::loadU16Le(&d.request[7]); }
const std::uint8_t* reqPayload(const SimDevice& d) { return &d.request[16]; }
// The length field counts 8 bytes more than the payload, as reply() also stores it: a field of 10
// means 2 payload bytes.
std::size_t reqLen(const SimDevice& d) { return std::size_t(common::loadU16Le(&d.request[14])) - 8; }

// A payload too long for the reply area is cut without notice, and both length fields describe the
// cut size. The payload must not overlap d.reply, because it is copied there with memcpy.
void reply(Simulator& s, SimDevice& d, std::span<const std::uint8_t> payload) {
  s.clearReplyArea(d);
  const std::size_t n = std::min<std::size_t>(payload.size(), d.reply.size() - 16);
  d.reply[9] = std::uint8_t(n);
  common::storeU16Le(&d.reply[14], std::uint16_t(n + 8));
  if (n) std::memcpy(&d.reply[16], payload.data(), n);
  s.sendUserReply(d);
}

// resize() zeroes only the bytes it adds, so `out` should hold just the four envelope bytes on
// entry; bytes 8 to 11 and 25 to 49 then stay zero.
void putRackUnitInfo(std::vector<std::uint8_t>& out, const SimRackUnit& u) {
  out.resize(50, 0);
  std::copy(u.address.begin(), u.address.end(), out.begin() + 4);
  common::storeU16Le(&out[12], u.type);
  common::storeU16Le(&out[14], u.hardware);
  common::storeU16Le(&out[16], u.software);
  out[18] = u.status;
  std::copy(u.state.begin(), u.state.end(), out.begin() + 19);
  out[24] = u.extra;
}

std::array<std::uint8_t, 4> simRackAddress(const SimDevice& d) {
  return {d.netAddr[0], d.netAddr[1], d.nodeAddr[2], d.nodeAddr[3]};
}

const SimDevice* simLineHeadOf(Simulator& s, const SimDevice& d) {
  if (d.nodeAddr[3] == 0) return nullptr;
  const SimDevice* head =
      s.findDeviceByNode({d.nodeAddr[0], d.nodeAddr[1], d.nodeAddr[2], std::uint8_t(d.nodeAddr[3] - 1)});
  return head && head->type == 14 ? head : nullptr;
}

// The kept header goes back in whole, then its two length fields are rewritten for this payload.
// Clearing the rest keeps bytes of a longer earlier reply from showing.
void sendKeptHeaderReply(Simulator& s, SimDevice& d, const std::array<std::uint8_t, 16>& header,
                         std::span<const std::uint8_t> payload) {
  std::memcpy(d.reply.data(), header.data(), header.size());
  std::memset(d.reply.data() + 16, 0, d.reply.size() - 16);
  const std::size_t n = std::min(payload.size(), d.reply.size() - 16);
  d.reply[9] = std::uint8_t(n);
  common::storeU16Le(&d.reply[14], std::uint16_t(n + 8));
  std::memcpy(&d.reply[16], payload.data(), n);
  s.sendUserReply(d);
}

std::array<std::uint8_t, 6> identity(const SimDevice& d) {
  std::array<std::uint8_t, 6> b{};
  common::storeU16Be(&b[0], d.type);
  common::storeU16Be(&b[2], d.hard);
  common::storeU16Be(&b[4], d.soft);
  return b;
}

// The next second counts from this call, so missed seconds are not made up: a tick at 2300 makes
// the next due at 3300. A hold of 0 keeps a session open without limit. Clearing the kept
// keep-alive on expiry also stops propagateKeepAlive() from passing it on.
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

bool acceptAddress(const SimDevice& d, std::span<const std::uint8_t> a) {
  if (a.size() < 4 || !a[0] || !a[1] || !a[2] || !a[3]) return false;
  if (a[2] < 2) return false;
  if (d.type == 2 ? a[3] != 1 : a[3] >= 32) return false;
  if (a[0] >= 2 && a[1] == 1) return false;
  return true;
}

std::uint16_t tableEntry(std::span<const std::uint8_t> table, std::size_t index) {
  return index * 2 + 2 <= table.size() ? common::loadU16Le(&table[index * 2]) : 0;
}

// The first byte of 2 or more picks the table: 4.x.x.x uses rt0[4], 1.5.x.x uses rt1[5] and
// 1.1.7.x uses rt2[7]. The low byte of the entry is the port code, so 0x0302 routes to 2.
std::uint16_t tableRoute(const SimDevice& d, const Ip4& dst, std::uint16_t& entry) {
  if (dst[0] >= 2) entry = tableEntry(d.rt0, dst[0]);
  else if (dst[1] >= 2) entry = tableEntry(d.rt1, dst[1]);
  else entry = tableEntry(d.rt2, dst[2]);
  return entry & 0xFF;
}

std::array<std::uint8_t, 24> ethernetSettingsReply(const SimPort& eth, const SimEthernetExtras& x, std::uint8_t c0,
                                                   std::uint8_t c1) {
  std::array<std::uint8_t, 24> b{};
  b[0] = c0;
  b[1] = c1;
  std::memcpy(&b[3], eth.mac.data(), 6);
  std::memcpy(&b[9], eth.ip.data(), 4);
  std::memcpy(&b[13], eth.gateway.data(), 4);
  std::memcpy(&b[17], eth.mask.data(), 4);
  common::storeU16Le(&b[21], x.arpWait);
  b[23] = x.arpRetries;
  return b;
}

// `eth` must be an element of d.ports, not a copy, because the hello's port index is the distance
// from the start of that array.
void takeEthernetSettings(Simulator& s, SimDevice& d, SimPort& eth, SimEthernetExtras& x, const std::uint8_t* block) {
  std::memcpy(eth.mac.data(), block + 1, 6);
  std::memcpy(eth.ip.data(), block + 7, 4);
  std::memcpy(eth.gateway.data(), block + 11, 4);
  std::memcpy(eth.mask.data(), block + 15, 4);
  x.arpWait = common::loadU16Le(block + 19);
  x.arpRetries = block[21];
  s.saveState();
  s.requestHello(d, std::size_t(&eth - d.ports.data()));
}

// Reads 28 bytes (command 2, guard 4, block 22) without a length to check, so the caller must make
// sure they are there.
bool takeGuardedEthernetWrite(Simulator& s, SimDevice& d, SimPort& eth, SimEthernetExtras& x, const std::uint8_t* write) {
  if (s.ethernetWriteGuard() && common::loadU32Le(write + 2) != *s.ethernetWriteGuard()) return false;
  takeEthernetSettings(s, d, eth, x, write + 6);
  return true;
}

void restUntilNextSecond(Simulator& s, SimDevice& d) {
  if (d.model) s.restUntil(d, d.model->lastSecond + 1000);
}

// --- line terminal and channel block ---------------------------------------------------------------------------

namespace {

std::uint16_t blockRoute(Simulator&, SimDevice& d, SimPacket&, const Ip4& dst) {
  if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2]) {
    if ((dst[3] & 0x1F) != d.nodeAddr[3]) return 1;
    if ((dst[3] >> 5) == 1) return kCodeProgram;
    return 0;
  }
  std::uint16_t entry = 0;
  return tableRoute(d, dst, entry);
}

}  // namespace

SimDeviceModel blockModel(Simulator& s, std::uint16_t type, std::function<void(Simulator&, SimDevice&)> onRequest) {
  SimDeviceModel m;
  m.type = type;
  // `room` counts two-byte entries, not bytes. Ports of type 2 come before those of type 3,
  // whatever their order in d.ports, and the entry 1, 3 comes last.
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
  m.tick = [&s, onRequest = std::move(onRequest)](SimDevice& d) {
    // Called for its effects, so the result is unused: it moves the second that
    // restUntilNextSecond() counts from, and may end the session before its keep-alive is
    // propagated.
    secondDue(s, d);
    propagateKeepAlive(d, {{1, 3}}, [&](SimPacket&& p) { s.sendToPort(d, std::move(p)); });
    // Every request waiting is answered in this tick, as the board's stack answers each datagram: the ping
    // tool's hello and status polls arrive together.
    while (s.popUserPacket(d)) {
      if (reqPort(d) == 0x2001) reply(s, d, identity(d));
      else if (onRequest) onRequest(s, d);
    }
    restUntilNextSecond(s, d);
  };
  m.route = [&s](SimDevice& d, SimPacket& p, const Ip4& dst) { return blockRoute(s, d, p, dst); };
  m.setup = setupState<SimModelState>(s);
  return m;
}

// --- devices polled on their own ------------------------------------------------------------------------------

SimDeviceModel polledModel(Simulator& s, std::uint16_t type, std::function<void(Simulator&, SimDevice&)> onRequest,
                           std::function<void(Simulator&, SimDevice&)> onSecond,
                           std::function<void(SimDevice&)> setup) {
  SimDeviceModel m;
  m.type = type;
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
  m.tick = [&s, onRequest = std::move(onRequest), onSecond = std::move(onSecond)](SimDevice& d) {
    // The once-a-second step precedes the requests, so answers in this tick show its changes. If
    // setup leaves d.model null, secondDue() stays false and onSecond never runs.
    if (secondDue(s, d) && onSecond) onSecond(s, d);
    // Every request waiting is answered now: a transfer keeps several in flight.
    while (s.popUserPacket(d)) {
      if (reqPort(d) == 0x2001) {
        reply(s, d, identity(d));
      } else if (reqPort(d) == 0x2002) {
        const std::array<std::uint8_t, 4> status{d.stateByte, 0, 0, 0};
        reply(s, d, status);
      } else if (onRequest) {
        onRequest(s, d);
      }
    }
    restUntilNextSecond(s, d);
  };
  m.route = [](SimDevice& d, SimPacket&, const Ip4& dst) -> std::uint16_t {
    if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2] && (dst[3] & 0x1F) == d.nodeAddr[3]) return 0;
    return 1;
  };
  m.setup = std::move(setup);
  return m;
}

std::tm SimDeviceClock(long long offset) {
  const std::time_t now = std::time(nullptr) + offset;
  std::tm t{};
  localtime_r(&now, &t);
  return t;
}

// The weekday in q[3] is skipped, as mktime() works it out. It also normalises dates instead of
// rejecting them: 31 April is taken as 1 May. Only a result of -1 leaves the offset alone.
void SimSetDeviceClock(long long& offset, const std::uint8_t* q) {
  std::tm t{};
  t.tm_year = common::loadU16Be(q) - 1900;
  t.tm_mon = q[2] - 1;
  t.tm_mday = q[4];
  t.tm_hour = q[5];
  t.tm_min = q[6];
  t.tm_sec = q[7];
  t.tm_isdst = -1;
  const std::time_t set = std::mktime(&t);
  if (set != std::time_t(-1)) offset = (long long)set - (long long)std::time(nullptr);
}

// `room` must be at least 1, or room - 1 wraps. Cutting after the conversion, at one byte per
// character, never splits a character, and the last byte stays zero.
void putCp1251Text(std::uint8_t* p, std::size_t room, std::string_view utf8) {
  const std::string t = common::utf8ToCp1251(utf8);
  std::memset(p, 0, room);
  std::memcpy(p, t.data(), std::min(t.size(), room - 1));
}

}  // namespace net::sim
