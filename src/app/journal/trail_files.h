// The journal's day files as the log viewer finds them: Event_logs/<year>/<month>/<day>.mag below a profile
// folder, each read with the journal's own record decoder.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/journal/event_journal.h"

namespace app {

struct TrailDay {
  int year = 0;
  int month = 0;
  int day = 0;
  std::string path;  // the day file
};

// The date of a day file named by its path below the Event_logs folder ("2026/12/16.mag"; numbers of at most
// four digits without a sign, a real calendar date); nothing for any other name.
std::optional<TrailDay> parseTrailDayName(std::string_view relative);

// Every day file of the folder, the newest day first; other files and folders are passed over.
std::vector<TrailDay> listTrailDays(const std::string& eventLogDir);

// The Event_logs folder the viewer shows: `argument` when it names a profile folder holding Event_logs (a
// start by hand), else the working folder's (the program starts the viewer in the profile folder with that
// folder's name as its argument).
std::string trailEventLogDir(const std::string& argument, const std::string& workingDir);

struct TrailDayRead {
  std::vector<EventJournalRecord> records;
  std::string error;  // UTF-8; set when the file could not be read as a day file
};
TrailDayRead readTrailDay(const TrailDay& day);

}  // namespace app
