// End to end inside one process: the whole simulated sample network on a kind-5 link (the three boards on the
// segment, the board behind the first board's bus port and every board's members) and on the dial-up link of the
// simulated dial layer (the PPP peer board and the feed board behind it), host discovery over the first, the
// session's open dialling the second, and the session's poll ring sending through SendToNode until every device
// reports its state; then the alarm, block-miss and silence rules as the ring meets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

#include "app/alarms/alarm_sounds.h"
#include "app/alarms/device_status.h"
#include "app/main/device_tree_model.h"
#include "app/profile/device_table.h"
#include "app/journal/event_journal.h"
#include "app/profile/device_directory_binding.h"
#include "app/session/PollEngine.h"
#include "app/session/session.h"
#include "tools/lib/sim_profile_generator.h"
#include "common/ByteReader.h"
#include "common/file_util.h"
#include "net/host_discovery.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "platform/Sound.h"
#include "sim/simulator.h"
#include "support/session_setup.h"

namespace {

using app::Addr4;

class SimSessionEndToEnd : public ::testing::Test {
 protected:
  std::string dir;
  // The site controller behind the simulated modem is the COM suites': the links are the Ethernet one and the
  // dial-up one (connection 1).
  app::SimNetworkFiles files = app::makeSimNetwork([] {
    app::SimNetworkLayout s;
    s.comHost = false;
    return s;
  }());
  net::ConnectionTable ct;
  app::DeviceTables& tables = app::deviceTables();
  app::WindowRegistry windows;
  app::PacketRouter router{windows};
  std::unique_ptr<app::SessionModule> session;
  std::unique_ptr<app::PollEngine> poll;
  // Tick limits far beyond the test's rounds unless a test sets its own (read at every tick).
  app::PollSettings pollSettings = [] {
    app::PollSettings s;
    s.time1 = 1000;
    s.time2 = 1000;
    return s;
  }();
  std::map<Addr4, net::RouteChoice> routes;  // the route each polled address was last sent by
  std::mutex journalLock;
  std::vector<std::pair<std::uint16_t, std::string>> journalled;  // device index (0: system), text
  struct Taken {
    std::string link;
    Addr4 source;
    std::uint16_t sourcePort;
    std::vector<std::uint8_t> data;
  };
  std::mutex takenLock;
  std::vector<Taken> taken;  // every reply the session took from queue A

