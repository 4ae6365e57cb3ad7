#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <thread>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTest>

#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/Tfrm_DS_FORWARDING_CALLS.h"
#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/console/console_window_rig.h"
#include "net/rx_queues.h"
#include "support/window_checks.h"
#include "tools/lib/sim_profile_generator.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;
namespace fs = std::filesystem;

class ConsoleWindowSample : public ::testing::Test, public ConsoleWindowRig {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(rigUp("console_window_")); }
  void TearDown() override { rigDown(); }
};

TEST_F(ConsoleWindowSample, OpensOnTheSampleWithGroupsTilesAndQuickCalls) {
  // The sample's DSDevices.dat is the scan of its dispatcher network: four nodes, twelve sets.
  dispatch::engine::DsNodeList scanned;
  ASSERT_EQ(dispatch::engine::dsnet_load_devices(DsDevicesPath(dir + "/DevCfg"), scanned), 0);
  ASSERT_EQ(scanned.size(), 4u);
  int sets = 0;
  for (const auto& n : scanned) sets += n->phone_count;
  EXPECT_EQ(sets, 12);
  // The gate's node as it reported itself: its own address, not the node address it is reached by.
  EXPECT_EQ(scanned[0]->record.reported_address, (common::Addr4{1, 1, 3, 6}));
  EXPECT_EQ(dispatch::engine::ds_bcd_to_number(scanned[3]->phones[1].number()), "40102");

  const std::uint16_t before = net::QueueD().subscribers();
  showSettled();
  ASSERT_TRUE(gate);
  EXPECT_EQ(gate->net_address, (common::Addr4{10, 20, 3, 6}));
  EXPECT_EQ(gate->address, (common::Addr4{1, 1, 3, 6}));
  EXPECT_TRUE(boxes.isEmpty());
  EXPECT_EQ(w.statusPanelText(0), QString());
  EXPECT_EQ(w.statusPanelText(1), QStringLiteral("Номер: 10101"));
  EXPECT_EQ(child<QLabel>("lblSoftVer")->text(), QStringLiteral(" v1.2"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Управление диспетчерской связью"));
  EXPECT_TRUE(child<QTimer>("Timer1")->isActive());
  EXPECT_EQ(eventCount(1), 1);

  auto* groups = child<QTreeWidget>("tv_GroupConf");
  QStringList roots;
  for (int i = 0; i < groups->topLevelItemCount(); ++i) roots << groups->topLevelItem(i)->text(0);
  // The quick-call list is not part of the group view.
  EXPECT_EQ(roots, (QStringList{"Цех 1", "Удалённые", "Голосовая группа", "Оповещение", "Планёрка",
                                "Конф. \"на лету\""}));
  auto* tiles = child<QTableWidget>("sgUserGroup");
  int shown = 0;
  for (int r = 0; r < tiles->rowCount(); ++r)
    for (int c = 0; c < tiles->columnCount(); ++c) shown += tiles->item(r, c) != nullptr;
  EXPECT_EQ(shown, 5);  // "Цех 1": 20201-20204 and 40101
  EXPECT_EQ(tiles->item(0, 0)->text(), QStringLiteral("Пост 1\n20201"));
  auto* quick = child<QTableWidget>("sgSuperGroup");
  QStringList quickTexts;
  for (int r = 0; r < quick->rowCount(); ++r)
    for (int c = 0; c < quick->columnCount(); ++c)
      if (quick->item(r, c)) quickTexts << quick->item(r, c)->text();
  EXPECT_EQ(quickTexts, (QStringList{"Пост 1\n20201", "Мастер смены\n30301"}));
  EXPECT_GE(tiles->columnCount(), 2);
  // Pictures: every telephone of the sample is known to the network; the external subscriber is idle too.
  const auto& t = w.state().tree;
  for (int i = 0; i < t.count(); ++i)
    if (t.at(i).subscriber()) EXPECT_EQ(t.at(i).image, kPicIdle) << i;
  ASSERT_EQ(w.state().ext.lines.size(), 1u);
  EXPECT_EQ(w.state().ext.lines[0].number, "30302");

  // A tile opens its subscriber's status panel, which is then polled with code 13 (calls take a double click
  // here, so the click does not call).
  w.state().ini.options.setFlag(ConsoleOptions::kCallOnDblClick, true);
  tiles->cellClicked(0, 1);
  EXPECT_TRUE(child<QFrame>("pnlPhoneStatus")->isVisible());
  EXPECT_EQ(child<QLabel>("lblUserNumber")->text(), QStringLiteral("Пост 2 #20202"));

  // The search finds a subscriber by a part of its name in either case and opens its panel; Enter goes on.
  auto* search = child<QLineEdit>("edtSGeneral");
  search->setText(QStringLiteral("котельн"));
  w.edtSGeneralChange();
  EXPECT_EQ(child<QLabel>("lblUserNumber")->text(), QStringLiteral("Котельная #40102"));
  EXPECT_EQ(groups->currentItem()->text(0), QStringLiteral("Удалённые"));
  // A changed text searches on from the item found last: the voice group's "Пост 1" comes after "Котельная".
  search->setText(QStringLiteral("пост 1"));
  w.edtSGeneralChange();
  EXPECT_EQ(child<QLabel>("lblUserNumber")->text(), QStringLiteral("Пост 1 #20201"));
  EXPECT_EQ(groups->currentItem()->text(0), QStringLiteral("Голосовая группа"));
  w.edtSGeneralEnter();  // the conference's "Пост 1"
  EXPECT_EQ(groups->currentItem()->text(0), QStringLiteral("Планёрка"));
  w.edtSGeneralEnter();  // from the beginning again, past the quick call: "Цех 1"
  EXPECT_EQ(groups->currentItem()->text(0), QStringLiteral("Цех 1"));

  // The console took queue D once; the routing window's link hook lets go of it and takes it again.
  EXPECT_EQ(net::QueueD().subscribers(), before + 1);
  w.DsControlSetListening(false);
  EXPECT_EQ(net::QueueD().subscribers(), before);
  EXPECT_FALSE(child<QTimer>("Timer1")->isActive());
  EXPECT_TRUE(child<QTimer>("Timer2")->isActive());
  w.DsControlSetListening(false);
  EXPECT_EQ(net::QueueD().subscribers(), before);
  w.DsControlSetListening(true);
  EXPECT_EQ(net::QueueD().subscribers(), before + 1);
  EXPECT_TRUE(child<QTimer>("Timer1")->isActive());
  w.close();
  EXPECT_EQ(net::QueueD().subscribers(), before);
}

// At rest Timer1 sleeps until its next poll. A frame pushed for the console on another thread is taken long
// before that; the operator's input in the window and a frame the console sends wake it for the next 10 ms tick;
// it rests again after each.
TEST_F(ConsoleWindowSample, Timer1RestsAndWakesForAFrameInputOrASend) {
  showSettled();
  auto* timer = child<QTimer>("Timer1");
  auto& s = w.state();
  // Polls a minute apart: the timer rests up to its one-second step.
  for (int slot : {kPollVisibleMs, kPollHiddenMs, kPollOperatorMs}) s.ini.options.setPoll(slot, 60000);
  auto settle = [&](int restMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!(timer->interval() > 10 && timer->remainingTime() >= restMs) && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return timer->interval() > 10 && timer->remainingTime() >= restMs;
  };
  ASSERT_TRUE(settle(500));
  // Up to the tick the rest ends on, counted on the grid from the last tick (not from when that tick was over).
  EXPECT_LE(timer->interval(), int(10 * w.timer1Rest()));
  EXPECT_GT(timer->interval(), int(10 * (w.timer1Rest() - 1)));
  EXPECT_TRUE(timer->isActive());

  // The frames as the session queues them (the network is not started here).
  w.engine().framePending = [] { return net::QueueD().size() > 0; };
  w.engine().takeFrame = [](std::vector<std::uint8_t>& bytes, std::array<std::uint8_t, 4>& from) {
    auto p = net::QueueD().pop();
    if (!p) return false;
    bytes = p->data;
    from = p->innerSrc;
    return true;
  };
  const int restLeft = timer->remainingTime();
  const auto pushed = std::chrono::steady_clock::now();
  std::thread([&] {
    auto p = net::MakeRxPacket();
    const std::vector<std::uint8_t> idleOffHook = {0x23, 0, 0x01, 0, 0, 0, 1, 0, 0, 0};
    p->data = engine::buildDsConsoleFrame(s.ini.operatorNumber, DSC_STATUS, idleOffHook);
    p->innerSrc = s.ini.gatewayAddress;
    net::PushQueueD(std::move(p));
  }).join();
  while (s.statusBarMessage != 6 && std::chrono::steady_clock::now() - pushed < std::chrono::seconds(5))
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  EXPECT_EQ(s.statusBarMessage, 6) << "the operator's report taken";
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - pushed).count(),
            restLeft);
  ASSERT_TRUE(settle(100));

  QTest::keyClick(child<QStackedWidget>("pgcW"), Qt::Key_Shift);
  EXPECT_LE(timer->interval(), 10) << "a key in the window";
  ASSERT_TRUE(settle(100));

  w.engine().SendStatusRequest(s.ini.operatorNumber, kStatusOperator);
  EXPECT_LE(timer->interval(), 10) << "a frame sent";
  ASSERT_TRUE(settle(100));
  // Input in another window wakes nothing.
  QWidget other;
  other.show();
  ASSERT_GT(timer->interval(), 10);
  QTest::keyClick(&other, Qt::Key_Shift);
  EXPECT_GT(timer->interval(), 10) << w.timer1Rest();
}

