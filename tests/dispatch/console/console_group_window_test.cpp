// The group-call page and the conference settings page on the sample profile, offscreen: the buttons and grid
// clicks go through the windows to the plain code and back.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/Tfrm_DS_CONTROL_groups.h"
#include "dispatch/console/console_block_grid_view.h"
#include "dispatch/console/console_conf_page.h"
#include "dispatch/console/console_window_rig.h"
#include "dispatch/engine/ds_console_frame.h"
#include "tools/lib/sim_profile_generator.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;

// The hooks are read when the window is made: they are installed first.
struct GroupWindowHooks {
  GroupWindowHooks() : saved(dsConsoleHooks()) {
    InstallConsoleGroupCalls();
    InstallConsoleConfPage();
  }
  ~GroupWindowHooks() { dsConsoleHooks() = saved; }  // the program's own hooks, as they were
  DsConsoleHooks saved;
};

// The hooks first (a base made before the window), then the rig.
class ConsoleGroupWindow : private GroupWindowHooks, public ::testing::Test, public ConsoleWindowRig {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(rigUp("console_group_window_"));
    answer = true;
    w.resize(1400, 800);
  }
  void TearDown() override { rigDown(); }
  // Every row holds a line of the grid's font below the texts' top (a grid line takes a pixel off a cell).
  static bool textRowsWhole(ConsoleBlockGridView* g) {
    const int need = ConsoleBlockGridView::kBlockTextTop + QFontMetrics(g->font()).height() + (g->showGrid() ? 1 : 0);
    for (int r = 0; r < g->rowCount(); ++r)
      if (g->rowHeight(r) < need) return false;
    return g->rowCount() > 0;
  }
  // A real press on a cell of a block grid.
  void press(ConsoleBlockGridView* g, int col, int row) {
    QTest::mouseClick(g->viewport(), Qt::LeftButton, {}, g->visualRect(g->model()->index(row, col)).center());
  }
};

TEST_F(ConsoleGroupWindow, GroupCallPageShowsItsMembersAndItsButtonsWork) {
  w.show();
  std::vector<ConsoleFrameOut> sent;
  w.engine().send = [&](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    sent.push_back({n, type, p});
  };
  auto& s = w.state();
  const int shop = FindNodeByText(s.tree, common::utf8ToCp1251("Цех 1"));
  ASSERT_GE(shop, 0);
  s.selectedNode = shop;
  w.btnCallStartClick();
  auto* page = child<ConsoleGroupPage>("ts_group");
  ASSERT_TRUE(page);
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), page);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Управление диспетчерской связью - Вызов группы"));
  EXPECT_FALSE(child<QPushButton>("btn_cfg")->isVisible());
  EXPECT_TRUE(child<QPushButton>("btn_return_general")->isVisible());
  EXPECT_EQ(child<QLabel>("pnl21")->text(), QStringLiteral("Цех 1"));
  EXPECT_EQ(child<QLabel>("lblGroupStatusG")->text(), QStringLiteral("обработка команды соединения..."));
  EXPECT_EQ(child<QLabel>("lblCntAll_G")->text(), QStringLiteral("5"));
  auto* grid = child<ConsoleBlockGridView>("sgGroupCall");
  EXPECT_TRUE(textRowsWhole(grid));
  // Five telephones, five blocks.
  int numbers = 0;
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int c = 0; c < grid->columnCount(); ++c) numbers += CellKind(grid->word(c, r)) == 3;
  EXPECT_EQ(numbers, 5);
  // The first batch goes out on the next tick: the five numbers in one frame marked last.
  w.engine().supervision.Tick(s);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload[0], 2);
  EXPECT_EQ(sent[0].payload[4], 4);
  EXPECT_EQ(sent[0].payload[5], 1);
  EXPECT_EQ(sent[0].payload[6], 5);
  const phone_number_t op = s.ini.operatorNumber;
  // The gateway accepts it and reports the call; 20201 is on line.
  std::vector<std::uint8_t> ack = {2, 0, 7, 0, 4, 1, 5};
  ack.insert(ack.end(), sent[0].payload.begin() + 7, sent[0].payload.begin() + 13);
  w.engine().Dispatch(dispatch::engine::buildDsConsoleFrame(op, DSC_CALL, ack));
  EXPECT_EQ(s.groupBatchState, 3);
  std::vector<std::uint8_t> opReport = {0x27, 0, 0x04, 0, 0, 0, 1, 0, 12, 0, 0, 0, 2, 2, 1, 7, 4, 0, 0};
  // The first engaged report asks for the call block (code 127); the next one carries it.
  for (int i = 0; i < 2; ++i) w.engine().Dispatch(dispatch::engine::buildDsConsoleFrame(op, DSC_STATUS, opReport));
  EXPECT_EQ(s.groupState, 2);
  EXPECT_EQ(child<QLabel>("lblGroupStatusG")->text(), QStringLiteral("соединение установлено"));
  std::vector<std::uint8_t> member = {0x0D, 0, 0x0C, 0, 12};
  member.insert(member.end(), op.begin(), op.end());
  member.insert(member.end(), {7, 4, 0, 0, 0});
  phone_number_t n20201{}, n20202{};
  dispatch::engine::ds_number_to_bcd(" 20201", n20201);
  dispatch::engine::ds_number_to_bcd(" 20202", n20202);
  w.engine().Dispatch(dispatch::engine::buildDsConsoleFrame(n20201, DSC_STATUS, member));
  w.engine().Dispatch(dispatch::engine::buildDsConsoleFrame(n20202, DSC_STATUS, std::vector<std::uint8_t>{0x09, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(CellValue(grid->word(0, 0)), 3);
  EXPECT_EQ(CellValue(grid->word(6, 0)), 2);
  EXPECT_TRUE(grid->word(6, 0) & kCellNotConnected);

  // 20202 chosen: its panel with "call again"; the status request goes out for it.
  sent.clear();
  press(grid, 8, 0);
  EXPECT_TRUE(child<QFrame>("pnlUserGroup")->isVisible());
  EXPECT_TRUE(child<QPushButton>("btnCallG")->isVisible());
  EXPECT_EQ(child<QLabel>("lblNumberG")->text(), QStringLiteral("Пост 2 #20202"));
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].type, DSC_STATUS);
  EXPECT_EQ(sent[0].number, n20202);
  sent.clear();
  child<QPushButton>("btnCallG")->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].payload[4], 4);
  EXPECT_EQ(sent[0].payload[6], 1);
  EXPECT_TRUE(std::equal(n20202.begin(), n20202.end(), sent[0].payload.begin() + 7));
  EXPECT_EQ(s.journal.rows().back().code, 10);
  child<QPushButton>("btnCallStopUserG")->click();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].number, n20202);
  EXPECT_EQ(sent[1].payload, BuildRelease());
  EXPECT_EQ(s.journal.rows().back().code, 29);
  child<QPushButton>("btnExitPnlUserG")->click();
  EXPECT_FALSE(child<QFrame>("pnlUserGroup")->isVisible());

  // " Завершить ": no question, the release of the operator's call.
  sent.clear();
  child<QPushButton>("btnStopConf")->click();
  EXPECT_TRUE(questions.isEmpty());
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].number, op);
  EXPECT_EQ(sent[0].payload, BuildRelease());
  EXPECT_EQ(s.groupState, 3);
  w.engine().Dispatch(dispatch::engine::buildDsConsoleFrame(op, DSC_CALL, std::vector<std::uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(child<QLabel>("lblGroupStatusG")->text(), QStringLiteral("соединение завершено"));
  EXPECT_FALSE(child<QPushButton>("btnStopConf")->isEnabled());
  child<QPushButton>("btn_return_general")->click();
  EXPECT_EQ(s.groupState, 0);
  EXPECT_FALSE(child<QPushButton>("btnCallStart")->isHidden());
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), child<QWidget>("ts_general"));
}

