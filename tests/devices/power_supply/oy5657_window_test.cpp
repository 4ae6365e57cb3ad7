// The ЮД-56/57 window offscreen against the simulated ЮД-57: it identifies and fills, reads the calibration
// table and then offers the charge current to an administrator only; the 5 A choice asks first and a
// cancelled question sends nothing; the RAM and RS-485 dialogs fill from the rotation and reset.
#include <gtest/gtest.h>

#include <tuple>

#include <QAction>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>

#include "devices/power_feed/feed_poll.h"
#include "devices/power_supply/Tfrm_OY_56_57_main.h"
#include "devices/power_supply/oy5657_dialogs.h"
#include "common/ByteReader.h"
#include "devices/power_feed/feed_codec.h"
#include "support/window_sim.h"
#include "support/window_checks.h"

using namespace devices::supply;
using simtest::Ip4;

namespace {

const char* kOyIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 yd57
DEVICE yd57 ID 0x1B HARD 0x303 SOFT 0x100
  PORT 1 host
)";
const Ip4 kOyNode{1, 1, 2, 2};

class Oy5657WindowSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.start(kOyIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kOyNode; }));
    app::SetCurrentUser("admin", app::kAccessAdmin);
  }
  template <class T = QLabel>
  T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(name);
  }
  bool until(const std::function<bool()>& done, int limit = 20) {
    return sim.secondsUntil(w, [&] { w.tmrSendRequestTimer(); }, done, limit);
  }
  std::size_t sentOp(std::uint8_t op, std::size_t size = 0) const {
    return std::size_t(std::count_if(sim.sent.begin(), sim.sent.end(), [&](const auto& s) {
      return s.port == kOy5657Port && s.data.size() >= 2 && s.data[1] == op && (size == 0 || s.data.size() == size);
    }));
  }

  simtest::WindowSim sim;
  Tfrm_OY_56_57_main w;
};

TEST_F(Oy5657WindowSim, FillsAndSetsTheChargeCurrent) {
  simtest::WindowSim::open(w, kOyNode, 27, 0x301, 0x100, "YD57");
  EXPECT_EQ(w.windowTitle(), "Установление связи с блоком ЮД-56/57...");
  EXPECT_FALSE(child<QAction>(w, "mnCalibr")->isVisible());
  EXPECT_FALSE(child<QAction>(w, "mnGraph")->isVisible());
  ASSERT_TRUE(until([&] { return w.windowTitle() == "Блок ЮД-57 [YD57], адрес: [1.1.2.2]"; }));
  ASSERT_TRUE(until([&] { return child(w, "lb_U_bat")->isVisible() && w.poll().tableHeld; }));
  EXPECT_EQ(w.poll().model(), 3);
  ASSERT_TRUE(w.poll().record);
  EXPECT_EQ(child(w, "lb_U_220v")->text(), QString::asprintf("%6.0f", double(w.poll().record->mains)));
  EXPECT_EQ(child(w, "lblState")->text(), "Работа");
  EXPECT_FALSE(child(w, "lb_T")->isVisible());  // the technological group stays hidden
  EXPECT_FALSE(child(w, "Label17")->isVisible());  // the unit is calibrated
  w.tmrSendRequestTimer();
  EXPECT_TRUE(child<QAction>(w, "mn_I_acc")->isEnabled());
  EXPECT_EQ(w.poll().regulatorState, 1u);
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(w)), "");

  // An operator is refused the charge current.
  app::SetCurrentUser("op", app::kAccessOperator);
  w.mn_I_accClick();
  EXPECT_EQ(sim.refusals.size(), 1u);
  Tfrm_OY_56_57_current_set& d = w.currentDialog();
  EXPECT_FALSE(d.isVisible());
  app::SetCurrentUser("admin", app::kAccessAdmin);
  w.mn_I_accClick();
  ASSERT_TRUE(d.isVisible());
  EXPECT_EQ(d.windowTitle(), "Установка тока заряда аккумулятора");
  EXPECT_TRUE(d.RadioButton1->isChecked());  // the unit charges with 1.5 A
  d.RadioButton2->setChecked(true);
  sim.answer = false;
  d.Button1->click();
  EXPECT_EQ(sim.questions.size(), 1u);
  EXPECT_EQ(sentOp(0x40), 0u);
  EXPECT_TRUE(d.isVisible());
  sim.answer = true;
  d.Button1->click();
  EXPECT_EQ(sentOp(0x40, 34), 3u);
  EXPECT_FALSE(d.isVisible());
  sim.pump(w, 50);
  const auto table = sim.program.request(kOyNode, kOy5657Port, {0x00, 0x60});
  ASSERT_TRUE(table && table->size() == 32u);
  EXPECT_EQ((*table)[30] & 0x80, 0x80);  // the unit now charges with 5 A
  // Back to 1.5 A without a question.
  w.mn_I_accClick();
  EXPECT_TRUE(d.RadioButton2->isChecked());
  d.RadioButton1->setChecked(true);
  d.Button1->click();
  EXPECT_EQ(sim.questions.size(), 2u);
  EXPECT_EQ(sentOp(0x40, 34), 6u);
  EXPECT_EQ(w.poll().table[28] & 0x80, 0);
  w.close();
}

