// The ЯЧ-32 windows offscreen against the simulated board: the board window connects and fills its pages,
// statistics and the G.826 restart go through, and the transfer window reads the board's container (a second
// read asks only the window CRCs).
#include <gtest/gtest.h>

#include "app/session/device_binding.h"

#include <QLabel>
#include <QPointer>
#include <QMenuBar>
#include <QTabWidget>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <vector>

#include "app/users/access_level.h"
#include "common/ByteReader.h"
#include "devices/common/device_dialogs.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_RxTxCfg.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_stat.h"
#include "devices/shdsl_e1_board/shdsl_e1_windows.h"
#include "app/main/device_window_opener.h"
#include "app/main/startup_windows.h"
#include "sim/models/model_common.h"
#include "support/device_sim_peer.h"

using namespace devices::yq32;
using simtest::kBoardAddr;

namespace {

QString textYq32Windows(QWidget& w, const char* name) {
  auto* l = w.findChild<QLabel*>(name);
  return l ? l->text() : QString("<no %1>").arg(name);
}

class Yq32Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(peer.start());
    app::SetCurrentUser("operator", app::kAccessOperator);
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { messages.push_back(t); },
                            [this](const QString&, const QString& t) {
                              questions.push_back(t);
                              return true;
                            }});
    record.node_id = 17;
    record.type_code = 35;
    record.hw_version = 0x0102;
    record.sw_version = 0x0105;
    record.net_address = kBoardAddr;
    std::memcpy(record.name.data(), "YQ", 2);
  }
  void TearDown() override { devices::setDialogSink({}); }
  // Opens the board window and lets it connect.
  void connect(Tfrm_YQ32& w) {
    w.openFromTree(record, 1);
    peer.pump(w, 10);
  }

  simtest::DeviceSimPeer peer;
  common::DeviceRecord record;
  std::vector<QString> messages, questions;
};

