// The ring terminal windows offscreen against the simulated terminals (a ЯУ-21 in line mode and a ring-mode
// terminal of hardware 2.0): the grids and panels fill, a loopback shows, the laser and SFP panels work, the
// statistics pages fill and the clock set reads back; the commands ask for the operator's level.
#include <gtest/gtest.h>

#include <QAction>
#include <QDateEdit>
#include <QSpinBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>

#include <cstring>
#include <vector>

#include "app/main/Tfrm_JU21_SetDateTime.h"
#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "devices/common/device_dialogs.h"
#include "devices/common/device_send.h"
#include "devices/optical_ring/Tfrm_JU21.h"
#include "devices/optical_ring/Tfrm_JU21_State.h"
#include "devices/optical_ring/ring_stats_pages.h"
#include "devices/optical_ring/ring_view.h"
#include "ring_sim_setup.h"
#include "support/sim_fixture.h"
#include "support/window_checks.h"

using namespace devices::ring;
using simtest::Ip4;
using simtest::SimProgram;

namespace {

const char* const kRingIni = ringtest::kRingTerminalsIni;
// Assigned by position in the ini: device 0 is the host board, 1 the line terminal, 2 the ring
// terminal. Reordering the DEVICE blocks would swap the two modes.
const Ip4 kLineAddr{1, 1, 2, 2}, kRingAddr{1, 1, 2, 3};

// Runs a real window against the simulator. Requests leave through the device sender, which
// records them and passes them on; pump() brings the replies back into HandlePacket, and
// pollUntil() stands in for the window's timer. Dialogs and access refusals are collected in
// lists, so nothing waits for a user.
class RingTerminalWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(program.start(kRingIni, [](net::sim::SimConfig& c) {
      c.devices[1].nodeAddr = kLineAddr;
      c.devices[2].nodeAddr = kRingAddr;
    }));
    // The start-up exchange finishes and its answers are dropped, so that the window later sees
    // only replies to its own requests.
    program.helloAndAsk();
    program.tick(5);
    program.received.clear();
    // The bytes are copied because the span is only a view of the caller's buffer. Recording comes
    // before sending, so a request is counted whether or not an answer arrives.
    devices::setDeviceSender([this](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> d) {
      sent.push_back({d.begin(), d.end()});
      program.send(node, port, d);
    });
    app::SetCurrentUser("operator", app::kAccessOperator);
    app::SetAccessRefusalPresenter([this](const QString& t) { refusals.push_back(t); });
    // The first callback takes messages, the second answers questions. It reads `answer` when the
    // question is asked, so a test can switch between yes and no from one click to the next.
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { messages.push_back(t); },
                            [this](const QString&, const QString&) { return answer; }});
  }
  // The hooks outlive a single test and capture this fixture, so they must be cleared here. The
  // window is closed first, while they can still serve it.
  void TearDown() override {
    w.close();
    devices::setDialogSink({});
    devices::setDeviceSender({});
    app::SetAccessRefusalPresenter({});
    app::Tfrm_JU21_SetDateTime::setRunner({});
  }
  // Type code 25 is the 0x19 the ini gives both terminals. With `answered` false no reply is
  // delivered, which lets a test look at the window as it is right after opening.
  void open(const Ip4& a, bool answered = true) {
    common::DeviceRecord r;
    r.node_id = 7;
    r.type_code = 25;
    r.net_address = a;
    std::memcpy(r.name.data(), "JU", 2);
    w.openFromTree(r);
    if (answered) pump();
  }
  // The simulator's replies to the window, as the packet routing hands them on (a tick is 10 ms).
  void pump(int ticks = 25) {
    for (int i = 0; i < ticks; ++i) {
      program.tick();
      // The batch is moved out and the list cleared before anything is handled, so a packet
      // arriving meanwhile cannot disturb the loop and no reply is delivered twice.
      auto replies = std::move(program.received);
      program.received.clear();
      for (auto& r : replies) {
        if (r.dstPort != 5121) continue;
        // HandlePacket receives only a pointer, so the length has to be set before each call.
        w.LastPacketLength = std::uint32_t(r.payload.size());
        w.HandlePacket(r.payload.data(), r.srcPort, r.src.data());
      }
    }
  }
  // Poll ticks until `done` holds (at most `limit` ticks).
  template <class F>
  bool pollUntil(F done, int limit = 200) {
    // The condition is tested before each poll and once more after the last, so one that already
    // holds costs no request. The default limit of 200 rounds is 50 s of simulated time.
    for (int i = 0; i < limit; ++i) {
      if (done()) return true;
      w.Timer1Timer();
      pump();  // 250 ms
    }
    return done();
  }
  // Counts packets equal to `q` in full, length included: {1, 0x0A} does not match a longer packet
  // that begins the same way.
  std::size_t sentCount(std::vector<std::uint8_t> q) const {
    std::size_t n = 0;
    for (const auto& s : sent) n += s == q;
    return n;
  }
  // A missing grid or item also gives an empty string, so waiting for a non-empty cell covers
  // both. Row 0 holds the titles, which makes row 5 stream 5.
  QString cell(QWidget& on, const char* grid, int r, int c) {
    auto* g = on.findChild<QTableWidget*>(grid);
    return g && g->item(r, c) ? g->item(r, c)->text() : QString();
  }
  QLabel* label(QWidget& on, const char* name) { return on.findChild<QLabel*>(name); }

  SimProgram program;
  std::vector<std::vector<std::uint8_t>> sent;
  std::vector<QString> messages, refusals;
  bool answer = true;
  // Declared last so that it is destroyed first, while the simulator and the lists its hooks write
  // to still exist.
  Tfrm_JU21 w;
};

