// The steps of a profile load, in order. Each area puts its part of the load into its step here.
#include "app/profile_load_steps.h"

#include <QLabel>
#include <QPalette>
#include <mutex>

#include "app/DeviceTable.h"
#include "app/EventJournal.h"
#include "app/Profiles.h"
#include "app/Session.h"
#include "app/TMainForm.h"
#include "common/file_util.h"
#include "platform/Version.h"

namespace app {
namespace {

// 1. Every path of the profile from its DevTree.dtr.
void stepPaths(ProfileLoadContext& ctx) { ctx.profile.derivePaths(ctx.profile.DevTreePath); }

// 2. Start-up only: DevCfg and DevCfg/DSControl.
void stepDevCfgFolders(ProfileLoadContext& ctx) {
  if (!ctx.startup || ctx.profile.ProfileDevCfgDir.empty()) return;
  common::makeDirs(ctx.profile.ProfileDevCfgDir);
  common::makeDirs(common::joinPath(ctx.profile.ProfileDevCfgDir, "DSControl"));
}

// 3. The transport's 255 connection records and their count, zeroed.
void stepConnectionTable(ProfileLoadContext&) {}

// 4. connect.dat (up to 255 records of 1100 bytes, handle field cleared), then the SOCKS5 servers and
//    hosts and the COM connections and hosts; without connect.dat only the COM hosts are cleared.
void stepLinks(ProfileLoadContext&) {}

// 5. rhost.dat: the remote host table (up to 1000 entries of 12 bytes) when the file opens.
void stepRemoteHosts(ProfileLoadContext&) {}

// 6. conf_nodes.cfg and its parallel tables.
void stepDeviceTable(ProfileLoadContext& ctx) {
  const std::string folder = ctx.profile.profileFolder();
  if (folder.empty()) return;
  ProfileLoadResult r = LoadProfileConfig(profileConfigFilesIn(folder), deviceTables());
  if (!r.message.empty()) ctx.messages.push_back(r.message);
}

// 7. DevTree.dtr into the tree; ProfileName, Event_logs, the caption and the poll timers.
void stepDeviceTree(ProfileLoadContext& ctx) {
  ProfileState& p = ctx.profile;
  TMainForm* form = ctx.mainForm;
  TreeLoadResult r = LoadProfileTree(p.DevTreePath, p.PrInfoPath, deviceTables());
  auto stopTimers = [&] {
    if (form) form->stopPollTimers();
  };
  switch (r.status) {
    case TreeLoadStatus::NotOpened:
      return;
    case TreeLoadStatus::NoDevices:
      stopTimers();
      p.ProfileName.clear();
      if (form) form->clearTree();
      return;
    case TreeLoadStatus::Empty:
    case TreeLoadStatus::BadFormat:
      stopTimers();
      p.ProfileName.clear();
      if (form) form->clearTree();
      EventJournalPush(nullptr, "Ошибка загрузки профиля");
      if (!r.message.empty()) ctx.messages.push_back(r.message);
      break;
    case TreeLoadStatus::Loaded:
      if (r.profileNameRead) p.ProfileName = r.profileName;
      p.ProfileEventLogDir = common::joinPath(p.profileFolder(), "Event_logs");
      common::makeDirs(p.ProfileEventLogDir);
      setProfileEventLogDir(p.ProfileEventLogDir);
      EventJournalPush(nullptr, "Загрузка профиля выполнена");
      if (form) {
        form->setTree(r.lines, r.itemNodeIds);
        form->startPollTimers();
      }
      break;
  }
  if (form) {
    form->resetStatePanel();
    form->setWindowTitle(QString::fromStdString(captionProfile(platform::VersionText(), p.ProfileName)));
  }
}

// 8. The session over the loaded links.
void stepSession(ProfileLoadContext&) {}

// 9. The profile's dispatcher settings: create, apply, destroy.
void stepDispatcher(ProfileLoadContext&) {}

std::vector<ProfileLoadStepEntry> defaultSteps() {
  return {
      {kStepPaths, stepPaths},
      {kStepDevCfgFolders, stepDevCfgFolders},
      {kStepConnectionTable, stepConnectionTable},
      {kStepLinks, stepLinks},
      {kStepRemoteHosts, stepRemoteHosts},
      {kStepDeviceTable, stepDeviceTable},
      {kStepDeviceTree, stepDeviceTree},
      {kStepSession, stepSession},
      {kStepDispatcher, stepDispatcher},
  };
}

void defaultCloseSession() { CloseSession(); }

SessionCloser& closer() {
  static SessionCloser c = defaultCloseSession;
  return c;
}

}  // namespace

std::vector<ProfileLoadStepEntry>& profileLoadSteps() {
  static std::vector<ProfileLoadStepEntry> steps = defaultSteps();
  return steps;
}

bool setProfileLoadStep(const std::string& name, ProfileLoadStep step) {
  for (auto& e : profileLoadSteps())
    if (e.name == name) {
      e.run = std::move(step);
      return true;
    }
  return false;
}

void resetProfileLoadSteps() {
  profileLoadSteps() = defaultSteps();
  closer() = defaultCloseSession;
}

void runProfileLoad(ProfileLoadContext& ctx, const std::string& first) {
  bool on = first.empty();
  // A copy: a step may replace steps while the load runs.
  const auto steps = profileLoadSteps();
  for (const auto& e : steps) {
    if (!on && e.name == first) on = true;
    if (on && e.run) e.run(ctx);
  }
}

bool runProfileLoadStep(const std::string& name, ProfileLoadContext& ctx) {
  const auto steps = profileLoadSteps();
  for (const auto& e : steps)
    if (e.name == name) {
      if (e.run) e.run(ctx);
      return true;
    }
  return false;
}

void setSessionCloser(SessionCloser c) { closer() = c ? std::move(c) : SessionCloser(defaultCloseSession); }

void closeSessionForProfileChange() {
  if (closer()) closer()();
  ProfileLoadContext ctx{profile(), nullptr, false, {}};
  runProfileLoadStep(kStepConnectionTable, ctx);
}

void openSessionForNewProfile(ProfileLoadContext& ctx) { runProfileLoadStep(kStepSession, ctx); }

}  // namespace app
