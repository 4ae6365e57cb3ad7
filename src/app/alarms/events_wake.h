#pragma once
// The main window's tEvents step (10 ms) runs only while something waits for it: an arrived event, a journal
// record for the event log, an alarm-detail request or wait, a tray picture to change. Whoever gives it such
// work wakes it here; the main window installs the wake.

#include <functional>

namespace app {

// Installs (or, with an empty function, removes) what WakeEventsStep calls. Window thread.
void SetEventsStepWake(std::function<void()> wake);

// Restarts the tEvents step if it rests. Any thread, also under the poll-table lock: the installed wake only
// hands the restart to the window thread and never waits for it.
void WakeEventsStep();

}  // namespace app
