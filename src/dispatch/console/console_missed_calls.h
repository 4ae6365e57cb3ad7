// The missed-call list "Пропущенные вызовы" as plain data: the entries the event reports hand over (oldest
// first, with date, time, name, number and group path), the selection mark of one row, deletion with the
// selection moving up, clearing, and the call back (a pick-up when the number waits in the hold queue, else a
// new call). The window's grid and panel mirror it.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "dispatch/console/console_calls.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

struct MissedCallRow {
  std::string date, time, name, number, path;  // the five columns (Windows-1251)
  std::uint8_t mark = 0;                       // bits 4..7 of the cells' words: 5 on the selected row
};

struct MissedCallBack {
  int error = 0;              // the console's error box (6 own number, 7 handset down), 0 none
  bool pickUp = false;        // the number waited in the hold queue: taken from there
  bool called = false;        // a new call went out
  bool returnToMain = false;  // the list ran empty
  std::vector<ConsoleFrameOut> frames;
};

class MissedCalls {
 public:
  // Rows 1.. of sgMissedCalls; row r is rows()[r - 1].
  const std::vector<MissedCallRow>& rows() const { return m_rows; }
  std::string missedSelNumber;
  int missedMouseCol = -1, missedMouseRow = -1;
  bool panelVisible = false;  // pnlSMissedCall
  std::string panelText;      // lblSMissedCall (Windows-1251)

  // AddMissedCall: `s.missedCallCount` already counts it; event 53 is journalled.
  void AddMissedCall(ConsoleState& s, const std::string& text, const std::tm& now);
  // sgMissedCallsClick on the cell stored by the mouse press.
  bool Select(const ConsoleState& s);
  // btnDelCallsMissingClick; true when the list ran empty (the console returns to its main view).
  bool Delete(ConsoleState& s);
  // btnClearListMissingClick (the console then returns to its main view).
  void Clear(ConsoleState& s);
  // btnCallMissingStartClick and the double click.
  MissedCallBack CallBack(ConsoleState& s);

 private:
  void mark(int row);
  std::vector<MissedCallRow> m_rows;
};

}  // namespace dispatch::console
