// The ЧЮ-51 configuration editor offscreen against the simulated block: opening it reads the block's
// cross-connect into the grid; edits are written (and applied) and read back; a second read in fast mode asks
// only "0", "1" and "7"; a cancelled read keeps the edits; ".qyf" files carry the configuration.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QMenu>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "devices/common/device_dialogs.h"
#include "devices/e1_block/Tfrm_QY51.h"
#include "devices/e1_block/Tfrm_QY51_APPLY_FORM.h"
#include "devices/e1_block/Tfrm_QY51_CONFIG.h"
#include "devices/e1_block/Tfrm_QY51_E1Label.h"
#include "devices/e1_block/Tfrm_QY51_RCONF.h"
#include "devices/e1_block/Tfrm_QY51_TCONF.h"
#include "devices/e1_block/Tfrm_QY51_TCONF_LIST.h"
#include "common/file_util.h"
#include "devices/e1_block/qy51_files.h"
#include "devices/e1_block/qy51_grid.h"
#include "devices/e1_block/Tfrm_QY51_GetConf.h"
#include "devices/e1_block/qy51_transfer.h"
#include "dispatch/windows/TfrmSetPhone.h"
#include "dispatch/windows/TwndSetPhone.h"
#include "sim/models/e1_block_config.h"
#include "support/device_sim_peer.h"
#include "support/modal_end.h"
#include "app/session/device_binding.h"
#include <QTest>

using namespace devices::qy51;
using simtest::kBlockAddr;

namespace {

class Qy51ConfigWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.start());
    app::SetCurrentUser("operator", app::kAccessOperator);
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { messages.push_back(t); },
                            [](const QString&, const QString&) { return true; }});
    Tfrm_QY51_APPLY_FORM::setAnswerForTests([] { return true; });
    std::filesystem::remove_all(dir);
    editor.DevCfgDir = dir.string();
    Tfrm_QY51::setConfigEditorHook([this](Tfrm_QY51& b) { editor.openFor(b); });
    Tfrm_QY51::setConfigEditorCloser([this] { editor.close(); });
    Tfrm_QY51::setTransferSinks(
        [this](std::span<const std::uint8_t> p, std::uint16_t, const std::uint8_t* s) { editor.readReply(p, s); },
        [this](std::span<const std::uint8_t> p, std::uint16_t, const std::uint8_t* s) { editor.writeReply(p, s); });
    record.node_id = 5;
    record.type_code = 29;
    record.net_address = kBlockAddr;
    std::memcpy(record.name.data(), "QY", 2);
    block.openFromTree(record, 3);
    peer.pump(block, 10);
    // While a transfer window runs modally, the simulator answers through the block window.
    connect(&pumpTimer);
  }
  void connect(QTimer* t) {
    QObject::connect(t, &QTimer::timeout, [this] { peer.pump(block, 1); });
    t->start(0);
  }
  void TearDown() override {
    pumpTimer.stop();
    editor.close();
    block.close();
    Tfrm_QY51::setConfigEditorHook({});
    Tfrm_QY51::setConfigEditorCloser({});
    Tfrm_QY51::setTransferSinks({}, {});
    Tfrm_QY51_APPLY_FORM::setAnswerForTests({});
    devices::setDialogSink({});
    std::filesystem::remove_all(dir);
  }
  net::sim::SimQy51Config simConfig() {
    net::sim::SimQy51Config c;
    peer.program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) { c = *net::sim::SimE1BlockConfig(ds[2]); });
    return c;
  }
  std::string text(int col, int row) { return editor.grid()->item(row, col)->text().toStdString(); }
  std::string codesSent() {
    std::string s;
    for (const auto& q : peer.sent)
      if (q.port == 0x2C0F && q.data.size() >= 2 && q.data[1] >= '0' && q.data[1] <= '9') s += char(q.data[1]);
    return s;
  }

  std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qy51_config_windows_test_" + std::to_string(::getpid()));
  simtest::DeviceSimPeer peer;
  common::DeviceRecord record;
  std::vector<QString> messages;
  Tfrm_QY51 block;
  Tfrm_QY51_CONFIG editor;
  QTimer pumpTimer;
};

