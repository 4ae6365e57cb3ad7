// The simulated profile: every file written, and the simulator loaded from it answers the hello and status
// polls of every directly polled device (boards on the segment, the board behind the bus, the feed boards),
// while line terminals and channel blocks answer no status poll and appear in their board's status reply; the
// site controller behind the simulated modem is polled over the COM link, which the modem suites drive; the PPP
// peer board and the feed board behind it answer over the dial side, as the dial-up link's sockets carry them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "tools/lib/sim_profile_generator.h"
#include "devices/site_controller/zt_config.h"
#include "devices/tdm_gateway/gw_model.h"
#include "common/ByteReader.h"
#include "common/DeviceRecord.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "net/firmware_image.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "net/comm_link.h"
#include "net/DialupLink.h"
#include "net/send_to_node.h"
#include "sim/models/model_common.h"
#include "sim/sim_dial.h"

using namespace net;

namespace {

std::string tempDir() {
  auto p = std::filesystem::temp_directory_path() / ("linko_simprof_" + std::to_string(::getpid()));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

TEST(SimProfile, WritesEveryFileAndTheSimulatorAnswersEveryPolledDevice) {
  const app::SimNetworkFiles files = app::makeSimNetwork({});
  const std::string dir = tempDir();
  std::string error;
  ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
  for (const char* f : {"conf_nodes.cfg", "raw_tree.dat", "DevTree.dtr", "pr_info.txt", "connect.dat",
                        "Simulate/simulate.ini", "Simulate/simulate.cfg", "comm_con.sav", "comm_hosts.sav",
                        "comm_com_ports.ini"})
    EXPECT_TRUE(common::fileExists(common::joinPath(dir, f))) << f;
  std::vector<ConnectionRecord> recs;
  ASSERT_TRUE(LoadConnectDat(common::joinPath(dir, "connect.dat"), recs));
  // The simulated Ethernet, the COM link to the simulated modem and the dial-up link of the simulated dial layer.
  ASSERT_EQ(recs.size(), 3u);
  EXPECT_EQ(recs[0].kind, kLinkSimulated);
  EXPECT_EQ(recs[0].enabled, 1);
  EXPECT_EQ(recs[0].linkName, "ETH_SIMULATE");
  EXPECT_EQ(recs[1].kind, kLinkCom);
  EXPECT_EQ(recs[1].linkName, CommLinkName());
  EXPECT_EQ(recs[1].text, files.comBlock.name) << "the COM block is found by the record's text";
  ASSERT_TRUE(files.comConnection);
  // The dial-up link as the settings window adds a phone-book entry: the entry's name as text and link name,
  // enabled, closed, no PPP addresses (the session's open dials it).
  EXPECT_EQ(recs[2].kind, kLinkDialup);
  EXPECT_EQ(recs[2].linkName, "SIMULATE");
  EXPECT_EQ(recs[2].text, "SIMULATE");
  EXPECT_EQ(recs[2].enabled, 1);
  EXPECT_EQ(recs[2].state, kStateClosed);
  EXPECT_EQ(recs[2].requestBits, 0);
  EXPECT_EQ(recs[2].pppLocal, (Ip4{}));
  EXPECT_EQ(recs[2].pppServer, (Ip4{}));

  sim::Simulator s;
  ASSERT_TRUE(s.start(false));
  s.setProfileFolder(dir);
  ConnectionRecord rec = recs[0];
  rec.mac = {};
  ASSERT_EQ(s.openLink(rec), 0);
  EXPECT_TRUE(s.loadErrors().empty()) << s.loadErrors().front();
  EXPECT_EQ(rec.mac, recs[0].mac);
  EXPECT_EQ(rec.ip, recs[0].ip);

  std::vector<std::vector<std::uint8_t>> frames;
  s.setFrameSink([&](std::span<const std::uint8_t> f) { frames.emplace_back(f.begin(), f.end()); });
  std::vector<sim::Simulator::DialDatagram> dialled;  // what the PPP peer sends back over the call
  s.setDialSink([&](const sim::Simulator::DialDatagram& g) { dialled.push_back(g); });
  const Mac pcMac = rec.mac;
  const Ip4 pcIp = rec.ip;
  // Opening hello, then an ASK to every board on the segment: each gives the PC an internal address.
  HostHello h;
  h.mac = pcMac;
  h.ip = pcIp;
  h.internal = {1, 1, 1, 1};
  auto hb = EncodeHello(h);
  auto hf = BuildTunnelFrame(pcMac, {{255, 255, 255, 255}, pcIp, {255, 255, 255, 255}, {1, 1, 1, 1}},
                             {5457, 5457, 5457, 5457}, hb);
  std::memset(hf.data(), 0xFF, 6);
  s.sendFrame(hf);
  std::map<Ip4, std::pair<Mac, Ip4>> boards;  // internal address -> MAC, IP
  for (const auto& f : frames) {
    ParsedFrame p = ParseFrame(f, pcMac, pcIp);
    HostHello dh;
    if (p.kind == FrameKind::Datagram && DecodeHello(p.payload, dh)) boards[dh.internal] = {dh.mac, dh.ip};
  }
  ASSERT_EQ(boards.size(), 5u);  // three boards and the two site controllers
  std::map<Ip4, Ip4> pcInternal;  // board IP -> the PC's internal address behind it
  for (const auto& [internal, where] : boards) {
    frames.clear();
    const std::uint8_t ask = kAskCode;
    auto af = BuildTunnelFrame(pcMac, {where.second, pcIp, {255, 255, 255, 255}, {1, 1, 1, 1}},
                               {5457, 5457, 5457, 5457}, std::span(&ask, 1));
    std::memcpy(af.data(), where.first.data(), 6);
    s.sendFrame(af);
    ASSERT_EQ(frames.size(), 1u);
    ParsedFrame p = ParseFrame(frames[0], pcMac, pcIp);
    ASSERT_EQ(p.payload.size(), 5u);
    pcInternal[where.second] = {p.payload[1], p.payload[2], p.payload[3], p.payload[4]};
  }

  // Poll every device as the poll ring would: through the segment board of its subnet (the bus board's
  // subnet through the first board), with the destination rewritten inside the board's network.
  int polled = 0, members = 0, overModem = 0, overDial = 0;
  for (const auto& d : files.table.devices) {
    if (d.net_address == files.comHost.address) {  // polled over the COM link (the modem suites drive it)
      ++overModem;
      continue;
    }
    if (d.link == 2) {
      // Over the call: from the PPP local address to the device's address inside the peer's network, the reply
      // read as the link's 5121 socket takes it in.
      for (std::uint16_t port : {std::uint16_t(0x2001), std::uint16_t(0x2002)}) {
        dialled.clear();
        sim::Simulator::DialDatagram g;
        g.src = sim::kSimDialLocal;
        g.srcPort = kDeviceReplyPort;
        g.dst = {1, 1, d.net_address[2], d.net_address[3]};
        g.dstPort = port;
        s.sendDialDatagram(g);
        for (int i = 0; i < 20 && dialled.empty(); ++i) s.tick();
        ASSERT_EQ(dialled.size(), 1u) << d.name << " port " << port;
        // To the PPP local address (inside the peer's network its first two bytes may read 1.1).
        EXPECT_EQ(dialled[0].dst[2], sim::kSimDialLocal[2]) << d.name;
        EXPECT_EQ(dialled[0].dst[3], sim::kSimDialLocal[3]) << d.name;
        EXPECT_EQ(dialled[0].dstPort, kDeviceReplyPort) << d.name;
        rx_packet_t rx;
        FillDialupRxPacket(rx, sim::kSimDialLocal, dialled[0].src, dialled[0].srcPort, false);
        EXPECT_EQ(rx.innerSrc, d.net_address) << d.name;
        EXPECT_EQ(rx.innerSrcPort, port) << d.name;
        const auto& reply = dialled[0].payload;
        if (port == 0x2001) {
          ASSERT_EQ(reply.size(), 6u) << d.name;
          EXPECT_EQ(common::loadU16Be(reply.data()), d.type_code);
        } else {
          ASSERT_FALSE(reply.empty()) << d.name;
          EXPECT_EQ(reply[0], 0) << d.name;  // norm
        }
      }
      ++overDial;
      continue;
    }
    const bool member = d.block_member != 0;
    Ip4 board{d.net_address[0], d.net_address[1], d.net_address[2], 1};
    if (!boards.count(board)) board = boards.begin()->first;  // behind the bus
    const auto& where = boards[board];
    for (std::uint16_t port : {std::uint16_t(0x2001), std::uint16_t(0x2002)}) {
      frames.clear();
      const Ip4 inner{1, 1, d.net_address[2], d.net_address[3]};
      auto f = BuildTunnelFrame(pcMac, {where.second, pcIp, inner, pcInternal[where.second]},
                                {5457, 5457, port, 5121}, {});
      std::memcpy(f.data(), where.first.data(), 6);
      s.sendFrame(f);
      std::vector<std::uint8_t> reply;
      for (int i = 0; i < 20 && reply.empty(); ++i) {
        for (const auto& fr : frames) {
          ParsedFrame p = ParseFrame(fr, pcMac, pcIp);
          if (p.kind == FrameKind::Datagram && p.ports.innerDst == 5121) {
            reply.assign(p.payload.begin(), p.payload.end());
            EXPECT_EQ(p.addr.innerSrc, d.net_address) << d.name;
          }
        }
        if (reply.empty()) s.tick();
      }
      if (port == 0x2001) {
        ASSERT_EQ(reply.size(), 6u) << d.name;
        EXPECT_EQ(common::loadU16Be(reply.data()), d.type_code);
      } else if (member) {
        EXPECT_TRUE(reply.empty()) << d.name;
      } else {
        ASSERT_FALSE(reply.empty()) << d.name;
        EXPECT_EQ(reply[0], 0) << d.name;  // norm
      }
    }
    member ? ++members : ++polled;
  }
  EXPECT_EQ(overModem, 1);
  EXPECT_EQ(overDial, 5);  // the PPP peer board, the feed board on its port 64, the optical path device and its units
  EXPECT_EQ(polled + members + overModem + overDial, int(files.devices.size()));
  EXPECT_GT(members, 0);
  s.stop();
}

// The console's records are those a scan of the simulated wiring would have saved: each route, followed from its
// root board port by port through simulate.ini's wiring, ends at the device and arrives by the port the record
// names; the identity and tables are the simulated device's own; and route choice over the boards' records picks
// the device's root as the gateway for every device (the bus board's subnet through the first board's table).
TEST(SimProfile, TheRecordsAreWhatAScanOfTheSimulatedWiringWouldHaveSaved) {
  const app::SimNetworkFiles files = app::makeSimNetwork({});
  const std::string dir = tempDir();
  ASSERT_TRUE(app::writeSimProfile(files, dir, nullptr));
  auto conf = common::readWholeFile(common::joinPath(dir, "conf_nodes.cfg"));
  constexpr std::size_t kRec = common::devrec::kSize;
  ASSERT_TRUE(conf && conf->size() == 4 + files.devices.size() * kRec);
  std::vector<common::DeviceRecord> recs(files.devices.size());
  for (std::size_t i = 0; i < recs.size(); ++i)
    ASSERT_EQ(common::decodeDeviceRecord(std::span(conf->data() + 4 + i * kRec, kRec), recs[i]),
              common::RecordFault::None);
  auto simIndex = [&](const std::string& name) {
    for (std::size_t i = 0; i < files.devices.size(); ++i)
      if (files.devices[i].name == name) return int(i);
    return -1;
  };
  auto hasPort = [](const common::DeviceRecord& r, std::uint8_t port) {
    for (std::size_t j = 0; j < r.port_count; ++j)
      if (r.ports[j].port == port) return true;
    return false;
  };

  std::vector<std::size_t> roots;
  int dialRoots = 0;
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const common::DeviceRecord& r = recs[i];
    const sim::SimDevice& d = files.devices[i];
    SCOPED_TRACE(d.name);
    // The identity key is the address the device reports; it is reached by its routing address, whose zone and
    // trunk are the ones the device was given with its address (left at 1 in the second board's block).
    EXPECT_EQ(r.reported_address, d.nodeAddr);
    EXPECT_EQ(r.address, d.nodeAddr);
    EXPECT_EQ(r.net_address, (Ip4{d.netAddr[0], d.netAddr[1], d.nodeAddr[2], d.nodeAddr[3]}));
    const bool local = r.net_address[0] == 10 && r.net_address[1] == 20 && r.net_address[2] == 3;
    EXPECT_EQ(r.address, (local ? Ip4{1, 1, 3, r.net_address[3]} : r.net_address));
    EXPECT_EQ(r.type_code, d.type);
    const bool routed = d.type == 2 || d.type == 14 || d.type == 16;
    EXPECT_EQ(r.table_width, routed ? 16 : 0);
    if (routed) {
      EXPECT_TRUE(std::equal(d.rt0.begin(), d.rt0.end(), r.tables[0].begin()));
      EXPECT_TRUE(std::equal(d.rt1.begin(), d.rt1.end(), r.tables[1].begin()));
      EXPECT_TRUE(std::equal(d.rt2.begin(), d.rt2.end(), r.tables[2].begin()));
    }
    EXPECT_EQ(r.timeout_ms, 1000u + 500u * r.route_len);
    if (r.net_address == files.comHost.address) {  // the root of the COM link: no Ethernet, no route
      EXPECT_EQ(r.route_len, 0);
      EXPECT_EQ(r.ip, (Ip4{}));
      continue;
    }
    const int link = files.table.devices[i].link;
    EXPECT_EQ(r.via_lan, link == 2 ? 0 : 1);
    if (r.route_len == 0 && link == 2) {
      // The PPP peer: found by the scan of the dial-up link, opened through its port facing the program.
      EXPECT_EQ(r.ip, (Ip4{}));
      EXPECT_EQ(r.via_ppp, 1);
      EXPECT_EQ(r.arrival_port, sim::kCodeProgram);
      EXPECT_EQ(r.link_index, r.host_port);
      ++dialRoots;
      continue;
    }
    EXPECT_EQ(r.via_ppp, 0);
    if (r.route_len == 0) {
      ASSERT_NE(r.ip, (Ip4{})) << "a root is reached over Ethernet";
      EXPECT_EQ(r.root_ip, r.ip);
      EXPECT_EQ(r.arrival_port, 1);
      roots.push_back(i);
      continue;
    }
    // Follow the route from the root of its link through the wiring.
    int at = -1;
    for (std::size_t k = 0; k < files.devices.size(); ++k)
      if (recs[k].route_len == 0 && recs[k].ip == r.root_ip && files.table.devices[k].link == link) at = int(k);
    ASSERT_GE(at, 0) << "no root with the record's root IP";
    std::uint32_t arrivedBy = 0;
    for (std::size_t h = 0; h < r.route_len; ++h) {
      const std::uint8_t port = r.route[h];
      EXPECT_TRUE(hasPort(recs[std::size_t(at)], port)) << "hop " << h << " leaves by a port its device lacks";
      int next = -1;
      for (const auto& p : files.devices[std::size_t(at)].ports)
        if (!p.hasIp() && p.type == port) next = simIndex(p.name);
      ASSERT_GE(next, 0) << "hop " << h << ": port " << int(port) << " is not wired";
      arrivedBy = 0;
      for (const auto& p : files.devices[std::size_t(next)].ports)
        if (!p.hasIp() && p.name == files.devices[std::size_t(at)].name) arrivedBy = p.type;
      at = next;
    }
    EXPECT_EQ(at, int(i)) << "the route ends elsewhere";
    EXPECT_EQ(r.arrival_port, arrivedBy);
    EXPECT_TRUE(hasPort(r, r.arrival_port));
  }
  ASSERT_EQ(roots.size(), 5u);  // three boards and the two site controllers
  EXPECT_EQ(dialRoots, 1);

  // Route choice over the roots' records, as SendToNode tries its levels: the first board whose address shares
  // the first three bytes, else the first with a near table entry at level 2.
  for (std::size_t i = 0; i < recs.size(); ++i) {
    const common::DeviceRecord& r = recs[i];
    if (r.net_address == files.comHost.address) continue;  // sent over the COM link, not through a board
    if (files.table.devices[i].link == 2) {
      // Over the dial-up link the gateway is the device at the PPP local address's first three bytes and 1: the
      // peer, whose own subnet holds every device behind it.
      const Ip4 peer{sim::kSimDialLocal[0], sim::kSimDialLocal[1], sim::kSimDialLocal[2], 1};
      EXPECT_EQ(peer, Ip4(sim::kSimDialServer));
      EXPECT_TRUE(std::equal(r.net_address.begin(), r.net_address.begin() + 3, peer.begin())) << files.devices[i].name;
      const bool found = std::any_of(recs.begin(), recs.end(), [&](const common::DeviceRecord& g) {
        return g.net_address == peer && g.via_ppp && g.route_len == 0;
      });
      EXPECT_TRUE(found) << "no PPP peer record";
      continue;
    }
    std::size_t gateway = recs.size();
    for (std::size_t k : roots)
      if (gateway == recs.size() && std::equal(r.net_address.begin(), r.net_address.begin() + 3,
                                               recs[k].net_address.begin()))
        gateway = k;
    for (std::size_t k : roots) {
      if (gateway != recs.size()) break;
      DeviceView v;
      v.netAddress = recs[k].net_address;
      v.ip = recs[k].ip;
      v.tableWidth = recs[k].table_width;
      for (std::size_t l = 0; l < 3; ++l) v.tables[l] = recs[k].tables[l].data();
      const std::uint16_t e = RouteTableLookup(v, 2, r.net_address[2]);
      if (e >= 1 && e <= 255) {
        gateway = k;
        ASSERT_GT(r.route_len, 0) << files.devices[i].name;
        EXPECT_EQ(e, r.route[0]) << files.devices[i].name << ": the entry is not the route's first port";
      }
    }
    ASSERT_LT(gateway, recs.size()) << files.devices[i].name << " has no route";
    EXPECT_EQ(recs[gateway].ip, r.root_ip) << files.devices[i].name;
  }
}

// The two TDM-over-packet gateways of "Тестовая сеть" serve their six configuration files (the link, E1 and
// transport files stamped); the ХН-45 is the one device of its subnet 10.20.237.
TEST(SimProfileTdmGateways, SixStampedFilesEach) {
  const app::SimNetworkFiles files = app::makeSimNetwork({});
  for (const char* dev : {"HN45", "YI08"}) {
    for (int f = 1; f <= 6; ++f) {
      const std::string path = std::string(dev) + "/" + std::to_string(f);
      const auto it = std::find_if(files.deviceFiles.begin(), files.deviceFiles.end(),
                                   [&](const auto& e) { return e.first == path; });
      ASSERT_NE(it, files.deviceFiles.end()) << path;
      const std::span<const std::uint8_t> img(reinterpret_cast<const std::uint8_t*>(it->second.data()), it->second.size());
      ASSERT_EQ(img.size(), devices::gw::gwFileSize(f)) << path;
      if (f == 1 || f == 4 || f == 5) EXPECT_TRUE(devices::gw::gwStampValid(img, 0)) << path;
    }
  }
  const auto hn45 = std::find_if(files.table.devices.begin(), files.table.devices.end(),
                                 [](const auto& d) { return d.type_code == devices::gw::kTypeHN45; });
  ASSERT_NE(hn45, files.table.devices.end());
  EXPECT_EQ(hn45->net_address, (Ip4{10, 20, 237, 1}));
}

}  // namespace

