// The whole program on the simulated sample network, as an operator meets it: the main window and the
// start-up windows come up as src/main.cpp brings them (every family's windows provided), the first start
// asks for the administrator password, the generated sample profile loads from a scratch program folder and
// its simulated link connects; once the devices have answered their polls, every device of the tree is
// double-clicked and its window must come up, of the class the opener chooses, with no message box; the main
// menu's service windows are opened and closed the same way. Any box or modal dialog is taken by a watcher
// that writes down what it said and closes it, so nothing blocks the walk. One case per family window (each
// case is its own process), so the walk stays short under the sanitizers. Every window and box met is read as
// an operator reads it: no child cut by its geometry, no standard text of Qt left in English. The outage walks
// close links through the settings window and watch the tree, the overall panel and the journal follow.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <deque>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/alarms/alarm_sounds.h"
#include "app/journal/TwndEventLog.h"
#include "app/journal/event_journal.h"
#include "app/main/TMainForm.h"
#include "app/session/bound_captions.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/profile/profile_load_steps.h"
#include "app/profile/profiles.h"
#include "app/session/device_binding.h"
#include "app/session/session.h"
#include "app/session/window_placement.h"
#include "app/users/TwndUsers.h"
#include "app/users/access_level.h"
#include "netui/TwndConnections.h"
#include "common/device_names.h"
#include "app/users/users_ui_common.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/common/device_send.h"
#include "devices/dts/TFNU83M_dialogs.h"
#include "devices/e1_board/e1_board_windows.h"
#include "devices/e1_board/lys_link.h"
#include "devices/dts/TFNU83M_wndMain.h"
#include "devices/optical_path/Tfrm_JU.h"
#include "devices/optical_path/Tfrm_JU_CONF.h"
#include "devices/optical_path/Tfrm_JU_MAIN.h"
#include "devices/program_windows.h"
#include "devices/tdm_gateway/TwndHN45_config.h"
#include "devices/tdm_gateway/TwndHN45_main.h"
#include "devices/tdm_gateway/gw_cfg_frames.h"
#include "devices/tdm_gateway/gw_stats_windows.h"
#include "devices/v5_unit/TW305_wndConfig.h"
#include "devices/voice_block/voice_block_windows.h"
#include "devices/voice_block/voice_stat_dialogs.h"
#include "devices/v5_unit/TW305_wndTest.h"
#include "devices/v5_unit/W305_config_dialogs.h"
#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_texts.h"
#include "net/ConnectionRecord.h"
#include "net/comm_link.h"
#include "net/net_system.h"
#include "net/send_to_node.h"
#include "netui/TfrmDialupConDlg.h"
#include "netui/TfrmDialupDisconDlg.h"
#include "netui/TfrmHost_Test.h"
#include "netui/TfrmPingDevice.h"
#include "netui/scan_windows.h"
#include "netui/service_tool_windows.h"
#include "net/host_tables.h"
#include "platform/program_folder.h"
#include "platform/version.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/windows/TwndDsRouting.h"
#include "dispatch/windows/TwndDsPcktStat.h"
#include "dispatch/windows/TwndDsStat.h"
#include "dispatch/windows/TwndDsStatOv.h"
#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/dsnet.h"
#include "sim/sim_dial.h"
#include "sim/simulator.h"
#include "support/window_checks.h"
#include "tools/lib/sim_profile_generator.h"

namespace {

using app::FamilyWindow;

// The class name without its namespace ("devices::zt::TZT73_MainForm" -> "TZT73_MainForm").
std::string bareClassName(const QObject* o) {
  std::string n = o->metaObject()->className();
  const auto p = n.rfind("::");
  return p == std::string::npos ? n : n.substr(p + 2);
}

// What the watcher met: a message box (its text) or another modal dialog (its class), and when.
struct Met {
  std::string className;
  std::string title;
  std::string text;
  bool box = false;
  std::string unreadable;  // cut children and English standard texts seen before it was closed
};

// Cut children of windows whose texts are being refitted on other branches: the window's class (without its
// namespace) and the child's text, e.g. {"TGEZ_Form", "Записать в файл"}. A cut listed here is not reported; the
// list is trimmed as those fixes come in. The walk on the test platform finds none today.
struct KnownCut {
  const char* window;
  const char* text;
};
constexpr std::array<KnownCut, 0> kKnownCuts{};

bool knownCut(const QWidget& w, const std::string& line) {
  for (const KnownCut& k : kKnownCuts)
    if (bareClassName(&w) == k.window && line.find('"' + std::string(k.text) + '"') != std::string::npos) return true;
  return false;
}

// Where `w` is not wholly within the available area of the main window's screen, the screen that holds the
// owners of every window of the walk (the main window and the device windows opened beside it). Checked on a
// screen of the sizes operators have, 1280x1024 and up (ctest runs the walk on a 1280x1024 and a 1600x1200
// screen): a smaller test screen cannot hold the largest windows whole.
std::string offOwnersScreen(const QWidget& w) {
  if (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return {};
  const QWidget* main = app::mainForm();
  const QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
  if (!screen) return {};
  const QRect avail = screen->availableGeometry(), f = w.frameGeometry();
  if (avail.width() < 1280 || avail.height() < 1024 || avail.contains(f)) return {};
  const auto text = [](const QRect& r) {
    return std::to_string(r.width()) + "x" + std::to_string(r.height()) + " at " + std::to_string(r.x()) + "," +
           std::to_string(r.y());
  };
  return "\n  not wholly on its owner's screen: " + text(f) + ", the screen's available area " + text(avail);
}

// What makes a shown window hard to read: its cut children (less the known ones), Qt's texts left in English,
// a title bar off the screen, where the window cannot be taken to be moved, and a part of it off its owner's
// screen. A layout asked for by a text just changed is done first: the window is read as it stands once laid
// out.
std::string unreadableParts(const QWidget& w) {
  std::vector<std::string> cut = testsupport::cutChildren(w);
  cut.erase(std::remove_if(cut.begin(), cut.end(), [&](const std::string& l) { return knownCut(w, l); }), cut.end());
  std::string title = testsupport::titleBarOffScreen(w);
  if (!title.empty()) title = "\n  " + title;
  return testsupport::joinLines(cut) + testsupport::joinLines(testsupport::englishStandardTexts(w)) + title +
         offOwnersScreen(w);
}

// Every 20 ms: a shown message box is written down and closed at once; the first start's administrator
// password dialog is filled in and accepted; a dialog with an answer below is answered once (given up to
// `kAnsweredMs` to finish what the answer started); any other modal dialog is written down and closed once it
// has been up for `holdMs` (time for it to read its device).
class ModalWatcher : public QObject {
 public:
  static constexpr int kAnsweredMs = 30000;
  explicit ModalWatcher(int holdMs) : m_holdMs(holdMs) {
    // The DS progress window closes itself when its operation ends; it is given `kAnsweredMs` for that
    // before it is closed (and the operation stopped).
    answers["TwndDsMessage"] = [](QDialog&) {};
    connect(&m_timer, &QTimer::timeout, this, &ModalWatcher::look);
    m_timer.start(20);
  }
  std::vector<Met> met;
  // Answers by class: the operator's choice in a question dialog.
  std::map<std::string, std::function<void(QDialog&)>> answers;
  void clear() { met.clear(); }
  // How long a modal dialog without an answer stays up (a dialog that reads its device while it shows needs its
  // read to end first: a reject inside its show would leave its loop running hidden).
  void setHold(int ms) { m_holdMs = ms; }

 private:
  void look() {
    std::set<QDialog*> modal;
    // Closing one window may destroy others (their owner's answer to it): each is looked at only while it lives.
    std::vector<QPointer<QWidget>> tops;
    for (QWidget* w : QApplication::topLevelWidgets()) tops.emplace_back(w);
    for (const QPointer<QWidget>& p : tops) {
      QWidget* w = p.data();
      if (!w || !w->isVisible()) continue;
      if (auto* box = qobject_cast<QMessageBox*>(w)) {
        met.push_back({"QMessageBox", box->windowTitle().toStdString(), box->text().toStdString(), true,
                       unreadableParts(*box)});
        // The walk closes what it opened: a running operation asked to stop is stopped.
        box->done(box->text() == QStringLiteral("Вы уверены, что хотите отменить текущую операцию?")
                      ? QMessageBox::Ok
                      : QMessageBox::Cancel);
        continue;
      }
      if (auto* users = qobject_cast<TwndUsers*>(w); users && users->Tag == 3 && users->isModal()) {
        users->ePasswd->setText(QStringLiteral("smoke-pass"));
        users->eConfPasswd->setText(QStringLiteral("smoke-pass"));
        users->btnAddUserClick();
        continue;
      }
      auto* dlg = qobject_cast<QDialog*>(w);
      if (!dlg || !w->isModal()) continue;
      modal.insert(dlg);
      auto [it, fresh] = m_since.try_emplace(dlg, QElapsedTimer());
      if (fresh) {
        it->second.start();
        met.push_back({bareClassName(dlg), dlg->windowTitle().toStdString(), {}, false});
        if (auto a = answers.find(bareClassName(dlg)); a != answers.end()) {
          m_answered.insert(dlg);
          a->second(*dlg);
          continue;
        }
      }
      if (it->second.elapsed() < (m_answered.count(dlg) ? kAnsweredMs : m_holdMs)) continue;
      m_since.erase(it);
      for (auto& m : met)
        if (!m.box && m.className == bareClassName(dlg) && m.unreadable.empty()) m.unreadable = unreadableParts(*dlg);
      dlg->reject();
    }
    for (auto it = m_since.begin(); it != m_since.end();) it = modal.count(it->first) ? std::next(it) : m_since.erase(it);
    for (auto it = m_answered.begin(); it != m_answered.end();)
      it = modal.count(*it) ? std::next(it) : m_answered.erase(it);
  }

  QTimer m_timer;
  int m_holdMs;
  std::map<QDialog*, QElapsedTimer> m_since;  // modal dialogs up now, since when
  std::set<QDialog*> m_answered;
};

// One pass of the event loop, waiting for the next event (the watcher's timer brings one every 20 ms), so
// that checks between passes leave the locks to the program's threads.
void eventPass() { QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents); }

void runEvents(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) eventPass();
}

template <class Pred>
bool runEventsUntil(Pred done, int ms) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    eventPass();
  }
  return true;
}

std::string boxesText(const std::vector<Met>& met) {
  std::string out;
  for (const auto& m : met)
    if (m.box) out += "\n  box \"" + m.title + "\": " + m.text;
  return out;
}
std::string unreadableText(const std::vector<Met>& met) {
  std::string out;
  for (const auto& m : met)
    if (!m.unreadable.empty()) out += "\n " + m.className + " \"" + m.title + "\":" + m.unreadable;
  return out;
}
// Where a window shown since `before` hides others: exactly over another shown window (the same frame corner), or
// over the main window's device tree where the screen has room for it beside the main window.
std::string placementFaults(const QWidget& w, const std::set<QWidget*>& now) {
  std::string out;
  if (w.windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) return out;  // the window system's place
  const QRect frame = w.frameGeometry();
  QWidget* main = app::mainForm();
  for (QWidget* other : now)
    if (other != &w && other->frameGeometry().topLeft() == frame.topLeft())
      out += "\n  exactly over " + bareClassName(other) + " at " + std::to_string(frame.x()) + "," + std::to_string(frame.y());
  if (!main || !main->isVisible() || w.isModal()) return out;
  if (main->frameGeometry().topLeft() == frame.topLeft()) out += "\n  exactly over the main window";
  const QWidget* tree = main->findChild<QWidget*>(QStringLiteral("tvMain"));
  const QRect avail = main->screen()->availableGeometry(), m = main->frameGeometry();
  const bool room = m.right() + frame.width() <= avail.right() || m.left() - frame.width() >= avail.left();
  if (tree && room && frame.intersects(QRect(tree->mapToGlobal(QPoint(0, 0)), tree->size())))
    out += "\n  over the main window's device tree, with room beside it";
  return out;
}

// The windows shown since `before`, each read as unreadableParts reads it (after testsupport::settleLayouts), and
// placed so that it hides no other.
std::string unreadableWindows(const std::set<QWidget*>& now, const std::set<QWidget*>& before) {
  std::string out;
  for (QWidget* w : now)
    if (!before.count(w))
      if (const std::string u = unreadableParts(*w) + placementFaults(*w, now); !u.empty())
        out += "\n " + bareClassName(w) + ":" + u;
  return out;
}
std::string dialogsText(const std::vector<Met>& met) {
  std::string out;
  for (const auto& m : met)
    if (!m.box) out += " " + m.className;
  return out;
}

// The family window each device of the sample network opens, and how many devices open it.
std::map<FamilyWindow, int> sampleWindows() {
  const app::SimNetworkFiles files = app::makeSimNetwork(app::SimNetworkLayout{});
  std::map<FamilyWindow, int> out;
  for (const auto& d : files.table.devices) ++out[app::chooseDeviceWindow(app::makeSampleRecord(files.table, d)).window];
  return out;
}
std::vector<FamilyWindow> sampleWindowList() {
  std::vector<FamilyWindow> out;
  for (const auto& [w, n] : sampleWindows()) out.push_back(w);
  return out;
}

// A copy of the device record at `index`, taken under the poll-table lock (the session's threads update its
// state while the windows run).
std::optional<common::DeviceRecord> deviceRecord(int index) {
  auto& t = app::deviceTables();
  std::lock_guard<std::mutex> g(t.PollLock);
  const common::DeviceRecord* dev = t.device(index);
  if (!dev) return std::nullopt;
  return *dev;
}

// The state of the profile's COM link (-1: none).
int comLinkState() {
  net::ConnectionLock lock;
  const net::ConnectionRecord* r = net::FindConnection(net::CommLinkName());
  return r ? r->state : -1;
}

// The program up to its main window on the simulated sample network, once per test process.
class Program {
 public:
  // `settings`: more sections of the settings file (CRLF lines), beside the active profile.
  explicit Program(const std::string& settings = {}) {
    char tmpl[] = "/tmp/linko_smoke_XXXXXX";
    m_dir = ::mkdtemp(tmpl);
    platform::setProgramFolderForTests(m_dir);
    platform::ReadVersionInfo();
    app::installRussianTranslations();  // as the program's start does
    app::installWindowPlacement();
    app::installBoundCaptions();
    const std::string profile = common::joinPath(common::joinPath(m_dir, "Profiles"), "sim-profile");
    std::string error;
    app::SimNetworkFiles files = app::makeSimNetwork(app::SimNetworkLayout{});
    // The walks wait for the device behind the COM link at its link's first call: a call a minute, not the
    // sample's five.
    files.comBlock.pollMinutes = 1;
    if (!app::writeSimProfile(files, profile, &error)) {
      ADD_FAILURE() << error;
      return;
    }
    devTree = common::joinPath(profile, "DevTree.dtr");
    const std::string ini = "[MainForm]\r\nCaption=" + devTree + "\r\n" + settings;
    if (!common::writeFileAtomic(platform::settingsFilePath(), common::utf8ToCp1251(ini))) ADD_FAILURE();

    app::setExceptionHandler([this](const std::string& text) { exceptions.push_back(text); });
    app::SetUsersMessageSink({[this](QMessageBox::Icon, const QString& caption, const QString& text) {
                                users.push_back({"UsersMessage", caption.toStdString(), text.toStdString(), true});
                              },
                              [](const QString&, const QString&) { return true; }});
    devices::ProvideProgramWindows();  // as the program's entry point does
    QApplication::setApplicationName(QString::fromUtf8(app::kAppTitle));
    app::startupWindows().createAll();
    form = app::mainForm();
    if (!form) return;
    auto& d = form->dialogs();
    auto box = [this](const QString& caption, const QString& text) {
      watcher.met.push_back({"MainFormDialogs", caption.toStdString(), text.toStdString(), true});
    };
    d.information = box;
    d.error = box;
    form->show();
  }
  ~Program() {
    if (form) form->close();
    runEvents(50);
    app::startupWindows().destroyAll();
    app::familyWindows().clear();
    app::SetUsersMessageSink({});
    app::setExceptionHandler({});
    if (!m_dir.empty()) std::filesystem::remove_all(m_dir);
  }

