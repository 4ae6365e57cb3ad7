/*
 * Converts a polling profile between two shapes: trees of points, groups and blocks for editing,
 * and flat tables of fixed-size records. buildBlockList fills the candidate tree `places` and the
 * table `listBlocks` from the device records; dropOnPoint copies groups from there into the tree
 * `line`. assembleProfile flattens `line` into the write tables, and rebuildAfterRead makes `line`
 * anew from the read tables. A group's `data` packs the table it refers to, its number and its
 * first block index, while a block below it holds a plain index into that same table. `groupSizes`
 * and `blockCount` are shared by these steps and overwritten by both buildBlockList and
 * assembleProfile.
 */
#include "devices/polling_controller/ja_profile.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"

namespace devices::ja {

namespace {

struct JaCodeRow {
  const char* name;
  std::uint8_t code;
};
// polledBlockCode takes the first name that the group text starts with, so a longer name must
// stand before its own prefix: "БЯЗ14/28-1U" gives 2 because it precedes "БЯЗ14/28", which would
// otherwise match first and give 3.
constexpr JaCodeRow kJaCodeRows[] = {
    {"Ф43АЕ", 1},  {"БЯЗ14/28-1U", 2}, {"БЯЗ14/28", 3}, {"ЯА-09", 4},  {"ЖХ-44", 5},  {"ЯШ-62", 9},
    {"ЯШ-61", 16}, {"ФНУ-83М", 17},    {"ЦТ-73", 18},   {"ЮД-55", 19}, {"ЯЧ-29", 20}, {"ЯЧ-31", 21},
    {"ЯУ-19", 22}, {"ЯУ-20", 23},      {"ЯУ-21", 24},   {"ЯУ-22", 25}, {"ЮД-56", 26}, {"ЮД-57", 27},
    {"ЧЮ-51", 29}, {"КЮ-83", 32},      {"КЮ-84", 33},   {"КЮ-85", 34}, {"КЮ-86", 35}, {"КЮ-87", 36},
    {"КЮ-88", 37}, {"КЮ-89", 38},      {"ХН-45", 39},   {"ХН-47", 40}, {"ЯИ-08", 41},
};

struct JaVariantRow {
  std::uint8_t low;
  const char* name;
};
// Names for codes 0x08xx, looked up by the low byte. Several bytes share a name (0x23, 0x45 and
// 0x48 are all "ЧЮ-45"), so a name cannot be turned back into its code.
constexpr JaVariantRow kJaVariantRows[] = {
    {0x01, "ЛЮС-Т"},          {0x02, "ЛЮС-Т 1xEth"},    {0x03, "ЛЮС-Т 2xEth"},   {0x04, "ЛЮС-Т V.35 1"},
    {0x05, "ЛЮС-Т V.35 2"},   {0x07, "ЧЮ-39"},          {0x08, "ЧЮ-38"},         {0x09, "ЛЮС-Т74"},
    {0x0A, "ЛЮС-Т74-1xEth"},  {0x0B, "ЛЮС-Т74-2xEth"},  {0x20, "ЛЮС-Т-1xEth-V"}, {0x21, "ЛЮС-Т-2xEth-V"},
    {0x22, "ЧЮ-43"},          {0x23, "ЧЮ-45"},          {0x24, "ЧЮ-46"},         {0x25, "ЧЮ-47"},
    {0x26, "ЛЮС-Т"},          {0x27, "ЛЮС-Т-1xEth"},    {0x28, "ЛЮС-Т-2xEth"},   {0x29, "ЛЮС-62"},
    {0x30, "ЛЮС-62-1xEth"},   {0x31, "ЛЮС-62-2xEth"},   {0x43, "ЧЮ-40"},         {0x45, "ЧЮ-45"},
    {0x48, "ЧЮ-45"},          {0x46, "ЧЮ-46"},          {0x49, "ЧЮ-46"},         {0x47, "ЧЮ-47"},
    {0x50, "ЧЮ-47"},
};

// The names are converted once, on the first call, and keep the order of kJaCodeRows;
// polledBlockCode relies on this when it uses the index of a matching name to fetch the code.
const std::vector<std::string>& jaCodeNamesCp1251() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> v;
    for (const auto& r : kJaCodeRows) v.push_back(common::utf8ToCp1251(r.name));
    return v;
  }();
  return names;
}

