// The layout of the subscriber tiles: the tile width from the measured name and number widths, the columns of
// the grid and the height of every row (a name that needs a second or third line makes its row higher).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "dispatch/console/console_tree.h"

namespace dispatch::console {

// A tile's text starts below its pictures; its lines are 18 pixels apart in a font no higher than that.
inline constexpr int kTileTextTop = 36;
inline constexpr int kTileLineStep = 18;

struct TileMetrics {
  std::function<int(std::string_view)> textWidth;  // width of a Windows-1251 text on the grid's canvas
  int blankWidth = 1;
  int gridWidth = 0;
  int nameChars = 8;
  bool noNumber = false;
  bool nameWrap = false;
  // The column width that holds a tile's last picture whole (its right edge, and the grid line); 0: the text
  // widths alone.
  int picturesRight = 0;
  // The step between a tile's text lines in the grid's font (never less than 18) and the pixels the grid line
  // takes from a cell's bottom: a row is at least high enough for its lines below the pictures.
  int lineHeight = kTileLineStep;
  int gridLine = 0;
};

struct TileLayout {
  int tileWidth = 0;                 // W
  int columns = 0;
  int columnWidth = 0;               // W + 15
  std::vector<int> rowHeights;
  std::vector<int> nodes;            // the tiles' tree items (full indexes), left to right, row by row
};

// The tiles of the children of `group`; `quick` gives the quick-call list's fixed heights (94 and 112) and
// always cuts long names by characters.
TileLayout LayoutTiles(const ConsoleTree& tree, int group, const TileMetrics& m, bool quick = false);

// What a tile writes, cut to its column: `number` the number reduced to its digits (".." and its last
// chars - 2 digits when it does not fit), `name` one line when it fits, otherwise up to three: `chars`
// characters each, or with `wrap` each of the first two ending at the last blank within them; a third line that
// still does not fit keeps chars - 2 characters and "..". `fits`: whether a text fits the column.
struct TileText {
  std::string number;
  std::vector<std::string> name;
  bool operator==(const TileText&) const = default;
};
TileText CutTileText(std::string_view name, std::string_view number, int chars, bool wrap,
                     const std::function<bool(std::string_view)>& fits);

// The picture of a telephone that takes part in a conference (node word bit 7).
inline constexpr int kTileConfMemberPicture = 37;
// Where a tile's text and first picture start, and where its conference mark, the last picture, starts.
inline constexpr int kTileInset = 15;
inline constexpr int kTileConfMemberX = 72;
inline constexpr std::uint32_t kNodeInConference = 0x80;

// The 250 ms blink step on the subscriber tree: each subscriber's call state swaps with its blinking half
// (5 <-> 33 .. 8 <-> 36).
int BlinkSwapState(int state);
void BlinkSubscriberStates(ConsoleTree& tree);
// The state picture the group view shows for a node of the subscriber tree: its own, except a plain group's and
// the call states while the phase is clear, which show as 2 (expanded with children) or 1.
int GroupViewState(const ConsoleNode& n, bool blinkPhase, bool expandedWithChildren);

// One picture a tile draws, at its offset from the cell's top-left corner.
struct TilePicture {
  int picture = 0;
  int x = 0, y = 0;
  bool operator==(const TilePicture&) const = default;
};
// A tile's pictures: with state 1 or 2 the node's picture (and the conference mark); otherwise its state
// picture (the call states only while the phase is set, the blinking halves never), the node's picture and the
// conference mark.
std::vector<TilePicture> TilePictures(const ConsoleNode& n, bool blinkPhase);

}  // namespace dispatch::console
