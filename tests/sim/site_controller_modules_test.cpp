// The simulated controller's module bus against the console's module code: the plan transfer reads the
// table, the unregistered module and every configuration; a module write changes the table identifier; the
// status area shows the live states; a switched output follows; the table write registers the found module;
// the serial module echoes its data.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "devices/site_controller/zt_module_configs.h"
#include "devices/site_controller/zt_module_protocol.h"
#include "devices/site_controller/zt_status_area.h"
#include "support/sim_fixture.h"

using namespace devices::zt;
using simtest::SimProgram;
using Bytes = std::vector<std::uint8_t>;

namespace {

const char* kSiteControllerModulesIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 zt
DEVICE zt ID 0x12 HARD 0x202 SOFT 0x1c02
  PORT 1 host
)";
const net::Ip4 kSiteControllerModulesZt{1, 1, 2, 2};

class SimModules : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net.start(kSiteControllerModulesIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kSiteControllerModulesZt; }));
    net.helloAndAsk();
  }
  std::optional<Bytes> ask(const Frame& f) {
    net.tick(20);
    net.received.clear();
    return net.request(kSiteControllerModulesZt, kServicePort, std::span(f.data(), f.size()));
  }
  // Runs the plan transfer, one tick per 100 ms.
  ZtExchange readPlan() {
    ZtPlanPeer peer;
    peer.fileChecksum = [this](const ZtModuleEntry& e) -> std::optional<std::uint16_t> {
      auto it = files.find(e.number);
      if (it == files.end() || it->second.size() < 2) return std::nullopt;
      return common::loadU16Le(it->second.data());
    };
    peer.removeFile = [this](const ZtModuleEntry& e) { files.erase(e.number); };
    peer.writeFile = [this](const ZtModuleEntry& e, const Bytes& b) { return files[e.number] = b, true; };
    peer.saveTable = [this](ZtModuleTable& t) { return table = t, true; };
    peer.storeUnregistered = [this](std::size_t i, const ZtModuleEntry& e) { unregistered[i] = e; };
    const auto id = decodeModuleId(*ask(moduleIdRequest()));
    ZtPlanTransfer tr;
    tr.start(*id, 20, peer);
    for (int t = 0; t < 3000 && tr.result() == ZtExchange::Running; ++t) {
      std::optional<Frame> q = tr.tick();
      while (q) {
        const auto r = ask(*q);
        q = r ? tr.onReply(*r) : std::nullopt;
      }
    }
    return tr.result();
  }
  ZtExchange write(ZtModuleWriter& w, Frame first) {
    std::optional<Frame> q = first;
    for (int i = 0; i < 40 && q && w.result() == ZtExchange::Running; ++i) {
      const auto r = ask(*q);
      q = r ? w.onReply(*r) : w.tick();
    }
    return w.result();
  }
  std::vector<ZtModuleStatusView> status() {
    ZtStatusArea area;
    area.reset(table.totalStatusSize());
    for (std::size_t k = 0; k * kStatusChunk < area.limit(); ++k) area.store(*ask(*area.nextRequest()));
    const auto presence = decodePresence(*ask(modulePresenceRequest()));
    std::vector<ZtModuleConfig> configs(kModuleEntries);
    std::vector<ZtStatusInput> in(kModuleEntries);
    for (std::size_t i = 0; i < kModuleEntries; ++i) {
      in[i].entry = table.entry(i);
      in[i].present = presence && (*presence)[i];
      const auto& f = files[in[i].entry.number];
      switch (in[i].entry.type) {
        case 22: { ZtModuleConfigFile<Zt86Config> c; if (decodeModuleConfigFile(f, c) == ZtModuleFileError::None) configs[i] = c.config; break; }
        case 23: { ZtModuleConfigFile<Zt87Config> c; if (decodeModuleConfigFile(f, c) == ZtModuleFileError::None) configs[i] = c.config; break; }
        case 25: { ZtModuleConfigFile<Zt89Config> c; if (decodeModuleConfigFile(f, c) == ZtModuleFileError::None) configs[i] = c.config; break; }
        case 26: { ZtModuleConfigFile<Zt91Config> c; if (decodeModuleConfigFile(f, c) == ZtModuleFileError::None) configs[i] = c.config; break; }
        default: break;
      }
      in[i].config = &configs[i];
    }
    std::vector<ZtModuleStatusView> out(kModuleEntries);
    walkStatus(area.bytes(), in, out);
    return out;
  }
  SimProgram net;
  std::map<std::uint16_t, Bytes> files;
  ZtModuleTable table;
  ZtModuleList unregistered{};
};

}  // namespace

