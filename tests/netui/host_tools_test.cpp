// The host table, local host table and ARP table rows, the ping window's polls and loss, the host test's
// address check and loss texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStringList>
#include <QTableWidget>
#include <cstdlib>
#include <ctime>

#include "app/profile/device_table.h"
#include "app/session/PollEngine.h"
#include "common/local_clock.h"
#include "common/device_names.h"
#include "netui/TfrmHost_Test.h"
#include "netui/TfrmPingDevice.h"
#include "netui/host_table_rows.h"
#include "netui/host_table_windows.h"
#include "support/window_checks.h"

namespace {

using namespace netui;

// Two boards: 1.1.2.1 "Board A" at 192.168.1.10 and 1.1.3.1 "Board B" at 192.168.1.11.
void twoBoards(app::DeviceTables& t) {
  t.allocate(2);
  auto& a = t.DeviceTable[1];
  a.type_code = 2;
  a.net_address = {1, 1, 2, 1};
  a.ip = {192, 168, 1, 10};
  a.setName("Board A");
  auto& b = t.DeviceTable[2];
  b.type_code = 2;
  b.net_address = {1, 1, 3, 1};
  b.ip = {192, 168, 1, 10};
  b.setName("Board B");
}

TEST(HostTableRows, RemoteHostsNameTheBoardOfTheirInternalAddress) {
  app::DeviceTables devices;
  twoBoards(devices);
  auto hosts = std::make_unique<net::HostTables>();
  EXPECT_TRUE(RemoteHostRows(*hosts, devices).empty());
  hosts->remote[3] = {};
  hosts->remote[3].used = 1;
  hosts->remote[3].ip = {10, 0, 0, 5};
  hosts->remote[3].internal = {1, 1, 3, 65};
  hosts->remote[3].askCount = 4;
  hosts->remote[3].answerCount = 3;
  hosts->remote[7].used = 1;
  hosts->remote[7].ip = {10, 0, 0, 6};
  hosts->remote[7].internal = {1, 1, 9, 65};  // names no device
  hosts->remoteCount = 2;
  const auto rows = RemoteHostRows(*hosts, devices);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"  1", "  " + common::GetDeviceModelName(devices.DeviceTable[2]), "  Board B", "  10.0.0.5", "  1.1.3.65", " 4", " 3"}));
  EXPECT_EQ(rows[1][1], "  ");
  EXPECT_EQ(rows[1][2], "  ");
  EXPECT_EQ(rows[1][0], "  2");
}

TEST(HostTableRows, LocalHostsByAnnouncedOrLearnedAddress) {
  app::DeviceTables devices;
  twoBoards(devices);
  auto hosts = std::make_unique<net::HostTables>();
  hosts->local[0].used = 1;
  hosts->local[0].mac = {0x02, 0, 0, 0, 0xAB, 0x10};
  hosts->local[0].ip = {192, 168, 1, 10};
  hosts->local[0].announcedInternal = {0, 0, 0, 0};
  hosts->local[1].used = 1;
  hosts->local[1].announcedInternal = {1, 1, 2, 1};  // first byte not 0: the learned address counts
  hosts->local[1].learnedInternal = {1, 1, 3, 65};
  hosts->localCount = 2;
  const auto rows = LocalHostRows(*hosts, devices);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1], "  ");  // announced 0.0.0.0 names no device
  EXPECT_EQ(rows[0][3], "  02:00:00:00:AB:10");
  EXPECT_EQ(rows[1][2], "  Board B");
  EXPECT_EQ(rows[1][5], "  1.1.3.65");
}

