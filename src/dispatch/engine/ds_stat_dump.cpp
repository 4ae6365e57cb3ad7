/*
 * Turns a list of DS nodes into one snapshot of bytes and back. For each node the fixed image
 * comes first, then the parts whose length varies or that are stored again beside it: state
 * records, history area, route entries. The encoder and the decoder mirror each other offset by
 * offset, so a field moved in one has to move in the other. Loading walks a single cursor through
 * the input and checks the remaining length ahead of each block, and one bad node discards the
 * whole list.
 */
#include "dispatch/engine/ds_stat_dump.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "dispatch/engine/ds_stats_ops.h"

namespace dispatch::engine {

namespace {

namespace off = dsnode;
// Offsets of the stored image that the node's header does not name.
constexpr std::size_t kSdStateRequest = 11320, kSdStateIndex = 11324, kSdStatsDone = 16188, kSdStatsRequest = 16190;
// The gaps between offsets give the room of each area: (17722 - 16192) / 6 leaves 255 six-byte
// items, and 17756 - 17722 leaves 34 bytes, or 17 counters of 16 bits.
constexpr std::size_t kSdTsItems = 16192, kSdChannel = 17722, kSdLink = 17756, kSdCache = 17770, kSdOpen = 17782;
constexpr std::size_t kSdTsCount = 17790, kSdPortCount = 46351, kSdTableKind = 46360, kSdEntriesRead = 46364;
constexpr std::size_t kSdEventKind = 46368, kSdEventHasNumber = 46369, kSdEventNumber = 46370;
// The history area as it follows the image in the dump: 4800 bytes. It must equal the total size
// of a node's records array, because the decoder checks this length once and then copies the array
// without further checks.
constexpr std::size_t kSdHistoryBytes = 200 * 24;

// Keeps the low 16 bits only, so a caller whose value may be larger has to clip it first. Writing
// byte by byte fixes the order as little-endian and permits odd offsets.
void sdPut16(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v);
  p[1] = std::uint8_t(v >> 8);
}
void sdPut32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
std::uint16_t sdGet16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t sdGet32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// The length comes from the array's type, so changing an array's size in the node changes how many
// bytes are written here, possibly over the neighbouring field.
template <std::size_t N>
void sdCopyOut(std::uint8_t* dst, const std::array<std::uint8_t, N>& a) {
  std::memcpy(dst, a.data(), N);
}
template <std::size_t N>
void sdCopyIn(std::array<std::uint8_t, N>& a, const std::uint8_t* src) {
  std::memcpy(a.data(), src, N);
}

}  // namespace

// Clears the whole buffer first, so bytes that belong to no field come out as zero and a reused
// buffer carries nothing over from the previous node.
void encodeDsNodeImage(const DsNode& node, std::span<std::uint8_t, dsnode::kImageSize> out) {
  std::uint8_t* p = out.data();
  std::fill(out.begin(), out.end(), std::uint8_t(0));
  common::encodeDeviceRecord(node.record, std::span<std::uint8_t, common::devrec::kSize>(p + off::kRecord,
                                                                                          common::devrec::kSize));
  sdCopyOut(p + off::kDsHeader, node.ds_header);
  p[off::kPhoneCount] = node.phone_count;
  p[off::kPhonesToWrite] = node.phones_to_write;
  for (std::size_t i = 0; i < kDsPhonesMax; ++i)
    sdCopyOut(p + off::kPhones + i * kDsPhoneRecordSize, node.phones[i].bytes);
  for (std::size_t i = 0; i < kDsPortsMax; ++i) {
    p[off::kPorts + i * kDsPortEntrySize] = node.ports[i].port;
    // The mask starts one byte after the port number, which makes it unaligned; that is why it
    // goes through sdPut32 and not a direct store.
    sdPut32(p + off::kPorts + i * kDsPortEntrySize + 1, node.ports[i].mask);
  }
  // The image has only 16 bits for the route count, so 70000 routes are stored as 65535. The full
  // count is written separately in the dump, and decoding does not read this one.
  sdPut16(p + off::kRouteCount, std::uint32_t(std::min<std::size_t>(node.routes.size(), 0xFFFF)));
  p[off::kWriteRoutes] = node.write_routes;
  p[off::kWriteParams] = node.write_params;
  p[kSdStateRequest] = node.state_request;
  sdPut32(p + kSdStateIndex, std::uint32_t(node.state_index));
  for (std::size_t i = 0; i < node.records.size(); ++i) sdCopyOut(p + off::kRecords + 24 * i, node.records[i]);
  sdPut32(p + off::kRecordCount, node.record_count);
  sdPut16(p + kSdStatsDone, node.stats_done);
  sdPut16(p + kSdStatsRequest, node.stats_request);
  for (std::size_t i = 0; i < node.ts_items.size(); ++i) sdCopyOut(p + kSdTsItems + 6 * i, node.ts_items[i]);
  sdCopyOut(p + kSdChannel, node.channel_counters);
  sdCopyOut(p + kSdLink, node.link_counters);
  sdCopyOut(p + kSdCache, node.cache_counters);
  sdCopyOut(p + kSdOpen, node.open_times);
  p[kSdTsCount] = node.ts_item_count;
  for (std::size_t i = 0; i < node.port_items.size(); ++i)
    sdCopyOut(p + off::kPortItems + 112 * i, node.port_items[i]);
  p[kSdPortCount] = node.port_item_count;
  sdPut16(p + off::kTableRequest, node.table_request);
  p[kSdTableKind] = node.table_kind;
  sdPut32(p + kSdEntriesRead, node.route_entries_read);
  p[kSdEventKind] = node.event_kind;
  p[kSdEventHasNumber] = node.event_has_number;
  sdCopyOut(p + kSdEventNumber, node.event_number);
}

