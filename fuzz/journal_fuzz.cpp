// Journal day files: the file read as it lies in the profile's Event_logs folder, one record appended, and the
// file read back. A file that read before must keep its records and gain the new one; one that did not is set
// aside and a new file holds the record alone.
// Input: the day file's bytes.
#include <cstdint>
#include <ctime>
#include <string>

#include "app/journal/event_journal.h"
#include "common/file_util.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string dir = fuzz::freshFolder("Event_logs");
  std::tm date{};
  date.tm_year = 2026 - 1900;
  date.tm_mon = 11;
  date.tm_mday = 15;
  const std::string path = app::dayFilePath(dir, 2026, 12, 15);
  common::makeDirs(dir + "/2026/12");
  fuzz::writeBytes(path, std::span<const std::uint8_t>(data, size));

  const auto before = app::readDayFile(path);
  app::EventJournalRecord rec;
  rec.deviceId = 7;
  rec.state = 3;
  rec.time = 1765800000;
  rec.setModel("MODEL");
  rec.setDevice("DEVICE");
  rec.setText("EVENT");
  const app::DayFileOutcome out = app::appendEventToDayFile(dir, rec, date);
  if (!out.stored) return 0;
  const auto after = app::readDayFile(path);
  if (!after || after->records.empty()) std::abort();
  const auto& last = after->records.back();
  if (last.deviceId != rec.deviceId || last.eventText() != "EVENT") std::abort();
  if (before && !out.setAside) {
    if (after->records.size() != before->records.size() + 1) std::abort();
    for (std::size_t i = 0; i < before->records.size(); ++i)
      if (app::encodeEventRecord(after->records[i]) != app::encodeEventRecord(before->records[i])) std::abort();
  }
  if (out.setAside && after->records.size() != 1) std::abort();
  return 0;
}
