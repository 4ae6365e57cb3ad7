// The scanner over the node-protocol fakes (driven clock, queue B with timed arrivals, a recording transport)
// and a scripted set of devices: start refusals, progress, the router list, the pipelined address and name
// writes, table operations on nodes without tables, name reads, the address check, the start and stop order,
// and host lists that repeat an index or never end.
#include <gtest/gtest.h>

#include <map>

#include "common/ByteReader.h"
#include "net/NetworkScanner.h"
#include "net/ScanDriver.h"
#include "support/node_fakes.h"

using namespace net;
using nodefake::SentDatagram;

namespace {

// The engine's view of the scanner (the engine is built before the scanner it reports to).
class Forward final : public NodeScanContext {
 public:
  // Stays null until the harness constructor body assigns it. The overrides below dereference it
  // without a check, so the engine must not call back before then.
  NetworkScanner* s = nullptr;
  bool isCancelled() override { return s->isCancelled(); }
  bool isRunning() override { return s->isRunning(); }
  void setLastResult(std::uint16_t c) override { s->setLastResult(c); }
  void setFailedNode(std::uint16_t id) override { s->setFailedNode(id); }
  std::array<std::uint16_t, 4> saveProgress() override { return s->saveProgress(); }
  void restoreProgress(const std::array<std::uint16_t, 4>& p) override { s->restoreProgress(p); }
  const common::NodeList* resultList() override { return s->resultList(); }
  const common::NodeList* referenceList() override { return s->referenceList(); }
  void scanLog(int kind, const std::string& line) override { s->scanLog(kind, line); }
  const common::DeviceRecord* parentNode(const common::DeviceRecord& r) override { return s->parentNode(r); }
  std::string rootLink(const common::DeviceRecord& r) override { return s->rootLink(r); }
  std::string modelName(const common::DeviceRecord& r) override { return s->modelName(r); }
};

// Writes the subscription, context and run-flag calls into one list, so that a test can compare
// their order across different methods. The other members return scripted values; sendHelloOpen
// and socksHosts leave no trace in the list.
class FakeEnv final : public ScanEnvironment {
 public:
  std::vector<std::string> calls;
  std::vector<ScanHostEntry> hosts;
  bool outside = true;
  bool nat = false;
  std::vector<ScanComNode> comLabels;
  void unsubscribeDeviceReplies() override { calls.push_back("unsubscribe A"); }
  void subscribeDeviceReplies() override { calls.push_back("subscribe A"); }
  void setNetworkScanRunning(bool r) override { calls.push_back(r ? "scan running" : "scan stopped"); }
  void installScanContext(NodeScanContext* c) override { calls.push_back(c ? "context" : "no context"); }
  void sendHelloOpen(const std::string&) override {}
  // An empty hosts vector still comes back as an engaged optional, so the scanner sees a
  // successful copy with no entries, not a failed copy.
  std::optional<std::vector<ScanHostEntry>> copyLocalHosts() override { return hosts; }
  bool isOutsideLocalSubnets(const Ip4&) override { return outside; }
  bool useNat() override { return nat; }
  std::vector<ScanSocksHost> socksHosts(const std::string&) override { return {}; }
  bool writeComHostLabel(const ScanComNode& node) override {
    comLabels.push_back(node);
    return true;
  }
};

// Devices keyed by their route (a remote root: its IP as the outer destination and an empty route). Each keeps
// the node id it was opened with for the session.
struct ScannerFakeDevice {
  std::uint16_t type = 2;
  // 0 means not opened yet. The first open sets it and later opens leave it alone, so a device can
  // answer with an id other than the one in the request.
  std::uint16_t heldId = 0;
  Ip4 ip{};
  std::vector<std::uint8_t> name;
  // Left empty, the device answers with the end marker 0xFFFF. A test that sets it returns eight
  // bytes: the entry's index, the next index (both little-endian) and an IP.
  std::function<std::vector<std::uint8_t>(std::uint16_t index)> hostEntry;  // reply 49 payload
  int addressWrites = 0;
};

// Joins the scanner, the engine and the fakes. The order of the members matters, since they are
// initialised in declaration order: the clock comes before the queue and transport that refer to
// it, and proto, env and log come before the scanner built on them.
struct HarnessNetworkScanner {
  nodefake::FakeClock clock;
  nodefake::FakeQueueB queue{clock};
  nodefake::FakeTransport transport{clock};
  Forward forward;
  NodeProtocol proto{transport, queue, clock, forward};
  ScanLog log;
  FakeEnv env;
  NetworkScanner scanner{proto, env, log};
  std::map<std::string, ScannerFakeDevice> devices;  // key: outer IP + route bytes

