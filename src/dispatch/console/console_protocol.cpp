/*
 * Converts between console commands or gateway reports and their payload bytes, keeping no state
 * between calls. The builders fill fixed positions and leave unused bytes zero. The readers check
 * the length before touching a field and return nothing when a required part is cut off, but
 * accept a shortened list of records or entries. BuildEventAck joins the two sides: it takes a
 * parsed EventReport and answers it through BuildEventMessage.
 */
#include "dispatch/console/console_protocol.h"

#include <algorithm>

#include "common/ByteReader.h"

namespace dispatch::console {

namespace {

// The payload must already be long enough to hold the number from `at` on; nothing is resized
// here.
void putConsoleNumber(ConsolePayload& p, std::size_t at, const phone_number_t& n) {
  std::copy(n.begin(), n.end(), p.begin() + std::ptrdiff_t(at));
}

phone_number_t takeConsoleNumber(const std::uint8_t* p) {
  phone_number_t n{};
  std::copy_n(p, 6, n.begin());
  return n;
}

// Reads 9 bytes, so the caller must have checked that many: phase, six bytes of number, call id,
// kind.
CallBlock takeCallBlock(const std::uint8_t* p) {
  CallBlock b;
  b.phase = p[0];
  b.other = takeConsoleNumber(p + 1);
  b.callId = p[7];
  b.kind = p[8];
  return b;
}

std::size_t callReplyMinSize(std::uint8_t subCode) {
  switch (subCode) {
    case 1: return 11;
    case 2: return 13;
    case 4: return 11;
    case 9: return 11;
    default: return 4;
  }
}

}  // namespace

ConsolePayload BuildStatusRequest(std::uint8_t code) { return {code, 0}; }

ConsolePayload BuildDialNumber(const phone_number_t& called, std::uint8_t options) {
  ConsolePayload p(11, 0);
  p[0] = CALL_OP_DIAL;
  putConsoleNumber(p, 4, called);
  p[10] = options;
  return p;
}

ConsolePayload BuildRelease() { return {CALL_OP_RELEASE, 0, 0, 0}; }

// The length stays 11 without a number; byte 4 tells whether bytes 5 to 10 carry one.
ConsolePayload BuildHold(bool withNumber, const phone_number_t& number) {
  ConsolePayload p(11, 0);
  p[0] = CALL_OP_HOLD;
  p[4] = withNumber ? 1 : 0;
  if (withNumber) putConsoleNumber(p, 5, number);
  return p;
}

ConsolePayload BuildComplete() { return {CALL_OP_COMPLETE, 0, 0, 0}; }

ConsolePayload BuildTransfer(std::int32_t callId, const phone_number_t& a, const phone_number_t& b) {
  ConsolePayload p(16, 0);
  p[0] = CALL_OP_TRANSFER;
  // Only the low eight bits of the call id fit into the payload.
  p[2] = std::uint8_t(callId);
  putConsoleNumber(p, 4, a);
  putConsoleNumber(p, 10, b);
  return p;
}

ConsolePayload BuildForwarding(const phone_number_t& number, bool on) {
  ConsolePayload p(11, 0);
  p[0] = CALL_OP_FORWARD;
  putConsoleNumber(p, 4, number);
  p[10] = on ? 1 : 0;
  return p;
}

// The call type matters only for a single call and the multi kind only for a group call. A group
// request with kMultiVoice becomes 12, while a conference request passes through unchanged.
std::uint8_t MultiCallKind(std::uint8_t requested, std::uint8_t callType, std::uint8_t multiKind) {
  if (callType != 0 && requested == kCallKindSingle) return callType == 1 ? kCallKindNotice : kCallKindVoice;
  if (requested != kCallKindGroup) return requested;
  return multiKind == kMultiVoice ? kCallKindGroupVoice : multiKind == kMultiNotice ? kCallKindGroupNotice : kCallKindGroup;
}

std::vector<ConsolePayload> BuildMultiCall(std::uint8_t kind, const std::vector<phone_number_t>& numbers,
                                           std::uint8_t lastFlagMode) {
  std::vector<ConsolePayload> frames;
  // Numbers after the 255th are dropped, and an empty list gives no frame. With 23 numbers the
  // frames hold 10, 10 and 3, which makes 67, 67 and 25 bytes.
  const std::size_t total = std::min<std::size_t>(numbers.size(), 255);
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min<std::size_t>(10, total - done);
    ConsolePayload p(7 + 6 * n, 0);
    p[0] = CALL_OP_MULTI;
    p[4] = kind;
    p[5] = lastFlagMode == 1 ? std::uint8_t(done + n == total ? 1 : 0) : lastFlagMode;
    p[6] = std::uint8_t(n);
    for (std::size_t i = 0; i < n; ++i) putConsoleNumber(p, 7 + 6 * i, numbers[done + i]);
    frames.push_back(std::move(p));
    done += n;
  }
  return frames;
}

