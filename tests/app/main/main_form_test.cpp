// The main window offscreen: caption without a profile, a new profile, the last profile at the next
// start (with and without its tree), a broken tree file, and the profile-name dialog.
#include <gtest/gtest.h>

#include <QLabel>
#include <QMenuBar>
#include <QToolBar>
#include <QLineEdit>
#include <QPushButton>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>

#include "app/alarms/events_wake.h"
#include "app/journal/event_journal.h"
#include "app/users/access_level.h"
#include "app/profile/device_table.h"
#include "app/profile/profiles.h"
#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/profile/TwndProfName.h"
#include "app/profile/profile_load_steps.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "platform/program_folder.h"
#include "platform/version.h"

namespace {

namespace fs = std::filesystem;

class MainFormTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    platform::setProgramFolderForTests(folder());
    platform::ReadVersionInfo();
    app::settings() = app::Settings{};
    app::profile() = app::ProfileState{};
    app::resetProfileLoadSteps();
    app::setSessionCloser([this] { ++m_sessionCloses; });
    // The window's behaviour only: no network session (program_flow_test runs the real one).
    app::setProfileLoadStep(app::kStepSession, [this](app::ProfileLoadContext&) { ++m_sessionOpens; });
    app::deviceTables().clear();
    app::SetCurrentUser("administrator", app::kAccessAdmin);
  }
  void TearDown() override {
    app::resetProfileLoadSteps();
    app::deviceTables().clear();
  }
  std::string folder() const { return m_dir.path().toStdString(); }
  std::unique_ptr<app::TMainForm> makeForm() {
    auto f = std::make_unique<app::TMainForm>();
    auto& d = f->dialogs();
    d.confirm = [this](const QString&, const QString& text) {
      m_asked.push_back(text);
      return true;
    };
    d.information = [this](const QString&, const QString& text) { m_infos.push_back(text); };
    d.error = [this](const QString&, const QString& text) { m_errors.push_back(text); };
    d.askProfileName = [this](const QString&) -> std::optional<QString> { return m_nextName; };
    d.chooseProfileFile = [this](const QString&) { return m_nextFile; };
    return f;
  }
  QString version() const { return QString::fromStdString(platform::VersionText()); }
  void writeIni(const std::string& utf8) {
    ASSERT_TRUE(common::writeFileAtomic(platform::settingsFilePath(), common::utf8ToCp1251(utf8)));
  }
  std::string copySample() {
    const char* src = std::getenv("LINKO_SOURCE_DIR");
    const fs::path from = fs::path(src ? src : ".") / "resources/sample-profile";
    const fs::path to = fs::path(folder()) / "Profiles/Пример";
    fs::create_directories(to);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    return (to / "DevTree.dtr").string();
  }

  QTemporaryDir m_dir;
  int m_sessionCloses = 0;
  int m_sessionOpens = 0;
  std::vector<QString> m_asked, m_infos, m_errors;
  std::optional<QString> m_nextName;
  QString m_nextFile;
};

TEST_F(MainFormTest, FirstStartShowsNoProfile) {
  auto f = makeForm();
  f->show();
  EXPECT_EQ(f->windowTitle(), QStringLiteral("Линкоскоп v") + version() + QStringLiteral(" - нет профиля"));
  ASSERT_EQ(m_infos.size(), 1u);
  EXPECT_EQ(m_infos[0], QString::fromUtf8(app::kMsgNoActiveProfile));
  EXPECT_EQ(f->statusPanel(0), QStringLiteral("Нет активного профиля"));
  EXPECT_EQ(f->statusPanel(1), app::AccessLevelName(app::kAccessAdmin));
  EXPECT_TRUE(common::dirExists(folder() + "/Profiles"));
  EXPECT_EQ(app::profile().ProfilesRoot, folder() + "/Profiles");
  EXPECT_FALSE(f->TimerState->isActive());
  EXPECT_TRUE(f->tEvents->isActive());
  EXPECT_EQ(f->tEvents->interval(), 10);
  EXPECT_TRUE(f->TimerPoll->isActive());
  // Components the rest of the program finds by name.
  for (const char* name : {"tvMain", "pStat", "Status", "ToolBar1", "statusComm"})
    EXPECT_NE(f->findChild<QWidget*>(QString::fromLatin1(name)), nullptr) << name;
  for (const char* name : {"TimerState", "TimerPoll", "timerRedraw", "tSearch", "tEvents"})
    EXPECT_NE(f->findChild<QTimer*>(QString::fromLatin1(name)), nullptr) << name;
  EXPECT_EQ(f->pStat->text(), QStringLiteral("ПОДКЛЮЧЕНИЕ ОТСУТСТВУЕТ"));
}

