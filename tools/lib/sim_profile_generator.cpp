// The simulated sample network: interface boards on one simulated Ethernet segment, one more behind the first
// board's bus port, and line-power feed boards, line terminals and channel blocks on their neighbour ports.
#include "tools/lib/sim_profile_generator.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <span>

#include "app/users/users_ui.h"
#include "common/ByteReader.h"
#include "common/crypto.h"
#include "common/DeviceRecord.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "net/node_protocol.h"
#include "devices/channel_block/yw_config_file.h"
#include "devices/site_controller/zt_config.h"
#include "devices/tdm_gateway/gw_model.h"
#include "dispatch/console/console_files.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"
#include "sim/models/ds_network.h"
#include "sim/models/channel_block_blocks.h"
#include "sim/models/model_common.h"
#include "sim/sim_dial.h"

namespace app {

namespace {

// The dispatcher network of "Тестовая сеть": the channel block IB2-KB5 is its gate (ports 1 and 2, one per port-list
// page); IB2-YQ326 behind port 1 and IB3-QY516 behind port 2 are joined by their ports 2 (a loop), IB4-YQ324, a node
// of the first protocol form, hangs on port 3 of IB3-QY516. Each node has its telephone sets, and each answers as
// the gate when the operator makes it one.
std::string dsNetworkWords(const std::string& simName) {
  // The gate also serves the operator console: 40102 never answers it, 30303 is away one minute in three,
  // 20204 is busy, 20203 calls the operator every three minutes and gives up unanswered, 20202 calls it every
  // five minutes (waiting in the hold queue while the operator is in another call), 30302 is the gateway
  // line to outside numbers and 40101 takes no part in conferences. Every node's sets have made calls: histories, traces, states and counters follow
  // them.
  if (simName == "IB2-KB5")
    return "  DS_GATE\r\n  DS_NODE 0x0314 0\r\n  DS_PAGE 1\r\n  DS_PORT 1 0x3 IB2-YQ326 1\r\n"
           "  DS_PORT 2 0x3 IB3-QY516 1\r\n  DS_PHONES 10101 3\r\n  DS_CALLS 12\r\n"
           "  DS_CONSOLE_SILENT 40102\r\n  DS_CONSOLE_AWAY 30303 180 60\r\n  DS_CONSOLE_BUSY 20204\r\n"
           "  DS_CONSOLE_RING 20203 180 25\r\n  DS_CONSOLE_RING 20202 300 40\r\n"
           "  DS_CONSOLE_OUTSIDE_LINE 30302\r\n  DS_CONSOLE_NO_CONF 40101\r\n";
  if (simName == "IB2-YQ326")
    return "  DS_GATE\r\n  DS_NODE 0x0310 1\r\n  DS_PORT 1 0x3 IB2-KB5 1\r\n  DS_PORT 2 0x1 IB3-QY516 2\r\n"
           "  DS_PHONES 20201 4\r\n  DS_CALLS 16\r\n";
  if (simName == "IB3-QY516")
    return "  DS_GATE\r\n  DS_NODE 0x030E 1\r\n  DS_PORT 1 0x3 IB2-KB5 2\r\n  DS_PORT 2 0x1 IB2-YQ326 2\r\n"
           "  DS_PORT 3 0xF IB4-YQ324 1\r\n  DS_PHONES 30301 3\r\n  DS_CALLS 9\r\n";
  if (simName == "IB4-YQ324")
    return "  DS_GATE\r\n  DS_NODE 1 1\r\n  DS_PORT 1 0xF IB3-QY516 3\r\n  DS_PHONES 40101 2\r\n  DS_CALLS 6\r\n";
  // The voice block is a DS network of its own: one node with two telephone sets.
  if (simName == "IB3-F574") return "  DS_GATE\r\n  DS_NODE 0x0314 0\r\n  DS_PHONES 50101 2\r\n";
  return {};
}

struct Family {
  std::uint16_t type, hw, sw;
  const char* label;
  const char* tag;
};
// The ЯХ-32 boards: hardware variant 97 (0x61, the low byte), software 1.9 (major in the low byte, as the
// identity and hello replies carry it and the windows read it).
const Family kHost{2, 0x0061, 0x0901, "Процессорная плата", "IB"};
// The second Ethernet board is a ЯХ-25 (hardware 0x60) at software 1.10 (major in the low byte), whose window
// offers its Ethernet settings.
const Family kHostYh25{2, 0x0060, 0x0A01, "Процессорная плата", "IB"};
const Family kMembers[] = {
    {4, 0x0001, 0x0100, "Блок питания", "BP"},       {21, 0x0001, 0x0100, "Источник ЗГ-77", "ZG77"},
    {30, 0x0007, 0x0100, "Источник ЗГ-78", "ZG78"},  {34, 0x0001, 0x0100, "Источник ЗГ-79", "ZG79"},
    {14, 0x0102, 0x0201, "Стойка", "ST"},            {16, 0x0001, 0x1001, "Канальный блок", "KB"},
    {35, 0x0102, 0x0105, "Плата ЯЧ-32", "YQ32"},     {29, 0x0401, 0x0109, "Блок ЧЮ-51", "QY51"},
};
constexpr std::size_t kMemberFamilies = sizeof kMembers / sizeof kMembers[0];
// The second channel block of the network: hardware 4.00, software 2.07, the DSL unit in slot 1 (tagged image).
const Family kChannelBlockDsl{16, 0x0004, 0x0702, "Канальный блок", "KB"};
// The first ЧЮ-51 block of the network runs software 0x0109 (the fast configuration transfer); the others
// 0x0103 (general block and map only).
const Family kQy51Old{29, 0x0401, 0x0103, "Блок ЧЮ-51", "QY51"};
// The E1 multiplexer boards on the last Ethernet board's neighbour ports 64, 65 and 68: a 4xE1 board ЧЮ-43, an
// ЛЮС-Т74 and a 2xE1 board ЧЮ-46, with the identity codes they answer; each hardware variant names the same
// model as its identity (variant 0x24 and identity 36 both are the ЧЮ-46).
const Family kE1Boards[] = {
    {8, 0x0022, 0x0105, "Плата ЧЮ-43", "LYS4"},
    {5, 0x000A, 0x0100, "Плата ЛЮС-Т74", "LYS74"},
    {8, 0x0024, 0x0105, "Плата ЧЮ-46", "LYS62"},
};
constexpr std::uint16_t kE1BoardIds[] = {22, 10, 36};
constexpr std::size_t kE1BoardSlots[] = {0, 1, 4};
std::uint16_t e1BoardId(const Family* f) {
  for (std::size_t j = 0; j < 3; ++j)
    if (f == &kE1Boards[j]) return kE1BoardIds[j];
  return 0;
}
// The voice block of the network: sub-type 36 and firmware 1039 (the word as the tree holds it), so that the
// dispatcher parts are in use.
const Family kVoiceBlock{17, 0x0024, 0x0F04, "Блок Ф-57", "F57"};
constexpr std::size_t kVoiceBlockSlot = 3;
// The family of member i of board k when the layout places the voice block there, else `f`.
const Family* voiceBlockMember(const SimNetworkLayout& layout, const Family* f, std::size_t k, std::size_t i,
                               std::size_t eth, std::size_t members) {
  if (layout.voiceBlock && members == 6 && eth >= 3 && k + 1 == eth && i == kVoiceBlockSlot) return &kVoiceBlock;
  return f;
}
// The second Ethernet board's first two neighbours are optical ring terminals: a ЯУ-21 in line mode (hardware
// 3.0) and a ЯУ-22 in ring mode (hardware 2.0, the older HDLC statistics layout). The hardware word holds the
// major version in its low byte, the variant that names the model (3 ЯУ-21, 2 ЯУ-22).
const Family kRingTerminals[] = {
    {25, 0x0003, 0x010C, "Терминал ЯУ-21", "JU21"},
    {25, 0x0002, 0x010C, "Терминал ЯУ-22", "JU22"},
};
// The ring terminal in slot `i` of board `k`, or null.
const Family* ringTerminalAt(std::size_t k, std::size_t i) { return k == 1 && i < 2 ? &kRingTerminals[i] : nullptr; }
// The dial-up link's PPP peer carries, after its feed board, an optical path device and its two line units (each
// a device of its own, named after the device with "-U1" and "-U2"): a ЯУ-19 with Ethernet and a ЯУ-20 with its
// two E1 ports. The hardware variant (low byte) is the model code the units report in the device's unit list.
const Family kOpticalPathFamilies[] = {
    {19, 0x0001, 0x0100, "Оптический тракт", "JUP"},
    {19, 0x0001, 0x0100, "ЯУ-19", "JUP"},
    {19, 0x0002, 0x0100, "ЯУ-20", "JUP"},
};
// The second Ethernet board's third neighbour is a V5 access unit Ш-305 (in place of a feed unit ЗГ-79).
const Family kV5Unit{12, 0x0100, 0x0100, "Блок Ш-305", "W305"};
constexpr std::size_t kV5UnitSlot = 2;
// The power supplies: an УШ-36 in the slot of the first board's ЗГ-79 (neighbour port 67) and a ЮД-55 in that
// of the third board's rack (port 66), with three Ethernet boards at least; null for any other slot.
const Family kPowerSupplies[] = {
    {23, 0x0001, 0x0100, "Блок ЮД-55", "OY55"},
    {20, 0x0001, 0x0100, "Плата УШ-36", "UW36"},
};
const Family* powerSupplyAt(const SimNetworkLayout& layout, std::size_t k, std::size_t eth, std::size_t i) {
  if (!layout.powerSupplies || eth < 3 || layout.membersPerHost < 6) return nullptr;
  if (k == 0 && i == 3) return &kPowerSupplies[1];
  if (k == 2 && i == 2) return &kPowerSupplies[0];
  return nullptr;
}
const Family kSiteController{18, 0x0002, 0x1C02, "Контроллер ЦТ-73", "ZT"};
// The second controller on the segment is the ЦТ-73-1 model, whose firmware keeps a voltage archive chart.
const Family kSiteController1{18, 0x0102, 0x1C02, "Контроллер ЦТ-73-1", "ZT"};
constexpr const char* kComDial = "ATDP5551";
// The КЮ board of the line path kit: the first bus board's second neighbour (in place of a rack; the power
// supply behind the bus stays, its feed is switched through the bus).
// Its variant 65 (software below 4) is the KY-87, the two-pair modem with E1 and Ethernet that heads the chain.
const Family kLineKitBoard{7, 0x0041, 0x0100, "Плата КЮ", "KY"};
// The family of member i of board k when the layout places the КЮ board there, else `f`.
const Family* lineKitMember(const SimNetworkLayout& layout, const Family* f, std::size_t k, std::size_t i,
                            std::size_t eth, std::size_t bus, std::size_t members) {
  if (layout.lineKit && bus >= 1 && members == 6 && k == eth && i == 1) return &kLineKitBoard;
  return f;
}
constexpr const char* kComPassword = "1234";
// The ЯЧ-32 board at the far end of the first board's rack.
const Family kRackFarEndBoard{35, 0x0102, 0x0105, "Плата ЯЧ-32", "YQ32"};

std::string macText(const net::Mac& m) {
  char b[24];
  std::snprintf(b, sizeof b, "%02X-%02X-%02X-%02X-%02X-%02X", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}
std::string ipText(const net::Ip4& a) {
  char b[20];
  std::snprintf(b, sizeof b, "%u.%u.%u.%u", a[0], a[1], a[2], a[3]);
  return b;
}
std::string hex(std::uint16_t v) {
  char b[12];
  std::snprintf(b, sizeof b, "0x%x", v);
  return b;
}

struct Planned {
  const Family* family;
  std::string simName;
  net::Ip4 node{};            // its routing address, by which the program reaches it
  std::optional<net::Ip4> own;  // its own address when that differs (zone and trunk left at 1)
  int host = -1;             // index of the interface board it hangs on (members), -1 for boards
  std::uint32_t hostPort = 0;  // the board's port type that reaches it
  bool ethernet = false;
  bool dial = false;         // the PPP peer of the simulated dial-up link
  net::Mac mac{};
  net::Ip4 ip{};
  int group = 0;
  std::size_t root = 0;                // the board on the segment through which it is reached
  std::vector<std::uint8_t> route;     // the port leaving each device on the way from the root
  std::uint8_t arrival = 0;            // its own port type facing the way to the root (1: Ethernet)
  bool modem = false;                  // reached through the simulated modem (its port 1 "MODEM")
};

void planOpticalPath(std::vector<Planned>& plan, std::size_t board, std::size_t firstSlot) {
  const Planned b = plan[board];
  std::string pathName;
  for (std::size_t j = 0; j < 3; ++j) {
    const std::size_t i = firstSlot + j;
    Planned m;
    m.family = &kOpticalPathFamilies[j];
    if (j == 0) pathName = b.simName + "-" + m.family->tag + std::to_string(i + 1);
    m.simName = j == 0 ? pathName : pathName + "-U" + std::to_string(j);
    m.node = {b.node[0], b.node[1], b.node[2], std::uint8_t(i + 2)};
    m.host = int(board);
    m.hostPort = std::uint32_t(64 + i);
    m.group = b.group;
    m.root = b.root;
    m.route = b.route;
    m.route.push_back(std::uint8_t(m.hostPort));
    m.arrival = 1;
    plan.push_back(m);
  }
}
// The identity and port list a device gives to the open command, and the routing tables read back from it
// (table_width x 32 bytes of each), as the scanner keeps them in the device's record.
void takeScannedIdentity(DeviceRecord& r, net::sim::SimDevice& sd, const net::sim::SimDeviceModel* m,
                         std::uint8_t arrival) {
  std::uint8_t list[512] = {};
  const std::size_t units = (m && m->portList) ? std::min<std::size_t>(m->portList(sd, list, 255), 255) : 0;
  const int width = (m && m->tablePorts) ? std::clamp(m->tablePorts(sd), 0, 16) : 0;
  r.reported_address = sd.nodeAddr;
  r.host_port = arrival;  // the port the opening request came in by
  r.arrival_port = arrival;
  r.name_size = 64;
  r.table_width = std::uint8_t(width);
  r.identity_reserved = 1;
  r.ports = {};
  r.has_blocks = 0;
  r.block_kind = 0;
  r.has_bus = 0;
  r.port_count = std::uint8_t(units);
  net::DecodePortList(r, std::span<const std::uint8_t>(list, units * 2));
  r.tables = {};
  r.tables_crc = 0;
  if (width == 0) return;
  // As the console reads them: width x 32 bytes of each table's window.
  const std::size_t len = std::min(std::size_t(width) * 32, net::sim::kSimTableWindow);
  for (std::size_t k = 0; k < 3; ++k) std::copy_n(net::sim::SimTableBytes(sd, k).data(), len, r.tables[k].data());
  const std::uint16_t crc = net::sim::SimTablesCrc(sd, 0xFFFF, len);
  r.tables_crc = crc;
}

// Records both sides of the link between port `pa` of record `a` and port `pb` of record `b`.
void linkPorts(DeviceRecord& a, std::uint8_t pa, DeviceRecord& b, std::uint8_t pb) {
  a.peer_node[pa] = b.node_id;
  a.peer_port[pa] = pb;
  b.peer_node[pb] = a.node_id;
  b.peer_port[pb] = pa;
}

// A board's sample files: a few texts, a subfolder and a 256 KiB file of numbered lines with a zero run (which
// the file service sends as zero blocks).
void addBoardFiles(std::vector<std::pair<std::string, std::string>>& out, const std::string& board) {
  out.emplace_back(board + "/readme.txt", "Simulated device " + board + ".\r\nFiles of this folder are served over "
                                          "the file transfer on port 15430.\r\n");
  out.emplace_back(board + "/config.ini", "[Board]\r\nName=" + board + "\r\nMode=1\r\n");
  std::string log;
  for (int i = 1; i <= 40; ++i) {
    char line[96];
    std::snprintf(line, sizeof line, "%02d.01.2026 10:%02d:00 event %d of %s\r\n", 1 + i / 20, i % 60, i, board.c_str());
    log += line;
  }
  out.emplace_back(board + "/log/events.log", log);
  std::string data;
  data.reserve(256 * 1024);
  for (int n = 0; data.size() < 256 * 1024; ++n) {
    if (n == 1000) data.append(4096, '\0');
    char line[72];
    std::snprintf(line, sizeof line, "%-8s data.bin line %06d %32s\r\n", board.c_str(), n, "................................");
    data += line;
  }
  data.resize(256 * 1024);
  out.emplace_back(board + "/data.bin", std::move(data));
}

// The polling controller ЯА-09 and the ФНУ-83М pair, in "Тестовая сеть" itself: each on a bus port of the first
// board after the bus boards' ports, the controller the one device of its subnet, the station the board of a
// block of its own at .1 with the remote unit at .2 in its slot 64 (the first entry of its node-id list).
constexpr std::uint32_t kDtsRemotePort = 64;
constexpr std::uint8_t kJaSubnet = 235, kDtsSubnet = 236;
const Family kPollingController{13, 0x0001, 0x0902, "Контроллер опроса ЯА-09", "JA"};
const Family kDtsStation{11, 0x0001, 0x0205, "ФНУ-83М станционный", "FNUS"};
const Family kDtsRemote{11, 0x0081, 0x0205, "ФНУ-83М удалённый", "FNUR"};

// The first board's bus ports facing the controller and the station: after those of `bus` bus boards (on a
// full segment they take 129 onwards).
std::uint32_t pollingFamilyPort(std::size_t bus, std::size_t k) { return std::uint32_t(129 + bus + k); }

// A device of the polling families' kind on the first board's bus side: node .low of `subnet`.
void addBusSideDevice(std::vector<Planned>& plan, std::size_t board, const Family& f, std::uint8_t subnet,
                      std::uint8_t low, int host, std::uint32_t port, std::vector<std::uint8_t> route) {
  Planned p;
  p.family = &f;
  p.simName = f.tag;
  p.node = {10, 20, subnet, low};
  p.host = host;
  p.hostPort = port;
  p.group = 0;
  p.root = board;
  p.route = std::move(route);
  p.arrival = 1;
  plan.push_back(p);
}

// A ФНУ-83М pair: the station (.1) on the first board's bus port `port`, the remote (.2) in its slot 64.
void planDtsPair(std::vector<Planned>& plan, std::size_t board, std::uint32_t port, std::uint8_t subnet,
                 const Family& station, const Family& remote) {
  const int at = int(plan.size());
  addBusSideDevice(plan, board, station, subnet, 1, int(board), port, {std::uint8_t(port)});
  addBusSideDevice(plan, board, remote, subnet, 2, at, kDtsRemotePort, {std::uint8_t(port), std::uint8_t(kDtsRemotePort)});
}

void planPollingFamilies(std::vector<Planned>& plan, std::size_t board, std::size_t bus) {
  const auto jaPort = pollingFamilyPort(bus, 0);
  addBusSideDevice(plan, board, kPollingController, kJaSubnet, 1, int(board), jaPort, {std::uint8_t(jaPort)});
  planDtsPair(plan, board, pollingFamilyPort(bus, 1), kDtsSubnet, kDtsStation, kDtsRemote);
}

// Second devices of the families whose window holds one device at a time, so that opening the other one from
// the tree in the middle of an exchange can be tried: a Ш-305 (10.20.252.1) and a Ф-57 (10.20.253.1), each the
// one device of its subnet, on the first board's bus ports after the service devices', and a second ФНУ-83М pair
// (station 10.20.254.1, remote .2 in its slot 64) on the port after them.
const Family kSecondUnits[2] = {
    {12, 0x0100, 0x0100, "Блок Ш-305 (2)", "W305B"},
    {17, 0x0024, 0x0F04, "Блок Ф-57 (2)", "F57B"},
};
const Family* const kSecondUnitFamilies[2] = {&kSecondUnits[0], &kSecondUnits[1]};
constexpr std::uint8_t kSecondUnitSubnets[2] = {252, 253};
constexpr std::size_t kSecondUnitsSlot = 8, kSecondDtsSlot = 10;
constexpr std::uint8_t kDtsSubnet2 = 254;
const Family kDtsStation2{11, 0x0001, 0x0205, "ФНУ-83М станционный (2)", "FNUS2"};
const Family kDtsRemote2{11, 0x0081, 0x0205, "ФНУ-83М удалённый (2)", "FNUR2"};

bool secondDevicesFit(std::size_t bus) { return bus >= 1 && bus + kSecondDtsSlot + 2 <= 32; }

// The first board reaches both subnets through the ports facing them.
void routePollingFamilies(std::vector<net::sim::SimDevice>& devices, std::size_t board, std::size_t bus) {
  if (board >= devices.size()) return;
  common::storeU16Le(&devices[board].rt2[std::size_t(kJaSubnet) * 2], std::uint16_t(pollingFamilyPort(bus, 0)));
  common::storeU16Le(&devices[board].rt2[std::size_t(kDtsSubnet) * 2], std::uint16_t(pollingFamilyPort(bus, 1)));
}

bool isPollingFamilyRemote(const Planned& p) { return p.family == &kDtsRemote || p.family == &kDtsRemote2; }
// The controller, the stations and the second units hang on the first board's bus ports.
bool isPollingFamilyOnBus(const Planned& p) {
  return p.family == &kPollingController || p.family == &kDtsStation || p.family == &kDtsStation2 ||
         (p.family >= kSecondUnits && p.family < kSecondUnits + 2);
}

// Two TDM-over-packet gateways in "Тестовая сеть" itself: a ХН-45 at firmware 259 (file-transfer engine) and a
// ЯИ-08, each the one device of its subnet on a bus port of the first board after the polling families' ports.
// Each serves its six stamped configuration files; the ХН-45's link table holds one link.
constexpr std::uint8_t kGwHn45Subnet = 237, kGwYi08Subnet = 238;
const Family kGwHn45{36, 0x0001, 0x0103, "Шлюз ХН-45", "HN45"};
const Family kGwYi08{39, 0x0001, 0x0103, "Шлюз ЯИ-08", "YI08"};
const Family* const kGwFamilies[2] = {&kGwHn45, &kGwYi08};
constexpr std::uint8_t kGwSubnets[2] = {kGwHn45Subnet, kGwYi08Subnet};

bool tdmGatewaysFit(std::size_t bus) { return bus >= 1 && bus + 5 <= 32; }

// Devices each the one device of its subnet (node .1) on the first board's bus ports from `firstSlot` on
// (counted after the bus boards' ports), the board routing each subnet through its port.
void planOwnSubnetDevices(std::vector<Planned>& plan, std::size_t board, std::size_t bus, const Family* const* families,
                          const std::uint8_t* subnets, std::size_t n, std::size_t firstSlot) {
  for (std::size_t k = 0; k < n; ++k) {
    Planned p;
    p.family = families[k];
    p.simName = families[k]->tag;
    p.node = {10, 20, subnets[k], 1};
    p.host = int(board);
    p.hostPort = pollingFamilyPort(bus, firstSlot + k);
    p.root = board;
    p.route = {std::uint8_t(p.hostPort)};
    p.arrival = 1;
    plan.push_back(p);
  }
}

void routeOwnSubnetDevices(std::vector<net::sim::SimDevice>& devices, std::size_t board, std::size_t bus,
                           const std::uint8_t* subnets, std::size_t n, std::size_t firstSlot) {
  if (board >= devices.size()) return;
  for (std::size_t k = 0; k < n; ++k)
    common::storeU16Le(&devices[board].rt2[std::size_t(subnets[k]) * 2], std::uint16_t(pollingFamilyPort(bus, firstSlot + k)));
}

bool isTdmGateway(const Planned& p) { return p.family == &kGwHn45 || p.family == &kGwYi08; }

// The small service devices in "Тестовая сеть" itself, each the one device of its subnet on a bus port of the
// first board after the gateways' ports: a ЮД-57 power supply, an interface unit ЩЮ-007, an HV-04 converter and
// a ЖХ-42 clock board.
const Family kServiceDevices[4] = {
    {27, 0x0303, 0x0100, "Блок ЮД-57", "YD57"},  // variant 3 and model byte 3: the ЮД-57
    {1, 0x0050, 0x0100, "Блок ЩЮ-007", "WY007"},
    {28, 0x0001, 0x0100, "Преобразователь HV-04", "HV04"},
    {3, 0x0001, 0x0100, "Плата ЖХ-42", "JX42"},
};
constexpr std::uint8_t kServiceSubnets[4] = {239, 248, 249, 251};

const Family* const kServiceFamilies[4] = {&kServiceDevices[0], &kServiceDevices[1], &kServiceDevices[2],
                                           &kServiceDevices[3]};

bool serviceDevicesFit(std::size_t bus) { return bus >= 1 && bus + 9 <= 32; }

bool isServiceDevice(const Planned& p) { return p.family >= kServiceDevices && p.family < kServiceDevices + 4; }

// The wire images a gateway holds, numbered 1 to 6 in its folder.
void addTdmGatewayFiles(std::vector<std::pair<std::string, std::string>>& out, const Planned& p) {
  devices::gw::GwModel m;
  m.setDefaults();
  if (p.family == &kGwHn45) {
    std::uint8_t* l = m.linkAt(0);
    l[devices::gw::link::kState] = devices::gw::link::kStateOn;
    const std::uint8_t remote[4] = {10, 20, 237, 2};
    std::memcpy(l + devices::gw::link::kRemoteIp, remote, 4);
    common::storeU16Le(l + devices::gw::link::kId, 2000);
    common::storeU32Le(l + devices::gw::link::kTsMask, 0xFFFE);
  }
  const devices::gw::GwWire w = devices::gw::gwToWire(m, p.family->type);
  for (int f = 1; f <= 6; ++f) {
    const auto img = w.file(f);
    out.emplace_back(p.simName + "/" + std::to_string(f), std::string(img.begin(), img.end()));
  }
}

}  // namespace

SimNetworkFiles makeSimNetwork(const SimNetworkLayout& layout) {
  SimNetworkFiles out;
  const net::Mac pcMac{0x02, 0x00, 0x5E, 0x00, 0x00, 0x01};
  const net::Ip4 pcIp{172, 16, 0, 1}, pcGw{172, 16, 0, 254}, pcMask{255, 255, 0, 0};
  const std::size_t eth = std::min<std::size_t>(layout.ethernetHosts ? layout.ethernetHosts : 1, 200);
  const std::size_t bus = std::min<std::size_t>(layout.busHosts, 32);
  const std::size_t members = std::min<std::size_t>(layout.membersPerHost, 6);

  std::vector<Planned> plan;
  std::vector<std::size_t> boards;
  int qy51Planned = 0;
  for (std::size_t k = 0; k < eth + bus; ++k) {
    Planned b;
    b.family = layout.yh25Board && k == 1 && k < eth ? &kHostYh25 : &kHost;
    b.simName = std::string(kHost.tag) + std::to_string(k + 1);
    b.node = {10, 20, std::uint8_t(k + 2), 1};
    b.group = int(1 + k);
    if (k < eth) {
      b.ethernet = true;
      b.mac = {0x02, 0x00, 0x5E, 0x10, std::uint8_t(k >> 8), std::uint8_t(k)};
      b.ip = {172, 16, std::uint8_t(1 + k / 250), std::uint8_t(2 + k % 250)};
      b.root = plan.size();
      b.arrival = 1;
    } else {
      b.host = int(boards[0]);
      b.hostPort = std::uint32_t((layout.fullBus ? 129 : 128) + (k - eth));
      b.root = boards[0];
      b.route = {std::uint8_t(b.hostPort)};
      // Its bus port facing the first board: of the same number, or on a full segment the first board's position.
      b.arrival = std::uint8_t(layout.fullBus ? 128 : b.hostPort);
    }
    boards.push_back(plan.size());
    plan.push_back(b);
    for (std::size_t i = 0; i < members; ++i) {
      Planned m;
      m.family = &kMembers[(i + k) % kMemberFamilies];
      if (m.family->type == 16 && k == 1) m.family = &kChannelBlockDsl;
      if (m.family->type == 29 && qy51Planned++ > 0) m.family = &kQy51Old;
      if (layout.ringTerminals && k < eth)
        if (const Family* f = ringTerminalAt(k, i)) m.family = f;
      if (layout.v5Unit && k == 1 && k < eth && i == kV5UnitSlot) m.family = &kV5Unit;
      if (layout.e1Boards && members == 6 && eth >= 3 && k + 1 == eth)
        for (std::size_t j = 0; j < 3; ++j)
          if (i == kE1BoardSlots[j]) m.family = &kE1Boards[j];
      if (k < eth) m.family = voiceBlockMember(layout, m.family, k, i, eth, members);
      if (const Family* f = powerSupplyAt(layout, k, eth, i)) m.family = f;
      m.family = lineKitMember(layout, m.family, k, i, eth, bus, members);
      if (layout.rackBoardFarEnd && k == 0 && i == 5 && members == 6 && m.family->type == 16)
        m.family = &kRackFarEndBoard;
      m.simName = b.simName + "-" + m.family->tag + std::to_string(i + 1);
      m.node = {10, 20, b.node[2], std::uint8_t(i + 2)};
      m.host = int(boards.back());
      m.hostPort = std::uint32_t(64 + i);
      m.group = b.group;
      m.root = b.root;
      m.route = b.route;
      m.route.push_back(std::uint8_t(m.hostPort));
      m.arrival = 1;
      plan.push_back(m);
    }
  }
  if (layout.localBlock && eth > 1)
    for (std::size_t i = 0; i < plan.size(); ++i)
      if (i == boards[1] || plan[i].host == int(boards[1]))
        plan[i].own = net::Ip4{1, 1, plan[i].node[2], plan[i].node[3]};

  // Site controllers reach the program over the segment themselves, each the root of its own subnet.
  for (std::size_t k = 0; k < std::min<std::size_t>(layout.siteControllers, 8); ++k) {
    Planned c;
    c.family = k == 1 ? &kSiteController1 : &kSiteController;
    c.simName = std::string(kSiteController.tag) + std::to_string(k + 1);
    c.node = {10, 20, std::uint8_t(240 + k), 1};
    c.group = 1;
    c.ethernet = true;
    c.mac = {0x02, 0x00, 0x5E, 0x30, 0x00, std::uint8_t(k)};
    c.ip = {172, 16, 4, std::uint8_t(2 + k)};
    c.root = plan.size();
    c.arrival = 1;
    plan.push_back(c);
  }

  if (layout.pollingFamilies && bus >= 1 && bus + 3 <= 32) planPollingFamilies(plan, boards[0], bus);
  if (layout.tdmGateways && tdmGatewaysFit(bus)) planOwnSubnetDevices(plan, boards[0], bus, kGwFamilies, kGwSubnets, 2, 2);
  if (layout.serviceDevices && serviceDevicesFit(bus))
    planOwnSubnetDevices(plan, boards[0], bus, kServiceFamilies, kServiceSubnets, 4, 4);
  if (layout.secondDevices && secondDevicesFit(bus)) {
    planOwnSubnetDevices(plan, boards[0], bus, kSecondUnitFamilies, kSecondUnitSubnets, 2, kSecondUnitsSlot);
    planDtsPair(plan, boards[0], pollingFamilyPort(bus, kSecondDtsSlot), kDtsSubnet2, kDtsStation2, kDtsRemote2);
  }

  // The site controller behind the simulated modem: the root of its own COM link.
  if (layout.comHost) {
    Planned c;
    c.family = &kSiteController;
    c.simName = std::string(kSiteController.tag) + "-COM";
    c.node = {10, 20, 250, 1};
    c.group = 1;
    c.root = plan.size();
    c.arrival = 1;
    c.modem = true;
    plan.push_back(c);
  }

  // The dial-up link's PPP peer: the root of its own subnet, reached by the call (its network address is the
  // call's local address), with a feed board on its neighbour port 64 reached through it.
  std::size_t dialGroup = 0;
  if (layout.dialUp) {
    Planned c;
    c.family = &kHost;
    c.simName = "PPP1";
    c.node = {net::sim::kSimDialServer[0], net::sim::kSimDialServer[1], net::sim::kSimDialServer[2], 1};
    dialGroup = boards.size() + 1;
    c.group = int(dialGroup);
    c.dial = true;
    c.root = plan.size();
    c.arrival = std::uint8_t(net::sim::kCodeProgram);
    plan.push_back(c);
    Planned m;
    m.family = &kMembers[0];
    m.simName = c.simName + "-" + m.family->tag + "1";
    m.node = {c.node[0], c.node[1], c.node[2], 2};
    m.host = int(c.root);
    m.hostPort = 64;
    m.group = c.group;
    m.root = c.root;
    m.route = {std::uint8_t(m.hostPort)};
    m.arrival = 1;
    plan.push_back(m);
    if (layout.opticalPath) planOpticalPath(plan, c.root, 1);
  }

  // simulate.ini: the wiring.
  std::string ini;
  ini += "MAC " + macText(pcMac) + " IP " + ipText(pcIp) + " GATEWAY " + ipText(pcGw) + " NETMASK " +
         ipText(pcMask) + "\r\n";
  // The remote shell's account on every simulated device.
  ini += "SHELL_USER admin SHELL_PASSWORD admin\r\n";
  // The write guard the simulated ЖХ-42 takes in its offset writes ("JX42"); the program's [JX42] OffsetGuard
  // must hold the same to write.
  if (layout.serviceDevices) ini += "JX42_GUARD 0x4A583432\r\n";
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    ini += "\r\nDEVICE " + p.simName + "\r\n  ID " + hex(p.family->type) + " HARD " + hex(p.family->hw) +
           " SOFT " + hex(p.family->sw) + "\r\n";
    if (const std::uint16_t id = e1BoardId(p.family)) ini += "  BOARD_ID " + std::to_string(id) + "\r\n";
    if (p.ethernet)
      ini += "  PORT ETHERNET " + macText(p.mac) + " " + ipText(p.ip) + " " + ipText(pcGw) + " " +
             ipText(pcMask) + " SIM\r\n";
    if (p.dial) ini += "  PORT " + std::to_string(net::sim::kCodeProgram) + " SIM\r\n";
    if (p.ethernet && layout.innerLan) {
      net::Mac lanMac = p.mac;
      lanMac[3] = 0x30;
      ini += "  PORT ETHERNET " + macText(lanMac) + " 10.30.0." + std::to_string(2 + i % 250) +
             " 10.30.0.254 255.255.255.0 LAN1\r\n";
    }
    if (p.host >= 0) ini += "  PORT " + std::to_string(p.family->type == 2 ? p.arrival : 1) + " " +
                            plan[std::size_t(p.host)].simName + "\r\n";
    if (layout.fullBus && p.family->type == 2 && p.host >= 0)
      for (std::size_t j = 0; j < plan.size(); ++j)
        if (j != i && plan[j].family->type == 2 && plan[j].host >= 0)
          ini += "  PORT " + std::to_string(plan[j].hostPort) + " " + plan[j].simName + "\r\n";
    for (std::size_t j = 0; j < plan.size(); ++j)
      if (plan[j].host == int(i)) ini += "  PORT " + std::to_string(plan[j].hostPort) + " " + plan[j].simName + "\r\n";
    if (p.modem) ini += "  PORT 1 MODEM\r\n";
    ini += dsNetworkWords(p.simName);
  }
  for (const Planned& p : plan)
    if (p.modem) ini += "\r\nMODEM " + std::string(kComDial) + " " + p.simName + " " + kComPassword + "\r\n";
  out.simulateIni = ini;
  if (layout.boardFiles)
    for (std::size_t k : boards) addBoardFiles(out.deviceFiles, plan[k].simName);
  for (const Planned& p : plan)
    if (isTdmGateway(p)) addTdmGatewayFiles(out.deviceFiles, p);