  // The four IP bytes followed by the raw route. A root has a 4-byte key; a device behind port 1
  // of a router has the router's IP plus five route bytes, so 9 in total.
  static std::string key(const Ip4& outer, std::span<const std::uint8_t> route) {
    std::string k(outer.begin(), outer.end());
    k.append(route.begin(), route.end());
    return k;
  }

  HarnessNetworkScanner() {
    // Must come before ScanStart, because the engine's callbacks go through this pointer.
    forward.s = &scanner;
    proto.SetNodeRetryCount(2);
    transport.onSend = [this](const SentDatagram& s) { answer(s); };
    // Each test therefore begins with a running scanner and with the three start calls already in
    // env.calls.
    scanner.ScanStart({false});
  }

  // Plays the device side. Requests and replies share one header layout, so the reply parser can
  // read the request. An unparsable datagram or an unknown key gets silence, which the sender sees
  // as a time-out.
  void answer(const SentDatagram& s) {
    auto v = ParseNodeReply(s.bytes);
    if (!v) return;
    auto it = devices.find(key(s.addr.outerDst, v->route));
    if (it == devices.end()) return;
    ScannerFakeDevice& d = it->second;
    std::vector<std::uint8_t> p;
    std::uint8_t code = std::uint8_t(v->header.command + kReplyOffset);
    switch (v->header.command) {
      case kCmdOpen: {
        if (d.heldId == 0) d.heldId = v->header.nodeId;
        // Bytes 4 and 5 are the type, byte 12 the name size 64 and byte 13 the table width 0, so a
        // scanned device has no route tables to read. Byte 17 announces one port, and the last two
        // bytes make it port 1 of type 6, the port that listedRoute starts with.
        p = {10, 20, 3, 1, std::uint8_t(d.type), std::uint8_t(d.type >> 8), 1, 0, 1, 0, 1, 1, 64, 0, 0, 0, 1, 1, 1, 6};
        break;
      }
      case kCmdReadEthernet:
        // The IP sits at bytes 5 to 8, followed by the gateway and the mask. It comes from the
        // device's own field, not from the key, so a test can let a device report an address other
        // than the one it is reached at.
        p = {10, 20, 3, 1, 0, d.ip[0], d.ip[1], d.ip[2], d.ip[3], 10, 0, 0, 254, 255, 255, 255, 0};
        break;
      case kCmdReadHostEntry:
        p = d.hostEntry ? d.hostEntry(common::loadU16Le(v->payload.data())) : std::vector<std::uint8_t>{0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
        break;
      case kCmdReadName:
        p = d.name;
        break;
      case kCmdWriteAddress:
        // Counts requests received, so a resend would count twice; the tests therefore compare it
        // with zero only.
        ++d.addressWrites;
        break;
      // Other commands are still answered, with an empty payload. That is enough for a name write
      // to succeed.
      default:
        break;
    }
    auto reply = nodefake::makeReply(s.bytes, code, p);
    // Bytes 10 and 11 of the header are the node id. A device that was opened answers with the id
    // it holds; one that was not echoes the id from the request.
    common::storeU16Le(reply.data() + 10, d.heldId ? d.heldId : v->header.nodeId);
    queue.push(reply, 5);
  }

  // Adds a record to the scanner's result list, as if a scan had found it, and creates a device
  // that answers at its root IP. Nodes given the same rootIp share one fake device, so tests that
  // count per device pass different addresses.
  common::DeviceRecord* node(std::uint16_t id, const Ip4& rootIp = {10, 0, 0, 1}) {
    auto* r = new common::DeviceRecord();
    r->node_id = id;
    r->root_ip = rootIp;
    r->ip = rootIp;
    r->timeout_ms = 100;
    r->state = 1;
    common::NodeListAppend(scanner.results(), r);
    scanner.setRootLink(r, "eth0");
    // The subscript is used for its side effect: it inserts a default device, without which the
    // node would be silent.
    devices[key(rootIp, {})];
    return r;
  }
  // Starts an operation and carries it out before returning. 0xEEEE marks a refused start, so it
  // can't be mistaken for the result of an operation that ran.
  std::uint16_t run(std::uint16_t (NetworkScanner::*start)()) {
    const std::uint16_t r = (scanner.*start)();
    if (r != 0) return 0xEEEE;
    scanner.runPendingOperation();
    return scanner.lastResult();
  }
};

TEST(NetworkScanner, StartsRefuseWhileBusyAndAfterACancelUntilCleared) {
  HarnessNetworkScanner h;
  ASSERT_EQ(h.scanner.StartReadRouteTables(), 0);
  // A start merely records the operation; until runPendingOperation carries it out, the mode stays
  // set and other starts are busy.
  EXPECT_EQ(h.scanner.StartHardwareScan(), kNodeBusy);
  EXPECT_EQ(h.scanner.GetScanMode(), kScanReadTables);
  h.scanner.CancelScan();
  using Start = std::uint16_t (NetworkScanner::*)();
  const Start starts[] = {&NetworkScanner::StartWriteAddresses, &NetworkScanner::StartReadRouteTables,
                          &NetworkScanner::StartWriteRouteTables, &NetworkScanner::StartHardwareScan,
                          &NetworkScanner::StartReadLabels, &NetworkScanner::StartWriteLabels};
  // The table read is still pending here, yet the answer is cancelled and not busy: the cancel
  // flag is checked ahead of the mode.
  for (Start s : starts) EXPECT_EQ((h.scanner.*s)(), kNodeCancelled);
  h.scanner.runPendingOperation();
  EXPECT_EQ(h.scanner.GetScanMode(), kScanIdle);
  for (Start s : starts) EXPECT_EQ((h.scanner.*s)(), kNodeCancelled);  // the user's flag stays up
  h.scanner.ClearScanCancel();
  EXPECT_EQ(h.scanner.StartReadLabels(), 0);
}

TEST(NetworkScanner, ProgressTotalIsRaisedToRemainingAndTheRouterListIsBounded) {
  HarnessNetworkScanner h;
  // The second value is the total and the third what remains. A total of 5 with 7 remaining can't
  // be right, so the total is read back as 7.
  h.scanner.restoreProgress({3, 5, 7, 2});
  EXPECT_EQ(h.scanner.GetScanProgress(), (ScanProgress{3, 7, 7, 2}));
  // One of three is done: (3 - 2) * 100 / 3 gives 33 after truncation. The next line shows that a
  // total of 0 gives 0 and not a division by zero.
  EXPECT_EQ(ScanGaugePercent({0, 3, 2, 0}), 33);
  EXPECT_EQ(ScanGaugePercent({0, 0, 0, 0}), 0);
  // The reset clears the total and the remainder and leaves the first and last values alone.
  h.scanner.ResetScanProgress();
  EXPECT_EQ(h.scanner.GetScanProgress(), (ScanProgress{3, 0, 0, 2}));

  std::vector<RhostRecord> routers(3);
  routers[0].externalIp = {192, 168, 5, 1};
  EXPECT_EQ(h.scanner.SetRouterList(routers), 0);
  // The limit is 1000 entries. A refused list must leave the previous one in place, which the next
  // two checks confirm.
  EXPECT_EQ(h.scanner.SetRouterList(std::vector<RhostRecord>(1001)), kNodeBadParameters);
  ASSERT_EQ(h.scanner.routerList().size(), 3u);
  EXPECT_EQ(h.scanner.routerList()[0].externalIp, routers[0].externalIp);
  EXPECT_EQ(h.scanner.SetRouterList(std::vector<RhostRecord>(1000)), 0);
}

TEST(NetworkScanner, AnAddressWriteTakesTheBusSegmentsBoardsAboveBlockOne) {
  HarnessNetworkScanner h;
  struct Case {
    std::uint16_t segment;
    std::uint8_t block;
    bool flagged;
    bool written;
  };
  // A flagged node on a non-zero segment draws in the nodes of that segment whose block, the third
  // address byte, is above 1. Segment 0 means no segment, so such a node draws in no one.
  const Case cases[] = {
      {1, 3, true, true},    // the one asked for
      {1, 2, false, true},   // same segment, block above 1
      {1, 1, false, false},  // block 1
      {1, 0, false, false},  // block 0
      {2, 5, false, false},  // another segment
      {0, 5, true, true},    // no segment: only itself
  };
  std::vector<common::DeviceRecord*> nodes;
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Each node gets its own root IP and thus its own fake device, which keeps the write counts
    // apart.
    auto* n = h.node(std::uint16_t(i + 1), {10, 0, 0, std::uint8_t(i + 1)});
    n->bus_segment = cases[i].segment;
    n->address = {10, 20, cases[i].block, 1};
    n->write_address = cases[i].flagged ? 1 : 0;
    nodes.push_back(n);
  }
  EXPECT_EQ(h.run(&NetworkScanner::StartWriteAddresses), 0);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(h.devices[HarnessNetworkScanner::key(nodes[i]->root_ip, {})].addressWrites > 0, cases[i].written);
    // The flag ends up at 0 for all six, both those written and those passed over.
    EXPECT_EQ(nodes[i]->write_address, 0);
  }
  // Rows 0, 1 and 5 are written, which makes three.
  EXPECT_EQ(h.scanner.GetScanProgress()[kProgressDone], 3);
}

