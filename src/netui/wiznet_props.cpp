// The Ethernet interface settings exchange.
#include "netui/wiznet_props.h"

#include <algorithm>
#include <cstdio>
#include <iterator>

#include "common/ByteReader.h"

namespace netui {

namespace {

// Reads and writes a device's Ethernet settings block as a state machine that owns no socket and
// no clock. Typed texts pass through WiznetParse and EncodeWiznetBlock into the block to write;
// DecodeWiznetBlock and WiznetShow go the other way. The owner calls start() or write(), then
// tick() at each timer step and reply() for each datagram, and carries out the Step it gets back.
// A write is followed by a read-back, whose block is compared with the one sent.
constexpr std::uint32_t kReadTries = 30;
// Ten ticks of 100 ms make one second per try, so 30 unanswered requests end the read after about
// 30 s.
constexpr std::uint32_t kTicksPerTry = 10;
constexpr std::uint32_t kWriteSends = 6;
// The two echoed command bytes and the block, 24 bytes in all.
constexpr std::size_t kReplySize = 2 + kWiznetBlockSize;
constexpr std::uint16_t kSiteControllerPort = 0x2C05;

std::string wiznetIp4(const net::Ip4& a) {
  char b[20];
  std::snprintf(b, sizeof b, "%d.%d.%d.%d", a[0], a[1], a[2], a[3]);
  return b;
}

// Reserved byte 0 is no setting: a write is confirmed when the device reports the rest as written.
bool sameSettings(const WiznetBlock& a, const WiznetBlock& b) { return std::equal(a.begin() + 1, a.end(), b.begin() + 1); }

}  // namespace

WiznetSettings DecodeWiznetBlock(const WiznetBlock& b) {
  WiznetSettings s;
  std::copy(b.begin() + 1, b.begin() + 7, s.mac.begin());
  std::copy(b.begin() + 7, b.begin() + 11, s.ip.begin());
  std::copy(b.begin() + 11, b.begin() + 15, s.gateway.begin());
  std::copy(b.begin() + 15, b.begin() + 19, s.mask.begin());
  s.arpWait = common::loadU16Le(b.data() + 19);
  s.arpRetries = b[21];
  return s;
}

WiznetBlock EncodeWiznetBlock(const WiznetSettings& s) {
  WiznetBlock b{};
  b[0] = 0;
  std::copy(s.mac.begin(), s.mac.end(), b.begin() + 1);
  std::copy(s.ip.begin(), s.ip.end(), b.begin() + 7);
  std::copy(s.gateway.begin(), s.gateway.end(), b.begin() + 11);
  std::copy(s.mask.begin(), s.mask.end(), b.begin() + 15);
  common::storeU16Le(b.data() + 19, s.arpWait);
  b[21] = s.arpRetries;
  return b;
}

WiznetTexts WiznetShow(const WiznetSettings& s) {
  WiznetTexts t;
  char m[20];
  std::snprintf(m, sizeof m, "%02X:%02X:%02X:%02X:%02X:%02X", s.mac[0], s.mac[1], s.mac[2], s.mac[3], s.mac[4],
                s.mac[5]);
  t.mac = m;
  t.ip = wiznetIp4(s.ip);
  t.gateway = wiznetIp4(s.gateway);
  t.mask = wiznetIp4(s.mask);
  // The division drops the fraction: 2005 units show as 200 ms, and parsing that text again gives
  // 2000.
  t.arpWaitMs = std::to_string(s.arpWait / 10);
  t.arpRetries = std::to_string(s.arpRetries);
  return t;
}

// Stops at the first bad field. The results are gathered in locals and copied at the end, so a
// refusal leaves `out` untouched.
FieldError WiznetParse(const WiznetTexts& t, WiznetSettings& out) {
  LocalDeviceSettings a;
  if (!ScanMacText(t.mac, a.mac)) return FieldError::Mac;
  if (!ScanIp4Text(t.ip, a.ip)) return FieldError::Ip;
  if (!ScanIp4Text(t.gateway, a.gateway)) return FieldError::Gateway;
  if (!ScanIp4Text(t.mask, a.mask)) return FieldError::Mask;
  int wait = 0, retries = 0;
  if (!ScanIntText(t.arpWaitMs, wait)) return FieldError::ArpWait;
  // 6553 ms is the largest whole value whose tenfold, 65530, fits the 16-bit field; 6554 would
  // wrap round to 4.
  if (wait < 1 || wait > 6553) return FieldError::ArpWaitRange;
  if (!ScanIntText(t.arpRetries, retries)) return FieldError::ArpRetries;
  if (retries < 1 || retries > 255) return FieldError::ArpRetriesRange;
  out.mac = a.mac;
  out.ip = a.ip;
  out.gateway = a.gateway;
  out.mask = a.mask;
  out.arpWait = std::uint16_t(wait * 10);
  out.arpRetries = std::uint8_t(retries);
  return FieldError::None;
}

WiznetTarget SiteControllerWiznetTarget() { return {kSiteControllerPort, kSiteControllerPort, {'q', 0}, {'r', 0}}; }
WiznetTarget InterfaceBoardWiznetTarget() { return {0x2220, 0x2221, {0, 0}, {0, 0}}; }

WiznetExchange::WiznetExchange(WiznetTarget target, std::optional<std::uint32_t> writeGuard)
    : m_t(target), m_guard(writeGuard) {}

std::vector<std::uint8_t> WiznetExchange::readRequest() const {
  return {m_t.readCommand[0], m_t.readCommand[1]};
}

// Two command bytes, the guard at 2..5 (LE) and the block from 6, 28 bytes in all. An unset guard
// would go out as 0, but write() refuses to start without one.
std::vector<std::uint8_t> WiznetExchange::writeRequest() const {
  std::vector<std::uint8_t> r(6 + kWiznetBlockSize, 0);
  r[0] = m_t.writeCommand[0];
  r[1] = m_t.writeCommand[1];
  common::storeU32Le(r.data() + 2, m_guard.value_or(0));
  std::copy(m_written.begin(), m_written.end(), r.begin() + 6);
  return r;
}

// Restarts both counters, so a read-back gets its full number of tries after the writes. The state
// is left to the caller, since start() and tick() go on to different ones.
WiznetExchange::Step WiznetExchange::sendRead(const char* status) {
  Step s;
  s.status = status;
  s.send.push_back({m_t.readPort, readRequest()});
  m_retries = 0;
  m_ticks = 0;
  return s;
}

WiznetExchange::Step WiznetExchange::start() {
  m_state = State::ReadToSend;
  m_timerOn = true;
  Step s = sendRead(kWiznetReading);
  m_state = State::Reading;
  return s;
}

WiznetExchange::Step WiznetExchange::tick() {
  Step s;
  if (!m_timerOn) return s;
  switch (m_state) {
    case State::Reading:
    case State::Verifying:
      if (++m_ticks < kTicksPerTry) break;
      ++m_retries;
      m_ticks = 0;
      if (m_retries < kReadTries) {
        s.send.push_back({m_t.readPort, readRequest()});
      } else {
        m_timerOn = false;
        s.timerOff = true;
        s.status = kWiznetNoAnswer;
        s.noAnswerBox = true;
        // Has to look at the state before it becomes Idle: a read-back without an answer also ends
        // the write, a plain read does not.
        if (m_state == State::Verifying) s.writeDone = true;
        m_state = State::Idle;
      }
      break;
    case State::WriteToSend:
      s.status = kWiznetWriting;
      s.send.push_back({m_t.writePort, writeRequest()});
      m_retries = 0;
      m_ticks = 0;
      m_state = State::Writing;
      break;
    case State::Writing:
      // Here m_retries counts ticks since the first write: ticks 1 to 5 send five more, and the
      // sixth turns to the read-back. The writes leave 100 ms apart without waiting for an answer.
      if (++m_retries < kWriteSends) {
        s.send.push_back({m_t.writePort, writeRequest()});
      } else {
        // Six writes went out; the block is read back to see whether the device took it.
        s = sendRead(kWiznetVerifying);
        m_state = State::Verifying;
      }
      break;
    default:
      break;
  }
  return s;
}

WiznetExchange::Step WiznetExchange::reply(std::uint16_t port, std::span<const std::uint8_t> data) {
  Step s;
  // Several requests may be answered late; once one reply is taken the timer is off, so the rest
  // are dropped here.
  if (!m_timerOn || port != m_t.readPort || data.size() < kReplySize) return s;
  if (m_state != State::ReadToSend && m_state != State::Reading && m_state != State::Verifying) return s;
  if (data[0] != m_t.readCommand[0] || data[1] != m_t.readCommand[1]) return s;
  const bool verifying = m_state == State::Verifying;
  // Bytes after the 24th are ignored.
  std::copy(data.begin() + 2, data.begin() + kReplySize, m_block.begin());
  m_state = State::Received;
  m_timerOn = false;
  s.timerOff = true;
  s.showBlock = true;
  if (verifying) {
    s.writeDone = true;
    s.status = sameSettings(m_block, m_written) ? kWiznetWritten : kWiznetNotConfirmed;
  } else {
    s.status = kWiznetReceived;
  }
  return s;
}

bool WiznetExchange::write(const WiznetSettings& settings, Step& out) {
  out = Step{};
  if (!m_guard) return false;
  m_written = EncodeWiznetBlock(settings);
  // tick() acts only with the timer on and sends the first write only in this state, so both are
  // set before the call. A read in progress is replaced.
  m_state = State::WriteToSend;
  m_timerOn = true;
  out = tick();  // the handler runs at once: the first write leaves now
  return true;
}

}  // namespace netui
