// The controller's table of up to 32 expansion modules on its RS-485 bus (ZtModuleTable, 1000 bytes, kept
// in "<DevCfg>/<number>PlanZT.cfg") and the per-module files "<DevCfg>/<number>_<type>_<module>.cfg".
// The image is held as its bytes; entries are read and written field by field at their offsets.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::zt {

inline constexpr std::size_t kModuleTableSize = 1000;
inline constexpr std::size_t kLegacyModuleTableSize = 994;
inline constexpr std::size_t kModuleEntries = 32;
inline constexpr std::size_t kModuleEntrySize = 31;
inline constexpr std::size_t kModuleEntriesOffset = 6;
inline constexpr std::size_t kModuleAdlerOffset = 998;

// Module types of an entry.
inline constexpr std::uint8_t kModuleAnalog = 22;    // ЦТ-086 analog-input module
inline constexpr std::uint8_t kModuleDiscrete = 23;  // ЦТ-087 discrete input/output module
inline constexpr std::uint8_t kModuleDry = 25;       // ЦТ-089 dry-contact module
inline constexpr std::uint8_t kModuleSerial = 26;    // ЦТ-091 serial-to-network module

// The configuration size of a module file after its 4-byte header; 0 for an unknown type.
std::size_t moduleConfigSize(std::uint8_t type);

struct ZtModuleEntry {
  std::uint8_t type = 0;  // 0 = empty entry
  std::uint16_t number = 0;
  std::uint16_t hardware = 0, software = 0;
  std::uint16_t configChecksum = 0;
  std::array<std::uint8_t, 20> label{};
  std::uint16_t statusSize = 0;
  friend bool operator==(const ZtModuleEntry&, const ZtModuleEntry&) = default;
};

class ZtModuleTable {
 public:
  ZtModuleTable() { clear(); }
  void clear() { m_bytes.fill(0); }

  std::uint16_t layout() const;
  std::uint16_t size() const;
  std::uint16_t identifier() const;  // offset 4
  void setIdentifier(std::uint16_t id);
  std::uint16_t adler() const;       // offset 998
  // CRC-16 (initial 0xFFFF) of the entries, bytes 6..997.
  std::uint16_t computeIdentifier() const;

  ZtModuleEntry entry(std::size_t i) const;  // i < 32
  void setEntry(std::size_t i, const ZtModuleEntry& e);
  // The index of the first entry with that module number, -1 when none.
  int findByNumber(std::uint16_t number) const;
  // The sum of the 32 status sizes, in 16-bit arithmetic.
  std::uint16_t totalStatusSize() const;

  // A read file: one read of up to 1000 bytes. A 994-byte file is the older layout (moved up by 4, layout
  // 2, size 1000, the Adler word kept from before); any other length is taken as read, the rest zero.
  void loadFromFile(std::span<const std::uint8_t> file);
  // The image as it is written: layout 1, size 1000 and a fresh Adler word of bytes 0..997.
  std::array<std::uint8_t, kModuleTableSize> encodeForSave();

  const std::array<std::uint8_t, kModuleTableSize>& bytes() const { return m_bytes; }
  friend bool operator==(const ZtModuleTable&, const ZtModuleTable&) = default;

 private:
  std::array<std::uint8_t, kModuleTableSize> m_bytes{};
};

std::string moduleTablePath(const std::string& devCfg, std::uint16_t deviceNumber);
std::string moduleFilePath(const std::string& devCfg, std::uint16_t deviceNumber, std::uint8_t type,
                           std::uint16_t moduleNumber);

// ZtLoadModuleTable over the file: 0 loaded; 2 the file does not open (the image is cleared).
int loadModuleTable(const std::string& path, ZtModuleTable& table);
// ZtSaveModuleTable: 0 written; -2 cannot be written. Written through a temporary file and a rename.
int saveModuleTable(const std::string& path, ZtModuleTable& table);

// A module file: u16 checksum, u16 status size, then the configuration.
struct ZtModuleFile {
  std::uint16_t checksum = 0;
  std::uint16_t statusSize = 0;
  std::vector<std::uint8_t> config;
};
// ZtLoadModuleFile: 0 read whole; -2 shorter than size + 4; -3 does not open.
int loadModuleFile(const std::string& path, std::size_t configSize, ZtModuleFile& out);
// The header words alone (for the table update); nothing when the file does not open or is under 4 bytes.
std::optional<std::pair<std::uint16_t, std::uint16_t>> readModuleFileHeader(const std::string& path);

// ZtUpdateModuleTable's steps over the files: reload the table, take every present module file's two words
// into its entry, recompute the identifier and save. Returns the save result (0 or -2); `table` holds the
// updated image either way.
int updateModuleTable(const std::string& devCfg, std::uint16_t deviceNumber, ZtModuleTable& table);

// The main window's answer to the controller's table identifier ([0x00, '%', id]).
enum class ModuleIdAction {
  ReadTable,         // identifier differs: the module transfer window reads the table
  StartSensorCheck,  // identifier equal, the check not started yet: start it at entry 0
  None,              // identifier equal, the check already started
  DropTable,         // identifier 0: the table file (when there is one) is deleted and the frames rebuilt
};
ModuleIdAction moduleIdAction(std::uint16_t reported, std::uint16_t tableIdentifier, bool sensorCheckStarted);

}  // namespace devices::zt
