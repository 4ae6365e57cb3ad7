#include "dispatch/engine/ds_tree_files.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace dispatch::engine {

static_assert(kDsTreeBlockSize ==
              kDsHeaderBytes + kDsPortsMax * kDsPortEntrySize + 1 + kDsPhonesMax * kDsPhoneRecordSize +
                  common::devrec::kSize);

int DsNodeDiffers(const DsNode& a, const DsNode& b) {
  if (a.type() != b.type() || a.record.name_size != b.record.name_size) return 1;
  const std::size_t k = std::min<std::size_t>(a.record.name_size, a.record.name.size());
  if (!std::equal(a.record.name.begin(), a.record.name.begin() + std::ptrdiff_t(k), b.record.name.begin())) return 1;
  return std::equal(a.ds_header.begin(), a.ds_header.begin() + 4, b.ds_header.begin()) ? 0 : 1;
}

DsNode* DsNodeFindSame(const DsNodeList& list, const DsNode& node) {
  for (std::size_t id = 1; id <= list.size(); ++id) {
    DsNode* n = dsnet_find_node(list, std::uint16_t(id));
    if (n && DsNodeDiffers(*n, node) == 0) return n;
  }
  return nullptr;
}

std::vector<std::uint8_t> encodeDsTree(const DsNodeList& list) {
  std::vector<std::uint8_t> out(12);
  common::storeU32Le(out.data(), kDsTreeMagic);
  common::storeU32Le(out.data() + 4, 2);
  std::uint32_t blocks = 0;
  for (std::size_t id = 1; id <= list.size(); ++id) {
    const DsNode* n = dsnet_find_node(list, std::uint16_t(id));
    if (!n) continue;  // an id left free by a deletion writes no block
    ++blocks;
    out.insert(out.end(), n->ds_header.begin(), n->ds_header.end());
    for (const auto& p : n->ports) {
      std::uint8_t e[kDsPortEntrySize];
      e[0] = p.port;
      common::storeU32Le(e + 1, p.mask);
      out.insert(out.end(), e, e + kDsPortEntrySize);
    }
    out.push_back(n->phone_count);
    for (const auto& ph : n->phones) out.insert(out.end(), ph.bytes.begin(), ph.bytes.end());
    const auto rec = common::encodeDeviceRecord(n->record);
    out.insert(out.end(), rec.begin(), rec.end());
  }
  common::storeU32Le(out.data() + 8, blocks);
  return out;
}

int dsnet_save_tree(const std::string& path, const DsNodeList& list) {
  return common::writeFileAtomic(path, encodeDsTree(list)) ? 0 : -1;
}

namespace {

DsNodePtr readDsTreeBlock(common::ByteReader& r) {
  auto n = std::make_unique<DsNode>();
  if (!r.readInto(n->ds_header.data(), n->ds_header.size())) return nullptr;
  for (auto& p : n->ports) {
    const auto port = r.readU8();
    const auto mask = r.readU32Le();
    if (!port || !mask) return nullptr;
    p = {*port, *mask};
  }
  const auto m = r.readU8();
  if (!m || *m > kDsPhonesMax) return nullptr;
  n->phone_count = *m;
  for (auto& ph : n->phones)
    if (!r.readInto(ph.bytes.data(), kDsPhoneRecordSize)) return nullptr;
  const auto rec = r.readBytes(common::devrec::kSize);
  if (!rec || common::decodeDeviceRecord(*rec, n->record) != common::RecordFault::None) return nullptr;
  return n;
}

}  // namespace

int decodeDsTree(std::span<const std::uint8_t> image, DsNodeList& list) {
  list.clear();
  common::ByteReader r(image);
  const auto magic = r.readU32Le();
  const auto version = r.readU32Le();
  const auto count = r.readU32Le();
  if (!magic || !version || !count || *magic != kDsTreeMagic) return -1;
  for (std::uint32_t i = 0; i < *count; ++i) {
    DsNodePtr n = readDsTreeBlock(r);
    if (!n) {
      list.clear();
      return -1;
    }
    list.push_back(std::move(n));
  }
  return 0;
}

int dsnet_load_tree(const std::string& path, DsNodeList& list) {
  const auto bytes = common::readWholeFile(path);
  if (!bytes) {
    list.clear();
    return -1;
  }
  return decodeDsTree(*bytes, list);
}

}  // namespace dispatch::engine
