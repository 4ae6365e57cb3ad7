// Routing-table planner: plans the zone, trunk and block tables of every node of a scan result from the links
// the scan found (port-to-port links and shared Ethernet segments), checks that the address plan can be routed,
// writes its logs into the profile folder, forwards a packet between every pair of connected nodes by the new
// tables and packs each node's tables into its entry width.
//
// The planner touches only the nodes of the list it is given and its three log files; it takes no lock and
// keeps no state between runs. Chains are kept as a tree of shared prefixes (one record per chain, its last hop
// and its parent), which gives the same chains, tables and logs as copying every chain cell by cell; the
// memory line of the chain log still counts 32 bytes per cell of the full copies.
#pragma once

#include <cstdint>
#include <string>

#include "common/DeviceRecord.h"
#include "common/NodeList.h"

namespace net {

class NetworkScanner;

// Result codes of the planner (besides the node-layer codes 0, 2, 3, 16, 17 and 24).
enum RoutePlanCode : std::uint16_t {
  kPlanZoneWithoutRouter = 18,
  kPlanTrunkWithoutRouter = 19,
  kPlanTrunkNotConnected = 20,
  kPlanZoneNotConnected = 21,
  kPlanZoneUnknown = 22,
  kPlanTrunkUnknown = 23,
};

inline constexpr const char* kRoutesLogName = "knet_routes_log.txt";
inline constexpr const char* kChainLogName = "knet_rchain_log.txt";
inline constexpr const char* kRoutesTestLogName = "knet_routes_tst.txt";

struct RoutePlanOptions {
  // Folder of the three logs; empty writes none (the checks still return their codes).
  std::string logFolder;
  // Off: the chain log is not written (the benchmark times the plan without it).
  bool chainLog = true;
};

struct RoutePlanResult {
  std::uint16_t code = 0;
  // The node named by an address error (for a block member error the member), or by a bad link; else 0.
  std::uint16_t failedNode = 0;
  std::uint64_t chains = 0;          // result chains, reverses included
  std::uint64_t cells = 0;           // their hops (the cells a copy of every chain would hold)
  std::uint64_t chainLogBytes = 0;   // bytes written to the chain log
  std::uint32_t routeFindings = 0;   // findings of the forwarding test (they do not fail the plan)
};

// Plans the tables of every node of `nodes` (the scan result) and returns the code with the failing node.
RoutePlanResult PlanRouteTables(common::NodeList& nodes, const RoutePlanOptions& options);

// BuildRouteTables: plans the scanner's result list with the logs in `logFolder` and stores the code and the
// failing node (0 when none) as the scanner's last result and failed node. Call while no operation runs.
std::uint16_t BuildRouteTables(NetworkScanner& scanner, const std::string& logFolder);

// Port rate in kbit/s of a port type on a node (the HDLC_E1 rate depends on the node's type code).
std::uint32_t GetPortRate(const common::DeviceRecord& node, std::uint8_t portType);
// Type of the first port pair with that port number; the search stops at a pair whose port or type is 0.
std::uint8_t GetPortType(const common::DeviceRecord& node, std::uint8_t port);

// Packs 256 table entries into `width` bits each (entry i at bit i x width from the low bit of byte 0, its low
// `width` bits), the rest of the 512 bytes zero; width 0 leaves zeros, 16 stores u16 little-endian. Widths
// above 16 store nothing.
void PackRouteTable(const std::uint16_t (&entries)[256], unsigned width,
                    std::array<std::uint8_t, common::devrec::kTableBytes>& out);

}  // namespace net
