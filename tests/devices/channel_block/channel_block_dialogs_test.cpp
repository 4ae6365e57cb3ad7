// The channel block editor's dialogs offscreen: the conference editor and list over the grids, the four module
// dialogs and the DSL unit dialogs writing their blocks, the telephone-set command without the dispatcher's
// dialog, and the DSL unit state window polling the simulated block through the main window.
#include <gtest/gtest.h>

#include <QApplication>
#include <QRadioButton>
#include <QTemporaryDir>
#include <filesystem>

#include "app/main/Settings.h"
#include "app/profile/profiles.h"
#include "app/users/access_level.h"
#include "common/device_names.h"
#include "devices/channel_block/TYWU_wndE1.h"
#include "devices/channel_block/TYW_wndConfig.h"
#include "devices/channel_block/TYW_wndMain.h"
#include "devices/channel_block/TYW_wndTConf.h"
#include "devices/channel_block/TYW_wndTConfList.h"
#include "devices/channel_block/TYW_wndYW065_Cfg.h"
#include "devices/channel_block/TYW_wndYW065_E1.h"
#include "devices/channel_block/TYW_wndYW065_State.h"
#include "devices/channel_block/TYW_wndYW072_Cfg.h"
#include "devices/channel_block/TYW_wndYW074_Cfg.h"
#include "devices/channel_block/TYW_wnd_Q41_Q52_config.h"
#include "devices/channel_block/TYW_wnd_Q73_config.h"
#include "devices/channel_block/channel_block_windows.h"
#include "devices/channel_block/yw_phone_set.h"
#include "devices/channel_block/yw_ui.h"
#include "platform/program_folder.h"
#include "support/channel_block_window_fixture.h"
#include "support/sim_fixture.h"

namespace {

using namespace devices::yw;

// Cell address as the mapper uses it: 32 cells per port, so addr(1, 2) is 34 and the last cell,
// addr(7, 31), is 255. A port of 8 or more would wrap round in the byte and hit port 0 again.
constexpr std::uint8_t addr(unsigned port, unsigned c) { return std::uint8_t(port * 32 + c); }

const char* kChannelBlockDialogsIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 blk
DEVICE blk ID 0x10 HARD 0x0001 SOFT 0x1001
  PORT 1 host
)";
// Given to devices[1], the second DEVICE of the text above, and later expected back from the state
// window as the address it polls.
const common::Addr4 kChannelBlockDialogsBlock{1, 1, 2, 2};

class YwDialogs : public ywtest::ChannelBlockWindowFixture {
 protected:
  // The record keeps the major number in the low byte and the minor in the high byte, so 0x0702 is
  // 2.07. The fixture's own set-up runs first; a test that needs another version overwrites these
  // fields before it opens the window.
  void SetUp() override {
    ChannelBlockWindowFixture::SetUp();
    record.node_id = 9;
    record.hw_version = 0x0004;  // 4.00
    record.sw_version = 0x0702;  // 2.07
    record.name = {};
  }
  // The order matters: the editor is attached before the tree opens the block, and the template
  // goes into the window's configuration before the button shows it. The tests therefore start
  // from a known mapper, in which ports 0 and 1 are connected cell by cell.
  TYW_wndConfig* openEditor() {
    w = std::make_unique<TYW_wndMain>();
    AttachConfigEditor(*w);
    w->openFromTree(record, 1);
    auto* editor = channelBlockConfigEditor();
    YwApplyTemplate(w->config(), YwTemplate::U13, w->blockList(), w->softwareVersion());
    w->btnConfigClick();
    return editor;
  }
};

