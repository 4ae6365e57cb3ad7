// The network simulator: simulate.ini parsing with its error reports, simulate.cfg round trips and damaged
// files, and the simulated devices seen from the program's side of the link (ARP, hello, ASK, tunnelled polls
// through a host to its neighbours, alarms carried in the host's status).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "sim/simulator.h"

using namespace net;
using namespace net::sim;

namespace {

const Mac kPcMac{0x02, 0, 0, 0, 0, 0x01};
const Ip4 kPcIp{192, 168, 77, 1};
const Mac kHostMac{0x02, 0, 0, 0, 0, 0x10};
const Ip4 kHostIp{192, 168, 77, 10};

const char* kSimulatorIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 feed
  PORT 65 term
  PORT 128 bus1
DEVICE feed ID 0x4 HARD 0x1 SOFT 0x2
  PORT 1 host
DEVICE term ID 0xe
  PORT 1 host
DEVICE bus1 ID 0x2
  PORT 128 host
)";

std::string tempDir() {
  static int n = 0;
  auto p = std::filesystem::temp_directory_path() /
           ("linko_sim_" + std::to_string(::getpid()) + "_" + std::to_string(n++));
  std::filesystem::remove_all(p);
  std::filesystem::create_directories(p);
  return p.string();
}

SimConfig parse(const std::string& text, std::vector<std::string>& errors) {
  return ParseSimulateIni(text, "simulate.ini", errors);
}

// --------------------------------------------------------------------------------------------- simulate.ini

TEST(SimulateIni, ReadsDevicesPortsAndTheLinkSide) {
  std::vector<std::string> errors;
  SimConfig c = parse(kSimulatorIni, errors);
  EXPECT_TRUE(errors.empty()) << errors.front();
  EXPECT_EQ(c.side.mac, kPcMac);
  EXPECT_EQ(c.side.ip, kPcIp);
  EXPECT_EQ(c.side.mask, (Ip4{255, 255, 255, 0}));
  ASSERT_EQ(c.devices.size(), 4u);
  const SimDevice& h = c.devices[0];
  EXPECT_EQ(h.name, "host");
  EXPECT_EQ(h.nodeName, "host");
  EXPECT_EQ(h.type, 2);
  EXPECT_EQ(h.hard, 3);
  EXPECT_EQ(h.soft, 0x11);
  EXPECT_EQ(h.nodeAddr, (Ip4{1, 1, 2, 1}));
  EXPECT_EQ(h.manager, (Ip4{1, 1, 1, 1}));
  ASSERT_EQ(h.ports.size(), 4u);
  EXPECT_EQ(h.ports[0].ip, kHostIp);
  EXPECT_EQ(h.ports[0].mac, kHostMac);
  EXPECT_EQ(h.hasEth, 1u);
  EXPECT_EQ(h.hosts.size(), kSimMaxHosts);
  EXPECT_EQ(h.routers.size(), kSimMaxRouters);
  EXPECT_TRUE(c.devices[1].hosts.empty());
  EXPECT_EQ(c.devices[3].linkNumber, 1);  // reached through the host's port of type 128
  EXPECT_EQ(c.devices[2].type, 14);
}

TEST(SimulateIni, MalformedWordsAreReportedWithTheirLineAndTheRestLoads) {
  struct Case {
    const char* text;
    const char* expectInMessage;  // nullptr: no message expected
    std::size_t devices;
  } cases[] = {
      {"IP 300.1.1.1\nDEVICE a", "simulate.ini:1: bad address", 1},
      {"\nMAC 02-00-zz-00-00-01\nDEVICE a", "simulate.ini:2: bad MAC", 1},
      {"DEVICE a\nID 0xZZ\nDEVICE b", "simulate.ini:2: bad number", 2},
      {"DEVICE a\nPORT ETHERNET 02-00-00-00-00-10 1.2.3 1.1.1.1 255.0.0.0 SIM\nDEVICE b",
       "simulate.ini:2: bad address in Ethernet port", 2},
      {"DEVICE a\nPORT 64 nobody", "unknown peer \"nobody\"", 1},
      {"DEVICE a\nFROBNICATE 12 ID 0x4", nullptr, 1},           // unknown words skipped
      {"ID 0x4 PORT 64 x\nDEVICE a", nullptr, 1},                // before the first DEVICE: ignored
      {"DEVICE a\nCROSS_TYPE", "simulate.ini:2: CROSS_TYPE: value missing", 1},
  };
  for (const auto& c : cases) {
    std::vector<std::string> errors;
    SimConfig cfg = parse(c.text, errors);
    EXPECT_EQ(cfg.devices.size(), c.devices) << c.text;
    if (c.expectInMessage) {
      ASSERT_FALSE(errors.empty()) << c.text;
      EXPECT_NE(errors.front().find(c.expectInMessage), std::string::npos) << errors.front();
    } else {
      EXPECT_TRUE(errors.empty()) << c.text << " -> " << errors.front();
    }
  }
}

TEST(SimulateIni, MoreThan255PortsAreRefusedAndReported) {
  std::string text = "DEVICE a\nDEVICE b\n";
  for (int i = 0; i < 256; ++i) text += "PORT 200 a\n";
  text += "DEVICE c\n";
  std::vector<std::string> errors;
  SimConfig c = parse(text, errors);
  ASSERT_EQ(c.devices.size(), 3u);
  EXPECT_EQ(c.devices[1].ports.size(), 255u);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("simulate.ini:258: more than 255 ports"), std::string::npos) << errors[0];
}

// --------------------------------------------------------------------------------------------- simulate.cfg

