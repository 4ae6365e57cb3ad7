// The voice block's dialogs offscreen, against the simulated block: the statistics menu items open their
// dialogs, the polls go out, the replies fill them, their reset and clear requests are sent, the trace is read
// to its end; the sub-board windows' "Настроить" and "Состояние" edit the ЯЮ-08 levels and the МЦ-06 ports
// and show the ports' state.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTextDocument>
#include <QTimer>

#include <tuple>

#include "common/cp1251.h"
#include "common/device_names.h"
#include "devices/voice_block/voice_block_windows.h"
#include "devices/voice_block/voice_stat_dialogs.h"
#include "devices/voice_block/voice_subboard_dialogs.h"
#include "support/window_checks.h"
#include "voice_sim_support.h"

namespace {

using namespace devices::voice;

const net::Ip4& kStatDialogsAddr = voice_test::kVoiceSimAddr;

struct VoiceDialogsSim : ::testing::Test {
  simtest::SimProgram program;
  std::unique_ptr<Top> top;
  std::unique_ptr<TF57_conf> w;
  VoiceStatDialogs* dialogs = nullptr;
  VoiceSubBoardDialogs* boards = nullptr;
  std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>> sent;

  void SetUp() override {
    ASSERT_TRUE(voice_test::startVoiceSim(program));
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.emplace_back(port, std::vector<std::uint8_t>(d.begin(), d.end()));
      program.send(node, port, d);
    });
    top = std::make_unique<Top>();
    top->setDeviceAddress(kStatDialogsAddr);
    top->DeviceName = "Ф-57";
    w = std::make_unique<TF57_conf>(*top);
    dialogs = InstallVoiceStatDialogs(*w);
    boards = InstallVoiceSubBoardDialogs(*w);
  }
  void TearDown() override {
    w.reset();
    top.reset();
    devices::setDeviceSender({});
  }
  // Ticks the simulator until `done` holds (bounded), handing the block's replies to Top.
  void pump(const std::function<bool()>& done, int rounds = 500) {
    for (int i = 0; i < rounds && !done(); ++i) voice_test::tickVoiceSim(program, *top);
  }
  std::size_t sentOn(std::uint16_t port) const {
    std::size_t n = 0;
    for (const auto& s : sent) n += s.first == port;
    return n;
  }
};

