// The gateway's answers to the operator's call commands: a single call accepted, the call ended, hold and
// pick-up results, a transfer done and the outside number's digits accepted. Batches of conferences and group
// calls, the members' microphones and the forwarding state go to `CallEventHooks`.
#pragma once

#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

struct CallEventHooks {
  std::function<void(const CallReply&)> batchAccepted;   // a conference or group batch (kinds 6, 4, 12, 5)
  std::function<void()> conferenceEnded;                 // sub-code 3 while a conference or group call runs
  std::function<void(const CallReply&)> memberMicrophone, forwardingState;
};

// One accepted call frame (the dispatch's rules already applied) about `about`.
void OnCallEvent(ConsoleState& s, const phone_number_t& about, const CallReply& r, const CallEventHooks& hooks = {});

}  // namespace dispatch::console