std::string jaBracketed(const std::string& model, const common::DeviceRecord& r) {
  return model + "[" + r.nameText() + "]";
}

// An index outside the table answers a shared zero record, so callers can follow item data without
// a range check. Otherwise the reference points into the table and lasts until the table is
// resized.
const Record& jaTableRecord(const std::vector<Record>& table, int index) {
  static const Record zero{};
  return index >= 0 && std::size_t(index) < table.size() ? table[std::size_t(index)] : zero;
}

// The group's own data must be passed here, not the block's: a block item carries just an index,
// and the same index means different records in the read and the list table.
const Record& jaGroupRecord(const PolledBlockProfile& p, std::uint32_t groupItemData, int index) {
  return jaTableRecord(dataOrigin(groupItemData) == kOriginRead ? p.readBlocks : p.listBlocks, index);
}

// The block-list item whose first block is `rec` (-1 when none).
int jaPlaceWithFirstRecord(const PolledBlockProfile& p, const Record& rec) {
  for (std::size_t i = 0; i < p.places.size(); ++i)
    if (dataOrigin(p.places[i].data) == kOriginList &&
        jaTableRecord(p.listBlocks, dataBlock(p.places[i].data)) == rec)
      return int(i);
  return -1;
}

void jaForEachItem(const TreeItem& item, const auto& f) {
  f(item);
  for (const auto& c : item.children) jaForEachItem(c, f);
}

}  // namespace

// The name is cut to 30 bytes and the rest stays zero, so byte 30 ends even a full-length name.
// Byte 31 holds the number of groups, which rebuildAfterRead takes back from there.
Record makePointRecord(std::string_view nameCp1251, std::uint8_t groups) {
  Record r{};
  std::memcpy(r.data(), nameCp1251.data(), std::min<std::size_t>(30, nameCp1251.size()));
  r[31] = groups;
  return r;
}

std::string pointRecordName(const Record& r) {
  const auto* p = reinterpret_cast<const char*>(r.data());
  return std::string(p, strnlen(p, 30));
}

// The fields fill bytes 0 to 31 without gaps, numbers low byte first. blockRecordFields must keep
// the same offsets, and since records are compared whole, a change in one field makes two blocks
// differ.
Record makeBlockRecord(const BlockFields& f) {
  Record r{};
  common::storeU16Le(&r[0], f.code);
  std::memcpy(&r[2], f.address.data(), 4);
  common::storeU16Le(&r[6], f.type);
  common::storeU16Le(&r[8], f.hard);
  common::storeU16Le(&r[10], f.soft);
  std::memcpy(&r[12], f.name.data(), 20);
  return r;
}

BlockFields blockRecordFields(const Record& r) {
  BlockFields f;
  f.code = common::loadU16Le(&r[0]);
  std::memcpy(f.address.data(), &r[2], 4);
  f.type = common::loadU16Le(&r[6]);
  f.hard = common::loadU16Le(&r[8]);
  f.soft = common::loadU16Le(&r[10]);
  std::memcpy(f.name.data(), &r[12], 20);
  return f;
}

std::string blockRecordName(const Record& r) {
  const auto* p = reinterpret_cast<const char*>(&r[12]);
  // A name of the full 20 bytes has no terminator, so the length is bounded by strnlen.
  return std::string(p, strnlen(p, 20));
}

// Type 8 takes its code from the hardware word alone: 0x0145 gives 0x0845, which
// GetPolledBlockCodeName shows as "ЧЮ-45". Other types are recognised by the text of their group,
// so such blocks in one group share a code. The text must be in CP1251, like the names it is
// compared with.
std::uint16_t polledBlockCode(std::uint16_t typeCode, std::uint16_t hard, std::string_view groupText) {
  if (typeCode == 8) return std::uint16_t(0x0800 | (hard & 0xFF));
  const std::string_view text = groupText.substr(0, std::min<std::size_t>(19, groupText.size()));
  const auto& names = jaCodeNamesCp1251();
  for (std::size_t i = 0; i < names.size(); ++i)
    if (text.starts_with(names[i])) return kJaCodeRows[i].code;
  return kUnknownBlockCode;
}

