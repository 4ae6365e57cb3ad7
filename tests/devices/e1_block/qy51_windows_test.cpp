// The ЧЮ-51 windows offscreen against the simulated block: the block window fills its grids, panels and
// caption, the statistics window shows the active page's figures (HDLC in chunks), the date/time dialog shows
// and changes the time source, and the G.826 restart is sent.
#include <gtest/gtest.h>

#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <vector>

#include "app/users/access_level.h"
#include "devices/common/device_dialogs.h"
#include "devices/e1_block/Tfrm_QY51.h"
#include "devices/e1_block/Tfrm_QY51_State.h"
#include "devices/e1_block/Tfrm_QY51_SyncDateTime.h"
#include "support/counted_grid_item.h"
#include "support/device_sim_peer.h"
#include "support/window_checks.h"

using namespace devices::qy51;
using gridtest::CountedGridItem;
using gridtest::countedInGrid;
using simtest::kBlockAddr;

namespace {

// Opens the block window on a simulated device and checks what the user would see in its grids,
// labels and child windows. Each test starts with the window already opened from a device record
// and the first exchange pumped through; after that, timer ticks or button handlers send requests
// and pumping the peer brings the answers back. Checks read widgets by object name and count the
// packets the peer received. The refresh test differs: it feeds hand-made replies straight to the
// packet handler. The cell helper returns an empty string for a missing grid or item as well as
// for an empty cell.
QString cell(QWidget& w, const char* grid, int r, int c) {
  auto* g = w.findChild<QTableWidget*>(grid);
  return g && g->item(r, c) ? g->item(r, c)->text() : QString();
}

class Qy51Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    // The peer must be listening before openFromTree, as the first exchange is pumped right after
    // it.
    ASSERT_TRUE(peer.start());
    app::SetCurrentUser("operator", app::kAccessOperator);
    // Replaces message boxes, which would block an offscreen run: texts are collected for the
    // tests to check, and questions are answered with yes.
    devices::setDialogSink({[this](QMessageBox::Icon, const QString&, const QString& t) { messages.push_back(t); },
                            [](const QString&, const QString&) { return true; }});
    record.node_id = 5;
    record.type_code = 29;
    record.net_address = kBlockAddr;
    std::memcpy(record.name.data(), "QY", 2);
    w.openFromTree(record, 3);
    peer.pump(w, 10);
  }
  void TearDown() override {
    w.close();
    // The sink's lambda writes to this fixture's messages, so it must be removed before the
    // fixture is destroyed. The window closes first, while the sink is still in place.
    devices::setDialogSink({});
  }
  // One step is a timer tick followed by a pump, so replies to one tick are handled before the
  // next tick sends more.
  void cycle(int ticks) {
    for (int i = 0; i < ticks; ++i) {
      w.Timer1Timer();
      peer.pump(w, 10);
    }
  }

  simtest::DeviceSimPeer peer;
  common::DeviceRecord record;
  std::vector<QString> messages;
  // Declared last and so destroyed first, while the peer is still alive.
  Tfrm_QY51 w;
};