TEST_F(YwDialogs, ConferenceEditorAndListOverTheGrids) {
  auto* editor = openEditor();
  ASSERT_TRUE(editor->btnNewTconf->isEnabled());
  editor->btnNewTconf->click();
  auto* conf = editor->conference();
  ASSERT_TRUE(conf->isVisible());
  EXPECT_EQ(conf->windowTitle(), QStringLiteral("Конференц-канал 1"));
  ASSERT_TRUE(conf->dropOnMember(addr(0, 1), 0));
  ASSERT_TRUE(conf->dropOnMember(addr(1, 2), 1));
  auto& map = editor->mapper();
  // Byte 7 of a mapper entry holds the cell's flags; dropping a cell on a member slot must set the
  // conference flag there at once, without an Apply step.
  EXPECT_EQ(map.entry(addr(0, 1))[7] & cell::kConference, cell::kConference);

  // The first member takes data from the second.
  conf->memberClick(0, false);
  EXPECT_EQ(conf->lblSrc->text(), QStringLiteral("Источники даных для канала 1"));
  EXPECT_FALSE(conf->chk[0]->isHidden());
  EXPECT_FALSE(conf->chk[1]->isHidden());
  // Only two members have been dropped so far, so the third source box has nothing to stand for.
  EXPECT_TRUE(conf->chk[2]->isHidden());
  conf->chk[1]->click();
  conf->chkSUVa->click();
  // Source k of a cell is kept in byte k of its entry and switched on by bit k of byte 5. Ticking
  // box 1 therefore puts the second member's address, 34, in byte 1 and gives the mask 0x02.
  EXPECT_EQ(map.entry(addr(0, 1))[1], addr(1, 2));
  EXPECT_EQ(map.entry(addr(0, 1))[5] & 0x1F, 0x02);
  EXPECT_EQ(map.timeslot(addr(0, 1)) & 0x40, 0x40);

  // A serial module cell turns digital summing on for the whole conference.
  unsigned serialPort = 8;
  // Looks for a port that belongs to a serial module; the value 8 is kept when there is none, and
  // the digital summing check is then skipped. With several such ports the last one wins.
  for (unsigned p = 0; p < 8; ++p)
    if (YwSerialPortKind(map.portKind(p))) serialPort = p;
  if (serialPort < 8) {
    ASSERT_TRUE(conf->dropOnMember(addr(serialPort, 0), 2));
    EXPECT_TRUE(conf->chkDSum->isChecked());
    // The serial cell went into slot 2, yet the flag is read from the first member's entry: the
    // setting has to reach members that were there before.
    EXPECT_TRUE(map.entry(addr(0, 1))[5] & cell::kDigital);
  }

  editor->btnTConfList->click();
  auto* list = editor->conferenceList();
  ASSERT_TRUE(list->isVisible());
  ASSERT_EQ(list->sgList->rowCount(), 1);
  // Conferences are shown from 1 but numbered from 0 inside, which is why firstFreeConference()
  // below gives 0 once this one is gone.
  EXPECT_EQ(list->sgList->item(0, 0)->text(), "1");
  // The item carries the raw cell address, 34 here, in its user data, so the check doesn't depend
  // on how the cell is worded.
  EXPECT_EQ(list->sgList->item(0, 2)->data(Qt::UserRole).toInt(), addr(1, 2));
  // With no saved size the list opens wide enough for every column.
  int columns = 0;
  for (int c = 0; c < list->sgList->columnCount(); ++c) columns += list->sgList->columnWidth(c);
  EXPECT_GT(list->sgList->viewport()->width(), columns - 2);

  // A grid click on a member opens its conference; the popup removes members, the list follows.
  editor->btnChanClick(0);
  // Closed first, so that the window being visible after the grid click can only come from that
  // click.
  conf->close();
  editor->grid(0)->cellClick(0, 1);
  EXPECT_TRUE(conf->isVisible());
  // The popup command takes the member slot from its "Tag" property. Slot 2 is included even when
  // no serial cell was dropped there, so removing an empty slot must do no harm.
  for (int k = 0; k < 3; ++k) {
    conf->mniDelChan->setProperty("Tag", k);
    conf->mniDelChanClick();
  }
  EXPECT_EQ(list->sgList->rowCount(), 0);
  EXPECT_EQ(map.firstFreeConference(), 0);

  // With every number in use the new conference says so and closes.
  conf->close();
  // Gives each of the 256 cells a conference of its own: byte 6 is the conference number and
  // equals the address, so no number from 0 to 255 stays free. The entries are written directly,
  // hence the rebuild of the conference table afterwards.
  for (unsigned a = 0; a < 256; ++a) {
    map.entry(std::uint8_t(a))[7] = cell::kConference;
    map.entry(std::uint8_t(a))[6] = std::uint8_t(a);
  }
  map.buildConferences();
  editor->btnNewTconfClick();
  EXPECT_FALSE(conf->isVisible());
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), QStringLiteral("Нет свободных конференц-каналов"));
  editor->close();
  EXPECT_FALSE(list->isVisible());
}

