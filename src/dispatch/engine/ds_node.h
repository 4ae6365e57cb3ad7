// The dispatcher network's nodes: the telephone number (12 packed BCD digits), the 43-byte telephone-set record
// with its 22-byte wire form, the port entry, the node record, the node list and its searches, and the number
// length every conversion uses.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/DeviceRecord.h"

namespace dispatch::engine {

// ---- telephone numbers -----------------------------------------------------------------------------

using phone_number_t = std::array<std::uint8_t, 6>;
inline constexpr int kDsDigitsMin = 2, kDsDigitsMax = 11, kDsDigitsDefault = 5;
// A digit count held to 2..11 (a count above 12 would place digits before the number).
std::uint8_t dsClampDigits(int n);

// ds_num_digits: N of every conversion and comparison (5 until the settings are applied).
std::uint8_t dsNumDigits();
void setDsNumDigits(int n);  // held to 2..11

// Digit i (0..11) of a number; digit 0 is the high nibble of byte 0.
std::uint8_t dsDigit(const phone_number_t& n, int i);
void dsSetDigit(phone_number_t& n, int i, std::uint8_t v);

// The text after the first blank, placed left-aligned in the last N positions (the rest 0).
void ds_number_to_bcd(std::string_view text, phone_number_t& out, int n);
inline void ds_number_to_bcd(std::string_view text, phone_number_t& out) { ds_number_to_bcd(text, out, dsNumDigits()); }
// The last n digits as text (a nibble above 9 as its two-digit value); n = 0 gives "".
std::string ds_bcd_digits_text(const phone_number_t& number, int n);
inline std::string ds_bcd_to_number(const phone_number_t& number) { return ds_bcd_digits_text(number, dsNumDigits()); }
// Right-aligned digits of an all-digit text (at most 12 from its end); the count stored, 0 for a non-digit.
int ds_number_from_text(std::string_view text, phone_number_t& out);
// 0 when the last N digits agree, else 1.
int ds_number_equal(const phone_number_t& a, const phone_number_t& b, int n);
inline int ds_number_equal(const phone_number_t& a, const phone_number_t& b) { return ds_number_equal(a, b, dsNumDigits()); }

// ---- telephone sets --------------------------------------------------------------------------------

inline constexpr std::size_t kDsPhoneRecordSize = 43;
inline constexpr std::size_t kDsPhoneWireSize = 22;
inline constexpr std::size_t kDsPhonesMax = 120;

// One telephone set as held in memory, in DSDevices.dat and in the newer wire form.
struct DsPhoneRecord {
  std::array<std::uint8_t, kDsPhoneRecordSize> bytes{};