TEST_F(Qy51ConfigWindows, ReadEditWriteReadBackAndFiles) {
  ASSERT_TRUE(block.blockState());
  block.btnCfgClick();
  ASSERT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.windowHandle()->transientParent(), block.windowHandle());  // kept above the block window
  EXPECT_TRUE(messages.empty());
  EXPECT_EQ(editor.windowTitle().toStdString(), "Конфигурация блока ЧЮ-51 [QY], адрес: [1.1.2.3]");
  EXPECT_EQ(text(1, 2), " 2/1");
  EXPECT_EQ(text(3, 2), " Eth1");
  EXPECT_EQ(text(1, 11), " 1 K");
  EXPECT_EQ(text(1, 21), "Шлейф");
  EXPECT_EQ(text(2, 17), " ВСК");
  EXPECT_EQ(text(1, 26), "  ДС");
  EXPECT_EQ(text(1, 31), " ТЕЛ");
  EXPECT_TRUE(block.pollTimer()->isActive());
  // The cache is named by the device number (5), not by its index in the device table (3).
  EXPECT_TRUE(std::filesystem::exists(dir / "5.cfg"));
  EXPECT_FALSE(std::filesystem::exists(dir / "3.cfg"));

  // Edits: a connection 4/7 - 5/7, a reserve pair 6 -> 7 and a telephone set on 8/3.
  auto& img = editor.image();
  img.cell(4, 7) = {0x0010, sourceWord(5, 7)};
  img.cell(5, 7) = {0x0010, sourceWord(4, 7)};
  img.general.reserve(7) = 6;
  img.general.reserve(6) = 0x80 | 7;
  img.general.pairMain(0) = 6;
  img.slot(8, 3).used = 1;
  img.slot(8, 3).rec.bytes = {8, 3, 0x40};
  img.slot(8, 3).rec.setE1(2, 20);
  ASSERT_EQ(editor.N6Click(), kResultDone);
  auto sim = simConfig();
  EXPECT_EQ(sim.applied, 1);
  EXPECT_EQ(common::loadU16Be(&sim.map[3 * 1024 + 7 * 32 + 2]), sourceWord(5, 7));
  EXPECT_EQ(sim.general[40 + 7], 6);
  EXPECT_EQ(sim.phoneCount, 2);

  // Read again in fast mode: only the general block, checksums and TS0 transit are asked.
  peer.sent.clear();
  ASSERT_EQ(editor.ReadConfigFromDevice(), kResultDone);
  EXPECT_EQ(codesSent(), "017");
  EXPECT_EQ(text(4, 8), " 5/7");
  EXPECT_EQ(text(7, 2), "  6R");
  EXPECT_EQ(text(8, 4), " ТЕЛ");
  EXPECT_EQ(text(2, 21), "   Д");
  EXPECT_EQ(img.slotCount, 2);

  // A cancelled read keeps the edits and tells of no silence.
  img.cell(9, 9) = {0x8000};
  QTimer::singleShot(0, [this] { editor.getConf()->PutConf_CancelClick(); });
  EXPECT_EQ(editor.ReadConfigFromDevice(), kResultReadCancelled);
  EXPECT_EQ(img.cell(9, 9)[0], 0x8000);
  EXPECT_TRUE(messages.empty());

  // A ".qyf" file carries everything into another editor state.
  const QString file = QString::fromStdString((dir / "saved").string());
  editor.chooseFile = [&](const QString&, bool) { return file; };
  editor.N8Click();
  ASSERT_TRUE(std::filesystem::exists(dir / "saved.qyf"));
  EXPECT_EQ(std::filesystem::file_size(dir / "saved.qyf"), 49150u);
  editor.templateClick(0);
  EXPECT_EQ(text(4, 8), "");
  editor.N7Click();
  EXPECT_EQ(text(4, 8), " 5/7");
  EXPECT_EQ(text(9, 10), "Шлейф");
  EXPECT_EQ(text(8, 4), " ТЕЛ");
  EXPECT_EQ(text(2, 21), "   Д");
}