// Digits collect until eight are pending or a comma comes. The first comma of a run waits 2000 ms
// and each further one 1000 ms more, so "12,,3" gives the digits 1 2 with a 3000 ms wait, then 3
// with none. Other characters are skipped.
std::vector<DigitStep> BuildDialDigits(const std::string& digits) {
  std::vector<DigitStep> steps;
  std::vector<std::uint8_t> pending;
  auto flush = [&](int waitMs) {
    DigitStep s;
    s.payload = {CALL_OP_DIGITS, 0, std::uint8_t(pending.size())};
    s.payload.insert(s.payload.end(), pending.begin(), pending.end());
    s.waitMs = waitMs;
    steps.push_back(std::move(s));
    pending.clear();
  };
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const char c = digits[i];
    if (c >= '0' && c <= '9') {
      pending.push_back(std::uint8_t(c - '0'));
      if (pending.size() == 8) flush(2000);
    } else if (c == ',') {
      int wait = 2000;
      while (i + 1 < digits.size() && digits[i + 1] == ',') {
        wait += 1000;
        ++i;
      }
      flush(wait);
    }
  }
  // Runs even with nothing pending, so the list always ends with a step of wait 0; an empty string
  // gives one step without digits.
  flush(0);
  return steps;
}

ConsolePayload BuildEventMessage(const EventMessage& m) {
  ConsolePayload p(16, 0);
  p[0] = m.kind;
  common::storeU16Le(p.data() + 1, m.count);
  common::storeU16Le(p.data() + 3, m.echo1);
  common::storeU16Le(p.data() + 5, m.echo2);
  p[7] = m.callId ? 17 : 1;
  putConsoleNumber(p, 8, m.number);
  p[15] = m.callId;
  return p;
}

std::optional<StatusReport> ParseStatusReport(std::span<const std::uint8_t> p, bool aboutOperator) {
  if (p.size() < 2) return std::nullopt;
  StatusReport r;
  r.F = p[0];
  r.G = p[1];
  if ((r.G & 0x03) || r.G > 15 || !(r.F & 0x01)) return std::nullopt;
  std::size_t at = 2;
  // Blocks have no fixed offsets: each starts where the last one present ended. They must
  // therefore be taken in this order, including bytes that are not used.
  auto take = [&](std::size_t n) -> const std::uint8_t* {
    if (at + n > p.size()) return nullptr;
    const std::uint8_t* q = p.data() + at;
    at += n;
    return q;
  };
  const std::uint8_t* q = take(2);
  if (!q) return std::nullopt;
  r.state = q[0];
  if (r.F & 0x02) {
    if (!(q = take(4))) return std::nullopt;
    r.callSerial = common::loadU16Le(q + 2);
  }
  if (r.F & 0x04) {
    if (!(q = take(9))) return std::nullopt;
    r.call = takeCallBlock(q);
  }
  if (r.F & 0x08) {
    if (!(q = take(3))) return std::nullopt;
    r.conference = std::array<std::uint8_t, 3>{q[0], q[1], q[2]};
  }
  if (r.F & 0x10) {
    if (!(q = take(2))) return std::nullopt;
    r.connected = common::loadU16Le(q);
  }
  if (r.F & 0x20) {
    if (!(q = take(2))) return std::nullopt;
    r.holdQueue = common::loadU16Le(q);
  }
  auto forwarding = [&]() {
    if (!(q = take(7))) return false;
    r.forwardNumber = takeConsoleNumber(q);
    r.forwardState = q[6];
    return true;
  };
  auto initiator = [&]() {
    if (!(q = take(9))) return false;
    r.initiator = takeCallBlock(q);
    return true;
  };
  // The order matters only when both blocks are present. With F = 0xC1 and a report not about the
  // operator, the initiator fills bytes 4 to 12 and the forwarding block bytes 13 to 19.
  const bool both = (r.F & 0x40) && (r.F & 0x80);
  if (both && !aboutOperator) {
    if (!initiator() || !forwarding()) return std::nullopt;
  } else {
    if ((r.F & 0x40) && !forwarding()) return std::nullopt;
    if ((r.F & 0x80) && !initiator()) return std::nullopt;
  }
  return r;
}

