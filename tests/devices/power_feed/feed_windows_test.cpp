// The feed board and power supply windows offscreen against the simulated boards: each identifies and fills;
// on a ЗГ-77 an operator takes PC control and switches the feed off (the unit's state byte goes to alarm)
// and on again; PC control asks for the operator's level.
#include <gtest/gtest.h>

#include "app/main/device_window_opener.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

#include <cstring>
#include <functional>
#include <vector>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/power_feed/TZG72_FORM.h"
#include "devices/power_feed/Tfrm_ZG77.h"
#include "devices/power_feed/Tfrm_ZG78_graph.h"
#include "devices/power_feed/Tfrm_ZG78_main.h"
#include "devices/power_feed/Tfrm_ZG78_tune.h"
#include "devices/power_feed/power_feed_windows.h"
#include "devices/power_supply/Tfrm_OY55.h"
#include "devices/power_supply/Tfrm_UW36.h"
#include "devices/power_supply/supply_dialogs.h"
#include "support/sim_fixture.h"

using simtest::Ip4;
using simtest::SimProgram;

namespace {

const char* kFeedIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 zg72
  PORT 65 zg77
  PORT 66 zg78
  PORT 67 oy55
  PORT 68 uw36
  PORT 69 zg77m
DEVICE zg72 ID 0x4 HARD 0x1 SOFT 0x100
  PORT 1 host
DEVICE zg77 ID 0x15 HARD 0x1 SOFT 0x100
  PORT 1 host
DEVICE zg78 ID 0x1E HARD 0x7 SOFT 0x100
  PORT 1 host
DEVICE oy55 ID 0x17 HARD 0x1 SOFT 0x100
  PORT 1 host
DEVICE uw36 ID 0x14 HARD 0x1 SOFT 0x100
  PORT 1 host
DEVICE zg77m ID 0x15 HARD 0x1 SOFT 0x100
  PORT 1 host
)";
const Ip4 kZg72{1, 1, 2, 2}, kZg77{1, 1, 2, 3}, kZg78{1, 1, 2, 4}, kOy55{1, 1, 2, 5}, kUw36{1, 1, 2, 6},
    kZg77Master{1, 1, 2, 7};

class FeedWindowsSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.start(kFeedIni, [](net::sim::SimConfig& c) {
      const Ip4 addrs[] = {kZg72, kZg77, kZg78, kOy55, kUw36, kZg77Master};
      for (std::size_t i = 0; i < 6; ++i) c.devices[i + 1].nodeAddr = addrs[i];
    }));
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({d.begin(), d.end()});
      sentTo.push_back(node);
      program.send(node, port, d);
    });
    app::SetCurrentUser("operator", app::kAccessOperator);
    app::SetAccessRefusalPresenter([this](const QString& t) { refusals.push_back(t); });
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { messages.push_back(t); },
                            [this](const QString&, const QString& t) {
                              questions.push_back(t);
                              return true;
                            }});
  }
  void TearDown() override {
    devices::setDialogSink({});
    devices::setDeviceSender({});
    app::SetAccessRefusalPresenter({});
  }
  void open(app::TNetDevice& w, const Ip4& a, std::uint16_t type) {
    common::DeviceRecord r;
    r.node_id = 3;
    r.type_code = type;
    r.net_address = a;
    std::memcpy(r.name.data(), "PW", 2);
    w.openForDevice(r);
  }
  // One second of the simulator, its replies handed to the window, then the window's poll tick.
  void second(app::TNetDevice& w, const std::function<void()>& tick) {
    for (int i = 0; i < 100; ++i) {
      program.tick();
      auto replies = std::move(program.received);
      program.received.clear();
      for (auto& r : replies) {
        if (r.dstPort != 5121) continue;
        w.LastPacketLength = std::uint32_t(r.payload.size());
        w.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
    tick();
  }
  bool secondsUntil(app::TNetDevice& w, const std::function<void()>& tick, const std::function<bool()>& done,
                    int limit = 20) {
    for (int i = 0; i < limit && !done(); ++i) second(w, tick);
    return done();
  }
  template <class T = QLabel>
  T* child(QWidget& w, const char* name) {
    return w.findChild<T*>(name);
  }
  // The ЗГ-78 window once it holds the board's table, with its calibration dialog opened from it.
  devices::feed::Tfrm_ZG78_tune* openZg78Calibration(devices::feed::Tfrm_ZG78_main& w) {
    devices::feed::InstallPowerDialogHooks();
    open(w, kZg78, 30);
    if (!secondsUntil(w, [&] { w.tmrSendRequestTimer(); }, [&] { return w.poll().tableReceived; })) return nullptr;
    w.mnCalibrClick();
    return w.findChild<devices::feed::Tfrm_ZG78_tune*>();
  }
  // The board's state byte as the program's status poll (0x2002) reads it.
  std::uint8_t stateByte(const Ip4& a) {
    const auto r = program.request(a, 0x2002);
    return r && !r->empty() ? (*r)[0] : 0xFF;
  }

  SimProgram program;
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<common::Addr4> sentTo;  // the device of each of `sent`
  std::vector<QString> refusals, questions, messages;
};

// The commands sent with operation `op` and `size` bytes (0: any size).
std::size_t countSent(const std::vector<std::vector<std::uint8_t>>& sent, std::uint8_t op, std::size_t size) {
  return std::size_t(std::count_if(sent.begin(), sent.end(), [&](const auto& b) {
    return (size == 0 || b.size() == size) && b.size() >= 2 && b[0] == 0 && b[1] == op;
  }));
}

TEST_F(FeedWindowsSim, Zg77FeedOffAndOnUnderPcControl) {
  devices::feed::Tfrm_ZG77 w;
  open(w, kZg77, 21);
  auto tick = [&] { w.Timer1Timer(); };
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return w.windowTitle().startsWith("Плата ЗГ-77 [PW]"); }));
  EXPECT_EQ(w.windowTitle(), "Плата ЗГ-77 [PW], адрес: [1.1.2.3]");
  EXPECT_EQ(child(w, "I_NAGR")->text(), "200.0");
  EXPECT_EQ(child(w, "ZG_IS_ON")->text(), "ЗГ ВКЛЮЧЕНО");
  // Slot 2 (the host's port 65 less 63) is no slot of a pair: the board stands alone, in the norm the tree shows.
  EXPECT_EQ(child(w, "CUR_MODE")->text(), "Автономный, слот 2");
  EXPECT_EQ(child(w, "CUR_MODE")->property("colorName").toString(), "green");
  EXPECT_EQ(stateByte(kZg77), 0);
  auto* dist = child<QPushButton>(w, "BTN_DIST");
  auto* off = child<QPushButton>(w, "BTN_ZG_OFF");
  auto* on = child<QPushButton>(w, "BTN_ZG_ON");
  EXPECT_TRUE(dist->isEnabled());
  EXPECT_FALSE(off->isEnabled());
  // A guest is refused and nothing goes out.
  app::SetCurrentUser("guest", app::kAccessGuest);
  sent.clear();
  dist->click();
  EXPECT_EQ(refusals.size(), 1u);
  EXPECT_TRUE(sent.empty());
  app::SetCurrentUser("operator", app::kAccessOperator);
  dist->click();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), std::vector<std::uint8_t>{0, 0x10}), 3);
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return off->isEnabled(); }));
  EXPECT_TRUE(child(w, "IND_DIST")->isEnabled());
  EXPECT_EQ(stateByte(kZg77) & 0x80, 0);
  off->click();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Отключение ЗГ может привести к потере связи\nВы действительно хотите выключить ЗГ?");
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return child(w, "ZG_IS_ON")->text() == "ЗГ ВЫКЛЮЧЕНО"; }));
  EXPECT_TRUE(child(w, "SALARM")->isEnabled());
  EXPECT_TRUE(on->isEnabled());
  second(w, tick);
  EXPECT_EQ(stateByte(kZg77) & 0x80, 0x80);
  on->click();
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return child(w, "ZG_IS_ON")->text() == "ЗГ ВКЛЮЧЕНО"; }));
  EXPECT_FALSE(child(w, "SALARM")->isEnabled());
  second(w, tick);
  EXPECT_EQ(stateByte(kZg77) & 0x80, 0);
  sent.clear();
  w.close();
  EXPECT_EQ(std::count(sent.begin(), sent.end(), std::vector<std::uint8_t>{0, 0x11, 1, 0}), 3);
}

// A ЗГ-77 in a pair's slot (port 69: slot 6) reports itself as the pair's slave.
TEST_F(FeedWindowsSim, Zg77InAPairSlotIsTheSlave) {
  devices::feed::Tfrm_ZG77 w;
  open(w, kZg77Master, 21);
  auto tick = [&] { w.Timer1Timer(); };
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return !child(w, "CUR_MODE")->text().isEmpty(); }));
  EXPECT_EQ(child(w, "CUR_MODE")->text(), "Ведомый, слот 6");
  EXPECT_EQ(stateByte(kZg77Master), 0);
  w.close();
}