// Starts from a default node, then fills it. On false the node may already be partly filled, so
// the caller has to drop it, as decodeDsStatDump does.
bool decodeDsNodeImage(std::span<const std::uint8_t> image, DsNode& node) {
  if (image.size() < dsnode::kImageSize) return false;
  const std::uint8_t* p = image.data();
  node = DsNode{};
  if (common::decodeDeviceRecord(image.subspan(off::kRecord, common::devrec::kSize), node.record) !=
      common::RecordFault::None)
    return false;
  sdCopyIn(node.ds_header, p + off::kDsHeader);
  node.phone_count = p[off::kPhoneCount];
  // Checked before the sets are used, since this count later sizes the state records in the dump.
  if (node.phone_count > kDsPhonesMax) return false;
  node.phones_to_write = p[off::kPhonesToWrite];
  for (std::size_t i = 0; i < kDsPhonesMax; ++i)
    sdCopyIn(node.phones[i].bytes, p + off::kPhones + i * kDsPhoneRecordSize);
  for (std::size_t i = 0; i < kDsPortsMax; ++i) {
    node.ports[i].port = p[off::kPorts + i * kDsPortEntrySize];
    node.ports[i].mask = sdGet32(p + off::kPorts + i * kDsPortEntrySize + 1);
  }
  node.write_routes = p[off::kWriteRoutes];
  node.write_params = p[off::kWriteParams];
  node.state_request = p[kSdStateRequest];
  node.state_index = std::int32_t(sdGet32(p + kSdStateIndex));
  for (std::size_t i = 0; i < node.records.size(); ++i) sdCopyIn(node.records[i], p + off::kRecords + 24 * i);
  // A larger stored count is cut to the array's size instead of refusing the node.
  node.record_count = std::min<std::uint32_t>(sdGet32(p + off::kRecordCount), std::uint32_t(node.records.size()));
  node.stats_done = sdGet16(p + kSdStatsDone);
  node.stats_request = sdGet16(p + kSdStatsRequest);
  for (std::size_t i = 0; i < node.ts_items.size(); ++i) sdCopyIn(node.ts_items[i], p + kSdTsItems + 6 * i);
  sdCopyIn(node.channel_counters, p + kSdChannel);
  sdCopyIn(node.link_counters, p + kSdLink);
  sdCopyIn(node.cache_counters, p + kSdCache);
  sdCopyIn(node.open_times, p + kSdOpen);
  node.ts_item_count = p[kSdTsCount];
  for (std::size_t i = 0; i < node.port_items.size(); ++i)
    sdCopyIn(node.port_items[i], p + off::kPortItems + 112 * i);
  node.port_item_count = p[kSdPortCount];
  node.table_request = sdGet16(p + off::kTableRequest);
  node.table_kind = p[kSdTableKind];
  node.route_entries_read = sdGet32(p + kSdEntriesRead);
  node.event_kind = p[kSdEventKind];
  node.event_has_number = p[kSdEventHasNumber];
  sdCopyIn(node.event_number, p + kSdEventNumber);
  return true;
}