TEST_F(ConsoleGroupWindow, ConferenceSettingsPageRefusesASeventhStaticAndApplies) {
  // A conference of eight members beside the sample's.
  ConsoleTree conf;
  const int c = conf.append(-1, {common::utf8ToCp1251("Большая"), 0, -1, kNodeConference, kPicConference, 0});
  for (int i = 0; i < 8; ++i)
    conf.append(c, {"M" + std::to_string(i) + " #" + std::to_string(20201 + i % 4), 0, -1, kNodePhone | (2 << 8), 0, 0});
  ASSERT_TRUE(SaveDsTreeFile(conf, DsTreeFilePath(dir + "/DevCfg", DsTreeFile::Conferences), {}));
  w.show();
  auto* menuButton = child<QPushButton>("btn_config_conferenc");
  ASSERT_TRUE(menuButton->isEnabled());
  child<QPushButton>("btn_cfg")->click();
  menuButton->click();
  auto* page = child<ConsoleConfPage>("ts_cfg_conferenc");
  ASSERT_TRUE(page);
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), page);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Управление диспетчерской связью - Настройки - Настройка конференций"));
  EXPECT_EQ(child<QComboBox>("cbbConferenc")->count(), 1);
  EXPECT_EQ(child<QLabel>("lblCntUser")->text(), QStringLiteral("8"));
  auto* grid = child<ConsoleBlockGridView>("sgConferencConf");
  EXPECT_TRUE(textRowsWhole(grid));
  // The static cells (kind 4) of the blocks in grid order.
  std::vector<std::pair<int, int>> statics;
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int col = 0; col < grid->columnCount(); ++col)
      if (CellKind(grid->word(col, r)) == 4) statics.push_back({col, r});
  ASSERT_EQ(statics.size(), 8u);
  for (int i = 0; i < 6; ++i) press(grid, statics[std::size_t(i)].first, statics[std::size_t(i)].second);
  EXPECT_TRUE(boxes.isEmpty());
  press(grid, statics[6].first, statics[6].second);
  EXPECT_EQ(boxes, QStringList{" Количество статических микрофонов не может превышать 6 ! "});
  EXPECT_EQ(CellValue(grid->word(statics[6].first, statics[6].second)), 0);
  EXPECT_EQ(CellValue(grid->word(statics[0].first, statics[0].second)), 1);

  child<QPushButton>("btnOnMic")->click();
  EXPECT_EQ(CellValue(grid->word(statics[0].first, statics[0].second)), 0);
  child<QCheckBox>("chkMicOn")->setChecked(true);
  child<QPushButton>("btnConfigConferencApply")->click();
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), child<QWidget>("ts_cfg_menu"));
  EXPECT_TRUE(w.state().opt().flag(ConsoleOptions::kMicOnForAdded));
  // Stored: every member with bit 4 and without bit 5; the console's tree holds them too.
  ConsoleTree back;
  const TreeLoadTarget to{&back, nullptr, false, false};
  ASSERT_EQ(LoadDsTreeFile(DsTreeFilePath(dir + "/DevCfg", DsTreeFile::Conferences), to, kPicConference, kDsTreeFormat), 1);
  ASSERT_EQ(back.count(), 9);
  for (int i = 1; i < 9; ++i) EXPECT_EQ(back.at(i).word & 0x30u, 0x10u) << i;
  const int big = FindNodeByText(w.state().tree, common::utf8ToCp1251("Большая"));
  ASSERT_GE(big, 0);
  EXPECT_EQ(w.state().tree.at(big + 1).word & 0x30u, 0x10u);
}

}  // namespace
