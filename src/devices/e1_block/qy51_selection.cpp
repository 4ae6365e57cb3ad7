/*
 * Turns clicks and drags on a stream grid into cell marks, a range and a cursor, and applies drops
 * and DS reservations to the configuration image. Columns are streams and row r is timeslot r − 1,
 * with rows 0 and 33 as headers, so each image access shifts the row by one. Click handlers first
 * clear outdated marks, then derive linked marks from the image's conferences, sources, DS bits
 * and telephone slots. The marks, range and cursor they leave behind decide which cells
 * rangeCells, rangeOrCtrlCells and drop work on.
 */
#include "devices/e1_block/qy51_selection.h"

namespace devices::qy51 {

namespace {
bool isHeader(int r) { return r == 0 || r == 33; }
}  // namespace

// The first source word is tested only for a cell outside a conference with exactly one source.
bool Qy51Selection::isEth(int e, int t) const {
  const Qy51Cell& c = m_img->cell(e, t);
  return !cellConference(c) && cellSources(c) == 1 && (c[1] & 0x8000);
}

void Qy51Selection::clearAll() {
  for (auto& col : m_marks) col.fill(0);
  range = {};
}

// A mark value of 0 clears all data rows; the header rows keep their marks either way.
void Qy51Selection::clearDataMarks(std::uint8_t which) {
  for (auto& col : m_marks)
    for (int r = 1; r <= 32; ++r)
      if (which == 0 || col[std::size_t(r)] == which) col[std::size_t(r)] = 0;
}

void Qy51Selection::clearColumn(int c) { m_marks[std::size_t(c)].fill(0); }

void Qy51Selection::clearHeaderMarks() {
  for (auto& col : m_marks) col[0] = col[33] = 0;
}

// Range and Ctrl marks outrank the derived ones, so showing connections does not destroy a
// selection.
void Qy51Selection::markIfFree(int c, int r, std::uint8_t m, bool overLinked) {
  std::uint8_t& cur = m_marks[std::size_t(c)][std::size_t(r)];
  if (cur == kMarkRange || cur == kMarkCtrl || (!overLinked && cur == kMarkLinked)) return;
  cur = m;
}

// A conference marks its members on all streams, timeslot 0 included; a single source marks the
// cell and its source. Source word 0x45 has stream bits 2 and timeslot 5, which is column 3, row
// 6.
void Qy51Selection::markConnections(int e, bool keepSelections) {
  auto put = [&](int c, int r) {
    if (keepSelections) markIfFree(c, r, kMarkHeader, false);
    else setMark(c, r, kMarkHeader);
  };
  for (int t = 1; t < 32; ++t) {
    const Qy51Cell& cell = m_img->cell(e, t);
    if (const int conf = cellConference(cell)) {
      for (int s = 1; s <= 16; ++s)
        for (int k = 0; k < 32; ++k)
          if (cellConference(m_img->cell(s, k)) == conf) put(s, k + 1);
    } else if (cellSources(cell) == 1 && !(cell[1] & 0x8000)) {
      put(e, t + 1);
      put(((cell[1] >> 5) & 15) + 1, (cell[1] & 31) + 1);
    }
  }
}

void Qy51Selection::markLinkedCells(int c, int r) {
  // Header connections are drawn again first, since the click handlers may have cleared them with
  // the data marks; the linked marks then go on top.
  for (int s = 1; s <= 16; ++s)
    if (mark(s, 0) == kMarkHeader) markConnections(s, true);
  if (c < 1 || c > 16 || r < 1 || r > 32 || m_img->general.isReserve(c)) return;
  const int e = c, t = r - 1;
  const Qy51Cell& cell = m_img->cell(e, t);
  auto link = [&](int cc, int rr) { markIfFree(cc, rr, kMarkLinked, true); };
  if (const int conf = cellConference(cell)) {
    for (int s = 1; s <= 16; ++s)
      for (int k = 0; k < 32; ++k)
        if (cellConference(m_img->cell(s, k)) == conf) link(s, k + 1);
  } else if (cellSources(cell) != 1) {
    if (isDs(e, t)) {
      link(c, r);
      for (int s = 1; s <= 16; ++s)
        for (int k = 0; k < 32; ++k)
          if (isDs(s, k)) link(s, k + 1);
    }
    if (isPhoneE1(e, t)) {
      link(c, r);
      for (int s = 1; s <= 16; ++s)
        for (int k = 0; k < 32; ++k) {
          // Telephone links are followed both ways: here from an E1 timeslot to the sets that use
          // it, below from a set to its own E1 timeslot.
          const Qy51PhoneSlot& p = m_img->slot(s, k);
          if (p.used && p.rec.overE1() && p.rec.e1Stream() == e && p.rec.e1Timeslot() == t) link(s, k + 1);
        }
    }
    const Qy51PhoneSlot& own = m_img->slot(e, t);
    if (own.used && own.rec.overE1() && own.rec.e1Stream() >= 1 && own.rec.e1Stream() <= 16 &&
        own.rec.e1Timeslot() < 32) {
      link(c, r);
      link(own.rec.e1Stream(), own.rec.e1Timeslot() + 1);
    }
  } else if (!(cell[1] & 0x8000)) {
    link(c, r);
    link(((cell[1] >> 5) & 15) + 1, (cell[1] & 31) + 1);
  }
}

void Qy51Selection::shiftClick(int c, int r) {
  if (c < 1 || c > 16 || m_img->general.isReserve(c)) return;
  clearDataMarks(kMarkRange);
  clearDataMarks(kMarkCtrl);
  clearDataMarks(kMarkLinked);
  range = {std::min(curCol, c), std::min(curRow, r), std::max(curCol, c), std::max(curRow, r)};
  if (range.left == range.right && range.left >= 1 && range.left <= present() && range.top >= 2 &&
      range.bottom <= 32 && isData(c, r)) {
    // The whole range is marked before links are followed, so a link between two cells of the
    // range cannot replace a range mark. The cursor moves to the top row even after an upward
    // selection: from row 10 to row 5 it ends at 5.
    for (int rr = range.top; rr <= range.bottom; ++rr) setMark(c, rr, kMarkRange);
    curCol = c;
    curRow = range.top;
    for (int rr = range.top; rr <= range.bottom; ++rr)
      if (!isEth(c, rr - 1)) markLinkedCells(c, rr);
  } else {
    range = {};
  }
}

void Qy51Selection::ctrlClick(int c, int r) {
  if (c < 1 || c > present() || isHeader(r) || r < 1 || m_img->general.isReserve(c)) return;
  if (!range.empty()) {
    if (!(c == range.left && r == range.top)) range = {};
    clearDataMarks();
  }
  clearDataMarks(kMarkLinked);
  if (mark(c, r) == kMarkCtrl) {
    setMark(c, r, 0);
  } else {
    // The cursor cell joins the selection too, so a plain click followed by one Ctrl click selects
    // both cells.
    if (isData(curCol, curRow) && !m_img->general.isReserve(curCol)) setMark(curCol, curRow, kMarkCtrl);
    setMark(c, r, kMarkCtrl);
  }
  curCol = c;
  curRow = r;
  if (!isEth(c, r - 1)) markLinkedCells(c, r);
}

void Qy51Selection::rightClickData(int c, int r) {
  curCol = c;
  curRow = r;
  if (!range.contains(c, r)) range = {};
  if (range.empty()) clearDataMarks(kMarkRange);
  // A click on a Ctrl cell keeps the whole group, which rangeOrCtrlCells then returns because the
  // cursor now stands on it.
  if (mark(c, r) != kMarkCtrl) {
    clearDataMarks(kMarkCtrl);
    clearDataMarks(kMarkLinked);
  }
}

bool Qy51Selection::leftClickHeader(int c) {
  clearDataMarks();
  range = {};
  // The old header mark is read before it is cleared, so a second click on the same header
  // switches its connections off.
  const bool was = mark(c, 0) == kMarkHeader;
  if (!was) clearHeaderMarks();
  curCol = c;
  curRow = 0;
  if (m_img->general.isReserve(c)) return false;
  if (was) {
    clearHeaderMarks();
  } else {
    setMark(c, 0, kMarkHeader);
    setMark(c, 33, kMarkHeader);
    markConnections(c, false);
  }
  return true;
}

bool Qy51Selection::leftClickData(int c, int r) {
  // A click on the top cell keeps the range, so that drop can move it as a block.
  if (!(!range.empty() && c == range.left && r == range.top)) range = {};
  if (range.empty()) clearDataMarks();
  if (!isEth(c, r - 1)) markLinkedCells(c, r);
  curCol = c;
  curRow = r;
  const int t = r - 1;
  return !(cellConference(m_img->cell(c, t)) || isDs(c, t) || m_img->general.isReserve(c));
}

bool Qy51Selection::dragOver(int srcCol, int srcRow, int c, int r) {
  if (c < 1 || c > present() || r < 0 || r > 33 || r == 1) return false;
  if (srcCol < 1 || srcCol > present() || srcRow < 0 || srcRow > 33 || srcRow == 1) return false;
  if (c == srcCol && r == srcRow) return false;
  if (m_img->general.isReserve(c)) return false;
  const bool srcHead = isHeader(srcRow), tgtHead = isHeader(r);
  if (srcHead != tgtHead) return false;
  // Rows 0 and 33 of one column are the same stream, so dragging between them is refused.
  if (srcHead && c == srcCol) return false;
  if (!tgtHead && isPhoneE1(c, r - 1)) return false;
  if (!srcHead && isPhoneE1(srcCol, srcRow - 1)) return false;
  if (!srcHead) {
    if (cellConference(m_img->cell(c, r - 1)) || isDs(c, r - 1)) return false;
    setMark(srcCol, srcRow, kMarkRange);
  }
  return true;
}

// A header drop joins timeslots 1..31 of both streams; a range is aligned by its top row. Rows
// 5..8 dropped on row 30 connect 5, 6 and 7 with 30, 31 and 32, and row 8 falls off the end.
std::vector<GridCell> Qy51Selection::drop(int srcCol, int srcRow, int c, int r) {
  std::vector<GridCell> changed;
  if (!dragOver(srcCol, srcRow, c, r)) return changed;
  int top = srcRow, bottom = srcRow, target = r;
  if (isHeader(r)) {
    top = 2;
    bottom = 32;
    target = 2;
  } else if (!range.empty() && range.left == srcCol) {
    top = range.top;
    bottom = range.bottom;
  }
  for (int s = top; s <= bottom; ++s) {
    const int t = s + (target - top);
    if (t > 32) break;
    // Both old partners are read before connect releases them, as their marks must be cleared
    // afterwards. A refused pair is skipped and the rest continues.
    const GridCell p1 = partnerOf(srcCol, s - 1), p2 = partnerOf(c, t - 1);
    if (!m_img->connect(srcCol, s - 1, c, t - 1)) continue;
    for (const GridCell& p : {p1, p2})
      if (p.first) {
        setMark(p.first, p.second, 0);
        changed.push_back(p);
      }
    // Set after the partner marks are cleared, so cells that were already each other's partners
    // still end up linked.
    setMark(srcCol, s, kMarkLinked);
    setMark(c, t, kMarkLinked);
    changed.push_back({srcCol, s});
    changed.push_back({c, t});
  }
  range = {};
  return changed;
}

// Column 0 means no partner: the cell is in a conference, is Ethernet or does not have exactly one
// source.
GridCell Qy51Selection::partnerOf(int e, int t) const {
  const Qy51Cell& cell = m_img->cell(e, t);
  if (cellConference(cell) || cellSources(cell) != 1 || (cell[1] & 0x8000)) return {0, 0};
  return {((cell[1] >> 5) & 15) + 1, (cell[1] & 31) + 1};
}

void Qy51Selection::clearPartnerMark(int e, int t, bool keepCtrl) {
  const auto [c, r] = partnerOf(e, t);
  if (c && !(keepCtrl && mark(c, r) == kMarkCtrl)) setMark(c, r, 0);
}

void Qy51Selection::reserveDs(const std::vector<GridCell>& cells) {
  for (const auto& [c, r] : cells) {
    // A partner with a Ctrl mark keeps it, as it may itself be a selected cell.
    clearPartnerMark(c, r - 1, true);
    m_img->toggleDs(c, r - 1);
    setMark(c, r, 0);
  }
}

// Without a range the cursor cell stands in for it; header rows and timeslot 0 are left out of a
// range.
std::vector<GridCell> Qy51Selection::rangeCells() const {
  std::vector<GridCell> out;
  if (!range.empty()) {
    for (int c = range.left; c <= range.right; ++c)
      for (int r = std::max(2, range.top); r <= std::min(32, range.bottom); ++r)
        if (c >= 1 && c <= 16) out.push_back({c, r});
  } else if (isData(curCol, curRow)) {
    out.push_back({curCol, curRow});
  }
  return out;
}

// The Ctrl group counts only while the cursor is on one of its cells, and comes in column order,
// not click order.
std::vector<GridCell> Qy51Selection::rangeOrCtrlCells() const {
  if (!isData(curCol, curRow) || mark(curCol, curRow) != kMarkCtrl) return rangeCells();
  std::vector<GridCell> out;
  for (int c = 1; c <= 16; ++c)
    for (int r = 2; r <= 32; ++r)
      if (mark(c, r) == kMarkCtrl) out.push_back({c, r});
  return out;
}

}  // namespace devices::qy51
