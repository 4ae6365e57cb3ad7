// The marks and selections of the ЧЮ-51 cross-connect grid and the mouse actions on it, without a widget:
// one mark per grid cell (85 connection highlight, 126 Shift range, 254 Ctrl selection, 170 linked cells),
// the range selection, the current cell, and the drag and drop of cells, ranges and whole streams.
// Columns are streams 1..16 (0 and 17 timeslot numbers), rows are timeslot + 1 (0 and 33 headers).
#pragma once

#include <array>
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "devices/e1_block/qy51_grid.h"
#include "devices/e1_block/qy51_image.h"

namespace devices::qy51 {

inline constexpr std::uint8_t kMarkHeader = 85, kMarkRange = 126, kMarkCtrl = 254, kMarkLinked = 170;

struct GridRange {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool empty() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
  bool contains(int c, int r) const { return !empty() && c >= left && c <= right && r >= top && r <= bottom; }
};

using GridCell = std::pair<int, int>;  // column, row

class Qy51Selection {
 public:
  explicit Qy51Selection(Qy51ConfigImage& img) : m_img(&img) {}
  void setGroups(int groups) { m_groups = groups; }
  int present() const { return std::min(16, 4 * m_groups); }

  std::uint8_t mark(int c, int r) const { return m_marks[std::size_t(c)][std::size_t(r)]; }
  void setMark(int c, int r, std::uint8_t m) { m_marks[std::size_t(c)][std::size_t(r)] = m; }
  GridRange range;
  int curCol = 0, curRow = 0;

  // Every mark and the range selection.
  void clearAll();
  // Marks of rows 1..32; `which` 0 = all, else only marks of that value.
  void clearDataMarks(std::uint8_t which = 0);
  void clearColumn(int c);
  void clearHeaderMarks();

  // Mouse down with Shift: the range from the current cell to the clicked one (a part of one stream).
  void shiftClick(int c, int r);
  void ctrlClick(int c, int r);
  // Right button on a data row, before the channel popup.
  void rightClickData(int c, int r);
  // Left button; true when a drag may begin.
  bool leftClickHeader(int c);  // the header of stream c
  bool leftClickData(int c, int r);
  void markLinkedCells(int c, int r);

  // The drag of (srcCol, srcRow) over (c, r); accepting a data cell marks the dragged cell 126.
  bool dragOver(int srcCol, int srcRow, int c, int r);
  // Connects the dragged cells (a whole stream from a header, the range, or the cell alone) with the cells from
  // (c, r) on. Returns the cells whose text changed.
  std::vector<GridCell> drop(int srcCol, int srcRow, int c, int r);

  // The grid cell of the one-source partner (not Ethernet) of stream e, timeslot t, or {0, 0}.
  GridCell partnerOf(int e, int t) const;
  // A channel action is about to release the partner of e/t: the partner's mark goes with its contents, except a
  // Ctrl selection when `keepCtrl` (that partner still takes its own turn in the action).
  void clearPartnerMark(int e, int t, bool keepCtrl);
  // "Зарезервировать для ДС" on the cells of the action: each one that is no conference member releases its
  // partner (a Ctrl-selected partner keeps its mark) and toggles its DS reservation; each cell's mark is cleared.
  void reserveDs(const std::vector<GridCell>& cells);

  // The cells of a (range) action: the range selection, else the current cell (data rows 2..32 only).
  std::vector<GridCell> rangeCells() const;
  // The cells of a (range or Ctrl) action: every Ctrl-selected cell of rows 2..32 when the current cell is
  // one of them, else rangeCells().
  std::vector<GridCell> rangeOrCtrlCells() const;

 private:
  bool isData(int c, int r) const { return c >= 1 && c <= present() && r >= 2 && r <= 32; }
  bool isEth(int e, int t) const;
  bool isDs(int e, int t) const { return (m_img->dsMask[std::size_t(e - 1)] >> t) & 1; }
  bool isPhoneE1(int e, int t) const { return (m_img->phoneMask[std::size_t(e - 1)] >> t) & 1; }
  void markIfFree(int c, int r, std::uint8_t m, bool overLinked);
  void markConnections(int e, bool keepSelections);

  Qy51ConfigImage* m_img;
  int m_groups = 4;
  std::array<std::array<std::uint8_t, kGridRows>, kGridCols> m_marks{};
};

}  // namespace devices::qy51