TEST_F(FeedWindowsSim, Zg72AndZg78IdentifyAndFill) {
  devices::feed::TZG72_FORM w72;
  open(w72, kZg72, 4);
  auto tick72 = [&] { w72.Timer1Timer(); };
  ASSERT_TRUE(secondsUntil(w72, tick72, [&] { return w72.windowTitle().startsWith("Плата ЗГ-72"); }));
  EXPECT_EQ(child(w72, "U_ZGP")->text(), "162");
  EXPECT_EQ(child(w72, "lPolarity")->text(), "Полярность прямая");
  EXPECT_EQ(child<QComboBox>(w72, "NREG_CASE")->currentText(), "3");
  w72.close();

  devices::feed::Tfrm_ZG78_main w78;
  open(w78, kZg78, 30);
  auto tick78 = [&] { w78.tmrSendRequestTimer(); };
  ASSERT_TRUE(secondsUntil(w78, tick78, [&] {
    return w78.windowTitle().startsWith("Плата ЗГ-78") && w78.poll().tableReceived && w78.poll().regulatorState == 1;
  }));
  EXPECT_EQ(child(w78, "U_ZG")->text(), "318");
  EXPECT_EQ(child(w78, "I_NAGR")->text(), "100.0");
  EXPECT_TRUE(child(w78, "WORK_MODE")->isEnabled());
  EXPECT_EQ(child<QComboBox>(w78, "ULIM_CASE")->currentText(), "600");
  w78.close();
}

TEST_F(FeedWindowsSim, PowerSuppliesIdentifyAndFill) {
  devices::supply::Tfrm_OY55 oy;
  open(oy, kOy55, 23);
  auto tickOy = [&] { oy.tmrSendRequestTimer(); };
  ASSERT_TRUE(secondsUntil(oy, tickOy, [&] { return oy.windowTitle() == "Блок ЮД-55 [PW], адрес: [1.1.2.5]"; }));
  EXPECT_EQ(oy.poll().ident.type, 23);  // the type word after the reply's 00 01
  EXPECT_TRUE(child(oy, "vU_acc")->isVisible());
  ASSERT_TRUE(oy.poll().status);
  EXPECT_EQ(child(oy, "vU_pwr")->text(), QString::asprintf("%3.0f", double(oy.poll().status->mains)));
  EXPECT_EQ(child(oy, "lblState")->text(), "Работа");
  EXPECT_FALSE(child<QPushButton>(oy, "btnCalibrate")->isVisible());
  // The status comes without a request while the poll flag is clear, and is renewed in time.
  for (int s = 0; s < 45; ++s) second(oy, tickOy);
  EXPECT_TRUE(child(oy, "vU_acc")->isVisible());
  oy.close();

  devices::supply::Tfrm_UW36 uw;
  open(uw, kUw36, 20);
  auto tickUw = [&] { uw.Timer1Timer(); };
  ASSERT_TRUE(secondsUntil(uw, tickUw, [&] { return uw.windowTitle() == "Плата УШ-36 [PW], адрес: [1.1.2.6]"; }));
  EXPECT_EQ(uw.poll().ident.type, 20);
  ASSERT_TRUE(uw.poll().status);
  EXPECT_EQ(child(uw, "U_bat")->text(), QString::asprintf("%8.1f", double(uw.poll().status->voltage)));
  EXPECT_GT(uw.poll().status->voltage, 44.0f);
  EXPECT_EQ(child(uw, "U_cassette")->text(), "ВКЛЮЧЕНО");
  EXPECT_EQ(child(uw, "Alarm")->text(), "РАБОТА");
  EXPECT_FALSE(child(uw, "Label6")->isVisible());
  uw.close();
}

}  // namespace

