/*
 * Checks the text searches of the telephone tree and of a grid of cells, which return an index, or
 * -1 when nothing matches. The Next functions go on from the last hit and come round to the start,
 * so repeated calls cycle through the matches. Letter case is ignored.
 */
#include <gtest/gtest.h>

#include "common/cp1251.h"
#include "dispatch/console/console_tree.h"

namespace {

using namespace dispatch::console;

// The tree's texts are CP1251 and this source is UTF-8, so names and search words both have to be
// converted to match.
std::string consoleSearchCp(const char* utf8) { return common::utf8ToCp1251(utf8); }

TEST(ConsoleSearches, TreeSkipsTheQuickCallsAndWalksOnEnter) {
  ConsoleTree t;
  // Nodes are numbered as they are appended. Node 1 carries the same text as node 3, so a search
  // that entered the quick calls would return 1.
  const int quick = t.append(-1, {consoleSearchCp("Быстрые вызовы"), 0, -1, kNodeGroup, kPicQuickCalls, 2});
  t.append(quick, {consoleSearchCp("Иванов #20201"), 0, -1, kNodePhone, 16, 1});
  const int shop = t.append(-1, {consoleSearchCp("Цех"), 0, -1, kNodeGroup, kPicGroup, 2});
  t.append(shop, {consoleSearchCp("Иванов #20201"), 0, -1, kNodePhone, 16, 1});
  const int nested = t.append(shop, {consoleSearchCp("Участок"), 0, -1, kNodeGroup, kPicGroup, 2});
  t.append(nested, {consoleSearchCp("ИВАНОВА #20202"), 0, -1, kNodePhone, 16, 1});
  const int conf = t.append(-1, {consoleSearchCp("Планёрка"), 0, -1, kNodeConference, kPicConference, 2});
  t.append(conf, {consoleSearchCp("Иванов #20201"), 0, -1, kNodePhone, 16, 1});

  // Cyrillic in either case; the quick-call member is skipped.
  const std::string iv = consoleSearchCp("иванов");
  EXPECT_EQ(SearchGeneralTree(t, 0, iv), 3);
  EXPECT_EQ(SearchNextTree(t, 3, iv), 5);
  EXPECT_EQ(SearchNextTree(t, 5, iv), 7);
  EXPECT_EQ(SearchNextTree(t, 7, iv), 3);
  // Groups only: the conference's member is not found.
  EXPECT_EQ(SearchNextTree(t, 5, iv, 1), 3);
  EXPECT_EQ(SearchGeneralTree(t, 0, "20202"), 5);
  EXPECT_EQ(SearchGeneralTree(t, 0, ""), -1);
  EXPECT_EQ(SearchGeneralTree(t, 0, consoleSearchCp("планёрка")), conf);
  EXPECT_FALSE(InGroupView(t, quick));
  EXPECT_TRUE(InGroupView(t, nested));
  EXPECT_FALSE(InGroupView(t, conf, 1));
}

TEST(ConsoleSearches, GridCellsInRowOrder) {
  // A two-column grid with matches at column 1 of row 0 and column 0 of row 1.
  const std::vector<std::string> cells = {"A #1", "Petrov #2", "Petrova #3", "B #4"};
  // Cell 2 is row 1, column 0; a search going down the columns would find it before cell 1.
  EXPECT_EQ(SearchMemberGrid(cells, 0, "petrov"), 1);
  EXPECT_EQ(SearchNextCell(cells, 1, "petrov"), 2);
  EXPECT_EQ(SearchNextCell(cells, 2, "petrov"), 1);
  EXPECT_EQ(SearchNextCell(cells, -1, "#4"), 3);
  EXPECT_EQ(SearchMemberGrid(cells, 0, "x"), -1);
}

}  // namespace