  void SetUp() override {
    dir = (std::filesystem::temp_directory_path() / ("linko_simsess_" + std::to_string(::getpid()))).string();
    std::filesystem::remove_all(dir);
    std::string error;
    ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
    ASSERT_TRUE(app::LoadProfileConfig(app::profileConfigFilesIn(dir), tables).loaded);
    auto tree = app::LoadProfileTree(common::joinPath(dir, "DevTree.dtr"), common::joinPath(dir, "pr_info.txt"),
                                     tables);
    ASSERT_EQ(tree.status, app::TreeLoadStatus::Loaded) << tree.message;

    app::BindHostDiscovery();
    net::sim::InstallSimulatedLinkKind();
    net::sim::simulator().setProfileFolder(dir);
    ct.records[0] = files.connection;
    ASSERT_EQ(files.dialConnection.kind, net::kLinkDialup);
    ct.records[1] = files.dialConnection;
    ct.count = 2;
    net::NetStartOptions o;
    o.runThreads = false;
    o.bindTunnelSocket = false;
    o.refreshAdapters = false;
    ASSERT_EQ(net::NetStart(ct, o), 0);

    app::deviceStatusModule().reset();
    app::deviceStatusModule().tables = &tables;
    app::deviceStatusModule().hooks.settings = [] {
      app::StatusSettings s;
      s.timerStateMs = 200;  // a poll cycle under 60 s: a block goes at its sixth missing report
      return s;
    };
    app::deviceStatusModule().hooks.journal = [this](const common::DeviceRecord* dev, std::string_view text) {
      std::lock_guard<std::mutex> g(journalLock);
      journalled.emplace_back(dev ? tables.FindDeviceIndexById(dev->node_id) : 0, std::string(text));
    };
    app::eventJournal().ring.reset();
    app::eventJournal().hooks = {};

    app::SessionHooks sh;
    sh.netStart = [] { return 0; };
    sh.subscribe = [] { net::QueueA().subscribe(); };
    sh.unsubscribe = [] { net::QueueA().unsubscribe(); };
    sh.pop = [this] {
      net::RxPacketPtr p = net::QueueA().pop();
      if (p) {
        std::lock_guard<std::mutex> g(takenLock);
        taken.push_back({p->linkName, p->innerSrc, p->innerSrcPort, p->data});
      }
      return p;
    };
    sh.requestOpenAll = [] { net::RequestOpenAllConnections(); };
    sh.statusUpdate = [](int i, std::span<const std::uint8_t> p) { app::DeviceStatusUpdate(i, p); };
    sh.journal = [](const common::DeviceRecord*, std::string_view) {};
    session = std::make_unique<app::SessionModule>(tables, router, sh);

    app::PollHooks ph = testsupport::sessionPollHooks();
    ph.settings = [this] { return pollSettings; };
    ph.send = [this](const Addr4& a, std::uint16_t port, std::span<const std::uint8_t> data) {
      net::SendToNode(a, port, data);
      routes[a] = net::LastRouteChoice();  // the poll tick runs on this thread
    };
    poll = std::make_unique<app::PollEngine>(tables, ph);
  }
  void TearDown() override {
    if (session) session->CloseSession();
    net::NetStop();
    net::sim::simulator().stop();
    app::deviceStatusModule().reset();
    app::eventJournal().ring.reset();
    net::QueueA().reset();
    tables.clear();
    std::filesystem::remove_all(dir);
  }

