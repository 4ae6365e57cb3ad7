// The polling controller and the ФНУ-83М units against their simulated devices: a two-point profile written,
// read back and matched; a journal day read and acknowledged; both units read and a written configuration
// word coming back changed.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "dispatch/engine/ja_ds_config.h"
#include "devices/dts/fnu83m_link.h"
#include "devices/polling_controller/ja_journal.h"
#include "support/sim_fixture.h"

using namespace devices::ja;

namespace {

// The order of the DEVICE blocks matters, because SetUp() gives out addresses by index: 0 is the
// host, 1 the controller, 2 the station unit and 3 the remote one. Each link is declared at both
// ends.
const char* kJsIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 ja
  PORT 65 fnus
  PORT 66 fnur
DEVICE ja ID 0xd HARD 0x1 SOFT 0x0902
  PORT 1 host
DEVICE fnus ID 0xb HARD 0x1 SOFT 0x0205
  PORT 1 host
DEVICE fnur ID 0xb HARD 0x81 SOFT 0x0205
  PORT 1 host
)";
const net::Ip4 kJsController{1, 1, 2, 2}, kJsStation{1, 1, 2, 3}, kJsRemote{1, 1, 2, 4};

// Connects a machine to the simulated network in two halves. `send` merely queues a request;
// step() later puts the queue on the network and hands the replies back, so a machine is never
// re-entered from inside its own send.
struct JaSim : ::testing::Test {
  simtest::SimProgram net;
  std::vector<std::vector<std::uint8_t>> queued;
  JaSend send = [this](const std::vector<std::uint8_t>& q) { queued.push_back(q); };

  void SetUp() override {
    ASSERT_TRUE(net.start(kJsIni, [](net::sim::SimConfig& c) {
      // Addresses are set in the callback given to start(), because the configuration text has no
      // place for them; the requests and the reply filter below rely on these same values.
      c.devices[1].nodeAddr = kJsController;
      c.devices[2].nodeAddr = kJsStation;
      c.devices[3].nodeAddr = kJsRemote;
    }));
    net.helloAndAsk();
    net.tick(5);
    // Drops what arrived during start-up, so the first step of a test sees replies to its own
    // requests and nothing older.
    net.received.clear();
  }

  // One 100 ms step of a machine: its sends go to the controller, the replies from the controller's address
  // reach it (a reply from another address is not the controller's).
  template <class M>
  void step(M& m, const std::function<void(std::span<const std::uint8_t>)>& take) {
    m.tick();
    // The queue is emptied before its contents are sent, so a request made while replies are being
    // taken lands in the fresh queue and goes out in the next step.
    for (auto& q : std::exchange(queued, {})) net.send(kJsController, kJaServicePort, q);
    net.tick(2);
    for (auto& r : std::exchange(net.received, {}))
      if (r.src == kJsController && r.srcPort == kJaServicePort) take(r.payload);
  }
  template <class M>
  int run(M& m) {
    // The bound of 5000 steps keeps a machine that does not finish from hanging the test; its
    // result() is returned either way and the caller's check then fails.
    for (int i = 0; i < 5000 && m.running(); ++i) step(m, [&](auto r) { m.handleReply(r); });
    return m.result();
  }
};

// Builds a block list from four nodes and spreads it over two points. Node 1 names nodes 2 and 3
// as its peers, so the first group has three blocks, itself and those two, and the controller
// forms the second group alone.
PolledBlockProfile jsProfile() {
  std::vector<common::DeviceRecord> nodes(4);
  const char* names[] = {"IB1", "KB1", "KB2", "JA"};
  const std::uint16_t types[] = {2, 16, 16, 13};
  for (std::size_t i = 0; i < 4; ++i) {
    nodes[i].node_id = std::uint16_t(i + 1);
    nodes[i].type_code = types[i];
    nodes[i].net_address = {10, 20, 2, std::uint8_t(i + 1)};
    nodes[i].setName(names[i]);
  }
  nodes[0].peer_node[64] = 2;
  nodes[0].peer_node[65] = 3;
  PolledBlockProfile p;
  buildBlockList(p, nodes);
  addPoint(p, "Point A");
  addPoint(p, "Point B");
  dropOnPoint(p, 0, {0});
  dropOnPoint(p, 1, {1});
  return p;
}

}  // namespace