// A status request as it went out: the tick of Timer1's grid it went out on (from the start of the link), the
// ticks the console had counted by then, the number asked about and the payload.
struct GatewayPollSent {
  qint64 tick = 0;
  std::uint64_t counted = 0;
  std::string number;
  ConsolePayload payload;
};

// The console on the sample, shown on its main page, for `ms` milliseconds of its own clock, with a gateway that
// answers each status request `answerMs` later by a push into queue D from another thread, as the receive thread
// does. Time is the test's: the clock moves only from one due step or answer to the next, and only the steps and
// the posted wake-ups run, so a busy machine changes nothing. `ticking` keeps the console from resting (a step
// of every tick stands in), as a console that ticks every 10 ms.
std::vector<GatewayPollSent> runGatewayPolls(const std::string& dir, const app::DeviceTables& tables,
                                      int answerMs, bool ticking, qint64 ms) {
  ConsoleWindowSeams seams;
  auto win = std::make_unique<Tfrm_DS_CONTROL>();
  seams.wire(*win, dir, tables);
  EXPECT_EQ(win->LoadDsControlIni(false), 1);
  qint64 now = 1000;
  win->setTimer1Clock([&now] { return now; });
  win->show();
  auto* tiles = win->findChild<QTableWidget*>(QStringLiteral("sgUserGroup"));
  for (int i = 0; i < 200 && tiles->columnCount() < 2; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  auto* timer = win->findChild<QTimer*>(QStringLiteral("Timer1"));
  EXPECT_TRUE(timer->isActive());

  net::ClearQueueD();
  auto& e = win->engine();
  auto& s = win->state();
  e.framePending = [] { return net::QueueD().size() > 0; };
  e.takeFrame = [](std::vector<std::uint8_t>& bytes, std::array<std::uint8_t, 4>& from) {
    auto p = net::QueueD().pop();
    if (!p) return false;
    bytes = p->data;
    from = p->innerSrc;
    return true;
  };
  if (ticking) e.supervisionSteps = [] {};
  std::multimap<qint64, phone_number_t> answers;
  std::vector<GatewayPollSent> sent;
  const qint64 start = now;
  const std::uint64_t counted0 = e.ticksCounted();
  e.send = [&](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    if (type != DSC_STATUS) return;
    sent.push_back({(now - start) / 10, e.ticksCounted() - counted0, engine::ds_bcd_to_number(n), p});
    answers.emplace(now + answerMs, n);
  };
  win->setTimer1Clock([&now] { return now; });  // the grid starts here
  const qint64 end = start + ms;
  while (now < end) {
    qint64 next = win->timer1DueAt();
    if (!answers.empty()) next = std::min(next, answers.begin()->first);
    now = std::max(now, next);
    while (!answers.empty() && answers.begin()->first <= now) {
      const phone_number_t about = answers.begin()->second;
      answers.erase(answers.begin());
      const bool operatorAsked = engine::ds_number_equal(about, s.ini.operatorNumber) == 0;
      const std::vector<std::uint8_t> idle = operatorAsked ? std::vector<std::uint8_t>{0x23, 0, 0x01, 0, 0, 0, 1, 0, 0, 0}
                                                           : std::vector<std::uint8_t>{0x01, 0, 0x00, 0};
      std::thread([&] {
        auto p = net::MakeRxPacket();
        p->data = engine::buildDsConsoleFrame(about, DSC_STATUS, idle);
        p->innerSrc = s.ini.gatewayAddress;
        net::PushQueueD(std::move(p));
      }).join();
      QCoreApplication::sendPostedEvents(win.get(), QEvent::MetaCall);  // the receive thread's wake-up
    }
    if (now >= win->timer1DueAt()) win->Timer1Step();
  }
  win->close();
  return sent;
}

// At rest Timer1 sleeps between its polls; the gateway's answers wake it. Every status request still goes out on
// the tick of the 10 ms grid a console that ticks every 10 ms sends it on, whenever the answers come: the ticks
// slept before an answer are counted, and an answer taken between two polls keeps the grid.
TEST_F(ConsoleWindowSample, RestingTimer1SendsEveryPollOnItsTickWhileTheGatewayAnswers) {
  const auto& o = w.state().opt();
  const int operatorTicks = o.poll(kPollOperatorMs) / 10, hiddenTicks = o.poll(kPollHiddenMs) / 10;
  const int visibleTicks = o.poll(kPollVisibleMs) / 10;
  ASSERT_GT(operatorTicks, 10);
  ASSERT_GT(visibleTicks, 4);
  const qint64 ms = 20005;
  const qint64 ticks = ms / 10;
  for (int answerMs : {5, 25, 45}) {
    SCOPED_TRACE("answers after " + std::to_string(answerMs) + " ms");
    const std::vector<GatewayPollSent> ticking = runGatewayPolls(dir, tables, answerMs, true, ms);
    const std::vector<GatewayPollSent> resting = runGatewayPolls(dir, tables, answerMs, false, ms);
    // As the periods give: the operator's telephone every operator period, and the ranges (one subscriber each)
    // at most once per hidden period, extra and visible each once per visible period.
    int operatorPolls = 0;
    for (const GatewayPollSent& p : resting) operatorPolls += p.payload[0] == kStatusOperator;
    EXPECT_EQ(operatorPolls, ticks / operatorTicks);
    EXPECT_LE(resting.size() - std::size_t(operatorPolls), std::size_t(ticks / hiddenTicks + 2 * (ticks / visibleTicks) + 1));
    EXPECT_GT(resting.size() - std::size_t(operatorPolls), std::size_t(ticks / visibleTicks));
    ASSERT_EQ(resting.size(), ticking.size());
    // Each request as the ticking console sends it, on its tick or the next; and the console counted every tick
    // of its clock by then.
    int differ = 0, late = 0;
    for (std::size_t i = 0; i < resting.size(); ++i) {
      const GatewayPollSent &r = resting[i], &t = ticking[i];
      const bool same = r.number == t.number && r.payload == t.payload && std::abs(r.tick - t.tick) <= 1 &&
                        std::abs(qint64(r.counted) - r.tick) <= 1;
      if (!same && differ++ == 0)
        ADD_FAILURE() << "request " << i << ": resting on tick " << r.tick << " (" << r.counted << " counted) to "
                      << r.number << ", ticking on tick " << t.tick << " to " << t.number;
      late += r.tick != t.tick;
    }
    EXPECT_EQ(differ, 0);
    EXPECT_EQ(late, 0);
  }
}

TEST_F(ConsoleWindowSample, NoGatewayAndTheGatewayQuestion) {
  fs::remove(dir + "/DevCfg/DSControl/DSControl.ini");
  w.LoadDsControlIni(false);
  showSettled();
  EXPECT_EQ(w.statusPanelText(0), QStringLiteral("Необходимо задать шлюз !!!"));
  EXPECT_EQ(w.statusPanelText(1), QStringLiteral("Номер не задан"));
  EXPECT_EQ(boxes, QStringList{" Необходимо задать шлюз ! "});
  EXPECT_EQ(eventCount(5), 1);
  EXPECT_FALSE(child<QTimer>("Timer1")->isActive());
  // The settings need a gateway.
  w.btn_cfgClick();
  EXPECT_EQ(boxes.size(), 2);

  // Setting the gateway asks nothing while none is found; a later change to another device asks first.
  const int kb5 = tables.FindDeviceIndexByAddress({10, 20, 3, 6});
  ASSERT_GT(kb5, 0);
  EXPECT_TRUE(w.ChangeGateway(kb5, *tables.device(kb5)));
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(w.statusPanelText(0), QString());
  int other = 0;
  for (int i = 1; i <= tables.DeviceCount; ++i) {
    const auto& d = *tables.device(i);
    if (d.type_code != tables.device(kb5)->type_code && d.address != tables.device(kb5)->address) other = i;
  }
  ASSERT_GT(other, 0);
  EXPECT_FALSE(w.ChangeGateway(other, *tables.device(other)));
  ASSERT_EQ(questions.size(), 1);
  EXPECT_TRUE(questions[0].startsWith(QStringLiteral("Вы действительно хотите поменять шлюз ?\nДействующий шлюз: ")));
  EXPECT_TRUE(questions[0].contains(QStringLiteral(", адрес: [10.20.3.6]")));
  DsControlIni kept;
  ASSERT_EQ(LoadDsControlIni(dir + "/DevCfg/DSControl/DSControl.ini", kept), 1);
  EXPECT_EQ(kept.gatewayAddress, (std::array<std::uint8_t, 4>{10, 20, 3, 6}));
  answer = true;
  EXPECT_TRUE(w.ChangeGateway(other, *tables.device(other)));
  ASSERT_EQ(LoadDsControlIni(dir + "/DevCfg/DSControl/DSControl.ini", kept), 1);
  EXPECT_EQ(kept.gatewayAddress, tables.device(other)->address);
  EXPECT_EQ(kept.gatewayIndex, other);
}

// A call command the supervision still repeats runs through the gateway it was sent to: the shown console
// keeps that gateway until the command has ended (the change is refused with a box, nothing is asked) and none
// of its repeats goes to the device picked; then the change goes through the question as before.
TEST_F(ConsoleWindowSample, GatewayStaysWhileACommandRunsThroughIt) {
  w.show();
  const int kb5 = tables.FindDeviceIndexByAddress({10, 20, 3, 6});
  ASSERT_GT(kb5, 0);
  int other = 0;
  for (int i = 1; i <= tables.DeviceCount; ++i) {
    const auto& d = *tables.device(i);
    if (d.type_code != tables.device(kb5)->type_code && d.address != tables.device(kb5)->address) other = i;
  }
  ASSERT_GT(other, 0);
  auto& s = w.state();
  const auto first = s.ini.gatewayAddress;
  std::vector<std::pair<std::array<std::uint8_t, 4>, std::uint8_t>> to;
  w.engine().send = [&](const phone_number_t&, std::uint8_t type, const ConsolePayload&) {
    to.push_back({w.state().ini.gatewayAddress, type});
  };
  s.dialState = kCommandSent;  // the operator's call, not acknowledged yet
  answer = true;
  boxes.clear();
  EXPECT_FALSE(w.ChangeGateway(other, *tables.device(other)));
  ASSERT_EQ(boxes.size(), 1);
  EXPECT_TRUE(boxes[0].startsWith(QStringLiteral("Шлюз не изменён: через действующий шлюз "))) << boxes[0].toStdString();
  EXPECT_TRUE(boxes[0].contains(QStringLiteral(", адрес: [10.20.3.6] идёт вызов или команда консоли.\n")));
  EXPECT_TRUE(questions.isEmpty());
  EXPECT_EQ(s.ini.gatewayAddress, first);
  for (int i = 0; i < 250; ++i) w.Timer1Timer();  // the dial is repeated every 101st tick
  EXPECT_TRUE(std::any_of(to.begin(), to.end(), [](const auto& t) { return t.second == DSC_CALL; }));
  for (const auto& t : to) EXPECT_EQ(t.first, first);
  s.dialState = kCommandIdle;
  EXPECT_TRUE(w.ChangeGateway(other, *tables.device(other)));
  EXPECT_EQ(questions.size(), 1);
  EXPECT_NE(s.ini.gatewayAddress, first);
  // Closed with a command left over, the console changes its gateway and repeats none of it once shown again.
  s.dialState = kCommandSent;
  w.close();
  EXPECT_TRUE(w.ChangeGateway(kb5, *tables.device(kb5)));
  EXPECT_EQ(s.dialState, kCommandIdle);
  EXPECT_EQ(boxes.size(), 1);
}

TEST_F(ConsoleWindowSample, SettingsNavigationAndTheInterfacePage) {
  showSettled();
  auto* pages = child<QStackedWidget>("pgcW");
  w.btn_cfgClick();
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ts_cfg_menu"));
  EXPECT_FALSE(child<QTimer>("Timer1")->isActive());  // the settings let go of the DS traffic
  EXPECT_FALSE(child<QPushButton>("btnConfig")->isEnabled());
  w.btn_interface_prClick();
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ts_cfg_interface"));
  child<QCheckBox>("chkShowHint")->setChecked(true);
  child<QCheckBox>("chkRunStartup")->setChecked(true);
  w.btn_applyClick();
  EXPECT_TRUE(w.property("showHints").toBool());
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ts_cfg_menu"));
  const auto bytes = common::readWholeFile(dir + "/DevCfg/DSControl/DSControl.ini").value();
  ASSERT_EQ(bytes.size(), 871u);
  EXPECT_EQ(bytes[83 + 250], 0xFF);
  EXPECT_EQ(bytes[83 + 0], 0xFF);
  EXPECT_EQ(bytes[83 + 1], 0);
  w.btn_returnClick();
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ts_general"));
  EXPECT_TRUE(child<QTimer>("Timer1")->isActive());

  // The journal page shows the rows with their colours: event 22 red with white text.
  w.state().journal.AddJournalEvent("0", 22);
  w.btnEventLogClick();
  auto* log = child<QTableWidget>("sgLog");
  const int last = log->rowCount() - 1;
  EXPECT_EQ(log->item(last, 4)->text(), QStringLiteral("Телефон недоступен "));
  EXPECT_EQ(log->item(last, 4)->background().color(), QColor(0xFF, 0, 0));
  EXPECT_EQ(log->item(last, 4)->foreground().color(), QColor(Qt::white));

  // Error boxes: codes and journal events.
  w.ShowConsoleError(1);
  EXPECT_EQ(boxes.back(), QStringLiteral(" Телефон оператора не задан ! "));
  EXPECT_EQ(w.state().journal.rows().back().code, 2);
  EXPECT_STREQ(ConsoleErrorFor(7).caption, "Внимание");
  EXPECT_STREQ(ConsoleErrorFor(12).text, " Неизвестная ошибка ! ");
}

// A settings page of a later tool opens through its hook; without one its button stays disabled.
TEST(ConsoleSettingsHooks, PageButtonCallsItsHook) {
  int opened = 0;
  const auto saved = dsConsoleHooks().pollPage;
  dsConsoleHooks().pollPage = [&](Tfrm_DS_CONTROL&) { ++opened; };
  {
    Tfrm_DS_CONTROL w;
    auto* poll = w.findChild<QPushButton*>(QStringLiteral("btn_config_poll"));
    ASSERT_TRUE(poll);
    EXPECT_TRUE(poll->isEnabled());
    EXPECT_FALSE(w.findChild<QPushButton*>(QStringLiteral("btn_config_log"))->isEnabled());
    poll->click();
  }
  dsConsoleHooks().pollPage = saved;
  EXPECT_EQ(opened, 1);
}

}  // namespace

