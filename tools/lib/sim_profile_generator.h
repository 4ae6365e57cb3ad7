// A profile whose network is simulated: from one description it writes the device table files (through the
// sample-profile writer, each device's record as a scan of the simulated wiring would have saved it: identity,
// port list, route from its root board and routing tables, so that route choice reaches the boards behind a bus
// port through the first board), connect.dat with the enabled simulated link "ETH_SIMULATE" (and, as the layout
// asks, the COM link to the simulated modem and the dial-up link "SIMULATE"), and Simulate/simulate.ini with Simulate/simulate.cfg holding every simulated device's addresses, name and routing
// tables.
#pragma once

#include <optional>

#include "net/comm_codec.h"
#include "platform/SerialPort.h"
#include <cstddef>
#include <string>
#include <vector>

#include "tools/lib/sample_profile_generator.h"
#include "net/ConnectionRecord.h"
#include "sim/simulator.h"

namespace app {

struct SimNetworkLayout {
  std::size_t ethernetHosts = 3;    // interface boards (type 2) on the simulated Ethernet segment
  std::size_t busHosts = 1;         // interface boards behind the first host's bus ports (types 128 + i)
  std::size_t membersPerHost = 6;   // neighbours on ports 64 + i (feed boards polled directly, 14/16 as members)
  // The first board and the boards behind its bus ports as one RS-485 segment: the device at bus position k
  // (the first board 1, the others 2, 3, ...) is reached from every other one by its port 127 + k. Off: each bus
  // board hangs on the first board's port 128 + i by its own port of that number.
  bool fullBus = false;
  // Every board on the segment has a second Ethernet port on one inner LAN (10.30.0.0/24), so that each board's
  // host list reaches the other boards once more. Its host port is then 200 (the first of its two).
  bool innerLan = false;
  // Site controllers (type 18) on the segment, in the first node's group; the second is a ЦТ-73-1.
  std::size_t siteControllers = 2;
  // One more site controller reached only by telephone: a simulated modem on Simulate/modem0 (dial string
  // "ATDP5551", group password "1234") behind the profile's COM link.
  bool comHost = true;
  std::string profileName = "Тестовая сеть";
  bool boardFiles = true;           // sample files in each interface board's Simulate/Files/<device> folder
  // The devices hold their addresses but empty routing tables (and the device table reads them so): the
  // boards behind another board are reached only once the routing tables have been planned and written.
  bool emptyTables = false;
  // One more interface board, reached over the dial-up link "SIMULATE" of the simulated dial layer: it is the
  // call's PPP peer (11.30.9.1, its port 200 "SIM" facing the program), with a feed board (11.30.9.2) on its port 64.
  // Its subnet is a zone of its own (11), as nothing but the call links it with the Ethernet boards' zone 10.
  bool dialUp = true;
  // With the dial-up link, the PPP peer's neighbours 2 to 4 are an optical path device (type 19) and its two
  // line units.
  bool opticalPath = true;
  // With three Ethernet boards of six members, the last one's neighbours 1, 2 and 5 are E1 multiplexer boards
  // (4xE1, ЛЮС-Т74, 2xE1).
  bool e1Boards = true;
  // With three Ethernet boards of six members, the last one's neighbour 4 is a voice block Ф-57 (ЯЮ-05, ЧТ-38,
  // ЯЮ-08 and МЦ-06 in slots 1 to 4, firmware 1039).
  bool voiceBlock = true;
  // The second Ethernet board's first two neighbours are optical ring terminals (type 25): a ЯУ-21 in line mode
  // and a ЯУ-22 in ring mode.
  bool ringTerminals = true;
  // The second Ethernet board's third neighbour is a V5 access unit Ш-305 (type 12).
  bool v5Unit = true;
  // Two of the ЗГ-79 slots hold power supplies: an УШ-36 board (type 20) on the first board's neighbour 4 and a
  // ЮД-55 (type 23) on the second board's neighbour 3.
  bool powerSupplies = true;
  // The first board's rack head (neighbour 5) ends its line at a ЯЧ-32 board: neighbour 6 holds the board in
  // place of a channel block.
  bool rackBoardFarEnd = true;
  // With a bus board of six members, its last neighbour is a КЮ board (type 7) with its line path kit: an
  // LT and an NT modem on line A, whose node addresses are the КЮ board's own and its interface board's.
  bool lineKit = true;
  // The polling controller ЯА-09 (10.20.235.1) and the ФНУ-83М station (10.20.236.1) on the first board's bus
  // ports after the bus boards' ones, the remote unit (10.20.236.2) in the station's slot 64; all three in
  // "Тестовая сеть" itself (with one bus board at least).
  bool pollingFamilies = true;
  // A ХН-45 (10.20.237.1, firmware 259) and a ЯИ-08 (10.20.238.1) on the next two bus ports of the first board,
  // with their six stamped configuration files (with one bus board at least).
  bool tdmGateways = true;
  // A ЮД-57 (10.20.239.1), an interface unit ЩЮ-007 (10.20.248.1), an HV-04 converter (10.20.249.1) and a ЖХ-42
  // clock board (10.20.251.1) on the next four bus ports of the first board (with one bus board at least).
  bool serviceDevices = true;
  // Second devices of three families on the first board's next bus ports (with one bus board at least): a V5
  // unit Ш-305 (10.20.252.1), a voice block Ф-57 (10.20.253.1) and a ФНУ-83М pair (10.20.254.1 and .2).
  bool secondDevices = true;
  // The second Ethernet board is a ЯХ-25 (hardware 0x60, software 1.10) rather than a ЯХ-32.
  bool yh25Board = true;
  // The second Ethernet board's block leaves zone and trunk of its own addresses at 1 (1.1.3.x): the devices
  // report those, and are reached by the routing addresses 10.20.3.x that complete them from their neighbours.
  bool localBlock = true;
};

struct SimNetworkFiles {
  SampleNetwork table;                  // the device table's description (conf_nodes.cfg, raw_tree.dat, ...)
  net::ConnectionRecord connection;     // the kind-5 record of connect.dat
  // With a COM host: the kind-4 record, its COM block, the COM host and the port (comm_*.sav, comm_com_ports.ini).
  std::optional<net::ConnectionRecord> comConnection;
  net::CommBlock comBlock;
  net::CommHost comHost;
  platform::SerialSettings comPort;
  net::ConnectionRecord dialConnection; // the kind-1 record "SIMULATE" after it (kind 0: none)
  std::string simulateIni;              // simulate.ini text
  std::vector<net::sim::SimDevice> devices;  // the state written to simulate.cfg
  // The records a full scan of the wiring gives (routing tables read back), in the order of `table.devices`.
  // They differ from the device table's records where the table is arranged for polling: every device found
  // behind a port is linked with its parent (the table leaves the feed boards out of the block slots), only the
  // boards on the segment are reached over the LAN, the RS-485 segment carries its number, bus positions and
  // mesh, the names are the devices' own, and nothing of the tree (tree index, block member) is set.
  std::vector<DeviceRecord> scanned;
  // Files the simulated devices serve, by path below Simulate/Files ("IB1/log/events.log").
  std::vector<std::pair<std::string, std::string>> deviceFiles;
};

SimNetworkFiles makeSimNetwork(const SimNetworkLayout& layout);

// Writes the profile files into `folder` and its Simulate subfolder (created when missing), each atomically.
bool writeSimProfile(const SimNetworkFiles& files, const std::string& folder, std::string* error = nullptr);
// The operator console's DSControl folder in the profile's DevCfg (settings and the four trees); nothing for a
// layout without the dispatcher network's gate.
bool writeDsConsoleSample(const SimNetworkFiles& files, const std::string& devCfg, std::string* error = nullptr);

}  // namespace app
