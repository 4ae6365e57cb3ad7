// The configuration editors offscreen against the simulated terminals: "Конфигурация..." opens the editor of
// the unit's mode, which reads the configuration; a synthetic drop on sg_mapper2 moves a stream, the write
// with apply and a read give it back, and a ".juf" save and open restore it after a template wiped it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableWidget>

#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/optical_ring/Tfrm_JU21.h"
#include "devices/optical_ring/Tfrm_JU21_CONF.h"
#include "devices/optical_ring/ring_codec.h"
#include "sim/models/model_common.h"
#include "ring_sim_setup.h"
#include "support/sim_fixture.h"

using namespace devices::ring;
using simtest::Ip4;
using simtest::SimProgram;

namespace {

const Ip4 kEditorLineAddr = ringtest::kLineTerminal, kEditorRingAddr = ringtest::kRingTerminal;

class RingConfigEditors : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ringtest::startRingTerminals(program));
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      program.send(node, port, d);
    });
    app::SetCurrentUser("operator", app::kAccessOperator);
    devices::setDialogSink({[this](QMessageBox::Icon, const QString& c, const QString&) { messages.push_back(c); },
                            [](const QString&, const QString&) { return true; }});
    devices::setOpticalModalRunner([this](QDialog& d) {
      if (d.objectName() == "Tfrm_JU21_APPLY_FORM") return int(QDialog::Accepted);
      if (d.objectName() == "Tfrm_JU21_E1CONF") {
        if (e1Action) e1Action(d);
        return int(QDialog::Rejected);
      }
      auto* t = dynamic_cast<RingTransferDialog*>(&d);
      if (!t) return int(QDialog::Rejected);
      d.setResult(QDialog::Rejected);
      d.show();
      for (int i = 0; i < 1000 && d.isVisible(); ++i) {
        t->Timer1Timer();
        pump(10);  // 100 ms
      }
      return d.result();
    });
    ProvideRingConfigEditors();
    dir = std::filesystem::temp_directory_path() / ("ring_editor_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName().startsWith("Tfrm_JU21_CONF")) top->close();
    w.close();
    RingConfigEditor::setFileChooser({});
    devices::setOpticalModalRunner({});
    devices::setDialogSink({});
    devices::setDeviceSender({});
    std::filesystem::remove_all(dir);
  }
  void pump(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      program.tick();
      for (auto& r : std::exchange(program.received, {})) {
        if (r.dstPort != 5121) continue;
        w.LastPacketLength = std::uint32_t(r.payload.size());
        w.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
  }
  RingConfigEditor* openEditor(const Ip4& a, const char* name) {
    common::DeviceRecord r;
    r.node_id = 7;
    r.type_code = 25;
    r.net_address = a;
    std::memcpy(r.name.data(), "JU", 2);
    w.openFromTree(r);
    for (int i = 0; i < 40 && !w.ringState().identified; ++i) {
      w.Timer1Timer();
      pump(25);
    }
    if (!w.ringState().identified) return nullptr;
    w.findChild<QPushButton*>("btnCfg")->click();
    for (QWidget* top : QApplication::topLevelWidgets())
      if (top->objectName() == name && top->isVisible()) return static_cast<RingConfigEditor*>(top);
    return nullptr;
  }
  static int mark(RingConfigEditor* e, const char* grid, int row, int col) {
    return e->findChild<QTableWidget*>(grid)->item(row, col)->data(Qt::UserRole).toInt();
  }

  SimProgram program;
  std::vector<QString> messages;
  std::filesystem::path dir;
  std::function<void(QDialog&)> e1Action;
  Tfrm_JU21 w;
};

}  // namespace