namespace {

// A free tile calls its subscriber at once: the call panel follows the call control, its buttons end the call
// or break a shown subscriber's connection after the question; a refused call shows its box.
TEST_F(ConsoleWindowSample, TileCallsAndTheCallPanel) {
  showSettled();
  std::vector<std::pair<phone_number_t, std::vector<std::uint8_t>>> calls;
  w.engine().send = [&](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    if (type == DSC_CALL) calls.push_back({n, p});
  };
  auto* tiles = child<QTableWidget>("sgUserGroup");
  auto* panel = child<QFrame>("pnlCall");
  // The handset is down: the call is refused with its warning.
  tiles->cellClicked(0, 0);
  EXPECT_EQ(boxes, QStringList{" Для совершения звонка необходимо поднять трубку ! "});
  EXPECT_TRUE(calls.empty());
  EXPECT_FALSE(panel->isVisible());
  // Off-hook: "Пост 1 #20201" is called.
  w.state().statusBarMessage = 6;
  tiles->cellClicked(0, 0);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, (std::vector<std::uint8_t>{2, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0x02, 0x02, 0x01}));
  EXPECT_TRUE(panel->isVisible());
  EXPECT_FALSE(child<QFrame>("pnlPhoneStatus")->isVisible());
  EXPECT_EQ(child<QLabel>("lblCallType")->text(), QStringLiteral("Исходящий вызов: "));
  EXPECT_EQ(child<QLabel>("lblCallNumber")->text(), QStringLiteral("Пост 1 #20201"));
  EXPECT_EQ(child<QLabel>("lblCallStatus")->text(), QStringLiteral("обработка команды соединения..."));
  EXPECT_TRUE(child<QPushButton>("btnCallWaiting")->isVisible());
  // Between "Удержание" and "Переадресация" only a gap: nothing is drawn there but the panel's background.
  auto* gap = child<QWidget>("btn20");
  ASSERT_TRUE(gap->isVisible());
  testsupport::settleLayouts();
  const QImage between = panel->grab(QRect(gap->mapTo(panel, QPoint(0, 0)), gap->size())).toImage();
  for (int x = 0; x < between.width(); ++x)
    for (int y = 0; y < between.height(); ++y) ASSERT_EQ(between.pixel(x, y), between.pixel(0, 0)) << x << " " << y;
  // Transfer needs a waiting call: shown, but disabled while none waits.
  EXPECT_FALSE(child<QPushButton>("btnCallForwardingA")->isEnabled());
  child<QPushButton>("btnCallStop")->click();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].second, (std::vector<std::uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(child<QLabel>("lblCallStatus")->text(), QStringLiteral("обработка команды завершения..."));

  // A subscriber's connection is broken only after the question is answered with OK.
  w.state().ini.options.setFlag(ConsoleOptions::kCallOnDblClick, true);
  tiles->cellClicked(0, 1);
  ASSERT_TRUE(child<QFrame>("pnlPhoneStatus")->isVisible());
  calls.clear();
  w.btnPhoneCallStopClick();
  EXPECT_EQ(questions, QStringList{"Вы действительно хотите разорвать соединение ?"});
  EXPECT_TRUE(calls.empty());
  answer = true;
  w.btnPhoneCallStopClick();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, (phone_number_t{0, 0, 0, 0x02, 0x02, 0x02}));
  // The double click calls when calls take one.
  calls.clear();
  tiles->cellDoubleClicked(0, 1);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second[12], 0x02);
}

