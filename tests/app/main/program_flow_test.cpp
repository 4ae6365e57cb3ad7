// The program end to end, offscreen: a program folder with a copy of the sample profile (plus one disabled
// link in connect.dat and one remote host in rhost.dat) loaded at start-up through the real load steps;
// the tree, the device table, the links, the remote hosts, the open session and the search countdown;
// a device without its own window opening the plain device window; opening the profile again and
// closing the window, each closing the session first. No link can open, so nothing reaches the network.
#include <gtest/gtest.h>

#include <QAction>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <filesystem>
#include <thread>

#include "app/users/access_level.h"
#include "app/alarms/device_status.h"
#include "app/profile/device_table.h"
#include "app/journal/event_journal.h"
#include "app/session/PollEngine.h"
#include "app/profile/profiles.h"
#include "app/session/session.h"
#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/session/TNetDevice.h"
#include "app/main/device_window_opener.h"
#include "app/profile/profile_load_steps.h"
#include "app/main/startup_windows.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "net/ConnectionRecord.h"
#include "net/net_system.h"
#include "net/rhost_file.h"
#include "platform/program_folder.h"
#include "platform/version.h"

namespace {

namespace fs = std::filesystem;

class ProgramFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(m_dir.isValid());
    platform::setProgramFolderForTests(m_dir.path().toStdString());
    platform::ReadVersionInfo();
    app::settings() = app::Settings{};
    app::profile() = app::ProfileState{};
    app::resetProfileLoadSteps();
    app::deviceStatusModule().reset();
    app::SetCurrentUser("administrator", app::kAccessAdmin);

    const char* src = std::getenv("LINKO_SOURCE_DIR");
    const fs::path from = fs::path(src ? src : ".") / "resources/sample-profile";
    m_profileDir = fs::path(m_dir.path().toStdString()) / "Profiles" / "Пример";
    fs::create_directories(m_profileDir);
    fs::copy(from, m_profileDir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    m_tree = (m_profileDir / "DevTree.dtr").string();

    net::ConnectionRecord link;
    link.text = common::utf8ToCp1251("Тестовая линия");  // the record keeps Windows-1251
    link.linkName = "test-link";
    link.kind = net::kLinkEthernet;
    link.enabled = 0;  // never opened: the test stays off the network
    link.state = net::kStateOpen;  // a stale run-time state in the file must not survive the load
    ASSERT_TRUE(net::SaveConnectDat((m_profileDir / "connect.dat").string(), std::vector{link}));
    net::RhostRecord host{{10, 1, 2, 3}, {10, 1, 2, 1}, {255, 255, 255, 0}};
    ASSERT_TRUE(net::SaveRhostDat((m_profileDir / "rhost.dat").string(), std::vector{host}));

    const std::string ini = "[MainForm]\r\nCaption=" + m_tree + "\r\n";
    ASSERT_TRUE(common::writeFileAtomic(platform::settingsFilePath(), common::utf8ToCp1251(ini)));
  }
  void TearDown() override {
    app::familyWindows().setFallback({});
    app::CloseSession();
    app::resetProfileLoadSteps();
  }

  std::unique_ptr<app::TMainForm> makeForm() {
    auto f = std::make_unique<app::TMainForm>();
    auto& d = f->dialogs();
    d.confirm = [](const QString&, const QString&) { return true; };
    d.information = [this](const QString&, const QString& t) { m_messages.push_back(t.toStdString()); };
    d.error = [this](const QString&, const QString& t) { m_messages.push_back(t.toStdString()); };
    d.chooseProfileFile = [this](const QString&) { return QString::fromStdString(m_tree); };
    return f;
  }

  // Tree items standing for a device (node id > 0) and the first of them.
  static int deviceItems(QTreeWidget* tree, QTreeWidgetItem** first = nullptr) {
    int n = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
      if ((*it)->data(0, Qt::UserRole).toInt() > 0) {
        if (first && !*first) *first = *it;
        ++n;
      }
    return n;
  }

