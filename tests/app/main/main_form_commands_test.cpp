// The main window's commands offscreen on a small device table of the test's own: acknowledging events
// (one device and all), the mute button, the hello, the statistics entries, and the hooked entries of
// windows that other modules bring.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/alarms/device_status.h"
#include "app/journal/event_journal.h"
#include "app/main/Settings.h"
#include "app/main/TMainForm.h"
#include "app/main/device_tree_model.h"
#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "net/host_test_fakes.h"
#include "support/status_payload.h"

namespace {

using app::DeviceCommandRequest;

// The part of a journal record the tests compare. With equality over all three fields, a whole
// journal can be checked against an expected vector in one step, order and length included.
struct Journalled {
  std::uint32_t deviceId;  // node id, 0 for a system event
  std::uint8_t state;
  std::string text;        // UTF-8
  bool operator==(const Journalled&) const = default;
};
// Lets gtest print a record when a comparison fails. The state is cast to int because a uint8_t
// would go to the stream as a character.
std::ostream& operator<<(std::ostream& os, const Journalled& j) {
  return os << "{" << j.deviceId << ", " << int(j.state) << ", \"" << j.text << "\"}";
}

// A group "Сеть" with devices 1..n under it (node ids 100 + i, tree lines 1..n, type 3), acknowledgement on.
class MainFormCommands : public ::testing::Test {
 protected:
  // Acknowledgement is switched on twice, in the settings and in the hook from which the status
  // module takes its own. The dialogs are replaced once the form exists, as they belong to it;
  // questions and errors then land in vectors and no window waits for a click.
  void SetUp() override {
    app::settings() = app::Settings{};
    app::settings().ackEnabled = 1;
    app::deviceStatusModule().reset();
    app::deviceStatusModule().hooks.settings = [] {
      app::StatusSettings s;
      s.ackEnabled = true;
      s.fastAlarmEnabled = false;
      return s;
    };
    app::eventJournal().ring.reset();
    app::SetCurrentUser("administrator", app::kAccessAdmin);
    form = std::make_unique<app::TMainForm>();
    form->dialogs().askYesNo = [this](const QString&, const QString& text) {
      asked.push_back(text);
      return answer;
    };
    form->dialogs().error = [this](const QString&, const QString& text) { errors.push_back(text); };
  }
  // The form is destroyed before the tables it draws from are cleared. Tables, status module and
  // journal ring are shared by the process, so each test has to leave them empty.
  void TearDown() override {
    form.reset();
    app::deviceTables().clear();
    app::deviceStatusModule().reset();
    app::eventJournal().ring.reset();
  }

  void make(std::uint16_t n, std::uint16_t type = 3) {
    auto& t = app::deviceTables();
    t.allocate(n);
    std::vector<app::DevTreeLine> lines{{0, common::utf8ToCp1251("Сеть")}};
    std::vector<std::uint16_t> ids{0};
    for (std::uint16_t i = 1; i <= n; ++i) {
      auto& d = t.DeviceTable[i];
      d.node_id = std::uint16_t(100 + i);
      d.type_code = type;
      d.net_address = {10, 20, 3, std::uint8_t(i)};
      d.tree_index = i;
      // The state and the last polled state both start as norm, so the first alarm reply is a
      // change and raises an event to acknowledge.
      d.state = app::kDevStateNorm;
      d.setName("dev" + std::to_string(i));
      t.PollTable[i].last_state = app::kDevStateNorm;
      lines.push_back({1, "dev" + std::to_string(i)});
      ids.push_back(d.node_id);
    }
    // Lines and ids run in parallel: the id at position k belongs to tree line k.
    form->setTree(lines, ids);
  }
  common::DeviceRecord& dev(int i) { return app::deviceTables().DeviceTable[std::size_t(i)]; }
  app::DevicePollNode& node(int i) { return app::deviceTables().PollTable[std::size_t(i)]; }
  QTreeWidgetItem* item(int line) {
    int k = 0;
    for (QTreeWidgetItemIterator it(form->tvMain); *it; ++it, ++k)
      if (k == line) return *it;
    return nullptr;
  }
  // Right-button press on a tree line: selects it and prepares the context menu.
  bool press(int line) { return form->tvMainMouseDown(item(line)); }
  // Looks in the tree's context menu, while menuEntry() searches the whole form. Both go through
  // nested children and give nullptr for an unknown name.
  QAction* entry(const char* name) { return form->TreePopup->findChild<QAction*>(QString::fromLatin1(name)); }
  QAction* menuEntry(const char* name) { return form->findChild<QAction*>(QString::fromLatin1(name)); }
  // A status reply of device i as the session receive thread hands it over.
  void statusReply(int i, std::uint8_t status, std::uint8_t alarmByte) {
    // DeviceStatusUpdate() is called with PollLock held, which a test has to do as well. In the
    // four-byte payload the status stands at offset 0 and the alarm byte at offset 3.
    std::lock_guard<std::mutex> g(app::deviceTables().PollLock);
    const auto p = testsupport::payload(4, {{0, status}, {3, alarmByte}});
    app::DeviceStatusUpdate(i, std::span<const std::uint8_t>(p));
  }
  // Popping empties the ring. Tests also call this just to drop the records of their preparation
  // before the step they check.
  std::vector<Journalled> journal() {
    std::vector<Journalled> out;
    while (auto r = app::eventJournal().ring.pop())
      out.push_back({r->deviceId, r->state, common::cp1251ToUtf8(r->eventText())});
    return out;
  }

