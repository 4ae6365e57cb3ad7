// ZtLogDecodeDay as plain code: a day file of the site controller's journal (5-byte records, some followed by
// data records of key and module events) into rows of number, time, class, source and event text. Names come
// from the controller's configuration, the expansion module table and the modules' configuration files, the
// controller's 1-Wire sensor list and the key reader's cache file. The decoder reads only inside the data it
// is given, inside each module configuration's size and inside the key cache's 50 records. Texts are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_module_table.h"
#include "devices/site_controller/zt_sensor_images.h"

namespace devices::zt {

// Row classes: 0 none, 1 work, 2 warning, 3 alarm, 4 switched off, 5 switched on.
enum ZtJournalClass : std::uint8_t { kClassNone = 0, kClassWork, kClassWarning, kClassAlarm, kClassOff, kClassOn };
// "РАБОТА    " .. "ВКЛЮЧЕНИЕ " (ten characters), ten blanks for another class.
std::string journalClassWord(std::uint8_t cls);

struct ZtJournalRow {
  int number = 0;
  std::string time;    // "%02d:%02d:%02d"
  std::uint8_t cls = kClassNone;
  std::string source;
  std::string text;
};

// The key reader cache "<DevCfg>/dev_<number>_iButton.cfg": an 8-byte header {u32, u16 count, u16 CRC} and
// up to 50 records of 70 bytes (name 0..61, key 62..69).
inline constexpr std::size_t kKeyCacheRecords = 50;
inline constexpr std::size_t kKeyCacheRecordSize = 70;
std::string keyCachePath(const std::string& devCfg, std::uint16_t deviceNumber);
class ZtKeyOwnerCache {
 public:
  // Takes the file's bytes: a count above 50 gives its first 50 records; records cut short are not taken.
  void load(std::span<const std::uint8_t> file);
  bool loadFile(const std::string& path);  // false (and empty) when the file does not open
  // ZtLookupKeyOwner: the owner's name (UTF-8) of the first record with this key, empty when none.
  std::string owner(const std::array<std::uint8_t, 8>& key) const;
  std::size_t size() const { return m_records.size(); }

 private:
  struct Record {
    std::string name;
    std::array<std::uint8_t, 8> key{};
  };
  std::vector<Record> m_records;
};

// What the decoder looks names up in. Every pointer may be null (counts as empty).
struct ZtJournalSources {
  const ZtConfigImage* config = nullptr;
  const ZtModuleTable* modules = nullptr;
  const ZtOneWireImage* oneWire = nullptr;
  const ZtKeyOwnerCache* keys = nullptr;
  // A module's configuration (the bytes after its file header) by type and number; nothing when unreadable.
  std::function<std::optional<std::vector<std::uint8_t>>(std::uint8_t type, std::uint16_t number)> moduleConfig;
  std::string modelName;  // the controller's model name for link events
};

// The module configuration loader over the module files of one controller.
std::function<std::optional<std::vector<std::uint8_t>>(std::uint8_t, std::uint16_t)> moduleConfigFromFiles(
    std::string devCfg, std::uint16_t deviceNumber);

std::string journalSourceName(std::uint8_t source, const ZtConfigImage* config);  // ZtLogSourceName
// ZtLogEventText / ZtLogSeverity for a record of the controller's own sources (no module configuration).
std::string journalEventText(std::uint8_t event, std::uint8_t source, const ZtConfigImage* config);
std::uint8_t journalSeverity(std::uint8_t event);

// Decodes `recordCount` records (held to what `data` holds). Module configurations are asked once per module.
std::vector<ZtJournalRow> decodeJournalDay(std::span<const std::uint8_t> data, std::size_t recordCount,
                                           const ZtJournalSources& sources);

struct ZtJournalDate {
  int day = 0, month = 0, year = 0;
  bool valid() const { return day >= 1 && day <= 31 && month >= 1 && month <= 12 && year >= 1 && year <= 2050; }
};
// The saved day as text (UTF-8, lines ending CR LF): header, column titles, one line per row, closing rule.
std::string journalFileText(const std::vector<ZtJournalRow>& rows, const ZtJournalDate& date,
                            const std::string& modelName, const std::string& deviceName,
                            const std::array<std::uint8_t, 4>& address);
// The proposed file name "%02d.%02d.%04d_<model>[<device>][a.b.c.d]".
std::string journalFileName(const ZtJournalDate& date, const std::string& modelName, const std::string& deviceName,
                            const std::array<std::uint8_t, 4>& address);

}  // namespace devices::zt
