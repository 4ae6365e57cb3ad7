// The member grids of the conference page as plain data: every cell has its text and a 32-bit word (kind in
// bits 0..3, a picture or switch value in bits 8..15, the highlight in bit 23); each member is a block of six
// columns (connection, name, number, microphone, spacer, separator), blocks left to right and then on further
// rows. The builder lays the grid out over measured text widths; the window only draws what the words say.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace dispatch::console {

class ConsoleTree;

enum MemberCellKind : std::uint8_t {
  kCellConnection = 1,
  kCellName = 2,
  kCellNumber = 3,
  kCellMicrophone = 4,
  kCellSpacer = 5,
  kCellSeparator = 6,
};
// The value of a member's connection cell.
enum MemberConnection : int { kConnOnLine = 0, kConnCalling = 1, kConnNotConnected = 2, kConnConnected = 3 };
inline constexpr std::uint32_t kCellHighlight = 0x800000;
inline constexpr int kMemberBlock = 6;

inline int CellKind(std::uint32_t w) { return int(w & 0x0F); }
inline int CellValue(std::uint32_t w) { return int((w >> 8) & 0xFF); }
inline std::uint32_t CellWithValue(std::uint32_t w, int v) { return (w & ~0xFF00u) | (std::uint32_t(v & 0xFF) << 8); }

struct GridCell {
  std::string text;  // Windows-1251
  std::uint32_t word = 0;
  bool operator==(const GridCell&) const = default;
};

// The cells of a member grid, row by row, and its column widths.
class CellGrid {
 public:
  CellGrid() = default;
  CellGrid(int rows, int cols, int width) { reset(rows, cols, width); }
  int rows() const { return m_rows; }
  int cols() const { return m_cols; }
  bool contains(int col, int row) const { return col >= 0 && row >= 0 && col < m_cols && row < m_rows; }
  // Cells outside the grid read as an empty cell and take no writes.
  const GridCell& at(int col, int row) const;
  GridCell& at(int col, int row);
  // Every cell emptied (text "" and word 0), the given size, every column `width` wide.
  void reset(int rows, int cols, int width);
  void clearBits(std::uint32_t bits);
  // The block from `start` on highlighted (its cells start..start+4; the separator stays as it is).
  void markBlock(int start, int row);
  std::vector<int> widths;
  bool operator==(const CellGrid&) const = default;

  // The members' number cells (kind 3, the third column of each block) in row order and, within a row, column
  // order: {column, row}.
  std::vector<std::pair<int, int>> numberCells() const;

 private:
  int m_rows = 0, m_cols = 0;
  std::vector<GridCell> m_cells;
  GridCell m_none;
};

// What the builder measures with: the width of a text on the grid's canvas, and the grid's width.
struct GridMetrics {
  std::function<int(const std::string& cp1251)> textWidth;
  int gridWidth = 0;
};

// The layout the builder chose: block width, blocks per row and the name and number widths.
struct MemberGridLayout {
  int nameWidth = 0, numberWidth = 0, blockWidth = 0, perRow = 0;
};

// The conference grid for members first .. first + count - 1 of `tree`. `running`: the conference is running
// (state non-zero): the members keep their words and microphone texts from `grid` (matched by member position)
// except the last one; `collecting` (state 1..3) marks the last member. A grid narrower than one block gets
// one block per row.
MemberGridLayout BuildConferenceGrid(CellGrid& grid, const ConsoleTree& tree, int first, int count,
                                     const GridMetrics& m, bool running, bool collecting);

// The call is over: every member's connection cell shows "not connected", whatever the last reports said;
// `marks` is set on the member's cells from the connection to the spacer.
void LetMembersGo(CellGrid& g, std::uint32_t marks = 0);

// The member position of a cell (its block in row order), -1 outside the grid's blocks.
int MemberPositionOf(const CellGrid& g, int col, int row);

// The drawing of a conference cell: its background (0 the window colour, else 0xBBGGRR) and the picture of its
// image list (-1 none): the connection picture, the telephone's (18/19 → 30 and 24/25 → 31 on line) or the
// microphone's.
struct MemberCellLook {
  std::uint32_t background = 0;
  int picture = -1;
  std::string text;  // a name cut to the column with ".."
};
MemberCellLook ConferenceCellLook(const CellGrid& g, int col, int row, int blankWidth,
                                  const std::function<int(const std::string&)>& textWidth);

}  // namespace dispatch::console
