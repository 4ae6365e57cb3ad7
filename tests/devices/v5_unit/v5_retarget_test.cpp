// The V5 unit's two windows share one request queue: a window opened (for a second unit, or the other window
// for the same one) while the first unit's requests are queued or in flight (a V5CONF write among them): the
// first unit's requests go nowhere else, the other window is closed, and dropped configuration requests are
// said; the next window's own requests then run.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include <QTabWidget>

#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/v5_unit/TW305_wndConfig.h"
#include "devices/v5_unit/TW305_wndTest.h"
#include "devices/v5_unit/W305_config_dialogs.h"
#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_view_apply.h"
#include "support/sim_fixture.h"

using namespace devices::v5;
using simtest::Ip4;

namespace {

using Bytes = std::vector<std::uint8_t>;

const char* kV5PairIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 v5a
  PORT 65 v5b
DEVICE v5a ID 0xC HARD 0x100 SOFT 0x100
  PORT 1 host
DEVICE v5b ID 0xC HARD 0x100 SOFT 0x100
  PORT 1 host
)";
const Ip4 kUnitA{1, 1, 2, 2}, kUnitB{1, 1, 2, 3};
const Bytes kV5confWrite{0x80, 0x2F, 0x08};

enum class V5First { Config, Test };
enum class V5Then { OtherWindow, SameWindow };

struct V5RetargetCase {
  const char* name;
  V5First first;   // the window open on unit A first
  V5Then then;     // the window opened next
  bool onB;        // for unit B (else A again)
  const char* why; // the reason of the drop notice (none: no notice)
};

struct V5Sent {
  common::Addr4 to;
  Bytes data;
};

class V5Retarget : public ::testing::TestWithParam<V5RetargetCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.start(kV5PairIni, [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = kUnitA;
      c.devices[2].nodeAddr = kUnitB;
    }));
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({node, {d.begin(), d.end()}});
      program.send(node, port, d);
    });
    devices::setDialogSink({[this](QMessageBox::Icon, const QString& c, const QString& t) { boxes << c + ": " + t; },
                            [](const QString&, const QString&) { return true; }});
    W305WindowBase::setClosedHook([this] { ++closesTold; });
  }
  void TearDown() override {
    W305WindowBase::setClosedHook({});
    config.close();
    test.close();
    setW305DialogRunner({});
    devices::setDialogSink({});
    devices::setDeviceSender({});
  }
  static common::DeviceRecord unit(const Ip4& a, const char* name) {
    common::DeviceRecord r;
    r.node_id = 3;
    r.type_code = 12;
    r.net_address = a;
    std::memcpy(r.name.data(), name, std::strlen(name));
    return r;
  }
  // Request steps of 100 ms of every shown window; every reply handed to both, as the routing does.
  void run(int steps) {
    for (int i = 0; i < steps; ++i) {
      for (W305WindowBase* w : windows())
        if (w->isVisible()) w->TimerReqTimer();
      for (int t = 0; t < 10; ++t) {
        program.tick();
        for (auto& r : std::exchange(program.received, {})) {
          if (r.srcPort != kW305Port) continue;
          for (W305WindowBase* w : windows()) {
            if (!w->isVisible()) continue;
            w->LastPacketLength = std::uint32_t(r.payload.size());
            w->HandlePacket(r.payload.data(), r.srcPort, r.src.data());
          }
        }
      }
    }
  }
  std::vector<W305WindowBase*> windows() { return {&config, &test}; }
  // The configuration window on `a`, its read of the configuration in flight.
  void startConfigRead(const Ip4& a, const char* name) {
    openConfig(a, name);
    run(60);
    config.findChild<QTabWidget*>("pcMain")->setCurrentIndex(0);
    config.btnReadCfgClick();
    config.TimerReqTimer();
    ASSERT_FALSE(w305Exchange().state().idle);
  }
  void openConfig(const Ip4& a, const char* name) { config.openFor(unit(a, name)); }
  void openTest(const Ip4& a, const char* name) { test.openFor(unit(a, name), 0); }
  std::size_t sentTo(const Ip4& a, std::size_t from) const {
    std::size_t n = 0;
    for (std::size_t i = from; i < sent.size(); ++i) n += sent[i].to == a;
    return n;
  }
  std::size_t count(const Bytes& q) const {
    std::size_t n = 0;
    for (const V5Sent& s : sent) n += s.data == q;
    return n;
  }

  simtest::SimProgram program;
  std::vector<V5Sent> sent;
  QStringList boxes;
  int closesTold = 0;  // closes the main window was told of
  TW305_wndConfig config;
  TW305_wndTest test;
};

