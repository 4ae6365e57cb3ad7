// The sample's conference "Планёрка" against the built-in simulator's gate IB2-KB5: collected in its batch,
// 20201 and 30301 on line and 40101 (no part in conferences) failed with its reason; a microphone switched to
// the gateway's confirmation; a subscriber added while it runs, the console restarted and resuming with it;
// the stop ending it. And the simulated gate's collecting frame by frame.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFrame>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>

#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/Tfrm_DS_CONTROL_groups.h"
#include "dispatch/console/console_block_grid_view.h"
#include "dispatch/console/console_conference.h"
#include "dispatch/console/console_engine.h"
#include "dispatch/engine/ds_console_frame.h"
#include "net/rx_queues.h"
#include "sim/models/ds_console_gateway.h"
#include "support/sim_profile_link.h"
#include "support/window_checks.h"

namespace {

using namespace dispatch::console;

// The gate's port 5175 answers: the session would move them to the console's queue; here they stay on queue A.
bool confSimTakeFrame(std::vector<std::uint8_t>& b, std::array<std::uint8_t, 4>& from) {
  for (;;) {
    net::RxPacketPtr r = net::QueueA().pop();
    if (!r) return false;
    if (r->innerSrcPort != dispatch::engine::kDsConsolePort) continue;
    b = r->data;
    from = r->innerSrc;
    return true;
  }
}

// One console over the sample's files: the engine with its conference control, frames through SendToNode.
struct ConfSimConsole {
  ConsoleEngine e;
  ConsoleConference c{e};
  std::string devCfg;