TEST_F(RingConfigEditors, LineEditorDropWriteReadAndFile) {
  RingConfigEditor* e = openEditor(kEditorLineAddr, "Tfrm_JU21_CONF");
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
  EXPECT_EQ(mark(e, "sg_mapper1", 0, 2), 0x42);
  EXPECT_TRUE(e->findChild<QCheckBox*>("chk_E1_3")->isChecked());
  EXPECT_EQ(e->findChild<QLabel*>("lb_cnt_ch_Eht1")->text(), "23");
  EXPECT_EQ(e->findChild<QLabel*>("lbEthernetSpeed1")->text(), "48576");

  // Stream 3 dragged from sg_E1 and dropped on channel 41 of optical port 2 (row 4, column 4).
  auto* target = e->findChild<QTableWidget*>("sg_mapper2");
  const QPoint at = target->visualRect(target->model()->index(4, 4)).center();
  QMimeData mime;
  mime.setData("application/x-linkoscope-ring-cell", "sg_E1 2");
  QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target->viewport(), &enter);
  QDragMoveEvent move(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target->viewport(), &move);
  EXPECT_TRUE(move.isAccepted());
  QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target->viewport(), &drop);
  EXPECT_EQ(mark(e, "sg_mapper2", 4, 4), 0x42);
  EXPECT_EQ(mark(e, "sg_mapper1", 0, 2), 0);
  EXPECT_EQ(mark(e, "sg_E1", 0, 2), 40 + 128);

  const RingConfigRecord built = e->model().BuildConfigRecord();
  e->N6Click();
  ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
  std::array<std::uint8_t, 18> simRecord{};
  program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) {
    for (auto& d : ds)
      if (d.name == "ju") simRecord = *net::sim::SimRingTerminalRecord(d);
  });
  EXPECT_EQ(decodeRingRecordWire(simRecord.data()), built);
  e->model().applyTemplate(RingTemplate::New, RingUnitFacts{});
  e->ReadConfiguration();
  EXPECT_EQ(mark(e, "sg_mapper2", 4, 4), 0x42);

  const QString path = QString::fromStdString((dir / "line").string());
  RingConfigEditor::setFileChooser([&](bool, const QString&) { return path; });
  e->N8Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages.back(), " Конфигурация успешно записана в файл ");
  EXPECT_EQ(std::filesystem::file_size(path.toStdString() + ".juf"), kRingJufSize);
  e->applyTemplate(RingTemplate::New);
  EXPECT_EQ(mark(e, "sg_mapper2", 4, 4), 0);
  e->N7Click();
  EXPECT_EQ(messages.back(), " Конфигурация успешно считана из файла ");
  EXPECT_EQ(mark(e, "sg_mapper2", 4, 4), 0x42);
  EXPECT_TRUE(e->findChild<QCheckBox*>("chk_E1_3")->isChecked());
}

// "Режим работы": a click on the mode in force, or a change answered with Cancel, leaves the marks on the mode
// the editor holds.
TEST_F(RingConfigEditors, ModeMenuMarksFollowTheMode) {
  RingConfigEditor* e = openEditor(kEditorRingAddr, "Tfrm_JU21_CONF_RING");
  ASSERT_NE(e, nullptr);
  auto* line = e->findChild<QAction*>("mni_Line");
  auto* ring = e->findChild<QAction*>("mni_Ring");
  ASSERT_TRUE(line && ring);
  ASSERT_TRUE(ring->isChecked());
  ring->trigger();
  EXPECT_TRUE(ring->isChecked());
  EXPECT_FALSE(line->isChecked());
  std::vector<QString> asked;
  devices::setDialogSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                          [&](const QString&, const QString& t) {
                            asked.push_back(t);
                            return false;  // Cancel
                          }});
  line->trigger();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(e->isVisible());
  EXPECT_TRUE(ring->isChecked());
  EXPECT_FALSE(line->isChecked());
}

TEST_F(RingConfigEditors, RingTerminalOpensTheRingEditor) {
  RingConfigEditor* e = openEditor(kEditorRingAddr, "Tfrm_JU21_CONF_RING");
  ASSERT_NE(e, nullptr);
  ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
  EXPECT_EQ(e->findChild<QSpinBox*>("sedt_priority")->value(), 5);
  EXPECT_EQ(mark(e, "sg_mapper1", 0, 5), 0xC5);
  EXPECT_EQ(mark(e, "sg_E1", 0, 5), 5 + 384);
  EXPECT_EQ(mark(e, "sg_mapper2", 4, 4), 0x20);  // channel 41: transit
  EXPECT_EQ(e->findChild<QCheckBox*>("chk_JU1"), nullptr);
  // "Настройка" of stream 6: AMI there switches its group of four to AMI in the working copy.
  ASSERT_TRUE(e->prepareMenu(e->findChild<QTableWidget*>("sg_E1"), 0, 5));
  QString e1Title;
  e1Action = [&](QDialog& d) {
    e1Title = d.windowTitle();
    d.findChild<QRadioButton*>("E1_AMI")->click();
    EXPECT_TRUE(d.findChild<QCheckBox*>("E1_RESERV")->isVisibleTo(&d));
  };
  e->mniE1confClick();
  EXPECT_EQ(e1Title, "Настройка 6 Е1");
  EXPECT_EQ(e->model().BuildConfigRecord().lineCode, 0x02);
  EXPECT_FALSE(e->prepareMenu(e->findChild<QTableWidget*>("sg_E1"), 0, 7)) << "stream 8 is not mapped";
  // The popup of a reserved channel offers "Заблокировать", which frees both halves.
  ASSERT_TRUE(e->prepareMenu(e->findChild<QTableWidget*>("sg_mapper2"), 0, 5));
  e->mniChDisableClick();
  EXPECT_EQ(mark(e, "sg_mapper1", 0, 5), 0);
  EXPECT_EQ(mark(e, "sg_mapper2", 0, 5), 0);
  EXPECT_FALSE(e->findChild<QCheckBox*>("chk_E1_6")->isChecked());
}

