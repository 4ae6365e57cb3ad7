// The subscriber status panel of the console's main page on the sample profile: one opening for the tile
// clicks and both searches (call button, picture, pin, close delay, "Завершить"), the group panel's rule on a
// tile click, and the panel's own close button.
#include <gtest/gtest.h>

#include <algorithm>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "common/cp1251.h"
#include "dispatch/console/console_window_rig.h"
#include "dispatch/console/console_pictures.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;

class ConsoleSubscriberPanel : public ::testing::Test, public ConsoleWindowRig {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(rigUp("console_subscriber_panel_"));
    showSettled();
    // A click only opens the panel; the double click would call.
    w.state().ini.options.setFlag(ConsoleOptions::kCallOnDblClick, true);
    tiles = child<QTableWidget>("sgUserGroup");
    quick = child<QTableWidget>("sgSuperGroup");
    panel = child<QFrame>("pnlPhoneStatus");
    callStart = child<QPushButton>("btnCallStart");
    callStop = child<QPushButton>("btnPhoneCallStop");
    pin = child<QPushButton>("btnFixPnlPhoneStatus");
    ASSERT_TRUE(tiles && quick && panel && callStart && callStop && pin);
  }
  void TearDown() override { rigDown(); }

  int nodeOf(const char* text) {
    const auto& t = w.state().tree;
    for (int i = 0; i < t.count(); ++i)
      if (QString::fromStdString(common::cp1251ToUtf8(t.at(i).text)) == QString::fromUtf8(text)) return i;
    return -1;
  }
  void search(const char* text) {
    child<QLineEdit>("edtSGeneral")->setText(QString::fromUtf8(text));
    w.edtSGeneralChange();
  }
  int statusPicture() {
    return child<QTableWidget>("sgStatusPhone")->item(0, 0)->data(Qt::UserRole + 2).toInt();
  }
  // A cell of the member grid that holds no tile (a column more when the tiles fill the grid's rows).
  std::pair<int, int> emptyCell() {
    if (tiles->rowCount() * tiles->columnCount() == 5) tiles->setColumnCount(tiles->columnCount() + 1);
    for (int r = 0; r < tiles->rowCount(); ++r)
      for (int c = 0; c < tiles->columnCount(); ++c)
        if (!tiles->item(r, c)) return {r, c};
    return {-1, -1};
  }

  QTableWidget *tiles = nullptr, *quick = nullptr;
  QFrame* panel = nullptr;
  QPushButton *callStart = nullptr, *callStop = nullptr, *pin = nullptr;
};

// After a click on an unavailable subscriber's tile turned "Вызов абонента" off, the panel that each search
// opens can call again; each opening releases the pin and disables "Завершить".
TEST_F(ConsoleSubscriberPanel, EverySearchOpensAPanelThatCanCall) {
  const int post2 = nodeOf("Пост 2 #20202");
  ASSERT_GE(post2, 0);
  for (const bool inGrid : {false, true}) {
    SCOPED_TRACE(inGrid ? "grid search" : "tree search");
    w.ShowGroupTiles(nodeOf("Цех 1"));
    w.state().tree.at(post2).image = kPicUnavailable;
    tiles->cellClicked(0, 1);
    EXPECT_FALSE(callStart->isEnabled());
    EXPECT_FALSE(panel->isVisible());
    w.state().tree.at(post2).image = kPicIdle;
    if (inGrid) tiles->cellPressed(0, 0);  // the member grid has the operator's attention
    pin->setChecked(true);
    callStop->setEnabled(true);
    search(inGrid ? "пост 2" : "котельн");
    ASSERT_TRUE(panel->isVisible());
    EXPECT_EQ(child<QLabel>("lblUserNumber")->text(),
              QString::fromUtf8(inGrid ? "Пост 2 #20202" : "Котельная #40102"));
    EXPECT_TRUE(callStart->isEnabled());
    EXPECT_FALSE(pin->isChecked());
    EXPECT_FALSE(callStop->isEnabled());
  }
}

