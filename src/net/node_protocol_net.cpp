// The process-wide node-protocol engine bound to the network system: SendDatagram on the connection table,
// receive queue B, the steady clock, and the scanner's state once the scanner installs it.
#include <atomic>
#include <chrono>
#include <thread>

#include "net/net_system.h"
#include "net/node_protocol.h"
#include "net/rx_queues.h"

namespace net {

namespace {

// Implements the engine's four interfaces over the connection table, receive queue B, the steady
// clock and a replaceable scanner state, then builds one shared engine on them. Each free function
// at the end forwards to that engine through nodeProtocol(). The engine in turn sends by link
// name, polls for replies and asks the scan context about the scanner. Connection records leave
// the table only as NodeLinkInfo copies made under the connection lock, so no pointer into the
// table outlives it.
NodeLinkInfo infoOf(const ConnectionRecord& r) {
  NodeLinkInfo i;
  i.linkName = r.linkName;
  i.kind = r.kind;
  i.state = r.state;
  i.ownIp = r.ip;
  i.pppPeer = r.pppServer;
  return i;
}

class NetNodeTransport final : public NodeTransport {
 public:
  std::optional<NodeLinkInfo> findLink(const std::string& linkName) override {
    // A stopped network gives the same answer as an unknown name, and the table is not touched at
    // all.
    if (!IsNetStarted()) return std::nullopt;
    ConnectionLock lock;
    const ConnectionRecord* r = FindConnection(linkName);
    if (!r) return std::nullopt;
    // The copy is complete before the lock is released on return, because the return value is
    // built before local objects are destroyed.
    return infoOf(*r);
  }
  std::vector<NodeLinkInfo> links() override {
    std::vector<NodeLinkInfo> out;
    if (!IsNetStarted()) return out;
    ConnectionLock lock;
    const ConnectionRecord* a = GetConnectionArray();
    const std::uint8_t n = GetConnectionCount();
    // A null array gives an empty list. The 8-bit index cannot wrap, since n is at most 255 and
    // the loop ends when i reaches it.
    for (std::uint8_t i = 0; a && i < n; ++i) out.push_back(infoOf(a[i]));
    return out;
  }
  int send(const std::string& linkName, const dgram_addr_t& addr, const dgram_ports_t& ports,
           std::span<const std::uint8_t> datagram) override {
    return SendDatagram(linkName, addr, ports, datagram);
  }
};

// Queue B has no wake-up of its own: it is looked at every millisecond within a wait, which keeps a reply's
// pick-up well inside the 10 ms poll.
class QueueBSource final : public NodeReplySource {
 public:
  // The queue is tried before the deadline is checked, so a wait of 0 still makes one attempt. For
  // the same reason a reply that arrives during the last 1 ms sleep is returned, not lost to the
  // timeout.
  RxPacketPtr pop(std::chrono::milliseconds wait) override {
    const auto until = std::chrono::steady_clock::now() + wait;
    for (;;) {
      if (RxPacketPtr p = PopNodeReply()) return p;
      if (std::chrono::steady_clock::now() >= until) return nullptr;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  void clear() override { ClearNodeReplies(); }
  void subscribe() override { SubscribeNodeReplies(); }
  void unsubscribe() override { UnsubscribeNodeReplies(); }
};

class SteadyNodeClock final : public NodeClock {
 public:
  // Only differences between two readings mean anything, as the steady clock's starting point is
  // unspecified. Changes to the system time do not move it.
  std::int64_t nowMs() override {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }
  void sleepMs(std::int64_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  // Keeps the low 32 bits of nowMs(), so the value wraps about every 49.7 days (2^32 ms).
  std::uint32_t tickCount() override { return static_cast<std::uint32_t>(nowMs()); }
};

// Before the scanner installs its state: never cancelled, not running, no lists, no root links.
class IdleScanContext final : public NodeScanContext {
 public:
  bool isCancelled() override { return false; }
  bool isRunning() override { return false; }
  void setLastResult(std::uint16_t) override {}
  void setFailedNode(std::uint16_t) override {}
  std::array<std::uint16_t, 4> saveProgress() override { return {}; }
  void restoreProgress(const std::array<std::uint16_t, 4>&) override {}
  const common::NodeList* resultList() override { return nullptr; }
  const common::NodeList* referenceList() override { return nullptr; }
  void scanLog(int, const std::string&) override {}
  const common::DeviceRecord* parentNode(const common::DeviceRecord&) override { return nullptr; }
  std::string rootLink(const common::DeviceRecord&) override { return {}; }
  std::string modelName(const common::DeviceRecord&) override { return {}; }
};

// Forwards to the installed scanner state.
class ForwardingScanContext final : public NodeScanContext {
 public:
  // Null selects the idle context, so m_target is never null and t() can dereference it unchecked.
  // The pointer is not owned: an installed context must stay alive until it is replaced and calls
  // already running in it have returned.
  void install(NodeScanContext* c) { m_target.store(c ? c : &m_idle); }
  bool isCancelled() override { return t().isCancelled(); }
  bool isRunning() override { return t().isRunning(); }
  void setLastResult(std::uint16_t c) override { t().setLastResult(c); }
  void setFailedNode(std::uint16_t id) override { t().setFailedNode(id); }
  std::array<std::uint16_t, 4> saveProgress() override { return t().saveProgress(); }
  void restoreProgress(const std::array<std::uint16_t, 4>& p) override { t().restoreProgress(p); }
  const common::NodeList* resultList() override { return t().resultList(); }
  const common::NodeList* referenceList() override { return t().referenceList(); }
  void scanLog(int kind, const std::string& line) override { t().scanLog(kind, line); }
  const common::DeviceRecord* parentNode(const common::DeviceRecord& r) override { return t().parentNode(r); }
  std::string rootLink(const common::DeviceRecord& r) override { return t().rootLink(r); }
  std::string modelName(const common::DeviceRecord& r) override { return t().modelName(r); }

 private:
  // The target is loaded anew for each call, so two calls in a row can reach different contexts if
  // install() runs between them.
  NodeScanContext& t() { return *m_target.load(); }
  IdleScanContext m_idle;
  std::atomic<NodeScanContext*> m_target{&m_idle};
};

// The order of members matters: engine is built from references to the four above it, so it must
// come last. It is then also destroyed first, while they still exist.
struct GlobalNode {
  NetNodeTransport transport;
  QueueBSource replies;
  SteadyNodeClock clock;
  ForwardingScanContext scan;
  NodeProtocol engine{transport, replies, clock, scan};
};

GlobalNode& global() {
  // Built on the first call, whichever function makes it; the language guarantees a single
  // construction even when threads race here.
  static GlobalNode g;
  return g;
}

}  // namespace

NodeProtocol& nodeProtocol() { return global().engine; }
// Swaps the scanner state only; the engine keeps its settings, counters and host list.
void SetNodeScanContext(NodeScanContext* scan) { global().scan.install(scan); }

// Also changes the hold time, which is computed on demand as retry count times time unit: the
// defaults 3 and 13 give 39 seconds, a count of 5 gives 65.
void SetNodeRetryCount(std::uint8_t n) { nodeProtocol().SetNodeRetryCount(n); }
void SetNodeTimeUnit(std::uint8_t seconds) { nodeProtocol().SetNodeTimeUnit(seconds); }
void SetNodeSmartRoutesLoading(bool on) { nodeProtocol().SetSmartRoutesLoading(on); }
// Shares one sequence with the keep-alive thread, which takes request ids from the same engine.
std::uint32_t NextRequestId() { return nodeProtocol().NextRequestId(); }
std::uint32_t NewSessionBase() { return nodeProtocol().NewSessionBase(); }
std::uint32_t CurrentSessionId() { return nodeProtocol().CurrentSessionId(); }
void NextSessionCounter() { nodeProtocol().NextSessionCounter(); }
int BuildNodeRequest(common::DeviceRecord& rec, std::uint8_t command, const std::uint8_t* payload,
                     std::uint16_t payloadLen, std::uint16_t requestId) {
  return nodeProtocol().BuildNodeRequest(rec, command, payload, payloadLen, requestId);
}
RxPacketPtr WaitNodeReply(const common::DeviceRecord& rec, std::uint32_t timeoutMs) {
  return nodeProtocol().WaitNodeReply(rec, timeoutMs);
}
RxPacketPtr NodeRequestWithRetries(common::DeviceRecord& rec, std::uint16_t nodeId, std::uint8_t command,
                                   const std::uint8_t* payload, std::uint16_t payloadLen) {
  return nodeProtocol().NodeRequestWithRetries(rec, nodeId, command, payload, payloadLen);
}
std::uint16_t ReopenChain(const common::DeviceRecord& rec, std::span<const std::uint8_t> reply) {
  return nodeProtocol().ReopenChain(rec, reply);
}
void SendRepeatedCommand9(common::DeviceRecord& rec) { nodeProtocol().SendRepeatedCommand9(rec); }
std::uint16_t ReadNodeTable(common::DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                            std::uint16_t length) {
  return nodeProtocol().ReadNodeTable(rec, table, offset, length);
}
std::uint16_t WriteNodeTable(common::DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                             const std::uint8_t* source, std::uint16_t length) {
  return nodeProtocol().WriteNodeTable(rec, table, offset, source, length);
}
void AddDiscoveredHost(const std::string& linkName, const Ip4& ip, const Ip4& second, const Ip4& third) {
  nodeProtocol().AddDiscoveredHost(linkName, ip, second, third);
}
// Empties the shared engine's list only; a NodeProtocol constructed separately has its own.
void ClearDiscoveredHosts() { nodeProtocol().ClearDiscoveredHosts(); }

}  // namespace net
