// NetworkScanner: the engine behind the network scan window. While it runs it owns receive queue B, its node
// lists, a dispatcher thread and the node protocol's keep-alive thread, and it carries out one operation at a
// time on request (scan, address writes, routing-table reads and writes, name reads and writes) with
// cancellation and progress. The window starts an operation, polls GetScanMode until it reads 0, then reads
// lastResult() and failedNodeId().
//
// The node protocol sees the scanner only as its NodeScanContext (installed at ScanStart). Everything the
// scanner needs of the rest of the transport (connections, hellos, the local host table, subnets, the NAT
// setting, SOCKS5 and COM hosts) comes through ScanEnvironment, so tests drive it with fakes; the process-wide
// scanner is bound to the network system.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/DeviceRecord.h"
#include "common/NodeList.h"
#include "net/RawScanTree.h"
#include "net/node_protocol.h"
#include "net/rhost_file.h"
#include "net/scan_log.h"

namespace net {

// Scan states of a node in the scanner's lists (DeviceRecord::state).
enum : std::uint8_t {
  kScanNodeShown = 0,      // the scan window has shown the node
  kScanNodeFound = 1,      // found in this pass
  kScanNodeAnswered = 2,   // answered, or found again by another path
  kScanNodeLost = 0x80,    // bit: did not answer, or no longer linked
};

// ScanMode values.
enum ScanOperation : std::uint8_t {
  kScanIdle = 0,
  kScanWriteAddresses = 3,
  kScanReadTables = 4,
  kScanWriteTables = 5,
  kScanHardware = 10,
  kScanReadLabels = 11,
  kScanWriteLabels = 12,
  // Internal: a ScanNode asked from another thread, run on the dispatcher so that it stays queue B's reader.
  kScanRecheckNode = 0x80,
};

// Indexes of the progress snapshot.
enum ScanProgressField { kProgressDone = 0, kProgressTotal = 1, kProgressRemaining = 2, kProgressType = 3 };
using ScanProgress = std::array<std::uint16_t, 4>;

// One entry of the root scan's copy of the local host table.
struct ScanHostEntry {
  bool used = false;
  std::string linkName;
  Ip4 ip{};
  Ip4 gateway{};
  Ip4 mask{};
};

// A SOCKS5 host behind a SOCKS5 connection (the host entries whose server matches the connection's).
struct ScanSocksHost {
  Ip4 deviceIp{};
};

// A node reached over a COM link whose name is to be written. Its COM host is the one with the node's network
// address (the address to be written, else the one it reports); the arrival port is the device's own port.
struct ScanComNode {
  Ip4 address{};
  Ip4 reportedAddress{};
  std::uint8_t arrivalPort = 0;
  std::array<std::uint8_t, 64> name{};  // Windows-1251, zero-terminated when shorter
};

class ScanEnvironment {
 public:
  virtual ~ScanEnvironment() = default;
  // Receive queue A's subscriber count (the session's device replies), lowered while the scanner runs.
  virtual void unsubscribeDeviceReplies() = 0;
  virtual void subscribeDeviceReplies() = 0;
  // SendToNode sends nothing while this is set.
  virtual void setNetworkScanRunning(bool running) = 0;
  // Installs the scanner as the process-wide node protocol's context (null: back to idle).
  virtual void installScanContext(NodeScanContext* context) = 0;
  virtual void sendHelloOpen(const std::string& linkName) = 0;
  // The local host table copied under its lock; nothing when memory ran out.
  virtual std::optional<std::vector<ScanHostEntry>> copyLocalHosts() = 0;
  virtual bool isOutsideLocalSubnets(const Ip4& ip) = 0;
  // Knet_Use_Nat.
  virtual bool useNat() = 0;
  // The SOCKS5 hosts served through a SOCKS5 connection (empty until that link kind exists).
  virtual std::vector<ScanSocksHost> socksHosts(const std::string& linkName) = 0;
  // A device name written on a COM link goes into the label of that device's COM host, and the COM host table
  // is saved. False when that cannot be done (no COM host table yet, no host for the device, the file).
  virtual bool writeComHostLabel(const ScanComNode& node) = 0;
};

// The planner's address check of one node against `list`: 0, 16 a missing part or a block below 2, 17 a zone
// above 1 with trunk 1, 24 a block member (ports 64..127 of a type 1 or 2 node) whose address is not the
// block's zone.trunk.block with board (port - 62). `failedNode` gets the node's id, for 24 the member's.
std::uint16_t ValidateNodeAddress(const common::NodeList* list, const common::DeviceRecord& rec,
                                  std::uint16_t* failedNode);

// The binding to the network system (queue A, SendToNode's flag, the process-wide node protocol, host
// discovery, the local host table, IsOutsideLocalSubnets, KnetUseNat). The SOCKS5 and COM parts call the
// hooks below, which the issues of those links set.
ScanEnvironment& netScanEnvironment();
using ScanSocksHostsHook = std::function<std::vector<ScanSocksHost>(const std::string& linkName)>;
using ScanComLabelHook = std::function<bool(const ScanComNode& node)>;
void SetScanSocksHostsHook(ScanSocksHostsHook hook);
void SetScanComLabelHook(ScanComLabelHook hook);

struct ScanStartOptions {
  // Dispatcher and keep-alive threads. Without them a test runs each requested operation itself with
  // runPendingOperation().
  bool threads = true;
};

class NetworkScanner final : public NodeScanContext {
 public:
  NetworkScanner(NodeProtocol& protocol, ScanEnvironment& env, ScanLog& log);
  ~NetworkScanner() override;
  NetworkScanner(const NetworkScanner&) = delete;
  NetworkScanner& operator=(const NetworkScanner&) = delete;