TEST(SimulateCfg, RecordLayoutAndRoundTripOfTheSavedFields) {
  std::vector<std::string> errors;
  SimConfig c = parse(kSimulatorIni, errors);
  SimDevice& h = c.devices[0];
  h.nodeAddr = {10, 20, 2, 33};
  h.netAddr = {10, 20, 2, 33};
  h.crossType = 1;
  h.busPos = 7;
  h.nodeName = "renamed";
  h.rt0[4] = 0x41;
  h.rt2[511] = 0x99;
  h.keepAlive[3] = 0x1234;
  h.sessionOpen = 1;
  h.sessionId = 0xCAFEBABE;
  h.hold = 30;
  h.stateByte = 0x81;
  h.hostCount = 5;
  h.linkNumber = 9;

  auto rec = EncodeSimDevice(h);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&rec[off::name])), "host");
  EXPECT_EQ(common::loadU16Le(&rec[off::type]), 2);
  EXPECT_EQ(rec[off::nodeAddr + 3], 33);
  EXPECT_EQ(common::loadU32Le(&rec[off::portCount]), 4u);
  EXPECT_EQ(common::loadU32Le(&rec[off::ports + 8]), 1u);  // first port's type
  EXPECT_EQ(rec[off::ports + 18], 192);                     // first port's IP
  EXPECT_EQ(common::loadU32Le(&rec[0]), 0u);                // run-time link slot
  EXPECT_EQ(common::loadU16Le(&rec[off::keepAlive + 6]), 0x1234);
  EXPECT_EQ(rec[off::rt2 + 511], 0x99);

  const std::string dir = tempDir();
  const std::string path = common::joinPath(dir, "simulate.cfg");
  ASSERT_TRUE(SaveSimulateCfg(path, c.devices));
  auto bytes = common::readWholeFile(path);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), 4 + 4 * kSimDeviceSize);
  EXPECT_EQ(common::loadU32Le(bytes->data()), kSimCfgMagic);

  SimConfig fresh = parse(kSimulatorIni, errors);
  EXPECT_EQ(LoadSimulateCfg(path, fresh.devices, errors), 4);
  EXPECT_TRUE(errors.empty());
  const SimDevice& r = fresh.devices[0];
  EXPECT_EQ(r.nodeAddr, h.nodeAddr);
  EXPECT_EQ(r.netAddr, h.netAddr);
  EXPECT_EQ(r.crossType, 1u);
  EXPECT_EQ(r.busPos, 7);
  EXPECT_EQ(r.nodeName, "renamed");
  EXPECT_EQ(r.rt0, h.rt0);
  EXPECT_EQ(r.rt2, h.rt2);
  EXPECT_EQ(r.keepAlive, h.keepAlive);
  EXPECT_EQ(r.sessionId, 0xCAFEBABEu);
  EXPECT_EQ(r.hold, 30);
  // Configured or empty, not restored:
  EXPECT_EQ(r.sessionOpen, 0u);
  EXPECT_EQ(r.stateByte, 0);
  EXPECT_EQ(r.hostCount, 0);
  EXPECT_EQ(r.ports.size(), 4u);
  EXPECT_EQ(r.linkNumber, 1);  // from the wiring, not the file
  EXPECT_EQ(fresh.devices[3].linkNumber, 1);
}

TEST(SimulateCfg, DamagedFilesRestoreOnlyWholeRecords) {
  std::vector<std::string> errors;
  SimConfig c = parse(kSimulatorIni, errors);
  c.devices[0].nodeAddr = {1, 1, 3, 1};
  c.devices[1].nodeAddr = {1, 1, 3, 2};
  const std::string dir = tempDir();
  const std::string path = common::joinPath(dir, "simulate.cfg");
  ASSERT_TRUE(SaveSimulateCfg(path, c.devices));
  auto bytes = *common::readWholeFile(path);

  // Truncated inside the second record: the first is restored, the second reported.
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.begin() + 4 + kSimDeviceSize + 100);
  ASSERT_TRUE(common::writeFileAtomic(path, cut));
  SimConfig a = parse(kSimulatorIni, errors);
  errors.clear();
  EXPECT_EQ(LoadSimulateCfg(path, a.devices, errors), 1);
  EXPECT_EQ(a.devices[0].nodeAddr, (Ip4{1, 1, 3, 1}));
  EXPECT_EQ(a.devices[1].nodeAddr, (Ip4{1, 1, 2, 1}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].find("record 2"), std::string::npos) << errors[0];

  // Wrong magic, a short file: nothing restored, reported.
  for (std::vector<std::uint8_t> bad : {std::vector<std::uint8_t>{0x12, 0x78}, [&] {
         auto b = bytes;
         b[0] ^= 1;
         return b;
       }()}) {
    ASSERT_TRUE(common::writeFileAtomic(path, bad));
    SimConfig b = parse(kSimulatorIni, errors);
    errors.clear();
    EXPECT_EQ(LoadSimulateCfg(path, b.devices, errors), 0);
    EXPECT_EQ(b.devices[0].nodeAddr, (Ip4{1, 1, 2, 1}));
    EXPECT_EQ(errors.size(), 1u);
  }
  // Missing: nothing restored, nothing to report.
  std::filesystem::remove(path);
  errors.clear();
  EXPECT_EQ(LoadSimulateCfg(path, c.devices, errors), 0);
  EXPECT_TRUE(errors.empty());
}

// --------------------------------------------------------------------------------------------- link traffic

