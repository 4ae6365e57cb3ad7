// The console's folder DSControl of the profile's DevCfg: the binary settings file DSControl.ini (871 bytes:
// gateway, operator number, 788-byte options block) and the four tree files of 100-byte items.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dispatch/console/console_tree.h"
#include "dispatch/engine/ds_node.h"

namespace dispatch::console {

inline constexpr std::uint32_t kDsControlMagic = 0xDA8ADA4D;
inline constexpr std::size_t kDsControlIniSize = 871;
inline constexpr std::size_t kDsOptionsOffset = 83;
inline constexpr std::size_t kDsOptionsSize = 788;
inline constexpr std::uint16_t kDsTreeFormat = 0x0102;

// Poll value slots of the options block.
enum PollSlot : int {
  kPollVisibleMs = 0, kPollTimeoutSec, kPollRetries, kPollHiddenMs, kPollConfMs, kPollConfTimeoutSec,
  kPollConfRetries, kPollOperatorMs, kPollOperatorTimeoutSec, kPollOperatorRetries, kPollSlots
};

// The options block as it stands in the file, with its fields at their offsets.
struct ConsoleOptions {
  std::array<std::uint8_t, kDsOptionsSize> bytes{};

  bool flag(std::size_t off) const { return bytes[off] != 0; }
  void setFlag(std::size_t off, bool on) { bytes[off] = on ? 0xFF : 0; }
  std::uint32_t u32(std::size_t off) const;
  void setU32(std::size_t off, std::uint32_t v);
  std::uint16_t u16(std::size_t off) const;
  void setU16(std::size_t off, std::uint16_t v);

  // Field offsets within the block.
  static constexpr std::size_t kRunAtStartup = 0, kCallOnDblClick = 1, kMicOnForAdded = 2, kShowPollIcon = 3,
                               kMarkConfPhones = 4, kExtendedStates = 5, kPollParams = 6, kPollValues = 206,
                               kCallPanelCloseSec = 246, kPhonePanelCloseSec = 247, kCallOnHook = 248,
                               kConfPendingIndex = 249, kShowHints = 250, kNoNumber = 251, kNameChars = 252,
                               kNameWrap = 253, kLogFileSizeMb = 254, kLogFileCount = 258, kLogRows = 262,
                               kConfPendingCount = 266, kConfPendingMembers = 270, kTreeFormat = 780,
                               kForwardNumber = 782;

  std::int32_t poll(int slot) const { return std::int32_t(u32(kPollValues + 4 * std::size_t(slot))); }
  void setPoll(int slot, std::int32_t v) { setU32(kPollValues + 4 * std::size_t(slot), std::uint32_t(v)); }
  // The show-time defaults: every zero field that has a default takes it (all ten poll values when slot 0 is 0);
  // the pending member count is cleared without a pending conference.
  void applyShowDefaults();
};

struct DsControlIni {
  std::uint16_t gatewayIndex = 0;
  std::uint16_t gatewayType = 0;
  std::array<std::uint8_t, 4> gatewayAddress{};  // the node address (`net_address`) frames go to and come from
  std::array<std::uint8_t, 64> gatewayName{};
  engine::phone_number_t operatorNumber{};
  std::uint8_t operatorNumberSet = 0;
  ConsoleOptions options;

  bool hasGateway() const { return gatewayAddress != std::array<std::uint8_t, 4>{}; }
};

// The folder and the files, from the profile's DevCfg path.
std::string DsControlFolder(const std::string& devCfgPath);
std::string DsControlIniPath(const std::string& devCfgPath);
enum class DsTreeFile : std::uint8_t { Groups, VoiceGroups, NoticeGroups, Conferences };
std::string DsTreeFilePath(const std::string& devCfgPath, DsTreeFile f);
std::string DsDevicesPath(const std::string& devCfgPath);

std::vector<std::uint8_t> EncodeDsControlIni(const DsControlIni& ini);
// 1; -2 when the magic is wrong (the record stays cleared); a short file leaves its tail cleared.
int DecodeDsControlIni(const std::vector<std::uint8_t>& data, DsControlIni& ini);
// 1; -1 when the file cannot be opened, -2 for a wrong magic; the record is cleared first either way.
int LoadDsControlIni(const std::string& path, DsControlIni& ini);
// 1, or -1 when the file cannot be written (its folder missing); written through a temporary file.
int SaveDsControlIni(const std::string& path, const DsControlIni& ini);

// The external subscribers' gateway line numbers read from the group file (the hidden number list) and one
// line record per distinct number.
struct ExtLineRecord {
  std::string number;        // at most 11 characters
  std::string text;          // at most 63 characters, the line's caption while a call runs
  std::uint8_t callId = 0;
  std::uint32_t nodeIndex = 0;
};
struct ExtLines {
  std::vector<std::string> numbers;
  std::vector<ExtLineRecord> lines;
  void clear() { numbers.clear(); lines.clear(); }
};

struct TreeLoadTarget {
  ConsoleTree* tree = nullptr;
  ExtLines* ext = nullptr;
  bool generalTree = false;      // the console's combined tree: state pictures 2 and 1
  bool configGroupTree = false;  // the editor's group tree: its first item takes the quick-call picture
};

// The node word of a file's group items, by its picture (11, 34, 35, 13).
std::uint32_t GroupWordForPicture(int groupPicture);
// The kind addend of an earlier tree format.
int TreeMigrationAddend(std::uint16_t treeFormat);

// Appends the items of one tree file's bytes; a cut last item is dropped. Returns the items added. With a list
// in `to.ext`, every external subscriber's number is appended to it and its word points to that entry.
int DecodeDsTreeFile(const std::vector<std::uint8_t>& data, const TreeLoadTarget& to, int groupPicture,
                     std::uint16_t treeFormat);
// 1, or -1 when the file cannot be opened (tree unchanged).
int LoadDsTreeFile(const std::string& path, const TreeLoadTarget& to, int groupPicture, std::uint16_t treeFormat);

// One tree as file bytes, the same rule for all four files: an external subscriber is written as 4 | n << 8
// (n counting them from 0) followed by its 11-byte number from `numbers` (by the index in its word), which is
// what the reader takes after every kind-4 item.
std::vector<std::uint8_t> EncodeDsTreeFile(const ConsoleTree& tree, const std::vector<std::string>& numbers);
// true when written (through a temporary file); false ends the caller's save, `error` saying why.
bool SaveDsTreeFile(const ConsoleTree& tree, const std::string& path, const std::vector<std::string>& numbers,
                    std::string* error = nullptr);

// Loads the four files into the console's combined tree in their order, after emptying it and the lists.
void LoadConsoleTrees(const std::string& devCfgPath, std::uint16_t treeFormat, ConsoleTree& tree, ExtLines& ext);

}  // namespace dispatch::console