  std::unique_ptr<app::TMainForm> form;
  std::vector<QString> asked, errors;
  // The reply the replaced question gives; a test sets it to false to answer "No".
  bool answer = true;
};

TEST_F(MainFormCommands, AlarmIsAcknowledgedFromTheContextMenu) {
  make(2);
  statusReply(1, 0x81, 0x02);  // "Потеря принимаемого сигнала"
  ASSERT_EQ(dev(1).state, app::kDevStateAlarm);
  ASSERT_EQ(node(1).unacknowledged, 1);
  // Drops the alarm's own records, so that the comparison below sees the acknowledgement alone.
  journal();
  // The images are worked out by the redraw step, which the test calls itself so as not to wait
  // for the timer.
  form->timerRedrawTimer();
  EXPECT_EQ(form->treeImages()[1], app::kImgAlarm + app::kImgUnackOffset);
  EXPECT_EQ(form->treeImages()[0], app::kImgAlarm + app::kImgUnackOffset) << "the group shows it too";

  ASSERT_TRUE(press(2));
  EXPECT_FALSE(entry("mniAck")->isVisible()) << "device 2 has nothing to acknowledge";
  ASSERT_TRUE(press(1));
  ASSERT_TRUE(entry("mniAck")->isVisible());
  EXPECT_TRUE(entry("mniAllEventsAck2")->isVisible());
  EXPECT_TRUE(entry("sepAck")->isVisible());
  entry("mniAck")->trigger();

  EXPECT_EQ(node(1).unacknowledged, 0);
  EXPECT_EQ(dev(1).state, app::kDevStateAlarm) << "the state shown as 1 is restored";
  EXPECT_EQ(journal(), (std::vector<Journalled>{{101, 1, "Произведено квитирование событий"}}));
  // No redraw step is called after the click, so acknowledging has to refresh the images of the
  // device and its group by itself.
  EXPECT_EQ(form->treeImages()[1], app::kImgAlarm);
  EXPECT_EQ(form->treeImages()[0], app::kImgAlarm);
  EXPECT_TRUE(asked.empty());
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormCommands, AcknowledgeAllAsksOnceAndNoChangesNothing) {
  make(4);
  // Device 3 stays in norm, to show that acknowledging all passes over a device with nothing
  // pending.
  for (int i : {1, 2, 4}) statusReply(i, 0x81, 0x02);
  journal();
  answer = false;
  menuEntry("mniAllEventsAck")->trigger();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QStringLiteral("Вы действительно хотите квитировать все события?"));
  EXPECT_TRUE(journal().empty());
  for (int i : {1, 2, 4}) EXPECT_EQ(node(i).unacknowledged, 1) << i;

  answer = true;
  asked.clear();
  menuEntry("mniAllEventsAck")->trigger();
  EXPECT_EQ(asked.size(), 1u);
  const Journalled ack1{101, 1, "Произведено квитирование событий"};
  auto ack = [&](std::uint32_t id) { return Journalled{id, 1, ack1.text}; };
  // One record per acknowledged device, in table order, and none for node id 103.
  EXPECT_EQ(journal(), (std::vector<Journalled>{ack(101), ack(102), ack(104)}));
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(node(i).unacknowledged, 0) << i;
  for (int i : {1, 2, 4}) EXPECT_EQ(dev(i).state, app::kDevStateAlarm) << i;
  for (int line = 1; line <= 4; ++line) EXPECT_LE(form->treeImages()[std::size_t(line)], 6) << line;
}

