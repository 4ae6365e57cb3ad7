// The node protocol over the Ethernet capture link against a real peer: two network namespaces joined by a
// veth pair, the program in one, a node-protocol device on a packet socket in the other.
#include <gtest/gtest.h>

#include <random>

#include "net/net_system.h"
#include "net/node_protocol.h"
#include "net/rx_queues.h"
#include "support/NodePeerDevice.h"
#include "support/netns.h"
#include "support/node_fakes.h"
#include "support/veth_suite.h"

using namespace net;

namespace {

const Ip4 kNodeProtocolVethPeerIp{10, 78, 0, 2};

class NodeVethTest : public testsupport::VethSuite<NodeVethTest> {
 public:
  static constexpr const char* kPrefix = "lkh5v";
  static constexpr const char* kWhat = "real-peer node test";
};

TEST_F(NodeVethTest, OpenAndTableRoundTripWithDropsAndDuplicates) {
  testsupport::NodePeerDevice peer;
  peer.drop = [](int seq) { return seq == 4 || seq == 30; };
  peer.duplicate = [](int seq) { return seq % 4 == 0; };
  std::string why;
  ASSERT_TRUE(peer.start({s_pair->nsB(), s_pair->ifB(), {0x02, 0, 0, 0x78, 0, 0x02}, {10, 78, 0, 2}, 9}, why)) << why;

  common::DeviceRecord src;
  std::mt19937 rng(5);
  for (auto& t : src.tables)
    for (auto& x : t) x = static_cast<std::uint8_t>(rng());

  const bool entered = testsupport::runInNamespace(s_pair->nsA(), [&] {
    ConnectionTable table;
    ConnectionRecord& rec = table.records[0];
    rec.text = "veth";
    rec.linkName = s_pair->ifA();
    rec.captureDevice = s_pair->ifA();
    rec.kind = kLinkEthernet;
    rec.enabled = 1;
    table.count = 1;
    ASSERT_EQ(NetStart(table), 0);
    {
      ConnectionLock lock;
      ASSERT_EQ(OpenConnection(table.records[0]), 0) << table.records[0].captureError;
    }
    nodefake::FakeScan scan;
    scan.link = s_pair->ifA();
    SetNodeScanContext(&scan);
    NodeProtocol& np = nodeProtocol();
    np.SetNodeRetryCount(3);
    np.SetNodeTimeUnit(13);
    np.SetSmartRoutesLoading(false);
    np.beginScan();

    common::DeviceRecord node;
    node.node_id = 5;
    node.root_ip = kNodeProtocolVethPeerIp;
    node.timeout_ms = 1000;
    node.table_width = 16;

    // Open: the reply carries the id the device holds (9), not the one asked (5), and is still ours.
    RxPacketPtr reply = np.NodeRequestWithRetries(node, 5, kCmdOpen, nullptr, 0);
    ASSERT_TRUE(reply);
    auto view = ParseNodeReply(reply->data);
    ASSERT_TRUE(view);
    EXPECT_EQ(view->header.command, 17);
    EXPECT_EQ(view->header.nodeId, 9);
    common::DeviceRecord id;
    ASSERT_EQ(DecodeOpenReply(view->payload, id), OpenReplyFault::None);
    EXPECT_EQ(id.type_code, 7);
    ASSERT_EQ(id.port_count, 1);
    EXPECT_EQ(id.ports[0], (common::PortPair{6, 6}));

    // Three full tables written, applied, and read back byte for byte.
    for (std::uint8_t t = 0; t < 3; ++t) ASSERT_EQ(np.WriteNodeTable(node, t, 0, src.tables[t].data(), 512), 0);
    RxPacketPtr applied = np.NodeRequestWithRetries(node, 5, kCmdApplyTables, nullptr, 0);
    ASSERT_TRUE(applied);
    EXPECT_EQ(applied->data[12], 21);
    common::DeviceRecord back = node;
    for (auto& t : back.tables) t.fill(0);
    for (std::uint8_t t = 0; t < 3; ++t) ASSERT_EQ(np.ReadNodeTable(back, t, 0, 512), 0);
    EXPECT_EQ(back.tables, src.tables);

    np.endScan();
    SetNodeScanContext(nullptr);
    NetStop();
  });
  ASSERT_TRUE(entered) << "cannot enter " << s_pair->nsA();
  EXPECT_EQ(peer.tables(), src.tables);
  EXPECT_EQ(peer.applies(), 1);
  peer.stop();
}

}  // namespace