  // Visible top-level windows other than the main window.
  std::set<QWidget*> shownWindows() const {
    std::set<QWidget*> out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w != form) out.insert(w);
    return out;
  }
  // Closes every window shown since `before` (the watcher answers any question a closing window asks).
  // A window that destroys others when it closes (a device window its per-unit windows) is allowed for.
  void closeNewWindows(const std::set<QWidget*>& before) {
    std::vector<QPointer<QWidget>> opened;
    for (QWidget* w : shownWindows())
      if (!before.count(w)) opened.emplace_back(w);
    for (const QPointer<QWidget>& w : opened)
      if (w) w->close();
    runEvents(100);
  }

  // Runs the event loop until every polled device not behind the COM link has answered (or `ms` passed);
  // gives the names of the ones that did not.
  std::vector<std::string> waitForDeviceStates(int ms) {
    std::vector<std::string> silent;
    runEventsUntil(
        [&] {
          silent.clear();
          auto& t = app::deviceTables();
          std::lock_guard<std::mutex> g(t.PollLock);
          for (int i = 1; i <= int(t.DeviceCount); ++i) {
            const auto* dev = t.device(i);
            const auto* node = t.pollNode(i);
            if (!dev || !node || !app::IsDevicePollable(*dev) || dev->block_member) continue;
            if (t.rootLinkName(i) != net::sim::kSimLinkName) continue;
            if (node->replies_received == 0) silent.push_back(common::cp1251ToUtf8(dev->nameText()));
          }
          return silent.empty();
        },
        ms);
    return silent;
  }

  std::string devTree;
  app::TMainForm* form = nullptr;
  ModalWatcher watcher{800};
  std::vector<Met> users;
  std::vector<std::string> exceptions;

 private:
  std::string m_dir;
};

// The device menu's entries that bring up a window of their own.
constexpr const char* kDeviceMenuWindows[] = {"mShowConfig", "mShowTest",     "mniAlrMask", "btnPingDevice",
                                              "mniDS_Routing", "mniDS_Control", "mniFw_Upg",  "shell1", "mniFs"};

class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    program = std::make_unique<Program>(settings);
    ASSERT_NE(program->form, nullptr);
    // The first start: the note, the administrator's password, then the administrator is logged in.
    runEventsUntil([&] { return app::sessionModule().isOpen(); }, 10000);
    ASSERT_TRUE(app::sessionModule().isOpen());
    ASSERT_EQ(program->users.size(), 1u);
    EXPECT_EQ(program->users[0].text, "Первый запуск программы\nНеобходимо задать пароль администратора");
    program->users.clear();
    EXPECT_EQ(app::profile().DevTreePath, program->devTree);
    EXPECT_EQ(boxesText(program->watcher.met), "");
    program->watcher.clear();
  }
  void TearDown() override {
    EXPECT_TRUE(program->exceptions.empty()) << program->exceptions.front();
    program.reset();
  }
  std::unique_ptr<Program> program;
  std::string settings;  // more of the settings file, set before SetUp
};
class ProgramWindows : public ProgramTest, public ::testing::WithParamInterface<FamilyWindow> {};

TEST_P(ProgramWindows, EveryDeviceOpensItsWindowWithoutAnErrorBox) {
  const FamilyWindow family = GetParam();
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  QTreeWidget* tree = program->form->tvMain;
  auto& t = app::deviceTables();
  int opened = 0;
  for (QTreeWidgetItemIterator it(tree); *it; ++it) {
    const int nodeId = (*it)->data(0, Qt::UserRole).toInt();
    if (nodeId <= 0) continue;
    const int index = t.FindDeviceIndexById(std::uint16_t(nodeId));
    const std::optional<common::DeviceRecord> found = deviceRecord(index);
    ASSERT_TRUE(found.has_value());
    const common::DeviceRecord& rec = *found;
    const app::OpenerChoice choice = app::chooseDeviceWindow(rec);
    if (choice.window != family) continue;
    const std::string name = common::cp1251ToUtf8(rec.nameText());
    SCOPED_TRACE(name);
    ++opened;

    const std::string expected = family == FamilyWindow::None            ? std::string()
                                 : app::familyWindows().has(family)      ? app::familyWindowClassName(family)
                                                                         : std::string("TNetDevice");
    // Over the COM link the operator agrees to the call, and to its end when the window closes.
    const bool overCall = t.rootLinkName(index) == net::CommLinkName();
    if (overCall) {
      // The COM link's modem is ready for a call first.
      EXPECT_TRUE(runEventsUntil([] { return comLinkState() == net::kStateOpen; }, 40000));
      program->watcher.answers["TfrmDialupConDlg"] = [](QDialog& d) {
        static_cast<netui::TfrmDialupConDlg&>(d).btnYesClick();
      };
      program->watcher.answers["TfrmDialupDisconDlg"] = [](QDialog& d) {
        static_cast<netui::TfrmDialupDisconDlg&>(d).btnYesClick();
      };
    }
    const auto before = program->shownWindows();
    program->watcher.clear();
    tree->setCurrentItem(*it);
    emit tree->itemDoubleClicked(*it, 0);
    // The window comes up (a modal one is seen by the watcher) and reads its device for a while.
    auto openedClasses = [&] {
      std::set<std::string> out;
      for (QWidget* w : program->shownWindows())
        if (!before.count(w)) out.insert(bareClassName(w));
      for (const auto& m : program->watcher.met)
        if (!m.box) out.insert(m.className);
      return out;
    };
    if (!expected.empty())
      runEventsUntil([&] { return openedClasses().count(expected) > 0; }, overCall ? ModalWatcher::kAnsweredMs : 5000);
    runEvents(1500);
    testsupport::settleLayouts();
    EXPECT_EQ(unreadableWindows(program->shownWindows(), before), "");
    const auto classes = openedClasses();
    if (expected.empty()) {
      EXPECT_TRUE(classes.empty()) << *classes.begin();
    } else {
      EXPECT_EQ(classes.count(expected), 1u) << "no " << expected << " came up; dialogs:" << dialogsText(program->watcher.met);
    }
    EXPECT_EQ(boxesText(program->watcher.met), "");
    EXPECT_EQ(unreadableText(program->watcher.met), "");
    program->watcher.clear();
    program->closeNewWindows(before);
    EXPECT_EQ(boxesText(program->watcher.met), "") << " (on closing)";
    if (overCall) {  // the window no longer holds the call: the poll ends it at its next reply from the device,
                     // about a minute at the COM poll's pace, and over four minutes on a loaded machine
      EXPECT_TRUE(runEventsUntil([] { return comLinkState() == net::kStateOpen; }, 16 * ModalWatcher::kAnsweredMs));
      program->watcher.answers.clear();
    }
    EXPECT_TRUE(program->exceptions.empty()) << program->exceptions.front();
  }
  EXPECT_EQ(opened, sampleWindows().at(family));
}

// The first device of the family's tree items: each window entry of its context menu that is shown and
// enabled brings up a window without a box.
TEST_P(ProgramWindows, DeviceMenuWindowsOpenWithoutAnErrorBox) {
  const FamilyWindow family = GetParam();
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  EXPECT_TRUE(silent.empty()) << silent.size() << " devices never answered, first " << silent.front();
  app::TMainForm& form = *program->form;
  form.mniShowStatistic->trigger();  // "Показывать статистику" shows "Ping устройства"
  auto& t = app::deviceTables();
  QTreeWidgetItem* item = nullptr;
  for (QTreeWidgetItemIterator it(form.tvMain); *it && !item; ++it) {
    const int nodeId = (*it)->data(0, Qt::UserRole).toInt();
    if (nodeId <= 0) continue;
    const int index = t.FindDeviceIndexById(std::uint16_t(nodeId));
    const std::optional<common::DeviceRecord> rec = deviceRecord(index);
    if (rec && app::chooseDeviceWindow(*rec).window == family && t.rootLinkName(index) != net::CommLinkName())
      item = *it;
  }
  if (!item) GTEST_SKIP() << "the family's devices are reached only over the COM link";
  // The device tree walk runs on the first screen; these windows are opened with the main window on the second
  // one (a larger screen to the right of the first, where ctest gives the walk two), and must open on it.
  if (const QList<QScreen*> screens = QGuiApplication::screens(); screens.size() > 1) {
    form.move(screens[1]->availableGeometry().topLeft() + QPoint(40, 40));
    EXPECT_TRUE(runEventsUntil([&] { return form.screen() == screens[1]; }, 5000));
  }
  int entries = 0;
  for (const char* name : kDeviceMenuWindows) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(form.tvMainMouseDown(item));  // the right button's press prepares the menu
    QAction* a = form.TreePopup->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(a, nullptr);
    if (!a->isVisible() || !a->isEnabled()) continue;
    ++entries;
    const auto before = program->shownWindows();
    program->watcher.clear();
    auto anyOpened = [&] {
      for (QWidget* w : program->shownWindows())
        if (!before.count(w)) return true;
      for (const auto& m : program->watcher.met)
        if (!m.box) return true;
      return false;
    };
    QTimer::singleShot(0, a, [a] { a->trigger(); });
    if (std::string_view(name) == "mniDS_Control") {
      // On a device other than the console's gateway "Управление ДС" asks first; the watcher's Cancel keeps the
      // gateway and opens nothing.
      auto asked = [&] {
        for (const auto& m : program->watcher.met)
          if (m.box && m.text.rfind("Вы действительно хотите поменять шлюз ?", 0) == 0) return true;
        return false;
      };
      if (runEventsUntil([&] { return asked() || anyOpened(); }, 5000) && asked()) {
        program->watcher.clear();
        continue;
      }
    }
    EXPECT_TRUE(runEventsUntil(anyOpened, 5000)) << "no window came up";
    runEvents(500);
    testsupport::settleLayouts();
    EXPECT_EQ(unreadableWindows(program->shownWindows(), before), "");
    EXPECT_EQ(boxesText(program->watcher.met), "");
    EXPECT_EQ(unreadableText(program->watcher.met), "");
    program->watcher.clear();
    program->closeNewWindows(before);
    EXPECT_EQ(boxesText(program->watcher.met), "") << " (on closing)";
    EXPECT_TRUE(program->exceptions.empty()) << program->exceptions.front();
  }
  EXPECT_GT(entries, 0);
}

INSTANTIATE_TEST_SUITE_P(SampleNetwork, ProgramWindows, ::testing::ValuesIn(sampleWindowList()),
                         [](const ::testing::TestParamInfo<FamilyWindow>& p) {
                           return std::string(p.param == FamilyWindow::None ? "None"
                                                                           : app::familyWindowClassName(p.param));
                         });

