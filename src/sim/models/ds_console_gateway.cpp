/*
 * Answers the binary frames of an operator's console as a simulated telephone gateway. The service
 * handler at the end builds one gateway object per device on its first request, and handle then
 * sorts frames by their type byte into commands, state queries, hold-queue requests and event
 * questions. No timer runs here: advance brings rings, busy calls and joined pairs up to the given
 * clock, and most branches of handle call it before they report. The single call, the group call,
 * the conference, the hold queue and the last outcome are shared state, so a command changes what
 * the next queries report. An empty result means that the gateway stays silent.
 */
#include "sim/models/ds_console_gateway.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "common/ByteReader.h"
#include "sim/models/ds_network.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

constexpr std::uint16_t kDsConsoleSimPort = 5175;
// The console's questions (low four bits of an event message's first byte), as the console numbers them.
enum SimConsoleQuestion : std::uint8_t { kAskAboutOperator = 0, kAskAboutIncomingCall = 1, kAskAboutMember = 2 };
constexpr std::uint8_t kSimCallKindConference = 6;  // the multi-call kind of a conference's batches
// The group call's kinds: plain, notice and voice.
constexpr std::uint8_t kSimCallKindGroup = 4, kSimCallKindGroupNotice = 5, kSimCallKindGroupVoice = 12;
// The call block's phase byte: set up, connected.
constexpr std::uint8_t kSimCallPhaseSettingUp = 1, kSimCallPhaseConnected = 12;

// The whole word must be decimal: end has to reach the terminating zero, so "12a" fails. A leading
// minus is refused beforehand because strtoull would accept it and wrap the value. The output is
// written even when a later character makes the word fail.
bool dsConsoleWordNumber(const std::string& s, std::uint64_t& out) {
  if (s.empty() || s[0] == '-') return false;
  char* end = nullptr;
  out = std::strtoull(s.c_str(), &end, 10);
  return *end == 0;
}

}  // namespace

// Each byte holds two decimal digits, the high one first, so 00 00 00 00 12 34 gives 1234. A
// nibble above 9 makes the whole number invalid. Leading zeros disappear, which lets callers
// compare numbers as plain integers.
std::optional<std::uint64_t> DsConsoleBcdValue(std::span<const std::uint8_t> bcd) {
  std::uint64_t v = 0;
  for (std::uint8_t b : bcd) {
    const std::uint8_t hi = b >> 4, lo = b & 0x0F;
    if (hi > 9 || lo > 9) return std::nullopt;
    v = v * 100 + hi * 10 + lo;
  }
  return v;
}

// The first word of a line selects the setting, so every line needs at least one word. Unknown
// first words are passed over without an error. A malformed line changes nothing, and it is
// reported only when the caller gives an error list.
void DsConsoleGatewaySim::takeWords(const std::vector<std::vector<std::string>>& words,
                                    std::vector<std::string>* errors) {
  for (const auto& w : words) {
    std::uint64_t n = 0, p = 0, a = 0;
    if (w[0] == "DS_CONSOLE_SILENT") {
      if (w.size() >= 2 && dsConsoleWordNumber(w[1], n)) silent.insert(n);
      else if (errors) errors->push_back("bad DS_CONSOLE_SILENT");
    } else if (w[0] == "DS_CONSOLE_BUSY" || w[0] == "DS_CONSOLE_OUTSIDE_LINE") {
      if (w.size() >= 2 && dsConsoleWordNumber(w[1], n)) (w[0] == "DS_CONSOLE_BUSY" ? busy : outsideLines).insert(n);
      else if (errors) errors->push_back("bad " + w[0]);
    } else if (w[0] == "DS_CONSOLE_RING") {
      std::uint64_t answer = 0;
      // The words are number, period, ring length and an optional answer delay, in seconds. With
      // 60 20 5 the telephone rings in seconds 40 to 59 of each minute and is answered 5 seconds
      // into the ring. The period must be above zero because advance divides by it, and the answer
      // must fall within the ring. A delay of 0 or none leaves the ring unanswered.
      if (w.size() >= 4 && dsConsoleWordNumber(w[1], n) && dsConsoleWordNumber(w[2], p) &&
          dsConsoleWordNumber(w[3], a) && p > 0 && a > 0 && a < p && p < 86400 &&
          (w.size() < 5 || (dsConsoleWordNumber(w[4], answer) && answer < a)))
        rings[n] = {std::uint32_t(p), std::uint32_t(a), std::uint32_t(answer)};
      else if (errors) errors->push_back("bad DS_CONSOLE_RING");
    } else if (w[0] == "DS_CONSOLE_NOACK") {
      // The number is a command code, compared with the first payload byte, so it has to fit in
      // one byte.
      if (w.size() >= 2 && dsConsoleWordNumber(w[1], n) && n < 256) withheld.insert(std::uint8_t(n));
      else if (errors) errors->push_back("bad DS_CONSOLE_NOACK");
    } else if (w[0] == "DS_CONSOLE_NO_CONF") {
      if (w.size() >= 2 && dsConsoleWordNumber(w[1], n)) noConference.insert(n);
      else if (errors) errors->push_back("bad DS_CONSOLE_NO_CONF");
    } else if (w[0] == "DS_CONSOLE_QUEUE_STOP") {
      queueStop = true;
    } else if (w[0] == "DS_CONSOLE_AWAY") {
      // Unlike a ring, the absence may fill the whole period, which keeps the telephone silent all
      // the time.
      if (w.size() >= 4 && dsConsoleWordNumber(w[1], n) && dsConsoleWordNumber(w[2], p) &&
          dsConsoleWordNumber(w[3], a) && p > 0 && a <= p && p < 86400)
        away[n] = {std::uint32_t(p), std::uint32_t(a)};
      else if (errors) errors->push_back("bad DS_CONSOLE_AWAY");
    }
  }
}

