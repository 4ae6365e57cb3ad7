// Simulated line-power feed boards (types 4, 21, 30, 34): status, feed on/off, PC control, telecontrol and
// subscriptions with one notification a second to each subscriber; type 30 also keeps its calibration table,
// set points and regulator record, steps through the calibration states and answers the fast status.
#include <algorithm>
#include <bit>
#include <cstring>
#include <ctime>
#include <vector>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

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

// Zero-filled when a device is set up; the first tick step sets the board's starting values.
struct FeedBoardState : SimModelState {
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
  std::uint8_t settings = 0, latch = 0, events = 0;
  std::array<float, 5> values{};  // positive-wire, negative-wire voltage, load, leakage current, feed voltage
  // type 30's calibration and regulators: the table (0x60 / 0x40), the set points (0x41), the regulator record
  // (0x71 / 0x72), the calibration feedState (0x50) with the warm-up time left, the calibrated channels.
  std::array<std::uint8_t, 30> calTable{};
  std::array<std::uint8_t, 6> calSetPoints{};
  std::array<std::uint8_t, 24> regulator{};
  std::uint8_t calState = 0, calibrated = 0x07;
  std::uint32_t warmUpMs = 0, noise = 1;
};

FeedBoardState& feedState(SimDevice& d) { return modelState<FeedBoardState>(d); }
const FeedBoardState& feedState(const SimDevice& d) { return modelState<FeedBoardState>(d); }

constexpr std::uint8_t kCountdown = 40;       // seconds of notifications a subscription gets
constexpr std::uint8_t kCountdownLow = 21;    // below this the notifications ask for a renewal (flag A bit 0)
constexpr std::size_t kPcControlEntries = 4;  // only the first entries may take PC control
constexpr std::uint8_t kFixedFlagsB = 0x80;   // flag byte B's fixed bit
constexpr std::uint32_t kFeedOffAlarm = 0x10; // type 30: alarm bit 4, the feed is off