TEST_F(RingTerminalWindows, LineTerminalFillsGridsPanelsAndLoopbacks) {
  open(kLineAddr);
  // The mode refusal from another address is ignored; from the terminal it shows its box.
  const std::uint8_t refusal[] = {1, 0x51};
  // Same bytes and same port as the accepted packet below; only the source address differs, so
  // that alone decides whether the refusal is shown.
  const Ip4 other{1, 1, 2, 4};
  w.LastPacketLength = 2;
  w.HandlePacket(refusal, kRingPort, other.data());
  EXPECT_TRUE(messages.empty());
  w.HandlePacket(refusal, kRingPort, kLineAddr.data());
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], " Режим работы изменить нельзя!\n  Нет необходимых файлов ! ");
  // Three conditions because the G.826 grid, the Ethernet panel and the loopback column must all
  // be filled before the checks below mean anything.
  ASSERT_TRUE(pollUntil([&] { return cell(w, "sg_G826", 4, 1) != "" && label(w, "lbEthernetSpeed2")->isVisible() &&
                                cell(w, "sg_E1", 5, 6) != ""; }, 12));  // 3 s of 250 ms ticks
  EXPECT_EQ(w.windowTitle(), "ЯУ-21 [JU], адрес: [1.1.2.2] (2 Оптических стыка, 16 потоков E1, 2 Ethernet (100Base-TX))");
  EXPECT_EQ(label(w, "lbl_mode")->text(), "Линия");
  EXPECT_EQ(label(w, "lblA_Type2")->text(), "Slave");
  EXPECT_EQ(label(w, "lblA_Status1")->text(), "Data");
  EXPECT_EQ(label(w, "lbEthernetSpeed1")->text(), "101376");
  // The terminal reports the norm state: no stream in alarm, no port alarm.
  EXPECT_EQ(cell(w, "sg_E1", 3, 5), "            ");
  // The alarm mark is kept in the item's user data, apart from its text, so blank cells alone
  // would not prove that no stream is in alarm.
  for (int row = 1; row <= 16; ++row)
    EXPECT_NE(w.findChild<QTableWidget*>("sg_E1")->item(row, 5)->data(Qt::UserRole).toInt(), kMarkAlarm) << row;
  EXPECT_EQ(label(w, "lblA_StatusA1")->text(), "");
  EXPECT_EQ(label(w, "lblA_StatusA2")->text(), "");
  EXPECT_EQ(cell(w, "sg_E1", 6, 5), " Зарезервирован");
  EXPECT_EQ(cell(w, "sg_E1", 8, 5), " Заблокирован");
  EXPECT_EQ(cell(w, "sg_E1", 16, 0), " 16 E1");
  EXPECT_FALSE(w.findChild<QToolButton*>("btn_info1")->isHidden());
  // Stream 5 is in use and shows its loopback as off; stream 6 is reserved and shows nothing. The
  // menu checks below rely on the same difference.
  EXPECT_EQ(cell(w, "sg_E1", 5, 6), " Выкл");
  EXPECT_EQ(cell(w, "sg_E1", 6, 6), "");
  // Every title and value reads whole: the columns widen to their texts (" CRC4(Rx)", "1*10E-4", ...).
  for (const char* g : {"sg_E1", "sg_G826"}) {
    const auto cut = testsupport::cutCells(*w.findChild<QTableWidget*>(g));
    EXPECT_TRUE(cut.empty()) << testsupport::joinLines(cut);
  }

  // A loopback on stream 5: the menu offers only "Включить шлейф"; the next loopback reply shows it, and the
  // hold request follows in the cycle.
  EXPECT_FALSE(w.sg_mapper1MouseDown(Qt::LeftButton, 5, 6));
  EXPECT_FALSE(w.sg_mapper1MouseDown(Qt::RightButton, 6, 6));   // reserved
  EXPECT_FALSE(w.sg_mapper1MouseDown(Qt::RightButton, 8, 6));   // switched off
  EXPECT_FALSE(w.sg_mapper1MouseDown(Qt::RightButton, 5, 5));
  ASSERT_TRUE(w.sg_mapper1MouseDown(Qt::RightButton, 5, 6));
  EXPECT_TRUE(w.findChild<QAction*>("mniE1_LoopbOn")->isVisible());
  EXPECT_FALSE(w.findChild<QAction*>("mniE1_LoopbOff")->isVisible());
  w.findChild<QAction*>("mniE1_LoopbOn")->trigger();
  // The third byte is the stream number. The command goes out once, unlike the resets, and the
  // cell changes only when a later poll reports the new state.
  EXPECT_EQ(sentCount({1, 0x21, 5, 0}), 1u);
  ASSERT_TRUE(pollUntil([&] { return cell(w, "sg_E1", 5, 6) == " Вкл"; }, 20));
  ASSERT_TRUE(pollUntil([&] { return sentCount({1, 0x23, 0, 0}) > 0; }, 20));
  ASSERT_TRUE(w.sg_mapper1MouseDown(Qt::RightButton, 5, 6));
  EXPECT_FALSE(w.findChild<QAction*>("mniE1_LoopbOn")->isVisible());
  EXPECT_TRUE(w.findChild<QAction*>("mniE1_LoopbOff")->isVisible());
  w.findChild<QAction*>("mniE1_LoopbOff")->trigger();
  EXPECT_EQ(sentCount({1, 0x22, 5, 0}), 1u);
  ASSERT_TRUE(pollUntil([&] { return cell(w, "sg_E1", 5, 6) == " Выкл"; }, 20));
}