  explicit ConfSimConsole(const std::string& dev) : devCfg(dev) {
    EXPECT_EQ(LoadDsControlIni(DsControlIniPath(devCfg), e.s.ini), 1);
    e.s.ini.options.applyShowDefaults();
    LoadConsoleTrees(devCfg, e.s.opt().u16(ConsoleOptions::kTreeFormat), e.s.tree, e.s.ext);
    c.AddAdHocConferenceNode();
    e.s.AllocPollStates();
    e.s.hidden = {1, e.s.tree.count() - 1, 1};
    e.send = [this](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
      dispatch::engine::SendDsConsoleFrame(e.s.ini.gatewayAddress, n, type, p);
    };
    e.takeFrame = confSimTakeFrame;
    c.metrics.textWidth = [](const std::string& t) { return int(t.size()) * 7; };
    c.metrics.gridWidth = 900;
    c.saveIni = [this] { SaveDsControlIni(DsControlIniPath(devCfg), e.s.ini); };
    c.Attach();
  }
  bool tickUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      e.Timer1Timer();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  int node(const char* text) const { return FindNodeByText(e.s.tree, common::utf8ToCp1251(text)); }
  std::pair<int, int> cellOf(const std::string& number) const {
    for (const auto& cell : e.s.confGrid.numberCells())
      if (e.s.confGrid.at(cell.first, cell.second).text == number) return cell;
    return {-1, -1};
  }
  int mic(const std::string& number) const {
    const auto [c0, r0] = cellOf(number);
    return CellValue(e.s.confGrid.at(c0 + 1, r0).word);
  }
  const ConfMemberRecord* record(const std::string& number) const {
    const auto [c0, r0] = cellOf(number);
    const int pos = MemberPositionOf(e.s.confGrid, c0, r0);
    return pos >= 0 && std::size_t(pos) < e.s.confMembers.size() ? &e.s.confMembers[std::size_t(pos)] : nullptr;
  }
};

TEST(ConsoleConferenceSim, CollectedMicrophoneAddedResumedAndEnded) {
  simtest::SimProfileLink link;
  ASSERT_NO_FATAL_FAILURE(link.open("console_conf_e2e_"));
  const std::string devCfg = link.dir + "/DevCfg";
  auto con = std::make_unique<ConfSimConsole>(devCfg);
  ASSERT_TRUE(con->tickUntil([&] { return con->e.s.statusBarMessage == 6; }, 30));
  const int conf = con->node("Планёрка");
  ASSERT_GE(conf, 0);
  ASSERT_EQ(con->c.Start(conf), 0);

  // Collected: two on line, 40101 asked about and failed with the gateway's reason.
  auto& s0 = con->e.s;
  ASSERT_TRUE(con->tickUntil(
      [&] {
        const auto* r = con->record("40101");
        return s0.confConnectedCount == 2 && s0.confStatus == "конференция собрана" && r && r->state == 3;
      },
      60))
      << s0.confStatus << " " << s0.confConnectedCount;
  EXPECT_EQ(con->record("40101")->text, "время истекло (9.0.0)");
  EXPECT_EQ(con->record("20201")->state, 5u);
  EXPECT_EQ(con->record("30301")->state, 5u);
  int failedEvents = 0;
  for (const auto& r : s0.journal.rows()) failedEvents += r.code == 36 && r.texts[3] == "40101 ";
  EXPECT_EQ(failedEvents, 1);

  // The microphone of 20201, after the re-check, switched on: the gateway confirms it.
  ASSERT_TRUE(con->tickUntil([&] { return s0.confKind == 3 && con->mic("20201") == 1; }, 30)) << con->mic("20201");
  const auto [mc, mr] = con->cellOf("20201");
  con->c.MouseDown(mc + 1, mr, true);
  EXPECT_EQ(con->mic("20201"), 11);
  ASSERT_TRUE(con->tickUntil([&] { return con->mic("20201") == 9 || con->mic("20201") == 7; }, 20));

  // 20202 added while it runs: called in and on line.
  con->c.view.addUserConf = true;
  ASSERT_TRUE(con->c.AddToRunning(con->node("Пост 2 #20202")));
  ASSERT_TRUE(con->tickUntil([&] { return s0.confConnectedCount == 3; }, 30)) << s0.confConnectedCount;

  // The console restarted: the gateway's conference call resumes it with 20202.
  con.reset();
  auto again = std::make_unique<ConfSimConsole>(devCfg);
  auto& s1 = again->e.s;
  EXPECT_EQ(s1.confState, 0);
  ASSERT_TRUE(again->tickUntil([&] { return s1.confState == 2 && s1.confConnectedCount == 3; }, 30))
      << s1.confState << " " << s1.confConnectedCount;
  EXPECT_EQ(s1.confMemberCount, 4);
  EXPECT_EQ(s1.confMemberStart, 3);
  EXPECT_GE(again->cellOf("20202").first, 0);

  // " Завершить ": asked, then ended by the gateway; the addition is gone from the tree once the page is left.
  EXPECT_TRUE(again->c.StopAsks());
  again->c.StopConference();
  ASSERT_TRUE(again->tickUntil([&] { return s1.confStatus == "конференция завершена"; }, 30)) << s1.confStatus;
  EXPECT_EQ(s1.ini.options.bytes[ConsoleOptions::kConfPendingIndex], 0);
  again->c.LeavePage();
  EXPECT_EQ(s1.confState, 0);
  EXPECT_EQ(s1.tree.childCount(again->node("Планёрка")), 3);
  link.close();
}

dispatch::engine::phone_number_t confSimNumber(int n) {
  dispatch::engine::phone_number_t p{};
  dispatch::engine::ds_number_to_bcd(" " + std::to_string(n), p);
  return p;
}

std::vector<std::uint8_t> confSimPayload(const std::optional<std::vector<std::uint8_t>>& r) {
  if (!r) return {};
  const auto f = dispatch::engine::parseDsConsoleFrame(*r);
  return f ? std::vector<std::uint8_t>(f->payload.begin(), f->payload.end()) : std::vector<std::uint8_t>{};
}

TEST(ConsoleConferenceSim, GateCollectsBatchesMembersMicrophonesAndEnds) {
  net::sim::DsConsoleGatewaySim g;
  g.phones = {10101, 20201, 20202, 40101};
  g.takeWords({{"DS_CONSOLE_NO_CONF", "40101"}});
  const auto op = confSimNumber(10101);
  using dispatch::engine::buildDsConsoleFrame;
  const std::vector<phone_number_t> members = {confSimNumber(20201), confSimNumber(20202), confSimNumber(40101)};
  const auto batch = BuildMultiCall(kCallKindConference, members, 1);
  ASSERT_EQ(batch.size(), 1u);
  const auto ack = confSimPayload(g.handle(buildDsConsoleFrame(op, DSC_CALL, batch[0]), 0));
  ASSERT_EQ(ack.size(), 13u);
  EXPECT_EQ(ack[0], 2);
  EXPECT_EQ(ack[4], kCallKindConference);
  EXPECT_EQ(ack[5], 1);
  EXPECT_EQ(ack[6], 3);
  EXPECT_TRUE(std::equal(ack.begin() + 7, ack.end(), members[0].begin()));
  const std::uint8_t id = ack[2];
  auto status = [&](const phone_number_t& n, std::uint32_t ms) {
    const auto p = confSimPayload(g.handle(buildDsConsoleFrame(n, DSC_STATUS, ConsolePayload{13, 0}), ms));
    return ParseStatusReport(p, n == op);
  };
  // One by one: 20201 first, 20202 later; the operator's call collected once both are on line.
  auto a = status(members[0], 900), b = status(members[1], 900);
  ASSERT_TRUE(a && b && a->call && b->call);
  EXPECT_EQ(a->call->phase, 12);
  EXPECT_EQ(a->call->other, op);
  EXPECT_EQ(a->call->callId, id);
  EXPECT_TRUE(a->conference);
  EXPECT_EQ(b->call->phase, 1);
  auto o = ParseStatusReport(confSimPayload(g.handle(buildDsConsoleFrame(op, DSC_STATUS, ConsolePayload{99, 0}), 1000)), true);
  ASSERT_TRUE(o && o->call && o->conference && o->connected);
  EXPECT_EQ(o->call->kind, kCallKindConference);
  EXPECT_NE(o->call->phase, 12);
  EXPECT_EQ(*o->connected, 1);
  o = ParseStatusReport(confSimPayload(g.handle(buildDsConsoleFrame(op, DSC_STATUS, ConsolePayload{99, 0}), 3000)), true);
  ASSERT_TRUE(o && o->call);
  EXPECT_EQ(o->call->phase, 12);
  EXPECT_EQ(*o->connected, 2);
  EXPECT_EQ((*o->conference)[0], 3);  // seconds since collecting
  // 40101 never joins; asked about, it is reported with code 9.
  const auto c = status(members[2], 3000);
  ASSERT_TRUE(c);
  EXPECT_FALSE(c->state & kPhoneEngaged);
  EventMessage q;
  q.kind = kEventAboutMember;
  q.number = members[2];
  const auto why = ParseEventReport(confSimPayload(g.handle(buildDsConsoleFrame(op, DSC_EVENT, BuildEventMessage(q)), 3100)));
  ASSERT_TRUE(why);
  ASSERT_EQ(why->records.size(), 1u);
  EXPECT_EQ(why->records[0].code, 9);
  EXPECT_EQ(why->records[0].b, members[2]);
  q.number = members[0];
  EXPECT_TRUE(ParseEventReport(confSimPayload(g.handle(buildDsConsoleFrame(op, DSC_EVENT, BuildEventMessage(q)), 3100)))
                  ->records.empty());
  // A microphone switched on is confirmed with its state and shows in the member's conference data.
  const auto mic = confSimPayload(g.handle(buildDsConsoleFrame(op, DSC_CALL, BuildDialNumber(members[1], 1)), 3200));
  ASSERT_EQ(mic.size(), 11u);
  EXPECT_EQ(mic[0], 1);
  EXPECT_EQ(mic[10], 1);
  EXPECT_EQ((*status(members[1], 3300)->conference)[2], 0x08);
  EXPECT_FALSE(g.handle(buildDsConsoleFrame(op, DSC_CALL, BuildDialNumber(confSimNumber(29999), 1)), 3300));
  // A member's release takes it out; the operator's ends the call.
  EXPECT_EQ(confSimPayload(g.handle(buildDsConsoleFrame(members[1], DSC_CALL, BuildRelease()), 3400)).at(0), 3);
  EXPECT_FALSE(status(members[1], 3500)->state & kPhoneEngaged);
  EXPECT_EQ(confSimPayload(g.handle(buildDsConsoleFrame(op, DSC_CALL, BuildRelease()), 3600)).at(0), 3);
  o = ParseStatusReport(confSimPayload(g.handle(buildDsConsoleFrame(op, DSC_STATUS, ConsolePayload{99, 0}), 3700)), true);
  ASSERT_TRUE(o);
  EXPECT_FALSE(o->call);
  EXPECT_FALSE(g.collect);
}

// The same as the operator meets it in the console window: the conference picked in the group view and
// collected with "Сбор", a microphone clicked, a subscriber added with "В конференцию", the window made again
// (the program restarted) and the conference page back with the addition; " Завершить " asks and ends it.
class ConferenceWindowSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(link.open("console_conf_window_e2e_"));
    app::SetCurrentUser("operator", 1);
  }
  void TearDown() override {
    w.reset();
    app::SetCurrentUser("", 0);
    link.close();
  }
  void open() {
    w = std::make_unique<dispatch::Tfrm_DS_CONTROL>();
    w->devCfgPath = [this] { return link.dir + "/DevCfg"; };
    w->deviceTable = [this] { return link.tables.DeviceTable; };
    w->setEngineGate = [this](std::optional<common::DeviceRecord> g) { gate = g; };
    w->engineHasGate = [this] { return gate.has_value(); };
    w->messageBox = [](const QString&, const QString&, std::uint32_t) {};
    w->confirm = [this](const QString& t, const QString&) {
      questions << t;
      return true;
    };
    ASSERT_EQ(w->LoadDsControlIni(false), 1);
    w->resize(1200, 800);
    w->show();
    // The console lays its tiles out again once its panels have their places.
    auto* tiles = child<QTableWidget>("sgUserGroup");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tiles->columnCount() < 2 && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    w->engine().takeFrame = confSimTakeFrame;
  }
  template <class T>
  T* child(const char* name) {
    auto* c = w->findChild<T*>(QString::fromLatin1(name));
    EXPECT_TRUE(c) << name;
    return c;
  }
  bool tickUntil(const std::function<bool()>& done, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
      w->Timer1Timer();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }
  QString label(const char* name) { return child<QLabel>(name)->text(); }
  QTreeWidgetItem* groupViewRoot(const QString& text) {
    auto* groups = child<QTreeWidget>("tv_GroupConf");
    for (int i = 0; i < groups->topLevelItemCount(); ++i)
      if (groups->topLevelItem(i)->text(0) == text) return groups->topLevelItem(i);
    return nullptr;
  }
  // Every column of the grid inside its viewport once the page is laid out.
  bool blocksInSight(QTableWidget* g) {
    testsupport::flushLayoutRequests();
    int total = 0;
    for (int c = 0; c < g->columnCount(); ++c) total += g->columnWidth(c);
    return g->columnCount() > 0 && total <= g->viewport()->width();
  }

  simtest::SimProfileLink link;
  std::unique_ptr<dispatch::Tfrm_DS_CONTROL> w;
  std::optional<common::DeviceRecord> gate;
  QStringList questions;
};

