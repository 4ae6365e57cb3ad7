// The line path kit window against the simulated КЮ board: the chain appears as buttons, an info window
// fills, the loop and G.826 commands reach the modem, an unplugged modem leaves, the new-device message;
// the sample chain's four devices and the configuration editor's read, write, files and restart.
// The window is fed the way the packet routing feeds it (sinkPut), its timers' bodies run by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <unistd.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QCheckBox>
#include <QStatusBar>
#include <QStyle>

#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "app/profile/device_table.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/line_kit/TGEZ_Form.h"
#include "devices/line_kit/TGEZ_dlgChan.h"
#include "devices/line_kit/TGEZ_dlgConfig.h"
#include "devices/line_kit/kit_exchange.h"
#include "devices/line_kit/kit_image.h"
#include "devices/line_kit/kit_test_frames.h"
#include "platform/program_folder.h"
#include "devices/line_kit/TGEZ_wndInfo.h"
#include "devices/line_kit/kit_config_form.h"
#include "sim/models/model_common.h"
#include "support/settings_file_round_trip.h"
#include "support/sim_fixture.h"

using namespace devices::kit;

namespace {

const char* kKitIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 ky
DEVICE ky ID 0x7 HARD 0x1 SOFT 0x100
  PORT 1 host
)";
const simtest::Ip4 kKitHost{1, 1, 2, 1}, kKitBoardAddr{1, 1, 2, 2};

class KitWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.start(kKitIni, [](net::sim::SimConfig& c) {
      c.devices[0].nodeAddr = c.devices[0].netAddr = kKitHost;
      c.devices[1].nodeAddr = c.devices[1].netAddr = kKitBoardAddr;
    }));
    // These cases use the chain of two single-pair modems; the sample chain has its own cases.
    if (!sampleChain) net::sim::SimLineKitSinglePairChain(board());
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({port, {d.begin(), d.end()}, node});
      program.send(node, port, d);
    });
    app::SetCurrentUser("admin", app::kAccessAdmin);
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) {
                              messages.push_back(t);
                              boxOpen();
                            },
                            [this](const QString&, const QString& t) {
                              questions.push_back(t);
                              boxOpen();
                              return answerYes;
                            }});
    auto& t = app::deviceTables();
    t.clear();
    t.allocate(2);
    t.DeviceTable[1].type_code = 2;
    t.DeviceTable[1].net_address = kKitHost;
    t.DeviceTable[2].type_code = 7;
    t.DeviceTable[2].net_address = kKitBoardAddr;
    std::memcpy(t.DeviceTable[2].name.data(), "KY", 2);
    record = t.DeviceTable[2];
    // The exchange log and settings go to a folder of this process.
    dir = std::filesystem::temp_directory_path() / ("kit_windows_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    TGEZ_Form::newDeviceSeam() = {};
    devices::setDeviceSender({});
    devices::setDialogSink({});
    app::deviceTables().clear();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  net::sim::SimDevice& board() { return *program.sim.findDevice("ky"); }
  // One simulator tick, its replies put into the window's ring as the routing hands them on.
  void tickInto(TGEZ_Form& w) {
    program.tick();
    auto replies = std::move(program.received);
    program.received.clear();
    for (auto& r : replies)
      if (r.dstPort == 5121 && r.srcPort >= 0x2700 && r.srcPort <= 0x27FE)
        w.sinkPut(r.srcPort, r.src, std::uint16_t(r.payload.size()), r.payload.data());
  }
  // One second of the window: the simulator's replies go into the window, then the answer timer's and the
  // request timer's bodies run.
  void second(TGEZ_Form& w) {
    for (int i = 0; i < 100; ++i) {
      tickInto(w);
      if (i == 40 || i == 80) w.GEZ_TimerBufGetTimer();
    }
    w.TimerReqTimer();
  }
  // A box the operator reads for `boxSeconds` seconds: the answers go into the window's ring as the routing
  // hands them on, but the answer timer waits for the box (it is the one that opened it); the request timer
  // runs on, as it does under a modal box.
  void boxOpen() {
    if (!boxWindow || inBox) return;
    inBox = true;
    for (int s = 0; s < boxSeconds; ++s) {
      for (int i = 0; i < 100; ++i) tickInto(*boxWindow);
      boxWindow->TimerReqTimer();
    }
    inBox = false;
  }
  std::vector<KitDeviceButton*> buttons(TGEZ_Form& w) {
    std::vector<KitDeviceButton*> out;
    for (auto* b : w.findChildren<KitDeviceButton*>())
      if (b->isEnabled()) out.push_back(b);
    return out;
  }
  // The window opened on the board, with the two modems of the chain found.
  bool openTwoModems(TGEZ_Form& w) {
    w.openFromTree(record);
    for (int s = 0; s < 3 && buttons(w).size() < 2; ++s) second(w);
    return buttons(w).size() == 2;
  }
  TGEZ_wndInfo* openInfo(TGEZ_Form& w, int position) {
    KitChain::Find f;
    TDevice* d = w.exchange().chain()->FindByChainAddress(std::uint8_t(position), f);
    if (!d) return nullptr;
    w.buttonOf(*d)->click();
    return w.infoWindowOf(*d);
  }

  struct Sent {
    std::uint16_t port;
    std::vector<std::uint8_t> data;
    common::Addr4 to{};
  };
  simtest::SimProgram program;
  std::vector<Sent> sent;
  std::vector<QString> messages, questions;
  bool answerYes = true;
  bool sampleChain = false;
  TGEZ_Form* boxWindow = nullptr;  // the window whose request timer runs while a box is open
  int boxSeconds = 0;
  bool inBox = false;
  common::DeviceRecord record;
  std::filesystem::path dir;
};

QString kitLabelText(QWidget* w, const char* name) {
  auto* l = w->findChild<QLabel*>(name);
  return l ? l->text() : QStringLiteral("<no %1>").arg(name);
}

}  // namespace

// The caption "Плата КЮ [name], адрес: [a.b.c.d]" reads whole in the title bar: the window is as wide as the
// caption in the window's font beside the title bar's buttons, and no narrower than its panel.
TEST_F(KitWindowFixture, CaptionReadsWholeInTheTitleBar) {
  TGEZ_Form w;
  const std::string name = common::utf8ToCp1251("IB1-KY2 шкаф 3");
  std::memcpy(record.name.data(), name.data(), name.size());
  w.openFromTree(record);
  ASSERT_TRUE(w.windowTitle().startsWith(QStringLiteral("Плата КЮ [IB1-KY2")));
  const int buttons = w.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &w);
  EXPECT_GE(w.width(), w.fontMetrics().horizontalAdvance(w.windowTitle()) + 3 * buttons) << w.width();
  EXPECT_GE(w.width(), 289);
  w.close();
}