TEST_F(VoiceDialogsSim, InterfaceDialogsOpenPollFillAndReset) {
  struct Case {
    QAction* item;
    VoiceLinkStatDialog* dialog;
    QString caption;
    std::uint16_t resetPort;
    std::vector<std::pair<const char*, QString>> shown;  // label, text after the first reply
  };
  const std::vector<Case> cases = {
      {w->NStatRs485, dialogs->rs485, "Статистика RS-485 платы ЖХ-44 [Ф-57], адрес: [1.1.2.2]", 0x1418,
       {{"lb_RecvCnt", "100"}, {"lb_SendCnt", "98"}, {"lb_BadCnt", "0"}, {"lb_ID", "3"}, {"lb_LOG", "3"},
        {"lb_State", "Ведущая станция (Master)"}, {"lb_Stations", "3"}}},
      {w->NStatPpp, dialogs->ppp, "Статистика RS-232 платы ЖХ-44 [Ф-57], адрес: [1.1.2.2]", 0x141A,
       {{"lb_RecvCnt", "40"}, {"lb_SendCnt", "41"}, {"lb_BadCnt", "0"}, {"lb_State", "Активно"}}},
      {w->NStatEth, dialogs->eth, "Статистика Ethernet платы ЖХ-44 [Ф-57], адрес: [1.1.2.2]", 0x1436,
       {{"lbl_RecvCnt", "500"}, {"lbl_SendCnt", "480"}, {"lbl_BadCnt", "0"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dialog->objectName().toStdString());
    ASSERT_TRUE(c.item->isEnabled());
    c.item->trigger();
    ASSERT_TRUE(c.dialog->isVisible());
    EXPECT_EQ(c.dialog->windowTitle(), c.caption);
    EXPECT_EQ(top->StatDialogsOpen, 1u);
    EXPECT_TRUE(top->statTimer->isActive());
    EXPECT_EQ(top->statTimer->interval(), 10);
    for (const auto& [name, text] : c.shown) EXPECT_FALSE(c.dialog->findChild<QLabel*>(name)->isVisible()) << name;

    // The first tick asks only for this dialog's counters, then returns to its 2 s.
    sent.clear();
    top->statTimerTimer();
    EXPECT_EQ(top->statTimer->interval(), 2000);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, c.dialog->pollPort());
    EXPECT_EQ(sent[0].second, std::vector<std::uint8_t>{0x61});
    QLabel* last = c.dialog->findChild<QLabel*>(c.shown.back().first);
    pump([&] { return last->isVisible(); });
    for (const auto& [name, text] : c.shown) {
      QLabel* l = c.dialog->findChild<QLabel*>(name);
      EXPECT_TRUE(l->isVisible()) << name;
      EXPECT_EQ(l->text(), text) << name;
    }

    c.dialog->resetButton->click();
    EXPECT_EQ(sentOn(c.resetPort), 1u);
    c.dialog->close();
    EXPECT_EQ(top->StatDialogsOpen, 0u);
    top->statTimerTimer();
    EXPECT_FALSE(top->statTimer->isActive());
  }

  // A reply for a closed dialog is dropped; the main window's close takes the RS-485 and RS-232 ones along.
  const std::uint8_t counters[20] = {4, 9, 9};
  top->LastPacketLength = 20;
  top->HandlePacket(counters, 0x1417, kStatDialogsAddr.data());
  EXPECT_EQ(dialogs->rs485->lb_ID->text(), "3");
  w->NStatRs485->trigger();
  w->NStatPpp->trigger();
  EXPECT_EQ(top->StatDialogsOpen, 2u);
  w->show();
  w->close();
  EXPECT_FALSE(dialogs->rs485->isVisible());
  EXPECT_FALSE(dialogs->ppp->isVisible());
  EXPECT_EQ(top->StatDialogsOpen, 0u);
}

TEST_F(VoiceDialogsSim, PolledWindowsShowTheirReplies) {
  // Radio path: signalling received, none sent.
  w->NStatRadio->trigger();
  ASSERT_TRUE(dialogs->radio->isVisible());
  EXPECT_TRUE(dialogs->radio->isModal());
  EXPECT_TRUE(dialogs->radio->Timer1->isActive());
  dialogs->radio->Timer1Timer();
  pump([&] { return dialogs->radio->edRecv->text() == "вкл."; });
  EXPECT_EQ(dialogs->radio->edRecv->text(), "вкл.");
  EXPECT_EQ(dialogs->radio->edTrans->text(), "выкл.");
  dialogs->radio->Button1->click();
  EXPECT_FALSE(dialogs->radio->Timer1->isActive());

  // DTMF: signed levels, the version byte 66 first, the memo in its order; "Очистить" sends 'c'.
  w->NStatDtmf->trigger();
  dialogs->dtmf->Timer1Timer();
  pump([&] { return !dialogs->dtmf->edVer->text().isEmpty(); });
  EXPECT_EQ(dialogs->dtmf->edVer->text(), "1.2");
  EXPECT_EQ(dialogs->dtmf->edPow[0]->text(), "-10");
  EXPECT_EQ(dialogs->dtmf->edPow[1]->text(), "-15");
  EXPECT_EQ(dialogs->dtmf->edPow[2]->text(), "3");
  const QStringList dtmfLines = dialogs->dtmf->mDtmf->toPlainText().split('\n');
  ASSERT_EQ(dtmfLines.size(), 13);
  EXPECT_EQ(dtmfLines[0], "enable: 1");
  EXPECT_EQ(dtmfLines[1], "status: 0");
  EXPECT_EQ(dtmfLines[12], "reload_stop: 0");
  sent.clear();
  dialogs->dtmf->Button2->click();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x1434, {0x63}}));
  dialogs->dtmf->Button1->click();

  // System page: the RAM of the round before (101 blocks received, 100 kept), versions and the loader.
  w->NStatSystem->trigger();
  Twndf57_stat* st = dialogs->stat;
  ASSERT_TRUE(st->isVisible());
  EXPECT_EQ(st->height(), 300);
  st->Timer1Timer();
  pump([&] { return top->RamStatCopy[0] == 16; });
  st->Timer1Timer();
  pump([&] { return st->mmo1->toPlainText().contains("1600"); });
  const QStringList sys = st->mmo1->toPlainText().split('\n');
  ASSERT_GE(sys.size(), 8);
  EXPECT_EQ(sys[0], "Програмная версия: 4.15");
  EXPECT_EQ(sys[1], "Версия ПЛИС: 1.2.3");
  EXPECT_EQ(sys[2], "Загрузчик: есть");
  EXPECT_EQ(sys[5], "  всего:      1600");
  EXPECT_EQ(sys[6], "  свободно:    800 (50.0%)");
  EXPECT_EQ(sys[8], "  максимум:   1200 (75.0%)");
  sent.clear();
  st->btn1->click();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (std::pair<std::uint16_t, std::vector<std::uint8_t>>{0x141D, {0x63}}));
  EXPECT_EQ(sent[1].first, 0x1439);

  // HDLC page: ports 0 to 7 from the copy Top keeps.
  w->NStatHdlc->trigger();
  EXPECT_EQ(st->page(), 1);
  EXPECT_EQ(st->height(), 479);
  EXPECT_TRUE(st->mmo1->toPlainText().isEmpty());
  st->Timer1Timer();
  pump([&] { return !st->mmo1->toPlainText().isEmpty(); });
  const QStringList hdlc = st->mmo1->toPlainText().split('\n');
  ASSERT_EQ(hdlc.size(), 24);
  EXPECT_EQ(hdlc[0], "HDLC порт 0:");
  EXPECT_EQ(hdlc[21], "HDLC порт 7:");
  // No line wraps: each fits the memo's width.
  testsupport::settleLayouts();
  const int room = st->mmo1->viewport()->width() - 2 * int(st->mmo1->document()->documentMargin());
  for (const QString& line : hdlc) EXPECT_LE(st->mmo1->fontMetrics().horizontalAdvance(line), room) << line.toStdString();
  st->btn2->click();
  EXPECT_FALSE(st->Timer1->isActive());

  // Replies for windows that are not shown change nothing.
  const std::uint8_t radioOff[2] = {0, 1};
  top->LastPacketLength = 2;
  top->HandlePacket(radioOff, 0x1433, kStatDialogsAddr.data());
  EXPECT_EQ(dialogs->radio->edRecv->text(), "вкл.");
  EXPECT_EQ(dialogs->radio->edTrans->text(), "выкл.");
}