TEST_F(Yq32Windows, ConnectsAndFillsThePagesThroughTheSimulator) {
  Tfrm_YQ32 w;
  EXPECT_EQ(w.windowTitle(), "Плата ЯЧ-32");
  w.openFromTree(record, 1);
  EXPECT_EQ(w.windowTitle(), "Установление связи с платой ЯЧ-32...");
  EXPECT_EQ(peer.count(0x2C15, 0x01), 1u);
  EXPECT_EQ(peer.count(0x2C15, 0x61), 1u);
  peer.pump(w, 10);
  ASSERT_TRUE(w.poll().connected());
  EXPECT_TRUE(w.windowTitle().startsWith("ЯЧ-32  [YQ] [Восьмипарный модем"));
  EXPECT_TRUE(w.findChild<QAction*>("N4")->isEnabled());
  // No configuration window yet: its item stays disabled.
  EXPECT_FALSE(w.findChild<QAction*>("mniConfig")->isEnabled());
  for (int i = 0; i < 7; ++i) {
    w.Timer2Timer();
    peer.pump(w, 10);
  }
  EXPECT_EQ(peer.count(0x2C15, 0x10), 7u);  // pair index 0 is blocked
  EXPECT_TRUE(w.findChild<QWidget*>("pnl8")->isHidden());
  EXPECT_EQ(textYq32Windows(w, "lb1_Status"), "Data");
  EXPECT_EQ(textYq32Windows(w, "lb1_Channels"), QString::number((64 * (8 + 3 * 7)) / 64));
  // The board reports the norm state: every pair in service, no page marked with an alarm (pair 5 once
  // trained with "Preact LOSd" and the external E1 page was red while the tree showed norm).
  for (int pair = 1; pair <= 7; ++pair) {
    SCOPED_TRACE(pair);
    EXPECT_EQ(textYq32Windows(w, QStringLiteral("lb%1_Status").arg(pair).toUtf8().constData()), "Data");
    EXPECT_EQ(textYq32Windows(w, QStringLiteral("lb%1_StatusDetail").arg(pair).toUtf8().constData()), "");
  }
  EXPECT_EQ(textYq32Windows(w, "lb1_ESRexp"), "-3");
  for (int page = 0; page < 2; ++page) EXPECT_EQ(w.pageImageIndex(page), 0) << page;

  auto* pages = w.findChild<QTabWidget*>("PageControl1");
  // Every refresh sets the pages' pictures again: the same icons each time, not new ones, which the style
  // would cache anew at every poll (the window's memory grew with each opening).
  std::vector<qint64> iconKeys;
  for (int page = 0; page < 4; ++page) iconKeys.push_back(pages->tabIcon(page).cacheKey());
  w.RefreshView();
  for (int page = 0; page < 4; ++page) EXPECT_EQ(pages->tabIcon(page).cacheKey(), iconKeys[std::size_t(page)]) << page;
  pages->setCurrentIndex(1);
  EXPECT_EQ(textYq32Windows(w, "lbE17_LineCode"), "");  // emptied until the replies come
  for (int i = 0; i < 2; ++i) {
    w.Timer2Timer();
    peer.pump(w, 10);
  }
  EXPECT_EQ(textYq32Windows(w, "lbE17_LineCode"), "HDB3");
  EXPECT_EQ(textYq32Windows(w, "lbE17_CrcRx"), "Вкл");
  EXPECT_NE(textYq32Windows(w, "lbE18_CODE"), "");
  EXPECT_TRUE(w.findChild<QWidget*>("pnlE20")->isHidden());
  EXPECT_EQ(textYq32Windows(w, "lbE19_Loop"), "Вкл");
  for (int k = 17; k <= 19; ++k)
    for (const char* alarm : {"AisGen", "AIS", "RA", "LOS", "LOF"})
      EXPECT_FALSE(w.findChild<QLabel*>(QStringLiteral("lbE%1_%2").arg(k).arg(alarm))->isEnabled()) << k << alarm;
  pages->setCurrentIndex(2);
  w.Timer2Timer();
  peer.pump(w, 10);
  EXPECT_EQ(textYq32Windows(w, "lbE3_Loop"), "Вкл");
  EXPECT_TRUE(w.findChild<QWidget*>("pnlE16")->isHidden());
  for (int k = 1; k <= 15; ++k) EXPECT_FALSE(w.findChild<QLabel*>(QStringLiteral("lbE%1_LOF").arg(k))->isEnabled()) << k;
  w.close();
}

// The ДС reset sends its five HDLC groups one by one with a pause between them, the window's thread free
// meanwhile; the other resets go at once.
TEST_F(Yq32Windows, DsResetPausesBetweenGroups) {
  Tfrm_YQ32_stat s;
  s.setDeviceAddress(kBoardAddr);
  const auto resets = [this](std::uint8_t g) {
    std::size_t n = 0;
    for (const auto& p : peer.sent)
      if (p.data.size() == 2 && p.data[0] == 0x12 && p.data[1] == g) ++n;
    return n;
  };
  s.resetClick(StatPage::HdlcDs);
  EXPECT_EQ(questions.back(), "Выполнить сброс счетчиков статистики HDLC ДС ?");
  EXPECT_EQ(resets(12), 3u);
  EXPECT_EQ(resets(16), 0u);
  EXPECT_EQ(s.resetGroupsWaiting(), 4u);
  for (int i = 0; i < 500 && s.resetGroupsWaiting() > 0; ++i) {
    QEventLoop loop;
    QTimer::singleShot(20, &loop, &QEventLoop::quit);
    loop.exec();
  }
  EXPECT_EQ(s.resetGroupsWaiting(), 0u);
  for (std::uint8_t g : {12, 16, 20, 24, 28}) EXPECT_EQ(resets(g), 3u) << int(g);
  // Each group went out whole before the next.
  std::vector<int> order;
  for (const auto& p : peer.sent)
    if (p.data.size() == 2 && p.data[0] == 0x12) order.push_back(p.data[1]);
  EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
  s.resetClick(StatPage::Ethernet);
  EXPECT_EQ(peer.count(kPort, 0x43), 3u);
  EXPECT_EQ(s.resetGroupsWaiting(), 0u);
}

