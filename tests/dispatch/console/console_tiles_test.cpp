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
  // With the pictures' right edge given, a tile holds its last picture whole: eight blanks of 4 pixels give way
  // to 105 - 15 = 90; wider tiles stay as they are.
  m = consoleTileFont(900);
  m.blankWidth = 4;
  m.textWidth = [](std::string_view v) { return int(v.size()) * 4; };
  m.picturesRight = 105;
  l = LayoutTiles(s, 0, m);
  EXPECT_EQ(l.tileWidth, 90);
  EXPECT_EQ(l.columnWidth, 105);
  m.picturesRight = 0;
  EXPECT_EQ(LayoutTiles(s, 0, m).tileWidth, 32);
  m = consoleTileFont(900);
  m.picturesRight = 105;
  EXPECT_EQ(LayoutTiles(t, 0, m).tileWidth, 96);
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

// A tile's texts cut by characters: six a line, a text fitting when it has at most six.
TEST(ConsoleTileText, NumberAndNameCutToTheColumn) {
  const auto fits = [](std::string_view v) { return v.size() <= 6; };
  struct Case {
    const char* why;
    const char* name;
    const char* number;
    bool wrap;
    TileText want;
  };
  const Case cases[] = {
      {"both fit", "Post", "20-201", false, {"20201", {"Post"}}},
      {"a long number keeps '..' and its last four digits", "Post", "1234567890", false, {"..7890", {"Post"}}},
      {"no number", "Post", "", false, {"", {"Post"}}},
      {"cut by characters, the third line with '..'", "ABCDEFGHIJKLMNOPQRST", "", false,
       {"", {"ABCDEF", "GHIJKL", "MNOP.."}}},
      {"a third line that fits stays whole", "ABCDEFGHIJKLMN", "", false, {"", {"ABCDEF", "GHIJKL", "MN"}}},
      {"two lines by characters", "AB CDEFG HIJ", "", false, {"", {"AB CDE", "FG HIJ"}}},
      {"wrapped at the last blank of each line", "AB CDEFG HIJ", "", true, {"", {"AB", "CDEFG", "HIJ"}}},
      {"wrapped, a line without a blank holds six", "ABCDEFGHIJ", "", true, {"", {"ABCDEF", "GHIJ"}}},
      {"wrapped, the third line cut", "AB CDEFG HIJKLMNOP", "", true, {"", {"AB", "CDEFG", "HIJK.."}}},
  };
  for (const Case& c : cases) EXPECT_EQ(CutTileText(c.name, c.number, 6, c.wrap, fits), c.want) << c.why;
}

// The blink: the four call states swap with their blinking halves, nothing else moves; the tree swaps its
// subscribers only.
TEST(ConsoleTileBlink, CallStatesSwapWithTheirHalves) {
  const std::pair<int, int> swaps[] = {{5, 33}, {6, 34}, {7, 35}, {8, 36}, {33, 5}, {36, 8},
                                       {1, 1},  {2, 2},  {9, 9},  {10, 10}, {37, 37}, {0, 0}};
  for (const auto& [from, to] : swaps) EXPECT_EQ(BlinkSwapState(from), to) << from;
  ConsoleTree t;
  const int g = t.append(-1, {"G", 0, -1, kNodeGroup, kPicGroup, kStateIncoming});
  const int a = t.append(g, {"A #1", 0, -1, kNodePhone, kPicIdle, kStateHeldIncoming});
  const int x = t.append(g, {"X #2", 0, -1, kNodeExternal, kPicIdle, kStateOutgoing});
  BlinkSubscriberStates(t);
  EXPECT_EQ(t.at(g).stateIndex, kStateIncoming);
  EXPECT_EQ(t.at(a).stateIndex, 35);
  EXPECT_EQ(t.at(x).stateIndex, 34);
  BlinkSubscriberStates(t);
  EXPECT_EQ(t.at(a).stateIndex, kStateHeldIncoming);
}

// What the group view and a tile show of a node, by its state picture and the blink phase.
TEST(ConsoleTileBlink, GroupViewAndTilePictures) {
  struct Case {
    int state;
    bool phase, expanded;
    int view;
  };
  const Case view[] = {{2, true, true, 2},  {2, true, false, 1}, {5, true, false, 5},  {5, false, true, 2},
                       {9, false, false, 1}, {10, false, true, 10}, {33, false, false, 33}, {1, true, true, 1}};
  for (const auto& c : view) {
    ConsoleNode n{"G", 0, -1, kNodeGroup, kPicGroup, c.state};
    EXPECT_EQ(GroupViewState(n, c.phase, c.expanded), c.view) << c.state << " " << c.phase;
  }
  using P = std::vector<TilePicture>;
  ConsoleNode free{"A #1", 0, -1, kNodePhone, kPicIdle, kStateNone};
  EXPECT_EQ(TilePictures(free, true), (P{{kPicIdle, 15, 4}}));
  free.word |= kNodeInConference;
  EXPECT_EQ(TilePictures(free, false), (P{{kPicIdle, 15, 4}, {kTileConfMemberPicture, 39, 0}}));
  ConsoleNode talking{"A #1", 0, -1, kNodePhone, 24, kStateIncoming};
  EXPECT_EQ(TilePictures(talking, true), (P{{kStateIncoming, 15, 4}, {24, 48, 4}}));
  EXPECT_EQ(TilePictures(talking, false), (P{{kStateBlank, 15, 4}, {24, 48, 4}}));
  talking.stateIndex = 35;  // a blinking half shows as the blank picture
  talking.word |= kNodeInConference;
  EXPECT_EQ(TilePictures(talking, true), (P{{kStateBlank, 15, 4}, {24, 48, 4}, {kTileConfMemberPicture, 72, 0}}));
  ConsoleNode running{"C", 0, -1, kNodeConference, kPicConference, kStateConferenceRunning};
  EXPECT_EQ(TilePictures(running, false), (P{{kStateConferenceRunning, 15, 4}, {kPicConference, 48, 4}}));
}

}  // namespace
