// The line rack windows offscreen against the simulated rack head: the rack discovers its four slots with
// captions and hints, slot windows open from their buttons and fill, a regenerator configuration written
// reads back equal, a loop command turns the glyph yellow, and the activation window reads the update kind.
#include <gtest/gtest.h>
#include <unistd.h>
#include <fstream>
#include <array>
#include <cstring>
#include <filesystem>
#include <vector>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>

#include "app/main/Settings.h"
#include "app/profile/device_table.h"
#include "common/IniFile.h"
#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndYW065_State.h"
#include "devices/channel_block/channel_block_windows.h"
#include "devices/line_rack/TJOL9_Cfg_Form.h"
#include "devices/line_rack/TJOL9_Form.h"
#include "devices/line_rack/TJOL9_GetConf.h"
#include "devices/line_rack/TYQ47_MainForm.h"
#include "devices/line_rack/TYQ_47_FORM.h"
#include "devices/line_rack/TwndJOL9_FW_ACTIVATE.h"
#include "platform/program_folder.h"
#include "devices/line_rack/device_address_index.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_CONFIG.h"
#include "devices/shdsl_e1_board/shdsl_e1_windows.h"
#include "devices/common/g826_format.h"
#include "devices/line_rack/regen_transfer.h"
#include "support/line_rack_fixture.h"
#include "support/modal_end.h"
#include "app/session/device_binding.h"
#include <QTest>
#include "support/sim_fixture.h"
#include "support/window_checks.h"

using namespace devices::rack;

using namespace linetest;