namespace {

// No device's number is its place in the table (files named by the number would hide a mix-up of the two),
// every number is its own, and the first board's rack head ends its line at the ЯЧ-32 board that follows it.
TEST(SimProfileLayout, NumbersDifferFromPlacesAndTheFirstRackEndsAtABoard) {
  const app::SimNetworkFiles files = app::makeSimNetwork({});
  const auto& devs = files.table.devices;
  std::vector<std::uint16_t> numbers;
  for (std::size_t i = 0; i < devs.size(); ++i) {
    EXPECT_NE(devs[i].node_id, i + 1) << devs[i].name;
    numbers.push_back(devs[i].node_id);
  }
  std::sort(numbers.begin(), numbers.end());
  EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end());
  const auto rack = std::find_if(devs.begin(), devs.end(), [](const auto& d) { return d.type_code == 14; });
  ASSERT_NE(rack, devs.end());
  common::Addr4 farEnd = rack->net_address;
  ++farEnd[3];
  const auto board = std::find_if(devs.begin(), devs.end(), [&](const auto& d) { return d.net_address == farEnd; });
  ASSERT_NE(board, devs.end());
  EXPECT_EQ(board->type_code, 35);
}

// The service devices of "Тестовая сеть": a ЮД-57, an interface unit ЩЮ-007, an HV-04 and a ЖХ-42, each the
// one device of its subnet on the first board's bus ports and identifying as its family; the second Ethernet
// board is a ЯХ-25 at software 1.10 (its window offers the Ethernet settings).
TEST(SimProfileServiceDevices, EachOnItsSubnetAndTheYh25Board) {
  const app::SimNetworkFiles files = app::makeSimNetwork({});
  const struct {
    std::uint16_t type, hw;
    Ip4 node;
  } want[] = {{27, 0x0303, {10, 20, 239, 1}}, {1, 0x0050, {10, 20, 248, 1}}, {28, 0x0001, {10, 20, 249, 1}},
              {3, 0x0001, {10, 20, 251, 1}}};
  for (const auto& w : want) {
    const auto it = std::find_if(files.table.devices.begin(), files.table.devices.end(),
                                 [&](const auto& d) { return d.type_code == w.type; });
    ASSERT_NE(it, files.table.devices.end()) << w.type;
    EXPECT_EQ(it->net_address, w.node) << w.type;
    EXPECT_EQ(it->hw_version, w.hw) << w.type;
  }
  const auto yh25 = std::find_if(files.table.devices.begin(), files.table.devices.end(),
                                 [](const auto& d) { return d.type_code == 2 && d.hw_version == 0x0060; });
  ASSERT_NE(yh25, files.table.devices.end());
  EXPECT_EQ(yh25->sw_version, 0x0A01);
  // The ЯХ-32 boards (variant 97): hardware 97.0, software 1.9 as "Обновление ПО" reads the words (major in the
  // low byte); the board once held its software word the other way round and showed "9.1".
  std::size_t yh32 = 0;
  for (const auto& d : files.table.devices) {
    if (d.type_code != 2 || (d.hw_version & 0xFF) < 97) continue;
    ++yh32;
    EXPECT_EQ(net::FwVersionText(d.hw_version), "97.0") << int(d.net_address[2]);
    EXPECT_EQ(net::FwVersionText(d.sw_version), "1.9") << int(d.net_address[2]);
  }
  EXPECT_GE(yh32, 3u);
  EXPECT_NE(files.simulateIni.find("JX42_GUARD 0x4A583432"), std::string::npos);
}

