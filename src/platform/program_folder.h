// The program folder and the fixed paths inside it: the settings file "<executable>.ini", "Profiles",
// "users" and "Error.log". The folder is decided once at start (before the single-instance rule) and
// every path of the program is built from it with '/'.
#pragma once

#include <string>

namespace platform {

// Decides the program folder from the executable's full path: the executable's own folder when it is
// writable, else the per-user data folder ($XDG_DATA_HOME/linkoscope, or ~/.local/share/linkoscope),
// created when missing. Later calls change nothing; call it once, first thing at start-up.
void initProgramFolder(const std::string& executablePath);

// Tests and tools: puts the program folder and executable name where they say (no writability test).
void setProgramFolderForTests(const std::string& folder, const std::string& executableName = "linkoscope");

// The folder, without a trailing '/'. Empty until initProgramFolder/setProgramFolderForTests ran.
const std::string& programFolder();
// The executable's full path as given to initProgramFolder (or folder + name for tests).
const std::string& executablePath();
// The folder holding the executable itself (may differ from programFolder()).
std::string executableFolder();

// programFolder() + "/" + executable base name with its extension replaced by ".ini".
std::string settingsFilePath();
// programFolder() + "/Profiles", "/users", "/Error.log".
std::string profilesFolder();
std::string usersFolder();
std::string errorLogPath();

// The pure folder rule, for tests: the executable's folder when `exeFolderWritable`, else `userDataFolder`.
std::string chooseProgramFolder(const std::string& exeFolder, bool exeFolderWritable,
                                const std::string& userDataFolder);
// The settings file name for an executable path: base name with its extension replaced by ".ini".
std::string settingsFileNameFor(const std::string& executablePath);

}  // namespace platform