  // simulate.cfg: addresses and routing tables (a fresh device would sit at 1.1.2.1 with empty tables).
  std::vector<std::string> errors;
  net::sim::SimConfig cfg = net::sim::ParseSimulateIni(ini, "simulate.ini", errors);
  for (std::size_t i = 0; i < plan.size() && i < cfg.devices.size(); ++i) {
    auto& d = cfg.devices[i];
    const Planned& p = plan[i];
    d.nodeAddr = p.own.value_or(p.node);
    d.netAddr = {p.node[0], p.node[1], p.node[2], std::uint8_t(p.node[3] | 0x20)};
    if (layout.emptyTables) continue;
    if (p.family->type == 14 || p.family->type == 16) {
      // A member's one way out is its port to the board: every table entry leads there.
      for (std::size_t e = 0; e < 255; ++e) {
        common::storeU16Le(&d.rt0[e * 2], 1);
        common::storeU16Le(&d.rt1[e * 2], 1);
      }
      for (std::size_t e = 0; e < 256; ++e) common::storeU16Le(&d.rt2[e * 2], 1);
    }
    if (p.family->type == 2 && p.host >= 0) {
      // A board behind a bus port: the first board's subnet (and the PC behind it) lies back through that port,
      // and the first board reaches the bus board's subnet through it.
      const Planned& up = plan[std::size_t(p.host)];
      common::storeU16Le(&d.rt2[std::size_t(up.node[2]) * 2], std::uint16_t(p.arrival));
      for (std::size_t k = 0; k < boards.size(); ++k)
        if (plan[boards[k]].ethernet)
          common::storeU16Le(&d.rt2[std::size_t(plan[boards[k]].node[2]) * 2], std::uint16_t(p.arrival));
      auto& upDev = cfg.devices[std::size_t(p.host)];
      common::storeU16Le(&upDev.rt2[std::size_t(p.node[2]) * 2], std::uint16_t(p.hostPort));
    }
  }

