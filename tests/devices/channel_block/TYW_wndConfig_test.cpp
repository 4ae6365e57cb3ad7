// The channel block's configuration editor offscreen against both simulated blocks (block list below
// hardware 4.00, tagged image from 4.00): read, edit one cross-connect in a grid, write and apply; the main
// window then sees its configuration matched. Also the editor's view rules and the transfer's ways out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWindow>
#include <filesystem>
#include <fstream>

#include "app/main/Settings.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "devices/channel_block/TYWU_wndE1.h"
#include "devices/channel_block/TYW_wndConfig.h"
#include "devices/channel_block/TYW_wndLoad.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndRxTxCfg.h"
#include "devices/channel_block/channel_block_windows.h"
#include "devices/channel_block/yw_config_file.h"
#include "devices/channel_block/yw_config_model.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"
#include "support/channel_block_window_fixture.h"
#include "support/sim_fixture.h"
#include "support/window_checks.h"
#include "app/session/device_binding.h"
#include "app/main/device_window_opener.h"

namespace {

using namespace devices::yw;

const char* kIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 blk
  PORT 65 dsl
DEVICE blk ID 0x10 HARD 0x0001 SOFT 0x1001
  PORT 1 host
DEVICE dsl ID 0x10 HARD 0x0004 SOFT 0x0702
  PORT 1 host
)";
const common::Addr4 kBlock{1, 1, 2, 2}, kDsl{1, 1, 2, 3};
class YwConfigEditor : public ywtest::ChannelBlockWindowFixture {
 protected:
  void startSim() {
    ASSERT_TRUE(net.start(kIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kBlock;
      c.devices[2].nodeAddr = kDsl;
    }));
    net.helloAndAsk();
    simulated = true;
  }
  void open() {
    w = std::make_unique<TYW_wndMain>();
    AttachConfigEditor(*w);
    w->openFromTree(record, 3);
  }
  // Runs the transfer window's timer with the simulator until it closes.
  void transfer() {
    auto* t = w->findChild<TYW_wndRxTxCfg*>();
    ASSERT_NE(t, nullptr);
    for (int i = 0; i < 20000 && t->isVisible(); ++i) {
      t->tmrSendTimer();
      pump(1);
    }
    ASSERT_FALSE(t->isVisible());
  }
};

TEST_F(YwConfigEditor, ReadEditWriteAndApplyOnBothSimulatedBlocks) {
  startSim();
  struct Case {
    common::Addr4 at;
    std::uint16_t hw, sw;
  } cases[] = {{kBlock, 0x0001, 0x1001}, {kDsl, 0x0004, 0x0702}};
  for (const auto& c : cases) {
    record.net_address = c.at;
    record.hw_version = c.hw;
    record.sw_version = c.sw;
    open();
    pollCycles(30);
    ASSERT_TRUE(w->answered());
    auto* editor = channelBlockConfigEditor();
    ASSERT_NE(editor, nullptr);
    w->btnConfigClick();
    ASSERT_TRUE(editor->isVisible());
    // The editor stays above its block window (the transfer window of the block comes up with the block's).
    ASSERT_NE(editor->windowHandle(), nullptr);
    EXPECT_EQ(editor->windowHandle()->transientParent(), w->windowHandle());
    EXPECT_FALSE(w->pollRunning());  // the editor pauses the main poll
    editor->mniDnldClick();
    transfer();
    EXPECT_TRUE(editor->isEnabled());
    if (c.hw == 0x0004) EXPECT_EQ(editor->btnUnitOpt[0]->text(), QStringLiteral("Э16"));
    // Read, the editor shows every port, sync source and option whole.
    testsupport::settleLayouts();
    EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*editor)), "") << c.hw;

    editor->btnChanClick(0);
    auto* grid = editor->grid(0);
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->sgChan->columnCount() * grid->sgChan->rowCount(), 32);
    ASSERT_TRUE(grid->dropCell(std::uint8_t(3), 0, 5));
    EXPECT_EQ(w->config().image[img::kMapper + 3 * 8], 5);
    editor->mniUpldClick();
    transfer();
    const auto sent31 = std::count_if(sent.begin(), sent.end(), [](auto& q) { return q[0] == 0x31; });
    EXPECT_GT(sent31, 0);
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](auto& q) { return q[0] == 0x50; }));
    editor->close();
    EXPECT_TRUE(w->pollRunning());
    sent.clear();
    pollCycles(30);
    EXPECT_EQ(w->state().configCrc, w->localConfigCrc) << c.hw;
    EXPECT_TRUE(w->configMatched) << c.hw;
    w.reset();
  }
}