TEST_F(RingTerminalWindows, LaserSfpAndG826RestartTakeTheOperatorsLevel) {
  open(kLineAddr);
  w.btnLaserOnClick();
  pump();
  EXPECT_EQ(label(w, "lbl_status_laser")->text(), "Выкл.");
  EXPECT_EQ(w.findChild<QPushButton*>("btnLaserOn")->text(), " Включить ");
  // With the laser off, the polling cycle also sends this request; nothing but the timer calls in
  // pollUntil triggers it here.
  ASSERT_TRUE(pollUntil([&] { return sentCount({1, 0x73, 0, 0}) > 0; }, 20));

  auto* info1 = w.findChild<QToolButton*>("btn_info1");
  info1->click();
  // The click itself sends the request, with the port number as its last byte, without waiting for
  // the next poll.
  EXPECT_EQ(sentCount({1, 0x61, 1}), 1u);
  pump();
  auto* memo = w.findChild<QPlainTextEdit*>("mmo_info1");
  EXPECT_TRUE(memo->toPlainText().startsWith("Connector - LC\nEncoding - 8B10B\nBR - 1200 Mbits/s"));
  EXPECT_TRUE(memo->toPlainText().contains("Температура, 'C:    +31.50"));
  // 175 is the panel height used when the module reports diagnostics; without them it is 90.
  EXPECT_EQ(w.findChild<QWidget*>("pnl_info1")->height(), 175);
  auto* info2 = w.findChild<QToolButton*>("btn_info2");
  info2->click();  // port 2 has no module: its memo stays empty, port 1's panel closes
  pump();
  EXPECT_FALSE(info1->isChecked());
  EXPECT_TRUE(w.findChild<QWidget*>("pnl_info1")->isHidden());
  EXPECT_TRUE(w.findChild<QPlainTextEdit*>("mmo_info2")->toPlainText().isEmpty());
  // A click on the open panel closes it by releasing the button that opened it.
  w.pnl_info2Click();
  EXPECT_FALSE(info2->isChecked());

  // Declining the question sends nothing; accepting it sends the restart three times.
  answer = false;
  w.btng826Click();
  EXPECT_EQ(sentCount({1, 0x0A}), 0u);
  answer = true;
  w.btng826Click();
  EXPECT_EQ(sentCount({1, 0x0A}), 3u);

  app::SetCurrentUser("guest", app::kAccessGuest);
  // No poll or pump runs between the two counts, so an added packet could only come from these
  // commands. The menu still opens for a guest: the level is checked when the command is
  // triggered, giving one refusal for each of the three.
  const std::size_t before = sent.size();
  w.btnLaserOnClick();
  w.btng826Click();
  ASSERT_TRUE(w.sg_mapper1MouseDown(Qt::RightButton, 2, 6));
  w.findChild<QAction*>("mniE1_LoopbOn")->trigger();
  EXPECT_EQ(sent.size(), before);
  EXPECT_EQ(refusals.size(), 3u);
}