  // The DS log files of the nodes that keep them.
  if (layout.boardFiles)
    for (const auto& d : cfg.devices)
      if (const auto node = net::sim::DsSimNodeFromWords(d); node && node->calls && node->version >= 0x030F)
        for (auto& [rel, bytes] : net::sim::DsSimLogFiles(*node))
          out.deviceFiles.emplace_back(common::cp1251ToUtf8(d.name) + "/" + rel, std::move(bytes));

  if (layout.pollingFamilies && !layout.emptyTables && bus >= 1 && bus + 3 <= 32)
    routePollingFamilies(cfg.devices, boards[0], bus);
  if (layout.tdmGateways && !layout.emptyTables && tdmGatewaysFit(bus))
    routeOwnSubnetDevices(cfg.devices, boards[0], bus, kGwSubnets, 2, 2);
  if (layout.serviceDevices && !layout.emptyTables && serviceDevicesFit(bus))
    routeOwnSubnetDevices(cfg.devices, boards[0], bus, kServiceSubnets, 4, 4);
  if (layout.secondDevices && !layout.emptyTables && secondDevicesFit(bus)) {
    routeOwnSubnetDevices(cfg.devices, boards[0], bus, kSecondUnitSubnets, 2, kSecondUnitsSlot);
    const std::uint8_t dts2[1] = {kDtsSubnet2};
    routeOwnSubnetDevices(cfg.devices, boards[0], bus, dts2, 1, kSecondDtsSlot);
  }