  // ---- life cycle (window thread)
  std::uint16_t ScanStart(const ScanStartOptions& options = {});
  void ScanStop();
  // Copies the router list (the profile's remote hosts); 9 above 1000 entries (nothing copied), else 0.
  std::uint16_t SetRouterList(std::span<const RhostRecord> entries);

  // ---- operations: 1 while a cancel flag is up, 12 while one is pending or running, else 0
  std::uint16_t StartWriteAddresses() { return startOperation(kScanWriteAddresses); }
  std::uint16_t StartReadRouteTables() { return startOperation(kScanReadTables); }
  std::uint16_t StartWriteRouteTables() { return startOperation(kScanWriteTables); }
  std::uint16_t StartHardwareScan() { return startOperation(kScanHardware); }
  std::uint16_t StartReadLabels() { return startOperation(kScanReadLabels); }
  std::uint16_t StartWriteLabels() { return startOperation(kScanWriteLabels); }
  std::uint8_t GetScanMode() const { return m_mode.load(); }
  std::uint8_t IsScanRunning() const { return m_running.load() ? 1 : 0; }
  void CancelScan();
  void ClearScanCancel() { m_userCancel = false; }
  bool IsScanCancelled() const { return m_opCancel.load() || m_userCancel.load(); }
  // done, total, remaining, last type; total raised to remaining when that is larger.
  ScanProgress GetScanProgress() const;
  void ResetScanProgress();
  std::uint16_t lastResult() const { return m_lastResult.load(); }
  std::uint16_t failedNodeId() const { return m_failedNode.load(); }
  // 0: root scan; otherwise the node to scan (operation 10).
  void setTargetNodeId(std::uint32_t id) { m_targetNode = id; }
  std::uint32_t targetNodeId() const { return m_targetNode.load(); }
  void setNextNodeId(std::uint16_t id) { m_nextNodeId = id; }
  std::uint16_t nextNodeIdValue() const { return m_nextNodeId.load(); }
  // NextNodeId: the next id to hand out (0 becomes 1).
  std::uint16_t NextNodeId();

  // Runs the requested operation on the calling thread (a scanner started without threads); false when none.
  bool runPendingOperation();
  // One round of a wait for the running operation: returns when it ends or after `most` (a scanner without
  // threads runs it here instead).
  void awaitOperation(std::chrono::milliseconds most = std::chrono::milliseconds(10));

  // Re-opens a known node with its own id (ScanNode). On the dispatcher it runs at once; from another thread
  // it is handed to the dispatcher and awaited, `waitStep` being called between polls (default: 10 ms sleep).
  // 0, 1 cancelled, 10 no answer, 25 another type, the device's error, 12 while an operation runs, 3 when the
  // scanner does not run.
  std::uint16_t ScanNode(common::DeviceRecord& rec, const std::function<void()>& waitStep = {});