// tEvents rests once nothing waits for it and runs again at its 10 ms when work comes: a journal push on
// another thread (as the receive thread makes), and a wake on the window thread under the poll-table lock.
TEST_F(MainFormTest, EventsStepRestsWhileIdleAndAnEventFromAnotherThreadWakesIt) {
  auto f = makeForm();
  app::eventJournal().ring.reset();
  const auto waitFor = [](const std::function<bool()>& done) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < 10000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return !f->tEvents->isActive(); }));

  f->LastEventState = 0;
  std::thread([] { app::EventJournalPush(nullptr, "Проверка"); }).join();
  // The arrived event reaches the window; the journal record waits for an event log, so the step keeps running.
  ASSERT_TRUE(waitFor([&] { return f->LastEventState != 0; }));
  EXPECT_TRUE(f->tEvents->isActive());
  EXPECT_EQ(f->tEvents->interval(), 10);
  app::eventJournal().ring.reset();
  ASSERT_TRUE(waitFor([&] { return !f->tEvents->isActive(); }));

  {
    // Status handling wakes it on this thread too, under the poll-table lock (a loss of link found by the poll
    // tick): the wake starts the timer at once and takes no lock.
    std::lock_guard<std::mutex> g(app::deviceTables().PollLock);
    app::WakeEventsStep();
    EXPECT_TRUE(f->tEvents->isActive());
  }
  ASSERT_TRUE(waitFor([&] { return !f->tEvents->isActive(); }));
}

// The first start's places of the main window and the log, by screen: the log beside the main window where it
// fits, else below it, as tall as the room there allows; on a very small screen over the main window's lower part.
TEST(FirstStartPlaces, BothWindowsAtTheSizeTheyNeedOnTheScreen) {
  const QSize mainNeed(480, 300), logNeed(690, 300);
  const struct {
    QRect screen;
    QRect main, log;
  } kCases[] = {
      {{0, 0, 1600, 1200}, {100, 100, 480, 300}, {580, 100, 690, 300}},
      {{0, 0, 1024, 768}, {100, 100, 480, 300}, {100, 420, 690, 300}},
      {{0, 0, 800, 600}, {100, 100, 480, 300}, {100, 420, 690, 180}},
      {{0, 0, 640, 480}, {100, 100, 480, 300}, {0, 330, 640, 150}},
      {{0, 0, 400, 300}, {0, 20, 400, 280}, {0, 160, 400, 140}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.screen.width()) + "x" + std::to_string(c.screen.height()));
    const app::FirstStartPlaces at = app::firstStartPlaces(mainNeed, logNeed, 20, c.screen);
    EXPECT_EQ(at.main, c.main);
    EXPECT_EQ(at.log, c.log);
  }
}

// The first start (no placement in the settings file) opens the main window as wide as its menu and tool bar;
// a saved placement is taken as it stands.
TEST_F(MainFormTest, FirstStartFitsTheMenuAndToolBarAndASavedPlaceIsKept) {
  {
    auto f = makeForm();
    f->show();
    const int need = std::max(f->menuBar()->sizeHint().width(), f->ToolBar1->sizeHint().width());
    EXPECT_GE(f->width(), need) << "menu " << f->menuBar()->sizeHint().width() << ", tool bar "
                                << f->ToolBar1->sizeHint().width();
    const QWidget* more = f->ToolBar1->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
    EXPECT_TRUE(!more || !more->isVisible()) << "tool bar cut";
  }
  writeIni("[MainForm]\r\nTop=120\r\nLeft=130\r\nWidth=450\r\nHeight=320\r\n");
  auto again = makeForm();
  again->show();
  EXPECT_EQ(again->geometry(), QRect(130, 120, 450, 320));
}

TEST_F(MainFormTest, NewProfileThenNextStartWithoutTreeHasNoProfile) {
  {
    auto f = makeForm();
    f->show();
    m_nextName = QStringLiteral("Сеть 1");
    f->NewProfileClick();
    ASSERT_EQ(m_asked.size(), 1u);
    EXPECT_EQ(m_asked[0], QString::fromUtf8(app::kMsgNewProfileCloses));
    EXPECT_EQ(m_sessionCloses, 1);
    EXPECT_EQ(f->windowTitle(), QStringLiteral("Линкоскоп v") + version() + QStringLiteral("  -  Сеть 1 (не настроен)"));
    const std::string pf = folder() + "/Profiles/Сеть 1";
    EXPECT_TRUE(common::dirExists(pf + "/DevCfg/DSControl"));
    EXPECT_TRUE(common::dirExists(pf + "/Event_logs"));
    EXPECT_TRUE(common::fileExists(pf + "/pr_info.txt"));
    EXPECT_TRUE(m_errors.empty());
    f->close();
    common::IniFile ini(platform::settingsFilePath());
    ASSERT_TRUE(ini.reload());
    EXPECT_EQ(ini.readString("MainForm", "Caption", ""), pf + "/DevTree.dtr");
  }
  m_infos.clear();
  app::profile() = app::ProfileState{};
  auto again = makeForm();
  again->show();
  EXPECT_TRUE(again->windowTitle().endsWith(QStringLiteral(" - нет профиля")));
  EXPECT_EQ(m_infos.size(), 1u);
  EXPECT_FALSE(app::IsProfileActive());
}