TEST_F(YwDialogs, ModuleDialogsWriteTheirBlocks) {
  auto* editor = openEditor();
  auto& cfg = w->config();
  const auto sw = w->softwareVersion();
  // Module types are set straight in the configuration, behind the editor's back; YwConfigToView
  // then brings the editor in line before its option buttons are used.
  cfg.setModuleType(0, sw, 12);
  cfg.setModuleType(1, sw, 13);
  cfg.setModuleType(2, sw, 8);
  editor->YwConfigToView();

  // The low half of byte 1 is the asynchronous rate code. Code 9 must show as 4800, and choosing
  // list entry 0 below must store code 8, so list index and stored code differ.
  cfg.serial[0] = {0x00, 0x09, 0x00};
  editor->btnUnitOptClick(0);
  auto* s = editor->serialDialog();
  ASSERT_TRUE(s->isVisible());
  EXPECT_EQ(s->windowTitle(), QString::fromStdString(YwModuleTypeName(12)) + QStringLiteral(" - настройка"));
  EXPECT_EQ(s->ch.cbbBaudrateAsync->currentText(), QStringLiteral("4800 бит/с"));
  EXPECT_FALSE(s->ch.grpRSafe->isHidden());
  EXPECT_EQ(s->lbl1->text(), QStringLiteral("Модуль стыка RS-485"));
  s->ch.cbbRSafe->setCurrentIndex(2);
  s->ch.cbbBaudrateAsync->setCurrentIndex(0);
  s->btnApply->click();
  EXPECT_FALSE(s->isVisible());
  // The choice made in cbbRSafe sits in bits 2 and 3: index 2 shifted left by two is 0x08.
  EXPECT_EQ(cfg.serial[0][0] & 0x0C, 0x08);
  EXPECT_EQ(cfg.serial[0][1] & 0x0F, 8);

  editor->btnUnitOptClick(1);
  auto* d = editor->dualSerialDialog();
  ASSERT_TRUE(d->isVisible());
  EXPECT_EQ(d->lbl1->text(), QStringLiteral("Модуль стыка двух RS-232"));
  EXPECT_TRUE(d->ch1.grpSheme->isHidden());
  d->ch2.cbbMode->setCurrentIndex(1);
  // The handler is called directly, so the connection types are certain to be refilled for the new
  // mode before they are counted.
  d->cbbMode2Change();
  EXPECT_EQ(d->ch2.cbbConnectionType->count(), 2);
  d->ch2.cbbBaudrateSync->setCurrentIndex(1);
  d->btnApply->click();
  // The module sits in slot 1 but its settings are in dualSerial[0]. The mode chosen for the
  // second channel gives 0x80 in byte 3, and its synchronous rate index 1 goes to byte 5.
  EXPECT_EQ(cfg.dualSerial[0][3], 0x80);
  EXPECT_EQ(cfg.dualSerial[0][5], 0x01);

  // The byte order is RX0, TX0, RX1, TX1, as the fields and the final comparison show: TX1 reads
  // 40, and the bytes of the hidden channel, 30 and 40, come through unchanged.
  cfg.levels[0] = {10, 20, 30, 40};
  editor->btnUnitOptClick(2);
  auto* l = editor->levelDialog();
  ASSERT_TRUE(l->isVisible());
  EXPECT_TRUE(l->gbChan1->isHidden());  // one channel, but all four bytes are written
  EXPECT_EQ(l->edtTX1->text(), "40");
  // A level is one byte, so 300 is brought down to 255 when the edit is handled. The first
  // argument of editChange and spin picks the field: 0 is RX0 and 1 is TX0, which goes from 20 to
  // 19.
  l->edtRX0->setText("300");
  l->editChange(0);
  EXPECT_EQ(l->edtRX0->text(), "255");
  l->spin(1, -1);
  EXPECT_EQ(l->edtTX0->text(), "19");
  EXPECT_EQ(l->lblRxLev0->text(), QString::fromStdString(common::LevelCodeToDbText(1, 255)));
  l->btnOk->click();
  EXPECT_EQ(cfg.levels[0], (std::array<std::uint8_t, 4>{255, 19, 30, 40}));

  // Hardware below 4.00: the RS-232C dialog of block 3 (the template's list holds it from 1.03 on).
  cfg.setModuleType(0, sw, 4);
  cfg.setModuleType(1, sw, 1);
  // Cleared so that the message checked below must come from this click; module type 1 has no
  // settings to open.
  told.clear();
  editor->btnUnitOptClick(1);
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), QString::fromUtf8(kYwNoSettingsText));
}

