// Node protocol: the 16-byte node header, the command codecs, requests with retries, chain re-open,
// pipelined routing-table transfer, session identifiers, the discovered-host list and the keep-alive sender.
//
// Wire format (UDP to inner port 5376, replies from inner port 5377 through receive queue B):
//   header (16 bytes, little-endian) | route (route_len bytes) | payload ; at most 1024 bytes in all.
// Everything the engine needs from outside (sending, queue B, time, the scanner's state) comes through the
// small interfaces below, so that tests drive it with fakes and a scripted peer.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/DeviceRecord.h"
#include "common/NodeList.h"
#include "net/ConnectionRecord.h"
#include "net/net_system.h"
#include "net/rx_queues.h"

namespace net {

// ---------------------------------------------------------------------------------------------------------
// Constants

inline constexpr std::uint16_t kNodeMagic = 0x5577;
inline constexpr std::size_t kNodeHeaderSize = 16;
inline constexpr std::size_t kNodeDatagramMax = 1024;
inline constexpr std::uint16_t kNodeAnyId = 0xFFFF;

// Ports of every node-protocol datagram (port numbers; the links write them big-endian).
inline constexpr std::uint16_t kNodeOuterPort = 5457;
inline constexpr std::uint16_t kNodeRequestPort = 5376;  // inner destination
inline constexpr std::uint16_t kNodeSourcePort = 5378;   // inner source
// Replies come to inner port 5377 (kNodeReplyPort of net_system.h).

enum NodeCommand : std::uint8_t {
  kCmdOpen = 1,
  kCmdWriteAddress = 2,
  kCmdReadTable = 3,
  kCmdWriteTable = 4,
  kCmdApplyTables = 5,
  kCmdReadName = 6,
  kCmdWriteName = 7,
  kCmdReadEthernet = 8,
  kCmdGreeting = 9,
  kCmdKeepAlive = 16,
  kCmdReadHostEntry = 33,
};
inline constexpr std::uint8_t kReplyOffset = 16;  // a reply carries request code + 16

// Device error codes carried in a reply's command byte.
enum NodeDeviceError : std::uint8_t {
  kErrPreviousSession = 241,
  kErrTransitWithoutId = 242,
  kErrBadRoute = 243,
  kErrBadRequestType = 244,
  kErrBadParameters = 245,
};

// Node-layer result codes (texts: GetNodeRequestErrorText of the device-names module).
enum NodeResult : std::uint16_t {
  kNodeOk = 0,
  kNodeCancelled = 1,
  kNodeNoMemory = 2,
  kNodeInconsistent = 3,
  kNodePreviousSession = 4,
  kNodeTransitWithoutId = 5,
  kNodeBadRoute = 6,
  kNodeBadRequestType = 7,
  kNodeUnexpectedReply = 8,
  kNodeBadParameters = 9,
  kNodeNoAnswer = 10,
  kNodeBusy = 12,
  kNodeAddressMissing = 16,
  kNodeTrunkNotSet = 17,
  kNodeBlockMemberAddress = 24,
  kNodeDeviceReplaced = 25,
};

// 241->4, 242->5, 243->6, 244->7, 245->9, anything else->8.
std::uint16_t NodeErrorToCode(std::uint8_t replyCode);

// ---------------------------------------------------------------------------------------------------------
// Header codec

struct NodeHeader {
  std::uint16_t magic = kNodeMagic;
  std::uint16_t requestId = 0;
  std::uint32_t sessionId = 0;
  std::uint16_t holdTime = 0;   // session hold time, seconds
  std::uint16_t nodeId = 0;
  std::uint8_t command = 0;
  std::uint8_t routeLen = 0;
  std::uint8_t reserved14 = 0;
  std::uint8_t keptRoute = 0;   // byte 15: in a 242 reply, route bytes from the root whose devices keep their id
  bool operator==(const NodeHeader&) const = default;
};

void EncodeNodeHeader(const NodeHeader& h, std::span<std::uint8_t, kNodeHeaderSize> out);
// Nothing when fewer than 16 bytes are given. The magic is not checked here.
std::optional<NodeHeader> DecodeNodeHeader(std::span<const std::uint8_t> bytes);

// A reply split into its parts; the route and payload are bounded by the bytes received.
struct NodeReplyView {
  NodeHeader header;
  std::span<const std::uint8_t> route;
  std::span<const std::uint8_t> payload;
};
// Nothing when the datagram is shorter than its header or its declared route, or the magic is wrong.
std::optional<NodeReplyView> ParseNodeReply(std::span<const std::uint8_t> datagram);

// Builds header + route + payload; nothing when the whole would exceed 1024 bytes or the route 64.
std::optional<std::vector<std::uint8_t>> BuildNodeDatagram(const NodeHeader& h,
                                                           std::span<const std::uint8_t> route,
                                                           std::span<const std::uint8_t> payload);

// ---------------------------------------------------------------------------------------------------------
// Command payloads and reply decoders

// Command 2: address (4), net_address bytes 0 and 1, bus_position low byte.
std::array<std::uint8_t, 7> EncodeWriteAddress(const common::DeviceRecord& rec);
// Command 3: u8 table, u16 offset, u16 length.
std::array<std::uint8_t, 5> EncodeReadTable(std::uint8_t table, std::uint16_t offset, std::uint16_t length);
// Command 4: u8 table, u16 offset, u16 length, the bytes (length = bytes.size()).
std::vector<std::uint8_t> EncodeWriteTable(std::uint8_t table, std::uint16_t offset,
                                           std::span<const std::uint8_t> bytes);
// Command 7: u8 name_size, then name_size bytes of the name (a size above 64 counts as 64).
std::vector<std::uint8_t> EncodeWriteName(const common::DeviceRecord& rec);
// Command 33: u16 entry index.
std::array<std::uint8_t, 2> EncodeReadHostEntry(std::uint16_t index);

enum class OpenReplyFault { None = 0, Short, TableTooWide };
// Reply 17: copies the 18-byte identity into the record and decodes the port list that follows. The
// identity is refused whole (record untouched) when short or when it announces tables wider than 16 bits.
OpenReplyFault DecodeOpenReply(std::span<const std::uint8_t> payload, common::DeviceRecord& rec);

// Rebuilds ports, port_count, has_blocks, block_kind and has_bus from the port list of an open reply; the
// unit count is the record's port_count as the identity gave it. Stops at the end of the bytes given (a
// group cut short is not taken) and keeps at most 255 pairs. Returns the units consumed.
int DecodePortList(common::DeviceRecord& rec, std::span<const std::uint8_t> list);

// Reply 19: table, offset, length and the data bytes actually present (at most `length`).
struct TableChunkReply {
  std::uint8_t table = 0;
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
  std::span<const std::uint8_t> data;
};
std::optional<TableChunkReply> DecodeReadTableReply(std::span<const std::uint8_t> payload);
// Copies a chunk into the record's table: nothing for a table above 2; bytes beyond 512 or beyond the
// bytes received are not copied. Returns the bytes copied.
std::size_t StoreTableChunk(common::DeviceRecord& rec, const TableChunkReply& chunk);

// Reply 22: the name bytes (length byte bounded by 64 and by the bytes received).
std::optional<std::span<const std::uint8_t>> DecodeReadNameReply(std::span<const std::uint8_t> payload);

// Reply 24: Ethernet configuration.
struct EthernetConfig {
  common::Addr4 netAddress{};
  common::Addr4 ip{};
  common::Addr4 gateway{};
  common::Addr4 mask{};
};
std::optional<EthernetConfig> DecodeEthernetReply(std::span<const std::uint8_t> payload);

// Reply 49: one entry of the device's host list.
struct HostEntryReply {
  std::uint16_t status = 0;     // 0xFFFF: no more entries
  std::uint16_t nextIndex = 0;
  common::Addr4 ip{};
  bool last() const { return status == 0xFFFF; }
};
std::optional<HostEntryReply> DecodeHostEntryReply(std::span<const std::uint8_t> payload);

// CRC of the three routing tables (each table_width x 32 bytes, at most 512) from 0xFFFF; 0 for null.
std::uint16_t NodeTablesCrc(const common::DeviceRecord* rec);

// The chunks of a table transfer: length / 64 full chunks, then the remainder.
struct TableChunk {
  std::uint16_t offset = 0;
  std::uint16_t length = 0;
};
std::vector<TableChunk> SplitTableChunks(std::uint16_t offset, std::uint16_t length);

// ---------------------------------------------------------------------------------------------------------
// Seams

// What the engine needs of a connection.
struct NodeLinkInfo {
  std::string linkName;
  std::uint8_t kind = 0;
  std::uint8_t state = 0;
  Ip4 ownIp{};
  Ip4 pppPeer{};
};

// Sending one datagram on a named connection.
class NodeTransport {
 public:
  virtual ~NodeTransport() = default;
  virtual std::optional<NodeLinkInfo> findLink(const std::string& linkName) = 0;
  // Every connection of the table, in order (the keep-alive walks them).
  virtual std::vector<NodeLinkInfo> links() = 0;
  // SendDatagram's result: 0 handed to the link, negative on failure.
  virtual int send(const std::string& linkName, const dgram_addr_t& addr, const dgram_ports_t& ports,
                   std::span<const std::uint8_t> datagram) = 0;
};

// Receive queue B.
class NodeReplySource {
 public:
  virtual ~NodeReplySource() = default;
  // The oldest record, waiting at most `wait` for one (null when none came).
  virtual RxPacketPtr pop(std::chrono::milliseconds wait) = 0;
  virtual void clear() = 0;
  virtual void subscribe() = 0;
  virtual void unsubscribe() = 0;
};

// Time: elapsed milliseconds, sleeping, and the system tick count for the session base.
class NodeClock {
 public:
  virtual ~NodeClock() = default;
  virtual std::int64_t nowMs() = 0;
  virtual void sleepMs(std::int64_t ms) = 0;
  virtual std::uint32_t tickCount() = 0;
};

// The scanner's state the protocol reads and writes.
class NodeScanContext {
 public:
  virtual ~NodeScanContext() = default;
  virtual bool isCancelled() = 0;
  virtual bool isRunning() = 0;
  virtual void setLastResult(std::uint16_t code) = 0;
  virtual void setFailedNode(std::uint16_t nodeId) = 0;
  virtual std::array<std::uint16_t, 4> saveProgress() = 0;
  virtual void restoreProgress(const std::array<std::uint16_t, 4>& progress) = 0;
  virtual const common::NodeList* resultList() = 0;
  virtual const common::NodeList* referenceList() = 0;
  // One line of the scan log (UTF-8), with its kind.
  virtual void scanLog(int kind, const std::string& line) = 0;
  // The node of the result list that is the parent of this node in the scan window's tree; null when none.
  virtual const common::DeviceRecord* parentNode(const common::DeviceRecord& rec) = 0;
  // The link name of the connection through which the node's root is reached (empty: none).
  virtual std::string rootLink(const common::DeviceRecord& rec) = 0;
  // The model name shown in log lines (UTF-8).
  virtual std::string modelName(const common::DeviceRecord& rec) = 0;
};

// ---------------------------------------------------------------------------------------------------------
// Discovered hosts (keep-alive targets)

struct DiscoveredHost {
  Ip4 ip{};
  Ip4 second{};
  Ip4 third{};
  std::string linkName;  // the connection through which it was found
};
inline constexpr std::size_t kMaxDiscoveredHosts = 1000;

// ---------------------------------------------------------------------------------------------------------
// The engine

// Keep-alive mask bits.
enum : std::uint8_t {
  kKeepAliveEthernet = 0x01,
  kKeepAliveDialup = 0x02,
  kKeepAliveHosts = 0x04,
};

class NodeProtocol {
 public:
  NodeProtocol(NodeTransport& transport, NodeReplySource& replies, NodeClock& clock, NodeScanContext& scan);
  ~NodeProtocol();
  NodeProtocol(const NodeProtocol&) = delete;
  NodeProtocol& operator=(const NodeProtocol&) = delete;