// The panel's picture, until the subscriber's status report comes, follows the telephone's picture in the tree
// the same way for the tile click, the quick tile and the search.
TEST_F(ConsoleSubscriberPanel, PictureFromTheTelephonesPicture) {
  const int post1 = nodeOf("Пост 1 #20201");
  ASSERT_GE(post1, 0);
  const struct {
    int image, picture;
  } cases[] = {{16, 1}, {17, 1}, {18, 4}, {19, 4}, {20, 2}, {21, 2}, {22, 6},
               {23, 6}, {28, 6}, {24, 9}, {25, 9}, {26, 7}, {27, 7}, {3, 0}};
  for (const auto& c : cases)
    for (int way = 0; way < 3; ++way) {
      SCOPED_TRACE(testing::Message() << "picture " << c.image << " way " << way);
      // Every tree item of the number carries the picture (the tile and the quick tile are two items).
      for (int i = 0; i < w.state().tree.count(); ++i)
        if (w.state().tree.at(i).text == w.state().tree.at(post1).text) w.state().tree.at(i).image = c.image;
      panel->hide();
      if (way == 0) tiles->cellClicked(0, 0);
      if (way == 1) quick->cellClicked(0, 0);
      if (way == 2) search("пост 1");
      ASSERT_TRUE(panel->isVisible());
      EXPECT_EQ(statusPicture(), c.picture);
    }
  // With the polled telephone shown by its picture the panel starts blank.
  w.state().ini.options.setFlag(ConsoleOptions::kShowPollIcon, true);
  tiles->cellClicked(0, 0);
  EXPECT_EQ(statusPicture(), 0);
}

// Opening the panel for another subscriber starts its close delay again: the panel stays open its full time
// after the last opening.
TEST_F(ConsoleSubscriberPanel, OpeningZeroesTheCloseDelay) {
  w.state().ini.options.bytes[ConsoleOptions::kPhonePanelCloseSec] = 5;  // ten 500 ms steps
  tiles->cellClicked(0, 0);
  for (int i = 0; i < 8; ++i) w.Timer2Timer();
  search("котельн");
  for (int i = 0; i < 8; ++i) w.Timer2Timer();
  EXPECT_TRUE(panel->isVisible());
  for (int i = 0; i < 4; ++i) w.Timer2Timer();
  EXPECT_FALSE(panel->isVisible());
}

// A click on a subscriber's tile closes an idle group panel; an empty cell closes both panels.
TEST_F(ConsoleSubscriberPanel, TileClickClosesTheIdleGroupPanelAndAnEmptyCellBoth) {
  auto* groupPanel = child<QFrame>("pnlConfStatus");
  const int shop = nodeOf("Цех 1");
  ASSERT_GE(shop, 0);
  w.ShowGroupStatusPanel(shop);
  ASSERT_TRUE(groupPanel->isVisible());
  tiles->cellClicked(0, 0);
  EXPECT_FALSE(groupPanel->isVisible());
  EXPECT_TRUE(panel->isVisible());

  const auto [r, c] = emptyCell();
  ASSERT_GE(r, 0);
  w.ShowGroupStatusPanel(shop);
  child<QPushButton>("btnAddUserConf")->setChecked(true);  // the group panel is kept by the click rule
  panel->show();
  tiles->cellClicked(r, c);
  EXPECT_FALSE(panel->isVisible());
  EXPECT_FALSE(groupPanel->isVisible());
  child<QPushButton>("btnAddUserConf")->setChecked(false);
}

// The pinned panel closes by its own button.
TEST_F(ConsoleSubscriberPanel, CloseButtonClosesAPinnedPanel) {
  tiles->cellClicked(0, 0);
  pin->click();
  ASSERT_TRUE(pin->isChecked());
  for (int i = 0; i < 30; ++i) w.Timer2Timer();
  ASSERT_TRUE(panel->isVisible());
  child<QPushButton>("btnPnlPhoneStatusClose")->click();
  EXPECT_FALSE(panel->isVisible());
}