// Every family window the registry knows, with two devices of its family: the window opened for A from the
// tree, then every window and dialog its menus, popups and buttons bring up (found by walking them, not listed
// here), then B opened through the registry as the tree opens it (B a second device of the family in the
// network, else one at an address where nothing answers), then the profile changed ("Открыть профиль" of the
// same profile). Every frame is seen at the one send path of the device bindings: after B is opened nothing
// goes to A any more and no shown window is still bound to A; once the old profile's session has closed nothing
// is sent and no shown window is bound to the closed session. A family or dialog added later falls into this
// table by being opened from its window.
class ProgramFamilySwitch : public ProgramTest, public ::testing::WithParamInterface<FamilyWindow> {
 protected:
  struct Sent {
    common::Addr4 to;
    std::uint16_t port;
    std::string by;  // the class of the window or dialog whose binding sent it
  };
  void SetUp() override {
    ProgramTest::SetUp();
    app::bindings().setSink([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d,
                                   const app::DeviceBinding& by) {
      {
        std::lock_guard<std::mutex> g(m_lock);
        m_sent.push_back({node, port, by.holder() ? bareClassName(by.holder()) : std::string("(gone)")});
      }
      return net::SendToNode(node, port, d.data(), std::uint16_t(d.size()));
    });
    app::bindings().setSayer([this](QWidget*, const QString& text) { m_said.push_back(text); });
  }
  void TearDown() override {
    app::bindings().setSink({});
    app::bindings().setSayer({});
    ProgramTest::TearDown();
  }
  // The exchanges running under the live bindings that `cut` picks, by the class of the window that runs each.
  static std::vector<std::pair<std::string, QString>> runningExchanges(
      const std::function<bool(const app::DeviceBinding&)>& cut) {
    std::vector<std::pair<std::string, QString>> out;
    for (const auto& [holder, b] : app::bindings().held())
      if (b.live() && cut(b))
        if (const QString x = b.runningExchange(); !x.isEmpty())
          out.emplace_back(holder ? bareClassName(holder) : std::string("(gone)"), x);
    return out;
  }
  // Each of `running` was said cut ("<exchange> прервана: ...") since `from` of the cut texts, by the bindings'
  // sayer or in a box of the window's own.
  std::string unsaid(const std::vector<std::pair<std::string, QString>>& running, std::size_t from) {
    std::vector<QString> said(m_said.begin() + long(std::min(from, m_said.size())), m_said.end());
    for (const auto& m : program->watcher.met)
      if (m.box) said.push_back(QString::fromStdString(m.text));
    std::string out;
    for (const auto& r : running) {
      const QString& x = r.second;
      const bool told = std::any_of(said.begin(), said.end(), [&x](const QString& t) {
        return t.contains(x, Qt::CaseInsensitive) && t.contains(QStringLiteral("прервана"));
      });
      if (!told) out += " " + r.first + " \"" + x.toStdString() + "\"";
    }
    return out;
  }
  // One thing the operator can do in a window: trigger an action, click a button, pick an item of a popup
  // menu, double-click a grid's row.
  struct Step {
    std::string label;  // "<window>.<control>" for the trace and the report
    QPointer<QObject> target;
    std::function<void()> run;
  };
  static bool closes(const QString& t) {
    const QString bare = QString(t).remove(QLatin1Char('&')).trimmed();
    return bare == QStringLiteral("Выход") || bare == QStringLiteral("Закрыть") || bare == QStringLiteral("Отмена");
  }
  // Brings up the pages (of tab and stacked widgets) that hold `w` in `window`. False where `w` cannot be
  // reached there: on a page its tab widget no longer has, or inside a part the window has hidden (a group of
  // controls for what this device lacks). A control the window hides itself (a service button) is reached.
  static bool bringUp(QWidget* w, QWidget* window) {
    std::vector<std::function<void()>> raise;
    for (QWidget* p = w; p && p != window; p = p->parentWidget()) {
      QWidget* up = p->parentWidget();
      if (auto* stack = qobject_cast<QStackedWidget*>(up)) {
        if (auto* tabs = qobject_cast<QTabWidget*>(stack->parentWidget())) {
          const int i = tabs->indexOf(p);
          if (i < 0) return false;
          raise.push_back([tabs, i] { tabs->setCurrentIndex(i); });
        } else {
          if (stack->indexOf(p) < 0) return false;
          raise.push_back([stack, p] { stack->setCurrentWidget(p); });
        }
      } else if (p != w && p->isHidden()) {
        return false;
      }
    }
    for (auto it = raise.rbegin(); it != raise.rend(); ++it) (*it)();
    return true;
  }
  // Opens the popup menu of `w` at `at` as a right click does, and picks its item `pick` (none when out of
  // range); gives the number of items it had, -1 when no menu came up.
  static int popupAt(QWidget* w, QPoint at, int pick) {
    int items = -1;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
      auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
      if (!menu) return;
      look.stop();
      std::vector<QAction*> acts;
      for (QAction* a : menu->actions())
        if (!a->isSeparator() && !a->menu() && a->isEnabled() && a->isVisible() && !closes(a->text())) acts.push_back(a);
      items = int(acts.size());
      menu->close();
      if (pick >= 0 && pick < items) acts[std::size_t(pick)]->trigger();
    });
    look.start(20);
    QPointer<QWidget> target(w);
    QTimer::singleShot(0, w, [target, at] {
      if (target) emit target->customContextMenuRequested(at);
    });
    runEventsUntil([&] { return !look.isActive(); }, 1500);
    look.stop();
    return items;
  }
  // Where a right click on `w` asks its window for a menu: on its first rows where it is a grid, else in its
  // middle.
  static std::vector<QPoint> popupPlaces(QWidget* w) {
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
      std::vector<QPoint> out;
      const QAbstractItemModel* m = view->model();
      const int rows = m ? std::min(m->rowCount(), 2) : 0;
      for (int r = 0; r < rows; ++r)
        if (const QRect cell = view->visualRect(m->index(r, std::min(1, m->columnCount() - 1))); cell.isValid())
          out.push_back(cell.center());
      if (out.empty()) out.push_back(view->viewport()->rect().center());
      return out;
    }
    return {w->rect().center()};
  }
  // What the operator can do in `window`: its actions (menus built when they are asked for included), its push
  // and tool buttons, the items of its popup menus and double clicks on its grids' first rows, enabled and
  // reachable, but those that close it.
  static std::vector<Step> stepsOf(QWidget* window, bool familyWindow, bool withPopups = true) {
    std::vector<Step> out;
    // The family window's "Ok" closes it (its dialogs with it): left out, so that what was started runs on.
    auto closes = [familyWindow](const QString& t) {
      const QString bare = QString(t).remove(QLatin1Char('&')).trimmed();
      return ProgramFamilySwitch::closes(t) || (familyWindow && bare.compare(QLatin1String("Ok"), Qt::CaseInsensitive) == 0);
    };
    const std::string cls = bareClassName(window);
    auto name = [&](const QObject* o, const QString& text) {
      return cls + "." + (o->objectName().isEmpty() ? "\"" + text.toStdString() + "\"" : o->objectName().toStdString());
    };
    // A menu that fills itself when it is asked for is asked first.
    for (QMenu* m : window->findChildren<QMenu*>()) emit m->aboutToShow();
    // A hidden action is disabled while it is hidden: it is taken where it is enabled once shown (a service
    // entry the window hides), and shown for its trigger.
    auto enabledShown = [](QAction* a) {
      if (a->isVisible()) return a->isEnabled();
      a->setVisible(true);
      const bool on = a->isEnabled();
      a->setVisible(false);
      return on;
    };
    for (QAction* a : window->findChildren<QAction*>()) {
      if (a->isSeparator() || a->menu() || a->objectName().startsWith(QLatin1String("qt_")) || closes(a->text()) ||
          !enabledShown(a))
        continue;
      auto* owner = qobject_cast<QWidget*>(a->parent());
      if (!owner) continue;
      QWidget* inWindow = qobject_cast<QMenu*>(owner) && owner->parentWidget() ? owner->parentWidget() : owner;
      if (inWindow->window() != window) continue;
      QPointer<QAction> p(a);
      out.push_back({name(a, a->text()), a, [p] {
                       if (!p) return;
                       const bool shown = p->isVisible();
                       p->setVisible(true);
                       p->trigger();
                       if (p && !shown) p->setVisible(false);
                     }});
    }
    for (QAbstractButton* b : window->findChildren<QAbstractButton*>()) {
      if (!qobject_cast<QPushButton*>(b) && !qobject_cast<QToolButton*>(b)) continue;
      if (b->objectName().startsWith(QLatin1String("qt_"))) continue;  // Qt's own (a menu bar's extension)
      if (b->window() != window || !b->isEnabled() || closes(b->text()) || !bringUp(b, window)) continue;
      QPointer<QAbstractButton> p(b);
      out.push_back({name(b, b->text()), b, [p, window] {
                       if (p && bringUp(p, window)) p->click();
                     }});
    }
    std::vector<QWidget*> popups{window};
    for (QWidget* w : window->findChildren<QWidget*>()) popups.push_back(w);
    for (QWidget* w : withPopups ? popups : std::vector<QWidget*>{}) {
      if (w->contextMenuPolicy() != Qt::CustomContextMenu || !w->isEnabled() || !bringUp(w, window)) continue;
      QPointer<QWidget> p(w);
      for (const QPoint at : popupPlaces(w)) {
        const int items = popupAt(w, at, -1);
        for (int i = 0; i < items; ++i)
          out.push_back({name(w, {}) + " popup item " + std::to_string(i + 1), w, [p, window, at, i] {
                           if (p && bringUp(p, window)) popupAt(p, at, i);
                         }});
      }
    }
    for (QAbstractItemView* v : window->findChildren<QAbstractItemView*>()) {
      if (v->window() != window || !v->isEnabled() || !v->model() || !bringUp(v, window)) continue;
      if (qobject_cast<QAbstractItemView*>(v->parentWidget())) continue;  // a combo box's list and the like
      // A grid of a row or two picks what the window shows by its column (a board's place, a port): each of its
      // first columns; a list its first rows.
      const int rows = v->model()->rowCount();
      const bool strip = rows <= 2;
      const int cells = strip ? rows * std::min(v->model()->columnCount(), 8) : std::min(rows, 3);
      QPointer<QAbstractItemView> p(v);
      for (int i = 0; i < cells; ++i) {
        const int r = strip ? i / std::min(v->model()->columnCount(), 8) : i;
        const int c = strip ? i % std::min(v->model()->columnCount(), 8) : 0;
        out.push_back({name(v, {}) + " double click on " + std::to_string(r + 1) + "," + std::to_string(c + 1), v,
                       [p, window, r, c] {
                         if (!p || !bringUp(p, window) || r >= p->model()->rowCount()) return;
                         testsupport::settleLayouts();
                         const QRect cell = p->visualRect(p->model()->index(r, c));
                         if (cell.isValid()) QTest::mouseDClick(p->viewport(), Qt::LeftButton, {}, cell.center());
                       }});
      }
    }
    return out;
  }
  // Does each step of `window` once, the watcher closing any modal dialog or box it brings up; the windows that
  // stay up stay up. `reopen` brings the window back where a step has closed it. A window a step of the family
  // window brings up that is not modal is walked at once the same way (what it starts is started), before the
  // family window's next step. The classes of the windows that came up go to `opened`.
  // A control a step brings forth (a port's group shown once the port is picked) is walked next.
  void walk(QWidget* window, const std::function<bool()>& reopen, std::set<std::string>& opened, int depth) {
    std::deque<Step> steps;
    std::set<std::string> known;
    for (Step& st : stepsOf(window, depth == 0)) {
      known.insert(st.label);
      steps.push_back(std::move(st));
    }
    while (!steps.empty()) {
      const Step st = std::move(steps.front());
      steps.pop_front();
      if (!window->isVisible() && !(reopen && reopen())) break;
      if (!st.target) continue;
      if (std::getenv("LINKO_WALK_TRACE")) {
        std::printf("[ walk ] %s\n", st.label.c_str());
        std::fflush(stdout);
      }
      const auto before = program->shownWindows();
      std::function<void()> run = st.run;
      QTimer::singleShot(0, st.target.data(), [run] { run(); });
      runEvents(150);
      runEventsUntil([] { return QApplication::activeModalWidget() == nullptr; }, ModalWatcher::kAnsweredMs);
      ++m_steps;
      std::vector<QPointer<QWidget>> came;
      for (QWidget* w : program->shownWindows())
        if (!before.count(w) && w != window && w->windowType() != Qt::Popup && w->windowType() != Qt::ToolTip) {
          opened.insert(bareClassName(w));
          if (!w->isModal()) came.emplace_back(w);
        }
      if (depth == 0)
        for (const QPointer<QWidget>& w : came)
          if (w && w->isVisible()) walk(w, {}, opened, 1);
      if (!window->isVisible()) continue;
      std::vector<Step> forth;
      for (Step& n : stepsOf(window, depth == 0, false))
        if (known.insert(n.label).second) forth.push_back(std::move(n));
      for (auto it = forth.rbegin(); it != forth.rend(); ++it) steps.push_front(std::move(*it));
    }
  }
  // Walks the family window and the windows it brings up. Gives the classes of the windows and dialogs that
  // came up.
  std::set<std::string> openEverything(QWidget* window, const std::function<bool()>& reopen) {
    std::set<std::string> opened;
    program->watcher.clear();
    // A modal window that is no dialog (the watcher closes only dialogs and boxes) is hidden once it has been up
    // for 8 s.
    QTimer stubborn;
    QElapsedTimer modalSince;
    QElapsedTimer popupSince;
    QObject::connect(&stubborn, &QTimer::timeout, [&] {
      // A popup menu no step picks from is closed after 2 s.
      if (QWidget* popup = QApplication::activePopupWidget()) {
        if (!popupSince.isValid()) popupSince.start();
        if (popupSince.elapsed() > 2000) {
          popup->close();
          popupSince.invalidate();
        }
      } else {
        popupSince.invalidate();
      }
      QWidget* now = QApplication::activeModalWidget();
      if (!now || qobject_cast<QDialog*>(now)) {
        modalSince.invalidate();
        return;
      }
      if (!modalSince.isValid()) modalSince.start();
      if (modalSince.elapsed() < 8000) return;
      std::printf("[ walk ] %s stays modal: hidden\n", bareClassName(now).c_str());
      std::fflush(stdout);
      now->hide();
      modalSince.invalidate();
    });
    program->watcher.setHold(4000);
    stubborn.start(250);
    walk(window, reopen, opened, 0);
    program->watcher.setHold(800);
    for (const auto& m : program->watcher.met)
      if (!m.box) opened.insert(m.className);
    return opened;
  }
  // The shown dialogs bound to `r` (through their window's binding: a device window's caption is its own) whose
  // caption names neither its name nor its address.
  static std::string captionsNotNaming(const common::DeviceRecord& r) {
    const QString name = QString::fromStdString(common::cp1251ToUtf8(r.nameText())).trimmed();
    const auto& a = r.net_address;
    const QString addr = QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
    std::string out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible())
        if (const app::DeviceBinding b = app::bindings().of(w); b.live() && b.address() == r.net_address) {
          if (const app::DeviceBinding own = app::bindings().heldBy(w); own && !own.fromOwner()) continue;
          if (w->inherits("QMessageBox") || w->inherits("QFileDialog") || w->inherits("QAbstractPrintDialog") ||
              w->inherits("QProgressDialog") || w->inherits("QInputDialog"))
            continue;  // Qt's own dialogs and boxes say nothing of a device
          const QString t = w->windowTitle();
          if (!(name.size() && t.contains(name)) && !t.contains(addr))
            out += " " + bareClassName(w) + " \"" + t.toStdString() + "\"";
        }
    return out;
  }
  // The shown windows and dialogs bound to `now` whose caption still names `former` by its address.
  static std::string captionsNamingFormer(const common::DeviceRecord& now, const common::DeviceRecord& former) {
    const auto& a = former.net_address;
    const QString addr = QStringLiteral("[%1.%2.%3.%4]").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]);
    std::string out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible())
        if (const app::DeviceBinding b = app::bindings().of(w); b.live() && b.address() == now.net_address &&
                                                                 w->windowTitle().contains(addr))
          out += " " + bareClassName(w) + " \"" + w->windowTitle().toStdString() + "\"";
    return out;
  }
  // The shown top-level widgets (parentless ones included) whose binding is live and `bad`.
  static std::string boundWindows(const std::function<bool(const app::DeviceBinding&)>& bad) {
    std::string out;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible())
        if (const app::DeviceBinding b = app::bindings().of(w); b.live() && bad(b))
          out += " " + bareClassName(w) + " \"" + w->windowTitle().toStdString() + "\"";
    return out;
  }
  std::size_t mark() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_sent.size();
  }
  std::vector<Sent> since(std::size_t from) {
    std::lock_guard<std::mutex> g(m_lock);
    return {m_sent.begin() + long(std::min(from, m_sent.size())), m_sent.end()};
  }
  static std::set<common::Addr4> addressesOf(const common::DeviceRecord& r) {
    const app::OpenerChoice c = app::chooseDeviceWindow(r);
    std::set<common::Addr4> out{r.net_address};
    if (c.stationAddress) out.insert(*c.stationAddress);
    if (c.remoteAddress) out.insert(*c.remoteAddress);
    return out;
  }
  std::mutex m_lock;
  std::vector<Sent> m_sent;
  std::vector<QString> m_said;  // what the bindings' sayer said (window thread)
  int m_steps = 0;
};

TEST_P(ProgramFamilySwitch, NothingOfAGoesOnOnceBOrAnotherProfileIsOpened) {
  const FamilyWindow family = GetParam();
  if (!app::familyWindows().has(family)) GTEST_SKIP() << "no window registered";
  program->waitForDeviceStates(30000);
  auto& t = app::deviceTables();
  std::vector<int> members;
  for (int i = 1; i <= int(t.DeviceCount); ++i) {
    const std::optional<common::DeviceRecord> rec = deviceRecord(i);
    if (rec && app::chooseDeviceWindow(*rec).window == family && t.rootLinkName(i) == net::sim::kSimLinkName)
      members.push_back(i);
  }
  if (members.empty()) GTEST_SKIP() << "the family's devices are reached only over the COM or dial-up link";
  const common::DeviceRecord a = *deviceRecord(members[0]);
  common::DeviceRecord b = a;
  int bIndex = 0;
  if (members.size() > 1) {
    bIndex = members[1];
    b = *deviceRecord(bIndex);
  } else {
    b.net_address = {10, 99, 99, std::uint8_t(a.net_address[3] == 1 ? 2 : 1)};  // nothing answers there
    b.setName("B");
  }
  SCOPED_TRACE(common::cp1251ToUtf8(a.nameText()) + " then " + common::cp1251ToUtf8(b.nameText()));
  std::set<common::Addr4> onlyA = addressesOf(a);
  for (const auto& x : addressesOf(b)) onlyA.erase(x);

  ASSERT_EQ(app::openDeviceFromTree(t, a.node_id).outcome, app::OpenOutcome::Opened);
  runEvents(2500);
  // The tree opens the family's window for A (the one asked for, whatever is picked in the tree).
  QWidget* familyWindow = app::startupWindows().window(app::familyWindowClassName(family));
  EXPECT_TRUE(familyWindow && familyWindow->isVisible()) << "the family's window did not come up for A";
  if (familyWindow && familyWindow->isVisible()) {
    const std::set<std::string> opened = openEverything(familyWindow, [&] {
      app::openDeviceFromTree(t, a.node_id);
      return runEventsUntil([&] { return familyWindow->isVisible(); }, 5000);
    });
    std::string names;
    for (const auto& n : opened) names += " " + n;
    std::printf("[ family ] %s: %zu windows and dialogs opened from its window (%d steps):%s\n",
                app::familyWindowClassName(family), opened.size(), m_steps, names.c_str());
    EXPECT_EQ(captionsNotNaming(a), "") << " do not name A";
    std::fflush(stdout);
    runEvents(1000);
  }
  program->watcher.clear();
  app::OpenRequest req;
  req.device = &b;
  req.index = std::uint16_t(bIndex);
  req.choice = app::chooseDeviceWindow(b);
  const std::size_t switched = mark();
  const auto cutByB = runningExchanges([&](const app::DeviceBinding& x) { return onlyA.count(x.address()) > 0; });
  const std::size_t saidBefore = m_said.size();
  ASSERT_EQ(app::familyWindows().open(req).outcome, app::OpenOutcome::Opened);
  runEvents(2500);
  for (const Sent& x : since(switched))
    EXPECT_EQ(onlyA.count(x.to), 0u) << "port " << x.port << " to " << int(x.to[0]) << "." << int(x.to[1]) << "."
                                     << int(x.to[2]) << "." << int(x.to[3]) << " from " << x.by
                                     << " after B was opened";
  EXPECT_EQ(boundWindows([&](const app::DeviceBinding& x) { return onlyA.count(x.address()) > 0; }), "")
      << " still bound to A after B was opened";
  EXPECT_EQ(unsaid(cutByB, saidBefore), "") << " cut by opening B without a word";
  EXPECT_EQ(captionsNotNaming(b), "") << " do not name B";
  if (a.net_address != b.net_address)
    EXPECT_EQ(captionsNamingFormer(b, a), "") << " bound to B but still captioned for A";


  auto& d = program->form->dialogs();
  d.confirm = [](const QString&, const QString&) { return true; };
  const std::string devTree = program->devTree;
  d.chooseProfileFile = [devTree](const QString&) { return QString::fromStdString(devTree); };
  const std::uint64_t closedSession = app::bindings().generation();
  program->watcher.clear();
  const auto cutByClose = runningExchanges([](const app::DeviceBinding&) { return true; });
  const std::size_t saidAtClose = m_said.size();
  program->form->OpenProfileClick();
  runEvents(200);
  EXPECT_EQ(unsaid(cutByClose, saidAtClose), "") << " cut by the profile's close without a word";
  std::printf("[ family ] %s: %zu exchanges cut by opening B, %zu by the profile's close\n",
              app::familyWindowClassName(family), cutByB.size(), cutByClose.size());
  std::fflush(stdout);
  ASSERT_TRUE(app::sessionModule().isOpen());
  EXPECT_EQ(boundWindows([&](const app::DeviceBinding& x) { return x.generation() <= closedSession; }), "")
      << " still bound to the closed session";
  QWidget* w = app::startupWindows().window(app::familyWindowClassName(family));
  if (w) EXPECT_FALSE(w->isVisible());
  const std::size_t closed = mark();
  runEvents(3000);
  for (const Sent& x : since(closed))
    ADD_FAILURE() << "port " << x.port << " to " << int(x.to[0]) << "." << int(x.to[1]) << "." << int(x.to[2]) << "."
                  << int(x.to[3]) << " from " << x.by << " after the old profile's session closed";
  EXPECT_TRUE(program->exceptions.empty()) << program->exceptions.front();
}