TEST_F(YwConfigEditor, APerDeviceFileThatCannotBeWrittenAfterATransferIsReported) {
  startSim();
  record.net_address = kDsl;
  record.hw_version = 0x0004;
  record.sw_version = 0x0702;
  open();
  pollCycles(30);
  ASSERT_TRUE(w->answered());
  auto* editor = channelBlockConfigEditor();
  ASSERT_NE(editor, nullptr);
  w->btnConfigClick();
  // DevCfg below a plain file: nothing can be made there.
  const std::string blocker = dir.path().toStdString() + "/plain";
  { std::ofstream(blocker) << "x"; }
  app::profile().ProfileDevCfgDir = blocker + "/DevCfg";
  for (const bool reading : {true, false}) {
    SCOPED_TRACE(reading ? "read" : "write");
    told.clear();
    if (reading) editor->mniDnldClick();
    else editor->mniUpldClick();
    transfer();
    EXPECT_TRUE(editor->isEnabled());
    EXPECT_EQ(told, (std::vector<QString>{QStringLiteral("Ошибка сохранения файла")}));
  }
  editor->close();
}

TEST_F(YwConfigEditor, WriteWithoutACompletedTransferSendsEveryChunk) {
  startSim();
  open();
  pollCycles(30);
  auto* editor = channelBlockConfigEditor();
  w->btnConfigClick();
  // The editor shows the program's copy (not what the block holds): nothing may be spared.
  editor->mniUpldClick();
  transfer();
  const auto chunks = std::count_if(sent.begin(), sent.end(), [](auto& q) { return q[0] == 0x31; });
  EXPECT_EQ(std::size_t(chunks), (YwBuildBlockList(0x0110).total + 63) / 64);
  // Right after, the copy is what was written: an unchanged write sends nothing.
  sent.clear();
  editor->mniUpldClick();
  transfer();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(), [](auto& q) { return q[0] == 0x31; }), 0);
}

TEST_F(YwConfigEditor, BadAddressStopsTheWriteAndChangesNothing) {
  open();
  auto* editor = channelBlockConfigEditor();
  w->btnConfigClick();
  const auto before = w->config();
  editor->edtIPadrTime->setText("10.1.x.4");
  editor->chkCRC4_OUTall->setChecked(!editor->chkCRC4_OUTall->isChecked());
  sent.clear();
  editor->mniUpldClick();
  EXPECT_TRUE(sent.empty());
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), QString::fromUtf8(kYwBadAddressText));
  EXPECT_TRUE(w->config() == before);
}