TEST_F(Yq32Windows, StatisticsAndG826Restart) {
  Tfrm_YQ32 w;
  connect(w);
  w.N1Click();
  ASSERT_EQ(questions.size(), 1u);
  EXPECT_EQ(questions[0], "Выполнить рестарт счетчиков статистики G.826 ?");
  EXPECT_EQ(peer.count(0x2C15, 0x14), 3u);
  w.N2Click();
  Tfrm_YQ32_stat* s = w.statWindow();
  ASSERT_TRUE(s);
  EXPECT_EQ(s->windowTitle(), " Статистика ЯЧ-32  [YQ]");
  peer.pump(w, 10);
  EXPECT_EQ(textYq32Windows(*s, "KmemTotal"), "32000");
  EXPECT_EQ(textYq32Windows(*s, "lblMcucsr"), "watchdog reset");
  w.N2Click();  // replaced, not a second one
  EXPECT_NE(w.statWindow(), nullptr);
  EXPECT_EQ(w.findChildren<Tfrm_YQ32_stat*>().size(), 0);  // it has no owner
  w.N4Click();
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(messages.back().startsWith("Аппаратная версия: 1.02\nПрограммная версия: 1.05"));
  w.close();
  EXPECT_EQ(w.statWindow(), nullptr);
}

// The statistics window has no owner on screen: once the board window turns to board B it closes, and asks
// board A nothing more.
TEST_F(Yq32Windows, StatisticsWindowOfAClosesWhenTheBoardWindowTurnsToB) {
  Tfrm_YQ32 w;
  w.openFromTree(record, 1);
  w.N2Click();
  QPointer<Tfrm_YQ32_stat> s = w.statWindow();
  ASSERT_TRUE(s && s->isVisible());
  common::DeviceRecord b = record;
  b.net_address = {10, 99, 99, 1};
  w.openFromTree(b, 2);
  EXPECT_TRUE(!s || !s->isVisible());
  EXPECT_FALSE(s && app::bindings().heldBy(s).live());
  w.close();
}

TEST_F(Yq32Windows, MemoryFiguresOfABoardReportingNoMemoryOrMoreFreeThanItHas) {
  Tfrm_YQ32 w;
  w.openFromTree(record, 1);
  w.N2Click();
  Tfrm_YQ32_stat* s = w.statWindow();
  ASSERT_TRUE(s);
  // u16 LE block size, blocks, free, fewest free, restarts, soft restarts; u32 BE reset cause.
  auto reply = [&](std::uint16_t size, std::uint16_t blocks, std::uint16_t freeBlocks, std::uint16_t lowest) {
    std::vector<std::uint8_t> p(18, 0);
    p[0] = 0x15;
    common::storeU16Le(&p[2], size);
    common::storeU16Le(&p[4], blocks);
    common::storeU16Le(&p[6], freeBlocks);
    common::storeU16Le(&p[8], lowest);
    s->HandleStatReply(p.data(), p.size(), kPort, kBoardAddr.data());
  };
  reply(32, 0, 0, 0);  // no memory: both bars empty
  EXPECT_EQ(textYq32Windows(*s, "KmemTotal"), "0");
  EXPECT_EQ(textYq32Windows(*s, "Used_p"), "0");
  EXPECT_EQ(textYq32Windows(*s, "UsedMax_p"), "0");
  reply(256, 2, 255, 256);  // more free than it has, fewest free above its blocks
  EXPECT_EQ(textYq32Windows(*s, "KmemTotal"), "256");
  EXPECT_EQ(textYq32Windows(*s, "KmemUsed"), "0");
  EXPECT_EQ(textYq32Windows(*s, "KmemUsedMax"), "0");
  EXPECT_EQ(textYq32Windows(*s, "Used_p"), "0");
  EXPECT_EQ(textYq32Windows(*s, "UsedMax_p"), "0");
  w.close();
}