  // Frees `list` and fills it with copies of the result list's nodes, in order; `rootLinks`, when given, gets
  // the root link name of each copy in the same order.
  void CopyScanResult(common::NodeList* list, std::vector<std::string>* rootLinks = nullptr);
  // The planner's address check of one node (0, 16, 17 or 24; the failing node in failedNodeId()).
  std::uint16_t ValidateNodeAddress(const common::DeviceRecord& rec);

  // The lists (the window loads, edits and reads them while no operation runs).
  common::NodeList* results() { return &m_results; }
  common::NodeList* references() { return &m_references; }
  RawScanTree& rawTree() { return m_tree; }
  // NetScanParentNode: the result-list node above this one in the raw tree; null when none.
  common::DeviceRecord* NetScanParentNode(const common::DeviceRecord& rec);
  // The root link name kept beside a record (records the scanner did not make get theirs from the window).
  void setRootLink(const common::DeviceRecord* rec, const std::string& linkName);
  std::string rootLinkOf(const common::DeviceRecord* rec) const;
  // Frees the result list with its root link names.
  void clearResults();
  std::vector<RhostRecord> routerList() const { return m_routers; }
  NodeProtocol& protocol() { return m_proto; }
  bool hasThreads() const { return m_threads; }
  ScanLog& log() { return m_log; }

  // ---- NodeScanContext
  bool isCancelled() override { return IsScanCancelled(); }
  bool isRunning() override { return m_running.load(); }
  void setLastResult(std::uint16_t code) override { m_lastResult = code; }
  void setFailedNode(std::uint16_t nodeId) override { m_failedNode = nodeId; }
  std::array<std::uint16_t, 4> saveProgress() override;
  void restoreProgress(const std::array<std::uint16_t, 4>& progress) override;
  const common::NodeList* resultList() override { return &m_results; }
  const common::NodeList* referenceList() override { return &m_references; }
  void scanLog(int kind, const std::string& line) override { m_log.write(line, kind); }
  const common::DeviceRecord* parentNode(const common::DeviceRecord& rec) override { return NetScanParentNode(rec); }
  std::string rootLink(const common::DeviceRecord& rec) override { return rootLinkOf(&rec); }
  std::string modelName(const common::DeviceRecord& rec) override;

  // ---- the scan procedures (dispatcher thread; public for the tests of single steps)
  void RunRootScan();
  void RunNodeScan(std::uint16_t nodeId);
  std::uint16_t ScanNodeHere(common::DeviceRecord& rec);
  std::uint16_t NextFreeEthSegment() const;
  std::uint16_t NextFreeBusSegment() const;
  // Appends a candidate for port pair `pair` of `parent` (or nothing); 0, or 2 when out of memory.
  std::uint16_t AddChildCandidate(common::NodeList* candidates, const common::DeviceRecord& parent,
                                  std::uint8_t pair);
  void BuildBusMesh();

 private:
  std::uint16_t startOperation(std::uint8_t mode);
  void dispatcherLoop();
  void runOperation(std::uint8_t mode);
  void finishOperation(std::uint16_t result);

  // progress
  void progressZero();
  void progressSet(int field, std::uint16_t v) { m_progress[std::size_t(field)] = v; }
  std::uint16_t progressGet(int field) const { return m_progress[std::size_t(field)].load(); }
  void countDone(const common::DeviceRecord& rec);

  // operations
  std::uint16_t WriteAddressesOp();
  std::uint16_t WriteNamesOp();
  std::uint16_t ReadTablesOp();
  std::uint16_t WriteTablesOp();
  std::uint16_t ReadNamesOp();
  struct SlotPlan;
  std::uint16_t pipelinedWrites(bool names);