TEST_F(JaSim, ProfileWrittenReadBackAndMatched) {
  PolledBlockProfile p = jsProfile();
  {
    // The simulated controller starts with no profile, and a read must report that as its own
    // result, distinct from a failure. This has to run before the write below.
    JaGetConf get(send);
    get.startProfile(p);
    EXPECT_EQ(run(get), kJaNothingStored);
  }
  // The write takes the tables that assembleProfile() fills from the tree, so assembling and the
  // limit check come before startProfile().
  ASSERT_EQ(assembleProfile(p), AssembleResult::Assembled);
  ASSERT_EQ(jaWriteRefusal(p), "");
  JaPutConf put(send);
  put.startProfile(p, "linkohost");
  ASSERT_EQ(run(put), kJaDone);
  EXPECT_EQ(put.done(), put.total());

  // Dropping the groups on the points had already marked these places. Clearing the marks makes
  // the 1s checked below come from the match of the tables read back.
  for (auto& pl : p.places) pl.stateImage = 0;
  JaGetConf get(send);
  get.startProfile(p);
  ASSERT_EQ(run(get), kJaDone);
  rebuildAfterRead(p);
  ASSERT_EQ(p.line.size(), 2u);
  EXPECT_EQ(pointRecordName(p.readPoints[1]), "Point B");
  EXPECT_EQ(p.line[0].children[0].stateImage, 1);
  EXPECT_EQ(p.line[0].children[0].children.size(), 3u);
  EXPECT_EQ(p.line[1].children[0].stateImage, 1);
  EXPECT_EQ(p.places[0].stateImage, 1);
  EXPECT_EQ(p.places[1].stateImage, 1);
}

TEST_F(JaSim, DispatcherConsoleWrittenAndReadBack) {
  using namespace dispatch::engine;
  dispatch::JaDispatcherSet got;
  JaGetConf before(send);
  before.startDispatcher(got);
  EXPECT_EQ(run(before), kJaNothingStored);

  DsNodeList nodes;
  auto old = std::make_unique<DsNode>();  // DS protocol version 1: reached by its route 2, 3
  for (const char* n : {"40101", "40102"}) {
    phone_number_t num;
    ds_number_to_bcd(n, num, 5);
    old->phones[old->phone_count++].setNumber(num);
  }
  old->record.route_len = 2;
  old->record.route[0] = 2, old->record.route[1] = 3;
  nodes.push_back(std::move(old));
  // The three groups cover different cases: one subscriber written as a bare number, two with
  // names, where 40101 is a number of the node reached by a route, and a group with nobody in it,
  // which must survive the round trip.
  const std::vector<JaDsGroup> tree = {{"Operator", {"10101"}},
                                       {"Shop", {"Ivanov 20201", "Petrov 40101"}},
                                       {"Empty", {}}};
  JaDsPollOptions opt;
  opt.pollOperator = "1500";
  opt.debug = true;
  common::DeviceRecord gate;
  gate.address = {1, 1, 2, 2};
  dispatch::JaDispatcherSet set;
  ASSERT_EQ(JaDsBuildConfig(tree, nodes, gate, opt, 5, set), 0);
  JaPutConf put(send);
  put.startDispatcher(set);
  ASSERT_EQ(run(put), kJaDone);

  JaGetConf get(send);
  get.startDispatcher(got);
  ASSERT_EQ(run(get), kJaDone);
  EXPECT_EQ(got.header, set.header);
  const JaDsReadBack back = jaDsParseConfig(got, "Operator", 5);
  ASSERT_EQ(back.groups.size(), 3u);
  for (std::size_t g = 0; g < 3; ++g) {
    EXPECT_EQ(back.groups[g].name, tree[g].name);
    EXPECT_EQ(back.groups[g].subscribers, tree[g].subscribers);
  }
  EXPECT_EQ(back.options.pollOperator, "1500");
  EXPECT_TRUE(back.options.debug);
  // autoStart was left unset, so with `debug` coming back true this shows that the two flags do
  // not run into each other on the way.
  EXPECT_FALSE(back.options.autoStart);
}

