// The ФНУ-83М window offscreen against the simulated pair: both units come on line, the channel pictures and
// the agreed plan fill; a reply from an address of neither unit changes nothing.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTableWidget>

#include "devices/common/device_send.h"
#include "devices/dts/TFNU83M_wndMain.h"
#include "support/sim_fixture.h"

using namespace devices::dts;

namespace {

const char* kFwIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 fnus
  PORT 65 fnur
DEVICE fnus ID 0xb HARD 0x1 SOFT 0x0205
  PORT 1 host
DEVICE fnur ID 0xb HARD 0x81 SOFT 0x0205
  PORT 1 host
)";
const simtest::Ip4 kFwStation{1, 1, 2, 2}, kFwRemote{1, 1, 2, 3};

TEST(FnuWindowSim, BothUnitsOnLineWithPlanAndPictures) {
  simtest::SimProgram net;
  ASSERT_TRUE(net.start(kFwIni, [](net::sim::SimConfig& c) {
    c.devices[1].nodeAddr = kFwStation;
    c.devices[2].nodeAddr = kFwRemote;
  }));
  net.helloAndAsk();
  net.tick(5);
  net.received.clear();
  devices::setDeviceSender([&](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
    net.send(node, port, d);
  });
  TFNU83M_wndMain w;
  common::DeviceRecord r;
  r.type_code = 11;
  r.net_address = kFwStation;
  r.setName("FNU");
  w.setUnitAddresses(kFwStation, kFwRemote);
  w.openForDevice(r);
  EXPECT_FALSE(w.findChild<QAction*>("mniConfig")->isEnabled());  // the configuration editor is not built yet
  auto second = [&] {
    w.Timer1Timer();
    net.tick(10);
    for (auto& p : std::exchange(net.received, {})) {
      w.LastPacketLength = std::uint32_t(p.payload.size());
      w.HandlePacket(p.payload.data(), p.srcPort, p.src.data());
    }
  };
  for (int i = 0; i < 20 && !(w.link().station().state == kMonitoring && w.link().remote().state == kMonitoring); ++i)
    second();
  EXPECT_EQ(w.findChild<QLabel*>("lbStation")->text(), "Станция: на связи");
  EXPECT_EQ(w.findChild<QLabel*>("lbRemote")->text(), "Выносной блок: на связи");
  EXPECT_EQ(w.findChild<QLabel*>("lbChannel1")->text(), "3:2");  // the VIP subscriber 3, idle
  EXPECT_TRUE(w.findChild<QLabel*>("lbCodes")->text().endsWith("ФНУ83В-ЧТ8-ЯЮ4-Eth-Т"));

  // A station reply from another address is not the station's.
  const auto before = w.state().station;
  const std::uint8_t foreign[] = {0x02, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  const std::uint8_t other[4] = {1, 1, 2, 9};
  w.LastPacketLength = sizeof foreign;
  w.HandlePacket(foreign, kDtsServicePort, other);
  EXPECT_EQ(w.state().station, before);
  w.close();
  devices::setDeviceSender({});
}

}  // namespace
