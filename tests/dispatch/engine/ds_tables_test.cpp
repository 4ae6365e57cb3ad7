// Route tables, node tables, parameters, call queues and the trace block against the simulated network (and a
// scripted node where a fault must be shown).
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "dispatch/engine/ds_params.h"
#include "dispatch/engine/ds_routes.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;
using net::sim::DsSimNode;
using net::sim::DsSimPort;

// Checks what the engine sends to simulated nodes and reads back: route tables, tables by kind,
// parameters, queue images and trace blocks. The fixture joins one DsNet to a DsEnginePeer, whose
// replies come from the network or from a scripted respond function. Each fixture test calls
// scanAndRead first, because requests go to the nodes a scan puts in engine.nodes(). It then marks
// nodes, runs a dsnet_ call, and compares the result, the engine's node, the simulated node or the
// captured frames. Parameters and queues reach the engine through settings files, so they must be
// saved before a write call. The two plain TESTs check encoders without a network.
DsSimNode dsTablesNode(const char* name, std::uint8_t last, std::uint16_t version, std::vector<DsSimPort> ports,
                       int firstPhone, int phones) {
  return dstest::dsSimTestNode(name, last, version, 1, std::move(ports), firstPhone, phones);
}

// Gate (0x0314, 3 sets) - node of 0x0301 (4 sets) - node of version 1 (2 sets).
class DsTables : public ::testing::Test {
 protected:
  DsTables() : engine(peer.ports()) {
    peer.network = std::make_shared<net::sim::DsSimNetwork>();
    DsSimNode gate = dsTablesNode("IB2-KB5", 6, 0x0314, {{1, 0x3, "MID", 1}}, 10101, 3);
    gate.gate = true;
    gate.arrival = 0;
    peer.network->add(gate);
    peer.network->add(dsTablesNode("MID", 7, 0x0301, {{1, 0x3, "IB2-KB5", 1}, {2, 0x1, "OLD", 1}}, 20201, 4));
    peer.network->add(dsTablesNode("OLD", 8, 1, {{1, 0x1, "MID", 2}}, 30301, 2));
    engine.dsnet_set_retries(3);
    engine.setGate(peer.gate);
    dsGlobals().use_knet_tout = 1;
    // The process id keeps test processes running side by side out of each other's files. Within
    // one process gtest builds a new fixture for each test, and the destructor removes the
    // directory, so saved settings do not pass from one test to the next.
    dir = (std::filesystem::temp_directory_path() / ("ds_tables_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    files = dsSettingsFilesIn(dir);
    engine.setSettingsFiles(files);
  }
  ~DsTables() override { std::filesystem::remove_all(dir); }

  // The sets are read as well as scanned because dsnet_build_routes makes an entry for each of
  // them. A failed ASSERT leaves only this function; the calling test goes on with the nodes there
  // are.
  void scanAndRead() {
    engine.dsnet_scan();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    ASSERT_EQ(engine.nodes().size(), 3u);
    engine.dsnet_read_phones();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
  }
  // Gives the live simulated node, so a change made through it acts on the next request. The name
  // must be in the network, as the pointer found is dereferenced unchecked.
  DsSimNode& sim(const char* name) { return *peer.network->find(name); }
  // The command-4 and command-5 frames sent since `from`: {command, first index, count, payload size}.
  std::vector<std::array<int, 4>> routeFrames(std::size_t from = 0) {
    std::vector<std::array<int, 4>> out;
    for (std::size_t i = from; i < peer.sent.size(); ++i) {
      const auto v = parseDsFrame(peer.sent[i]);
      if (!v || (v->command != 4 && v->command != 5)) continue;
      const auto& p = v->payload;
      // A data frame holds its first index at byte 0 and its count at byte 2. A commit holds its
      // count at byte 1 and has no index, so 0 fills that place: a commit of 19 entries gives {5,
      // 0, 19, 3}.
      if (v->command == 4) out.push_back({4, common::loadU16Le(p.data()), common::loadU16Le(p.data() + 2), int(p.size())});
      else out.push_back({5, 0, common::loadU16Le(p.data() + 1), int(p.size())});
    }
    return out;
  }

  // Must stay declared before engine: members are built in this order, and the constructor of
  // engine takes peer.ports().
  dstest::DsEnginePeer peer;
  DsNet engine;
  std::string dir;
  DsSettingsFiles files;
};

TEST_F(DsTables, BuiltTablesGoOutInFramesOfFiveAndTheNodesKeepThem) {
  scanAndRead();
  DsSettings s;
  DsSettingsDefaults(s);
  ASSERT_EQ(dsnet_build_routes(engine.nodes(), s), kDsOk);
  // Every node: 9 sets, 3 nodes, 7 codes.
  for (const auto& n : engine.nodes()) {
    EXPECT_EQ(n->routes.size(), 19u);
    n->write_routes = 1;
  }
  // The three lengths cover three cases: 12 entries end in a frame that is not full, the middle
  // node keeps its 19, and an empty list has no data frame at all.
  engine.nodes()[0]->routes.resize(12);
  engine.nodes()[2]->routes.clear();
  engine.dsnet_write_routes();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  // The gate's frames have a head of 5 bytes and 14 bytes an entry, so 12 entries go as 75, 75 and
  // 33 bytes. The two older nodes get a head of 4 and 10 bytes an entry, so 19 entries go as 54,
  // 54, 54 and 44.
  const std::vector<std::array<int, 4>> want = {
      {4, 0, 5, 5 + 70}, {4, 5, 5, 75}, {4, 10, 2, 5 + 28}, {5, 0, 12, 3},         // the gate
      {4, 0, 5, 4 + 50}, {4, 5, 5, 54}, {4, 10, 5, 54}, {4, 15, 4, 4 + 40}, {5, 0, 19, 3},  // below 0x0302
      {5, 0, 0, 3}};  // an empty list: the commit alone
  EXPECT_EQ(routeFrames(), want);
  for (const auto& n : engine.nodes()) {
    EXPECT_EQ(n->write_routes, 0);
    // After an accepted commit the engine's own node holds the checksum of the table just written,
    // without waiting for another scan.
    EXPECT_EQ(n->tablesCrc(), dsnet_route_crc(*n));
  }
  EXPECT_EQ(sim("IB2-KB5").routes.size(), 12u);
  EXPECT_EQ(sim("IB2-KB5").routes[11], engine.nodes()[0]->routes[11]);
  EXPECT_EQ(sim("IB2-KB5").tablesCrc, engine.nodes()[0]->tablesCrc());
  EXPECT_EQ(sim("MID").routes.size(), 19u);
  // A rescan reports the checksum of the table held.
  engine.dsnet_scan();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(engine.nodes()[0]->tablesCrc(), sim("IB2-KB5").tablesCrc);
}

TEST_F(DsTables, FailedFramesAndCommitsKeepTheMarkAndTheChecksum) {
  scanAndRead();
  DsSettings s;
  DsSettingsDefaults(s);
  ASSERT_EQ(dsnet_build_routes(engine.nodes(), s), kDsOk);
  DsNode& gate = *engine.nodes()[0];
  const std::uint16_t crcBefore = gate.tablesCrc();
  // firstFrames shows which failures are tried again. A silent node with two tries gets the first
  // frame twice; a node that refuses with a status gets it once, although three tries are allowed.
  struct Case {
    const char* what;
    std::uint8_t retries;
    std::function<void(DsSimNode&)> fault;
    std::uint16_t result;
    std::size_t firstFrames;  // frames with first index 0
  } cases[] = {
      {"silent", 2, [](DsSimNode& n) { n.silent = true; }, kDsNoAnswer, 2},
      {"frame refused", 3, [](DsSimNode& n) { n.refuseFrame = n.routeFrames + 2; }, kDsStatus242, 1},
      {"commit refused", 3, [](DsSimNode& n) { n.status = 243; }, kDsStatus243, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Copied before the fault is set, so putting it back also undoes whatever the failed write
    // left in the simulated node. The engine's node is not restored, since its mark and checksum
    // are what the case checks.
    DsSimNode saved = sim("IB2-KB5");
    c.fault(sim("IB2-KB5"));
    engine.dsnet_set_retries(c.retries);
    gate.write_routes = 1;
    const std::size_t from = peer.sent.size();
    engine.dsnet_write_routes();
    EXPECT_EQ(engine.dsnet_result(), c.result);
    EXPECT_EQ(gate.write_routes, 1);
    EXPECT_EQ(gate.tablesCrc(), crcBefore);
    std::size_t firsts = 0;
    // Adds a bool, so the sum counts how often the table was begun: frames of command 4 whose
    // first index is 0.
    for (const auto& f : routeFrames(from)) firsts += f[0] == 4 && f[1] == 0;
    if (c.result != kDsStatus243) EXPECT_EQ(firsts, c.firstFrames);
    sim("IB2-KB5") = saved;
    sim("IB2-KB5").refuseFrame = 0;
  }
  // A repeat sends the table again from the start.
  engine.dsnet_set_retries(3);
  // Nothing sets write_routes again here. The mark kept by the failed cases is what makes this
  // call write the gate's table.
  engine.dsnet_write_routes();
  EXPECT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(gate.write_routes, 0);
  EXPECT_EQ(sim("IB2-KB5").routes, gate.routes);
}

TEST_F(DsTables, TableReadsAskForFourAtATimeAndHoldRecordsTo200) {
  scanAndRead();
  auto& simGate = sim("IB2-KB5");
  // The last byte differs in each entry, so a piece stored at the wrong index or read twice would
  // show in the comparison.
  for (int i = 0; i < 9; ++i) simGate.routes.push_back({std::uint8_t(0x30), 0, 0, 0, 0, std::uint8_t(i)});
  sim("MID").recordCount = 250;
  engine.nodes()[0]->table_request = kDsTableRoutes;
  engine.nodes()[1]->table_request = 2;    // call history
  engine.nodes()[2]->table_request = 3;    // a kind the node lacks: 244
  const std::size_t from = peer.sent.size();
  engine.dsnet_read_tables();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(engine.nodes()[0]->routes, simGate.routes);
  EXPECT_EQ(engine.nodes()[0]->route_entries_read, 9u);
  std::vector<std::array<int, 3>> gateAsks;
  for (std::size_t i = from; i < peer.sent.size(); ++i) {
    const auto v = parseDsFrame(peer.sent[i]);
    if (v && v->command == 56 && v->target == engine.nodes()[0]->id())
      gateAsks.push_back({common::loadU16Le(v->payload.data()), common::loadU16Le(v->payload.data() + 2),
                          int(v->payload.size())});
  }
  // The first ask wants no entries and learns the total. The rest follow in pieces of four at
  // most: 9 is 4 + 4 + 1, so the last ask starts at 8 and wants one.
  EXPECT_EQ(gateAsks, (std::vector<std::array<int, 3>>{{0, 0, 6}, {0, 4, 6}, {4, 4, 6}, {8, 1, 6}}));
  const DsNode& mid = *engine.nodes()[1];
  // The node offers 250 records and 200 are kept. They count from 1, so the one at index 199
  // begins with 200.
  EXPECT_EQ(mid.record_count, 200u);
  EXPECT_EQ(mid.records[199][0], 200);  // 18-byte records of an older node, zero-padded
  EXPECT_EQ(mid.records[199][17], 0xC5);
  EXPECT_EQ(mid.records[199][23], 0);
  // Status 244 does not fail the walk: the result stays kDsOk, the node's lists stay empty and its
  // request is cleared like the others.
  EXPECT_EQ(engine.nodes()[2]->record_count, 0u);
  EXPECT_TRUE(engine.nodes()[2]->routes.empty());
  EXPECT_EQ(engine.nodes()[2]->table_request, 0);
}

TEST(DsParamPayloads, SizesByVersionAndKeyWordsBigEndian) {
  DsSettings s;
  DsSettingsDefaults(s);
  // The first two words are stored low byte first, 0x1234 and 0x5678, and must leave as 12 34 56
  // 78. Bytes that all differ make a missed swap visible.
  s.trace = {0x34, 0x12, 0x78, 0x56, 1, 2, 3, 4, 5, 6};
  s.keep_carrier_s = 0x0102;
  s.options[10] = 0xEE;
  const struct { std::uint16_t version; std::size_t size; } cases[] = {
      {1, 48}, {0x0306, 48}, {0x0307, 4}, {0x030E, 4}, {0x030F, 14}, {0x0310, 14}, {0x0313, 18}, {0x0314, 29}};
  for (const auto& c : cases) {
    const auto p = dsParamsPayload(s, c.version);
    ASSERT_EQ(p.size(), c.size) << std::hex << c.version;
    EXPECT_EQ(p[0], s.num_digits);
    if (c.size == 48) EXPECT_TRUE(std::all_of(p.begin() + 4, p.end(), [](std::uint8_t b) { return b == 0; }));
    // The size alone does not tell the newer layouts: the 48-byte one is the longest but belongs
    // to the oldest versions and is zero after its first four bytes. That is why the checks from
    // here on leave 48 out.
    if (c.size >= 14 && c.size != 48) EXPECT_EQ((std::vector<std::uint8_t>(p.begin() + 4, p.begin() + 8)), (std::vector<std::uint8_t>{0x12, 0x34, 0x56, 0x78}));
    if (c.size >= 18 && c.size != 48) EXPECT_EQ(p[15], 0x01);
    // Eleven option bytes follow the first 18, so options[10] is the last byte, at 18 + 10 = 28.
    if (c.size == 29) EXPECT_EQ(p[28], 0xEE);
  }
  // The prefix goes out only while the control codes are on; off (the defaults, or a ds.cfg with the codes
  // off and a prefix kept) the nodes get 255.
  const struct { std::uint8_t enabled, prefix, sent; } prefixes[] = {{0, 7, 0xFF}, {1, 7, 7}, {0, 3, 0xFF}, {1, 9, 9}};
  for (const auto& c : prefixes) {
    s.codes_enabled = c.enabled;
    s.code_prefix = c.prefix;
    // The prefix sits at byte 1 in both the 48-byte and the 29-byte layout, so the oldest and the
    // newest are tried.
    for (std::uint16_t version : {std::uint16_t(1), std::uint16_t(0x0314)})
      EXPECT_EQ(dsParamsPayload(s, version)[1], c.sent) << int(c.enabled) << " " << int(c.prefix) << " " << version;
  }
}

TEST_F(DsTables, ParametersWrittenToMarkedNodesReadBackByVersion) {
  scanAndRead();
  DsSettings s;
  DsSettingsDefaults(s);
  s.num_digits = 6;
  s.codes_enabled = 1;
  s.code_prefix = 7;
  s.code_len = 3;
  s.keep_carrier_s = 300;
  s.options[0] = 1;
  // dsnet_write_params takes no settings argument; it gets them through the files named to
  // setSettingsFiles. The trace is saved by a call of its own, so it may be changed after this
  // one.
  DsSettingsSave(s, files);
  s.trace = {0x34, 0x12, 0, 1, 2, 3, 4, 5, 6, 7};
  DsSettingsSaveTrace(s, files);
  for (const auto& n : engine.nodes()) n->write_params = 1;
  engine.dsnet_write_params();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(sim("IB2-KB5").params.size(), 29u);
  EXPECT_EQ(sim("MID").params.size(), 48u);
  EXPECT_EQ(sim("OLD").params.size(), 48u);
  for (const auto& n : engine.nodes()) EXPECT_EQ(n->write_params, 0);

  engine.dsnet_read_params(*engine.nodes()[0]);
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  const auto& b = engine.dsnet_param_block();
  EXPECT_EQ(b[0], 6);
  EXPECT_EQ(b[1], 7);
  EXPECT_EQ(b[2], 3);
  // The trace word went out high byte first and is back in the settings' order, low byte first.
  // The value 300 below needs both its bytes, so a lost high byte would show too.
  EXPECT_EQ(common::loadU16Le(b.data() + 89), 0x1234);
  EXPECT_EQ(common::loadU16Le(b.data() + 100), 300);
  EXPECT_EQ(b[103], 1);
  engine.dsnet_read_params(*engine.nodes()[1]);
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(engine.dsnet_param_block()[0], 6);
  EXPECT_EQ(engine.dsnet_param_block()[1], 0xFF);  // older nodes: no service-code prefix
  // After the gate's read this byte was 0x34. Zero shows that the block is filled anew for a node
  // whose layout carries no trace.
  EXPECT_EQ(engine.dsnet_param_block()[89], 0);
}

TEST(DsQueueImage, AgentsPiecesAndCountsAgainstTheImage) {
  // With five digits to a number, "abc" is dropped for its letters and "1234567" for its length,
  // which leaves two of the four items.
  const auto agents = dsQueueAgentNumbers("101,2,abc,1234567", 5);
  ASSERT_EQ(agents.size(), 2u);
  EXPECT_EQ(ds_bcd_digits_text(agents[0], 3), "101");
  EXPECT_EQ(ds_bcd_digits_text(agents[1], 1), "2");
  EXPECT_EQ(dsQueueAgentNumbers("\"11 22\" 33", 5).size(), 1u);  // a quoted item with a blank is not a number

  ds_queue_config_t q;
  ds_number_to_bcd("55501", q.number, 5);
  q.strategy = 2;
  q.max_wait_s = 0x0102;
  q.agents = "11111,22222,33333,44,5";
  const auto image = dsQueueImageEncode({q}, 5);
  ASSERT_EQ(image.size(), 96u);
  EXPECT_EQ(common::loadU16Be(image.data() + 30 + 10), 5);  // agent count
  std::vector<std::uint8_t> zeroed = image;
  // The checksum covers the whole image with its own two bytes taken as zero, so they are cleared
  // in a copy before it is computed.
  zeroed[6] = zeroed[7] = 0;
  EXPECT_EQ(common::loadU16Be(image.data() + 6), common::Crc16Update(0xFFFF, zeroed.data(), zeroed.size()));
  // The 96 bytes make exactly two pieces, each a head of 8 and 48 bytes of image, 56 in all. In
  // the head, byte 1 is 1 on the last piece, byte 3 is the length and byte 7 the low byte of the
  // offset.
  const auto p0 = dsQueuePiece(image, 0), p1 = dsQueuePiece(image, 48);
  EXPECT_EQ((std::vector<int>{p0[1], p0[3], int(p0.size())}), (std::vector<int>{0, 48, 56}));
  EXPECT_EQ((std::vector<int>{p1[1], p1[3], p1[7], int(p1.size())}), (std::vector<int>{1, 48, 48, 56}));
  const auto back = dsQueueImageDecode(image);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->size(), 1u);
  EXPECT_EQ((*back)[0], q);
  // Counts running past the image.
  for (std::size_t at : {std::size_t(9), std::size_t(10 + 31), std::size_t(10 + 33)}) {
    auto bad = image;
    // At 41, for example, the low byte of the agent count goes from 5 to 6 while the image keeps
    // its length.
    bad[at] = std::uint8_t(bad[at] + 1);
    EXPECT_FALSE(dsQueueImageDecode(bad)) << at;
  }
  // Nine bytes are one short of the 10-byte head that stands before the first queue.
  EXPECT_FALSE(dsQueueImageDecode(std::span(image.data(), 9)));
}

TEST_F(DsTables, QueuesWrittenInPiecesAndReadBack) {
  scanAndRead();
  DsSettings s;
  DsSettingsDefaults(s);
  ds_queue_config_t q;
  ds_number_to_bcd("55501", q.number, 5);
  // Only 101 and 2 of this text are usable numbers, yet the queues read back must equal the saved
  // ones. The image therefore has to carry the text itself besides the numbers.
  q.agents = "101,2,abc,1234567";
  q.agent_tout_s = 30;
  s.queues = {q, q};
  s.queues[1].strategy = 3;
  DsSettingsSave(s, files);
  // Queues share the write_params mark with the parameters. Only the gate is marked here, as the
  // middle node would answer 241.
  engine.nodes()[0]->write_params = 1;
  engine.dsnet_write_queues();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(sim("IB2-KB5").queueImage, dsQueueImageEncode(s.queues, 5));
  engine.dsnet_read_queues(*engine.nodes()[0]);
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(engine.dsnet_queue_configs(), s.queues);
  // A node without the command answers 241.
  engine.nodes()[1]->write_params = 1;
  engine.dsnet_write_queues();
  EXPECT_EQ(engine.dsnet_result(), kDsStatus241);
}

TEST_F(DsTables, EndlessOrOversizedQueueReadsEnd) {
  scanAndRead();
  engine.setGate(peer.gate);
  // maxFrames bounds the asks. An empty piece ends the read at once, and so does one of 49 bytes
  // even with the last-piece flag set. Full pieces pass 65535 bytes with the 1366th (1366 * 48 =
  // 65568), and 65535 / 48 + 2 = 1367 allows one more.
  struct Case { const char* what; std::uint8_t n; std::uint8_t flags; std::size_t maxFrames; } cases[] = {
      {"empty pieces that never end", 0, 0, 1},
      {"an image past 65535 bytes", 48, 0, 65535 / 48 + 2},
      {"a piece longer than 48", 49, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    peer.sent.clear();
    // The reply repeats the request's 32 bytes and the f[29] bytes after them, puts 96 in the
    // status byte and adds one piece. It holds c by reference, so it serves only the current pass
    // of the loop.
    peer.respond = [&](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
      std::vector<std::uint8_t> r(f.begin(), f.begin() + 32 + f[29]);
      r[28] = 96;
      std::vector<std::uint8_t> pl(8 + c.n, 0x11);
      pl[1] = c.flags;
      pl[3] = c.n;
      r.insert(r.end(), pl.begin(), pl.end());
      peer.push(to, r);
    };
    engine.dsnet_read_queues(*engine.nodes()[0]);
    EXPECT_EQ(engine.dsnet_result(), kDsUnexpectedStatus);
    EXPECT_LE(peer.sent.size(), c.maxFrames);
    // Pieces taken before the failure must not come out as a partial list.
    EXPECT_TRUE(engine.dsnet_queue_configs().empty());
  }
}

TEST_F(DsTables, TraceBlockFromVersion030E) {
  scanAndRead();
  // Raised after the scan and on the simulated side alone, which is enough for the node to accept
  // the command.
  sim("MID").version = 0x030E;
  engine.nodes()[1]->trace_flag = 1;
  engine.nodes()[1]->trace_block = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  engine.dsnet_trace_block(true);
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(sim("MID").trace, engine.nodes()[1]->trace_block);
  EXPECT_EQ(engine.nodes()[1]->trace_flag, 0);
  // Cleared first, so that the 10 found below can only have come from the node's reply.
  engine.nodes()[1]->trace_block = {};
  engine.nodes()[1]->trace_flag = 1;
  engine.dsnet_trace_block(false);
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(engine.nodes()[1]->trace_block[9], 10);
  engine.nodes()[2]->trace_flag = 1;  // version 1 lacks the command
  engine.dsnet_trace_block(false);
  EXPECT_EQ(engine.dsnet_result(), kDsStatus241);
}

}  // namespace
