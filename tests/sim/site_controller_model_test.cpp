// The simulated site controller behind a board's neighbour port: identity, values, disarm flags, and the
// configuration transfer machine reading its records and writing and applying a changed configuration.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>

#include "common/crc16.h"
#include "devices/site_controller/zt_onewire.h"
#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_transfer.h"
#include "devices/site_controller/zt_value_format.h"
#include "support/sim_fixture.h"

using namespace devices::zt;
using simtest::SimProgram;
using Bytes = std::vector<std::uint8_t>;

namespace {

const char* kSiteControllerModelIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 zt
DEVICE zt ID 0x12 HARD 0x202 SOFT 0x1c02
  PORT 1 host
)";
const net::Ip4 kZt{1, 1, 2, 2};

class SimSiteController : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(net.start(kSiteControllerModelIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kZt; }));
    net.helloAndAsk();
  }
  std::optional<Bytes> ask(const Frame& f) {
    net.tick(20);  // whatever is still on its way comes in first
    net.received.clear();
    return net.request(kZt, kServicePort, std::span(f.data(), f.size()));
  }

  // Runs a transfer against the simulated controller, one machine tick per 200 ms of simulated time.
  ZtTransferEvent transfer(ZtTransferMachine& m, ZtTransferMode mode, const ZtConfigImage& img) {
    m.start(mode, img, 200, 150, 200);
    for (int t = 0; t < 2000; ++t) {
      ZtTransferStep s = m.tick();
      if (s.event == ZtTransferEvent::AskApply) s = m.answerApply(true);
      else if (s.event != ZtTransferEvent::None) return s.event;
      for (const auto& f : s.send) net.send(kZt, kServicePort, std::span(f.data(), f.size()));
      net.tick(20);
      for (const auto& d : net.to(5121)) {
        const ZtTransferStep r = m.onReply(d.payload);
        if (r.event != ZtTransferEvent::None) return r.event;
      }
      net.received.clear();
    }
    return ZtTransferEvent::None;
  }
  SimProgram net;
};

}  // namespace

TEST_F(SimSiteController, IdentityValuesAndDisarmFlags) {
  const auto id = ask(identityRequest());
  ASSERT_TRUE(id);
  const auto ident = decodeIdentity(*id);
  ASSERT_TRUE(ident);
  EXPECT_EQ(ident->type, 18);
  EXPECT_EQ(ident->model, 0x0202);
  EXPECT_EQ(ident->firmware, 0x1C02);
  EXPECT_NE(ident->configId, 0);

  const auto values = ask(analogRequest(Bytes{0, 3, 21}));
  ASSERT_TRUE(values);
  AnalogValues av{};
  EXPECT_EQ(decodeAnalogValues(*values, av), 3u);
  EXPECT_EQ(av[3].flags & 0x0F, 0);  // in norm, as the controller reports
  EXPECT_GT(av[21].value, 15.0f);
  ASSERT_TRUE(ask(clockRequest()));
  EXPECT_TRUE(decodeClock(*ask(clockRequest()))->hasTemperature);
  EXPECT_TRUE(decodeModuleId(*ask(moduleIdRequest())));  // the module bus has its table

  auto flags = ask(disarmFlagsRequest());
  ASSERT_TRUE(flags && decodeDisarmFlags(*flags));
  EXPECT_EQ((*decodeDisarmFlags(*flags))[1], 0);
  const Frame arm = armRequest(1, 2);
  net.send(kZt, kServicePort, std::span(arm.data(), arm.size()));
  Frame bad = armRequest(2, 2);
  bad[5] ^= 0xFF;  // a wrong CRC changes nothing
  net.send(kZt, kServicePort, std::span(bad.data(), bad.size()));
  net.tick(20);
  flags = ask(disarmFlagsRequest());
  ASSERT_TRUE(flags && decodeDisarmFlags(*flags));
  EXPECT_EQ((*decodeDisarmFlags(*flags))[1], 1);
  EXPECT_EQ((*decodeDisarmFlags(*flags))[2], 0);
}