TEST(YwConfigModel, PortKindsByVariantVersionAndModules) {
  YwConfigSet cfg;
  cfg.image[img::kModuleTypes] = 3;
  cfg.image[img::kModuleTypes + 1] = 13;
  auto l = YwComputePorts(cfg, 1, 0x0207);
  EXPECT_EQ(std::vector<int>(l.kinds.begin(), l.kinds.end()), (std::vector<int>{1, 0, 6, 19, 11, 2, 5, 11}));
  l = YwComputePorts(cfg, 1, 0x0206);
  EXPECT_EQ(std::vector<int>(l.kinds.begin(), l.kinds.end()), (std::vector<int>{1, 0, 6, 19, 11, 2, 7, 8}));
  l = YwComputePorts(cfg, 2, 0x0110);
  EXPECT_EQ(l.kinds[0], 5);
  EXPECT_EQ(l.kinds[1], 6);
  EXPECT_EQ(l.kinds[3], 19);
  // Records per day and the E1 word round trip through the view.
  common::storeU16Le(&cfg.image[img::kLogPerDay], 4096);
  cfg.image[23] = 0x03;
  cfg.image[27] = 0x21;
  cfg.image[29] = 0x05;
  YwEditorView v = YwConfigToView(cfg, 2, 0x0207);
  EXPECT_EQ(v.recordsPerDay, 4);
  v.e1 = 1;
  std::string error;
  for (const char* bad : {"10.0.0.300", "10.0.0.-1", "10.0.0.256", "4294967297.0.0.3"}) {
    v.timeSource = bad;
    EXPECT_FALSE(YwViewToConfig(v, cfg, 2, 0x0207, &error)) << bad;
  }
  v.timeSource = " 10.20.3.6 ";  // blanks around an address are no fault
  ASSERT_TRUE(YwViewToConfig(v, cfg, 2, 0x0207, &error)) << error;
  EXPECT_EQ(cfg.image[40], 6);
  v.timeSource = "10.0.0.3";
  ASSERT_TRUE(YwViewToConfig(v, cfg, 2, 0x0207, &error));
  EXPECT_EQ(cfg.image[18], 0x85);
  EXPECT_EQ(cfg.image[40], 3);
  v.recordsPerDay = 6;  // "16000"
  ASSERT_TRUE(YwViewToConfig(v, cfg, 2, 0x0207, &error));
  EXPECT_EQ(common::loadU16Le(&cfg.image[img::kLogPerDay]), 16384);
}

// A file of another composition: the loader's question (warning icon); once read, the file's checksum is the
// program's, so a block still reporting the old one shows the mismatch at its next new-format state reply.
TEST_F(YwConfigEditor, FileOfAnotherCompositionAsksTheLoadersQuestionAndTakesItsChecksum) {
  record.hw_version = 0x0004;  // 4.00
  record.sw_version = 0x0702;  // 2.07
  open();
  auto* editor = channelBlockConfigEditor();
  std::vector<std::uint8_t> st(13, 0);
  st[0] = 0x02;
  st[7] = 0x11;
  st[8] = 0x11;
  w->localConfigCrc = 0x1111;
  w->PutPacket(kYwPort, kBlock, std::uint16_t(st.size()), st.data());
  w->TimerBufGetTimer();
  ASSERT_TRUE(w->configMatched);
  ASSERT_TRUE(w->pnlState->text().isEmpty());
  const std::string path = dir.path().toStdString() + "/other.ywc";
  const std::uint16_t otherSw = ywVersion(1, 16);
  ASSERT_TRUE(YwSaveConfigFile(path, YwConfigSet{}, YwBuildBlockList(otherSw), otherSw, 0x4321));
  ywBoxes().openFileName = [&](QWidget*, const QString&) { return QString::fromStdString(path); };
  std::vector<std::pair<QString, YwIcon>> questions;
  ywBoxes().ask = [&](QWidget*, const QString& text, const QString& caption, YwIcon icon) {
    EXPECT_EQ(caption, QStringLiteral("Линкоскоп"));
    questions.push_back({text, icon});
    return true;
  };
  editor->mniOpenClick();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0].first, QString::fromUtf8(kYwOtherCompositionQuestion));
  EXPECT_EQ(questions[0].second, YwIcon::Warning);
  EXPECT_EQ(w->localConfigCrc, 0x4321);
  EXPECT_FALSE(w->reply2NewFormat);
  w->PutPacket(kYwPort, kBlock, std::uint16_t(st.size()), st.data());
  w->TimerBufGetTimer();
  EXPECT_EQ(w->pnlState->text(), QStringLiteral("Текущая конфигурация не совпадает с конфигурацией блока"));
}

