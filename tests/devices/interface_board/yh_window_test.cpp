// The interface board window and the interface unit's statistics window offscreen against the simulated
// board and unit: the board's clock and temperature fill, a clock set shows in the next state, its poll asks
// one block a tick for the dialogs that are open, the checksum opens its window, the Ethernet item follows
// hardware, software and level; the unit asks only its expanded groups and counts its missed ticks.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>

#include "app/main/Settings.h"
#include "app/main/Tfrm_SetDateTime.h"
#include "devices/interface_board/TWY007_wndStat.h"
#include "devices/interface_board/Tfrm_YH_25.h"
#include "devices/interface_board/yh_dialogs.h"
#include "support/window_checks.h"
#include "support/window_sim.h"

using namespace devices::yh;
using simtest::Ip4;

namespace {

const char* kYhWindowIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE board ID 0x2 HARD 0x60 SOFT 0xA01
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 unit
DEVICE unit ID 0x1 HARD 0x50 SOFT 0x100
  PORT 1 board
)";
const Ip4 kYhBoardNode{1, 1, 2, 1}, kWyUnitNode{1, 1, 2, 2};

class YhWindowSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(kYhWindowIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kWyUnitNode; }));
    app::SetCurrentUser("admin", app::kAccessAdmin);
    app::settings().time2 = 150;
  }
  void TearDown() override {
    app::Tfrm_SetDateTime::setRunner({});
    app::settings().time2 = 150;
  }
  template <class T = QLabel>
  T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(name);
  }
  // The ports the board was asked on, in order, over `ticks` poll ticks.
  std::vector<std::uint16_t> ports(Tfrm_YH_25& w, int ticks) {
    const std::size_t from = sim.sent.size();
    for (int i = 0; i < ticks; ++i) sim.second(w, [&] { w.Timer1Timer(); });
    std::vector<std::uint16_t> out;
    for (std::size_t i = from; i < sim.sent.size(); ++i) out.push_back(sim.sent[i].port);
    return out;
  }

  simtest::WindowSim sim;
};

TEST_F(YhWindowSim, BoardFillsSetsItsClockAndPollsItsOpenDialogs) {
  Tfrm_YH_25 w;
  simtest::WindowSim::open(w, kYhBoardNode, 2, 0x60, 0x0A01, "YH");
  EXPECT_EQ(w.windowTitle(), "Плата ЯХ-25 [YH], адрес: [1.1.2.1]");
  EXPECT_TRUE(child<QAction>(w, "mniEthernet")->isVisible());
  EXPECT_TRUE(child<QAction>(w, "Flash1")->isVisible());
  ASSERT_TRUE(sim.secondsUntil(w, [&] { w.Timer1Timer(); }, [&] { return child(w, "lbTime")->isVisible(); }));
  EXPECT_EQ(child(w, "lbTemp")->text(), "    27.0");  // 108 quarters of a degree
  // With no statistics dialog open, one state request a second.
  EXPECT_EQ(ports(w, 3), (std::vector<std::uint16_t>{kYhStatePort, kYhStatePort, kYhStatePort}));

  // The clock set: three 8-byte blocks to 0x2211; the next state shows it.
  app::Tfrm_SetDateTime::setRunner([](app::Tfrm_SetDateTime& d) {
    d.DateTimePicker1->setDate(QDate(2031, 7, 4));
    d.spin_Hours->setValue(13);
    d.spin_Mins->setValue(14);
    d.spin_Secs->setValue(15);
    return 1;
  });
  w.N3Click();
  EXPECT_EQ(sim.count(kYhClockPort, 8), 3u);
  EXPECT_EQ(app::Tfrm_SetDateTime::instance().windowTitle(), "Установка времени и даты в плате ЯХ-25");
  ASSERT_TRUE(sim.secondsUntil(w, [&] { w.Timer1Timer(); }, [&] { return child(w, "lbDate")->text() == "04.07.2031"; }, 5));
  EXPECT_TRUE(child(w, "lbTime")->text().startsWith("13:1"));

  // One dialog open: the state and its block by turns; all four: one round of five.
  w.statClick(YhStat::Ram);
  YhStatDialog& ram = w.statDialog(YhStat::Ram);
  EXPECT_EQ(ram.windowTitle(), w.windowTitle());
  EXPECT_FALSE(child(ram, "lb_KmemTotal")->isVisible());
  const auto one = ports(w, 4);
  EXPECT_EQ(std::count(one.begin(), one.end(), kYhRamPort), 2);
  EXPECT_EQ(std::count(one.begin(), one.end(), kYhStatePort), 2);
  EXPECT_TRUE(child(ram, "lb_KmemTotal")->isVisible());
  EXPECT_EQ(child(ram, "lb_KmemTotal")->text(), "36400");  // one block kept back
  EXPECT_EQ(child(ram, "lb_Used_p")->text(), QString::number(child<QProgressBar>(ram, "bar_Used")->value()));
  for (YhStat s : {YhStat::Eth, YhStat::Rs485, YhStat::Ppp}) w.statClick(s);
  const auto all = ports(w, 10);
  for (std::uint16_t p : {kYhStatePort, kYhEthPort, kYhRs485Port, kYhPppPort, kYhRamPort})
    EXPECT_EQ(std::count(all.begin(), all.end(), p), 2) << std::hex << p;
  EXPECT_EQ(child(w.statDialog(YhStat::Ppp), "lb_State")->text(), "Активно");
  EXPECT_EQ(child(w.statDialog(YhStat::Rs485), "lb_State")->text(), "Ведомая станция (Slave)");
  child<QPushButton>(w.statDialog(YhStat::Ram), "Button1")->click();
  EXPECT_EQ(sim.count(0x2219), 3u);

  // The checksum window: three requests, the reply in eight hex digits.
  w.Flash1Click();
  EXPECT_EQ(sim.count(kYhChecksumPort), 3u);
  sim.pump(w, 50);
  ASSERT_TRUE(w.flashSum().isVisible());
  EXPECT_EQ(w.flashSum().lbSum->text(), QString::asprintf("%08X", 0x5A3CABCDu ^ 0x0A01u));
  EXPECT_EQ(w.flashSum().windowTitle(), w.windowTitle());

  // Silence past TIME2 hides the values of the window and the dialogs.
  app::settings().time2 = 2;
  for (int i = 0; i < 4; ++i) w.Timer1Timer();  // no replies handed to the window
  EXPECT_FALSE(child(w, "lbTime")->isVisible());
  EXPECT_FALSE(child(w.statDialog(YhStat::Ppp), "lb_State")->isVisible());
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(w)), "");
  w.close();
  EXPECT_FALSE(ram.isVisible());
}