TEST_F(ConferenceWindowSim, CollectedAddedResumedAndEndedFromTheWindow) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(tickUntil([&] { return w->state().statusBarMessage == 6; }, 30));
  auto* groups = child<QTreeWidget>("tv_GroupConf");
  QTreeWidgetItem* conf = groupViewRoot(QStringLiteral("Планёрка"));
  ASSERT_TRUE(conf);
  groups->itemPressed(conf, 0);
  child<QPushButton>("btnCallStartC")->click();
  ASSERT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), child<QWidget>("ts_conferenc"));
  ASSERT_TRUE(tickUntil(
      [&] {
        return label("lblConferencStatusC") == QStringLiteral("конференция собрана") && label("lblCntOk_C") == "2" &&
               w->state().confKind == 3;
      },
      60))
      << label("lblConferencStatusC").toStdString() << " " << label("lblCntOk_C").toStdString();
  // 40101 picked: why it failed, and the offer to call it again.
  auto* grid = child<QTableWidget>("sgConferenc");
  // The members side by side over the page as it shows, each block whole in sight (the separator 4 wide).
  EXPECT_EQ(grid->columnCount(), 18);
  EXPECT_EQ(grid->columnWidth(5), 4);
  EXPECT_TRUE(blocksInSight(grid));
  int failedCol = -1, failedRow = -1, micCol = -1, micRow = -1;
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int c = 2; c < grid->columnCount(); c += 6) {
      if (grid->item(r, c) && grid->item(r, c)->text() == "40101") failedCol = c, failedRow = r;
      if (grid->item(r, c) && grid->item(r, c)->text() == "20201") micCol = c + 1, micRow = r;
    }
  ASSERT_GE(failedCol, 0);
  // A member's name begins past its telephone's picture (4..20 from the cell's left) in the grid's font:
  // painted without the picture, the cell's first written column is beyond it.
  auto* name = grid->item(failedRow, failedCol - 1);
  name->setData(Qt::UserRole + 2, -1);
  const QImage cell = grid->viewport()->grab(grid->visualItemRect(name)).toImage();
  int firstInk = cell.width();
  for (int x = 0; x < cell.width() && firstInk == cell.width(); ++x)
    for (int y = 0; y < cell.height(); ++y)
      if (cell.pixel(x, y) != cell.pixel(0, 0)) {
        firstInk = x;
        break;
      }
  EXPECT_GE(firstInk, 20);
  EXPECT_LT(firstInk, cell.width());
  grid->cellPressed(failedRow, failedCol);
  EXPECT_TRUE(child<QFrame>("pnlUserConferenc")->isVisible());
  EXPECT_EQ(label("lblUserStatusC"), QStringLiteral("время истекло (9.0.0)"));
  EXPECT_TRUE(child<QPushButton>("btnAddConf")->isVisible());
  // The microphone of 20201 switched on; the gateway confirms.
  ASSERT_GE(micCol, 0);
  grid->cellPressed(micRow, micCol);
  ASSERT_TRUE(tickUntil(
      [&] {
        const int pic = CellValue(w->state().confGrid.at(micCol, micRow).word);
        return pic == 9 || pic == 7;
      },
      20));
  // "В конференцию", then the tile of "Пост 2 #20202": it joins.
  auto* add = child<QPushButton>("btnAddUserConf");
  add->click();
  ASSERT_TRUE(add->isChecked());
  auto* tiles = child<QTableWidget>("sgUserGroup");
  ASSERT_TRUE(tiles->item(0, 1));
  ASSERT_EQ(tiles->item(0, 1)->text(), QStringLiteral("Пост 2\n20202"));
  tiles->cellClicked(0, 1);
  EXPECT_FALSE(add->isChecked());
  ASSERT_TRUE(tickUntil([&] { return label("lblCntOk_C") == "3"; }, 30)) << label("lblCntOk_C").toStdString();

  // The program made again: the conference page comes back with the four members.
  w.reset();
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(tickUntil([&] { return w->state().confState == 2 && label("lblCntOk_C") == "3"; }, 30));
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), child<QWidget>("ts_conferenc"));
  EXPECT_EQ(label("lblCntAll_C"), "4");
  EXPECT_TRUE(blocksInSight(child<QTableWidget>("sgConferenc")));
  // " Завершить ": the question, then the gateway's end.
  child<QPushButton>("btnStopConf")->click();
  EXPECT_EQ(questions, QStringList{"Вы действительно хотите завершить конференцию ?"});
  ASSERT_TRUE(tickUntil([&] { return label("lblConferencStatusC") == QStringLiteral("конференция завершена"); }, 30));
  // Once it has ended nobody is on line: the counters and every member's connection mark say so.
  EXPECT_EQ(label("lblCntAll_C"), "4");
  EXPECT_EQ(label("lblCntOk_C"), "0");
  EXPECT_EQ(label("lblCntNo_C"), "4");
  const auto& ended = w->state().confGrid;
  for (const auto& [c, r] : ended.numberCells())
    EXPECT_EQ(CellValue(ended.at(c - 2, r).word), kConnNotConnected) << ended.at(c, r).text;
  child<QPushButton>("btn_return_general")->click();
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), child<QWidget>("ts_general"));
  EXPECT_EQ(w->state().confState, 0);
}