// The block is device number 5 at index 3 of the table; device number 3 is a channel block whose stored
// configuration shares the folder. Reads and writes of the block never touch that file.
TEST_F(Qy51ConfigWindows, OtherDevicesFileUnderTheIndexNameIsKept) {
  std::filesystem::create_directories(dir);
  const std::vector<std::uint8_t> channelBlock(1200, 0x3C);
  ASSERT_TRUE(common::writeFileAtomic((dir / "3.cfg").string(), channelBlock));
  block.btnCfgClick();
  ASSERT_TRUE(editor.isVisible());
  ASSERT_EQ(editor.ReadConfigFromDevice(), kResultDone);
  ASSERT_EQ(editor.N6Click(), kResultDone);
  EXPECT_EQ(common::readWholeFile((dir / "3.cfg").string()), channelBlock);
  EXPECT_EQ(std::filesystem::file_size(dir / "5.cfg"), kCacheFileSize);
}

TEST_F(Qy51ConfigWindows, TelephoneSetThroughTheChannelPopup) {
  block.btnCfgClick();
  // The popup offers Ethernet 1 only in the stream that already carries it.
  QMenu* m = editor.channelPopup(2, 20);
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->findChild<QAction*>("mniETH1")->isVisible());
  EXPECT_TRUE(editor.channelPopup(3, 20)->findChild<QAction*>("mniETH1")->isVisible());
  EXPECT_FALSE(editor.channelPopup(2, 1));  // TS0
  // "Свойства ТА" with the loudspeaker on stream 4, channel interval 9; the set's number given.
  dispatch::TwndSetPhone::setAnswerForTests([](dispatch::TwndSetPhone& d) {
    EXPECT_EQ(d.frame()->edBoard->text(), QStringLiteral("6"));
    EXPECT_EQ(d.frame()->lblBoard->text(), QStringLiteral("Номер потока:"));
    EXPECT_EQ(d.frame()->cbE1->count(), 16);
    d.frame()->edNumber->setText(QStringLiteral("20299"));
    d.frame()->cbSpeaker->setCurrentIndex(1);
    d.frame()->cbE1->setCurrentIndex(d.frame()->cbE1->findText(QStringLiteral("E1 # 4")));
    d.frame()->cbE1Ki->setCurrentIndex(d.frame()->cbE1Ki->findText(QStringLiteral("9")));
    d.btnSetAddrClick();
  });
  const auto before = editor.image().slotCount;
  editor.channelAction(Tfrm_QY51_CONFIG::ChannelAction::Phone, 6, 12);
  EXPECT_EQ(editor.image().slotCount, before + 1);
  EXPECT_EQ(text(6, 13), " ТЕЛ");
  EXPECT_EQ(text(4, 10), "   Д");
  // Cancelled: nothing changes.
  dispatch::TwndSetPhone::setAnswerForTests([](dispatch::TwndSetPhone& d) { d.btnCancelClick(); });
  editor.channelAction(Tfrm_QY51_CONFIG::ChannelAction::Phone, 6, 14);
  EXPECT_EQ(text(6, 15), "");
  dispatch::TwndSetPhone::setAnswerForTests({});
}

TEST_F(Qy51ConfigWindows, SilentBlockEndsTheReadWithTheMessage) {
  pumpTimer.stop();
  QTimer mute;
  QObject::connect(&mute, &QTimer::timeout, [this] { peer.program.tick(); peer.program.received.clear(); });
  mute.start(0);
  // The 61 time-outs of 11 ticks each, without waiting for the 100 ms timer.
  QTimer::singleShot(0, [this] {
    auto* g = editor.getConf();
    for (int i = 0; i < 61 * 11; ++i) g->Timer1Timer();
  });
  block.btnCfgClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Устройство не отвечает ! ");
  EXPECT_EQ(text(1, 2), "");
}

