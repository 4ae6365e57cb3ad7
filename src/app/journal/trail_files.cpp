// Finding and reading the day files for the log viewer.
#include "app/journal/trail_files.h"

#include <algorithm>
#include <filesystem>
#include <system_error>


namespace app {

namespace {

// A decimal number of one to four digits, the whole text.
std::optional<int> trailNumber(std::string_view s) {
  // Four digits at most keep v within 9999, so it cannot overflow. Leading zeros pass, so "03"
  // reads as 3.
  if (s.empty() || s.size() > 4) return std::nullopt;
  int v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

bool trailIsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int trailMonthDays(int y, int m) {
  static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // m must be 1 to 12, or the table is read out of bounds. parseTrailDayName tests the month
  // before it calls this.
  return m == 2 && trailIsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

std::optional<TrailDay> parseTrailDayName(std::string_view relative) {
  const auto s1 = relative.find('/');
  if (s1 == std::string_view::npos) return std::nullopt;
  const auto s2 = relative.find('/', s1 + 1);
  if (s2 == std::string_view::npos) return std::nullopt;
  const std::string_view file = relative.substr(s2 + 1);
  constexpr std::string_view kExt = ".mag";
  // Turns away a bare ".mag", and also copies set aside such as "5.mag.bad", which therefore do
  // not show up as days.
  if (file.size() <= kExt.size() || file.substr(file.size() - kExt.size()) != kExt) return std::nullopt;
  const auto y = trailNumber(relative.substr(0, s1));
  const auto m = trailNumber(relative.substr(s1 + 1, s2 - s1 - 1));
  // A further slash would land in this part and fail as a non-digit, so exactly three levels
  // match: "2026/3/5.mag" gives 2026, 3 and 5.
  const auto d = trailNumber(file.substr(0, file.size() - kExt.size()));
  if (!y || !m || !d || *y < 1970 || *m < 1 || *m > 12 || *d < 1 || *d > trailMonthDays(*y, *m)) return std::nullopt;
  TrailDay t;
  t.year = *y;
  t.month = *m;
  t.day = *d;
  return t;
}

std::vector<TrailDay> listTrailDays(const std::string& eventLogDir) {
  namespace fs = std::filesystem;
  std::vector<TrailDay> out;
  // The error_code forms report failures without throwing, so a folder that cannot be read adds no
  // days and the list is still returned.
  std::error_code ec;
  const fs::path root(eventLogDir);
  if (!fs::is_directory(root, ec)) return out;
  // Two folder levels and the files in them; links are not followed out of the folder.
  for (fs::directory_iterator y(root, ec), end; !ec && y != end; y.increment(ec)) {
    if (!y->is_directory(ec) || y->is_symlink(ec)) continue;
    // Each level has its own error code, so a failure inside one year or month does not end the
    // loop above it.
    std::error_code ecm;
    for (fs::directory_iterator m(y->path(), ecm); !ecm && m != end; m.increment(ecm)) {
      if (!m->is_directory(ecm) || m->is_symlink(ecm)) continue;
      std::error_code ecd;
      for (fs::directory_iterator d(m->path(), ecd); !ecd && d != end; d.increment(ecd)) {
        if (!d->is_regular_file(ecd)) continue;
        const std::string rel = y->path().filename().string() + "/" + m->path().filename().string() + "/" +
                                d->path().filename().string();
        auto day = parseTrailDayName(rel);
        if (!day) continue;
        // The parser leaves path empty. The real one is stored because a name like "05.mag" cannot
        // be rebuilt from the numbers.
        day->path = d->path().string();
        out.push_back(std::move(*day));
      }
    }
  }
  // Newest day first.
  std::sort(out.begin(), out.end(), [](const TrailDay& a, const TrailDay& b) {
    if (a.year != b.year) return a.year > b.year;
    if (a.month != b.month) return a.month > b.month;
    if (a.day != b.day) return a.day > b.day;
    return a.path < b.path;  // "01" and "1" name the same day: a stable order
  });
  return out;
}

std::string trailEventLogDir(const std::string& argument, const std::string& workingDir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  if (!argument.empty()) {
    const fs::path given = fs::path(argument) / "Event_logs";
    // The argument counts when it holds an Event_logs folder; otherwise the working directory is
    // used. That last path is not tested, and listTrailDays returns an empty list if it is
    // missing.
    if (fs::is_directory(given, ec)) return given.string();
  }
  return (fs::path(workingDir) / "Event_logs").string();
}

TrailDayRead readTrailDay(const TrailDay& day) {
  TrailDayRead r;
  auto c = readDayFile(day.path);
  // A readable file without records is no error: it gives an empty list and an empty error text.
  if (!c) {
    r.error = "Файл журнала не прочитан: " + day.path;
    return r;
  }
  r.records = std::move(c->records);
  return r;
}

}  // namespace app