// The group call as the operator starts it: "Цех 1" clicked in the group view opens the group's panel, its
// "Вызов" (a real click) switches to the group page; the simulated gate calls the members in, " Завершить "
// ends it, after which no member counts or shows as connected, and " Главная " goes back.
class GroupCallWindowSim : public ConferenceWindowSim {
 protected:
  // The group-call page is the program's hook (installed before the window is made), put back as it was.
  void SetUp() override {
    saved = dispatch::dsConsoleHooks();
    dispatch::InstallConsoleGroupCalls();
    ConferenceWindowSim::SetUp();
  }
  void TearDown() override {
    ConferenceWindowSim::TearDown();
    dispatch::dsConsoleHooks() = saved;
  }
  dispatch::DsConsoleHooks saved;
};

TEST_F(GroupCallWindowSim, StartedByClicksFromTheGroupView) {
  ASSERT_NO_FATAL_FAILURE(open());
  ASSERT_TRUE(tickUntil([&] { return w->state().statusBarMessage == 6; }, 30));
  auto* groups = child<QTreeWidget>("tv_GroupConf");
  QTreeWidgetItem* shop = groupViewRoot(QStringLiteral("Цех 1"));
  ASSERT_TRUE(shop);
  groups->scrollToItem(shop);
  QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(shop).center());
  auto* panel = child<QFrame>("pnlConfStatus");
  ASSERT_TRUE(panel->isVisible());
  EXPECT_EQ(label("lblNameConf"), QStringLiteral("Цех 1"));
  EXPECT_EQ(label("lblCntUserConf"), QStringLiteral("Количество абонентов: 5"));
  auto* call = child<QPushButton>("btnCallStartC");
  EXPECT_EQ(call->text(), QStringLiteral("Вызов"));
  ASSERT_TRUE(call->isEnabled());
  QTest::mouseClick(call, Qt::LeftButton);
  auto* page = child<dispatch::ConsoleGroupPage>("ts_group");
  ASSERT_TRUE(page);
  ASSERT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), page);
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Управление диспетчерской связью - Вызов группы"));
  EXPECT_EQ(label("pnl21"), QStringLiteral("Цех 1"));
  ASSERT_TRUE(tickUntil(
      [&] { return label("lblGroupStatusG") == QStringLiteral("соединение установлено") && label("lblCntOk_G") != "0"; },
      60))
      << label("lblGroupStatusG").toStdString() << " " << label("lblCntOk_G").toStdString();
  auto* stop = page->findChild<QPushButton*>(QStringLiteral("btnStopConf"));
  ASSERT_TRUE(stop);
  QTest::mouseClick(stop, Qt::LeftButton);
  ASSERT_TRUE(tickUntil([&] { return label("lblGroupStatusG") == QStringLiteral("соединение завершено"); }, 30));
  // Once it has ended nobody is on line: the counters and every member's block say so.
  EXPECT_EQ(label("lblCntAll_G"), "5");
  EXPECT_EQ(label("lblCntNo_G"), "5");
  EXPECT_EQ(label("lblCntOk_G"), "0");
  auto* grid = child<dispatch::ConsoleBlockGridView>("sgGroupCall");
  int members = 0;
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int c = 2; c < grid->columnCount(); c += kBlockColumns) {
      if (CellKind(grid->word(c, r)) != kCellNumber) continue;
      ++members;
      EXPECT_EQ(CellValue(grid->word(c - 2, r)), kConnNotConnected) << r << "," << c;
      EXPECT_TRUE(grid->word(c, r) & kCellNotConnected) << r << "," << c;
    }
  EXPECT_EQ(members, 5);
  QTest::mouseClick(child<QPushButton>("btn_return_general"), Qt::LeftButton);
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), child<QWidget>("ts_general"));
  EXPECT_EQ(w->state().groupState, 0);
}

}  // namespace