TEST(NetworkScanner, AnAddressWriteThatIsNeverAnsweredNamesTheNode) {
  HarnessNetworkScanner h;
  auto* n = h.node(7, {10, 0, 0, 9});
  n->write_address = 1;
  // Done after node(), which would otherwise leave a device that answers.
  h.devices.clear();  // nobody answers
  EXPECT_EQ(h.run(&NetworkScanner::StartWriteAddresses), kNodeNoAnswer);
  EXPECT_EQ(h.scanner.failedNodeId(), 7);
  EXPECT_EQ(h.transport.count(kCmdWriteAddress), 2u);  // the retry count
  EXPECT_EQ(n->write_address, 1);                      // left for the next try
}

TEST(NetworkScanner, NodesWithoutTablesAreCountedDoneWithoutARequest) {
  HarnessNetworkScanner h;
  auto* n = h.node(3);
  n->table_width = 0;
  n->write_tables = 7;
  // A stale value, so that the read is seen to clear the tables of a node whose width is 0.
  n->tables[1][0] = 9;
  EXPECT_EQ(h.run(&NetworkScanner::StartReadRouteTables), 0);
  EXPECT_EQ(h.scanner.GetScanProgress()[kProgressDone], 1);
  EXPECT_EQ(n->tables[1][0], 0);  // zeroed
  EXPECT_EQ(h.run(&NetworkScanner::StartWriteRouteTables), 0);
  EXPECT_EQ(h.scanner.GetScanProgress()[kProgressDone], 1);
  EXPECT_EQ(n->write_tables, 0);
  // Covers both operations, since nothing clears the list of sent datagrams between them.
  EXPECT_TRUE(h.transport.sent.empty());
}

