/*
 * Turns the raw bytes kept in a node into lines of text: message and channel counters, call
 * history, the event trace, route tables and the state of a telephone set. DsStatRender picks the
 * view, and the chosen renderer appends its lines to the caller's list without clearing it.
 * History and trace lines are built from left to right: time stamp, numbers, then a text selected
 * by the record's code, whose argument bytes are passed on as a pointer into the record. Codes
 * outside the known tables give an empty text, a bare number or an "unknown" text, depending on
 * the function.
 */
#include "dispatch/engine/ds_stat_render.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <ctime>

#include "common/ByteReader.h"
#include "common/c_numbers.h"

namespace dispatch::engine {

namespace {

// The attribute lets the compiler check arguments against the format. It sits on a separate
// declaration because GCC does not accept it in this place on a definition.
std::string dsrFmt(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string dsrFmt(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = common::vformatC(format, args);
  va_end(args);
  return out;
}

std::uint16_t dsrU16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
// Time stamps in history and trace records are stored high byte first, unlike the counters, which
// dsrU16 reads low byte first. The two readers are not interchangeable.
std::uint32_t dsrU32Be(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

std::string dsrNumber(const std::uint8_t* six) {
  phone_number_t n{};
  std::copy_n(six, n.size(), n.begin());
  return ds_bcd_to_number(n);
}

// A short number of `b` bytes widened to six.
std::string dsrShortNumber(const std::uint8_t* p, std::size_t b) {
  phone_number_t n{};
  // The bytes go to the end of the number and the front stays zero: with b = 3 they land in the
  // last three places. b must not exceed the number's size, which DsTraceRender ensures by
  // limiting the digits to 12.
  std::copy_n(p, b, n.begin() + std::ptrdiff_t(n.size() - b));
  return ds_bcd_to_number(n);
}

// Indexed by channel state 0 to 12. The channel counters use the same order shifted by four, as
// dsrChannelCounters shows.
const char* const kDsrChannelStates[13] = {"close", "used",    "closing", "opening",    "open",   "ringing", "ring",
                                           "calling", "vcalling", "call", "vcall", "connecting", "connect"};
const char* const kDsrMessageIds[29] = {
    "",                 "DS_ID_OPEN_REQ",      "DS_ID_OPEN_ACK",      "DS_ID_RING_REQ",  "DS_ID_RING_ACK",
    "DS_ID_CON_REQ",    "DS_ID_CON_ACK",       "DS_ID_KEEP_REQ",      "DS_ID_KEEP_ACK",  "DS_ID_CLOSE_REQ",
    "DS_ID_CLOSE_ACK",  "DS_ID_ERR",           "DS_ID_MERGE_REQ",     "DS_ID_MERGE_ACK", "DS_ID_MERGEDONE_REQ",
    "DS_ID_MERGEDONE_ACK", "DS_ID_KEEP1_REQ",  "DS_ID_KEEP1_ACK",     "DS_ID_ERREXT",    "DS_ID_CALL_REQ",
    "DS_ID_CALL_ACK",   "DS_ID_DSNET",         "DS_ID_VCALL_REQ",     "DS_ID_VCALL_ACK", "DS_ID_EXTEN_REQ",
    "DS_ID_EXTEN_ACK",  "DS_ID_MIC_REQ",       "DS_ID_MIC_ACK",       "DS_ID_AFRWRD_REQ"};

}  // namespace

std::string DsChannelStateName(std::uint8_t state) { return state < 13 ? kDsrChannelStates[state] : ""; }
std::string DsMessageIdName(std::uint8_t id) { return id < 29 ? kDsrMessageIds[id] : ""; }

// The low half of an error byte is the stage and the high half is the reason, so 0x23 means stage
// 3, "Connect", with reason 0x20. Stage 0 and stages 8 to 15 have no name and are printed as
// numbers.
std::string DsErrorStageText(std::uint8_t err) {
  static const char* const names[8] = {nullptr, "Open", "Ring", "Connect", "Keep", "Close", "Merge", "Call"};
  const int stage = err & 0x0F;
  if (stage >= 1 && stage <= 7) return dsrFmt("  \"%s\" - ", names[stage]);
  return dsrFmt("  %d", stage);
}

// An unnamed reason is printed as the masked value in decimal, without shifting it down: 0x7x
// gives 112.
std::string DsErrorReasonText(std::uint8_t err) {
  switch (err & 0xF0) {
    case 0x10: return "линия не свободна ";
    case 0x20: return "ТА занят ";
    case 0x30: return "нет свободного канала ";
    case 0x40: return "затребованный КИ занят ";
    case 0x50: return "нет свободного КИ ";
    case 0x60: return "нет канала ";
    case 0x80: return "state error ";
    case 0x90: return "no route ";
    default: return dsrFmt("  %d", err & 0xF0);
  }
}

// Appends to the line and does not replace it, since the caller has already put the time and
// numbers there. The meaning of the three argument bytes depends on the code, and up to all three
// are read, so the pointer must have three bytes behind it.
void DsCallEventText(std::uint8_t code, const std::uint8_t a[3], std::string& line) {
  switch (code) {
    // Only call kinds 4, 5 and 6 add a word; an ordinary call shows just the marker.
    case 1:
      line += "  <--- ВЫЗОВ --->";
      if (a[0] == 4) line += " \"Групповой\"";
      else if (a[0] == 5) line += " \"Оповещение\"";
      else if (a[0] == 6) line += " \"Конференция\"";
      break;
    case 2: line += "линия не свободна"; break;
    case 3: line += "нет маршрута"; break;
    // The group is stored from zero and shown from one, while the mask is in the byte before it.
    // Ports in codes 6 and 14 are shifted by one in the same way.
    case 4: line += "нет доступа к группе" + dsrFmt(" (группа %d, маска доступа %02x)", a[1] + 1, a[0]); break;
    case 5: line += "нет свободного канала"; break;
    case 6: line += "нет свободного КИ" + dsrFmt(", порт %d.", a[0] + 1); break;
    case 7: line += "ошибка передачи запроса соединения"; break;
    case 8: line += dsrFmt("таймаут (state: %d)", a[0]); break;
    case 9: line += "время истекло"; break;
    case 10: line += dsrFmt("завершено удаленной стороной (%d, state=%d)", a[0], a[1]); break;
    case 11: line += dsrFmt("завершено (state=%d)", a[0]); break;
    case 12:
      line += dsrFmt("принята ошибка 0x%02x", a[0]) + DsErrorStageText(a[0]) + DsErrorReasonText(a[0]) +
              dsrFmt(", хост %d", a[1]);
      break;
    case 13: line += "ТА занят"; break;
    case 14: line += "затребованный КИ занят" + dsrFmt(" , порт %d, Ки %d.", a[0] + 1, a[1]); break;
    case 15: line += "код управления набран с радиотракта"; break;
    case 16: line += "успешно"; break;
    case 17: line += "неудачно"; break;
    case 18:
      // Each of the three formats takes the same two integers, so the choice of text does not
      // affect the arguments. A replacement has to keep that.
      line += dsrFmt(a[0] == 0 ? "поставлен на удержание, %d %d"
                               : (a[0] == 2 ? "в начало очереди удержания, %d %d" : "снят с удержания, %d %d"),
                     a[0], a[1]);
      break;
    case 20:
      // The state is compared with 13 before it indexes the name table; a larger value is printed
      // as a number.
      line += "ch state ";
      line += a[0] < 13 ? dsrFmt("%8s -> ", kDsrChannelStates[a[0]]) : dsrFmt("%d -> ", a[0]);
      line += a[1] < 13 ? dsrFmt("%8s ", kDsrChannelStates[a[1]]) : dsrFmt("%d ", a[1]);
      break;
    case 21: line += dsrFmt("hold, to_end=%d", a[0]); break;
    case 22: line += dsrFmt("re-hold err, handset=%d, ch_null=%d, holdhead_null=%d", a[0], a[1], a[2]); break;
    case 23: line += dsrFmt("request hold, %d", a[0]); break;
    case 24: line += dsrFmt("HANDSET CHANGE, param=%d, HANDSET=%d", a[0], a[1]); break;
    case 25: line += dsrFmt("MICACK, param=%d", a[0]); break;
    case 26: line += a[0] == 0 ? "hold up OK" : "hold up ERROR"; break;
    case 51: line += dsrFmt("ts get free %d.%d ", a[0], a[1]); break;
    case 52: line += dsrFmt("ts get free error %d.%d ", a[0], a[1]); break;
    case 53: line += dsrFmt("ts get %d.%d refcnt=%d", a[0], a[1], a[2]); break;
    case 54: line += dsrFmt("ts get error %d.%d ", a[0], a[1]); break;
    case 55: line += dsrFmt("ts put %d.%d %d", a[0], a[1], a[2]); break;
    case 56: line += dsrFmt("ts ref %d.%d %d", a[0], a[1], a[2]); break;
    default: line += dsrFmt("неизвестно (%d)", code); break;
  }
}

// The four bytes are first printed as two pairs, with a[3] leading the first pair. Some of the
// same bytes then appear again under a name that depends on the message: id 12 shows three of
// them, id 18 shows a[1] as an error, and ids 21, 40 and 41 get no tail.
void DsTraceMessageText(std::uint8_t id, const std::uint8_t a[4], std::string& line) {
  line += dsrFmt("%s %d.%d %d.%d ", DsMessageIdName(id).c_str(), a[3], a[0], a[1], a[2]);
  if (id == 12) line += dsrFmt("ts1=%d, ts2=%d, con2=%d ", a[0], a[1], a[2]);
  else if (id == 18) line += dsrFmt("iderr=0x%02x ", a[1]);
  else if (id != 21 && id != 40 && id != 41) line += dsrFmt("options=0x%02x ", a[1]);
}

void DsTraceChannelText(std::uint8_t event, const std::uint8_t a[3], std::string& line) {
  switch (event) {
    case 1: line += dsrFmt("CH_GETFREE     #%d, total=%d ", a[0], a[1]); break;
    // No channel number was obtained here, so only the total from a[1] is shown.
    case 2: line += dsrFmt("CH_GETFREE_ERR total=%d ", a[1]); break;
    case 3: line += dsrFmt("CH_PUT         #%d, total=%d ", a[0], a[1]); break;
    case 4: line += dsrFmt("CH_SUBCH_DEL   #%d, head#%d, headrefcnt=%d ", a[0], a[1], a[2]); break;
    case 5: line += dsrFmt("CH_SUBCH_ADD   #%d, head#%d, headrefcnt=%d ", a[0], a[1], a[2]); break;
    default: break;
  }
}

// Reads six bytes: three 16-bit counters in the order request, acknowledge, error.
void DsPcktPrintCounters(DsLines& out, const char* prefix, const char* name, const std::uint8_t* triple) {
  out.push_back(dsrFmt("   %s  %-5s    req:%-5u     ack:%-5u     err:%-5u", prefix, name, unsigned(dsrU16(triple)),
                       unsigned(dsrU16(triple + 2)), unsigned(dsrU16(triple + 4))));
}

// Treats the value as seconds since the epoch and shows it in the machine's local time zone, so
// one record may read differently on another machine. A failed conversion gives an empty string.
// localtime_r fills the local tm, which avoids the shared buffer of localtime.
std::string DsStatTimeText(std::uint32_t seconds) {
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  if (!localtime_r(&t, &tm)) return std::string();
  char buf[64];
  const std::size_t n = std::strftime(buf, sizeof buf, "%d.%m.%Y %H:%M:%S", &tm);
  return std::string(buf, n);
}

namespace {

void dsrMessageCounters(DsLines& out, const DsNode& node) {
  static const char* const names[7] = {"open", "ring", "call", "vcall", "con", "keep", "close"};
  out.push_back("==============");
  // The stored count is limited to the array, because a decoded node keeps the count byte as it
  // was in the file.
  const std::size_t ports = std::min<std::size_t>(node.port_item_count, node.port_items.size());
  for (std::size_t p = 1; p <= ports; ++p) {
    // Ports are numbered from one, and the last one counted is marked as the loop.
    out.push_back(dsrFmt("  port%zu%s:", p, p == ports ? " (петля)" : ""));
    const auto& block = node.port_items[p - 1];
    for (int group = 0; group < 2; ++group) {
      // Seven counter triples of six bytes take 42 bytes, so the sent group covers bytes 8 to 49
      // and the received group 58 to 99 of the 112-byte block. For example, received "keep" (m =
      // 5) starts at 58 + 30 = 88.
      const std::size_t base = group == 0 ? 8 : 58;
      for (int m = 0; m < 7; ++m)
        DsPcktPrintCounters(out, m == 0 ? (group == 0 ? "send" : "recv") : "    ", names[m],
                            block.data() + base + 6 * m);
    }
  }
}

void dsrChannelCounters(DsLines& out, const DsNode& node) {
  const auto v = [&node](int i) { return int(dsrU16(node.channel_counters.data() + 2 * i)); };
  out.push_back("===========");
  out.push_back(dsrFmt(" %10s: %d %10s: %d %10s: %d", "use", v(0), "head", v(2), "subch", v(3)));
  // Apart from "err", each index is the channel state plus four: "close" is state 0 and word 4,
  // "connect" is state 12 and word 16. The rows are ordered for reading, so the index is kept
  // beside the name.
  static const struct {
    const char* name;
    int index;
  } rows[] = {{"err", 1},      {"used", 5},     {"open", 8},     {"opening", 7},     {"ring", 10},
              {"ringing", 9},  {"call", 13},    {"vcall", 14},   {"calling", 11},    {"vcalling", 12},
              {"connect", 16}, {"connecting", 15}, {"close", 4},  {"closing", 6}};
  for (const auto& r : rows) out.push_back(dsrFmt(" %10s: %d", r.name, v(r.index)));
}

}  // namespace

// In the 24-byte record, byte 1 is the direction, byte 2 the event code, bytes 4 and 10 start the
// two numbers, bytes 16 to 18 are the event's arguments and byte 20 starts the time. The node's
// version decides the order of the lines and whether the time is shown.
void DsHistoryRender(DsLines& out, const DsNode& node) {
  out.push_back("===========");
  const std::size_t n = std::min<std::size_t>(node.record_count, node.records.size());
  const std::uint16_t version = node.dsVersion();
  for (std::size_t k = 0; k < n; ++k) {
    // Versions below kDsHistory24From are listed in stored order, later ones from the last record
    // back. With n = 3 the later ones go 2, 1, 0.
    const auto& r = node.records[version < kDsHistory24From ? k : n - 1 - k];
    // Direction 0 marks an empty slot. Skipping the slot, not ending the loop, keeps the records
    // behind it.
    if (r[1] == 0) continue;
    std::string line = version >= kDsHistoryTimeFrom ? DsStatTimeText(dsrU32Be(r.data() + 20)) + " |  " : ": ";
    line += dsrFmt("%03d: <%03d> ", r[0], r[18]);
    // The arrow runs from the number at byte 4 to the number at byte 10 in both directions; only
    // the side on which they are printed changes.
    if (r[1] == 1) line += "входящий:  " + dsrNumber(r.data() + 10) + " <-- " + dsrNumber(r.data() + 4);
    else if (r[1] == 2) line += "исходящий: " + dsrNumber(r.data() + 4) + " --> " + dsrNumber(r.data() + 10);
    line += "  - ";
    DsCallEventText(r[2], r.data() + 16, line);
    out.push_back(std::move(line));
  }
}

namespace {

// The kind part of a trace line; true when the sub-code's text follows (kinds 1 to 5).
bool dsrTraceKindPart(const std::uint8_t* r, const std::string& x, const std::string& y, std::string& line) {
  // The arguments start at byte 8, so a[4] is byte 12, the same byte that DsTraceRender prints in
  // angle brackets.
  const std::uint8_t* a = r + 8;
  const std::uint8_t sub = r[7];
  switch (r[6]) {
    case 1: line += "входящий:  " + y + " <-- " + x; return true;
    case 2: line += "исходящий: " + x + " --> " + y; return true;
    case 3: line += "recv:      " + x + " --> " + y; return true;
    case 4: line += "send:      " + x + " --> " + y; return true;
    case 5: line += "ch:        " + x + " --> " + y; return true;
    // Kinds 6 to 10 write their complete text here and return false. An unknown sub-code adds
    // nothing, but the caller still outputs the line with its time stamp.
    case 6:
      if (sub == 1) line += dsrFmt("DTMF:  %d.0x%02x", a[2], a[0]);
      else if (sub == 2) line += dsrFmt("DTMF error:  %d.0x%02x", a[2], a[0]);
      else if (sub == 3) line += dsrFmt("DTMF clear:  %d.0x%02x", a[2], a[0]);
      else if (sub == 4) line += "DTMF reload";
      return false;
    case 7:
      if (sub == 1) {
        line += "tap state  change: " + x;
        // The second number is shown only for this one value of a[1].
        if (a[1] == 7) line += " --> " + y;
        line += "  " + dsrFmt("  %d --> %d (%d)", a[0], a[1], a[2]);
      } else if (sub == 2) {
        line += "tap state  set:    " + x + "  " + dsrFmt("    --> %d ", a[0]);
      } else if (sub == 3) {
        line += "tap signal set:    " + x + "  " + dsrFmt("    --> %d, cycles: %d, after: %d", a[0], a[1], a[2]);
      }
      return false;
    case 8:
      if (sub == 1) line += dsrFmt("DSNET_FRWRD: type - %02x, in_idd - %d", a[0], a[2]);
      else if (sub == 2) line += dsrFmt("DSNET_FRWRD_SRV: out - %d", a[0]);
      else if (sub == 3) line += dsrFmt("DSNET_FRWRD_CL: out - %d", a[0]);
      else if (sub == 4) line += dsrFmt("DSNET: type - %02x", a[0]);
      else if (sub == 5) line += dsrFmt("Read PHONE: %d %d %d %d", a[0], a[1], a[2], a[3]);
      return false;
    case 9:
      if (sub == 1)
        line += dsrFmt("SANITY CHECK ERROR TS: ts_err - %d, ch_error - %d, err_map - %d, channels - %d, use - %d",
                       a[0], a[1], a[2], a[3], a[4]);
      else if (sub == 2) line += dsrFmt("SANITY CHECK ERROR PHONE: phone_err - %d, err_map - %d", a[0], a[1]);
      return false;
    case 10:
      switch (sub) {
        case 1: line += dsrFmt("MAP:   %d.%d -> %d.%d", a[0], a[1], a[2], a[3]); break;
        case 2: line += dsrFmt("UNMAP: %d.%d", a[0], a[1]); break;
        case 3: line += dsrFmt("SUM ON:  %d.%d -> %d.%d", a[0], a[1], a[2], a[3]); break;
        case 4: line += dsrFmt("SUM OFF: %d.%d -> %d.%d", a[0], a[1], a[2], a[3]); break;
        // The direct forms print the second pair of bytes first, the reverse of the plain map
        // above.
        case 5: line += dsrFmt("MAP direct:   %d.%d -> %d.%d", a[2], a[3], a[0], a[1]); break;
        case 6: line += dsrFmt("UNMAP direct: %d.%d -> %d.%d", a[2], a[3], a[0], a[1]); break;
        case 7: line += dsrFmt("MAP speaker:   %d.%d", a[0], a[1]); break;
        case 8: line += dsrFmt("UNMAP speaker: %d.%d", a[0], a[1]); break;
        case 9:
        case 10:
        case 11:
          // One format serves three sub-codes. The numbers are also printed with y first, unlike
          // the call and message kinds that use an arrow to the right.
          line += dsrFmt("CH %s:  ", sub == 9 ? "map" : (sub == 10 ? "unmap" : "sum")) + y + " --> " + x;
          if (sub == 11) line += dsrFmt(" :%s", a[0] ? "on" : "off");
          break;
        case 12: line += dsrFmt("SPEAKER %s: %d -> %d.%d", a[3] ? "enable" : "on/off", a[2], a[0], a[1]); break;
        default: break;
      }
      return false;
    default: return false;
  }
}

}  // namespace

void DsTraceRender(DsLines& out, const DsTraceRecords& recs) {
  out.push_back("===========");
  // Two digits share a byte and an odd count is rounded up: 5 digits need 3 bytes, 12 need 6. The
  // clamp keeps the result within the six bytes of a full number.
  const std::size_t b = std::size_t(std::clamp(recs.digits, 0, 12) + 1) / 2;
  // Both short numbers must fit behind the fixed part. This test has to stay ahead of the division
  // by the record size below.
  if (recs.size < kDsTraceFixed + 2 * b) return;
  // The count is limited by the bytes really held, and an incomplete record at the end is left
  // out.
  const std::size_t count = std::min(recs.count, recs.bytes.size() / recs.size);
  // Goes from the last record to the first. The test reads k before lowering it, so the unsigned
  // index ends at 0 and a count of 0 skips the loop.
  for (std::size_t k = count; k-- > 0;) {
    const std::uint8_t* r = recs.bytes.data() + k * recs.size;
    if (r[6] == 0) continue;
    std::string line = DsStatTimeText(dsrU32Be(r + 1));
    // The byte is shown times five: 40 gives "( 200)". 255 means no value and is replaced by
    // blanks of the same width, which keeps the columns aligned.
    line += r[5] < 255 ? dsrFmt("(%4d)|  ", r[5] * 5) : std::string("      |  ");
    line += dsrFmt("%03d: <%03d> ", r[0], r[12]);
    const std::string x = dsrShortNumber(r + kDsTraceFixed, b), y = dsrShortNumber(r + kDsTraceFixed + b, b);
    const bool text = dsrTraceKindPart(r, x, y, line);
    line += "  - ";
    if (text) {
      // The kind decides which table explains the sub-code: 1 and 2 are call events, 3 and 4
      // messages, 5 channels. The same number means something different in each.
      if (r[6] <= 2) DsCallEventText(r[7], r + 8, line);
      else if (r[6] <= 4) DsTraceMessageText(r[7], r + 8, line);
      else DsTraceChannelText(r[7], r + 8, line);
    }
    out.push_back(std::move(line));
  }
}

// The history flag is tested before the channels flag, so it wins when both are set. Within
// history, modes 5 to 7 show the node's event buffer and other modes its stored call records. The
// digit count matters only for the event buffer, where it sets the width of the numbers.
void DsStatRender(DsLines& out, const DsStatView& view, const DsNode& node, int digits) {
  if (view.history) {
    if (view.mode >= 5 && view.mode <= 7)
      DsTraceRender(out, {node.events, node.event_count, node.event_size, digits});
    else DsHistoryRender(out, node);
  } else if (view.channels) {
    dsrChannelCounters(out, node);
  } else {
    dsrMessageCounters(out, node);
  }
}

namespace {

// The number right-aligned in 12 columns (one blank before a longer text).
std::string dsrColumn12(const std::string& number) {
  const std::size_t pad = number.size() < 12 ? 12 - number.size() : (number.size() > 12 ? 1 : 0);
  return std::string(pad, ' ') + number;
}

}  // namespace

// The upper half of an entry's first byte selects one of five tables. The whole list is scanned
// once per table, so entries keep their stored order inside each, and both heading lines appear
// even for a table with no entries. Entries of kind 5 and above are not listed.
void DsRouteTableList(DsLines& out, const DsNode& node, int codeLen) {
  static const char* const heads[5][2] = {
      {"  №   | тип |  абонент  | порт | группа | гр. вызов | g", "------|-----|-----------|------|--------|-----------|---"},
      {"  №   | тип |  абонент  |       тип       | гр. вызов", "------|-----|-----------|-----------------|------------"},
      {"  №   | тип |  номер    |     команда     ", "------|-----|-----------|-----------------"},
      {"  №   | тип |  номер    |    порт         ", "------|-----|-----------|-----------------"},
      {"  №   | тип |  номер    ", "------|-----|-----------"}};
  static const char* const callKinds[4] = {"  групповой вызов", "  оповещение     ", "  конференция    ",
                                           "  груп. голосовой"};
  static const char* const commands[7] = {"  GSOn", "  GSOff", "  GSOffG", "  RTOff", "  MultiCall", "  MultiCallG",
                                          "  NoticeCallG"};
  for (int kind = 0; kind < 5; ++kind) {
    if (kind > 0) out.push_back("");
    out.push_back(heads[kind][0]);
    out.push_back(heads[kind][1]);
    for (std::size_t i = 0; i < node.routes.size(); ++i) {
      const auto& e = node.routes[i];
      if ((e[0] >> 4) != kind) continue;
      // The index in the whole route list is shown, not a position in the table, so numbers may
      // jump from row to row.
      std::string line = dsrFmt("%6u: ", unsigned(i));
      switch (kind) {
        case 0:
          line += "ТА  " + dsrColumn12(dsrNumber(e.data()));
          // The port in byte 6 is stored from zero and shown from one. Bytes 11 and 12 form one
          // low-byte-first value.
          line += dsrFmt("  %4u     %2u      %2u %2u  %4u     %2u", e[7], e[6] + 1u, e[9], e[10],
                         unsigned(dsrU16(e.data() + 11)), e[13]);
          break;
        case 1:
          line += "ГВ  " + dsrColumn12(dsrNumber(e.data()));
          // Byte 7 selects one of four texts of equal width; higher values are printed as numbers.
          line += e[7] < 4 ? std::string(callKinds[e[7]]) : dsrFmt("  %d", e[7]);
          line += dsrFmt("  %2u  %2u", e[6], e[8]);
          break;
        case 2: {
          phone_number_t n{};
          std::copy_n(e.begin(), n.size(), n.begin());
          // Control codes are shown with the configured code length, because their digits do not
          // fill a whole number. The length is held to 0 to 12.
          line += "К   " + dsrColumn12(ds_bcd_digits_text(n, std::clamp(codeLen, 0, 12)));
          if (e[6] < 7) line += commands[e[6]];
          break;
        }
        case 3: line += "БЛ  " + dsrColumn12(dsrNumber(e.data())) + dsrFmt("  %4u", e[6]); break;
        // This kind is laid out differently: its row number is in byte 5 and its telephone number
        // starts at byte 6. The line is therefore assigned anew, which drops the index written
        // above.
        default: line = dsrFmt("%6u: ", e[5]) + "БН  " + dsrColumn12(dsrNumber(e.data() + 6)); break;
      }
      out.push_back(std::move(line));
    }
  }
}

// ---- telephone-set statistics ----

DsPhoneResult DsPhoneResultText(std::uint8_t code, std::uint8_t a0, std::uint8_t a1) {
  static const struct {
    const char* text;
    std::uint32_t color;
  } rows[18] = {{"Неизвестно.", kDsColorBlack},
                {"Активно.", kDsColorYellow},
                {"Линия не свободна.", kDsColorRed},
                {"Нет маршрута.", kDsColorRed},
                {"Нет доступа к группе.", kDsColorRed},
                {"Нет свободного канала.", kDsColorRed},
                {"Нет свободного КИ.", kDsColorRed},
                {"Ошибка передачи запроса прокладки соединения.", kDsColorRed},
                {"Таймаут.", kDsColorRed},
                {"Время истекло.", kDsColorRed},
                {"Завершено удаленной стороной.", kDsColorGreen},
                {"Завершено.", kDsColorGreen},
                {"Принята ошибка:", kDsColorRed},
                {"ТА занят.", kDsColorRed},
                {"Затребованный КИ занят.", kDsColorRed},
                {"Код управления набран с радиотракта.", kDsColorRed},
                {"Успешно.", kDsColorGreen},
                {"Неудачно.", kDsColorRed}};
  DsPhoneResult r;
  // Codes from 18 up use row 0, the "unknown" text, so the index stays inside the table.
  const auto& row = rows[code < 18 ? code : 0];
  r.text = row.text;
  r.color = row.color;
  if (code == 4) r.second = dsrFmt("  Группа %d, маска доступа %02x.", a1 + 1, a0);
  else if (code == 6) r.second = dsrFmt("  Порт %d.", a0 + 1);
  else if (code == 14) r.second = dsrFmt("  Порт %d, Ки %d.", a0 + 1, a1);
  else if (code == 12) {
    // Open keeps its separator; the later stages stand alone.
    static const char* const words[8] = {nullptr, "Open", "Ring", "Connect", "Keep", "Close", "Merge", "Call"};
    const int stage = a0 & 0x0F;
    // Stages 3 to 7 are quoted here without a dash. Stages 1 and 2 come from DsErrorStageText with
    // their dash, and the remaining values come from it as plain numbers.
    if (stage >= 3 && stage <= 7) r.second = dsrFmt("  \"%s\"", words[stage]);
    else r.second = DsErrorStageText(a0);
    r.second += DsErrorReasonText(a0) + dsrFmt(", хост %d", a1);
  }
  return r;
}

// Reads two bytes: the handset value, where 0 and 1 both count as down, and the line state. The
// raw numbers are kept in brackets, and a state of 6 or more adds no text.
std::string DsLineStateText(const std::uint8_t* block) {
  static const char* const states[6] = {" - тишина (%d)", " - звонок (%d)", " - ответ станции (%d)",
                                        " - занято (%d)", " - разговор (%d)", " - разговор+СУВ (%d)"};
  std::string s = dsrFmt(block[0] > 1 ? "Трубка поднята (%d)" : "Трубка опущена (%d)", block[0]);
  if (block[1] < 6) s += dsrFmt(states[block[1]], block[1]);
  return s;
}

// Uses the same state numbers as kDsrChannelStates, but gives an empty text for 1, 5, 6 and 8
// ("used", "ringing", "ring", "vcalling") as well as for numbers out of range.
std::string DsChannelStateText(std::uint8_t state) {
  switch (state) {
    case 0: return "Закрыт";
    case 2: return "Закрывается";
    case 3: return "Открывается";
    case 4: return "Открыт";
    case 7: return "Вызывается";
    case 9: return "Вызов";
    case 10: return "Голосовой вызов";
    case 11: return "Соединяется";
    case 12: return "Разговор";
    default: return "";
  }
}

// Kinds 4, 5 and 6 match those named by event code 1 in DsCallEventText. Kind 0 has a word here,
// and other values give an empty text.
std::string DsCallKindText(std::uint8_t kind) {
  switch (kind) {
    case 0: return "обычный";
    case 4: return "групповой";
    case 5: return "оповещение";
    case 6: return "конференция";
    default: return "";
  }
}

}  // namespace dispatch::engine