std::string GetPolledBlockCodeName(std::uint16_t code) {
  for (const auto& r : kJaCodeRows)
    if (r.code == code) return common::utf8ToCp1251(r.name);
  if ((code & 0xFF00) == 0x0800) {
    for (const auto& v : kJaVariantRows)
      if (v.low == (code & 0xFF)) return common::utf8ToCp1251(v.name);
    return common::utf8ToCp1251("ЛЮС-Т ???");
  }
  return "???";
}

// Works in three passes: group roots with their members, then the devices that no group took, then
// the block table and the group data. An empty node list leaves the profile as it was.
void buildBlockList(PolledBlockProfile& p, const std::vector<common::DeviceRecord>& nodes) {
  if (nodes.empty()) return;
  std::unordered_map<std::uint16_t, std::size_t> byId;
  byId.reserve(nodes.size());
  // emplace keeps the first entry, so of two records with one node id the earlier is found.
  for (std::size_t i = 0; i < nodes.size(); ++i) byId.emplace(nodes[i].node_id, i);
  auto find = [&](std::uint16_t id) -> const common::DeviceRecord* {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &nodes[it->second];
  };
  std::vector<char> marked(nodes.size(), 0);
  // The position is computed from the address, so `r` must point into `nodes`.
  auto mark = [&](const common::DeviceRecord* r) { marked[std::size_t(r - nodes.data())] = 1; };

  p.places.clear();
  std::vector<const common::DeviceRecord*> heads;  // the concentrator behind each group root
  std::vector<char> isRoot;
  for (const auto& n : nodes) {
    const bool conc = n.type_code == 1 || n.type_code == 2;
    const bool dts = n.type_code == 11 && (n.hw_version & 0xFF) < 64;
    if (!conc && !dts) continue;
    // Until the block table is built, the children carry node ids in `data`; `add` below looks
    // them up and puts table indices in their place.
    TreeItem root{" ", 0, 0, {}};
    if (conc) {
      root.children.push_back({jaBracketed(common::GetDeviceModelName(n), n), n.node_id, 0, {}});
      // Slots 64 to 127 of `peer_node` name the members of the group. A zero slot and an id that
      // is not among the nodes are passed over.
      for (std::size_t k = 64; k < 128; ++k) {
        const std::uint16_t id = n.peer_node[k];
        if (id == 0) continue;
        if (const auto* c = find(id)) {
          root.children.push_back({jaBracketed(common::GetDeviceModelName(*c), *c), c->node_id, 0, {}});
          mark(c);
        }
      }
    } else {
      root.children.push_back({common::GetDeviceDisplayName(n), n.node_id, 0, {}});
      if (n.peer_node[64] != 0)
        if (const auto* c = find(n.peer_node[64])) {
          root.children.push_back({common::GetDeviceDisplayName(*c), c->node_id, 0, {}});
          mark(c);
        }
    }
    mark(&n);
    root.text = common::GetPolledBlockKindName(n) + "[" + n.nameText() + "]";
    p.places.push_back(std::move(root));
    heads.push_back(&n);
    isRoot.push_back(1);
  }
  // This needs the marks of the whole first pass, since a group may claim a device that stands
  // anywhere in the list.
  for (std::size_t i = 0; i < nodes.size(); ++i)
    if (!marked[i]) {
      p.places.push_back({common::GetDeviceDisplayName(nodes[i]), nodes[i].node_id, 0, {}});
      isRoot.push_back(0);
    }

  // Slot 0 is an empty record, so real blocks count from 1, as rebuildAfterRead also expects of
  // `readBlocks`. The table size is therefore one more than `blockCount`.
  p.listBlocks.assign(1, Record{});
  p.groupSizes.fill(0);
  p.blockCount = 0;
  for (std::size_t g = 0; g < p.places.size(); ++g) {
    TreeItem& top = p.places[g];
    const int first = int(p.listBlocks.size());
    auto add = [&](TreeItem& item) {
      const auto* r = find(std::uint16_t(item.data));
      // Because of slot 0, the test with > still admits kMaxListBlocks real blocks.
      if (!r || p.listBlocks.size() > std::size_t(kMaxListBlocks)) return;
      BlockFields f;
      f.code = polledBlockCode(r->type_code, r->hw_version, top.text);
      f.address = r->net_address;
      f.type = r->type_code;
      f.hard = r->hw_version;
      f.soft = r->sw_version;
      std::memcpy(f.name.data(), r->name.data(), std::min(f.name.size(), r->name.size()));
      p.listBlocks.push_back(makeBlockRecord(f));
      item.data = std::uint32_t(p.listBlocks.size() - 1);
    };
    if (isRoot[g])
      for (auto& c : top.children) add(c);
    else
      add(top);
    const int size = int(p.listBlocks.size()) - first;
    if (g < std::size_t(kMaxGroups)) p.groupSizes[g] = std::uint8_t(size);
    // For a device without children this replaces the index that `add` has just stored. If the
    // first group has three blocks, it starts at 1 and the second group at 4.
    top.data = groupData(kOriginList, int(g + 1), first);
  }
  p.blockCount = std::uint16_t(p.listBlocks.size() - 1);
  // A rebuild after a read gets a state of its own, which assembleProfile and rebuildAfterRead
  // tell apart from a first build.
  p.state = p.state == ProfileState::Read ? ProfileState::ListRebuilt : ProfileState::ListBuilt;
}