TEST_F(KitWindowFixture, ChainShowsBothModemsAndInfoWindowFollowsCommands) {
  TGEZ_Form w;
  w.openFromTree(record);
  EXPECT_EQ(w.windowTitle(), QStringLiteral("Плата КЮ [KY], адрес: [1.1.2.2]"));
  for (int s = 0; s < 3 && buttons(w).size() < 2; ++s) second(w);
  auto bs = buttons(w);
  ASSERT_EQ(bs.size(), 2u);
  KitChain::Find f;
  TDevice* lt = w.exchange().chain()->FindByChainAddress(0, f);
  TDevice* nt = w.exchange().chain()->FindByChainAddress(1, f);
  ASSERT_TRUE(lt && nt);
  EXPECT_EQ(w.buttonOf(*lt)->text(), QStringLiteral("GEC4-E1\\Eth [LT]"));
  EXPECT_EQ(w.buttonOf(*nt)->text(), QStringLiteral("KY-86 [NT]"));
  EXPECT_EQ(w.buttonOf(*nt)->toolTip(), QStringLiteral("Однопарный модем. Порты: Е1, Ethernet (10Base-T)"));
  EXPECT_FALSE(w.buttonOf(*lt)->icon().isNull());
  EXPECT_EQ(w.buttonOf(*nt)->y(), 22);

  TGEZ_wndInfo* info = openInfo(w, 1);
  ASSERT_NE(info, nullptr);
  // The NT modem's node address is the interface board of the device table.
  EXPECT_EQ(info->windowTitle(),
            QStringLiteral("KY-86 [NT], адрес: [1.1.2.1] (Однопарный модем. Порты: Е1, Ethernet (10Base-T))"));
  EXPECT_TRUE(info->findChild<QWidget*>("gbB")->isHidden());
  EXPECT_FALSE(info->findChild<QWidget*>("gbE1")->isHidden());
  second(w);
  second(w);
  EXPECT_EQ(kitLabelText(info, "lbA_Status"), QStringLiteral("DATA "));
  EXPECT_EQ(kitLabelText(info, "lbA_Rate"), QStringLiteral("32"));
  EXPECT_EQ(kitLabelText(info, "lbA_SigQual"), QStringLiteral("- 5"));
  EXPECT_EQ(kitLabelText(info, "lbE1_Code"), QStringLiteral("HDB3"));
  EXPECT_EQ(kitLabelText(info, "lbLoop"), QStringLiteral("Выкл."));

  // Loop on: the question first; Yes sends the command until the modem answers.
  auto* loop = info->findChild<QPushButton*>("btnLoop");
  ASSERT_EQ(loop->text(), QStringLiteral("Включить"));
  loop->click();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_TRUE(questions[0].endsWith(QStringLiteral("Включить цифровой шлейф?")));
  second(w);
  second(w);
  EXPECT_TRUE(net::sim::SimLineKitLoop(board(), 1));
  EXPECT_EQ(kitLabelText(info, "lbLoop"), QStringLiteral("Вкл."));
  EXPECT_EQ(loop->text(), QStringLiteral("Выключить"));
  loop->click();
  for (int s = 0; s < 3 && net::sim::SimLineKitLoop(board(), 1); ++s) second(w);
  EXPECT_FALSE(net::sim::SimLineKitLoop(board(), 1));
  second(w);
  EXPECT_EQ(kitLabelText(info, "lbLoop"), QStringLiteral("Выкл."));

  // G.826 stop and start follow the modem's answers.
  auto* g826 = info->findChild<QPushButton*>("btng826");
  second(w);
  EXPECT_EQ(g826->text(), QStringLiteral("Стоп G.826"));
  g826->click();
  second(w);
  second(w);
  EXPECT_EQ(g826->text(), QStringLiteral("Пуск G.826"));
  EXPECT_TRUE(info->findChild<QPushButton*>("btnCfg")->isEnabled());
}

// The window opens where section GEZ_Form puts it, and its close hands the place back for the settings file.
TEST_F(KitWindowFixture, PlacementFromTheSettingsAndBackThroughTheFile) {
  const app::WindowPlacement kept = app::settings().gezForm;
  app::settings().gezForm = app::WindowPlacement{120, 140, 289, 410};
  TGEZ_Form w;
  ASSERT_TRUE(openTwoModems(w));
  EXPECT_EQ(w.pos(), QPoint(140, 120));
  EXPECT_EQ(w.height(), 410);
  w.move(160, 170);
  w.resize(w.width(), 380);
  w.close();
  EXPECT_EQ(app::settings().gezForm, (app::WindowPlacement{170, 160, w.width(), 380}));
  EXPECT_EQ(testsupport::settingsThroughTheFile(app::settings()).gezForm, app::settings().gezForm);
  app::settings().gezForm = kept;
}

TEST_F(KitWindowFixture, LoopOnAnsweredNoChangesNothing) {
  TGEZ_Form w;
  w.openFromTree(record);
  for (int s = 0; s < 3 && buttons(w).size() < 2; ++s) second(w);
  TGEZ_wndInfo* info = openInfo(w, 0);
  ASSERT_NE(info, nullptr);
  answerYes = false;
  info->findChild<QPushButton*>("btnLoop")->click();
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(info->Device()->StateFlags & kStLoopOnRequest, 0u);
  // Guests may not switch it at all: the refusal, no question.
  int refusals = 0;
  app::SetAccessRefusalPresenter([&](const QString&) { ++refusals; });
  app::SetCurrentUser("guest", app::kAccessGuest);
  answerYes = true;
  info->findChild<QPushButton*>("btnLoop")->click();
  app::SetAccessRefusalPresenter({});
  EXPECT_EQ(refusals, 1);
  EXPECT_EQ(questions.size(), 1u);
  EXPECT_EQ(info->Device()->StateFlags & kStLoopOnRequest, 0u);
}