  // Settings
  void SetNodeRetryCount(std::uint8_t n) { m_retryCount = n; }
  void SetNodeTimeUnit(std::uint8_t seconds) { m_timeUnit = seconds; }
  void SetSmartRoutesLoading(bool on) { m_smartLoading = on; }
  std::uint8_t retryCount() const { return m_retryCount; }
  std::uint8_t timeUnit() const { return m_timeUnit; }
  std::uint16_t holdTime() const { return std::uint16_t(m_retryCount.load() * m_timeUnit.load()); }

  // Identifiers
  std::uint32_t NextRequestId();
  std::uint32_t NewSessionBase();
  void NextSessionCounter();
  std::uint32_t CurrentSessionId() const;
  void setSessionBase(std::uint32_t base) { m_sessionBase = base; }
  // Scanner stop: session base and counter back to 0.
  void resetSession();
  std::uint16_t sessionCounter() const { return m_sessionCounter; }

  // Requests
  // 0 sent; -1 no connection of that name; -2 longer than 1024 bytes; -3 send failed.
  int BuildNodeRequest(common::DeviceRecord& rec, std::uint8_t command, const std::uint8_t* payload,
                       std::uint16_t payloadLen, std::uint16_t requestId);
  RxPacketPtr WaitNodeReply(const common::DeviceRecord& rec, std::uint32_t timeoutMs);
  RxPacketPtr NodeRequestWithRetries(common::DeviceRecord& rec, std::uint16_t nodeId, std::uint8_t command,
                                     const std::uint8_t* payload, std::uint16_t payloadLen);
  std::uint16_t ReopenChain(const common::DeviceRecord& rec, std::span<const std::uint8_t> reply);
  void SendRepeatedCommand9(common::DeviceRecord& rec);

