// The messages between the operator console and its gateway inside the console frame (UDP 5175): the payload
// builders of every console command and the readers of every gateway report. Numbers in payloads are 6-byte
// packed BCD; multi-byte fields are little-endian.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::console {

using engine::phone_number_t;
using ConsolePayload = std::vector<std::uint8_t>;

enum ConsoleMsgType : std::uint8_t { DSC_CALL = 0, DSC_STATUS = 1, DSC_QUEUE = 2, DSC_EVENT = 3 };
enum CallOp : std::uint8_t {
  CALL_OP_DIAL = 1, CALL_OP_MULTI = 2, CALL_OP_RELEASE = 3, CALL_OP_HOLD = 4, CALL_OP_COMPLETE = 5,
  CALL_OP_TRANSFER = 7, CALL_OP_DIGITS = 8, CALL_OP_FORWARD = 9
};
enum StatusRequestCode : std::uint8_t {
  kStatusIdle = 1, kStatusIdleMarked = 5, kStatusMember = 13, kStatusMemberInConf = 141, kStatusOperator = 99,
  kStatusOperatorInCall = 127
};
// PhoneState bits.
inline constexpr std::uint8_t kPhoneOffHook = 0x01, kPhoneEngaged = 0x04, kPhoneIncoming = 0x08,
                              kPhoneInConference = 0x10;

// ---- builders ------------------------------------------------------------------------------------------

ConsolePayload BuildStatusRequest(std::uint8_t code);
ConsolePayload BuildDialNumber(const phone_number_t& called, std::uint8_t options);
ConsolePayload BuildRelease();
ConsolePayload BuildHold(bool withNumber, const phone_number_t& number);
ConsolePayload BuildComplete();
ConsolePayload BuildTransfer(std::int32_t callId, const phone_number_t& a, const phone_number_t& b);
ConsolePayload BuildForwarding(const phone_number_t& number, bool on);
// One multi-call frame per ten numbers; byte 5 is 1 on the last frame and 0 before it with lastFlagMode 1,
// else lastFlagMode in every frame.
std::vector<ConsolePayload> BuildMultiCall(std::uint8_t kind, const std::vector<phone_number_t>& numbers,
                                           std::uint8_t lastFlagMode);
// The effective kind byte of a multi-call from the operator's call type and the group's multi kind.
std::uint8_t MultiCallKind(std::uint8_t requested, std::uint8_t callType, std::uint8_t multiKind);

// The digit string of an external subscriber cut into frames: each step sends its digits (possibly none), then
// waits the given milliseconds (0 after the last).
struct DigitStep {
  ConsolePayload payload;
  int waitMs = 0;
};
std::vector<DigitStep> BuildDialDigits(const std::string& digits);

// The 16-byte event query or acknowledgement.
struct EventMessage {
  std::uint8_t kind = 0;       // byte 0
  std::uint16_t count = 0;     // bytes 1..2
  std::uint16_t echo1 = 0, echo2 = 0;
  std::uint8_t callId = 0;     // byte 15 (with 17 in byte 7); 0: byte 7 is 1
  phone_number_t number{};
};
ConsolePayload BuildEventMessage(const EventMessage& m);

// ---- readers -------------------------------------------------------------------------------------------

// The call block's phase byte: the one-way notice or voice call through, the call connected; any other value
// while the call is set up.
enum : std::uint8_t { kCallPhaseConnecting = 10, kCallPhaseConnected = 12 };

// Kind bytes of a multi-call, also carried back in the call block of a status report.
enum : std::uint8_t {
  kCallKindSingle = 0,
  kCallKindNotice = 1,      // the operator's notice call
  kCallKindGroup = 4,
  kCallKindGroupNotice = 5,
  kCallKindConference = 6,
  kCallKindVoice = 8,       // the operator's voice call
  kCallKindGroupVoice = 12,
};
// A group call's kinds: the plain group call, its voice and its notice forms.
inline bool GroupCallKind(std::uint8_t k) {
  return k == kCallKindGroup || k == kCallKindGroupVoice || k == kCallKindGroupNotice;
}