TEST_F(JaSim, JournalDayReadAndAcknowledged) {
  JaJournalBrowser b(send);
  auto browse = [&] {
    // The loop ends when the browser stops or reaches state 100, where the test picks the next
    // year, month or day.
    for (int i = 0; i < 500 && b.running() && b.state() != 100; ++i) step(b, [&](auto r) { b.handleReply(r); });
  };
  b.start();
  browse();
  ASSERT_EQ(b.years().size(), 1u);
  const std::uint32_t before = b.allDaysNewAlarms();
  EXPECT_EQ(before, 4u);
  b.chooseYear(0);
  browse();
  ASSERT_EQ(b.months().size(), 1u);
  EXPECT_EQ(jaMonthName(b.months()[0][0], b.months()[0][1]), "Декабрь");
  b.chooseMonth(0);
  browse();
  ASSERT_EQ(b.days().size(), 3u);
  b.readDay(1);
  browse();
  ASSERT_TRUE(b.dayComplete());
  // Taken by reference on purpose: the acknowledgement machine changes the new bits in the
  // browser's own records, not in a copy.
  auto& day = b.dayRecords();
  ASSERT_EQ(day.size(), 5u);
  std::uint32_t fresh = 0;
  jaDayRows(day, &fresh);
  EXPECT_EQ(fresh, 3u);

  JaAckMachine ack(send, "linkohost");
  ack.ackDay(day);
  for (int i = 0; i < 500 && ack.running(); ++i) step(ack, [&](auto r) {
    // The total goes down only for a reply the machine accepts. It starts at 4, three alarms of
    // this day are acknowledged, and 1 is left for the other days.
    if (ack.handleReply(r)) b.lowerAllDaysNewAlarms();
  });
  EXPECT_TRUE(ack.progressClosed());
  EXPECT_EQ(ack.acknowledged(), 3u);
  EXPECT_EQ(b.allDaysNewAlarms(), 1u);

  // Read again: the controller keeps the day acknowledged.
  b.afterDayView(true);
  browse();
  ASSERT_TRUE(b.dayComplete());
  // `fresh` still holds 3 from the first view, so the zero expected next also shows that
  // jaDayRows() sets the counter and does not add to it.
  jaDayRows(b.dayRecords(), &fresh);
  EXPECT_EQ(fresh, 0u);
  EXPECT_EQ(b.allDaysNewAlarms(), 1u);
}

