// The checks before a table write, and the write sequence (sets, routes, call queues, parameters) over the
// simulated sample network.
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <unistd.h>

#include "dispatch/engine/ds_routes.h"
#include "dispatch/windows/ds_routing_checks.h"
#include "support/ds_engine_peer.h"

namespace {

using namespace dispatch::engine;
using namespace dispatch::windows;

class DsRoutingChecks : public ::testing::Test {
 protected:
  DsRoutingChecks() : engine(peer.ports()) {
    peer.network = dstest::dsSimSampleNetwork();
    engine.dsnet_set_retries(3);
    engine.setGate(peer.gate);
    dsGlobals().use_knet_tout = 1;
    dir = (std::filesystem::temp_directory_path() / ("ds_checks_" + std::to_string(::getpid()))).string();
    std::filesystem::create_directories(dir);
    files = dsSettingsFilesIn(dir);
    engine.setSettingsFiles(files);
  }
  ~DsRoutingChecks() override { std::filesystem::remove_all(dir); }
  void scan() {
    engine.dsnet_scan();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    engine.dsnet_read_phones();
    ASSERT_EQ(engine.dsnet_result(), kDsOk);
    ASSERT_EQ(engine.nodes().size(), 4u);
  }
  // Steps 4 to 9 of the write; the number of nodes whose route table was marked.
  std::size_t writeAll(bool smart) {
    DsSettings s;
    DsSettingsCreate(s, files, {});
    DsSettingsLoadMultiCalls(s, files);
    EXPECT_EQ(dsnet_build_routes(engine.nodes(), s), kDsOk);
    const std::size_t marked = dsRoutingMarkRoutes(engine.nodes(), smart);
    engine.dsnet_write_phones();
    EXPECT_EQ(engine.dsnet_result(), kDsOk);
    engine.dsnet_write_routes();
    EXPECT_EQ(engine.dsnet_result(), kDsOk);
    dsRoutingMarkParams(engine.nodes(), true);
    engine.dsnet_write_queues();
    EXPECT_EQ(engine.dsnet_result(), kDsOk);
    dsRoutingMarkParams(engine.nodes(), false);
    engine.dsnet_write_params();
    EXPECT_EQ(engine.dsnet_result(), kDsOk);
    return marked;
  }

