// The routing of device replies to windows by service port.
#include "app/session/packet_routing.h"

namespace app {

// A second window under the same name replaces the first. The registry holds bare pointers and
// owns nothing, so a sink has to be removed before it is destroyed.
void WindowRegistry::add(const std::string& name, PacketSink* sink) {
  std::lock_guard<std::mutex> g(m_lock);
  m_sinks[name] = sink;
}

void WindowRegistry::remove(const std::string& name, PacketSink* sink) {
  std::lock_guard<std::mutex> g(m_lock);
  // The entry goes only if it still points to this sink: a window closing after a newer one took
  // its name must not unregister the newer one.
  auto it = m_sinks.find(name);
  if (it != m_sinks.end() && it->second == sink) m_sinks.erase(it);
}

// Asks the sink under the registry lock, which is not recursive, so this must not be called from
// inside a with() callback. An unregistered name counts as not shown.
bool WindowRegistry::isShown(const std::string& name) {
  bool shown = false;
  with(name, [&](PacketSink& s) { shown = s.sinkShown(); });
  return shown;
}

void WindowRegistry::clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_sinks.clear();
}

WindowRegistry& packetWindows() {
  static WindowRegistry registry;
  return registry;
}

namespace {

bool byte0Is4Or0080(const std::uint8_t* d, std::size_t n) {
  return (n >= 1 && d[0] == 4) || (n >= 2 && d[0] == 0 && d[1] == 0x80);
}
bool byte0IsAscii1(const std::uint8_t* d, std::size_t n) { return n >= 1 && d[0] == 0x31; }
// An empty payload passes this test, because the test it negates needs at least one byte.
bool byte0IsNotAscii1(const std::uint8_t* d, std::size_t n) { return !byte0IsAscii1(d, n); }
bool siteControllerTrPair(const std::uint8_t* d, std::size_t n) {
  if (n < 2) return false;
  std::uint8_t a = d[0], b = d[1];
  return (a == 0 && (b == 6 || b == 8)) || (a == 1 && (b == 1 || b == 2 || b == 3));
}

RouteRow fixed(std::uint16_t first, std::uint16_t last, std::vector<RouteTarget> targets, bool handover = false) {
  RouteRow r;
  r.first = first;
  r.last = last;
  r.targets = std::move(targets);
  r.queueHandover = handover;
  return r;
}
RouteRow one(std::uint16_t port, std::vector<RouteTarget> targets) { return fixed(port, port, std::move(targets)); }
RouteTarget ring(const char* w) { return RouteTarget{w, TargetWhen::Always, nullptr, {}, false}; }
RouteTarget shown(const char* w) { return RouteTarget{w, TargetWhen::IfShown, nullptr, {}, false}; }

}  // namespace

