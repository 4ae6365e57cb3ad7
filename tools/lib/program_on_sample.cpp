/*
 * Starts the program in the calling process on a profile generated in a fresh /tmp folder, pumps
 * its events for a given time and takes it down again. The program folder is set first, because
 * the settings path used for the ini and the users comes after it. ProgramOnSample is filled along
 * the way, so a start that fails late leaves folder set and form null, a state StopProgramOnSample
 * accepts.
 */
#include "tools/lib/program_on_sample.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include <QApplication>
#include <QElapsedTimer>

#include "app/main/TMainForm.h"
#include "app/main/startup.h"
#include "app/main/startup_windows.h"
#include "app/profile/profiles.h"
#include "app/session/window_placement.h"
#include "app/users/users_db.h"
#include "app/users/users_ui.h"
#include "common/c_numbers.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/program_windows.h"
#include "platform/program_folder.h"
#include "platform/version.h"
#include "tools/lib/sim_profile_generator.h"

namespace app {

bool StartProgramOnSample(const char* prefix, ProgramOnSample& p) {
  common::UseCNumbers();
  std::string tmpl = std::string("/tmp/") + prefix + "XXXXXX";
  // mkdtemp replaces the six X characters in place, so afterwards tmpl holds the real path.
  if (!::mkdtemp(tmpl.data())) {
    std::perror("mkdtemp");
    return false;
  }
  p.folder = tmpl;
  platform::setProgramFolderForTests(p.folder);
  platform::ReadVersionInfo();
  installRussianTranslations();
  installWindowPlacement();
  const std::string profile = common::joinPath(common::joinPath(p.folder, "Profiles"), "sim-profile");
  std::string error;
  const SimNetworkFiles files = makeSimNetwork(SimNetworkLayout{});
  if (!writeSimProfile(files, profile, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  const std::string ini = "[MainForm]\r\nCaption=" + common::joinPath(profile, "DevTree.dtr") + "\r\n";
  if (!common::writeFileAtomic(platform::settingsFilePath(), common::utf8ToCp1251(ini), &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  // The administrator record the program reads at start, so that it goes straight to the main window.
  ConfigureUsers(p.folder, platform::settingsFilePath());
  if (!usersDb().WriteAdminRecord("sample-admin-1", &error) || usersDb().OpenUsersDb() != 1) {
    std::fprintf(stderr, "cannot prepare the users folder: %s\n", error.c_str());
    return false;
  }
  devices::ProvideProgramWindows();
  QApplication::setApplicationName(QString::fromUtf8(kAppTitle));
  startupWindows().createAll();
  p.form = mainForm();
  if (!p.form) {
    std::fprintf(stderr, "no main window\n");
    return false;
  }
  auto& d = p.form->dialogs();
  // With these replaced, no box waits for a user, and each confirmation is answered yes.
  d.information = [](const QString&, const QString&) {};
  d.error = [](const QString&, const QString&) {};
  d.confirm = [](const QString&, const QString&) { return true; };
  p.form->show();
  return true;
}

// Time is checked between passes, so a slow handler can overrun ms, and an ms of 0 returns without
// running any events.
void RunProgramEvents(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    ::usleep(2000);
  }
}

void StopProgramOnSample(ProgramOnSample& p) {
  if (p.form) p.form->close();
  QCoreApplication::processEvents();
  startupWindows().destroyAll();
  p.form = nullptr;
  std::error_code ec;
  // Removed last, once the windows are gone; a failure lands in ec and is ignored.
  if (!p.folder.empty()) std::filesystem::remove_all(p.folder, ec);
}

}  // namespace app