// Below software 1.03: the write asks for the operator's level like every write; the read window is modal,
// the write window is not.
TEST_F(YwConfigEditor, OlderWriteNeedsTheOperatorAndOnlyTheReadIsModal) {
  record.sw_version = 0x0201;  // 1.02
  open();
  auto* editor = channelBlockConfigEditor();
  w->btnConfigClick();  // the editor shows the program's copy
  auto* load = w->wndLoad();
  std::vector<QString> refusals;
  app::SetAccessRefusalPresenter([&](const QString& t) { refusals.push_back(t); });
  app::SetCurrentUser("guest", app::kAccessGuest);
  editor->mniUpldClick();
  EXPECT_FALSE(load->isVisible());
  EXPECT_EQ(refusals.size(), 1u);
  app::SetCurrentUser("administrator", app::kAccessAdmin);
  editor->mniDnldClick();
  ASSERT_TRUE(load->isVisible());
  EXPECT_EQ(load->windowModality(), Qt::ApplicationModal);
  load->close();
  editor->mniUpldClick();
  ASSERT_TRUE(load->isVisible());
  EXPECT_EQ(load->windowModality(), Qt::NonModal);
  load->close();
  app::SetAccessRefusalPresenter({});
}

// Below software 1.03 the write window is not modal: another block opened from the tree while it runs ends the
// write on the block it was started for and says so; none of it (first sends or repeats) reaches the other
// block. The read window is modal and ends with the window the same way, without a box.
TEST_F(YwConfigEditor, OlderTransferEndsWhenAnotherBlockIsOpened) {
  const common::Addr4 kOther{1, 1, 2, 9};
  std::vector<std::pair<common::Addr4, std::vector<std::uint8_t>>> to;
  ywSend() = [&](const common::Addr4& a, const std::vector<std::uint8_t>& q) { to.push_back({a, q}); };
  std::vector<std::pair<QString, QString>> boxes;
  ywBoxes().tell = [&](QWidget*, const QString& text, const QString& caption, YwIcon) { boxes.push_back({text, caption}); };
  for (const auto mode : {YwLoadTransfer::Mode::Write, YwLoadTransfer::Mode::Read}) {
    const bool write = mode == YwLoadTransfer::Mode::Write;
    record.net_address = kBlock;
    record.sw_version = 0x0201;  // 1.02
    open();
    auto* editor = channelBlockConfigEditor();
    w->btnConfigClick();
    auto* load = w->wndLoad();
    if (write) editor->mniUpldClick();
    else editor->mniDnldClick();
    ASSERT_TRUE(load->isVisible());
    for (int i = 0; i < 3; ++i) load->tmrSendTimer();
    ASSERT_FALSE(to.empty());
    EXPECT_EQ(to.front().first, kBlock);
    to.clear();
    boxes.clear();
    common::DeviceRecord other = record;
    other.net_address = kOther;
    std::memcpy(other.name.data(), "KC", 2);
    w->openFromTree(other, 4);
    EXPECT_FALSE(load->isVisible());
    // Every repeat the transfer could still make (five, 70 ticks apart) and the main poll.
    for (int i = 0; i < 500; ++i) load->tmrSendTimer();
    pollCycles(5);
    for (const auto& [a, q] : to) {
      EXPECT_EQ(a, kOther);
      EXPECT_TRUE(q.empty() || !((q[0] >= 0x20 && q[0] <= 0x23) || (q[0] >= 0x40 && q[0] <= 0x43) || q[0] == 0x50))
          << int(q[0]);
    }
    if (write) {
      ASSERT_EQ(boxes.size(), 1u);
      EXPECT_EQ(boxes[0].first, QStringLiteral("Запись конфигурации в блок [KB], адрес: [1.1.2.2] прервана: окно "
                                               "открыто для другого блока. Конфигурация блока могла быть записана не "
                                               "полностью."));
      EXPECT_EQ(boxes[0].second, QStringLiteral("Ошибка"));
    } else {
      EXPECT_TRUE(boxes.empty());
    }
    EXPECT_TRUE(w->isEnabled());
    w.reset();
    to.clear();
  }
}

