// The simulated profile: every file written, and the simulator loaded from it answers the hello and status
// polls of every directly polled device (boards on the segment, the board behind the bus, the feed boards),
// while line terminals and channel blocks answer no status poll and appear in their board's status reply.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "app/sim_profile_generator.h"
#include "common/ByteReader.h"
#include "common/file_util.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"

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
                        "Simulate/simulate.ini", "Simulate/simulate.cfg"})
    EXPECT_TRUE(common::fileExists(common::joinPath(dir, f))) << f;
  std::vector<ConnectionRecord> recs;
  ASSERT_TRUE(LoadConnectDat(common::joinPath(dir, "connect.dat"), recs));
  ASSERT_EQ(recs.size(), 1u);
  EXPECT_EQ(recs[0].kind, kLinkSimulated);
  EXPECT_EQ(recs[0].enabled, 1);
  EXPECT_EQ(recs[0].linkName, "ETH_SIMULATE");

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
  ASSERT_EQ(boards.size(), 3u);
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
  int polled = 0, members = 0;
  for (const auto& d : files.table.devices) {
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
  EXPECT_EQ(polled + members, int(files.devices.size()));
  EXPECT_GT(members, 0);
  s.stop();
}

}  // namespace