std::optional<CallReply> ParseCallReply(std::span<const std::uint8_t> p) {
  // The first test guarantees that p[0] exists before it selects the minimum for the sub-code.
  if (p.size() < 4 || p.size() < callReplyMinSize(p[0])) return std::nullopt;
  CallReply r;
  r.subCode = p[0];
  r.result = p[1];
  r.callId = p[2];
  r.flags = p[3];
  // This is a view, not a copy, so the reply must not be used after the received buffer is gone.
  r.bytes = p;
  return r;
}

std::optional<EventReport> ParseEventReport(std::span<const std::uint8_t> p) {
  if (p.size() < 9) return std::nullopt;
  EventReport r;
  r.head = p[0];
  r.count = common::loadU16Le(p.data() + 1);
  r.echo1 = common::loadU16Le(p.data() + 3);
  r.echo2 = common::loadU16Le(p.data() + 5);
  if (r.head & 0x10) {
    // A count past the payload: the records that are there are read, none beyond it.
    const std::size_t present = std::min<std::size_t>(r.count, (p.size() - 9) / 24);
    for (std::size_t i = 0; i < present; ++i) {
      const std::uint8_t* q = p.data() + 9 + 24 * i;
      ConsoleEventRecord e;
      e.role = q[0];
      e.code = q[1];
      e.a = takeConsoleNumber(q + 3);
      e.b = takeConsoleNumber(q + 9);
      e.detail1 = q[15];
      e.detail2 = q[16];
      e.callId = q[17];
      r.records.push_back(e);
    }
  }
  return r;
}

std::optional<HoldQueueReport> ParseHoldQueueReport(std::span<const std::uint8_t> p) {
  if (p.size() < 6 || (p[0] & 0x0F) != 0) return std::nullopt;
  HoldQueueReport r;
  r.seq = p[0];
  r.echo = p[1];
  r.last = common::loadU16Le(p.data() + 2);
  r.stop = p[5] != 0;
  r.count = p[4];
  // With a count of 5 in a 22-byte payload, (22 - 6) / 8 = 2 entries are read, while r.count stays
  // 5.
  const std::size_t n = std::min<std::size_t>(r.count, (p.size() - 6) / 8);
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t* q = p.data() + 6 + 8 * i;
    r.entries.push_back({takeConsoleNumber(q), q[6], q[7]});
  }
  return r;
}

std::optional<MemberHoldNotice> ParseMemberHoldNotice(std::span<const std::uint8_t> p) {
  // The low four bits are 8 here and 0 for a hold-queue report, so no payload is accepted by both
  // readers. A notice with `valid` false is still returned, and the caller has to test it.
  if (p.size() < 14 || (p[0] & 0x0F) != 8) return std::nullopt;
  MemberHoldNotice r;
  r.onHold = p[4] != 0;
  r.confId = p[6];
  r.operatorNumber = takeConsoleNumber(p.data() + 7);
  r.valid = (p[13] & 1) != 0;
  return r;
}

ConsolePayload BuildEventAck(const EventReport& r, std::uint8_t confId, const phone_number_t& number,
                             std::uint8_t incomingCallId) {
  const std::uint8_t kind = r.head & 0x0F;
  EventMessage m;
  m.kind = std::uint8_t(r.head | 0x10);
  // With records the reported count goes back, even if fewer were read. A head of 0x02 without
  // records while confId is 7 gives head 0x12, count 3, and 7 in byte 15.
  m.count = kind == kEventAboutIncomingCall ? 3 : (r.head & 0x10) ? r.count : std::uint16_t(confId ? 3 : 1);
  m.echo1 = r.echo1;
  m.echo2 = r.echo2;
  m.callId = kind == kEventAboutIncomingCall ? incomingCallId : confId;
  m.number = number;
  ConsolePayload p = BuildEventMessage(m);
  // BuildEventMessage writes 1 here when the call id is 0; an incoming-call report needs 17 in
  // that case too.
  if (kind == kEventAboutIncomingCall) p[7] = 17;
  return p;
}

}  // namespace dispatch::console