// The program's side: a simulator driven tick by tick, collecting the frames its SIM ports send.
class SimNet : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(false));
    std::vector<std::string> errors;
    SimConfig c = ParseSimulateIni(kSimulatorIni, "simulate.ini", errors);
    ASSERT_TRUE(errors.empty());
    c.devices[1].nodeAddr = {1, 1, 2, 2};  // the feed board on the host's port 64
    c.devices[2].nodeAddr = {1, 1, 2, 3};  // the line terminal on port 65
    sim.loadConfig(std::move(c));
    sim.setFrameSink([this](std::span<const std::uint8_t> f) { frames.emplace_back(f.begin(), f.end()); });
  }
  void TearDown() override { sim.stop(); }

  std::vector<ParsedFrame> datagrams() {
    std::vector<ParsedFrame> out;
    for (const auto& f : frames) {
      ParsedFrame p = ParseFrame(f, kPcMac, kPcIp);
      if (p.kind == FrameKind::Datagram) out.push_back(p);
    }
    return out;
  }
  void sendTunnel(const Ip4& innerDst, std::uint16_t port, std::span<const std::uint8_t> payload,
                  const Ip4& innerSrc = {1, 1, 2, 65}, std::uint16_t srcPort = 5121) {
    dgram_addr_t a{kHostIp, kPcIp, innerDst, innerSrc};
    dgram_ports_t p{5457, 5457, port, srcPort};
    auto f = BuildTunnelFrame(kPcMac, a, p, payload);
    std::memcpy(f.data(), kHostMac.data(), 6);
    sim.sendFrame(f);
  }
  void helloAndAsk() {
    HostHello h;
    h.code = kHelloOpenCode;
    h.mac = kPcMac;
    h.ip = kPcIp;
    h.internal = {1, 1, 1, 1};
    auto hb = EncodeHello(h);
    dgram_addr_t a{{255, 255, 255, 255}, kPcIp, {255, 255, 255, 255}, {1, 1, 1, 1}};
    dgram_ports_t p{5457, 5457, 5457, 5457};
    auto f = BuildTunnelFrame(kPcMac, a, p, hb);
    std::memset(f.data(), 0xFF, 6);
    sim.sendFrame(f);
    const std::uint8_t ask = kAskCode;
    sendTunnel({255, 255, 255, 255}, 5457, std::span(&ask, 1), {1, 1, 1, 1}, 5457);
  }
  // Runs ticks until a datagram for `port` arrives (or the limit): its payload.
  std::vector<std::uint8_t> awaitReply(std::uint16_t port, int ticks = 20) {
    for (int i = 0; i < ticks; ++i) {
      for (const auto& d : datagrams())
        if (d.ports.innerDst == port) {
          std::vector<std::uint8_t> out(d.payload.begin(), d.payload.end());
          frames.clear();
          return out;
        }
      sim.tick();
    }
    return {};
  }
  void runSeconds(int s) {
    for (int i = 0; i < s * 100 + 1; ++i) sim.tick();
  }

  Simulator sim;
  std::vector<std::vector<std::uint8_t>> frames;
};

TEST_F(SimNet, ArpIsAnsweredForThePortsOwnAddressOnly) {
  auto req = BuildArpRequest(kPcMac, kPcIp, kHostIp);
  sim.sendFrame(req);
  ASSERT_EQ(frames.size(), 1u);
  const auto& r = frames[0];
  ASSERT_EQ(r.size(), kArpFrameSize);
  EXPECT_EQ(common::loadU16Be(&r[20]), 2);
  EXPECT_TRUE(std::equal(kHostMac.begin(), kHostMac.end(), r.begin() + 22));
  EXPECT_TRUE(std::equal(kPcMac.begin(), kPcMac.end(), r.begin()));
  EXPECT_EQ(ParseFrame(r, kPcMac, kPcIp).arpSenderIp, kHostIp);
  frames.clear();
  sim.sendFrame(BuildArpRequest(kPcMac, kPcIp, Ip4{192, 168, 77, 99}));
  EXPECT_TRUE(frames.empty());
}