TEST_F(KitWindowFixture, UnpluggedModemLeavesAfterSixPolls) {
  TGEZ_Form w;
  ASSERT_TRUE(openTwoModems(w));
  TGEZ_wndInfo* info = openInfo(w, 1);
  ASSERT_NE(info, nullptr);
  QPointer<TGEZ_wndInfo> watch(info);
  KitChain::Find f;
  TDevice* nt = w.exchange().chain()->FindByChainAddress(1, f);
  net::sim::SimLineKitSetModem(board(), 1, false, 3);
  // It stays while fewer than six polls went unanswered; the poll that finds six makes it leave.
  std::uint32_t silentBefore = 0;
  for (int s = 0; s < 10 && w.exchange().chain()->LineA.size() == 2; ++s) {
    silentBefore = nt->SilentPollsA;
    second(w);
  }
  EXPECT_EQ(silentBefore, 6u);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w.exchange().chain()->LineA.size(), 1u);
  EXPECT_EQ(buttons(w).size(), 1u);
  EXPECT_TRUE(watch.isNull());  // its info window went with it
  // Plugged in again it comes back as a new device.
  net::sim::SimLineKitSetModem(board(), 1, true, 3);
  for (int s = 0; s < 3 && buttons(w).size() < 2; ++s) second(w);
  EXPECT_EQ(buttons(w).size(), 2u);
}

TEST_F(KitWindowFixture, UnsupportedVersionAsksAndCanCloseTheModule) {
  net::sim::SimLineKitSetModem(board(), 0, true, 7);
  int asked = 0;
  TGEZ_Form::newDeviceSeam() = [&](QWidget*, bool&) {
    ++asked;
    return false;  // "Закрыть модуль KY_Control"
  };
  TGEZ_Form w;
  w.openFromTree(record);
  ASSERT_TRUE(w.isVisible());
  for (int s = 0; s < 3 && !asked; ++s) second(w);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(w.isVisible());
  EXPECT_FALSE(w.GEZ_TimerBufGet->isActive());
  EXPECT_EQ(w.exchange().chain(), nullptr);
  EXPECT_EQ(w.DeviceAddress(), app::Addr4{});

  // Going on (and "do not show again") adds the device and asks no more.
  TGEZ_Form::newDeviceSeam() = [&](QWidget*, bool& suppress) {
    ++asked;
    suppress = true;
    return true;
  };
  w.openFromTree(record);
  for (int s = 0; s < 4 && buttons(w).size() < 2; ++s) second(w);
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(buttons(w).size(), 2u);
  EXPECT_TRUE(w.TimerReq->isActive());
}

TEST_F(KitWindowFixture, G826MenuMarksEveryDevice) {
  TGEZ_Form w;
  w.openFromTree(record);
  for (int s = 0; s < 3 && buttons(w).size() < 2; ++s) second(w);
  auto* menu = w.findChild<QAction*>("mG826file");
  ASSERT_NE(menu, nullptr);
  menu->trigger();
  EXPECT_EQ(menu->text(), QStringLiteral("Стоп G.826 всех &устройств"));
  w.exchange().chain()->forEach([](TDevice& d) { EXPECT_TRUE(d.StateFlags & kStG826Stop || d.StateFlags & kStG826Start); });
  second(w);
  second(w);
  w.exchange().chain()->forEach([](TDevice& d) { EXPECT_FALSE(d.StateFlags & kStG826Start); });
}

// The module's windows: tiling sizes the info windows to their shares, cascading follows the activation of
// one of them.
TEST_F(KitWindowFixture, TilingSizesTheInfoWindowsAndCascadeFollowsActivation) {
  TGEZ_Form w;
  ASSERT_TRUE(openTwoModems(w));
  TGEZ_wndInfo* a = openInfo(w, 0);
  TGEZ_wndInfo* b = openInfo(w, 1);
  ASSERT_TRUE(a && b);
  auto* vert = w.findChild<QAction*>("mVert");
  auto* horiz = w.findChild<QAction*>("mHoriz");
  auto* cascade = w.findChild<QAction*>("mCascade");
  ASSERT_TRUE(vert && horiz && cascade);
  const auto sorted = [&](bool byX) {
    std::array<TGEZ_wndInfo*, 2> v{a, b};
    if ((byX ? b->x() < a->x() : b->y() < a->y())) std::swap(v[0], v[1]);
    return v;
  };
  // The free area right of the main window is shared out; a window is not made smaller than it can be.
  const QRect area = w.screen()->availableGeometry();
  const int left = w.frameGeometry().right() + 1, width = std::max(200, area.right() - left);
  const auto frameMin = [](QWidget* x) { return x->minimumSize() + (x->frameGeometry().size() - x->size()); };
  vert->trigger();
  auto v = sorted(true);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(v[i]->pos(), QPoint(left + i * (width / 2), area.top())) << i;
    EXPECT_EQ(v[i]->frameGeometry().width(), std::max(width / 2, frameMin(v[i]).width())) << i;
    EXPECT_EQ(v[i]->frameGeometry().height(), std::max(area.height(), frameMin(v[i]).height())) << i;
  }
  horiz->trigger();
  EXPECT_FALSE(vert->isChecked());
  v = sorted(false);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(v[i]->pos(), QPoint(left, area.top() + i * (area.height() / 2))) << i;
    EXPECT_EQ(v[i]->frameGeometry().width(), std::max(width, frameMin(v[i]).width())) << i;
    EXPECT_EQ(v[i]->frameGeometry().height(), std::max(area.height() / 2, frameMin(v[i]).height())) << i;
  }
  // Cascade: set, then a window moved away comes back into the cascade when one is activated.
  cascade->trigger();
  a->move(a->x() + 300, a->y() + 200);
  b->FormActivate();
  v = sorted(true);
  EXPECT_EQ(v[1]->x() - v[0]->x(), 25);
  EXPECT_EQ(v[1]->y() - v[0]->y(), 25);
  // Not cascading: activation moves nothing.
  cascade->trigger();
  ASSERT_FALSE(cascade->isChecked());
  const QPoint before = a->pos();
  a->move(before + QPoint(40, 40));
  b->FormActivate();
  EXPECT_EQ(a->pos(), before + QPoint(40, 40));
}

