// The scan procedures fed with device replies from the input: a root scan over one router (its host list
// included) and node scans of what it found. The input is a sequence of replies, each
// {u8 reply code, u8 payload length, payload}; every request takes the next one (none left: no answer).
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "common/ByteReader.h"
#include "net/NetworkScanner.h"

using namespace net;

namespace {

// Simulated time: it advances by the amounts passed to sleepMs() and by waits on an empty Queue,
// so timeouts elapse without the run really sleeping.
struct Clock final : NodeClock {
  std::int64_t now = 0;
  std::int64_t nowMs() override { return now; }
  void sleepMs(std::int64_t ms) override { now += ms; }
  std::uint32_t tickCount() override { return 1; }
};

struct Queue final : NodeReplySource {
  Clock* clock = nullptr;
  std::deque<RxPacketPtr> items;
  RxPacketPtr pop(std::chrono::milliseconds wait) override {
    if (items.empty()) {
      // An empty queue charges the full wait to the shared clock before returning null, so a
      // caller measuring its deadline with nowMs() sees the time as spent.
      clock->now += wait.count();
      return nullptr;
    }
    RxPacketPtr p = std::move(items.front());
    items.pop_front();
    return p;
  }
  void clear() override { items.clear(); }
  void subscribe() override {}
  void unsubscribe() override {}
};

// Answers requests from the fuzz input. `pos` runs on through the root scan and the node scans and
// is never rewound, so replies dropped by Queue::clear() are used up too.
struct Transport final : NodeTransport {
  Queue* queue = nullptr;
  const std::uint8_t* data = nullptr;
  std::size_t size = 0, pos = 0;
  std::optional<NodeLinkInfo> findLink(const std::string& name) override {
    if (name != "eth0") return std::nullopt;
    return links().front();
  }
  std::vector<NodeLinkInfo> links() override {
    NodeLinkInfo l;
    l.linkName = "eth0";
    l.kind = kLinkEthernet;
    l.state = kStateOpen;
    return {l};
  }
  int send(const std::string&, const dgram_addr_t&, const dgram_ports_t&, std::span<const std::uint8_t> d) override {
    // A request shorter than a header, or fewer than two input bytes left, still returns 0 but
    // queues nothing; the caller then finds out through the timed-out pop().
    if (d.size() < kNodeHeaderSize || pos + 2 > size) return 0;
    const std::uint8_t code = data[pos], len = data[pos + 1];
    pos += 2;
    // The payload is cut to what the input holds. With input 02 05 AA BB CC, code is 2, len is 5,
    // n = min(5, 3) = 3 and pos ends at 5, so the next send gets no reply.
    const std::size_t n = std::min<std::size_t>(len, size - pos);
    // The reply starts as a copy of the request's header plus up to d[13] bytes after it, bounded
    // by the request's size, so it carries the request's own fields back. Byte 12 is then replaced
    // by the input's code and the payload is appended.
    const std::size_t head = std::min<std::size_t>(d.size(), kNodeHeaderSize + d[13]);
    auto p = MakeRxPacket();
    p->data.assign(d.begin(), d.begin() + std::ptrdiff_t(head));
    p->data[12] = code;
    p->data.insert(p->data.end(), data + pos, data + pos + n);
    pos += n;
    queue->items.push_back(std::move(p));
    return 0;
  }
};

struct Env final : ScanEnvironment {
  void unsubscribeDeviceReplies() override {}
  void subscribeDeviceReplies() override {}
  void setNetworkScanRunning(bool) override {}
  void installScanContext(NodeScanContext*) override {}
  void sendHelloOpen(const std::string&) override {}
  std::optional<std::vector<ScanHostEntry>> copyLocalHosts() override {
    return std::vector<ScanHostEntry>{{true, "eth0", {10, 0, 0, 2}, {10, 0, 0, 254}, {255, 255, 255, 0}}};
  }
  bool isOutsideLocalSubnets(const Ip4& ip) override { return ip[0] == 192; }
  bool useNat() override { return false; }
  std::vector<ScanSocksHost> socksHosts(const std::string&) override { return {}; }
  bool writeComHostLabel(const net::ScanComNode&) override { return true; }
};

// Breaks a construction cycle: NodeProtocol needs its context when built, and NetworkScanner needs
// the finished protocol. Calls pass straight to the scanner.
class Forward final : public NodeScanContext {
 public:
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Clock clock;
  Queue queue;
  queue.clock = &clock;
  Transport transport;
  transport.queue = &queue;
  transport.data = data;
  transport.size = size;
  Forward forward;
  NodeProtocol proto(transport, queue, clock, forward);
  proto.SetNodeRetryCount(1);
  ScanLog log;
  Env env;
  NetworkScanner scanner(proto, env, log);
  // Must come before the first scan call, because every Forward method dereferences `s`, which is
  // null until here.
  forward.s = &scanner;
  scanner.ScanStart({false});
  std::vector<RhostRecord> routers(1);
  routers[0].externalIp = {192, 168, 1, 1};
  scanner.SetRouterList(routers);
  scanner.setTargetNodeId(0);
  if (scanner.StartHardwareScan() == 0) scanner.runPendingOperation();
  // Node scans of the first few nodes found, each into the raw tree as the window would put it.
  std::vector<std::uint16_t> ids;
  // Up to four ids are copied out first, so no pointer into the result list is held while the
  // scans below run.
  for (const common::DeviceRecord* r = scanner.results()->first; r && ids.size() < 4; r = r->next) ids.push_back(r->node_id);
  for (std::uint16_t id : ids) {
    scanner.rawTree().add(RawScanTree::kNone, id, 0);
    scanner.setTargetNodeId(id);
    if (scanner.StartHardwareScan() == 0) scanner.runPendingOperation();
    // The label read is tried for the same target whatever the hardware scan returned, and takes
    // its replies from where that scan left the input.
    if (scanner.StartReadLabels() == 0) scanner.runPendingOperation();
  }
  scanner.ScanStop();
  return 0;
}