  // Tables
  std::uint16_t ReadNodeTable(common::DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                              std::uint16_t length);
  std::uint16_t WriteNodeTable(common::DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                               const std::uint8_t* source, std::uint16_t length);

  // Keep-alive
  void setKeepAliveMask(std::uint8_t mask) { m_keepAliveMask = mask; }
  void orKeepAliveMask(std::uint8_t bits) { m_keepAliveMask |= bits; }
  std::uint8_t keepAliveMask() const { return m_keepAliveMask; }
  // The bare 16-byte keep-alive datagram with a fresh request id.
  std::array<std::uint8_t, kNodeHeaderSize> BuildKeepAlive();
  int SendKeepAliveBroadcast(const NodeLinkInfo& link);
  int SendKeepAliveToHost(const NodeLinkInfo& link, const Ip4& ip);
  // One round of the keep-alive thread (steps 2 and 3): the sends of one time unit.
  void KeepAlivePass();
  // The thread loop; runs until the scanner stops or stopKeepAlive().
  void KeepAliveThread();
  void startKeepAlive();
  void stopKeepAlive();

  // Scanner start: session base, mask 0, host list emptied, queue B emptied and subscribed. The scanner then
  // sets its running flag and calls startKeepAlive().
  void beginScan();
  // Scanner stop (after its running flag is 0 and its dispatcher is joined): joins the keep-alive thread,
  // session base and counter 0, queue B unsubscribed, mask 0, host list emptied.
  void endScan();