  QTemporaryDir m_dir;
  fs::path m_profileDir;
  std::string m_tree;
  std::vector<std::string> m_messages;
};

TEST_F(ProgramFlowTest, StartupLoadsProfileOpensSessionAndCloseEndsIt) {
  auto f = makeForm();
  f->show();
  ASSERT_TRUE(m_messages.empty()) << m_messages.front();

  // The tree and the device table.
  EXPECT_EQ(app::profile().DevTreePath, m_tree);
  EXPECT_GT(app::deviceTables().DeviceCount, 0);
  EXPECT_GT(f->treeItemCount(), 0);
  QTreeWidgetItem* firstDevice = nullptr;
  EXPECT_GT(deviceItems(f->tvMain, &firstDevice), 0);
  ASSERT_NE(firstDevice, nullptr);
  EXPECT_TRUE(f->windowTitle().endsWith(QStringLiteral("  -  ") +
                                        QString::fromStdString(app::profile().ProfileName)));
  EXPECT_FALSE(app::profile().ProfileName.empty());

  // The links and the remote hosts of the profile.
  const net::ConnectionTable& links = app::profileConnectionTable();
  ASSERT_EQ(links.count, 1);
  EXPECT_EQ(links.records[0].linkName, "test-link");
  EXPECT_EQ(links.records[0].state, net::kStateClosed);
  {
    auto& hosts = net::configuredRemoteHosts();
    std::lock_guard<std::mutex> g(hosts.lock);
    ASSERT_EQ(hosts.records.size(), 1u);
    EXPECT_EQ(hosts.records[0].externalIp, (net::Ip4{10, 1, 2, 3}));
  }

  // The session and the poll timers; the search countdown is TimerState's 200 ms × TIME1 300 / 1000.
  EXPECT_TRUE(app::sessionModule().isOpen());
  EXPECT_TRUE(f->TimerState->isActive());
  EXPECT_TRUE(f->tSearch->isActive());
  EXPECT_EQ(app::deviceStatusModule().searchCountdown.load(), 60u);
  f->tSearchTimer();
  EXPECT_EQ(f->statusPanel(0), QStringLiteral("Производится поиск устройств...0:60"));
  EXPECT_EQ(app::deviceStatusModule().searchCountdown.load(), 59u);
  // tSearch journals a link whose state changed since its last tick, once.
  auto setLinkState = [](std::uint8_t state) {
    net::ConnectionLock lock;
    net::ConnectionRecord* r = net::FindConnection("test-link");
    ASSERT_NE(r, nullptr);
    r->state = state;
  };
  auto journalled = [](const std::string& utf8) {
    int n = 0;
    while (auto rec = app::EventJournalPop()) {
      if (common::cp1251ToUtf8(rec->eventText()) == utf8) ++n;
    }
    return n;
  };
  journalled("");  // drops the load's own events
  setLinkState(net::kStateOpen);
  f->tSearchTimer();
  f->tSearchTimer();
  EXPECT_EQ(journalled("Соединение установлено (Тестовая линия)"), 1);
  setLinkState(net::kStateClosed);
  f->tSearchTimer();
  EXPECT_EQ(journalled("Соединение завершено (Тестовая линия)"), 1);

  // NotifyEventArrived from another thread reaches the window thread at its next event tick: the device's sound slot for
  // the state becomes pending and the mute button is enabled.
  {
    auto& t = app::deviceTables();
    ASSERT_GT(t.SoundTable.size(), 1u);
    {
      std::lock_guard<std::mutex> g(t.PollLock);
      t.SoundTable[1].bytes[app::SoundEntry::kAlarmSlot] = 0;
      t.SoundTable[1].bytes[app::SoundEntry::kAlarmSlot + 1] = 1;  // alarm sound enabled
    }
    f->btnMute->setEnabled(false);
    f->SoundRepeatTicks = 7;
    std::thread([] { app::eventJournal().hooks.eventArrived(1, 3); }).join();
    EXPECT_EQ(f->LastEventState, 0);  // nothing ran on the pushing thread
    f->ArrivedEventsStep();  // the tEvents tick's first step
    EXPECT_EQ(f->LastEventState, 3);
    EXPECT_EQ(f->SoundRepeatTicks, 0u);
    EXPECT_TRUE(f->btnMute->isEnabled());
    std::lock_guard<std::mutex> g(t.PollLock);
    EXPECT_EQ(t.SoundTable[1].bytes[app::SoundEntry::kAlarmSlot], 1);
  }

  // A few poll and event ticks run against the live tables without a link.
  for (int i = 0; i < 5; ++i) {
    app::onTimerStateTick(true);
    app::AlarmDetailEventsStep();
  }

  // A device whose family window is not there yet opens the plain device window with its name and address.
  {
    app::StartupWindowTable windows;
    for (const auto& e : std::vector(windows.entries()))
      if (e.className != "TNetDevice") windows.provide(e.className, {});
    windows.createAll();
    auto* plain = qobject_cast<app::TNetDevice*>(windows.window("TNetDevice"));
    ASSERT_NE(plain, nullptr);
    emit f->tvMain->itemDoubleClicked(firstDevice, 0);
    EXPECT_TRUE(m_messages.empty()) << m_messages.front();
    const auto& t = app::deviceTables();
    const common::DeviceRecord* dev =
        t.device(t.FindDeviceIndexById(std::uint16_t(firstDevice->data(0, Qt::UserRole).toInt())));
    ASSERT_NE(dev, nullptr);
    EXPECT_TRUE(plain->isVisible());
    EXPECT_EQ(plain->DeviceAddress(), dev->net_address);
    EXPECT_EQ(plain->windowTitle(), app::plainDeviceCaption(*dev));
    EXPECT_TRUE(plain->windowTitle().startsWith(QString::fromStdString(common::cp1251ToUtf8(dev->nameText()))));
    app::familyWindows().setFallback({});
    windows.destroyAll();
  }

  // Opening the profile again closes the session first, then loads and opens it afresh.
  const int itemsBefore = f->treeItemCount();
  f->OpenProfileClick();
  ASSERT_TRUE(m_messages.empty()) << m_messages.front();
  EXPECT_TRUE(app::sessionModule().isOpen());
  EXPECT_EQ(f->treeItemCount(), itemsBefore);
  EXPECT_EQ(app::profileConnectionTable().count, 1);

  // Closing the window stops the poll timers, closes the session and frees the tables and the tree.
  f->close();
  EXPECT_FALSE(f->TimerState->isActive());
  EXPECT_FALSE(f->TimerPoll->isActive());
  EXPECT_FALSE(app::sessionModule().isOpen());
  EXPECT_EQ(app::deviceTables().DeviceCount, 0);
  EXPECT_EQ(f->treeItemCount(), 0);
  EXPECT_EQ(app::profileConnectionTable().count, 0);
}

TEST_F(ProgramFlowTest, NewProfileClosesSessionAndOpensAnEmptyOne) {
  auto f = makeForm();
  f->show();
  ASSERT_TRUE(app::sessionModule().isOpen());
  f->dialogs().askProfileName = [](const QString&) -> std::optional<QString> { return QStringLiteral("Новая"); };
  f->NewProfileClick();
  ASSERT_TRUE(m_messages.empty()) << m_messages.front();
  // The old profile's tables and links are gone; the new profile's session runs with no devices.
  EXPECT_EQ(app::deviceTables().DeviceCount, 0);
  EXPECT_EQ(f->treeItemCount(), 0);
  EXPECT_EQ(app::profileConnectionTable().count, 0);
  EXPECT_TRUE(app::sessionModule().isOpen());
  {
    auto& hosts = net::configuredRemoteHosts();
    std::lock_guard<std::mutex> g(hosts.lock);
    EXPECT_TRUE(hosts.records.empty());
  }
  f->close();
  EXPECT_FALSE(app::sessionModule().isOpen());
}

}  // namespace