TEST(HostTableRows, ArpEntriesNameTheLastDeviceWithTheirIp) {
  app::DeviceTables devices;
  twoBoards(devices);
  auto arp = std::make_unique<net::ArpTable>();
  arp->update({192, 168, 1, 10}, {2, 0, 0, 0, 0, 0x10}, {2, 0, 0, 0, 0, 1});
  arp->update({192, 168, 1, 99}, {2, 0, 0, 0, 0, 0x11}, {2, 0, 0, 0, 0, 1});
  const auto rows = ArpRows(*arp, devices);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][2], "  Board B");
  EXPECT_EQ(rows[0][3], " 1.1.3.1 ");
  EXPECT_EQ(rows[0][4], " 192.168.1.10 ");
  EXPECT_EQ(rows[0][5], " 02:00:00:00:00:10 ");
  EXPECT_EQ(rows[1][1], "");
  arp->resetCountersLocked();
  for (const auto& e : arp->entries()) EXPECT_EQ(e.asks + e.answers, 0u);
}

TEST(HostToolTexts, LossAndAddress) {
  EXPECT_EQ(PingLossText(0, 0), "  0.0");
  EXPECT_EQ(PingLossText(8, 6), " 25.0");
  EXPECT_EQ(HostTestLossText(0, 0), "");
  EXPECT_EQ(HostTestLossText(3, 4), "   0.000");
  EXPECT_EQ(HostTestLossText(3, 2), "  33.333");
  struct Case {
    const char* text;
    bool ok;
  };
  const Case cases[] = {{"192.168.0.1", true},  {"192.168.0.0", false}, {"0.1.2.3", false},
                        {"10.0.0.300", false},  {"10.0.0", false},      {"", false},
                        {"10.-1.0.1", false},   {"255.255.255.255", true},
                        {" 10.20.3.6 ", true},  {"10.20.3.6x", false},  {"4294967297.168.1.1", false},
                        {"10.0.0.256", false}};
  for (const auto& c : cases) EXPECT_EQ(ParseHostTestAddress(c.text).has_value(), c.ok) << c.text;
}

class PingWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    twoBoards(tables);
    w = std::make_unique<TfrmPingDevice>(nullptr, &tables);
    w->send = [this](const std::array<std::uint8_t, 4>& a, std::uint16_t port) { sent.push_back({a, port}); };
  }
  app::DeviceTables tables;
  std::unique_ptr<TfrmPingDevice> w;
  std::vector<std::pair<std::array<std::uint8_t, 4>, std::uint16_t>> sent;
};

TEST_F(PingWindow, FirstPollsAtOnceThenEveryPeriod) {
  tables.PollTable[2].requests_sent = 9;
  w->openForDevice(2);
  ASSERT_EQ(sent.size(), 2u);  // hello and status at once
  EXPECT_EQ(sent[0].second, 0x2001);
  EXPECT_EQ(sent[1].second, 0x2002);
  EXPECT_EQ(sent[0].first, (std::array<std::uint8_t, 4>{1, 1, 3, 1}));
  EXPECT_EQ(tables.PollTable[2].requests_sent, 2u);  // cleared by the opener, then two sent
  EXPECT_EQ(tables.PollTable[2].awaiting_reply, 1);
  for (int i = 0; i < 9; ++i) w->Timer1Timer();
  EXPECT_EQ(sent.size(), 2u);
  w->Timer1Timer();
  EXPECT_EQ(sent.size(), 4u);  // every 10 ticks at 5 s
  w->UpDown1->setValue(6);
  EXPECT_EQ(w->period(), 12u);
  EXPECT_EQ(w->findChild<QLineEdit*>("Edit1")->text(), "6");
  // The running countdown ends first (10 ticks), then the new period counts.
  for (int i = 0; i < 10; ++i) w->Timer1Timer();
  EXPECT_EQ(sent.size(), 6u);
  for (int i = 0; i < 11; ++i) w->Timer1Timer();
  EXPECT_EQ(sent.size(), 6u);
  w->Timer1Timer();
  EXPECT_EQ(sent.size(), 8u);
  tables.PollTable[2].replies_received = 3;
  w->Timer1Timer();
  EXPECT_EQ(w->findChild<QLabel*>("Label9")->text(), " 62.5");  // 8 sent, 3 received
  w->close();
  EXPECT_EQ(w->deviceIndex(), 0u);
}

