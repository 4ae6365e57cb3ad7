// The settings as the program's close writes them to its settings file and the next start reads them back.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include "app/main/Settings.h"
#include "common/IniFile.h"

namespace testsupport {

// `s` written to a scratch settings file and read back: what the next start would take.
inline app::Settings settingsThroughTheFile(const app::Settings& s) {
  const std::string file =
      (std::filesystem::temp_directory_path() / ("settings_round_trip_" + std::to_string(::getpid()) + ".ini")).string();
  common::IniFile ini(file);
  app::SaveIniSettings(s, ini);
  app::Settings back;
  if (ini.commit()) {
    common::IniFile again(file);
    if (again.reload()) app::LoadIniSettings(again, back);
  }
  std::filesystem::remove(file);
  return back;
}

}  // namespace testsupport