TEST_F(Qy51Windows, BlockWindowShowsStreamsG826AndEthernet) {
  ASSERT_TRUE(w.blockState());
  EXPECT_EQ(w.Tag, 3);
  EXPECT_EQ(w.windowTitle(), "Блок ЧЮ-51 [QY], адрес: [1.1.2.3]( 8 потоков E1, 2 Ethernet (100Base-TX))");
  // One title row and eight streams.
  EXPECT_EQ(w.findChild<QTableWidget*>("sg_E1")->rowCount(), 9);
  EXPECT_EQ(w.findChild<QGroupBox*>("grpE1")->title(), " 1-8 E1 ");
  EXPECT_EQ(cell(w, "sg_E1", 4, 1), " Вкл");      // stream 4 looped
  EXPECT_EQ(cell(w, "sg_E1", 5, 3), " AMI");
  EXPECT_EQ(cell(w, "sg_E1", 1, 4), " Внутр");
  EXPECT_EQ(cell(w, "sg_E1", 2, 4), " 1E1");
  // The block reports the norm state: no stream alarm, no warning, both Ethernet links up.
  for (int row = 1; row <= 8; ++row) {
    EXPECT_EQ(cell(w, "sg_E1", row, 5).trimmed(), "") << row;
    // The alarm mark is kept in the item's user data as well as in its text, so both are checked.
    EXPECT_FALSE(w.findChild<QTableWidget*>("sg_E1")->item(row, 5)->data(Qt::UserRole).toBool()) << row;
  }
  EXPECT_EQ(cell(w, "sg_E1", 1, 0), " 1 E1");
  EXPECT_FALSE(w.findChild<QPushButton*>("btnDate")->isHidden());  // software 0x0203
  EXPECT_FALSE(w.findChild<QPushButton*>("btnCfg")->isEnabled());  // no editor yet
  EXPECT_EQ(w.findChild<QLabel*>("lblColorR")->property("colorName").toString(),
            w.findChild<QLabel*>("lblColorL")->property("colorName").toString());
  cycle(6);
  EXPECT_EQ(peer.count(0x2C0F, 6, 1), 1u);
  EXPECT_NE(cell(w, "sg_G826", 6, 1), "");           // stream 6 counts errors
  EXPECT_TRUE(cell(w, "sg_G826", 6, 6).contains("*10E"));
  // With two groups the last row is 8; row 9 has no item and the helper gives an empty string.
  EXPECT_EQ(cell(w, "sg_G826", 9, 1), "");           // two groups: streams 9 to 16 not shown
  EXPECT_EQ(w.findChild<QLabel*>("lbEthernetSpeed1")->text(), "9984");
  EXPECT_EQ(w.findChild<QLabel*>("lbEthernetFilt1")->text(), "Вкл");
  for (const char* link : {"lbEthernet_Link1", "lbEthernet_Link2"})
    EXPECT_NE(w.findChild<QLabel*>(link)->property("colorName").toString(), QColor(255, 0, 0).name()) << link;
  w.btng826Click();
  // One click puts the command on the wire three times.
  EXPECT_EQ(peer.count(0x2C0F, 0x0A, 1), 3u);
  // Titles (" Синхронизация") and cells read whole in the grids' own font.
  for (const char* grid : {"sg_E1", "sg_G826"})
    EXPECT_EQ(testsupport::joinLines(testsupport::cutCells(*w.findChild<QTableWidget*>(grid))), "") << grid;
}

TEST_F(Qy51Windows, RefreshesOfFourEightAndTwelveStreamBlocksKeepEveryCellInTheGrid) {
  auto* e1 = w.findChild<QTableWidget*>("sg_E1");
  auto* g826 = w.findChild<QTableWidget*>("sg_G826");
  // QTableWidget clones its prototype when it creates an item itself, so such items become
  // countable from here on. The grid takes ownership of the prototype.
  e1->setItemPrototype(new CountedGridItem);
  g826->setItemPrototype(new CountedGridItem);
  // Taken after both prototypes exist, so that later differences count only items made by the
  // refreshes.
  const long before = CountedGridItem::live;  // the two prototypes
  auto reply = [&](std::vector<std::uint8_t> p) {
    // HandlePacket receives a bare pointer, so the length has to be set in the window before the
    // call.
    w.LastPacketLength = std::uint32_t(p.size());
    w.HandlePacket(p.data(), kPort, kBlockAddr.data());
  };
  // Goes up and back down, so the grids must both gain and lose rows: 5, 9, 13, 9, 5.
  for (const std::uint8_t groups : {1, 2, 3, 2, 1}) {
    SCOPED_TRACE(int(groups));
    // The shortest state reply, zero except for the bytes set below.
    std::vector<std::uint8_t> state(kStateReplyMin, 0);
    state[0] = 1;
    state[1] = 1;
    state[14] = 0x01;  // block
    state[20] = groups;
    state[21] = 2;
    std::vector<std::uint8_t> g(kG826ReplyMin, 0), eth(kEthStateReplyMin, 0);
    g[0] = eth[0] = 1;
    eth[1] = 6;
    // Repeating the same replies makes even one stray item per refresh add up to a clear
    // difference.
    for (int i = 0; i < 50; ++i) {
      reply(state);
      // The four G.826 replies differ only in this code byte.
      for (std::uint8_t code = 2; code <= 5; ++code) {
        g[1] = code;
        reply(g);
      }
      reply(eth);
    }
    // Four streams a group plus the title row, so three groups give 13 rows.
    const int rows = 4 * groups + 1;
    ASSERT_EQ(e1->rowCount(), rows);
    ASSERT_EQ(g826->rowCount(), rows);
    for (int r = 1; r < rows; ++r)
      for (int c = 0; c < 6; ++c) EXPECT_TRUE(e1->item(r, c)) << r << "," << c;
    // Any counted item that is alive but no longer in a grid, such as one replaced without being
    // deleted, would make the left side larger.
    EXPECT_EQ(CountedGridItem::live - before, countedInGrid(e1) + countedInGrid(g826));
  }
}

