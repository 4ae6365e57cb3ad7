// The console's main page on the sample: the tiles' and the group view's state pictures blinking with the 250 ms
// step, the picked tiles letting go when the panels close, one level up, the group view's filters and the
// search that marks the found tile and opens a found conference's panel.
#include <gtest/gtest.h>

#include <chrono>

#include <QCoreApplication>
#include <QEventLoop>
#include <QFont>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "common/cp1251.h"
#include "dispatch/console/Tfrm_DS_CONTROL.h"
#include "dispatch/console/console_hold_queue.h"
#include "dispatch/console/console_pictures.h"
#include "dispatch/console/console_tiles.h"
#include "dispatch/console/console_window_rig.h"

namespace {

using namespace dispatch;
using namespace dispatch::console;

constexpr int kMarkRole = Qt::UserRole + 3;
constexpr int kStateRole = Qt::UserRole + 4;

class ConsoleMainPage : public ::testing::Test, public ConsoleWindowRig {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(rigUp("console_main_page_"));
    showSettled();
    w.state().ini.options.setFlag(ConsoleOptions::kCallOnDblClick, true);  // a click only opens the panel
  }
  void TearDown() override { rigDown(); }

  int node(const char* utf8) { return FindNodeByText(w.state().tree, common::utf8ToCp1251(utf8)); }
  // The item of "Цех 1", the group the member grid shows (a quick call may carry the same text).
  int shopNode(const char* utf8) {
    const auto& t = w.state().tree;
    const int shop = node("Цех 1");
    for (int i = shop + 1; shop >= 0 && i < t.subtreeEnd(shop); ++i)
      if (t.at(i).text == common::utf8ToCp1251(utf8)) return i;
    return -1;
  }
  QTableWidgetItem* tile(QTableWidget* g, int n) {
    for (int r = 0; r < g->rowCount(); ++r)
      for (int c = 0; c < g->columnCount(); ++c)
        if (auto* it = g->item(r, c); it && it->data(Qt::UserRole + 1).toInt() == n) return it;
    return nullptr;
  }
  QTreeWidgetItem* viewItem(int n) {
    for (QTreeWidgetItemIterator it(child<QTreeWidget>("tv_GroupConf")); *it; ++it)
      if ((*it)->data(0, Qt::UserRole + 1).toInt() == n) return *it;
    return nullptr;
  }
  QStringList roots() {
    auto* v = child<QTreeWidget>("tv_GroupConf");
    QStringList out;
    for (int i = 0; i < v->topLevelItemCount(); ++i) out << v->topLevelItem(i)->text(0);
    return out;
  }
  // Pixels of the tile's picture place (x, y) that differ from the tile's background, as the grid paints it.
  int paintedAt(QTableWidget* g, QTableWidgetItem* it, int x, int y) {
    const QImage shot = g->viewport()->grab().toImage();
    const QRect cell = g->visualItemRect(it);

    const QRgb back = shot.pixel(cell.right() - 2, cell.top() + 2);
    int n = 0;
    for (int dy = 0; dy < kConsolePictureSize; ++dy)
      for (int dx = 0; dx < kConsolePictureSize; ++dx)
        n += shot.pixel(cell.left() + x + dx, cell.top() + y + dy) != back;
    return n;
  }
};

