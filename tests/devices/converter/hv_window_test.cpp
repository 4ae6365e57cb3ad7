// The HV-04 window offscreen against the simulated converter: "Считать" fills the fields, an edited write is
// confirmed with its box and read back as written; a failing field shows its text and sends nothing; a reply
// from another address or a short settings reply changes nothing.
#include <gtest/gtest.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cstring>
#include <vector>

#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/converter/Tfrm_HV_Main.h"
#include "support/sim_fixture.h"
#include "support/window_checks.h"

using simtest::Ip4;
using simtest::SimProgram;

namespace {

const char* kHvIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 hv
DEVICE hv ID 0x1C HARD 0x1 SOFT 0x100
  PORT 1 host
)";
const Ip4 kHvNode{1, 1, 2, 2};  // the board routes 1.1.2.2 to its first neighbour port

struct HvBox {
  QMessageBox::Icon icon;
  QString caption, text;
};

class HvWindowSim : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.start(kHvIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kHvNode; }));
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({d.begin(), d.end()});
      program.send(node, port, d);
    });
    devices::setDialogSink({[this](QMessageBox::Icon i, const QString& c, const QString& t) { boxes.push_back({i, c, t}); },
                            [](const QString&, const QString&) { return true; }});
    common::DeviceRecord r;
    r.node_id = 3;
    r.type_code = 28;
    r.net_address = kHvNode;
    std::memcpy(r.name.data(), "HV", 2);
    w.openForDevice(r);
  }
  void TearDown() override {
    devices::setDialogSink({});
    devices::setDeviceSender({});
  }
  // Runs the simulator, handing its replies to the window, until `done` or the limit.
  template <class Done>
  bool runUntil(Done done, int limit = 2000) {
    for (int i = 0; i < limit && !done(); ++i) {
      program.tick();
      auto replies = std::move(program.received);
      program.received.clear();
      for (auto& r : replies) {
        if (r.dstPort != 5121) continue;
        w.LastPacketLength = std::uint32_t(r.payload.size());
        w.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
    return done();
  }
  template <class T = QLineEdit>
  T* child(const char* name) {
    return w.findChild<T*>(name);
  }

  SimProgram program;
  devices::hv::Tfrm_HV_Main w;
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<HvBox> boxes;
};

TEST_F(HvWindowSim, ReadFillsThenEditedWriteIsConfirmedAndReadBack) {
  EXPECT_EQ(w.windowTitle(), "HV-04 [HV], адрес: [1.1.2.2]");
  EXPECT_TRUE(sent.empty());  // the window sends nothing by itself
  EXPECT_FALSE(child<QPushButton>("btn1")->isEnabled());  // nothing read yet
  child<QPushButton>("btn2")->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::vector<std::uint8_t>{1, 2}));
  ASSERT_TRUE(runUntil([&] { return !child("edt1")->text().isEmpty(); }));
  EXPECT_EQ(child<QComboBox>("cbb1")->currentText(), "9600");
  EXPECT_TRUE(child<QRadioButton>("rg1_3")->isChecked());
  EXPECT_TRUE(child<QRadioButton>("rg2_0")->isChecked());
  EXPECT_FALSE(child<QCheckBox>("chk4")->isChecked());
  EXPECT_EQ(child("edt1")->text(), " 192.168.77.1");
  EXPECT_EQ(child("edt2")->text(), " 5000");
  EXPECT_EQ(child("edt3")->text(), " 02:00:00:00:28:02");
  EXPECT_EQ(child("edt7")->text(), " 4001");
  EXPECT_EQ(child("edt8")->text(), "Преобразователь HV-04");
  EXPECT_TRUE(boxes.empty());
  // Filled, it reads as an operator sees it: nothing cut, no English left by Qt.
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(w)) +
                testsupport::joinLines(testsupport::englishStandardTexts(w)),
            "");

  child<QComboBox>("cbb1")->setCurrentText("115200");
  child<QRadioButton>("rg1_2")->setChecked(true);
  child<QRadioButton>("rg2_2")->setChecked(true);
  child<QCheckBox>("chk4")->setChecked(true);
  child<QCheckBox>("CheckBox1")->setChecked(true);
  child("edt1")->setText("10.20.30.40");
  child("edt2")->setText("6000");
  child("edt4")->setText("192.168.77.29");
  child("edt8")->setText("Щит связи №2");
  sent.clear();
  child<QPushButton>("btn1")->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].size(), 92u);
  ASSERT_TRUE(runUntil([&] { return !boxes.empty(); }));
  EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
  EXPECT_EQ(boxes[0].caption, "Informacion");
  EXPECT_EQ(boxes[0].text, "Данные настройки успешно записаны !");

  // Spoil the fields, then read: the converter gives back what was written.
  child<QComboBox>("cbb1")->setCurrentText("");
  child("edt1")->clear();
  child("edt8")->clear();
  child<QCheckBox>("chk4")->setChecked(false);
  child<QPushButton>("btn2")->click();
  ASSERT_TRUE(runUntil([&] { return !child("edt1")->text().isEmpty(); }));
  EXPECT_EQ(child<QComboBox>("cbb1")->currentText(), "115200");
  EXPECT_TRUE(child<QRadioButton>("rg1_2")->isChecked());
  EXPECT_TRUE(child<QRadioButton>("rg2_2")->isChecked());
  EXPECT_TRUE(child<QCheckBox>("chk4")->isChecked());
  EXPECT_TRUE(child<QCheckBox>("CheckBox1")->isChecked());
  EXPECT_EQ(child("edt1")->text(), " 10.20.30.40");
  EXPECT_EQ(child("edt2")->text(), " 6000");
  EXPECT_EQ(child("edt4")->text(), " 192.168.77.29");
  EXPECT_EQ(child("edt8")->text(), "Щит связи №2");
}

