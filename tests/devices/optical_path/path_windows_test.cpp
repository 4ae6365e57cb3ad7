// The optical path windows offscreen against the simulated device and its two units: the unit buttons come,
// the unit windows fill, the loop command shows, a silenced unit's button goes, and the one-editor rule.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QRadioButton>
#include <unistd.h>
#include <filesystem>
#include <QPushButton>
#include <QPointer>

#include <cstring>
#include <vector>

#include "app/main/Settings.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/optical_path/Tfrm_JU.h"
#include "devices/optical_path/Tfrm_JU_CONF.h"
#include "devices/optical_path/Tfrm_JU_MAIN.h"
#include "devices/optical_path/juf11_file.h"
#include "devices/optical_path/optical_path_windows.h"
#include "devices/common/optical_transfer.h"
#include "sim/models/model_common.h"
#include "support/sim_fixture.h"

using namespace devices::jupath;
using simtest::Ip4;
using simtest::SimProgram;

namespace {

const char* kJuPathIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 jp
  PORT 65 jp-U1
  PORT 66 jp-U2
DEVICE jp ID 0x13 HARD 0x1 SOFT 0x100
  PORT 1 host
DEVICE jp-U1 ID 0x13 HARD 0x1 SOFT 0x100
  PORT 1 host
DEVICE jp-U2 ID 0x13 HARD 0x2 SOFT 0x100
  PORT 1 host
)";
const Ip4 kJuPathAddr{1, 1, 2, 2}, kJuUnit1{1, 1, 2, 3}, kJuUnit2{1, 1, 2, 4};

class JuPathWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.start(ini.c_str(), [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = kJuPathAddr;
      c.devices[2].nodeAddr = kJuUnit1;
      c.devices[3].nodeAddr = kJuUnit2;
    }));
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({node, std::vector<std::uint8_t>(d.begin(), d.end())});
      program.send(node, port, d);
    });
    app::settings().time2 = 150;
    app::SetCurrentUser("operator", app::kAccessOperator);
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { messages.push_back(t); },
                            [this](const QString&, const QString&) { return answer; }});
    common::DeviceRecord r;
    r.type_code = 19;
    r.net_address = kJuPathAddr;
    std::memcpy(r.name.data(), "JP", 2);
    w.openFromTree(r);
    pump();
  }
  void TearDown() override {
    w.close();
    Tfrm_JU::setConfigEditorHooks({});
    Tfrm_JU_MAIN::setConfigWindows({});
    devices::setOpticalModalRunner({});
    Tfrm_JU_CONF::setFileChooser({});
    devices::setDialogSink({});
    devices::setDeviceSender({});
  }
  // The simulator's replies, as the packet routing hands them to the device window (a tick is 10 ms).
  void pump(int ticks = 25) {
    for (int i = 0; i < ticks; ++i) {
      program.tick();
      auto replies = std::move(program.received);
      program.received.clear();
      for (auto& r : replies) {
        if (r.dstPort != 5121) continue;
        w.LastPacketLength = std::uint32_t(r.payload.size());
        w.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
  }
  // One second: the list tick and four unit ticks of every open unit window.
  void second() {
    w.Timer1Timer();
    for (int q = 0; q < 4; ++q) {
      for (int k = 0; k < 2; ++k)
        if (Tfrm_JU* u = w.unitWindow(k); u && u->isVisible()) u->Timer1Timer();
      pump();
    }
  }
  template <class F>
  bool secondsUntil(F done, int limit) {
    for (int i = 0; i < limit && !done(); ++i) second();
    return done();
  }
  QString text(QWidget* on, const char* name) {
    auto* l = on ? on->findChild<QLabel*>(name) : nullptr;
    return l ? l->text() : QString("<none>");
  }

  std::string ini = kJuPathIni;
  SimProgram program;
  std::vector<std::pair<common::Addr4, std::vector<std::uint8_t>>> sent;
  std::vector<QString> messages;
  bool answer = true;
  Tfrm_JU_MAIN w;
};

TEST_F(JuPathWindows, ButtonsComeAndUnitWindowsFill) {
  EXPECT_EQ(w.windowTitle(), "Оптический тракт [JP]");
  ASSERT_TRUE(secondsUntil([&] { return w.unitButton(0)->isVisible() && w.unitButton(1)->isVisible(); }, 2));
  EXPECT_EQ(w.unitButton(0)->text(), "ЯУ-19 (2E1\\Eth) [1]          ");
  EXPECT_EQ(w.unitButton(1)->text(), "ЯУ-20 (2E1)      [2]          ");
  EXPECT_EQ(w.unitButton(0)->property("glyph").toInt(), 2);

  w.unitButton(0)->click();
  w.unitButton(1)->click();
  Tfrm_JU* u1 = w.unitWindow(0);
  Tfrm_JU* u2 = w.unitWindow(1);
  ASSERT_TRUE(u1 && u2);
  program.runSeconds(3);  // the counters grow
  ASSERT_TRUE(secondsUntil([&] { return text(u1, "ES_1E1") != "" && text(u2, "ES_1E1") != "" &&
                                        text(u1, "lbA_ES") != "" && u1->view().ethShown == false; }, 3));
  EXPECT_EQ(u1->windowTitle(), "ЯУ-19 [1] ( Оптический тракт , 2 потока E1 , Ethernet (100Base-TX) )");
  EXPECT_EQ(u2->windowTitle(), "ЯУ-20 [2] ( Оптический тракт , 2 потока E1 )");
  EXPECT_EQ(text(u1, "lbA_Status"), "Data");
  EXPECT_EQ(text(u1, "CONF_1E1_HDB"), "HDB3");
  EXPECT_EQ(text(u1, "CONF_2E1_CRC4_IN"), "Вкл");
  // The units report no alarm, and their windows light none.
  for (const char* lamp : {"ALARM_1E1_RA", "ALARM_2E1_RA", "ALARM_1E1_LOS", "ALARM_2E1_LOF"}) {
    EXPECT_FALSE(u1->findChild<QLabel*>(lamp)->isEnabled()) << lamp;
    EXPECT_FALSE(u2->findChild<QLabel*>(lamp)->isEnabled()) << lamp;
  }
  EXPECT_EQ(text(u2, "ES_3E1"), "");  // ports 3 and 4 out of service
  EXPECT_FALSE(u2->findChild<QWidget*>("Panel5")->isVisible());
  EXPECT_TRUE(u2->findChild<QWidget*>("Panel3")->isVisible());
  // Boxes only for the ports a unit is fitted with: the ЯУ-20 shows two E1 ports and no Ethernet, the ЯУ-19
  // two E1 ports and its Ethernet port; neither shows ports 3 and 4 as "Заблокирован".
  for (const char* box : {"GroupBox5", "GroupBox6", "GroupBox7"})
    EXPECT_TRUE(u2->findChild<QWidget*>(box)->isHidden()) << box;
  for (const char* box : {"GroupBox5", "GroupBox6"}) EXPECT_TRUE(u1->findChild<QWidget*>(box)->isHidden()) << box;
  for (const char* box : {"GroupBox4", "GroupBox1"}) {
    EXPECT_FALSE(u1->findChild<QWidget*>(box)->isHidden()) << box;
    EXPECT_FALSE(u2->findChild<QWidget*>(box)->isHidden()) << box;
  }
  EXPECT_FALSE(u1->findChild<QWidget*>("GroupBox7")->isHidden());

  // Loop on after the question, three requests to that unit only; shown by the next list reply.
  u1->findChild<QPushButton*>("btLoop")->click();
  std::size_t loopOn = 0;
  for (const auto& [to, d] : sent) loopOn += d == std::vector<std::uint8_t>{0x00, 0x17} && to == kJuUnit1;
  EXPECT_EQ(loopOn, 3u);
  ASSERT_TRUE(secondsUntil([&] { return text(u1, "lblLoop") == "Вкл"; }, 3));
  EXPECT_EQ(w.unitButton(0)->property("glyph").toInt(), 1);
  EXPECT_EQ(u1->findChild<QPushButton*>("btLoop")->text(), "Выключить");
  EXPECT_EQ(text(u2, "lblLoop"), "Выкл");
}

TEST_F(JuPathWindows, SilencedUnitLosesButtonAndWindow) {
  ASSERT_TRUE(secondsUntil([&] { return w.unitButton(1)->isVisible(); }, 2));
  w.unitButton(1)->click();
  ASSERT_TRUE(w.unitWindow(1));
  program.sim.withDevices([](std::vector<net::sim::SimDevice>& ds) {
    for (auto& d : ds)
      if (d.name == "jp-U2") net::sim::SimOpticalPathSilence(d, true);
  });
  ASSERT_TRUE(secondsUntil([&] { return !w.unitButton(1)->isVisible(); }, 40));
  EXPECT_EQ(w.unitWindow(1), nullptr);
  EXPECT_TRUE(w.unitButton(0)->isVisible());
  EXPECT_TRUE(w.unitSlots().slot(1).present);
}

// UNIT_SILENT in simulate.ini (here on the last device, jp-U2) keeps the second unit silent from the start:
// only the first unit's button comes, and nothing answers the second unit's address.
class JuPathSilentUnitSetting : public JuPathWindows {
 protected:
  JuPathSilentUnitSetting() { ini += "  UNIT_SILENT\n"; }
};

TEST_F(JuPathSilentUnitSetting, SecondUnitNeverListed) {
  ASSERT_TRUE(secondsUntil([&] { return w.unitButton(0)->isVisible(); }, 2));
  for (int i = 0; i < 3; ++i) second();
  EXPECT_FALSE(w.unitButton(1)->isVisible());
  EXPECT_FALSE(w.unitSlots().slot(1).present);
  program.received.clear();
  program.send(kJuUnit2, kPathPort, {0x00, 0x20});
  program.send(kJuUnit1, kPathPort, {0x00, 0x20});
  program.runSeconds(1);
  int fromFirst = 0, fromSecond = 0;
  for (const auto& r : program.received) {
    fromFirst += r.src == kJuUnit1;
    fromSecond += r.src == kJuUnit2;
  }
  EXPECT_EQ(fromFirst, 1);
  EXPECT_EQ(fromSecond, 0);
}

// The unit falls silent while the G.826 question of its window is open: the window outlives the question
// (the restart the operator agreed to still leaves), then goes.
TEST_F(JuPathWindows, UnitFallingSilentWhileItsQuestionIsOpen) {
  ASSERT_TRUE(secondsUntil([&] { return w.unitButton(1)->isVisible(); }, 2));
  w.unitButton(1)->click();
  QPointer<Tfrm_JU> unit = w.unitWindow(1);
  ASSERT_TRUE(unit);
  program.sim.withDevices([](std::vector<net::sim::SimDevice>& ds) {
    for (auto& d : ds)
      if (d.name == "jp-U2") net::sim::SimOpticalPathSilence(d, true);
  });
  bool givenUpMeanwhile = false;
  devices::setDialogSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                          [&](const QString&, const QString&) {
                            for (int i = 0; i < 40 && w.unitWindow(1); ++i) second();
                            givenUpMeanwhile = !w.unitWindow(1);
                            return true;
                          }});
  sent.clear();
  unit->findChild<QPushButton*>("btng826")->click();
  EXPECT_TRUE(givenUpMeanwhile);
  EXPECT_FALSE(w.unitButton(1)->isVisible());
  std::size_t restarts = 0;
  for (const auto& [to, d] : sent) restarts += d == std::vector<std::uint8_t>{0x00, 0x14} && to == kJuUnit2;
  EXPECT_EQ(restarts, 3u);
  ASSERT_TRUE(unit);
  EXPECT_FALSE(unit->isVisible());
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(unit);
}