namespace {

// The ЗГ-78 calibration through its dialogs: the zero point (warm-up, settle, five samples), the load
// current, both wires and the set points, to the end; a cancelled point resets the dialog without the end
// step, closing the dialog sends it three times.
TEST_F(FeedWindowsSim, Zg78CalibrationThroughItsDialogs) {
  devices::feed::Tfrm_ZG78_main w;
  auto* tune = openZg78Calibration(w);
  ASSERT_TRUE(tune && tune->isVisible());
  EXPECT_EQ(tune->windowTitle(), "Калибровка платы ЗГ-78");
  auto& wait = tune->waiting();
  auto tick = [&] {
    w.tmrSendRequestTimer();
    tune->Timer1Timer();
    tune->Timer2Timer();
    wait.Timer1Timer();
  };
  auto* memo = child<QPlainTextEdit>(*tune, "Memo1");
  auto* zero = child<QPushButton>(*tune, "bt_I_nag_zero");
  auto* load = child<QPushButton>(*tune, "bt_I_nag");
  EXPECT_FALSE(load->isEnabled());

  // Cancel in the waiting dialog: the calibration dialog resets, no end step goes out.
  zero->click();
  ASSERT_TRUE(wait.isVisible());
  sent.clear();
  child<QPushButton>(wait, "Button1")->click();
  EXPECT_FALSE(wait.isVisible());
  EXPECT_EQ(tune->calibration().S, 0u);
  EXPECT_EQ(countSent(sent, 0x50, 4), 0u);

  zero->click();
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return !wait.isVisible(); }, 60));
  EXPECT_EQ(tune->calibration().S, 4u);
  EXPECT_FALSE(zero->isEnabled());
  ASSERT_TRUE(load->isEnabled());
  EXPECT_TRUE(memo->toPlainText().startsWith("Коррекция '0' тока нагрузки ...\nКод АЦП "));
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return memo->toPlainText().contains("завершена."); }));

  // A refused reading sends nothing and keeps the step.
  child<QLineEdit>(*tune, "ed_I_nag")->setText("abc");
  sent.clear();
  load->click();
  EXPECT_EQ(messages.back(), "Введено неверное значение тока нагрузки");
  EXPECT_TRUE(sent.empty());
  const int current = (tune->calibration().loadRange().first + tune->calibration().loadRange().second) / 2;
  child<QLineEdit>(*tune, "ed_I_nag")->setText(QString::number(current));
  load->click();
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return !wait.isVisible(); }, 20));
  ASSERT_TRUE(child<QPushButton>(*tune, "bt_U_zgp")->isEnabled());
  // A reading with text after the number is refused, not cut; one with a decimal comma is read whole.
  child<QLineEdit>(*tune, "ed_U_zgp")->setText("250 В");
  sent.clear();
  child<QPushButton>(*tune, "bt_U_zgp")->click();
  EXPECT_EQ(messages.back(), "Введено неверное значение напряжения ЗГ+");
  EXPECT_TRUE(sent.empty());
  child<QLineEdit>(*tune, "ed_U_zgp")->setText("250,5");
  child<QPushButton>(*tune, "bt_U_zgp")->click();
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return !wait.isVisible(); }, 20));
  ASSERT_TRUE(child<QPushButton>(*tune, "bt_U_zgm")->isEnabled());
  child<QLineEdit>(*tune, "ed_U_zgm")->setText("250");
  sent.clear();
  child<QPushButton>(*tune, "bt_U_zgm")->click();
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return !wait.isVisible(); }, 20));
  EXPECT_TRUE(memo->toPlainText().endsWith("Калибровка успешно завершена.")) << memo->toPlainText().toStdString();
  EXPECT_TRUE(memo->toPlainText().contains("Запись уставок завершена."));
  EXPECT_GE(countSent(sent, 0x41, 10), 3u);
  EXPECT_EQ(countSent(sent, 0x40, 34), 3u);
  EXPECT_TRUE(zero->isEnabled());
  EXPECT_TRUE(messages.size() == 2u);  // only the two refused readings

  sent.clear();
  w.close();
  EXPECT_FALSE(tune->isVisible());
  EXPECT_EQ(std::count(sent.begin(), sent.end(), std::vector<std::uint8_t>{0, 0x50, 0x0C, 0}), 3);
}

// A board that stops answering during a point: the waiting dialog gives up after its five ticks with the
// no-link box, the steps stop and the calibration dialog is back at its start.
TEST_F(FeedWindowsSim, Zg78CalibrationPointWithoutAnswerFails) {
  devices::feed::Tfrm_ZG78_main w;
  auto* tune = openZg78Calibration(w);
  ASSERT_TRUE(tune);
  auto& wait = tune->waiting();
  child<QPushButton>(*tune, "bt_I_nag_zero")->click();
  ASSERT_TRUE(wait.isVisible());
  // The replies are no longer handed to the window: the board never reports the calibration state.
  for (int i = 0; i < 10 && wait.isVisible(); ++i) {
    tune->Timer1Timer();
    wait.Timer1Timer();
  }
  EXPECT_FALSE(wait.isVisible());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Отсутствует связь с платой ЗГ");
  EXPECT_EQ(tune->calibration().S, 0u);
  EXPECT_TRUE(child<QPushButton>(*tune, "bt_I_nag_zero")->isEnabled());
  EXPECT_FALSE(child<QTimer>(*tune, "Timer2")->isActive());
  w.close();
}