TEST_F(SimNet, EchoIsAnsweredForThePortsOwnAddressOnly) {
  struct Case { Ip4 dst; int icmpType; bool answered; const char* why; };
  const Case cases[] = {
      {kHostIp, 8, true, "an echo request to the port's address"},
      {Ip4{192, 168, 77, 99}, 8, false, "another address"},
      {kHostIp, 0, false, "an echo reply is not answered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    frames.clear();
    auto echo = BuildEchoRequest(kPcMac, kPcIp, c.dst, {'K', 'N', 'T', 'S'});
    std::memcpy(echo.data(), kHostMac.data(), 6);
    if (c.icmpType != 8) {
      echo[34] = std::uint8_t(c.icmpType);
      echo[36] = echo[37] = 0;
      common::storeU16Be(&echo[36], InetChecksum(std::span<const std::uint8_t>(&echo[34], 12)));
    }
    sim.sendFrame(echo);
    runSeconds(1);
    if (!c.answered) {
      EXPECT_TRUE(frames.empty());
      continue;
    }
    ASSERT_EQ(frames.size(), 1u);
    const ParsedFrame pf = ParseFrame(frames[0], kPcMac, kPcIp);
    EXPECT_EQ(pf.kind, FrameKind::EchoReply) << int(pf.drop);
    EXPECT_EQ(pf.srcMac, kHostMac);
    EXPECT_EQ(pf.echoData, (std::array<std::uint8_t, 4>{'K', 'N', 'T', 'S'}));
  }
  // A cut request is dropped.
  frames.clear();
  auto cut = BuildEchoRequest(kPcMac, kPcIp, kHostIp, {1, 2, 3, 4});
  std::memcpy(cut.data(), kHostMac.data(), 6);
  cut.resize(kEthHeaderSize + 24);
  sim.sendFrame(cut);
  runSeconds(1);
  EXPECT_TRUE(frames.empty());
}

TEST_F(SimNet, ProgramHelloIsAnsweredAtOnceAndAskGivesTheFirstRouterAddress) {
  helloAndAsk();
  auto ds = datagrams();
  ASSERT_EQ(ds.size(), 2u);
  HostHello h;
  ASSERT_TRUE(DecodeHello(ds[0].payload, h));
  EXPECT_EQ(h.code, kHelloPeriodicCode);
  EXPECT_EQ(h.id1, 2);
  EXPECT_EQ(h.id3, 0x11);
  EXPECT_EQ(h.mac, kHostMac);
  EXPECT_EQ(h.ip, kHostIp);
  EXPECT_EQ(h.internal, (Ip4{1, 1, 2, 1}));
  EXPECT_EQ(ds[0].addr.outerDst, (Ip4{255, 255, 255, 255}));
  ASSERT_EQ(ds[1].payload.size(), 5u);
  EXPECT_EQ(ds[1].payload[0], kAnswerCode);
  EXPECT_EQ((Ip4{ds[1].payload[1], ds[1].payload[2], ds[1].payload[3], ds[1].payload[4]}), (Ip4{1, 1, 2, 65}));
  EXPECT_EQ(ds[1].addr.outerDst, kPcIp);
  EXPECT_TRUE(std::equal(kPcMac.begin(), kPcMac.end(), frames[1].begin()));
}

TEST_F(SimNet, HelloAndStatusPollsOfTheHostAndItsNeighbours) {
  helloAndAsk();
  frames.clear();
  // The host's identity and status.
  sendTunnel({1, 1, 2, 1}, 0x2001, {});
  auto id = awaitReply(5121);
  EXPECT_EQ(id, (std::vector<std::uint8_t>{0, 2, 0, 3, 0, 0x11}));
  sendTunnel({1, 1, 2, 1}, 0x2002, {});
  auto st = awaitReply(5121);
  ASSERT_EQ(st.size(), 12u);
  EXPECT_EQ(st[0], 0);     // norm
  EXPECT_EQ(st[3], 6);     // neighbour count without a cross type
  EXPECT_EQ(common::loadU16Le(&st[4]), 0x3);  // feed on 64, terminal on 65
  // The feed board behind port 64 answers through the host, from its own address.
  sendTunnel({1, 1, 2, 2}, 0x2001, {});
  for (int i = 0; i < 20 && datagrams().empty(); ++i) sim.tick();
  auto ds = datagrams();
  ASSERT_EQ(ds.size(), 1u);
  EXPECT_EQ(ds[0].addr.innerSrc, (Ip4{1, 1, 2, 2}));
  EXPECT_EQ(ds[0].addr.innerDst, (Ip4{1, 1, 2, 65}));
  EXPECT_EQ(ds[0].ports.innerSrc, 0x2001);
  EXPECT_EQ(std::vector<std::uint8_t>(ds[0].payload.begin(), ds[0].payload.end()),
            (std::vector<std::uint8_t>{0, 4, 0, 1, 0, 2}));
  frames.clear();
  sendTunnel({1, 1, 2, 2}, 0x2002, {});
  auto fs = awaitReply(5121);
  ASSERT_EQ(fs.size(), 4u);
  EXPECT_EQ(fs[0], 0);
  EXPECT_EQ(fs[3] & 4, 0);
  // The line terminal answers its hello only.
  sendTunnel({1, 1, 2, 3}, 0x2001, {});
  EXPECT_EQ(awaitReply(5121), (std::vector<std::uint8_t>{0, 14, 0, 0, 0, 0}));
  sendTunnel({1, 1, 2, 3}, 0x2002, {});
  EXPECT_TRUE(awaitReply(5121).empty());
}

TEST_F(SimNet, TheLineTerminalAnswersItsRecordsAndTheRackEnvelope) {
  helloAndAsk();
  sim.withDevices([](std::vector<SimDevice>& ds) {
    ds[2].hard = 0x0102;
    ds[2].soft = 0x0304;
    ds[2].netAddr = {10, 20, 2, 0x23};
  });
  struct Case {
    std::vector<std::uint8_t> request, head;  // the reply's first bytes; empty: no reply comes
    std::size_t length;
  } cases[] = {
      {{0, 0x10}, {0, 0x10, 3}, 43},
      {{0, 0x13}, {0, 0x13, 3}, 43},
      {{0, 0x15}, {0, 0x15}, 46},
      {{0, 0x16}, {0, 0x16}, 46},
      {{0, 0x19}, {0, 0x19, 100}, 5},
      // The head itself in slot 1, its address, type 14, hardware 2.1, software 4.3.
      {{0, 0x80, 0x00, 1, 0, 0, 0, 0, 0, 0}, {0, 0x80, 127, 0x81, 10, 20, 2, 3, 0, 0, 0, 0, 14, 0, 2, 1, 4, 3}, 50},
      // Over pair B the reply says so in bit 7 of byte 2; slot 3 is a type-22 regenerator.
      {{0, 0x80, 0x82, 1, 0, 0, 0, 0, 0, 0}, {0, 0x80, 0x80 | 125, 0x81, 10, 20, 2, 3, 0, 0, 0, 0, 22, 0}, 50},
      // The far end: a channel unit at the next address.
      {{0, 0x80, 0x03, 1}, {0, 0x80, 124, 0x81, 10, 20, 2, 4, 0, 0, 0, 0, 16, 0}, 50},
      {{0, 0x80, 0x04, 1}, {}, 0},   // nothing behind slot 4
      {{0, 0x80, 0x01, 0x20}, {0, 0x80, 126, 0xA0}, 28},
      {{0, 0x80, 0x01, 0x05, 0, 0, 0, 0}, {0, 0x80, 126, 0x85}, 53},
      {{0, 0x80, 0x01, 0x08, 0, 0, 0, 0, 1, 0}, {0, 0x80, 126, 0x88}, 34},
      {{0, 0x80, 0x01, 0x11, 0, 0, 0, 0}, {0, 0x80, 126, 0x91}, 35},
      {{0, 0x80}, {}, 0},            // cut short
      {{1, 16}, {}, 0},
      {{0, 0x14}, {}, 0},            // a command: no reply
      {{0}, {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.request));
    frames.clear();
    sendTunnel({1, 1, 2, 3}, 11266, c.request);
    const auto r = awaitReply(5121);
    EXPECT_EQ(r.size(), c.length);
    if (r.size() >= c.head.size()) {
      EXPECT_EQ(std::vector<std::uint8_t>(r.begin(), r.begin() + c.head.size()), c.head);
    }
  }
  // A written regenerator configuration reads back, and the loop shows in state byte 21.
  std::vector<std::uint8_t> write{0, 0x80, 0x02, 0x10, 0, 0, 0, 0};
  for (int i = 0; i < 23; ++i) write.push_back(std::uint8_t(0x30 + i));
  frames.clear();
  sendTunnel({1, 1, 2, 3}, 11266, write);
  EXPECT_EQ(awaitReply(5121).size(), 12u);
  frames.clear();
  sendTunnel({1, 1, 2, 3}, 11266, std::vector<std::uint8_t>{0, 0x80, 0x02, 0x11, 0, 0, 0, 0});
  const auto back = awaitReply(5121);
  ASSERT_EQ(back.size(), 35u);
  EXPECT_EQ(std::vector<std::uint8_t>(back.begin() + 12, back.end()), std::vector<std::uint8_t>(write.begin() + 8, write.end()));
  sendTunnel({1, 1, 2, 3}, 11266, std::vector<std::uint8_t>{0, 0x80, 0x02, 0x17, 0, 0, 0, 0});
  runSeconds(1);
  frames.clear();
  sendTunnel({1, 1, 2, 3}, 11266, std::vector<std::uint8_t>{0, 0x80, 0x02, 0x01, 0, 0, 0, 0, 0, 0});
  const auto st = awaitReply(5121);
  ASSERT_EQ(st.size(), 50u);
  EXPECT_EQ(st[21] & 0x40, 0x40);
}

TEST_F(SimNet, FeedOffRaisesTheBoardAndItsHostToAlarm) {
  helloAndAsk();
  frames.clear();
  sendTunnel({1, 1, 2, 2}, 0x2413, {});
  runSeconds(2);
  frames.clear();
  sendTunnel({1, 1, 2, 2}, 0x2002, {});
  auto fs = awaitReply(5121);
  ASSERT_EQ(fs.size(), 4u);
  EXPECT_EQ(fs[0] & 0xC0, 0x80);
  EXPECT_EQ(fs[3] & 4, 4);
  runSeconds(1);
  frames.clear();
  sendTunnel({1, 1, 2, 1}, 0x2002, {});
  auto st = awaitReply(5121);
  ASSERT_EQ(st.size(), 12u);
  EXPECT_EQ(st[0] & 0xC0, 0x80);           // the host takes its neighbour's class
  EXPECT_EQ(st[6] & 0xC0, 0x80);           // and carries the neighbour's state byte
  EXPECT_EQ(st[7], 0);                     // the terminal stays norm
  // Feed on again: the board's state returns to norm with its off count.
  sendTunnel({1, 1, 2, 2}, 0x2412, {});
  runSeconds(2);
  frames.clear();
  sendTunnel({1, 1, 2, 2}, 0x2002, {});
  fs = awaitReply(5121);
  ASSERT_EQ(fs.size(), 4u);
  EXPECT_EQ(fs[0] & 0xC0, 0);
}

TEST_F(SimNet, AMemberTakenOutOfTheWiringLeavesTheHostsMask) {
  helloAndAsk();
  sim.withDevices([](std::vector<SimDevice>& ds) { ds[2].name = "unplugged"; });
  frames.clear();
  sendTunnel({1, 1, 2, 1}, 0x2002, {});
  auto st = awaitReply(5121);
  ASSERT_EQ(st.size(), 12u);
  EXPECT_EQ(common::loadU16Le(&st[4]), 0x1);
  EXPECT_EQ(st[7], 0);
}

TEST_F(SimNet, MalformedTunnelledPacketsAreDroppedSafely) {
  helloAndAsk();
  frames.clear();
  dgram_addr_t a{kHostIp, kPcIp, {1, 1, 2, 1}, {1, 1, 2, 65}};
  dgram_ports_t p{5457, 5457, 0x2001, 5121};
  const std::uint8_t body[4] = {1, 2, 3, 4};
  auto f = BuildTunnelFrame(kPcMac, a, p, body);
  std::memcpy(f.data(), kHostMac.data(), 6);
  for (std::size_t cut = 0; cut < f.size(); cut += 7) {
    std::vector<std::uint8_t> g(f.begin(), f.begin() + cut);
    sim.sendFrame(g);
  }
  auto bad = f;
  common::storeU16Be(&bad[42 + 2], 0xFFFF);  // inner total length beyond the frame
  sim.sendFrame(bad);
  for (int i = 0; i < 10; ++i) sim.tick();
  EXPECT_TRUE(datagrams().empty());
}

}  // namespace