  // The device table, with each record as a scan of the simulated network would have saved it: the boards on
  // the segment are roots, every other device is reached from one of them along its route, and a gateway's
  // tables carry what route choice needs to reach the subnets behind it (the bus board's through the first
  // board).
  SampleNetwork& t = out.table;
  t.profileName = layout.profileName;
  t.links = {net::sim::kSimLinkName};
  if (layout.comHost) t.links.push_back(common::cp1251ToUtf8(net::CommLinkName()));
  t.groups.push_back({"Тестовая сеть", -1});
  for (std::size_t k = 0; k < boards.size(); ++k) t.groups.push_back({"Узел связи " + std::to_string(k + 1), 0});
  if (layout.dialUp) {
    t.links.push_back(net::sim::kSimDialEntry);
    t.groups.push_back({"Коммутируемый узел", 0});
  }
  net::sim::Simulator models;  // never started: only its device models answer here
  net::sim::RegisterSimModels(models);
  std::vector<DeviceRecord> recs(plan.size());
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    SampleDevice d;
    // Numbered one ahead of the table place (the last device 1), so that no device's number is its place in
    // the table: files named by the number would show a mix-up of the two.
    d.node_id = std::uint16_t((i + 1) % plan.size() + 1);
    d.type_code = p.family->type;
    d.hw_version = p.family->hw;
    d.sw_version = p.family->sw;
    d.net_address = p.node;
    d.ip = p.ethernet ? p.ip : net::Ip4{};
    d.name = std::string(p.family->label) + " " + std::to_string(i + 1);
    d.group = p.group;
    // The index of the device's connection record in connect.dat: the Ethernet one, the COM one, the dial-up one.
    const bool overDial = plan[p.root].dial;
    d.link = p.modem ? 1 : overDial ? (layout.comHost ? 2 : 1) : 0;
    d.root = p.ethernet || p.modem || p.dial;
    d.block_member = (p.family->type == 14 || p.family->type == 16) ? 1 : 0;
    t.devices.push_back(d);