// make() is not called, so there are no devices and the command has to stop before its question.
TEST_F(MainFormCommands, AcknowledgeAllWithoutADeviceTableAsksNothing) {
  menuEntry("mniAllEventsAck")->trigger();
  EXPECT_TRUE(asked.empty());
}

TEST_F(MainFormCommands, MuteClearsThePendingFlagsUntilTheNextDeviceEvent) {
  make(2);
  for (int i = 1; i <= 2; ++i) {
    auto& e = app::deviceTables().SoundTable[std::size_t(i)].bytes;
    // Each of the four sounds has two neighbouring bytes, pending and then enabled. Both devices
    // get all four pending, but the enabled byte differs, so the test can tell that muting clears
    // the first and keeps the second whatever its value.
    for (std::size_t slot : {app::SoundEntry::kAlarmSlot, app::SoundEntry::kWarningSlot, app::SoundEntry::kNormSlot,
                             app::SoundEntry::kNoLinkSlot}) {
      e[slot] = 1;                         // pending
      e[slot + 1] = i == 1 ? 1 : 0;        // enabled on device 1 only
    }
  }
  ASSERT_TRUE(form->btnMute->isEnabled());
  form->btnMute->trigger();
  EXPECT_FALSE(form->btnMute->isEnabled());
  for (int i = 1; i <= 2; ++i) {
    const auto& e = app::deviceTables().SoundTable[std::size_t(i)].bytes;
    // Written out as numbers, unlike the constants used to fill the table, so a shifted layout
    // fails here. The slots lie 514 bytes apart: the second has its pending byte at 514 and its
    // enabled byte at 515.
    for (std::size_t slot : {0u, 514u, 1028u, 1542u}) {
      EXPECT_EQ(e[slot], 0) << "pending " << i << "/" << slot;
      EXPECT_EQ(e[slot + 1], i == 1 ? 1 : 0) << "enabled " << i << "/" << slot;
    }
  }
  EXPECT_EQ(journal(), (std::vector<Journalled>{{0, app::kEventStateSystem, "Звуковая сигнализация временно отключена"}}));
  form->ArrivedEventsStep();
  EXPECT_FALSE(form->btnMute->isEnabled()) << "a system event does not enable it";

  // The next device event (an alarm of device 2, whose sound is off) enables it and marks its alarm slot.
  statusReply(2, 0x81, 0x02);
  form->ArrivedEventsStep();
  EXPECT_TRUE(form->btnMute->isEnabled());
  // The pending byte is set although the sound of device 2 is disabled: marking does not look at
  // the enabled byte.
  EXPECT_EQ(app::deviceTables().SoundTable[2].bytes[app::SoundEntry::kAlarmSlot], 1);
}

// Adds a faked network to the commands fixture: one open Ethernet link, a gateway on its segment
// and the target device behind that gateway. What the form sends ends up in tr.sent.
class MainFormHello : public MainFormCommands {
 protected:
  void SetUp() override {
    MainFormCommands::SetUp();
    hostfake::ResetHostState();
    tr.links.push_back(hostfake::HostFakeLink{"eth0", net::kLinkEthernet, net::kStateOpen, {0x02, 0, 0, 0, 0, 1},
                                          {192, 168, 1, 10}, {192, 168, 1, 1}, {255, 255, 255, 0}, {}});
    net::SetHostTransport(&tr);
    // The gateway 10.20.1.1 on the segment routes to the network of 10.20.3.x.
    hostfake::HostFakeDevice gw;
    gw.node = {10, 20, 1, 1};
    gw.ip = {192, 168, 1, 20};
    gw.setRoute(2, 3, 5);
    directory.devices.push_back(gw);
    hostfake::HostFakeDevice target;
    // The address make(1) gives to its device, so the tree item and the faked target are the same
    // device.
    target.node = {10, 20, 3, 1};
    directory.devices.push_back(target);
    net::SetDeviceDirectory(&directory);
    net::local_host_t h;
    h.used = 1;
    h.mac = {0x04, 0, 0, 1, 1, 20};
    // The host entry on eth0 carries the gateway's segment address, which ties the known local
    // host to the faked gateway.
    h.ip = gw.ip;
    h.learnedInternal = {10, 20, 5, 9};
    h.typeCode = 7;
    ASSERT_TRUE(net::AddLocalHost("eth0", h));
  }
  // The network holds plain pointers to tr and directory, members of this fixture, so they are
  // withdrawn before the objects go. The base part runs last, in the reverse order of SetUp().
  void TearDown() override {
    net::SetHostTransport(nullptr);
    net::SetDeviceDirectory(nullptr);
    hostfake::ResetHostState();
    MainFormCommands::TearDown();
  }
  hostfake::HostFakeTransport tr;
  hostfake::HostFakeDirectory directory;
};