// Order matters, because route() stops at the first row that matches a port. Within a row the
// targets are independent unless elseOfPrevious links them, so one packet can reach several
// windows.
std::vector<RouteRow> PacketRouter::defaultRows() {
  std::vector<RouteRow> rows;
  // Board editors (PushPacket / PushBoardPacketInline), the voice block's protocol window, then 5170 and 5175
  // on to the dispatcher queues.
  rows.push_back(fixed(0x1400, 0x14FE,
                       {shown("TLYS_Config_Form"),
                        RouteTarget{"TLYS62_Form", TargetWhen::IfShown, nullptr, {}, true},
                        RouteTarget{"Top", TargetWhen::Always, nullptr, "TF57_conf", false}},
                       true));
  rows.push_back(fixed(0x2100, 0x21FE, {ring("TWY007_wndStat")}));
  rows.push_back(fixed(0x2200, 0x22FE, {ring("Tfrm_YH_25")}));
  rows.push_back(fixed(0x2400, 0x24FE, {ring("TZG72_FORM")}));
  rows.push_back(fixed(0x2300, 0x23FE, {ring("TJX42_FORM")}));
  rows.push_back(fixed(0x2700, 0x27FE, {shown("TGEZ_Form")}));
  // The two tests exclude each other: a payload starting with 0x31 goes to the log window, and
  // only while TwndJAtune is shown; any other goes to TwndJAtune itself.
  rows.push_back(one(0x2C01, {RouteTarget{"Tfrm_JA_Show_log", TargetWhen::Always, byte0IsAscii1, "TwndJAtune", false},
                              RouteTarget{"TwndJAtune", TargetWhen::IfShown, byte0IsNotAscii1, {}, false}}));
  rows.push_back(one(0x2B00, {shown("TFNU83M_wndMain")}));
  rows.push_back(one(0x2C02, {ring("TYQ47_MainForm")}));
  rows.push_back(one(0x2C00, {shown("TW305_wndConfig"), shown("TW305_wndTest")}));
  rows.push_back(one(0x2C06, {ring("Tfrm_JU_MAIN")}));
  rows.push_back(one(0x2C07, {ring("Tfrm_UW36")}));
  rows.push_back(one(0x2C08, {ring("Tfrm_ZG77")}));
  // A payload that passes the test reaches both windows when TYQ47_MainForm is shown, as the
  // second target is not an alternative to the first.
  rows.push_back(one(0x2C04, {RouteTarget{"TYQ47_MainForm", TargetWhen::IfShown, byte0Is4Or0080, {}, false},
                              ring("TYW_wndMain")}));
  rows.push_back(one(0x2C05, {shown("TZT73_MainForm"),
                              RouteTarget{"TZTwndTR", TargetWhen::Always, siteControllerTrPair, {}, false}}));
  rows.push_back(one(0x2C09, {ring("Tfrm_OY55")}));
  rows.push_back(one(0x2C0B, {ring("Tfrm_JU21")}));
  rows.push_back(one(0x2C0D, {ring("Tfrm_OY_56_57_main")}));
  rows.push_back(one(0x2C0F, {ring("Tfrm_QY51")}));
  rows.push_back(one(0x2C10, {ring("Tfrm_ZG78_main")}));
  rows.push_back(one(0x2C14, {ring("Tfrm_ZG79")}));
  rows.push_back(one(0x2C15, {shown("TYQ47_MainForm"), ring("Tfrm_YQ32")}));
  {
    // This row keeps no port of its own: first and last stay 0 and rowMatches compares with
    // RemoteShellPort for each packet.
    RouteRow rsh;
    rsh.portKind = RowPort::RemoteShell;
    rsh.targets = {ring("Twnd_rsh")};
    rows.push_back(rsh);
  }
  rows.push_back(one(0x2C16, {ring("TwndHN45_main")}));
  rows.push_back(one(0x2C19, {ring("TwndHN45_main")}));
  rows.push_back(one(0x2C1A, {ring("TwndHN45_main")}));
  rows.push_back(one(0x2C0E, {ring("Tfrm_HV_Main")}));
  rows.push_back(one(0x2C17, {ring("TZT74_MainForm")}));
  return rows;
}

PacketRouter::PacketRouter(WindowRegistry& windows) : m_windows(windows), m_rows(defaultRows()) {
  // The last three entries are alternatives to the one before, so the list is one chain and at
  // most one window takes the reply.
  m_boardStatus = {RouteTarget{"TLYS_Config_Form", TargetWhen::IfShownAtSource, nullptr, {}, false},
                   RouteTarget{"TLYS62_Form", TargetWhen::IfShownAtSource, nullptr, {}, true},
                   RouteTarget{"Tfrm_YH_25", TargetWhen::IfShownAtSource, nullptr, {}, true},
                   RouteTarget{"Top", TargetWhen::IfShownAtSource, nullptr, "TF57_conf", true}};
}

// The rows have no lock, so replace them only while no other thread is inside route().
void PacketRouter::setRows(std::vector<RouteRow> rows) { m_rows = std::move(rows); }

bool PacketRouter::rowMatches(const RouteRow& row, std::uint16_t port) const {
  if (row.portKind == RowPort::RemoteShell) {
    std::uint16_t p = RemoteShellPort.load(std::memory_order_acquire);
    return p != 0 && p == port;
  }
  return port >= row.first && port <= row.last;
}

bool PacketRouter::deliverTargets(const std::vector<RouteTarget>& targets, std::uint16_t port, const Addr4& source,
                                  const std::uint8_t* data, std::uint16_t length) {
  bool any = false;
  bool previousTaken = false;
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const RouteTarget& t = targets[i];
    // Skipping without touching previousTaken lets one success close the whole chain. In the board
    // status list, if the second target takes the packet, the third is skipped with the flag still
    // set, and so is the fourth.
    if (t.elseOfPrevious && i > 0 && previousTaken) continue;  // the chain was served: previousTaken stays set
    bool taken = false;
    // The gate is asked before with() is entered, since both take the same registry lock and
    // cannot nest.
    if ((!t.test || t.test(data, length)) && (t.gate.empty() || m_windows.isShown(t.gate))) {
      m_windows.with(t.window, [&](PacketSink& s) {
        if (t.when != TargetWhen::Always && !s.sinkShown()) return;
        if (t.when == TargetWhen::IfShownAtSource && s.sinkAddress() != source) return;
        s.sinkPut(port, source, length, data);
        // Taken means the window exists and its conditions held; whether the sink kept the packet
        // is not known here.
        taken = true;
      });
    }
    previousTaken = taken;
    any = any || taken;
  }
  return any;
}

