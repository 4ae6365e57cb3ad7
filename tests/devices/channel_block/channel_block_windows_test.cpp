// The channel block's window in the start-up table and the device tree's opener; the DSL unit state window
// beside it follows the block window's binding.
#include <gtest/gtest.h>

#include <vector>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/session/device_binding.h"
#include "app/session/packet_routing.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndYW065_State.h"
#include "devices/channel_block/channel_block_windows.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"

namespace {

// The block window as start-up makes it from the family's entry in the start-up table (null: no entry).
QWidget* createChannelBlockWindow() {
  devices::yw::RegisterChannelBlockWindows();
  for (const auto& e : app::startupWindows().entries())
    if (e.className == "TYW_wndMain" && e.create) return e.create();
  return nullptr;
}

TEST(ChannelBlockWindows, StartupCreatesTheWindowAndTheTreeOpensIt) {
  platform::setProgramFolderForTests(::testing::TempDir());
  devices::yw::ywSend() = [](const common::Addr4&, const std::vector<std::uint8_t>&) {};
  std::unique_ptr<QWidget> w(createChannelBlockWindow());
  ASSERT_TRUE(w);
  ASSERT_EQ(devices::yw::channelBlockWindow(), w.get());
  ASSERT_TRUE(app::familyWindows().has(app::FamilyWindow::TYW_wndMain));
  EXPECT_TRUE(app::packetWindows().with("TYW_wndMain", [](app::PacketSink&) {}));

  common::DeviceRecord dev{};
  dev.type_code = 16;
  dev.node_id = 4;
  dev.net_address = {10, 20, 2, 7};
  dev.sw_version = 0x1001;
  app::OpenRequest r;
  r.device = &dev;
  r.index = 2;
  r.choice = app::chooseDeviceWindow(dev);
  EXPECT_EQ(app::familyWindows().open(r).outcome, app::OpenOutcome::Opened);
  auto* main = devices::yw::channelBlockWindow();
  EXPECT_TRUE(main->isVisible());
  EXPECT_EQ(main->DeviceAddress(), dev.net_address);
  EXPECT_EQ(main->deviceIndex(), 2);
  EXPECT_EQ(main->softwareVersion(), 0x0110);
  EXPECT_TRUE(main->btnConfig->isEnabled());
  EXPECT_NE(devices::yw::channelBlockConfigEditor(), nullptr);
  EXPECT_TRUE(main->mniUploadFW->isEnabled());  // "Загрузка ПО": the program's firmware window
  EXPECT_EQ(main->mniUploadFW->text(), QStringLiteral("Загрузка ПО"));  // no placeholder once the window exists
  w.reset();
  EXPECT_EQ(devices::yw::channelBlockWindow(), nullptr);
  EXPECT_FALSE(app::packetWindows().with("TYW_wndMain", [](app::PacketSink&) {}));
  app::familyWindows().clear();
  devices::yw::ywSend() = nullptr;
}

// The DSL unit state window is opened from the block window of block A and kept up beside it (no QObject
// parent). When the tree opens block B in the block window it closes, and its poll reaches A no more; opened
// again for B it polls B, and the profile's session closing closes it with nothing sent afterwards.
TEST(ChannelBlockWindows, DslUnitStateWindowEndsWithItsBlockWindowsDevice) {
  platform::setProgramFolderForTests(::testing::TempDir());
  devices::yw::ywSend() = nullptr;  // the bindings' send path, recorded below
  struct Frame {
    common::Addr4 to;
    const QObject* by;
  };
  std::vector<Frame> sent;
  app::bindings().setSink([&](const common::Addr4& to, std::uint16_t, std::span<const std::uint8_t> d,
                              const app::DeviceBinding& b) {
    sent.push_back({to, b.holder()});
    return std::uint32_t(d.size());
  });
  std::unique_ptr<QWidget> w(createChannelBlockWindow());
  ASSERT_TRUE(w);
  auto* main = devices::yw::channelBlockWindow();
  auto* state = devices::yw::channelBlockDslState();
  ASSERT_TRUE(main && state);

  common::DeviceRecord a{}, b{};
  a.type_code = b.type_code = 16;
  a.node_id = 4;
  b.node_id = 5;
  a.net_address = {10, 20, 2, 7};
  b.net_address = {10, 20, 2, 8};
  a.sw_version = b.sw_version = 0x1001;  // 1.10: the state window, not the line terminal
  const auto open = [](common::DeviceRecord& dev) {
    app::OpenRequest r;
    r.device = &dev;
    r.index = dev.node_id;
    r.choice = app::chooseDeviceWindow(dev);
    return app::familyWindows().open(r).outcome;
  };
  const auto openState = [&] {
    main->optionBits = 0x03;  // both lines present: each poll step asks the unit
    main->hooks.openDslUnitState(0, main->softwareVersion());
  };
  // One poll step of the state window, as its 200 ms timer runs it; true when it sent to `to`.
  const auto statePolls = [&](const common::Addr4& to) {
    sent.clear();
    devices::yw::TYW_wndYW065_State::pollStep() = 0;
    state->tmrSendTimer();
    for (const Frame& f : sent)
      if (f.by == state && f.to == to) return true;
    return false;
  };
  const auto sentTo = [&](const common::Addr4& to) {
    for (const Frame& f : sent)
      if (f.to == to) return true;
    return false;
  };

  ASSERT_EQ(open(a), app::OpenOutcome::Opened);
  openState();
  ASSERT_TRUE(state->isVisible());
  ASSERT_TRUE(statePolls(a.net_address));

  // Block B in the block window: the state window of A closes and asks A nothing more.
  ASSERT_EQ(open(b), app::OpenOutcome::Opened);
  ASSERT_EQ(main->DeviceAddress(), b.net_address);
  EXPECT_FALSE(state->isVisible());
  EXPECT_FALSE(statePolls(a.net_address));
  EXPECT_FALSE(sentTo(a.net_address));
  EXPECT_FALSE(state->tmrSend->isActive());

  // Opened again from B's window, it polls B.
  openState();
  ASSERT_TRUE(state->isVisible());
  EXPECT_TRUE(statePolls(b.net_address));
  EXPECT_FALSE(sentTo(a.net_address));

  // The profile's session closes as the program closes it: the state window closes with the block window and
  // nothing more goes out.
  app::familyWindows().leaveProfile();
  EXPECT_FALSE(state->isVisible());
  EXPECT_FALSE(main->isVisible());
  EXPECT_FALSE(statePolls(b.net_address));
  sent.clear();
  main->sendToBlock({4, 1, 3});
  EXPECT_TRUE(sent.empty());

  w.reset();
  app::familyWindows().clear();
  app::bindings().setSink({});
}

}  // namespace
