// The channel block's windows offscreen: against the simulated block (state, alarms, log read and saved, the
// console listing a folder, the firmware upload), and with scripted replies for the rules the simulator does not show (routing,
// silence, the mismatch question, statistics, activation and variant dialogs).
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLineEdit>
#include <QTest>
#include <QTemporaryDir>
#include <filesystem>
#include <functional>

#include "app/main/Settings.h"
#include "app/main/startup_windows.h"
#include "app/profile/profiles.h"
#include "app/session/packet_routing.h"
#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "common/IniFile.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "devices/channel_block/TYW_wndDebug.h"
#include "devices/channel_block/TYW_wndLog.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndQ41Q52Stat.h"
#include "devices/channel_block/TYW_wndTerm.h"
#include "devices/channel_block/TYW_wndVersion.h"
#include "devices/channel_block/TYW_wndStat.h"
#include "devices/channel_block/TwndYW_FW_ACTIVATE.h"
#include "devices/channel_block/TwndYW_SysStat.h"
#include "devices/channel_block/channel_block_windows.h"
#include "devices/channel_block/yw_config_file.h"
#include "devices/channel_block/yw_ui.h"
#include "net/firmware_image.h"
#include "netui/TwndFirmware.h"
#include "netui/service_tool_windows.h"
#include "platform/program_folder.h"
#include "sim/models/channel_block_blocks.h"
#include "support/demo_image.h"
#include "support/window_checks.h"
#include "support/channel_block_window_fixture.h"
#include "support/sim_fixture.h"
#include "app/session/device_binding.h"

namespace {

using namespace devices::yw;

const char* kTYWWndMainIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 blk
DEVICE blk ID 0x10 HARD 0x0001 SOFT 0x1001
  PORT 1 host
)";
const common::Addr4 kTYWWndMainBlock{1, 1, 2, 2};

class ChannelBlockWindow : public ywtest::ChannelBlockWindowFixture {
 protected:
  void SetUp() override {
    ChannelBlockWindowFixture::SetUp();
    anySender = true;
  }
  // The program's own file of the block, as a read of its configuration would have left it.
  void writeDeviceFile() {
    const auto sw = ywVersion(1, 16);
    const auto blocks = net::sim::SimChannelBlockBlocks(0x0100, sw);
    const auto list = YwBuildBlockList(sw);
    YwConfigSet cfg;
    std::size_t at = 0;
    for (std::size_t i = 0; i < list.count(); ++i) {
      auto b = cfg.block(list.kinds[i]);
      std::copy_n(blocks.begin() + long(at), b.size(), b.begin());
      at += b.size();
    }
    ASSERT_TRUE(YwSaveConfigFile(YwDeviceConfigPath(app::profile().ProfileDevCfgDir, 7), cfg, list, sw,
                                 net::sim::SimChannelBlockCrc(blocks)));
  }
  void startSim() {
    ASSERT_TRUE(net.start(kTYWWndMainIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kTYWWndMainBlock; }));
    net.helloAndAsk();
    simulated = true;
  }
  void open() {
    w = std::make_unique<TYW_wndMain>();
    w->openFromTree(record, 3);
  }
  void reply(std::vector<std::uint8_t> p, common::Addr4 from = kTYWWndMainBlock) {
    w->PutPacket(kYwPort, from, std::uint16_t(p.size()), p.data());
    w->TimerBufGetTimer();
  }
};