RouteResult PacketRouter::route(std::uint16_t port, const Addr4& source, const std::uint8_t* data,
                                std::uint16_t length) {
  const RouteRow* row = nullptr;
  for (const RouteRow& r : m_rows) {
    if (rowMatches(r, port)) {
      row = &r;
      break;
    }
  }
  // A matching row settles the port even if none of its windows took the packet: the forward list
  // is tried only when no row matches.
  if (row) {
    deliverTargets(row->targets, port, source, data, length);
    // The handover does not depend on delivery and returns at once, so these two ports never reach
    // the Ethernet and firmware checks below.
    if (row->queueHandover) {
      if (port == kQueueCPort) return RouteResult::QueueC;
      if (port == kQueueDPort) return RouteResult::QueueD;
    }
  } else {
    ForwardPacketToDeviceWindows(port, source, data, length);
  }
  // Both special ports are served in addition to the row or forward list. The Ethernet dialog must
  // be shown and hold the source address, while the firmware window gets the packet with neither
  // check.
  const std::uint16_t eth = EthernetPropsPort.load(std::memory_order_acquire);
  if (eth != 0 && eth == port) {
    m_windows.with("TwndWiznetProp", [&](PacketSink& s) {
      if (s.sinkShown() && s.sinkAddress() == source) s.sinkPut(port, source, length, data);
    });
  }
  std::uint16_t fw = FirmwarePort.load(std::memory_order_acquire);
  if (fw != 0 && fw == port) {
    m_windows.with("TwndFirmware", [&](PacketSink& s) { s.sinkPut(port, source, length, data); });
  }
  return RouteResult::Done;
}

// SessionModule::handleReply calls this with PollLock held, so the sink methods reached from here
// must not take that lock.
bool PacketRouter::deliverBoardStatus(const Addr4& source, const std::uint8_t* data, std::uint16_t length) {
  return deliverTargets(m_boardStatus, 0x2003, source, data, length);
}

// Only the head pointer is stored, so the nodes must stay alive and unchanged until they are
// unregistered. A second list is refused with -1 while one is registered.
int PacketRouter::RegisterPacketForwardList(PacketForwardNode* head) {
  std::lock_guard<std::mutex> g(m_forwardLock);
  if (m_forward) return -1;
  m_forward = head;
  return 0;
}

// Waits for a delivery in progress, because both hold m_forwardLock; once this returns 0 the
// router no longer reads the nodes. A head other than the registered one changes nothing.
int PacketRouter::UnregisterPacketForwardList(PacketForwardNode* head) {
  std::lock_guard<std::mutex> g(m_forwardLock);
  if (!head || m_forward != head) return -1;
  m_forward = nullptr;
  return 0;
}

int PacketRouter::ForwardPacketToDeviceWindows(std::uint16_t port, const Addr4& source, const std::uint8_t* data,
                                               std::uint16_t length) {
  // The lock is held through sinkPut, so a sink must not register or unregister a list from there.
  std::lock_guard<std::mutex> g(m_forwardLock);
  for (PacketForwardNode* n = m_forward; n; n = n->next) {
    // Each node with this port and source address gets the packet, with no check here that its
    // window is shown.
    if (n->owner && n->port == port && n->owner->sinkAddress() == source) n->owner->sinkPut(port, source, length, data);
  }
  return 0;
}

PacketRouter& packetRouter() {
  // The registry is built first, as the constructor's argument, and is therefore destroyed after
  // the router that refers to it.
  static PacketRouter router(packetWindows());
  return router;
}

int RegisterPacketForwardList(PacketForwardNode* head) { return packetRouter().RegisterPacketForwardList(head); }
int UnregisterPacketForwardList(PacketForwardNode* head) { return packetRouter().UnregisterPacketForwardList(head); }

}  // namespace app