// The editor reads the block on opening through its read window. Escape on that window, or the editor closed
// while it reads (another block opened in the block window), ends the read at once: nothing more is sent for
// it, no "no answer" is said, and the editor keeps what it held.
TEST_F(Qy51ConfigWindows, ReadEndedByEscapeOrTheEditorsCloseSendsNoMore) {
  pumpTimer.stop();
  QTimer mute;  // the block answers no more
  QObject::connect(&mute, &QTimer::timeout, [this] { peer.program.tick(); peer.program.received.clear(); });
  mute.start(0);
  // The frames of the editor and its transfer windows (the block window's own poll aside), sent nowhere.
  std::size_t editorFrames = 0;
  app::bindings().setSink([&](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t> d,
                              const app::DeviceBinding& by) {
    if (by.holder() != &block) ++editorFrames;
    return std::uint32_t(d.size());
  });
  const auto reads = [&] { return editorFrames; };
  common::DeviceRecord other = record;
  other.node_id = 6;
  other.net_address = simtest::kBoardAddr;
  const std::pair<const char*, std::function<void()>> ends[] = {
      {"Escape on the read window", [&] { editor.getConf()->reject(); }},
      {"another block opened in the block window", [&] { block.openFromTree(other, 4); }},
  };
  for (const auto& c : ends) {
    SCOPED_TRACE(c.first);
    if (block.DeviceAddress() != kBlockAddr) block.openFromTree(record, 3);
    messages.clear();
    std::size_t atEnd = 0;
    const testsupport::ModalEnd e = testsupport::openThenEnd(
        [&] { block.btnCfgClick(); },
        [&] { return editor.isVisible() && editor.getConf()->isVisible() && reads() > 0; },
        [&] {
          atEnd = reads();
          c.second();
        });
    ASSERT_TRUE(e.ended);
    ASSERT_TRUE(e.returned);
    EXPECT_FALSE(editor.getConf()->isVisible());
    EXPECT_FALSE(editor.getConf()->timer()->isActive());
    if (QWindow* h = editor.windowHandle(); h && !editor.isVisible()) EXPECT_FALSE(h->isVisible());  // no window left on screen for a hidden editor
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
    QTest::qWait(300);
    EXPECT_LE(reads(), atEnd + 1);
    editor.close();
  }
  app::bindings().setSink({});
}

QAction* item(QMenu* m, const char* name) { return m->findChild<QAction*>(name); }

TEST_F(Qy51ConfigWindows, DraggedConnectionConferenceAndReserveSurviveWriteReadAndFiles) {
  block.btnCfgClick();
  auto& img = editor.image();
  // A dragged connection 4/7 -> 5/7.
  ASSERT_TRUE(editor.sgE1MouseDown(Qt::LeftButton, Qt::NoModifier, 4, 8));
  ASSERT_TRUE(editor.sgE1DragOver(5, 8));
  editor.sgE1DragDrop(5, 8);
  EXPECT_EQ(text(4, 8), " 5/7");
  EXPECT_EQ(editor.selection().mark(5, 8), kMarkLinked);

  // A conference of three: a new channel (1 is in use, so 2), three channels dropped into its editor.
  editor.mniN7Click();
  auto* conf = editor.tconf();
  ASSERT_TRUE(conf->isVisible());
  EXPECT_EQ(conf->Tag, 2);
  int k = 0;
  for (auto [e, t] : {std::pair{6, 2}, std::pair{6, 3}, std::pair{7, 4}}) {
    ASSERT_TRUE(editor.sgE1MouseDown(Qt::LeftButton, Qt::NoModifier, e, t + 1));
    ASSERT_TRUE(conf->sg_TConfDragOver(k)) << e << "/" << t;
    conf->sg_TConfDragDrop(k++, 1);
    EXPECT_EQ(text(e, t + 1), " 2 K");
  }
  EXPECT_FALSE(editor.sgE1MouseDown(Qt::LeftButton, Qt::NoModifier, 6, 3));  // members do not drag
  conf->sg_TConfMouseDown(Qt::LeftButton, 0, 1);
  conf->chk[1]->setChecked(true);
  conf->chk[2]->setChecked(true);
  conf->btnApplyClick();
  EXPECT_EQ(img.cell(6, 2)[0], 0x0022);
  editor.mniN8Click();
  ASSERT_TRUE(editor.tconfList()->isVisible());
  EXPECT_EQ(editor.tconfList()->sgTConfList->columnCount(), 2);

  // A reserve pair from the stream popup: 8 stands by for 5.
  QMenu* sp = editor.streamPopup(8);
  ASSERT_TRUE(sp);
  ASSERT_TRUE(item(sp, "mniRes_5E1")->isEnabled());
  EXPECT_FALSE(item(sp, "mniRes_8E1")->isVisible());
  EXPECT_FALSE(editor.streamPopup(1)->findChild<QMenu*>("mniH1")->menuAction()->isEnabled());  // not empty
  item(editor.streamPopup(8), "mniRes_5E1")->trigger();
  EXPECT_EQ(text(8, 2), "  5R");
  EXPECT_TRUE(editor.configReserveAction()->isEnabled());
  sp = editor.streamPopup(8);
  EXPECT_TRUE(item(sp, "mniRes_5E1")->isChecked());
  EXPECT_FALSE(item(sp, "mniE1_Loop")->isEnabled());
  EXPECT_FALSE(editor.streamPopup(5)->findChild<QMenu*>("mniH1")->menuAction()->isVisible());  // working stream
  EXPECT_FALSE(editor.sgE1MouseDown(Qt::LeftButton, Qt::NoModifier, 8, 5));  // reserve streams do not drag

  ASSERT_EQ(editor.N6Click(), kResultDone);
  EXPECT_FALSE(conf->isVisible());  // the dialogs hide around a device operation
  editor.templateClick(0);
  EXPECT_EQ(text(6, 3), "");
  ASSERT_EQ(editor.ReadConfigFromDevice(), kResultDone);
  EXPECT_EQ(text(4, 8), " 5/7");
  EXPECT_EQ(text(6, 3), " 2 K");
  EXPECT_EQ(text(7, 5), " 2 K");
  EXPECT_EQ(img.cell(6, 2)[1], sourceWord(6, 3));
  EXPECT_EQ(img.cell(6, 2)[2], sourceWord(7, 4));
  EXPECT_EQ(text(8, 2), "  5R");

  const QString file = QString::fromStdString((dir / "three").string());
  editor.chooseFile = [&](const QString&, bool) { return file; };
  editor.N8Click();
  editor.templateClick(0);
  editor.N7Click();
  EXPECT_EQ(text(4, 8), " 5/7");
  EXPECT_EQ(text(6, 3), " 2 K");
  EXPECT_EQ(text(8, 32), "  5R");

  // The member leaves its conference from the editor's popup.
  editor.tconfList()->sgTConfListClick(1);
  ASSERT_TRUE(conf->isVisible());
  EXPECT_EQ(conf->Tag, 2);
  EXPECT_EQ(editor.selection().mark(7, 5), kMarkLinked);
  conf->sg_TConfMouseDown(Qt::RightButton, 2, 1);
  conf->mniDelChanClick();
  EXPECT_EQ(text(7, 5), "");
  EXPECT_EQ(img.cell(6, 2)[0], 0x0012);
  EXPECT_EQ(img.cell(6, 2)[1], sourceWord(6, 3));
}