TEST(YhWindowMenu, EthernetItemByHardwareSoftwareAndLevel) {
  struct Case {
    std::uint16_t hw, sw, level;
    bool ethernet, yh25;
  } cases[] = {
      {0x60, 0x0A01, app::kAccessAdmin, true, true},
      {0x60, 0x0901, app::kAccessAdmin, false, true},  // 1.9
      {0x60, 0x0002, app::kAccessAdmin, true, true},   // 2.0
      {0x60, 0x0A01, app::kAccessOperator, false, true},
      {0x61, 0x0A01, app::kAccessAdmin, false, false},
  };
  std::vector<QString> refusals;
  app::SetAccessRefusalPresenter([&](const QString& t) { refusals.push_back(t); });
  devices::setDeviceSender([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {});
  for (const Case& c : cases) {
    app::SetCurrentUser("u", c.level);
    Tfrm_YH_25 w;
    simtest::WindowSim::open(w, kYhBoardNode, 2, c.hw, c.sw, "YH");
    EXPECT_EQ(w.findChild<QAction*>("mniEthernet")->isVisible(), c.ethernet) << c.hw << " " << c.sw;
    EXPECT_EQ(w.findChild<QAction*>("Flash1")->isVisible(), c.yh25);
    EXPECT_EQ(w.findChild<QAction*>("PPPRS2321")->isVisible(), c.yh25);
    EXPECT_TRUE(w.windowTitle().startsWith(c.yh25 ? "Плата ЯХ-25" : "Плата ЯХ-32"));
    w.close();
  }
  EXPECT_EQ(refusals.size(), 1u);  // the operator's one opening
  devices::setDeviceSender({});
  app::SetAccessRefusalPresenter({});
}

TEST_F(YhWindowSim, UnitAsksOnlyItsExpandedGroupsAndCountsMissedTicks) {
  TWY007_wndStat w;
  simtest::WindowSim::open(w, kWyUnitNode, 1, 0x50, 0x100, "WY");
  app::settings().time2 = 3;
  auto tick = [&] { w.tmr1Timer(); };
  for (int i = 0; i < 5; ++i) sim.second(w, tick);
  EXPECT_TRUE(sim.sent.empty());  // all collapsed: nothing sent
  EXPECT_EQ(w.windowTitle(), "ЩЮ-007. Нет ответа 2");
  w.toggleGroup(1);  // RAM
  EXPECT_EQ(w.findChild<QGroupBox*>("gbMem")->title(), " [ - ] Оперативная память ");
  EXPECT_TRUE(w.expanded(1));
  // Filled within two rounds of the rotation (RS-485, PPP, RAM).
  ASSERT_TRUE(sim.secondsUntil(w, tick, [&] { return w.findChild<QLabel*>("lblMemAll")->isVisible(); }, 6));
  EXPECT_EQ(w.windowTitle(), "ЩЮ-007. Статистика");
  EXPECT_EQ(w.findChild<QLabel*>("lblMemAll")->text(), "25600");  // 64 × (401 − 1)
  EXPECT_TRUE(w.findChild<QLabel*>("lblMemUseP")->text().endsWith(" %"));
  for (const auto& s : sim.sent) EXPECT_EQ(s.port, 0x2118);
  w.toggleGroup(0);
  w.toggleGroup(2);
  ASSERT_TRUE(sim.secondsUntil(w, tick, [&] {
    return w.findChild<QLabel*>("lbRsStations")->isVisible() && w.findChild<QLabel*>("lbPppState")->isVisible();
  }, 6));
  EXPECT_EQ(w.findChild<QLabel*>("lbRsState")->text(), "Ведущая станция (Master)");
  EXPECT_EQ(w.findChild<QLabel*>("lbRsStations")->text(), "3");
  EXPECT_EQ(w.findChild<QLabel*>("lbPppState")->text(), "Активно");
  w.findChild<QPushButton*>("btnPppReset")->click();
  EXPECT_EQ(sim.count(0x2117), 3u);
  w.toggleGroup(1);
  EXPECT_EQ(w.findChild<QGroupBox*>("gbMem")->title(), " [ + ] Оперативная память ");
  EXPECT_FALSE(w.findChild<QLabel*>("lblMemAll")->isVisible());
  w.close();
}

// A group opens and closes by a left press on its "[ + ]" mark or on its caption's text, by a double click
// anywhere on it, and not by a press in its body or with the right button.
TEST_F(YhWindowSim, UnitGroupsFoldByTheirMarkOrTheirCaption) {
  TWY007_wndStat w;
  simtest::WindowSim::open(w, kWyUnitNode, 1, 0x50, 0x100, "WY");
  auto* mem = w.findChild<QGroupBox*>("gbMem");
  auto press = [&](QPoint at, Qt::MouseButton button = Qt::LeftButton, QEvent::Type type = QEvent::MouseButtonPress) {
    QMouseEvent e(type, QPointF(at), mem->mapToGlobal(QPointF(at)), button, button, Qt::NoModifier);
    QApplication::sendEvent(mem, &e);
    testsupport::settleLayouts();
  };
  const struct {
    QPoint at;
    Qt::MouseButton button;
    QEvent::Type type;
    bool toggles;
    const char* what;
  } cases[] = {
      {{20, 6}, Qt::LeftButton, QEvent::MouseButtonPress, true, "the mark"},
      {{90, 6}, Qt::LeftButton, QEvent::MouseButtonPress, true, "the caption's text"},
      {{90, 6}, Qt::RightButton, QEvent::MouseButtonPress, false, "the caption, right button"},
      {{90, 60}, Qt::LeftButton, QEvent::MouseButtonPress, false, "the open group's body"},
      {{90, 60}, Qt::LeftButton, QEvent::MouseButtonDblClick, true, "a double click in the body"},
  };
  for (const auto& c : cases) {
    if (!w.expanded(1)) w.toggleGroup(1);  // open, so that a body exists below the caption
    press(c.at, c.button, c.type);
    EXPECT_EQ(w.expanded(1), !c.toggles) << c.what;
    EXPECT_EQ(mem->title(), w.expanded(1) ? " [ - ] Оперативная память " : " [ + ] Оперативная память ") << c.what;
  }
  w.close();
}

// Opened from the tree for another unit: nothing of the first unit's figures is shown for it, and its polls
// and resets go to it alone (the first unit's late answers are not taken).
TEST_F(YhWindowSim, UnitOpenedForAnotherShowsNothingOfTheFirst) {
  TWY007_wndStat w;
  simtest::WindowSim::open(w, kWyUnitNode, 1, 0x50, 0x100, "WY");
  auto tick = [&] { w.tmr1Timer(); };
  w.toggleGroup(1);
  ASSERT_TRUE(sim.secondsUntil(w, tick, [&] { return w.findChild<QLabel*>("lblMemAll")->isVisible(); }, 6));
  w.tmr1Timer();  // one more request of the first unit, answered after the change
  const Ip4 other{1, 1, 2, 9};
  const std::size_t from = sim.sent.size();
  simtest::WindowSim::open(w, other, 1, 0x50, 0x100, "WZ");
  EXPECT_FALSE(w.findChild<QLabel*>("lblMemAll")->isVisible());
  EXPECT_FALSE(w.findChild<QProgressBar*>("pbMemUse")->isVisible());
  EXPECT_EQ(w.windowTitle(), "ЩЮ-007. Статистика");
  for (int i = 0; i < 4; ++i) sim.second(w, tick);
  w.findChild<QPushButton*>("btnPppReset")->click();
  ASSERT_GT(sim.sent.size(), from);
  for (std::size_t i = from; i < sim.sent.size(); ++i) EXPECT_EQ(sim.sent[i].node, other);
  EXPECT_FALSE(w.findChild<QLabel*>("lblMemAll")->isVisible());
  w.close();
}

}  // namespace