// The ЗГ-78 regulator dialog: the chart draws while the board answers, the regulator record appears in the
// edits, a write goes out three times and the edits come back with what the board then reports; an inverted
// bound is refused.
TEST_F(FeedWindowsSim, Zg78RegulatorDialogDrawsAndWrites) {
  devices::feed::InstallPowerDialogHooks();
  devices::feed::Tfrm_ZG78_main w;
  open(w, kZg78, 30);
  ASSERT_TRUE(secondsUntil(w, [&] { w.tmrSendRequestTimer(); }, [&] { return w.poll().link.statusHeld; }));
  w.mnGraphClick();
  auto* g = w.findChild<devices::feed::Tfrm_ZG78_graph*>();
  ASSERT_TRUE(g && g->isVisible());
  EXPECT_EQ(g->windowTitle(), "Настройка регуляторов платы ЗГ-78");
  EXPECT_EQ(child<QLineEdit>(*g, "edU_sum_hi")->text(), "650.0 ");
  auto* kp = child<QLineEdit>(*g, "ed_Kp_I_nag");
  EXPECT_FALSE(kp->isVisible());
  auto tick = [&] {
    w.tmrSendRequestTimer();
    for (int i = 0; i < 3; ++i) g->Timer1Timer();
    g->Timer2Timer();
  };
  sent.clear();
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return kp->isVisible(); }));
  EXPECT_GE(countSent(sent, 0x70, 2), 3u);
  ASSERT_TRUE(w.poll().status);
  EXPECT_EQ(child(*g, "U_sum")->text(), QString::asprintf("%6.1f", double(w.poll().status->record.feed)));
  // The feed voltage's polyline is drawn in lime.
  const QImage& img = g->image();
  bool lime = false;
  for (int y = 0; y < img.height() && !lime; ++y)
    for (int x = 0; x < img.width() && !lime; ++x) lime = img.pixel(x, y) == qRgb(0, 255, 0);
  EXPECT_TRUE(lime);

  // No number, text after it, a word or a number past the float: nothing sent.
  for (const char* bad : {"2,5x", "", "nan", "inf", "1e400"}) {
    kp->setText(bad);
    sent.clear();
    QMetaObject::invokeMethod(kp, "returnPressed");
    EXPECT_EQ(countSent(sent, 0x72, 26), 0u) << bad;
  }
  kp->setText(" 2,5 ");  // the decimal comma an operator types, read whole (it went out as 2)
  sent.clear();
  QMetaObject::invokeMethod(kp, "returnPressed");
  ASSERT_EQ(countSent(sent, 0x72, 26), 3u);
  EXPECT_EQ(devices::feed::loadF32Be(&sent[0][2]), 2.5f);
  EXPECT_EQ(w.poll().regulatorState, 0u);
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return w.poll().regulatorState == 2 && kp->isVisible(); }));
  EXPECT_EQ(kp->text(), "2.500   ");

  auto* lo = child<QLineEdit>(*g, "edU_sum_lo");
  lo->setText("650");
  QMetaObject::invokeMethod(lo, "returnPressed");
  EXPECT_EQ(messages.back(), "Неверное значение нижней границы U ЗГ");
  EXPECT_EQ(lo->text(), "0.0   ");
  w.close();
  EXPECT_FALSE(g->isVisible());
}

// The ЮД-55 calibration: the four corrections acknowledged by the unit send the set points once; the chart
// draws from its second sample and keeps the restart counter hidden.
TEST_F(FeedWindowsSim, Oy55CalibrationAndChart) {
  devices::feed::InstallPowerDialogHooks();
  devices::supply::Tfrm_OY55 w;
  open(w, kOy55, 23);
  ASSERT_TRUE(secondsUntil(w, [&] { w.tmrSendRequestTimer(); }, [&] { return w.poll().link.statusHeld; }));
  EXPECT_TRUE(child<QPushButton>(w, "btnCalibrate")->isEnabled());
  w.btnCalibrateClick();
  auto* t = w.findChild<devices::supply::Tfrm_OY55_TUNE*>();
  ASSERT_TRUE(t && t->isVisible());
  auto tick = [&] {
    w.tmrSendRequestTimer();
    t->Timer1Timer();
  };
  auto* memo = child<QPlainTextEdit>(*t, "Memo1");
  auto correct = [&](const char* edit, const char* text, const char* button, const char* done) {
    if (edit) child<QLineEdit>(*t, edit)->setText(text);
    child<QPushButton>(*t, button)->click();
    return secondsUntil(w, tick, [&] { return memo->toPlainText().contains(done); });
  };
  child<QLineEdit>(*t, "ed_U_acc")->setText("61");
  sent.clear();
  child<QPushButton>(*t, "bt_U_acc")->click();
  EXPECT_EQ(messages.back(), "Напряжение должно быть в диапазоне 45..60В");
  EXPECT_TRUE(sent.empty());
  // Text after the number, a word or a number past the float is no reading: its message, nothing sent.
  for (const char* bad : {"52,4x", "", "nan", "inf", "1e400"}) {
    child<QLineEdit>(*t, "ed_U_acc")->setText(bad);
    sent.clear();
    child<QPushButton>(*t, "bt_U_acc")->click();
    EXPECT_EQ(messages.back(), "Введено неверное значение напряжения") << bad;
    EXPECT_TRUE(sent.empty()) << bad;
  }
  ASSERT_TRUE(correct("ed_U_acc", " 52,4 ", "bt_U_acc", "Коррекция напряжения батареи завершена."));
  ASSERT_TRUE(correct("ed_U_pwr", "220", "bt_U_pwr", "Коррекция напряжения ~220В завершена"));
  EXPECT_FALSE(child<QPushButton>(*t, "bt_I_nag_hi")->isVisible());
  ASSERT_TRUE(correct(nullptr, "", "bt_I_nag_zero", "Коррекция '0' тока нагрузки завершена."));
  ASSERT_TRUE(child<QPushButton>(*t, "bt_I_nag_hi")->isVisible());
  ASSERT_TRUE(correct("ed_I_nag", "0.5", "bt_I_nag_hi", "Коррекция тока нагрузки завершена."));
  ASSERT_TRUE(correct(nullptr, "", "bt_I_nag_acc_zero", "Коррекция '0' тока заряда (разряда) завершена."));
  sent.clear();
  ASSERT_TRUE(correct("ed_I_nag_acc", "0.2", "bt_I_nag_acc_hi", "Запись уставок по напряжению и току завершена."));
  EXPECT_EQ(countSent(sent, 0x41, 22), 3u);
  EXPECT_FALSE(child<QPushButton>(*t, "bt_I_nag_acc_hi")->isVisible());

  w.Button2Click();
  auto* g = w.findChild<devices::supply::Tfrm_OY55_graph*>();
  ASSERT_TRUE(g && g->isVisible());
  EXPECT_FALSE(child(*g, "Label2")->isVisible());
  g->Timer1Timer();
  EXPECT_EQ(g->chart().count, 1u);
  g->Timer1Timer();
  const QImage& img = g->image();
  bool lime = false;
  for (int y = 0; y < img.height() && !lime; ++y) lime = img.pixel(0, y) == qRgb(0, 255, 0);
  EXPECT_TRUE(lime);
  w.close();
  EXPECT_FALSE(t->isVisible());
  EXPECT_FALSE(g->isVisible());
}