    DeviceRecord& r = recs[i];
    r = makeSampleRecord(t, d);
    if (i < cfg.devices.size()) takeScannedIdentity(r, cfg.devices[i], models.modelFor(p.family->type), p.arrival);
    r.address = r.reported_address;  // the identity key: the address the device reports
    if (p.ethernet && layout.innerLan) r.host_port = 200;  // opened through the first of its two Ethernet ports
    r.route = {};
    r.route_len = std::uint16_t(std::min(p.route.size(), r.route.size()));
    std::copy_n(p.route.begin(), r.route_len, r.route.begin());
    r.timeout_ms = std::uint32_t(1000 + 500 * p.route.size());
    r.root_ip = plan[p.root].ip;
    r.via_lan = overDial ? 0 : 1;
    r.via_ppp = p.dial ? 1 : 0;  // the root found on the dial-up link
    if (p.ethernet) {
      r.link_index = r.host_port;
      r.gateway = pcGw;
      r.netmask = pcMask;
      r.eth_segment = 1;  // the boards share the one simulated segment
    } else if (p.dial) {
      r.link_index = r.host_port;
    } else if (p.host >= 0) {
      // The index of the port pair in its board's port list through which it was found.
      const DeviceRecord& parent = recs[std::size_t(p.host)];
      for (std::size_t j = 0; j < parent.port_count; ++j)
        if (parent.ports[j].port == p.hostPort) r.link_index = std::uint16_t(j);
    }
  }
  // Links: a board's bus port to the board behind it, and a board's neighbour port to each block member (entered
  // in the board's slots 64 + i, so that its status reply gives the member's state). The feed boards, polled on
  // their own, are in no board's block slots.
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const Planned& p = plan[i];
    if (p.host < 0) continue;
    if (p.family->type == 2 || t.devices[i].block_member || isPollingFamilyRemote(p))
      linkPorts(recs[std::size_t(p.host)], std::uint8_t(p.hostPort), recs[i], p.arrival);
  }
  for (std::size_t i = 0; i < plan.size(); ++i) t.devices[i].scanned = std::make_shared<const DeviceRecord>(recs[i]);

  // As a full scan finds them.
  std::vector<DeviceRecord>& sc = out.scanned;
  sc = recs;
  std::vector<std::size_t> segment;  // the RS-485 segment in the order the scan lists it: first board, bus boards
  for (std::size_t i = 0; i < plan.size(); ++i) {
    DeviceRecord& s = sc[i];
    s.peer_node = {};
    s.peer_port = {};
    s.via_lan = plan[i].ethernet ? 1 : 0;
    s.via_ppp = plan[i].dial ? 1 : 0;
    // A board's one Ethernet port is the one it was reached by: nothing is looked for behind it. With the inner
    // LAN its port 1 is asked for its host list, which knows the Ethernet side.
    s.eth_known = plan[i].ethernet && layout.innerLan ? 1 : 0;
    s.block_member = 0;
    s.tree_index = 0;
    s.name = {};
    if (i < cfg.devices.size()) {
      const std::string& n = cfg.devices[i].nodeName;
      std::copy_n(n.begin(), std::min(n.size(), s.name.size()), s.name.begin());
    }
    if (plan[i].family->type == 2 && plan[i].host >= 0) segment.push_back(i);
  }
  for (std::size_t i = 0; i < plan.size(); ++i)
    if (plan[i].host >= 0) linkPorts(sc[std::size_t(plan[i].host)], std::uint8_t(plan[i].hostPort), sc[i], plan[i].arrival);
  if (!segment.empty()) {
    segment.insert(segment.begin(), std::size_t(plan[segment[0]].host));
    for (std::size_t j = 0; j < segment.size(); ++j) {
      DeviceRecord& s = sc[segment[j]];
      s.bus_segment = 1;
      s.bus_known = j == 0 ? 1 : 0;  // the first board found devices behind its bus ports
      // The position the bus mesh reads from the first board's ports (and, for the first board, from the last
      // bus board's port facing it).
      s.bus_position = std::uint16_t(layout.fullBus ? j + 1 : (j == 0 ? segment.size() - 1 : j));
    }
    for (std::size_t a : segment)
      for (std::size_t b : segment)
        if (a != b) {
          const std::size_t slot = 127 + sc[a].bus_position;
          sc[b].peer_node[slot] = sc[a].node_id;
          sc[b].peer_port[slot] = std::uint16_t(127 + sc[b].bus_position);
        }
  }
  // The scan finds the devices on the first board's bus ports on its bus segment.
  for (std::size_t i = 0; i < plan.size(); ++i)
    if (isPollingFamilyOnBus(plan[i]) || isTdmGateway(plan[i]) || isServiceDevice(plan[i])) sc[i].bus_segment = 1;
  out.devices = std::move(cfg.devices);

  net::ConnectionRecord& c = out.connection;
  c.text = common::utf8ToCp1251("Тестовое подключение Ethernet");
  c.linkName = net::sim::kSimLinkName;
  c.kind = net::kLinkSimulated;
  c.enabled = 1;
  c.mac = pcMac;
  c.ip = pcIp;
  c.gateway = pcGw;
  c.mask = pcMask;
  if (layout.comHost) {
    net::ConnectionRecord com;
    com.text = common::utf8ToCp1251("Тестовое коммутируемое соединение");
    com.linkName = net::CommLinkName();
    com.kind = net::kLinkCom;
    com.enabled = 1;
    out.comConnection = com;
    out.comBlock.name = com.text;
    // A call lasts about a minute (the poll hangs up after ten replies) and the controller's window is refused
    // while one is up, as during any alarm reception: the program's default interval leaves the operator five
    // minutes between calls to open it.
    out.comBlock.pollMinutes = 5;
    out.comBlock.holdMinutes = 10;
    // Encrypted with the program's default keys (a profile made for a changed key asks for the password anew).
    {
      const app::UsersSettings keys = app::DefaultUsersSettings();
      std::array<std::uint8_t, 256> pw{};
      std::copy_n(kComPassword, std::strlen(kComPassword), pw.begin());
      common::AesCbcEncryptWith(keys.key, keys.credentialIv, pw.data(), pw.size());
      out.comBlock.password = pw;
    }
    out.comPort.port = "Simulate/modem0";
    for (const Planned& p : plan)
      if (p.modem) {
        out.comHost.flags = 1;
        out.comHost.dial = kComDial;
        out.comHost.address = p.node;
        out.comHost.label = common::utf8ToCp1251("Контроллер ЦТ-73 (модем)");
      }
  }
  if (layout.dialUp) {
    net::ConnectionRecord& dc = out.dialConnection;
    // As the settings window adds a phone-book entry: its name as text and link name; the status tick sets the
    // enabled flag, and the session's open dials it.
    dc.text = net::sim::kSimDialEntry;
    dc.linkName = net::sim::kSimDialEntry;
    dc.kind = net::kLinkDialup;
    dc.enabled = 1;
  }
  return out;
}

