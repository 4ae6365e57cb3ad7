// The module table image, its file and the module files.
#include "devices/site_controller/zt_module_table.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"

namespace devices::zt {

// Holds the module table as one 1000-byte image and converts between that image, its file and the
// per-module files. Fields are read and written at fixed offsets as 16-bit words, so no struct
// padding can enter the file. An update loads the table, copies each readable module file's header
// words into its entry, recomputes the identifier over the entries and saves. Saving stamps
// layout, size and the Adler word, so these follow every other change. The identifier is also what
// the main window compares with the controller's value to choose its next action.
std::size_t moduleConfigSize(std::uint8_t type) {
  switch (type) {
    case kModuleAnalog: return 230;
    case kModuleDiscrete: return 200;
    case kModuleDry: return 864;
    case kModuleSerial: return 8;
    default: return 0;
  }
}

std::uint16_t ZtModuleTable::layout() const { return common::loadU16Le(&m_bytes[0]); }
std::uint16_t ZtModuleTable::size() const { return common::loadU16Le(&m_bytes[2]); }
std::uint16_t ZtModuleTable::identifier() const { return common::loadU16Le(&m_bytes[4]); }
void ZtModuleTable::setIdentifier(std::uint16_t id) { common::storeU16Le(&m_bytes[4], id); }
std::uint16_t ZtModuleTable::adler() const { return common::loadU16Le(&m_bytes[kModuleAdlerOffset]); }

std::uint16_t ZtModuleTable::computeIdentifier() const {
  // Covers 32 * 31 = 992 bytes from offset 6, ending at 997. The identifier at offset 4 lies
  // outside, so storing the result does not change the next calculation.
  return Crc16Update(0xFFFF, &m_bytes[kModuleEntriesOffset], kModuleEntries * kModuleEntrySize);
}

ZtModuleEntry ZtModuleTable::entry(std::size_t i) const {
  ZtModuleEntry e;
  // An index past the table gives an empty entry with type 0, which updateModuleTable skips.
  if (i >= kModuleEntries) return e;
  // Entry 1 starts at 6 + 31 = 37; entry 31 starts at 967 and ends at 997, just before the Adler
  // word.
  const std::uint8_t* p = &m_bytes[kModuleEntriesOffset + i * kModuleEntrySize];
  e.type = p[0];
  e.number = common::loadU16Le(p + 1);
  e.hardware = common::loadU16Le(p + 3);
  e.software = common::loadU16Le(p + 5);
  e.configChecksum = common::loadU16Le(p + 7);
  std::memcpy(e.label.data(), p + 9, 20);
  e.statusSize = common::loadU16Le(p + 29);
  return e;
}

void ZtModuleTable::setEntry(std::size_t i, const ZtModuleEntry& e) {
  // Writing an entry refreshes neither the identifier nor the Adler word. The caller recomputes
  // the identifier, and encodeForSave computes the Adler word.
  if (i >= kModuleEntries) return;
  std::uint8_t* p = &m_bytes[kModuleEntriesOffset + i * kModuleEntrySize];
  p[0] = e.type;
  common::storeU16Le(p + 1, e.number);
  common::storeU16Le(p + 3, e.hardware);
  common::storeU16Le(p + 5, e.software);
  common::storeU16Le(p + 7, e.configChecksum);
  std::memcpy(p + 9, e.label.data(), 20);
  common::storeU16Le(p + 29, e.statusSize);
}

int ZtModuleTable::findByNumber(std::uint16_t number) const {
  // Only the number is compared, not the type, so on a cleared table a search for 0 returns index
  // 0.
  for (std::size_t i = 0; i < kModuleEntries; ++i)
    if (common::loadU16Le(&m_bytes[kModuleEntriesOffset + i * kModuleEntrySize + 1]) == number) return int(i);
  return -1;
}

std::uint16_t ZtModuleTable::totalStatusSize() const {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < kModuleEntries; ++i)
    sum = std::uint16_t(sum + common::loadU16Le(&m_bytes[kModuleEntriesOffset + i * kModuleEntrySize + 29]));
  return sum;
}

void ZtModuleTable::loadFromFile(std::span<const std::uint8_t> file) {
  // The length alone tells the layouts apart. The 994 bytes fill offsets 4 to 997, so the file's
  // first word becomes the identifier.
  if (file.size() == kLegacyModuleTableSize) {
    // The older layout has neither the first four bytes nor the Adler word; the Adler word stays.
    std::memcpy(&m_bytes[4], file.data(), kLegacyModuleTableSize);
    common::storeU16Le(&m_bytes[0], 2);
    common::storeU16Le(&m_bytes[2], kModuleTableSize);
    return;
  }
  m_bytes.fill(0);
  // The empty case is skipped because memcpy must not get a null pointer, even for zero bytes.
  // Bytes after the first 1000 are ignored.
  if (!file.empty()) std::memcpy(m_bytes.data(), file.data(), std::min(file.size(), kModuleTableSize));
}