TEST_F(JuPathWindows, OneEditorAtATime) {
  bool editorOpen = false;
  int raised = 0;
  std::vector<int> opened;
  Tfrm_JU::setConfigEditorHooks({[&] { return editorOpen; }, [&] { ++raised; },
                                 [&](Tfrm_JU& u) {
                                   opened.push_back(u.unitIndex());
                                   editorOpen = true;
                                 }});
  ASSERT_TRUE(secondsUntil([&] { return w.unitButton(0)->isVisible() && w.unitButton(1)->isVisible(); }, 2));
  w.unitButton(0)->click();
  w.unitButton(1)->click();
  auto* cfg1 = w.unitWindow(0)->findChild<QPushButton*>("btnCfg");
  auto* cfg2 = w.unitWindow(1)->findChild<QPushButton*>("btnCfg");
  cfg1->click();
  ASSERT_EQ(opened, std::vector<int>{0});
  cfg2->click();
  EXPECT_EQ(opened, std::vector<int>{0});
  EXPECT_EQ(raised, 1);
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_TRUE(messages[0].startsWith("Производится конфигурирование другого устройства."));
}

// The editor over the simulated unit: the transfer dialogs run through a runner that ticks their timer and
// the simulator until they close; the apply question answers `apply`.
class JuPathEditor : public JuPathWindows {
 protected:
  void SetUp() override {
    JuPathWindows::SetUp();
    BindOpticalPathEditor(&editor);
    devices::setOpticalModalRunner([this](QDialog& d) {
      if (d.objectName() == "Tfrm_JU_APPLY_FORM") return apply ? int(QDialog::Accepted) : int(QDialog::Rejected);
      auto* t = dynamic_cast<PathTransferDialog*>(&d);
      d.setResult(QDialog::Rejected);
      d.show();
      for (int i = 0; i < 1000 && d.isVisible(); ++i) {
        t->Timer1Timer();
        if (!silentUnit) pump(10);  // 100 ms
      }
      ++transfers;
      return d.result();
    });
    ASSERT_TRUE(secondsUntil([&] { return w.unitButton(0)->isVisible() && w.unitButton(1)->isVisible(); }, 2));
    w.unitButton(0)->click();
  }
  void TearDown() override {
    editor.close();
    JuPathWindows::TearDown();
  }
  const std::array<std::uint8_t, 7> simConfig(const char* unit) {
    std::array<std::uint8_t, 7> c{};
    program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) {
      for (auto& d : ds)
        if (d.name == unit) c = *net::sim::SimOpticalPathUnitConfig(d);
    });
    return c;
  }
  template <class T>
  T* child(const char* name) { return editor.findChild<T*>(name); }

  Tfrm_JU_CONF editor;
  bool apply = true, silentUnit = false;
  int transfers = 0;
};