TEST_F(RingTerminalWindows, StatisticsPagesFillAndTheClockReadsBack) {
  open(kLineAddr);
  w.btnStateClick();
  Tfrm_JU21_State* s = w.stateWindow();
  ASSERT_TRUE(s->isVisible());
  EXPECT_EQ(s->windowTitle(), "Статистика работы ЯУ-21 [JU], адрес: [1.1.2.2]");
  auto* pages = s->findChild<QTabWidget*>("pgc1");
  EXPECT_FALSE(pages->isTabVisible(4));  // line mode: no HDLC 3/4 and ring pages
  // A page's labels stay hidden until its reply arrives, which is what the waits below depend on.
  EXPECT_TRUE(label(*s, "lb_RecvCnt")->isHidden());
  ASSERT_TRUE(pollUntil([&] { return label(*s, "lbl_heap_size")->text() == "131072"; }, 30));
  EXPECT_EQ(label(*s, "lbl_soft_ver")->text(), "1.12");
  EXPECT_EQ(label(*s, "lbl_epld_ver")->text(), "2.1.5");
  EXPECT_FALSE(label(*s, "lblDateTime")->isHidden());
  EXPECT_GT(s->findChild<QProgressBar*>("cg1")->value(), 0);
  // A terminal reporting more heap in use than it has: nothing free and a full gauge (not a wrapped figure and
  // a refused -100).
  RingIdent id;
  // Hardware 3.0 with software 1.12, so the decoder expects the 52-byte system page including the
  // date bytes.
  id.raw[12] = 3;
  id.raw[14] = 1;
  id.raw[15] = 0x0C;
  std::vector<std::uint8_t> overFull(52, 0);
  overFull[1] = 0x13;
  common::storeU32Be(&overFull[6], 0xFFFFFFFFu);
  common::storeU32Be(&overFull[14], 1);
  s->showUpdate(*decodeRingStats(overFull, id));
  EXPECT_EQ(label(*s, "lbl_free_heap")->text(), "0");
  EXPECT_EQ(s->findChild<QProgressBar*>("cg1")->value(), 100);

  // Each label belongs to the page at that index. The window has to be on the page for it to be
  // polled, hence the switch before each wait.
  struct Page {
    int index;
    const char* label;
  } filled[] = {{5, "lb_RecvCnt"}, {3, "lbl_No_Mbox_Rx2"}, {2, "lb_State"}};
  for (const auto& p : filled) {
    SCOPED_TRACE(p.label);
    pages->setCurrentIndex(p.index);
    ASSERT_TRUE(pollUntil([&] { return !label(*s, p.label)->isHidden(); }, 30));
  }
  EXPECT_EQ(label(*s, "lb_State")->text(), "Ведущая станция (Master)");
  EXPECT_EQ(label(*s, "lb_Stations")->text(), "3");
  s->btn_res_hdlcClick();
  EXPECT_EQ(sentCount({1, 0x19, 0, 0}), 3u);
  EXPECT_EQ(sentCount({1, 0x1A, 0, 0}), 3u);

  // The clock: Cancel sends nothing; OK sends the dialog's date, which the system page reads back.
  pages->setCurrentIndex(0);
  // The runner replaces the modal loop, which would otherwise block the test, and its return value
  // acts as the button pressed.
  app::Tfrm_JU21_SetDateTime::setRunner([](app::Tfrm_JU21_SetDateTime&) { return int(QDialog::Rejected); });
  s->btn_setDateTimeClick();
  EXPECT_EQ(sentCount({1, 0x63, 0x07, 0xDD, 10, 1, 14, 8, 5, 9}), 0u);
  app::Tfrm_JU21_SetDateTime::setRunner([](app::Tfrm_JU21_SetDateTime& d) {
    d.DateTimePicker2->setDate(QDate(2013, 10, 14));
    d.spin_Hours->setValue(8);
    d.spin_Mins->setValue(5);
    d.spin_Secs->setValue(9);
    return int(QDialog::Accepted);
  });
  s->btn_setDateTimeClick();
  EXPECT_EQ(app::Tfrm_JU21_SetDateTime::instance().windowTitle(), "Установка даты/времени в ЯУ-21");
  // The year goes as a big-endian word: 0x07DD is 2013. The other date and time fields are single
  // bytes, and the request is sent three times.
  EXPECT_EQ(sentCount({1, 0x63, 0x07, 0xDD, 10, 1, 14, 8, 5, 9}), 3u);
  pump();
  // The terminal's clock keeps running between the set and the read, so only the start of the text
  // is compared.
  ASSERT_TRUE(pollUntil([&] { return label(*s, "lblDateTime")->text().startsWith("14.10.13 08:0"); }, 30));
}