  // Device index (the table's place, not the device number) of the device at `a`.
  int at(const Addr4& a) const {
    for (std::size_t i = 0; i < files.table.devices.size(); ++i)
      if (files.table.devices[i].net_address == a) return int(i + 1);
    ADD_FAILURE() << "no device at " << int(a[2]) << "." << int(a[3]);
    return 0;
  }
  std::size_t ringLength() const {
    std::size_t n = 0;
    for (const auto& d : files.table.devices) n += d.block_member ? 0 : 1;
    return n;
  }
  std::uint32_t cursor() {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return tables.PollCursor;
  }
  bool answered(std::uint32_t i) {
    std::lock_guard<std::mutex> g(tables.PollLock);
    auto* n = tables.pollNode(i);
    return n && !n->awaiting_reply;
  }
  // One poll tick; waits (generously) for the visited device's reply unless it is `silent`. Gives the device.
  int tick(int silent = 0) {
    const std::uint32_t visited = cursor();
    poll->TimerStateTimer(true);
    if (int(visited) != silent)
      for (int i = 0; i < 2500 && !answered(visited); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return int(visited);
  }
  void pollTicks(std::size_t visits) {
    for (std::size_t v = 0; v < visits; ++v) tick();
  }
  std::uint8_t state(int i) {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return tables.device(i)->state;
  }
  std::uint32_t replies(int i) {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return tables.pollNode(i)->replies_received;
  }
  std::uint32_t misses(int i) {
    std::lock_guard<std::mutex> g(tables.PollLock);
    return tables.pollNode(i)->block_misses;
  }
  int journalCount(int device, std::string_view text) {
    std::lock_guard<std::mutex> g(journalLock);
    int n = 0;
    for (const auto& [id, t] : journalled) n += (id == device && t == text) ? 1 : 0;
    return n;
  }
  // Takes the simulated device at `a` out of the wiring: its peers' ports then name no device.
  void unplug(const Addr4& a) {
    net::sim::simulator().withDevices([&](std::vector<net::sim::SimDevice>& ds) {
      for (auto& d : ds)
        if (d.nodeAddr == a) d.name = "unplugged " + std::to_string(a[2]) + "." + std::to_string(a[3]);
    });
  }
  void openAndAsk() {
    ASSERT_EQ(net::OpenConnection(ct.records[0]), 0);
    ASSERT_EQ(ct.records[0].state, net::kStateOpen);
    // The opening hello is answered by every board on the segment at the simulator's pace; ask each for the
    // PC's internal address until it answers (an ASK before the board's hello answer is in the host table, or
    // before its ARP answer, does not go out; no transport tick runs here to repeat it).
    for (const auto& d : files.table.devices)
      if (d.ip != Addr4{} && !overDial(d)) {
        for (int i = 0; i < 1000 && !answeredAsk(d.ip); ++i) {
          net::SendHostAsk(net::sim::kSimLinkName, d.ip);
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(answeredAsk(d.ip)) << d.name << " never answered the ASK";
      }
    ASSERT_EQ(session->OpenSession(), 0u);
    // The session's open asked every link to open: the link manager's passes dial the dial-up link and complete
    // the call (the simulated one is up at once).
    for (int pass = 0; pass < 10 && dial().state != net::kStateOpen; ++pass) net::LinkManagerPass();
    ASSERT_EQ(dial().state, net::kStateOpen) << dial().captureError;
  }
  // Whether the board at `ip` on the segment answered an ASK (the PC's internal address behind it is known).
  bool answeredAsk(const Addr4& ip) {
    net::HostTables& h = net::hostTables();
    std::lock_guard<std::recursive_mutex> g(h.localLock);
    for (const auto& e : h.local)
      if (e.used && e.ip == ip) return e.answerCount > 0;
    return false;
  }
  net::ConnectionRecord& dial() { return ct.records[1]; }
  bool overDial(const app::SampleDevice& d) const { return d.link == 1; }
  void reachNorm() {
    openAndAsk();
    pollTicks(2 * ringLength());  // two visits of every device: hello, then status
  }
};

const Addr4 kFirstBoard{10, 20, 2, 1}, kBusBoard{10, 20, 5, 1};
// The PPP peer of the dial-up link and the feed board on its port 64.
const Addr4 kDialPeer{11, 30, 9, 1}, kDialFeed{11, 30, 9, 2};
// The polling controller's subnet and the ФНУ-83М pair's, both on bus ports of the first board.
constexpr std::uint8_t kPollingSubnet = 235, kDtsSubnet = 236;
// The TDM-over-packet gateways' subnets, also on bus ports of the first board.
constexpr std::uint8_t kGatewaySubnetHn45 = 237, kGatewaySubnetYi08 = 238;
// The service devices' subnets (ЮД-57, ЩЮ-007, HV-04, ЖХ-42), on the next bus ports of the first board.
constexpr std::uint8_t kServiceSubnets[] = {239, 248, 249, 251};
// The second Ш-305's, Ф-57's and ФНУ-83М pair's subnets, on the bus ports after them.
constexpr std::uint8_t kSecondDeviceSubnets[] = {252, 253, 254};

TEST_F(SimSessionEndToEnd, EveryDeviceReachesNormWithinTwoVisitsTheBusBoardsThroughTheFirstBoard) {
  ASSERT_TRUE(std::any_of(files.table.devices.begin(), files.table.devices.end(),
                          [](const app::SampleDevice& d) { return d.net_address[2] == kBusBoard[2]; }));
  ASSERT_EQ(std::count_if(files.table.devices.begin(), files.table.devices.end(),
                          [this](const app::SampleDevice& d) { return overDial(d); }),
            5);  // the PPP peer, its feed board, the optical path device and its two units
  reachNorm();
  for (const auto& d : files.table.devices) {
    // Block members take their state from their board's status reply.
    EXPECT_EQ(state(at(d.net_address)), 1) << d.name << " type " << d.type_code << (d.block_member ? " (member)" : "");
    if (d.block_member) continue;
    const net::RouteChoice r = routes[d.net_address];
    if (overDial(d)) {
      // No board on the segment knows the peer's subnet: the dial-up route, through the peer.
      EXPECT_EQ(r.family, net::RouteFamily::Dialup) << d.name;
      EXPECT_EQ(r.level, 3) << d.name;
      EXPECT_EQ(r.gateway, std::size_t(at(kDialPeer))) << d.name;
      continue;
    }
    EXPECT_EQ(r.family, net::RouteFamily::LocalHost) << d.name;
    EXPECT_FALSE(r.far) << d.name;
    const std::uint8_t subnet = d.net_address[2];
    if (subnet == kBusBoard[2] || subnet == kPollingSubnet || subnet == kDtsSubnet || subnet == kGatewaySubnetHn45 ||
        subnet == kGatewaySubnetYi08 || std::count(std::begin(kServiceSubnets), std::end(kServiceSubnets), subnet) ||
        std::count(std::begin(kSecondDeviceSubnets), std::end(kSecondDeviceSubnets), subnet)) {
      // No board on the segment shares its subnet: the first board's table entry for it leads there.
      EXPECT_EQ(r.level, 2) << d.name;
      EXPECT_EQ(r.gateway, std::size_t(at(kFirstBoard))) << d.name;
    } else {
      EXPECT_EQ(r.level, 3) << d.name;
      EXPECT_EQ(r.gateway, std::size_t(at({10, 20, d.net_address[2], 1}))) << d.name;
    }
  }
}

// The feed-off request goes through a board on the segment, through the first board to the bus, and over the call.
TEST_F(SimSessionEndToEnd, FeedOffAlarmsTheFeedBoardAndItsBoardOnTheSegmentBehindTheBusAndOverTheDialUpLink) {
  reachNorm();
  struct Case {
    Addr4 feed, board;
    net::RouteFamily route;
  };
  const Case cases[] = {{{10, 20, 2, 2}, kFirstBoard, net::RouteFamily::LocalHost},
                        {{10, 20, 5, 7}, kBusBoard, net::RouteFamily::LocalHost},
                        {kDialFeed, kDialPeer, net::RouteFamily::Dialup}};
  for (const auto& c : cases) {
    ASSERT_EQ(files.table.devices[std::size_t(at(c.feed) - 1)].type_code, 4);
    EXPECT_EQ(state(at(c.feed)), 1);
    net::SendToNode(c.feed, 0x2413, nullptr, 0);  // feed off (no payload: the result is its length, 0)
    EXPECT_EQ(net::LastRouteChoice().family, c.route);
  }
  auto done = [&] {
    for (const auto& c : cases)
      if (state(at(c.feed)) != 3 || state(at(c.board)) != 3) return false;
    return true;
  };
  // The feed boards and the boards take the alarm at their once-a-second steps.
  for (int round = 0; round < 40 && !done(); ++round) pollTicks(ringLength());
  for (const auto& c : cases) {
    EXPECT_EQ(state(at(c.feed)), 3) << int(c.feed[2]) << "." << int(c.feed[3]);
    EXPECT_EQ(state(at(c.board)), 3) << int(c.board[2]) << ".1";
    EXPECT_EQ(journalCount(at(c.feed), "Дистанционное питание выключено"), 1);
  }
  EXPECT_EQ(state(at({10, 20, 3, 1})), 1);  // a board without a feed alarm stays in norm
  EXPECT_EQ(state(at({10, 20, 5, 2})), 1);  // and so does another feed board behind the bus
}

// A feed-off raised through the feed board's own request journals its alarm; the journal's arrival marks the
// device's alarm sound pending and the alarm sound pass plays it, pass after pass, until it is muted.
TEST_F(SimSessionEndToEnd, FeedOffSoundsTheFeedBoardsAlarmSound) {
  reachNorm();
  const int feed = at({10, 20, 2, 2});
  {
    std::lock_guard g(tables.SoundLock);
    std::uint8_t* slot = app::GetDeviceSoundEntry(tables, std::uint16_t(feed), 3);
    ASSERT_NE(slot, nullptr);
    slot[1] = 1;
    const char path[] = "sounds/feed-alarm.wav";
    std::copy(path, path + sizeof path - 1, slot + 2);
  }
  app::deviceStatusModule().hooks.journal = [](const common::DeviceRecord* dev, std::string_view text) {
    app::EventJournalPush(dev, text);
  };
  app::eventJournal().hooks.eventArrived = [this](std::int32_t index, std::uint8_t state) {
    app::MarkSoundPending(tables, index, state);
  };
  net::SendToNode({10, 20, 2, 2}, 0x2413, nullptr, 0);  // feed off
  for (int round = 0; round < 40 && state(feed) != 3; ++round) pollTicks(ringLength());
  ASSERT_EQ(state(feed), 3);
  ASSERT_TRUE(app::copyDeviceSoundSlot(tables, std::uint16_t(feed), 3)->pending);

  platform::RecordingSoundPlayer player;
  std::atomic<bool> stop{false};
  for (int pass = 0; pass < 2; ++pass) {
    const app::AlarmSoundPass p = app::runAlarmSoundPass(tables, {}, player, stop);
    EXPECT_EQ(p.devicePlays, 1) << pass;
  }
  EXPECT_EQ(player.syncPaths(), (std::vector<std::string>{"sounds/feed-alarm.wav", "sounds/feed-alarm.wav"}));
  app::clearSoundPending(tables);  // the mute button
  player.clear();
  app::runAlarmSoundPass(tables, {}, player, stop);
  EXPECT_TRUE(player.syncPaths().empty());
}

// The session's open dials the profile's dial-up link; the poll's hello and status requests to the PPP peer and
// to the feed board behind it go out over the call, and their replies come back over it from the devices' own
// addresses (the 1.1.x.y sources rewritten), in norm.
TEST_F(SimSessionEndToEnd, TheDialUpLinkCarriesItsDevicesStatusRequestsAndReplies) {
  reachNorm();
  EXPECT_EQ(dial().linkName, "SIMULATE");
  EXPECT_EQ(dial().pppLocal, (Addr4{11, 30, 9, 33}));
  EXPECT_EQ(dial().pppServer, kDialPeer);
  for (const Addr4& a : {kDialPeer, kDialFeed}) {
    SCOPED_TRACE(std::to_string(a[2]) + "." + std::to_string(a[3]));
    const int x = at(a);
    EXPECT_EQ(state(x), 1);
    EXPECT_GE(replies(x), 2u);
    EXPECT_EQ(routes[a].family, net::RouteFamily::Dialup);
    int hellos = 0, statuses = 0;
    std::lock_guard<std::mutex> g(takenLock);
    for (const Taken& t : taken) {
      if (t.source != a) continue;
      EXPECT_EQ(t.link, "SIMULATE");
      if (t.sourcePort == 0x2001) {
        ++hellos;
        ASSERT_EQ(t.data.size(), 6u);
        EXPECT_EQ(common::loadU16Be(t.data.data()), files.table.devices[std::size_t(x - 1)].type_code);
      } else if (t.sourcePort == 0x2002) {
        ++statuses;
        ASSERT_FALSE(t.data.empty());
        EXPECT_EQ(t.data[0], 0);  // norm
      }
    }
    EXPECT_GE(hellos, 1);
    EXPECT_GE(statuses, 1);
  }
  // Every reply came by the link of its device: the peer's subnet over the call, the rest over Ethernet.
  std::lock_guard<std::mutex> g(takenLock);
  for (const Taken& t : taken) {
    const bool peerSubnet = std::equal(t.source.begin(), t.source.begin() + 3, kDialPeer.begin());
    EXPECT_EQ(t.link, peerSubnet ? "SIMULATE" : net::sim::kSimLinkName)
        << int(t.source[1]) << "." << int(t.source[2]) << "." << int(t.source[3]);
  }
}

TEST_F(SimSessionEndToEnd, AnUnpluggedMemberLosesItsLinkAtTheSixthHostReplyWithoutItOnceTheSearchIsOver) {
  reachNorm();
  struct Case {
    Addr4 member, board, neighbour;  // the neighbour: another member of the same board
  };
  const Case cases[] = {{{10, 20, 2, 6}, kFirstBoard, {10, 20, 2, 7}}, {{10, 20, 5, 4}, kBusBoard, {10, 20, 5, 3}}};
  for (const auto& c : cases) {
    ASSERT_TRUE(files.table.devices[std::size_t(at(c.member) - 1)].block_member);
    ASSERT_EQ(state(at(c.member)), 1);
    unplug(c.member);
  }

  // While the start-up search runs, the replies without the members count for nothing.
  app::SetSearchCountdown(1000, 3);
  pollTicks(2 * ringLength());
  for (const auto& c : cases) {
    EXPECT_EQ(state(at(c.member)), 1);
    EXPECT_EQ(misses(at(c.member)), 0u);
  }
  while (app::SearchCountdownStep()) {
  }

  std::map<int, std::vector<std::uint8_t>> after;  // host -> member state after each of its replies
  std::map<int, std::uint32_t> seen;
  for (const auto& c : cases) seen[at(c.board)] = replies(at(c.board));
  for (std::size_t t = 0; t < 8 * ringLength(); ++t) {
    const int visited = tick();
    for (const auto& c : cases) {
      const int host = at(c.board);
      if (visited != host || after[host].size() >= 6) continue;
      ASSERT_EQ(replies(host), seen[host] + 1) << "the board did not answer";
      seen[host] = replies(host);
      after[host].push_back(state(at(c.member)));
    }
  }
  const std::vector<std::uint8_t> expected{1, 1, 1, 1, 1, 5};
  for (const auto& c : cases) {
    EXPECT_EQ(after[at(c.board)], expected) << "member " << int(c.member[2]) << "." << int(c.member[3]);
    EXPECT_EQ(journalCount(at(c.member), "Устройство недоступно"), 1);
    EXPECT_EQ(state(at(c.neighbour)), 1);  // still answering through its board
    EXPECT_EQ(state(at(c.board)), 1);
  }
}

TEST_F(SimSessionEndToEnd, ASilentDirectlyPolledDeviceLosesItsLinkOnceMoreThanTime2TicksPassed) {
  const std::size_t n = ringLength();
  pollSettings.time2 = std::uint32_t(2 * n + n / 2);  // more than two rounds of ticks, less than three
  reachNorm();
  const Addr4 feed{10, 20, 5, 6};  // a feed board behind the bus
  const int x = at(feed);
  ASSERT_EQ(state(x), 1);
  unplug(feed);

  // Up to its next visit, the status request of which goes unanswered: tick 0 of its silence.
  std::size_t t = 0;
  while (t++ < n && tick(x) != x) {
  }
  ASSERT_LE(t, n);
  // Every further visit comes one round (n ticks) later; the first one more than TIME2 ticks after tick 0
  // marks it, none before.
  const std::size_t expectedVisit = pollSettings.time2 / n + 1;
  ASSERT_EQ(expectedVisit, 3u);
  std::vector<std::uint8_t> afterVisit;
  for (std::size_t visit = 1; visit <= expectedVisit + 1; ++visit) {
    for (std::size_t k = 1; k < n; ++k) ASSERT_NE(tick(x), x);
    ASSERT_EQ(tick(x), x);
    afterVisit.push_back(state(x));
  }
  EXPECT_EQ(afterVisit, (std::vector<std::uint8_t>{1, 1, 5, 5}));
  EXPECT_EQ(journalCount(x, "Устройство недоступно"), 1);
  EXPECT_EQ(state(at(kBusBoard)), 1);  // its board still answers
}

}  // namespace