TEST_F(ConsoleMainPage, CallStatesBlinkOnTilesAndInTheGroupView) {
  auto& s = w.state();
  const int shop = node("Цех 1"), post2 = node("Пост 2 #20202");
  ASSERT_GE(shop, 0);
  ASSERT_GE(post2, 0);
  auto* tiles = child<QTableWidget>("sgUserGroup");
  // A long name and 30 characters a line make the tiles wide enough for their pictures in any font.
  s.tree.at(post2).text = common::utf8ToCp1251("Пост 2 диспетчерская смены #20202");
  s.ini.options.bytes[ConsoleOptions::kNameChars] = 30;
  tiles->setMinimumWidth(900);
  w.layout()->activate();
  w.RefreshViews();
  // Пост 2 talks with the operator; its group shows the call as well.
  s.tree.at(post2).stateIndex = kStateIncoming;
  s.tree.at(post2).image = 24;
  s.tree.at(shop).stateIndex = kStateIncoming;
  const bool phase = s.blinkPhase;
  w.BlinkTick();
  EXPECT_EQ(s.blinkPhase, !phase);
  EXPECT_EQ(s.tree.at(post2).stateIndex, kStateIncoming + kStateBlinkOffset);
  w.BlinkTick();
  EXPECT_EQ(s.tree.at(post2).stateIndex, kStateIncoming);
  auto* t = tile(tiles, post2);
  ASSERT_TRUE(t);
  ASSERT_GE(tiles->columnWidth(t->column()), 48 + kConsolePictureSize);
  EXPECT_TRUE(t->toolTip().contains(QStringLiteral("Входящий вызов оператора")));
  EXPECT_TRUE(t->toolTip().contains(QStringLiteral("Разговор: входящий вызов")));
  QTreeWidgetItem* group = nullptr;
  // Shown while the phase is set, blank (and the group's own picture) while it is clear.
  if (!s.blinkPhase) w.BlinkTick();
  ASSERT_TRUE(s.blinkPhase);
  ASSERT_EQ(s.tree.at(post2).stateIndex, kStateIncoming);
  group = viewItem(shop);
  ASSERT_TRUE(group);
  const int lit = paintedAt(tiles, t, 15, 4);
  EXPECT_GT(lit, 20);
  EXPECT_GT(paintedAt(tiles, t, 48, 4), 20);  // the telephone's own picture
  EXPECT_EQ(group->data(0, kStateRole).toInt(), kStateIncoming);
  EXPECT_FALSE(group->icon(0).isNull());
  w.BlinkTick();
  EXPECT_EQ(paintedAt(tiles, t, 15, 4), 0);
  EXPECT_GT(paintedAt(tiles, t, 48, 4), 20);
  EXPECT_EQ(group->data(0, kStateRole).toInt(), kStateNone);  // no groups below it
  // A free telephone draws its picture in the first place.
  auto* free = tile(tiles, shopNode("Пост 1 #20201"));
  ASSERT_GE(tiles->columnWidth(0), 15 + kConsolePictureSize);
  ASSERT_TRUE(free);
  EXPECT_GT(paintedAt(tiles, free, 15, 4), 20);
  EXPECT_TRUE(free->toolTip().contains(QStringLiteral("Свободен, трубка положена")));
}

// A call put on hold blinks in step with every other call state: the hold queue's pass gives its telephone the
// half of the state that the blink phase shows, the 250 ms step swaps it, and later passes keep it in step.
TEST_F(ConsoleMainPage, HeldCallBlinksInStepThroughTheQueueAndTheBlinkStep) {
  auto& s = w.state();
  auto* tiles = child<QTableWidget>("sgUserGroup");
  const int post2 = shopNode("Пост 2 #20202");
  ASSERT_GE(post2, 0);
  s.tree.at(post2).text = common::utf8ToCp1251("Пост 2 диспетчерская смены #20202");
  s.ini.options.bytes[ConsoleOptions::kNameChars] = 30;
  tiles->setMinimumWidth(900);
  w.layout()->activate();
  w.RefreshViews();
  phone_number_t number{};
  engine::ds_number_to_bcd(" 20202", number);
  const std::vector<HoldQueueEntry> queue = {{number, 1, 4}};  // an incoming call waiting
  if (s.blinkPhase) w.BlinkTick();
  ASSERT_FALSE(s.blinkPhase);
  // Put on hold while the phase is clear: the blinking half, nothing in the state place.
  ShowHoldQueue(s, queue, s.blinkPhase);
  w.RefreshViews();
  EXPECT_EQ(s.tree.at(post2).stateIndex, kStateHeldIncoming + kStateBlinkOffset);
  auto* t = tile(tiles, post2);
  ASSERT_TRUE(t);
  ASSERT_GE(tiles->columnWidth(t->column()), 48 + kConsolePictureSize);
  EXPECT_EQ(paintedAt(tiles, t, kTileInset, 4), 0);
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    w.BlinkTick();
    // The queue's next pass in either phase keeps the telephone in step.
    ShowHoldQueue(s, queue, s.blinkPhase);
    w.BlinkTick();
    w.BlinkTick();
    EXPECT_EQ(s.tree.at(post2).stateIndex, s.blinkPhase ? kStateHeldIncoming : kStateHeldIncoming + kStateBlinkOffset);
    t = tile(tiles, post2);
    ASSERT_TRUE(t);
    if (s.blinkPhase) EXPECT_GT(paintedAt(tiles, t, kTileInset, 4), 20);
    else EXPECT_EQ(paintedAt(tiles, t, kTileInset, 4), 0);
  }
}