TEST(NetworkScanner, ANameReplyOfEightyBytesGivesSixtyFour) {
  HarnessNetworkScanner h;
  auto* n = h.node(4);
  auto* other = h.node(5, {10, 0, 0, 5});
  other->state = 0x83;  // not answered in this pass: passed over
  // Braces make a vector holding the single byte 80, the announced length. Parentheses would make
  // 80 zero bytes.
  std::vector<std::uint8_t> name{80};
  for (int i = 0; i < 80; ++i) name.push_back(std::uint8_t('A' + i % 26));
  h.devices[HarnessNetworkScanner::key(n->root_ip, {})].name = name;
  EXPECT_EQ(h.run(&NetworkScanner::StartReadLabels), 0);
  EXPECT_TRUE(std::equal(n->name.begin(), n->name.end(), name.begin() + 1));
  // One request in total shows that the node with state 0x83 was not asked.
  EXPECT_EQ(h.transport.count(kCmdReadName), 1u);
  EXPECT_EQ(h.scanner.failedNodeId(), 0);
}

TEST(NetworkScanner, NameWritesOnAComLinkGoToTheComHostAndOthersAreSent) {
  HarnessNetworkScanner h;
  net::NodeLinkInfo com;
  com.linkName = "COM1";
  com.kind = kLinkCom;
  com.state = kStateOpen;
  h.transport.linkTable.push_back(com);
  auto* a = h.node(1);
  a->write_name = 1;
  a->name_size = 5;
  a->setName("board");
  auto* b = h.node(2, {10, 0, 0, 2});
  b->write_name = 1;
  b->arrival_port = 3;
  b->setName("com board");
  b->address = {10, 20, 250, 1};
  // Differs from address in the last byte, so a mix-up of the two fields in the label record would
  // show.
  b->reported_address = {10, 20, 250, 9};
  h.scanner.setRootLink(b, "COM1");
  EXPECT_EQ(h.run(&NetworkScanner::StartWriteLabels), 0);
  EXPECT_EQ(a->write_name, 0);
  EXPECT_EQ(b->write_name, 0);
  EXPECT_EQ(h.transport.count(kCmdWriteName), 1u);
  ASSERT_EQ(h.env.comLabels.size(), 1u);
  EXPECT_EQ(h.env.comLabels[0].address, b->address);
  EXPECT_EQ(h.env.comLabels[0].reportedAddress, b->reported_address);
  EXPECT_EQ(h.env.comLabels[0].arrivalPort, 3);
  EXPECT_EQ(h.env.comLabels[0].name, b->name);
  // A link name that is not in the transport's table can't be classed as COM or network, so the
  // write ends as inconsistent.
  h.scanner.setRootLink(a, "gone");
  a->write_name = 1;
  EXPECT_EQ(h.run(&NetworkScanner::StartWriteLabels), kNodeInconsistent);
}

