// The program folder: beside the executable when that folder is writable, else the per-user data folder.
#include "platform/program_folder.h"

#include <cstdlib>
#include <mutex>
#include <unistd.h>

#include "common/file_util.h"

namespace platform {
namespace {

struct FolderState {
  std::mutex lock;
  bool decided = false;
  std::string folder;
  std::string exePath;
};

FolderState& state() {
  static FolderState s;
  return s;
}

// Cuts at the last '/': "/opt/scope/app" gives "/opt/scope", "/app" gives "/", and a bare "app"
// gives ".".
std::string folderOf(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return ".";
  if (pos == 0) return "/";
  return path.substr(0, pos);
}

std::string userDataFolder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  std::string base;
  // A variable that is set but empty counts as unset, here and for HOME below.
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::string(home && *home ? home : "/tmp") + "/.local/share";
  }
  return base + "/linkoscope";
}

}  // namespace

std::string chooseProgramFolder(const std::string& exeFolder, bool exeFolderWritable, const std::string& userData) {
  return exeFolderWritable ? exeFolder : userData;
}

std::string settingsFileNameFor(const std::string& executablePath) {
  auto slash = executablePath.find_last_of('/');
  std::string base = slash == std::string::npos ? executablePath : executablePath.substr(slash + 1);
  auto dot = base.find_last_of('.');
  // Only the last extension goes: "app-1.2" becomes "app-1.ini". A leading dot starts no
  // extension, so ".app" becomes ".app.ini".
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  // Reached with an empty name when the path is empty or ends in '/'.
  if (base.empty()) base = "linkoscope";
  return base + ".ini";
}

void initProgramFolder(const std::string& executablePath) {
  auto& s = state();
  std::lock_guard g(s.lock);
  // The first decision stands, including one made by setProgramFolderForTests.
  if (s.decided) return;
  s.exePath = executablePath;
  std::string exeFolder = folderOf(executablePath);
  // Creating files in a folder takes both write and search permission on it.
  bool writable = ::access(exeFolder.c_str(), W_OK | X_OK) == 0;
  s.folder = chooseProgramFolder(exeFolder, writable, userDataFolder());
  // Only the per-user folder may need creating; its mode gives access to the owner alone.
  if (!writable) common::makeDirs(s.folder, 0700);
  s.decided = true;
}

void setProgramFolderForTests(const std::string& folder, const std::string& executableName) {
  auto& s = state();
  std::lock_guard g(s.lock);
  // Replaces any earlier decision. Trailing slashes are then cut, so "/tmp/t//" becomes "/tmp/t",
  // while "/" alone is kept.
  s.folder = folder;
  while (s.folder.size() > 1 && s.folder.back() == '/') s.folder.pop_back();
  s.exePath = common::joinPath(s.folder, executableName);
  s.decided = true;
}

const std::string& programFolder() { return state().folder; }
const std::string& executablePath() { return state().exePath; }
// Worked out from the executable's path, so it stays the executable's folder when the per-user
// folder was chosen.
std::string executableFolder() { return folderOf(state().exePath); }

std::string settingsFilePath() { return common::joinPath(programFolder(), settingsFileNameFor(executablePath())); }
std::string profilesFolder() { return common::joinPath(programFolder(), "Profiles"); }
std::string usersFolder() { return common::joinPath(programFolder(), "users"); }
std::string errorLogPath() { return common::joinPath(programFolder(), "Error.log"); }

}  // namespace platform