// The status bar's counts open "Очередь звонков" and "Пропущенные вызовы"; a waiting call is chosen, taken
// back by the double click and a party transferred to it; a missed call is chosen and deleted, the list
// cleared; forwarding is switched on and off through its dialog, and its default number kept.
TEST_F(ConsoleWindowSample, HoldQueueMissedCallsAndForwarding) {
  showSettled();
  w.showModal = [](QDialog& d) { d.show(); };
  std::vector<std::vector<std::uint8_t>> calls;
  w.engine().send = [&](const phone_number_t&, std::uint8_t type, const ConsolePayload& p) {
    if (type == DSC_CALL) calls.push_back(p);
  };
  const phone_number_t op = {0, 0, 0, 0x01, 0x01, 0x01}, p20201 = {0, 0, 0, 0x02, 0x02, 0x01},
                       p20202 = {0, 0, 0, 0x02, 0x02, 0x02};
  auto& s = w.state();
  // Two calls wait: the step enables the transfer, the view is built from the copy.
  s.holdQueuePresent = 2;
  w.engine().holdQueueStep();
  EXPECT_TRUE(child<QPushButton>("btnCallForwardingA")->isEnabled());
  ShowHoldQueue(s, std::vector<HoldQueueEntry>{{p20201, 1, 4}, {p20202, 0, 5}});
  w.Timer2Timer();
  w.Timer1Timer();
  EXPECT_EQ(w.statusPanelText(2), QStringLiteral("2"));
  EXPECT_EQ(w.statusPanelText(3), QString());
  w.StatusBarMouseDown(3);  // no missed calls: nothing opens
  EXPECT_FALSE(child<QFrame>("pnl_missed_calls")->isVisible());
  w.StatusBarMouseDown(2);
  auto* view = child<QFrame>("pnlAllCalls_general");
  EXPECT_TRUE(view->isVisible());
  EXPECT_FALSE(child<QFrame>("pnlMain_general")->isVisible());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Управление диспетчерской связью - Очередь звонков"));
  auto* grid = child<QTableWidget>("sgAllCalls");
  ASSERT_EQ(grid->rowCount(), 2);
  EXPECT_EQ(grid->item(0, 0)->text(), QStringLiteral("1"));
  EXPECT_EQ(grid->item(0, 2)->text(), QStringLiteral("Пост 1 "));
  EXPECT_EQ(grid->item(0, 3)->text(), QStringLiteral("20201"));
  EXPECT_EQ(grid->item(0, 4)->text(), QStringLiteral("\\\"Быстрые вызовы\""));
  // 34 px, or the header's least width where the machine's font makes that larger.
  EXPECT_EQ(grid->columnWidth(0), std::max(34, grid->horizontalHeader()->minimumSectionSize()));
  EXPECT_GE(grid->columnWidth(2), 350);
  // Chosen: the held-call panel with its picture and caption.
  grid->cellClicked(1, 3);
  auto* held = child<QFrame>("pnlSPhoneCalls");
  EXPECT_TRUE(held->isVisible());
  EXPECT_EQ(child<QLabel>("lblSPhoneCalls")->text(), QStringLiteral("Пост 2 #20202"));
  EXPECT_EQ(child<QTableWidget>("sgSPhoneCalls")->item(0, 0)->data(Qt::UserRole + 2).toInt(), 7);
  EXPECT_NE(grid->item(1, 2)->background(), grid->item(0, 2)->background());
  child<QPushButton>("btnPnlSPhoneCallsClose")->click();
  EXPECT_FALSE(held->isVisible());
  // The double click takes it back.
  grid->cellClicked(0, 3);
  grid->cellDoubleClicked(0, 3);
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0], BuildHold(true, p20201));
  EXPECT_TRUE(child<QFrame>("pnlCall")->isVisible());
  EXPECT_FALSE(held->isVisible());
  // "Переадресация вызова" hands the party shown to the first waiting call.
  s.callPanel.number = "B #20202";
  w.btnCallForwardingAClick();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1][0], CALL_OP_TRANSFER);
  EXPECT_EQ(std::vector<std::uint8_t>(calls[1].begin() + 4, calls[1].begin() + 10), std::vector<std::uint8_t>(p20201.begin(), p20201.end()));
  EXPECT_EQ(child<QLabel>("lblCallStatus")->text(), QStringLiteral("обработка команды переадресации..."));
  // The calls leave the gateway's queue one by one: the view keeps one row per call, none once it is empty.
  for (const auto& left : {std::vector<HoldQueueEntry>{{p20202, 0, 5}}, std::vector<HoldQueueEntry>{}}) {
    ShowHoldQueue(s, left);
    w.ShowHoldQueueView();  // as the queue's report does while the view is open
    EXPECT_EQ(grid->rowCount(), int(left.size()));
  }
  child<QPushButton>("btn_return_general")->click();
  EXPECT_FALSE(view->isVisible());
  EXPECT_TRUE(child<QFrame>("pnlMain_general")->isVisible());

  // Missed calls: counted in panel 3, opened by its click, chosen, deleted, cleared.
  for (const char* t : {"Пост 3 #20203", "#55555"}) {
    ++s.missedCallCount;
    w.AddMissedCall(common::utf8ToCp1251(t));
  }
  EXPECT_EQ(w.statusPanelText(3), QStringLiteral("2"));
  w.StatusBarMouseDown(3);
  EXPECT_TRUE(child<QFrame>("pnl_missed_calls")->isVisible());
  EXPECT_TRUE(child<QFrame>("ToolBar8")->isVisible());
  EXPECT_TRUE(child<QPushButton>("btnClearListMissing")->isEnabled());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Управление диспетчерской связью - Пропущенные вызовы"));
  auto* missed = child<QTableWidget>("sgMissedCalls");
  ASSERT_EQ(missed->rowCount(), 2);
  EXPECT_EQ(missed->item(0, 3)->text(), QStringLiteral("20203"));
  EXPECT_EQ(missed->item(1, 2)->text(), QStringLiteral("#55555 "));
  missed->cellClicked(1, 0);
  EXPECT_TRUE(child<QFrame>("pnlSMissedCall")->isVisible());
  EXPECT_EQ(child<QLabel>("lblSMissedCall")->text(), QStringLiteral("#55555 #55555"));
  child<QPushButton>("btnDelCallsMissing")->click();
  EXPECT_EQ(s.missedCallCount, 1u);
  EXPECT_EQ(missed->item(0, 3)->text(), QStringLiteral("20203"));
  EXPECT_TRUE(child<QFrame>("pnlSMissedCall")->isVisible());  // the row above is chosen now
  child<QPushButton>("btnClearListMissing")->click();
  EXPECT_EQ(s.missedCallCount, 0u);
  EXPECT_FALSE(child<QFrame>("pnl_missed_calls")->isVisible());
  EXPECT_TRUE(child<QFrame>("pnlMain_general")->isVisible());
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Управление диспетчерской связью"));
  EXPECT_EQ(w.statusPanelText(3), QString());

  // Forwarding on: the dialog's number page, the command, the confirmation, the status bar's text.
  calls.clear();
  auto* button = child<QPushButton>("btnForwardingCalls");
  auto* dlg = w.forwardingDialog();
  button->click();
  ASSERT_TRUE(dlg->isVisible());
  // Wide enough for its caption (in bold, as title bars may write) beside the title bar's buttons.
  QFont captionFont = QApplication::font();
  captionFont.setBold(true);
  EXPECT_GE(dlg->width(), QFontMetrics(captionFont).horizontalAdvance(dlg->windowTitle()) + 120);
  auto* pages = dlg->findChild<QStackedWidget*>(QStringLiteral("pgc1"));
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ts1"));
  dlg->findChild<QLineEdit*>(QStringLiteral("lbledtNumber"))->setText("203");
  dlg->findChild<QPushButton*>(QStringLiteral("btnApply"))->click();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0][0], CALL_OP_FORWARD);
  EXPECT_EQ(calls[0][10], 1);
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ts2"));
  dlg->close();  // refused while waiting
  EXPECT_TRUE(dlg->isVisible());
  w.engine().Dispatch(dispatch::engine::buildDsConsoleFrame(op, DSC_CALL, std::vector<std::uint8_t>{9, 0, 0, 0, 0, 0, 0, 2, 3, 0, 1}));
  dlg->Timer1Timer();
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ts3"));
  EXPECT_EQ(dlg->findChild<QLabel*>(QStringLiteral("lbl3"))->text(), QStringLiteral("Номер: 203"));
  EXPECT_EQ(eventCount(56), 1);
  dlg->close();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_TRUE(button->isChecked());
  w.Timer1Timer();
  EXPECT_EQ(w.statusPanelText(0), QStringLiteral("Включена переадресация. Номер: 203"));
  // Off again: the button (up now) opens the forwarding page, "Выключить", the confirmation closes it.
  button->click();
  ASSERT_TRUE(dlg->isVisible());
  EXPECT_EQ(pages->currentWidget()->objectName(), QStringLiteral("ts3"));
  dlg->findChild<QPushButton*>(QStringLiteral("btnOff"))->click();
  EXPECT_EQ(calls.back()[10], 0);
  w.engine().Dispatch(dispatch::engine::buildDsConsoleFrame(op, DSC_CALL, std::vector<std::uint8_t>{9, 0, 0, 0, 0, 0, 0, 2, 3, 0, 0}));
  dlg->Timer1Timer();
  EXPECT_FALSE(dlg->isVisible());
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(w.statusPanelText(0), QString());
  EXPECT_EQ(eventCount(56), 2);

  // The settings page keeps the default number in DSControl.ini.
  child<QPushButton>("btn_cfg")->click();
  auto* cfg = child<QPushButton>("btnForwardingCfg");
  ASSERT_TRUE(cfg->isEnabled());
  cfg->click();
  auto* page = child<QWidget>("ts_cfg_forwarding");
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), page);
  page->findChild<QLineEdit*>(QStringLiteral("lbledtNumber"))->setText("30301");
  child<QPushButton>("btnForwardingCfgApply")->click();
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget()->objectName(), QStringLiteral("ts_cfg_menu"));
  DsControlIni back;
  ASSERT_EQ(LoadDsControlIni(DsControlIniPath(dir + "/DevCfg"), back), 1);
  EXPECT_EQ(back.options.bytes[ConsoleOptions::kForwardNumber + 3], 0x03);
  EXPECT_EQ(back.options.bytes[ConsoleOptions::kForwardNumber + 5], 0x01);
  // Without a gate the toggle is refused with its box.
  gate.reset();
  boxes.clear();
  child<QPushButton>("btn_return_general")->click();
  button->click();
  EXPECT_FALSE(button->isChecked());
  EXPECT_EQ(boxes, QStringList{" Необходимо задать шлюз ! "});
}

}  // namespace