// The write dialog is the module's: the names chosen for one write are offered at the next; an NT modem's one
// file becomes the NT name, and the LT field returns to what it held.
TEST_F(KitWindowFixture, WriteDialogKeepsTheChosenNamesFromOneWriteToTheNext) {
  TGEZ_Form w;
  ASSERT_TRUE(openTwoModems(w));
  KitChain::Find f;
  TDevice* lt = w.exchange().chain()->FindByChainAddress(0, f);
  ASSERT_NE(lt, nullptr);
  w.openEditor(*lt);
  auto* editor = dynamic_cast<TGEZ_dlgConfig*>(lt->ConfigDialog);
  ASSERT_NE(editor, nullptr);
  std::vector<TGEZ_dlgWrite*> dialogs;
  std::vector<std::array<QString, 2>> offered;
  std::vector<bool> ntOffered;
  QString chooseLt, chooseNt;
  TGEZ_dlgWrite::execSeam() = [&](TGEZ_dlgWrite& d) {
    dialogs.push_back(&d);
    offered.push_back({d.edSave->text(), d.edNTSave->text()});
    ntOffered.push_back(d.cbNTSave->isEnabled() && d.edNTSave->isEnabled());
    if (!chooseLt.isEmpty()) d.edSave->setText(chooseLt);
    if (!chooseNt.isEmpty()) d.edNTSave->setText(chooseNt);
    return 0;  // cancelled: nothing is written
  };
  const QString a = QString::fromStdString((dir / "a.gez").string()), b = QString::fromStdString((dir / "b.gez").string()),
                c = QString::fromStdString((dir / "c.gez").string());
  lt->WorkImage[384] |= 0x80;  // an LT configuration
  chooseLt = a;
  chooseNt = b;
  editor->mWriteClick();
  chooseLt.clear();
  chooseNt.clear();
  editor->mWriteClick();
  lt->WorkImage[384] &= 0x7F;  // an NT configuration: one file, offered under the NT name
  chooseLt = c;
  editor->mWriteClick();
  chooseLt.clear();
  lt->WorkImage[384] |= 0x80;
  editor->mWriteClick();
  TGEZ_dlgWrite::execSeam() = {};
  ASSERT_EQ(dialogs.size(), 4u);
  for (auto* d : dialogs) EXPECT_EQ(d, dialogs[0]);
  EXPECT_EQ(offered[1], (std::array<QString, 2>{a, b}));
  EXPECT_EQ(offered[2][0], b);
  EXPECT_FALSE(ntOffered[2]);
  EXPECT_EQ(offered[3], (std::array<QString, 2>{a, c}));
  EXPECT_TRUE(ntOffered[3]);
  EXPECT_TRUE(dialogs[0]->cbNTSave->isChecked());
  EXPECT_FALSE(lt->StateFlags & kStConfigWrite);
}

class KitSampleChainFixture : public KitWindowFixture {
 protected:
  void SetUp() override {
    sampleChain = true;
    KitWindowFixture::SetUp();
  }
  TDevice* at(TGEZ_Form& w, std::uint8_t address) {
    KitChain::Find f;
    return w.exchange().chain() ? w.exchange().chain()->FindByChainAddress(address, f) : nullptr;
  }
  bool seen(const QString& part) const {
    return std::any_of(messages.begin(), messages.end(), [&](const QString& m) { return m.contains(part); });
  }
  // The whole chain found, the head modem's info window and editor open and its configuration read; then the
  // write of the editor started (the write dialog's files in the test folder). Null when a step failed.
  QPointer<TGEZ_dlgConfig> startHeadWrite(TGEZ_Form& w, QPointer<TGEZ_wndInfo>& info) {
    for (int s = 0; s < 8 && w.exchange().chain()->deviceCount() < 4; ++s) second(w);
    TDevice* head = at(w, 0);
    if (w.exchange().chain()->deviceCount() != 4 || !head) return nullptr;
    info = openInfo(w, 0);
    if (!info) return nullptr;
    info->findChild<QPushButton*>("btnCfg")->click();
    QPointer<TGEZ_dlgConfig> editor = dynamic_cast<TGEZ_dlgConfig*>(head->ConfigDialog);
    if (!editor) return nullptr;
    for (int s = 0; s < 40 && !seen(QStringLiteral("Чтение конфигурации завершено")); ++s) second(w);
    if (!seen(QStringLiteral("Чтение конфигурации завершено"))) return nullptr;
    TGEZ_dlgWrite::execSeam() = [&](TGEZ_dlgWrite& d) {
      d.edSave->setText(QString::fromStdString((dir / "~lt.gez").string()));
      d.edNTSave->setText(QString::fromStdString((dir / "~nt.gez").string()));
      return 1;
    };
    editor->mWriteClick();
    TGEZ_dlgWrite::execSeam() = {};
    return editor;
  }
};