// --------------------------------------------------------------------------------------------- node protocol

#include "net/node_protocol.h"

namespace {

class SimNode : public SimNet {
 protected:
  // Sends one node request to the host board and returns the reply (header, route, payload) once it is back.
  std::optional<std::vector<std::uint8_t>> request(std::uint8_t cmd, std::span<const std::uint8_t> payload,
                                                   std::span<const std::uint8_t> route = {},
                                                   std::uint32_t session = 0x00010001,
                                                   std::uint16_t srcPort = 5378) {
    NodeHeader h;
    h.requestId = ++reqId;
    h.sessionId = session;
    h.holdTime = 30;
    h.nodeId = 7;
    h.command = cmd;
    h.routeLen = std::uint8_t(route.size());
    auto dg = BuildNodeDatagram(h, route, payload);
    if (!dg) return std::nullopt;
    frames.clear();
    sendTunnel({255, 255, 255, 255}, 5376, *dg, {1, 1, 1, 1}, srcPort);
    for (int i = 0; i < 20; ++i) {
      for (const auto& d : datagrams())
        if (d.ports.innerDst == 5377) return std::vector<std::uint8_t>(d.payload.begin(), d.payload.end());
      sim.tick();
    }
    return std::nullopt;
  }
  std::uint16_t reqId = 0;
};

TEST_F(SimNode, OpenReadsAndTheRefusals) {
  helloAndAsk();
  // Without a session owner only command 1 is taken.
  auto r = request(6, {});
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[12], 242);
  r = request(1, {});
  ASSERT_TRUE(r);
  auto v = ParseNodeReply(*r);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->header.command, 17);
  EXPECT_EQ(v->header.nodeId, 7);
  ASSERT_GE(v->payload.size(), 18u);
  EXPECT_EQ(common::loadU16Le(&v->payload[4]), 2);  // type
  EXPECT_EQ(v->payload[11], 1);                      // arrived through Ethernet
  EXPECT_EQ(v->payload[13], 16);                     // table ports of an interface board
  // Port list: Ethernet, the neighbour ports 64/65 with cross type 0, the bus port 128.
  const std::vector<std::uint8_t> ports(v->payload.begin() + 18, v->payload.end());
  EXPECT_EQ(ports, (std::vector<std::uint8_t>{1, 6, '@', 2, 1, 0, 3, 0, 0x80, 5, 1, 0, 0, 0}));
  EXPECT_EQ(v->payload[17], ports.size() / 2);

  struct Case {
    std::uint8_t cmd;
    std::vector<std::uint8_t> payload;
    std::uint8_t code;
  } cases[] = {
      {6, {}, 22},
      {3, {0, 0, 0, 16, 0}, 19},
      {3, {3, 0, 0, 16, 0}, 245},            // no table 3
      {3, {0, 0xFE, 0x01, 4, 0}, 245},       // 510 + 4 leaves the 512 bytes of table 0
      {4, {2, 0, 0, 2, 0, 0x40, 0}, 20},
      {4, {2, 0xFF, 0x01, 2, 0, 1}, 245},    // the bytes are missing
      {7, {65}, 245},                        // a name longer than 64
      {7, {3, 'a', 'b', 'c'}, 23},
      {2, {1, 1, 2, 5, 1, 1, 0}, 245},       // an interface board's node byte 3 must be 1
      {2, {1, 1, 2, 1, 1, 1, 3}, 18},
      {8, {}, 24},
      {33, {0, 0}, 49},
      {99, {}, 244},
  };
  for (const auto& c : cases) {
    r = request(c.cmd, c.payload);
    ASSERT_TRUE(r) << int(c.cmd);
    EXPECT_EQ((*r)[12], c.code) << int(c.cmd);
  }
  r = request(6, {});
  ASSERT_TRUE(r);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data() + 17)), "abc");
  sim.withDevices([](std::vector<SimDevice>& ds) {
    EXPECT_EQ(ds[0].rt2[0], 0x40);
    EXPECT_EQ(ds[0].busPos, 3);
  });
  // Another session's id in its upper half: 241.
  r = request(6, {}, {}, 0x00020001);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[12], 241);
}