INSTANTIATE_TEST_SUITE_P(SampleNetwork, ProgramFamilySwitch, ::testing::ValuesIn(sampleWindowList()),
                         [](const ::testing::TestParamInfo<FamilyWindow>& p) {
                           return std::string(p.param == FamilyWindow::None ? "None"
                                                                           : app::familyWindowClassName(p.param));
                         });

// The main menu's service windows, each opened by its entry and closed again.
struct ServiceEntry {
  const char* action;     // objectName of the menu entry
  const char* window;     // class of the window it brings up
};
constexpr ServiceEntry kServiceEntries[] = {
    {"mTuneCon", "TwndConnections"},  // "Настройка...": the settings window
    {"mniNewScan", "TwndNetScan"},    // "Настройка сети оборудования"
    {"mEventLog", "TwndEventLog"},    // "Журнал событий"
    {"N8", "TfrmTblLocalHosts"},      // "Активные узлы локальной сети"
    {"N9", "TfrmTblHosts"},           // "Активные удаленные хосты"
    {"ARP1", "TfrmARP_tab"},          // "ARP - таблица"
    {"N11", "TfrmHost_Test"},         // "Тестирование узла сети"
    {"mAbout", "TwndAbout"},          // "О программе..."
    {"TuneDs", "TwndDsRouting"},      // "Диспетчерская связь"
};

TEST_F(ProgramTest, ServiceWindowsOfTheMainMenuOpenAndClose) {
  EXPECT_EQ(unreadableParts(*program->form), "") << "main window";
  for (const auto& e : kServiceEntries) {
    SCOPED_TRACE(e.action);
    QAction* a = program->form->findChild<QAction*>(QString::fromLatin1(e.action));
    ASSERT_NE(a, nullptr);
    program->form->updateWidgets();
    ASSERT_TRUE(a->isEnabled());
    if (a->isCheckable() && a->isChecked()) {  // the journal shown at start: hidden by its entry first
      a->trigger();
      runEvents(50);
    }
    const auto before = program->shownWindows();
    program->watcher.clear();
    auto seen = [&] {
      for (QWidget* w : program->shownWindows())
        if (!before.count(w) && bareClassName(w) == e.window) return true;
      for (const auto& m : program->watcher.met)
        if (!m.box && m.className == e.window) return true;
      return false;
    };
    QTimer::singleShot(0, a, [a] { a->trigger(); });
    EXPECT_TRUE(runEventsUntil(seen, 5000)) << "no " << e.window << " came up";
    runEvents(300);
    testsupport::settleLayouts();
    EXPECT_EQ(unreadableWindows(program->shownWindows(), before), "");
    EXPECT_EQ(boxesText(program->watcher.met), "");
    EXPECT_EQ(unreadableText(program->watcher.met), "");
    program->watcher.clear();
    if (a->isCheckable() && a->isChecked()) a->trigger();  // the journal closes by its entry again
    program->closeNewWindows(before);
    EXPECT_EQ(boxesText(program->watcher.met), "") << " (on closing)";
  }
  // Changing the user: the login window comes up (the watcher cancels it) and the administrator stays.
  QAction* login = program->form->findChild<QAction*>(QStringLiteral("mLogin"));
  ASSERT_NE(login, nullptr);
  program->watcher.clear();
  QTimer::singleShot(0, login, [login] { login->trigger(); });
  runEventsUntil([&] { return !program->watcher.met.empty(); }, 5000);
  ASSERT_FALSE(program->watcher.met.empty());
  EXPECT_EQ(program->watcher.met[0].className, "TwndLogin");
}

// The first start (the settings file names the profile and no window placement): the main window shows its whole
// menu and tool bar, the journal every column at its width, below or beside the main window rather than over it,
// both with their title bars on the screen.
TEST_F(ProgramTest, FirstStartShowsTheMenusAndTheJournalColumns) {
  app::TMainForm& form = *program->form;
  testsupport::settleLayouts();
  EXPECT_GE(form.width(), form.menuBar()->sizeHint().width());
  const QWidget* more = form.ToolBar1->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
  EXPECT_TRUE(!more || !more->isVisible()) << "tool bar cut at " << form.width();
  auto* log = dynamic_cast<app::TwndEventLog*>(app::startupWindows().window("TwndEventLog"));
  ASSERT_NE(log, nullptr);
  ASSERT_TRUE(log->isVisible());
  const QHeaderView* header = log->grid()->horizontalHeader();
  EXPECT_LE(header->sectionViewportPosition(5) + 310, log->grid()->viewport()->width())
      << "columns cut: " << log->width() << " wide";
  EXPECT_FALSE(log->frameGeometry().intersects(form.frameGeometry()));
  EXPECT_EQ(testsupport::titleBarOffScreen(form), "");
  EXPECT_EQ(testsupport::titleBarOffScreen(*log), "");
  // The first start's column widths (the settings file's defaults, narrower than a date) are widened so that the
  // number, date, time and place columns show their headers and texts whole in the grid's font; a row with
  // today's date is there to be read.
  log->model()->append(app::makeEventRecord(nullptr, "", "", std::uint32_t(std::time(nullptr))));
  const QFontMetrics fm(log->grid()->font());
  for (const auto& [column, text] : {std::pair{1, "31.12.2026"}, std::pair{2, "23:59:59"}, std::pair{3, "Система"}})
    EXPECT_GT(log->grid()->columnWidth(column), fm.horizontalAdvance(QString::fromUtf8(text))) << column;
  for (const std::string& line : testsupport::cutCells(*log->grid()))
    for (int column = 0; column < 4; ++column)
      EXPECT_EQ(line.find(" column " + std::to_string(column) + " "), std::string::npos) << line;
  // The COM link's line above the tree (the next device's name makes it longer than the window is wide) is
  // shown whole, going on in a second line, also in a main window of its least width (410 pixels), which it
  // leaves that wide.
  EXPECT_TRUE(runEventsUntil([&] { return form.statusComm->isVisible() && !form.statusComm->text().isEmpty(); }, 20000));
  form.resize(410, form.height());
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(form)), "");
  EXPECT_EQ(form.width(), 410) << form.statusComm->text().toStdString();
  EXPECT_LE(form.statusComm->width(), form.width());
}

// The journal's column widths come from the settings file (EventLog_CW) and go back to it when the program closes.
class ProgramJournalColumns : public ProgramTest {
 protected:
  void SetUp() override {
    settings = "[EventLog_CW]\r\nColumn_0=41\r\nColumn_1=101\r\nColumn_2=85\r\nColumn_3=77\r\nColumn_4=95\r\n";
    ProgramTest::SetUp();
  }
};

TEST_F(ProgramJournalColumns, WidthsFromTheSettingsFileAndBack) {
  auto* log = dynamic_cast<app::TwndEventLog*>(app::startupWindows().window("TwndEventLog"));
  ASSERT_NE(log, nullptr);
  const int widths[] = {41, 101, 85, 77, 95};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(log->grid()->columnWidth(i), widths[i]) << i;
  log->grid()->setColumnWidth(2, 120);
  program->form->close();
  common::IniFile ini(platform::settingsFilePath());
  ASSERT_TRUE(ini.reload());
  EXPECT_EQ(ini.readInteger("EventLog_CW", "Column_0", 0), 41);
  EXPECT_EQ(ini.readInteger("EventLog_CW", "Column_2", 0), 120);
  EXPECT_EQ(ini.readInteger("EventLog_CW", "Column_4", 0), 95);
}

// The settings window and the dispatcher's routing window opened again come back where they were.
TEST_F(ProgramTest, ServiceWindowsReopenWhereTheyWere) {
  for (const char* action : {"mTuneCon", "TuneDs"}) {
    SCOPED_TRACE(action);
    QAction* a = program->form->findChild<QAction*>(QString::fromLatin1(action));
    ASSERT_NE(a, nullptr);
    std::vector<QPoint> places;
    for (int round = 0; round < 3; ++round) {
      const auto before = program->shownWindows();
      QPointer<QWidget> opened;
      auto found = [&] {
        for (QWidget* w : program->shownWindows())
          if (!before.count(w)) opened = w;
        return !opened.isNull();
      };
      // A modal window is read and closed from inside its own loop.
      QTimer look;
      QObject::connect(&look, &QTimer::timeout, [&] {
        if (found() && places.size() == std::size_t(round)) {
          places.push_back(opened->frameGeometry().topLeft());
          opened->close();
        }
      });
      look.start(50);
      QTimer::singleShot(0, a, [a] { a->trigger(); });
      EXPECT_TRUE(runEventsUntil([&] { return places.size() > std::size_t(round) && !QApplication::activeModalWidget(); },
                                 10000));
      look.stop();
      program->closeNewWindows(before);
      program->form->move(program->form->pos() + QPoint(20, 20));  // the main window moved meanwhile
      runEvents(50);
    }
    ASSERT_EQ(places.size(), 3u);
    EXPECT_EQ(places[1], places[0]);
    EXPECT_EQ(places[2], places[0]);
  }
  EXPECT_EQ(boxesText(program->watcher.met), "");
}

// The operator console, opened from its tool button on the sample, lets go of the dispatcher traffic while the
// routing window shows and takes it again when that window closes. Before, the sample's DS settings made the
// console's gateway (reached at 10.20.3.6, reporting 1.1.3.6) the engine's gate at the profile's open.
TEST_F(ProgramTest, RoutingWindowPausesTheConsole) {
  const auto gate = dispatch::engine::dsnet().gate();
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->net_address, (common::Addr4{10, 20, 3, 6}));
  EXPECT_EQ(gate->address, (common::Addr4{1, 1, 3, 6}));
  QAction* console = program->form->findChild<QAction*>(QStringLiteral("btnDSControl"));
  QAction* routing = program->form->findChild<QAction*>(QStringLiteral("TuneDs"));
  ASSERT_TRUE(console && routing);
  program->form->updateWidgets();
  ASSERT_TRUE(console->isEnabled());
  QTimer::singleShot(0, console, [console] { console->trigger(); });
  ASSERT_TRUE(runEventsUntil([] { return dispatch::dsConsoleWindow() && dispatch::dsConsoleWindow()->isVisible(); },
                             10000));
  auto* timer1 = dispatch::dsConsoleWindow()->findChild<QTimer*>(QStringLiteral("Timer1"));
  ASSERT_TRUE(timer1);
  EXPECT_TRUE(timer1->isActive());
  const auto before = program->shownWindows();
  QTimer::singleShot(0, routing, [routing] { routing->trigger(); });
  ASSERT_TRUE(runEventsUntil([&] { return dispatch::dsRoutingWindow().isVisible(); }, 10000));
  EXPECT_FALSE(timer1->isActive());
  dispatch::dsRoutingWindow().close();
  EXPECT_TRUE(timer1->isActive());
  program->watcher.clear();
  dispatch::dsConsoleWindow()->close();
  program->closeNewWindows(before);
}

// The dispatcher item of the settings window opens the DS settings, read as the operator reads them; so does
// the routing window's "Показать".
TEST_F(ProgramTest, DsSettingsOpenFromTheSettingsWindowAndTheRoutingWindow) {
  QAction* tune = program->form->findChild<QAction*>(QStringLiteral("mTuneCon"));
  ASSERT_TRUE(tune);
  bool itemEnabled = false;
  program->watcher.answers["TwndConnections"] = [&itemEnabled](QDialog& d) {
    QTimer::singleShot(0, &d, [&d, &itemEnabled] {
      auto* w = qobject_cast<netui::TwndConnections*>(&d);
      auto* tree = d.findChild<QTreeWidget*>(QStringLiteral("tvOptions"));
      if (w && tree)
        for (QTreeWidgetItemIterator it(tree); *it; ++it)
          if ((*it)->text(0) == QStringLiteral("Настройка диспетчерской связи")) {
            itemEnabled = (*it)->flags() & Qt::ItemIsEnabled;
            w->tvOptionsMouseDown(*it);  // the DS settings come up modally over the window
          }
      d.reject();
    });
  };
  const auto before = program->shownWindows();
  program->watcher.clear();
  QTimer::singleShot(0, tune, [tune] { tune->trigger(); });
  const auto metSettings = [&] {
    for (const auto& m : program->watcher.met)
      if (m.className == "TwndDsSettings") return true;
    return false;
  };
  ASSERT_TRUE(runEventsUntil(metSettings, 20000));
  runEventsUntil([&] { return !QApplication::activeModalWidget(); }, 20000);
  EXPECT_TRUE(itemEnabled);
  EXPECT_EQ(boxesText(program->watcher.met), "");
  EXPECT_EQ(unreadableText(program->watcher.met), "");
  program->watcher.answers.erase("TwndConnections");

  program->watcher.clear();
  dispatch::dsRoutingWindow().show();
  QAction* show = dispatch::dsRoutingWindow().findChild<QAction*>(QStringLiteral("N9"));
  ASSERT_TRUE(show && show->isEnabled());
  QTimer::singleShot(0, show, [show] { show->trigger(); });
  ASSERT_TRUE(runEventsUntil(metSettings, 20000));
  runEventsUntil([&] { return !QApplication::activeModalWidget(); }, 20000);
  EXPECT_EQ(unreadableText(program->watcher.met), "");
  dispatch::dsRoutingWindow().close();
  program->closeNewWindows(before);
}

// The routing window shown and its full scan run as the operator runs it, to its end. The window lives for the
// run: a scan of an earlier test leaves it scanned, so the wait is for this scan's end.
void showScanned(dispatch::TwndDsRouting& routing) {
  routing.show();
  QAction* scan = routing.findChild<QAction*>(QStringLiteral("mniNewScan"));
  ASSERT_TRUE(scan);
  bool ran = false;
  QTimer::singleShot(0, scan, [scan, &ran] {
    scan->trigger();  // returns when the scan and the sets' read have ended
    ran = true;
  });
  ASSERT_TRUE(runEventsUntil([&] { return ran && routing.scanned() && !QApplication::activeModalWidget(); }, 60000));
}

// "Собрать статистику блока" of IB2-YQ326 as the operator runs it: after a scan of the routing window the
// collection reads the node and fetches its DS log files over the file-transfer window from the simulated
// device into dsstat_tmp; "Сохранить" writes an archive that tar lists, and "Открыть" of stat.dss turns the
// routing window offline with the same counters.
TEST_F(ProgramTest, DsCollectionFetchesTheLogFilesAndSavesAnArchive) {
  dispatch::TwndDsRouting& routing = dispatch::dsRoutingWindow();
  const auto before = program->shownWindows();
  ASSERT_NO_FATAL_FAILURE(showScanned(routing));
  dispatch::engine::DsNode* yq = nullptr;
  for (auto& n : routing.dsEngine().nodes())
    if (n->dsVersion() == 0x0310) yq = n.get();
  ASSERT_TRUE(yq);
  dispatch::DsSelectedNode() = yq;
  dispatch::DsSelectedPhone() = 0;
  const std::string folder = routing.profileFolder();
  ASSERT_FALSE(folder.empty());
  const std::string archive = folder + "/collected.dss";
  bool done = false;
  std::vector<std::uint8_t> counters;
  program->watcher.answers["TwndDsStatOv"] = [&](QDialog& d) {
    QTimer::singleShot(0, &d, [&, dialog = &d] {
      auto* w = qobject_cast<dispatch::windows::TwndDsStatOv*>(dialog);
      if (!w) return dialog->reject();
      w->cbbErr->setCurrentIndex(1);
      w->cbbTrace1->setCurrentIndex(2);
      w->cbbTrace2->setCurrentIndex(1);
      w->cbbSanity->setCurrentIndex(0);
      w->Button1Click(0);
      counters.assign(yq->link_counters.begin(), yq->link_counters.end());
      w->askSaveFile = [&] { return QString::fromStdString(archive); };
      w->Button2Click();
      w->askOpenFile = [&] { return QString::fromStdString(folder + "/dsstat_tmp/stat.dss"); };
      w->Button3Click();
      done = true;
      dialog->accept();
    });
  };
  QAction* collect = routing.findChild<QAction*>(QStringLiteral("mniCollectStat"));
  ASSERT_TRUE(collect && collect->isEnabled());
  QTimer::singleShot(0, collect, [collect] { collect->trigger(); });
  ASSERT_TRUE(runEventsUntil([&] { return done && !QApplication::activeModalWidget(); }, 120000));
  program->watcher.answers.erase("TwndDsStatOv");
  EXPECT_EQ(boxesText(program->watcher.met), "");
  // The device's files at their paths, as the simulated device keeps them.
  std::string device;
  for (const auto& e : std::filesystem::directory_iterator(folder + "/dsstat_tmp"))
    if (e.is_directory() && e.path().filename().string().rfind("2_", 0) == 0) device = e.path().string();
  ASSERT_FALSE(device.empty());
  const std::string sim = folder + "/Simulate/Files/IB2-YQ326/";
  for (const char* rel : {"log/ds/dssnap.tar", "log/ds/errors/dserr.tar", "log/ds/trace/trace1.log",
                          "log/ds/trace/trace1.0", "log/ds/trace/trace2.log"}) {
    const auto got = common::readWholeFile(device + "/" + rel), want = common::readWholeFile(sim + rel);
    ASSERT_TRUE(got && want) << rel;
    EXPECT_TRUE(*got == *want) << rel;
  }
  EXPECT_TRUE(std::filesystem::exists(device + "/_header.txt"));
  ASSERT_TRUE(std::filesystem::exists(archive));
  const std::string listing = folder + "/listing.txt";
  ASSERT_EQ(std::system(("tar --quoting-style=literal -tf '" + archive + "' > '" + listing + "'").c_str()), 0);
  const auto names = common::readWholeFile(listing).value_or(std::vector<std::uint8_t>{});
  EXPECT_NE(std::string(names.begin(), names.end()).find("dsstat_tmp\\stat.dss"), std::string::npos);
  // Offline: the loaded node holds the counters read before.
  EXPECT_TRUE(dispatch::DsOfflineView());
  ASSERT_EQ(routing.dsEngine().nodes().size(), 4u);
  bool same = false;
  for (auto& n : routing.dsEngine().nodes())
    if (n->dsVersion() == 0x0310)
      same = std::vector<std::uint8_t>(n->link_counters.begin(), n->link_counters.end()) == counters;
  EXPECT_TRUE(same);
  dispatch::DsOfflineView() = false;
  dispatch::DsSelectedNode() = nullptr;
  routing.close();
  program->closeNewWindows(before);
}