TEST_F(ChannelBlockWindow, SimulatedBlockAnswersWithinTwoCyclesAndShowsItsAlarms) {
  writeDeviceFile();
  startSim();
  open();
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Установка связи с блоком ..."));
  EXPECT_EQ(w->pnlState->text(), QStringLiteral("Запрашивается конфигурация блока"));
  pollCycles(12);
  EXPECT_TRUE(w->windowTitle().startsWith(QStringLiteral("Блок ")));
  EXPECT_TRUE(w->windowTitle().contains(QStringLiteral("версия ПО: 1.16")));
  EXPECT_TRUE(w->mniSettings->isEnabled());
  EXPECT_EQ(w->lblDIN[0]->text(), QStringLiteral("Вход 1"));
  EXPECT_TRUE(w->lblDIN[0]->isEnabled());
  EXPECT_FALSE(w->lblDIN[4]->isEnabled());
  EXPECT_FALSE(w->gbE1A->isHidden());
  EXPECT_TRUE(w->gbClimat->isHidden());  // hardware 1.00 has no climate sensor
  EXPECT_EQ(w->btnUnitState[0]->text(), QStringLiteral("ЯЮ"));
  EXPECT_TRUE(w->btnUnitState[2]->isHidden());
  EXPECT_TRUE(w->pnlState->text().isEmpty());  // the program's file matches the block
  EXPECT_TRUE(w->configMatched);
  EXPECT_TRUE(w->statYW->currentMessage().startsWith(QStringLiteral("Дата и время блока: ")));
  // The block reports the norm state: no input alarm and no lost frame shows over 16 seconds.
  for (int s = 0; s < 16; ++s) {
    SCOPED_TRACE(s);
    net.runSeconds(1);
    pollCycles(6);
    EXPECT_FALSE(w->lbl_indDIN[0]->property("alarm").toBool());
    EXPECT_FALSE(w->lblLOF_E1A->isEnabled());
    EXPECT_FALSE(w->lblLOF_E1B->isEnabled());
  }
  // A bold alarm mark makes its box wider: the window makes room and every text stays whole.
  ywSetIndicator(w->lblLOF_E1A, false);
  ywSetIndicator(w->lblLOF_E1B, false);
  testsupport::settleLayouts();
  ywSetIndicator(w->lblLOF_E1A, true);
  ywSetIndicator(w->lblLOF_E1B, true);
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*w)), "");
  // The block falls silent: after more than TIME2 ticks the window says so.
  app::settings().time2 = 3;
  simulated = false;
  for (int i = 0; i < 4; ++i) w->tmrSendTimer();
  EXPECT_FALSE(w->answered());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Установка связи с блоком ..."));
  EXPECT_TRUE(w->gbDIN->isHidden());
  EXPECT_FALSE(w->mniSettings->isEnabled());
}

// The temperature's unit reads as a degree sign: the layout's "o" drawn small before the "C", not one label
// "oC".
TEST(ChannelBlockClimate, TemperatureUnitIsASmallOBeforeC) {
  TYW_wndMain w;
  QLabel *o = nullptr, *c = nullptr;
  for (QLabel* l : w.gbClimat->findChildren<QLabel*>()) {
    if (l->text() == "o") o = l;
    if (l->text() == "C") c = l;
  }
  ASSERT_TRUE(o && c);
  EXPECT_LT(QFontInfo(o->font()).pointSizeF(), QFontInfo(c->font()).pointSizeF());
}

TEST_F(ChannelBlockWindow, LogIsReadSortedAndSavedAndThePollGoesOn) {
  writeDeviceFile();
  startSim();
  open();
  pollCycles(2);
  w->btnShowLogClick();
  TYW_wndLog* log = w->wndLog();
  EXPECT_FALSE(w->pollRunning());
  for (int i = 0; i < 200 && log->reader().running(); ++i) {
    log->tmrSendTimer();
    pump(10);
  }
  ASSERT_EQ(log->cbbDate->count(), 2);
  EXPECT_TRUE(w->pollRunning());
  log->cbbDate->setCurrentIndex(1);
  log->btnGetLogClick();
  EXPECT_FALSE(w->pollRunning());
  for (int i = 0; i < 500 && log->reader().running(); ++i) {
    log->tmrSendTimer();
    pump(10);
  }
  EXPECT_TRUE(w->pollRunning());
  ASSERT_EQ(log->sgLog->rowCount(), 151);
  EXPECT_EQ(log->sgLog->item(0, 2)->text(), QStringLiteral("Событие"));
  QString prev;
  for (int r = 1; r < 151; ++r) {
    EXPECT_LE(prev, log->sgLog->item(r, 1)->text()) << r;
    prev = log->sgLog->item(r, 1)->text();
  }
  const QString path = dir.path() + "/log.txt";
  ywBoxes().saveFileName = [&](QWidget*, const QString&, const QString&) { return path; };
  log->mniSaveClick();
  const auto bytes = common::readWholeFile(path.toStdString());
  ASSERT_TRUE(bytes);
  const std::string text = common::cp1251ToUtf8(std::string(bytes->begin(), bytes->end()));
  EXPECT_EQ(text.rfind(" Журнал событий - 20261215.L ЯШ-61 [KB], адрес: [1.1.2.2]", 0), 0u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 150 + 4);

  // Closed in the middle of a transfer, the log window gives the poll back.
  log->btnGetCatClick();
  EXPECT_FALSE(w->pollRunning());
  log->close();
  EXPECT_TRUE(w->pollRunning());
}

