// The channel block's window in the start-up table and the device tree's opener.
#include <gtest/gtest.h>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/session/packet_routing.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/channel_block_windows.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"

namespace {

TEST(ChannelBlockWindows, StartupCreatesTheWindowAndTheTreeOpensIt) {
  platform::setProgramFolderForTests(::testing::TempDir());
  devices::yw::ywSend() = [](const common::Addr4&, const std::vector<std::uint8_t>&) {};
  devices::yw::RegisterChannelBlockWindows();
  std::function<QWidget*()> create;
  for (const auto& e : app::startupWindows().entries())
    if (e.className == "TYW_wndMain") create = e.create;
  ASSERT_TRUE(create);
  std::unique_ptr<QWidget> w(create());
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

}  // namespace
