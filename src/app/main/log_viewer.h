// Starting the event log viewer "trail_reader" from the program's folder, detached, without a shell,
// with the profile folder's name as its one argument and the profile folder as working directory.
#pragma once

#include <QString>

namespace app {

struct LogViewerLaunch {
  bool started = false;
  QString caption;  // caption of the message box when not started
  QString text;     // its text
  bool errorIcon = false;  // error icon (missing program) or information icon (start failed)
};

inline constexpr const char* kLogViewerProgram = "trail_reader";

// `programFolder`: folder of the executable; `devTreePath`: the profile's DevTree.dtr.
LogViewerLaunch launchLogViewer(const QString& programFolder, const QString& devTreePath);

}  // namespace app