TEST_F(ChannelBlockWindow, TheConsoleShortcutOpensItWhileItsItemIsHidden) {
  open();
  w->show();
  w->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  EXPECT_FALSE(w->btnTerm->isVisible());
  EXPECT_FALSE(w->wndTerm()->isVisible());
  QTest::keyClick(w.get(), Qt::Key_T, Qt::ControlModifier | Qt::ShiftModifier);
  EXPECT_TRUE(w->wndTerm()->isVisible());
  w->wndTerm()->close();
  w->close();
}

TEST_F(ChannelBlockWindow, ConsoleListsAFolderAndARefusedConsoleSendsNothing) {
  startSim();
  open();
  pollCycles(2);
  w->btnTermClick();
  TYW_wndTerm* term = w->wndTerm();
  ASSERT_TRUE(term->address());
  term->cbbInput->setEditText(QStringLiteral("dir LOG\\*.*"));
  term->btnSendClick();
  pump(60);
  const QString out = term->mmoOut->toPlainText();
  EXPECT_TRUE(out.contains(QStringLiteral("20261214.LOG <900 bytes>"))) << out.toStdString();
  EXPECT_TRUE(out.contains(QStringLiteral("20261215.LOG <750 bytes>")));
  term->cbbInput->setEditText(QStringLiteral("DIR"));
  term->btnSendClick();
  EXPECT_TRUE(term->mmoOut->toPlainText().endsWith(QStringLiteral("Invalid command.")));
  term->cbbInput->setEditText(QStringLiteral("mkdir"));
  term->btnSendClick();
  EXPECT_TRUE(term->mmoOut->toPlainText().endsWith(QStringLiteral("Неверное имя каталога")));
  for (int i = 0; i < 15; ++i) {
    term->cbbInput->setEditText(QString("x%1").arg(i));
    term->btnSendClick();
  }
  EXPECT_EQ(term->cbbInput->count(), 14);
  term->close();

  app::SetCurrentUser("guest", app::kAccessGuest);
  app::SetAccessRefusalPresenter([](const QString&) {});
  w->btnTermClick();
  EXPECT_FALSE(term->address());
  const auto before = sent.size();
  term->cbbInput->setEditText(QStringLiteral("dir"));
  term->btnSendClick();
  EXPECT_EQ(sent.size(), before);
  QApplication::processEvents();
  EXPECT_FALSE(term->isVisible());
  app::SetAccessRefusalPresenter(nullptr);
}