TEST_F(Qy51ConfigWindows, RedundancyDialogRefusesWithoutStoringAndLabelsAreBounded) {
  block.btnCfgClick();
  auto& img = editor.image();
  editor.streamAction(Tfrm_QY51_CONFIG::StreamAction::Reserve, 8, 6);
  editor.mniConfigReservClick();
  auto* r = editor.rconf();
  ASSERT_TRUE(r->isVisible());
  ASSERT_EQ(r->cbb_resE1->count(), 1);
  EXPECT_EQ(r->cbb_resE1->itemText(0).toStdString(), " 1: 6E1 -> 8E1");
  EXPECT_EQ(r->edt_alm_time->text().toStdString(), "300");
  EXPECT_FALSE(r->chk_AIS->isEnabled());  // LOF ticked
  r->edt_alm_time->setText("605");
  r->edt_ses_cnt->setText("4.6E-03");
  r->btnApplyClick();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].toStdString(), "Значение должно быть не больше 4.0E-03");
  EXPECT_EQ(img.general.almTime(0), 30);  // nothing stored
  r->edt_ses_cnt->setText("4.4E-03");
  r->rb_work_r->setChecked(true);
  r->btnApplyClick();
  EXPECT_EQ(img.general.almTime(0), 60);
  EXPECT_EQ(img.general.sesr(0), 1760);
  EXPECT_EQ(img.general.reserve(8), 0x80 | 6);
  EXPECT_EQ(r->edt_alm_time->text().toStdString(), "600");
  r->chk_LOF->setChecked(false);
  r->chk_LOFClick();
  EXPECT_TRUE(r->chk_AIS->isEnabled());
  r->btn_ResetClick();
  EXPECT_EQ(r->edt_ses_cnt->text().toStdString(), "4.0E-03");
  // A click on the grid hides the dialog.
  editor.sgE1MouseDown(Qt::LeftButton, Qt::NoModifier, 5, 5);
  EXPECT_FALSE(r->isVisible());

  // Labels: the dialog's text is stored bounded to its field.
  Tfrm_QY51_E1Label::setAnswerForTests([](Tfrm_QY51_E1Label& d) {
    EXPECT_EQ(d.windowTitle().toStdString(), "Метка 4 КИ  5 Е1");
    d.edtE1Label->setText("Диспетчерская служба");
    d.btnSaveClick();
  });
  editor.channelAction(Tfrm_QY51_CONFIG::ChannelAction::Label, 5, 4);
  EXPECT_EQ(slotLabel(img, 5, 4), "Диспетчерская с");
  Tfrm_QY51_E1Label::setAnswerForTests([](Tfrm_QY51_E1Label& d) { d.btnCancelClick(); });
  editor.channelAction(Tfrm_QY51_CONFIG::ChannelAction::Label, 5, 4);
  EXPECT_EQ(slotLabel(img, 5, 4), "Диспетчерская с");
  Tfrm_QY51_E1Label::setAnswerForTests([](Tfrm_QY51_E1Label& d) {
    d.edtE1Label->setText("");
    d.btnSaveClick();
  });
  editor.streamAction(Tfrm_QY51_CONFIG::StreamAction::Label, 1);
  EXPECT_EQ(streamLabel(img, 1), "");
  Tfrm_QY51_E1Label::setAnswerForTests({});
}