// The tile grids write in Courier New 12 (a monospace font where that one is missing); with the sample's
// options every tile holds its three pictures whole, the conference mark the last.
TEST_F(ConsoleMainPage, TilesInTheGridsFontHoldTheirPicturesWhole) {
  auto& s = w.state();
  auto* tiles = child<QTableWidget>("sgUserGroup");
  for (const char* name : {"sgUserGroup", "sgSuperGroup"}) {
    const QFont f = child<QTableWidget>(name)->font();
    EXPECT_EQ(f.pointSize(), 12) << name;
    // Monospaced as drawn: the font library's own fixed-pitch flag is false for some monospace faces (Noto Sans
    // Mono, which fontconfig gives for "Courier New" once it is installed).
    const QFontMetrics m(f);
    EXPECT_EQ(m.horizontalAdvance(QLatin1Char('i')), m.horizontalAdvance(QLatin1Char('W')))
        << name << ": " << QFontInfo(f).family().toStdString();
  }
  const int post1 = shopNode("Пост 1 #20201");
  ASSERT_GE(post1, 0);
  s.tree.at(post1).word |= kNodeInConference;
  s.tree.at(post1).stateIndex = kStateIncoming;
  s.tree.at(post1).image = 24;
  if (!s.blinkPhase) w.BlinkTick();
  ASSERT_TRUE(s.blinkPhase);
  w.RefreshViews();
  auto* t = tile(tiles, post1);
  ASSERT_TRUE(t);
  const QRect cell = tiles->visualItemRect(t);
  EXPECT_GE(cell.width(), kTileConfMemberX + kConsolePictureSize);
  EXPECT_GT(paintedAt(tiles, t, kTileConfMemberX, 0), 20);
  // Its right half is drawn too: nothing of the mark falls past the tile.
  const QImage shot = tiles->viewport()->grab().toImage();
  const QRgb back = shot.pixel(cell.right() - 1, cell.bottom() - 2);
  int right = 0;
  for (int dy = 0; dy < kConsolePictureSize; ++dy)
    for (int dx = kConsolePictureSize / 2; dx < kConsolePictureSize; ++dx)
      right += shot.pixel(cell.left() + kTileConfMemberX + dx, cell.top() + dy) != back;
  EXPECT_GT(right, 10);

  // The window made narrower lays the tiles out again in fewer columns; the picked tile stays picked.
  const int columns = tiles->columnCount();
  ASSERT_GT(columns, 2);
  t->setData(kMarkRole, true);
  w.showNormal();
  w.resize(w.width() / 3, w.height());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (tiles->columnCount() >= columns && std::chrono::steady_clock::now() < deadline)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  EXPECT_LT(tiles->columnCount(), columns);
  auto* again = tile(tiles, post1);
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->data(kMarkRole).toBool());
}

