// The channel block's main window offscreen over the simulator: a fresh program folder, settings, profile and
// device configuration folder, the administrator logged in, every box collected (a question answered by
// `answer`), every send recorded and, once the simulator runs, sent to it; the simulator's answers go through
// the window's receive ring.
#pragma once

#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <cstring>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "app/main/Settings.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"
#include "support/sim_fixture.h"

namespace ywtest {

class ChannelBlockWindowFixture : public ::testing::Test {
 protected:
  static constexpr common::Addr4 kFixtureBlock{1, 1, 2, 2};

  void SetUp() override {
    using namespace devices::yw;
    ASSERT_TRUE(dir.isValid());
    platform::setProgramFolderForTests(dir.path().toStdString());
    app::settings() = app::Settings{};
    app::profile() = app::ProfileState{};
    app::profile().ProfileDevCfgDir = dir.path().toStdString() + "/DevCfg";
    std::filesystem::create_directories(app::profile().ProfileDevCfgDir);
    app::SetCurrentUser("administrator", app::kAccessAdmin);
    ywBoxes().ask = [this](QWidget*, const QString& text, const QString&, YwIcon) {
      asked.push_back(text);
      return answer;
    };
    ywBoxes().tell = [this](QWidget*, const QString& text, const QString&, YwIcon) { told.push_back(text); };
    ywSend() = [this](const common::Addr4& a, const std::vector<std::uint8_t>& q) {
      sent.push_back(q);
      if (simulated) net.send(a, kYwPort, std::span(q.data(), q.size()));
    };
    record.node_id = 7;
    record.type_code = 16;
    record.hw_version = 0x0001;
    record.sw_version = 0x1001;
    record.net_address = kFixtureBlock;
    std::memcpy(record.name.data(), "KB", 2);
  }
  void TearDown() override {
    w.reset();
    devices::yw::ywResetBoxes();
    devices::yw::ywSend() = nullptr;
  }
  // The simulator's answers on the block port go into the window's ring and are handled (only the block's own
  // unless `anySender`).
  void pump(int ticks = 3) {
    using devices::yw::kYwPort;
    for (int i = 0; i < ticks; ++i) {
      net.tick();
      for (auto it = net.received.begin(); it != net.received.end();) {
        if (it->srcPort == kYwPort && (anySender || it->src == record.net_address)) {
          w->PutPacket(kYwPort, it->src, std::uint16_t(it->payload.size()), it->payload.data());
          it = net.received.erase(it);
        } else {
          ++it;
        }
      }
      w->TimerBufGetTimer();
    }
  }
  void pollCycles(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      w->tmrSendTimer();
      pump();
    }
  }

  QTemporaryDir dir;
  simtest::SimProgram net;
  bool simulated = false;
  bool anySender = false;
  common::DeviceRecord record{};
  std::unique_ptr<devices::yw::TYW_wndMain> w;
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<QString> asked, told;
  bool answer = true;
};

}  // namespace ywtest
