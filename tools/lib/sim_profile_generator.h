// A profile whose network is simulated: from one description it writes the device table files (through the
// sample-profile writer, each device's record as a scan of the simulated wiring would have saved it: identity,
// port list, route from its root board and routing tables, so that route choice reaches the boards behind a bus
// port through the first board), connect.dat with the enabled simulated link "ETH_SIMULATE", and
// Simulate/simulate.ini with Simulate/simulate.cfg holding every simulated device's addresses, name and routing
// tables.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "tools/lib/sample_profile_generator.h"
#include "net/ConnectionRecord.h"
#include "sim/simulator.h"

namespace app {

struct SimNetworkSpec {
  std::size_t ethernetHosts = 3;    // interface boards (type 2) on the simulated Ethernet segment
  std::size_t busHosts = 1;         // interface boards behind the first host's bus ports (types 128 + i)
  std::size_t membersPerHost = 6;   // neighbours on ports 64 + i (feed boards polled directly, 14/16 as members)
  std::string profileName = "Тестовая сеть";
  bool boardFiles = true;           // sample files in each interface board's Simulate/Files/<device> folder
};

struct SimNetworkFiles {
  SampleNetwork table;                  // the device table's description (conf_nodes.cfg, raw_tree.dat, ...)
  net::ConnectionRecord connection;     // the kind-5 record of connect.dat
  std::string simulateIni;              // simulate.ini text
  std::vector<net::sim::SimDevice> devices;  // the state written to simulate.cfg
  // Files the simulated devices serve, by path below Simulate/Files ("IB1/log/events.log").
  std::vector<std::pair<std::string, std::string>> deviceFiles;
};

SimNetworkFiles makeSimNetwork(const SimNetworkSpec& layout);

// Writes the profile files into `folder` and its Simulate subfolder (created when missing), each atomically.
bool writeSimProfile(const SimNetworkFiles& files, const std::string& folder, std::string* error = nullptr);

}  // namespace app