  // Discovered hosts
  void AddDiscoveredHost(const std::string& linkName, const Ip4& ip, const Ip4& second, const Ip4& third);
  void ClearDiscoveredHosts();
  std::vector<DiscoveredHost> discoveredHosts() const;

  NodeScanContext& scan() { return m_scan; }
  // The seams the engine was built on (the scanner's pipelined writes read queue B and sleep on this clock).
  NodeTransport& transport() { return m_transport; }
  NodeReplySource& replies() { return m_replies; }
  NodeClock& clock() { return m_clock; }

 private:
  struct Slot {
    bool busy = false;
    bool resend = false;
    common::DeviceRecord* node = nullptr;
    std::string rootLink;
    Ip4 rootIp{};
    std::vector<std::uint8_t> datagram;
    std::uint16_t requestId = 0;
    std::uint32_t timeoutMs = 0;
    std::int64_t sentAt = 0;
    std::uint32_t attempts = 0;
  };
  enum class Direction { Read, Write };

  int sendOn(const std::string& linkName, const Ip4& rootIp, std::span<const std::uint8_t> datagram);
  int buildAndSend(common::DeviceRecord& rec, const std::string& linkName, std::uint8_t command,
                   std::span<const std::uint8_t> payload, std::uint16_t requestId,
                   std::vector<std::uint8_t>* keep = nullptr);
  RxPacketPtr roundRequest(common::DeviceRecord& rec, const std::string& linkName, std::uint8_t command,
                           std::span<const std::uint8_t> payload, int lastRound, bool log, bool handle242);
  std::uint16_t transfer(Direction dir, common::DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                         const std::uint8_t* source, std::uint16_t length);
  std::uint16_t serviceSlots(Direction dir);
  void sendSlot(Slot& s);
  dgram_addr_t addressesFor(const NodeLinkInfo& link, const Ip4& rootIp) const;

