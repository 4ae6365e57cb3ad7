// The line rack windows' test fixture: a simulated rack head (type 14) with its far-end channel block, the
// program's sends going to the simulator, message and question boxes recorded, and the rack fed the way the
// packet routing and its ring would feed it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <QAction>
#include <QDialog>
#include <QLabel>
#include <QPushButton>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "devices/channel_block/TYW_wndYW065_State.h"
#include "devices/channel_block/yw_blocks.h"
#include "devices/channel_block/yw_ui.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/line_rack/TYQ47_MainForm.h"
#include "devices/line_rack/regen_transfer.h"
#include "support/sim_fixture.h"

namespace linetest {

using namespace devices::rack;


// The rack head on the host's port 64 and its far-end unit, `farEnd` (a DEVICE line named far), on port 65.
inline std::string rackIni(const char* farEnd) {
  return std::string(R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 rack
  PORT 65 far
DEVICE rack ID 0xe HARD 0x102 SOFT 0x201
  PORT 1 host
)") + farEnd + "\n  PORT 1 host\n";
}
inline const char* kChannelUnitFarEnd = "DEVICE far ID 0x10 HARD 0x1 SOFT 0x1001";
inline const char* kBoardFarEnd = "DEVICE far ID 0x23 HARD 0x102 SOFT 0x105";
inline const simtest::Ip4 kHead{1, 1, 2, 2}, kFarEnd{1, 1, 2, 3};

inline QString text(QWidget& w, const char* name) {
  auto* l = w.findChild<QLabel*>(name);
  return l ? l->text() : QString("<no %1>").arg(name);
}

class LineRackFixture : public ::testing::Test {
 protected:
  // The far-end unit: a channel unit here, a ЯЧ-32 board in a fixture of its own.
  virtual const char* farEndDevice() const { return kChannelUnitFarEnd; }
  virtual std::uint16_t farEndType() const { return 16; }
  virtual const char* farEndName() const { return "KB"; }

  void SetUp() override {
    ASSERT_TRUE(program.start(rackIni(farEndDevice()).c_str(), [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = c.devices[1].netAddr = kHead;
      c.devices[2].nodeAddr = c.devices[2].netAddr = kFarEnd;
    }));
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({node, port, {d.begin(), d.end()}});
      program.send(node, port, d);
    });
    app::SetCurrentUser("admin", app::kAccessAdmin);
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { messages.push_back(t); },
                            [this](const QString&, const QString& t) {
                              questions.push_back(t);
                              return true;
                            }});
    // The device table holds the head and the far-end block.
    auto& t = app::deviceTables();
    t.clear();
    t.allocate(2);
    t.DeviceTable[1].type_code = 14;
    t.DeviceTable[1].net_address = kHead;
    std::memcpy(t.DeviceTable[1].name.data(), "ST", 2);
    t.DeviceTable[2].type_code = farEndType();
    t.DeviceTable[2].net_address = kFarEnd;
    std::memcpy(t.DeviceTable[2].name.data(), farEndName(), 2);
    record = t.DeviceTable[1];
  }
  void TearDown() override {
    if (m_keptYwSend) devices::yw::ywSend() = *m_keptYwSend;
    devices::setDeviceSender({});
    devices::setDialogSink({});
    devices::rack::setModalRunner({});
    app::deviceTables().clear();
  }
  // Ticks the simulator, handing the replies to the rack as the packet routing and its ring would.
  void pump(TYQ47_MainForm& rack, int ticks = 8) {
    for (int i = 0; i < ticks; ++i) {
      program.tick();
      auto replies = std::move(program.received);
      program.received.clear();
      for (auto& r : replies) {
        if (r.dstPort != 5121) continue;
        rack.LastPacketLength = std::uint32_t(r.payload.size());
        rack.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
  }
  void discover(TYQ47_MainForm& rack) {
    rack.openFromTree(record);
    discoverShown(rack, 4);
  }
  // The discovery of an open rack window up to `count` slots, then every slot polled three times (labels in
  // place).
  void discoverShown(TYQ47_MainForm& rack, int count) {
    for (int i = 0; i < 40 && rack.poll().slotCount() < count; ++i) {
      rack.Timer1Timer();
      pump(rack);
    }
    for (int i = 0; i < 3 * count; ++i) {
      rack.Timer1Timer();
      pump(rack);
    }
  }
  // The channel unit state windows' requests go to the simulator (and are noted in `sent`) until the test ends.
  void sendUnitRequestsToSimulator() {
    if (!m_keptYwSend) m_keptYwSend = devices::yw::ywSend();
    devices::yw::ywSend() = [this](const common::Addr4& a, const std::vector<std::uint8_t>& q) {
      sent.push_back({a, devices::yw::kYwPort, q});
      program.send(a, devices::yw::kYwPort, std::span(q.data(), q.size()));
    };
  }
  // A shown channel unit window's poll steps, its replies handed on by the rack.
  void pollUnit(TYQ47_MainForm& rack, devices::yw::TYW_wndYW065_State& unit) {
    for (int i = 0; i < 8; ++i) {
      unit.tmrSendTimer();
      pump(rack, 2);
    }
  }
  QPushButton* button(TYQ47_MainForm& rack, int slot) {
    return rack.findChild<QPushButton*>(QStringLiteral("BitBtn%1").arg(slot));
  }
  std::size_t envelopeCount(std::uint8_t command, int slot) const {
    std::size_t n = 0;
    for (const auto& s : sent)
      if (s.data.size() >= 4 && s.data[1] == 0x80 && s.data[3] == command && (s.data[2] & 0x7F) == slot - 1) ++n;
    return n;
  }

  struct Sent {
    simtest::Ip4 node;
    std::uint16_t port;
    std::vector<std::uint8_t> data;
  };
  simtest::SimProgram program;
  std::vector<Sent> sent;
  std::vector<QString> messages, questions;
  common::DeviceRecord record;
  std::optional<devices::yw::YwSend> m_keptYwSend;
};

}  // namespace linetest
