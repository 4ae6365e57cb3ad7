// The member grids of the group call and of the conference settings page over the cell grid of
// console_member_grid.h: bit 16 of a cell word marks a group member that is not connected; the layout of the
// six-column member blocks over measured text widths, and what a cell draws. The windows paint these and pass
// the clicks back.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "dispatch/console/console_member_grid.h"
#include "dispatch/console/console_tree.h"

namespace dispatch::console {

inline constexpr std::uint32_t kCellNotConnected = 0x10000;
inline constexpr std::uint32_t kCellMarked = kCellHighlight;
inline constexpr int kBlockColumns = kMemberBlock;

inline std::uint32_t CellWord(int kind, int value) { return CellWithValue(std::uint32_t(kind & 0x0F), value); }
inline void SetCellValue(std::uint32_t& w, int value) { w = CellWithValue(w, value); }

// The column width GridAutoSizeColumn gives a text (its measured width, the line width and 3).
using CellFit = std::function<int(const std::string& cp1251Text)>;

// Blocks per row: the grid's width over the block's, at most `cap`, and one at least (a grid narrower than one
// block still shows one a row).
int BlocksPerRow(int gridWidth, int blockWidth, int cap);

// sgGroupCall for the group at node `groupNode`: one block per subscriber of its whole subtree, in tree order.
// With a group call in state 1..3 only the last node's block is written anew (and marked); the others keep their
// words and index texts.
struct GroupGridLayout {
  int w1 = 0, w2 = 0, blockWidth = 0, perRow = 0;
};
GroupGridLayout BuildGroupCallGrid(CellGrid& g, const ConsoleTree& tree, int groupNode, int groupState,
                                   int groupMemberCount, int gridWidth, const CellFit& fit);

// What one cell draws. Colours 0xBBGGRR.
enum class CellImages : std::uint8_t { None, ConfStat, GroupState, ButtonC };
struct CellLook {
  std::uint32_t background = 0xFFFFFF, font = 0x000000;
  bool drawText = false;
  int textX = 0, textY = 0;
  bool cut = false;  // the text is cut to the column when wider (CutCellText)
  CellImages images = CellImages::None;
  int picture = -1, picX = 0, picY = 0;
};
CellLook GroupCellLook(std::uint32_t word);
CellLook ConfConfigCellLook(std::uint32_t word);
// A text wider than its column: (column width / width of one blank) - 2 characters and "..".
std::string CutCellText(const std::string& text, int textWidth, int columnWidth, int blankWidth);

// "   name #number" of a block: the name cell, "#" and the number cell, the first three characters left out.
std::string BlockCaption(const CellGrid& g, int start, int row);

}  // namespace dispatch::console