TEST_F(KitSampleChainFixture, FourDevicesTheirCaptionsAndRegeneratorPanels) {
  TGEZ_Form w;
  w.openFromTree(record);
  for (int s = 0; s < 8 && w.exchange().chain()->deviceCount() < 4; ++s) second(w);
  ASSERT_EQ(w.exchange().chain()->deviceCount(), 4u);
  TDevice* head = at(w, 0);
  TDevice* jol7 = at(w, 1);
  TDevice* jol = at(w, 0x82);
  TDevice* far = at(w, 0x83);
  ASSERT_TRUE(head && jol7 && jol && far);
  EXPECT_STREQ(head->className(), "TGEZ5_E1");
  EXPECT_STREQ(jol7->className(), "TJOL7");
  EXPECT_STREQ(jol->className(), "TJOL");
  EXPECT_STREQ(far->className(), "TGEZ5_2E1");
  EXPECT_EQ(w.buttonOf(*head)->text(), QStringLiteral("GEC5-E1\\Eth [LT]"));
  EXPECT_EQ(w.buttonOf(*jol7)->text(), QStringLiteral("ЖОЛ-7 №1"));
  EXPECT_EQ(w.buttonOf(*jol)->text(), QStringLiteral("  ЖОЛ №2"));
  EXPECT_EQ(w.buttonOf(*far)->text(), QStringLiteral("KY-85 [NT]"));
  EXPECT_EQ(w.buttonOf(*jol)->x(), 130);  // line B's column
  EXPECT_EQ(w.buttonOf(*head)->width(), 260);

  // The far modem's pair B and second E1 port; the regenerators' port panels and the telecontrol suffix.
  net::sim::SimLineKitSetTelecontrol(board(), true);
  TGEZ_wndInfo* farInfo = openInfo(w, 0x83);
  TGEZ_wndInfo* jolInfo = openInfo(w, 0x82);
  TGEZ_wndInfo* jol7Info = openInfo(w, 1);
  ASSERT_TRUE(farInfo && jolInfo && jol7Info);
  for (int s = 0; s < 10 && (kitLabelText(farInfo, "lb2E1_Code") != QStringLiteral("HDB3") ||
                             kitLabelText(jol7Info, "lbB2_Status") != QStringLiteral("DATA ") ||
                             kitLabelText(jolInfo, "lbB_Status") != QStringLiteral("DATA "));
       ++s)
    second(w);
  EXPECT_EQ(kitLabelText(farInfo, "lbB_Status"), QStringLiteral("DATA "));
  EXPECT_EQ(kitLabelText(farInfo, "lb2E1_Code"), QStringLiteral("HDB3"));
  EXPECT_EQ(kitLabelText(farInfo, "lb2E1_CRC4"), QStringLiteral("Выкл."));
  EXPECT_EQ(kitLabelText(jolInfo, "lbA_Status"), QStringLiteral("DATA "));
  EXPECT_EQ(kitLabelText(jolInfo, "lbB_Status"), QStringLiteral("DATA "));
  EXPECT_TRUE(jolInfo->windowTitle().startsWith(QStringLiteral("  ЖОЛ №2, линия B, версия 57.3 (")));
  for (const char* panel : {"lbA_Status", "lbB_Status", "lbA2_Status", "lbB2_Status"})
    EXPECT_EQ(kitLabelText(jol7Info, panel), QStringLiteral("DATA ")) << panel;
  EXPECT_EQ(jol7Info->windowTitle(),
            QStringLiteral("ЖОЛ-7 №1, версия 58.3 (Регенератор ЖОЛ-7) - ВКЛЮЧЕН РЕЖИМ ТЕЛЕКОНТРОЛЯ"));

  // Line A silent at the ЖОЛ-7: its line A ports go over line B.
  net::sim::SimLineKitSilenceJol7LineA(board(), true);
  for (int s = 0; s < 12 && !(jol7->StateFlags & kStLineASilent); ++s) second(w);
  EXPECT_TRUE(jol7->StateFlags & kStLineASilent) << jol7->SilentPollsA << " " << jol7->StateFlags;
  EXPECT_FALSE(jol7->isLost());
}