EditRefusal addPoint(PolledBlockProfile& p, std::string_view name) {
  if (p.linePoints >= kMaxPoints) return EditRefusal::TooManyPoints;
  p.line.push_back({std::string(name), 0, 0, {}});
  ++p.linePoints;
  return EditRefusal::None;
}

// Refuses the whole selection as soon as one of its groups is already on the line. A group from
// the list is recognised by equal item data. One from the read tables has indices of another
// table, so its first block record is compared by content instead.
bool canDrop(const PolledBlockProfile& p, int point, const std::vector<int>& selected) {
  if (point < 0 || std::size_t(point) >= p.line.size() || selected.empty()) return false;
  for (int s : selected) {
    if (s < 0 || std::size_t(s) >= p.places.size()) return false;
    const std::uint32_t cand = p.places[std::size_t(s)].data;
    const Record& candFirst = jaTableRecord(p.listBlocks, dataBlock(cand));
    bool present = false;
    for (const auto& top : p.line)
      jaForEachItem(top, [&](const TreeItem& it) {
        if (dataOrigin(it.data) == kOriginRead)
          present = present || jaTableRecord(p.readBlocks, dataBlock(it.data)) == candFirst;
        else
          present = present || it.data == cand;
      });
    if (present) return false;
  }
  return true;
}

EditRefusal dropOnPoint(PolledBlockProfile& p, int point, const std::vector<int>& selected) {
  if (!canDrop(p, point, selected)) return EditRefusal::NotAccepted;
  TreeItem& target = p.line[std::size_t(point)];
  const int n = int(selected.size());
  // Both limits are tested before the first change, so a refusal leaves the profile untouched:
  // with two places left, a selection of three adds nothing.
  if (int(target.children.size()) + n > kMaxGroups || n + p.lineGroups > kMaxGroups) return EditRefusal::TooManyBlocks;
  for (int s : selected) {
    TreeItem& src = p.places[std::size_t(s)];
    // The mark is set before the copy, so the candidate and its copy on the line both carry 1.
    src.stateImage = 1;
    target.children.push_back(src);
  }
  p.lineGroups += n;
  return EditRefusal::None;
}