// The ring editor opened for another ring-mode terminal whose read fails: nothing of the first terminal's
// configuration stays in the maps, "Записать" is off and writes nothing there; a new configuration (a
// template) gives it one of its own to write.
TEST_F(RingConfigEditors, AnotherTerminalThatDoesNotAnswerGetsNothingOfTheFirst) {
  RingConfigEditor* e = openEditor(kEditorRingAddr, "Tfrm_JU21_CONF_RING");
  ASSERT_NE(e, nullptr);
  QAction* write = e->findChild<QAction*>("N6");
  ASSERT_TRUE(write);
  EXPECT_TRUE(write->isEnabled());
  ASSERT_EQ(mark(e, "sg_mapper1", 0, 5), 0xC5);
  common::DeviceRecord b;
  b.node_id = 8;
  b.type_code = 25;
  b.net_address = {1, 1, 2, 99};  // no terminal answers there
  std::memcpy(b.name.data(), "JU2", 3);
  std::vector<std::vector<std::uint8_t>> toB;
  devices::setDeviceSender([&](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
    if (node == b.net_address && port == kRingPort) toB.emplace_back(d.begin(), d.end());
    program.send(node, port, d);
  });
  messages.clear();
  e->openForDevice(b);
  EXPECT_EQ(messages, std::vector<QString>{"Ошибка"});  // "Устройство не отвечает !"
  EXPECT_TRUE(e->windowTitle().contains("[JU2], адрес: [1.1.2.99]")) << e->windowTitle().toStdString();
  EXPECT_NE(mark(e, "sg_mapper1", 0, 5), 0xC5);
  EXPECT_FALSE(write->isEnabled());
  const std::size_t reads = toB.size();
  e->N6Click();
  EXPECT_EQ(toB.size(), reads);  // no write went out
  e->applyTemplate(RingTemplate::New);
  EXPECT_TRUE(write->isEnabled());
}

// The terminal window opened from the tree for the other terminal while an editor is open on the first: both
// editors close with the first terminal's window, "Конфигурация..." opens the editor of the second's mode only,
// and its write reaches the second terminal alone.
struct RingRetargetCase {
  const char* name;
  Ip4 first;
  const char* firstEditor;
  Ip4 second;
  const char* secondEditor;
};

class RingEditorRetarget : public RingConfigEditors, public ::testing::WithParamInterface<RingRetargetCase> {
 protected:
  std::array<std::uint8_t, 18> simRecord(const Ip4& a) {
    std::array<std::uint8_t, 18> rec{};
    program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) {
      for (auto& d : ds)
        if (d.nodeAddr == a) rec = *net::sim::SimRingTerminalRecord(d);
    });
    return rec;
  }
  static int shownEditors() {
    int n = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
      n += top->objectName().startsWith("Tfrm_JU21_CONF") && top->isVisible();
    return n;
  }
};

TEST_P(RingEditorRetarget, OnlyTheSecondTerminalsEditorStaysAndItsWriteGoesThere) {
  const RingRetargetCase& c = GetParam();
  RingConfigEditor* first = openEditor(c.first, c.firstEditor);
  ASSERT_NE(first, nullptr);
  const auto firstRecord = simRecord(c.first);
  RingConfigEditor* second = openEditor(c.second, c.secondEditor);
  ASSERT_NE(second, nullptr);
  EXPECT_FALSE(first->isVisible());
  EXPECT_EQ(shownEditors(), 1);
  EXPECT_EQ(second->DeviceAddress(), c.second);
  ASSERT_TRUE(messages.empty()) << messages.front().toStdString();

  // "Записать" of the editor shown: the second terminal takes it, the first keeps its record.
  ASSERT_TRUE(second->prepareMenu(second->findChild<QTableWidget*>("sg_mapper1"), 0, 2) ||
              second->prepareMenu(second->findChild<QTableWidget*>("sg_mapper1"), 0, 5));
  second->mniChDisableClick();
  const RingConfigRecord built = second->model().BuildConfigRecord();
  second->N6Click();
  ASSERT_TRUE(messages.empty()) << messages.front().toStdString();
  EXPECT_EQ(decodeRingRecordWire(simRecord(c.second).data()), built);
  EXPECT_EQ(simRecord(c.first), firstRecord);

  // "Конфигурация..." again on the same terminal: still one editor.
  w.findChild<QPushButton*>("btnCfg")->click();
  EXPECT_EQ(shownEditors(), 1);
}

INSTANTIATE_TEST_SUITE_P(
    ByMode, RingEditorRetarget,
    ::testing::Values(
        RingRetargetCase{"RingThenLine", kEditorRingAddr, "Tfrm_JU21_CONF_RING", kEditorLineAddr, "Tfrm_JU21_CONF"},
        RingRetargetCase{"LineThenRing", kEditorLineAddr, "Tfrm_JU21_CONF", kEditorRingAddr, "Tfrm_JU21_CONF_RING"}),
    [](const auto& info) { return std::string(info.param.name); });