void feedStartUp(Simulator& s, SimDevice& d) {
  auto& m = feedState(d);
  m.startedUp = true;
  if (d.type == 30) {
    m.settings = 3;  // voltage-limit choice 3
    // Regulators Kp 0.5, Ti 20 for each loop; the table as a factory calibration left it.
    for (std::size_t k = 0; k < 6; ++k)
      common::storeU32Be(&m.regulator[4 * k], std::bit_cast<std::uint32_t>(k % 2 ? 20.0f : 0.5f));
    common::storeU16Be(&m.calTable[0], 1000);
    common::storeU16Be(&m.calTable[2], 6500);
    common::storeU32Be(&m.calTable[4], std::bit_cast<std::uint32_t>(55.0f));
    common::storeU16Be(&m.calTable[16], 25000);
    common::storeU32Be(&m.calTable[18], std::bit_cast<std::uint32_t>(250.0f));
    common::storeU16Be(&m.calTable[22], 25000);
    common::storeU32Be(&m.calTable[24], std::bit_cast<std::uint32_t>(250.0f));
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
  auto& m = feedState(d);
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

// A ЗГ-77 works in a master/slave pair only in the slots a pair takes (6 and 12 slave, 9 and 15 master);
// in any other slot it stands alone, as a board on its own port does.
bool feedPairSlot(std::uint8_t slot) { return slot == 6 || slot == 9 || slot == 12 || slot == 15; }

std::uint8_t optionsByte(const FeedBoardState& m) {
  return std::uint8_t((m.options & 3) << 4 | (m.regenerators & 7));
}

// Flag byte A without the countdown bit (bit 0).
std::uint8_t flagA(const FeedBoardState& m) {
  return std::uint8_t((m.telecontrol ? 2 : 0) | (m.feedOn ? 0 : 4));
}

std::array<std::uint8_t, 4> feedStatus(const SimDevice& d) {
  const auto& m = feedState(d);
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

int firstHolder(const FeedBoardState& m) {
  for (std::size_t i = 0; i < m.subscribers.size(); ++i)
    if (m.subscribers[i].pcControl) return int(i);
  return -1;
}

// PC control on: taken by the sender's subscriptions among the first entries, when nobody holds it.
void pcControlOn(SimDevice& d) {
  auto& m = feedState(d);
  if (firstHolder(m) >= 0) return;
  for (std::size_t i = 0; i < kPcControlEntries; ++i)
    if (fromSender(m.subscribers[i], d)) m.subscribers[i].pcControl = 1;
  m.telecontrolMark = m.telecontrol;
}

// PC control off for the sender's subscriptions, ending them too when asked; true when the sender had one.
bool pcControlOff(SimDevice& d, bool endSubscription) {
  bool any = false;
  for (auto& e : feedState(d).subscribers) {
    if (!fromSender(e, d)) continue;
    any = true;
    e.pcControl = 0;
    if (endSubscription) e.countdown = 0;
  }
  return any;
}

// Subscribe: the sender's running subscriptions are renewed; without one the first free entry takes it.
void subscribe(SimDevice& d, bool keepData) {
  auto& m = feedState(d);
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
  auto& m = feedState(d);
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
    if (d.type != 4) out.push_back(std::uint8_t(m.slot | (d.type == 21 && feedPairSlot(m.slot) ? 0x80 : 0)));
    notify(s, d, e, out);
  }
  // The state byte: alarm while the feed is off, with the number of times it went off.
  if (!m.feedOn && m.feedOnLastSecond) m.offCount = std::uint8_t((m.offCount + 1) & 0x3F);
  m.feedOnLastSecond = m.feedOn;
  d.stateByte = std::uint8_t((m.feedOn ? 0 : 128) | (m.offCount & 0x3F));
}

void storeFloatBe(std::uint8_t* p, float f) { common::storeU32Be(p, std::bit_cast<std::uint32_t>(f)); }

// An ADC code with a little noise (a few counts either way).
std::uint16_t feed30Code(FeedBoardState& m, std::uint16_t base) {
  m.noise = m.noise * 1103515245u + 12345u;
  return std::uint16_t(base + (m.noise >> 16) % 9 - 4);
}

// Type 30's 76-byte status record: the values, the alarm word, the settings word, the mode (2 while
// calibrating, else 3), the ringing latch and the alarm class (the state byte), the chart values, the PWM
// value, the calibrated channels and the maximum feed voltage; the ADC codes while the board calibrates. The
// status and the fast status carry the same record.
void feed30Record(SimDevice& d, std::uint8_t* r) {
  auto& m = feedState(d);
  const bool calibrating = m.calState >= 1 && m.calState <= 11;
  for (std::size_t k = 0; k < m.values.size(); ++k) storeFloatBe(&r[20 + 4 * k], m.values[k]);
  common::storeU32Be(&r[44], m.alarmWord);
  r[48] = m.settings;
  storeFloatBe(&r[8], m.values[2]);
  storeFloatBe(&r[16], m.values[4]);
  storeFloatBe(&r[40], m.alarmWord & kFeedOffAlarm ? 0.0f : 1200.0f);
  r[49] = m.calibrated;
  storeFloatBe(&r[70], 650.0f);
  if (calibrating) {
    common::storeU16Be(&r[50], feed30Code(m, 25000));
    common::storeU16Be(&r[52], feed30Code(m, 24800));
    common::storeU16Be(&r[66], feed30Code(m, m.calState == 5 ? 6500 : 1000));
  }
  common::storeU16Be(&r[68], calibrating ? 2 : 3);
  r[74] = m.latch;
  r[75] = d.stateByte;
}

// Type 30's calibration and regulator operations on its family port.
void feed30Service(Simulator& s, SimDevice& d, std::uint8_t op) {
  auto& m = feedState(d);
  const std::uint8_t* pl = reqPayload(d);
  const std::size_t n = reqLen(d);
  switch (op) {
    case 0x40: {
      if (n < 34) return;
      std::memcpy(m.calTable.data(), pl + 4, m.calTable.size());
      const std::uint8_t point = pl[2];
      if (point == 1) m.calibrated |= 1;
      if (point == 2) m.calibrated |= 2;
      if (point == 4) m.calibrated |= 4;
      const std::array<std::uint8_t, 2> ack{0, 0x40};
      reply(s, d, ack);
      break;
    }
    case 0x41: {
      if (n < 10) return;
      std::memcpy(m.calSetPoints.data(), pl + 4, m.calSetPoints.size());
      const std::array<std::uint8_t, 2> ack{0, 0x41};
      reply(s, d, ack);
      break;
    }
    case 0x50: {
      const std::uint8_t step = pl[2];
      if (step == 1) {
        if (m.calState != 1) m.warmUpMs = 3000;
        m.calState = 1;
      } else {
        m.calState = step;
        m.warmUpMs = 0;
      }
      std::array<std::uint8_t, 8> b{0, 0x50, m.calState};
      common::storeU32Be(&b[4], m.warmUpMs);
      reply(s, d, b);
      break;
    }
    case 0x60: {
      std::array<std::uint8_t, 32> b{0, 0x60};
      std::memcpy(&b[2], m.calTable.data(), m.calTable.size());
      reply(s, d, b);
      break;
    }
    case 0x70: {
      std::array<std::uint8_t, 78> b{0, 0x70};
      feed30Record(d, &b[2]);
      reply(s, d, b);
      break;
    }
    case 0x71: {
      std::array<std::uint8_t, 26> b{0, 0x71};
      std::memcpy(&b[2], m.regulator.data(), m.regulator.size());
      reply(s, d, b);
      break;
    }
    case 0x72:
      if (n >= 26) std::memcpy(m.regulator.data(), pl + 2, m.regulator.size());
      break;
    default:
      break;
  }
}

// Type 30, once a second: 80-byte notifications, then the alarm word's change moves the event counter.
void feed30Second(Simulator& s, SimDevice& d) {
  auto& m = feedState(d);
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
    feed30Record(d, &b[4]);
    notify(s, d, e, b);
  }
  if (m.warmUpMs) m.warmUpMs = m.warmUpMs > 1000 ? m.warmUpMs - 1000 : 0;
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
  const auto& m = feedState(d);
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
  auto& m = feedState(d);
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
  auto& m = feedState(d);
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
    case 0x40:
    case 0x41:
    case 0x50:
    case 0x60:
    case 0x70:
    case 0x71:
    case 0x72:
      if (type30) feed30Service(s, d, op);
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
  if (!feedState(d).startedUp) feedStartUp(s, d);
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

}  // namespace

void RegisterFeedBoardModels(Simulator& s) {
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
    m.setup = setupState<FeedBoardState>(s);
    s.registerModel(m);
  }
}

}  // namespace net::sim
