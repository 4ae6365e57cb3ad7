// The configuration editor end to end against the built-in simulator with the sample profile: " Настройки " ->
// " Конфигурация " -> " Сканирование " through the console's gateway IB2-KB5, a new group of three dragged
// telephones and an external subscriber saved, and back on the main page its tiles are polled at the gateway;
// and a group call of the sample shown member by member.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/Tfrm_DS_CONTROL_groups.h"
#include "dispatch/console/console_block_grid_view.h"
#include "dispatch/console/console_config_page.h"
#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/console/console_window_rig.h"
#include "net/rx_queues.h"
#include "support/ds_sim_profile_engine.h"
#include "support/sim_profile_link.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;

class ConfigEditorSimEndToEnd : public ::testing::Test, public ConsoleWindowSeams {
 protected:
  DsConsoleHooks savedHooks;
  void SetUp() override {
    savedHooks = dsConsoleHooks();
    ASSERT_NO_FATAL_FAILURE(link.open("cfg_editor_e2e_"));
    net = simtest::makeSimProfileDsEngine(link.tables);
    app::SetCurrentUser("operator", 1);
    InstallConsoleEditorPages();
    InstallConsoleGroupCalls();
    w = std::make_unique<Tfrm_DS_CONTROL>();
    answer = true;
    wire(*w, link.dir, link.tables);
    ASSERT_EQ(w->LoadDsControlIni(false), 1);
    w->show();
    // The session would move the gateway's port 5175 traffic to the console's queue; here it stays on queue A.
    w->engine().takeFrame = simtest::TakeDsConsoleFrame;
  }
  void TearDown() override {
    w.reset();
    dsConsoleHooks() = savedHooks;  // the program's own hooks, as they were
    app::SetCurrentUser("", 0);
    net.reset();
    link.close();
  }

  // Ticks the console's 10 ms timer until `done`.
  bool tickUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      w->Timer1Timer();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // The word of column `c` of the block whose number cell reads `number`, as the grid shows it.
  std::uint32_t shown(ConsoleBlockGridView* g, const char* number, int c) {
    for (int r = 0; r < g->rowCount(); ++r)
      for (int col = 2; col < g->columnCount(); col += kBlockColumns)
        if (g->item(r, col) && g->item(r, col)->text() == QLatin1String(number)) return g->word(col - 2 + c, r);
    return 0;
  }

  simtest::SimProfileLink link;
  std::unique_ptr<engine::DsNet> net;
  std::unique_ptr<Tfrm_DS_CONTROL> w;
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

// "Вызов абонента" on "Цех 1": its batches and member polls through the gateway, the members' blocks on line
// and the busy 20204 greyed, then " Завершить ".
TEST_F(ConfigEditorSimEndToEnd, GroupCallShowsItsMembers) {
  auto& s = w->state();
  ASSERT_TRUE(tickUntil([&] { return s.statusBarMessage == 6; }, 30));
  s.selectedNode = FindNodeByText(s.tree, common::utf8ToCp1251("Цех 1"));
  ASSERT_GE(s.selectedNode, 0);
  w->btnCallStartClick();
  auto* grid = w->findChild<ConsoleBlockGridView*>(QStringLiteral("sgGroupCall"));
  auto* status = w->findChild<QLabel*>(QStringLiteral("lblGroupStatusG"));
  ASSERT_TRUE(grid && status);
  const auto assembled = [&] {
    for (const char* n : {"20201", "20202", "20203", "40101"})
      if (CellValue(shown(grid, n, 0)) != 3) return false;
    // The count comes with the operator's reports, the cells with the members' own: both have to be in.
    return (shown(grid, "20204", 0) & kCellNotConnected) && status->text() == QStringLiteral("соединение установлено") &&
           w->findChild<QLabel*>(QStringLiteral("lblCntOk_G"))->text() == QStringLiteral("4");
  };
  ASSERT_TRUE(tickUntil(assembled, 60)) << status->text().toStdString() << " "
                                        << w->findChild<QLabel*>(QStringLiteral("lblCntOk_G"))->text().toStdString();
  EXPECT_TRUE(boxes.isEmpty());
  // The group page's own " Завершить " (the conference page has one of the same name).
  w->findChild<QWidget*>(QStringLiteral("ts_group"))->findChild<QPushButton*>(QStringLiteral("btnStopConf"))->click();
  ASSERT_TRUE(tickUntil([&] { return status->text() == QStringLiteral("соединение завершено"); }, 30))
      << status->text().toStdString();
  EXPECT_EQ(s.groupState, 3);
}

}  // namespace