// The head is 4 + 4 + 2 + 4 * 4 = 26 bytes, which must stay equal to kDsStatHeadSize because the
// decoder skips that many. One image buffer serves all nodes in turn.
std::vector<std::uint8_t> encodeDsStatDump(const DsNodeList& list, std::uint32_t major, std::uint32_t minor) {
  common::ByteBuilder b;
  b.u32le(kDsStatMagic);
  b.u32le(1);
  b.u16le(1);
  for (std::uint32_t v : {major, minor, 0u, 0u}) b.u32le(v);
  std::vector<std::uint8_t> out = b.take();
  std::vector<std::uint8_t> image(dsnode::kImageSize);
  for (const auto& n : list) {
    encodeDsNodeImage(*n, std::span<std::uint8_t, dsnode::kImageSize>(image.data(), image.size()));
    out.insert(out.end(), image.begin(), image.end());
    const std::size_t states = std::size_t(n->phone_count) * kDsStateRecordSize;
    // State records are written only when the buffer covers every set; otherwise the count goes
    // out as zero with no records after it. The decoder accepts just these two cases, zero or the
    // node's own phone count.
    const bool present = !n->state_records.empty() && n->phone_count > 0 && n->state_records.size() >= states;
    std::uint8_t word[4];
    sdPut32(word, present ? n->phone_count : 0);
    out.insert(out.end(), word, word + 4);
    if (present) out.insert(out.end(), n->state_records.begin(), n->state_records.begin() + std::ptrdiff_t(states));
    // The same records are already inside the image. This second copy is the one that remains
    // after loading, as it is read later and overwrites the first.
    for (const auto& r : n->records) out.insert(out.end(), r.begin(), r.end());
    sdPut32(word, std::uint32_t(n->routes.size()));
    out.insert(out.end(), word, word + 4);
    for (const auto& e : n->routes) out.insert(out.end(), e.begin(), e.end());
  }
  return out;
}

DsStatLoad decodeDsStatDump(std::span<const std::uint8_t> image, DsNodeList& list) {
  // The size test comes first so that the magic is read only from a complete head. The version
  // fields in the head are not examined.
  if (image.size() < kDsStatHeadSize || sdGet32(image.data()) != kDsStatMagic) return DsStatLoad::BadMagic;
  list.clear();
  std::size_t at = kDsStatHeadSize;
  // Cannot wrap below zero, because the cursor is advanced only after the bytes it passes were
  // found to be present.
  const auto left = [&] { return image.size() - at; };
  bool failed = false;
  // A node image cut short is the end of the file; anything else cut short, or a count the node's areas or
  // the rest of the file cannot hold, fails the load.
  while (!failed && left() >= dsnode::kImageSize) {
    // Set in advance and cleared at the end of the pass, so each break below counts as a failure
    // without having to say so.
    failed = true;
    auto node = std::make_unique<DsNode>();
    if (!decodeDsNodeImage(image.subspan(at, dsnode::kImageSize), *node)) break;
    at += dsnode::kImageSize;
    if (left() < 4) break;
    const std::uint32_t n = sdGet32(image.data() + at);
    at += 4;
    // The state records are taken only as many as the node has sets.
    if (n != 0 && n != node->phone_count) break;
    // Here n is zero or a phone count already held to the node's limit, so the product stays
    // small.
    const std::size_t states = std::size_t(n) * kDsStateRecordSize;
    if (left() < states) break;
    node->state_records.assign(image.begin() + std::ptrdiff_t(at), image.begin() + std::ptrdiff_t(at + states));
    at += states;
    // Covers the history area and the four-byte route count behind it in one test.
    if (left() < kSdHistoryBytes + 4) break;
    for (auto& r : node->records) {
      std::copy_n(image.begin() + std::ptrdiff_t(at), r.size(), r.begin());
      at += r.size();
    }
    const std::uint32_t m = sdGet32(image.data() + at);
    at += 4;
    // Dividing the remaining length avoids an overflow in m times the entry size, and it stops a
    // false count before resize would allocate memory for it.
    if (m > left() / kDsRouteEntrySize) break;
    node->routes.resize(m);
    for (auto& e : node->routes) {
      std::copy_n(image.begin() + std::ptrdiff_t(at), e.size(), e.begin());
      at += e.size();
    }
    list.push_back(std::move(node));
    failed = false;
  }
  if (failed) {
    list.clear();
    return DsStatLoad::Failed;
  }
  return DsStatLoad::Ok;
}

bool DsStatSaveDump(const std::string& path, const DsNodeList& list, std::uint32_t major, std::uint32_t minor,
                    std::string* error) {
  // The dump is complete in memory before any writing begins.
  const auto image = encodeDsStatDump(list, major, minor);
  return common::writeFileAtomic(path, std::span<const std::uint8_t>(image), error);
}

}  // namespace dispatch::engine
