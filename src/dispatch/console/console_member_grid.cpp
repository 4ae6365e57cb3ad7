/*
 * Keeps the conference members as a grid of texts and packed words, and derives from it what is
 * drawn. The builder measures the tree's texts, chooses the blocks per row and refills the grid,
 * carrying over the old words while a conference runs. Other code changes state by rewriting bits
 * in those words. The look function then turns one cell, and for a name also its left neighbour,
 * into background, picture and text. The six-column block is the shared rule: the offsets 0..5
 * used here must agree everywhere.
 */
#include "dispatch/console/console_member_grid.h"

#include <algorithm>

#include "dispatch/console/console_tree.h"

namespace dispatch::console {

const GridCell& CellGrid::at(int col, int row) const {
  return contains(col, row) ? m_cells[std::size_t(row) * std::size_t(m_cols) + std::size_t(col)] : m_none;
}

GridCell& CellGrid::at(int col, int row) {
  if (!contains(col, row)) {
    // Wiped on each outside access, so an earlier stray write is not seen by the next caller.
    m_none = {};
    return m_none;
  }
  return m_cells[std::size_t(row) * std::size_t(m_cols) + std::size_t(col)];
}

// Negative sizes count as 0. Old contents are lost, so a caller that needs them copies the grid
// first.
void CellGrid::reset(int rows, int cols, int width) {
  m_rows = std::max(0, rows);
  m_cols = std::max(0, cols);
  m_cells.assign(std::size_t(m_cols) * std::size_t(m_rows), GridCell{});
  widths.assign(std::size_t(m_cols), width);
}

void CellGrid::clearBits(std::uint32_t bits) {
  for (auto& c : m_cells) c.word &= ~bits;
}

void CellGrid::markBlock(int start, int row) {
  for (int c = start; c < start + kMemberBlock - 1; ++c)
    if (contains(c, row)) at(c, row).word |= kCellHighlight;
}

// Blocks left unfilled at the end of the last row have word 0, and the kind test leaves them out.
std::vector<std::pair<int, int>> CellGrid::numberCells() const {
  std::vector<std::pair<int, int>> out;
  // The builder puts a member's number in the third column of its block.
  out.reserve(std::size_t(m_rows) * std::size_t(m_cols / kMemberBlock));
  for (int r = 0; r < m_rows; ++r)
    for (int c = 2; c < m_cols; c += kMemberBlock)
      if (CellKind(at(c, r).word) == kCellNumber) out.emplace_back(c, r);
  return out;
}

// Works from the number column c: c - 2 is the connection and c + 2 the spacer. Only the value
// bits are replaced, so a connected word 0x301 becomes 0x201 and keeps its kind and highlight.
void LetMembersGo(CellGrid& g, std::uint32_t marks) {
  for (const auto& [c, row] : g.numberCells()) {
    auto& link = g.at(c - 2, row);
    if (CellKind(link.word) != kCellConnection) continue;
    link.word = CellWithValue(link.word, kConnNotConnected);
    for (int j = c - 2; j <= c + 2; ++j) g.at(j, row).word |= marks;
  }
}

// With 12 columns there are 2 blocks a row, so column 8 of row 1 gives 1 * 2 + 1 = 3. An unfilled
// block of the last row also gets a position, which then lies past the last member.
int MemberPositionOf(const CellGrid& g, int col, int row) {
  const int perRow = g.cols() / kMemberBlock;
  if (!g.contains(col, row) || perRow <= 0 || col >= perRow * kMemberBlock) return -1;
  return row * perRow + col / kMemberBlock;
}

namespace {

// GridAutoSizeColumn: the text's width, the line width and 3 pixels.
int memberGridFit(const GridMetrics& m, const std::string& text) { return (m.textWidth ? m.textWidth(text) : 0) + 4; }

int memberMicrophoneBuilt(std::uint32_t nodeWord) { return ((nodeWord >> 4) & 0x0F) == 1 ? 7 : 1; }

}  // namespace

MemberGridLayout BuildConferenceGrid(CellGrid& grid, const ConsoleTree& tree, int first, int count,
                                     const GridMetrics& m, bool running, bool collecting) {
  MemberGridLayout l;
  first = std::max(first, 0);
  // The inner maximum keeps the upper bound from going below 0 when `first` lies past the end of
  // the tree.
  count = std::clamp(count, 0, std::max(0, tree.count() - first));
  CellGrid old;
  if (running) {
    // Copied before the reset below empties the grid. The highlight is dropped so that the mark
    // does not stay on a member who is no longer the last.
    old = grid;
    old.clearBits(kCellHighlight);
  }
  int w1 = 0, w2 = 0;
  for (int i = 0; i < count; ++i) {
    const auto parts = SplitSubscriberText(tree.at(first + i).text);
    // Measured with the same padding the name cell gets below, otherwise the column would come out
    // too narrow.
    w1 = std::max(w1, memberGridFit(m, "   " + parts.name + " "));
    w2 = std::max(w2, memberGridFit(m, parts.number));
  }
  l.numberWidth = w2 + 10;
  l.nameWidth = std::min(w1, 280);
  // 84 is the sum of the fixed columns: 18 + 46 + 16 + 4.
  l.blockWidth = l.nameWidth + l.numberWidth + 84;
  // A grid narrower than one block still shows its members, one block a row.
  l.perRow = count > 0 ? std::clamp(m.gridWidth / std::max(1, l.blockWidth), 1, count) : 0;
  // Rounded up: 5 members at 2 a row need 3 rows. No members leave one row without columns.
  const int rows = l.perRow > 0 ? (count + l.perRow - 1) / l.perRow : 1;
  const int oldPerRow = old.cols() / kMemberBlock;
  grid.reset(rows, l.perRow * kMemberBlock, 0);
  for (int i = 0; i < count; ++i) {
    const int node = first + i;
    const ConsoleNode& n = tree.at(node);
    const auto parts = SplitSubscriberText(n.text);
    const int c = (i % l.perRow) * kMemberBlock, r = i / l.perRow;
    grid.at(c, r).text = " ";
    grid.at(c + 1, r).text = "   " + parts.name + " ";
    grid.at(c + 2, r).text = parts.number;
    grid.at(c + 4, r).text = " ";
    grid.at(c + 5, r).text = "";
    const bool last = i == count - 1;
    // The old place is found with the old blocks per row, as the layout may have changed: member 3
    // sat at column 6, row 1 with 2 a row and moves to column 18, row 0 with 4.
    const int oc = oldPerRow > 0 ? (i % oldPerRow) * kMemberBlock : -1, orow = oldPerRow > 0 ? i / oldPerRow : -1;
    // The last member is built afresh while collecting. The others need a whole old block with a
    // number cell, so a member without one gets new words too.
    const bool kept = running && !(collecting && last) && old.contains(oc + kMemberBlock - 1, orow) &&
                      CellKind(old.at(oc + 2, orow).word) == kCellNumber;
    if (kept) {
      for (int k = 0; k < kMemberBlock; ++k) grid.at(c + k, r).word = old.at(oc + k, orow).word;
      grid.at(c + 3, r).text = old.at(oc + 3, orow).text;
    } else {
      // A new member starts with the value kConnCalling.
      grid.at(c, r).word = kCellConnection | (1u << 8);
      grid.at(c + 1, r).word = kCellName | (std::uint32_t(n.image & 0xFF) << 8);
      grid.at(c + 2, r).word = kCellNumber;
      grid.at(c + 3, r).word = kCellMicrophone | (std::uint32_t(memberMicrophoneBuilt(n.word)) << 8);
      grid.at(c + 3, r).text = std::to_string(node);
      grid.at(c + 4, r).word = kCellSpacer;
      grid.at(c + 5, r).word = kCellSeparator;
    }
    if (collecting && last) grid.markBlock(c, r);
  }
  const int widths[kMemberBlock] = {18, l.nameWidth, l.numberWidth, 46, 16, 4};
  for (int c = 0; c < grid.cols(); ++c) grid.widths[std::size_t(c)] = widths[c % kMemberBlock];
  return l;
}

MemberCellLook ConferenceCellLook(const CellGrid& g, int col, int row, int blankWidth,
                                  const std::function<int(const std::string&)>& textWidth) {
  MemberCellLook look;
  const GridCell& cell = g.at(col, row);
  const std::uint32_t w = cell.word;
  const int kind = CellKind(w);
  if (w & kCellHighlight) look.background = 0xFFD9B3;
  else if (kind == kCellSeparator) look.background = 0xC0C0C0;
  look.text = cell.text;
  const int width = col >= 0 && std::size_t(col) < g.widths.size() ? g.widths[std::size_t(col)] : 0;
  if (kind == kCellName && textWidth && textWidth(cell.text) > width) {
    // For a width of 100 and a blank of 5 this keeps 100 / 5 - 2 = 18 characters, leaving room for
    // the dots. Windows-1251 has one byte per character, so the cut cannot split one.
    const int chars = std::max(0, width / std::max(1, blankWidth) - 2);
    look.text = cell.text.substr(0, std::size_t(chars)) + "..";
  }
  if (kind == kCellConnection || kind == kCellMicrophone) look.picture = CellValue(w);
  // The telephone picture also depends on the connection cell to the left, so a change there
  // alters the look of the name cell as well.
  if (kind == kCellName) {
    int pic = CellValue(w);
    if (CellKind(g.at(col - 1, row).word) == kCellConnection && CellValue(g.at(col - 1, row).word) == 0) {
      if (pic == 18 || pic == 19) pic = 30;
      else if (pic == 24 || pic == 25) pic = 31;
    }
    look.picture = pic;
  }
  return look;
}

}  // namespace dispatch::console
