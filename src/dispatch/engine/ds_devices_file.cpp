/*
 * Turns a node list into the byte image of the devices file and back. Saving encodes the whole
 * image first and touches the file only when that succeeded; loading reads the file and decodes it
 * block by block. Both directions must keep the same field order, since a block has no total
 * length and each count byte decides where the next field starts.
 */
#include "dispatch/engine/ds_devices_file.h"

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace dispatch::engine {

std::vector<std::uint8_t> encodeDsDevices(const DsNodeList& list) {
  std::vector<std::uint8_t> out(10);
  common::storeU32Le(out.data(), kDsDevicesMagic);
  common::storeU32Le(out.data() + 4, 1);
  common::storeU16Le(out.data() + 8, std::uint16_t(list.size()));
  // Blocks go out in id order, not list order. With ids 1, 2 and 4 the search for 3 fails and the
  // result is empty; a valid image has at least its 10 header bytes.
  for (std::size_t id = 1; id <= list.size(); ++id) {
    const DsNode* n = dsnet_find_node(list, std::uint16_t(id));
    if (!n) return {};
    out.insert(out.end(), n->ds_header.begin(), n->ds_header.end());
    const auto rec = common::encodeDeviceRecord(n->record);
    out.insert(out.end(), rec.begin(), rec.end());
    const std::uint8_t p = n->portCount();
    out.push_back(p);
    // Two ports and three sets add 1 + 2 * 5 + 1 + 3 * 43 = 141 bytes after the device record.
    for (std::size_t i = 0; i < p; ++i) {
      std::uint8_t e[kDsPortEntrySize];
      e[0] = n->ports[i].port;
      common::storeU32Le(e + 1, n->ports[i].mask);
      out.insert(out.end(), e, e + kDsPortEntrySize);
    }
    const std::uint8_t m = std::uint8_t(std::min<std::size_t>(n->phone_count, kDsPhonesMax));
    out.push_back(m);
    for (std::size_t i = 0; i < m; ++i) out.insert(out.end(), n->phones[i].bytes.begin(), n->phones[i].bytes.end());
  }
  return out;
}

int dsnet_save_devices(const std::string& path, const DsNodeList& list) {
  const auto image = encodeDsDevices(list);
  if (image.empty()) return -1;
  return common::writeFileAtomic(path, image) ? 0 : -1;
}

namespace {

// One node block, or null when the block is cut short or its counts are out of range.
DsNodePtr readDsDeviceBlock(common::ByteReader& r) {
  auto n = std::make_unique<DsNode>();
  if (!r.readInto(n->ds_header.data(), n->ds_header.size())) return nullptr;
  const auto rec = r.readBytes(common::devrec::kSize);
  if (!rec || common::decodeDeviceRecord(*rec, n->record) != common::RecordFault::None) return nullptr;
  const auto p = r.readU8();
  if (!p) return nullptr;
  for (std::size_t i = 0; i < *p; ++i) {
    const auto port = r.readU8();
    const auto mask = r.readU32Le();
    if (!port || !mask) return nullptr;
    n->ports[i] = {*port, *mask};
  }
  // portCount() reads this header byte, so it is set to the number of entries just read.
  n->ds_header[16] = *p;
  const auto m = r.readU8();
  if (!m || *m > kDsPhonesMax) return nullptr;
  for (std::size_t i = 0; i < *m; ++i)
    if (!r.readInto(n->phones[i].bytes.data(), kDsPhoneRecordSize)) return nullptr;
  n->phone_count = *m;
  return n;
}

}  // namespace

int decodeDsDevices(std::span<const std::uint8_t> image, DsNodeList& list) {
  common::ByteReader r(image);
  const auto magic = r.readU32Le();
  const auto version = r.readU32Le();
  const auto count = r.readU16Le();
  if (!magic || !version || !count || *magic != kDsDevicesMagic) return -1;
  // Cleared only after the header has passed, so a foreign file leaves the caller's list as it
  // was.
  list.clear();
  for (std::size_t i = 0; i < *count; ++i) {
    DsNodePtr n = readDsDeviceBlock(r);
    if (!n) return -1;
    list.push_back(std::move(n));
  }
  return 0;
}

int dsnet_load_devices(const std::string& path, DsNodeList& list) {
  const auto bytes = common::readWholeFile(path);
  if (!bytes) return -1;
  return decodeDsDevices(*bytes, list);
}

}  // namespace dispatch::engine
