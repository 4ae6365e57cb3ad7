// The program's session and poll engine over the global device tables, bound to the network system, the
// receive queues, SendToNode, status handling and the journal.
#include <ctime>

#include "app/alarms/device_status.h"
#include "app/profile/device_directory_binding.h"
#include "app/journal/event_journal.h"
#include "app/session/PollEngine.h"
#include "app/session/com_link_binding.h"
#include "app/session/session.h"
#include "app/main/Settings.h"
#include "net/host_tables.h"
#include "net/net_system.h"
#include "sim/simulator.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "common/local_clock.h"

namespace app {

namespace {

net::ConnectionTable* g_connections = nullptr;

// FindDeviceByIpAddress: the device whose IP is the reply's inner source, when a host has that IP (a local
// host only with the device's type code); the host found is the one pinned.
std::int32_t findByIpAndPin(const net::rx_packet_t& rec) {
  DeviceTables& t = deviceTables();
  const std::int32_t d = t.FindDeviceIndexByIp(rec.innerSrc);
  const DeviceRecord* dev = t.device(d);
  if (!dev) return 0;
  const net::HostPin pin = net::PinHostsForDevice(dev->ip, dev->type_code, dev->net_address);
  return pin == net::HostPin::Local || pin == net::HostPin::Remote ? d : 0;
}

SessionHooks liveSessionHooks() {
  SessionHooks h;
  h.netStart = [] {
    static net::ConnectionTable empty;
    // Discovery and route choice must see the device table before the first link opens.
    BindHostDiscovery();
    // The built-in simulator is the far side of kind-5 links.
    net::sim::InstallSimulatedLinkKind();
    // The COM modem link, its poll scheduler and its route.
    BindComLink();
    return net::NetStart(g_connections ? *g_connections : empty);
  };
  h.netStop = [] { net::NetStop(); };
  h.requestOpenAll = [] { net::RequestOpenAllConnections(); };
  h.subscribe = [] { net::SubscribeDeviceReplies(); };
  h.unsubscribe = [] { net::UnsubscribeDeviceReplies(); };
  h.pop = [] { return net::PopDeviceReply(); };
  h.waitReply = [](std::stop_token stop) { net::WaitDeviceReply(std::move(stop)); };
  h.pushQueueC = [](net::RxPacketPtr p) { net::PushQueueC(std::move(p)); };
  h.pushQueueD = [](net::RxPacketPtr p) { net::PushQueueD(std::move(p)); };
  h.findByIp = findByIpAndPin;
  h.statusUpdate = [](int i, std::span<const std::uint8_t> payload) { DeviceStatusUpdate(i, payload); };
  h.alarmDetailReply = [](int i, std::span<const std::uint8_t> payload) { AlarmDetailReply(i, payload); };
  h.journal = [](const common::DeviceRecord* dev, std::string_view text) { EventJournalPush(dev, text); };
  return h;
}

PollHooks livePollHooks() {
  PollHooks h;
  h.send = [](const Addr4& a, std::uint16_t port, std::span<const std::uint8_t> data) { net::SendToNode(a, port, data); };
  h.nowSeconds = common::LocalSecondsNow;
  h.viaComLink = [](int i) {
    const std::string& name = deviceTables().rootLinkName(i);
    if (name.empty()) return false;
    net::ConnectionLock lock;
    const net::ConnectionRecord* c = net::FindConnection(name);
    // Only a running COM link calls its hosts; behind a closed one the device is out of reach like any other.
    return c && c->kind == net::kLinkCom && c->state != net::kStateClosed;
  };
  h.lossOfLink = [](int i) { DeviceStatusUpdate(i, std::nullopt); };
  h.settings = [] {
    const Settings& s = app::settings();
    PollSettings p;
    p.timerStateMs = s.timerState > 0 ? static_cast<std::uint32_t>(s.timerState) : 0;
    p.time1 = s.time1;
    p.time2 = s.time2;
    p.ackEnabled = s.ackEnabled != 0;
    return p;
  };
  return h;
}

}  // namespace

void SetSessionConnectionTable(net::ConnectionTable* table) { g_connections = table; }

SessionModule& sessionModule() {
  static SessionModule session(deviceTables(), packetRouter(), [] {
    SessionHooks h = liveSessionHooks();
    h.nowSeconds = common::LocalSecondsNow;
    return h;
  }());
  return session;
}

std::uint32_t OpenSession() { return sessionModule().OpenSession(); }
void CloseSession() { sessionModule().CloseSession(); }

PollEngine& pollEngine() {
  static PollEngine engine(deviceTables(), livePollHooks());
  return engine;
}

void onTimerStateTick(bool redrawRunning) { pollEngine().TimerStateTimer(redrawRunning); }
void onTimerPollTick(bool timerStateEnabled) { pollEngine().TimerPollTimer(timerStateEnabled); }

}  // namespace app
