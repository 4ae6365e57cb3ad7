// Telephone-set states, statistics groups, event records and DS commands against the simulated network, and a
// scripted node where a bad reply must be shown.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "dispatch/engine/ds_stats_ops.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;
using net::sim::DsSimNode;

// Gate (0x0314, 3 sets, one port) - node of 0x0301 (4 sets, two ports) - node of version 1 (2 sets).
class DsStatsOps : public ::testing::Test {
 protected:
  DsStatsOps() : engine(peer.ports()) {
    peer.network = std::make_shared<net::sim::DsSimNetwork>();
    DsSimNode gate = dstest::dsSimTestNode("IB2-KB5", 6, 0x0314, 0, {{1, 0x3, "MID", 1}}, 10101, 3);
    gate.gate = true;
    peer.network->add(gate);
    peer.network->add(dstest::dsSimTestNode("MID", 7, 0x0301, 1, {{1, 0x3, "IB2-KB5", 1}, {2, 0x1, "OLD", 1}},
                                            20201, 4));
    peer.network->add(dstest::dsSimTestNode("OLD", 8, 1, 1, {{1, 0x1, "MID", 2}}, 30301, 2));
    engine.dsnet_set_retries(3);
    engine.setGate(peer.gate);
    peer.onSleep = [this](unsigned) {
      const auto p = engine.dsnet_get_progress();
      maxTotal = std::max<unsigned>(maxTotal, p.total);
    };
  }

  void scanAndRead() {
    engine.dsnet_scan();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    ASSERT_EQ(engine.nodes().size(), 3u);
    engine.dsnet_read_phones();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    maxTotal = 0;
  }
  DsSimNode& sim(const char* name) { return *peer.network->find(name); }
  DsNode& node(std::size_t id) { return *dsnet_find_node(engine.nodes(), std::uint16_t(id)); }
  // The payloads of the frames of `command` to node `id` since `from`.
  std::vector<std::vector<std::uint8_t>> asked(std::uint8_t command, std::uint16_t id, std::size_t from = 0) {
    std::vector<std::vector<std::uint8_t>> out;
    for (std::size_t i = from; i < peer.sent.size(); ++i) {
      const auto v = parseDsFrame(peer.sent[i]);
      if (v && v->command == command && v->target == id) out.emplace_back(v->payload.begin(), v->payload.end());
    }
    return out;
  }

  dstest::DsEnginePeer peer;
  DsNet engine;
  unsigned maxTotal = 0;
};

// A reply to a sent frame with the given status and payload.
std::vector<std::uint8_t> dsStatsReplyTo(const std::vector<std::uint8_t>& req, std::uint8_t status,
                                         const std::vector<std::uint8_t>& payload) {
  std::vector<std::uint8_t> r(req.begin(), req.begin() + 32 + req[29]);
  r[28] = status;
  r.insert(r.end(), payload.begin(), payload.end());
  return r;
}

TEST_F(DsStatsOps, GroupsAskedByTheLowestDifferingBitWithTheClearFlag) {
  scanAndRead();
  DsNode& gate = node(1);
  sim("IB2-KB5").traffic = 1000;
  gate.stats_request = 0x0805;
  engine.dsnet_read_stats();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(maxTotal, 3u);  // bit 11 counts, though only two groups are answered
  std::vector<std::vector<std::uint8_t>> firstAsks;
  for (const auto& p : asked(kDsCmdReadStats, 1))
    if (p[2] == 0) firstAsks.push_back(p);
  EXPECT_EQ(firstAsks, (std::vector<std::vector<std::uint8_t>>{{1, 0, 0}, {1, 2, 0}}));
  // Group 0: four items, the last with state 2.
  EXPECT_EQ(gate.ts_item_count, 4);
  EXPECT_EQ(gate.ts_items[3][1], 3);
  EXPECT_EQ(gate.link_counters[0], 2);
  EXPECT_LT(common::loadU32Le(gate.link_counters.data() + 2), 1000u);  // cleared, then counting again
  EXPECT_EQ(gate.stats_request, 0x0800);
  EXPECT_EQ(gate.stats_done, 0x0800);
}