TEST_F(MainFormHello, ThreeOneByteHellosToServicePort20FF) {
  make(1);
  ASSERT_TRUE(press(1));
  entry("btnSendHello")->trigger();
  // A single click sends all three datagrams.
  ASSERT_EQ(tr.sent.size(), 3u);
  for (const auto& d : tr.sent) {
    EXPECT_EQ(d.ports.innerDst, 0x20FF);
    EXPECT_EQ(d.ports.innerSrc, 5121);
    EXPECT_EQ(d.payload, (std::vector<std::uint8_t>{0x00}));
    EXPECT_EQ(d.addr.innerDst, (net::Ip4{1, 1, 3, 1}));
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormHello, DeviceGoneGivesInternalErrorAndSendsNothing) {
  make(1);
  ASSERT_TRUE(press(1));
  // The tree item still stands for node id 101, which no device in the table has any more, so the
  // click finds no device and reports an error.
  dev(1).node_id = 999;  // the table changed under the tree item
  entry("btnSendHello")->trigger();
  EXPECT_TRUE(tr.sent.empty());
  EXPECT_EQ(errors, (std::vector<QString>{QStringLiteral("Внутренняя ошибка")}));
  // A group item is no device: nothing at all.
  errors.clear();
  form->tvMain->setCurrentItem(item(0));
  // The handler is called directly, without preparing the context menu, so it has to recognise the
  // group item itself.
  form->btnSendHelloClick();
  EXPECT_TRUE(errors.empty());
}

TEST_F(MainFormCommands, StatisticsEntriesAndCounters) {
  make(2);
  for (int i = 1; i <= 2; ++i) {
    node(i).requests_sent = 10;
    node(i).replies_received = 8;
    node(i).longest_rtt = 3;
    node(i).last_rtt = 2;
    // A marker next to the counters: the reset must leave it at 77.
    node(i).send_time = 77;
  }
  ASSERT_TRUE(press(1));
  for (const char* name : {"btnResetStatistic", "btnPingDevice", "sepStatistic", "sepPing"})
    EXPECT_FALSE(entry(name)->isVisible()) << name;
  // Ticking the entry has to show the four hidden ones at once, as the menu is not prepared again
  // before they are checked.
  menuEntry("mniShowStatistic")->trigger();
  EXPECT_TRUE(menuEntry("mniShowStatistic")->isChecked());
  for (const char* name : {"btnResetStatistic", "btnPingDevice", "sepStatistic", "sepPing"})
    EXPECT_TRUE(entry(name)->isVisible()) << name;
  ASSERT_TRUE(press(1));  // the hint now carries the counters
  EXPECT_TRUE(item(1)->toolTip(0).contains(QStringLiteral("Пакетов опроса -> : 10")));

  // One device: the selected one.
  entry("btnResetStatistic")->trigger();
  // The four add up to 10 + 8 + 3 + 2 = 23 before the reset, so a sum of 0 means that each was
  // cleared.
  EXPECT_EQ(node(1).requests_sent + node(1).replies_received + node(1).longest_rtt + node(1).last_rtt, 0u);
  EXPECT_EQ(node(1).send_time, 77u) << "only the four counters";
  EXPECT_EQ(node(2).requests_sent, 10u);

  // All, after the question.
  answer = false;
  menuEntry("mniResetStatistic")->trigger();
  // One question in all: resetting the selected device before this asked nothing.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], QStringLiteral("Сбросить все счетчики статистики работы сети ?"));
  EXPECT_EQ(node(2).requests_sent, 10u);
  answer = true;
  menuEntry("mniResetStatistic")->trigger();
  EXPECT_EQ(node(2).requests_sent + node(2).replies_received + node(2).longest_rtt + node(2).last_rtt, 0u);

  menuEntry("mniShowStatistic")->trigger();
  EXPECT_FALSE(entry("btnPingDevice")->isVisible());
}

// A window's entry is enabled by its hook: while the function is empty, the entry stays visible to
// the code but disabled.
TEST_F(MainFormCommands, LaterWindowsAreDisabledUntilTheirHooksAreFilled) {
  make(1, 16);
  ASSERT_TRUE(press(1));
  for (const char* name : {"shell1", "mniFs", "mniFw_Upg", "btnPingDevice", "mniDS_Routing", "mniDS_Control",
                           "mShowConfig", "mShowTest"})
    EXPECT_FALSE(entry(name)->isEnabled()) << name;
  for (const char* name : {"N8", "N9", "ARP1", "N11", "btnDSControl", "TuneDs", "mniNewScan"})
    EXPECT_FALSE(menuEntry(name)->isEnabled()) << name;

  std::vector<DeviceCommandRequest> shell, fw;
  int localHosts = 0;
  form->showShell = [&](const DeviceCommandRequest& r) { shell.push_back(r); };
  form->showFirmwareUpgrade = [&](const DeviceCommandRequest& r) { fw.push_back(r); };
  form->showLocalHosts = [&] { ++localHosts; };
  // Assigning a hook does not tell the form anything, so the entries have to be refreshed by this
  // call.
  form->updateWidgets();
  EXPECT_TRUE(entry("shell1")->isEnabled());
  EXPECT_TRUE(entry("mniFw_Upg")->isEnabled());
  // Its hook is still empty, which shows that entries are enabled one by one and not all together.
  EXPECT_FALSE(entry("mniFs")->isEnabled());
  EXPECT_TRUE(menuEntry("N8")->isEnabled());

  entry("shell1")->trigger();
  entry("mniFw_Upg")->trigger();
  menuEntry("N8")->trigger();
  ASSERT_EQ(shell.size(), 1u);
  // The request names the device by table index and carries its record too, so the window that
  // gets it knows the target without asking the tree.
  EXPECT_EQ(shell[0].deviceIndex, 1);
  EXPECT_EQ(shell[0].device.node_id, 101);
  EXPECT_EQ(shell[0].port, 15429);
  const QString model = QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceModelName(dev(1))));
  // The caption is the window's name, the model, the device name in brackets and the address. The
  // model comes from the same function the program uses, so the test does not fix its wording.
  EXPECT_EQ(shell[0].caption, QStringLiteral("Shell: ") + model + QStringLiteral(" [dev1] 10.20.3.1"));
  ASSERT_EQ(fw.size(), 1u);
  EXPECT_EQ(fw[0].port, 11268) << "type 16";
  EXPECT_TRUE(fw[0].caption.startsWith(QStringLiteral("Обновление ПО: ")));
  EXPECT_EQ(localHosts, 1);
}