namespace {

using RackWindows = LineRackFixture;

TEST_F(RackWindows, DiscoversFourSlotsWithCaptionsHintsAndLabels) {
  TYQ47_MainForm rack;
  EXPECT_EQ(rack.windowTitle(), "Линейный тракт 16-bis");
  discover(rack);
  ASSERT_EQ(rack.poll().slotCount(), 4);
  EXPECT_EQ(button(rack, 1)->text(), "ЯЧ-29М (4E1\\Eth)  [LT]    ");
  EXPECT_EQ(button(rack, 2)->text(), "ЖОЛ-09 [01]                    ");
  EXPECT_EQ(button(rack, 3)->text(), "ЖОЛ-63К [02]                   ");
  EXPECT_EQ(button(rack, 4)->text(), "ЯШ-61                             ");
  EXPECT_TRUE(button(rack, 5)->isHidden());
  EXPECT_TRUE(button(rack, 3)->toolTip().contains("Версия DSL: 4.5.6"));
  EXPECT_EQ(text(rack, "Label1"), "ST");
  EXPECT_EQ(text(rack, "Label3"), "РГ-2 км 25");
  EXPECT_EQ(text(rack, "Label4"), "KB");
  EXPECT_EQ(rack.slotGlyphShown(3), Glyph::Green);
  // Pair B leads: the first requests went over pair B; the regenerators' replies then confirm it.
  EXPECT_EQ(rack.poll().pathMode() & 2, 2);
}

// The rack window takes its bounds from the settings file's section YQ47_MainForm when shown and hands the
// bounds it has at its close back, so that the next write of the file keeps them.
TEST_F(RackWindows, BoundsComeFromTheSettingsFileAndGoBackAtClose) {
  common::IniFile in;
  in.loadFromBytes("[YQ47_MainForm]\r\nTop=120\r\nLeft=130\r\nHeight=640\r\nWidth=810\r\n");
  app::LoadIniSettings(in, app::settings());
  TYQ47_MainForm rack;
  rack.openFromTree(record);
  EXPECT_EQ(rack.pos(), QPoint(130, 120));
  EXPECT_EQ(rack.size(), QSize(810, 640));
  rack.move(150, 140);
  rack.resize(830, 660);
  rack.close();
  char tmpl[] = "/tmp/rack_bounds_XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const std::string path = std::string(tmpl) + "/linkoscope.ini";
  common::IniFile written(path);
  app::SaveIniSettings(app::settings(), written);
  ASSERT_TRUE(written.commit());
  const common::IniFile out(path);
  std::filesystem::remove_all(tmpl);
  EXPECT_EQ(out.readInteger("YQ47_MainForm", "Top", 0), 140);
  EXPECT_EQ(out.readInteger("YQ47_MainForm", "Left", 0), 150);
  EXPECT_EQ(out.readInteger("YQ47_MainForm", "Height", 0), 660);
  EXPECT_EQ(out.readInteger("YQ47_MainForm", "Width", 0), 830);
  app::settings() = app::Settings{};
}

TEST_F(RackWindows, ModemWindowPollsItsUnitAndShowsThePairs) {
  TYQ47_MainForm rack;
  discover(rack);
  button(rack, 1)->click();
  TYQ_47_FORM* m = rack.modemWindow(1);
  ASSERT_TRUE(m && m->isVisible());
  for (int i = 0; i < 4; ++i) {
    m->Timer1Timer();
    pump(rack);
  }
  EXPECT_EQ(m->windowTitle(), "ЯЧ-29М  [ST] [LT] ( Двухпарный модем , 4 потока E1 , Ethernet (100Base-TX) )");
  EXPECT_EQ(text(*m, "lbA_Status"), "Data");
  EXPECT_EQ(text(*m, "lbB_Rate"), "32");
  EXPECT_EQ(text(*m, "capTCPAM_A"), "TCPAM-32");
  EXPECT_EQ(text(*m, "CONF_1E1_HDB"), "HDB3");
  EXPECT_EQ(text(*m, "CONF_2E1_CRC4_IN"), "Выкл");
  EXPECT_FALSE(text(*m, "lbA_ESRpow").isEmpty());
  // Streams 3 and 4 carry no channel of the modem's configuration: the modem reports them out of service, and
  // their panels and G.826 columns stay empty.
  for (const char* panel : {"Panel5", "Panel6"}) EXPECT_TRUE(m->findChild<QWidget*>(panel)->isHidden()) << panel;
  for (const char* cell : {"CONF_3E1_CRC4_IN", "ES_3E1", "AS_3E1", "ES_4E1", "UAS_4E1"})
    EXPECT_EQ(text(*m, cell), "") << cell;
  EXPECT_FALSE(text(*m, "ES_2E1").isEmpty());
  // The configuration and statistics tools come later: their controls stay disabled.
  EXPECT_FALSE(m->findChild<QPushButton*>("btnCfg")->isEnabled());
  // The loop: three requests, and the state follows the rack's next report.
  m->btLoopClick();
  std::size_t loops = 0;
  for (const auto& s : sent) loops += s.data == std::vector<std::uint8_t>{0x00, 0x17};
  EXPECT_EQ(loops, 3u);
  pump(rack);
  for (int i = 0; i < 4; ++i) {
    rack.Timer1Timer();
    pump(rack);
  }
  EXPECT_EQ(rack.slotGlyphShown(1), Glyph::Yellow);
}

TEST_F(RackWindows, RegeneratorWindowShowsItsSidesAndTheLoopTurnsTheGlyphYellow) {
  TYQ47_MainForm rack;
  discover(rack);
  button(rack, 3)->click();
  TJOL9_Form* r = rack.regenWindow(3);
  ASSERT_TRUE(r && r->isVisible());
  EXPECT_EQ(r->DeviceAddress(), kHead);
  for (int i = 0; i < 10; ++i) {  // the rack refreshes one shown regenerator per tick
    rack.Timer1Timer();
    pump(rack);
  }
  EXPECT_TRUE(r->windowTitle().startsWith("ЖОЛ-63К [02] [РГ-2 км 25]  (2-x парный регенератор), ПО: 2.9"));
  EXPECT_EQ(text(*r, "lbA_Status_LT"), "Data");
  EXPECT_EQ(text(*r, "lbB_Rate_NT"), "32");
  EXPECT_EQ(text(*r, "lbA_LT_TCPAM"), "TCPAM-32");
  EXPECT_TRUE(text(*r, "I_out").endsWith(" mA")) << "the simulated unit reports its calibration";
  EXPECT_TRUE(r->calibration().valid);
  EXPECT_TRUE(text(*r, "lbJitter").startsWith("Джиттер: "));
  EXPECT_FALSE(text(*r, "lbZ_cntA_NT").isEmpty());
  r->btLoopClick();
  EXPECT_EQ(envelopeCount(0x17, 3), 3u);
  pump(rack);
  for (int i = 0; i < 4; ++i) {
    rack.Timer1Timer();
    pump(rack);
  }
  EXPECT_EQ(rack.slotGlyphShown(3), Glyph::Yellow);
  EXPECT_EQ(text(*r, "lblLoop"), "Вкл");
}

// The G.826 values of the LT sides stand on the rows of their labels, as those of the NT sides do.
TEST_F(RackWindows, RegeneratorG826SidesShareTheRowsOfTheirLabels) {
  TYQ47_MainForm rack;
  discover(rack);
  button(rack, 3)->click();
  TJOL9_Form* r = rack.regenWindow(3);
  ASSERT_TRUE(r && r->isVisible());
  QCoreApplication::processEvents();
  auto rowOf = [&](const QString& name) {
    const QLabel* l = r->findChild<QLabel*>(name);
    return l && l->isVisible() ? l->mapTo(r, l->rect().center()).y() : -1;
  };
  for (const char* row : {"ES", "SES", "BBE", "ESR", "SESR", "BBER", "AS", "UAS"}) {
    SCOPED_TRACE(row);
    const int nt = rowOf(QStringLiteral("%1_A_NT").arg(row));
    ASSERT_GE(nt, 0);
    for (const char* side : {"A_LT", "B_NT", "B_LT"}) EXPECT_EQ(rowOf(QStringLiteral("%1_%2").arg(row, side)), nt) << side;
  }
}

TEST_F(RackWindows, RegeneratorConfigurationWrittenReadsBackEqual) {
  TYQ47_MainForm rack;
  discover(rack);
  button(rack, 2)->click();
  TJOL9_Form* r = rack.regenWindow(2);
  ASSERT_TRUE(r);
  // The modal dialogs run here without blocking: a transfer dialog is ticked against the simulator.
  devices::rack::setModalRunner([&](QDialog& d) {
    if (auto* t = qobject_cast<TJOL9_GetConf*>(&d)) {
      for (int i = 0; i < 40 && t->transfer().result() == TransferResult::Running; ++i) {
        t->Timer1Timer();
        pump(rack, 1);
      }
      return t->transfer().result() == TransferResult::Done ? int(QDialog::Accepted) : 0;
    }
    d.show();
    return 0;
  });
  r->btnCfgClick();
  TJOL9_Cfg_Form* cfg = r->configEditor();
  ASSERT_TRUE(cfg);
  QCoreApplication::sendPostedEvents(cfg, QEvent::MetaCall);  // the read on opening runs from the event loop
  EXPECT_EQ(cfg->findChild<QLineEdit*>("JOL_ename")->text(), "РГ-1 км 12");
  EXPECT_TRUE(cfg->findChild<QCheckBox*>("Fix_LT_Speed")->isChecked());
  cfg->findChild<QLineEdit*>("JOL_ename")->setText("Новая метка");
  RegenImage wrote = cfg->imageFromControls();
  cfg->btPutConfClick();
  ASSERT_FALSE(questions.empty()) << (messages.empty() ? QString("no message") : messages.back()).toStdString();
  EXPECT_TRUE(questions.back().contains("Применить"));
  EXPECT_EQ(envelopeCount(0x10, 2), 1u);
  EXPECT_EQ(envelopeCount(0x12, 2), 3u);
  cfg->btGetConfClick();
  EXPECT_EQ(encodeRegenImage(cfg->imageFromControls()), encodeRegenImage(wrote));
  // The rack asks for the label again and shows the new one.
  for (int i = 0; i < 8; ++i) {
    rack.Timer1Timer();
    pump(rack);
  }
  EXPECT_EQ(text(rack, "Label2"), "Новая метка");
}

// The regenerator's configuration dialog reads the regenerator on opening, from its own modal loop. Rejected
// or closed while the read waits on a regenerator that does not answer, it ends at once and its read with
// it: the regenerator window's call comes back, nothing modal is left up, the read is sent no more.
TEST_F(RackWindows, RegeneratorConfigurationEndedWhileItReadsEndsItsRead) {
  TYQ47_MainForm rack;
  discover(rack);
  button(rack, 2)->click();
  TJOL9_Form* r = rack.regenWindow(2);
  ASSERT_TRUE(r);
  const std::pair<const char*, std::function<void(QDialog&)>> ends[] = {
      {"rejected", [](QDialog& d) { d.reject(); }},
      {"closed", [](QDialog& d) { d.close(); }},
      {"another rack opened in the rack window",
       [&](QDialog&) { app::bindings().endHeldBy(&rack, app::BindingEnd::OtherDevice); }},
      {"profile closed", [](QDialog&) { app::bindings().endAll(app::BindingEnd::ProfileClosed); }}};
  for (const auto& c : ends) {
    SCOPED_TRACE(c.first);
    if (!app::bindings().of(&rack).live()) rack.setDeviceAddress(record.net_address);  // the rack opened afresh
    if (!r->isVisible()) button(rack, 2)->click();
    const auto reading = [&] {
      TJOL9_Cfg_Form* cfg = r->configEditor();
      return cfg && cfg->isVisible() && cfg->findChild<TJOL9_GetConf*>() && envelopeCount(kCmdReadConfig, 2) > 0;
    };
    std::size_t atEnd = 0;
    sent.clear();
    const testsupport::ModalEnd e = testsupport::openThenEnd([&] { r->btnCfgClick(); }, reading, [&] {
      atEnd = envelopeCount(kCmdReadConfig, 2);
      c.second(*r->configEditor());
    });
    ASSERT_TRUE(e.ended);
    ASSERT_TRUE(e.returned) << "the regenerator window's call waits on a hidden dialog";
    EXPECT_FALSE(r->configEditor()->isVisible());
    EXPECT_FALSE(r->configEditor()->windowHandle() && r->configEditor()->windowHandle()->isVisible());
    EXPECT_EQ(r->configEditor()->result(), QDialog::Rejected);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(r->configEditor()->findChild<TJOL9_GetConf*>(), nullptr);
    QTest::qWait(300);
    EXPECT_EQ(envelopeCount(kCmdReadConfig, 2), atEnd);
  }
}

TEST_F(RackWindows, TransferWithoutAnswerGivesUpAfterSixtyOneTries) {
  RegenTransfer t = RegenTransfer::read(2);
  int sends = 0, ticks = 0;
  while (t.result() == TransferResult::Running && ticks < 5000) {
    sends += t.tick().has_value();
    ++ticks;
  }
  EXPECT_EQ(t.result(), TransferResult::NoAnswer);
  EXPECT_EQ(sends, 61);
  RegenTransfer w = RegenTransfer::write(2, RegenImage{});
  ASSERT_TRUE(w.tick());
  w.reply(std::vector<std::uint8_t>{0, 0x80, 126, 0x91});  // a read reply does not end a write
  w.tick();
  EXPECT_EQ(w.result(), TransferResult::Running);
  w.reply(std::vector<std::uint8_t>{0, 0x80, 126, 0x90});
  w.tick();
  EXPECT_EQ(w.result(), TransferResult::Done);
}

TEST_F(RackWindows, ChannelUnitAndActivationAndAccessChecks) {
  TYQ47_MainForm rack;
  TYQ47_MainForm::setChannelUnitWindow(devices::yw::YwRackChannelUnitWindow());
  discover(rack);
  button(rack, 4)->click();
  auto* unit = qobject_cast<devices::yw::TYW_wndYW065_State*>(rack.channelUnitWindow(4));
  ASSERT_TRUE(unit && unit->isVisible());
  EXPECT_EQ(unit->DeviceAddress(), kFarEnd);
  EXPECT_EQ(unit->slot, 4);
  TYQ47_MainForm::setChannelUnitWindow({});
  // Activation: the simulated ЖОЛ-63К holds a CPU update; the command goes five times.
  button(rack, 3)->click();
  devices::rack::setModalRunner([](QDialog& d) {
    d.show();
    return 0;
  });
  rack.regenWindow(3)->N4Click();
  TwndJOL9_FW_ACTIVATE* a = rack.regenWindow(3)->activation();
  ASSERT_TRUE(a);
  EXPECT_EQ(text(*a, "Label1"), "Загружено обновление CPU");
  testsupport::settleLayouts();
  EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*a)), "");
  // The guard values have no default: while unset, nothing is sent.
  char tmpl[] = "/tmp/rack_guard_XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const std::string folder = tmpl;
  platform::setProgramFolderForTests(folder);
  a->Button1Click();
  a->Button2Click();
  EXPECT_EQ(envelopeCount(0xC4, 3), 0u);
  EXPECT_EQ(messages.back(), "Не задан код команды устройства (JOL9, ClearGuard в файле настроек). Команда не отправлена.");
  {
    std::ofstream ini(platform::settingsFilePath());
    ini << "[JOL9]\r\nActivateGuard=0A1B2C3D4E5F\r\n";
  }
  a->Button1Click();
  std::filesystem::remove_all(folder);
  EXPECT_EQ(envelopeCount(0xC4, 3), 5u);
  EXPECT_EQ(messages.back(), "Отправлена команда активации обновления ПО");
  a->close();
  // An operator may not load firmware; nothing is sent and the refusal is shown.
  app::SetCurrentUser("op", app::kAccessOperator);
  std::vector<QString> refusals;
  app::SetAccessRefusalPresenter([&](const QString& t) { refusals.push_back(t); });
  const auto before = sent.size();
  rack.regenWindow(3)->N4Click();
  rack.regenWindow(3)->N2Click();
  EXPECT_EQ(sent.size(), before);
  EXPECT_EQ(refusals.size(), 2u);
  app::SetAccessRefusalPresenter({});
  // The G.826 restart of all units: three requests for each on its next poll.
  app::SetCurrentUser("op", app::kAccessOperator);
  rack.G8261Click();
  for (int i = 0; i < 4; ++i) {
    rack.Timer1Timer();
    pump(rack);
  }
  EXPECT_EQ(envelopeCount(0x09, 2), 3u);
  std::size_t modemRestarts = 0;
  for (const auto& s : sent) modemRestarts += s.data == std::vector<std::uint8_t>{0x00, 0x14};
  EXPECT_EQ(modemRestarts, 3u);
}