// From software 1.03 the transfer window is not modal either: another block opened from the tree, or the
// profile's close, ends the read or write on the block it was started for, said once with that block's
// caption, and nothing more of it reaches any block.
TEST_F(YwConfigEditor, NewerTransferCutByAnotherBlockOrTheProfilesCloseIsSaid) {
  const common::Addr4 kOther{1, 1, 2, 9};
  std::vector<std::pair<common::Addr4, std::vector<std::uint8_t>>> to;
  ywSend() = [&](const common::Addr4& a, const std::vector<std::uint8_t>& q) { to.push_back({a, q}); };
  std::vector<std::string> said;
  app::bindings().setSayer([&](QWidget*, const QString& t) { said.push_back(t.toStdString()); });
  struct Case {
    bool write, profile;
    const char* said;
  } cases[] = {
      {true, false,
       "Запись конфигурации в блок [KB], адрес: [1.1.2.2] прервана: окно открыто для другого блока. Конфигурация "
       "блока могла быть записана не полностью"},
      {true, true,
       "Запись конфигурации в блок [KB], адрес: [1.1.2.2] прервана: профиль закрыт. Конфигурация блока могла быть "
       "записана не полностью"},
      {false, false, "Операция чтения конфигурации блока [KB], адрес: [1.1.2.2] прервана: окно открыто для другого блока"},
      {false, true, "Операция чтения конфигурации блока [KB], адрес: [1.1.2.2] прервана: профиль закрыт"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.said);
    record.net_address = kBlock;
    open();
    auto* editor = channelBlockConfigEditor();
    w->btnConfigClick();
    if (c.write) editor->mniUpldClick();
    else editor->mniDnldClick();
    auto* t = w->findChild<TYW_wndRxTxCfg*>();
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(t->isVisible());
    for (int i = 0; i < 3; ++i) t->tmrSendTimer();
    ASSERT_FALSE(to.empty());
    EXPECT_FALSE(w->binding().runningExchange().isEmpty());
    to.clear();
    said.clear();
    if (c.profile) {
      app::familyWindows().leaveProfile();
    } else {
      common::DeviceRecord other = record;
      other.net_address = kOther;
      std::memcpy(other.name.data(), "KC", 2);
      w->openFromTree(other, 4);
    }
    EXPECT_FALSE(t->isVisible());
    EXPECT_EQ(said, std::vector<std::string>{c.said});
    // A closed window's timer is stopped; the main window's poll goes on with the block it holds now.
    EXPECT_FALSE(t->findChild<QTimer*>("tmrSend")->isActive());
    pollCycles(5);
    for (const auto& [a, q] : to) EXPECT_TRUE(q.empty() || (q[0] != 0x30 && q[0] != 0x31 && q[0] != 0x50)) << int(q[0]);
    w.reset();
    to.clear();
  }
  app::bindings().setSayer({});
}

}  // namespace

// Below software 1.03 the write goes on while the operator changes the profile: the profile's close ends it, said
// with the block's caption, and nothing more of it is sent.
TEST_F(YwConfigEditor, OlderWriteCutByTheProfilesCloseIsSaid) {
  std::vector<std::pair<common::Addr4, std::vector<std::uint8_t>>> to;
  ywSend() = [&](const common::Addr4& a, const std::vector<std::uint8_t>& q) { to.push_back({a, q}); };
  std::vector<std::string> said;
  app::bindings().setSayer([&](QWidget*, const QString& t) { said.push_back(t.toStdString()); });
  record.sw_version = 0x0201;  // 1.02
  open();
  auto* editor = channelBlockConfigEditor();
  w->btnConfigClick();
  auto* load = w->wndLoad();
  editor->mniUpldClick();
  ASSERT_TRUE(load->isVisible());
  for (int i = 0; i < 3; ++i) load->tmrSendTimer();
  ASSERT_FALSE(to.empty());
  app::familyWindows().leaveProfile();
  EXPECT_FALSE(load->isVisible());
  EXPECT_EQ(said, std::vector<std::string>{"Запись конфигурации в блок [KB], адрес: [1.1.2.2] прервана: профиль закрыт"});
  to.clear();
  for (int i = 0; i < 500; ++i) load->tmrSendTimer();
  EXPECT_TRUE(to.empty());
  app::bindings().setSayer({});
}