TEST_F(MainFormCommands, V5WindowsExcludeEachOther) {
  make(1, 12);
  int configs = 0, tests = 0;
  form->showDeviceConfig = [&](const DeviceCommandRequest&) { ++configs; };
  form->showDeviceTest = [&](const DeviceCommandRequest&) { ++tests; };
  // The hooks are filled before the press, so preparing the menu already finds them and
  // updateWidgets() is not needed.
  ASSERT_TRUE(press(1));
  EXPECT_TRUE(entry("mShowConfig")->isVisible());
  EXPECT_TRUE(entry("mShowTest")->isEnabled());
  entry("mShowConfig")->trigger();
  EXPECT_EQ(configs, 1);
  EXPECT_FALSE(entry("mShowTest")->isEnabled());
  // Stands in for the window telling the form that it has closed; until then the other entry stays
  // disabled.
  form->V5WindowClosed();
  EXPECT_TRUE(entry("mShowTest")->isEnabled());
  entry("mShowTest")->trigger();
  EXPECT_EQ(tests, 1);
  EXPECT_FALSE(entry("mShowConfig")->isEnabled());

  // "Конфигурирование" needs the operator level.
  form->V5WindowClosed();
  app::SetCurrentUser("guest", app::kAccessGuest);
  // The refusal is swallowed, so the test does not stop at a message.
  app::SetAccessRefusalPresenter([](const QString&) {});
  // Called past the menu entry: the access level is checked in the handler itself, and the count
  // stays at 1.
  form->mShowConfigClick();
  EXPECT_EQ(configs, 1);
  // The presenter is shared by the process, so it is put back to empty for the tests that follow.
  app::SetAccessRefusalPresenter({});
}

}  // namespace
