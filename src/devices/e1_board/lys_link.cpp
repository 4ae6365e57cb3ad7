/*
 * Keeps a flag for each outstanding board request and resends the flagged ones on a one-second
 * timer until handleReply clears them or a time-out drops them. Public calls set flags and run a
 * send pass at once; the owner then has to call poll() by the time nextDueIn() gives. A read is
 * complete when four mappers and the settings block have arrived, and its settings are applied
 * only once the identity is known. Status, counters and link state go out through the view, and
 * without a view nothing is sent.
 */
#include "devices/e1_board/lys_link.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "devices/e1_board/lys_mapper_codec.h"

namespace devices::lys {

namespace {
constexpr std::size_t kErrorReply = 64;
constexpr std::size_t kErrorReplyMappers = 66;
const std::uint8_t kA[] = {'a'};
const std::uint8_t kOne[] = {'1'};
const std::uint8_t kStop[] = {0x01};
}  // namespace

// Bytes 4 and 9 carry two flags per stream, one in each half. With p[4] = 0x21, bit 0 sets los[0]
// and bit 5 sets lof[1].
std::optional<LysErrorCounters> decodeErrorReply(std::span<const std::uint8_t> p, Family family) {
  if (p.size() < kErrorReply) return std::nullopt;
  LysErrorCounters c;
  c.state = p[63];
  const bool mappers = family == Family::FourE1 && c.state == kLysErrorsMappers;
  if (mappers && p.size() < kErrorReplyMappers) return std::nullopt;
  for (std::size_t i = 0; i < 4; ++i) {
    c.crc[i] = p[i] & 1;
    c.los[i] = (p[4] >> i) & 1;
    c.lof[i] = (p[4] >> (4 + i)) & 1;
    c.crcFar[i] = p[5 + i] != 0;
    c.multiFrameFar[i] = (p[9] >> i) & 1;
    c.multFrame[i] = (p[9] >> (4 + i)) & 1;
    c.slide[i] = (p[10] >> i) & 1;
    // Three runs of four little-endian words start at 11, 27 and 43; the last ends at 59, where
    // the time bytes begin.
    c.es[i] = common::loadU32Le(&p[11 + 4 * i]);
    c.ses[i] = common::loadU32Le(&p[27 + 4 * i]);
    c.us[i] = common::loadU32Le(&p[43 + 4 * i]);
  }
  c.seconds = p[59];
  c.minutes = p[60];
  c.hours = p[61];
  c.days = p[62];
  if (mappers) {
    c.hasMapperValues = true;
    c.mapper0 = p[64];
    c.mapper1 = p[65];
  }
  return c;
}

// The two mapper bytes depend on hasMapperValues here, while the decoder goes by the state byte
// and the family, so the caller has to set both consistently.
std::vector<std::uint8_t> encodeErrorReply(const LysErrorCounters& c) {
  std::vector<std::uint8_t> p(c.hasMapperValues ? kErrorReplyMappers : kErrorReply, 0);
  for (std::size_t i = 0; i < 4; ++i) {
    p[i] = c.crc[i] ? 1 : 0;
    p[4] = std::uint8_t(p[4] | (c.los[i] << i) | (c.lof[i] << (4 + i)));
    p[5 + i] = c.crcFar[i] ? 1 : 0;
    p[9] = std::uint8_t(p[9] | (c.multiFrameFar[i] << i) | (c.multFrame[i] << (4 + i)));
    p[10] = std::uint8_t(p[10] | (c.slide[i] << i));
    common::storeU32Le(&p[11 + 4 * i], c.es[i]);
    common::storeU32Le(&p[27 + 4 * i], c.ses[i]);
    common::storeU32Le(&p[43 + 4 * i], c.us[i]);
  }
  p[59] = c.seconds;
  p[60] = c.minutes;
  p[61] = c.hours;
  p[62] = c.days;
  p[63] = c.state;
  if (c.hasMapperValues) {
    p[64] = c.mapper0;
    p[65] = c.mapper1;
  }
  return p;
}

std::string observationText(const LysErrorCounters& c) {
  return std::to_string(c.days) + "д " + std::to_string(c.hours) + " : " + std::to_string(c.minutes) + " : " +
         std::to_string(c.seconds) + std::string(10, ' ');
}

std::string esrText(std::uint32_t es, std::uint32_t d) {
  if (d == 0) return {};
  // "5E-03" -> "5E-3": the exponent keeps its sign and loses its leading zeros.
  std::string s = common::formatC("%.0E", double(es) / double(d));
  const auto e = s.find('E');
  if (e == std::string::npos || e + 2 > s.size()) return s;
  // The first e + 2 characters keep the E and its sign. At least one digit is left, so equal es
  // and d give "1E+0".
  std::string digits = s.substr(e + 2);
  while (digits.size() > 1 && digits[0] == '0') digits.erase(0, 1);
  return s.substr(0, e + 2) + digits;
}

std::string checksumText(std::uint32_t value) {
  char b[16];
  std::snprintf(b, sizeof b, "%X", unsigned(value));
  return b;
}

LysLink::LysLink(Family family, Clock clock, Sender sender)
    : m_family(family), m_clock(std::move(clock)), m_sender(std::move(sender)) {
  // No timer callback can be set yet, so the owner learns of this timer from nextDueIn().
  enable(m_timer[3]);  // the no-link check runs from the start
}

// A running timer keeps its due time, so repeated requests do not postpone the next tick.
void LysLink::enable(Timer& t) {
  if (t.enabled) return;
  t.enabled = true;
  t.due = m_clock() + t.interval;
  if (m_timerStarted) m_timerStarted();
}

std::optional<std::uint64_t> LysLink::nextDueIn() const {
  const std::uint64_t now = m_clock();
  std::optional<std::uint64_t> in;
  for (const Timer& t : m_timer) {
    if (!t.enabled) continue;
    const std::uint64_t left = t.due > now ? t.due - now : 0;
    if (!in || left < *in) in = left;
  }
  return in;
}

void LysLink::poll() {
  const std::uint64_t now = m_clock();
  for (std::size_t i = 0; i < m_timer.size(); ++i) {
    Timer& t = m_timer[i];
    // A late poll catches up tick by tick: with due 1000, interval 1000 and now 3500 the handler
    // runs three times and due ends at 4000. The enabled flag is tested on each pass because a
    // handler may switch its own timer off.
    while (t.enabled && now >= t.due) {
      t.due += t.interval;
      switch (i) {
        case 0: Timer1Timer(); break;
        case 1: Timer2Timer(); break;
        case 2: Timer3Timer(); break;
        default: Timer4Timer(); break;
      }
    }
  }
}

std::uint16_t LysLink::variant() const { return m_view ? m_view->variantCode() : 0; }

void LysLink::send(std::uint16_t port, std::span<const std::uint8_t> data) {
  if (m_view && m_sender) m_sender(m_view->boardAddress(), port, data);
}

void LysLink::status(const char* text) {
  if (m_view) m_view->setStatus(text);
}

// The timer is enabled after the pass because Timer1Timer switches it off when it sends nothing.
// The pass also counts as a tick for a read or write already under way.
void LysLink::runSendTimer() {
  Timer1Timer();
  enable(m_timer[0]);
}

bool LysLink::readPending() const {
  for (bool p : m_readPending)
    if (p) return true;
  return m_settingsReadPending;
}

bool LysLink::writePending() const {
  for (bool p : m_writePending)
    if (p) return true;
  return m_settingsWritePending;
}

// Dropping the start request first keeps the send pass from asking for errors again next to the
// stop request.
void LysLink::StopErrorReception() {
  m_timer[1].enabled = false;
  m_errorOn = false;
  m_errorStartPending = false;
  // A hidden editor's board is not listened to: a stop request could never be acknowledged.
  if (!m_view || !m_view->editorShown()) {
    m_errorStopPending = false;
    return;
  }
  m_errorStopPending = true;
  runSendTimer();
}

// Old ticks and a wait left from an earlier read are cleared, so this read gets its full time-out.
void LysLink::StartConfigRead() {
  m_readPending.fill(true);
  m_settingsReadPending = true;
  m_readAwaitsIdentity = false;
  m_readTicks = 0;
  status("Идет чтение конфигурации устройства...");
  runSendTimer();
}

void LysLink::StartConfigWrite() {
  m_writePending.fill(true);
  m_settingsWritePending = true;
  m_writeTicks = 0;
  status("Идет запись конфигурации устройства...");
  runSendTimer();
}

void LysLink::RequestBoardInfo() {
  m_identityPending = true;
  runSendTimer();
}

void LysLink::StartLinkWatch() {
  m_linkAlive = true;
  // The first keep-alive goes out now instead of after ten seconds.
  Timer3Timer();
  enable(m_timer[2]);
  // With m_linkAlive just set, this hides the no-link sign and clears the flag, so a reply has to
  // set it again before the next check.
  Timer4Timer();
  enable(m_timer[3]);
}

void LysLink::StartErrorReception() {
  m_errorOn = true;
  m_errorStartPending = true;
  runSendTimer();
}

void LysLink::RequestErrorReset() {
  m_errorResetPending = true;
  runSendTimer();
}

// No pending flag is set, so the send timer does not repeat the greeting.
void LysLink::SendGreeting() {
  for (int i = 0; i < 3; ++i) send(kPortGreeting, kOne);
}

void LysLink::RequestChecksum() { send(kPortChecksum, kOne); }

// Covers reads and writes only; the identity and error requests stay pending.
void LysLink::ClearPending() {
  m_readPending.fill(false);
  m_writePending.fill(false);
  m_settingsReadPending = m_settingsWritePending = false;
  m_readTicks = m_writeTicks = 0;
  m_readAwaitsIdentity = false;
}

// All four timers go off, including the no-link check started by the constructor; StartLinkWatch
// turns that one on again. Apart from the identity, the model is kept.
void LysLink::EditorClosed() {
  m_timer[2].enabled = false;
  m_timer[3].enabled = false;
  m_timer[1].enabled = false;
  ClearPending();
  m_identityPending = false;
  m_model.identity = {};
  m_errorOn = m_errorStartPending = m_errorStopPending = m_errorResetPending = false;
  m_timer[0].enabled = false;
}

// One pass sends every request still pending, so a lost packet is simply repeated on the next
// tick. Sending clears no flag; replies and time-outs do.
void LysLink::Timer1Timer() {
  bool sent = false;
  // A read whose five parts are in still waits for the identity to apply its settings: its time-out keeps
  // running, so a board that never tells its identity ends the read as one that never answered.
  if ((readPending() || m_readAwaitsIdentity) && ++m_readTicks > kTickLimit) {
    m_readTicks = 0;
    status("Невозожно прочитать конфигурацию с платы");
    m_readPending.fill(false);
    m_settingsReadPending = false;
    m_readAwaitsIdentity = false;
  }
  if (writePending() && ++m_writeTicks > kTickLimit) {
    m_writeTicks = 0;
    status("Невозможно записать конфигурацию в плату");
    m_writePending.fill(false);
    m_settingsWritePending = false;
  }
  for (std::size_t m = 0; m < kMappers; ++m)
    if (m_readPending[m]) {
      send(std::uint16_t(kPortRead + m), kA);
      sent = true;
    }
  if (m_settingsReadPending) {
    send(kPortSettingsRead, kA);
    sent = true;
  }
  for (std::size_t m = 0; m < kMappers; ++m)
    if (m_writePending[m]) {
      // The block is encoded anew on each retry, so it carries the model as it is at that moment.
      const auto p = m_family == Family::FourE1 ? encodeMapper4(m_model.image, m_model.groups, m, variant())
                                                : encodeMapper2(m_model.image, m_model.coding, m);
      send(std::uint16_t(kPortWrite + m), p);
      sent = true;
    }
  if (m_settingsWritePending) {
    EncodeSettings();
    if (m_family == Family::FourE1) send(kPortSettingsWrite, m_model.settings4);
    else send(kPortSettingsWrite, m_model.settings2);
    sent = true;
  }
  if (m_errorResetPending) {
    send(kPortErrorReset, kA);
    sent = true;
  }
  if (m_errorStopPending) {
    send(kPortErrors, kStop);
    sent = true;
  }
  if (m_errorStartPending) {
    enable(m_timer[1]);
    send(kPortErrors, kA);
    sent = true;
  }
  // This request has no tick limit: it repeats until a reply comes or the editor closes. It also
  // keeps the timer running while a finished read waits for the identity.
  if (m_identityPending) {
    if (m_family == Family::FourE1) {
      send(kPortIdentity, kA);
    } else {
      // The 2xE1 request is 32 bytes, an 'a' followed by zeros; the 4xE1 request is the single
      // byte.
      std::array<std::uint8_t, 32> req{};
      req[0] = 'a';
      send(kPortIdentity, req);
    }
    sent = true;
  }
  if (!sent) m_timer[0].enabled = false;
}

// Counts ticks since the last error reply that could be decoded. After the message the count
// restarts, so continued silence shows it again 31 ticks later.
void LysLink::Timer2Timer() {
  if (!m_errorOn) return;
  if (++m_watchdogTicks > kTickLimit) {
    m_watchdogTicks = 0;
    if (m_view) m_view->setErrorStatus("Прием ошибок остановлен из-за длительного отсутствия связи с платой");
  }
}

void LysLink::Timer3Timer() { send(kPortKeepAlive, kA); }

// Reports on the interval just ended and opens the next one. Keep-alive and identity replies set
// the flag again; other replies do not.
void LysLink::Timer4Timer() {
  if (m_view) m_view->setNoLinkShown(!m_linkAlive);
  m_linkAlive = false;
}

void LysLink::EncodeSettings() {
  // The view has to store its controls in the model first, or the block would be built from old
  // values.
  if (m_view) m_view->collectControls();
  if (m_family == Family::FourE1)
    encodeSettings4(m_model.controls, m_model.image, m_model.identity[0], m_model.settings4);
  else
    encodeSettings2(m_model.controls, m_model.image, m_model.settings2);
}

void LysLink::ApplySettings() {
  if (m_family == Family::FourE1)
    applySettings4(m_model.settings4, m_model.identity[0], m_model.controls, m_model.image);
  else
    applySettings2(m_model.settings2, m_model.controls, m_model.image);
  // Comes last so that the view redraws from the decoded controls and image.
  if (m_view) m_view->settingsApplied();
}

// Called after each accepted part and again when the identity arrives; it goes on only when none
// of the five parts is missing.
void LysLink::readDoneCheck() {
  if (readPending()) return;
  // The settings block is read by the identity's rules: wait for it when it has not come yet.
  if (m_identityPending) {
    m_readAwaitsIdentity = true;
    return;
  }
  m_readAwaitsIdentity = false;
  status("Конфигурация прочитана с платы");
  ApplySettings();
  m_readTicks = 0;
}

void LysLink::writeDoneCheck() {
  if (writePending()) return;
  status("Конфигурация записана в плату");
  m_writeTicks = 0;
}

// The port selects the request being answered. Read and write replies count only while their flag
// is set, so a late duplicate cannot overwrite the model or report completion twice.
void LysLink::handleReply(std::uint16_t port, std::span<const std::uint8_t> p) {
  if (port >= kPortWrite && port < kPortWrite + 4) {
    const std::size_t m = port - kPortWrite;
    if (!m_writePending[m] || p.empty()) return;
    // An answer other than 1 leaves the flag set, and the next send pass tries again.
    if (p[0] == 1) m_writePending[m] = false;
    writeDoneCheck();
  } else if (port >= kPortRead && port < kPortRead + 4) {
    const std::size_t m = port - kPortRead;
    if (!m_readPending[m]) return;
    const bool ok = m_family == Family::FourE1
                        ? decodeMapper4(m_model.image, m_model.groups, m, variant(), p)
                        : decodeMapper2(m_model.image, m_model.coding, m, p);
    // A block that does not decode stays pending and is requested again.
    if (!ok) return;
    m_readPending[m] = false;
    readDoneCheck();
  } else if (port == kPortSettingsWrite) {
    if (!m_settingsWritePending || p.empty()) return;
    if (p[0] == 1) m_settingsWritePending = false;
    writeDoneCheck();
  } else if (port == kPortSettingsRead) {
    if (!m_settingsReadPending) return;
    if (m_family == Family::FourE1) {
      if (p.size() < kSettings4) return;
      std::copy_n(p.begin(), kSettings4, m_model.settings4.begin());
    } else {
      if (p.size() < kSettings2) return;
      std::copy_n(p.begin(), kSettings2, m_model.settings2.begin());
    }
    m_settingsReadPending = false;
    readDoneCheck();
  } else if (port == kPortErrors) {
    const auto c = decodeErrorReply(p, m_family);
    if (!c) return;
    m_watchdogTicks = 0;
    // No separate acknowledgement exists for the start request: the first decodable counter reply
    // ends its repeats.
    m_errorStartPending = false;
    if (m_view) {
      m_view->setErrorStatus("Идет прием ошибок...");
      m_view->errorCounters(*c);
    }
    // The restart is sent directly, without a pending flag; the board can ask again in its next
    // reply.
    if (c->state == kLysErrorsRestart) {
      enable(m_timer[1]);
      send(kPortErrors, kA);
    }
  } else if (port == kPortErrorReset) {
    if (p.empty() || p[0] != 1) return;
    m_errorResetPending = false;
    if (m_view) m_view->setErrorStatus("Ошибки сброшены");
  } else if (port == kPortErrorStopped) {
    if (p.empty() || p[0] != 1) return;
    m_errorStopPending = false;
    if (m_view) m_view->setErrorStatus("Прием ошибок остановлен");
  } else if (port == kPortIdentity) {
    if (p.size() < 4) return;
    std::copy_n(p.begin(), 4, m_model.identity.begin());
    // This has to be cleared before readDoneCheck below, which would otherwise go back to waiting.
    // The view's variant set-up also runs before the delayed settings are applied.
    m_identityPending = false;
    m_linkAlive = true;
    if (m_view) m_view->identityReceived();
    if (m_readAwaitsIdentity) readDoneCheck();
  } else if (port == kPortKeepAlive) {
    m_linkAlive = true;
  } else if (port == kPortChecksum) {
    if (p.size() < 4) return;
    // The checksum is read high byte first, unlike the little-endian error counters.
    if (m_view) m_view->checksumReceived(common::loadU32Be(p.data()));
  }
}

}  // namespace devices::lys