TEST_F(ChannelBlockWindow, RepliesFromAnotherAddressChangeNothingAndRoutingByVersion) {
  record.sw_version = 0x1101;  // 1.17
  open();
  reply({0x01, 0, 16, 17, 1, 17, 1, 0x12, 0}, {9, 9, 9, 9});
  EXPECT_FALSE(w->answered());
  EXPECT_EQ(w->windowTitle(), QStringLiteral("Установка связи с блоком ..."));
  // The block reports a mismatch with the line path twice: asked once, both answers Yes send 0x08.
  std::vector<std::uint8_t> st(13, 0);
  st[0] = 0x02;
  st[2] = 0x01;
  reply(st);
  reply(st);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(sent.back(), (std::vector<std::uint8_t>{0x08}));
  EXPECT_EQ(w->pnlState->text(), QStringLiteral("Конфигурация блока ЯШ-61 не соответствует конфигурации линейного тракта"));
  // The save-error box is not repeated while the block keeps reporting it.
  st[2] = 0x40;
  reply(st);
  reply(st);
  EXPECT_EQ(std::count(told.begin(), told.end(), QStringLiteral("Ошибка при сохранении конфигурации")), 1);
  // Short replies are dropped.
  reply({0x05, 1, 2});
  EXPECT_EQ(w->lblLVDS_Err1->text(), QStringLiteral("0"));
  reply({0x75, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
  EXPECT_EQ(told.back(), QStringLiteral("Контрольная сумма CPU: 0x00000001\nКонтрольная сумма ПЛИС: 0x00000002\n"
                                        "Контрольная сумма SDFE: 0x00000003"));
}

// The auto-read option is taken when the window opens from the tree, not when the window was made (before the
// settings file was read): the INI's 0 and an applied "off" both keep the editor's read from starting.
TEST_F(ChannelBlockWindow, AutoReadOptionIsTakenAtEachOpening) {
  record.hw_version = 0x0004;  // 4.00: the new-format state reply
  record.sw_version = 0x0702;  // 2.07
  const std::string iniPath = platform::settingsFilePath();
  struct Case {
    const char* how;
    std::function<void()> set;
    bool reads;
  } cases[] = {
      {"default", [] {}, true},
      {"INI 0",
       [&] {
         ASSERT_TRUE(common::writeFileAtomic(iniPath, "[YW-61]\r\nConfigAutoRead=0\r\n"));
         app::LoadIniSettings(common::IniFile(iniPath), app::settings());
       },
       false},
      {"applied off", [] { app::settings().ywConfigAutoRead = false; }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    app::settings() = app::Settings{};
    w = std::make_unique<TYW_wndMain>();  // made at start-up, with the defaults
    int reads = 0;
    w->hooks.startConfigAutoRead = [&] { ++reads; };
    c.set();
    w->openFromTree(record, 3);
    std::vector<std::uint8_t> st(13, 0);
    st[0] = 0x02;
    st[7] = 0x12;  // the block's CRC differs from the program's (no file)
    st[8] = 0x34;
    reply(st);
    EXPECT_EQ(w->pnlState->text(), QStringLiteral("Текущая конфигурация не совпадает с конфигурацией блока"));
    EXPECT_EQ(reads > 0, c.reads);
    w->close();
  }
}

TEST_F(ChannelBlockWindow, StatisticsWindowsTakeTheirReplies) {
  record.hw_version = 0x0004;  // 4.00
  record.sw_version = 0x0702;  // 2.07
  open();
  w->mniStatClick();
  auto* sys = w->wndSysStat();
  ASSERT_TRUE(sys->isVisible());
  EXPECT_TRUE(sys->mniReset->isVisible());
  std::vector<std::uint8_t> heap(42, 0);
  heap[0] = 0x0A;
  common::storeU32Le(&heap[2], 500);
  reply(heap);  // heap size 0: used past the heap leaves nothing free
  EXPECT_EQ(sys->cg1->value(), 0);
  EXPECT_EQ(sys->lblFreeHeap->text(), QStringLiteral("0"));
  common::storeU32Le(&heap[10], 1000);
  reply(heap);
  EXPECT_EQ(sys->cg1->value(), 50);
  EXPECT_EQ(sys->lblFreeHeap->text(), QStringLiteral("500"));
  // Figures past 2^31 stay unsigned.
  common::storeU32Le(&heap[2], 0x90000000u);
  common::storeU32Le(&heap[6], 0x9C000000u);
  common::storeU32Le(&heap[10], 0xA0000000u);
  reply(heap);
  EXPECT_EQ(sys->lblCurHeap->text(), QStringLiteral("2415919104"));
  EXPECT_EQ(sys->lblMaxHeap->text(), QStringLiteral("2617245696"));
  EXPECT_EQ(sys->lblHeapSize->text(), QStringLiteral("2684354560"));
  EXPECT_EQ(sys->lblFreeHeap->text(), QStringLiteral("268435456"));
  EXPECT_EQ(sys->cg1->value(), 90);
  EXPECT_EQ(sys->sgHDLC->rowCount(), 5);
  // The poll asks for the work statistics while the window is shown.
  sent.clear();
  for (int i = 0; i < 14; ++i) w->tmrSendTimer();
  EXPECT_NE(std::find(sent.begin(), sent.end(), std::vector<std::uint8_t>{0x0A}), sent.end());
  // Module statistics: byte 1 = 4 fills column 2 of the window opened for position 1.
  w->wndModuleStat()->openFor(1, false);
  std::vector<std::uint8_t> ms(19, 0);
  ms[0] = 0x08;
  ms[1] = 4;
  ms[3] = 9;
  reply(ms);
  EXPECT_EQ(w->wndModuleStat()->gridS1S2Stat->item(1, 2)->text(), QStringLiteral("9"));
  EXPECT_EQ(w->wndModuleStat()->gridS1S2Stat->item(1, 1)->text(), QStringLiteral("  Считывается  "));
}

// The statistics window of an older block shows its memory and HDLC rows whole, open or folded.
TEST_F(ChannelBlockWindow, OlderBlockStatisticsRowsStandApart) {
  open();
  w->mniStatClick();
  TYW_wndStat* st = w->wndStat();
  ASSERT_TRUE(st && st->isVisible());
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*st)), "");
  const int open = st->height();
  st->gbDblClick(st->gbHDLC);
  testsupport::settleLayouts();
  EXPECT_LT(st->height(), open);
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*st)), "");
}