TEST_F(KitSampleChainFixture, EditorReadsWritesVerifiesSavesBothFilesAndRestarts) {
  platform::setProgramFolderForTests(dir.string());
  TGEZ_Form w;
  // The window's seconds until `done` holds, at most `seconds` of them.
  const auto kitUntil = [this, &w](int seconds, auto done) {
    for (int s = 0; s < seconds && !done(); ++s) second(w);
    return done();
  };
  w.openFromTree(record);
  for (int s = 0; s < 8 && w.exchange().chain()->deviceCount() < 4; ++s) second(w);
  TDevice* head = at(w, 0);
  ASSERT_NE(head, nullptr);
  TGEZ_wndInfo* info = openInfo(w, 0);
  ASSERT_NE(info, nullptr);
  info->findChild<QPushButton*>("btnCfg")->click();
  auto* editor = dynamic_cast<TGEZ_dlgConfig*>(head->ConfigDialog);
  ASSERT_NE(editor, nullptr);
  QPointer<TGEZ_dlgConfig> alive(editor);
  EXPECT_TRUE(editor->windowTitle().startsWith(QStringLiteral("Конфигурация - GEC5-E1\\Eth [LT]")));
  // The basic query answers "in memory": the registers are read.
  const auto seen = [this](const QString& text) {
    return std::find(messages.begin(), messages.end(), text) != messages.end();
  };
  const auto readDone = [&] { return seen(QStringLiteral("Чтение конфигурации завершено")); };
  ASSERT_TRUE(kitUntil(40, readDone));
  EXPECT_TRUE(editor->rbLT->isChecked());
  EXPECT_EQ(editor->sbChan->value(), 32);
  EXPECT_EQ(editor->rgPort->itemIndex(), 0);
  EXPECT_EQ(editor->sgMap->item(1, 3)->text(), QStringLiteral("1"));  // line A channel 3 on timeslot 1

  // Twenty channels, and channel 3 of line A onto timeslot 5 (held by channel 11): asked, then moved.
  editor->sbChan->setValue(20);
  TGEZ_dlgChan::execSeam() = [](TGEZ_dlgChan& d) {
    d.btnClick(d.timeslots[5]);
    return d.result();
  };
  editor->sgMapClick(1, 3);
  TGEZ_dlgChan::execSeam() = {};
  ASSERT_FALSE(questions.empty());
  EXPECT_EQ(questions.back(), QStringLiteral("Канальный интервал 05 занят.\nСуществует коммутация КИ 05<==>Канал 11 "
                                             "линии A\n\nСкоммутировать КИ 05 с каналом 03 линии A ?"));
  EXPECT_EQ(editor->sgMap->item(1, 3)->text(), QStringLiteral("5"));
  EXPECT_EQ(editor->sgMap->item(1, 11)->text(), QStringLiteral("63"));
  EXPECT_EQ(head->WorkImage[202], 66);

  // Write: the dialog saves the LT file and its NT partner, the write is verified, the restart is asked.
  const std::string lt = (dir / "lt.gez").string(), nt = (dir / "nt.gez").string();
  TGEZ_dlgWrite::execSeam() = [&](TGEZ_dlgWrite& d) {
    d.edSave->setText(QString::fromStdString(lt));
    d.edNTSave->setText(QString::fromStdString(nt));
    return 1;
  };
  messages.clear();
  editor->mWriteClick();
  TGEZ_dlgWrite::execSeam() = {};
  const auto written = [&] {
    return std::any_of(messages.begin(), messages.end(),
                       [](const QString& m) { return m.contains(QStringLiteral("после рестарта модема")); });
  };
  ASSERT_TRUE(kitUntil(60, written)) << (messages.empty() ? std::string("no message") : messages.back().toStdString())
                                      << " flags " << head->StateFlags << " pending " << CountMarked(head->PendingMap)
                                      << " status " << editor->Status->currentMessage().toStdString();
  const auto* image = net::sim::SimLineKitImage(board(), 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ((*image)[131], 10);             // the device numbers line A channel 2 at 131
  EXPECT_EQ((*image)[291] & 0x3F, 1 << 3);  // 20 channels
  EXPECT_EQ(*image, head->ConfigImage);
  // The restart is refused while the guard is not set, and nothing is sent.
  ASSERT_TRUE(questions.back() == QStringLiteral("Произвести рестарт устройства?"));
  EXPECT_TRUE(messages.back().contains(QStringLiteral("RestartGuard")));
  EXPECT_EQ(net::sim::SimLineKitRestarts(board(), 0), 0u);
  ASSERT_TRUE(alive);

  // The NT partner carries the LT mapper with the NT block; the LT file opens back to the same image.
  KitImage ltFile{}, ntFile{};
  ASSERT_EQ(LoadGezFile(lt, ltFile), GezResult::Ok);
  ASSERT_EQ(LoadGezFile(nt, ntFile), GezResult::Ok);
  EXPECT_TRUE(ImageValid(ltFile));
  EXPECT_TRUE(ImageValid(ntFile));
  EXPECT_TRUE(ltFile[384] & 0x80);
  EXPECT_FALSE(ntFile[384] & 0x80);
  EXPECT_TRUE(std::equal(ntFile.begin(), ntFile.begin() + 256, ltFile.begin()));
  EXPECT_TRUE(std::equal(kKitNtTemplate.begin(), kKitNtTemplate.end(), ntFile.begin() + 256));
  EXPECT_TRUE(head->WorkImage[384] & 0x80);  // the working copy is LT again
  TGEZ_dlgConfig::fileChooser() = [&](bool, const QString&, const QString&) { return QString::fromStdString(lt); };
  head->WorkImage[130] = 63;
  editor->mOpenClick();
  TGEZ_dlgConfig::fileChooser() = {};
  EXPECT_EQ(head->WorkImage[130], 10);
  EXPECT_EQ(editor->sbChan->value(), 20);
  EXPECT_EQ(head->ConfigImage, ltFile);

  // With the guard set the restart reaches the modem and the editor goes.
  ASSERT_TRUE(common::writeFileAtomic(platform::settingsFilePath(), std::string("[GEZ_Form]\r\nRestartGuard=5AA53C\r\n")));
  editor->mResetClick();
  for (int s = 0; s < 3 && net::sim::SimLineKitRestarts(board(), 0) == 0; ++s) second(w);
  EXPECT_EQ(net::sim::SimLineKitRestarts(board(), 0), 1u);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(alive.isNull());
  EXPECT_EQ(head->ConfigDialog, nullptr);

  // The ЖОЛ-7's one option is read and written without a question.
  TGEZ_wndInfo* jolInfo = openInfo(w, 1);
  ASSERT_NE(jolInfo, nullptr);
  TDevice* jol7 = at(w, 1);
  jolInfo->findChild<QPushButton*>("btnCfg")->click();
  auto* jolEditor = dynamic_cast<TGEZ_dlgConfig*>(jol7->ConfigDialog);
  ASSERT_NE(jolEditor, nullptr);
  EXPECT_TRUE(jolEditor->gbModem->isHidden());
  EXPECT_FALSE(jolEditor->gbJOL7->isHidden());
  ASSERT_TRUE(kitUntil(20, [&] { return !(jol7->StateFlags & kStConfigRead); }));
  EXPECT_FALSE(jolEditor->cbDeact->isChecked());
  jolEditor->cbDeact->setChecked(true);
  const auto questionsBefore = questions.size();
  messages.clear();
  jolEditor->mWriteClick();
  EXPECT_EQ(questions.size(), questionsBefore);
  ASSERT_TRUE(kitUntil(30, [&] { return seen(QStringLiteral("Запись конфигурации успешно завершена.")); }));
  EXPECT_EQ((*net::sim::SimLineKitImage(board(), 1))[384], 0);
  jolEditor->close();
}

// The write's end as an operator meets it: the success box, the restart question and the refusal are each read
// for eight seconds. The chain keeps its devices, and the info window and the editor stay open.
TEST_F(KitSampleChainFixture, WriteEndsWithTheChainAndItsWindowsInPlace) {
  platform::setProgramFolderForTests(dir.string());
  TGEZ_Form w;
  w.openFromTree(record);
  QPointer<TGEZ_wndInfo> info;
  QPointer<TGEZ_dlgConfig> editor = startHeadWrite(w, info);
  ASSERT_TRUE(editor && info);
  TDevice* head = at(w, 0);
  boxWindow = &w;
  boxSeconds = 8;
  for (int s = 0; s < 60 && !seen(QStringLiteral("RestartGuard")); ++s) second(w);
  boxWindow = nullptr;
  ASSERT_TRUE(seen(QStringLiteral("после рестарта модема")));
  ASSERT_TRUE(seen(QStringLiteral("RestartGuard")));
  for (int s = 0; s < 3; ++s) second(w);
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(w.exchange().chain()->deviceCount(), 4u);
  EXPECT_EQ(buttons(w).size(), 4u);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->isVisible());
  ASSERT_TRUE(editor);
  EXPECT_TRUE(editor->isVisible());
  EXPECT_EQ(head->ConfigDialog, editor.data());
  EXPECT_TRUE(editor->mDevice->isEnabled());
  editor->close();
}