// A tile is drawn on the window colour whatever its telephone's picture, its number cut to ".." and its last
// digits and its name to three lines, in whatever font the grid has.
TEST_F(ConsoleMainPage, TileTextsCutToTheColumnOnTheWindowColour) {
  auto& s = w.state();
  auto* tiles = child<QTableWidget>("sgUserGroup");
  const int post2 = shopNode("Пост 2 #20202");
  ASSERT_GE(post2, 0);
  const std::string digits(60, '7');
  s.tree.at(post2).text = std::string(200, 'A') + " #" + digits + "1";
  s.tree.at(post2).image = 16;  // free, on the hook
  w.RefreshViews();
  auto* t = tile(tiles, post2);
  ASSERT_TRUE(t);
  const QStringList lines = t->data(Qt::UserRole + 5).toStringList();
  ASSERT_EQ(lines.size(), 4);
  EXPECT_TRUE(lines[0].startsWith(QStringLiteral(".."))) << lines[0].toStdString();
  EXPECT_TRUE(lines[0].endsWith(QStringLiteral("71")));
  EXPECT_GT(lines[0].size(), 3);
  EXPECT_EQ(lines[1].size(), lines[2].size());
  EXPECT_EQ(lines[3], QString(lines[1].size() - 2, QLatin1Char('A')) + QStringLiteral(".."));
  for (const QString& l : lines) EXPECT_FALSE(l.contains(QChar(0x2026)));
  const QImage shot = tiles->viewport()->grab().toImage();
  const QRect cell = tiles->visualItemRect(t);
  EXPECT_EQ(QColor(shot.pixel(cell.left() + 3, cell.bottom() - 3)), tiles->palette().base().color());
}

// A tile's number and its name's three lines fit its row in the grid's font, member tiles and quick tiles alike,
// with the number shown and without it: each line one line of the font below the last, the first below the
// pictures.
TEST_F(ConsoleMainPage, TileRowsHoldEveryTextLineInTheGridsFont) {
  auto& s = w.state();
  const int post2 = shopNode("Пост 2 #20202");
  const int quickPost = node("Быстрые вызовы") + 1;
  ASSERT_GE(post2, 0);
  ASSERT_EQ(s.tree.at(quickPost).parent, node("Быстрые вызовы"));
  for (int n : {post2, quickPost}) s.tree.at(n).text = std::string(200, 'A') + " #20202";
  for (const bool noNumber : {false, true}) {
    s.ini.options.setFlag(ConsoleOptions::kNoNumber, noNumber);
    w.RefreshViews();
    w.ShowQuickCallTiles();
    for (const auto& [grid, n] : {std::pair{"sgUserGroup", post2}, std::pair{"sgSuperGroup", quickPost}}) {
      SCOPED_TRACE(std::string(grid) + (noNumber ? ", no number" : ", with the number"));
      auto* g = child<QTableWidget>(grid);
      auto* t = tile(g, n);
      ASSERT_TRUE(t);
      const QStringList texts = t->data(Qt::UserRole + 5).toStringList();
      ASSERT_EQ(texts.size(), 4);  // the number (empty when not shown) and three name lines
      ASSERT_EQ(texts[0].isEmpty(), noNumber);
      const int lines = noNumber ? 3 : 4;
      QFont bold = g->font();
      bold.setBold(true);
      const int line = std::max({18, QFontMetrics(g->font()).height(), QFontMetrics(bold).height()});
      const QRect cell = g->visualItemRect(t);  // the cell inside its grid lines
      EXPECT_GE(cell.height(), 36 + lines * line)
          << QFontInfo(g->font()).family().toStdString() << ", line " << line;
    }
  }
}

TEST_F(ConsoleMainPage, PickedTilesLetGoWhenThePanelsClose) {
  auto* quick = child<QTableWidget>("sgSuperGroup");
  auto* tiles = child<QTableWidget>("sgUserGroup");
  auto* panel = child<QFrame>("pnlPhoneStatus");
  auto* q = tile(quick, node("Пост 1 #20201"));
  ASSERT_TRUE(q);
  quick->cellPressed(q->row(), q->column());
  quick->cellClicked(q->row(), q->column());
  EXPECT_TRUE(q->data(kMarkRole).toBool());
  EXPECT_TRUE(panel->isVisible());
  w.BlinkTick();
  EXPECT_TRUE(q->data(kMarkRole).toBool());  // the panel is open
  // A member tile picked takes the mark from the quick tile.
  auto* m = tile(tiles, node("Пост 2 #20202"));
  ASSERT_TRUE(m);
  tiles->cellPressed(m->row(), m->column());
  tiles->cellClicked(m->row(), m->column());
  EXPECT_FALSE(q->data(kMarkRole).toBool());
  EXPECT_TRUE(m->data(kMarkRole).toBool());
  quick->cellPressed(q->row(), q->column());
  quick->cellClicked(q->row(), q->column());
  EXPECT_TRUE(q->data(kMarkRole).toBool());
  panel->hide();
  w.BlinkTick();
  EXPECT_FALSE(q->data(kMarkRole).toBool());
  EXPECT_FALSE(m->data(kMarkRole).toBool());
}