// Opened from the tree for another converter, the window shows none of the first one's fields, names the
// device it is open for, and "Записать" waits for that converter's own read: the first one's settings block
// (MAC and IP included) never goes to it. Opened again for the first one, it is read afresh too.
TEST_F(HvWindowSim, AnotherConverterStartsEmptyAndIsWrittenOnlyOnceRead) {
  child<QPushButton>("btn2")->click();
  ASSERT_TRUE(runUntil([&] { return !child("edt1")->text().isEmpty(); }));
  EXPECT_TRUE(child<QPushButton>("btn1")->isEnabled());
  common::DeviceRecord b;
  b.node_id = 4;
  b.type_code = 28;
  b.net_address = {1, 1, 2, 9};
  std::memcpy(b.name.data(), "HV2", 3);
  w.openForDevice(b);
  EXPECT_EQ(w.windowTitle(), "HV-04 [HV2], адрес: [1.1.2.9]");
  for (const char* e : {"edt1", "edt2", "edt3", "edt4", "edt5", "edt6", "edt7", "edt8"})
    EXPECT_TRUE(child(e)->text().isEmpty()) << e;
  EXPECT_TRUE(child<QComboBox>("cbb1")->currentText().isEmpty());
  EXPECT_EQ(child<QRadioButton>("rg1_3")->group()->checkedId(), -1);
  EXPECT_EQ(child<QRadioButton>("rg2_0")->group()->checkedId(), -1);
  EXPECT_FALSE(child<QPushButton>("btn1")->isEnabled());
  sent.clear();
  w.btn1Click();
  EXPECT_TRUE(sent.empty());
  // The second converter does not answer: its fields stay empty and "Записать" stays off.
  child<QPushButton>("btn2")->click();
  runUntil([] { return false; }, 50);
  EXPECT_TRUE(child("edt3")->text().isEmpty());
  EXPECT_FALSE(child<QPushButton>("btn1")->isEnabled());
}

TEST_F(HvWindowSim, FailingFieldShowsItsTextAndSendsNothing) {
  child<QPushButton>("btn2")->click();
  ASSERT_TRUE(runUntil([&] { return !child("edt1")->text().isEmpty(); }));
  child("edt5")->setText("255.255.256.0");  // an octet above 255 is refused, not cut
  sent.clear();
  child<QPushButton>("btn1")->click();
  EXPECT_TRUE(sent.empty());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].icon, QMessageBox::Critical);
  EXPECT_EQ(boxes[0].text, "Неправильно задана маска подсети !");
}

TEST_F(HvWindowSim, ForeignShortAndZeroRepliesAreIgnored) {
  std::vector<std::uint8_t> settings(87, 0);
  settings[0] = 1;
  settings[1] = 2;
  settings[36] = 'X';
  const std::uint8_t other[4] = {1, 1, 2, 9};
  auto hand = [&](const std::vector<std::uint8_t>& p, const std::uint8_t* src) {
    w.LastPacketLength = std::uint32_t(p.size());
    w.HandlePacket(p.data(), devices::hv::kHvPort, src);
  };
  hand(settings, other);
  hand(std::vector<std::uint8_t>(settings.begin(), settings.end() - 1), kHvNode.data());
  auto zero = settings;
  zero[0] = 0;
  hand(zero, kHvNode.data());
  EXPECT_TRUE(child("edt8")->text().isEmpty());
  hand(settings, kHvNode.data());
  EXPECT_EQ(child("edt8")->text(), "X");
  // A two-byte confirmation is still boxed.
  hand({1, 1}, kHvNode.data());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Данные настройки успешно записаны !");
}

}  // namespace