namespace {

// A subscriber item of the console's trees: "name #number" and the word of a DS telephone on node `node` (set
// index `set`), or of an external subscriber on external line `line`.
dispatch::console::ConsoleNode dsConsoleSampleItem(const std::string& name, const std::string& number,
                                                   std::uint32_t word) {
  dispatch::console::ConsoleNode n;
  n.text = common::utf8ToCp1251(name + " #" + number);
  n.word = word;
  return n;
}

std::uint32_t dsConsoleSamplePhone(std::uint32_t node, std::uint32_t set) {
  return dispatch::console::kNodePhone | (node << 8) | (set << 24);
}

dispatch::console::ConsoleNode dsConsoleSampleGroup(const std::string& name, std::uint32_t word) {
  dispatch::console::ConsoleNode n;
  n.text = common::utf8ToCp1251(name);
  n.word = word;
  return n;
}

}  // namespace

namespace {

// DSDevices.dat as a scan from the gate leaves it: the engine scans and reads the telephone sets of the simulated
// dispatcher network in-process, its time running only as it asks.
bool writeDsConsoleSampleDevices(const SimNetworkFiles& files, std::size_t gate, const std::string& devCfg,
                                 std::string* error) {
  net::sim::DsSimNetwork network;
  for (const auto& d : files.devices)
    if (auto node = net::sim::DsSimNodeFromWords(d)) network.add(std::move(*node));
  std::vector<DeviceRecord> table(1);
  for (const auto& dev : files.table.devices) table.push_back(dev.scanned ? *dev.scanned : DeviceRecord{});
  const std::string gateName = files.devices[gate].name;
  std::deque<net::RxPacketPtr> replies;
  std::uint32_t clock = 0;
  dispatch::engine::DsEnginePorts ports;
  ports.pop = [&]() -> net::RxPacketPtr {
    if (replies.empty()) return nullptr;
    auto r = std::move(replies.front());
    replies.pop_front();
    return r;
  };
  ports.clear = [&] { replies.clear(); };
  ports.subscribe = ports.unsubscribe = [] {};
  ports.send = [&](const common::Addr4& node, std::uint16_t, std::span<const std::uint8_t> frame) {
    if (auto r = network.handle(gateName, frame)) {
      auto rx = net::MakeRxPacket();
      rx->innerSrc = node;
      rx->data = std::move(*r);
      replies.push_back(std::move(rx));
    }
  };
  ports.sleep = [&](unsigned ms) { clock += ms; };
  ports.ticks = [&] { return clock += 1; };
  ports.deviceTable = [&] { return table; };
  dispatch::engine::DsNet engine(ports);
  engine.setGate(table[gate + 1]);
  engine.dsnet_scan();
  if (engine.dsnet_result() == dispatch::engine::kDsOk) engine.dsnet_read_phones();
  if (engine.dsnet_result() != dispatch::engine::kDsOk ||
      dispatch::engine::dsnet_save_devices(dispatch::console::DsDevicesPath(devCfg), engine.nodes()) != 0) {
    if (error) *error = "cannot write " + dispatch::console::DsDevicesPath(devCfg);
    return false;
  }
  return true;
}

}  // namespace