// `path` gives the indices from the top: point, group, block. The candidates used by the deleted
// item are released first, so that they show as free again, and then the item is taken out and the
// counts follow.
void deleteItem(PolledBlockProfile& p, const std::vector<int>& path) {
  if (path.empty() || path.size() > 3 || std::size_t(path[0]) >= p.line.size() || path[0] < 0) return;
  TreeItem* item = &p.line[std::size_t(path[0])];
  for (std::size_t i = 1; i < path.size(); ++i) {
    if (path[i] < 0 || std::size_t(path[i]) >= item->children.size()) return;
    item = &item->children[std::size_t(path[i])];
  }
  // Image 2 is set by rebuildAfterRead on a read group without a counterpart in the list, so there
  // is no candidate to release.
  if (item->stateImage != 2)
    jaForEachItem(*item, [&](const TreeItem& it) {
      if (dataOrigin(it.data) == kOriginList) {
        for (auto& top : p.places)
          if (top.data == it.data) top.stateImage = 0;
      } else if (dataOrigin(it.data) == kOriginRead) {
        const std::size_t idx = std::size_t(dataBlock(it.data));
        if (idx < p.readBlocks.size()) {
          // The candidate is found by the content of the record, so the search must come before
          // the record is cleared.
          const int place = jaPlaceWithFirstRecord(p, p.readBlocks[idx]);
          if (place >= 0) p.places[std::size_t(place)].stateImage = 0;
          p.readBlocks[idx].fill(0);
        }
      }
    });
  if (path.size() == 1) {
    --p.linePoints;
    // The children must be counted before the erase, because `item` points into the vector that is
    // being changed.
    p.lineGroups -= int(item->children.size());
    p.line.erase(p.line.begin() + path[0]);
  } else if (path.size() == 2) {
    --p.lineGroups;
    auto& siblings = p.line[std::size_t(path[0])].children;
    siblings.erase(siblings.begin() + path[1]);
  }
}

const char* editRefusalText(EditRefusal r) {
  switch (r) {
    case EditRefusal::TooManyPoints: return "Максимальное количество пунктов 10";
    case EditRefusal::TooManyBlocks: return "Максимальное количество блоков в профиле 30";
    default: return "";
  }
}

// Flattens the line in tree order. Points without groups are left out, so `pointCount` can be less
// than `linePoints`. If the first point has groups of 3 and 1 blocks and the second one of 2, the
// sizes are 3, 1, 2, the points record 2 and 1 groups, and `blockCount` is 6.
AssembleResult assembleProfile(PolledBlockProfile& p) {
  // State 2 (block list rebuilt after a read) assembles from the tree too: the rebuild has overwritten the
  // counts, so the kept tables would no longer agree with them.
  if (p.state == ProfileState::Fresh) return AssembleResult::KeptTables;
  p.pointCount = 0;
  p.groupCount = 0;
  p.blockCount = 0;
  p.groupSizes.fill(0);
  p.writeBlocks.clear();
  // Runs on across the points, since `groupSizes` is one sequence for the whole profile.
  int groupIndex = 0;
  for (const auto& point : p.line) {
    if (point.children.empty()) continue;
    if (p.pointCount >= kMaxPoints) break;
    std::uint8_t groups = 0;
    for (const auto& g : point.children) {
      if (groupIndex >= kMaxGroups) break;
      if (!g.children.empty()) {
        for (const auto& b : g.children) p.writeBlocks.push_back(jaGroupRecord(p, g.data, int(b.data)));
        p.groupSizes[std::size_t(groupIndex)] = std::uint8_t(std::min<std::size_t>(255, g.children.size()));
      } else {
        // A group without children is itself the single block, so the index comes from its packed
        // data and not from a child.
        p.writeBlocks.push_back(jaGroupRecord(p, g.data, dataBlock(g.data)));
        p.groupSizes[std::size_t(groupIndex)] = 1;
      }
      ++groupIndex;
      ++groups;
    }
    p.writePoints[p.pointCount++] = makePointRecord(point.text, groups);
    p.groupCount = std::uint16_t(p.groupCount + groups);
  }
  p.blockCount = std::uint16_t(std::min<std::size_t>(0xFFFF, p.writeBlocks.size()));
  return AssembleResult::Assembled;
}