TEST_F(ConsoleMainPage, OneLevelUpAndTheFilters) {
  auto& s = w.state();
  const int shop = node("Цех 1");
  // A section inside "Цех 1" with one telephone.
  ConsoleNode section{common::utf8ToCp1251("Участок"), 1, -1, kNodeGroup, kPicGroup, kStateGroup};
  const int inner = s.tree.insertLastChild(shop, section);
  s.tree.insertLastChild(inner, {common::utf8ToCp1251("Мастер #20203"), 2, -1, kNodePhone, kPicIdle, kStateNone});
  s.AllocPollStates();
  w.RefreshViews();
  auto* view = child<QTreeWidget>("tv_GroupConf");
  auto* tiles = child<QTableWidget>("sgUserGroup");
  ASSERT_TRUE(viewItem(inner));
  view->setCurrentItem(viewItem(inner));
  ASSERT_TRUE(tiles->item(0, 0));
  EXPECT_EQ(tiles->item(0, 0)->text(), QStringLiteral("Мастер\n20203"));
  child<QFrame>("pnlPhoneStatus")->show();
  auto* up = child<QPushButton>("btn_go_previous");
  EXPECT_EQ(up->toolTip(), QStringLiteral("Переход на уровень выше"));
  up->click();
  EXPECT_EQ(view->currentItem(), viewItem(shop));
  EXPECT_EQ(tiles->item(0, 0)->text(), QStringLiteral("Пост 1\n20201"));
  EXPECT_FALSE(child<QFrame>("pnlPhoneStatus")->isVisible());
  // From a top-level group: the panels close, nothing else changes.
  child<QFrame>("pnlPhoneStatus")->show();
  up->click();
  EXPECT_EQ(view->currentItem(), viewItem(shop));
  EXPECT_EQ(tiles->item(0, 0)->text(), QStringLiteral("Пост 1\n20201"));
  EXPECT_FALSE(child<QFrame>("pnlPhoneStatus")->isVisible());

  auto* groups = child<QPushButton>("btnVGroup");
  auto* confs = child<QPushButton>("btnVConferenc");
  ASSERT_TRUE(groups->isChecked() && confs->isChecked());
  const QStringList all = roots();
  EXPECT_TRUE(all.contains(QStringLiteral("Планёрка")));
  EXPECT_TRUE(all.contains(QStringLiteral("Голосовая группа")));
  confs->click();  // groups only: no conferences, no voice or notice groups
  EXPECT_EQ(w.groupFilter(), 1);
  EXPECT_EQ(roots(), (QStringList{"Цех 1", "Удалённые"}));
  groups->click();  // both released: it is pressed again and nothing changes
  EXPECT_TRUE(groups->isChecked());
  EXPECT_EQ(roots(), (QStringList{"Цех 1", "Удалённые"}));
  confs->click();
  groups->click();  // conferences only
  EXPECT_EQ(w.groupFilter(), 2);
  EXPECT_EQ(roots(), (QStringList{"Планёрка", "Конф. \"на лету\""}));
  // The search follows the filter: a group's member is not found.
  auto* search = child<QLineEdit>("edtSGeneral");
  search->setText(QStringLiteral("Котельная"));
  w.edtSGeneralChange();
  EXPECT_FALSE(child<QFrame>("pnlPhoneStatus")->isVisible());
  groups->click();
  EXPECT_EQ(roots(), all);
}