TEST_F(Oy5657WindowSim, StatisticsDialogsFillFromTheRotationAndReset) {
  simtest::WindowSim::open(w, kOyNode, 27, 0x301, 0x100, "YD57");
  ASSERT_TRUE(until([&] { return child(w, "lb_U_bat")->isVisible(); }));
  // With no dialog open no statistics are asked.
  EXPECT_EQ(sentOp(0x80) + sentOp(0x82) + sentOp(0x84), 0u);
  w.N3Click();
  Oy5657StatDialog& ram = w.statDialog(Oy5657Stat::Ram);
  ASSERT_TRUE(ram.isVisible());
  EXPECT_FALSE(child(ram, "lb_KmemTotal")->isVisible());
  ASSERT_TRUE(until([&] {
    ram.Timer1Timer();
    return child(ram, "lb_KmemTotal")->isVisible();
  }));
  EXPECT_EQ(child(ram, "lb_KmemTotal")->text(), "8192");  // 32 bytes × 256 blocks, every block counted
  EXPECT_EQ(ram.windowTitle(), w.windowTitle());
  const int used = child(ram, "lb_Used_p")->text().toInt();
  EXPECT_EQ(child<QProgressBar>(ram, "bar_Used")->value(), used);
  // Only the RAM dialog open: asked on every second tick.
  const std::size_t before = sentOp(0x84);
  for (int i = 0; i < 6; ++i) sim.second(w, [&] { w.tmrSendRequestTimer(); });
  EXPECT_EQ(sentOp(0x84) - before, 3u);

  w.RS4851Click();
  Oy5657StatDialog& rs = w.statDialog(Oy5657Stat::Rs485);
  ASSERT_TRUE(until([&] {
    rs.Timer1Timer();
    return child(rs, "lb_Stations")->isVisible();
  }));
  EXPECT_EQ(child(rs, "lb_State")->text(), "Ведомая станция (Slave)");
  EXPECT_EQ(child(rs, "lb_Stations")->text(), "3");
  child<QPushButton>(rs, "Button1")->click();
  EXPECT_EQ(sentOp(0x83, 2), 3u);
  // Closing the window closes its dialogs and stops the rotation.
  w.close();
  EXPECT_FALSE(rs.isVisible());
  EXPECT_FALSE(ram.isVisible());
}