// The kind of group the operator calls (multiKind).
enum ConsoleMultiKind : std::uint8_t { kMultiPlain = 0, kMultiVoice = 2, kMultiNotice = 3 };

struct CallBlock {
  std::uint8_t phase = 0;
  phone_number_t other{};
  std::uint8_t callId = 0;
  std::uint8_t kind = 0;  // call kind
};

// The forwarding block's state byte: 2 while forwarding is on at the gateway.
inline constexpr std::uint8_t kForwardingOnAtGateway = 2;

struct StatusReport {
  std::uint8_t F = 0, G = 0;
  std::uint8_t state = 0;
  std::uint16_t callSerial = 0;
  std::optional<CallBlock> call;
  std::optional<std::array<std::uint8_t, 3>> conference;
  std::optional<std::uint16_t> connected;
  std::optional<std::uint16_t> holdQueue;
  std::optional<phone_number_t> forwardNumber;
  std::uint8_t forwardState = 0;
  std::optional<CallBlock> initiator;
};
// Nothing when a block whose bit is set runs past the payload, or when G/F say the report is to be ignored
// (G bit 0 or 1, G above 15, F bit 0 clear). With F bits 6 and 7 both set, a report about the operator
// (`aboutOperator`) holds the forwarding block first, any other the initiator block.
std::optional<StatusReport> ParseStatusReport(std::span<const std::uint8_t> p, bool aboutOperator);

struct CallReply {
  std::uint8_t subCode = 0, result = 0, callId = 0, flags = 0;
  std::span<const std::uint8_t> bytes;  // the whole payload
};
// Nothing when shorter than the sub-code's fields.
std::optional<CallReply> ParseCallReply(std::span<const std::uint8_t> p);

struct ConsoleEventRecord {
  std::uint8_t role = 0, code = 0;
  phone_number_t a{}, b{};
  std::uint8_t detail1 = 0, detail2 = 0, callId = 0;
};
// What an event report is about (the low four bits of its head): the operator's telephone, an incoming call, a
// member of a conference or group call.
enum EventReportKind : std::uint8_t { kEventAboutOperator = 0, kEventAboutIncomingCall = 1, kEventAboutMember = 2 };
struct EventReport {
  std::uint8_t head = 0;
  std::uint16_t count = 0, echo1 = 0, echo2 = 0;
  std::vector<ConsoleEventRecord> records;
};
// Nothing when the header is cut; of the counted records only those inside the payload are read (`count`
// keeps the reported value for the acknowledgement).
std::optional<EventReport> ParseEventReport(std::span<const std::uint8_t> p);

struct HoldQueueEntry {
  phone_number_t number{};
  std::uint8_t flags = 0, callId = 0;
};
struct HoldQueueReport {
  std::uint8_t seq = 0, echo = 0;
  std::uint16_t last = 0;
  std::uint8_t count = 0;  // as reported; `entries` holds those inside the payload
  bool stop = false;
  std::vector<HoldQueueEntry> entries;
};
struct MemberHoldNotice {
  bool onHold = false;
  std::uint8_t confId = 0;
  phone_number_t operatorNumber{};
  bool valid = false;  // byte 13 bit 0
};
// A hold-queue report (low four bits of byte 0 are 0) or nothing when its head is cut; of the counted entries
// only those inside the payload are read.
std::optional<HoldQueueReport> ParseHoldQueueReport(std::span<const std::uint8_t> p);
// A member hold notice (low four bits of byte 0 are 8) or nothing.
std::optional<MemberHoldNotice> ParseMemberHoldNotice(std::span<const std::uint8_t> p);

// The acknowledgement of an event report: its head with bit 4, its record count (without records 3 while a
// conference or group call `confId` runs, else 1; 3 for kind 1), its two echo words; byte 7 is 17 with the call
// id in byte 15 for kind 1 (`incomingCallId`, the first waiting incoming call) and while `confId` runs, else 1;
// `number` is the operator's for kind 0, the first waiting incoming call's for kind 1, the member's for kind 2.
ConsolePayload BuildEventAck(const EventReport& r, std::uint8_t confId, const phone_number_t& number,
                             std::uint8_t incomingCallId);

}  // namespace dispatch::console