TEST_F(ChannelBlockWindow, ActivationDialogAndVariantDialog) {
  open();
  w->mniActivateFWClick();
  auto* a = w->wndActivate();
  EXPECT_TRUE(a->Timer1->isActive());
  EXPECT_EQ(sent.back(), (std::vector<std::uint8_t>{0x77}));
  reply({0x77, 1, 1, 5});
  EXPECT_FALSE(a->Timer1->isActive());
  EXPECT_EQ(a->Label1->text(), QStringLiteral("Загружено обновление CPU v5.1."));
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*a)), "");  // "Активировать программное обеспечение" whole
  EXPECT_TRUE(a->Button1->isEnabled());
  a->Button1Click();
  EXPECT_TRUE(a->Timer1->isActive());
  a->close();
  EXPECT_FALSE(a->Timer1->isActive());  // closed by hand: nothing more is sent

  auto& cfg = w->config();
  cfg.image[img::kMapper + 10] = 0x55;
  auto* v = w->wndVersion();
  v->show();
  v->btnApplyClick();  // nothing changed: the mapper stays
  EXPECT_EQ(cfg.image[img::kMapper + 10], 0x55);
  v->show();
  v->cbbSrc[1]->setCurrentIndex(4);
  v->btnApplyClick();
  EXPECT_EQ(cfg.moduleType(1, w->softwareVersion()), 4);
  EXPECT_EQ(cfg.image[img::kMapper + 10], 0);
}

// "Загрузка ПО": the program's firmware window opens for the block on its port 11268 with the block's caption,
// at the administrator's level only, and upgrades the simulated block.
class YwFirmwareUpload : public ChannelBlockWindow {
 protected:
  static void SetUpTestSuite() {
    netui::ProvideServiceToolWindows();
    app::startupWindows().createAll();
  }
  static void TearDownTestSuite() { app::startupWindows().destroyAll(); }
  void SetUp() override {
    ChannelBlockWindow::SetUp();
    startSim();
    simulated = false;  // the poll stays off the simulator; the firmware window talks to it
    file = dir.path().toStdString() + "/kb.fwu";
    ASSERT_TRUE(simtest::writeImageFile(file, 16, 0x0001, kNewSoft, 1500));
    w = std::make_unique<TYW_wndMain>();
    AttachFirmwareUpload(*w);
    w->openFromTree(record, 3);
  }
  void TearDown() override {
    if (auto* fw = firmware()) fw->close();
    app::SetAccessRefusalPresenter({});
    ChannelBlockWindow::TearDown();
  }
  netui::TwndFirmware* firmware() {
    return qobject_cast<netui::TwndFirmware*>(app::startupWindows().window("TwndFirmware"));
  }
  std::uint16_t blockSoftware() {
    auto r = net.request(kTYWWndMainBlock, 0x2001);
    return r && r->size() >= 6 ? common::loadU16Be(&(*r)[4]) : 0;
  }
  // Up to `ticks` rounds of the upload's 200 ms timer, the simulator's replies handed to the window between.
  void runUpload(netui::TwndFirmware& fw, int ticks) {
    for (int i = 0; i < ticks && fw.upgrade().timerOn(); ++i) {
      net.tick(20);
      auto replies = std::move(net.received);
      net.received.clear();
      for (const auto& r : replies) {
        fw.LastPacketLength = std::uint32_t(r.payload.size());
        fw.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
      if (fw.upgrade().timerOn()) fw.tmrSendTimer();
    }
  }
  static constexpr std::uint16_t kNewSoft = 0x1101;  // 1.17
  std::string file;
};

TEST_F(YwFirmwareUpload, OnlyTheAdministratorOpensIt) {
  netui::TwndFirmware* fw = firmware();
  ASSERT_TRUE(fw);
  EXPECT_TRUE(w->mniUploadFW->isEnabled());
  std::vector<QString> refusals;
  app::SetAccessRefusalPresenter([&](const QString& t) { refusals.push_back(t); });
  app::SetCurrentUser("op", app::kAccessOperator);
  w->mniUploadFWClick();
  EXPECT_FALSE(fw->isVisible());
  EXPECT_EQ(refusals.size(), 1u);
  app::SetCurrentUser("admin", app::kAccessAdmin);
  w->mniUploadFWClick();
  ASSERT_TRUE(fw->isVisible());
  EXPECT_EQ(fw->windowTitle(), QStringLiteral("Обновление ПО: ") +
                                   QString::fromStdString(common::cp1251ToUtf8(common::GetDeviceModelName(record))) +
                                   QStringLiteral(" [KB] 1.1.2.2"));
  EXPECT_EQ(fw->target().port, net::kFwPortChannelBlock);
  EXPECT_EQ(fw->target().deviceType, 16);
  EXPECT_EQ(fw->target().address, kTYWWndMainBlock);
  EXPECT_EQ(app::packetRouter().FirmwarePort.load(), net::kFwPortChannelBlock);
}

TEST_F(YwFirmwareUpload, UpgradesTheSimulatedBlock) {
  app::SetCurrentUser("admin", app::kAccessAdmin);
  EXPECT_EQ(blockSoftware(), 0x1001);
  w->mniUploadFWClick();
  netui::TwndFirmware* fw = firmware();
  ASSERT_TRUE(fw && fw->isVisible());
  std::vector<QString> messages;
  fw->confirm = [](const QString&, const QString&) { return true; };
  fw->message = [&](const QString&, const QString& t, bool) { messages.push_back(t); };
  fw->upgrade().hooks.send = [&](const netui::FwWire& wire) {
    net.send(fw->target().address, fw->target().port, std::span(wire.bytes.data(), wire.bytes.size()));
  };
  fw->edtCPU_File->setText(QString::fromStdString(file));
  fw->btnUpgradeCPUClick();
  ASSERT_TRUE(fw->upgrade().timerOn());
  runUpload(*fw, 5000);
  EXPECT_FALSE(fw->upgrade().timerOn());
  // The turning indicator sits beside the progress bar, on no row of the file's version labels.
  const QRect indicator = fw->lblProgress->geometry(), bar = fw->pbUpload->geometry();
  EXPECT_TRUE(indicator.top() <= bar.bottom() && bar.top() <= indicator.bottom());
  for (QLabel* l : {fw->lblSW_ver, fw->lblHW_ver, fw->lblCRC, fw->lblType})
    EXPECT_FALSE(indicator.top() <= l->geometry().bottom() && l->geometry().top() <= indicator.bottom())
        << l->objectName().toStdString();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), QStringLiteral("Начато обновление ПО"));
  EXPECT_EQ(blockSoftware(), kNewSoft);
}