TEST_F(SimModules, PlanTransferStatusAndSwitching) {
  ASSERT_EQ(readPlan(), ZtExchange::Done);
  EXPECT_EQ(table.entry(0).type, 22);
  EXPECT_EQ(table.entry(3).type, 26);
  EXPECT_EQ(table.entry(4).type, 0);
  EXPECT_EQ(table.identifier(), table.computeIdentifier());  // the controller's identifier is the entries' CRC
  EXPECT_EQ(unregistered[0].number, 105);
  EXPECT_EQ(files[101].size(), 234u);
  EXPECT_EQ(files[102].size(), 204u);
  EXPECT_EQ(files[103].size(), 868u);
  EXPECT_EQ(files[104].size(), 12u);
  ZtModuleConfigFile<Zt91Config> serial;
  ASSERT_EQ(decodeModuleConfigFile(files[104], serial), ZtModuleFileError::None);
  EXPECT_EQ(serial.config.port, 5);

  auto v = status();
  ASSERT_EQ(v[0].state, ZtModuleState::Values);
  EXPECT_EQ(v[0].count, 4);
  EXPECT_EQ(v[0].channels[3].lamp, ZtLamp::Face);  // every battery in norm
  EXPECT_NE(v[0].channels[1].text.find(" В"), std::string::npos);
  ASSERT_EQ(v[1].count, 3);
  EXPECT_EQ(v[1].channels[0].text, "Включен");
  EXPECT_EQ(v[1].channels[1].text, "Выключен");
  ASSERT_EQ(v[2].count, 3);
  EXPECT_EQ(v[2].channels[1].lamp, ZtLamp::Green);  // tripped, no latching
  EXPECT_EQ(v[3].state, ZtModuleState::Values);

  // Output 2 switched on from the frame.
  ask(switchOutputRequest(102, kZt87OutputCodes[1], true));
  v = status();
  EXPECT_EQ(v[1].channels[1].text, "Включен");

  // The serial module echoes its data and answers the keep-alive.
  const Bytes data{'p', 'i', 'n', 'g'};
  Frame f{0x00, '3', 26, 104, 0, 1};
  f.insert(f.end(), data.begin(), data.end());
  const auto echo = ask(f);
  ASSERT_TRUE(echo);
  EXPECT_EQ((*echo)[5], 4);
  EXPECT_EQ(Bytes(echo->begin() + 6, echo->end()), data);
  const auto alive = ask(Frame{0x00, '3', 26, 104, 0, 0});
  ASSERT_TRUE(alive);
  EXPECT_EQ(alive->size(), 6u);
}

TEST_F(SimModules, ModuleWriteAndTableWrite) {
  ASSERT_EQ(readPlan(), ZtExchange::Done);
  const std::uint16_t before = decodeModuleId(*ask(moduleIdRequest())).value();
  Zt87Config c = Zt87Config::defaults();
  setFieldText(c.outputs[0].name, "Fan");
  ZtModuleWriter w;
  ASSERT_EQ(write(w, w.start(23, 102, writeImage(c), 5, true)), ZtExchange::Done);
  EXPECT_NE(w.checksum(), 0);
  const std::uint16_t after = decodeModuleId(*ask(moduleIdRequest())).value();
  EXPECT_NE(after, before);
  // Read again: only the written module's file changes.
  const Bytes oldAnalog = files[101];
  ASSERT_EQ(readPlan(), ZtExchange::Done);
  EXPECT_EQ(files[101], oldAnalog);
  ZtModuleConfigFile<Zt87Config> f;
  ASSERT_EQ(decodeModuleConfigFile(files[102], f), ZtModuleFileError::None);
  EXPECT_EQ(f.config, c);
  EXPECT_EQ(f.checksum, w.checksum());
  EXPECT_EQ(table.entry(1).statusSize, 20);

  // Register the found module in entry 4 and write the table.
  table.setEntry(4, unregistered[0]);
  ZtTableWriter tw;
  std::optional<Frame> q = tw.start(table, 300);
  for (int i = 0; i < 40 && q; ++i) q = tw.onReply(*ask(*q));
  ASSERT_EQ(tw.result(), ZtExchange::Done);
  const auto presence = decodePresence(*ask(modulePresenceRequest()));
  ASSERT_TRUE(presence);
  EXPECT_EQ((*presence)[4], 1);
  ASSERT_EQ(readPlan(), ZtExchange::Done);
  EXPECT_EQ(table.entry(4).number, 105);
  EXPECT_EQ(files[105].size(), 868u);
  EXPECT_EQ(unregistered[0].type, 0);
}

// The controller reports the norm state, so no module frame lights a red or yellow lamp at any time: the
// third battery of the ЦТ-086-2 frame once sat in its warning band and the door contact tripped with its
// alarm latched ten seconds in forty.
TEST_F(SimModules, EveryModuleRowReadsAsNorm) {
  ASSERT_EQ(readPlan(), ZtExchange::Done);
  for (int step = 0; step < 30; ++step) {  // a minute of simulated time, two seconds apart
    SCOPED_TRACE(step);
    const auto v = status();
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (v[i].state == ZtModuleState::Empty) continue;
      ASSERT_EQ(v[i].state, ZtModuleState::Values) << "module " << i;
      for (std::size_t c = 0; c < v[i].count; ++c) {
        SCOPED_TRACE("module " + std::to_string(i) + " row " + std::to_string(c) + " " + v[i].channels[c].text);
        EXPECT_TRUE(v[i].channels[c].read);
        EXPECT_NE(v[i].channels[c].lamp, ZtLamp::Red);
        EXPECT_NE(v[i].channels[c].lamp, ZtLamp::Yellow);
      }
    }
    net.runSeconds(2);
  }
}