TEST(NetworkScanner, TheBlockMemberCheckWantsTheBoardNumberOfItsPort) {
  HarnessNetworkScanner h;
  auto* block = h.node(1);
  block->type_code = 2;
  block->address = {10, 20, 3, 1};
  auto* member = h.node(2);
  block->peer_node[70] = 2;
  block->peer_port[70] = 1;
  struct Case {
    common::Addr4 address;
    std::uint16_t result;
    std::uint16_t failed;
  };
  // The member reached through entry 70 has to share the block's first three address bytes and
  // carry board number 8. On success the failed-node id is the block's own, 1; on a mismatch it is
  // the member's, 2.
  const Case cases[] = {
      {{10, 20, 3, 8}, 0, 1},
      {{10, 20, 3, 9}, kNodeBlockMemberAddress, 2},
      {{10, 20, 4, 8}, kNodeBlockMemberAddress, 2},
  };
  for (const Case& c : cases) {
    member->address = c.address;
    EXPECT_EQ(h.scanner.ValidateNodeAddress(*block), c.result);
    EXPECT_EQ(h.scanner.failedNodeId(), c.failed);
  }
  member->address = {10, 20, 3, 8};
  // A first byte of 0 or a block of 1 counts as a missing address. A second byte of 1 is refused
  // when the first is 10 but accepted when the first is 1.
  const std::pair<common::Addr4, std::uint16_t> plain[] = {
      {{10, 20, 3, 1}, 0}, {{0, 20, 3, 1}, kNodeAddressMissing}, {{10, 20, 1, 1}, kNodeAddressMissing},
      {{10, 1, 3, 1}, kNodeTrunkNotSet}, {{1, 1, 3, 1}, 0}};
  for (const auto& [a, r] : plain) {
    block->address = a;
    // The member follows the block's address, so the result depends on the block's own bytes
    // alone.
    member->address = {a[0], a[1], a[2], 8};
    EXPECT_EQ(h.scanner.ValidateNodeAddress(*block), r);
  }
}