// An upload that runs is neither cut nor sent elsewhere by the entry points that reach the window: the block's
// "Загрузка ПО" again brings it to the front, the main menu's "Обновить ПО" for another device and the
// regenerator slot's "Загрузка обновления ПО" (which sets the target without closing) are refused with a box;
// every frame goes to the block, which takes the image. When the profile's session closes, the upload ends with
// its reason said.
TEST_F(YwFirmwareUpload, ARunningUploadIsNeitherCutNorSentToAnotherDevice) {
  app::SetCurrentUser("admin", app::kAccessAdmin);
  w->mniUploadFWClick();
  netui::TwndFirmware* fw = firmware();
  ASSERT_TRUE(fw && fw->isVisible());
  const QString caption = fw->windowTitle();
  std::vector<QString> messages;
  std::vector<common::Addr4> targets;
  fw->confirm = [](const QString&, const QString&) { return true; };
  fw->message = [&](const QString&, const QString& t, bool) { messages.push_back(t); };
  fw->upgrade().hooks.send = [&](const netui::FwWire& wire) {
    targets.push_back(fw->target().address);
    net.send(fw->target().address, fw->target().port, std::span(wire.bytes.data(), wire.bytes.size()));
  };
  fw->edtCPU_File->setText(QString::fromStdString(file));
  fw->btnUpgradeCPUClick();
  ASSERT_TRUE(fw->uploading());
  auto step = [&](int ticks) { runUpload(*fw, ticks); };
  step(2);
  ASSERT_TRUE(fw->uploading());
  const QString refused = QStringLiteral("Идет обновление ПО этого устройства. Обновить ПО другого устройства можно "
                                         "после окончания или прерывания текущего обновления.");
  common::DeviceRecord other = record;
  other.net_address = {1, 1, 2, 9};
  other.type_code = 2;
  std::memcpy(other.name.data(), "BB", 2);
  struct Entry {
    const char* what;
    std::function<void()> run;
    bool box;
  } entries[] = {
      {"the block's own command again", [&] { w->mniUploadFWClick(); }, false},
      {"the main menu for another device", [&] { netui::ShowFirmwareUpgrade(other); }, true},
      {"a target set without closing (the regenerator slot)",
       [&] {
         netui::FwTarget t;
         t.address = other.net_address;
         t.deviceType = 21;
         t.unit = 3;
         EXPECT_FALSE(fw->openFor(t, QStringLiteral("Обновление ПО: ЖОЛ"), false));
       },
       true},
  };
  for (const Entry& e : entries) {
    messages.clear();
    e.run();
    EXPECT_TRUE(fw->isVisible()) << e.what;
    EXPECT_TRUE(fw->uploading()) << e.what;
    EXPECT_EQ(fw->target().address, kTYWWndMainBlock) << e.what;
    EXPECT_EQ(fw->windowTitle(), caption) << e.what;
    EXPECT_EQ(app::packetRouter().FirmwarePort.load(), net::kFwPortChannelBlock) << e.what;
    if (e.box)
      EXPECT_EQ(messages, std::vector<QString>{refused}) << e.what;
    else
      EXPECT_TRUE(messages.empty()) << e.what;
    step(1);
  }
  messages.clear();
  step(5000);
  EXPECT_FALSE(fw->uploading());
  for (const auto& t : targets) EXPECT_EQ(t, kTYWWndMainBlock);
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), QStringLiteral("Начато обновление ПО"));
  EXPECT_EQ(blockSoftware(), kNewSoft);

  // Once done, the window opens for another device as before.
  netui::ShowFirmwareUpgrade(other);
  EXPECT_EQ(fw->target().address, other.net_address);
  EXPECT_EQ(app::packetRouter().FirmwarePort.load(), net::kFwPortGeneric);

  // A running upload that the profile's close ends says so; one that does not run says nothing.
  messages.clear();
  fw->endUpload(QStringLiteral("профиль закрыт"));
  EXPECT_TRUE(messages.empty());
  w->mniUploadFWClick();
  fw->btnUpgradeCPUClick();
  ASSERT_TRUE(fw->uploading());
  fw->endUpload(QStringLiteral("профиль закрыт"));
  EXPECT_FALSE(fw->uploading());
  EXPECT_EQ(messages.back(), QStringLiteral("Обновление ПО прервано: профиль закрыт."));
}

}  // namespace

