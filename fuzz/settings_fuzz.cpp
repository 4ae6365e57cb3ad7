// The settings file: read from a temporary file through IniFile and LoadIniSettings, then the keys the
// program writes at close and from the settings window committed over it, and the result read again.
// Input: the file's bytes.
#include <cstdint>
#include <string>

#include "app/main/Settings.h"
#include "common/IniFile.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool quiet = [] {
    app::setNodeTimingSink([](std::uint8_t, std::uint8_t) {});
    return true;
  }();
  (void)quiet;
  const std::string folder = fuzz::freshFolder("settings");
  const std::string path = folder + "/linkoscope.ini";
  fuzz::writeBytes(path, std::span<const std::uint8_t>(data, size));
  common::IniFile ini(path);
  if (!ini.reload()) return 0;
  app::Settings s;
  app::LoadIniSettings(ini, s);
  if (app::knetRetryCount(s) < 1 || app::knetRetryCount(s) > 20) std::abort();
  app::SaveIniSettings(s, ini);
  app::SaveIniOptions(s, ini);
  if (!ini.commit()) std::abort();
  common::IniFile again(path);
  if (!again.reload()) std::abort();
  app::Settings s2;
  app::LoadIniSettings(again, s2);
  // What was written reads back as written.
  if (!(s2.gezForm == s.gezForm) || s2.runSevCopy != s.runSevCopy || s2.ackSoundPath != s.ackSoundPath) std::abort();
  app::IsSeveralCopiesAllowed(path);
  return 0;
}
