// The log viewer's day files: a name below Event_logs (the input's first line) and the file's bytes (the rest).
// A name that parses is a real date that renders back to itself; the folder listing finds exactly that day
// file, and reading it gives no more records than its bytes hold.
// Input: "<year>/<month>/<day>.mag\n" then the day file's bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/journal/trail_files.h"
#include "common/file_util.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view all(reinterpret_cast<const char*>(data), size);
  const auto eol = all.find('\n');
  const std::string_view name = all.substr(0, eol);
  const auto day = app::parseTrailDayName(name);
  if (!day) return 0;
  if (day->year < 1970 || day->month < 1 || day->month > 12 || day->day < 1 || day->day > 31) std::abort();
  char again[32];
  std::snprintf(again, sizeof again, "%d/%d/%d.mag", day->year, day->month, day->day);
  const auto reparsed = app::parseTrailDayName(again);
  if (!reparsed || reparsed->year != day->year || reparsed->month != day->month || reparsed->day != day->day)
    std::abort();

  const std::string dir = fuzz::freshFolder("Event_logs");
  common::makeDirs(dir + "/" + std::to_string(day->year) + "/" + std::to_string(day->month));
  const std::string path = app::dayFilePath(dir, day->year, day->month, day->day);
  const std::string_view bytes = eol == std::string_view::npos ? std::string_view() : all.substr(eol + 1);
  fuzz::writeBytes(path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
  const auto days = app::listTrailDays(dir);
  if (days.size() != 1 || days[0].path != path) std::abort();
  const app::TrailDayRead read = app::readTrailDay(days[0]);
  if (read.records.size() * app::evrec::kSize + app::kDayFileHeaderSize > bytes.size() && !read.records.empty())
    std::abort();
  if (read.error.empty() && bytes.size() < app::kDayFileHeaderSize) std::abort();
  return 0;
}