// The УШ-36 calibration: the zero point opens the current row once acknowledged; the voltage correction sends
// the set points at once.
TEST_F(FeedWindowsSim, Uw36CalibrationDialog) {
  devices::feed::InstallPowerDialogHooks();
  devices::supply::Tfrm_UW36 w;
  open(w, kUw36, 20);
  ASSERT_TRUE(secondsUntil(w, [&] { w.Timer1Timer(); }, [&] { return w.poll().link.statusHeld; }));
  w.bt_UW36_TUNEClick();
  auto* t = w.findChild<devices::supply::Tfrm_UW36_TUNE*>();
  ASSERT_TRUE(t && t->isVisible());
  EXPECT_EQ(t->windowTitle(), "Калибровка платы УШ-36");
  auto tick = [&] {
    w.Timer1Timer();
    t->Timer1Timer();
  };
  auto* memo = child<QPlainTextEdit>(*t, "Memo1");
  EXPECT_FALSE(child<QPushButton>(*t, "Button3")->isVisible());
  child<QPushButton>(*t, "Button2")->click();
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return child<QPushButton>(*t, "Button3")->isVisible(); }));
  EXPECT_FALSE(child<QPushButton>(*t, "Button2")->isEnabled());
  child<QLineEdit>(*t, "Edit1")->setText("50");
  sent.clear();
  child<QPushButton>(*t, "Button1")->click();
  EXPECT_EQ(countSent(sent, 0x40, 18), 3u);
  EXPECT_EQ(countSent(sent, 0x41, 0), 3u);
  EXPECT_EQ(memo->toPlainText(), "Коррекция напряжения батареи ...\nЗапись уставок по напряжению ...");
  ASSERT_TRUE(secondsUntil(w, tick, [&] { return memo->toPlainText().contains("Запись уставок по напряжению завершена."); }));
  w.close();
  EXPECT_FALSE(t->isVisible());
}