// The operator's path to the gate's statistics on the sample: after a scan of the routing window "Статистика
// блока" of ЯШ-61 (IB2-KB5) shows its timeslot and packet rows with counters; a call the console's gateway sets
// up (the frame the operator console sends for "Вызов абонента") moves them at "Обновить", and the device's
// "История вызовов" lists the call first.
TEST_F(ProgramTest, GateStatisticsFollowACallThroughTheGate) {
  dispatch::TwndDsRouting& routing = dispatch::dsRoutingWindow();
  const auto before = program->shownWindows();
  ASSERT_NO_FATAL_FAILURE(showScanned(routing));
  // The operator console opened beside it, as the operator makes calls from it.
  QAction* console = program->form->findChild<QAction*>(QStringLiteral("btnDSControl"));
  ASSERT_TRUE(console);
  program->form->updateWidgets();
  QTimer::singleShot(0, console, [console] { console->trigger(); });
  ASSERT_TRUE(runEventsUntil([] { return dispatch::dsConsoleWindow() && dispatch::dsConsoleWindow()->isVisible(); },
                             10000));
  runEventsUntil([] { return !QApplication::activeModalWidget(); }, 10000);
  auto* tree = routing.findChild<QTreeWidget*>(QStringLiteral("tvPlaces"));
  ASSERT_TRUE(tree && tree->topLevelItemCount() == 1);
  routing.tvPlacesSelect(tree->topLevelItem(0));  // the gate heads the tree
  ASSERT_TRUE(dispatch::DsSelectedNode());
  ASSERT_EQ(dispatch::DsSelectedNode()->record.type_code, 16);
  QAction* block = routing.findChild<QAction*>(QStringLiteral("mniBlockStat"));
  ASSERT_TRUE(block && block->isEnabled());
  QTimer::singleShot(0, block, [block] { block->trigger(); });
  auto* stat = routing.findChild<dispatch::windows::TwndDsStat*>();
  ASSERT_TRUE(runEventsUntil([&] {
    stat = routing.findChild<dispatch::windows::TwndDsStat*>();
    return stat && stat->isVisible() && !QApplication::activeModalWidget();
  }, 30000));
  EXPECT_EQ(boxesText(program->watcher.met), "");
  ASSERT_GE(stat->sgTS->rowCount(), 2);
  ASSERT_EQ(stat->sgTx->rowCount(), 3);  // the gate's two ports
  EXPECT_NE(stat->edDsnetRx->text(), QStringLiteral("0"));
  const QString rx = stat->edDsnetRx->text();

  const dispatch::engine::phone_number_t op = {0, 0, 0, 1, 1, 1}, to = {0, 0, 0, 2, 2, 1};
  std::vector<std::uint8_t> dial = {2, 0, 0, 0, 0, 1, 1};
  dial.insert(dial.end(), to.begin(), to.end());
  ASSERT_EQ(dispatch::engine::SendDsConsoleFrame({10, 20, 3, 6}, op, 0, dial), 0);
  // Each read under its progress window, as the buttons run it; the history read again until the simulator has
  // taken the call.
  const auto press = [](QWidget* w, const std::function<void()>& click) {
    QTimer::singleShot(0, w, click);
    runEvents(20);
    return runEventsUntil([] { return !QApplication::activeModalWidget(); }, 30000);
  };
  dispatch::windows::TwndDsPcktStat* history = nullptr;
  QString first;
  const QString call = QStringLiteral("> исходящий: 10101 --> 20201  - успешно");
  for (int i = 0; i < 40 && !first.endsWith(call); ++i) {
    ASSERT_TRUE(press(stat, [stat] { stat->btnHistory->click(); }));
    history = routing.findChild<dispatch::windows::TwndDsPcktStat*>();
    ASSERT_TRUE(history && history->isVisible());
    first = history->mmoStat->toPlainText().section(QLatin1Char('\n'), 1, 1);
  }
  EXPECT_TRUE(first.endsWith(call)) << first.toStdString();
  ASSERT_TRUE(press(stat, [stat] { stat->Button1Click(); }));
  EXPECT_NE(stat->edDsnetRx->text(), rx);
  EXPECT_EQ(boxesText(program->watcher.met), "");
  dispatch::DsSelectedNode() = nullptr;
  routing.close();
  program->watcher.clear();
  dispatch::dsConsoleWindow()->close();
  program->closeNewWindows(before);
}

// The text of a grid cell ("" when the cell has no item).
QString gridCell(const QTableWidget* g, int row, int col) {
  const QTableWidgetItem* it = g ? g->item(row, col) : nullptr;
  return it ? it->text() : QString();
}

// Runs the grid's context menu at `row` as the operator's right click does and picks `item` from it.
void pickGridMenu(QTableWidget* g, int row, const QString& item) {
  testsupport::settleLayouts();
  QTimer::singleShot(100, g, [item] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    for (QAction* a : menu->actions())
      if (a->text() == item) {
        a->trigger();
        break;
      }
    menu->close();
  });
  const QRect cell = g->visualRect(g->model()->index(row, 1));
  emit g->customContextMenuRequested(cell.center());
}

// The sample's ХН-45 (firmware 259, file-transfer engine) from the tree: the state window shows its ports and
// links within 3 s; "Конфигурация..." opens the modal editor, which reads the device, shows every page readable,
// writes one more link after "Применить" and reads it back; the link grid's "Статистика" and "График" and the
// adaptive-clock grid's "Статистика" open their windows, the graph draws a trace. Each window is read as the walk
// reads every window: nothing cut, no English left.
// The ФНУ-83М window from the tree: both units come on line, "Статистика" fills from the station, and in
// configuration mode "Опции..." brings up its dialog; each read as the operator reads it.
TEST_F(ProgramTest, FnuWindowOpensItsStatisticsAndOptions) {
  using namespace devices::dts;
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  app::TMainForm& form = *program->form;
  auto& t = app::deviceTables();
  QTreeWidgetItem* item = nullptr;
  for (QTreeWidgetItemIterator it(form.tvMain); *it && !item; ++it) {
    const int nodeId = (*it)->data(0, Qt::UserRole).toInt();
    if (nodeId <= 0) continue;
    const std::optional<common::DeviceRecord> rec = deviceRecord(t.FindDeviceIndexById(std::uint16_t(nodeId)));
    if (rec && app::chooseDeviceWindow(*rec).window == FamilyWindow::TFNU83M_wndMain) item = *it;
  }
  ASSERT_NE(item, nullptr) << "no ФНУ-83М in the sample";
  auto* main = qobject_cast<TFNU83M_wndMain*>(app::startupWindows().window("TFNU83M_wndMain"));
  ASSERT_NE(main, nullptr);
  const auto before = program->shownWindows();
  program->watcher.clear();
  form.tvMain->setCurrentItem(item);
  emit form.tvMain->itemDoubleClicked(item, 0);
  auto* mConfig = main->findChild<QAction*>(QStringLiteral("mConfig"));
  ASSERT_NE(mConfig, nullptr);
  ASSERT_TRUE(runEventsUntil([&] { return mConfig->isEnabled(); }, 15000)) << "the station's configuration never came";
  // The remote unit's configuration limits the station's plan when it comes: configuration mode is entered
  // once both are read, so that leaving it unchanged asks nothing.
  ASSERT_TRUE(runEventsUntil([&] { return main->link().remote().state == kMonitoring; }, 15000))
      << "the remote unit's configuration never came";

  main->findChild<QAction*>(QStringLiteral("mStat"))->trigger();
  TFNU83M_wndStat* stat = main->statWindow();
  auto* present = stat->findChild<QLabel*>(QStringLiteral("lbSLAVES_PRESENT"));
  EXPECT_TRUE(runEventsUntil([&] { return !present->text().isEmpty(); }, 10000)) << "no statistics came";
  testsupport::settleLayouts();
  EXPECT_EQ(unreadableParts(*stat), "");

  mConfig->trigger();
  ASSERT_TRUE(main->configMode());
  testsupport::settleLayouts();
  EXPECT_EQ(unreadableParts(*main), "");
  std::string optionsUnreadable;
  bool optionsMet = false;
  program->watcher.answers["TFNU83M_dlgCfgOptions"] = [&](QDialog& d) {
    QDialog* dialog = &d;
    QTimer::singleShot(100, dialog, [&optionsUnreadable, &optionsMet, dialog] {
      optionsUnreadable = unreadableParts(*dialog);
      optionsMet = true;
      dialog->reject();
    });
  };
  auto* options = main->findChild<QPushButton*>(QStringLiteral("btnCfgOptions"));
  QTimer::singleShot(0, options, [options] { options->click(); });
  EXPECT_TRUE(runEventsUntil([&] { return optionsMet; }, 10000)) << "no options dialog came up";
  EXPECT_EQ(optionsUnreadable, "");
  runEvents(200);
  mConfig->trigger();  // nothing changed: no question
  EXPECT_FALSE(main->configMode());
  EXPECT_EQ(boxesText(program->watcher.met), "");
  program->watcher.answers.erase("TFNU83M_dlgCfgOptions");
  program->watcher.clear();
  program->closeNewWindows(before);
  EXPECT_EQ(boxesText(program->watcher.met), "") << " (on closing)";
}

// The sample's voice block from the tree: its configuration reads, then every item of "Статистика" brings up
// its dialog, which fills from the simulated block and is read as the operator reads it.
TEST_F(ProgramTest, VoiceBlockStatisticsMenuOpensItsDialogs) {
  using namespace devices::voice;
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  app::TMainForm& form = *program->form;
  auto& t = app::deviceTables();
  QTreeWidgetItem* item = nullptr;
  for (QTreeWidgetItemIterator it(form.tvMain); *it && !item; ++it) {
    const int nodeId = (*it)->data(0, Qt::UserRole).toInt();
    if (nodeId <= 0) continue;
    const std::optional<common::DeviceRecord> rec = deviceRecord(t.FindDeviceIndexById(std::uint16_t(nodeId)));
    if (rec && app::chooseDeviceWindow(*rec).window == FamilyWindow::TF57_conf) item = *it;
  }
  ASSERT_NE(item, nullptr) << "no voice block in the sample";
  auto* conf = qobject_cast<TF57_conf*>(app::startupWindows().window("TF57_conf"));
  ASSERT_NE(conf, nullptr);
  auto* dialogs = conf->findChild<VoiceStatDialogs*>(QStringLiteral("VoiceStatDialogs"));
  ASSERT_NE(dialogs, nullptr);
  const auto before = program->shownWindows();
  program->watcher.clear();
  // The radio path and DTMF windows are modal: the walk reads and closes them itself.
  for (const char* modal : {"TfrmRT", "Twndf57_dtmf"}) program->watcher.answers[modal] = [](QDialog&) {};
  form.tvMain->setCurrentItem(item);
  emit form.tvMain->itemDoubleClicked(item, 0);
  ASSERT_TRUE(runEventsUntil([&] { return conf->top().exchange.statusText == kReadDoneText; }, 20000))
      << "the configuration never read: " << conf->top().exchange.statusText;

  const auto pick = [&](const char* name) {
    auto* a = conf->findChild<QAction*>(QString::fromLatin1(name));
    ASSERT_NE(a, nullptr) << name;
    ASSERT_TRUE(a->isEnabled()) << name;
    a->trigger();
  };
  // A value label of an interface dialog shows once the block has answered.
  const auto answered = [](const QWidget* d) {
    for (const QLabel* l : d->findChildren<QLabel*>())
      if (l->isVisible() && !l->objectName().isEmpty() && l->objectName() != QStringLiteral("Label_heading"))
        return true;
    return false;
  };
  const std::pair<const char*, QWidget*> links[] = {
      {"NStatRs485", dialogs->rs485}, {"NStatPpp", dialogs->ppp}, {"NStatEth", dialogs->eth}};
  for (const auto& link : links) {
    const char* name = link.first;
    QWidget* d = link.second;
    pick(name);
    EXPECT_TRUE(runEventsUntil([&] { return d->isVisible() && answered(d); }, 10000)) << name << ": no reply shown";
    testsupport::settleLayouts();
    EXPECT_EQ(unreadableParts(*d), "") << name;
    d->close();
  }
  const std::pair<const char*, QWidget*> polled[] = {{"NStatRadio", dialogs->radio}, {"NStatDtmf", dialogs->dtmf}};
  for (const auto& one : polled) {
    const char* name = one.first;
    QWidget* d = one.second;
    pick(name);
    EXPECT_TRUE(runEventsUntil([&] { return d->isVisible(); }, 10000)) << name;
    runEvents(1500);  // one poll answered
    testsupport::settleLayouts();
    EXPECT_EQ(unreadableParts(*d), "") << name;
    static_cast<QDialog*>(d)->reject();
  }
  auto* memo = dialogs->stat->findChild<QPlainTextEdit*>();
  ASSERT_NE(memo, nullptr);
  for (const char* name : {"NStatSystem", "NStatHdlc"}) {
    pick(name);
    EXPECT_TRUE(runEventsUntil([&] { return dialogs->stat->isVisible() && !memo->toPlainText().isEmpty(); }, 10000))
        << name << ": the page never filled";
    testsupport::settleLayouts();
    EXPECT_EQ(unreadableParts(*dialogs->stat), "") << name;
    dialogs->stat->close();
  }
  EXPECT_EQ(boxesText(program->watcher.met), "");
  for (const char* modal : {"TfrmRT", "Twndf57_dtmf"}) program->watcher.answers.erase(modal);
  program->watcher.clear();
  program->closeNewWindows(before);
  EXPECT_EQ(boxesText(program->watcher.met), "") << " (on closing)";
}