TEST_F(YwDialogs, DslUnitDialogStoresRecordAndMapper) {
  auto* editor = openEditor();
  auto& cfg = w->config();
  const auto sw = w->softwareVersion();
  ASSERT_TRUE(w->blockList().has(2));
  // Bit 1 is line A, bit 0 line B and bit 3 the E1 of pair A; bit 2 adds the E1 of pair B, which
  // this test edits.
  w->optionBits = 0x0F;
  cfg.setModuleType(0, sw, 3);
  cfg.image[img::kPortKinds + 5] = 6;
  editor->YwConfigToView();
  cfg.image[img::kPortKinds + 5] = 6;  // pair B on port 5 whatever the port layout gives
  editor->btnUnitOptClick(0);
  auto* dsl = editor->dslDialog();
  ASSERT_TRUE(dsl->isVisible());
  EXPECT_EQ(dsl->windowTitle(), QStringLiteral("Э16 - настройка"));
  dsl->A.mode->button(0)->click();
  dsl->B.mode->button(0)->click();
  dsl->B.chkE1->click();
  ASSERT_TRUE(dsl->B.btnSelKI->isEnabled());
  dsl->B.Speed->setValue(10);
  EXPECT_TRUE(dsl->B.code->button(0)->isChecked());
  // At speed 10 the second line code can't be chosen, so the first one has to be checked; the
  // stored record is compared with it after OK.
  EXPECT_FALSE(dsl->B.code->button(1)->isEnabled());
  dsl->btnSelKIClick(1);
  auto* e1 = dsl->e1Dialog();
  ASSERT_TRUE(e1->isVisible());
  EXPECT_EQ(e1->SelectionIndex, 0);
  e1->btnDeselectAll->click();
  EXPECT_TRUE(e1->chkKI[16]->isChecked());  // "ВСК" keeps timeslot 16
  e1->chkKI[3]->setChecked(true);
  e1->btnApply->click();
  // Boxes 3 and 16 are checked but the count is 3. The timeslots stored below put 3 in cell 1 and
  // 16 in cell 2, so cell 0 is taken as well.
  EXPECT_EQ(dsl->view().b.e1Channels, 3);
  EXPECT_EQ(dsl->B.e1Chans->text(), QStringLiteral("E1: 3"));
  EXPECT_FALSE(dsl->B.imgGraph->bar().e1.empty());
  dsl->btnOk->click();
  const auto& r = cfg.dslUnits[0];
  EXPECT_EQ(r[0] & 0x03, 0x03);
  EXPECT_EQ(r[4] & 0x42, 0x42);  // E1 on stream 2, TC-PAM16
  EXPECT_EQ(r[6], 10);
  EXPECT_EQ(r[13], 3);
  EXPECT_EQ(cfg.image[img::kTimeslots + addr(5, 1)], 3);
  EXPECT_EQ(cfg.image[img::kTimeslots + addr(5, 2)], 16);
  // Three channels fill cells 0 to 2 of port 5. Cell 3, address 163, is the first one past them
  // and must be marked fixed. Entries are 8 bytes long, with the flags in byte 7.
  EXPECT_TRUE(cfg.image[img::kMapper + addr(5, 3) * 8 + 7] & cell::kFixed);
}

TEST_F(YwDialogs, TelephoneSetCommandSaysItIsNotAvailable) {
  auto* editor = openEditor();
  editor->btnChanClick(0);
  auto* g = editor->grid(0);
  ASSERT_TRUE(g->mniSetDS_TA->isEnabled());
  // Sets the cell the popup command works on, as no real mouse click takes place here.
  g->rememberCell(0, 3);
  g->mniSetDS_TA->trigger();
  ASSERT_FALSE(told.empty());
  EXPECT_EQ(told.back(), QString::fromUtf8(kYwPhoneUnavailableText));
  // The refused command must leave the mapper alone: only the message appears, and the cell gets
  // no telephone flag.
  EXPECT_FALSE(editor->mapper().entry(addr(0, 3))[7] & cell::kPhone);
}

TEST_F(YwDialogs, DslStateWindowPollsTheSimulatedBlock) {
  ASSERT_TRUE(net.start(kChannelBlockDialogsIni, [](net::sim::SimConfig& c) { c.devices[1].nodeAddr = kChannelBlockDialogsBlock; }));
  net.helloAndAsk();
  simulated = true;
  record.hw_version = 0x0001;  // 1.00
  record.sw_version = 0x1001;  // 1.16, below 1.22: the state window
  w = std::make_unique<TYW_wndMain>();
  AttachConfigEditor(*w);
  w->openFromTree(record, 1);
  // The timer slot is called by hand and each step is followed by a pump, so requests and replies
  // pass without waiting for real time.
  for (int i = 0; i < 30; ++i) {
    w->tmrSendTimer();
    pump();
  }
  w->config().setModuleType(0, w->softwareVersion(), 3);
  w->optionBits = 0x0B;  // line A and B, E1 of pair A
  w->btnUnitStateClick(0);
  auto* state = channelBlockDslState();
  ASSERT_NE(state, nullptr);
  ASSERT_TRUE(state->isVisible());
  EXPECT_EQ(state->DeviceAddress(), kChannelBlockDialogsBlock);
  for (int i = 0; i < 8; ++i) {
    state->tmrSendTimer();
    pump();
  }
  // Other requests are sent in between, so the one for line A is searched for in the whole record
  // instead of being expected at a fixed place.
  EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [](auto& q) { return q == std::vector<std::uint8_t>{4, 1, 3}; }));
  EXPECT_EQ(state->label("lbA_Status")->text(), "Data");
  EXPECT_EQ(state->label("lbA_Rate")->text(), "32");
  EXPECT_EQ(state->label("lbB_Status")->text(), "Disable");
  EXPECT_EQ(state->windowTitle(), QStringLiteral("Модуль Э16 - режим LT"));
  EXPECT_FALSE(state->Panel1->isHidden());
  EXPECT_FALSE(state->lblE1_a_block->isHidden());  // line A carries no stream in the record
  state->close();
  EXPECT_FALSE(state->tmrSend->isActive());
}

}  // namespace

