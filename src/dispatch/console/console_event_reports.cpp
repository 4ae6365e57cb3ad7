/*
 * Settles how a call ended from the gateway's event report and updates the console state to match.
 * A running conference or group call takes over each report that is not about an incoming call,
 * and one without head bit 0x10 is merely acknowledged. Otherwise the first record that explains
 * the call becomes a status text and event number, which feed either the missed-call count or the
 * journal and call panel. callActive is the shared switch: outside a conference or group call, a
 * report about the operator's call has no effect while it is 0.
 */
#include "dispatch/console/console_event_reports.h"

#include <cstdio>

namespace dispatch::console {

namespace {

// ds_number_equal is used as a comparison: 0 means the numbers match, so its result must not be
// tested as a bool.
bool eventIsOperator(const ConsoleState& s, const phone_number_t& n) {
  return engine::ds_number_equal(n, s.ini.operatorNumber) == 0;
}

void eventSendAck(ConsoleState& s, const EventReport& r, const ConsoleSend& send) {
  const std::uint8_t kind = r.head & 0x0F;
  const IncomingCall first = s.incomingCalls.empty() ? IncomingCall{} : s.incomingCalls.front();
  phone_number_t number = s.ini.operatorNumber;
  // An incoming-call report is acknowledged whatever the node index; one about the operator's call
  // needs a call node, and other kinds get no answer.
  if (kind == kEventAboutIncomingCall) number = first.number;
  else if (kind != kEventAboutOperator || s.callNodeIndex < 0) return;
  if (send) send(s.ini.operatorNumber, DSC_EVENT, BuildEventAck(r, std::uint8_t(s.confId), number, first.callId));
}

}  // namespace

EventStatus EventStatusFor(const ConsoleEventRecord& rec, int outcome, bool plain, std::uint8_t event) {
  EventStatus st;
  st.event = event;
  auto set = [&](const char* text, std::uint8_t ev) {
    st.text = text;
    st.event = ev;
  };
  switch (rec.code) {
    case 3: set("нет маршрута", 31); break;
    case 4: set("нет прав доступа", 32); break;
    case 5: set("ошибка сети: канал", 33); break;
    case 6: {
      char port[32];
      std::snprintf(port, sizeof port, ", порт %d.", int(rec.detail1) + 1);
      set("ошибка сети: все КИ заняты", 34);
      // Added after set(), which would overwrite it; detail1 4 gives ", порт 5.".
      st.text += port;
      break;
    }
    case 8: set("ошибка сети: таймаут", 35); break;
    case 9: set("время истекло", 36); break;
    // Codes 10 and 11 mirror each other: 10 names the other party as the one who ended the call
    // for outcome 1 in a plain call, 11 does so for an outcome other than 1. The remaining cases
    // hide the panel.
    case 10:
      if (outcome == 1 && plain) set("абонент завершил соединение", 37);
      else set("завершено", 38), st.hides = true;
      break;
    case 11:
      if (outcome != 1) set("абонент завершил соединение", 40);
      else set("завершено", 39), st.hides = true;
      break;
    case 12: {
      // The low half is the class, the high half the cause: 0x21 is class 1, cause 2, so "занято"
      // with event 41. An unlisted cause such as 0x71 sets neither text nor event; OnEventReport
      // then shows the triple alone and, with event still 0, writes no journal line.
      const int cls = rec.detail1 & 0x0F, cause = rec.detail1 >> 4;
      if (cls == 1) {
        switch (cause) {
          case 1: case 2: set("занято", 41); break;
          case 3: set("ошибка сети: канал", 42); break;
          case 4: set("ошибка сети: КИ занят", 43); break;
          case 5: set("ошибка сети: КИ", 44); break;
          case 6: set("ошибка сети: нет канала", 45); break;
          case 9: set("нет маршрута", 46); break;
          default: break;  // the code triple alone
        }
      } else {
        set("ошибка сети", cls == 4 ? 47 : 48);
      }
      break;
    }
    case 14: set("ошибка сети: КИ занят", 49); break;
    default: set("неизвестная ошибка", event == 30 ? 30 : 50); break;
  }
  char triple[32];
  std::snprintf(triple, sizeof triple, " (%d.%d.%d)", int(rec.code), int(rec.detail1), int(rec.detail2));
  st.text += triple;
  return st;
}

void OnEventReport(ConsoleState& s, const EventReport& r, const ConsoleSend& send,
                   const std::function<void(const EventReport&)>& memberReport) {
  const bool conf = s.confState >= kProgressRequested && s.confState <= kProgressEnded && s.confFirstIndex > 0;
  const bool group = s.groupState >= kProgressRequested && s.groupState <= kProgressEnded && s.groupFirstIndex > 0;
  const std::uint8_t kind = r.head & 0x0F;
  if ((conf || group) && kind != kEventAboutIncomingCall) {
    if (memberReport) memberReport(r);
    return;
  }
  const bool plain = !conf && !group;
  // Must come before the incoming-call branch, which sets callActive again; the other way round,
  // incoming-call reports would be dropped too.
  if (s.callNodeIndex < 0 && (s.confState != kProgressNone || s.groupState != kProgressNone)) s.callActive = 0;  // one is still marked
  bool isCheck = false;
  if (kind == kEventAboutIncomingCall) {
    s.callActive = 1;
    isCheck = true;
  }
  if (!s.callActive) return;
  if (!(r.head & 0x10)) {
    eventSendAck(s, r, send);
    return;
  }
  const IncomingCall first = s.incomingCalls.empty() ? IncomingCall{} : s.incomingCalls.front();
  std::string status;
  std::uint8_t event = 0;
  bool ended = false;
  phone_number_t party{};
  bool partySet = false;
  std::uint8_t info[4] = {0, 0, 0, 0};
  for (const ConsoleEventRecord& rec : r.records) {
    if (rec.role != 1 && rec.role != 2) continue;
    if (rec.code == 18) {
      // Code 18 ends the call quietly: event 30 keeps it out of the journal and leaves the panel's
      // status alone. If one condition fails, the search goes on to the next record.
      const bool own = (rec.role == 1 && eventIsOperator(s, rec.b)) || (rec.role == 2 && eventIsOperator(s, rec.a));
      if (own && int(rec.callId) == s.confId && rec.detail1 == 0) {
        s.callActive = 0;
        event = 30;
        ended = true;
        break;
      }
      continue;
    }
    // Stays 0 when the operator is on neither side, and the record is skipped. The operator as a
    // gives 1; as b it gives 2 with role 2, otherwise 1.
    int outcome = 0;
    if (!eventIsOperator(s, rec.a)) {
      if (eventIsOperator(s, rec.b)) {
        party = rec.a;
        outcome = rec.role == 2 ? 2 : 1;
      }
    } else {
      party = rec.b;
      outcome = 1;
    }
    if (outcome == 0) continue;
    // Set before the call id check, so a record of another call can still supply the party's name
    // when no record settles this one.
    partySet = true;
    if (s.confId != 0 && int(rec.callId) != s.confId && !isCheck) continue;
    const EventStatus st = EventStatusFor(rec, outcome, plain, event);
    status = st.text;
    event = st.event;
    info[0] = rec.code;
    info[1] = rec.detail1;
    info[2] = rec.detail2;
    info[3] = eventIsOperator(s, rec.a) ? 1 : 2;
    if (st.hides && !s.ownPollCode) s.callPanel.visible = false;
    if (!isCheck && s.confId == 0) s.callPanel.visible = true;
    s.callActive = 0;
    // A record whose id differs from the queue's front is not counted as a missed call.
    if (isCheck && rec.callId != first.callId) isCheck = false;
    ended = true;
    break;
  }
  // Keeps callActive set, so a later report can still settle the call. With fewer than three
  // records the code goes on, and the operator's call ends as event 51.
  if (!ended && r.records.size() >= 3) {
    eventSendAck(s, r, send);
    return;
  }
  if (kind == kEventAboutIncomingCall) {
    // A report for a queue that holds nothing (late or repeated) takes nothing away and counts no missed call.
    if (!s.incomingCalls.empty()) {
      s.incomingCalls.pop_front();
      if ((event == 36 || event == 37 || event == 40) && isCheck) {
        ++s.missedCallCount;
        const std::string text = PartyText(s, party);
        if (s.hooks.addMissedCall) s.hooks.addMissedCall(text);
      }
    }
    s.callActive = 0;
    return;
  }
  if (s.callActive == 1) {
    status = "неизвестная ошибка";
    event = 51;
  }
  // callActive still set here means no record settled the call; while ownPollCode is nonzero, such
  // a report reaches neither journal nor panel.
  if (!(s.callActive && s.ownPollCode)) {
    std::string text;
    if (!partySet && s.callNodeIndex >= 0 && s.callNodeIndex < s.tree.count()) {
      text = s.tree.at(s.callNodeIndex).text;
    } else if (s.extCallState && s.extLineNodeIndex > 0) {
      // The number after '#' is the fallback; a line with the same number and the current call id
      // replaces it with its tree caption.
      text = "#" + engine::ds_bcd_to_number(party);
      const std::string number = engine::ds_bcd_to_number(party);
      for (const ExtLineRecord& line : s.ext.lines)
        if (line.number == number && int(line.callId) == s.confId && int(line.nodeIndex) < s.tree.count())
          text = s.tree.at(int(line.nodeIndex)).text;
    } else {
      text = PartyText(s, party);
    }
    if (event != 30 && event != 0) s.journal.AddJournalEvent(text, event, info);
    if (s.ownPollCode == 0 && event != 30) {
      s.callPanel.status = status;
      s.extCallState = kExtIdle;
      s.callNodeIndex = -1;
      s.callPanel.stopPicture = 14;
    }
  }
  // A repeat of this report now returns at the callActive test, without an acknowledgement.
  s.callActive = 0;
}

}  // namespace dispatch::console