TEST_F(ProgramTest, GatewayStateWindowOpensItsEditorStatisticsAndGraph) {
  using namespace devices::gw;
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  app::TMainForm& form = *program->form;
  auto& t = app::deviceTables();
  QTreeWidgetItem* item = nullptr;
  for (QTreeWidgetItemIterator it(form.tvMain); *it && !item; ++it) {
    const int nodeId = (*it)->data(0, Qt::UserRole).toInt();
    if (nodeId <= 0) continue;
    const std::optional<common::DeviceRecord> rec = deviceRecord(t.FindDeviceIndexById(std::uint16_t(nodeId)));
    if (rec && rec->type_code == kTypeHN45) item = *it;
  }
  ASSERT_NE(item, nullptr) << "no ХН-45 in the sample";
  auto* main = qobject_cast<TwndHN45_main*>(app::startupWindows().window("TwndHN45_main"));
  ASSERT_NE(main, nullptr);
  const auto before = program->shownWindows();
  program->watcher.clear();
  QElapsedTimer opened;
  opened.start();
  form.tvMain->setCurrentItem(item);
  emit form.tvMain->itemDoubleClicked(item, 0);
  auto* links = main->findChild<QTableWidget*>(QStringLiteral("sgLinks"));
  ASSERT_NE(links, nullptr);
  ASSERT_TRUE(runEventsUntil([&] { return !gridCell(links, 0, 5).isEmpty(); }, 5000)) << "no link shown";
  const qint64 shownMs = opened.elapsed();
  RecordProperty("links_shown_ms", int(shownMs));
  EXPECT_LT(shownMs, 3000) << "ports and links shown only after " << shownMs << " ms";
  EXPECT_EQ(gridCell(links, 0, 2), "2000");
  EXPECT_EQ(gridCell(links, 0, 5), "активно");
  EXPECT_TRUE(main->findChild<QLabel*>(QStringLiteral("lbPort0"))->styleSheet().contains("#008000"));

  // "Конфигурация...": the editor is modal and reads on show, so its steps run from timers inside its loop.
  // The apply question is answered "Применить" as the operator does.
  std::string applyUnreadable;
  int applyAsked = 0;
  program->watcher.answers["Tfrm_QY51_APPLY_FORM"] = [&](QDialog& d) {
    ++applyAsked;
    QDialog* dialog = &d;
    QTimer::singleShot(200, dialog, [&applyUnreadable, dialog] {
      applyUnreadable = unreadableParts(*dialog);
      dialog->findChild<QPushButton*>(QStringLiteral("BitBtn3"))->click();
    });
  };
  auto* btnConfig = main->findChild<QPushButton*>(QStringLiteral("btnConfig"));
  ASSERT_NE(btnConfig, nullptr);
  ASSERT_TRUE(btnConfig->isEnabled());
  QPointer<TwndHN45_config> editor;
  std::string editorUnreadable, progressUnreadable;
  GwTransferResult firstRead = GwTransferResult::Failed, written = GwTransferResult::Failed,
                   readBack = GwTransferResult::Failed;
  QStringList backRow;
  QString firstId;
  int step = 0;
  QTimer look;
  QObject::connect(&look, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible()) continue;
      if (bareClassName(w) == "TfrmNMfftp" && progressUnreadable.empty()) progressUnreadable = unreadableParts(*w);
      if (auto* e = qobject_cast<TwndHN45_config*>(w)) editor = e;
    }
    if (!editor || !editor->isVisible() || step != 0) return;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && bareClassName(w) == "TfrmNMfftp") return;  // still reading
    step = 1;
    QTimer::singleShot(0, editor, [&] {
      firstRead = editor->lastResult();
      // Every page shown, each read as the operator sees it.
      auto* pc = editor->findChild<QTabWidget*>(QStringLiteral("pcMain"));
      auto* pcE1 = editor->findChild<QTabWidget*>(QStringLiteral("pcE1"));
      for (int i = 0; i < pc->count(); ++i) {
        if (!pc->isTabVisible(i)) continue;
        pc->setCurrentIndex(i);
        for (int k = 0; pc->currentIndex() == i && pc->widget(i)->isAncestorOf(pcE1) && k < pcE1->count(); ++k) {
          pcE1->setCurrentIndex(k);
          testsupport::settleLayouts();
          editorUnreadable += unreadableParts(*editor);
        }
        testsupport::settleLayouts();
        editorUnreadable += unreadableParts(*editor);
      }
      // One more link typed into the link grid's blank row, then "Записать конфигурацию".
      pcE1->setCurrentIndex(1);
      auto* f = editor->findChild<TfrmTDMoP_cfg_links*>(QStringLiteral("TfrmTDMoP_cfg_links"));
      const int row = f->grid()->rowCount() - 1;
      firstId = f->text(1, 4);
      auto pick = [f](const QString& text) {
        auto* cb = f->findChild<QComboBox*>(QStringLiteral("cbEdit"));
        const int i = cb->findText(text);
        cb->setCurrentIndex(i);
        emit cb->activated(i);
      };
      auto typeIn = [f](const QString& text) {
        auto* e = f->findChild<QLineEdit*>(QStringLiteral("edEdit"));
        e->setText(text);
        emit e->textEdited(text);
      };
      f->openEditor(row, 1);
      pick(QStringLiteral("Вкл."));
      f->openEditor(row, 2);
      f->findChild<QComboBox*>(QStringLiteral("cbText"))->setEditText(QStringLiteral("10.20.1.77"));
      f->openEditor(row, 4);
      typeIn(QStringLiteral("2077"));
      f->openEditor(row, 5);
      pick(QStringLiteral("2"));  // the sample's link holds timeslots 1-15 of interface 1
      f->openEditor(row, 8);
      typeIn(QStringLiteral("1-4"));
      f->hideEditors();
      editor->miWriteClick();
      written = editor->lastResult();
      // Defaults, then "Считать конфигурацию": the link comes back from the device.
      editor->miNewClick();
      editor->miReadClick();
      readBack = editor->lastResult();
      for (int c = 1; c < f->grid()->columnCount(); ++c) backRow << f->text(row, c);
      step = 2;
      editor->close();
    });
  });
  look.start(50);
  QTimer::singleShot(0, btnConfig, [btnConfig] { btnConfig->click(); });
  EXPECT_TRUE(runEventsUntil([&] { return step == 2 && (!editor || !editor->isVisible()); }, 60000)) << "step " << step;
  look.stop();
  program->watcher.answers.erase("Tfrm_QY51_APPLY_FORM");
  EXPECT_EQ(int(firstRead), int(GwTransferResult::Done));
  EXPECT_EQ(firstId, "2000");  // the sample's link, read from the device
  EXPECT_EQ(int(written), int(GwTransferResult::Done));
  EXPECT_EQ(int(readBack), int(GwTransferResult::Done));
  ASSERT_GE(backRow.size(), 8);
  EXPECT_EQ(backRow[1], "10.20.1.77");
  EXPECT_EQ(backRow[3], "2077");
  EXPECT_EQ(backRow[4], "2");
  EXPECT_EQ(backRow[7], "1-4");
  EXPECT_EQ(applyAsked, 1);
  EXPECT_EQ(editorUnreadable, "");
  EXPECT_EQ(applyUnreadable, "");
  EXPECT_EQ(progressUnreadable, "");
  EXPECT_EQ(boxesText(program->watcher.met), "");
  EXPECT_EQ(unreadableText(program->watcher.met), "");
  program->watcher.clear();
  // The state window walks the new table.
  EXPECT_TRUE(runEventsUntil([&] { return gridCell(links, 1, 2) == "2077"; }, 10000));

  // The link grid's "Статистика" and "График", the adaptive-clock grid's "Статистика".
  main->findChild<QTabWidget*>(QStringLiteral("pcMain"))->setCurrentIndex(2);
  pickGridMenu(links, 0, QStringLiteral("Статистика"));
  ASSERT_NE(main->linkStatsWindow(), nullptr);
  EXPECT_TRUE(runEventsUntil([&] { return !main->linkStatsWindow()->text().isEmpty(); }, 5000));
  pickGridMenu(links, 0, QStringLiteral("График"));
  ASSERT_NE(main->graph(), nullptr);
  EXPECT_TRUE(main->graph()->isVisible());
  EXPECT_TRUE(runEventsUntil([&] { return main->graph()->series(0)->count() > 1; }, 5000)) << "no trace drawn";
  main->findChild<QTabWidget*>(QStringLiteral("pcMain"))->setCurrentIndex(1);
  pickGridMenu(main->findChild<QTableWidget*>(QStringLiteral("sgAdapt")), 0, QStringLiteral("Статистика"));
  ASSERT_NE(main->adaptStatsWindow(), nullptr);
  EXPECT_TRUE(runEventsUntil([&] { return !main->adaptStatsWindow()->text().isEmpty(); }, 5000));
  runEvents(300);
  testsupport::settleLayouts();
  const auto now = program->shownWindows();
  for (QWidget* w : {static_cast<QWidget*>(main->linkStatsWindow()), static_cast<QWidget*>(main->adaptStatsWindow()),
                     static_cast<QWidget*>(main->graph())})
    EXPECT_EQ(now.count(w), 1u) << bareClassName(w) << " not shown";
  EXPECT_EQ(unreadableWindows(now, before), "");
  EXPECT_EQ(boxesText(program->watcher.met), "");
  program->closeNewWindows(before);
  EXPECT_EQ(boxesText(program->watcher.met), "") << " (on closing)";
}

// Opening another profile closes the session, with it the COM link and the simulated network, and opens the
// new profile's: the COM link opens again, on the modem inside the new profile's folder, with no box about
// its port.
TEST_F(ProgramTest, AnotherProfileReopensTheComLinkOnItsOwnModem) {
  ASSERT_TRUE(runEventsUntil([] { return comLinkState() == net::kStateOpen; }, 40000)) << "state " << comLinkState();
  const std::string first = net::CommProfileFolder();
  const std::string second = common::joinPath(common::joinPath(platform::programFolder(), "Profiles"), "sim-profile-2");
  std::string error;
  ASSERT_TRUE(app::writeSimProfile(app::makeSimNetwork(app::SimNetworkLayout{}), second, &error)) << error;
  auto& d = program->form->dialogs();
  d.confirm = [](const QString&, const QString&) { return true; };
  d.chooseProfileFile = [&](const QString&) { return QString::fromStdString(common::joinPath(second, "DevTree.dtr")); };
  program->watcher.clear();
  program->form->OpenProfileClick();
  ASSERT_TRUE(runEventsUntil([] { return app::sessionModule().isOpen(); }, 10000));
  EXPECT_EQ(app::profile().DevTreePath, common::joinPath(second, "DevTree.dtr"));
  auto folder = [](std::string f) {
    while (f.size() > 1 && f.back() == '/') f.pop_back();
    return f;
  };
  EXPECT_NE(folder(net::CommProfileFolder()), folder(first));
  EXPECT_EQ(folder(net::CommProfileFolder()), folder(second));
  EXPECT_TRUE(runEventsUntil([] { return comLinkState() == net::kStateOpen; }, 40000)) << "state " << comLinkState();
  EXPECT_EQ(boxesText(program->watcher.met), "");
}

// "Ping устройства" of one device of each family on the simulated segment: every request sent in a round is
// answered, so once the replies have caught up between rounds the loss is 0.
TEST_F(ProgramTest, PingOfAnsweringDevicesLosesNothing) {
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  auto& t = app::deviceTables();
  std::set<std::uint16_t> types;
  std::vector<int> picked;
  for (int i = 1; i <= int(t.DeviceCount); ++i) {
    const std::optional<common::DeviceRecord> rec = deviceRecord(i);
    if (!rec || !app::IsDevicePollable(*rec) || rec->block_member || t.rootLinkName(i) != net::sim::kSimLinkName) continue;
    if (types.insert(std::uint16_t(app::chooseDeviceWindow(*rec).window)).second) picked.push_back(i);
  }
  ASSERT_GE(picked.size(), 3u);
  auto* ping = dynamic_cast<netui::TfrmPingDevice*>(app::startupWindows().window("TfrmPingDevice"));
  ASSERT_NE(ping, nullptr);
  for (const int index : picked) {
    SCOPED_TRACE(common::cp1251ToUtf8(deviceRecord(index)->nameText()));
    netui::ShowPingDevice(std::uint32_t(index));
    ping->UpDown1->setValue(1);  // a round every second
    std::uint32_t sent = 0, received = 0;
    const bool caughtUp = runEventsUntil(
        [&] {
          std::lock_guard<std::mutex> g(t.PollLock);
          const auto* n = t.pollNode(index);
          sent = n->requests_sent;
          received = n->replies_received;
          return sent >= 6 && received == sent;
        },
        30000);
    EXPECT_TRUE(caughtUp) << received << " of " << sent << " answered";
    ping->close();
    runEvents(50);
  }
  EXPECT_EQ(boxesText(program->watcher.met), "");
}

// "Тестирование узла сети" of the first board's address on the simulated segment: the echo requests and the
// ASKs are both answered.
TEST_F(ProgramTest, HostTestOfAGatewayAddressAnswersBothRows) {
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  auto* test = dynamic_cast<netui::TfrmHost_Test*>(app::startupWindows().window("TfrmHost_Test"));
  ASSERT_NE(test, nullptr);
  netui::ShowHostTest();
  test->Edit1->setText(QStringLiteral("172.16.1.2"));
  test->chkPing->setChecked(true);
  test->chkInternal_IP->setChecked(true);
  test->Button1Click();
  const bool answered = runEventsUntil(
      [&] {
        const net::HostTestState st = [] {
          std::lock_guard<std::mutex> g(net::hostTestLock());
          return net::hostTestState();
        }();
        return st.echoSent >= 3 && st.echoReceived >= 2 && st.askSent >= 3 && st.askReceived >= 2;
      },
      30000);
  EXPECT_TRUE(answered) << "echo " << test->lb_cnt_ping_recv->text().toStdString() << " of "
                        << test->lb_cnt_ping_send->text().toStdString() << ", ask "
                        << test->lb_cnt_int_ip_recv->text().toStdString() << " of "
                        << test->lb_cnt_int_ip_send->text().toStdString();
  test->Button3Click();
  test->close();
}

// The tree item of the first device of `type` whose name begins with `label` and a blank (the sample numbers
// its devices after their family's label), or null.
QTreeWidgetItem* programTreeItem(app::TMainForm& form, std::uint16_t type, const std::string& label) {
  auto& t = app::deviceTables();
  for (QTreeWidgetItemIterator it(form.tvMain); *it; ++it) {
    const int nodeId = (*it)->data(0, Qt::UserRole).toInt();
    if (nodeId <= 0) continue;
    const std::optional<common::DeviceRecord> rec = deviceRecord(t.FindDeviceIndexById(std::uint16_t(nodeId)));
    if (rec && rec->type_code == type && common::cp1251ToUtf8(rec->nameText()).rfind(label + " ", 0) == 0) return *it;
  }
  return nullptr;
}

QString programLabelText(const QWidget* on, const char* name) {
  const auto* l = on ? on->findChild<QLabel*>(QString::fromLatin1(name)) : nullptr;
  return l ? l->text() : QStringLiteral("<none>");
}