// The regulator dialog (its menu item hidden by the window, opened here by its handler): nothing drawn or asked
// without a status; with one, the chart draws and a fast status goes out each tick; the edits show the unit's
// record, an unreadable value is restored, a valid one is written three times and read back.
TEST_F(Oy5657WindowSim, RegulatorDialogDrawsAndWritesTheRecord) {
  simtest::WindowSim::open(w, kOyNode, 27, 0x301, 0x100, "YD57");
  w.mnGraphClick();
  Tfrm_OY_56_57_graph& g = w.graphDialog();
  ASSERT_TRUE(g.isVisible());
  g.Timer1Timer();
  EXPECT_EQ(sentOp(0x70), 0u);
  EXPECT_EQ(g.chart().history[0][449], 0.0f);
  EXPECT_EQ(g.windowTitle(), "Настройка регуляторов блока ЮД-56/57");  // the model is not known yet
  g.close();
  ASSERT_TRUE(until([&] { return child(w, "lb_U_bat")->isVisible() && w.poll().regulatorState == 1; }));
  w.mnGraphClick();
  EXPECT_EQ(g.windowTitle(), "Настройка регуляторов блока ЮД-57");
  ASSERT_TRUE(until([&] {
    g.Timer1Timer();
    return g.edits[0]->isVisible();
  }));
  EXPECT_GT(sentOp(0x70, 2), 0u);
  EXPECT_EQ(g.edits[0]->text(), "2.500   ");
  EXPECT_EQ(g.edits[5]->text(), "0.300   ");
  // The newest samples are drawn at the right edge (the older zeros fall below the image).
  int lit = 0;
  for (int x = 440; x < g.image().width(); ++x)
    for (int y = 0; y < g.image().height(); ++y) lit += g.image().pixel(x, y) != qRgb(0, 0, 0);
  EXPECT_GT(lit, 0);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // No number, text after it, a word or a number past the float: the record's value again, nothing sent.
  for (const char* bad : {"x", "3,25x", "", "nan", "inf", "1e400"}) {
    g.edits[1]->setText(bad);
    QCoreApplication::sendEvent(g.edits[1], &enter);
    EXPECT_EQ(g.edits[1]->text(), "0.800   ") << bad;
    EXPECT_EQ(sentOp(0x72), 0u) << bad;
  }
  g.edits[1]->setText(" 3,25 ");  // the decimal comma an operator types, read whole (it went out as 3)
  QCoreApplication::sendEvent(g.edits[1], &enter);
  EXPECT_EQ(sentOp(0x72, 26), 3u);
  g.Timer1Timer();
  EXPECT_FALSE(g.edits[1]->isVisible());
  ASSERT_TRUE(until([&] {
    g.Timer1Timer();
    return g.edits[1]->isVisible();
  }));
  EXPECT_EQ(g.edits[1]->text(), "3.250   ");  // as the unit reports it now
  w.close();
  EXPECT_FALSE(g.isVisible());
}

// The calibration dialog (its menu item hidden by the window, opened here by its handler): the ЮД-55's steps
// over the unit's big-endian table, currents taken from 1.5 to 2.5 A, and the 30-byte set points once all four
// channels are acknowledged.
TEST_F(Oy5657WindowSim, CalibrationWritesTheTableAndTheSetPoints) {
  simtest::WindowSim::open(w, kOyNode, 27, 0x301, 0x100, "YD57");
  ASSERT_TRUE(until([&] { return w.poll().tableHeld && w.poll().link.identHeld; }));
  w.mnCalibrClick();
  Tfrm_OY_56_57_tune& t = w.tuneDialog();
  ASSERT_TRUE(t.isVisible());
  EXPECT_EQ(t.windowTitle(), "Калибровка блока ЮД-57");
  auto* memo = child<QPlainTextEdit>(t, "Memo1");
  auto tick = [&] {
    w.tmrSendRequestTimer();
    t.Timer1Timer();
  };
  auto correct = [&](const char* edit, const char* text, const char* button, const char* done) {
    if (edit) child<QLineEdit>(t, edit)->setText(text);
    child<QPushButton>(t, button)->click();
    return sim.secondsUntil(w, tick, [&] { return memo->toPlainText().contains(done); });
  };
  t.Timer1Timer();
  EXPECT_TRUE(child(t, "vU_acc")->isVisible());
  const std::uint16_t rawBattery = w.poll().record->rawBattery;
  ASSERT_TRUE(correct("ed_U_acc", "52.5", "bt_U_acc", "Коррекция напряжения батареи завершена."));
  EXPECT_EQ(common::loadU16Be(&w.poll().table[16]), rawBattery);
  EXPECT_FLOAT_EQ(devices::feed::loadF32Be(&w.poll().table[18]), 52.5f);
  ASSERT_TRUE(correct("ed_U_pwr", "220", "bt_U_pwr", "Коррекция напряжения ~220В завершена"));
  ASSERT_TRUE(correct(nullptr, "", "bt_I_nag_zero", "Коррекция '0' тока нагрузки завершена."));
  const auto before = w.poll().table;
  child<QLineEdit>(t, "ed_I_nag")->setText("1.0");
  child<QPushButton>(t, "bt_I_nag_hi")->click();
  EXPECT_EQ(sim.messages.back(), "Ток должен быть в диапазоне 1.5..2.5А");
  EXPECT_EQ(w.poll().table, before);  // nothing changed before a reading is taken
  ASSERT_TRUE(correct("ed_I_nag", "2.5", "bt_I_nag_hi", "Коррекция тока нагрузки завершена."));
  ASSERT_TRUE(correct(nullptr, "", "bt_I_nag_acc_zero", "Коррекция '0' тока заряда (разряда) завершена."));
  sim.sent.clear();
  ASSERT_TRUE(correct("ed_I_nag_acc", "1.5", "bt_I_nag_acc_hi", "Запись уставок по напряжению и току завершена."));
  EXPECT_EQ(sentOp(0x41, 30), 3u);
  const auto sp = std::find_if(sim.sent.begin(), sim.sent.end(), [](const auto& s) { return s.data.size() == 30; });
  ASSERT_NE(sp, sim.sent.end());
  EXPECT_FLOAT_EQ(devices::feed::loadF32Be(&sp->data[4]), 5.0f);
  EXPECT_EQ(common::loadU16Be(&sp->data[8]), std::uint16_t(54.6 * double(float(rawBattery) / 52.5f)));
  t.close();
  EXPECT_EQ(w.poll().pending, 0u);
  w.close();
}