// After the unit's status is lost (the window's poll goes on, no reply comes), a correction is refused with its
// box and sends nothing: it would carry a table of zeros (and for the УШ-36 six set points of 0).
TEST_F(FeedWindowsSim, CorrectionsRefusedWhileNoStatusIsHeld) {
  devices::feed::InstallPowerDialogHooks();
  const QString refused = QString::fromUtf8(devices::feed::kNoStatusCorrectionText);
  auto loseStatus = [](const std::function<void()>& tick, const std::function<bool()>& held) {
    for (int i = 0; i < 100 && held(); ++i) tick();  // no simulator ticks: nothing answers
    return !held();
  };
  auto clicked = [&](QWidget& dlg, const char* edit, const char* text, const char* button) {
    if (edit) child<QLineEdit>(dlg, edit)->setText(text);
    sent.clear();
    messages.clear();
    child<QPushButton>(dlg, button)->click();
    EXPECT_EQ(messages, std::vector<QString>{refused}) << button;
    EXPECT_EQ(countSent(sent, 0x40, 0) + countSent(sent, 0x41, 0) + countSent(sent, 0x50, 0), 0u) << button;
  };
  {
    devices::supply::Tfrm_OY55 w;
    open(w, kOy55, 23);
    ASSERT_TRUE(secondsUntil(w, [&] { w.tmrSendRequestTimer(); }, [&] { return w.poll().link.statusHeld; }));
    w.btnCalibrateClick();
    auto* t = w.findChild<devices::supply::Tfrm_OY55_TUNE*>();
    ASSERT_TRUE(t);
    ASSERT_TRUE(loseStatus([&] { w.tmrSendRequestTimer(); }, [&] { return w.poll().link.statusHeld; }));
    clicked(*t, "ed_U_acc", "52.5", "bt_U_acc");
    clicked(*t, nullptr, "", "bt_I_nag_zero");
    w.close();
  }
  {
    devices::supply::Tfrm_UW36 w;
    open(w, kUw36, 20);
    ASSERT_TRUE(secondsUntil(w, [&] { w.Timer1Timer(); }, [&] { return w.poll().link.statusHeld; }));
    w.bt_UW36_TUNEClick();
    auto* t = w.findChild<devices::supply::Tfrm_UW36_TUNE*>();
    ASSERT_TRUE(t);
    ASSERT_TRUE(loseStatus([&] { w.Timer1Timer(); }, [&] { return w.poll().link.statusHeld; }));
    clicked(*t, "Edit1", "50", "Button1");
    clicked(*t, nullptr, "", "Button2");
    w.close();
  }
  {
    devices::feed::Tfrm_ZG78_main w;
    auto* tune = openZg78Calibration(w);
    ASSERT_TRUE(tune);
    ASSERT_TRUE(loseStatus([&] { w.tmrSendRequestTimer(); }, [&] { return w.poll().tableReceived; }));
    clicked(*tune, nullptr, "", "bt_I_nag_zero");
    EXPECT_FALSE(tune->waiting().isVisible());
    w.close();
  }
}

// A window with its calibration dialog open (the ЗГ-78's with a point under way) opened from the tree for another
// device: the dialogs close first, the ЗГ-78's end of calibration goes to the board calibrated, the cut is said,
// and no calibration command reaches the other device.
enum class FeedCalibrated { Zg78, Oy55, Uw36 };
// A ЗГ-78 calibration point under way when the profile's session closes: the cut is said with the board's
// caption, the dialog closes with its window, and nothing more of the point is sent.
TEST_F(FeedWindowsSim, Zg78CalibrationCutByTheProfilesCloseIsSaid) {
  devices::feed::InstallPowerDialogHooks();
  devices::feed::Tfrm_ZG78_main zg78;
  auto* t = openZg78Calibration(zg78);
  ASSERT_TRUE(t && t->isVisible());
  child<QPushButton>(*t, "bt_I_nag_zero")->click();
  ASSERT_TRUE(t->waiting().isVisible());
  messages.clear();
  app::familyWindows().leaveProfile();
  EXPECT_FALSE(t->isVisible());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QString("Калибровка платы ЗГ-78 [PW], адрес: [%1.%2.%3.%4] прервана: профиль закрыт.")
                             .arg(kZg78[0])
                             .arg(kZg78[1])
                             .arg(kZg78[2])
                             .arg(kZg78[3]));
  sent.clear();
  zg78.tmrSendRequestTimer();
  t->waiting().Timer1Timer();
  EXPECT_TRUE(sent.empty());
}

