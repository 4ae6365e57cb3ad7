// The steps of a profile load, in order. Each area puts its part of the load into its step here.
#include "app/profile/profile_load_steps.h"

#include <QLabel>
#include <QPalette>
#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/alarms/device_status.h"
#include "app/profile/device_table.h"
#include "app/journal/event_journal.h"
#include "app/profile/profiles.h"
#include "app/session/session.h"
#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/main/device_window_opener.h"
#include "app/profile/remote_hosts_profile.h"
#include "common/file_util.h"
#include "net/comm_link.h"
#include "sim/simulator.h"
#include "net/ConnectionRecord.h"
#include "net/socks5.h"
#include "platform/version.h"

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

// 3. The transport's 255 connection records and their count, zeroed. Only ever run with the session
//    closed (NetStop done), so no link thread works on the table meanwhile.
void stepConnectionTable(ProfileLoadContext&) {
  net::ConnectionTable& t = profileConnectionTable();
  t.records.fill(net::ConnectionRecord{});
  t.count = 0;
}

// 4. connect.dat (up to 255 records of 1100 bytes; the decoder keeps no run-time handle, so the handle
//    field is cleared by construction), then the SOCKS5 servers and hosts and the COM connections and
//    hosts; without connect.dat only the COM hosts are cleared. The session is pointed at this table.
//    The COM tables have no loader in this build yet.
void stepLinks(ProfileLoadContext& ctx) {
  // A simulated link reads its devices from this profile's Simulate folder when it opens.
  const std::string& tree = ctx.profile.DevTreePath;
  const std::size_t slash = tree.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string(".") : tree.substr(0, slash);
  net::sim::simulator().setProfileFolder(folder);
  net::Socks5SetFolder(folder);
  net::Socks5ClearServers();
  net::Socks5ClearHosts();  // no host of the former profile stays
  net::ConnectionTable& t = profileConnectionTable();
  SetSessionConnectionTable(&t);
  net::CommSetProfileFolder(slash == std::string::npos ? std::string(".") : tree.substr(0, slash));
  const std::string& path = ctx.profile.ConnectPath;
  if (path.empty() || !common::fileExists(path)) {  // no links
    net::CommClearHosts();
    return;
  }
  std::vector<net::ConnectionRecord> records;
  std::string err;
  if (!net::LoadConnectDat(path, records, &err)) {
    ctx.messages.push_back(err.empty() ? "Не удалось прочитать файл " + path : err);
    return;
  }
  const std::size_t n = std::min(records.size(), net::kMaxConnections);
  for (std::size_t i = 0; i < n; ++i) {
    records[i].requestBits = 0;  // run-time fields start afresh whatever the file held
    records[i].state = net::kStateClosed;
    t.records[i] = std::move(records[i]);
  }
  t.count = static_cast<std::uint8_t>(n);
  for (const std::string& msg : {net::Socks5LoadServers(std::span<const net::ConnectionRecord>(t.records.data(), n)),
                                 net::Socks5LoadHosts()})
    if (!msg.empty()) ctx.messages.push_back(msg);
  // The COM blocks of the COM records and the COM hosts.
  std::string comError;
  if (!net::CommLoadConnections(std::span<const net::ConnectionRecord>(t.records.data(), t.count), &comError))
    ctx.messages.push_back(comError);
  comError.clear();
  if (!net::CommLoadHosts(&comError)) ctx.messages.push_back(comError);
}

// 5. rhost.dat: the remote host table (up to 1000 entries of 12 bytes). A missing file gives an empty
//    list rather than keeping the previous profile's hosts.
void stepRemoteHosts(ProfileLoadContext& ctx) {
  if (ctx.profile.RHostPath.empty()) return;
  const std::string msg = LoadProfileRemoteHosts(ctx.profile.RHostPath);
  if (!msg.empty()) ctx.messages.push_back(msg);
}

// 6. conf_nodes.cfg and its parallel tables.
void stepDeviceTable(ProfileLoadContext& ctx) {
  const std::string folder = ctx.profile.profileFolder();
  if (folder.empty()) return;
  ProfileLoadResult r = LoadProfileConfig(profileConfigFilesIn(folder), deviceTables(), profileLoadHooks());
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
      {
        // The start-up search countdown from the poll interval in use; takes the poll-table lock itself.
        const int interval = form ? form->TimerState->interval() : settings().timerState;
        SetSearchCountdown(interval > 0 ? static_cast<std::uint32_t>(interval) : 0u, settings().time1);
      }
      break;
  }
  if (form) {
    form->resetStatePanel();
    form->setWindowTitle(QString::fromStdString(captionProfile(platform::VersionText(), p.ProfileName)));
  }
}

// 8. The session over the loaded links.
void stepSession(ProfileLoadContext& ctx) {
  SetSessionConnectionTable(&profileConnectionTable());
  const std::uint32_t rc = OpenSession();
  if (rc != 0) ctx.messages.push_back("Не удалось открыть сеанс (код " + std::to_string(rc) + ")");
}

ProfileLoadStep& dispatcherSettingsLoader() {
  static ProfileLoadStep loader;
  return loader;
}

// 9. The profile's dispatcher settings: create, apply, destroy.
void stepDispatcher(ProfileLoadContext& ctx) {
  if (dispatcherSettingsLoader()) dispatcherSettingsLoader()(ctx);
}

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

void setDispatcherSettingsLoader(ProfileLoadStep loader) { dispatcherSettingsLoader() = std::move(loader); }

net::ConnectionTable& profileConnectionTable() {
  static net::ConnectionTable table;
  return table;
}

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

namespace {
std::vector<std::pair<int, std::function<void()>>>& leaveSteps() {
  static std::vector<std::pair<int, std::function<void()>>> steps;
  return steps;
}
}  // namespace

int addProfileLeaveStep(std::function<void()> step) {
  static int next = 0;
  leaveSteps().emplace_back(++next, std::move(step));
  return next;
}

void removeProfileLeaveStep(int id) {
  auto& s = leaveSteps();
  s.erase(std::remove_if(s.begin(), s.end(), [id](const auto& e) { return e.first == id; }), s.end());
}

void closeSessionForProfileChange() {
  // A step may show a box (a write cut): the list is copied so that a step added meanwhile does not move it.
  familyWindows().leaveProfile();
  const auto steps = leaveSteps();
  for (const auto& e : steps)
    if (e.second) e.second();
  if (closer()) closer()();
  ProfileLoadContext ctx{profile(), nullptr, false, {}};
  runProfileLoadStep(kStepConnectionTable, ctx);
}

void openSessionForNewProfile(ProfileLoadContext& ctx) { runProfileLoadStep(kStepSession, ctx); }

}  // namespace app