// The activation and variant dialogs belong to the block their window showed when they opened (their captions
// name it): once another block is opened in the window, the activation still pending on A is said cut and
// nothing of it (the 0x74 that restarts the block, the 0x76) is sent any more; both dialogs close.
TEST_F(ChannelBlockWindow, ActivationAndVariantDialogsOfAEndWhenBIsOpened) {
  std::vector<std::string> said;
  app::bindings().setSayer([&](QWidget*, const QString& t) { said.push_back(t.toStdString()); });
  open();
  w->mniActivateFWClick();
  auto* a = w->wndActivate();
  reply({0x77, 1, 1, 5});
  EXPECT_TRUE(a->windowTitle().endsWith(QStringLiteral("адрес: [1.1.2.2]"))) << a->windowTitle().toStdString();
  a->Button1Click();  // the activation, repeated every second until the block confirms it
  ASSERT_TRUE(a->Timer1->isActive());
  auto* v = w->wndVersion();
  v->show();
  EXPECT_TRUE(v->windowTitle().endsWith(QStringLiteral("адрес: [1.1.2.2]")));
  common::DeviceRecord other = record;
  other.net_address = {1, 1, 2, 9};
  std::memcpy(other.name.data(), "KC", 2);
  w->openFromTree(other, 4);
  EXPECT_FALSE(a->isVisible());
  EXPECT_FALSE(v->isVisible());
  EXPECT_EQ(said, std::vector<std::string>{"Активация загруженного ПО блока [KB], адрес: [1.1.2.2] прервана: окно открыто "
                                           "для другого устройства"});
  sent.clear();
  for (int i = 0; i < 5; ++i) a->Timer1Timer();
  for (const auto& q : sent) EXPECT_TRUE(q.empty() || (q[0] != 0x74 && q[0] != 0x76)) << int(q[0]);
  app::bindings().setSayer({});
}