TEST_F(VoiceDialogsSim, DebugTraceIsReadToItsEnd) {
  Tf57debug* dbg = dialogs->debug;
  EXPECT_FALSE(dbg->isVisible());  // nothing of the program shows it
  dbg->Button1->click();
  pump([&] { return sentOn(0x1428) >= 4; }, 200);
  pump([] { return false; }, 20);
  // Three records a reply from indexes 0, 3 and 6, then an empty reply ends it.
  EXPECT_EQ(sentOn(0x1428), 4u);
  const QStringList lines = dbg->Memo1->toPlainText().split('\n');
  ASSERT_EQ(lines.size(), 2 + 7);
  EXPECT_EQ(lines[0], "==============");
  EXPECT_EQ(lines[1], "Trace:");
  EXPECT_EQ(lines[2], "   0: TRACE_START 0(0x0) 0(0x0)");
  EXPECT_EQ(lines[4], "   2: DS_SEND 5(0x5) 65(0x41)");
  EXPECT_EQ(lines[8], "   6: ===TRACE_READ=== 0(0x0) 0(0x0)");

  // "pckt stats" at -1 asks for the four tables, else for the one chosen; the two clears send 'a'.
  sent.clear();
  dbg->Button5->click();
  EXPECT_EQ(sentOn(0x142F), 4u);
  dbg->UpDown1->setValue(2);
  EXPECT_EQ(dbg->Edit1->text(), "2");
  dbg->Button5->click();
  ASSERT_EQ(sentOn(0x142F), 5u);
  EXPECT_EQ(sent.back().second, (std::vector<std::uint8_t>{2, 0}));
  dbg->Button2->click();
  dbg->Button4->click();
  dbg->Button3->click();
  EXPECT_EQ(sentOn(0x1429), 1u);
  EXPECT_EQ(sentOn(0x142E), 1u);
  EXPECT_EQ(sentOn(0x142D), 1u);
}