TEST(NetworkScanner, StartAndStopKeepTheirOrder) {
  HarnessNetworkScanner h;  // started
  EXPECT_EQ(h.env.calls, (std::vector<std::string>{"unsubscribe A", "context", "scan running"}));
  EXPECT_EQ(h.queue.subscribers, 1);
  EXPECT_EQ(h.scanner.ScanStart({false}), 0);  // already running
  h.scanner.ScanStop();
  // Stopping is not the mirror image of starting: the context is removed last, after device
  // replies are subscribed again. The second ScanStart above added no calls.
  EXPECT_EQ(h.env.calls, (std::vector<std::string>{"unsubscribe A", "context", "scan running", "scan stopped",
                                                   "subscribe A", "no context"}));
  EXPECT_EQ(h.queue.subscribers, 0);
  EXPECT_FALSE(h.scanner.IsScanRunning());
  h.scanner.ScanStop();  // nothing
  EXPECT_EQ(h.env.calls.size(), 6u);
}

// A remote root behind a router whose host list repeats an index or never ends.
class HostLists : public ::testing::Test {
 protected:
  HarnessNetworkScanner h;
  const Ip4 router{192, 168, 9, 1};
  const Ip4 listed{192, 168, 9, 2};
  // Port 1 followed by the listed IP, five bytes. Datagrams for the listed device still go to the
  // router as the outer destination.
  std::vector<std::uint8_t> listedRoute() const { return {1, listed[0], listed[1], listed[2], listed[3]}; }

  void SetUp() override {
    std::vector<RhostRecord> routers(1);
    routers[0].externalIp = router;
    ASSERT_EQ(h.scanner.SetRouterList(routers), 0);
    h.devices[HarnessNetworkScanner::key(router, {})].ip = router;
    h.devices[HarnessNetworkScanner::key(router, listedRoute())].ip = listed;
  }
  std::uint16_t rootScan() {
    h.scanner.setTargetNodeId(0);
    return h.run(&NetworkScanner::StartHardwareScan);
  }
  std::size_t warnings() { return h.log.warnings(); }
};

TEST_F(HostLists, AnIndexThatDoesNotGoOnEndsTheList) {
  // The entry names 0 as the next index, so after index 0 the list does not advance. The scanner
  // stops after one read, keeps the entry it got and logs one warning.
  h.devices[HarnessNetworkScanner::key(router, {})].hostEntry = [&](std::uint16_t i) {
    return std::vector<std::uint8_t>{std::uint8_t(i), 0, 0, 0, listed[0], listed[1], listed[2], listed[3]};
  };
  EXPECT_EQ(rootScan(), 0);
  EXPECT_EQ(h.transport.count(kCmdReadHostEntry), 1u);
  EXPECT_EQ(common::NodeListCount(h.scanner.results()), 2);
  EXPECT_EQ(warnings(), 1u);
  const common::DeviceRecord* far = common::NodeListFindByIp(h.scanner.results(), listed);
  ASSERT_NE(far, nullptr);
  EXPECT_EQ(far->route_len, 5);
  EXPECT_EQ(far->timeout_ms, 1500u);
  EXPECT_EQ(h.scanner.rootLinkOf(far), "eth0");
}

TEST_F(HostLists, AListThatNeverEndsStopsAfterAThousandEntries) {
  // The next index is always one higher, so the check for a list that stands still can't end it;
  // the cap of 1000 reads has to.
  h.devices[HarnessNetworkScanner::key(router, {})].hostEntry = [&](std::uint16_t i) {
    const std::uint16_t next = std::uint16_t(i + 1);
    return std::vector<std::uint8_t>{std::uint8_t(i), std::uint8_t(i >> 8), std::uint8_t(next), std::uint8_t(next >> 8),
                                     listed[0], listed[1], listed[2], listed[3]};
  };
  EXPECT_EQ(rootScan(), 0);
  EXPECT_EQ(h.transport.count(kCmdReadHostEntry), 1000u);
  EXPECT_EQ(common::NodeListCount(h.scanner.results()), 2);  // the listed device once, found again each time
  EXPECT_EQ(warnings(), 1u);
}

TEST_F(HostLists, WithNatTheRouterKeepsItsIpAndItsListIsNotRead) {
  h.env.nat = true;
  h.devices[HarnessNetworkScanner::key(router, {})].ip = {10, 9, 9, 9};  // its own idea of its address
  EXPECT_EQ(rootScan(), 0);
  EXPECT_EQ(h.transport.count(kCmdReadHostEntry), 0u);
  ASSERT_EQ(common::NodeListCount(h.scanner.results()), 1);
  EXPECT_EQ(h.scanner.results()->first->ip, router);
}

}  // namespace