// The poll period is shown once (the up-down's own field), follows the up-down and is not cut.
TEST_F(PingWindow, ShowsThePeriodOnce) {
  w->openForDevice(2);
  testsupport::settleLayouts();
  auto shown = [&] {
    QStringList texts;
    for (QAbstractSpinBox* b : w->findChildren<QAbstractSpinBox*>())
      if (b->isVisible()) texts << b->text();
    for (QLineEdit* e : w->findChildren<QLineEdit*>())
      if (e->isVisible() && !qobject_cast<QAbstractSpinBox*>(e->parentWidget())) texts << e->text();
    return texts;
  };
  EXPECT_EQ(shown(), QStringList{"5"});
  w->UpDown1->stepUp();
  EXPECT_EQ(shown(), QStringList{"6"});
  EXPECT_EQ(w->period(), 12u);
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*w)), "");
  w->close();
}

// The host tables read their headings whole when they have no rows (as they do with no remote host).
TEST(HostTableWindows, EmptyTablesReadTheirHeadings) {
  netui::TfrmTblHosts remote;
  netui::TfrmTblLocalHosts local;
  for (netui::THostTableForm* w : std::initializer_list<netui::THostTableForm*>{&remote, &local}) {
    w->show();
    w->Timer1Timer();
    testsupport::settleLayouts();
    EXPECT_EQ(w->grid()->rowCount(), 0);
    EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*w->grid())), "") << w->objectName().toStdString();
  }
}

// "Тестирование узла сети Ethernet" shows its poll interval once, in the up-down's own field, and the timer
// follows it.
TEST(HostTestWindow, ShowsTheIntervalOnce) {
  netui::TfrmHost_Test w;
  w.show();
  testsupport::settleLayouts();
  auto shown = [&] {
    QStringList texts;
    for (QAbstractSpinBox* b : w.findChildren<QAbstractSpinBox*>())
      if (b->isVisible()) texts << b->text();
    for (QLineEdit* e : w.findChildren<QLineEdit*>())
      if (e->isVisible() && e != w.Edit1 && !qobject_cast<QAbstractSpinBox*>(e->parentWidget())) texts << e->text();
    return texts;
  };
  EXPECT_EQ(shown(), QStringList{"1000"});
  w.UpDown1->stepUp();
  EXPECT_EQ(shown(), QStringList{"1100"});
  EXPECT_EQ(w.Edit2->text(), "1100");
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(w)), "");
}

// East of UTC the ping's send time and the receive side's time are both local seconds: a reply that comes
// at once counts a round trip of a second or less, not the zone's offset.
TEST_F(PingWindow, RoundTripEastOfUtcIsNotTheZoneOffset) {
  const char* old = std::getenv("TZ");
  const std::string saved = old ? old : "";
  ::setenv("TZ", "MSK-3", 1);
  ::tzset();
  w->openForDevice(2);
  auto& n = tables.PollTable[2];
  const std::int64_t utc = std::int64_t(std::time(nullptr));
  EXPECT_LE(std::abs(std::int64_t(n.send_time) - (utc + 10800)), 2);
  app::countReply(n, common::LocalSecondsNow());  // the session's receive path counts with this clock
  EXPECT_LE(n.last_rtt, 1u);
  w->Timer1Timer();
  EXPECT_EQ(w->findChild<QLabel*>("Label10")->text().toUInt(), n.last_rtt);
  EXPECT_LE(w->findChild<QLabel*>("Label11")->text().toUInt(), 1u);
  w->close();
  if (old) ::setenv("TZ", saved.c_str(), 1);
  else ::unsetenv("TZ");
  ::tzset();
}

TEST(ArpWindow, StaysUnchangedWhileThePollTimerIsOff) {
  TfrmARP_tab w;
  bool polling = false;
  w.pollTimerRunning = [&] { return polling; };
  w.show();
  EXPECT_EQ(w.findChild<QLabel*>("Label2")->text(), "0");
  w.grid()->setRowCount(3);
  w.Timer1Timer();
  EXPECT_EQ(w.grid()->rowCount(), 3);  // not refreshed
}

}  // namespace
