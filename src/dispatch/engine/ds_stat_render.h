// The statistics a DS node holds, as text: the code tables of call events, connection errors, channel states,
// messages and channel events, the listings of the packet statistics window (message counters per port,
// channel counters, call history, trace, route table) and the texts of the telephone-set statistics. Plain code
// over a node; lines are UTF-8 and are appended, never cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "dispatch/engine/ds_node.h"

namespace dispatch::engine {

inline constexpr std::uint16_t kDsHistory24From = 0x0305;  // 24-byte history records, listed last slot first
inline constexpr std::uint16_t kDsHistoryTimeFrom = 0x030E;  // history records carry their time
inline constexpr std::size_t kDsTraceFixed = 14;            // trace record bytes before its two numbers

using DsLines = std::vector<std::string>;

// ---- code tables ----
// Call event text of `code` with arguments a0..a2, appended to `line`.
void DsCallEventText(std::uint8_t code, const std::uint8_t a[3], std::string& line);
// Stage and reason text of a connection error byte (low nibble stage, high nibble reason).
std::string DsErrorStageText(std::uint8_t err);
std::string DsErrorReasonText(std::uint8_t err);
// The channel state name (0..12), empty past the table.
std::string DsChannelStateName(std::uint8_t state);
// The name of DS message `id`, empty for an id past the table.
std::string DsMessageIdName(std::uint8_t id);
void DsTraceMessageText(std::uint8_t id, const std::uint8_t a[4], std::string& line);
void DsTraceChannelText(std::uint8_t event, const std::uint8_t a[3], std::string& line);
// "   %s  %-5s    req:%-5u     ack:%-5u     err:%-5u" of one (req, ack, err) triple.
void DsPcktPrintCounters(DsLines& out, const char* prefix, const char* name, const std::uint8_t* triple);
// Local time "%d.%m.%Y %H:%M:%S".
std::string DsStatTimeText(std::uint32_t seconds);

// ---- listings ----
// The view of the packet statistics window: the channels view (mode 2), the history view (modes 3 to 7) and
// the mode, which picks the trace (5, 6, 7) or the call history (the others) in the history view.
struct DsStatView {
  bool channels = false, history = false;
  int mode = 0;
};
// The trace records to list: `size` bytes each (shorter than a record's fixed part: nothing is listed), their
// numbers of `digits` digits in (digits + 1) / 2 bytes each.
struct DsTraceRecords {
  std::span<const std::uint8_t> bytes;
  std::size_t count = 0, size = 0;
  int digits = kDsDigitsDefault;
};
void DsStatRender(DsLines& out, const DsStatView& view, const DsNode& node, int digits);
// The trace listing alone (the node's own records or a log file's).
void DsTraceRender(DsLines& out, const DsTraceRecords& records);
void DsHistoryRender(DsLines& out, const DsNode& node);
// The route table listing of a node; `codeLen` is the digit count of control codes.
void DsRouteTableList(DsLines& out, const DsNode& node, int codeLen);

// ---- telephone-set statistics ----
inline constexpr std::uint32_t kDsColorYellow = 0x00FFFF, kDsColorRed = 0x0000FF, kDsColorGreen = 0x008000,
                               kDsColorBlack = 0x000000;  // 0xBBGGRR
struct DsPhoneResult {
  std::string text, second;  // the second line, empty when none
  std::uint32_t color = kDsColorBlack;
};
DsPhoneResult DsPhoneResultText(std::uint8_t code, std::uint8_t a0, std::uint8_t a1);
// Line state of a 13-byte line block.
std::string DsLineStateText(const std::uint8_t* block);
std::string DsChannelStateText(std::uint8_t state);
std::string DsCallKindText(std::uint8_t kind);

}  // namespace dispatch::engine