TEST_F(Yq32Windows, TransferWindowReadsTheBoardsContainerThenOnlyItsCrcs) {
  const auto dir = std::filesystem::temp_directory_path() / ("yq32_devcfg_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  Tfrm_YQ32 board;
  connect(board);
  Tfrm_YQ32_RxTxCfg t;
  ASSERT_EQ(Tfrm_YQ32_RxTxCfg::instance(), &t);
  auto read = [&] {
    t.DeviceAddress = kBoardAddr;
    app::bindings().bindFor(&t, kBoardAddr);  // as the configuration window binds it when it opens it
    t.Record = record;
    t.ConfigVersion = record.hw_version;
    t.SoftwareVersion = record.sw_version;
    t.Mode = TransferMode::Read;
    t.DevCfgDir = dir.string();
    t.show();
    for (int i = 0; i < 20000 && t.isVisible(); ++i) {
      t.tmrSendTimer();
      peer.pump(board, 1);
    }
    return t.result();
  };
  ASSERT_EQ(read(), 1);
  EXPECT_TRUE(t.windowTitle().endsWith(", адрес [1.1.2.2]"));
  std::vector<std::uint8_t> simContainer;
  peer.program.sim.withDevices([&](std::vector<net::sim::SimDevice>& ds) {
    simContainer = *net::sim::SimShdslE1BoardContainer(ds[1]);
  });
  EXPECT_EQ(std::vector<std::uint8_t>(t.transfer().container().begin(), t.transfer().container().end()), simContainer);
  ConfigImage img;
  t.transfer().GetConfigImage(img);
  EXPECT_EQ(img[1], 0x20);  // the board's default configuration
  EXPECT_TRUE(std::filesystem::exists(dir / "17.cfg"));

  peer.sent.clear();
  ASSERT_EQ(read(), 1);
  EXPECT_EQ(peer.count(0x2C15, 0x21), 0u);
  EXPECT_EQ(peer.count(0x2C15, 0x23), 17u);
  EXPECT_EQ(peer.count(0x2C15, 0x20), 1u);
  EXPECT_EQ(peer.count(0x2C15, 0x22), 1u);

  // A write of one changed byte moves one window; after apply a read returns it.
  img[216 + 20] = 2;
  t.transfer().SetConfigImage(img);
  peer.sent.clear();
  t.Mode = TransferMode::Write;
  t.show();
  for (int i = 0; i < 20000 && t.isVisible(); ++i) {
    t.tmrSendTimer();
    peer.pump(board, 1);
  }
  EXPECT_EQ(t.result(), 1);
  EXPECT_EQ(peer.count(0x2C15, 0x31), 16u);
  EXPECT_EQ(peer.count(0x2C15, 0x50), 1u);
  std::filesystem::remove(dir / "17.cfg");
  t.transfer().ClearConfigImage();
  ASSERT_EQ(read(), 1);
  t.transfer().GetConfigImage(img);
  EXPECT_EQ(img[216 + 20], 2);
  std::filesystem::remove_all(dir);
}

TEST_F(Yq32Windows, TheTreeOpensTheStartUpBoardWindow) {
  ProvideShdslE1BoardWindows();
  QWidget* created = nullptr;
  for (const auto& e : app::startupWindows().entries())
    if (e.className == "Tfrm_YQ32") created = e.create();
  ASSERT_TRUE(created);
  app::OpenRequest req;
  req.device = &record;
  req.index = 4;
  req.choice = app::chooseDeviceWindow(record);
  EXPECT_EQ(app::familyWindows().open(req).outcome, app::OpenOutcome::Opened);
  auto* w = static_cast<Tfrm_YQ32*>(created);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->DeviceIndex, 4);
  EXPECT_EQ(w->DeviceAddress(), kBoardAddr);
  ASSERT_TRUE(w->record());
  EXPECT_EQ(w->record()->node_id, 17);
  delete created;
  app::familyWindows().clear();
}

}  // namespace