// Every device of the network is named by the model table (no "???" in the tree, journal or sound table), the
// simulated device reports the hardware word its record names it by, the ФНУ-83М station's block list names
// its pair, and each site controller's configuration file is the one the simulated controller starts with.
TEST(SimProfileNames, EveryDeviceHasARealModelAndTheFilesMatchTheSimulatedDevices) {
  const app::SimNetworkFiles files = app::makeSimNetwork({});
  ASSERT_EQ(files.devices.size(), files.table.devices.size());
  for (std::size_t i = 0; i < files.table.devices.size(); ++i) {
    const app::SampleDevice& d = files.table.devices[i];
    app::DeviceRecord r;
    r.type_code = d.type_code;
    r.hw_version = d.hw_version;
    r.sw_version = d.sw_version;
    const std::string model = common::cp1251ToUtf8(common::GetDeviceModelName(r));
    EXPECT_EQ(model.find("???"), std::string::npos) << d.name << ": " << model;
    EXPECT_EQ(files.devices[i].hard, d.hw_version) << d.name;
  }
  std::size_t stations = 0;
  for (const app::DeviceRecord& r : files.scanned)
    if (r.type_code == 11 && r.has_blocks) {
      ++stations;
      EXPECT_EQ(common::cp1251ToUtf8(common::GetPolledBlockKindName(r)), "ФНУ-83М") << r.nameText();
    }
  EXPECT_GT(stations, 0u);

  const std::string dir = tempDir();
  std::string error;
  ASSERT_TRUE(app::writeSimProfile(files, dir, &error)) << error;
  const std::vector<std::uint8_t> start = net::sim::SimSiteControllerStartImage();
  ASSERT_EQ(start.size(), devices::zt::kConfigImageSize);
  std::size_t controllers = 0;
  for (const app::SampleDevice& d : files.table.devices) {
    if (d.type_code != 18) continue;
    ++controllers;
    const auto file = common::readWholeFile(devices::zt::cachePath(common::joinPath(dir, "DevCfg"), d.node_id));
    ASSERT_TRUE(file) << d.name;
    EXPECT_EQ(*file, start) << d.name;
  }
  EXPECT_EQ(controllers, 3u);
  std::filesystem::remove_all(dir);
}

}  // namespace
