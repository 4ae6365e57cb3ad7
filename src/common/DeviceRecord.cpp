// DeviceRecord file image: field-by-field decode and encode at the conf_nodes.cfg offsets.
#include "common/DeviceRecord.h"

#include <cstring>

#include "common/ByteReader.h"

namespace common {

namespace {

// Converts a device record between its fixed-size file image and the DeviceRecord structure, field
// by field, so the structure's layout in memory need not match the file. Decoder and encoder use
// the same devrec offsets and little-endian words; a field added to one must be added to the other
// or it is lost on a round trip. The smaller functions handle the name, give texts for port types
// and faults, and answer questions about a filled record.
void getBytes(const std::uint8_t* img, std::size_t off, std::uint8_t* dst, std::size_t n) {
  std::memcpy(dst, img + off, n);
}
// N comes from the destination array, and element i lies at off + 2 * i: with off 100, element 3
// is read from bytes 106 and 107. The caller must have checked the image size.
template <std::size_t N>
void getU16Array(const std::uint8_t* img, std::size_t off, std::array<std::uint16_t, N>& a) {
  for (std::size_t i = 0; i < N; ++i) a[i] = loadU16Le(img + off + 2 * i);
}
template <std::size_t N>
void putU16Array(std::uint8_t* img, std::size_t off, const std::array<std::uint16_t, N>& a) {
  for (std::size_t i = 0; i < N; ++i) storeU16Le(img + off + 2 * i, a[i]);
}

}  // namespace

// Codes outside 1 to 7, 0 included, share the default text, so the result is never null.
const char* portTypeName(std::uint8_t type) {
  switch (type) {
    case 1: return "HDLC_E1";
    case 2: return "RS232_MASTER";
    case 3: return "RS232_SLAVE";
    case 4: return "RS232_PPP";
    case 5: return "RS485_MULTI";
    case 6: return "ETHERNET";
    case 7: return "HDLC_JU";
    default: return "UKNOWN";
  }
}

// A name read from a file may fill the field without a closing zero; the text then ends at the
// field's end. The bytes are returned unconverted.
std::string DeviceRecord::nameText() const { return fixedFieldText(ByteSpan(name.data(), name.size())); }

void DeviceRecord::setName(std::string_view cp1251) {
  name.fill(0);
  // One byte is kept back so that the field always ends in a zero; longer names are cut. The fill
  // above removes the tail of a longer earlier name. Windows-1251 has one byte per character, so a
  // cut never splits one.
  std::size_t n = cp1251.size() < devrec::kNameBytes - 1 ? cp1251.size() : devrec::kNameBytes - 1;
  std::memcpy(name.data(), cp1251.data(), n);
}

const char* recordFaultText(RecordFault f) {
  switch (f) {
    case RecordFault::None: return "";
    case RecordFault::Short: return "запись устройства неполна";
    case RecordFault::RouteTooLong: return "длина маршрута больше 64";
    case RecordFault::TableTooWide: return "ширина таблицы маршрутизации больше 16";
  }
  // Reached only by a value outside the enumerators. The switch has no default, which lets a
  // compiler warn about a new fault without a text.
  return "";
}

RecordFault decodeDeviceRecord(std::span<const std::uint8_t> image, DeviceRecord& r) {
  using namespace devrec;
  // The only size check, on which all the unchecked loads below depend. A short image leaves `r`
  // untouched; bytes beyond kSize are ignored.
  if (image.size() < kSize) return RecordFault::Short;
  const std::uint8_t* p = image.data();
  // The link is reset and not read, as a pointer from a file would mean nothing in memory.
  r.next = nullptr;
  r.node_id = loadU16Le(p + kNodeId);
  r.link_index = loadU16Le(p + kLinkIndex);
  r.route_len = loadU16Le(p + kRouteLen);
  getBytes(p, kRoute, r.route.data(), kRouteMax);
  getU16Array(p, kPeerNode, r.peer_node);
  getU16Array(p, kPeerPort, r.peer_port);
  getBytes(p, kReportedAddress, r.reported_address.data(), 4);
  r.type_code = loadU16Le(p + kTypeCode);
  r.hw_version = loadU16Le(p + kHwVersion);
  r.sw_version = loadU16Le(p + kSwVersion);
  r.host_port = p[kHostPort];
  r.arrival_port = p[kArrivalPort];
  r.name_size = p[kNameSize];
  r.table_width = p[kTableWidth];
  r.tables_crc = loadU16Le(p + kTablesCrc);
  r.identity_reserved = p[kIdentityReserved];
  r.port_count = p[kPortCount];
  for (std::size_t i = 0; i < kPortSlots; ++i) {
    // A slot is two bytes, port then type, so slot 3 lies at kPorts + 6 and kPorts + 7. All slots
    // are read, whatever port_count says.
    r.ports[i].port = p[kPorts + 2 * i];
    r.ports[i].type = p[kPorts + 2 * i + 1];
  }
  getBytes(p, kIp, r.ip.data(), 4);
  getBytes(p, kAddress, r.address.data(), 4);
  getBytes(p, kGateway, r.gateway.data(), 4);
  getBytes(p, kNetmask, r.netmask.data(), 4);
  r.eth_segment = loadU16Le(p + kEthSegment);
  r.has_blocks = p[kHasBlocks];
  r.block_kind = p[kBlockKind];
  r.has_bus = loadU16Le(p + kHasBus);
  r.bus_segment = loadU16Le(p + kBusSegment);
  r.bus_position = loadU16Le(p + kBusPosition);
  getBytes(p, kRootIp, r.root_ip.data(), 4);
  r.via_lan = p[kViaLan];
  r.via_ppp = p[kViaPpp];
  r.reserved_1658 = p[kReserved1658];
  r.eth_known = p[kEthKnown];
  r.reserved_1660 = p[kReserved1660];
  r.bus_known = p[kBusKnown];
  r.timeout_ms = loadU32Le(p + kTimeoutMs);
  r.request_id = loadU16Le(p + kRequestId);
  for (std::size_t t = 0; t < 3; ++t) getBytes(p, kTables + t * kTableBytes, r.tables[t].data(), kTableBytes);
  getBytes(p, kNetAddress, r.net_address.data(), 4);
  r.write_address = p[kWriteAddress];
  r.write_tables = p[kWriteTables];
  r.mark = p[kMark];
  r.plan_aux = loadU32Le(p + kPlanAux);
  r.zone_group = loadU32Le(p + kZoneGroup);
  r.trunk_group = loadU32Le(p + kTrunkGroup);
  getU16Array(p, kZoneCost, r.zone_cost);
  getU16Array(p, kTrunkCost, r.trunk_cost);
  getU16Array(p, kBlockCost, r.block_cost);
  r.block_member = p[kBlockMember];
  r.poll_next = loadU32Le(p + kPollNext);
  // The cast brings the sign back: bytes FF FF FF FF load as 0xFFFFFFFF and become -1. The encoder
  // casts the other way.
  r.tree_index = static_cast<std::int32_t>(loadU32Le(p + kTreeIndex));
  r.state = p[kState];
  r.write_name = p[kWriteName];
  getBytes(p, kName, r.name.data(), kNameBytes);

  // Checked last, so `r` is completely filled even when a fault is returned. A length equal to
  // kRouteMax passes; if both limits are exceeded, only the route is reported.
  if (r.route_len > kRouteMax) return RecordFault::RouteTooLong;
  if (r.table_width > kTableWidthMax) return RecordFault::TableTooWide;
  return RecordFault::None;
}

// The fixed-extent span makes the size part of the type, so no length check is needed. Values are
// written as they stand, without the decoder's limits.
void encodeDeviceRecord(const DeviceRecord& r, std::span<std::uint8_t, devrec::kSize> out) {
  using namespace devrec;
  std::uint8_t* p = out.data();
  // Also clears any byte that no store below reaches, so equal records give equal images whatever
  // the buffer held before.
  std::memset(p, 0, kSize);  // pointer slots stay zero
  storeU16Le(p + kNodeId, r.node_id);
  storeU16Le(p + kLinkIndex, r.link_index);
  storeU16Le(p + kRouteLen, r.route_len);
  std::memcpy(p + kRoute, r.route.data(), kRouteMax);
  putU16Array(p, kPeerNode, r.peer_node);
  putU16Array(p, kPeerPort, r.peer_port);
  std::memcpy(p + kReportedAddress, r.reported_address.data(), 4);
  storeU16Le(p + kTypeCode, r.type_code);
  storeU16Le(p + kHwVersion, r.hw_version);
  storeU16Le(p + kSwVersion, r.sw_version);
  p[kHostPort] = r.host_port;
  p[kArrivalPort] = r.arrival_port;
  p[kNameSize] = r.name_size;
  p[kTableWidth] = r.table_width;
  storeU16Le(p + kTablesCrc, r.tables_crc);
  p[kIdentityReserved] = r.identity_reserved;
  p[kPortCount] = r.port_count;
  for (std::size_t i = 0; i < kPortSlots; ++i) {
    p[kPorts + 2 * i] = r.ports[i].port;
    p[kPorts + 2 * i + 1] = r.ports[i].type;
  }
  std::memcpy(p + kIp, r.ip.data(), 4);
  std::memcpy(p + kAddress, r.address.data(), 4);
  std::memcpy(p + kGateway, r.gateway.data(), 4);
  std::memcpy(p + kNetmask, r.netmask.data(), 4);
  storeU16Le(p + kEthSegment, r.eth_segment);
  p[kHasBlocks] = r.has_blocks;
  p[kBlockKind] = r.block_kind;
  storeU16Le(p + kHasBus, r.has_bus);
  storeU16Le(p + kBusSegment, r.bus_segment);
  storeU16Le(p + kBusPosition, r.bus_position);
  std::memcpy(p + kRootIp, r.root_ip.data(), 4);
  p[kViaLan] = r.via_lan;
  p[kViaPpp] = r.via_ppp;
  p[kReserved1658] = r.reserved_1658;
  p[kEthKnown] = r.eth_known;
  p[kReserved1660] = r.reserved_1660;
  p[kBusKnown] = r.bus_known;
  storeU32Le(p + kTimeoutMs, r.timeout_ms);
  storeU16Le(p + kRequestId, r.request_id);
  for (std::size_t t = 0; t < 3; ++t) std::memcpy(p + kTables + t * kTableBytes, r.tables[t].data(), kTableBytes);
  std::memcpy(p + kNetAddress, r.net_address.data(), 4);
  p[kWriteAddress] = r.write_address;
  p[kWriteTables] = r.write_tables;
  p[kMark] = r.mark;
  storeU32Le(p + kPlanAux, r.plan_aux);
  storeU32Le(p + kZoneGroup, r.zone_group);
  storeU32Le(p + kTrunkGroup, r.trunk_group);
  putU16Array(p, kZoneCost, r.zone_cost);
  putU16Array(p, kTrunkCost, r.trunk_cost);
  putU16Array(p, kBlockCost, r.block_cost);
  p[kBlockMember] = r.block_member;
  storeU32Le(p + kPollNext, r.poll_next);
  storeU32Le(p + kTreeIndex, static_cast<std::uint32_t>(r.tree_index));
  p[kState] = r.state;
  p[kWriteName] = r.write_name;
  std::memcpy(p + kName, r.name.data(), kNameBytes);
}

std::array<std::uint8_t, devrec::kSize> encodeDeviceRecord(const DeviceRecord& rec) {
  std::array<std::uint8_t, devrec::kSize> out{};
  // The second argument selects the overload above, which fills the local array.
  encodeDeviceRecord(rec, std::span<std::uint8_t, devrec::kSize>(out));
  return out;
}

bool DeviceHasEthernetInterface(const DeviceRecord& rec) {
  // The decoder does not limit port_count, so the loop also stops at the array's size. Slots past
  // port_count are not looked at, even if they hold the Ethernet type.
  for (std::size_t i = 0; i < rec.port_count && i < rec.ports.size(); ++i)
    if (rec.ports[i].type == static_cast<std::uint8_t>(PortType::Ethernet)) return true;
  return false;
}

// The mask leaves out the top bit of block_member: 0x00 and 0x80 both pass, 0x01 and 0x81 do not.
// A tree_index of 0 excludes the device in either case.
bool IsDevicePollable(const DeviceRecord& rec) { return rec.tree_index != 0 && (rec.block_member & 0x7F) == 0; }

}  // namespace common