std::array<std::uint8_t, kModuleTableSize> ZtModuleTable::encodeForSave() {
  // Layout and size come before the sum because it covers them. They change in the held image too,
  // so a table loaded as layout 2 becomes layout 1 here.
  common::storeU16Le(&m_bytes[0], 1);
  common::storeU16Le(&m_bytes[2], kModuleTableSize);
  const std::uint32_t a = common::Adler32(std::span<const std::uint8_t>(m_bytes.data(), kModuleAdlerOffset));
  // Only the low 16 bits of the 32-bit sum are kept.
  common::storeU16Le(&m_bytes[kModuleAdlerOffset], std::uint16_t(a));
  return m_bytes;
}

std::string moduleTablePath(const std::string& devCfg, std::uint16_t n) {
  return common::joinPath(devCfg, std::to_string(n) + "PlanZT.cfg");
}

std::string moduleFilePath(const std::string& devCfg, std::uint16_t n, std::uint8_t type, std::uint16_t module) {
  // The number is printed as signed, so module 65535 of device 5 with type 22 gives "5_22_-1.cfg".
  // Printing it unsigned would miss existing files for numbers from 32768 up.
  return common::joinPath(devCfg, std::to_string(n) + "_" + std::to_string(type) + "_" +
                                      std::to_string(std::int16_t(module)) + ".cfg");
}

int loadModuleTable(const std::string& path, ZtModuleTable& table) {
  const auto file = common::readWholeFile(path);
  if (!file) {
    table.clear();
    return 2;
  }
  table.loadFromFile(*file);
  return 0;
}

int saveModuleTable(const std::string& path, ZtModuleTable& table) {
  // The table passed in keeps the stamped header and Adler word even when the write then fails.
  const auto bytes = table.encodeForSave();
  return common::writeFileAtomic(path, std::span<const std::uint8_t>(bytes.data(), bytes.size())) ? 0 : -2;
}

int loadModuleFile(const std::string& path, std::size_t configSize, ZtModuleFile& out) {
  const auto file = common::readWholeFile(path);
  if (!file) return -3;
  // A longer file is accepted and its tail ignored. For type 22 at least 230 + 4 = 234 bytes are
  // needed. On failure `out` is left as it was.
  if (file->size() < configSize + 4) return -2;
  out.checksum = common::loadU16Le(file->data());
  out.statusSize = common::loadU16Le(file->data() + 2);
  out.config.assign(file->begin() + 4, file->begin() + 4 + std::ptrdiff_t(configSize));
  return 0;
}

std::optional<std::pair<std::uint16_t, std::uint16_t>> readModuleFileHeader(const std::string& path) {
  const auto file = common::readWholeFile(path);
  if (!file || file->size() < 4) return std::nullopt;
  return std::make_pair(common::loadU16Le(file->data()), common::loadU16Le(file->data() + 2));
}

int updateModuleTable(const std::string& devCfg, std::uint16_t n, ZtModuleTable& table) {
  const std::string path = moduleTablePath(devCfg, n);
  // When the file does not open the table is cleared, so the loop finds only empty entries and the
  // save writes a table without modules.
  loadModuleTable(path, table);
  for (std::size_t i = 0; i < kModuleEntries; ++i) {
    ZtModuleEntry e = table.entry(i);
    if (e.type == 0) continue;
    // An entry whose module file is absent or under 4 bytes keeps the words it already has.
    if (auto h = readModuleFileHeader(moduleFilePath(devCfg, n, e.type, e.number))) {
      e.configChecksum = h->first;
      e.statusSize = h->second;
      table.setEntry(i, e);
    }
  }
  // Has to follow the loop, since the copied words are part of the bytes the identifier covers.
  table.setIdentifier(table.computeIdentifier());
  return saveModuleTable(path, table);
}

ModuleIdAction moduleIdAction(std::uint16_t reported, std::uint16_t tableIdentifier, bool sensorCheckStarted) {
  // Zero is tested first because a cleared table also has identifier 0 and would otherwise count
  // as a match.
  if (reported == 0) return ModuleIdAction::DropTable;
  if (reported != tableIdentifier) return ModuleIdAction::ReadTable;
  return sensorCheckStarted ? ModuleIdAction::None : ModuleIdAction::StartSensorCheck;
}

}  // namespace devices::zt
