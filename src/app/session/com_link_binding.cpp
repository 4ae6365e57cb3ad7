/*
 * Hands the network layer's COM link a set of callbacks through which it shows message boxes,
 * looks hosts up in the device tables and reports a device that does not answer. The callbacks
 * capture nothing and read the tables, settings and flags when they are called. The link kind is
 * installed last, with its hooks already in place.
 */
#include "app/session/com_link_binding.h"

#include <QString>

#include "app/journal/event_journal.h"
#include "app/main/Settings.h"
#include "app/main/TMessageBoxAdv.h"
#include "app/profile/device_table.h"
#include "common/cp1251.h"
#include "net/com_link_flags.h"
#include "net/comm_link.h"

namespace app {

void BindComLink() {
  net::SetCommMessageHooks([](const std::string& text, const std::string& caption) {
    MessageBoxAdvShowCp1251(nullptr, text, caption, kMbOk | kMbIconError);
  });
  net::CommDeviceHooks d;
  d.deviceIndex = [](const net::Ip4& a) {
    const std::int32_t i = deviceTables().FindDeviceIndexByAddress(a);
    // A zero or negative index becomes 0, so a negative one never wraps into a huge size_t.
    return i > 0 ? std::size_t(i) : std::size_t(0);
  };
  d.inDeviceTree = [](const net::Ip4& a) {
    DeviceTables& t = deviceTables();
    const DeviceRecord* dev = t.device(t.FindDeviceIndexByAddress(a));
    return dev && dev->tree_index > 0;
  };
  net::SetCommDeviceHooks(std::move(d));
  net::CommSchedulerHooks h;
  h.pollingActive = [] {
    DeviceTables& t = deviceTables();
    return t.hasTable() && t.DeviceCount > 0;
  };
  h.markNoLink = [](const net::Ip4& a) {
    DeviceTables& t = deviceTables();
    std::lock_guard<std::mutex> g(t.PollLock);  // taken before any transport lock
    const std::int32_t i = t.FindDeviceIndexByAddress(a);
    DeviceRecord* dev = t.device(i);
    DevicePollNode* node = t.pollNode(i);
    // A device already without link is left alone, so repeated reports do not journal it again.
    if (!dev || dev->state == kDevStateNoLink) return;
    dev->state = 5;
    EventJournalPush(dev, "Устройство недоступно");
    if (node) {
      node->poll_phase = 0;
      node->wait_ticks = 0;
      node->last_state = kDevStateNoLink;  // its next status reply journals the restored link
    }
  };
  h.noReplySeconds = [] {
    const Settings& s = settings();
    // Multiplied in 64 bits; a negative timerState counts as 0. With timerState 100 and time2 3000
    // the result is 300 s.
    const std::uint64_t ms = std::uint64_t(s.timerState > 0 ? s.timerState : 0) * s.time2;
    return std::uint32_t(ms / 1000);
  };
  h.callHold = [] { return net::siteControllerWindowOpen().load(); };
  net::SetCommSchedulerHooks(std::move(h));
  net::InstallComLinkKind();
}

}  // namespace app