TEST_F(MainFormTest, CancelledNameLeavesNoProfile) {
  auto f = makeForm();
  f->show();
  m_nextName.reset();
  f->NewProfileClick();
  EXPECT_FALSE(app::IsProfileActive());
  EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral(" - нет профиля")));
}

TEST_F(MainFormTest, BelowAdministratorCannotCreateAProfile) {
  app::SetCurrentUser("guest", app::kAccessGuest);
  QString refused;
  app::SetAccessRefusalPresenter([&](const QString& t) { refused = t; });
  auto f = makeForm();
  f->show();
  m_nextName = QStringLiteral("X");
  f->NewProfileClick();
  app::SetAccessRefusalPresenter({});
  EXPECT_FALSE(refused.isEmpty());
  EXPECT_TRUE(m_asked.empty());
  EXPECT_FALSE(common::dirExists(folder() + "/Profiles/X"));
}

TEST_F(MainFormTest, LastProfileWithTreeIsActiveAgain) {
  const std::string tree = copySample();
  writeIni("[MainForm]\r\nCaption=" + tree + "\r\n");
  auto f = makeForm();
  f->show();
  EXPECT_TRUE(m_errors.empty()) << (m_errors.empty() ? "" : m_errors[0].toStdString());
  EXPECT_TRUE(app::IsProfileActive());
  EXPECT_GT(f->treeItemCount(), 0);
  EXPECT_GT(f->tvMain->topLevelItemCount(), 0);
  EXPECT_TRUE(f->windowTitle().startsWith(QStringLiteral("Линкоскоп v") + version() + QStringLiteral("  -  ")));
  EXPECT_FALSE(f->windowTitle().endsWith(QStringLiteral("  -  ")));  // the name from pr_info.txt
  EXPECT_TRUE(f->TimerState->isActive());
  EXPECT_EQ(f->TimerState->interval(), 200);
  EXPECT_TRUE(f->timerRedraw->isActive());
  EXPECT_TRUE(common::dirExists(folder() + "/Profiles/Пример/DevCfg/DSControl"));
  EXPECT_EQ(app::profile().ProfilesRoot, folder() + "/Profiles");
  EXPECT_EQ(m_sessionOpens, 1);  // the load ends by opening the session
  // The widget tree written back in the file's form gives the file again (levels, order, texts).
  std::vector<app::DevTreeLine> back;
  for (QTreeWidgetItemIterator it(f->tvMain); *it; ++it) {
    int depth = 0;
    for (QTreeWidgetItem* up = (*it)->parent(); up; up = up->parent()) ++depth;
    back.push_back({depth, common::utf8ToCp1251((*it)->text(0).toStdString())});
  }
  const auto original = common::readWholeFile(tree);
  ASSERT_TRUE(original);
  const auto parsed = app::parseDevTree(*original);
  ASSERT_TRUE(parsed.ok);
  EXPECT_EQ(app::writeDevTree(back), app::writeDevTree(parsed.lines));
  EXPECT_EQ(int(back.size()), f->treeItemCount());

  // A device item gets its hint; a group item none.
  int devices = 0, groups = 0;
  for (QTreeWidgetItemIterator it(f->tvMain); *it; ++it) {
    const bool device = (*it)->data(0, Qt::UserRole).toInt() > 0;
    EXPECT_EQ(f->tvMainMouseDown(*it), device);
    if (device) {
      EXPECT_TRUE((*it)->toolTip(0).contains(QStringLiteral("Сетевой адрес: ")));
      ++devices;
    } else {
      ++groups;
    }
  }
  EXPECT_GT(devices, 0);
  f->timerRedrawTimer();  // images of the first redraw stay in range
  for (int img : f->treeImages()) EXPECT_TRUE(img >= 0 && img <= 12) << img;
}

TEST_F(MainFormTest, PollIntervalZeroLeavesTheTimerStopped) {
  const std::string tree = copySample();
  writeIni("[MainForm]\r\nCaption=" + tree + "\r\n[Timers]\r\nTimerState=0\r\n");
  auto f = makeForm();
  f->show();
  EXPECT_GT(f->treeItemCount(), 0);
  EXPECT_FALSE(f->TimerState->isActive());
  EXPECT_TRUE(f->timerRedraw->isActive());
}

