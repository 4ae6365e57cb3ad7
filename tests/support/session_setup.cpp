// Set-up shared by the session end-to-end tests.
#include "support/session_setup.h"

#include "app/alarms/device_status.h"
#include "app/journal/event_journal.h"
#include "common/cp1251.h"

namespace testsupport {

// Prepares process-wide state so one device can be followed from poll reply to journal text. The
// status module keeps a pointer to `tables`, which must outlive its use. Journal hooks are cleared
// here, so a test adds its own afterwards.
void setUpOnePolledDevice(app::DeviceTables& tables, const app::Addr4& address, std::string_view name) {
  tables.allocate(1);
  auto* d = tables.device(1);
  d->tree_index = 1;
  d->poll_next = 1;
  d->net_address = address;
  d->state = 6;
  d->setName(name);
  tables.PollCursor = tables.FirstPollIndex = 1;

  app::deviceStatusModule().reset();
  app::deviceStatusModule().tables = &tables;
  app::eventJournal().ring.reset();
  app::eventJournal().hooks = {};
  app::eventJournal().hooks.deviceIndex = [](const common::DeviceRecord&) { return 1; };
}

app::PollHooks sessionPollHooks() {
  app::PollHooks ph;
  ph.settings = [] {
    app::PollSettings s;
    s.time1 = 3;
    s.time2 = 3;
    return s;
  };
  ph.viaComLink = [](int) { return false; };
  ph.pingWatches = [](int) { return false; };
  // Passes nullopt where a status reply would pass its bytes.
  ph.lossOfLink = [](int i) { app::DeviceStatusUpdate(i, std::nullopt); };
  return ph;
}

void routeToStatusAndJournal(app::SessionHooks& hooks) {
  // Both hooks capture nothing, so `hooks` may outlive this call.
  hooks.statusUpdate = [](int i, std::span<const std::uint8_t> p) { app::DeviceStatusUpdate(i, p); };
  hooks.journal = [](const common::DeviceRecord* dev, std::string_view t) { app::EventJournalPush(dev, t); };
}

std::vector<std::string> popJournalTexts() {
  // Popping empties the ring, so a second call returns only texts journalled since the first.
  std::vector<std::string> out;
  while (auto r = app::EventJournalPop()) out.push_back(common::cp1251ToUtf8(r->eventText()));
  return out;
}

}  // namespace testsupport