TEST_F(JuPathEditor, WriteApplyReadBackAndFiles) {
  w.unitWindow(0)->findChild<QPushButton*>("btnCfg")->click();
  ASSERT_TRUE(editor.isVisible());
  EXPECT_EQ(transfers, 1);
  // The simulated ЯУ-19: ports 1 and 2 in service with CRC-4 both ways and HDB3; Ethernet fitted, port 3 not.
  EXPECT_TRUE(child<QCheckBox>("chk_E1_1")->isChecked());
  EXPECT_TRUE(child<QCheckBox>("E1_2_CRC4_OUT")->isChecked());
  EXPECT_TRUE(child<QCheckBox>("chk_Eth")->isEnabled());
  EXPECT_FALSE(child<QCheckBox>("chk_E1_3")->isEnabled());

  // Edit: Ethernet on with the filter, port 2 unstructured, AMI on port 1 (all pages follow).
  child<QCheckBox>("chk_Eth")->click();
  child<QCheckBox>("chk_Eth_Filt")->click();
  child<QCheckBox>("E1_2_G704")->click();
  EXPECT_FALSE(child<QCheckBox>("E1_2_CRC4_IN")->isEnabled());
  child<QRadioButton>("E1_1_AMI")->click();
  EXPECT_TRUE(child<QRadioButton>("E1_4_AMI")->isChecked());
  const OpticalPathConfig edited = editor.form().build();
  EXPECT_EQ(edited, (OpticalPathConfig{0x13, 0x02, 0x11, 0x00, 0, 0}));

  editor.N6Click();  // write, then apply
  EXPECT_EQ(simConfig("jp-U1"), encodeConfig(edited));
  ASSERT_TRUE(secondsUntil([&] { return w.unitSlots().slot(0).info.inService() == 0x13; }, 3));
  editor.N3Click();
  EXPECT_FALSE(child<QCheckBox>("chk_E1_1")->isChecked());
  editor.btGetEConfClick();
  EXPECT_EQ(editor.form().build(), edited);

  // Save as "cfg": cfg.juf; opening it after a reset shows the same record.
  const auto dir = std::filesystem::temp_directory_path() / ("jupath_editor_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const QString base = QString::fromStdString((dir / "cfg").string());
  Tfrm_JU_CONF::setFileChooser([&](bool, const QString&) { return base; });
  editor.N8Click();
  EXPECT_TRUE(std::filesystem::exists(dir / "cfg.juf"));
  editor.N3Click();
  editor.N7Click();
  EXPECT_EQ(editor.form().build(), edited);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), base + ".juf");
  // A wrong signature is refused and the controls stay.
  {
    auto bytes = encodeJuf11({});
    bytes[0] ^= 1;
    FILE* f = std::fopen((dir / "bad.juf").c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  Tfrm_JU_CONF::setFileChooser([&](bool, const QString&) { return QString::fromStdString((dir / "bad.juf").string()); });
  editor.N7Click();
  EXPECT_EQ(editor.form().build(), edited);
  std::filesystem::remove_all(dir);
}

TEST_F(JuPathEditor, UnansweredReadEndsWithTheBox) {
  silentUnit = true;  // nothing is pumped: the unit never answers
  w.unitWindow(0)->findChild<QPushButton*>("btnCfg")->click();
  std::size_t reads = 0;
  for (const auto& [to, d] : sent) reads += d == std::vector<std::uint8_t>{0x00, 0x20};
  EXPECT_EQ(reads, 61u);
  EXPECT_EQ(editor.readDialog()->result(), kPathModalAbort);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), " Устройство не отвечает ! ");
  // A read reply from the other unit does not end a read.
  silentUnit = false;
  const std::uint8_t other[] = {0x00, 0x20, 0x1F, 0, 0, 0, 0, 0, 0};
  editor.readDialog()->setDeviceAddress(kJuUnit1);
  editor.readDialog()->show();
  editor.readDialog()->HandlePacket(other, kJuUnit2.data());
  editor.readDialog()->Timer1Timer();
  EXPECT_TRUE(editor.readDialog()->transfer().running());
  editor.readDialog()->reject();
  EXPECT_FALSE(editor.readDialog()->transfer().running());
}

}  // namespace
