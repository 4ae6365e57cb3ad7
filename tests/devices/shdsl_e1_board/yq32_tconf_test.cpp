// The ЯЧ-32 conference windows over a board's map of 20 streams × 16-byte cells: a drop makes a member and
// releases its partner, the editor lists at most 8 members, "Отключить от конференции" removes nothing, and
// the list opens the editor on a click.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTableWidget>

#include "devices/shdsl_e1_board/Tfrm_YQ32_TCONF.h"
#include "devices/shdsl_e1_board/Tfrm_YQ32_TCONF_LIST.h"
#include "support/memory_cell_map.h"

using namespace devices;
using crossconnect::ChannelRef;

namespace {

class Yq32Conference : public ::testing::Test {
 protected:
  void SetUp() override {
    crossconnect::ConferenceSite site;
    site.map = &map;
    site.dragSource = &grid;
    site.currentCell = [this] { return current; };
    site.refreshCell = [this](ChannelRef ch) { refreshed.push_back(ch); };
    site.highlight = [this](int c) { highlighted = c; };
    list.attachPair(site, &editor);
  }
  simtest::MemoryMap map{20, 8};
  QWidget grid;
  ChannelRef current;
  std::vector<ChannelRef> refreshed;
  int highlighted = 0;
  yq32::Tfrm_YQ32_TCONF editor;
  yq32::Tfrm_YQ32_TCONF_LIST list;
  std::string memberText(int k) { return editor.sg_TConf->item(1, k)->text().toStdString(); }
};

TEST_F(Yq32Conference, DropsMembersAppliesSourcesAndListsTheFirstEight) {
  EXPECT_EQ(editor.members(), 8);
  EXPECT_EQ(editor.chk.size(), 8u);
  map.connect({18, 3}, {2, 7});
  list.newChannel();
  ASSERT_TRUE(editor.isVisible());
  EXPECT_EQ(editor.Tag, 1);
  EXPECT_EQ(editor.windowTitle().toStdString(), "Конференц-канал 1");
  current = {18, 3};
  ASSERT_TRUE(editor.sg_TConfDragOver(0));
  editor.sg_TConfDragDrop(0, 0);
  EXPECT_EQ(memberText(0), "18/3");
  EXPECT_EQ(map.cell(18, 3)[0], 1);
  EXPECT_EQ(map.cell(2, 7)[0], 0);  // the old partner is free
  EXPECT_EQ(refreshed, (std::vector<ChannelRef>{{2, 7}, {18, 3}}));
  EXPECT_EQ(list.inUse[0], 1);
  EXPECT_FALSE(editor.sg_TConfDragOver(0));  // the slot is taken
  EXPECT_FALSE(editor.sg_TConfDragOver(1));  // and 18/3 already is a member
  current = {20, 31};
  editor.sg_TConfDragDrop(1, 1);

  // The first member hears the second and itself.
  editor.sg_TConfMouseDown(Qt::LeftButton, 0, 1);
  EXPECT_EQ(editor.mark(0), 85);
  EXPECT_TRUE(editor.pnlSrc->isVisibleTo(&editor));
  EXPECT_TRUE(editor.chk[1]->isVisibleTo(&editor));
  EXPECT_FALSE(editor.chk[2]->isVisibleTo(&editor));
  editor.chk[0]->setChecked(true);
  editor.chk[1]->setChecked(true);
  editor.chkSUVa->setChecked(true);
  editor.btnApplyClick();
  EXPECT_EQ(map.cell(18, 3)[0], 0x8011);
  EXPECT_EQ(map.cell(18, 3)[1], (19 << 5) | 31);
  EXPECT_EQ(map.option(18, 3), 2);
  EXPECT_FALSE(editor.pnlSrc->isVisibleTo(&editor));
  // Clicking it again shows what it hears; a second click folds the panel.
  editor.sg_TConfMouseDown(Qt::LeftButton, 0, 1);
  EXPECT_TRUE(editor.chk[1]->isChecked());
  EXPECT_TRUE(editor.chkSUVa->isChecked());
  editor.sg_TConfMouseDown(Qt::LeftButton, 0, 1);
  EXPECT_FALSE(editor.pnlSrc->isVisibleTo(&editor));

  // Removal does nothing on this board.
  editor.sg_TConfMouseDown(Qt::RightButton, 1, 1);
  editor.mniDelChanClick();
  EXPECT_EQ(map.cell(20, 31)[0], 1);

  // A conference of ten read from a board lists its first eight.
  for (int t = 1; t <= 8; ++t) map.cell(5, t)[0] = 1;
  editor.refill();
  EXPECT_EQ(memberText(7), " 5/8");
  editor.chkDSum->setChecked(true);
  editor.chkDSumClick();
  EXPECT_TRUE(map.cell(5, 8)[0] & 0x4000);

  // The list shows the conference and opens the editor on a click.
  editor.hide();
  list.openList();
  EXPECT_EQ(list.sgTConfList->columnCount(), 1);
  EXPECT_EQ(list.sgTConfList->item(0, 0)->text().toStdString(), " 1 K");
  list.sgTConfListClick(0);
  EXPECT_EQ(highlighted, 1);
  EXPECT_TRUE(editor.isVisible());
}

}  // namespace