TEST_F(MainFormTest, BrokenTreeIsReportedAndNothingIsShown) {
  const std::string tree = copySample();
  ASSERT_TRUE(common::writeFileAtomic(tree, std::string("Root\r\n\t\tToo deep\r\n")));
  writeIni("[MainForm]\r\nCaption=" + tree + "\r\n");
  auto f = makeForm();
  f->show();
  ASSERT_EQ(m_errors.size(), 1u);
  EXPECT_TRUE(m_errors[0].contains(QLatin1Char('2'))) << m_errors[0].toStdString();  // names the line
  EXPECT_EQ(f->treeItemCount(), 0);
  EXPECT_FALSE(f->TimerState->isActive());
}

TEST_F(MainFormTest, OpenProfileLoadsTheChosenTree) {
  auto f = makeForm();
  f->show();
  m_nextFile = QString::fromStdString(copySample());
  // No profile is open yet: there is no session that would close, and nothing is asked.
  f->OpenProfileClick();
  EXPECT_TRUE(m_asked.empty()) << m_asked.front().toStdString();
  EXPECT_GT(f->treeItemCount(), 0);
  EXPECT_EQ(app::profile().DevTreePath, m_nextFile.toStdString());
  // With a profile open the question comes first.
  f->OpenProfileClick();
  ASSERT_EQ(m_asked.size(), 1u);
  EXPECT_EQ(m_asked.back(), QString::fromUtf8(app::kMsgOpenProfileCloses));
  EXPECT_GE(m_sessionCloses, 1);
  EXPECT_GT(f->treeItemCount(), 0);
  m_nextFile.clear();
  f->pStat->setText(QStringLiteral("РАБОТА"));  // as the overall state left it
  f->OpenProfileClick();  // cancelled: no profile, tree empty, nothing said of a poll
  EXPECT_FALSE(app::IsProfileActive());
  EXPECT_EQ(f->treeItemCount(), 0);
  EXPECT_EQ(f->pStat->text(), QString());
  EXPECT_FALSE(f->tSearch->isActive());
  EXPECT_FALSE(f->TimerState->isActive());
  EXPECT_EQ(f->statusPanel(0), QString::fromUtf8(app::kStatusNoProfile));
}

// Refusing the question of "Открыть профиль" keeps the profile and its session, and with them the redraw timer:
// the tree's icons and the marking of lost devices wait for it.
TEST_F(MainFormTest, OpenProfileRefusedKeepsTheRedrawTimer) {
  writeIni("[MainForm]\r\nCaption=" + copySample() + "\r\n");
  auto f = makeForm();
  f->show();
  ASSERT_GT(f->treeItemCount(), 0);
  ASSERT_TRUE(f->timerRedraw->isActive());
  f->dialogs().confirm = [](const QString&, const QString&) { return false; };
  f->OpenProfileClick();
  EXPECT_EQ(m_sessionCloses, 0);
  EXPECT_TRUE(app::IsProfileActive());
  EXPECT_TRUE(f->timerRedraw->isActive());
  EXPECT_TRUE(f->TimerState->isActive());
}

TEST(ProfNameDialog, RefusesAndStaysOpen) {
  QTemporaryDir dir;
  const std::string root = dir.path().toStdString();
  ASSERT_TRUE(common::makeDirs(root + "/A"));
  ASSERT_TRUE(common::writeFileAtomic(root + "/A/DevTree.dtr", std::string("x\r\n")));
  app::TwndProfName dlg;
  dlg.setProfilesRoot(dir.path());
  std::vector<QString> shown;
  dlg.showMessage = [&](const QString& t) { shown.push_back(t); };
  dlg.show();
  EXPECT_TRUE(dlg.eProfName->text().isEmpty());
  dlg.eProfName->setText(QStringLiteral("   "));
  dlg.MakeProf->click();
  dlg.eProfName->setText(QStringLiteral("A"));
  dlg.MakeProf->click();
  dlg.eProfName->setText(QStringLiteral("../x"));
  dlg.MakeProf->click();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0], QStringLiteral("Необходимо ввести имя профиля."));
  EXPECT_EQ(shown[1], QStringLiteral("Профиль с таким именем уже существует.\nВведите другое имя."));
  EXPECT_EQ(shown[2], QString::fromUtf8(app::kMsgNameBadChars));
  EXPECT_TRUE(dlg.isVisible());
  dlg.eProfName->setText(QStringLiteral(" B "));
  dlg.MakeProf->click();
  EXPECT_EQ(dlg.result(), QDialog::Accepted);
  EXPECT_EQ(dlg.profileName(), QStringLiteral("B"));
}

}  // namespace