TEST_F(DsStatsOps, EveryGroupLandsAtItsPlace) {
  scanAndRead();
  sim("MID").recordCount = 3;
  const struct {
    std::uint8_t group;
    std::size_t offset;  // in the port item (groups 4..8)
  } rows[] = {{4, 0}, {5, 50}, {6, 8}, {7, 58}, {8, 108}};
  for (const auto& row : rows) {
    SCOPED_TRACE(int(row.group));
    DsNode& mid = node(2);
    mid.port_item_count = 0;
    mid.stats_request = std::uint16_t(1u << row.group);
    engine.dsnet_read_stats();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    EXPECT_EQ(mid.port_items[1][row.offset], row.group);
    EXPECT_EQ(mid.port_items[1][row.offset + 1], 1);
    EXPECT_EQ(mid.port_item_count, row.group == 5 || row.group == 7 ? 2 : 0);
  }
  DsNode& mid = node(2);
  mid.stats_request = 0x020E;  // 1, 2, 3, 9
  node(3).stats_request = 1u << 10;
  sim("OLD").recordCount = 3;
  engine.dsnet_read_stats();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(mid.channel_counters[0], 1);
  EXPECT_EQ(mid.link_counters[0], 2);
  EXPECT_EQ(mid.cache_counters[0], 3);
  EXPECT_EQ(mid.open_times[0], 9);
  EXPECT_EQ(node(3).record_count, 3u);
  EXPECT_EQ(node(3).records[2][1], 2);
}

TEST_F(DsStatsOps, OnlyTheEchoedIndexCountsAndCutItemsAreAskedAgain) {
  scanAndRead();
  DsNode& gate = node(1);
  gate.record.timeout_ms = 50;
  // item 0 comes after a reply echoing index 7 and a cut one; item 1 is the last.
  peer.respond = [this](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    const auto v = parseDsFrame(f);
    const std::uint8_t index = v->payload[2];
    std::vector<std::uint8_t> item(6, 0xA0 + index);
    auto good = std::vector<std::uint8_t>{std::uint8_t(index == 1 ? 2 : 1), 0, index};
    good.insert(good.end(), item.begin(), item.end());
    auto other = good;
    other[2] = 7;
    peer.push(to, dsStatsReplyTo(f, 71, other));
    peer.push(to, dsStatsReplyTo(f, 71, {1, 0, index, 1, 2}));
    peer.push(to, dsStatsReplyTo(f, 71, good));
  };
  gate.stats_request = 1;
  engine.dsnet_read_stats();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(gate.ts_item_count, 2);
  EXPECT_EQ(gate.ts_items[0][0], 0xA0);
  EXPECT_EQ(gate.ts_items[1][5], 0xA1);
  EXPECT_EQ(gate.ts_items[7][0], 0);
  EXPECT_EQ(asked(kDsCmdReadStats, 1).size(), 2u);
}

TEST_F(DsStatsOps, StatesReadFromTheLastSetDownWithTheNewerPart) {
  scanAndRead();
  node(1).state_request = 0x81;  // all sets, the request flag
  node(1).state_index = -1;
  node(2).state_request = 1;
  node(2).state_index = 3;
  node(3).state_request = 0x81;  // the flag of the last node counted goes with every request
  node(3).state_index = 2;        // past its two sets: nothing to read
  engine.dsnet_read_phone_states();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(maxTotal, 4u);
  EXPECT_EQ(asked(kDsCmdReadPhoneStates, 1),
            (std::vector<std::vector<std::uint8_t>>{{2, 1, 3, 1}, {1, 1, 3, 1}, {0, 1, 3, 1}}));
  EXPECT_EQ(asked(kDsCmdReadPhoneStates, 2), (std::vector<std::vector<std::uint8_t>>{{3, 1, 3, 1}}));
  EXPECT_TRUE(asked(kDsCmdReadPhoneStates, 3).empty());
  const DsNode& gate = node(1);
  ASSERT_EQ(gate.state_records.size(), 3u * kDsStateRecordSize);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(gate.state_records[i * 51], i);
    EXPECT_EQ(gate.state_records[i * 51 + 31], 0xE5);  // the part from 0x0305
  }
  const DsNode& mid = node(2);
  ASSERT_EQ(mid.state_records.size(), 4u * kDsStateRecordSize);
  EXPECT_EQ(mid.state_records[3 * 51], 3);
  EXPECT_EQ(mid.state_records[3 * 51 + 31], 0);  // an older node: zero
  EXPECT_EQ(node(3).state_records.size(), 2u * kDsStateRecordSize);
}

TEST_F(DsStatsOps, StateStatus244CountsOneUnit) {
  scanAndRead();
  sim("MID").status = 244;
  node(2).state_request = 1;
  node(2).state_index = -1;  // four sets, each answered 244
  engine.dsnet_read_phone_states();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(asked(kDsCmdReadPhoneStates, 2).size(), 4u);
  EXPECT_EQ(engine.dsnet_get_progress().done, 4);
  EXPECT_EQ(node(2).state_records[0], 0);
}