TEST_F(JaSim, DtsUnitsReadAndConfigurationWritten) {
  using namespace devices::dts;
  Fnu83mState st;
  setDefaultRecord(st.station);
  resetCopiesFromStation(st);
  Fnu83mLink link(st);
  link.connect();
  // Carries one round of traffic: each message goes to the address of its unit, and after ten
  // ticks the replies are told apart by source address, since both units answer from the same
  // service port.
  auto deliver = [&](const std::vector<Outgoing>& out) {
    for (const auto& o : out) net.send(o.unit == Unit::Station ? kJsStation : kJsRemote, kDtsServicePort, o.bytes);
    net.tick(10);
    for (auto& r : std::exchange(net.received, {})) {
      if (r.srcPort != kDtsServicePort) continue;
      if (r.src == kJsStation) link.handle(Unit::Station, r.payload);
      if (r.src == kJsRemote) link.handle(Unit::Remote, r.payload);
    }
  };
  for (int i = 0; i < 4; ++i) deliver(link.second());
  EXPECT_EQ(link.station().state, kMonitoring);
  EXPECT_EQ(link.remote().state, kMonitoring);
  EXPECT_TRUE(link.dslUp());
  EXPECT_EQ(link.banner(), kBannerWork);
  EXPECT_EQ(st.station[3], 1);
  EXPECT_EQ(st.remote[5], 0x10);
  EXPECT_TRUE(st.agreedCurrent);
  EXPECT_EQ(link.grid().remoteCode, "ФНУ83В-ЧТ8-ЯЮ4-Eth-Т");
  EXPECT_EQ(link.pictures().picture[0], 2);   // the VIP subscriber 3, idle
  EXPECT_EQ(link.pictures().number[0], 3);
  EXPECT_EQ(link.pictures().picture[1], 1);   // subscriber 2 in use
  // Kept before the write as the reference: one confirmed write must raise the configuration word
  // by exactly one in both units.
  const std::uint16_t word = st.station.word();

  link.enterConfigMode();
  st.station[16] = 2;  // a second VIP channel left free: trimmed once the write is confirmed
  // The trimming is done on a copy, so the station's record keeps its 2 in byte 16 until the
  // writes have gone through. Both units are then sent the same bytes.
  Fnu83mConfig toWrite = st.station;
  EXPECT_TRUE(trimFreeVipSlots(toWrite));
  deliver({{Unit::Remote, writeCommand(toWrite)}});
  deliver({{Unit::Station, writeCommand(toWrite)}});
  st.station[16] = toWrite[16];
  EXPECT_EQ(st.station.word(), word + 1);
  EXPECT_EQ(st.remote.word(), word + 1);
  link.leaveConfigMode();
  deliver({{Unit::Station, {0x02}}});
  EXPECT_EQ(st.station[16], 1);
  EXPECT_EQ(st.station.word(), word + 1);
}

namespace {

// The sample network's wiring of the pair: the station, the board of its own block, on the board's bus port
// 131, the remote unit at .2 of that subnet behind the station's port 64.
const char* kJsChainIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 131 fnus
DEVICE fnus ID 0xb HARD 0x1 SOFT 0x0205
  PORT 1 host
  PORT 64 fnur
DEVICE fnur ID 0xb HARD 0x81 SOFT 0x0205
  PORT 1 fnus
)";
// Both addresses share the third byte 236, which is the index used for the route entry in the test
// below.
const net::Ip4 kJsChainStation{1, 1, 236, 1}, kJsChainRemote{1, 1, 236, 2};

}  // namespace

TEST(JaSimDtsBehindStation, BothUnitsAnswerThroughTheStation) {
  using namespace devices::dts;
  simtest::SimProgram net;
  ASSERT_TRUE(net.start(kJsChainIni, [](net::sim::SimConfig& c) {
    // A route entry is two bytes, so the entry for 236 starts at offset 472 and holds port 131,
    // low byte first. Without it the host has no way set to the 1.1.236 subnet.
    common::storeU16Le(&c.devices[0].rt2[236 * 2], 131);
    c.devices[1].nodeAddr = kJsChainStation;
    c.devices[2].nodeAddr = kJsChainRemote;
  }));
  net.helloAndAsk();
  net.tick(5);
  net.received.clear();
  Fnu83mState st;
  setDefaultRecord(st.station);
  resetCopiesFromStation(st);
  Fnu83mLink link(st);
  link.connect();
  for (int i = 0; i < 4; ++i) {
    // The remote unit has no link to the host here, so its requests and replies have to pass
    // through the station; the exchange is otherwise the same as with both units on the host.
    for (const auto& o : link.second())
      net.send(o.unit == Unit::Station ? kJsChainStation : kJsChainRemote, kDtsServicePort, o.bytes);
    net.tick(10);
    for (auto& r : std::exchange(net.received, {})) {
      if (r.srcPort != kDtsServicePort) continue;
      if (r.src == kJsChainStation) link.handle(Unit::Station, r.payload);
      if (r.src == kJsChainRemote) link.handle(Unit::Remote, r.payload);
    }
  }
  EXPECT_EQ(link.station().state, kMonitoring);
  EXPECT_EQ(link.remote().state, kMonitoring);
  // Reading this byte from the remote record shows that the data itself came through the station,
  // beyond the state change alone.
  EXPECT_EQ(st.remote[5], 0x10);
}