// The controller reports the norm state, so its figures, read as the main window reads them against the
// parameters it holds, show no alarm at any time: "Охрана входа" once read "Неисправность" (its value in the
// band between rmin and rmax) and "Шлейф 4" sat above its upper limit.
TEST_F(SimSiteController, EveryValueReadsAsNormAgainstItsParameters) {
  ZtTransferMachine read;
  ASSERT_EQ(transfer(read, ZtTransferMode::Read, ZtConfigImage{}), ZtTransferEvent::ReadDone);
  const ZtConfigImage img = read.edited();
  std::vector<std::uint8_t> inputs;
  for (std::size_t i = 0; i < kAnalogCount; ++i)
    if (img.analog[i].used()) inputs.push_back(std::uint8_t(i));
  ASSERT_GE(inputs.size(), 8u);
  for (int step = 0; step < 30; ++step) {  // a minute of simulated time, two seconds apart
    SCOPED_TRACE(step);
    AnalogValues av{};
    for (std::size_t at = 0; at < inputs.size(); at += 7) {
      const std::size_t n = std::min<std::size_t>(7, inputs.size() - at);
      const auto values = ask(analogRequest(std::span(inputs).subspan(at, n)));
      ASSERT_TRUE(values);
      ASSERT_EQ(decodeAnalogValues(*values, av), n);
    }
    for (std::uint8_t i : inputs) {
      const ZtAnalogView v = analogView(i, img.analog[i], av[i], 0x0202);
      EXPECT_NE(v.state, ZtShade::Alarm) << img.analog[i].nameText() << " " << av[i].value << " " << v.text.value_or("");
      EXPECT_NE(v.state, ZtShade::Warning) << img.analog[i].nameText();
      EXPECT_FALSE(v.broken) << img.analog[i].nameText();
    }
    const std::uint8_t all[] = {0, 1, 2, 3, 4, 5, 6, 7};
    DiscreteValues dv{};
    const auto states = ask(discreteRequest(all));
    ASSERT_TRUE(states);
    ASSERT_TRUE(decodeDiscreteValues(*states, dv));
    for (std::size_t j = 0; j < kDiscreteCount; ++j)
      if (img.discrete[j].used()) EXPECT_NE(discreteView(dv[j][2]).state, ZtShade::Alarm) << j;
    net.runSeconds(2);
  }
}

// The same for the controller's own temperature sensors: each registered sensor is on the bus and reads a
// value within its record's regulation limits with norm flags. The "Кросс" sensor once gave no reading
// ("Обрыв", red) and was missing from the presence reply.
TEST_F(SimSiteController, EveryTemperatureSensorReadsAsNorm) {
  ZtOneWireImage img;
  for (std::uint16_t off = 0; off < kOneWireBody; off += kOneWireChunk) {
    const auto len = std::uint16_t(std::min<std::size_t>(kOneWireChunk, kOneWireBody - off));
    const auto r = ask(oneWireImageRequest(off, len));
    ASSERT_TRUE(r && r->size() == 6u + len) << off;
    std::copy(r->begin() + 6, r->end(), img.mutableBytes().begin() + 2 + off);
  }
  const std::size_t sensors = img.registeredCount();
  ASSERT_GE(sensors, 4u);
  const auto presence = ask(sensorPresenceRequest());
  ASSERT_TRUE(presence);
  const auto present = decodeSensorPresence(*presence);
  ASSERT_TRUE(present);
  for (std::size_t i = 0; i < sensors; ++i) EXPECT_EQ((*present)[i], 1) << i;
  for (int step = 0; step < 30; ++step) {  // a minute of simulated time, two seconds apart
    SCOPED_TRACE(step);
    const auto values = ask(temperaturesRequest(std::uint8_t(sensors)));
    ASSERT_TRUE(values);
    std::array<ZtValueRecord, kOneWireSensors> t{};
    ASSERT_EQ(decodeTemperatures(*values, sensors, t), sensors);
    for (std::size_t i = 0; i < sensors; ++i) {
      const ZtSensorRecord rec = img.record(i);
      const ZtAnalogView v = temperatureView(t[i]);
      SCOPED_TRACE("sensor " + std::to_string(i) + " " + v.text.value_or(""));
      EXPECT_FALSE(v.broken);
      EXPECT_EQ(v.state, ZtShade::Normal);
      EXPECT_GE(t[i].value, rec.rmin);
      EXPECT_LE(t[i].value, rec.rmax);
    }
    net.runSeconds(2);
  }
}

TEST_F(SimSiteController, ReadThenWriteAndApplyChangesTheIdentifier) {
  const std::uint16_t before = decodeIdentity(*ask(identityRequest()))->configId;
  ZtTransferMachine read;
  ASSERT_EQ(transfer(read, ZtTransferMode::Read, ZtConfigImage{}), ZtTransferEvent::ReadDone);
  ZtConfigImage img = read.edited();
  EXPECT_TRUE(img.analog[0].used());
  EXPECT_FALSE(img.analog[5].used());
  img.analog[5].input = 5;
  img.analog[5].setName("new");
  ZtTransferMachine write;
  ASSERT_EQ(transfer(write, ZtTransferMode::Write, img), ZtTransferEvent::Applied);
  const std::uint16_t after = decodeIdentity(*ask(identityRequest()))->configId;
  EXPECT_NE(after, before);
  EXPECT_EQ(write.appliedId(), after);
  ZtTransferMachine again;
  ASSERT_EQ(transfer(again, ZtTransferMode::Read, ZtConfigImage{}), ZtTransferEvent::ReadDone);
  EXPECT_TRUE(again.edited().sameRecords(img));
}