// The kit window as the program opens it, through the family window registry: a configuration write under way
// is ended and said before the window turns to another board (its own close drops the write), before it closes
// beside the rack's window that the tree opens, and before the profile's session closes; none of the write's
// requests goes out afterwards.
TEST_F(KitSampleChainFixture, WriteCutByTheRegistryIsSaid) {
  platform::setProgramFolderForTests(dir.string());
  ProvideLineKitWindows();
  app::startupWindows().createAll();
  auto* kit = qobject_cast<TGEZ_Form*>(app::startupWindows().window("TGEZ_Form"));
  ASSERT_TRUE(kit);
  app::familyWindows().set(app::FamilyWindow::TYQ47_MainForm, [](const app::OpenRequest&) {});  // the rack's window
  auto& t = app::deviceTables();
  t.allocate(4);
  const common::Addr4 other{1, 1, 2, 9};
  auto put = [&](int i, std::uint16_t type, const common::Addr4& a, const char* name) {
    auto& d = t.DeviceTable[std::size_t(i)];
    d.node_id = std::uint16_t(i);
    d.type_code = type;
    d.net_address = a;
    std::memcpy(d.name.data(), name, std::strlen(name));
  };
  put(1, 2, kKitHost, "HOST");
  put(2, 7, kKitBoardAddr, "KY");
  put(3, 7, other, "KY2");
  put(4, 14, {1, 1, 2, 5}, "RACK");
  struct Case {
    int next;  // node id the tree opens; 0: the profile's session closes
    const char* why;
    bool stays;  // the kit window shows the next board
  } cases[] = {{3, "окно открыто для другой платы", true},
               {4, "открыто окно другого устройства", false},
               {0, "профиль закрыт", false}};
  const auto cutBox = [this] {
    return std::count_if(messages.begin(), messages.end(), [](const QString& m) { return m.contains("прервана"); });
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    messages.clear();
    ASSERT_EQ(app::openDeviceFromTree(t, 2).outcome, app::OpenOutcome::Opened);
    ASSERT_TRUE(kit->isVisible());
    QPointer<TGEZ_wndInfo> info;
    ASSERT_TRUE(startHeadWrite(*kit, info));
    TDevice* head = at(*kit, 0);
    second(*kit);
    ASSERT_TRUE(head->StateFlags & kStConfigWrite);
    const std::uint32_t headNode = head->NodeAddress;
    const common::Addr4 headAddr{std::uint8_t(headNode >> 24), std::uint8_t(headNode >> 16),
                                 std::uint8_t(headNode >> 8), std::uint8_t(headNode)};
    messages.clear();
    if (c.next) ASSERT_EQ(app::openDeviceFromTree(t, c.next).outcome, app::OpenOutcome::Opened);
    else app::familyWindows().leaveProfile();
    ASSERT_EQ(cutBox(), 1);
    const QString box = *std::find_if(messages.begin(), messages.end(), [](const QString& m) { return m.contains("прервана"); });
    EXPECT_TRUE(box.startsWith(QStringLiteral("Запись конфигурации в устройство [")));
    EXPECT_TRUE(box.endsWith(QStringLiteral("платы КЮ [KY], адрес: [1.1.2.2] прервана: %1. Конфигурация устройства "
                                            "могла быть записана не полностью.")
                                 .arg(QString::fromUtf8(c.why))))
        << box.toStdString();
    EXPECT_EQ(kit->isVisible(), c.stays);
    sent.clear();
    if (kit->isVisible())
      for (int s = 0; s < 4; ++s) second(*kit);
    for (const auto& x : sent) EXPECT_FALSE(x.to == headAddr && x.port == 0x2702) << x.port;
    if (c.stays) EXPECT_EQ(kit->DeviceAddress(), other);
    if (kit->isVisible()) kit->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  app::startupWindows().destroyAll();
  app::familyWindows().clear();
}

// The far modem's registers go to its node, the interface board, which hands them to the modem.
TEST_F(KitSampleChainFixture, FarModemEditorReadsItsRegistersThroughItsInterfaceBoard) {
  platform::setProgramFolderForTests(dir.string());
  TGEZ_Form w;
  w.openFromTree(record);
  for (int s = 0; s < 8 && w.exchange().chain()->deviceCount() < 4; ++s) second(w);
  TDevice* far = at(w, 0x83);
  ASSERT_NE(far, nullptr);
  TGEZ_wndInfo* info = openInfo(w, 0x83);
  ASSERT_NE(info, nullptr);
  info->findChild<QPushButton*>("btnCfg")->click();
  auto* editor = dynamic_cast<TGEZ_dlgConfig*>(far->ConfigDialog);
  ASSERT_NE(editor, nullptr);
  const auto readDone = [this] {
    return std::find(messages.begin(), messages.end(), QStringLiteral("Чтение конфигурации завершено")) !=
           messages.end();
  };
  for (int s = 0; s < 40 && !readDone(); ++s) second(w);
  ASSERT_TRUE(readDone());
  EXPECT_TRUE(editor->rbNT->isChecked());
  editor->close();
}

// The editor shown for a modem whose configuration is set by its DIP switches: the 8A answer sets the controls
// and the working copy alike, so that "Записать" writes what the editor shows.
TEST(KitEditorWindow, DipConfigurationSetsTheWorkingCopyAsTheControlsShow) {
  devices::setDialogSink({[](QMessageBox::Icon, const QString&, const QString&) {},
                          [](const QString&, const QString&) { return true; }});
  app::SetCurrentUser("admin", app::kAccessAdmin);
  struct Case {
    std::uint8_t type, dip;
    int channels;
    bool oneLine, ethernet;
    const char* rowB;
  } cases[] = {
      // Two pairs, E1 and Ethernet; DIP: E1 port, one line, 20 channels.
      {54, 0x95, 20, true, true, "B"},
      // Two pairs, two E1 ports; DIP: both lines on the first E1 port, 16 channels each.
      {63, 0x85, 16, false, false, "B - 1E1"},
  };
  for (const Case& c : cases) {
    KitExchange ex([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t> d) {
      return std::uint32_t(d.size());
    });
    const common::Addr4 board{1, 1, 2, 2};
    ex.setup(board, {});
    ex.setAccepting(true);
    const auto put = [&](const std::vector<std::uint8_t>& body) {
      const std::vector<std::uint8_t> a = kittest::boardAnswer(0, false, body);
      ex.rxPut(kKitPort, board, a.size(), a.data());
      ex.DispatchAnswers();
    };
    put({0x81, c.type, 3, 0x80, 1, 1, 2, 2});
    KitChain::Find f;
    TDevice* d = ex.chain()->FindByChainAddress(0, f);
    ASSERT_NE(d, nullptr) << int(c.type);
    d->InfoOpen = true;  // the editor opens from the unit's info window, which takes its answers
    TGEZ_dlgConfig ed(*d, ex, {});
    ed.FormShow();
    ed.show();
    ASSERT_TRUE(d->StateFlags & kStConfigQuery);
    const std::uint32_t bad = d->BadAnswers;
    put({0x8A, c.dip});
    EXPECT_EQ(d->BadAnswers, bad);
    EXPECT_FALSE(d->StateFlags & kStConfigQuery) << "the answer is taken";
    EXPECT_EQ(ed.Status->currentMessage(), QStringLiteral("Конфигурация задана с помощью DIP-переключателей!"));
    EXPECT_TRUE(ed.mWrite->isEnabled());
    const auto& w = d->WorkImage;
    EXPECT_TRUE(w[384] & 0x80) << "LT";
    EXPECT_TRUE(w[384] & 0x08) << "mode LT";
    EXPECT_FALSE(w[384] & 0x30) << "no CRC4, HDB3";
    EXPECT_EQ(bool(w[384] & 0x02), !c.oneLine) << "line B";
    EXPECT_EQ(RateChannels(w), c.channels) << int(c.type);
    EXPECT_EQ(ed.sbChan->value(), c.channels);
    EXPECT_EQ(ed.findChild<QLabel*>("lbChanB")->isHidden(), c.oneLine);
    EXPECT_EQ(ed.findChild<QLabel*>("lbChanACnt")->text(), QString::number(c.channels));
    EXPECT_EQ(ed.sgMap->isRowHidden(2), c.oneLine);
    EXPECT_EQ(ed.sgMap->item(2, 0)->text(), QString::fromUtf8(c.rowB));
    EXPECT_EQ(ed.cbEth0->isChecked(), c.ethernet);
    EXPECT_EQ(ed.cbEth1->isChecked(), c.ethernet);
    if (c.ethernet) EXPECT_EQ(w[382] & 0x03, 0) << "filter and compression on";
    ed.close();
  }
  devices::setDialogSink({});
}

TEST(KitEditorWindow, NtLabelsCountClampsAndWriteDialogRefusals) {
  std::vector<QString> shown;
  devices::setDialogSink({[&](QMessageBox::Icon, const QString&, const QString& t) { shown.push_back(t); },
                          [](const QString&, const QString&) { return true; }});
  app::SetCurrentUser("admin", app::kAccessAdmin);
  KitExchange ex([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t> d) {
    return std::uint32_t(d.size());
  });
  const common::Addr4 board{1, 1, 2, 2};
  ex.setup(board, {});
  ex.setAccepting(true);
  const std::vector<std::uint8_t> ident =
      kittest::boardAnswer(0, false, {0x81, 0x36, 3, 0x80, 1, 1, 2, 2});
  ex.rxPut(kKitPort, board, ident.size(), ident.data());
  ex.DispatchAnswers();
  KitChain::Find f;
  TDevice* d = ex.chain()->FindByChainAddress(0, f);
  ASSERT_NE(d, nullptr);
  {
    TGEZ_dlgConfig ed(*d, ex, {});
    ed.FormShow();
    EXPECT_TRUE(d->StateFlags & kStConfigQuery);
    EXPECT_EQ(ed.mRead->text(), QStringLiteral("Прервать чтение"));
    ResetWorkImage(d->WorkImage, kitImageKind(d->DeviceKind));
    ed.showImage();
    EXPECT_TRUE(ed.rbLT->isChecked());
    ed.rbNT->click();
    for (const char* name : {"lbChanACnt", "lbChanBCnt", "lbEthernetCnt"})
      EXPECT_EQ(ed.findChild<QLabel*>(name)->text(), QStringLiteral("определяется модемом LT")) << name;
    EXPECT_TRUE(ed.sbChan->isHidden());
    EXPECT_FALSE(d->WorkImage[384] & 0x80);
    // E1 only: 16 channels with line B used, 32 with it blocked.
    ed.rgPort->findChildren<QRadioButton*>()[1]->click();
    EXPECT_EQ(ed.sbChan->value(), 16);
    ed.cbBLock->click();
    EXPECT_EQ(ed.sbChan->value(), 32);
    EXPECT_FALSE(d->WorkImage[384] & 0x02);
    // The grid draws its cells (Ethernet, timeslots, blanks) without a screen.
    ApplyMapperTemplate(d->WorkImage, kitImageKind(d->DeviceKind), KitMapperTemplate::E1ToAEthernetToB);
    ed.showImage();
    EXPECT_FALSE(ed.sgMap->grab().isNull());
    // Clicking beyond the channel count does nothing.
    const auto before = d->WorkImage;
    ed.sgMapClick(1, 36);
    EXPECT_EQ(d->WorkImage, before);
  }
  EXPECT_EQ(d->ConfigDialog, nullptr);

  // The chooser: a timeslot held by line B shows free (and answers at once) while line B is blocked; taken
  // otherwise, it asks first.
  ClearMapper(d->WorkImage);
  d->WorkImage[202] = 135;  // timeslot 5 held by line B channel 8
  d->WorkImage[71] = 10;
  for (bool blocked : {true, false}) {
    TGEZ_dlgChan chooser;
    chooser.FormShow(*d, 3, false, 0, blocked, 255, false, true, true, QStringLiteral("Ethernet"));
    EXPECT_EQ(chooser.windowTitle(), QStringLiteral("Коммутация канала 3 линии A"));
    TGEZ_dlgChan::execSeam() = [](TGEZ_dlgChan& c) {
      c.btnClick(c.timeslots[5]);
      return c.result();
    };
    const std::size_t asked = shown.size();
    int questionsAsked = 0;
    devices::setDialogSink({[&](QMessageBox::Icon, const QString&, const QString& t) { shown.push_back(t); },
                            [&](const QString&, const QString&) {
                              ++questionsAsked;
                              return true;
                            }});
    EXPECT_EQ(chooser.run(), 10);
    EXPECT_EQ(questionsAsked, blocked ? 0 : 1);
    EXPECT_EQ(shown.size(), asked);
    TGEZ_dlgChan::execSeam() = {};
  }

  // The write dialog refuses the other field's file until another is chosen.
  TGEZ_dlgWrite w(QStringLiteral("/tmp/kitdir"));
  EXPECT_EQ(w.edSave->text(), QStringLiteral("/tmp/kitdir/~lt.gez"));
  EXPECT_EQ(w.edNTSave->text(), QStringLiteral("/tmp/kitdir/~nt.gez"));
  std::vector<QString> picks{QStringLiteral("/tmp/kitdir/~nt.gez"), QStringLiteral("/tmp/kitdir/a.gez")};
  TGEZ_dlgWrite::chooserSeam() = [&](const QString&) {
    const QString p = picks.front();
    picks.erase(picks.begin());
    return p;
  };
  w.btnSaveClick();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].startsWith(QStringLiteral("Выбранный файл уже используется для записи конфигурации NT-модема.")));
  EXPECT_EQ(w.edSave->text(), QStringLiteral("/tmp/kitdir/a.gez"));
  picks = {QStringLiteral("/tmp/kitdir/a.gez"), QString()};
  w.btnNTSaveClick();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_TRUE(shown[1].startsWith(QStringLiteral("Выбранный файл уже используется для записи созданной Вами")));
  EXPECT_EQ(w.edNTSave->text(), QStringLiteral("/tmp/kitdir/~nt.gez"));  // cancelled: unchanged
  TGEZ_dlgWrite::chooserSeam() = {};
  devices::setDialogSink({});
}