namespace {

// The acceptance of a conference batch: sub-code 2, result 0, call id 1, then kind, final flag, count and the
// batch's first number; none for a batch that is cut or announces more members than it carries.
std::optional<std::vector<std::uint8_t>> dsConsoleBatchAnswer(std::span<const std::uint8_t> f, std::size_t len,
                                                              std::vector<std::vector<std::uint8_t>>& batches) {
  const auto pl = f.subspan(12, len);
  // The length of at least 12 is tested first so that the count at byte 11 can be read. Two
  // members need 12 + 2 * 6 = 24 bytes.
  if (pl.size() < 12 || pl[0] != 2 || pl.size() < 12 + 6 * std::size_t(pl[11])) return std::nullopt;
  batches.emplace_back(pl.begin(), pl.end());
  std::vector<std::uint8_t> answer = {2, 0, 1, 0, pl[9], pl[10], pl[11]};
  // Without members six zero bytes take the place of the first number, so the answer is 13 bytes
  // long either way.
  if (pl[11])
    answer.insert(answer.end(), pl.begin() + 12, pl.begin() + 18);
  else
    answer.insert(answer.end(), 6, 0);
  std::vector<std::uint8_t> out(f.begin(), f.begin() + 12);
  out[2] = 0;
  common::storeU16Be(out.data() + 10, std::uint16_t(answer.size()));
  out.insert(out.end(), answer.begin(), answer.end());
  return out;
}

}  // namespace