// The read tables store no start positions; they follow from adding up the sizes. `start` counts
// the blocks before the current group and `gi` the groups so far, both across points. With sizes 3
// and 1 the groups begin at records 1 and 4.
void rebuildAfterRead(PolledBlockProfile& p) {
  p.line.clear();
  int start = 0, gi = 0;
  const int points = std::min<int>(p.pointCount, kMaxPoints);
  for (int i = 0; i < points; ++i) {
    TreeItem point{pointRecordName(p.readPoints[std::size_t(i)]), 0, 0, {}};
    const int groups = p.readPoints[std::size_t(i)][31];
    for (int k = 0; k < groups && gi < kMaxGroups; ++k, ++gi) {
      const int size = p.groupSizes[std::size_t(gi)];
      const Record& first = jaTableRecord(p.readBlocks, start + 1);
      TreeItem group{GetPolledBlockCodeName(blockRecordFields(first).code) + "[" + blockRecordName(first) + "]",
                     groupData(kOriginRead, gi + 1, start + 1), 0, {}};
      // A group of one block stays without children, the form that assembleProfile writes as a
      // single block.
      if (size > 1)
        for (int j = 0; j < size; ++j) {
          const Record& r = jaTableRecord(p.readBlocks, start + j + 1);
          const BlockFields f = blockRecordFields(r);
          // The record keeps just the type and the versions of the device, so a temporary device
          // record carries them to the model name lookup.
          common::DeviceRecord model;
          model.type_code = f.type;
          model.hw_version = f.hard;
          model.sw_version = f.soft;
          group.children.push_back(
              {common::GetDeviceModelName(model) + "[" + blockRecordName(r) + "]", std::uint32_t(start + j + 1), 0, {}});
        }
      point.children.push_back(std::move(group));
      start += size;
    }
    p.line.push_back(std::move(point));
  }
  p.linePoints = points;
  p.lineGroups = p.groupCount;
  // Matching with the candidates follows only when a list was built before the read or a matched
  // read is repeated; in the other states the tree is left without marks.
  if (p.state != ProfileState::ListBuilt && p.state != ProfileState::Read) return;
  p.state = ProfileState::Read;
  int blockStart = 0;
  gi = 0;
  for (auto& point : p.line)
    for (auto& group : point.children) {
      const int size = p.groupSizes[std::size_t(gi++)];
      // A group counts as unmatched until a candidate is found whose records, from its first block
      // on, equal the group's blocks byte for byte and in the same order. The first such candidate
      // wins, and both sides get 1.
      group.stateImage = 2;
      for (auto& place : p.places) {
        if (dataOrigin(place.data) != kOriginList) continue;
        const int firstList = dataBlock(place.data);
        // An empty group would otherwise equal the first candidate, as there is nothing to
        // compare.
        bool equal = size > 0;
        for (int j = 0; j < size && equal; ++j)
          equal = std::size_t(firstList + j) < p.listBlocks.size() &&
                  jaTableRecord(p.readBlocks, blockStart + j + 1) == p.listBlocks[std::size_t(firstList + j)];
        if (equal) {
          group.stateImage = 1;
          place.stateImage = 1;
          break;
        }
      }
      // Must run for unmatched groups too, or the groups after them would be compared from the
      // wrong record.
      blockStart += size;
    }
}

std::string blockAddressHint(const PolledBlockProfile& p, bool lineTree, const std::vector<int>& path) {
  const Tree& tree = lineTree ? p.line : p.places;
  // Blocks lie at depth 3 on the line (point, group, block) and at depth 2 among the candidates
  // (group, block). Paths of another length give an empty hint, and so does a group that is itself
  // its single block.
  const std::size_t blockDepth = lineTree ? 3 : 2;
  if (path.size() != blockDepth) return {};
  const TreeItem* item = nullptr;
  const TreeItem* parent = nullptr;
  const Tree* level = &tree;
  for (int i : path) {
    if (i < 0 || std::size_t(i) >= level->size()) return {};
    parent = item;
    item = &(*level)[std::size_t(i)];
    level = &item->children;
  }
  // The parent group decides between the read and the list table; the address is then taken from
  // bytes 2 to 5 of the record.
  const Record& r = lineTree ? jaGroupRecord(p, parent->data, int(item->data))
                             : jaTableRecord(p.listBlocks, int(item->data));
  return std::to_string(r[2]) + "." + std::to_string(r[3]) + "." + std::to_string(r[4]) + "." + std::to_string(r[5]);
}

}  // namespace devices::ja