namespace {

// The gate of the dispatcher network chosen for the profile (ds.cfg and its dsqueues.cfg, as the device menu's
// gate command leaves them): IB2-KB5, the console's gateway, so that a scan starts there rather than at the
// table's first device that could serve (a board of no DS network). The settings are the defaults a profile
// without the files has.
bool writeDsGateSample(const SimNetworkFiles& files, const std::string& folder, std::string* error) {
  using namespace dispatch::engine;
  for (std::size_t i = 0; i < files.devices.size() && i < files.table.devices.size(); ++i) {
    if (files.devices[i].name != "IB2-KB5" || !files.table.devices[i].scanned) continue;
    const DsSettingsFiles f = dsSettingsFilesIn(folder);
    DsSettings s;
    DsSettingsDefaults(s);
    s.linked_device = *files.table.devices[i].scanned;
    return common::writeFileAtomic(f.dsCfg, encodeDsCfg(s), error) &&
           common::writeFileAtomic(f.queues, encodeDsQueues(s.queues), error);
  }
  return true;  // a layout without the dispatcher network
}

}  // namespace

// The operator console's files of "Тестовая сеть": DSControl.ini (gateway IB2-KB5, operator 10101) and the four
// trees. Node ids are those of a scan from the gate: IB2-KB5 1, IB2-YQ326 2, IB3-QY516 3, IB4-YQ324 4.
bool writeDsConsoleSample(const SimNetworkFiles& files, const std::string& devCfg, std::string* error) {
  using namespace dispatch::console;
  std::size_t gate = files.devices.size();
  for (std::size_t i = 0; i < files.devices.size(); ++i)
    if (files.devices[i].name == "IB2-KB5") gate = i;
  if (gate >= files.devices.size() || gate >= files.table.devices.size() || !files.table.devices[gate].scanned)
    return true;  // a layout without the dispatcher network
  const std::string folder = DsControlFolder(devCfg);
  if (!common::makeDirs(folder)) {
    if (error) *error = "cannot create " + folder;
    return false;
  }
  const DeviceRecord& g = *files.table.devices[gate].scanned;
  DsControlIni ini;
  ini.gatewayIndex = std::uint16_t(gate + 1);
  ini.gatewayType = g.type_code;
  ini.gatewayAddress = {g.net_address[0], g.net_address[1], g.net_address[2], g.net_address[3]};
  std::copy(g.name.begin(), g.name.end(), ini.gatewayName.begin());
  ini.operatorNumber = {0, 0, 0, 0x01, 0x01, 0x01};
  ini.operatorNumberSet = 1;
  ini.options.applyShowDefaults();
  ini.options.setU16(ConsoleOptions::kTreeFormat, kDsTreeFormat);
  if (SaveDsControlIni(DsControlIniPath(devCfg), ini) != 1) {
    if (error) *error = "cannot write " + DsControlIniPath(devCfg);
    return false;
  }
  if (!writeDsConsoleSampleDevices(files, gate, devCfg, error)) return false;

  ConsoleTree groups;
  const int quick = groups.append(-1, dsConsoleSampleGroup("Быстрые вызовы", kNodeGroup));
  // A telephone has one name wherever it is placed: the console names a caller after its first item.
  groups.append(quick, dsConsoleSampleItem("Пост 1", "20201", dsConsoleSamplePhone(2, 0)));
  groups.append(quick, dsConsoleSampleItem("Мастер смены", "30301", dsConsoleSamplePhone(3, 0)));
  const int shop = groups.append(-1, dsConsoleSampleGroup("Цех 1", kNodeGroup));
  for (std::uint32_t i = 0; i < 4; ++i)
    groups.append(shop, dsConsoleSampleItem("Пост " + std::to_string(i + 1), std::to_string(20201 + i),
                                            dsConsoleSamplePhone(2, i)));
  groups.append(shop, dsConsoleSampleItem("Склад", "40101", dsConsoleSamplePhone(4, 0)));
  const int far = groups.append(-1, dsConsoleSampleGroup("Удалённые", kNodeGroup));
  groups.append(far, dsConsoleSampleItem("Насосная", "30303", dsConsoleSamplePhone(3, 2)));
  groups.append(far, dsConsoleSampleItem("Котельная", "40102", dsConsoleSamplePhone(4, 1)));
  groups.append(far, dsConsoleSampleItem("Город", "84951234567", kNodeExternal | (0u << 8)));
  const std::vector<std::string> lines = {"30302"};

  ConsoleTree voice;
  const int v = voice.append(-1, dsConsoleSampleGroup("Голосовая группа", kNodeVoiceGroup));
  voice.append(v, dsConsoleSampleItem("Пост 1", "20201", dsConsoleSamplePhone(2, 0)));
  voice.append(v, dsConsoleSampleItem("Пост 2", "20202", dsConsoleSamplePhone(2, 1)));
  ConsoleTree notice;
  const int n = notice.append(-1, dsConsoleSampleGroup("Оповещение", kNodeNoticeGroup));
  notice.append(n, dsConsoleSampleItem("Пост 3", "20203", dsConsoleSamplePhone(2, 2)));
  notice.append(n, dsConsoleSampleItem("Пост 4", "20204", dsConsoleSamplePhone(2, 3)));
  ConsoleTree conf;
  const int c = conf.append(-1, dsConsoleSampleGroup("Планёрка", kNodeConference));
  conf.append(c, dsConsoleSampleItem("Пост 1", "20201", dsConsoleSamplePhone(2, 0)));
  conf.append(c, dsConsoleSampleItem("Мастер смены", "30301", dsConsoleSamplePhone(3, 0)));
  conf.append(c, dsConsoleSampleItem("Склад", "40101", dsConsoleSamplePhone(4, 0)));

  const std::pair<const ConsoleTree*, DsTreeFile> trees[] = {{&groups, DsTreeFile::Groups},
                                                             {&voice, DsTreeFile::VoiceGroups},
                                                             {&notice, DsTreeFile::NoticeGroups},
                                                             {&conf, DsTreeFile::Conferences}};
  for (const auto& [tree, file] : trees) {
    const std::string path = DsTreeFilePath(devCfg, file);
    if (!SaveDsTreeFile(*tree, path, lines)) {
      if (error) *error = "cannot write " + path;
      return false;
    }
  }
  return true;
}

