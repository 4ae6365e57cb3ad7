#include <gtest/gtest.h>

#include "dispatch/console/console_tiles.h"

namespace {

using namespace dispatch::console;

// Every character 12 pixels wide.
TileMetrics consoleTileFont(int gridWidth) {
  TileMetrics m;
  m.textWidth = [](std::string_view s) { return int(s.size()) * 12; };
  m.blankWidth = 12;
  m.gridWidth = gridWidth;
  return m;
}

ConsoleTree consoleTileGroup(int count, const std::string& name) {
  ConsoleTree t;
  const int g = t.append(-1, {"G", 0, -1, kNodeGroup, kPicGroup, 2});
  for (int i = 0; i < count; ++i) t.append(g, {name + " #" + std::to_string(1000 + i), 0, -1, kNodePhone, 16, 1});
  return t;
}

TEST(ConsoleTileLayout, WidthsColumnsAndRowHeights) {
  // Twenty names of ten characters, numbers of four digits, 900 pixels: W = 96, 7 columns of 111, 3 rows of 94.
  const ConsoleTree t = consoleTileGroup(20, "ABCDEFGHIJ");
  TileLayout l = LayoutTiles(t, 0, consoleTileFont(900));
  EXPECT_EQ(l.tileWidth, 96);
  EXPECT_EQ(l.columns, 7);
  EXPECT_EQ(l.columnWidth, 111);
  EXPECT_EQ(l.rowHeights, (std::vector<int>{94, 94, 94}));
  EXPECT_EQ(l.nodes.size(), 20u);
  EXPECT_EQ(l.nodes[7], 8);

  // Short names: W is eight blanks all the same; without numbers the rows are 54 high; at most one column per tile.
  const ConsoleTree s = consoleTileGroup(3, "Ab");
  TileMetrics m = consoleTileFont(900);
  m.noNumber = true;
  l = LayoutTiles(s, 0, m);
  EXPECT_EQ(l.tileWidth, 96);
  EXPECT_EQ(l.columns, 3);
  EXPECT_EQ(l.rowHeights, (std::vector<int>{54}));

  // A name of three lines: +36; wrapped at the blank it needs two; the quick-call list uses 112 and 94.
  const ConsoleTree longName = consoleTileGroup(1, "ABCDEFGH IJKLMNOPQRST");
  l = LayoutTiles(longName, 0, consoleTileFont(400));
  EXPECT_EQ(l.rowHeights, (std::vector<int>{112}));
  EXPECT_EQ(LayoutTiles(longName, 0, consoleTileFont(400), true).rowHeights, (std::vector<int>{112}));
  const ConsoleTree wrapName = consoleTileGroup(1, "ABCD EFGHIJKL");
  m = consoleTileFont(400);
  m.nameWrap = true;
  EXPECT_EQ(LayoutTiles(wrapName, 0, m).rowHeights, (std::vector<int>{94}));
  EXPECT_EQ(LayoutTiles(wrapName, 0, consoleTileFont(400)).rowHeights, (std::vector<int>{94}));
  // A grid narrower than one tile still gets one column; a group without children none.
  EXPECT_EQ(LayoutTiles(t, 0, consoleTileFont(50)).columns, 1);
  EXPECT_TRUE(LayoutTiles(t, 5, consoleTileFont(900)).nodes.empty());
}

TEST(ConsoleTileLayout, EveryItemCanBeATile) {
  // Items past the 255th keep their full index.
  ConsoleTree t;
  int g = -1;
  for (int i = 0; i < 300; ++i) g = t.append(g < 0 ? -1 : 0, {"X", 0, -1, kNodeGroup, kPicGroup, 2});
  const int last = t.append(299, {"P #1", 0, -1, kNodePhone, 16, 1});
  const TileLayout l = LayoutTiles(t, 299, consoleTileFont(900));
  ASSERT_EQ(l.nodes.size(), 1u);
  EXPECT_EQ(l.nodes[0], last);
  EXPECT_GT(last, 255);
}

}  // namespace