  // scan procedure helpers (scan_procedures.cpp)
  struct Opened;
  Opened openRecord(common::DeviceRecord& rec);
  Opened ask(common::DeviceRecord& rec, std::uint8_t command, std::span<const std::uint8_t> payload);
  std::uint16_t rootScan();
  std::uint16_t nodeScan(std::uint16_t nodeId);
  std::uint16_t askRemoteRoot(const Ip4& ip, const NodeLinkInfo& link, bool readHostList, bool router);
  template <class OnHost>
  std::uint16_t readHostList(common::DeviceRecord& owner, const char* cancelText, std::uint16_t failedOn241,
                             OnHost&& onHost);
  // An opening through the record `d` that went wrong is logged in the words of the step that asked (with the
  // device's IP where it is known, a silent device as a warning where the step says so), `d` is freed and the
  // step's answer given: the cancel, kNodeOk for a silent device, `onRefusal` for another reply, or the error of a
  // session still open (which marks `owner`, if any, as the failed node). Nothing when the device opened.
  struct OpenWording {
    const char* cancelText;
    const Ip4* ip = nullptr;
    bool silenceIsWarning = false;
  };
  std::optional<std::uint16_t> openOrLog(common::DeviceRecord* d, const OpenWording& how,
                                         const common::DeviceRecord* owner, std::uint16_t onRefusal, Opened& opened);
  // A listed host's Ethernet settings into `d`; answers as openOrLog.
  std::optional<std::uint16_t> readListedHostEthernet(common::DeviceRecord* d, const Ip4& h,
                                                      const common::DeviceRecord& owner);
  common::DeviceRecord* newRecordOrLog();
  void logUnexpectedCode(const Ip4& ip, std::uint8_t code);
  std::uint16_t candidateStep(common::DeviceRecord* k, std::uint16_t& busSeg, std::uint16_t& ethSeg);
  std::uint16_t ethernetStep(common::DeviceRecord& p, std::uint8_t port, std::uint16_t& ethSeg);
  void addOrMergeRoot(common::DeviceRecord* rec);
  // A node first found: into the results, counted.
  void keepFound(common::DeviceRecord* rec);
  // A listed host kept, or freed when a known node has its IP (raised, after `merge` of what it learnt).
  void keepListedHost(common::DeviceRecord* d, const std::function<void(common::DeviceRecord& known)>& merge = {});
  void keepAliveBitsFor(const common::DeviceRecord& rec);
  void logLine(int kind, const std::string& text) { m_log.write(text, kind); }
  std::string display(const common::DeviceRecord& rec) const;
  std::string model(const common::DeviceRecord& rec) const;
  common::DeviceRecord* newRecord();
  void freeRecord(common::DeviceRecord* rec);
  void appendResult(common::DeviceRecord* rec);
  void pruneRootLinks();

  NodeProtocol& m_proto;
  ScanEnvironment& m_env;
  ScanLog& m_log;

  std::atomic<bool> m_running{false};
  std::atomic<std::uint8_t> m_mode{0};
  std::atomic<bool> m_opCancel{false};
  std::atomic<bool> m_userCancel{false};
  std::atomic<std::uint16_t> m_lastResult{0};
  std::atomic<std::uint16_t> m_failedNode{0};
  std::atomic<std::uint32_t> m_targetNode{0};
  std::atomic<std::uint16_t> m_nextNodeId{1};
  std::array<std::atomic<std::uint16_t>, 4> m_progress{};

  common::NodeList m_results;
  common::NodeList m_references;
  RawScanTree m_tree;
  std::vector<RhostRecord> m_routers;

  mutable std::mutex m_linkLock;
  std::unordered_map<const common::DeviceRecord*, std::string> m_rootLinks;

  bool m_threads = true;
  std::thread m_dispatcher;
  // Wakes the dispatcher when an operation is asked for and the waiters when it is over (the 10 ms polls
  // stay as the longest wait).
  std::mutex m_wakeLock;
  std::condition_variable m_wake;
  void setMode(std::uint8_t mode);
  std::thread::id m_dispatcherId;
  // A ScanNode handed to the dispatcher.
  common::DeviceRecord* m_recheck = nullptr;
  std::atomic<std::uint16_t> m_recheckResult{0};
};

// The process's scanner, on the process-wide node protocol, the network system and the process scan log.
NetworkScanner& networkScanner();

// Texts of the scan window's progress panel for an operation: the operation and the counter caption.
struct ScanOperationTexts {
  const char* operation = "";
  const char* counter = "";
};
ScanOperationTexts ScanOperationTextsFor(std::uint8_t mode);
// The gauge: (total - remaining) x 100 / total, rounded; 0 when total is 0.
int ScanGaugePercent(const ScanProgress& p);

}  // namespace net