  NodeTransport& m_transport;
  NodeReplySource& m_replies;
  NodeClock& m_clock;
  NodeScanContext& m_scan;

  // Read by the keep-alive thread as well as the dispatcher.
  std::atomic<std::uint8_t> m_retryCount{3};
  std::atomic<std::uint8_t> m_timeUnit{13};
  bool m_smartLoading = true;

  std::uint32_t m_requestCounter = 0;
  std::uint32_t m_tickBase = 0;
  std::atomic<std::uint16_t> m_sessionCounter{0};
  std::atomic<std::uint32_t> m_sessionBase{0};

  std::array<Slot, 4> m_slots;

  std::atomic<std::uint8_t> m_keepAliveMask{0};
  std::atomic<bool> m_keepAliveStop{false};
  std::thread m_keepAliveThread;
  // The keep-alive thread takes request ids too.
  std::mutex m_idLock;

  mutable std::mutex m_hostLock;
  std::vector<DiscoveredHost> m_hosts;
};

// ---------------------------------------------------------------------------------------------------------
// Process-wide engine bound to the network system (SendDatagram, queue B, steady clock). The scanner
// installs its state with SetNodeScanContext before it starts; until then a context that is never
// cancelled and knows no lists is used.

NodeProtocol& nodeProtocol();
void SetNodeScanContext(NodeScanContext* scan);  // null: back to the idle context

// The protocol's free functions on the process-wide engine.
void SetNodeRetryCount(std::uint8_t n);
void SetNodeTimeUnit(std::uint8_t seconds);
void SetNodeSmartRoutesLoading(bool on);
std::uint32_t NextRequestId();
std::uint32_t NewSessionBase();
std::uint32_t CurrentSessionId();
void NextSessionCounter();
int BuildNodeRequest(common::DeviceRecord& rec, std::uint8_t command, const std::uint8_t* payload,
                     std::uint16_t payloadLen, std::uint16_t requestId);
RxPacketPtr WaitNodeReply(const common::DeviceRecord& rec, std::uint32_t timeoutMs);
RxPacketPtr NodeRequestWithRetries(common::DeviceRecord& rec, std::uint16_t nodeId, std::uint8_t command,
                                   const std::uint8_t* payload, std::uint16_t payloadLen);
std::uint16_t ReopenChain(const common::DeviceRecord& rec, std::span<const std::uint8_t> reply);
void SendRepeatedCommand9(common::DeviceRecord& rec);
std::uint16_t ReadNodeTable(common::DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                            std::uint16_t length);
std::uint16_t WriteNodeTable(common::DeviceRecord& rec, std::uint8_t table, std::uint16_t offset,
                             const std::uint8_t* source, std::uint16_t length);
void AddDiscoveredHost(const std::string& linkName, const Ip4& ip, const Ip4& second, const Ip4& third);
void ClearDiscoveredHosts();

}  // namespace net