// "Поиск" typed into as an operator does. With a tile picked the search is the member grid's: a name of another
// group is not found there, and the search panel says so; from the group view the tree is searched. Reopened,
// the old text is all selected, so what is typed replaces it.
TEST_F(ConsoleMainPage, SearchSaysWhenItFindsNothing) {
  auto* button = child<QPushButton>("btnSearch_general");
  auto* search = child<QLineEdit>("edtSGeneral");
  auto* none = child<QLabel>("lblSGeneralNotFound");
  auto* tiles = child<QTableWidget>("sgUserGroup");
  // Key by key, as a keyboard types them (Cyrillic included).
  const auto type = [&](const char* utf8) {
    for (const QChar ch : QString::fromUtf8(utf8)) {
      QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(search, &press);
      QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      QCoreApplication::sendEvent(search, &release);
    }
    QCoreApplication::processEvents();
  };
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(search->isVisible());
  EXPECT_FALSE(none->isVisible());
  // A tile picked: the grid holds "Цех 1"'s members only.
  QTableWidgetItem* first = tile(tiles, shopNode("Пост 1 #20201"));
  ASSERT_TRUE(first);
  QTest::mouseClick(tiles->viewport(), Qt::LeftButton, {}, tiles->visualItemRect(first).center());
  type("Котел");
  EXPECT_TRUE(none->isVisible()) << "a name of another group";
  EXPECT_FALSE(child<QFrame>("pnlPhoneStatus")->isVisible());
  QTest::keyClick(search, Qt::Key_Return);
  EXPECT_TRUE(none->isVisible()) << "Enter finds no next one either";
  search->clear();
  type("Пост 2");
  EXPECT_FALSE(none->isVisible());
  EXPECT_TRUE(tile(tiles, shopNode("Пост 2 #20202"))->data(kMarkRole).toBool());
  // An empty text matches nothing, and says nothing.
  search->selectAll();
  QTest::keyClick(search, Qt::Key_Backspace);
  EXPECT_FALSE(none->isVisible());
  type("20299");
  EXPECT_TRUE(none->isVisible());

  // Closed and opened again: the old text is selected whole and typing replaces it.
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_FALSE(search->isVisible());
  QTest::mouseClick(button, Qt::LeftButton);
  ASSERT_TRUE(search->isVisible());
  EXPECT_EQ(search->selectedText(), QStringLiteral("20299"));
  // From the group view the tree is searched: "Котельная" is found in "Удалённые".
  auto* groups = child<QTreeWidget>("tv_GroupConf");
  QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(groups->topLevelItem(0)).center());
  search->setFocus();
  search->selectAll();
  type("Котел");
  EXPECT_EQ(search->text(), QStringLiteral("Котел"));
  EXPECT_FALSE(none->isVisible());
  EXPECT_EQ(groups->currentItem()->text(0), QStringLiteral("Удалённые"));
  type("xyz");
  EXPECT_TRUE(none->isVisible()) << "found nowhere";
}

TEST_F(ConsoleMainPage, SearchMarksTheFoundTileAndOpensAFoundConference) {
  auto* search = child<QLineEdit>("edtSGeneral");
  search->setText(QStringLiteral("#20202"));
  w.edtSGeneralChange();
  auto* found = tile(child<QTableWidget>("sgUserGroup"), node("Пост 2 #20202"));
  ASSERT_TRUE(found);
  EXPECT_TRUE(found->data(kMarkRole).toBool());
  EXPECT_FALSE(tile(child<QTableWidget>("sgUserGroup"), shopNode("Пост 1 #20201"))->data(kMarkRole).toBool());

  search->setText(QStringLiteral("планёрк"));
  w.edtSGeneralChange();
  EXPECT_EQ(child<QTreeWidget>("tv_GroupConf")->currentItem()->text(0), QStringLiteral("Планёрка"));
  EXPECT_TRUE(child<QFrame>("pnlConfStatus")->isVisible());
  EXPECT_EQ(child<QLabel>("lblNameConf")->text(), QStringLiteral("Планёрка"));
  EXPECT_FALSE(child<QFrame>("pnlPhoneStatus")->isVisible());
}

