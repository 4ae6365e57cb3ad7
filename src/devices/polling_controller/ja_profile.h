// The polling controller's profile of polled blocks: the 32-byte point and block records, the block codes,
// the block list built from the device table, the configuration tree's editing rules, the assembly of the
// tables for a write and the rebuild and match after a read. Trees are plain item trees here; the tuning
// window copies them into its tree widgets. Texts are Windows-1251.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/DeviceRecord.h"

namespace devices::ja {

inline constexpr std::size_t kRecordSize = 32;
inline constexpr int kMaxPoints = 10;
inline constexpr int kMaxGroups = 30;
inline constexpr int kMaxListBlocks = 6400;
inline constexpr int kMaxWriteBlocks = 255;  // chunks address blocks by one byte
inline constexpr std::uint8_t kUnknownBlockCode = 255;

using Record = std::array<std::uint8_t, kRecordSize>;

// Point record: name (30 bytes, NUL-padded), 0, group count.
Record makePointRecord(std::string_view nameCp1251, std::uint8_t groups);
std::string pointRecordName(const Record& r);

// Block record fields (little-endian): code, address, type, hardware, software, 20 name bytes.
struct BlockFields {
  std::uint16_t code = 0;
  common::Addr4 address{};
  std::uint16_t type = 0, hard = 0, soft = 0;
  std::array<std::uint8_t, 20> name{};
};
Record makeBlockRecord(const BlockFields& f);
BlockFields blockRecordFields(const Record& r);
// The 20 name bytes up to the first NUL.
std::string blockRecordName(const Record& r);

// Block code: a type-8 device gives 0x0800 + its hardware low byte; any other the code of the first table
// row whose name begins the group's text (at most 19 characters compared), 255 when none does.
std::uint16_t polledBlockCode(std::uint16_t typeCode, std::uint16_t hard, std::string_view groupTextCp1251);
// Model name of a block code: table name, the 0x08xx variant list ("ЛЮС-Т ???" outside it) or "???".
std::string GetPolledBlockCodeName(std::uint16_t code);

// A tree item: text, 32-bit data, state image (1 in both trees, 2 read group without match, 0 none).
struct TreeItem {
  std::string text;
  std::uint32_t data = 0;
  int stateImage = 0;
  std::vector<TreeItem> children;
};
using Tree = std::vector<TreeItem>;  // the top-level items

inline constexpr std::uint32_t kOriginList = 0x10, kOriginRead = 0x20;
inline std::uint32_t groupData(std::uint32_t origin, int group, int firstBlock) {
  return (origin << 24) | (std::uint32_t(group & 0xFF) << 16) | std::uint32_t(firstBlock & 0xFFFF);
}
inline std::uint8_t dataOrigin(std::uint32_t d) { return std::uint8_t(d >> 24); }
inline int dataGroup(std::uint32_t d) { return int((d >> 16) & 0xFF); }
inline int dataBlock(std::uint32_t d) { return int(d & 0xFFFF); }

enum class ProfileState : std::uint8_t { Fresh = 0, ListBuilt = 1, ListRebuilt = 2, Read = 16 };

// What the tuning window holds: the tables and counts of the profile and both trees.
struct PolledBlockProfile {
  std::array<Record, kMaxPoints> writePoints{}, readPoints{};
  std::uint8_t pointCount = 0;
  std::uint16_t groupCount = 0, blockCount = 0;
  std::array<std::uint8_t, kMaxGroups> groupSizes{};
  std::vector<Record> writeBlocks;   // numbered from 0
  std::vector<Record> listBlocks;    // numbered from 1 (entry 0 unused)
  std::vector<Record> readBlocks;    // numbered from 1 (entry 0 unused)
  ProfileState state = ProfileState::Fresh;
  Tree places;  // block list
  Tree line;    // configuration
  int linePoints = 0, lineGroups = 0;
};

// Builds the block list from the device table's records (table order), its block-list table and the state
// (2 after a read, else 1). An empty table changes nothing. Node ids resolve through an index.
void buildBlockList(PolledBlockProfile& p, const std::vector<common::DeviceRecord>& nodes);

// Configuration editing. Messages are UTF-8 (the window shows them in a box).
enum class EditRefusal { None, TooManyPoints, TooManyBlocks, NotAccepted };
EditRefusal addPoint(PolledBlockProfile& p, std::string_view nameCp1251);
// Whether the selected block-list items (top-level indices) may be dropped on configuration point `point`.
bool canDrop(const PolledBlockProfile& p, int point, const std::vector<int>& selected);
// Copies them under the point when both 30-group limits hold.
EditRefusal dropOnPoint(PolledBlockProfile& p, int point, const std::vector<int>& selected);
// Deletes a point (path {point}) or a group (path {point, group}); a block inside a group stays.
void deleteItem(PolledBlockProfile& p, const std::vector<int>& path);
const char* editRefusalText(EditRefusal r);

// Assembly for a write (profile state 1 or 16; other states keep the last tables).
enum class AssembleResult { Assembled, KeptTables };
AssembleResult assembleProfile(PolledBlockProfile& p);

// After a read: the configuration tree from the read tables; in state 1 or 16 the groups are matched with
// the block list (state 16). `modelName` gives a block's model text from type, hardware and software.
void rebuildAfterRead(PolledBlockProfile& p);

// Bytes of the hint for an address (dotted decimal) of the block under a tree item; empty for points and groups.
std::string blockAddressHint(const PolledBlockProfile& p, bool lineTree, const std::vector<int>& path);

}  // namespace devices::ja