// The far end's channel unit window polls the block behind the slot: the unit record gives both pairs and both
// streams as present and in service, so both pairs show their data as the head modem shows its own, and the
// stream panels their codes.
TEST_F(RackWindows, FarEndChannelUnitShowsBothPairsAndTheirStreams) {
  TYQ47_MainForm rack;
  TYQ47_MainForm::setChannelUnitWindow(devices::yw::YwRackChannelUnitWindow());
  sendUnitRequestsToSimulator();
  discover(rack);
  button(rack, 4)->click();
  auto* unit = qobject_cast<devices::yw::TYW_wndYW065_State*>(rack.channelUnitWindow(4));
  ASSERT_TRUE(unit && unit->isVisible());
  pollUnit(rack, *unit);
  TYQ47_MainForm::setChannelUnitWindow({});
  EXPECT_EQ(unit->windowTitle(), QStringLiteral("Модуль Э16 - режим NT"));
  EXPECT_FALSE(unit->Panel1->isHidden());
  EXPECT_FALSE(unit->Panel2->isHidden());
  for (const char* pair : {"A", "B"}) {
    SCOPED_TRACE(pair);
    EXPECT_EQ(unit->label(QStringLiteral("lb%1_Status").arg(pair))->text(), "Data");
    EXPECT_EQ(unit->label(QStringLiteral("lb%1_Rate").arg(pair))->text(), "32");
  }
  EXPECT_FALSE(unit->Panel3->isHidden());
  EXPECT_FALSE(unit->Panel4->isHidden());
  EXPECT_TRUE(unit->lblE1_a_block->isHidden());
  EXPECT_EQ(unit->label("CONF_1E1_HDB")->text(), "HDB3");
  EXPECT_EQ(unit->label("CONF_2E1_CRC4_IN")->text(), QStringLiteral("Вкл"));
  // A pair in service shows its panel, not "Заблокирована" (which lies behind it).
  EXPECT_TRUE(unit->lbA_Locked->isHidden());
  EXPECT_TRUE(unit->lbB_Locked->isHidden());
  // The counts and their ratios are one set of figures: a ratio is its count over the available time.
  const auto seconds = [](const QString& t) {
    const auto m = QRegularExpression(QStringLiteral("^(?:(\\d+)\\.| *)(\\d+):(\\d+):(\\d+)$")).match(t);
    return m.hasMatch() ? ((m.captured(1).toInt() * 24 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 60 +
                              m.captured(4).toInt()
                        : -1;
  };
  for (const auto& [count, ratio, as] :
       std::vector<std::array<QString, 3>>{{"lbA_ES", "lbA_ESR", "lbA_AvTime"}, {"lbB_SES", "lbB_SESR", "lbB_AvTime"},
                                           {"ES_1E1", "ESR_1E1", "AS_1E1"}, {"SES_2E1", "SESR_2E1", "AS_2E1"}}) {
    SCOPED_TRACE(count.toStdString());
    const int n = unit->label(count)->text().toInt(), t = seconds(unit->label(as)->text());
    ASSERT_GT(t, 0) << unit->label(as)->text().toStdString();
    EXPECT_GT(n, 0);
    const auto l = devices::g826RatioLabels(devices::g826Ratio(n, t));
    EXPECT_EQ(unit->label(ratio)->text().toStdString(), l.mantissa);
    EXPECT_EQ(unit->label(ratio + "pow")->text().toStdString(), l.exponent);
  }
}

// From the block at the far end a regenerator's window reads the same unit as from the head: its label, its
// sides.
TEST_F(RackWindows, FarEndRegeneratorWindowReadsTheSameUnit) {
  TYQ47_MainForm far;
  common::DeviceRecord block{};
  block.net_address = kFarEnd;
  block.type_code = 14;
  std::memcpy(block.name.data(), "KB", 2);
  far.openFromTree(block);
  discoverShown(far, 4);
  ASSERT_EQ(far.poll().slotCount(), 4);
  button(far, 2)->click();
  TJOL9_Form* r = far.regenWindow(2);
  ASSERT_TRUE(r);
  for (int i = 0; i < 10 && text(*r, "lbA_Status_LT") != "Data"; ++i) {  // one shown regenerator a tick
    far.Timer1Timer();
    pump(far);
  }
  EXPECT_TRUE(r->windowTitle().contains(QStringLiteral("[РГ-2 км 25]"))) << r->windowTitle().toStdString();
  EXPECT_EQ(text(*r, "lbA_Status_LT"), "Data");
}

// A board window the rack made (slot reported as a ЯЧ-32 board) goes with the rack when the rack is opened
// again: the rack forgets its slot windows then, and a forgotten window would stay open, fed by nobody, and
// a new one would be made beside it at the next click.
TEST_F(RackWindows, ReopenedRackLetsGoOfItsBoardWindows) {
  TYQ47_MainForm rack;
  discover(rack);
  // Slot 4 reports a board: the rack envelope's status reply with the unit type 35.
  std::vector<std::uint8_t> status(kStatusReplySize, 0);
  status[1] = 0x80;
  status[2] = 128 - 4;
  status[3] = 0x81;
  status[4] = kFarEnd[0], status[5] = kFarEnd[1], status[6] = kFarEnd[2], status[7] = kFarEnd[3];
  status[12] = kTypeBoard;
  rack.LastPacketLength = std::uint32_t(status.size());
  rack.HandlePacket(status.data(), 0x2C02, kHead.data());
  button(rack, 4)->click();
  ASSERT_TRUE(rack.boardWindow(4) && rack.boardWindow(4)->isVisible());
  for (int round = 0; round < 2; ++round) {
    rack.close();
    rack.openFromTree(record);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(rack.findChildren<devices::yq32::Tfrm_YQ32*>().isEmpty());
    EXPECT_EQ(rack.boardWindow(4), nullptr);
  }
}

// A line that ends at a ЯЧ-32 board: the simulated head reports the board in slot 4, its window opens from the
// slot, fills its pages from the replies the rack hands on, and opens the board's configuration window.
class RackWithBoardFarEnd : public LineRackFixture {
 protected:
  const char* farEndDevice() const override { return kBoardFarEnd; }
  std::uint16_t farEndType() const override { return 35; }
  const char* farEndName() const override { return "YQ"; }
};

TEST_F(RackWithBoardFarEnd, BoardSlotOpensFillsThroughTheRackAndOpensItsConfiguration) {
  devices::yq32::ProvideShdslE1BoardWindows();
  std::vector<QWidget*> made;
  for (const auto& e : app::startupWindows().entries())
    if (e.className == "Tfrm_YQ32_CONFIG") made.push_back(e.create());
  ASSERT_EQ(made.size(), 1u);
  {
    TYQ47_MainForm rack;
    discover(rack);
    ASSERT_EQ(rack.poll().slotCount(), 4);
    EXPECT_EQ(button(rack, 4)->text(), "ЯЧ-32  (4E1\\Eth)            ");
    EXPECT_EQ(text(rack, "Label4"), "YQ");
    button(rack, 4)->click();
    auto* board = qobject_cast<devices::yq32::Tfrm_YQ32*>(rack.boardWindow(4));
    ASSERT_TRUE(board && board->isVisible());
    EXPECT_EQ(board->DeviceAddress(), kFarEnd);
    for (int i = 0; i < 10 && !board->poll().connected(); ++i) {
      board->Timer1Timer();
      pump(rack);
    }
    ASSERT_TRUE(board->poll().connected());
    EXPECT_TRUE(board->windowTitle().startsWith("ЯЧ-32  [YQ] [Восьмипарный модем"));
    for (int i = 0; i < 7; ++i) {
      board->Timer2Timer();
      pump(rack);
    }
    EXPECT_EQ(text(*board, "lb1_Status"), "Data");
    auto* config = board->findChild<QAction*>("mniConfig");
    ASSERT_TRUE(config->isEnabled());
    bool opened = false;
    devices::yq32::Tfrm_YQ32_CONFIG::setModalRunner([&](QDialog& d) {
      opened = qobject_cast<devices::yq32::Tfrm_YQ32_CONFIG*>(&d) != nullptr;
      return 2;
    });
    config->trigger();
    EXPECT_TRUE(opened);
    devices::yq32::Tfrm_YQ32_CONFIG::setModalRunner({});
    rack.close();
  }
  devices::yq32::Tfrm_YQ32::setConfigWindowHook({});
  for (QWidget* w : made) delete w;
}

// A line that ends at a channel block with a DSL unit of software 2.07: the block's module button opens the
// rack window on the block's own address; the block answers the rack's discovery with its own unit, the line's
// regenerators and the line terminal at the other end, and its unit's slot opens the state window, which the
// block fills.
class RackFromDslBlock : public LineRackFixture {
 protected:
  const char* farEndDevice() const override { return "DEVICE far ID 0x10 HARD 0x4 SOFT 0x702"; }
};

TEST_F(RackFromDslBlock, ModuleButtonOpensTheBlocksLineWithItsUnits) {
  TYQ47_MainForm rack;
  app::familyWindows().set(app::FamilyWindow::TYQ47_MainForm, [&rack](const app::OpenRequest& r) {
    if (r.device) rack.openFromTree(*r.device);
  });
  TYQ47_MainForm::setChannelUnitWindow(devices::yw::YwRackChannelUnitWindow());
  sendUnitRequestsToSimulator();
  {
    devices::yw::TYW_wndMain block;
    devices::yw::AttachLineTerminal(block);
    common::DeviceRecord r = app::deviceTables().DeviceTable[2];
    r.hw_version = 0x0004;  // 4.00
    r.sw_version = 0x0702;  // 2.07
    block.openFromTree(r, 2);
    block.config().setModuleType(0, block.softwareVersion(), 3);  // the DSL unit in the first place
    block.btnUnitStateClick(0);
    block.close();
  }
  ASSERT_TRUE(rack.isVisible());
  EXPECT_EQ(rack.DeviceAddress(), kFarEnd);
  discoverShown(rack, 4);
  // The same line as the head's rack shows, from this end: the block's unit, both regenerators, the head modem.
  ASSERT_EQ(rack.poll().slotCount(), 4);
  EXPECT_EQ(button(rack, 1)->text(), "ЯШ-61                             ");
  EXPECT_TRUE(button(rack, 2)->text().startsWith(QStringLiteral("ЖОЛ-63К"))) << button(rack, 2)->text().toStdString();
  EXPECT_TRUE(button(rack, 3)->text().startsWith(QStringLiteral("ЖОЛ-09"))) << button(rack, 3)->text().toStdString();
  EXPECT_EQ(button(rack, 4)->text(), "ЯЧ-29М (4E1\\Eth)  [LT]    ");
  EXPECT_TRUE(button(rack, 5)->isHidden());
  EXPECT_EQ(text(rack, "Label1"), "KB");
  EXPECT_EQ(text(rack, "Label2"), "РГ-2 км 25");
  EXPECT_EQ(text(rack, "Label3"), "РГ-1 км 12");
  EXPECT_EQ(text(rack, "Label4"), "ST");
  EXPECT_TRUE(button(rack, 1)->toolTip().contains("Версия ПО: 2.7"));
  for (const auto& q : sent)
    if (q.data.size() >= 2 && q.data[1] == 0x80) EXPECT_EQ(q.port, 0x2C04);  // the block's own port
  button(rack, 1)->click();
  auto* unit = qobject_cast<devices::yw::TYW_wndYW065_State*>(rack.channelUnitWindow(1));
  ASSERT_TRUE(unit && unit->isVisible());
  pollUnit(rack, *unit);
  EXPECT_EQ(unit->DeviceAddress(), kFarEnd);
  EXPECT_EQ(unit->label("lbA_Status")->text(), "Data");
  EXPECT_EQ(unit->label("lbB_Status")->text(), "Data");
  EXPECT_EQ(unit->windowTitle(), QStringLiteral("Модуль Э16 - режим NT"));
  TYQ47_MainForm::setChannelUnitWindow({});
  app::familyWindows().clear();
}

TEST(DeviceAddressIndexTest, FindsAndFollowsTableChanges) {
  app::DeviceTables t;
  t.allocate(2);
  t.DeviceTable[1].net_address = {1, 2, 3, 4};
  t.DeviceTable[1].type_code = 14;
  t.DeviceTable[2].net_address = {1, 2, 3, 4};  // a duplicate: the lowest index wins
  t.DeviceTable[2].type_code = 16;
  DeviceAddressIndex idx(t);
  ASSERT_TRUE(idx.find({1, 2, 3, 4}));
  EXPECT_EQ(idx.find({1, 2, 3, 4})->type, 14);
  EXPECT_FALSE(idx.find({9, 9, 9, 9}));
  EXPECT_EQ(idx.rebuilds(), 1u);
  t.DeviceTable[1].net_address = {5, 5, 5, 5};  // rewritten in place
  EXPECT_EQ(idx.find({1, 2, 3, 4})->type, 16);
  EXPECT_EQ(idx.find({5, 5, 5, 5})->type, 14);
}

}  // namespace