// The sample's optical path device behind the dial-up peer, as a new user meets it: two unit buttons, both
// unit windows filled, and a configuration edit of the first unit written, applied, read back, saved as
// ".juf" and opened again.
TEST_F(ProgramTest, OpticalPathDeviceShowsItsUnitsAndKeepsAnEditedConfiguration) {
  using namespace devices::jupath;
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);  // on line in the tree first
  ASSERT_TRUE(silent.empty()) << silent.front();
  app::TMainForm& form = *program->form;
  QTreeWidgetItem* item = programTreeItem(form, 19, "Оптический тракт");
  ASSERT_NE(item, nullptr) << "no optical path device in the sample";
  auto* path = qobject_cast<Tfrm_JU_MAIN*>(app::startupWindows().window("Tfrm_JU_MAIN"));
  auto* editor = qobject_cast<Tfrm_JU_CONF*>(app::startupWindows().window("Tfrm_JU_CONF"));
  ASSERT_TRUE(path && editor);
  const auto before = program->shownWindows();
  program->watcher.clear();
  form.tvMain->setCurrentItem(item);
  emit form.tvMain->itemDoubleClicked(item, 0);
  ASSERT_TRUE(path->isVisible());
  EXPECT_TRUE(path->windowTitle().startsWith("Оптический тракт [Оптический тракт ")) << path->windowTitle().toStdString();
  // The dial-up link comes up with the session; the two units are listed once the device answers.
  ASSERT_TRUE(runEventsUntil([&] { return path->unitButton(0)->isVisible() && path->unitButton(1)->isVisible(); },
                             60000))
      << "no unit buttons";
  EXPECT_EQ(path->unitButton(0)->text(), "ЯУ-19 (2E1\\Eth) [1]          ");
  EXPECT_EQ(path->unitButton(1)->text(), "ЯУ-20 (2E1)      [2]          ");
  path->unitButton(0)->click();
  path->unitButton(1)->click();
  Tfrm_JU* u1 = path->unitWindow(0);
  Tfrm_JU* u2 = path->unitWindow(1);
  ASSERT_TRUE(u1 && u2);
  ASSERT_TRUE(runEventsUntil(
      [&] {
        return !programLabelText(u1, "lbA_ES").isEmpty() && !programLabelText(u1, "ES_1E1").isEmpty() &&
               !programLabelText(u2, "ES_1E1").isEmpty() && !programLabelText(u2, "lbA_Status").isEmpty();
      },
      20000))
      << "unit windows not filled";
  EXPECT_EQ(programLabelText(u1, "lbA_Status"), "Data");
  EXPECT_EQ(u2->windowTitle(), "ЯУ-20 [2] ( Оптический тракт , 2 потока E1 )");
  EXPECT_EQ(programLabelText(u1, "CONF_1E1_HDB"), "HDB3");
  EXPECT_FALSE(u1->findChild<QWidget*>(QStringLiteral("Panel9"))->isVisible());  // Ethernet not in service yet
  testsupport::settleLayouts();
  EXPECT_EQ(unreadableWindows(program->shownWindows(), before), "");

  // "Конфигурация...": the read dialog runs modally inside the editor's show; the write's apply question is
  // answered "Применить".
  program->watcher.answers["PathTransferDialog"] = [](QDialog&) {};
  int applyAsked = 0;
  program->watcher.answers["QDialog"] = [&](QDialog& d) {
    if (d.objectName() != QStringLiteral("Tfrm_JU_APPLY_FORM")) return;
    ++applyAsked;
    QDialog* dialog = &d;
    QTimer::singleShot(100, dialog, [dialog] {
      for (auto* b : dialog->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Применить")) b->click();
    });
  };
  auto* chkE1 = editor->findChild<QCheckBox*>(QStringLiteral("chk_E1_1"));
  auto* chkEth = editor->findChild<QCheckBox*>(QStringLiteral("chk_Eth"));
  auto* chkFilt = editor->findChild<QCheckBox*>(QStringLiteral("chk_Eth_Filt"));
  ASSERT_TRUE(chkE1 && chkEth && chkFilt);
  auto readDone = [&] { return editor->isVisible() && !editor->readDialog()->isVisible() && chkE1->isChecked(); };
  QTimer::singleShot(0, u1, [u1] { u1->findChild<QPushButton*>(QStringLiteral("btnCfg"))->click(); });
  ASSERT_TRUE(runEventsUntil(readDone, 20000)) << "configuration not read";
  EXPECT_EQ(editor->form().build(), (OpticalPathConfig{0x03, 0, 0x33, 0x0F, 1, 0}));  // no Ethernet: filter off
  EXPECT_TRUE(chkEth->isEnabled());  // the ЯУ-19 has its Ethernet port

  // AMI on port 1 (all pages follow), Ethernet in service with packet filtering.
  editor->findChild<QRadioButton*>(QStringLiteral("E1_1_AMI"))->click();
  chkEth->click();
  chkFilt->click();
  const OpticalPathConfig edited{0x13, 0, 0x33, 0x00, 0, 0};
  ASSERT_EQ(editor->form().build(), edited);
  EXPECT_TRUE(editor->findChild<QRadioButton*>(QStringLiteral("E1_4_AMI"))->isChecked());
  editor->N6Click();  // the write and the apply question run modally here
  EXPECT_EQ(applyAsked, 1);
  // Applied: the unit's list entry now has Ethernet in service, and its window uncovers the port.
  EXPECT_TRUE(runEventsUntil([&] { return u1->findChild<QWidget*>(QStringLiteral("Panel9"))->isVisible(); }, 10000));
  EXPECT_TRUE(runEventsUntil([&] { return programLabelText(u1, "CONF_1E1_HDB") == "AMI"; }, 10000));

  // Read back after "Новая конфигурация".
  editor->N3Click();
  ASSERT_FALSE(chkE1->isChecked());
  editor->btGetEConfClick();
  ASSERT_TRUE(runEventsUntil(readDone, 20000));
  EXPECT_EQ(editor->form().build(), edited);

  // Saved as "cfg" (the editor adds ".juf"), then opened after another "Новая конфигурация".
  char tmpl[] = "/tmp/linko_juf_XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);
  Tfrm_JU_CONF::setFileChooser([&](bool save, const QString&) {
    return QString::fromStdString(dir + (save ? "/cfg" : "/cfg.juf"));
  });
  program->watcher.clear();
  editor->N8Click();
  EXPECT_EQ(std::filesystem::file_size(dir + "/cfg.juf"), 11u);
  editor->N3Click();
  editor->N7Click();
  Tfrm_JU_CONF::setFileChooser({});
  std::filesystem::remove_all(dir);
  EXPECT_EQ(editor->form().build(), edited);
  const std::string boxes = boxesText(program->watcher.met);
  EXPECT_NE(boxes.find("box \" Конфигурация модема успешно записана в файл \""), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("box \" Конфигурация модема успешно считана из файла \""), std::string::npos) << boxes;
  program->watcher.clear();
  program->closeNewWindows(before);
  EXPECT_FALSE(editor->isVisible());
  EXPECT_EQ(path->unitWindow(0), nullptr);  // closing the device window takes its unit windows
  EXPECT_EQ(boxesText(program->watcher.met), "");
}

// Every device of the sample is named by the model table in the tree and in the sound table: no "???", and the
// tree and the sound table name a device alike.
TEST_F(ProgramTest, TreeAndSoundTableNameEveryDeviceByTheModelTable) {
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  std::vector<std::string> unnamed;
  for (QTreeWidgetItemIterator it(program->form->tvMain); *it; ++it)
    if ((*it)->data(0, Qt::UserRole).toInt() > 0 && (*it)->text(0).contains(QStringLiteral("???")))
      unnamed.push_back("tree: " + (*it)->text(0).toStdString());
  for (const app::SoundGridRow& row : app::soundGridRows(app::deviceTables()))
    if (common::cp1251ToUtf8(row.name).find("???") != std::string::npos)
      unnamed.push_back("sound table: " + common::cp1251ToUtf8(row.name));
  EXPECT_EQ(testsupport::joinLines(unnamed), "");
}

// A site controller of the freshly installed sample opens with the configuration the profile holds for it:
// no mismatch strip and no configuration read.
TEST_F(ProgramTest, SiteControllerOpensWithTheConfigurationOfItsFile) {
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  auto& t = app::deviceTables();
  QTreeWidgetItem* item = nullptr;
  for (QTreeWidgetItemIterator it(program->form->tvMain); *it && !item; ++it) {
    const int nodeId = (*it)->data(0, Qt::UserRole).toInt();
    const int index = nodeId > 0 ? t.FindDeviceIndexById(std::uint16_t(nodeId)) : 0;
    const std::optional<common::DeviceRecord> rec = deviceRecord(index);
    if (rec && rec->type_code == 18 && t.rootLinkName(index) == net::sim::kSimLinkName) item = *it;
  }
  ASSERT_NE(item, nullptr) << "no site controller on the simulated segment";
  const auto before = program->shownWindows();
  program->watcher.clear();
  program->form->tvMain->setCurrentItem(item);
  emit program->form->tvMain->itemDoubleClicked(item, 0);
  QWidget* zt = nullptr;
  ASSERT_TRUE(runEventsUntil(
      [&] {
        for (QWidget* w : program->shownWindows())
          if (!before.count(w) && bareClassName(w) == "TZT73_MainForm" && w->windowTitle().contains("адрес:")) zt = w;
        return zt != nullptr;
      },
      10000))
      << "the controller's window did not identify it";
  runEvents(1500);
  auto* strip = zt->findChild<QLabel*>(QStringLiteral("pnlAlarm"));
  ASSERT_NE(strip, nullptr);
  EXPECT_FALSE(strip->isVisible()) << strip->text().toStdString();
  std::set<std::string> opened;
  for (QWidget* w : program->shownWindows())
    if (!before.count(w)) opened.insert(bareClassName(w));
  EXPECT_EQ(opened.count("TZTwndTR"), 0u) << "a configuration read came up";
  EXPECT_EQ(boxesText(program->watcher.met), "");
  program->closeNewWindows(before);
}

// The sample's V5 unit as a new user meets it: the test window from the tree with the state group filled
// and a PSTN measurement; then, logged in as operator, "Конфигурирование" reads the four pages, writes INT0
// through its dialog and a timeslot by dragging a legend icon, and both read back from the unit.
TEST_F(ProgramTest, V5UnitTestWindowShowsItsStateAndOperatorConfiguresIt) {
  using namespace devices::v5;
  // Opened once the unit answers its poll, as the operator sees it on line in the tree: the window's board
  // type query is asked once, and one sent before the unit's link is up is lost.
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  app::TMainForm& form = *program->form;
  QTreeWidgetItem* item = programTreeItem(form, 12, "Блок Ш-305");
  ASSERT_NE(item, nullptr) << "no V5 unit in the sample";
  auto* test = qobject_cast<TW305_wndTest*>(app::startupWindows().window("TW305_wndTest"));
  auto* config = qobject_cast<TW305_wndConfig*>(app::startupWindows().window("TW305_wndConfig"));
  ASSERT_TRUE(test && config);
  const auto before = program->shownWindows();
  program->watcher.clear();
  form.tvMain->setCurrentItem(item);
  emit form.tvMain->itemDoubleClicked(item, 0);
  ASSERT_TRUE(test->isVisible());
  // The status poll fills the state group; the board type query of place 0 shows the PSTN group.
  ASSERT_TRUE(runEventsUntil([&] { return programLabelText(test, "lbInterface") == "Интерфейс : V5.2"; }, 30000))
      << programLabelText(test, "lbInterface").toStdString();
  EXPECT_EQ(programLabelText(test, "lbConnectType"), "Включение блока : концевое");
  EXPECT_EQ(programLabelText(test, "lbE1BUsed"), "Тракт Е1Б : используется");
  EXPECT_EQ(programLabelText(test, "lbE1A"), "Е1А : работает");
  EXPECT_EQ(programLabelText(test, "lbD2_0"), "PSTN ");
  auto* gbPSTN = test->findChild<QWidget*>(QStringLiteral("gbPSTN"));
  ASSERT_TRUE(runEventsUntil([&] { return gbPSTN->isVisible(); }, 10000));
  // Port 0: its state enables the measurements; Ra0 measures.
  test->findChild<QPushButton*>(QStringLiteral("btnGetPortState_PSTN"))->click();
  auto* ra0 = test->findChild<QPushButton*>(QStringLiteral("btnGetResistanceRa0"));
  ASSERT_TRUE(runEventsUntil([&] { return ra0->isEnabled(); }, 10000));
  EXPECT_EQ(programLabelText(test, "lbPortState"), "AN0");
  ra0->click();
  ASSERT_TRUE(runEventsUntil([&] { return !programLabelText(test, "lbResistanceRa0").isEmpty(); }, 10000));
  EXPECT_EQ(programLabelText(test, "lbResistanceRa0"), "12.345 МОм");
  testsupport::settleLayouts();
  EXPECT_EQ(unreadableWindows(program->shownWindows(), before), "");
  test->close();
  runEvents(100);

  // "Конфигурирование" as operator.
  app::SetCurrentUser("operator", app::kAccessOperator);
  form.tvMain->setCurrentItem(item);
  QAction* showConfig = form.findChild<QAction*>(QStringLiteral("mShowConfig"));
  ASSERT_NE(showConfig, nullptr);
  form.updateWidgets();
  ASSERT_TRUE(showConfig->isEnabled());
  showConfig->trigger();
  ASSERT_TRUE(config->isVisible());
  auto* pc = config->findChild<QTabWidget*>(QStringLiteral("pcMain"));
  auto* read = config->findChild<QPushButton*>(QStringLiteral("btnReadCfg"));
  ASSERT_TRUE(pc && read);
  auto allTimeslotsKnown = [&] {
    for (int g = 0; g < 4; ++g)
      for (int c = 0; c < 15; ++c)
        if (config->timeslotCell(g, c) == kV5Undefined) return false;
    return true;
  };
  const struct {
    const char* label;
    const char* text;
  } kPages[] = {
      {"lb2_1", "Интерфейс : V5.2"},
      {"lb8_1", "Идентификатор интерфейса V5.2 = 123456"},
      {nullptr, nullptr},
      {"lb19_1", "Режим питания порта 0 = 48В"},
  };
  // The board page reads only once the unit has reported the type of place 0.
  ASSERT_TRUE(runEventsUntil([&] { return w305Exchange().state().selectedBoard == 0; }, 10000));
  for (int page = 0; page < 4; ++page) {
    SCOPED_TRACE(page);
    pc->setCurrentIndex(page);
    read->click();
    if (kPages[page].label)
      EXPECT_TRUE(runEventsUntil([&] { return programLabelText(config, kPages[page].label) == kPages[page].text; }, 20000))
          << programLabelText(config, kPages[page].label).toStdString();
    else
      EXPECT_TRUE(runEventsUntil(allTimeslotsKnown, 30000));
    testsupport::settleLayouts();
    EXPECT_EQ(unreadableParts(*config), "");
  }

  // INT0 through its dialog: the operator types 654321 and presses OK.
  program->watcher.answers["TW305_dlgINT0"] = [](QDialog& d) {
    d.findChild<QLineEdit*>(QStringLiteral("edId"))->setText(QStringLiteral("654321"));
    static_cast<W305NumberDialog&>(d).btnOkClick();
  };
  pc->setCurrentIndex(1);
  QTest::mouseClick(config->findChild<QWidget*>(QStringLiteral("gbINT0")), Qt::LeftButton, {}, QPoint(20, 20));
  EXPECT_TRUE(runEventsUntil(
      [&] { return programLabelText(config, "lb8_1") == "Идентификатор интерфейса V5.2 = 654321"; }, 10000));

  // The signalling icon dragged onto the fifth cell of E1Б 17-31: undefined until acknowledged, then signalling.
  pc->setCurrentIndex(2);
  testsupport::settleLayouts();
  auto* icon = config->findChild<QLabel*>(QStringLiteral("imSignal"));
  auto* grid = config->findChild<QTableWidget*>(QStringLiteral("sgKI_B2"));
  ASSERT_TRUE(icon && grid);
  ASSERT_EQ(config->timeslotCell(3, 4), 0x00);
  const QPoint cellCentre = grid->viewport()->mapToGlobal(grid->visualItemRect(grid->item(0, 4)).center());
  QTest::mousePress(icon, Qt::LeftButton, {}, QPoint(4, 4));
  QTest::mouseMove(icon, icon->mapFromGlobal(cellCentre));
  QTest::mouseRelease(icon, Qt::LeftButton, {}, icon->mapFromGlobal(cellCentre));  // the icon has moved
  EXPECT_EQ(config->timeslotCell(3, 4), kV5Undefined);
  EXPECT_TRUE(runEventsUntil([&] { return config->timeslotCell(3, 4) == 0x20; }, 10000));

  // Both read back from the unit after the window is opened afresh (its show forgets every value).
  config->close();
  runEvents(100);
  form.updateWidgets();
  showConfig->trigger();
  ASSERT_TRUE(config->isVisible());
  EXPECT_EQ(config->timeslotCell(3, 4), kV5Undefined);
  pc->setCurrentIndex(1);
  read->click();
  EXPECT_TRUE(runEventsUntil(
      [&] { return programLabelText(config, "lb8_1") == "Идентификатор интерфейса V5.2 = 654321"; }, 20000));
  pc->setCurrentIndex(2);
  read->click();
  EXPECT_TRUE(runEventsUntil(allTimeslotsKnown, 30000));
  EXPECT_EQ(config->timeslotCell(3, 4), 0x20);
  EXPECT_EQ(boxesText(program->watcher.met), "");
  program->watcher.clear();
  program->closeNewWindows(before);
}


// ---- Outages: links closed through the settings window ----

// The poll timers of the outage walks, short enough that a device is declared lost in seconds: TimerState
// 100 ms, TIME2 100 ticks (TIME1 150 for the first greeting).
constexpr int kOutageTickMs = 100;
constexpr std::uint32_t kOutageTime1 = 150, kOutageTime2 = 100;

struct OutageCase {
  const char* name;
  bool ack;                        // "Включить квитирование событий"
  bool openProfileCancelled;       // the operator asked for "Открыть профиль" and cancelled before the cut
  std::vector<std::string> links;  // the links closed, by link name
};

// What the operator sees of one device: its table state and its tree image.
struct Seen {
  int index = 0;
  std::uint16_t nodeId = 0;
  std::string name;
  std::string link;      // its root link
  bool polled = false;   // in the poll ring
  bool block = false;    // a block its host reports on: the host's record speaks for it
  std::uint8_t state = 0;
  int image = 0;
  std::string text() const {
    return name + " (" + link + "): state " + std::to_string(state) + ", image " + std::to_string(image);
  }
};