TEST_F(DsStatsOps, EventRecordsOfBothModesHeldToTheLimit) {
  scanAndRead();
  sim("IB2-KB5").recordCount = 300;
  sim("MID").eventCount = 20;
  engine.dsnet_set_event_limit(50);
  node(1).event_kind = 1;  // the 24-byte records
  node(2).event_kind = 2;  // records of the node's size
  engine.dsnet_read_events();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  const DsNode& gate = node(1);
  EXPECT_EQ(gate.record_count, 50u);
  EXPECT_EQ(common::loadU16Le(gate.records[49].data()), 50);
  EXPECT_EQ(gate.records[49][23], 0xC5);
  const auto gateAsks = asked(kDsCmdReadEvents, 1);
  ASSERT_EQ(gateAsks.size(), 8u);  // the count, then 7 pieces of up to 8
  EXPECT_EQ(common::loadU16Le(gateAsks[0].data() + 1), 0);
  EXPECT_EQ(common::loadU16Le(gateAsks[1].data() + 1), 2);
  EXPECT_EQ(common::loadU16Le(gateAsks[2].data() + 3), 8);  // the cursor of the reply before
  const DsNode& mid = node(2);
  EXPECT_EQ(mid.event_count, 20u);
  EXPECT_EQ(mid.event_size, 16);
  EXPECT_EQ(common::loadU16Le(mid.events.data() + 19 * 16), 20);
  EXPECT_EQ(mid.event_kind, 0);
  EXPECT_EQ(engine.dsnet_get_progress().total, 0);
}

TEST_F(DsStatsOps, EventRepliesAnnouncingMoreThanRoomOrCarriedAreHeld) {
  scanAndRead();
  DsNode& gate = node(1);
  // three records announced; then replies announce 100 records of 40 bytes and carry 5.
  peer.respond = [this](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    const auto v = parseDsFrame(f);
    std::vector<std::uint8_t> pl{0, 3, 0, 0, 0, 0, 40};
    if (common::loadU16Le(v->payload.data() + 1) != 0) {
      pl[1] = 100;
      for (int i = 0; i < 5; ++i) pl.insert(pl.end(), 40, std::uint8_t(0x10 + i));
    }
    peer.push(to, dsStatsReplyTo(f, 75, pl));
  };
  gate.event_kind = 3;
  engine.dsnet_read_events();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(gate.event_count, 3u);
  EXPECT_EQ(gate.event_size, 40);
  EXPECT_EQ(gate.events.size(), 3u * 40);
  EXPECT_EQ(gate.events[2 * 40], 0x12);
  // A cut head is no reply: asked again, then no answer.
  gate.event_kind = 1;
  peer.respond = [this](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    peer.push(to, dsStatsReplyTo(f, 75, {0, 3, 0}));
  };
  engine.dsnet_read_events();
  EXPECT_EQ(engine.dsnet_result(), kDsNoAnswer);
}

TEST_F(DsStatsOps, CommandsSentOncePerNodeSilentNodeKeepsItsCommand) {
  scanAndRead();
  sim("MID").silent = true;
  sim("OLD").status = 244;
  for (std::size_t id = 1; id <= 3; ++id) node(id).pending_command = std::vector<std::uint8_t>{1, std::uint8_t(id)};
  engine.dsnet_send_commands();
  ASSERT_EQ(engine.dsnet_result(), kDsOk);
  EXPECT_EQ(sim("IB2-KB5").commands, (std::vector<std::vector<std::uint8_t>>{{1, 1}}));
  EXPECT_FALSE(node(1).pending_command);
  ASSERT_TRUE(node(2).pending_command);
  EXPECT_FALSE(node(3).pending_command);  // 244 counts as done
  EXPECT_EQ(asked(kDsCmdCommand, 2).size(), 3u);
  // An error status ends the walk and frees every command.
  sim("MID").silent = false;
  sim("MID").status = 242;
  node(3).pending_command = std::vector<std::uint8_t>{9};
  engine.dsnet_send_commands();
  EXPECT_EQ(engine.dsnet_result(), kDsStatus242);
  for (std::size_t id = 1; id <= 3; ++id) EXPECT_FALSE(node(id).pending_command);
  EXPECT_TRUE(asked(kDsCmdCommand, 3).size() == 1u);  // the first walk only
}

}  // namespace