// The main page's view buttons: the quick-call list's panel, the group tree beside its splitter, the tree
// collapsed and expanded, and the path of the shown group.
TEST_F(ConsoleSubscriberPanel, ViewButtonsAndThePathOfTheShownGroup) {
  auto* path = child<QLineEdit>("edtPath_general");
  EXPECT_EQ(path->text(), QStringLiteral("\\ Цех 1\\ "));
  search("котельн");
  EXPECT_EQ(path->text(), QStringLiteral("\\ Удалённые\\ "));

  auto* quickPanel = child<QFrame>("Panel3");
  auto* quickView = child<QPushButton>("btnSuperUserView");
  ASSERT_TRUE(quickView->isChecked());
  QCoreApplication::processEvents();
  // As high as the rows laid out for the grid's width: no empty row below them, none cut.
  const auto rowsHigh = [&] {
    int h = 0;
    for (int r = 0; r < std::min(2, quick->rowCount()); ++r) h += quick->rowHeight(r);
    return h;
  };
  EXPECT_GE(quickPanel->height(), rowsHigh() + 5);
  EXPECT_LE(quickPanel->height(), std::max(80, rowsHigh() + 5 + 2 * quick->frameWidth()));
  EXPECT_TRUE(child<QFrame>("spl4")->isVisible());
  quickView->click();
  QCoreApplication::processEvents();
  EXPECT_LE(quickPanel->height(), 1);
  EXPECT_FALSE(child<QFrame>("spl4")->isVisible());
  quickView->click();
  QCoreApplication::processEvents();
  EXPECT_GE(quickPanel->height(), rowsHigh() + 5);
  EXPECT_LE(quickPanel->height(), std::max(80, rowsHigh() + 5 + 2 * quick->frameWidth()));

  auto* treePanel = child<QFrame>("Panel2");
  auto* treeView = child<QPushButton>("btnTreeView");
  auto* expand = child<QPushButton>("btnExpand");
  auto* split = child<QSplitter>("spl2");
  QCoreApplication::processEvents();
  const int columns = tiles->columnCount();
  EXPECT_GE(treePanel->width(), 150);
  treeView->click();
  QCoreApplication::processEvents();
  EXPECT_LE(treePanel->width(), 1);
  EXPECT_FALSE(expand->isVisible());
  EXPECT_EQ(split->handleWidth(), 0);
  EXPECT_FALSE(split->handle(1)->isEnabled());
  EXPECT_EQ(child<QFrame>("btn8")->width(), 56);
  // The tiles take the tree's room at once.
  EXPECT_GE(tiles->columnCount(), columns);
  EXPECT_EQ(path->text(), QStringLiteral("\\ Удалённые\\ "));
  treeView->click();
  QCoreApplication::processEvents();
  EXPECT_GE(treePanel->width(), 150);
  EXPECT_TRUE(expand->isVisible());
  EXPECT_GT(split->handleWidth(), 0);

  // A group nested in "Цех 1" gives the view an item with children.
  ConsoleNode sub;
  sub.text = common::utf8ToCp1251("Участок");
  sub.word = kNodeGroup;
  sub.image = kPicGroup;
  w.state().tree.insertLastChild(nodeOf("Цех 1"), sub);
  w.RefreshViews();

  auto* groups = child<QTreeWidget>("tv_GroupConf");
  const auto expandedItems = [groups] {
    int n = 0;
    for (QTreeWidgetItemIterator it(groups); *it; ++it) n += (*it)->childCount() > 0 && (*it)->isExpanded();
    return n;
  };
  const auto parents = [groups] {
    int n = 0;
    for (QTreeWidgetItemIterator it(groups); *it; ++it) n += (*it)->childCount() > 0;
    return n;
  };
  ASSERT_GT(parents(), 0);
  EXPECT_EQ(expandedItems(), parents());
  expand->click();
  EXPECT_EQ(expandedItems(), 0);
  EXPECT_EQ(expand->property("picture").toInt(), 9);
  expand->click();
  EXPECT_EQ(expandedItems(), parents());
  EXPECT_EQ(expand->property("picture").toInt(), 10);
}

}  // namespace