class ProgramOutage : public ProgramTest, public ::testing::WithParamInterface<OutageCase> {
 protected:
  void SetUp() override {
    settings = "[Timers]\r\nTimerState=" + std::to_string(kOutageTickMs) + "\r\nTIME1=" + std::to_string(kOutageTime1) +
               "\r\nTIME2=" + std::to_string(kOutageTime2) + "\r\n[Acknowledgement]\r\nEnabled=" +
               (GetParam().ack ? "1" : "0") + "\r\n";
    ProgramTest::SetUp();
    if (HasFailure()) return;
    QObject::connect(program->form->TimerState, &QTimer::timeout, [this] { ++ticks; });
  }

  // Every device of the tree as it stands now, in tree order.
  std::vector<Seen> seen() {
    std::vector<Seen> out;
    auto& t = app::deviceTables();
    const std::vector<int>& images = program->form->treeImages();
    std::lock_guard<std::mutex> g(t.PollLock);
    std::set<std::uint16_t> blocks;
    for (int i = 1; i <= int(t.DeviceCount); ++i)
      if (common::HasPolledBlocks(t.device(i)->type_code))
        for (std::size_t slot = 64; slot <= 127; ++slot) blocks.insert(t.device(i)->peer_node[slot]);
    int row = 0;
    for (QTreeWidgetItemIterator it(program->form->tvMain); *it; ++it, ++row) {
      const int nodeId = (*it)->data(0, Qt::UserRole).toInt();
      if (nodeId <= 0) continue;
      Seen s;
      s.index = t.FindDeviceIndexById(std::uint16_t(nodeId));
      const common::DeviceRecord* dev = t.device(s.index);
      if (!dev) continue;
      s.nodeId = dev->node_id;
      s.name = common::cp1251ToUtf8(dev->nameText());
      s.link = common::cp1251ToUtf8(t.rootLinkName(s.index));
      s.polled = app::IsDevicePollable(*dev);
      s.block = blocks.count(dev->node_id) > 0;
      s.state = dev->state;
      s.image = row < int(images.size()) ? images[std::size_t(row)] : 0;
      out.push_back(s);
    }
    return out;
  }
  static int shownState(int image) { return image > 6 ? image - 6 : image; }
  bool behind(const Seen& s) const {
    for (const std::string& l : GetParam().links)
      if (common::cp1251ToUtf8(l) == s.link) return true;
    return false;
  }
  // Runs the event loop until every device of the tree is in norm, in the table and in the tree.
  void waitForNorm() {
    std::string notNorm;
    const bool norm = runEventsUntil(
        [&] {
          notNorm.clear();
          for (const Seen& s : seen())
            if (s.state != 1 || shownState(s.image) != 1) notNorm += "\n  " + s.text();
          return notNorm.empty();
        },
        180000);  // the device behind the COM link answers at its link's first call, a minute after the modem is up
    ASSERT_TRUE(norm) << notNorm;
    EXPECT_TRUE(runEventsUntil([&] { return program->form->pStat->text() == QStringLiteral("РАБОТА"); }, 5000))
        << program->form->pStat->text().toStdString();
  }

  // The journal's rows from `from` on, as the event log window shows them: (node id, text).
  std::vector<std::pair<std::uint32_t, std::string>> journalRows(std::size_t from = 0) {
    std::vector<std::pair<std::uint32_t, std::string>> out;
    auto* log = dynamic_cast<app::TwndEventLog*>(app::startupWindows().window("TwndEventLog"));
    if (!log) return out;
    for (int r = int(from); r < log->model()->rowCount(); ++r) {
      const app::EventJournalRecord& rec = log->model()->record(r);
      out.emplace_back(rec.deviceId, common::cp1251ToUtf8(rec.eventText()));
    }
    return out;
  }
  std::size_t journalSize() { return journalRows().size(); }
  // The main window moves one journal record into the log window per events step, so the last records of a
  // burst (every device of the ring coming back at once) reach it a little after the states they tell of.
  void waitForJournalDrained() {
    EXPECT_TRUE(runEventsUntil([] { return !app::EventJournalPending(); }, 30000)) << "journal records left queued";
  }

  // "Настройка...", and on its connections page each link of the case selected and `button` ("btnConnect" or
  // "btnDisconnect") pressed, as the operator does; then the window is closed.
  void pressForEachLink(const char* button) {
    QAction* tune = program->form->findChild<QAction*>(QStringLiteral("mTuneCon"));
    ASSERT_TRUE(tune);
    bool done = false;
    std::vector<std::string> pressed;
    program->watcher.answers["TwndConnections"] = [&](QDialog& d) {
      QTimer::singleShot(0, &d, [&] {
        auto* w = qobject_cast<netui::TwndConnections*>(&d);
        auto* b = d.findChild<QPushButton*>(QString::fromLatin1(button));
        for (const std::string& link : GetParam().links)
          for (int row = 0; w && b && row < w->sgConList->rowCount(); ++row) {
            if (linkAt(row) != link) continue;
            w->sgConList->setCurrentCell(row, 0);
            w->ConTimerTimer();  // the window's own refresh of its buttons
            if (!b->isEnabled()) continue;
            b->click();
            pressed.push_back(link);
          }
        d.close();
        done = true;
      });
    };
    QTimer::singleShot(0, tune, [tune] { tune->trigger(); });
    ASSERT_TRUE(runEventsUntil([&] { return done && !QApplication::activeModalWidget(); }, 30000));
    program->watcher.answers.erase("TwndConnections");
    EXPECT_EQ(pressed, GetParam().links) << button;
  }
  static std::string linkAt(int row) {
    net::ConnectionLock lock;
    const net::ConnectionTable& table = app::profileConnectionTable();
    return row < table.count ? table.records[std::size_t(row)].linkName : std::string();
  }
  static int linkState(const std::string& name) {
    net::ConnectionLock lock;
    const net::ConnectionRecord* r = net::FindConnection(name);
    return r ? r->state : -1;
  }

  std::atomic<std::uint64_t> ticks{0};  // TimerState ticks so far
};

// Closing links in the settings window: every device behind them goes to "нет связи" within the down-count,
// each polled one with one record of its loss and its no-link sound due, and the overall panel says so; the
// devices behind the links that stay open keep their state. Connected again, every device comes back to norm
// with the record of its restored link.
TEST_P(ProgramOutage, DevicesBehindClosedLinksLoseTheirLinkWithinTheDownCountAndComeBack) {
  const OutageCase& c = GetParam();
  waitForNorm();
  if (HasFatalFailure()) return;
  if (c.openProfileCancelled) {
    program->form->dialogs().confirm = [](const QString&, const QString&) { return false; };
    QAction* open = program->form->findChild<QAction*>(QStringLiteral("mOpenProfile"));
    ASSERT_TRUE(open);
    open->trigger();
    ASSERT_TRUE(app::sessionModule().isOpen());
  }
  const std::vector<Seen> before = seen();
  std::size_t ring = 0;
  for (const Seen& s : before) ring += s.polled ? 1 : 0;
  const std::size_t journalAtCut = journalSize();

  pressForEachLink("btnDisconnect");
  for (const std::string& l : c.links) EXPECT_EQ(linkState(l), net::kStateClosed) << common::cp1251ToUtf8(l);
  const std::uint64_t cutAt = ticks.load();

  // A device answered its last request before the cut. Its next visit, at most a round of the ring later, sends
  // the first request it cannot answer; the first visit more than TIME2 ticks after that one declares it lost.
  // Counted in ticks, not by the clock: a loaded machine runs the timers late, but the down-count is in ticks.
  const std::uint64_t bound = kOutageTime2 + 2 * ring;
  std::string kept;
  runEventsUntil(
      [&] {
        kept.clear();
        for (const Seen& s : seen())
          if (behind(s) && s.state != 5) kept += "\n  " + s.text();
        return kept.empty() || ticks.load() - cutAt > bound;
      },
      600000);
  ASSERT_EQ(kept, "") << "still reachable " << ticks.load() - cutAt << " ticks after the cut (the bound "
                      << bound << ", a ring of " << ring << ")";
  // The tree and the overall panel follow at the next redraw.
  const QString overall = before.size() == std::size_t(std::count_if(before.begin(), before.end(),
                                                                      [&](const Seen& s) { return behind(s); }))
                              ? QStringLiteral("ПОДКЛЮЧЕНИЕ ОТСУТСТВУЕТ")
                              : QStringLiteral("АВАРИЯ");
  EXPECT_TRUE(runEventsUntil(
      [&] {
        for (const Seen& s : seen())
          if (behind(s) && shownState(s.image) != 5) return false;
        return program->form->pStat->text() == overall;
      },
      5000))
      << program->form->pStat->text().toStdString();

  waitForJournalDrained();
  std::map<std::uint32_t, int> lossRecords;
  for (const auto& [id, text] : journalRows(journalAtCut))
    if (text.find("недоступ") != std::string::npos) ++lossRecords[id];
  const std::vector<Seen> after = seen();
  ASSERT_EQ(after.size(), before.size());
  auto& t = app::deviceTables();
  for (std::size_t i = 0; i < after.size(); ++i) {
    const Seen& s = after[i];
    SCOPED_TRACE(s.text());
    if (!behind(s)) {
      EXPECT_EQ(s.state, before[i].state);  // behind a link still open
      EXPECT_EQ(lossRecords.count(s.nodeId), 0u);
      continue;
    }
    EXPECT_EQ(shownState(s.image), 5);
    if (s.block) continue;  // "Блок ... недоступен" of its host names it
    EXPECT_EQ(lossRecords[s.nodeId], 1);
    const auto slot = app::copyDeviceSoundSlot(t, std::uint16_t(s.index), 5);
    ASSERT_TRUE(slot.has_value());
    EXPECT_TRUE(slot->pending) << "no-link sound not due";
  }

  const std::size_t journalAtReconnect = journalSize();
  pressForEachLink("btnConnect");
  waitForNorm();
  waitForJournalDrained();
  std::map<std::uint32_t, int> restored;
  for (const auto& [id, text] : journalRows(journalAtReconnect))
    if (text == "Связь с устройством восстановлена") ++restored[id];
  for (const Seen& s : seen())
    if (behind(s) && !s.block) EXPECT_EQ(restored[s.nodeId], 1) << s.name;
  EXPECT_EQ(boxesText(program->watcher.met), "");
}

INSTANTIATE_TEST_SUITE_P(
    SampleNetwork, ProgramOutage,
    ::testing::Values(
        OutageCase{"EveryLink", true, false, {net::sim::kSimLinkName, net::CommLinkName(), net::sim::kSimDialEntry}},
        OutageCase{"SimulatedEthernet", false, true, {net::sim::kSimLinkName}}),
    [](const ::testing::TestParamInfo<OutageCase>& p) { return std::string(p.param.name); });


// The device windows made at start-up wait hidden; their 1 s timers have nothing to do then and run only while
// the window is shown.
// The profile changes ("Открыть профиль", "Создать новый профиль", the scan window's save) while a 4xE1 board
// write runs, the ping window pings a device and the dispatcher console is up: before the session closes the
// write ends with its box, and the board editor, the ping window and the console close; nothing of the write
// goes on afterwards.
struct ProfileChange {
  const char* name;
  std::function<void(app::TMainForm&, const std::string& devTree)> run;
};

class ProgramProfileChange : public ProgramTest, public ::testing::WithParamInterface<ProfileChange> {};

TEST_P(ProgramProfileChange, EndsTheOldProfilesExchangesAndClosesItsWindows) {
  const std::vector<std::string> silent = program->waitForDeviceStates(30000);
  ASSERT_TRUE(silent.empty()) << silent.front();
  auto& t = app::deviceTables();
  int board = 0;
  for (int i = 1; i <= int(t.DeviceCount) && !board; ++i) {
    const std::optional<common::DeviceRecord> rec = deviceRecord(i);
    if (rec && app::chooseDeviceWindow(*rec).window == FamilyWindow::TLYS_Config_Form &&
        t.rootLinkName(i) == net::sim::kSimLinkName)
      board = i;
  }
  ASSERT_NE(board, 0);
  QWidget* editor = app::startupWindows().window("TLYS_Config_Form");
  QWidget* ping = app::startupWindows().window("TfrmPingDevice");
  QWidget* console = app::startupWindows().window("Tfrm_DS_CONTROL");
  ASSERT_TRUE(editor && ping && console);
  ASSERT_EQ(app::openDeviceFromTree(t, deviceRecord(board)->node_id).outcome, app::OpenOutcome::Opened);
  ASSERT_TRUE(editor->isVisible());
  ASSERT_TRUE(runEventsUntil([] { return !devices::lys::TPl().readPending(); }, 20000));
  netui::ShowPingDevice(std::uint32_t(board));
  ASSERT_TRUE(ping->isVisible());
  ASSERT_TRUE(program->form->showDsConsole);
  program->form->showDsConsole();
  ASSERT_TRUE(console->isVisible());
  // The board's answers wait in the editor's ring from here on, so the write still goes on when the profile
  // changes, however fast the simulated board answers and whatever the change's own wait ("Подождите, идет
  // загрузка конфигурации...") lets run first.
  auto* replies = editor->findChild<QTimer*>(QStringLiteral("TimerBufGet"));
  ASSERT_TRUE(replies);
  replies->stop();
  devices::lys::TPl().StartConfigWrite();
  ASSERT_TRUE(devices::lys::TPl().writePending());
  program->watcher.clear();
  auto& d = program->form->dialogs();
  d.confirm = [](const QString&, const QString&) { return true; };
  GetParam().run(*program->form, program->devTree);
  EXPECT_FALSE(devices::lys::TPl().writePending());
  EXPECT_FALSE(editor->isVisible());
  EXPECT_FALSE(ping->isVisible());
  EXPECT_FALSE(console->isVisible());
  std::vector<std::string> cut;
  for (const auto& m : program->watcher.met)
    if (m.box && m.text.find("прервана") != std::string::npos) cut.push_back(m.text);
  ASSERT_EQ(cut.size(), 1u) << boxesText(program->watcher.met);
  EXPECT_NE(cut[0].find("прервана: профиль закрыт. Конфигурация платы могла быть записана не полностью."),
            std::string::npos)
      << cut[0];
}

INSTANTIATE_TEST_SUITE_P(
    ByEntry, ProgramProfileChange,
    ::testing::Values(
        ProfileChange{"OpenProfile",
                      [](app::TMainForm& f, const std::string& devTree) {
                        f.dialogs().chooseProfileFile = [devTree](const QString&) {
                          return QString::fromStdString(devTree);
                        };
                        f.OpenProfileClick();
                      }},
        ProfileChange{"NewProfile",
                      [](app::TMainForm& f, const std::string&) {
                        f.dialogs().askProfileName = [](const QString&) { return std::optional<QString>(); };
                        f.NewProfileClick();
                      }},
        ProfileChange{"ScanSave", [](app::TMainForm&, const std::string&) { netui::reloadProfileAfterScan(); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramTest, HiddenDeviceWindowsRunTheirSecondTimersOnlyWhileShown) {
  auto& made = app::startupWindows();
  auto* fnu = qobject_cast<devices::dts::TFNU83M_wndMain*>(made.window("TFNU83M_wndMain"));
  QWidget* ja = made.window("TwndJAtune");
  ASSERT_TRUE(fnu && ja);
  const std::vector<std::pair<QWidget*, const char*>> windows = {
      {fnu->statWindow(), "Timer_Get_Stat_1sec"},
      {ja->findChild<QWidget*>(QStringLiteral("TtuneJA_wndStat"), Qt::FindDirectChildrenOnly), "Timer_Get_Stat_1sec"},
      {made.window("TZG72_FORM"), "Timer1"},
      {made.window("TW305_wndConfig"), "Timer_1sec"},
      {made.window("TW305_wndTest"), "Timer_1sec"},
  };
  auto timerOf = [](QWidget* w, const char* name) {
    return w->findChild<QTimer*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly);
  };
  for (const auto& [window, name] : windows) {
    ASSERT_NE(window, nullptr) << name;
    SCOPED_TRACE(window->objectName().toStdString());
    QTimer* timer = timerOf(window, name);
    ASSERT_NE(timer, nullptr);
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(timer->isActive());
  }
  // Shown, the statistics windows ask every second again; hidden again, they rest.
  for (std::size_t i = 0; i < 2; ++i) {
    QWidget* stat = windows[i].first;
    QTimer* timer = timerOf(stat, windows[i].second);
    stat->show();
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    stat->hide();
    EXPECT_FALSE(timer->isActive());
  }
}

}  // namespace
