// The layout of the subscriber tiles: the tile width from the measured name and number widths, the columns of
// the grid and the height of every row (a name that needs a second or third line makes its row higher).
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "dispatch/console/console_tree.h"

namespace dispatch::console {

struct TileMetrics {
  std::function<int(std::string_view)> textWidth;  // width of a Windows-1251 text on the grid's canvas
  int blankWidth = 1;
  int gridWidth = 0;
  int nameChars = 8;
  bool noNumber = false;
  bool nameWrap = false;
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

}  // namespace dispatch::console
