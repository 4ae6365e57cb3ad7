// The reports about the operator's own telephone: the call panel's captions and status, the operator's picture
// in the status bar, the poll code of the operator's telephone, the question about a finished call, and the
// queue of incoming calls that stopped ringing unanswered. The conference, group-call and forwarding parts of
// a report go to `OperatorReportHooks`.
#pragma once

#include <functional>
#include <string>

#include "dispatch/console/console_calls.h"
#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

struct OperatorReportHooks {
  std::function<void(const StatusReport&)> conference;  // conference and group-call progress
  std::function<void(const StatusReport&)> forwarding;  // the forwarding notice (F bit 6)
  std::function<bool()> resumeConference;               // a conference call while none is shown: resumed?
};

// The caption of lblCallType for a call kind, and whether lblCallNumber shows with it.
struct CallTypeCaption {
  const char* text;
  bool numberVisible;
};
CallTypeCaption CallTypeCaptionFor(std::uint8_t kind, bool incoming);

// A call counts as connected: notice kinds in phase 10, all others in phase 12.
bool ConnectedNow(const CallBlock& cb);

// One report about the operator's telephone with F bit 1 set (after the subscriber status handling).
void OnOperatorReport(ConsoleState& s, const StatusReport& r, const ConsoleSend& send,
                      const OperatorReportHooks& hooks = {});

}  // namespace dispatch::console