TEST_F(SimNode, OnlyRequestsFromTheNodePortsAreServed) {
  helloAndAsk();
  // Requests come from port 5378 (the console) or 5376 (a device); a reply's port or any other is not served.
  for (std::uint16_t port : {5377, 5121}) EXPECT_FALSE(request(1, {}, {}, 0x00010001, port)) << port;
  auto r = request(1, {}, {}, 0x00010001, 5376);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[12], 17);
}

TEST_F(SimNode, RequestsTravelAlongTheirRouteAndBack) {
  helloAndAsk();
  ASSERT_TRUE(request(1, {}));  // the board becomes the session's root
  const std::uint8_t toFeed[1] = {64};
  auto r = request(1, {}, toFeed);
  ASSERT_TRUE(r);
  auto v = ParseNodeReply(*r);
  ASSERT_TRUE(v);
  EXPECT_EQ(v->header.command, 17);
  EXPECT_EQ(common::loadU16Le(&v->payload[4]), 4);  // the feed board's identity
  EXPECT_EQ(v->payload[11], 1);                      // it came in through its port of type 1
  EXPECT_EQ(v->payload[13], 0);                      // a feed board has no routing tables
  // Two hops: over the bus to the second board, then its name.
  const std::uint8_t toBus[1] = {128};
  r = request(1, {}, toBus);
  ASSERT_TRUE(r);
  r = request(6, {}, toBus);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)[12], 22);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(r->data() + 16 + 1 + 1)), "bus1");
  // A route that names a port the board does not have goes nowhere.
  const std::uint8_t bad[1] = {77};
  EXPECT_FALSE(request(6, {}, bad));
}

}  // namespace

// --------------------------------------------------------------------------------------------- hops