// Each search starts from the marked tile (a tile grid has the operator's attention) or from the selected item
// (the group view has it), Enter goes on after it; a found group is the selected item; Escape closes the search.
TEST_F(ConsoleMainPage, SearchStartsFromTheMarkedTileOrTheSelectedItem) {
  auto* tiles = child<QTableWidget>("sgUserGroup");
  auto* search = child<QLineEdit>("edtSGeneral");
  auto* number = child<QLabel>("lblUserNumber");
  const int post2 = shopNode("Пост 2 #20202");
  auto* t2 = tile(tiles, post2);
  ASSERT_TRUE(t2);
  tiles->cellPressed(t2->row(), t2->column());
  tiles->cellClicked(t2->row(), t2->column());
  ASSERT_TRUE(t2->data(kMarkRole).toBool());
  search->setText(QStringLiteral("пост"));
  w.edtSGeneralChange();
  EXPECT_TRUE(t2->data(kMarkRole).toBool());
  EXPECT_EQ(number->text(), QStringLiteral("Пост 2 #20202"));
  w.edtSGeneralEnter();
  EXPECT_FALSE(t2->data(kMarkRole).toBool());
  EXPECT_NE(number->text(), QStringLiteral("Пост 2 #20202"));
  EXPECT_TRUE(number->text().startsWith(QStringLiteral("Пост")));

  // The group view has the attention: from the item selected there (a search's find or a pressed group).
  auto* view = child<QTreeWidget>("tv_GroupConf");
  auto* shop = viewItem(node("Цех 1"));
  ASSERT_TRUE(shop);
  view->itemPressed(shop, 0);
  search->setText(QStringLiteral("пост 2"));
  w.edtSGeneralChange();
  EXPECT_EQ(number->text(), QStringLiteral("Пост 2 #20202"));
  view->itemPressed(shop, 0);
  search->setText(QStringLiteral("пост"));
  w.edtSGeneralChange();
  EXPECT_EQ(number->text(), QStringLiteral("Пост 1 #20201"));
  // A found group is the selected item, the one the next search starts from.
  search->setText(QStringLiteral("цех 1"));
  w.edtSGeneralChange();
  EXPECT_EQ(w.state().selectedNode, node("Цех 1"));
  EXPECT_EQ(view->currentItem()->text(0), QStringLiteral("Цех 1"));

  // Escape closes the search and releases "Поиск".
  auto* button = child<QPushButton>("btnSearch_general");
  button->setChecked(true);
  ASSERT_TRUE(child<QFrame>("pnlSearch_general")->isVisible());
  QTest::keyClick(search, Qt::Key_Escape);
  EXPECT_FALSE(child<QFrame>("pnlSearch_general")->isVisible());
  EXPECT_FALSE(button->isChecked());
}

// The interface page names its number editors as the operator's manual does.
TEST_F(ConsoleMainPage, InterfacePageCaptions) {
  w.btn_interface_prClick();
  const std::pair<const char*, const char*> captions[] = {
      {"edtCntCharNameStr", "Количество символов в строке имени"},
      {"edtTimer_pr", "Таймер закрытия панели при завершении вызова (сек)"},
      {"edtTimer2_pr", "Таймер закрытия панели (сек)"}};
  for (const auto& [name, text] : captions) {
    QLabel* caption = nullptr;
    for (auto* l : w.findChildren<QLabel*>())
      if (l->buddy() && l->buddy()->objectName() == QLatin1String(name)) caption = l;
    ASSERT_TRUE(caption) << name;
    EXPECT_EQ(caption->text(), QString::fromUtf8(text));
  }
}

