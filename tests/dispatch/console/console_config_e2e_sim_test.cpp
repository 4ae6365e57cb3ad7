// The configuration editor end to end against the built-in simulator with the sample profile: " Настройки " ->
// " Конфигурация " -> " Сканирование " through the console's gateway IB2-KB5, a new group of three dragged
// telephones and an external subscriber saved, and back on the main page its tiles are polled at the gateway.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include <QPushButton>
#include <QTreeWidget>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/console_config_page.h"
#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/ds_devices_file.h"
#include "net/rx_queues.h"
#include "support/ds_sim_profile_engine.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;

class ConfigEditorSimEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(link.open("cfg_editor_e2e_"));
    net = simtest::makeSimProfileDsEngine(link.tables);
    app::SetCurrentUser("operator", 1);
    InstallConsoleEditorPages();
    w = std::make_unique<Tfrm_DS_CONTROL>();
    w->devCfgPath = [this] { return link.dir + "/DevCfg"; };
    w->deviceTable = [this] { return link.tables.DeviceTable; };
    w->setEngineGate = [this](std::optional<common::DeviceRecord> g) { gate = g; };
    w->engineHasGate = [this] { return gate.has_value(); };
    w->messageBox = [this](const QString& t, const QString&, std::uint32_t) { boxes << t; };
    w->confirm = [](const QString&, const QString&) { return true; };
    ASSERT_EQ(w->LoadDsControlIni(false), 1);
    w->show();
    // The session would move the gateway's port 5175 traffic to the console's queue; here it stays on queue A.
    w->engine().takeFrame = [](std::vector<std::uint8_t>& b, std::array<std::uint8_t, 4>& from) {
      for (;;) {
        net::RxPacketPtr r = net::QueueA().pop();
        if (!r) return false;
        if (r->innerSrcPort != engine::kDsConsolePort) continue;
        b = r->data;
        from = r->innerSrc;
        return true;
      }
    };
  }
  void TearDown() override {
    w.reset();
    dsConsoleHooks() = {};
    app::SetCurrentUser("", 0);
    net.reset();
    link.close();
  }

  simtest::SimProfileLink link;
  std::unique_ptr<engine::DsNet> net;
  std::unique_ptr<Tfrm_DS_CONTROL> w;
  std::optional<common::DeviceRecord> gate;
  QStringList boxes;
};

TEST_F(ConfigEditorSimEndToEnd, ScanPlaceSaveAndTheNewGroupPolls) {
  w->btn_cfgClick();
  auto& page = consoleConfigPage(*w);
  page.dsEngine = [this]() -> engine::DsNet& { return *net; };
  page.waitOperation = [this] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (net->dsnet_current_operation() != 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  };
  page.askName = [](const std::string&) -> std::optional<std::string> { return common::utf8ToCp1251("Смена"); };
  page.askExternal = [](const ExternalSubscriberText&) -> std::optional<ExternalSubscriberText> {
    return ExternalSubscriberText{common::utf8ToCp1251("Город"), "5551234", "30302"};
  };
  w->findChild<QPushButton*>(QStringLiteral("btnConfig"))->click();
  // The scan replaces what the file held; DSDevices.dat is written again.
  const std::string devices = DsDevicesPath(link.dir + "/DevCfg");
  std::filesystem::remove(devices);
  w->findChild<QPushButton*>(QStringLiteral("btnSearchDevice"))->click();
  EXPECT_TRUE(boxes.isEmpty()) << boxes.join("|").toStdString();
  auto* list = w->findChild<QTreeWidget*>(QStringLiteral("tvListDevice"));
  ASSERT_EQ(list->topLevelItemCount(), 4);
  int phones = 0;
  for (int i = 0; i < list->topLevelItemCount(); ++i) phones += list->topLevelItem(i)->childCount();
  EXPECT_EQ(phones, 12);
  engine::DsNodeList saved;
  ASSERT_EQ(engine::dsnet_load_devices(devices, saved), 0);

  // A new group, three telephones of the second node dragged onto it and an outside subscriber on the line 30302.
  page.selectTreeItem(kCfgGroups, -1);
  w->findChild<QPushButton*>(QStringLiteral("btnAddGroup"))->click();
  const int group = page.editor().tree(kCfgGroups).count() - 1;
  std::vector<int> three;
  std::set<std::string> numbers;
  for (int i = 0; i < page.devices().count() && three.size() < 3; ++i)
    if (page.devices().isPhone(i) && page.devices().items[std::size_t(i)].parent > 0) {
      three.push_back(i);
      numbers.insert(page.devices().items[std::size_t(i)].text);
    }
  ASSERT_EQ(three.size(), 3u);
  page.selectDevices(three);
  page.tvListGroupDragDrop(kCfgGroups, group);
  page.selectTreeItem(kCfgGroups, group);
  w->findChild<QPushButton*>(QStringLiteral("btnAddUser"))->click();
  ASSERT_EQ(page.editor().tree(kCfgGroups).subtreeEnd(group) - group, 5);
  ASSERT_TRUE(w->findChild<QPushButton*>(QStringLiteral("btnSave"))->isEnabled());
  w->findChild<QPushButton*>(QStringLiteral("btnSave"))->click();

  // The main page: the new group's tiles are polled at the gateway.
  w->btn_return_generalClick();
  const auto& t = w->state().tree;
  const int g = FindNodeByText(t, common::utf8ToCp1251("Смена"));
  ASSERT_GE(g, 0);
  ASSERT_EQ(t.childCount(g), 4);
  w->ShowGroupTiles(g);
  std::set<std::string> asked;
  const auto send = w->engine().send;
  w->engine().send = [&](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    asked.insert(engine::ds_bcd_to_number(n));
    send(n, type, p);
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  auto allAsked = [&] {
    for (const auto& n : numbers)
      if (!asked.count(n)) return false;
    return true;
  };
  while (!allAsked() && std::chrono::steady_clock::now() < deadline) {
    w->Timer1Timer();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(allAsked());
  // The gateway answers: the group's telephones stay available.
  for (int i = g + 1; i < t.subtreeEnd(g); ++i)
    if (t.at(i).kind() == kNodePhone) EXPECT_EQ(t.at(i).image, kPicIdle) << t.at(i).text;
}

}  // namespace