  std::uint8_t stream() const { return bytes[0]; }
  std::uint8_t timeslot() const { return bytes[1]; }
  std::uint16_t flags() const { return std::uint16_t(bytes[2] | (bytes[3] << 8)); }
  bool overE1() const { return (bytes[2] & 0x40) != 0; }
  std::uint8_t e1Stream() const { return bytes[21]; }
  std::uint8_t e1Timeslot() const { return bytes[22]; }
  // Reached over E1 timeslot (stream, timeslot), or not over E1 when stream is 0.
  void setE1(std::uint8_t stream, std::uint8_t timeslot);
  phone_number_t number() const;
  void setNumber(const phone_number_t& n);
  bool operator==(const DsPhoneRecord&) const = default;
};

void ds_phone_from_wire(std::span<const std::uint8_t, kDsPhoneWireSize> wire, DsPhoneRecord& rec);
void ds_phone_to_wire(const DsPhoneRecord& rec, std::span<std::uint8_t, kDsPhoneWireSize> wire);

// ---- nodes -----------------------------------------------------------------------------------------

// One port of a node: its number and the mask of its channels.
struct dsnet_port_list_t {
  std::uint8_t port = 0;
  std::uint32_t mask = 0;
  bool operator==(const dsnet_port_list_t&) const = default;
};
inline constexpr std::size_t kDsPortEntrySize = 5;
inline constexpr std::size_t kDsPortsMax = 255;
inline constexpr std::size_t kDsHeaderBytes = 23;
inline constexpr std::size_t kDsRouteEntrySize = 14;

// Offsets of the node's stored image (the statistics snapshot keeps the first 46380 bytes whole).
namespace dsnode {
inline constexpr std::size_t kSize = 46404, kImageSize = 46380;
inline constexpr std::size_t kRecord = 4, kDsHeader = 4842, kPhoneCount = 4865, kPhonesToWrite = 4866;
inline constexpr std::size_t kPhones = 4867, kPorts = 10027, kRouteCount = 11302, kWriteRoutes = 11312;
inline constexpr std::size_t kWriteParams = 11313, kRecords = 11384, kRecordCount = 16184, kPortItems = 17791;
inline constexpr std::size_t kTableRequest = 46352, kEvents = 46380, kTraceFlag = 46392, kDisplayFlags = 46403;
static_assert(kDsHeader == kRecord + common::devrec::kSize && kPhoneCount == kDsHeader + kDsHeaderBytes);
static_assert(kPorts == kPhones + kDsPhonesMax * kDsPhoneRecordSize && kRouteCount == kPorts + 255 * 5);
static_assert(kRecordCount == kRecords + 200 * 24 && kTableRequest == kPortItems + 255 * 112 + 1);
}  // namespace dsnode

struct DsNode {
  common::DeviceRecord record;   // id, index (arrival port or parent's pair index), route, neighbours, identity
  std::array<std::uint8_t, kDsHeaderBytes> ds_header{};
  std::uint8_t phone_count = 0;
  std::uint8_t phones_to_write = 0;  // 0 none, 255 all, k: only set k - 1
  std::array<DsPhoneRecord, kDsPhonesMax> phones{};
  std::array<dsnet_port_list_t, kDsPortsMax> ports{};
  std::vector<std::array<std::uint8_t, kDsRouteEntrySize>> routes;  // route table (route_count = size)
  std::uint8_t write_routes = 0;
  std::uint8_t write_params = 0;
  std::uint8_t trace_flag = 0;
  std::array<std::uint8_t, 10> trace_block{};
  std::uint8_t display_flags = 0;
  // Table reads (operation 8): the request (0 none, else the kind in the low byte, then the items still to ask),
  // the kind asked, the next item index, the route entries read and the 24-byte records.
  std::uint16_t table_request = 0;
  std::uint8_t table_kind = 0;
  std::uint32_t table_next = 0;
  std::uint32_t route_entries_read = 0;
  std::array<std::array<std::uint8_t, 24>, 200> records{};
  std::uint32_t record_count = 0;
  // Telephone-set states (operation 6): the sets to read in the low 7 bits of `state_request` (bit 7: the request
  // flag), one set by `state_index` or, when negative, all of them from the last down; 51 bytes per set.
  std::uint8_t state_request = 0;
  int state_index = -1;
  std::vector<std::uint8_t> state_records;
  // Statistics groups (operation 7): bit k of `stats_request` asks for group k (0..10), bit 11 clears the counters.
  std::uint16_t stats_request = 0, stats_done = 0;
  std::array<std::array<std::uint8_t, 6>, 255> ts_items{};
  std::uint8_t ts_item_count = 0;
  std::array<std::uint8_t, 34> channel_counters{};
  std::array<std::uint8_t, 14> link_counters{};
  std::array<std::uint8_t, 12> cache_counters{};
  std::array<std::uint8_t, 8> open_times{};
  std::array<std::array<std::uint8_t, 112>, 255> port_items{};
  std::uint8_t port_item_count = 0;
  // Event records (operation 10): kind kDsEventsNone, kDsEventsRecords24, else records of the size the node states.
  enum : std::uint8_t { kDsEventsNone = 0, kDsEventsRecords24 = 1 };
  std::uint8_t event_kind = kDsEventsNone, event_has_number = 0;
  std::array<std::uint8_t, 6> event_number{};
  std::vector<std::uint8_t> events;
  std::uint32_t event_count = 0;
  std::uint8_t event_size = 0;
  // The DS command operation 9 sends, as the caller built it.
  std::optional<std::vector<std::uint8_t>> pending_command;

  std::uint16_t id() const { return record.node_id; }
  std::uint16_t dsVersion() const { return std::uint16_t(ds_header[17] | (ds_header[18] << 8)); }
  std::uint8_t portCount() const { return ds_header[16]; }
  std::uint16_t tablesCrc() const { return std::uint16_t(ds_header[13] | (ds_header[14] << 8)); }
  void setTablesCrc(std::uint16_t crc) {
    ds_header[13] = std::uint8_t(crc);
    ds_header[14] = std::uint8_t(crc >> 8);
  }
  std::uint16_t type() const { return std::uint16_t(ds_header[4] | (ds_header[5] << 8)); }
};

using DsNodePtr = std::unique_ptr<DsNode>;
// A node list, in insertion order.
using DsNodeList = std::vector<DsNodePtr>;

// The first node with that id and, when index != 0, that record index; null when none.
DsNode* dsnet_find_node(const DsNodeList& list, std::uint16_t id, std::uint8_t index = 0);
// True when the node was in the list (it is freed).
bool dsnet_remove_node(DsNodeList& list, const DsNode* node);
void dsnet_clear_marks(DsNodeList& list);
// Copies of every node with its scan data (no route entries).
void dsnet_copy_nodes(DsNodeList& dst, const DsNodeList& src);
// The id of the first node holding a set with that number (its index to *index), 0 when none.
std::uint16_t dsnet_find_phone(const DsNodeList& list, const phone_number_t& number, std::uint8_t* index = nullptr);
// CRC-16 over the route entries from 0xFFFF.
std::uint16_t dsnet_route_crc(const DsNode& node);

// Whether a device of the device table can serve the dispatcher network.
bool ds_device_supports_ds(const common::DeviceRecord& rec);

}  // namespace dispatch::engine