TEST_F(Qy51Windows, StatisticsPagesThroughTheBlockWindow) {
  w.btnStateClick();
  Tfrm_QY51_State* s = w.stateWindow();
  ASSERT_TRUE(s->isVisible());
  EXPECT_EQ(s->windowTitle(), "Статистика работы блока ЧЮ-51 [QY], адрес: [1.1.2.3]");
  cycle(2);
  EXPECT_EQ(s->findChild<QLabel*>("lbl_heap_size")->text(), "131072");
  EXPECT_EQ(s->findChild<QLabel*>("lblRcauseCount1")->text(), "1");
  EXPECT_EQ(s->findChild<QLabel*>("lbl_soft_ver")->text(), "2.3");
  EXPECT_FALSE(s->findChild<QLabel*>("lblDateTime")->isHidden());  // hardware 0x0401
  auto* pages = s->findChild<QTabWidget*>("pgc1");
  // The page has to be switched before the ticks, since the window requests figures for the active
  // page.
  pages->setCurrentIndex(3);
  cycle(12);
  EXPECT_NE(cell(*s, "sg_StatHDLCE1", 1, 1), "");
  // Row 32, column 7 is far from the first cell, so a value here shows that the later chunks were
  // also placed.
  EXPECT_NE(cell(*s, "sg_StatHDLCE1", 32, 7), "");
  EXPECT_EQ(cell(*s, "sg_StatHDLCE1", 1, 2), "");  // zero counters stay empty
  pages->setCurrentIndex(2);
  cycle(2);
  EXPECT_EQ(s->findChild<QLabel*>("lb_State")->text(), "Ведомая станция (Slave)");
  EXPECT_EQ(s->findChild<QLabel*>("lb_Stations")->text(), "3");
  pages->setCurrentIndex(4);
  cycle(2);
  EXPECT_FALSE(s->findChild<QLabel*>("lb_RecvCnt")->isHidden());
  s->btn_res_ethClick();
  EXPECT_EQ(peer.count(0x2C0F, 26, 1), 3u);
}

TEST_F(Qy51Windows, DateDialogShowsAndChangesTheTimeSource) {
  w.btnDateClick();
  EXPECT_EQ(peer.count(0x2C0F, 0x4A, 1), 3u);
  Tfrm_QY51_SyncDateTime* d = w.dateWindow();
  // The click only sends the request; the address field is filled when the answer is pumped in.
  peer.pump(w, 10);
  auto* edit = d->findChild<QLineEdit*>("edtAdrSyncDateTime");
  EXPECT_EQ(edit->text(), "10.20.2.1");
  EXPECT_NE(d->findChild<QLabel*>("lblDateTime")->text(), "xx.xx.xx xx:xx");
  // Three octets instead of four: the dialog must show one message and send no change command.
  edit->setText("192.168.1");
  d->btn3Click();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0], "Неправильно задан IP адрес !");
  EXPECT_EQ(peer.count(0x2C0F, 0x4B, 1), 0u);
  edit->setText("192.168.1.5");
  d->btn3Click();
  EXPECT_EQ(peer.count(0x2C0F, 0x4B, 1), 3u);
  peer.pump(w, 10);
  // Asks the block again. The field already holds the typed address, so this shows that the answer
  // does not bring back 10.20.2.1.
  w.btnDateClick();
  peer.pump(w, 10);
  EXPECT_EQ(edit->text(), "192.168.1.5");
}

}  // namespace
