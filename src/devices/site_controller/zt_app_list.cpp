// The application list file and its binding entries.
#include "devices/site_controller/zt_app_list.h"

#include "common/cp1251.h"
#include "common/file_util.h"

namespace devices::zt {

// Splits the raw bytes into lines first and converts each part to UTF-8 afterwards. Only the first
// 0x01 separates, so "Edit", 0x01, "C:\edit.exe" gives that name and path, and a further 0x01
// would stay in the path.
ZtAppList parseAppList(std::span<const std::uint8_t> file) {
  ZtAppList out;
  std::size_t at = 0;
  while (at < file.size()) {
    std::size_t end = at;
    while (end < file.size() && file[end] != '\n') ++end;
    std::size_t stop = end;
    if (stop > at && file[stop - 1] == '\r') --stop;
    const std::string line(reinterpret_cast<const char*>(file.data() + at), stop - at);
    // Steps over the LF. For a last line without one this lands past the end of the file and the
    // loop stops.
    at = end + 1;
    if (line.empty()) continue;
    const std::size_t sep = line.find('\x01');
    if (sep == std::string::npos) {
      out.apps.push_back(ZtApp{std::string(), common::cp1251ToUtf8(line)});
      continue;
    }
    out.apps.push_back(ZtApp{common::cp1251ToUtf8(line.substr(0, sep)), common::cp1251ToUtf8(line.substr(sep + 1))});
  }
  return out;
}

// Writes each row, even an empty one: that becomes a lone 0x01 on its line, which parseAppList
// reads back as an entry with both fields empty.
std::vector<std::uint8_t> encodeAppList(const std::vector<ZtApp>& apps) {
  std::string text;
  for (const ZtApp& a : apps) {
    text += common::utf8ToCp1251(a.name);
    text += '\x01';
    text += common::utf8ToCp1251(a.path);
    text += "\r\n";
  }
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::string appListPath(const std::string& devCfg) { return common::joinPath(devCfg, kZtAppListFile); }

ZtAppList loadAppList(const std::string& devCfg) {
  if (devCfg.empty()) return {};
  const auto file = common::readWholeFile(appListPath(devCfg));
  return file ? parseAppList(*file) : ZtAppList{};
}

bool saveAppList(const std::string& devCfg, const std::vector<ZtApp>& apps) {
  const auto bytes = encodeAppList(apps);
  return common::writeFileAtomic(appListPath(devCfg), std::span<const std::uint8_t>(bytes.data(), bytes.size()));
}

// A half-filled first row returns 0, so callers must compare with -1 and not test for zero. With
// rows {empty, empty} the second one is reported as 1. A cell holding only spaces counts as
// filled.
int firstIncompleteRow(const std::vector<ZtApp>& rows) {
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const bool n = !rows[i].name.empty(), p = !rows[i].path.empty();
    if (n != p) return int(i);
    if (i > 0 && !n) return int(i);
  }
  return -1;
}

// Only a dot followed by exactly three characters is cut: "C:\Tools\edit.exe" gives "edit", while
// "page.html" stays whole. The size test keeps a bare ".exe" from becoming an empty name.
std::string appNameFromPath(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  // Its extension goes (".exe"); a program without one keeps its whole name.
  if (name.size() > 4 && name[name.size() - 4] == '.') name.resize(name.size() - 4);
  return name;
}

std::string appWorkingFolder(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The whole array is searched for the module before a free slot is used, because release can leave
// a free slot ahead of the module's own. Taking the first free one at once would give the module
// two slots. The module number must not be 0xFFFF, which marks a free slot.
int ZtAppBinding::select(std::uint16_t module, bool listHasItems) {
  int freeSlot = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].module == module) return int(i);
    if (freeSlot < 0 && entries[i].module == kFree) freeSlot = int(i);
  }
  if (freeSlot < 0) return -1;
  entries[std::size_t(freeSlot)] = Slot{module, std::uint16_t(listHasItems ? 0 : kFree)};
  return freeSlot;
}

// Uses the same search as select, so a module keeps its slot and only its index changes.
bool ZtAppBinding::store(std::uint16_t module, std::uint16_t index) {
  int freeSlot = -1;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (entries[i].module == module) {
      entries[i].index = index;
      return true;
    }
    if (freeSlot < 0 && entries[i].module == kFree) freeSlot = int(i);
  }
  if (freeSlot < 0) return false;
  entries[std::size_t(freeSlot)] = Slot{module, index};
  return true;
}

void ZtAppBinding::release(std::uint16_t module) {
  for (Slot& s : entries)
    if (s.module == module) s = Slot{};
}

}  // namespace devices::zt
