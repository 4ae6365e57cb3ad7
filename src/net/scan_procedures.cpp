// The scan procedures: re-checking a known node, the root scan (local networks, dial-up links, routers and
// SOCKS5 hosts with their host lists), the node scan (known links, candidates behind free ports, devices on
// an Ethernet port through the node's host list), segment numbers and the RS-485 bus mesh. All run on the
// scanner's dispatcher thread, one request at a time, and log every step.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <deque>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "net/NetworkScanner.h"

namespace net {

using common::DeviceRecord;

namespace {

// Builds the list of known devices, m_results, by sending requests and following the answers. The
// root scan finds the devices reached directly or through a root's host list; the node scan starts
// from one listed device and reaches further by adding port and address bytes to its route.
// Requests pass through ask, and openRecord and openOrLog add identity, logging and clean-up. A
// new record belongs to the step that made it until it is appended or freed. Steps return kNodeOk
// to go on and another code to stop, while m_failedNode keeps the id of the device concerned.
constexpr std::uint8_t kOpenReply = kCmdOpen + kReplyOffset;               // 17
constexpr std::uint8_t kEthernetReply = kCmdReadEthernet + kReplyOffset;   // 24
constexpr std::uint8_t kHostEntryReply = kCmdReadHostEntry + kReplyOffset; // 49
constexpr std::uint16_t kStopList = 0xFFFF;  // a host-list step's answer: stop the list, the scan goes on
constexpr std::size_t kHostListMax = 1000;

const char* const kRootCancelled = "\nоперация сканирования корневых узлов прервана пользователем";
const char* const kRootListCancelled = "\nоперация сканирования корневых узлов отменена пользователем";
const char* const kNodeScanCancelled = "\nоперация сканирования выбранного узла отменена пользователем";

std::string fmt(const char* f, ...) {
  // Longer text is cut at 511 bytes and still terminated. Cyrillic letters take two bytes each in
  // UTF-8, so that is about 255 of them.
  char buf[512];
  va_list ap;
  va_start(ap, f);
  std::vsnprintf(buf, sizeof buf, f, ap);
  va_end(ap);
  return buf;
}

std::string ipText(const common::Addr4& a) { return fmt("%d.%d.%d.%d", a[0], a[1], a[2], a[3]); }

void raiseTo2(DeviceRecord& r) {
  // A record that is already kScanNodeFound keeps that state. Otherwise the whole state is
  // replaced, not combined, so a kScanNodeLost mark set earlier does not survive on its own.
  if (r.state != kScanNodeFound) r.state = kScanNodeAnswered;
}

bool isEthernetKind(std::uint8_t kind) { return kind == kLinkEthernet || kind == kLinkSimulated; }

// Links port `pa` of `a` with port `pb` of `b`, both ways. Port 255 has no entry: no link is made.
void linkBoth(DeviceRecord& a, std::uint8_t pa, DeviceRecord& b, std::uint8_t pb) {
  if (pa >= common::devrec::kPortSlots || pb >= common::devrec::kPortSlots) return;
  // The two ends are written together because each side is later read by itself: a peer_node of 0
  // means a free port to the node scan.
  a.peer_node[pa] = b.node_id;
  a.peer_port[pa] = pb;
  b.peer_node[pb] = a.node_id;
  b.peer_port[pb] = pa;
}

}  // namespace

// The outcome of one request. The payload points into the packet's data, so it may be read only
// while this object still holds the packet; moving the object is fine, since the packet itself
// stays where it is.
struct NetworkScanner::Opened {
  enum Kind { Cancelled, NoReply, Reply } kind = NoReply;
  std::uint8_t code = 0;
  bool decoded = false;           // an open reply whose identity was taken
  std::uint16_t requestedId = 0;  // the id an open asked for
  RxPacketPtr packet;
  std::span<const std::uint8_t> payload;  // after the reply's route
  // The code alone is not enough for an open: a reply with code 17 whose identity could not be
  // decoded is still refused.
  bool ok(std::uint8_t want) const { return kind == Reply && code == want && (want != kOpenReply || decoded); }
};

// ---------------------------------------------------------------------------------------------------------
// Requests

NetworkScanner::Opened NetworkScanner::ask(DeviceRecord& rec, std::uint8_t command,
                                           std::span<const std::uint8_t> payload) {
  Opened o;
  o.packet = m_proto.NodeRequestWithRetries(rec, rec.node_id, command, payload.empty() ? nullptr : payload.data(),
                                            std::uint16_t(payload.size()));
  // Cancelling wins over an answer that came in the meantime: the packet is dropped, so no caller
  // acts on a reply after the user has stopped the scan.
  if (IsScanCancelled()) {
    o.packet.reset();
    o.kind = Opened::Cancelled;
    return o;
  }
  if (!o.packet) return o;
  o.kind = Opened::Reply;
  // The reply code is byte 12 of the datagram, so at least 13 bytes are needed; a shorter one
  // gives code 0. The payload is taken separately and stays empty when the reply cannot be parsed,
  // so a code may come without a payload.
  o.code = o.packet->data.size() > 12 ? o.packet->data[12] : 0;
  if (auto v = ParseNodeReply(o.packet->data)) o.payload = v->payload;
  return o;
}

// Opens the device under a fresh id, but then takes the id the reply carries. Callers compare that
// with requestedId: when they differ, the device may already be in the results and is looked up
// there by id.
NetworkScanner::Opened NetworkScanner::openRecord(DeviceRecord& rec) {
  const std::uint16_t id = NextNodeId();
  rec.node_id = id;
  Opened o = ask(rec, kCmdOpen, {});
  o.requestedId = id;
  if (o.kind != Opened::Reply || o.code != kOpenReply) return o;
  auto view = ParseNodeReply(o.packet->data);
  if (!view) return o;
  // Decoding works on a copy, so a reply that fails to decode leaves the record as it was apart
  // from its new id. The ports are cleared first so that no pair from before can remain among the
  // decoded ones.
  DeviceRecord taken = rec;
  taken.ports = {};
  // Returns with kind Reply but decoded false, which openOrLog then logs as an unexpected code,
  // 0x11 in this case.
  if (DecodeOpenReply(view->payload, taken) != OpenReplyFault::None) return o;
  taken.node_id = view->header.nodeId;
  taken.address = taken.reported_address;
  taken.next = rec.next;
  rec = taken;
  o.decoded = true;
  return o;
}

DeviceRecord* NetworkScanner::newRecordOrLog() {
  DeviceRecord* d = newRecord();
  if (!d) logLine(kScanLogError, "\nошибка: недостаточно оперативной памяти");
  return d;
}

void NetworkScanner::logUnexpectedCode(const Ip4& ip, std::uint8_t code) {
  logLine(kScanLogError, fmt("    ошибка: не ожидаемый код ответа устройства с IP %s, код ответа 0x%02X",
                             ipText(ip).c_str(), code));
}

std::optional<std::uint16_t> NetworkScanner::openOrLog(DeviceRecord* d, const OpenWording& how,
                                                       const DeviceRecord* owner, std::uint16_t onRefusal, Opened& o) {
  // No value means the device was opened and the record is still the caller's. Any value means the
  // record has been freed and must not be touched: kNodeOk skips this device, other codes are for
  // the caller to pass on. Silence gives kNodeOk, and a refusal gives onRefusal, except
  // kErrPreviousSession, which is turned into its own stop code.
  o = openRecord(*d);
  if (o.kind == Opened::Cancelled) {
    logLine(kScanLogPlain, how.cancelText);
    freeRecord(d);
    return kNodeCancelled;
  }
  if (o.kind == Opened::NoReply) {
    if (how.ip)
      logLine(kScanLogError, fmt("    ошибка: устройство с IP %s не отвечает", ipText(*how.ip).c_str()));
    else if (how.silenceIsWarning)
      logLine(kScanLogWarning, "    предупреждение: устройство не отвечает");
    else
      logLine(kScanLogError, "    ошибка: устройство не отвечает");
    freeRecord(d);
    return kNodeOk;
  }
  if (!o.ok(kOpenReply)) {
    if (how.ip)
      logUnexpectedCode(*how.ip, o.code);
    else
      logLine(kScanLogError, fmt("    ошибка: не ожидаемый код ответа устройства, код ответа 0x%02X", o.code));
    freeRecord(d);
    if (o.code == kErrPreviousSession) {
      if (owner) m_failedNode = owner->node_id;
      return NodeErrorToCode(o.code);
    }
    return onRefusal;
  }
  return std::nullopt;
}

std::optional<std::uint16_t> NetworkScanner::readListedHostEthernet(DeviceRecord* d, const Ip4& h,
                                                                    const DeviceRecord& owner) {
  // Same contract as openOrLog: a returned value means the record is gone. Silence skips the host
  // but still notes the owner in m_failedNode, since the host was reached through the owner's
  // list.
  Opened he = ask(*d, kCmdReadEthernet, {});
  if (he.kind == Opened::Cancelled) {
    freeRecord(d);
    return kNodeCancelled;
  }
  if (he.kind == Opened::NoReply) {
    logLine(kScanLogError, fmt("    ошибка: устройство с IP %s не отвечает", ipText(h).c_str()));
    freeRecord(d);
    m_failedNode = owner.node_id;
    return kNodeOk;
  }
  const auto hc = he.code == kEthernetReply ? DecodeEthernetReply(he.payload) : std::nullopt;
  if (!hc) {
    logUnexpectedCode(h, he.code);
    freeRecord(d);
    if (he.code == kErrPreviousSession) {
      m_failedNode = owner.node_id;
      return NodeErrorToCode(he.code);
    }
    return kNodeOk;
  }
  // The address from the reply replaces whatever the record held. keepListedHost searches the
  // results by this field, so it has to run after this step.
  d->ip = hc->ip;
  d->address = hc->netAddress;
  d->gateway = hc->gateway;
  d->netmask = hc->mask;
  return std::nullopt;
}

void NetworkScanner::keepAliveBitsFor(const DeviceRecord& rec) {
  // Bits are only added here; rootScan is where the mask goes back to 0. A LAN device outside the
  // local subnets counts as a remote host, one inside them as Ethernet.
  if (rec.via_lan) m_proto.orKeepAliveMask(m_env.isOutsideLocalSubnets(rec.ip) ? kKeepAliveHosts : kKeepAliveEthernet);
  if (rec.via_ppp) m_proto.orKeepAliveMask(kKeepAliveDialup);
}

// ---------------------------------------------------------------------------------------------------------
// ScanNode

std::uint16_t NetworkScanner::ScanNodeHere(DeviceRecord& n) {
  // Asks with the id the record already has, unlike openRecord, which proposes a new one. The
  // record is updated in place, so pointers to it and its place in the list stay valid.
  Opened o = ask(n, kCmdOpen, {});
  if (o.kind == Opened::Cancelled) return kNodeCancelled;
  if (o.kind == Opened::NoReply) {
    // Combined with the old state, so what was known about the node before it fell silent is kept
    // beside the lost mark.
    n.state |= kScanNodeLost;
    m_failedNode = n.node_id;
    return kNodeNoAnswer;
  }
  if (o.code != kOpenReply) return NodeErrorToCode(o.code);
  keepAliveBitsFor(n);
  // The length is checked before the type code is read from bytes 4 and 5, low byte first: 0x34
  // 0x12 reads as 0x1234.
  if (o.payload.size() < 18) return kNodeUnexpectedReply;
  // Compared before anything is decoded, so when a different type of device answers, the record
  // still describes the old one.
  if (common::loadU16Le(o.payload.data() + 4) != n.type_code) return kNodeDeviceReplaced;
  // As in openRecord, the reply is decoded into a copy with empty ports, and the listed record
  // changes only after the whole reply was accepted.
  DeviceRecord taken = n;
  taken.ports = {};
  if (DecodeOpenReply(o.payload, taken) != OpenReplyFault::None) return kNodeUnexpectedReply;
  n = taken;
  n.state = kScanNodeAnswered;
  m_failedNode = 0;
  return kNodeOk;
}

// ---------------------------------------------------------------------------------------------------------
// Segments

std::uint16_t NetworkScanner::NextFreeEthSegment() const {
  // With n records at most n numbers are in use, and 1 to n+1 offers one more than that, so the
  // search below always finds a free one. Three records with segments 1, 2 and 4 give a table of
  // five and the answer 3. Numbers beyond the table are ignored, as they cannot affect the lowest
  // free one. Nothing is reserved: the number counts as taken only once a record in the results
  // carries it.
  std::vector<bool> used(common::NodeListCount(&m_results) + 2, false);
  for (const DeviceRecord* r = m_results.first; r; r = r->next)
    if (r->eth_segment < used.size()) used[r->eth_segment] = true;
  for (std::uint16_t s = 1; s < used.size(); ++s)
    if (!used[s]) return s;
  return std::uint16_t(used.size());
}

std::uint16_t NetworkScanner::NextFreeBusSegment() const {
  // Same search over bus_segment. The two numberings are independent, so a node may be in Ethernet
  // segment 1 and bus segment 1 at once.
  std::vector<bool> used(common::NodeListCount(&m_results) + 2, false);
  for (const DeviceRecord* r = m_results.first; r; r = r->next)
    if (r->bus_segment < used.size()) used[r->bus_segment] = true;
  for (std::uint16_t s = 1; s < used.size(); ++s)
    if (!used[s]) return s;
  return std::uint16_t(used.size());
}

// ---------------------------------------------------------------------------------------------------------
// Root scan

void NetworkScanner::keepFound(DeviceRecord* rec) {
  // From here on the results list owns the record, so the caller must not free it, though it may
  // go on reading it.
  rec->state = kScanNodeFound;
  appendResult(rec);
  countDone(*rec);
}

void NetworkScanner::keepListedHost(DeviceRecord* d, const std::function<void(DeviceRecord& known)>& merge) {
  // The address decides whether the host is new. For a known one the merge runs first, the listed
  // record gets the state, and the new record is dropped with its data.
  if (DeviceRecord* known = common::NodeListFindByIp(&m_results, d->ip)) {
    if (merge) merge(*known);
    raiseTo2(*known);
    freeRecord(d);
  } else {
    keepFound(d);
  }
}

void NetworkScanner::addOrMergeRoot(DeviceRecord* rec) {
  // A device that answers with an id already listed, for instance one reached over both Ethernet
  // and a dial-up link, stays a single entry. The record passed in may be freed here, so callers
  // do not use it afterwards.
  if (DeviceRecord* known = common::NodeListFindById(&m_results, rec->node_id, 0)) {
    raiseTo2(*known);
    freeRecord(rec);
    return;
  }
  keepFound(rec);
}

void NetworkScanner::RunRootScan() { m_lastResult = rootScan(); }

std::uint16_t NetworkScanner::rootScan() {
  m_failedNode = 0;
  logLine(kScanLogPlain, "\n=============== Сканирование корневых узлов =================");
  m_proto.NextSessionCounter();
  progressZero();
  // All new roots found on one link share this number. It is looked up again after each link, so a
  // link where nothing was found leaves its number to the next one.
  std::uint16_t s = NextFreeEthSegment();
  m_proto.setKeepAliveMask(0);
  m_proto.ClearDiscoveredHosts();
  // A copy taken once: the open test below judges each link by its state at this moment, for the
  // whole root scan.
  const std::vector<NodeLinkInfo> links = m_proto.transport().links();
  auto open = [](const NodeLinkInfo& l) { return l.state == kStateOpen; };

  logLine(kScanLogPlain, "\nПоиск узлов локальной сети...");
  for (const NodeLinkInfo& l : links) {
    if (!open(l) || !isEthernetKind(l.kind)) continue;
    // Fifteen hellos 100 ms apart take about 1.5 s for each link. The cancel check inside the loop
    // lets a stop take effect within about one pause.
    for (int k = 0; k < 15; ++k) {
      m_env.sendHelloOpen(l.linkName);
      if (IsScanCancelled()) {
        logLine(kScanLogPlain, kRootCancelled);
        return kNodeCancelled;
      }
      m_proto.clock().sleepMs(100);
    }
  }
  // Copied only after the hellos on all links have gone out. Working on a copy also means the host
  // table is not kept locked during the slow requests that follow.
  const auto hosts = m_env.copyLocalHosts();
  if (!hosts) {
    logLine(kScanLogError, "\nошибка: недостаточно оперативной памяти");
    return kNodeNoMemory;
  }

  // Local networks.
  for (const NodeLinkInfo& l : links) {
    if (!open(l) || !isEthernetKind(l.kind)) continue;
    for (const ScanHostEntry& h : *hosts) {
      if (!h.used || h.linkName != l.linkName) continue;
      // A known host that passes the re-check needs no new record. If it fails, the address is
      // opened again as if new, and addOrMergeRoot joins the two should the device answer with the
      // listed id.
      if (DeviceRecord* known = common::NodeListFindByIp(&m_results, h.ip); known && ScanNodeHere(*known) == kNodeOk)
        continue;
      DeviceRecord* rec = newRecordOrLog();
      if (!rec) return kNodeNoMemory;
      // The request gets its target from the record alone, so address, timeout and link have to be
      // filled in before it is opened.
      rec->ip = h.ip;
      rec->root_ip = h.ip;
      rec->timeout_ms = 1000;
      setRootLink(rec, l.linkName);
      logLine(kScanLogPlain, fmt("\n  опрос устройства с IP %s", ipText(h.ip).c_str()));
      Opened o;
      if (const auto stop = openOrLog(rec, {kRootCancelled, &h.ip}, nullptr, kNodeOk, o)) {
        // The record is already freed in both cases: kNodeOk moves on to the next host, any other
        // code ends the root scan.
        if (*stop != kNodeOk) return *stop;
        continue;
      }
      // The port comes from the open reply, so this can be set only after a successful open. A
      // root has an empty route, to which the routes of the devices behind it are added.
      rec->link_index = rec->host_port;
      rec->route_len = 0;
      rec->gateway = h.gateway;
      rec->netmask = h.mask;
      rec->via_lan = 1;
      rec->eth_known = 1;
      rec->eth_segment = s;
      logLine(kScanLogPlain, fmt("    устройство с IP %s (%s %s) успешно опрошено", ipText(h.ip).c_str(),
                                 model(*rec).c_str(), ipText(rec->address).c_str()));
      m_proto.orKeepAliveMask(kKeepAliveEthernet);
      addOrMergeRoot(rec);
    }
    s = NextFreeEthSegment();
  }

  // Dial-up links.
  logLine(kScanLogPlain, "\nОпрос узлов на подключениях типа PPP...");
  for (const NodeLinkInfo& l : links) {
    if (!open(l) || l.kind != kLinkDialup) continue;
    DeviceRecord* rec = newRecordOrLog();
    if (!rec) return kNodeNoMemory;
    rec->timeout_ms = 1000;
    // A dial-up device is addressed by its link alone: no IP is set, and so the messages of
    // openOrLog are asked for without one.
    setRootLink(rec, l.linkName);
    logLine(kScanLogPlain, fmt("\n  опрос устройства, подключение PPP [%s]", l.linkName.c_str()));
    Opened o;
    if (const auto stop = openOrLog(rec, {kRootCancelled}, nullptr, kNodeOk, o)) {
      if (*stop != kNodeOk) return *stop;
      continue;
    }
    rec->link_index = rec->host_port;
    rec->route_len = 0;
    rec->via_ppp = 1;
    logLine(kScanLogPlain, fmt("    устройство (%s %s) успешно опрошено", model(*rec).c_str(),
                               ipText(rec->address).c_str()));
    m_proto.orKeepAliveMask(kKeepAliveDialup);
    addOrMergeRoot(rec);
  }

  // Routers (the simulated Ethernet link stands for an Ethernet link here as everywhere).
  logLine(kScanLogPlain, "\nОпрос узлов, подключенных через маршрутизаторы...");
  const bool nat = m_env.useNat();
  for (const RhostRecord& router : m_routers) {
    // Addresses inside a local subnet are left to the local search above. The others are tried
    // over each open Ethernet link.
    if (!m_env.isOutsideLocalSubnets(router.externalIp)) continue;
    for (const NodeLinkInfo& l : links) {
      if (!open(l) || !isEthernetKind(l.kind)) continue;
      // The host list behind a router is read only without NAT, while SOCKS5 hosts below have
      // theirs read in either case.
      if (const std::uint16_t r = askRemoteRoot(router.externalIp, l, !nat, true); r != kNodeOk) return r;
    }
  }

  // SOCKS5 hosts.
  for (const NodeLinkInfo& l : links) {
    if (!open(l) || l.kind != kLinkSocks5) continue;
    for (const ScanSocksHost& h : m_env.socksHosts(l.linkName)) {
      if (!m_env.isOutsideLocalSubnets(h.deviceIp)) continue;
      if (const std::uint16_t r = askRemoteRoot(h.deviceIp, l, true, false); r != kNodeOk) return r;
    }
  }

  // Subnets: remote roots sharing mask and masked address share a segment.
  std::vector<std::pair<DeviceRecord*, bool>> outside;
  // The subnet test is done once per record and kept beside it, because the loops below compare
  // the records pair by pair.
  for (DeviceRecord* r = m_results.first; r; r = r->next)
    if (r->via_lan) outside.emplace_back(r, m_env.isOutsideLocalSubnets(r->ip));
  for (auto& [a, aOut] : outside) {
    if (!aOut) continue;
    // askRemoteRoot leaves the segment at 0, and the number chosen here is visible to the next
    // search, since the record is already in the results.
    if (a->eth_segment == 0) a->eth_segment = NextFreeEthSegment();
    for (auto& [b, bOut] : outside) {
      if (b == a || !bOut || b->netmask != a->netmask) continue;
      bool same = true;
      // Both addresses are masked byte by byte. With a mask byte of 240, host bytes 18 and 29 both
      // give 16 and match, while 35 gives 32 and does not.
      for (std::size_t i = 0; i < 4; ++i) same = same && (b->ip[i] & a->netmask[i]) == (a->ip[i] & a->netmask[i]);
      if (same) b->eth_segment = a->eth_segment;
    }
  }
  return kNodeOk;
}

std::uint16_t NetworkScanner::askRemoteRoot(const Ip4& x, const NodeLinkInfo& link, bool readList, bool router) {
  DeviceRecord* rec = newRecordOrLog();
  if (!rec) return kNodeNoMemory;
  rec->ip = x;
  rec->root_ip = x;
  rec->timeout_ms = 1000;
  setRootLink(rec, link.linkName);
  logLine(kScanLogPlain, fmt("\n  опрос устройства с IP %s", ipText(x).c_str()));
  Opened o;
  // A silent or refusing host returns kNodeOk, so the root scan simply goes on with the next one.
  if (const auto stop = openOrLog(rec, {kRootCancelled, &x}, nullptr, kNodeOk, o)) return *stop;
  rec->link_index = rec->host_port;
  rec->route_len = 0;
  rec->via_lan = 1;
  rec->eth_known = 1;
  // 0 means not yet assigned; the subnet pass at the end of rootScan gives the number once all
  // remote roots are known.
  rec->eth_segment = 0;
  Opened e = ask(*rec, kCmdReadEthernet, {});
  if (e.kind == Opened::Cancelled) {
    logLine(kScanLogPlain, kRootCancelled);
    m_failedNode = 0;
    freeRecord(rec);
    return kNodeCancelled;
  }
  if (e.kind == Opened::NoReply) {
    logLine(kScanLogError, fmt("    истек таймаут получения конфигурации Ethernet узла %s (%s)", display(*rec).c_str(),
                               ipText(rec->ip).c_str()));
    freeRecord(rec);
    return kNodeOk;
  }
  const auto cfg = e.code == kEthernetReply ? DecodeEthernetReply(e.payload) : std::nullopt;
  if (!cfg) {
    logUnexpectedCode(x, e.code);
    // Saved because the record is freed before the id is needed.
    const std::uint16_t id = rec->node_id;
    freeRecord(rec);
    if (e.code == kErrPreviousSession) {
      m_failedNode = id;
      return NodeErrorToCode(e.code);
    }
    return kNodeOk;
  }
  // A device asked through a router with NAT on keeps the address it was asked at; otherwise it
  // takes the one it reports. The searches by address and the subnet pass both work with the
  // result.
  if (!router || !m_env.useNat()) rec->ip = cfg->ip;
  rec->address = cfg->netAddress;
  rec->gateway = cfg->gateway;
  rec->netmask = cfg->mask;
  logLine(kScanLogPlain, fmt("    устройство с IP %s (%s %s) успешно опрошено", ipText(rec->ip).c_str(),
                             model(*rec).c_str(), ipText(rec->address).c_str()));
  m_proto.AddDiscoveredHost(link.linkName, rec->ip, rec->gateway, rec->netmask);
  m_proto.orKeepAliveMask(kKeepAliveHosts);

  // A match by id is the same device, so its list is not read again. A match by address alone is
  // kept out of the results, but its record is still needed to ask for the host list, so it is set
  // aside and freed at the end.
  DeviceRecord* setAside = nullptr;
  if (DeviceRecord* known = common::NodeListFindById(&m_results, rec->node_id, 0)) {
    raiseTo2(*known);
    freeRecord(rec);
    return kNodeOk;
  }
  if (DeviceRecord* known = common::NodeListFindByIp(&m_results, rec->ip)) {
    raiseTo2(*known);
    setAside = rec;
  } else {
    keepFound(rec);
  }
  std::uint16_t result = kNodeOk;
  if (readList) {
    DeviceRecord& root = *rec;
    result = readHostList(root, kRootListCancelled, root.node_id, [&](const Ip4& h) -> std::uint16_t {
      DeviceRecord* d = newRecordOrLog();
      if (!d) return kNodeNoMemory;
      // The root's own route is empty, so this is the complete route: one leading byte, where
      // ethernetStep puts the port number, and the four address bytes.
      d->route_len = 5;
      d->route[0] = 1;
      std::copy(h.begin(), h.end(), d->route.begin() + 1);
      d->root_ip = root.root_ip;
      // Each further hop gets 500 ms more: 1000 for the root, 1500 for a host behind it.
      d->timeout_ms = root.timeout_ms + 500;
      setRootLink(d, rootLinkOf(&root));
      logLine(kScanLogPlain, fmt("\n  опрос устройства с IP %s", ipText(h).c_str()));
      Opened ho;
      if (const auto stop = openOrLog(d, {kRootListCancelled, &h}, &root, kNodeOk, ho)) return *stop;
      d->link_index = d->host_port;
      logLine(kScanLogPlain, fmt("    устройство с IP %s (%s %s) успешно опрошено", ipText(h).c_str(),
                                 model(*d).c_str(), ipText(d->address).c_str()));
      // A device that kept an id of its own may be listed already. In that case the Ethernet
      // request is saved, and only the state of the known record is raised.
      if (d->node_id != ho.requestedId)
        if (DeviceRecord* known = common::NodeListFindById(&m_results, d->node_id, 0)) {
          raiseTo2(*known);
          freeRecord(d);
          return kNodeOk;
        }
      d->via_lan = 1;
      d->eth_known = 1;
      d->eth_segment = 0;
      // Must come before the next two calls, which use the address, gateway and mask it fills in.
      if (const auto stop = readListedHostEthernet(d, h, root)) return *stop;
      m_proto.AddDiscoveredHost(link.linkName, d->ip, d->gateway, d->netmask);
      keepListedHost(d);
      return kNodeOk;
    });
  }
  freeRecord(setAside);
  return result;
}

// The host list of `owner` (command 33), entry by entry. `onHost` answers 0 (next entry), kStopList, or a code
// that ends the scan. The list ends at its end mark, after 1000 entries, or when the next index does not go
// beyond the one asked (a device that repeats itself would keep the scan forever).
template <class OnHost>
std::uint16_t NetworkScanner::readHostList(DeviceRecord& owner, const char* cancelText, std::uint16_t failedOn241,
                                           OnHost&& onHost) {
  std::uint16_t index = 0;
  for (std::size_t entries = 0;; ++entries) {
    // Tested before the request, so entries 0 to 999 are handled and no further one is asked for.
    if (entries >= kHostListMax) {
      logLine(kScanLogWarning, fmt("    предупреждение: список узлов устройства с IP %s прочитан не полностью: "
                                   "больше %zu записей",
                                   ipText(owner.ip).c_str(), kHostListMax));
      return kNodeOk;
    }
    const auto payload = EncodeReadHostEntry(index);
    Opened o = ask(owner, kCmdReadHostEntry, payload);
    if (o.kind == Opened::Cancelled) {
      logLine(kScanLogPlain, cancelText);
      return kNodeCancelled;
    }
    if (o.kind == Opened::NoReply) {
      logLine(kScanLogError, fmt("    ошибка получения списка узлов: устройство с IP %s не отвечает",
                                 ipText(owner.ip).c_str()));
      return kNodeOk;
    }
    const auto entry = o.code == kHostEntryReply ? DecodeHostEntryReply(o.payload) : std::nullopt;
    if (!entry) {
      logLine(kScanLogError, fmt("    ошибка получения списка узлов: не ожидаемый код ответа устройства с IP %s, "
                                 "код ответа 0x%02X",
                                 ipText(owner.ip).c_str(), o.code));
      if (o.code == kErrPreviousSession) {
        m_failedNode = failedOn241;
        return NodeErrorToCode(o.code);
      }
      return kNodeOk;
    }
    // The end mark is tested before the address is used, so the closing entry is never passed on
    // as a host.
    if (entry->last()) return kNodeOk;
    const std::uint16_t r = onHost(entry->ip);
    // kStopList ends here and becomes kNodeOk, so the caller sees an ordinary end of the list.
    if (r == kStopList) return kNodeOk;
    if (r != kNodeOk) return r;
    // Tested after the host was handled. If index 0 leads to 3 and 3 leads to 3 again, the entry
    // at 3 is still scanned and then the list is left.
    if (entry->nextIndex <= index) {
      logLine(kScanLogWarning, fmt("    предупреждение: список узлов устройства с IP %s прерван: следующий индекс %u "
                                   "не больше запрошенного %u",
                                   ipText(owner.ip).c_str(), unsigned(entry->nextIndex), unsigned(index)));
      return kNodeOk;
    }
    index = entry->nextIndex;
  }
}

// ---------------------------------------------------------------------------------------------------------
// Node scan

std::uint16_t NetworkScanner::AddChildCandidate(common::NodeList* candidates, const DeviceRecord& parent,
                                                std::uint8_t pair) {
  // The pair is an index into the port list, not a port number. kNodeOk is also the answer when
  // the port gives no candidate; only a lack of memory is an error.
  if (pair >= parent.port_count) return kNodeOk;
  const common::PortPair pp = parent.ports[pair];
  const auto type = common::PortType(pp.type);
  if (pp.port == 0 || pp.type == 0 || type == common::PortType::Rs232Ppp) return kNodeOk;
  if (type == common::PortType::Rs485Multi && parent.bus_known) return kNodeOk;
  if (type == common::PortType::Ethernet && parent.eth_known) return kNodeOk;
  // This is the port the parent itself is reached through, so asking behind it would lead back the
  // way the scan came.
  if (pp.port == parent.host_port) return kNodeOk;
  if (parent.route_len + 1u > common::devrec::kRouteMax) return kNodeOk;  // a route never outgrows 64 bytes
  DeviceRecord* k = newRecord();
  if (!k) return kNodeNoMemory;
  // Until it is opened, a candidate carries its parent's id and the index of the port pair in
  // these two fields. nodeScan and candidateStep find the parent and the port through them, so
  // they must be read before openRecord puts in a new id.
  k->node_id = parent.node_id;
  k->link_index = pair;
  std::copy_n(parent.route.begin(), parent.route_len, k->route.begin());
  // The route is the parent's with the port added: two bytes become three, with the port at index
  // 2.
  k->route[parent.route_len] = pp.port;
  k->route_len = std::uint16_t(parent.route_len + 1);
  k->root_ip = parent.root_ip;
  k->timeout_ms = parent.timeout_ms + 500;
  setRootLink(k, rootLinkOf(&parent));
  common::NodeListAppend(candidates, k);
  return kNodeOk;
}

void NetworkScanner::RunNodeScan(std::uint16_t nodeId) {
  const std::uint16_t r = nodeScan(nodeId);
  // kStopList from nodeScan means there was nothing to scan, so the result of the previous run
  // stays.
  if (r != kStopList) m_lastResult = r;
}

std::uint16_t NetworkScanner::nodeScan(std::uint16_t nodeId) {
  std::uint16_t e = NextFreeEthSegment();
  std::uint16_t b = NextFreeBusSegment();
  if (!m_results.first) return kStopList;  // nothing to scan: no result
  m_failedNode = 0;
  // The candidates are freed on every way out.
  common::NodeList candidates;
  common::NodeListInit(&candidates);
  struct Release {
    NetworkScanner* s;
    common::NodeList* l;
    ~Release() {
      while (DeviceRecord* k = common::NodeListPopFront(l)) s->freeRecord(k);
    }
  } release{this, &candidates};

  DeviceRecord* node = common::NodeListFindById(&m_results, nodeId, 0);
  if (!node) {
    logLine(kScanLogError, fmt("\nошибка: устройство с номером %u отсутствует в списке узлов", unsigned(nodeId)));
    return kNodeInconsistent;
  }
  logLine(kScanLogPlain, fmt("\n========= Сканирование узла N%u, %s (%s) ==========\n", unsigned(nodeId),
                             display(*node).c_str(), ipText(node->address).c_str()));
  // The node is asked first because its port list is refreshed by this, and all the steps below
  // work from that list.
  if (const std::uint16_t r = ScanNodeHere(*node); r != kNodeOk) {
    logLine(kScanLogError, fmt("\nошибка при открытии узла %s (%s), код ошибки 0x%02X", display(*node).c_str(),
                               ipText(node->address).c_str(), unsigned(r)));
    m_failedNode = node->node_id;
    return r;
  }
  // A first total from the number of ports; it is replaced once the candidates have been counted.
  progressSet(kProgressTotal, node->port_count);

  // Known links.
  for (std::size_t p = 0; p < common::devrec::kPortSlots; ++p) {
    if (node->peer_node[p] == 0) continue;
    // Counts how many pairs of the fresh port list still name port p. None means the port has
    // gone: the peer is marked lost and the link is cleared here. Otherwise the peer is
    // re-checked, and a failure ends the node scan.
    std::size_t pairs = 0;
    for (std::size_t i = 0; i < node->port_count; ++i) pairs += node->ports[i].port == p ? 1 : 0;
    DeviceRecord* peer = common::NodeListFindById(&m_results, node->peer_node[p], 0);
    if (!peer) {
      logLine(kScanLogError, "\nошибка: ссылка в списке портов на несуществующее устройство");
      m_failedNode = node->node_id;
      return kNodeInconsistent;
    }
    if (pairs == 0) {
      peer->state |= kScanNodeLost;
      node->peer_node[p] = 0;
      node->peer_port[p] = 0;
      continue;
    }
    if (const std::uint16_t r = ScanNodeHere(*peer); r != kNodeOk) {
      logLine(kScanLogError, fmt("\nошибка при открытии узла %s (%s), код ошибки 0x%02X", display(*node).c_str(),
                                 ipText(node->address).c_str(), unsigned(r)));
      m_failedNode = peer->node_id;
      return r;
    }
  }

  // Candidates behind the free ports.
  for (std::size_t i = 0; i < node->port_count; ++i) {
    const common::PortPair pp = node->ports[i];
    // A linked port needs no candidate. Ports beyond the table cannot hold a link, so the bound
    // comes first and such a port is treated as free.
    if (pp.port < common::devrec::kPortSlots && node->peer_node[pp.port] != 0) continue;
    // AddChildCandidate turns down such a port while its flag is set. Clearing both flags first
    // makes a repeated scan ask again; the steps below set them once a device has answered.
    if (pp.type == std::uint8_t(common::PortType::Rs485Multi)) node->bus_known = 0;
    if (pp.type == std::uint8_t(common::PortType::Ethernet)) node->eth_known = 0;
    if (const std::uint16_t r = AddChildCandidate(&candidates, *node, std::uint8_t(i)); r != kNodeOk) {
      logLine(kScanLogError, fmt("\nошибка при проверке списка портов узла %s (%s), индекс %d, код ошибки 0x%02X",
                                 display(*node).c_str(), ipText(node->address).c_str(), int(i), unsigned(r)));
      m_failedNode = node->node_id;
      return kNodeNoMemory;
    }
  }
  const std::uint16_t count = std::uint16_t(common::NodeListCount(&candidates));
  progressSet(kProgressTotal, count);
  progressSet(kProgressRemaining, count);

  while (candidates.first) {
    if (IsScanCancelled()) {
      logLine(kScanLogPlain, kNodeScanCancelled);
      m_failedNode = 0;
      return kNodeCancelled;
    }
    // Once popped, the candidate is no longer covered by the release above, so each way on has to
    // free it or hand it over; candidateStep takes it over.
    DeviceRecord* k = common::NodeListPopFront(&candidates);
    k->next = nullptr;
    progressSet(kProgressRemaining, std::uint16_t(common::NodeListCount(&candidates)));
    DeviceRecord* p = common::NodeListFindById(&m_results, k->node_id, 0);
    if (!p) {
      logLine(kScanLogError, fmt("\nошибка: устройство с номером %d отсутствует в списке узлов", int(k->node_id)));
      freeRecord(k);
      return kNodeInconsistent;
    }
    const common::PortPair pp = p->ports[std::min<std::size_t>(k->link_index, common::devrec::kPortSlots - 1)];
    logLine(kScanLogPlain, fmt("  опрашиваем узел %s (%s) порт N%d, тип порта %s", display(*p).c_str(),
                               ipText(p->address).c_str(), int(pp.port), common::portTypeName(pp.type)));
    std::uint16_t r;
    // For an Ethernet port the candidate only names the parent and the port. The devices found
    // behind it get records of their own, so this one is freed after the step.
    if (pp.type == std::uint8_t(common::PortType::Ethernet)) {
      r = ethernetStep(*p, pp.port, e);
      freeRecord(k);
    } else {
      r = candidateStep(k, b, e);
    }
    if (r != kNodeOk) return r;
  }
  // Done last, when the links and bus segments of all candidates are settled. A scan that stops
  // early does not reach it.
  BuildBusMesh();
  progressSet(kProgressTotal, 0);
  progressSet(kProgressRemaining, 0);
  m_failedNode = 0;
  return kNodeOk;
}

// A candidate behind any port but an Ethernet one: opened, then linked with its parent.
std::uint16_t NetworkScanner::candidateStep(DeviceRecord* k, std::uint16_t& b, std::uint16_t&) {
  // nodeScan has just found this id, so the lookup is not tested again. Parent and port are read
  // before the open, which replaces the id in the candidate.
  DeviceRecord* p = common::NodeListFindById(&m_results, k->node_id, 0);
  const common::PortPair pp = p->ports[std::min<std::size_t>(k->link_index, common::devrec::kPortSlots - 1)];
  const bool bus = pp.type == std::uint8_t(common::PortType::Rs485Multi);
  Opened o;
  // Silence behind a free port is logged as a warning, not an error, and the scan goes on with the
  // next candidate.
  if (const auto stop = openOrLog(k, {kNodeScanCancelled, nullptr, true}, p, kNodeOk, o)) return *stop;
  if (bus) {
    // Set only after a device has answered on the bus; BuildBusMesh passes over nodes without
    // has_bus.
    p->has_bus = 1;
    p->bus_known = 1;
  }
  logLine(kScanLogPlain,
          fmt("    обнаружено устройство %s (%s)", display(*k).c_str(), ipText(k->address).c_str()));
  const std::uint8_t a = k->arrival_port;
  // When the device took the id just offered, no lookup is made and it is treated as new.
  DeviceRecord* known = k->node_id != o.requestedId ? common::NodeListFindById(&m_results, k->node_id, 0) : nullptr;
  if (!known) {
    linkBoth(*p, pp.port, *k, a);
    if (bus) {
      if (p->bus_segment == 0) {
        // The parent is in the results already, so the search that follows sees b as taken and
        // moves on, even though the new record is appended only later.
        p->bus_segment = k->bus_segment = b;
        b = NextFreeBusSegment();
      } else {
        k->bus_segment = p->bus_segment;
      }
    }
    keepFound(k);
    return kNodeOk;
  }
  linkBoth(*p, pp.port, *known, a);
  raiseTo2(*known);
  if (bus) {
    // Two nodes on one bus must end with the same number. With 0 and 0 both get b, with 0 and 3
    // the parent takes 3, and with 2 and 3 the known device takes the parent's 2.
    if (p->bus_segment == 0 && known->bus_segment == 0) {
      p->bus_segment = known->bus_segment = b;
      b = NextFreeBusSegment();
    } else if (p->bus_segment == 0) {
      p->bus_segment = known->bus_segment;
    } else {
      known->bus_segment = p->bus_segment;
    }
  }
  freeRecord(k);
  return kNodeOk;
}

// The devices behind an Ethernet port of `p`, found through p's own host list.
std::uint16_t NetworkScanner::ethernetStep(DeviceRecord& p, std::uint8_t port, std::uint16_t& e) {
  // The same rule as for bus segments in candidateStep: a new number if neither has one, the
  // other's if the parent has none, else the parent's. The number e is shared with nodeScan and
  // moves on when used.
  auto mergeSegments = [&](DeviceRecord& x) {
    if (p.eth_segment == 0 && x.eth_segment == 0) {
      p.eth_segment = x.eth_segment = e;
      e = NextFreeEthSegment();
    } else if (p.eth_segment == 0) {
      p.eth_segment = x.eth_segment;
    } else {
      x.eth_segment = p.eth_segment;
    }
  };
  Opened c = ask(p, kCmdReadEthernet, {});
  if (c.kind == Opened::Cancelled) {
    logLine(kScanLogPlain, kNodeScanCancelled);
    return kNodeCancelled;
  }
  if (c.kind == Opened::NoReply) {
    logLine(kScanLogError, fmt("    истек таймаут получения конфигурации Ethernet узла %s (%s)", display(p).c_str(),
                               ipText(p.ip).c_str()));
    return kNodeOk;
  }
  const auto cfg = c.code == kEthernetReply ? DecodeEthernetReply(c.payload) : std::nullopt;
  if (!cfg) {
    logUnexpectedCode(p.ip, c.code);
    if (c.code == kErrPreviousSession) {
      m_failedNode = p.node_id;
      return NodeErrorToCode(c.code);
    }
    return kNodeOk;
  }
  // The node's own Ethernet data is refreshed first, since the messages about its host list name
  // it by this address.
  p.ip = cfg->ip;
  p.address = cfg->netAddress;
  p.gateway = cfg->gateway;
  p.netmask = cfg->mask;
  p.eth_known = 1;
  logLine(kScanLogPlain, fmt("    устройство с IP %s (%s %s) успешно опрошено", ipText(p.ip).c_str(),
                             model(p).c_str(), ipText(p.address).c_str()));
  return readHostList(p, kNodeScanCancelled, p.node_id, [&](const Ip4& h) -> std::uint16_t {
    if (p.route_len + 5u > common::devrec::kRouteMax) return kNodeOk;  // too far to be asked
    DeviceRecord* d = newRecordOrLog();
    if (!d) return kNodeNoMemory;
    // The parent's route, then the port, then the four address bytes: a parent route of 2 bytes
    // becomes 7, with the port at index 2 and the address at 3 to 6.
    std::copy_n(p.route.begin(), p.route_len, d->route.begin());
    d->route[p.route_len] = port;
    std::copy(h.begin(), h.end(), d->route.begin() + p.route_len + 1);
    d->route_len = std::uint16_t(p.route_len + 5);
    d->root_ip = p.root_ip;
    d->timeout_ms = p.timeout_ms + 500;
    setRootLink(d, rootLinkOf(&p));
    logLine(kScanLogPlain, fmt("\n  опрос устройства с IP %s", ipText(h).c_str()));
    Opened o;
    // An unexpected reply stops this host list, and the scan goes on with the next candidate; a
    // silent host is only skipped.
    if (const auto stop = openOrLog(d, {kNodeScanCancelled, &h}, &p, kStopList, o)) return *stop;
    d->link_index = d->host_port;
    d->eth_known = 1;
    logLine(kScanLogPlain, fmt("    устройство с IP %s (%s %s) успешно опрошено", ipText(h).c_str(),
                               model(*d).c_str(), ipText(d->address).c_str()));
    // Recognised by id, the device is joined to the parent's segment at once, without asking for
    // its Ethernet data.
    if (d->node_id != o.requestedId)
      if (DeviceRecord* known = common::NodeListFindById(&m_results, d->node_id, 0)) {
        mergeSegments(*known);
        raiseTo2(*known);
        freeRecord(d);
        return kNodeOk;
      }
    // The parent has a number from here on, so if keepListedHost finds the address already listed,
    // the merge gives that record the parent's number.
    if (p.eth_segment == 0) {
      p.eth_segment = d->eth_segment = e;
      e = NextFreeEthSegment();
    } else {
      d->eth_segment = p.eth_segment;
    }
    if (const auto stop = readListedHostEthernet(d, h, p)) return *stop;
    keepListedHost(d, mergeSegments);
    return kNodeOk;
  });
}

// ---------------------------------------------------------------------------------------------------------
// Bus mesh

void NetworkScanner::BuildBusMesh() {
  // Bus positions 1 to 32 stand for ports 128 to 159, so a port is always 127 plus the position.
  auto inRange = [](int pos) { return pos >= 1 && pos <= 32; };
  for (DeviceRecord* n = m_results.first; n; n = n->next) {
    if (!n->has_bus) continue;
    for (std::size_t p = 0; p < common::devrec::kPortSlots; ++p) {
      if (n->peer_node[p] == 0 || n->peer_port[p] < 128 || n->peer_port[p] > 159) continue;
      DeviceRecord* peer = common::NodeListFindById(&m_results, n->peer_node[p], 0);
      // The port number on this node tells where the peer sits: port 130 means position 3. A
      // missing peer or a position out of range ends the whole building, and what was written
      // before stays.
      const int pos = int(p) - 127;
      if (!peer || !inRange(pos)) return;
      peer->bus_position = std::uint16_t(pos);
    }
  }
  // Every ordered pair of nodes in one bus segment is visited, so each link gets both its ends.
  // This needs the positions from the loop above.
  for (DeviceRecord* a = m_results.first; a; a = a->next) {
    if (!a->has_bus || a->bus_segment == 0) continue;
    for (DeviceRecord* b = m_results.first; b; b = b->next) {
      if (b == a || !b->has_bus || b->bus_segment != a->bus_segment) continue;
      if (!inRange(a->bus_position) || !inRange(b->bus_position)) return;
      // With a at position 3 and b at 5, slot 130 of b gets a's id and port 132. When the roles
      // change, slot 132 of a gets b's id and port 130.
      b->peer_node[std::size_t(127 + a->bus_position)] = a->node_id;
      b->peer_port[std::size_t(127 + a->bus_position)] = std::uint16_t(127 + b->bus_position);
    }
  }
}

}  // namespace net