namespace {

// Kept at namespace scope because the send hook below is a lambda without captures and can reach
// only such a variable.
std::vector<std::vector<std::uint8_t>> sent;

TEST(YwRackDslState, SlotWindowKeepsItsSlotDataAndTakesItsReplies) {
  const auto f = YwRackChannelUnitWindow();
  std::unique_ptr<app::TNetDevice> w(f.make(nullptr));
  auto* s = qobject_cast<TYW_wndYW065_State*>(w.get());
  ASSERT_NE(s, nullptr);
  devices::rack::UnitInfo info;
  // Offsets are counted with four bytes that info.raw doesn't hold, so at(12) is raw[8]. Writing
  // through this helper keeps the numbers below in the same terms.
  const auto at = [&](std::size_t offset) -> std::uint8_t& { return info.raw[offset - 4]; };
  at(4) = 10, at(5) = 0, at(6) = 0, at(7) = 7;  // address
  at(12) = 16;                                   // type
  at(14) = 4, at(15) = 0;                        // hardware 4.00
  at(16) = 2, at(17) = 7;                        // software 2.07
  at(20) = 0x13;                                 // unit mode: LT, line A on, stream 1
  at(24) = 0x0A;                                 // line A and the E1 of pair A present
  f.fill(*s, 3, info);
  EXPECT_EQ(s->slot, 3);
  EXPECT_EQ(s->hardware, 0x0400);
  EXPECT_EQ(s->software, 0x0207);
  EXPECT_EQ(s->presence, 0x0A);
  s->show();
  EXPECT_EQ(s->DeviceAddress(), (common::Addr4{10, 0, 0, 7}));
  // A reply begins with the three bytes of its request, followed by 40 bytes of data, 43 in all.
  // The first data byte, 3, is what turns the line status into "Data".
  std::vector<std::uint8_t> reply = {4, 1, 3};
  reply.resize(3 + 40);
  reply[3] = 3;
  reply[5] = 8;  // 2048 kbit/s
  const std::uint8_t from[4] = {10, 0, 0, 7}, other[4] = {10, 0, 0, 8};
  // HandlePacket is given no length, so the size has to be set in the window before the call.
  s->LastPacketLength = std::uint32_t(reply.size());
  // The foreign packet goes first, while the status is still "Init"; after the right sender's
  // packet a wrongly accepted one could no longer be told apart.
  s->HandlePacket(reply.data(), kYwPort, other);  // another sender: dropped
  EXPECT_EQ(s->label("lbA_Status")->text(), "Init");
  s->HandlePacket(reply.data(), kYwPort, from);
  EXPECT_EQ(s->label("lbA_Status")->text(), "Data");
  EXPECT_EQ(s->windowTitle(), QStringLiteral("Модуль Э16 - режим LT"));
  // From hardware 4.00 the locks come from the mode byte: line B is off, so only pair A and the E1 state go, then a step without a request.
  sent.clear();
  ywSend() = [](const common::Addr4&, const std::vector<std::uint8_t>& q) { sent.push_back(q); };
  // The poll step is static and so keeps its value between windows and tests; without the reset
  // the order of requests would depend on what ran before.
  TYW_wndYW065_State::pollStep() = 0;
  for (int i = 0; i < 4; ++i) s->tmrSendTimer();
  // The hook is global too, and is removed so that later tests don't send into this list.
  ywSend() = nullptr;
  EXPECT_EQ(sent, (std::vector<std::vector<std::uint8_t>>{{4, 1, 3}, {4, 2}, {4, 2}}));
}

}  // namespace