TEST_P(V5Retarget, TheFirstUnitsRequestsGoNowhereElse) {
  const V5RetargetCase& c = GetParam();
  const Ip4& second = c.onB ? kUnitB : kUnitA;
  const auto v5confBefore = program.request(second, kW305Port, Bytes{0x80, 0x1F});
  ASSERT_TRUE(v5confBefore);
  if (c.first == V5First::Config) {
    // A read in flight and the V5CONF write queued behind it.
    startConfigRead(kUnitA, "A");
    if (HasFatalFailure()) return;
    setW305DialogRunner([](QDialog& d) {
      auto* b = qobject_cast<W305BitsDialog*>(&d);
      if (!b) return false;
      b->preset(0x08);
      return true;
    });
    config.groupClick("gbV5CONF");
    ASSERT_TRUE(config.isVisible());
    ASSERT_EQ(count(kV5confWrite), 0u);
  } else {
    openTest(kUnitA, "A");
    run(60);
    ASSERT_GT(sentTo(kUnitA, 0), 0u);
  }
  const std::size_t mark = sent.size();
  boxes.clear();
  closesTold = 0;
  W305WindowBase& first = c.first == V5First::Config ? static_cast<W305WindowBase&>(config) : test;
  W305WindowBase& next = c.then == V5Then::SameWindow ? first
                         : c.first == V5First::Config ? static_cast<W305WindowBase&>(test)
                                                      : config;
  if (&next == &config) openConfig(second, c.onB ? "B" : "A");
  else openTest(second, c.onB ? "B" : "A");
  run(150);

  if (c.onB) EXPECT_EQ(sentTo(kUnitA, mark), 0u) << "a request reached the first unit after the second was opened";
  EXPECT_GT(sentTo(second, mark), 0u) << "the next window's own requests run";
  EXPECT_TRUE(next.isVisible());
  EXPECT_EQ(next.DeviceAddress(), second);
  if (&next != &first) EXPECT_FALSE(first.isVisible()) << "the two windows exclude each other";
  // The main window keeps the one V5 window open as the open one.
  EXPECT_EQ(closesTold, 0);
  // The V5CONF write queued by the configuration window went to no unit: none was restarted.
  EXPECT_EQ(count(kV5confWrite), 0u);
  program.received.clear();
  EXPECT_EQ(program.request(second, kW305Port, Bytes{0x80, 0x1F}), v5confBefore);
  if (c.why) {
    ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
    EXPECT_EQ(boxes[0], QString("Ш-305: Обмен с блоком Ш-305 [A], адрес: [1.1.2.2] прерван: %1. "
                                "Запросы и записи, ещё не выполненные блоком, отменены.")
                            .arg(c.why));
  } else {
    EXPECT_TRUE(boxes.isEmpty()) << boxes.join("\n").toStdString();
  }
}

// The profile's session closes while the configuration window's read and queued write run on unit A: the
// exchange is dropped and said, both windows close, and nothing more reaches the unit.
class V5ProfileClose : public V5Retarget {};

TEST_F(V5ProfileClose, TheExchangeIsDroppedSaidAndTheWindowsClose) {
  startConfigRead(kUnitA, "A");
  if (HasFatalFailure()) return;
  boxes.clear();
  W305WindowBase::leaveProfile();
  EXPECT_FALSE(config.isVisible());
  EXPECT_FALSE(test.isVisible());
  ASSERT_EQ(boxes.size(), 1) << boxes.join("\n").toStdString();
  EXPECT_EQ(boxes[0], "Ш-305: Обмен с блоком Ш-305 [A], адрес: [1.1.2.2] прерван: профиль закрыт. "
                      "Запросы и записи, ещё не выполненные блоком, отменены.");
  const std::size_t mark = sent.size();
  for (int i = 0; i < 50; ++i) {
    config.TimerReqTimer();
    program.tick(10);
  }
  EXPECT_EQ(sentTo(kUnitA, mark), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    ByWindows, V5Retarget,
    ::testing::Values(
        V5RetargetCase{"ConfigThenTestOnB", V5First::Config, V5Then::OtherWindow, true, "открыто другое окно блока"},
        V5RetargetCase{"ConfigThenTestOnA", V5First::Config, V5Then::OtherWindow, false, "открыто другое окно блока"},
        V5RetargetCase{"ConfigReopenedOnB", V5First::Config, V5Then::SameWindow, true, "окно открыто для другого блока"},
        V5RetargetCase{"TestThenConfigOnB", V5First::Test, V5Then::OtherWindow, true, nullptr},
        V5RetargetCase{"TestReopenedOnB", V5First::Test, V5Then::SameWindow, true, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
