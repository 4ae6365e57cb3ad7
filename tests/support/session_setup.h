// Set-up shared by the session end-to-end tests: one polled device, the status module and the event journal
// pointed at it, and the hooks that carry replies and journal texts the way the program does.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "app/profile/device_table.h"
#include "app/session/PollEngine.h"
#include "app/session/session.h"

namespace testsupport {

// Device 1 at `address`: tree row 1, first in the poll order, state 6 until its first reply; the status module
// reads `tables`, and the journal ring is empty with every record filed under device 1.
void setUpOnePolledDevice(app::DeviceTables& tables, const app::Addr4& address, std::string_view name);

// Poll hooks with 3-tick reply windows, no COM link and no ping watch; loss of link goes to
// DeviceStatusUpdate. `send` is left to the test.
app::PollHooks sessionPollHooks();

// Status replies to DeviceStatusUpdate and session texts to EventJournalPush.
void routeToStatusAndJournal(app::SessionHooks& hooks);

// The journal texts waiting in the ring, oldest first, as UTF-8.
std::vector<std::string> popJournalTexts();

}  // namespace testsupport
