// DeviceRecord: the 4838-byte node record of the device table, the scanner's lists and conf_nodes.cfg.
//
// The record is kept in memory as a plain struct of natural C++ fields; its file image (little-endian,
// no padding) is produced and consumed field by field at the offsets in `devrec`. The three pointer slots
// of the file image (`next`, `root_link`, `plan_work`) are written as 4 zero bytes and ignored on read:
// `next` is a run-time list link here, the root link name lives outside the record (device table and
// scan window keep their own name tables), the planner keeps its work blocks by itself.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace common {

// Offsets and sizes of the file image of a DeviceRecord.
namespace devrec {
inline constexpr std::size_t kSize = 4838;
inline constexpr std::size_t kNext = 0;               // pointer slot, 4 bytes
inline constexpr std::size_t kNodeId = 4;             // u16
inline constexpr std::size_t kLinkIndex = 6;          // u16
inline constexpr std::size_t kRouteLen = 8;           // u16
inline constexpr std::size_t kRoute = 10;             // u8[64]
inline constexpr std::size_t kPeerNode = 74;          // u16[255]
inline constexpr std::size_t kPeerPort = 584;         // u16[255]
inline constexpr std::size_t kIdentity = 1094;        // 18 bytes, the open reply's identity
inline constexpr std::size_t kReportedAddress = 1094; // u8[4]
inline constexpr std::size_t kTypeCode = 1098;        // u16
inline constexpr std::size_t kHwVersion = 1100;       // u16
inline constexpr std::size_t kSwVersion = 1102;       // u16
inline constexpr std::size_t kHostPort = 1104;        // u8
inline constexpr std::size_t kArrivalPort = 1105;     // u8
inline constexpr std::size_t kNameSize = 1106;        // u8
inline constexpr std::size_t kTableWidth = 1107;      // u8
inline constexpr std::size_t kTablesCrc = 1108;       // u16
inline constexpr std::size_t kIdentityReserved = 1110;// u8
inline constexpr std::size_t kPortCount = 1111;       // u8
inline constexpr std::size_t kPorts = 1112;           // {u8 port, u8 type}[255]
inline constexpr std::size_t kIp = 1622;              // u8[4]
inline constexpr std::size_t kAddress = 1626;         // u8[4]
inline constexpr std::size_t kGateway = 1630;         // u8[4]
inline constexpr std::size_t kNetmask = 1634;         // u8[4]
inline constexpr std::size_t kEthSegment = 1638;      // u16
inline constexpr std::size_t kHasBlocks = 1640;       // u8
inline constexpr std::size_t kBlockKind = 1641;       // u8
inline constexpr std::size_t kHasBus = 1642;          // u16
inline constexpr std::size_t kBusSegment = 1644;      // u16
inline constexpr std::size_t kBusPosition = 1646;     // u16
inline constexpr std::size_t kRootLink = 1648;        // pointer slot, 4 bytes
inline constexpr std::size_t kRootIp = 1652;          // u8[4]
inline constexpr std::size_t kViaLan = 1656;          // u8
inline constexpr std::size_t kViaPpp = 1657;          // u8
inline constexpr std::size_t kReserved1658 = 1658;    // u8
inline constexpr std::size_t kEthKnown = 1659;        // u8
inline constexpr std::size_t kReserved1660 = 1660;    // u8
inline constexpr std::size_t kBusKnown = 1661;        // u8
inline constexpr std::size_t kTimeoutMs = 1662;       // u32
inline constexpr std::size_t kRequestId = 1666;       // u16
inline constexpr std::size_t kTables = 1668;          // u8[3][512]
inline constexpr std::size_t kNetAddress = 3204;      // u8[4]
inline constexpr std::size_t kWriteAddress = 3208;    // u8
inline constexpr std::size_t kWriteTables = 3209;     // u8
inline constexpr std::size_t kMark = 3210;            // u8
inline constexpr std::size_t kPlanWork = 3211;        // pointer slot, 4 bytes
inline constexpr std::size_t kPlanAux = 3215;         // u32
inline constexpr std::size_t kZoneGroup = 3219;       // u32
inline constexpr std::size_t kTrunkGroup = 3223;      // u32
inline constexpr std::size_t kZoneCost = 3227;        // u16[256]
inline constexpr std::size_t kTrunkCost = 3739;       // u16[256]
inline constexpr std::size_t kBlockCost = 4251;       // u16[256]
inline constexpr std::size_t kBlockMember = 4763;     // u8
inline constexpr std::size_t kPollNext = 4764;        // u32
inline constexpr std::size_t kTreeIndex = 4768;       // i32
inline constexpr std::size_t kState = 4772;           // u8
inline constexpr std::size_t kWriteName = 4773;       // u8
inline constexpr std::size_t kName = 4774;            // char[64]

inline constexpr std::size_t kRouteMax = 64;
inline constexpr std::size_t kPortSlots = 255;
inline constexpr std::size_t kTableBytes = 512;
inline constexpr std::size_t kTableWidthMax = 16;
inline constexpr std::size_t kNameBytes = 64;

static_assert(kNodeId == kNext + 4 && kLinkIndex == kNodeId + 2 && kRouteLen == kLinkIndex + 2);
static_assert(kRoute == kRouteLen + 2 && kPeerNode == kRoute + kRouteMax);
static_assert(kPeerPort == kPeerNode + 2 * kPortSlots && kIdentity == kPeerPort + 2 * kPortSlots);
static_assert(kPorts == kIdentity + 18 && kIp == kPorts + 2 * kPortSlots);
static_assert(kRootLink == kBusPosition + 2 && kRootIp == kRootLink + 4 && kTimeoutMs == kBusKnown + 1);
static_assert(kTables == kRequestId + 2 && kNetAddress == kTables + 3 * kTableBytes);
static_assert(kPlanWork == kMark + 1 && kPlanAux == kPlanWork + 4 && kZoneCost == kTrunkGroup + 4);
static_assert(kTrunkCost == kZoneCost + 512 && kBlockCost == kTrunkCost + 512 && kBlockMember == kBlockCost + 512);
static_assert(kPollNext == kBlockMember + 1 && kTreeIndex == kPollNext + 4 && kState == kTreeIndex + 4);
static_assert(kName == kWriteName + 1 && kName + kNameBytes == kSize, "DeviceRecord file image is 4838 bytes");
}  // namespace devrec