// Runs `inside` once the next modal dialog's loop runs, then triggers `item` (which shows the dialog).
void vdRunModal(QAction* item, const std::function<void()>& inside) {
  QTimer::singleShot(0, inside);
  item->trigger();
}

TEST_F(VoiceDialogsSim, LevelDialogSetsOneChannelOrTheWholeBoard) {
  VoiceImage& img = top->image;
  img.subTypes[2] = kJy08;
  img.jyOut[2][4] = 93;
  img.jyIn[2][4] = 16;
  TFormKO* ko = w->subWindows[2];
  ko->grid->popupCell = {false, 2, 4};
  TwndChMode* d = boards->levels;
  vdRunModal(ko->Setup, [&] {
    EXPECT_EQ(d->windowTitle(), "Параметры канала 3.5");
    EXPECT_TRUE(d->rb1->isChecked());
    EXPECT_TRUE(d->rb4->isChecked());
    EXPECT_FALSE(d->chk1->isChecked());
    EXPECT_TRUE(d->lblOUTVal->text().endsWith("дБ"));
    // Each scale reads as its track bar runs: minimum, position, maximum from left to right, none cut.
    testsupport::settleLayouts();
    for (const auto& [lo, at, hi] : {std::tuple{d->lblOUTMin, d->lblOUTVal, d->lblOUTMax},
                                     std::tuple{d->lblINMin, d->lblINVal, d->lblINMax}}) {
      EXPECT_LT(lo->geometry().center().x(), at->geometry().center().x()) << lo->objectName().toStdString();
      EXPECT_LT(at->geometry().center().x(), hi->geometry().center().x()) << hi->objectName().toStdString();
    }
    EXPECT_EQ(d->lblOUTMin->text().toStdString(), common::cp1251ToUtf8(common::LevelCodeToDbText(0, 0)));
    EXPECT_EQ(d->lblINMax->text().toStdString(), common::cp1251ToUtf8(common::LevelCodeToDbText(1, 255)));
    EXPECT_EQ(testsupport::joinLines(testsupport::cutChildren(*d)), "");
    // A position of no button unchecks the group; a button's code checks it.
    d->trckbrOUT->setValue(40);
    EXPECT_FALSE(d->rb1->isChecked() || d->rb2->isChecked() || d->rb3->isChecked());
    d->rb6->click();
    EXPECT_EQ(d->trckbrIN->value(), 118);
    d->btnOK->click();
  });
  EXPECT_EQ(img.jyOut[2][4], 40);
  EXPECT_EQ(img.jyIn[2][4], 118);
  EXPECT_EQ(img.jyOut[2][3], 39);  // the others keep theirs

  // For the whole board; and a cancel changes nothing.
  vdRunModal(ko->Setup, [&] {
    EXPECT_TRUE(d->rb6->isChecked());
    d->chk1->setChecked(true);
    d->rb3->click();
    d->btnOK->click();
  });
  for (int c = 0; c < 8; ++c) {
    EXPECT_EQ(img.jyOut[2][std::size_t(c)], 13) << c;
    EXPECT_EQ(img.jyIn[2][std::size_t(c)], 118) << c;
  }
  vdRunModal(ko->Setup, [&] {
    d->rb1->click();
    d->btn1->click();
  });
  EXPECT_EQ(img.jyOut[2][0], 13);
}

