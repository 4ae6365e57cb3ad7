/*
 * Keeps the missed calls as rows beside a counter in the console state, and calls a chosen one
 * back. The window stores the pressed cell, Select marks that row and remembers its number, and
 * CallBack or Delete then works on this selection. CallBack sends nothing itself: it prepares the
 * call state and panel and returns the frames to send. Rows and counter have to change together,
 * since the counter decides where the next entry goes.
 */
#include "dispatch/console/console_missed_calls.h"

#include <algorithm>
#include <cstdio>

#include "dispatch/console/console_hold_queue.h"

namespace dispatch::console {

void MissedCalls::AddMissedCall(ConsoleState& s, const std::string& text, const std::tm& now) {
  // The counter already includes this call, so its value is the row to fill: a count of 3 writes
  // m_rows[2]. A count of 0 is raised to 1.
  const std::size_t row = std::max<std::uint32_t>(s.missedCallCount, 1);
  s.missedCallCount = std::uint32_t(row);
  if (m_rows.size() < row) m_rows.resize(row);
  MissedCallRow& r = m_rows[row - 1];
  // The row may already exist, so its old mark and path are cleared first.
  r = {};
  char buf[32];
  std::snprintf(buf, sizeof buf, "%02d.%02d.%02d ", now.tm_mday, now.tm_mon + 1, (now.tm_year + 1900 - 2000) % 100);
  r.date = buf;
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d ", now.tm_hour, now.tm_min, now.tm_sec);
  r.time = buf;
  const auto parts = SplitSubscriberText(text);
  r.name = parts.name + " ";
  r.number = parts.number;
  const int node = FindNodeByText(s.tree, text);
  if (node >= 0) r.path = GroupPathText(s.tree, node);
  s.journal.AddJournalEvent(text, 53);
}

// A row outside the list just removes the marks; the remembered number and panel text stay as they
// were.
void MissedCalls::mark(int row) {
  for (auto& r : m_rows) r.mark = 0;
  if (row >= 1 && row <= int(m_rows.size())) {
    MissedCallRow& r = m_rows[std::size_t(row - 1)];
    r.mark = 5;
    missedSelNumber = r.number;
    panelText = r.name + "#" + r.number;
  }
}

bool MissedCalls::Select(const ConsoleState& s) {
  if (missedMouseCol < 0 || missedMouseRow <= 0 || s.missedCallCount == 0) return false;
  if (missedMouseRow > int(m_rows.size())) return false;
  mark(missedMouseRow);
  panelVisible = true;
  return true;
}

// The selection moves to the row above: deleting row 3 of 5 selects row 2. Deleting row 1 selects
// nothing, and the emptied number then makes CallBack return without action.
bool MissedCalls::Delete(ConsoleState& s) {
  const int r = missedMouseRow;
  missedSelNumber.clear();
  if (r >= 1 && r <= int(m_rows.size())) m_rows.erase(m_rows.begin() + (r - 1));
  if (s.missedCallCount > 0) --s.missedCallCount;
  if (s.missedCallCount > 0 && r >= 2) {
    missedMouseRow = r - 1;
    mark(missedMouseRow);
    panelVisible = true;
  } else {
    for (auto& row : m_rows) row.mark = 0;
    panelVisible = false;
  }
  return s.missedCallCount == 0;
}

void MissedCalls::Clear(ConsoleState& s) {
  m_rows.clear();
  s.missedCallCount = 0;
  missedSelNumber.clear();
  panelVisible = false;
}

// Without a selected number, or with a conference in progress, the result is empty and carries no
// error. Error 6 drops the selection, while error 7 keeps it so the call can be tried again.
MissedCallBack MissedCalls::CallBack(ConsoleState& s) {
  MissedCallBack out;
  if (missedMouseCol < 0 || missedMouseRow < 1 || missedSelNumber.empty() || s.confState != kProgressNone) return out;
  phone_number_t number{};
  engine::ds_number_to_bcd(" " + missedSelNumber, number);
  if (number == s.ini.operatorNumber) {
    out.error = 6;
    missedSelNumber.clear();
    panelVisible = false;
    return out;
  }
  if (!s.opt().flag(ConsoleOptions::kCallOnHook) && s.statusBarMessage < 6) {
    out.error = 7;
    return out;
  }
  // Leftovers of an earlier call are reset before either branch sets its own state.
  s.extCallState = s.transferState = s.holdState = s.dialState = s.callType = 0;
  s.extLineNodeIndex = s.callNodeIndex = -1;
  CallPanel& p = s.callPanel;
  const bool waiting = std::any_of(s.holdQueue.begin(), s.holdQueue.end(),
                                   [&](const HoldQueueRow& r) { return r.number == missedSelNumber; });
  if (waiting) {
    // The caller waits in the hold queue: the call is taken from there.
    s.holdNumber = number;
    s.holdWithNumber = 1;
    s.holdRetries = 0;
    s.holdState = kCommandSent;
    out.frames.push_back({s.ini.operatorNumber, DSC_CALL, BuildHold(true, number)});
    p.number = panelText;
    p.status = "обработка команды соединения...";
    out.pickUp = true;
  } else {
    p.type = "Исходящий вызов: ";
    p.status = "обработка команды соединения...";
    // A number no subscriber has leaves the call on item 0, so the call can still be ended.
    s.callNodeIndex = std::max(FindSubscriberNode(s.tree, missedSelNumber, 0), 0);
    s.lastDialNumber = number;
    for (auto& f : MultiCallPayloads(s, kCallKindSingle, 1, 0, 1, s.lastDialNumber))
      out.frames.push_back({s.ini.operatorNumber, DSC_CALL, std::move(f)});
    s.dialRetries = 0;
    s.dialState = kCommandSent;
    p.number = panelText;
    p.stopPicture = 13;
    p.commandsVisible = true;
    out.called = true;
  }
  p.visible = true;
  // Runs after the last use of the number and panel text, because Delete clears the one and may
  // replace both with those of the row above.
  out.returnToMain = Delete(s);
  // Delete may have selected a neighbour; clearing this again keeps a repeated click from calling
  // that number.
  missedSelNumber.clear();
  panelVisible = false;
  return out;
}

}  // namespace dispatch::console