// Port types of a port pair.
enum class PortType : std::uint8_t {
  Unknown = 0,
  HdlcE1 = 1,
  Rs232Master = 2,
  Rs232Slave = 3,
  Rs232Ppp = 4,
  Rs485Multi = 5,
  Ethernet = 6,
  HdlcJu = 7,
};
// "UKNOWN" (sic, as the system shows it), "HDLC_E1", ... ; any other type shows as "UKNOWN".
const char* portTypeName(std::uint8_t type);

struct PortPair {
  std::uint8_t port = 0;
  std::uint8_t type = 0;
  bool operator==(const PortPair&) const = default;
};

using Addr4 = std::array<std::uint8_t, 4>;

struct DeviceRecord {
  // Run-time link of a NodeList; never stored (4 zero bytes in the file image).
  DeviceRecord* next = nullptr;

  std::uint16_t node_id = 0;
  std::uint16_t link_index = 0;
  std::uint16_t route_len = 0;
  std::array<std::uint8_t, devrec::kRouteMax> route{};
  std::array<std::uint16_t, devrec::kPortSlots> peer_node{};
  std::array<std::uint16_t, devrec::kPortSlots> peer_port{};

  // Identity, as the device returns it to the open command.
  Addr4 reported_address{};
  std::uint16_t type_code = 0;
  std::uint16_t hw_version = 0;  // low byte hardware variant, high byte sub-variant
  std::uint16_t sw_version = 0;  // low byte major, high byte minor
  std::uint8_t host_port = 0;
  std::uint8_t arrival_port = 0;
  std::uint8_t name_size = 0;
  std::uint8_t table_width = 0;
  std::uint16_t tables_crc = 0;
  std::uint8_t identity_reserved = 0;
  std::uint8_t port_count = 0;

  std::array<PortPair, devrec::kPortSlots> ports{};
  Addr4 ip{};
  Addr4 address{};
  Addr4 gateway{};
  Addr4 netmask{};
  std::uint16_t eth_segment = 0;
  std::uint8_t has_blocks = 0;
  std::uint8_t block_kind = 0;
  std::uint16_t has_bus = 0;
  std::uint16_t bus_segment = 0;
  std::uint16_t bus_position = 0;
  // root_link slot (offset 1648): not kept in the record.
  Addr4 root_ip{};
  std::uint8_t via_lan = 0;
  std::uint8_t via_ppp = 0;
  std::uint8_t reserved_1658 = 0;
  std::uint8_t eth_known = 0;
  std::uint8_t reserved_1660 = 0;
  std::uint8_t bus_known = 0;
  std::uint32_t timeout_ms = 0;
  std::uint16_t request_id = 0;
  std::array<std::array<std::uint8_t, devrec::kTableBytes>, 3> tables{};
  Addr4 net_address{};
  std::uint8_t write_address = 0;
  std::uint8_t write_tables = 0;
  std::uint8_t mark = 0;
  // plan_work slot (offset 3211): not kept in the record.
  std::uint32_t plan_aux = 0;
  std::uint32_t zone_group = 0;
  std::uint32_t trunk_group = 0;
  std::array<std::uint16_t, 256> zone_cost{};
  std::array<std::uint16_t, 256> trunk_cost{};
  std::array<std::uint16_t, 256> block_cost{};
  std::uint8_t block_member = 0;
  std::uint32_t poll_next = 0;
  std::int32_t tree_index = 0;
  std::uint8_t state = 0;
  std::uint8_t write_name = 0;
  std::array<std::uint8_t, devrec::kNameBytes> name{};  // Windows-1251, zero-terminated when shorter

  // The name's bytes up to the first zero (at most 64), Windows-1251.
  std::string nameText() const;
  // Stores a Windows-1251 name cut to 63 bytes, zero padded.
  void setName(std::string_view cp1251);
};

// Why a file image was refused.
enum class RecordFault {
  None = 0,
  Short,          // fewer than 4838 bytes
  RouteTooLong,   // route_len > 64
  TableTooWide,   // table_width > 16
};
const char* recordFaultText(RecordFault f);  // Russian text for the operator

// Decodes a file image field by field. The pointer slots are ignored (`next` stays null). The counts
// inside the record are checked (route_len, table_width); the name is read up to its zero or its
// 64 bytes. On a fault `out` may be partly filled and must not be used.
RecordFault decodeDeviceRecord(std::span<const std::uint8_t> image, DeviceRecord& out);
// Writes the 4838-byte file image; pointer slots become zero bytes. `out` must hold kSize bytes.
void encodeDeviceRecord(const DeviceRecord& rec, std::span<std::uint8_t, devrec::kSize> out);
std::array<std::uint8_t, devrec::kSize> encodeDeviceRecord(const DeviceRecord& rec);

// One of the first `port_count` port pairs has type ETHERNET.
bool DeviceHasEthernetInterface(const DeviceRecord& rec);
// `tree_index` is not 0 and bits 0..6 of `block_member` are all 0.
bool IsDevicePollable(const DeviceRecord& rec);

}  // namespace common