TEST_F(VoiceDialogsSim, DataBoardPortsEditAWorkingCopy) {
  VoiceImage& img = top->image;
  img.subTypes[3] = kMz06;
  // Port 1 RS-485 asynchronous at 57,6 in "Общая шина"; port 2 transparent at 128; port 3 with the RS-485 bit
  // (which it cannot have) and a loop.
  img.mz06[3] = {1, 0x02, 0x05, 3, 0x04, 0x01, 0, 0x0A, 0, 0, 0, 0, 0};
  const Mz06Record before = img.mz06[3];
  TFormKO* ko = w->subWindows[3];
  Twnd_MZ06* d = boards->mz06;
  vdRunModal(ko->Setup, [&] {
    EXPECT_EQ(d->PageControl1->currentIndex(), 0);
    Tmz06_frm* p1 = d->frames[0];
    Tmz06_frm* p2 = d->frames[1];
    Tmz06_frm* p3 = d->frames[2];
    EXPECT_EQ(p3->cbbType->currentText(), "RS-232");
    EXPECT_FALSE(p3->cbbType->isEnabled());
    EXPECT_EQ(d->work[7], 0x08);
    EXPECT_TRUE(p3->chkLoop->isChecked());
    EXPECT_EQ(p1->cbbRS485->currentText(), "Общая шина");
    EXPECT_EQ(p1->cbbBaud->currentText(), "57,6");
    EXPECT_TRUE(p1->lblRS485->isVisible());
    // To transparent: only two schemes remain, the scheme goes back to "Точка-точка" and is stored.
    p1->cbbMode->setCurrentIndex(1);
    EXPECT_EQ(p1->cbbRS485->count(), 2);
    EXPECT_EQ(p1->cbbRS485->currentIndex(), 0);
    EXPECT_EQ(d->work[3] & 3, 0);
    EXPECT_EQ(d->work[1], 0x06);
    EXPECT_TRUE(p1->cbbSpeed->isVisible());
    EXPECT_FALSE(p1->cbbBaud->isVisible());
    // The transparent rate shares bit 0 with the baud index: back to asynchronous shows "14,2".
    EXPECT_EQ(p2->cbbSpeed->currentText(), "128");
    p2->cbbMode->setCurrentIndex(0);
    EXPECT_EQ(p2->cbbBaud->currentText(), "14,2");
    EXPECT_TRUE(p2->lblData->isVisible());
    d->btnCancel->click();
  });
  EXPECT_EQ(img.mz06[3], before);

  vdRunModal(ko->Setup, [&] {
    d->frames[3]->chkLoop->setChecked(true);
    d->frames[1]->cbbData->setCurrentIndex(1);
    d->btnOK->click();
  });
  EXPECT_EQ(img.mz06[3][10], 0x08);
  EXPECT_EQ(img.mz06[3][5], 0x09);
  EXPECT_EQ(img.mz06[3][7], 0x08);  // port 3's RS-485 bit put right
}

TEST_F(VoiceDialogsSim, DataBoardStateIsPolledFromTheBoard) {
  top->image.subTypes[3] = kMz06;
  Twnd_MZ06* d = boards->mz06;
  const auto colour = [d](int port, QLabel* Tmz06_state_frm::*lamp) {
    return (d->stateFrames[std::size_t(port)]->*lamp)->styleSheet();
  };
  vdRunModal(w->subWindows[3]->NState, [&] {
    EXPECT_EQ(d->PageControl1->currentIndex(), 1);
    EXPECT_TRUE(d->tmr1->isActive());
    EXPECT_TRUE(d->tmrTout->isActive());
    EXPECT_EQ(colour(3, &Tmz06_state_frm::lblRLoop), "");
    top->RequestMz06State(3);
    pump([&] { return !colour(3, &Tmz06_state_frm::lblRLoop).isEmpty(); });
    EXPECT_EQ(colour(1, &Tmz06_state_frm::lblRx), "background: rgb(0,128,0);");
    EXPECT_EQ(colour(1, &Tmz06_state_frm::lblTx), "background: rgb(0,128,0);");
    EXPECT_EQ(colour(2, &Tmz06_state_frm::lblRx), "background: rgb(0,128,0);");  // no port in fault
    EXPECT_EQ(colour(2, &Tmz06_state_frm::lblTx), "background: rgb(0,128,0);");
    EXPECT_EQ(colour(2, &Tmz06_state_frm::lblLoop), "background: rgb(128,128,128);");
    EXPECT_EQ(colour(3, &Tmz06_state_frm::lblRLoop), "background: rgb(255,255,0);");
    // Another slot's state is not this window's.
    const std::uint8_t other[6] = {2, 5, 0x04, 0x04, 0x04, 0x04};
    top->LastPacketLength = 6;
    top->HandlePacket(other, 0x143F, kStatDialogsAddr.data());
    EXPECT_EQ(colour(1, &Tmz06_state_frm::lblRx), "background: rgb(0,128,0);");
    // Back on the first page the polling stops.
    d->PageControl1->setCurrentIndex(0);
    EXPECT_FALSE(d->tmr1->isActive());
    d->btnCancel->click();
  });
  EXPECT_FALSE(d->tmr1->isActive());
  EXPECT_FALSE(d->isVisible());
}

}  // namespace
