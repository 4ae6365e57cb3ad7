// The active profile: its folder and the fixed paths inside it, the profile name checks, pr_info.txt,
// creating a new profile's folders, and the main window's caption texts. No widget code here.
#pragma once

#include <string>

namespace app {

inline constexpr const char* kAppTitle = "Линкоскоп";  // application title (UTF-8)

// Paths of the program and of the active profile, '/'-joined, UTF-8. All empty at start.
struct ProfileState {
  std::string ExeFolder;      // folder of the program's own files (the program folder)
  std::string ProfilesRoot;   // where new profiles are made and the open dialog starts
  std::string DevTreePath;    // <profile>/DevTree.dtr: the profile's identity, remembered in the settings
  std::string ProfileDevCfgDir;      // <profile>/DevCfg (with DSControl/ inside)
  std::string ConfNodesPath;         // conf_nodes.cfg
  std::string ConfNodesConDescPath;  // conf_nodes_con_desc.cfg
  std::string RawTreePath;           // raw_tree.dat
  std::string ConnectPath;           // connect.dat
  std::string RHostPath;             // rhost.dat
  std::string RoutesLogPath;         // knet_routes_log.txt
  std::string SoundPath;             // sound.cfg
  std::string AlarmMaskPath;         // alarm_mask.cfg
  std::string PrInfoPath;            // pr_info.txt
  std::string ProfileEventLogDir;    // Event_logs
  std::string ProfileName;

  // Sets every path from the folder of `devTreePath` (its part before the last '/').
  void derivePaths(const std::string& devTreePath);
  // Empties every profile path (not ExeFolder, ProfilesRoot or ProfileName).
  void clearPaths();
  // The folder of DevTreePath; empty when no profile is active.
  std::string profileFolder() const;
};

ProfileState& profile();
// True when DevTreePath is not empty.
bool IsProfileActive();

// The name of the folder holding `path`: the text between the last and the second-to-last '/' (or '\').
// Empty when the path holds no separator.
std::string GetParentFolderName(const std::string& path);
// The folder part of a path (before its last '/'); empty when there is none.
std::string folderOfPath(const std::string& path);

// Name dialog checks. Returns the message to show (UTF-8) or an empty text when the name is good.
// The name is taken trimmed of spaces at both ends.
inline constexpr const char* kMsgNameEmpty = "Необходимо ввести имя профиля.";
inline constexpr const char* kMsgNameExists = "Профиль с таким именем уже существует.\nВведите другое имя.";
inline constexpr const char* kMsgNameBadChars =
    "Недопустимое имя профиля.\nИмя не может содержать символы \"/\", \"\\\", \"..\" и управляющие символы.";
inline constexpr const char* kMsgNameNotCp1251 =
    "Недопустимое имя профиля.\nИмя содержит символы, которые нельзя сохранить в файле профиля.";
std::string trimProfileName(const std::string& utf8Name);
std::string checkProfileName(const std::string& utf8Name, const std::string& profilesRoot);

// pr_info.txt: the name alone, Windows-1251, no line end; written through a temporary file.
bool writePrInfo(const std::string& path, const std::string& utf8Name, std::string* error = nullptr);

// A new profile <profilesRoot>/<name>: creates the folder, DevCfg, DevCfg/DSControl and Event_logs,
// sets every path, ProfileName and PrInfoPath in `p`, and writes pr_info.txt. False with `error` when a
// folder or pr_info.txt cannot be made (the paths are set anyway; nothing else is touched).
bool createProfile(const std::string& profilesRoot, const std::string& utf8Name, ProfileState& p,
                   std::string* error = nullptr);

// Main window captions.
std::string captionNoProfile(const std::string& version);                                  // "... - нет профиля"
std::string captionUnconfigured(const std::string& version, const std::string& name);      // "  -  name (не настроен)"
std::string captionProfile(const std::string& version, const std::string& name);           // "  -  name"

inline constexpr const char* kMsgNoActiveProfile =
    "Активный профиль не найден.\nСоздайте новый профиль или откройте профиль из файла";
inline constexpr const char* kStatusNoProfile = "Нет активного профиля";
inline constexpr const char* kMsgWaitClosingSession = "Пожалуйста подождите...\nПроизводится закрытие сеанса";
inline constexpr const char* kMsgNewProfileCloses = "При создании нового профиля текущий сеанс будет закрыт. Продолжить?";
inline constexpr const char* kMsgOpenProfileCloses = "При открытии профиля текущий сеанс будет закрыт. Продолжить?";

}  // namespace app