namespace {

// A chain of boards: the program's host, then over bus ports 128, 129 and 130 one board after the other.
const char* kChainIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 128 b1
DEVICE b1 ID 0x2 HARD 0x5
  PORT 128 host
  PORT 129 b2
DEVICE b2 ID 0x2 HARD 0x6
  PORT 129 b1
  PORT 130 b3
  PORT 64 f
DEVICE b3 ID 0x2 HARD 0x7
  PORT 130 b2
DEVICE f ID 0x4
  PORT 1 b2
)";

class SimHops : public SimNode {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(false));
    std::vector<std::string> errors;
    SimConfig c = ParseSimulateIni(kChainIni, "simulate.ini", errors);
    ASSERT_TRUE(errors.empty());
    ASSERT_EQ(c.devices.size(), 5u);
    // Each board its own tables, so a read that stops at the wrong hop shows.
    for (std::size_t i = 0; i < c.devices.size(); ++i) {
      auto& d = c.devices[i];
      for (std::size_t k = 0; k < d.rt0.size(); ++k) d.rt0[k] = std::uint8_t(k * 7 + i);
      for (std::size_t k = 0; k < d.rt1.size(); ++k) d.rt1[k] = std::uint8_t(k * 3 + 40 * i);
      for (std::size_t k = 0; k < d.rt2.size(); ++k) d.rt2[k] = std::uint8_t(255 - k - i);
    }
    sim.loadConfig(std::move(c));
    sim.setFrameSink([this](std::span<const std::uint8_t> f) { frames.emplace_back(f.begin(), f.end()); });
    helloAndAsk();
  }
  // Opens the board at the end of `route` and reads its identity and port list as the console decodes them.
  common::DeviceRecord open(std::span<const std::uint8_t> route) {
    common::DeviceRecord rec;
    auto r = request(1, {}, route);
    EXPECT_TRUE(r);
    if (!r) return rec;
    auto v = ParseNodeReply(*r);
    EXPECT_TRUE(v);
    if (!v) return rec;
    EXPECT_EQ(v->header.command, 17);
    EXPECT_EQ(v->header.routeLen, route.size());
    EXPECT_EQ(DecodeOpenReply(v->payload, rec), OpenReplyFault::None);
    return rec;
  }
  // Reads a whole table in the console's chunks.
  std::vector<std::uint8_t> readTable(std::span<const std::uint8_t> route, std::uint8_t table,
                                      std::uint16_t length) {
    std::vector<std::uint8_t> out;
    for (const TableChunk& c : SplitTableChunks(0, length)) {
      auto r = request(3, EncodeReadTable(table, c.offset, c.length), route);
      EXPECT_TRUE(r);
      if (!r) return out;
      auto v = ParseNodeReply(*r);
      EXPECT_TRUE(v);
      if (!v) return out;
      EXPECT_EQ(v->header.command, 19);
      auto chunk = DecodeReadTableReply(v->payload);
      EXPECT_TRUE(chunk);
      if (!chunk) return out;
      EXPECT_EQ(chunk->offset, c.offset);
      EXPECT_EQ(chunk->data.size(), c.length);
      out.insert(out.end(), chunk->data.begin(), chunk->data.end());
    }
    return out;
  }
};

TEST_F(SimHops, PortListsAndRoutingTablesAcrossTwoAndThreeHops) {
  const std::vector<std::uint8_t> none, one{128}, two{128, 129}, three{128, 129, 130}, feed{128, 129, 64};
  struct Case {
    const std::vector<std::uint8_t>* route;
    std::size_t device;
    std::uint16_t type, hard;
    std::uint8_t arrival, tablePorts;
    std::vector<common::PortPair> ports;
  } cases[] = {
      {&none, 0, 2, 0, 1, 16, {{1, 6}, {0x80, 5}}},
      {&one, 1, 2, 5, 128, 16, {{0x80, 5}, {0x81, 5}}},
      {&two, 2, 2, 6, 129, 16, {{0x40, 2}, {0x81, 5}, {0x82, 5}}},    // two hops
      {&three, 3, 2, 7, 130, 16, {{0x82, 5}}},                        // three hops
      {&feed, 4, 4, 0, 1, 0, {{1, 3}}},                               // three hops to a feed board
  };
  // Every board on the way has to be opened first: a board without a session owner passes nothing on.
  const std::vector<std::uint8_t> early{128, 129};
  auto refused = request(1, {}, early);
  ASSERT_TRUE(refused);
  EXPECT_EQ((*refused)[12], 242);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    common::DeviceRecord rec = open(*c.route);
    EXPECT_EQ(rec.type_code, c.type);
    EXPECT_EQ(rec.hw_version, c.hard);
    EXPECT_EQ(rec.arrival_port, c.arrival);
    EXPECT_EQ(rec.table_width, c.tablePorts);
    ASSERT_EQ(rec.port_count, c.ports.size());
    for (std::size_t k = 0; k < c.ports.size(); ++k) EXPECT_EQ(rec.ports[k], c.ports[k]) << k;
  }
  // Tables of the boards two and three hops away, read chunk by chunk (a table write on the way back too).
  for (const auto* route : {&two, &three}) {
    const std::size_t i = route->size();
    SCOPED_TRACE(i);
    // Each table reads as a 512-byte window of its own bytes (tables 0 and 1 hold 510, the rest reads zero).
    std::array<std::vector<std::uint8_t>, 3> want;
    sim.withDevices([&](std::vector<SimDevice>& ds) {
      want[0].assign(ds[i].rt0.begin(), ds[i].rt0.end());
      want[1].assign(ds[i].rt1.begin(), ds[i].rt1.end());
      want[2].assign(ds[i].rt2.begin(), ds[i].rt2.end());
    });
    want[0].resize(512, 0);
    want[1].resize(512, 0);
    for (std::uint8_t t = 0; t < 3; ++t) EXPECT_EQ(readTable(*route, t, 512), want[t]) << int(t);
    const std::uint8_t entry[2] = {std::uint8_t(0x80 + i), 0};
    auto w = request(4, EncodeWriteTable(2, 2 * 9, entry), *route);
    ASSERT_TRUE(w);
    EXPECT_EQ((*w)[12], 20);
    EXPECT_EQ(readTable(*route, 2, 64)[18], 0x80 + i);
    // A range beyond the table is refused at the far end, not on the way.
    auto r = request(3, EncodeReadTable(0, 500, 16), *route);
    ASSERT_TRUE(r);
    EXPECT_EQ((*r)[12], 245);
  }
}

}  // namespace