TEST_F(Qy51ConfigWindows, CtrlSelectionAndRangeDriveTheChannelActions) {
  block.btnCfgClick();
  auto& img = editor.image();
  // Ctrl: 1/1 and 2/3 disabled together (1/1's partner 2/1 released).
  editor.sgE1MouseDown(Qt::LeftButton, Qt::NoModifier, 1, 2);
  editor.sgE1MouseDown(Qt::LeftButton, Qt::ControlModifier, 2, 4);
  EXPECT_EQ(editor.selection().mark(1, 2), kMarkCtrl);
  QMenu* m = nullptr;
  editor.sgE1MouseDown(Qt::RightButton, Qt::NoModifier, 2, 4);
  m = editor.channelPopup(2, 4);
  EXPECT_FALSE(m->findChild<QAction*>("mniChLoop")->isVisible());  // hidden for a Ctrl selection
  m->findChild<QAction*>("mniChDisableA")->trigger();
  EXPECT_EQ(text(1, 2), "");
  EXPECT_EQ(text(2, 2), "");
  EXPECT_EQ(text(2, 4), "");
  EXPECT_EQ(text(1, 3), " 2/2");
  // Shift range 5/10..5/12 looped at once.
  editor.sgE1MouseDown(Qt::LeftButton, Qt::NoModifier, 5, 11);
  editor.sgE1MouseDown(Qt::LeftButton, Qt::ShiftModifier, 5, 13);
  EXPECT_EQ(editor.selection().mark(5, 12), kMarkRange);
  editor.channelAction(Tfrm_QY51_CONFIG::ChannelAction::Loop, 5, 10);
  for (int r = 11; r <= 13; ++r) EXPECT_EQ(text(5, r), "Шлейф") << r;
  EXPECT_EQ(img.cell(5, 13)[0], 0);
  // The stream popup's line code changes a group of four.
  editor.streamAction(Tfrm_QY51_CONFIG::StreamAction::Ami, 6);
  EXPECT_TRUE(img.general.ami(5));
  EXPECT_TRUE(img.general.ami(8));
  EXPECT_TRUE(editor.streamPopup(7)->findChild<QAction*>("mniE1_AMI")->isChecked());
}

}  // namespace

// The block window opened from the tree for another block while the editor is open on the first: the editor
// closes with the window (its transfers take their replies through it), so no write of the first block's image
// starts meanwhile, and "Конфигурация..." then opens it for the block shown.
TEST_F(Qy51ConfigWindows, EditorGoesWithTheBlockWindow) {
  block.btnCfgClick();
  ASSERT_TRUE(editor.isVisible());
  ASSERT_EQ(editor.DeviceAddress(), kBlockAddr);
  common::DeviceRecord other = record;
  other.node_id = 6;
  other.net_address = simtest::kBoardAddr;
  block.openFromTree(other, 4);
  EXPECT_FALSE(editor.isVisible());
  EXPECT_EQ(block.DeviceAddress(), simtest::kBoardAddr);
  block.openFromTree(record, 3);
  peer.pump(block, 10);
  block.btnCfgClick();
  EXPECT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.DeviceAddress(), kBlockAddr);
}