namespace {

// A conference picked in the group view shows its panel; "Сбор" opens the conference page with its members and
// sends the batch; " Завершить " asks first and, confirmed, releases the call.
TEST_F(ConsoleWindowSample, ConferencePanelPageAndItsStop) {
  showSettled();
  std::vector<std::pair<phone_number_t, std::vector<std::uint8_t>>> calls;
  w.engine().send = [&](const phone_number_t& n, std::uint8_t type, const ConsolePayload& p) {
    if (type == DSC_CALL) calls.push_back({n, p});
  };
  auto* groups = child<QTreeWidget>("tv_GroupConf");
  QTreeWidgetItem* conf = nullptr;
  for (int i = 0; i < groups->topLevelItemCount(); ++i)
    if (groups->topLevelItem(i)->text(0) == QStringLiteral("Планёрка")) conf = groups->topLevelItem(i);
  ASSERT_TRUE(conf);
  groups->itemPressed(conf, 0);
  ASSERT_TRUE(child<QFrame>("pnlConfStatus")->isVisible());
  EXPECT_EQ(child<QLabel>("lblNameConf")->text(), QStringLiteral("Планёрка"));
  EXPECT_EQ(child<QLabel>("lblCntUserConf")->text(), QStringLiteral("Количество абонентов: 3"));
  EXPECT_FALSE(child<QPushButton>("btnConfStop")->isEnabled());
  child<QPushButton>("btnCallStartC")->click();
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), child<QWidget>("ts_conferenc"));
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Управление диспетчерской связью - Конференция"));
  EXPECT_EQ(child<QLabel>("pnl7")->text(), QStringLiteral("Планёрка"));
  EXPECT_TRUE(child<QFrame>("pnlStatusConferenc")->isVisible());
  EXPECT_EQ(child<QLabel>("lblConferencStatusC")->text(), QStringLiteral("обработка команды сбора..."));
  auto* grid = child<QTableWidget>("sgConferenc");
  QStringList numbers;
  for (int r = 0; r < grid->rowCount(); ++r)
    for (int c = 2; c < grid->columnCount(); c += 6)
      if (grid->item(r, c)) numbers << grid->item(r, c)->text();
  EXPECT_EQ(numbers, (QStringList{"20201", "30301", "40101"}));
  w.Timer1Timer();  // the batch sender
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back().second[0], CALL_OP_MULTI);
  EXPECT_EQ(calls.back().second[4], kCallKindConference);
  EXPECT_EQ(calls.back().second[6], 3);
  // The member panel from 20201's number: F9 excludes it (its release goes out); F5 waits for "Вызвать".
  EXPECT_FALSE(w.FormKeyDown(Qt::Key_F9, Qt::NoModifier));
  grid->cellPressed(0, 2);
  ASSERT_TRUE(child<QFrame>("pnlUserConferenc")->isVisible());
  calls.clear();
  EXPECT_EQ(w.FormKeyDown(Qt::Key_F5, Qt::NoModifier), child<QPushButton>("btnAddConf")->isVisible());
  calls.clear();
  EXPECT_TRUE(w.FormKeyDown(Qt::Key_F9, Qt::NoModifier));
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second[0], 3);
  // Settings refused while it runs; " Завершить " asks, Cancel keeps it.
  calls.clear();
  auto* stop = child<QPushButton>("btnStopConf");
  ASSERT_TRUE(stop->isEnabled());
  stop->click();
  EXPECT_EQ(questions, QStringList{"Вы действительно хотите завершить конференцию ?"});
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(w.state().confState, 1);
  answer = true;
  stop->click();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, (std::vector<std::uint8_t>{3, 0, 0, 0}));
  EXPECT_EQ(w.state().confState, 3);
  EXPECT_EQ(child<QLabel>("lblConferencStatusC")->text(), QStringLiteral("обработка команды завершения..."));
  // Back to the main page: the ended conference is shown no more.
  child<QPushButton>("btn_return_general")->click();
  EXPECT_EQ(child<QStackedWidget>("pgcW")->currentWidget(), child<QWidget>("ts_general"));
  EXPECT_EQ(w.state().confState, 0);
}

}  // namespace