TEST_F(RingTerminalWindows, RingTerminalShowsItsRingPagesAndTheOldHdlcLayout) {
  // Opened over the line terminal's window: nothing of the first terminal stays before the second answers.
  open(kLineAddr);
  // The line terminal's values must be on screen first; otherwise the hidden and empty checks
  // after the second open would pass without anything having been cleared.
  ASSERT_TRUE(pollUntil([&] { return label(w, "lblA_Status1")->isVisible() && label(w, "lbEthernetSpeed1")->isVisible(); }, 12));
  open(kRingAddr, false);
  EXPECT_TRUE(label(w, "lblA_Status1")->isHidden());
  EXPECT_EQ(label(w, "lblA_Status1")->text(), "");
  EXPECT_TRUE(w.findChild<QGroupBox*>("GroupBox5")->isHidden());
  EXPECT_TRUE(w.findChild<QToolButton*>("btn_info1")->isHidden());
  EXPECT_EQ(w.windowTitle(), "");
  pump();
  ASSERT_TRUE(pollUntil([&] { return label(w, "lbl_mode")->text() == "Кольцо"; }, 20));
  EXPECT_TRUE(label(w, "lblA_Type1")->isHidden());
  w.btnStateClick();
  Tfrm_JU21_State* s = w.stateWindow();
  auto* pages = s->findChild<QTabWidget*>("pgc1");
  // Tab 4, hidden for the line terminal, appears in ring mode.
  EXPECT_TRUE(pages->isTabVisible(4));
  EXPECT_TRUE(pages->isTabVisible(6));
  ASSERT_TRUE(pollUntil([&] { return label(*s, "lblDateTime")->isHidden(); }, 30));  // hardware 2.0
  pages->setCurrentIndex(6);
  // Row and column 0 hold the titles, so cell (1, 1) is the first column of the first reserve row
  // and (0, 73) the title of the last one.
  ASSERT_TRUE(pollUntil([&] { return cell(*s, "sg_bitreserv", 1, 1) == "A"; }, 30));
  EXPECT_EQ(cell(*s, "sg_bitreserv", 1, 8), "A");
  EXPECT_EQ(cell(*s, "sg_bitreserv", 0, 73), "73");
  pages->setCurrentIndex(3);
  // Waiting for a label of the same page first shows that the reply has come, so the hidden one
  // below is hidden by the layout and not for lack of an answer.
  ASSERT_TRUE(pollUntil([&] { return !label(*s, "lbl_Good_Rx")->isHidden(); }, 30));
  EXPECT_TRUE(label(*s, "lbl_No_Buf_Rx")->isHidden());  // 50-byte layout
  EXPECT_EQ(label(*s, "lbl_No_Buf_Rx3")->text(), "4294967295");
}

}  // namespace
