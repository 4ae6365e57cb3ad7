// The program's own start-up under the operators' Russian locale (LC_ALL=ru_RU.UTF-8, decimal comma in the C
// library): its application object and runApplication, offscreen, on the simulated sample network. Numbers the
// running program shows and writes keep their decimal point, and so do the C library's own conversions in it.
// This program makes no application object of its own: runApplication makes the program's.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QCoreApplication>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QWidget>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/main/TMainForm.h"
#include "app/main/startup.h"
#include "app/main/startup_windows.h"
#include "app/session/session.h"
#include "app/users/TwndUsers.h"
#include "app/users/users_ui_common.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/program_windows.h"
#include "platform/program_folder.h"
#include "support/comma_locale.h"
#include "tools/lib/sim_profile_generator.h"

bool linkoTestsMakeTheirOwnApplication() { return true; }

namespace {

// What the running program showed, read by the checks below while its loop runs.
struct Seen {
  std::string lossHint;              // the device hint's loss figure
  std::string plainFormat;           // the C library's "%.1f" of 14.5 inside the program
  double plainRead = 0;              // the C library's strtod of "14.5" inside the program
  std::vector<std::string> boxes;    // any modal window met on the way (closed)
  bool timedOut = false;
};
Seen g_seen;

// Runs on the program's loop: waits for the main window and the open session, takes the figures, closes the
// main window (which ends runApplication).
void watchTheProgram() {
  auto* t = new QTimer(qApp);
  t->setInterval(50);
  auto ticks = std::make_shared<int>(0);
  QObject::connect(t, &QTimer::timeout, qApp, [t, ticks] {
    if (QWidget* modal = QApplication::activeModalWidget()) {
      // The first start asks for the administrator's password.
      if (auto* users = qobject_cast<TwndUsers*>(modal); users && users->Tag == 3) {
        users->ePasswd->setText(QStringLiteral("startup-pass"));
        users->eConfPasswd->setText(QStringLiteral("startup-pass"));
        users->btnAddUserClick();
        return;
      }
      g_seen.boxes.push_back(modal->windowTitle().toStdString());
      modal->close();
      return;
    }
    app::TMainForm* form = app::mainForm();
    const bool ready = form && form->isVisible() && app::sessionModule().isOpen();
    if (!ready && ++*ticks < 1200) return;
    t->stop();
    if (!ready) {
      g_seen.timedOut = true;
    } else {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.1f", 14.5);
      g_seen.plainFormat = buf;
      g_seen.plainRead = std::strtod("14.5", nullptr);
      form->mniShowStatistic->setChecked(true);
      for (QTreeWidgetItemIterator it(form->tvMain); *it && g_seen.lossHint.empty(); ++it) {
        if (!form->tvMainMouseDown(*it)) continue;
        const std::string hint = (*it)->toolTip(0).toStdString();
        const std::string key = "Процент потерь : ";
        const auto at = hint.find(key);
        if (at != std::string::npos) g_seen.lossHint = hint.substr(at + key.size(), hint.find('\n', at) - at - key.size());
      }
    }
    if (form) form->close();
    else QCoreApplication::quit();
  });
  t->start();
}

}  // namespace

TEST(ProgramStartUp, NumbersKeepTheirPointUnderTheRussianLocale) {
  {
    testsupport::CommaLocale probe;
    LINKO_REQUIRE_COMMA_LOCALE(probe);
  }
  // The operator's desktop: the application object takes the C library's locale from the environment.
  setenv("LC_ALL", "ru_RU.UTF-8", 1);
  char tmpl[] = "/tmp/linko_startup_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  platform::setProgramFolderForTests(dir);
  const std::string profile = common::joinPath(common::joinPath(dir, "Profiles"), "sim-profile");
  std::string error;
  ASSERT_TRUE(app::writeSimProfile(app::makeSimNetwork(app::SimNetworkLayout{}), profile, &error)) << error;
  const std::string ini = "[MainForm]\r\nCaption=" + common::joinPath(profile, "DevTree.dtr") + "\r\n";
  ASSERT_TRUE(common::writeFileAtomic(platform::settingsFilePath(), common::utf8ToCp1251(ini)));
  std::vector<std::string> exceptions;
  app::setExceptionHandler([&](const std::string& text) { exceptions.push_back(text); });
  // The first start's note and the administrator's password are answered as the operator would.
  app::SetUsersMessageSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                            [](const QString&, const QString&) { return true; }});
  qAddPreRoutine(watchTheProgram);  // runs as the program's application object is made

  devices::ProvideProgramWindows();  // as the program's entry point does
  char name[] = "linkoscope";
  char* argv[] = {name, nullptr};
  EXPECT_EQ(app::runApplication(1, argv), 0);

  EXPECT_FALSE(g_seen.timedOut) << "the main window with an open session never came";
  for (const std::string& b : g_seen.boxes) ADD_FAILURE() << "a window in the way: " << b;
  EXPECT_TRUE(exceptions.empty()) << exceptions.front();
  EXPECT_EQ(g_seen.plainFormat, "14.5");
  EXPECT_EQ(g_seen.plainRead, 14.5);
  EXPECT_EQ(g_seen.lossHint, "  0.0");
  // What the program wrote into its settings file on the way out reads back with its point.
  // Every number the program wrote into its settings file on the way out is digits with at most a point.
  const auto bytes = common::readWholeFile(platform::settingsFilePath());
  ASSERT_TRUE(bytes);
  std::istringstream lines(std::string(bytes->begin(), bytes->end()));
  const std::regex number("-?[0-9][0-9.,]*"), plain("-?[0-9]+(\\.[0-9]+)?");
  std::size_t numbers = 0;
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto eq = line.find('=');
    if (eq == std::string::npos || line[0] == '[') continue;
    const std::string value = line.substr(eq + 1);
    if (!std::regex_match(value, number)) continue;
    ++numbers;
    EXPECT_TRUE(std::regex_match(value, plain)) << line;
  }
  EXPECT_GT(numbers, 0u);
  app::setExceptionHandler({});
  app::SetUsersMessageSink({});
  std::filesystem::remove_all(dir);
}