  dstest::DsEnginePeer peer;
  DsNet engine;
  std::string dir;
  DsSettingsFiles files;
};

TEST_F(DsRoutingChecks, SampleWriteLeaves23EntriesAndASecondWriteSkipsUnchangedTables) {
  scan();
  EXPECT_FALSE(dsRoutingDuplicateNumber(engine.nodes()));
  EXPECT_TRUE(dsRoutingMaskQuestions(engine.nodes()).empty());
  EXPECT_EQ(writeAll(true), 4u);
  for (const char* name : {"IB2-KB5", "IB2-YQ326", "IB3-QY516", "IB4-YQ324"}) {
    EXPECT_EQ(peer.network->find(name)->routes.size(), 23u) << name;
    EXPECT_EQ(peer.network->find(name)->routeWrites, 1u) << name;
  }
  EXPECT_EQ(peer.network->find("IB2-KB5")->queueImage.size(), 10u);  // no queues: the header alone
  EXPECT_EQ(peer.network->find("IB2-YQ326")->params.size(), 14u);
  // After a rescan the newer nodes report the checksum of what they hold; the version-1 node keeps 10 bytes
  // of each entry and is written again.
  scan();
  EXPECT_EQ(writeAll(true), 1u);
  EXPECT_EQ(peer.network->find("IB2-KB5")->routeWrites, 1u);
  EXPECT_EQ(peer.network->find("IB4-YQ324")->routeWrites, 2u);
  // Without smart loading every node that is not missing is written.
  engine.nodes()[1]->display_flags = kDsNodeMissingFlag;
  EXPECT_EQ(dsRoutingMarkRoutes(engine.nodes(), false), 3u);
  EXPECT_EQ(engine.nodes()[1]->write_routes, 0);
}

TEST_F(DsRoutingChecks, DuplicateNumbersAndChannelMasks) {
  scan();
  DsNode& yq = *engine.nodes()[1];
  yq.phones[3] = engine.nodes()[3]->phones[1];  // 40102 twice
  EXPECT_EQ(dsRoutingDuplicateNumber(engine.nodes()), "Номер \"40102\" используется для нескольких ТА!");
  yq.phones[3] = yq.phones[2];
  EXPECT_EQ(dsRoutingDuplicateNumber(engine.nodes()), "Номер \"20203\" используется для нескольких ТА!");
  yq.phones[3] = engine.nodes()[0]->phones[0];
  yq.phones[3].bytes[5] = 0x99;  // outside the five digits
  EXPECT_TRUE(dsRoutingDuplicateNumber(engine.nodes()));

  // The loop between the nodes 2 and 3 reserves channel 0 on one end and channels 0, 3 and 31 on the other.
  DsNode& qy = *engine.nodes()[2];
  for (std::size_t i = 0; i < qy.portCount(); ++i)
    if (qy.ports[i].port == 2) qy.ports[i].mask = 0x80000009;
  const auto q = dsRoutingMaskQuestions(engine.nodes());
  ASSERT_EQ(q.size(), 1u);
  EXPECT_NE(q[0].find("]: 0\n            и \n    "), std::string::npos) << q[0];
  EXPECT_NE(q[0].find("]: 0,3,31\n\n Продолжить?"), std::string::npos) << q[0];
  EXPECT_EQ(q[0].rfind("Зарезервированные для диспетчерской связи КИ не совпадают в блоках:\n\n    ", 0), 0u);
}

// The number table's sort gives the selection-exchange sort's order (each row i against each row below it,
// exchanged when greater), equal texts and rows without the column included, over tables of every size.
TEST(DsRoutingTexts, SortGivesTheExchangeOrder) {
  auto exchange = [](std::vector<std::vector<std::string>> rows, std::size_t column) {
    for (std::size_t i = 0; i + 1 < rows.size(); ++i)
      for (std::size_t j = i + 1; j < rows.size(); ++j)
        if (column < rows[i].size() && column < rows[j].size() && rows[i][column] > rows[j][column])
          std::swap(rows[i], rows[j]);
    return rows;
  };
  std::mt19937 random(7);
  for (std::size_t n = 0; n < 300; n += 1 + n / 4) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t r = 0; r < n; ++r) {
      if (random() % 17 == 0) {
        rows.push_back({std::to_string(r)});  // no second column
        continue;
      }
      std::string text(1 + random() % 2, 'a');
      for (char& c : text) c = char('a' + random() % 4);
      rows.push_back({std::to_string(r), text});
    }
    auto sorted = rows;
    dsRoutingSortRows(sorted, 1);
    EXPECT_EQ(sorted, exchange(rows, 1)) << n << " rows";
  }
}

TEST(DsRoutingTexts, PhoneTextAndSort) {
  DsPhoneRecord r;
  phone_number_t n;
  ds_number_to_bcd("30303", n, 5);
  r.setNumber(n);
  r.bytes[0] = 133;
  r.bytes[1] = 4;
  r.bytes[2] = 1;
  r.bytes[11] = 2;
  r.bytes[12] = 0x85;
  EXPECT_EQ(DsRoutingPhoneText(r), "30303   (ко: 5.4 - 3 [138] )");
  r.bytes[2] = 0;
  r.bytes[24] = 7;
  EXPECT_EQ(DsRoutingPhoneText(r), "30303   (e1: 133.4 - 3 [138] ) - гв:,7");
  r.bytes[23] = 12;
  EXPECT_EQ(DsRoutingPhoneText(r), "30303   (e1: 133.4 - 3 [138] ) - гв:12,7");

  std::vector<std::vector<std::string>> rows = {{"30301", "b"}, {"10101", "c"}, {"20201", "a"}};
  dsRoutingSortRows(rows, 0);
  EXPECT_EQ(rows[0][1], "c");
  dsRoutingSortRows(rows, 1);
  EXPECT_EQ(rows[0][0], "20201");
  // Equal texts end where the exchanges leave them: b1 is carried past b3 to the a4 below it.
  rows = {{"b", "1"}, {"a", "2"}, {"b", "3"}, {"a", "4"}};
  dsRoutingSortRows(rows, 0);
  std::string order;
  for (const auto& r : rows) order += r[0] + r[1];
  EXPECT_EQ(order, "a2a4b3b1");
  EXPECT_EQ(dsRoutingMaskList(0), "");

  // An edit while another set waits to be written marks the whole table.
  DsNode node;
  const struct { std::uint8_t before; int index; std::uint8_t after; } marks[] = {
      {0, 4, 5}, {5, 4, 5}, {3, 4, 255}, {255, 0, 255}};
  for (const auto& m : marks) {
    node.phones_to_write = m.before;
    dsRoutingMarkPhoneEdited(node, m.index);
    EXPECT_EQ(node.phones_to_write, m.after) << int(m.before);
  }
}

}  // namespace
