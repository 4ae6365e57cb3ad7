/*
 * Checks the byte image of a dispatcher configuration in both directions: JaDsBuildConfig turns a
 * tree of groups, the DS nodes and a gate into fixed tables plus a route buffer, and
 * jaDsParseConfig turns such tables back into a tree. The builder looks up each number in the
 * nodes to fill the subscriber's route fields, so the helper below makes nodes with chosen
 * versions, phones and routes. Other tests cover the limits on counts, the loading of a flat byte
 * image and the splitting of a subscriber's text into name and number.
 */
#include <gtest/gtest.h>

#include "dispatch/engine/ja_ds_config.h"
#include "tools/lib/sim_profile_generator.h"

namespace {

using namespace dispatch::engine;
using dispatch::JaDispatcherSet;

// Windows-1251 texts of the console.
const std::string kJaDsOperator = "\xCE\xEF\xE5\xF0\xE0\xF2\xEE\xF0";  // "Оператор"
// A hex escape takes in every hex digit that follows it, so a number typed straight after the last
// escape would change that character. The tests therefore append numbers with + at run time.
const std::string kJaDsShop = "\xD6\xE5\xF5";                          // "Цех"
const std::string kJaDsIvanov = "\xC8\xE2\xE0\xED\xEE\xE2";            // "Иванов"
const std::string kJaDsPetrov = "\xCF\xE5\xF2\xF0\xEE\xE2";            // "Петров"

// Builds a node as if it had already been read from the network. Phones keep the given order
// because a slot's position ends up in the subscriber record, and both lists must fit the node's
// fixed arrays, as no bound is checked here.
std::unique_ptr<DsNode> jaDsNode(std::uint16_t id, std::uint16_t version, std::vector<const char*> numbers,
                                 std::vector<std::uint8_t> route = {}) {
  auto n = std::make_unique<DsNode>();
  n->record.node_id = id;
  // The version sits in the header low byte first: 778 is 0x030A, giving 0x0A here and 0x03 in the
  // next byte.
  n->ds_header[17] = std::uint8_t(version);
  n->ds_header[18] = std::uint8_t(version >> 8);
  for (std::size_t k = 0; k < numbers.size(); ++k) {
    phone_number_t num;
    ds_number_to_bcd(numbers[k], num, 5);
    n->phones[k].setNumber(num);
  }
  n->phone_count = std::uint8_t(numbers.size());
  n->record.route_len = std::uint16_t(route.size());
  std::copy(route.begin(), route.end(), n->record.route.begin());
  return n;
}

// The two addresses differ on purpose, so that a header filled from the wrong one fails the
// comparison.
common::DeviceRecord jaDsGate() {
  common::DeviceRecord g;
  g.address = {0x01, 0x01, 0x0C, 0x0D};
  g.net_address = {0x0A, 0x0B, 0x0C, 0x0D};
  return g;
}

// Reads a 16-bit field stored low byte first: 0xEE, 0x02 gives 238 + 512 = 750.
unsigned jaDsU16(const std::uint8_t* p) { return unsigned(p[0] | (p[1] << 8)); }

TEST(JaDsConfig, GoldenImageOfOperatorAndOneGroup) {
  DsNodeList nodes;
  nodes.push_back(jaDsNode(1, 778, {"10101", "20201"}));
  // Version 1, unlike 778 above, makes the builder store the node's route 2, 3 for numbers found
  // here.
  nodes.push_back(jaDsNode(2, 1, {"40101", "40102"}, {2, 3}));
  const std::vector<JaDsGroup> tree = {{kJaDsOperator, {"10101"}},
                                       {kJaDsShop, {kJaDsIvanov + " 20201", kJaDsPetrov + " 40101"}}};
  JaDsPollOptions opt;
  opt.autoStart = true;
  JaDispatcherSet set;
  ASSERT_EQ(JaDsBuildConfig(tree, nodes, jaDsGate(), opt, 5, set), 0);

  // Byte 0 is the digit count 5 from the call, bytes 1 to 4 are the gate's net address, byte 5
  // counts two groups and bytes 6 and 7 three subscribers. From byte 10 come the poll values 250,
  // 500 and 750, which are what the untouched options give.
  const std::array<std::uint8_t, 17> header = {5, 0x0A, 0x0B, 0x0C, 0x0D, 2, 3, 0, 3, 0, 0xFA, 0, 0xF4, 1, 0xEE, 2, 1};
  EXPECT_EQ(set.header, header);
  // Elements left out of the braces are zero, so the comparison also proves that the rest of the
  // name field is cleared.
  std::array<std::uint8_t, 21> g0{0xCE, 0xEF, 0xE5, 0xF0, 0xE0, 0xF2, 0xEE, 0xF0};
  g0[17] = 1;
  EXPECT_EQ(set.groups[0], g0);
  std::array<std::uint8_t, 21> g1{0xD6, 0xE5, 0xF5};
  // Byte 20 holds the length of the longest subscriber name in the group, 6 here. The operator
  // group has 0 there because its only entry is a bare number.
  g1[17] = 2, g1[18] = 1, g1[20] = 6;
  EXPECT_EQ(set.groups[1], g1);
  for (std::size_t g = 2; g < 10; ++g) EXPECT_EQ(set.groups[g], (std::array<std::uint8_t, 21>{})) << g;

  // A record starts with the number as six BCD bytes, padded with zeros on the left: 10101 becomes
  // 00 00 00 01 01 01.
  std::array<std::uint8_t, 27> s0{0, 0, 0, 0x01, 0x01, 0x01};
  s0[24] = 0xFF, s0[25] = 0xFF;  // on a node that routes by itself
  EXPECT_EQ(set.subscribers[0], s0);
  std::array<std::uint8_t, 27> s1{0, 0, 0, 0x02, 0x02, 0x01, 0xC8, 0xE2, 0xE0, 0xED, 0xEE, 0xE2};
  // Byte 23 is the index of the group. Bytes 24 and 25 hold the route offset, 0xFFFF meaning no
  // stored route, and byte 26 stays 0 in that case although 20201 is in slot 1 of its node.
  s1[23] = 1, s1[24] = 0xFF, s1[25] = 0xFF;
  EXPECT_EQ(set.subscribers[1], s1);
  std::array<std::uint8_t, 27> s2{0, 0, 0, 0x04, 0x01, 0x01, 0xCF, 0xE5, 0xF2, 0xF0, 0xEE, 0xE2};
  s2[23] = 1, s2[24] = 0, s2[25] = 0, s2[26] = 0;
  EXPECT_EQ(set.subscribers[2], s2);
  // Two zero bytes and the data size 3 come before the data, which is one entry: the route length
  // 2, then the hops 2 and 3. Offsets in subscriber records count from the data, so this entry is
  // at 0.
  EXPECT_EQ(set.buffer, (std::vector<std::uint8_t>{0, 0, 3, 0, 2, 2, 3}));
}

// The controller reaches the gate as the program does, by its node address. On "Тестовая сеть" the gate
// IB2-KB5 reports the identity key 1.1.3.6 but is reached at 10.20.3.6: the header carries the latter.
TEST(JaDsConfig, HeaderNamesTheSampleGateByItsNodeAddress) {
  const auto sample = app::makeSimNetwork(app::SimNetworkLayout{});
  std::optional<common::DeviceRecord> gate;
  for (const auto& d : sample.table.devices)
    if (d.net_address == common::Addr4{10, 20, 3, 6}) gate = app::makeSampleRecord(sample.table, d);
  ASSERT_TRUE(gate);
  // These two checks make sure the sample still has differing addresses; if they were equal, the
  // header check below would pass whichever one was used.
  ASSERT_EQ(gate->address, (common::Addr4{1, 1, 3, 6}));
  ASSERT_EQ(gate->net_address, (common::Addr4{10, 20, 3, 6}));
  DsNodeList nodes;
  nodes.push_back(jaDsNode(1, 778, {"10101"}));
  JaDispatcherSet set;
  ASSERT_EQ(JaDsBuildConfig({{kJaDsOperator, {"10101"}}}, nodes, gate, JaDsPollOptions{}, 5, set), 0);
  EXPECT_EQ(std::vector<std::uint8_t>(set.header.begin() + 1, set.header.begin() + 5),
            (std::vector<std::uint8_t>{10, 20, 3, 6}));
}

TEST(JaDsConfig, RoutesNamesAndRefusals) {
  DsNodeList nodes;
  nodes.push_back(jaDsNode(1, 1, {"30301", "30302"}, {1}));
  // 30302 is also on node 1 and 50501 also on node 3, so the results below depend on the order of
  // the nodes in the list.
  nodes.push_back(jaDsNode(2, 1, {"50501", "30302"}, {4, 5}));
  nodes.push_back(jaDsNode(3, 800, {"50501", "70701"}));
  const std::string longName(20, 'N');
  const std::vector<JaDsGroup> tree = {
      {kJaDsOperator, {"30301"}},
      {"G", {"A 30302", "B 50501", "70701", longName + " 99999", "C 30301"}}};
  JaDsPollOptions opt;
  // Neither "x" nor an empty text is a number, so these two fall back to 250 and 750, while "1000"
  // is taken as given.
  opt.poll = "x";
  opt.pollOperator = "1000";
  opt.pollBackground = "";
  JaDispatcherSet set;
  ASSERT_EQ(JaDsBuildConfig(tree, nodes, jaDsGate(), opt, 5, set), 0);
  // Node 1 (route 1) enters the buffer first, then node 2 (route 4 5); node 3 needs none.
  EXPECT_EQ(set.buffer, (std::vector<std::uint8_t>{0, 0, 5, 0, 1, 1, 2, 4, 5}));
  EXPECT_EQ(jaDsU16(&set.subscribers[0][24]), 0u);  // 30301 on node 1
  // Node 1's entry takes two bytes, length 1 and hop 1, so node 2's entry starts at offset 2. Byte
  // 26 is 1 because 30302 is the second phone of that node.
  EXPECT_EQ(jaDsU16(&set.subscribers[1][24]), 2u);  // 30302 on both: the later node wins
  EXPECT_EQ(set.subscribers[1][26], 1);
  EXPECT_EQ(jaDsU16(&set.subscribers[2][24]), 2u);  // 50501: node 2, node 3 (version 800) leaves it
  EXPECT_EQ(set.subscribers[2][26], 0);
  EXPECT_EQ(jaDsU16(&set.subscribers[3][24]), 0xFFFFu);  // 70701 only on the new node
  EXPECT_EQ(set.subscribers[3][6], 0);                   // no blank: no name
  EXPECT_EQ(jaDsU16(&set.subscribers[4][24]), 0xFFFFu);  // on no node
  EXPECT_EQ(set.subscribers[4][26], 0);
  EXPECT_EQ(set.subscribers[4][21], 'N');
  EXPECT_EQ(set.subscribers[4][22], 0);  // cut to 16
  EXPECT_EQ(jaDsU16(&set.subscribers[5][24]), 0u);  // shares node 1's entry
  EXPECT_EQ(set.groups[1][20], 16);
  EXPECT_EQ(jaDsU16(&set.header[10]), 250u);
  EXPECT_EQ(jaDsU16(&set.header[12]), 1000u);
  EXPECT_EQ(jaDsU16(&set.header[14]), 750u);

  EXPECT_EQ(JaDsBuildConfig(tree, nodes, std::nullopt, opt, 5, set), -1);
  EXPECT_EQ(JaDsBuildConfig(std::vector<JaDsGroup>(11), nodes, jaDsGate(), opt, 5, set), -1);
  // The limit is 255 subscribers: 256 are refused, and the same list with one removed is accepted.
  std::vector<JaDsGroup> full = {{kJaDsOperator, std::vector<std::string>(256, "1")}};
  EXPECT_EQ(JaDsBuildConfig(full, nodes, jaDsGate(), opt, 5, set), -1);
  full[0].subscribers.pop_back();
  EXPECT_EQ(JaDsBuildConfig(full, nodes, jaDsGate(), opt, 5, set), 0);
  EXPECT_EQ(jaDsU16(&set.header[6]), 255u);
}

TEST(JaDsConfig, ReadBackRebuildsTheTreeAndMendsCounts) {
  DsNodeList nodes;
  nodes.push_back(jaDsNode(2, 1, {"40101"}, {2, 3}));
  // The first group's own name does not survive the round trip: it comes back with the name handed
  // to jaDsParseConfig.
  const std::vector<JaDsGroup> tree = {{"ignored", {"10101"}}, {kJaDsShop, {kJaDsPetrov + " 40101", "20201"}}};
  JaDsPollOptions opt;
  // A negative poll value has to survive its 16-bit field, so the reader must treat the field as
  // signed.
  opt.poll = "-5";
  opt.pollOperator = "2000";
  opt.debug = true;
  JaDispatcherSet set;
  ASSERT_EQ(JaDsBuildConfig(tree, nodes, jaDsGate(), opt, 5, set), 0);
  auto back = jaDsParseConfig(set, kJaDsOperator, 5);
  ASSERT_EQ(back.groups.size(), 2u);
  EXPECT_EQ(back.groups[0].name, kJaDsOperator);
  EXPECT_EQ(back.groups[0].subscribers, std::vector<std::string>{"10101"});
  EXPECT_EQ(back.groups[1].name, kJaDsShop);
  EXPECT_EQ(back.groups[1].subscribers, (std::vector<std::string>{kJaDsPetrov + " 40101", "20201"}));
  EXPECT_EQ(back.options.poll, "-5");
  EXPECT_EQ(back.options.pollOperator, "2000");
  EXPECT_EQ(back.options.pollBackground, "750");
  EXPECT_FALSE(back.options.autoStart);
  EXPECT_TRUE(back.options.debug);

  // A device image claiming more than its tables: counts held to 10 and 255, stray group indexes skipped,
  // names of 16 bytes without a terminator, nibbles above 9.
  JaDispatcherSet bad;
  bad.header[5] = 200;
  bad.header[6] = 0xFF, bad.header[7] = 0xFF;
  for (auto& g : bad.groups) g.fill('g');
  for (std::size_t i = 0; i < bad.subscribers.size(); ++i) {
    bad.subscribers[i].fill(0xFF);
    // Of 255 records, i % 12 gives indexes 0 to 2 to 22 records each and 3 to 11 to 21 each.
    // Indexes 10 and 11 have no group, which leaves 255 - 42 = 213.
    bad.subscribers[i][23] = std::uint8_t(i % 12);
  }
  back = jaDsParseConfig(bad, kJaDsOperator, 5);
  ASSERT_EQ(back.groups.size(), 10u);
  EXPECT_EQ(back.groups[3].name, std::string(16, 'g'));
  std::size_t total = 0;
  for (const auto& g : back.groups) total += g.subscribers.size();
  EXPECT_EQ(total, 255u - 2 * 21);  // the 21 records each of indexes 10 and 11 skipped
  // A nibble of 15 is printed as the two characters "15", so five digits of 0xFF bytes become ten
  // characters.
  EXPECT_EQ(back.groups[1].subscribers[0], std::string(16, '\xFF') + " 1515151515");
}

TEST(JaDsConfig, FlatImageCutsTheRouteBufferToWhatItHolds) {
  // The fixed part is 17 header bytes, ten groups of 21 and 255 subscribers of 27, 7112 bytes in
  // all. The route buffer follows it.
  std::vector<std::uint8_t> image(17 + 210 + 255 * 27, 0);
  image[5] = 1;
  // The size field claims 0xFFFF bytes but only 7 and 8 follow, so the loader must rewrite it to
  // 2.
  image.insert(image.end(), {0, 0, 0xFF, 0xFF, 7, 8});
  JaDispatcherSet set;
  ASSERT_TRUE(jaDsSetFromBytes(image, set));
  EXPECT_EQ(set.buffer, (std::vector<std::uint8_t>{0, 0, 2, 0, 7, 8}));
  // 16 bytes are one short of a header and are refused. 40 bytes end inside the tables yet load,
  // and the buffer from the earlier call must be gone.
  EXPECT_FALSE(jaDsSetFromBytes(std::span(image).first(16), set));
  EXPECT_TRUE(jaDsSetFromBytes(std::span(image).first(40), set));
  EXPECT_TRUE(set.buffer.empty());
}

TEST(JaDsConfig, SubscriberTextSplitJoinAndDigits) {
  struct Case {
    const char* text;
    const char* name;
    const char* number;
  };
  // The split is at the first blank, so "A B 301" gives the name "A" and the number "B 301".
  // Joining must restore the text exactly, which means adding no blank when the name is empty.
  for (const Case& c : {Case{"Ivanov 20201", "Ivanov", "20201"}, Case{"20201", "", "20201"},
                        Case{"A B 301", "A", "B 301"}, Case{"", "", ""}}) {
    const auto parts = jaDsSplitSubscriberText(c.text);
    EXPECT_EQ(parts.name, c.name) << c.text;
    EXPECT_EQ(parts.number, c.number) << c.text;
    EXPECT_EQ(jaDsJoinSubscriberText(parts.name, parts.number), c.text);
  }
  // Characters that are not digits become 0 instead of being dropped, so the length is kept:
  // "2a0-1" gives 20001.
  EXPECT_EQ(jaDsDigitsOnly("2a0-1"), "20001");
  EXPECT_EQ(jaDsDigitsOnly("\xD6"), "0");
}

}  // namespace