struct FeedRetargetCase {
  const char* name;
  FeedCalibrated which;
  const char* what;
};
class FeedRetarget : public FeedWindowsSim, public ::testing::WithParamInterface<FeedRetargetCase> {
 protected:
  // The calibration dialog of the window of the case, opened and under way on its device.
  struct Calibrating {
    app::TNetDevice* w = nullptr;
    QDialog* tune = nullptr;
    std::function<void()> tick;
    Ip4 first{};
  };
  void startCalibration(Calibrating& c) {
    auto& zg78 = *zg78p;
    auto& oy55 = *oy55p;
    auto& uw36 = *uw36p;
    switch (GetParam().which) {
      case FeedCalibrated::Zg78: {
        auto* t = openZg78Calibration(zg78);
        ASSERT_TRUE(t && t->isVisible());
        child<QPushButton>(*t, "bt_I_nag_zero")->click();
        ASSERT_TRUE(t->waiting().isVisible());
        c.w = &zg78, c.tune = t, c.first = kZg78;
        c.tick = [&zg78, t] {
          zg78.tmrSendRequestTimer();
          if (!t->isVisible()) return;  // a closed dialog's timers are stopped
          t->Timer1Timer();
          t->Timer2Timer();
          t->waiting().Timer1Timer();
        };
        break;
      }
      case FeedCalibrated::Oy55:
        open(oy55, kOy55, 23);
        ASSERT_TRUE(secondsUntil(oy55, [&] { oy55.tmrSendRequestTimer(); }, [&] { return oy55.poll().link.statusHeld; }));
        oy55.btnCalibrateClick();
        c.w = &oy55, c.tune = oy55.findChild<devices::supply::Tfrm_OY55_TUNE*>(), c.first = kOy55;
        c.tick = [&oy55] { oy55.tmrSendRequestTimer(); };
        break;
      case FeedCalibrated::Uw36:
        open(uw36, kUw36, 20);
        ASSERT_TRUE(secondsUntil(uw36, [&] { uw36.Timer1Timer(); }, [&] { return uw36.poll().link.statusHeld; }));
        uw36.bt_UW36_TUNEClick();
        c.w = &uw36, c.tune = uw36.findChild<devices::supply::Tfrm_UW36_TUNE*>(), c.first = kUw36;
        c.tick = [&uw36] { uw36.Timer1Timer(); };
        break;
    }
    ASSERT_TRUE(c.tune && c.tune->isVisible());
  }
  QString cutText(const Ip4& a, const char* why) const {
    return QString("Калибровка %1 [PW], адрес: [%2.%3.%4.%5] прервана: %6.")
        .arg(GetParam().what)
        .arg(a[0])
        .arg(a[1])
        .arg(a[2])
        .arg(a[3])
        .arg(QString::fromUtf8(why));
  }
  void SetUp() override {
    FeedWindowsSim::SetUp();
    devices::feed::InstallPowerDialogHooks();
    zg78p = std::make_unique<devices::feed::Tfrm_ZG78_main>();
    oy55p = std::make_unique<devices::supply::Tfrm_OY55>();
    uw36p = std::make_unique<devices::supply::Tfrm_UW36>();
  }
  void TearDown() override {
    uw36p.reset();
    oy55p.reset();
    zg78p.reset();
    FeedWindowsSim::TearDown();
  }
  std::unique_ptr<devices::feed::Tfrm_ZG78_main> zg78p;
  std::unique_ptr<devices::supply::Tfrm_OY55> oy55p;
  std::unique_ptr<devices::supply::Tfrm_UW36> uw36p;
};

TEST_P(FeedRetarget, CalibrationEndsOnItsDeviceBeforeAnotherIsTaken) {
  Calibrating c;
  ASSERT_NO_FATAL_FAILURE(startCalibration(c));
  app::TNetDevice* w = c.w;
  QDialog* tune = c.tune;
  std::function<void()> tick = c.tick;
  const Ip4 first = c.first;
  ASSERT_TRUE(tune && tune->isVisible());
  for (int i = 0; i < 2; ++i) second(*w, tick);
  sent.clear();
  sentTo.clear();
  messages.clear();
  open(*w, kZg72, w->TypeWord);
  EXPECT_FALSE(tune->isVisible());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], QString("Калибровка %1 [PW], адрес: [%2.%3.%4.%5] прервана: окно открыто для другого "
                                 "устройства.")
                             .arg(GetParam().what)
                             .arg(first[0])
                             .arg(first[1])
                             .arg(first[2])
                             .arg(first[3]));
  if (GetParam().which == FeedCalibrated::Zg78)
    EXPECT_EQ(std::count(sent.begin(), sent.end(), std::vector<std::uint8_t>{0, 0x50, 0x0C, 0}), 3);
  for (int i = 0; i < 5; ++i) second(*w, tick);
  for (std::size_t i = 0; i < sent.size(); ++i) {
    const auto& b = sent[i];
    const bool calibration = b.size() >= 2 && b[0] == 0 && (b[1] == 0x50 || b[1] == 0x40 || b[1] == 0x41);
    EXPECT_FALSE(calibration && sentTo[i] == kZg72) << "a calibration command reached the other device: " << int(b[1]) << " size " << b.size();
  }
}

// The profile's session closes while the calibration runs: the window's binding says the cut, once, and the
// dialog closes with its window.
TEST_P(FeedRetarget, CalibrationCutByTheProfilesCloseIsSaid) {
  Calibrating c;
  ASSERT_NO_FATAL_FAILURE(startCalibration(c));
  second(*c.w, c.tick);
  EXPECT_FALSE(c.w->binding().runningExchange().isEmpty());
  messages.clear();
  app::familyWindows().leaveProfile();
  EXPECT_FALSE(c.tune->isVisible());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], cutText(c.first, "профиль закрыт"));
}

INSTANTIATE_TEST_SUITE_P(ByWindow, FeedRetarget,
                         ::testing::Values(FeedRetargetCase{"Zg78", FeedCalibrated::Zg78, "платы ЗГ-78"},
                                           FeedRetargetCase{"Oy55", FeedCalibrated::Oy55, "блока ЮД-55"},
                                           FeedRetargetCase{"Uw36", FeedCalibrated::Uw36, "платы УШ-36"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