namespace {

// The inverse of DsConsoleBcdValue: digits are taken from the low end and stored from the last
// byte backwards, so 1234 becomes 00 00 00 00 12 34. Exactly six bytes are written, and digits
// above the twelfth are dropped.
void dsConsoleStoreBcd(std::uint8_t* at, std::uint64_t v) {
  for (int i = 5; i >= 0; --i) {
    const std::uint8_t lo = std::uint8_t(v % 10);
    v /= 10;
    const std::uint8_t hi = std::uint8_t(v % 10);
    v /= 10;
    at[i] = std::uint8_t(hi << 4 | lo);
  }
}

// The request's 12 header bytes are reused, so the reply carries the same telephone number unless
// another is given. The flags are cleared and the type and the big-endian length are set anew. The
// frame must hold a full header, which handle checks before it goes on.
std::vector<std::uint8_t> dsConsoleReply(std::span<const std::uint8_t> f, std::uint8_t type,
                                         const std::vector<std::uint8_t>& payload,
                                         const std::array<std::uint8_t, 6>* number = nullptr) {
  std::vector<std::uint8_t> out(f.begin(), f.begin() + 12);
  out[2] = 0;
  if (number) std::copy(number->begin(), number->end(), out.begin() + 3);
  out[9] = type;
  common::storeU16Be(out.data() + 10, std::uint16_t(payload.size()));
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

// Delays in milliseconds: an ordinary callee answers after 3 s and an outside line after 1 s, a
// busy callee's call ends after 2 s, and a joined pair is dropped after 20 s.
constexpr std::uint32_t kDsConsoleAnswerMs = 3000, kDsConsoleLineAnswerMs = 1000, kDsConsoleBusyMs = 2000,
                        kDsConsoleJoinedMs = 20000;

}  // namespace

// Moves the state to the given clock. The busy call is ended before the rings are looked at, so a
// ring that begins in the same step finds the operator free and is not put in the hold queue.
void DsConsoleGatewaySim::advance(std::uint32_t clockMs) {
  const std::uint64_t op = DsConsoleBcdValue(operatorNumber).value_or(0);
  // A busy callee's call ends after it has been seen ringing a moment.
  if (call && !call->incoming && busy.count(call->peer) && clockMs - call->startMs >= kDsConsoleBusyMs) {
    // The outcome holds the caller, the called number, a code, a detail and the call id. It stays
    // in last after the call is gone, so that eventReport can still tell why it ended.
    last = {op, call->peer, 12, 0x11, call->id};
    call.reset();
  }
  // The rings of the telephones that call the operator: a ring while the operator is in another call waits in
  // the hold queue.
  for (const auto& [number, r] : rings) {
    // The ring lies at the end of the period. As a ring is shorter than its period, no telephone
    // rings at clock 0.
    const std::uint32_t sec = (clockMs / 1000) % r.periodSec;
    const bool on = sec >= r.periodSec - r.ringSec;
    // Work is done only when the ring starts or stops, as seen from the set of ringing numbers.
    // Since time moves only with requests, a ring that lies wholly between two of them leaves no
    // trace.
    if (on == (ringing.count(number) != 0)) continue;
    if (on) {
      ringing.insert(number);
      // The start is the clock at which the ring was noticed, not the second it was due, and the
      // answer delay counts from there.
      DsConsoleSimCall c{number, nextId++, 0, clockMs, true};
      if (!call && !collect) {
        call = c;
        ++serial;
      } else {
        c.waiting = true;
        held.push_back(c);
      }
      continue;
    }
    ringing.erase(number);
    if (call && call->incoming && call->peer == number && !call->answered) {
      // The ring is over, so the call ends: code 10 if its answer delay had passed, otherwise 9.
      // An unanswered call is also kept under its id for the console's later question. A call
      // taken from the queue has its answered flag set, does not come here and so outlives the
      // ring.
      const bool answered = r.answerSec && clockMs - call->startMs >= r.answerSec * 1000;
      if (!answered) unanswered[call->id] = number;
      last = {number, op, std::uint8_t(answered ? 10 : 9), 0, call->id};
      call.reset();
    } else {
      // The caller gives up waiting.
      const std::uint64_t caller = number;
      // Only entries marked as waiting are dropped, because other entries under the same number
      // were put on hold by the operator and do not depend on the ring.
      const auto it = std::find_if(held.begin(), held.end(),
                                   [caller](const DsConsoleSimCall& c) { return c.waiting && c.peer == caller; });
      if (it != held.end()) {
        unanswered[it->id] = number;
        held.erase(it);
      }
    }
  }
  // Joined parties hang up after a while.
  std::erase_if(joined, [&](const DsConsoleJoined& j) { return clockMs - j.sinceMs >= kDsConsoleJoinedMs; });
}

// The phase is worked out from the call's age and not stored. An outgoing call started at 10000 is
// connected from 13000, or from 11000 on an outside line, while a busy callee stays in the set-up
// phase. A group call is connected as soon as one member is on line. The unsigned difference stays
// right when the clock wraps.
std::uint8_t DsConsoleGatewaySim::callPhase(std::uint32_t clockMs) const {
  if (!call) return kSimCallPhaseSettingUp;
  const std::uint32_t age = clockMs - call->startMs;
  if (call->incoming) {
    const auto it = rings.find(call->peer);
    if (call->answered || (it != rings.end() && it->second.answerSec && age >= it->second.answerSec * 1000))
      return kSimCallPhaseConnected;
  } else if (group && group->id == call->id) {
    return groupOnLine(clockMs) ? kSimCallPhaseConnected : kSimCallPhaseSettingUp;
  } else if (!busy.count(call->peer)) {
    if (age >= (call->outsideLine ? kDsConsoleLineAnswerMs : kDsConsoleAnswerMs)) return kSimCallPhaseConnected;
  }
  return kSimCallPhaseSettingUp;
}

// Eight fixed bytes are followed by optional blocks whose order must be kept, as bits in the first
// byte tell which are present: 0x04 for the call, 0x10 for the group's count and 0x40 for
// forwarding. The hold count is present in every report. An idle operator gives 10 bytes, a single
// call without forwarding 8 + 9 + 2 = 19.
std::vector<std::uint8_t> DsConsoleGatewaySim::operatorReport(std::uint32_t clockMs) const {
  std::vector<std::uint8_t> p = {0x23, 0, 0x01, 0, 0, 0, 0, 0};
  common::storeU16Le(p.data() + 6, serial);
  if (collect) {
    collectOperatorBlocks(p, clockMs);
  } else if (call) {
    const std::uint8_t phase = callPhase(clockMs);
    p[0] |= 0x04;
    p[2] |= std::uint8_t(0x04 | (call->incoming ? 0x08 : 0));
    std::uint8_t cb[9] = {phase};
    dsConsoleStoreBcd(cb + 1, call->peer);
    cb[7] = call->id;
    cb[8] = call->kind;
    p.insert(p.end(), cb, cb + 9);
    if (group && group->id == call->id) {
      p[0] |= 0x10;  // the members on line
      std::uint8_t on[2];
      common::storeU16Le(on, std::uint16_t(groupOnLine(clockMs)));
      p.insert(p.end(), on, on + 2);
    }
  }
  std::uint8_t hold[2];
  common::storeU16Le(hold, std::uint16_t(held.size()));
  p.insert(p.end(), hold, hold + 2);
  if (forwardTo) {
    p[0] |= 0x40;
    std::uint8_t w[7] = {};
    dsConsoleStoreBcd(w, *forwardTo);
    w[6] = 2;
    p.insert(p.end(), w, w + 7);
  }
  return p;
}

// Sends a page of the hold queue from the index asked for, at most 10 entries of 8 bytes. With 13
// calls held, index 10 and 10 wanted, it sends 3 and reports 12 as the last index. An index past
// the end gives no entries and comes back unchanged. The caller has checked that the request has 6
// bytes.
std::vector<std::uint8_t> DsConsoleGatewaySim::queueReport(std::span<const std::uint8_t> pl) {
  // [0] the request's sequence byte, [1] the gate's echo, [2..3] the last index sent, [4] count, [5] stop.
  std::vector<std::uint8_t> p(6, 0);
  p[0] = pl[0];
  p[1] = ++queueEcho;
  const std::size_t next = common::loadU16Le(pl.data() + 2);
  // The stop answer leaves the index and the count at zero and carries no entries.
  if (queueStop) {
    p[5] = 1;
    return p;
  }
  const std::size_t wanted = std::min<std::size_t>(pl[4], 10);
  const std::size_t n = next < held.size() ? std::min(wanted, held.size() - next) : 0;
  common::storeU16Le(p.data() + 2, std::uint16_t(n ? next + n - 1 : next));
  p[4] = std::uint8_t(n);
  for (std::size_t i = next; i < next + n; ++i) {
    std::uint8_t e[8] = {};
    dsConsoleStoreBcd(e, held[i].peer);
    e[6] = held[i].incoming ? 1 : 0;
    e[7] = held[i].id;
    p.insert(p.end(), e, e + 8);
  }
  return p;
}

// Carries out one command, chosen by the first payload byte. The withheld codes are tested before
// anything changes, so such a command has no effect besides getting no answer. The number in the
// header tells whom the command is about, and it must be valid BCD.
std::optional<std::vector<std::uint8_t>> DsConsoleGatewaySim::callCommand(std::span<const std::uint8_t> f,
                                                                          std::span<const std::uint8_t> pl,
                                                                          std::uint32_t clockMs) {
  if (pl.size() < 4 || withheld.count(pl[0])) return std::nullopt;
  const auto about = DsConsoleBcdValue(f.subspan(3, 6));
  if (!about) return std::nullopt;
  const std::uint64_t op = DsConsoleBcdValue(operatorNumber).value_or(0);
  switch (pl[0]) {
    case 2: {
      if (pl.size() < 13 || pl[6] != 1 || (pl[4] != 0 && pl[4] != 1 && pl[4] != 8)) return std::nullopt;
      std::copy_n(f.begin() + 3, 6, operatorNumber.begin());
      const auto called = DsConsoleBcdValue(pl.subspan(7, 6));
      if (!called) return std::nullopt;
      std::uint8_t id = 0;
      // A repeated request gets the id of the call already running. Without this check a resend
      // would meet the operator's own call below and go unanswered.
      if (call && !call->incoming && call->peer == *called) {
        id = call->id;  // the same call asked again
      } else {
        advance(clockMs);
        // Tested after advance, because a busy call may just have ended and freed the telephone,
        // or a ring may just have taken it.
        if (call || collect) return std::nullopt;  // the operator's telephone is in another call
        id = nextId++;
        ++serial;
        // An unreachable number is still accepted and given an id, but no call is created. The
        // console learns of the failure by asking for the outcome, which has code 3.
        if (!phones.count(*called) || silent.count(*called)) {
          last = {op, *called, 3, 0, id};  // no route
        } else {
          // The old outcome is cleared so that it is not reported for the new call. The placed
          // entry is collected by the service handler once handle has returned.
          call = DsConsoleSimCall{*called, id, pl[4], clockMs, false, outsideLines.count(*called) != 0};
          last = {};
          placed.emplace_back(DsConsoleBcdValue(operatorNumber).value_or(0), *called);
        }
      }
      std::vector<std::uint8_t> a = {2, 0, id, 0, pl[4], 1, 1};
      a.insert(a.end(), pl.begin() + 7, pl.begin() + 13);
      return dsConsoleReply(f, 0, a);
    }
    case 3:
      // The group is tried first because it also occupies the single call, and both must be
      // cleared together. After it come the conference and the plain call. The command is
      // confirmed even when nothing matched, so a repeated release is answered as well.
      if (groupRelease(*about)) return dsConsoleReply(f, 0, {3, 0, 0, 0});
      if (collectRelease(*about, op)) return dsConsoleReply(f, 0, {3, 0, 0, 0});
      if (call && (*about == op || *about == call->peer)) {
        last = {};
        call.reset();
      }
      return dsConsoleReply(f, 0, {3, 0, 0, 0});
    case 4: {
      if (pl.size() < 11) return std::nullopt;
      std::vector<std::uint8_t> a(11, 0);
      a[0] = 4;
      // Zero puts the operator's call at the end of the hold queue; another value takes a held
      // call back by its number.
      if (pl[4] == 0) {
        if (!call) return std::nullopt;
        a[2] = call->id;
        held.push_back(*call);
        call.reset();
      } else {
        const auto number = DsConsoleBcdValue(pl.subspan(5, 6));
        auto it = std::find_if(held.begin(), held.end(), [&](const DsConsoleSimCall& c) { return number && c.peer == *number; });
        if (it == held.end()) return std::nullopt;
        // The entry is copied before it is erased, since the erase and the following push_back
        // invalidate the iterator.
        DsConsoleSimCall taken = *it;
        held.erase(it);
        if (call) held.push_back(*call);  // the operator's current call waits instead
        call = taken;
        // The start is set back by the longest answer delay, so callPhase finds an outgoing call
        // connected: at clock 50000 the start is 47000 and the age 3000. An incoming call needs
        // its answered flag instead, because its age is compared with the ring's own delay.
        call->startMs = clockMs - kDsConsoleAnswerMs;  // back on line at once
        if (call->incoming) call->answered = true;
        call->waiting = false;
        ++serial;
        a[2] = call->id;
        a[4] = 1;
        std::copy_n(pl.begin() + 5, 6, a.begin() + 5);
      }
      return dsConsoleReply(f, 0, a);
    }
    case 7: {
      // The held call A joined with the operator's party B.
      if (pl.size() < 16) return std::nullopt;
      // A must be in the hold queue, while B only has to be a valid number. If B is the operator's
      // current party, that call is dropped too. The pair then lives in joined until advance
      // removes it.
      const auto a = DsConsoleBcdValue(pl.subspan(4, 6)), b = DsConsoleBcdValue(pl.subspan(10, 6));
      const auto it = std::find_if(held.begin(), held.end(), [&](const DsConsoleSimCall& c) { return a && c.peer == *a; });
      if (!b || it == held.end()) return std::nullopt;
      held.erase(it);
      if (call && call->peer == *b) call.reset();
      joined.push_back({*a, *b, clockMs});
      last = {};
      return dsConsoleReply(f, 0, {7, 0, pl[2], 0});
    }
    case 9: {
      if (pl.size() < 11) return std::nullopt;
      const auto to = DsConsoleBcdValue(pl.subspan(4, 6));
      // The number has to be valid only when forwarding is switched on. When it is switched off
      // its bytes are merely echoed.
      if (pl[10] && !to) return std::nullopt;
      if (pl[10]) forwardTo = *to;
      else forwardTo.reset();
      std::vector<std::uint8_t> a(11, 0);
      a[0] = 9;
      std::copy_n(pl.begin() + 4, 6, a.begin() + 4);
      a[10] = pl[10] ? 1 : 0;
      return dsConsoleReply(f, 0, a);
    }
    case 1:
      return collectMicrophone(f, pl);
    case 5:
      // Completes the conference when the frame has exactly 4 bytes and concerns the operator. It
      // gets no reply in either case.
      if (pl.size() == 4 && *about == op) collectComplete(clockMs);
      return std::nullopt;
    case 8:
      // Digits are taken only for the current call, and only if it goes to an outside line and the
      // header names its party. Their values are not looked at; the call just remembers that some
      // came.
      if (!call || !call->outsideLine || call->peer != *about) return std::nullopt;
      call->digits = true;
      return dsConsoleReply(f, 0, {8, 0, call->id, 0});
    default:
      return std::nullopt;
  }
}

// The low four bits of the request choose the question. The answer is 9 bytes when there is
// nothing to tell; otherwise bit 0x10 and a count of 1 announce one 24-byte record, 33 bytes in
// all. Byte 15 of the request is read here, so the caller must have checked for 16 bytes.
std::vector<std::uint8_t> DsConsoleGatewaySim::eventReport(std::span<const std::uint8_t> pl) const {
  const std::uint8_t kind = pl[0] & 0x0F;
  std::vector<std::uint8_t> p(9, 0);
  p[0] = kind;
  common::storeU16Le(p.data() + 3, 1);
  std::optional<Outcome> o;
  if (kind == kAskAboutOperator && last.code) o = last;
  if (kind == kAskAboutIncomingCall) {
    const auto caller = DsConsoleBcdValue(pl.subspan(8, 6));
    const auto it = unanswered.find(pl[15]);
    // The caller's number must match as well as the id, since a one-byte id comes round again
    // after 256 calls.
    if (caller && it != unanswered.end() && it->second == *caller)
      o = Outcome{*caller, DsConsoleBcdValue(operatorNumber).value_or(0), 9, 0, pl[15]};
  }
  if (kind == kAskAboutMember) {
    std::uint8_t rec[24] = {};
    // The conference is asked before the group, and it fills the record itself, so the answer
    // leaves here without passing through an outcome.
    if (collectMemberQuery(pl, rec)) {
      p[0] |= 0x10;
      common::storeU16Le(p.data() + 1, 1);
      p.insert(p.end(), rec, rec + 24);
      return p;
    }
    // A member of a group call: why it is not connected.
    if (const auto member = DsConsoleBcdValue(pl.subspan(8, 6))) o = groupMemberOutcome(*member);
  }
  if (!o) return p;
  p[0] |= 0x10;
  common::storeU16Le(p.data() + 1, 1);
  // Record layout: 1, the code, the two numbers at bytes 3 and 9, the detail at 15 and the call id
  // at 17. The other bytes stay zero.
  std::uint8_t rec[24] = {1, o->code};
  dsConsoleStoreBcd(rec + 3, o->a);
  dsConsoleStoreBcd(rec + 9, o->b);
  rec[15] = o->detail1;
  rec[17] = o->id;
  p.insert(p.end(), rec, rec + 24);
  return p;
}

namespace {
constexpr std::uint32_t kDsConsoleGroupFirstMs = 1500, kDsConsoleGroupStepMs = 700;

bool dsConsoleGroupKind(std::uint8_t k) {
  return k == kSimCallKindGroup || k == kSimCallKindGroupNotice || k == kSimCallKindGroupVoice;
}
}  // namespace

// The first batch opens the group call and later ones add members to it. A batch holds 1 to 10
// numbers, and one that is not valid BCD is skipped while the rest are taken. The caller has
// checked that the 7 leading bytes are there.
std::optional<std::vector<std::uint8_t>> DsConsoleGatewaySim::groupBatch(std::span<const std::uint8_t> f,
                                                                         std::span<const std::uint8_t> pl,
                                                                         std::uint32_t clockMs) {
  const std::size_t n = pl[6];
  if (n == 0 || n > 10 || pl.size() < 7 + 6 * n) return std::nullopt;
  advance(clockMs);
  if (!group) {
    if (call) return std::nullopt;  // the operator's telephone is in another call
    group = DsConsoleGroupCall{nextId++, pl[4], {}};
    ++serial;
    // The single call gets the group's id. By these equal ids callPhase and operatorReport
    // recognise that the operator's call is the group.
    call = DsConsoleSimCall{0, group->id, pl[4], clockMs};  // no single other party
    last = {};
  }
  for (std::size_t i = 0; i < n; ++i) {
    const auto v = DsConsoleBcdValue(pl.subspan(7 + 6 * i, 6));
    if (!v) continue;
    auto it = std::find_if(group->members.begin(), group->members.end(),
                           [&](const DsConsoleGroupMember& m) { return m.number == *v; });
    // A member called again joins anew; the others one after another.
    const std::uint32_t at = clockMs + std::uint32_t(group->members.size() % 16) * kDsConsoleGroupStepMs;
    if (it == group->members.end()) group->members.push_back({*v, at, false});
    else *it = {*v, clockMs, false};
  }
  std::vector<std::uint8_t> a = {2, 0, group->id, 0, pl[4], pl[5], pl[6]};
  a.insert(a.end(), pl.begin() + 7, pl.begin() + 13);
  return dsConsoleReply(f, 0, a);
}

// Counts by building each member's own report, so the total agrees with what the members'
// telephones answer. The payload starts with 8 bytes, which puts the phase of an appended call
// block at index 8; byte 2 is nonzero only when that block exists.
int DsConsoleGatewaySim::groupOnLine(std::uint32_t clockMs) const {
  if (!group) return 0;
  int n = 0;
  for (const auto& m : group->members) {
    std::vector<std::uint8_t> p(8, 0);
    if (groupMemberReport(m.number, clockMs, p) && p[2] && p[8] == kSimCallPhaseConnected) ++n;
  }
  return n;
}

// Adds the group's part to a payload that already has its 8 leading bytes. False means the number
// is not in the group, and the payload is then untouched. A member that is busy, unreachable or
// released gets just the 3-byte conference block, 11 bytes in all; the others get a call block
// too, 20 bytes.
bool DsConsoleGatewaySim::groupMemberReport(std::uint64_t number, std::uint32_t clockMs,
                                            std::vector<std::uint8_t>& payload) const {
  if (!group) return false;
  const auto it = std::find_if(group->members.begin(), group->members.end(),
                               [&](const DsConsoleGroupMember& m) { return m.number == number; });
  if (it == group->members.end()) return false;
  payload[0] |= 0x08;
  if (!it->released && !busy.count(number) && phones.count(number) && !silent.count(number)) {
    // Called by the operator: engaged, the call coming in; on line once it has answered.
    payload[0] |= 0x04;
    payload[2] = 0x04 | 0x08;
    // A member is called at its own time (the batch's members one after another) and answers a while later.
    const bool answered = clockMs >= it->calledMs && clockMs - it->calledMs >= kDsConsoleGroupFirstMs;
    // The answered test compares the two clocks before subtracting, because a member whose calling
    // time is still ahead would otherwise give a huge unsigned age and seem connected.
    std::uint8_t cb[9] = {answered ? kSimCallPhaseConnected : kSimCallPhaseSettingUp};
    dsConsoleStoreBcd(cb + 1, DsConsoleBcdValue(operatorNumber).value_or(0));
    cb[7] = group->id;
    cb[8] = group->kind;
    payload.insert(payload.end(), cb, cb + 9);
  }
  payload.insert(payload.end(), 3, 0);  // the conference block
  return true;
}

// Releasing the operator ends the group together with the single call that stands for it. A
// released member stays in the list, so its reports show it off line and a later batch can call it
// again. False lets callCommand try the conference and the plain call.
bool DsConsoleGatewaySim::groupRelease(std::uint64_t number) {
  if (!group) return false;
  if (number == DsConsoleBcdValue(operatorNumber).value_or(0)) {
    group.reset();
    call.reset();
    return true;
  }
  for (auto& m : group->members)
    if (m.number == number) {
      m.released = true;
      return true;
    }
  return false;
}

// Gives a reason only for members that cannot be reached; connected, pending and released ones
// have none. Busy is tested first, so it wins for a number that is also silent.
std::optional<DsConsoleGatewaySim::Outcome> DsConsoleGatewaySim::groupMemberOutcome(std::uint64_t number) const {
  if (!group) return std::nullopt;
  for (const auto& m : group->members) {
    if (m.number != number || m.released) continue;
    const std::uint64_t op = DsConsoleBcdValue(operatorNumber).value_or(0);
    if (busy.count(number)) return Outcome{op, number, 12, 0x11, group->id};
    if (!phones.count(number) || silent.count(number)) return Outcome{op, number, 9, 0, group->id};
  }
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> DsConsoleGatewaySim::handle(std::span<const std::uint8_t> f,
                                                                     std::uint32_t clockMs) {
  // Header: 0x28 0xFF, flags, number, type, big-endian length; whole frames are answered.
  if (f.size() < 12 || f[0] != 0x28 || f[1] != 0xFF || f[9] > 3) return std::nullopt;
  const std::size_t len = common::loadU16Be(f.data() + 10);
  // From here on the payload is known to be complete. Bytes after the announced length are
  // ignored.
  if (f.size() < 12 + len) return std::nullopt;
  const auto pl = f.subspan(12, len);
  if (f[9] == 0) {
    // A single call of the operator (13 bytes: kind at 4, count 1 at 6, the number), or a batch of a conference
    // or group call (kind at 9, final flag, count, then the numbers: never 13 bytes).
    if (pl.size() >= 7 && pl[0] == 2 && dsConsoleGroupKind(pl[4]))
      return withheld.count(2) ? std::nullopt : groupBatch(f, pl, clockMs);
    // A conference batch with one member is also 13 bytes long, and its kind at byte 4 keeps it
    // apart from a single call.
    if (pl.size() >= 7 && pl[0] == 2 && !(pl.size() == 13 && pl[6] == 1 && (pl[4] == 0 || pl[4] == 1 || pl[4] == 8))) {
      if (withheld.count(2)) return std::nullopt;
      // The console's conference batches are 7 + 6n bytes long, the DS command window's 12 + 6n.
      if ((pl.size() - 7) % 6 == 0) return collectBatch(f, pl, clockMs);
      // The remainder tells the two layouts apart: 7 + 6n leaves 0 after subtracting 7, while 12 +
      // 6n leaves 5. For two members these are 19 and 24 bytes, and (24 - 7) % 6 = 5 leads here.
      return dsConsoleBatchAnswer(f, len, batches);
    }
    return callCommand(f, pl, clockMs);
  }
  if (f[9] == 3) {
    // Queries (bit 4 clear) are answered; acknowledgements are taken silently.
    if (pl.size() < 16 || (pl[0] & 0x10)) return std::nullopt;
    advance(clockMs);
    return dsConsoleReply(f, 3, eventReport(pl));
  }
  if (f[9] == 2) {
    // Hold-queue requests of the operator's telephone.
    if (pl.size() < 6 || (pl[0] & 0x0F) != 0) return std::nullopt;
    advance(clockMs);
    return dsConsoleReply(f, 2, queueReport(pl));
  }
  if (f[9] != 1 || len < 2) return std::nullopt;
  const auto number = DsConsoleBcdValue(f.subspan(3, 6));
  if (!number || !phones.count(*number) || silent.count(*number)) return std::nullopt;
  if (const auto it = away.find(*number); it != away.end()) {
    // As with rings, the absence is the end of the period: 60 and 10 silence seconds 50 to 59. The
    // test stands before the operator branch, so the operator's telephone can be away too.
    const std::uint32_t sec = (clockMs / 1000) % it->second.periodSec;
    if (sec >= it->second.periodSec - it->second.awaySec) return std::nullopt;
  }
  const std::uint8_t code = f[12];
  const bool isOperator = code == 99 || code == 127;
  if (isOperator) {
    // The number is stored before advance runs, because advance writes it into the outcomes of
    // calls that end in this step.
    std::copy_n(f.begin() + 3, 6, operatorNumber.begin());
    advance(clockMs);
    return dsConsoleReply(f, 1, operatorReport(clockMs));
  }
  advance(clockMs);
  // A telephone is looked for in the conference, the group, the joined pairs and the operator's
  // call, in that order, and the first match decides its report. One found nowhere gets the plain
  // 8 bytes.
  if (collect)
    if (DsConsoleSimMember* m = collect->find(*number)) return dsConsoleReply(f, 1, collectMemberReport(*m, clockMs));
  std::vector<std::uint8_t> payload = {0x03, 0, 0x00, 0, 0, 0, 0, 0};
  if (groupMemberReport(*number, clockMs, payload)) return dsConsoleReply(f, 1, payload);
  const auto j = std::find_if(joined.begin(), joined.end(),
                              [&](const DsConsoleJoined& x) { return x.a == *number || x.b == *number; });
  if (j != joined.end()) {
    // Joined by the operator: engaged with the other party.
    payload[0] |= 0x04;
    payload[2] = 0x04;
    std::uint8_t cb[9] = {12};
    dsConsoleStoreBcd(cb + 1, j->a == *number ? j->b : j->a);
    payload.insert(payload.end(), cb, cb + 9);
  } else if (call && call->peer == *number && !busy.count(*number)) {
    // The other side of the operator's call: engaged, called by the operator or calling it; once the call is
    // answered its handset is lifted and the call connected.
    const bool connected = callPhase(clockMs) == kSimCallPhaseConnected;
    payload[0] |= 0x04;
    // Bit 0x08 marks the called side. It is therefore set here for an outgoing call and in
    // operatorReport for an incoming one.
    payload[2] = std::uint8_t(0x04 | (call->incoming ? 0 : 0x08) | (connected ? 0x01 : 0));
    std::uint8_t cb[9] = {connected ? kSimCallPhaseConnected : kSimCallPhaseSettingUp};
    const std::uint64_t op = DsConsoleBcdValue(operatorNumber).value_or(0);
    dsConsoleStoreBcd(cb + 1, op);
    cb[7] = call->id;
    cb[8] = call->kind;
    payload.insert(payload.end(), cb, cb + 9);
  }
  return dsConsoleReply(f, 1, payload);
}

// ---- conferences -----------------------------------------------------------------------------------------

namespace {
constexpr std::uint32_t kDsConsoleJoinMs = 800;  // a member joins this long after the one before it
}

int DsConsoleSimCollect::connected(std::uint32_t clockMs) const {
  int n = 0;
  for (const auto& m : members) n += joined(m, clockMs);
  return n;
}

// The conference is complete once the final batch has come and no member is still due to join.
// Failed and departed members are not waited for, so a final conference without members is
// complete at once.
bool DsConsoleSimCollect::collected(std::uint32_t clockMs) const {
  if (!final) return false;
  for (const auto& m : members)
    if (!m.fails && !m.left && clockMs < m.joinMs) return false;
  return true;
}

// The pointer refers into the member list and becomes invalid when a member is added, so it must
// not be kept across batches.
DsConsoleSimMember* DsConsoleSimCollect::find(std::uint64_t number) {
  for (auto& m : members)
    if (m.number == number) return &m;
  return nullptr;
}

std::optional<std::vector<std::uint8_t>> DsConsoleGatewaySim::collectBatch(std::span<const std::uint8_t> f,
                                                                           std::span<const std::uint8_t> pl,
                                                                           std::uint32_t clockMs) {
  const std::uint8_t kind = pl[4], n = pl[6];
  // The length must match the count exactly, with no bytes left over.
  if (kind != kSimCallKindConference || pl.size() != 7 + 6 * std::size_t(n)) return std::nullopt;
  if (!collect) {
    if (call) return std::nullopt;  // the operator's telephone is in another call
    std::copy_n(f.begin() + 3, 6, operatorNumber.begin());
    collect = DsConsoleSimCollect{};
    collect->kind = kind;
    collect->id = nextId++;
    collect->startMs = collect->lastJoinMs = clockMs;
    ++serial;
  }
  DsConsoleSimCollect& c = *collect;
  for (std::size_t i = 0; i < n; ++i) {
    const auto number = DsConsoleBcdValue(pl.subspan(7 + 6 * i, 6));
    if (!number) return std::nullopt;
    DsConsoleSimMember* m = c.find(*number);
    // Members already present keep their joining time, so a resent batch gets the same answer
    // without delaying anyone.
    if (m && !m->left) continue;  // the same batch again
    if (!m) {
      c.members.push_back({*number});
      m = &c.members.back();
    }
    m->left = false;
    m->fails = noConference.count(*number) || !phones.count(*number) || silent.count(*number);
    // Members join one after another, 800 ms apart, counted from the later of now and the last
    // planned join. Three sent at 10000 join at 10800, 11600 and 12400; one more sent at 11000
    // joins at 13200. Members that fail take up no slot.
    if (!m->fails) c.lastJoinMs = m->joinMs = std::max(clockMs, c.lastJoinMs) + kDsConsoleJoinMs;
  }
  // The final mark is only set here; a later batch without it does not reopen the conference.
  if (pl[5]) c.final = true;
  std::vector<std::uint8_t> a = {2, 0, c.id, 0, kind, pl[5], n};
  if (n) a.insert(a.end(), pl.begin() + 7, pl.begin() + 13);
  else a.insert(a.end(), 6, 0);
  return dsConsoleReply(f, 0, a);
}

// Replaces the single call's block in the operator's report: 9 bytes with the phase and the first
// member's number, then 5 with the elapsed seconds and the number of members on line. The phase is
// 12 once everyone expected has joined and 2 before that. An empty conference leaves the number
// zero.
void DsConsoleGatewaySim::collectOperatorBlocks(std::vector<std::uint8_t>& p, std::uint32_t clockMs) const {
  const DsConsoleSimCollect& c = *collect;
  p[0] |= 0x04 | 0x08 | 0x10;
  p[2] |= 0x04;
  std::uint8_t cb[9] = {std::uint8_t(c.collected(clockMs) ? 12 : 2)};
  if (!c.members.empty()) dsConsoleStoreBcd(cb + 1, c.members.front().number);
  cb[7] = c.id;
  cb[8] = c.kind;
  p.insert(p.end(), cb, cb + 9);
  std::uint8_t d[5] = {};
  common::storeU16Le(d, std::uint16_t((clockMs - c.startMs) / 1000));
  common::storeU16Le(d + 3, std::uint16_t(c.connected(clockMs)));
  p.insert(p.end(), d, d + 5);
}

// A member that failed or left gets 8 + 3 = 11 bytes without a call block, the others 20. The
// microphone state is in the last byte in both cases.
std::vector<std::uint8_t> DsConsoleGatewaySim::collectMemberReport(const DsConsoleSimMember& m,
                                                                   std::uint32_t clockMs) const {
  const DsConsoleSimCollect& c = *collect;
  std::vector<std::uint8_t> p = {0x0B, 0, 0x00, 0, 0, 0, 0, 0};
  if (!m.fails && !m.left) {
    const bool on = c.joined(m, clockMs);
    p[0] |= 0x04;
    p[2] = std::uint8_t(0x04 | 0x08 | (on ? 0x10 : 0));
    std::uint8_t cb[9] = {std::uint8_t(on ? 12 : 1)};
    dsConsoleStoreBcd(cb + 1, DsConsoleBcdValue(operatorNumber).value_or(0));
    cb[7] = c.id;
    cb[8] = c.kind;
    p.insert(p.end(), cb, cb + 9);
  }
  const std::uint8_t d[3] = {0, 0, std::uint8_t(m.mic ? 0x08 : 0)};
  p.insert(p.end(), d, d + 3);
  return p;
}

std::optional<std::vector<std::uint8_t>> DsConsoleGatewaySim::collectMicrophone(std::span<const std::uint8_t> f,
                                                                                 std::span<const std::uint8_t> pl) {
  if (!collect || pl.size() < 11) return std::nullopt;
  const auto number = DsConsoleBcdValue(pl.subspan(4, 6));
  DsConsoleSimMember* m = number ? collect->find(*number) : nullptr;
  // A member that is still due to join is accepted, so its microphone can be set ahead of time.
  if (!m || m->fails || m->left) return std::nullopt;
  m->mic = pl[10] & 1;
  std::vector<std::uint8_t> a = {1, 0, collect->id, 0};
  a.insert(a.end(), pl.begin() + 4, pl.begin() + 10);
  a.push_back(m->mic ? 1 : 0);
  return dsConsoleReply(f, 0, a);
}

// Marking the missing members as failed makes collected true at once, and it lets
// collectMemberQuery give the console a reason for each of them.
void DsConsoleGatewaySim::collectComplete(std::uint32_t clockMs) {
  if (!collect) return;
  // The members not on line yet are no longer waited for.
  for (auto& m : collect->members)
    if (!collect->joined(m, clockMs)) m.fails = true;
  collect->final = true;
}

// The operator's release ends the whole conference. A member is only marked as gone and stays in
// the list, so a later batch can invite it again. False passes the release on to the plain call.
bool DsConsoleGatewaySim::collectRelease(std::uint64_t about, std::uint64_t op) {
  if (!collect) return false;
  if (about == op) {
    collect.reset();
    last = {};
    return true;
  }
  DsConsoleSimMember* m = collect->find(about);
  if (!m) return false;
  m->left = true;
  return true;
}

// Fills the record only for a member that failed; otherwise the caller goes on to the group. Just
// some of the 24 bytes are written, so the caller must pass the record zeroed.
bool DsConsoleGatewaySim::collectMemberQuery(std::span<const std::uint8_t> pl, std::uint8_t rec[24]) const {
  if (!collect) return false;
  const auto number = DsConsoleBcdValue(pl.subspan(8, 6));
  if (!number) return false;
  const auto it = std::find_if(collect->members.begin(), collect->members.end(),
                               [&](const DsConsoleSimMember& m) { return m.number == *number; });
  if (it == collect->members.end() || !it->fails) return false;
  rec[0] = 1;
  rec[1] = 9;  // no answer in time
  dsConsoleStoreBcd(rec + 3, DsConsoleBcdValue(operatorNumber).value_or(0));
  dsConsoleStoreBcd(rec + 9, *number);
  rec[17] = collect->id;
  return true;
}

// The gateways live in a shared state captured by the handler, which keeps calls and queues from
// one request to the next. The simulator is captured by reference and must outlive the handler.
void RegisterDsConsoleGatewayService(Simulator& s) {
  struct DsConsoleSimState {
    std::map<std::string, DsConsoleGatewaySim> gates;
  };
  auto state = std::make_shared<DsConsoleSimState>();
  auto net = DsSimNetworkOf(s);
  s.registerService(kDsConsoleSimPort, [&s, state, net](SimDevice& d, const SimServiceRequest& req) {
    if (d.dsWords.empty()) return;
    if (!net->find(d.name)) DsSimNetworkTakeReachable(s, *net, d.name);
    auto it = state->gates.find(d.name);
    // The gateway is built on the first request and kept under the device's name, so its set of
    // telephones is the one found at that moment.
    if (it == state->gates.end()) {
      // Every telephone of the nodes the gate's links reach.
      DsConsoleGatewaySim g;
      g.takeWords(d.dsWords);
      std::set<std::string> seen;
      std::vector<std::string> todo{d.name};
      while (!todo.empty()) {
        // The name is copied because pop_back destroys the element.
        const std::string name = todo.back();
        todo.pop_back();
        // Links can lead back to a node already visited; the set of seen names makes the walk end.
        if (!seen.insert(name).second) continue;
        SimDevice* dev = s.findDevice(name);
        if (!dev) continue;
        const auto node = DsSimNodeFromWords(*dev);
        // A silent node is not passed through, so telephones behind it count only if another path
        // leads to them.
        if (!node || node->silent) continue;
        for (const auto& p : node->ports)
          if (!p.peer.empty()) todo.push_back(p.peer);
        // The telephone's number is the six BCD bytes from offset 5 of its entry; one with other
        // nibbles is left out.
        for (const auto& ph : node->phones)
          if (auto v = DsConsoleBcdValue(std::span(ph).subspan(5, 6))) g.phones.insert(*v);
      }
      it = state->gates.emplace(d.name, std::move(g)).first;
    }
    auto r = it->second.handle(req.payload, s.clock());
    // The calls it set up go through the network: its nodes count them in their statistics.
    for (const auto& [from, to] : it->second.placed) net->takeCall(d.name, from, to);
    // Cleared after the hand-over, or the next request would count the same calls again.
    it->second.placed.clear();
    if (r) s.sendServiceReply(d, req, *r);
  });
}

}  // namespace net::sim
