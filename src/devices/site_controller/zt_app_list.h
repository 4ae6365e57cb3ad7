// The serial module frames' application list "ZT_091_Pach_exe.cfg" in the DevCfg folder: one line per
// application, its display name, the character 0x01 and the full path of the program. The file is
// Windows-1251 text; the list holds UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace devices::zt {

inline constexpr const char* kZtAppListFile = "ZT_091_Pach_exe.cfg";

struct ZtApp {
  std::string name, path;  // UTF-8
  friend bool operator==(const ZtApp&, const ZtApp&) = default;
};
struct ZtAppList {
  std::vector<ZtApp> apps;
};

// Lines end in CR LF or LF; empty lines are passed over. A line without 0x01 is kept as an application with
// an empty name and the whole line as its path, so that the editor shows it and refuses to save until the
// name is filled in, and no line of the file is lost by the next save.
ZtAppList parseAppList(std::span<const std::uint8_t> file);
std::vector<std::uint8_t> encodeAppList(const std::vector<ZtApp>& apps);
std::string appListPath(const std::string& devCfg);
// The list from its file (empty when there is none) and the file written whole (false on failure).
ZtAppList loadAppList(const std::string& devCfg);
bool saveAppList(const std::string& devCfg, const std::vector<ZtApp>& apps);

// The editor's save check: the first row may be empty in both cells; a row with one cell filled, or any
// later row with an empty cell, is the row to show (its index); -1 when the table is complete.
int firstIncompleteRow(const std::vector<ZtApp>& rows);
// The name "Добавить" gives a chosen program: its file name without the folder and its extension.
std::string appNameFromPath(const std::string& path);
// The folder a program starts in: the part of its path before the last separator.
std::string appWorkingFolder(const std::string& path);

// The frames' binding of a serial module to its chosen application: 32 entries of module number (0xFFFF free)
// and application index.
struct ZtAppBinding {
  static constexpr std::uint16_t kFree = 0xFFFF;
  struct Slot {
    std::uint16_t module = kFree, index = kFree;
  };
  std::array<Slot, 32> entries{};
  // ZtSelectProgram: the module's slot, or the first free one taking index 0 (when the list has items, else
  // 0xFFFF); -1 when no slot is free. The index to show is then entries[slot].index.
  int select(std::uint16_t module, bool listHasItems);
  // The combo box changed: the index stored in the module's slot (or the first free one); false when full.
  bool store(std::uint16_t module, std::uint16_t index);
  // The module was removed from the table: its slot is freed.
  void release(std::uint16_t module);
};

}  // namespace devices::zt