// Every picture the console sets looks different from every other and has a hint of its own; the blinking
// halves are fainter copies named as their call state.
TEST(ConsolePictures, EachStateToldApartAtAGlanceAndInItsHint) {
  const int used[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21,
                      22, 23, 24, 25, 26, 27, 28, 29, 32, 34, 35, 37};
  for (int a : used) {
    EXPECT_FALSE(ConsoleStatePictureHint(a).isEmpty()) << a;
    EXPECT_NE(ConsoleStatePixmap(a).toImage(), ConsoleStatePixmap(0).toImage()) << a;
    for (int b : used)
      if (a < b) {
        EXPECT_NE(ConsoleStatePixmap(a).toImage(), ConsoleStatePixmap(b).toImage()) << a << " " << b;
        EXPECT_NE(ConsoleStatePictureHint(a), ConsoleStatePictureHint(b)) << a << " " << b;
      }
  }
  EXPECT_EQ(ConsoleStatePictureHint(33), ConsoleStatePictureHint(5));
  EXPECT_NE(ConsoleStatePixmap(33).toImage(), ConsoleStatePixmap(5).toImage());
  EXPECT_TRUE(ConsoleStatePictureHint(1).isEmpty());
  EXPECT_EQ(ConsoleStatePixmap(0).toImage(), ConsoleStatePixmap(99).toImage());
  // The member grids: connection, telephone and microphone.
  const std::pair<CellImages, int> cells[] = {{CellImages::ConfStat, 0}, {CellImages::ConfStat, 1},
                                              {CellImages::ConfStat, 2}, {CellImages::ButtonC, 7},
                                              {CellImages::ButtonC, 0}, {CellImages::GroupState, kPicIdle}};
  for (const auto& a : cells)
    for (const auto& b : cells)
      if (a < b) {
        EXPECT_NE(ConsoleCellPixmap(a.first, a.second).toImage(), ConsoleCellPixmap(b.first, b.second).toImage());
        EXPECT_NE(ConsoleCellPictureHint(a.first, a.second), ConsoleCellPictureHint(b.first, b.second));
      }
  EXPECT_EQ(ConsoleCellPixmap(CellImages::ButtonC, 14).toImage(), ConsoleCellPixmap(CellImages::ButtonC, 7).toImage());
  EXPECT_EQ(ConsoleCellPixmap(CellImages::GroupState, kPicIdle).width(), kConsoleCellPictureSize);
}

// A caller is named after the first item of its number (the call panel, the hold queue, the missed calls):
// in the sample every telephone's tiles carry that same name, wherever the telephone is placed.
TEST_F(ConsoleMainPage, EveryTileNamesItsTelephoneAsTheCallPanelDoes) {
  const auto& t = w.state().tree;
  for (int i = 0; i < t.count(); ++i) {
    if (t.at(i).kind() != kNodePhone) continue;
    const int first = FindSubscriberNode(t, SplitSubscriberText(t.at(i).text).number);
    ASSERT_GE(first, 0) << i;
    EXPECT_EQ(common::cp1251ToUtf8(t.at(first).text), common::cp1251ToUtf8(t.at(i).text));
  }
}

// The member tiles use the grid's width as it changes: the group's panel shown beside them and closed again,
// at several window widths; all of them in sight, and no column left free while a tile waits on a further row.
TEST_F(ConsoleMainPage, TilesFillTheGridAsThePanelBesideItComesAndGoes) {
  auto* tiles = child<QTableWidget>("sgUserGroup");
  auto* groups = child<QTreeWidget>("tv_GroupConf");
  auto fits = [&] {
    int nodes = 0;
    for (int r = 0; r < tiles->rowCount(); ++r)
      for (int c = 0; c < tiles->columnCount(); ++c) nodes += tiles->item(r, c) != nullptr;
    const int vw = tiles->viewport()->width(), cw = tiles->columnWidth(0), cols = tiles->columnCount();
    return nodes > 0 && cols * cw <= vw && (cols == nodes || (cols + 1) * cw > vw - 20);
  };
  auto settled = [&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!fits() && std::chrono::steady_clock::now() < deadline)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return fits();
  };
  QTreeWidgetItem* shop = viewItem(node("Цех 1"));
  ASSERT_TRUE(shop);
  for (int width : {700, 900, 1200, 1600}) {
    w.resize(width, 900);
    QTest::mouseClick(groups->viewport(), Qt::LeftButton, {}, groups->visualItemRect(shop).center());
    ASSERT_TRUE(child<QFrame>("pnlConfStatus")->isVisible());
    EXPECT_TRUE(settled()) << width << " with the panel";
    QTest::mouseClick(child<QPushButton>("btnClosePnlConfStatus"), Qt::LeftButton);
    ASSERT_FALSE(child<QFrame>("pnlConfStatus")->isVisible());
    EXPECT_TRUE(settled()) << width << " without it";
  }
}

}  // namespace
