// The active profile's paths, name checks, pr_info.txt and new profile folders.
#include "app/profile/profiles.h"

#include "common/cp1251.h"
#include "common/file_util.h"

namespace app {

// Holds the one active profile and turns a DevTree.dtr path into the fixed paths of the files
// beside it. DevTreePath is the profile's identity: the other paths derive from its folder, and a
// profile counts as active while it is not empty. For a new profile, checkProfileName judges the
// typed name first, then createProfile makes the folders, fills the paths and writes pr_info.txt.
ProfileState& profile() {
  static ProfileState p;
  return p;
}

bool IsProfileActive() { return !profile().DevTreePath.empty(); }

// Only '/' counts as a separator here, so a bare "DevTree.dtr" gives an empty folder.
std::string folderOfPath(const std::string& path) {
  auto pos = path.find_last_of('/');
  if (pos == std::string::npos) return {};
  return path.substr(0, pos);
}

void ProfileState::derivePaths(const std::string& devTreePath) {
  // The argument may be this object's own DevTreePath, as in the paths step of a load, so nothing
  // may be cleared before it is read.
  DevTreePath = devTreePath;
  const std::string folder = folderOfPath(devTreePath);
  auto in = [&](const char* name) { return common::joinPath(folder, name); };
  ProfileDevCfgDir = in("DevCfg");
  ConfNodesPath = in("conf_nodes.cfg");
  ConfNodesConDescPath = in("conf_nodes_con_desc.cfg");
  RawTreePath = in("raw_tree.dat");
  ConnectPath = in("connect.dat");
  RHostPath = in("rhost.dat");
  RoutesLogPath = in("knet_routes_log.txt");
  SoundPath = in("sound.cfg");
  AlarmMaskPath = in("alarm_mask.cfg");
  PrInfoPath = in("pr_info.txt");
  ProfileEventLogDir = in("Event_logs");
}

void ProfileState::clearPaths() {
  DevTreePath.clear();
  ProfileDevCfgDir.clear();
  ConfNodesPath.clear();
  ConfNodesConDescPath.clear();
  RawTreePath.clear();
  ConnectPath.clear();
  RHostPath.clear();
  RoutesLogPath.clear();
  SoundPath.clear();
  AlarmMaskPath.clear();
  PrInfoPath.clear();
  ProfileEventLogDir.clear();
}

std::string ProfileState::profileFolder() const { return folderOfPath(DevTreePath); }

std::string GetParentFolderName(const std::string& path) {
  auto last = path.find_last_of("/\\");
  if (last == std::string::npos) return {};
  // Without this test last - 1 would wrap round and "/DevTree.dtr" would give "DevTree.dtr"
  // instead of an empty name.
  if (last == 0) return {};
  auto prev = path.find_last_of("/\\", last - 1);
  std::size_t start = prev == std::string::npos ? 0 : prev + 1;
  // For "/p/Alpha/DevTree.dtr" last is 8 and start is 3, which gives the five characters "Alpha".
  return path.substr(start, last - start);
}

std::string trimProfileName(const std::string& utf8Name) {
  const char* ws = " \t";
  auto b = utf8Name.find_first_not_of(ws);
  if (b == std::string::npos) return {};
  auto e = utf8Name.find_last_not_of(ws);
  return utf8Name.substr(b, e - b + 1);
}

namespace {
bool hasForbiddenCharacters(const std::string& name) {
  if (name == "." || name.find("..") != std::string::npos) return true;
  for (std::size_t i = 0; i < name.size(); ++i) {
    // Unsigned, because a signed char would make UTF-8 bytes above 0x7F negative and so smaller
    // than 0x20.
    const auto c = static_cast<unsigned char>(name[i]);
    if (c == '/' || c == '\\' || c < 0x20 || c == 0x7F) return true;
    // C1 controls U+0080..U+009F are encoded C2 80..C2 9F.
    if (c == 0xC2 && i + 1 < name.size()) {
      const auto n = static_cast<unsigned char>(name[i + 1]);
      if (n >= 0x80 && n <= 0x9F) return true;
    }
  }
  return false;
}
}  // namespace

std::string checkProfileName(const std::string& utf8Name, const std::string& profilesRoot) {
  const std::string name = trimProfileName(utf8Name);
  if (name.empty()) return kMsgNameEmpty;
  // Must come before the name is joined to the root: a separator or ".." could lead the path out
  // of profilesRoot.
  if (hasForbiddenCharacters(name)) return kMsgNameBadChars;
  if (!common::fitsCp1251(name)) return kMsgNameNotCp1251;
  // DevTree.dtr marks a profile as existing; a folder without it leaves the name free.
  if (common::fileExists(common::joinPath(common::joinPath(profilesRoot, name), "DevTree.dtr"))) return kMsgNameExists;
  return {};
}

bool writePrInfo(const std::string& path, const std::string& utf8Name, std::string* error) {
  return common::writeFileAtomic(path, common::utf8ToCp1251(utf8Name), error);
}

// Does not check the name itself, so checkProfileName has to pass first. The paths and ProfileName
// in `p` change even when the result is false.
bool createProfile(const std::string& profilesRoot, const std::string& utf8Name, ProfileState& p, std::string* error) {
  const std::string name = trimProfileName(utf8Name);
  const std::string folder = common::joinPath(profilesRoot, name);
  bool ok = true;
  std::string why;
  auto need = [&](const std::string& dir) {
    // Later folders are still tried after a failure, but only the first failure is kept for the
    // message.
    if (!common::makeDirs(dir) && ok) {
      ok = false;
      why = "Не удалось создать папку " + dir;
    }
  };
  need(folder);
  p.derivePaths(common::joinPath(folder, "DevTree.dtr"));
  need(p.ProfileDevCfgDir);
  need(common::joinPath(p.ProfileDevCfgDir, "DSControl"));
  p.ProfileName = name;
  if (ok) {
    std::string werr;
    if (!writePrInfo(p.PrInfoPath, name, &werr)) {
      ok = false;
      why = "Не удалось записать " + p.PrInfoPath + ": " + werr;
    }
  }
  need(p.ProfileEventLogDir);
  if (!ok && error) *error = why;
  return ok;
}

std::string captionNoProfile(const std::string& version) {
  return std::string(kAppTitle) + " v" + version + " - нет профиля";
}
std::string captionUnconfigured(const std::string& version, const std::string& name) {
  return std::string(kAppTitle) + " v" + version + "  -  " + name + " (не настроен)";
}
// Version "1.2" and name "Alpha" end in " v1.2  -  Alpha"; an empty name leaves the caption ending
// after the dash.
std::string captionProfile(const std::string& version, const std::string& name) {
  return std::string(kAppTitle) + " v" + version + "  -  " + name;
}

}  // namespace app