// --------------------------------------------------------------------------------------------- keep-alive

namespace {

// The host board with a bus neighbour and a channel block whose port 3 faces the host and ports 1 and 2 two
// line terminals.
const char* kKeepAliveIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 blk
  PORT 128 b1
DEVICE b1 ID 0x2
  PORT 128 host
DEVICE blk ID 0x10
  PORT 3 host
  PORT 1 t1
  PORT 2 t2
DEVICE t1 ID 0xe
  PORT 1 blk
DEVICE t2 ID 0xe
  PORT 1 blk
)";

class SimKeepAlive : public SimNode {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(false));
    std::vector<std::string> errors;
    SimConfig c = ParseSimulateIni(kKeepAliveIni, "simulate.ini", errors);
    ASSERT_TRUE(errors.empty());
    c.devices[2].nodeAddr = {1, 1, 2, 2};
    sim.loadConfig(std::move(c));
    sim.setFrameSink([this](std::span<const std::uint8_t> f) { frames.emplace_back(f.begin(), f.end()); });
    helloAndAsk();
  }
  std::vector<int> counts() {
    std::vector<int> out;
    sim.withDevices([&](std::vector<SimDevice>& ds) {
      for (const auto& d : ds) out.push_back(d.keepAliveCount);
    });
    return out;
  }
  bool keepAliveToProgram() {
    for (const auto& d : datagrams())
      if (d.ports.innerDst == 5376 && d.payload.size() > 12 && d.payload[12] == 16) return true;
    return false;
  }
};

TEST_F(SimKeepAlive, SpreadsOnceOverEveryOtherPortAndNotBackWhereItCameFrom) {
  // Each node takes a keep-alive only once it is opened in the session.
  const std::vector<std::uint8_t> routes[] = {{}, {128}, {64}, {64, 1}, {64, 2}};
  for (const auto& r : routes) {
    auto rep = request(1, {}, r);
    ASSERT_TRUE(rep);
    ASSERT_EQ((*rep)[12], 17);
  }
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_FALSE(request(16, {}));  // no reply
    for (int i = 0; i < 50; ++i) sim.tick();
    // Host, bus neighbour, block (through its code 3) and both terminals (the block's codes 1 and 2): once each.
    EXPECT_EQ(counts(), (std::vector<int>{round, round, round, round, round}));
    // It came in through Ethernet: no copy goes back there.
    EXPECT_FALSE(keepAliveToProgram());
  }
  sim.withDevices([](std::vector<SimDevice>& ds) {
    EXPECT_EQ(ds[2].keepAliveFrom, 3);
    EXPECT_EQ(ds[2].keepAlive[1], 2);
    EXPECT_EQ(ds[2].keepAlive[2], 2);
  });
}

TEST_F(SimKeepAlive, ABoardPassesAKeepAliveFromItsBusOnOverEthernetButNotOverTheBus) {
  ASSERT_TRUE(request(1, {}));
  ASSERT_TRUE(request(1, {}, std::vector<std::uint8_t>{64}));
  ASSERT_TRUE(request(1, {}, std::vector<std::uint8_t>{128}));
  // As if the bus had brought it: the host keeps it and counts it.
  EXPECT_FALSE(request(16, {}));
  sim.withDevices([](std::vector<SimDevice>& ds) {
    ASSERT_EQ(ds[0].keepAliveCount, 1);
    ASSERT_EQ(ds[1].keepAliveCount, 1);
    ds[0].keepAliveFrom = 128;
    ds[0].keepAlive.fill(0);
    ds[1].keepAliveCount = 0;
    ds[2].keepAliveCount = 0;
  });
  frames.clear();
  for (int i = 0; i < 20; ++i) sim.tick();
  ASSERT_TRUE(keepAliveToProgram());
  for (const auto& d : datagrams()) {
    if (d.ports.innerDst != 5376) continue;
    EXPECT_EQ(d.addr.innerDst, (Ip4{255, 255, 255, 255}));
    EXPECT_EQ(d.addr.innerSrc, (Ip4{1, 1, 1, 1}));
    EXPECT_EQ(d.ports.innerSrc, 5378);
  }
  EXPECT_EQ(counts(), (std::vector<int>{1, 0, 1, 0, 0}));  // not back over the bus; on to the block
  // A closed session drops the kept keep-alive: nothing more is passed on.
  sim.withDevices([](std::vector<SimDevice>& ds) {
    ds[0].keepAlive.fill(0);
    ds[0].hold = 1;
  });
  runSeconds(2);
  frames.clear();
  sim.withDevices([](std::vector<SimDevice>& ds) {
    EXPECT_TRUE(ds[0].lastKeepAlive.empty());
    ds[0].keepAlive.fill(0);
  });
  for (int i = 0; i < 20; ++i) sim.tick();
  EXPECT_FALSE(keepAliveToProgram());
}

}  // namespace