// The steps taken on unit A (its correction mask, its coefficients) stay with A: the calibration opened after the
// window turned to unit B starts afresh.
TEST_F(Oy5657WindowSim, CalibrationOpenedForAnotherUnitStartsAfresh) {
  simtest::WindowSim::open(w, kOyNode, 27, 0x301, 0x100, "YD57");
  ASSERT_TRUE(until([&] { return w.poll().tableHeld && w.poll().link.identHeld; }));
  w.mnCalibrClick();
  Tfrm_OY_56_57_tune& t = w.tuneDialog();
  const float fresh = t.tune().batteryCoefficient();
  auto* memo = child<QPlainTextEdit>(t, "Memo1");
  child<QLineEdit>(t, "ed_U_acc")->setText("52.5");
  child<QPushButton>(t, "bt_U_acc")->click();
  ASSERT_TRUE(sim.secondsUntil(w, [&] { w.tmrSendRequestTimer(); t.Timer1Timer(); },
                               [&] { return memo->toPlainText().contains("Коррекция напряжения батареи завершена."); }));
  ASSERT_NE(t.tune().batteryCoefficient(), fresh);
  t.close();
  common::DeviceRecord b;
  b.type_code = 27;
  b.hw_version = 0x301;
  b.sw_version = 0x100;
  b.net_address = {10, 99, 99, 1};
  b.setName("YD57B");
  w.openForDevice(b);
  w.mnCalibrClick();
  EXPECT_EQ(t.tune().batteryCoefficient(), fresh);
  t.close();
  w.close();
}

// Before the unit's record and table have come, a correction is refused with its box and sends nothing: it would
// carry a table of zeros.
TEST_F(Oy5657WindowSim, CorrectionsRefusedBeforeTheRecordAndTableCome) {
  simtest::WindowSim::open(w, kOyNode, 27, 0x301, 0x100, "YD57");
  ASSERT_FALSE(w.poll().tableHeld);
  w.mnCalibrClick();
  Tfrm_OY_56_57_tune& t = w.tuneDialog();
  const QString refused = QString::fromUtf8(devices::feed::kNoStatusCorrectionText);
  for (const auto& [edit, text, button] : {std::tuple{"ed_U_acc", "52.5", "bt_U_acc"},
                                           std::tuple{"", "", "bt_I_nag_zero"}}) {
    if (*edit) child<QLineEdit>(t, edit)->setText(text);
    sim.sent.clear();
    sim.messages.clear();
    child<QPushButton>(t, button)->click();
    EXPECT_EQ(sim.messages, std::vector<QString>{refused}) << button;
    EXPECT_TRUE(sim.sent.empty()) << button;
  }
  t.close();
  w.close();
}

}  // namespace
