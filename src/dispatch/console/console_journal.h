// The console's own journal: the record texts of an event, its ".log" and ".csv" lines (Windows-1251, CR LF),
// the rotating files DSControl.log/.csv with their numbered generations, and the bounded row list of the
// journal grid with its category filter.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace dispatch::console {

// Texts are UTF-8 here; the files get Windows-1251.
struct JournalRecord {
  std::array<std::string, 6> texts;  // date, time, name, number, event, code
};

// The event text of a code with its direction prefix; `info` is read only by the codes that need it (at least
// four bytes then: sub-code or three numbers, and the call direction in byte 3).
std::string JournalEventText(std::uint8_t code, const std::uint8_t* info, std::string_view transferCaption = {});
// `subscriber` is a tree text in Windows-1251 ("name #number"), or "0" for none.
JournalRecord MakeJournalRecord(const std::tm& now, std::string_view subscriber, std::uint8_t code,
                                const std::uint8_t* info, std::string_view transferCaption = {});
// The Windows-1251 lines with CR LF.
std::string JournalLogLine(const JournalRecord& r);
std::string JournalCsvLine(const JournalRecord& r);
std::string JournalCsvHeader();

// Category buttons of the filter, in the order of the journal page.
enum JournalCategory : int { kCatIn = 0, kCatOut, kCatOnPhone, kCatNotPhone, kCatMissed, kCatCount };

struct JournalRow {
  std::array<std::string, 5> texts;
  std::uint8_t code = 0;
  bool visible = true;
};

class ConsoleJournal {
 public:
  // Base of the files: the folder DSControl of the profile's DevCfg and the base name, e.g. ".../DSControl/DSControl".
  void setBase(std::string base) { m_base = std::move(base); }
  void setClock(std::function<std::tm()> clock) { m_clock = std::move(clock); }
  void setLimits(std::uint32_t rows, std::uint32_t fileSizeMb, std::uint32_t fileCount);
  void setFilter(bool master, std::array<bool, kCatCount> categories);

  void AddJournalEvent(std::string_view subscriber, std::uint8_t code, const std::uint8_t* info = nullptr,
                       std::string_view transferCaption = {});
  // Appends the line to the ".log" (csv false) or ".csv" file, rotating first when the file is past its limit.
  void WriteJournalFile(bool csv, const JournalRecord& r);

  const std::vector<JournalRow>& rows() const { return m_rows; }
  std::string filePath(bool csv, int generation = 0) const;
  // Re-applies the filter to every row (after a filter button changed).
  void refilter();

  // Called after each event (the window repaints its grid).
  std::function<void()> changed;

 private:
  bool rowVisible(const std::string& eventText) const;
  void rotate(bool csv);

  std::string m_base;
  std::function<std::tm()> m_clock;
  std::uint32_t m_maxRows = 300, m_fileSizeMb = 100, m_fileCount = 3;
  bool m_master = false;
  std::array<bool, kCatCount> m_categories{};
  std::vector<JournalRow> m_rows;
};

}  // namespace dispatch::console