bool writeSimProfile(const SimNetworkFiles& files, const std::string& folder, std::string* error) {
  if (!writeSampleProfile(files.table, folder, error)) return false;
  std::vector<net::ConnectionRecord> recs{files.connection};
  if (files.comConnection) recs.push_back(*files.comConnection);
  if (files.dialConnection.kind == net::kLinkDialup) recs.push_back(files.dialConnection);
  if (!net::SaveConnectDat(common::joinPath(folder, "connect.dat"), recs, error)) return false;
  if (files.comConnection) {
    // comm_con.sav and comm_hosts.sav: a 20-byte header (magic, count, zeros) and the records.
    auto withHeader = [](std::uint32_t magic, std::span<const std::uint8_t> rec) {
      std::vector<std::uint8_t> out(net::kCommFileHeaderSize, 0);
      common::storeU32Le(out.data(), magic);
      common::storeU32Le(out.data() + 4, 1);
      out.insert(out.end(), rec.begin(), rec.end());
      return out;
    };
    if (!common::writeFileAtomic(common::joinPath(folder, "comm_con.sav"),
                                 withHeader(net::kCommConMagic, net::EncodeCommBlock(files.comBlock)), error, 0600) ||
        !common::writeFileAtomic(common::joinPath(folder, "comm_hosts.sav"),
                                 withHeader(net::kCommHostsMagic, net::EncodeCommHost(files.comHost)), error, 0600) ||
        !platform::SaveSerialSettings(common::joinPath(folder, "comm_com_ports.ini"), 0, files.comPort, error))
      return false;
  }
  const std::string sim = common::joinPath(folder, "Simulate");
  if (!common::makeDirs(sim)) {
    if (error) *error = "cannot create " + sim;
    return false;
  }
  if (!common::writeFileAtomic(common::joinPath(sim, "simulate.ini"), files.simulateIni, error)) return false;
  for (const auto& [rel, bytes] : files.deviceFiles) {
    const std::string path = common::joinPath(common::joinPath(sim, "Files"), rel);
    const std::string dir = path.substr(0, path.rfind('/'));
    if (!common::makeDirs(dir)) {
      if (error) *error = "cannot create " + dir;
      return false;
    }
    if (!common::writeFileAtomic(path, bytes, error)) return false;
  }
  if (!net::sim::SaveSimulateCfg(common::joinPath(sim, "simulate.cfg"), files.devices, error)) return false;
  // The program's file of each simulated channel block: its configuration as a read would have left it.
  const std::string devCfg = common::joinPath(folder, "DevCfg");
  if (!writeDsConsoleSample(files, devCfg, error) || !writeDsGateSample(files, folder, error)) return false;
  for (std::size_t i = 0; i < files.devices.size() && i < files.table.devices.size(); ++i) {
    const auto& d = files.devices[i];
    const std::uint16_t sw = devices::yw::ywFromHeld(d.soft);
    if (d.type != 16 || sw < devices::yw::ywVersion(1, 3)) continue;
    if (!common::makeDirs(devCfg)) {
      if (error) *error = "cannot create " + devCfg;
      return false;
    }
    const std::uint16_t hw = devices::yw::ywFromHeld(d.hard);
    const auto blocks = net::sim::SimChannelBlockBlocks(hw, sw);
    const auto list = devices::yw::YwBuildBlockList(sw);
    devices::yw::YwConfigSet cfg;
    devices::yw::YwSetFromCacheBytes(cfg, list, sw, blocks);
    // The checksum the block reports is the one of the set it exchanges (its tagged image from 4.00).
    const std::uint16_t crc = net::sim::SimChannelBlockCrc(net::sim::SimChannelBlockSet(hw, sw));
    const std::string path = devices::yw::YwDeviceConfigPath(devCfg, files.table.devices[i].node_id);
    if (!devices::yw::YwSaveConfigFile(path, cfg, list, sw, crc, error)) return false;
  }
  // The program's copy of each simulated site controller's configuration: the one the controller starts with,
  // under its identifier, so that the window opens without a configuration mismatch.
  const std::vector<std::uint8_t> ztStart = net::sim::SimSiteControllerStartImage();
  devices::zt::ZtConfigImage zt;
  devices::zt::decodeConfigImageInto(
      std::span<const std::uint8_t, devices::zt::kConfigImageSize>(ztStart.data(), devices::zt::kConfigImageSize), zt);
  for (std::size_t i = 0; i < files.devices.size() && i < files.table.devices.size(); ++i) {
    if (files.devices[i].type != 18) continue;
    if (!common::makeDirs(devCfg)) {
      if (error) *error = "cannot create " + devCfg;
      return false;
    }
    const std::string path = devices::zt::cachePath(devCfg, files.table.devices[i].node_id);
    if (!devices::zt::saveCacheFile(path, zt, error)) return false;
  }
  return true;
}

}  // namespace app
