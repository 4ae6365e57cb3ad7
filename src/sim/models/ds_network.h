// The simulated dispatcher network behind a gate device: its nodes, their links and telephone sets, taken from
// the DS_ words of simulate.ini, and the gate's answer to one datagram of the engine (UDP 5170).
//
// Words (each on its own line, after the DEVICE it belongs to):
//   DS_GATE                         the device answers as the gate: it takes the engine's datagrams
//   DS_NODE <version> <arrival>     the device is a node of protocol <version> (1 = the first form); <arrival> is
//                                   the port the gate's own requests enter by
//   DS_PORT <port> <mask> [<device> <port>]   a port with its channel mask, linked to a port of another node
//   DS_PAGE <n>                     port-list entries per page (versions from 0x0314), default 8
//   DS_PHONES <first number> <count> telephone sets with consecutive numbers
//   DS_SILENT                       the node never answers
//   DS_LEAVE <k>                    the node is out of the network from the gate's k-th scan on (1-based)
//   DS_JOIN <k>                     the node is in the network only from the gate's k-th scan on: a node whose
//                                   port leads to it shows a new device on that rescan
// A scan is counted when the gate is asked who it is (a request of command 1 that goes no further).
//   DS_STATUS <n>                   the node answers every request with status <n>
//   DS_REFUSE <k>                   the k-th route-table data frame (1-based) is refused once with status 242
//   DS_RECORDS <n>                  the node holds n call-history records (table kind 2), default 0
//   DS_EVENTS <n>                   the node holds n trace records (event records of the sized kind), default 0
//   DS_CALLS <n>                    the node's sets have made n calls: its call history, traces, set states and
//                                   counters follow them (without it the records are numbered markers)
//
// A call the console side of a gate sets up through the network (DsSimNetwork::takeCall) counts on the gate
// and on the nodes of both sets as DS_CALLS counts: one more call-history record (with the two numbers), three
// more trace records, and the counters move.
//
// A node keeps what the engine writes: the route table (committed when the announced count matches what
// arrived; its CRC is then reported in identity bytes 13..14), the parameter payload, the call-queue image and
// the trace block. A command the node's version lacks is answered with status 241.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace net::sim {

struct SimDevice;

struct DsSimPort {
  std::uint8_t port = 0;
  std::uint32_t mask = 0;
  std::string peer;            // device name of the linked node, empty = none
  std::uint8_t peerPort = 0;
};

// A call the node took: the numbers (6-byte BCD, caller then callee) and when, in seconds since 1970 by the
// program's clock (the call was made now, not at a moment of the simulated history before it).
struct DsSimTakenCall {
  std::array<std::uint8_t, 12> numbers{};
  std::uint32_t time = 0;
};

struct DsSimNode {
  std::string name;
  std::array<std::uint8_t, 4> address{};
  std::uint16_t type = 0, hard = 0, soft = 0;
  bool gate = false;
  std::uint16_t version = 0;
  std::uint8_t arrival = 0;
  std::uint8_t pageSize = 8;
  bool silent = false;
  std::uint32_t leaveAtScan = 0, joinAtScan = 0;  // 0: never leaves, always there
  std::uint8_t status = 0;  // 0: answers normally
  std::vector<DsSimPort> ports;
  std::vector<std::array<std::uint8_t, 43>> phones;
  std::vector<std::array<std::uint8_t, 14>> routes, pendingRoutes;  // committed table, entries received
  std::vector<bool> pendingSeen;
  std::uint16_t tablesCrc = 0;
  std::uint32_t routeFrames = 0, refuseFrame = 0, routeWrites = 0;
  std::vector<std::uint8_t> params;     // last command-2 payload
  std::vector<std::uint8_t> queueImage;
  std::array<std::uint8_t, 10> trace{};
  std::uint32_t recordCount = 0;
  // Statistics: the traffic counter moves with every request the node answers and is cleared on the clear
  // flag; the trace records; the DS commands received (command 58), kept in arrival order.
  std::uint32_t traffic = 0, eventCount = 0, calls = 0;
  bool logLocked = false;  // command 7, 1 locks the node's log files, 7, 0 releases them
  std::vector<std::vector<std::uint8_t>> commands;
  // The calls taken since the start, the last one last; they are the last records of the call history.
  std::vector<DsSimTakenCall> takenCalls;
  // Per session: the id the node took.
  std::uint32_t session = 0;
  std::uint16_t id = 0;
};

// The node of a device with its DS_ words, or nothing when it has none. `errors` gets bad words.
std::optional<DsSimNode> DsSimNodeFromWords(const SimDevice& d, std::vector<std::string>* errors = nullptr);

// Record `i` of the call history of a node with calls, in the node's record size (24, or 18 below 0x0305).
std::vector<std::uint8_t> DsSimHistoryRecord(const DsSimNode& n, std::size_t i);
// Trace record `i` (20 bytes: 5-digit numbers) of a node with calls; `which` 1 or 2 for the two traces.
std::vector<std::uint8_t> DsSimTraceRecord(const DsSimNode& n, std::size_t i, int which);
inline constexpr std::size_t kDsSimCallTraceSize = 20;
inline constexpr std::uint32_t kDsSimCallsEpoch = 1765000000;

// The DS log files a node of 0x030F or later with calls keeps below its file folder ("log/ds/..."), each with
// its 24-byte head and name: the snapshot, the error, trace and check files.
std::vector<std::pair<std::string, std::string>> DsSimLogFiles(const DsSimNode& n);

// The node's answer to commands 54, 55, 58 and 59, or nothing for another command or a bad request.
std::optional<std::vector<std::uint8_t>> DsSimStatsAnswer(DsSimNode& n, std::uint8_t command,
                                                          std::span<const std::uint8_t> pl);

// One more call of the node's sets between `from` and `to` (6-byte BCD numbers).
// Records a call taken now (the current time of the program's clock).
void DsSimNodeTakeCall(DsSimNode& n, std::span<const std::uint8_t, 6> from, std::span<const std::uint8_t, 6> to);

class DsSimNetwork {
 public:
  void add(DsSimNode node) { m_nodes[node.name] = std::move(node); }
  DsSimNode* find(const std::string& name);
  // A call set up through the gate `gate` from the number `from` to `to` (decimal values of their digits): it
  // counts on the gate and on the nodes that hold either number, each once.
  void takeCall(const std::string& gate, std::uint64_t from, std::uint64_t to);
  // The reply of the gate `gate` to a datagram, or nothing (silent, keep-alive, route into nothing, bad frame).
  std::optional<std::vector<std::uint8_t>> handle(const std::string& gate, std::span<const std::uint8_t> frame);
  std::uint32_t keepAlives() const { return m_keepAlives; }
  std::uint32_t requests() const { return m_requests; }
  std::uint32_t scans() const { return m_scans; }

 private:
  std::map<std::string, DsSimNode> m_nodes;
  std::uint32_t m_keepAlives = 0, m_requests = 0, m_scans = 0;
};

class Simulator;
// The network a simulator's DS services share (the engine's port 5170 and the console's 5175): made on first
// use, it lives as long as one of the simulator's services holds it.
std::shared_ptr<DsSimNetwork> DsSimNetworkOf(Simulator& s);
// The nodes the links of the device `from` reach (it included), each taken once from its DS_ words.
void DsSimNetworkTakeReachable(Simulator& s, DsSimNetwork& net, const std::string& from);

}  // namespace net::sim
