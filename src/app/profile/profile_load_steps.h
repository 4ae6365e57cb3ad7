// Loading a profile's tables, as one ordered list of named steps. The core runs the list at start-up
// (the last profile) and when a profile is opened; each area fills its own step in
// profile_load_steps.cpp, and tests may replace a step by name.
#pragma once

#include <functional>
#include <string>
#include <vector>



namespace net {
struct ConnectionTable;
}

namespace app {

class TMainForm;

struct ProfileState;

struct ProfileLoadContext {
  ProfileState& profile;
  TMainForm* mainForm = nullptr;  // may be null (tests of the plain steps)
  bool startup = false;           // the start-up variant creates DevCfg and DevCfg/DSControl
  std::vector<std::string> messages;  // faults the steps report (UTF-8), shown by the caller
};

using ProfileLoadStep = std::function<void(ProfileLoadContext&)>;

struct ProfileLoadStepEntry {
  std::string name;
  ProfileLoadStep run;
};

// Step names, in their order.
inline constexpr const char* kStepPaths = "paths";                    // every path from DevTreePath
inline constexpr const char* kStepDevCfgFolders = "devcfg-folders";   // start-up only
inline constexpr const char* kStepConnectionTable = "connection-table";  // zero the 255 link records
inline constexpr const char* kStepLinks = "links";                    // connect.dat, SOCKS5 and COM tables
inline constexpr const char* kStepRemoteHosts = "remote-hosts";       // rhost.dat
inline constexpr const char* kStepDeviceTable = "device-table";       // LoadProfileConfig
inline constexpr const char* kStepDeviceTree = "device-tree";         // LoadProfileTree + the tree widget
inline constexpr const char* kStepSession = "session";                // OpenSession
inline constexpr const char* kStepDispatcher = "dispatcher-settings"; // the profile's dispatcher settings

// The active profile's connection table (connect.dat), which the session hands to NetStart.
net::ConnectionTable& profileConnectionTable();

// What the dispatcher-settings step runs (the dispatcher layer sets it at start-up; none: the step does nothing).
void setDispatcherSettingsLoader(ProfileLoadStep loader);

// The list, in order.
std::vector<ProfileLoadStepEntry>& profileLoadSteps();
// Replaces the step of that name; false when there is none.
bool setProfileLoadStep(const std::string& name, ProfileLoadStep step);
// Restores the program's own steps.
void resetProfileLoadSteps();
// Runs every step from `first` (a step name; empty = the first) to the end.
void runProfileLoad(ProfileLoadContext& ctx, const std::string& first = {});
// Runs one step by name; false when there is none.
bool runProfileLoadStep(const std::string& name, ProfileLoadContext& ctx);

// Closing the session before a profile is created or opened (and at close): CloseSession, then the
// connection table zeroed. Replaceable for tests.
using SessionCloser = std::function<void()>;
void setSessionCloser(SessionCloser closer);
void closeSessionForProfileChange();
// What runs before that close, in the order added: the windows of the old profile end their exchanges (each
// says what it cut) and close, so that nothing reaches the old addresses, which the next profile's devices
// may have. Returns an id for removeProfileLeaveStep.
int addProfileLeaveStep(std::function<void()> step);
void removeProfileLeaveStep(int id);
// Opening the session for a new profile (step 11 of a new profile).
void openSessionForNewProfile(ProfileLoadContext& ctx);

}  // namespace app
