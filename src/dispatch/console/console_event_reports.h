// The gateway's event reports: how the operator's call ended (kind 0) and what became of an incoming call that
// stopped ringing unanswered (kind 1). The record that concerns the call gives the status text ("нет
// маршрута", "занято", ...) and its journal event; an unexplained report is acknowledged. Reports about the
// members of a conference or group call go to `memberReport`.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "dispatch/console/console_calls.h"
#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

// The status text and journal event of a record's code. `outcome` 1: the record concerns the console's own
// call; `plain`: no conference or group call runs. `event` keeps its value where the code leaves it; `hides`
// says the call panel closes unless the operator's telephone is still in a call.
struct EventStatus {
  std::string text;  // UTF-8, with " (code.detail1.detail2)"
  std::uint8_t event = 0;
  bool hides = false;
};
EventStatus EventStatusFor(const ConsoleEventRecord& rec, int outcome, bool plain, std::uint8_t event);

// One event report; the acknowledgement (if any) goes out through `send`.
void OnEventReport(ConsoleState& s, const EventReport& r, const ConsoleSend& send,
                   const std::function<void(const EventReport&)>& memberReport = {});

}  // namespace dispatch::console
