// Operation 1: the breadth-first scan of the dispatcher network from the gate.
#include <bit>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch::engine {

namespace {

// Compared with the 16-bit word at byte 17 of an identity that is not V1: lower values carry their
// ports inline, this value and higher ones are read by pages.
constexpr std::uint16_t kDsPagedPortsVersion = 0x0314;
constexpr std::size_t kDsIdentitySize = 23, kDsIdentityV1Size = 17;

// A payload too short to hold byte 15 counts as not V1, which then makes the longer minimum size
// apply.
bool identityIsV1(std::span<const std::uint8_t> id) { return id.size() > 15 && id[12] == 1 && id[15] == 1; }

// Where the inline port list starts, or 0 when the ports are read page by page.
std::size_t inlinePortsAt(std::span<const std::uint8_t> id) {
  // The caller must have checked the size first, because an identity that is not V1 is read up to
  // byte 18 here.
  if (identityIsV1(id)) return kDsIdentityV1Size;
  return common::loadU16Le(id.data() + 17) < kDsPagedPortsVersion ? kDsIdentitySize : 0;
}

// An identity answer holds its fixed part and the inline port list its count announces.
bool scanIdentityComplete(const DsFrameView& v) {
  // The order of the checks matters: the fixed part must be there before the version word and the
  // count in byte 16 are read. A V1 answer announcing 3 ports needs 17 bytes plus three port
  // entries. For paged ports the count is not held against the payload size.
  const auto id = v.payload;
  if (id.size() < kDsIdentityV1Size) return false;
  if (!identityIsV1(id) && id.size() < kDsIdentitySize) return false;
  const std::size_t at = inlinePortsAt(id);
  return at == 0 || id.size() >= at + kDsPortEntrySize * id[16];
}

// A port-list page holds the n entries it announces.
bool scanPortPageComplete(const DsFrameView& v) {
  // The first test protects the read of byte 1, the entry count, in the second.
  return v.payload.size() >= 3 && v.payload.size() >= 3 + kDsPortEntrySize * std::size_t(v.payload[1]);
}

// Model and stored name are CP1251 text; both are converted so that the log line is UTF-8
// throughout.
std::string scanDeviceText(const common::DeviceRecord& r) {
  return common::cp1251ToUtf8(common::GetDeviceModelName(r)) + "[" + common::cp1251ToUtf8(r.nameText()) + "]";
}

// Text beyond 511 characters is cut off. The arguments go through C varargs, so callers pass plain
// values and c_str() pointers, never std::string objects.
std::string scanFormat(const char* fmt, auto... args) {
  char buf[512];
  std::snprintf(buf, sizeof buf, fmt, args...);
  return buf;
}

// Links a parent port and a child port in both neighbour tables (ports above 254 have no entry).
void scanLink(DsNode& parent, std::uint8_t parentPort, DsNode& child, std::uint8_t childPort) {
  // Each side is guarded by its own port, so a link may end up recorded at one end only. Both node
  // ids must be final before the call, since they are copied into the neighbour tables.
  if (parentPort < common::devrec::kPortSlots) {
    parent.record.peer_node[parentPort] = child.record.node_id;
    parent.record.peer_port[parentPort] = childPort;
  }
  if (childPort < common::devrec::kPortSlots) {
    child.record.peer_node[childPort] = parent.record.node_id;
    child.record.peer_port[childPort] = parentPort;
  }
}

}  // namespace

// With use_knet_tout set, the wait follows the gate's own timeout, so 1000 ms gives 1150;
// otherwise the scan timeout from the settings applies. Candidates further out add
// scan_tout_inc_ms per hop to this value.
std::uint32_t DsNet::gateTimeout(const common::DeviceRecord& gate) const {
  const DsGlobals& g = dsGlobals();
  return g.use_knet_tout ? gate.timeout_ms + 150 : g.scan_tout_ms.load();
}

// Collects the port list page by page, `p` being the port each page is asked from. After a page
// that ends with port 12 and lacks the last-page bit, the next request asks from 13. The loop ends
// because a page with entries makes `out` grow towards kDsPortsMax, while an empty page moves `p`
// one further towards 254.
std::uint16_t DsNet::readPorts(const common::DeviceRecord& gate, DsNode& node, std::uint16_t target,
                               std::vector<dsnet_port_list_t>& out) {
  out.clear();
  unsigned p = 0;
  for (;;) {
    const std::uint8_t req[3] = {0, 9, std::uint8_t(p)};
    Reply r = dsnet_request(&gate, node, target, kDsCmdReadPorts, req, scanPortPageComplete);
    if (!r) return failedRequestResult();
    if (r.frame.command != dsSuccessStatus(kDsCmdReadPorts)) return dsnet_error_from_reply(r.frame.command);
    const auto pl = r.frame.payload;
    const std::size_t n = pl[1];
    for (std::size_t i = 0; i < n && out.size() < kDsPortsMax; ++i) {
      const std::uint8_t* e = pl.data() + 3 + kDsPortEntrySize * i;
      out.push_back({e[0], common::loadU32Le(e + 1)});
      p = e[0];
    }
    if ((pl[0] & 1) || out.size() >= kDsPortsMax) return kDsOk;
    if (++p > 254) return kDsOk;  // no port beyond 254 to ask for
  }
}

// Both port counters are rebuilt from the entries actually stored, so after a paged read they
// replace the count announced in the identity. makeChildren() relies on record.ports and
// port_count as filled here.
void DsNet::dumpPorts(DsNode& node, const std::vector<dsnet_port_list_t>& entries) {
  const std::size_t c = std::min(entries.size(), kDsPortsMax);
  node.ds_header[16] = 0;
  node.record.port_count = 0;
  log(scanFormat("%s: %d ports", scanDeviceText(node.record).c_str(), int(c)));
  for (std::size_t i = 0; i < c; ++i) {
    // The type is the number of bits set in the mask: 0x05 gives 2, and an empty mask gives 0,
    // which makeChildren() passes over.
    node.record.ports[i] = {entries[i].port, std::uint8_t(std::popcount(entries[i].mask))};
    node.ports[i] = entries[i];
    ++node.ds_header[16];
    ++node.record.port_count;
  }
}

// Queues one candidate for each port that may lead to another device. Port 0, ports of type 0 and
// the node's own host_port are passed over.
void DsNet::makeChildren(DsNodeList& work, const DsNode& node) {
  if (node.record.route_len >= kDsRouteMax) return;  // a route holds 64 hops
  const DsGlobals& g = dsGlobals();
  for (std::size_t k = 0; k < node.record.port_count; ++k) {
    const common::PortPair& pair = node.record.ports[k];
    if (pair.port == 0 || pair.type == 0 || pair.port == node.record.host_port) continue;
    auto c = std::make_unique<DsNode>();
    common::DeviceRecord& r = c->record;
    // Until a candidate answers, node_id holds the parent's id and link_index the position in the
    // parent's port list. dsnet_scan() uses both to find the parent port, and they are replaced
    // once the device proves to be new.
    r.node_id = node.record.node_id;
    r.link_index = std::uint16_t(k);
    r.route_len = std::uint16_t(node.record.route_len + 1);
    r.route = node.record.route;
    // The parent's hops are copied first and this port is added behind them, at index route_len of
    // the parent.
    r.route[node.record.route_len] = pair.port;
    r.root_ip = node.record.root_ip;
    // The wait grows with distance: from 1500 ms at the gate and an increment of 350, the first
    // hop gets 1850 and the second 2200.
    r.timeout_ms = node.record.timeout_ms + g.scan_tout_inc_ms;
    work.push_back(std::move(c));
  }
}

// Fills a node from its identity answer. The answer must have passed scanIdentityComplete(), as
// the fields and inline ports are read without further size checks, and node_id must already be
// set for the log line. It overwrites link_index, so the caller has to resolve the parent port
// beforehand.
std::uint16_t DsNet::takeIdentity(const common::DeviceRecord& gate, DsNode& node, const DsFrameView& reply,
                                  bool isGate, const std::vector<common::DeviceRecord>& table) {
  const auto id = reply.payload;
  common::DeviceRecord& r = node.record;
  const bool v1 = identityIsV1(id);
  node.ds_header.fill(0);
  std::copy_n(id.begin(), std::min(id.size(), kDsHeaderBytes), node.ds_header.begin());
  // In a V1 answer the port entries begin at byte 17, so whatever the copy above put there is not
  // header data and is replaced.
  if (v1) {
    node.ds_header[17] = 1;
    node.ds_header[18] = 0;
    std::fill(node.ds_header.begin() + 19, node.ds_header.end(), 0);
  }
  r.link_index = id[10];
  std::copy_n(id.begin(), 4, r.address.begin());
  std::copy_n(id.begin(), 4, r.reported_address.begin());
  r.type_code = common::loadU16Le(id.data() + 4);
  r.host_port = id[10];
  r.arrival_port = id[11];
  r.tables_crc = common::loadU16Le(id.data() + 13);
  r.identity_reserved = id[15];
  r.port_count = id[16];
  r.via_ppp = 1;
  const common::DeviceRecord* found = nullptr;
  // Slot 0 of the table is not searched and the first match wins. The gate is matched by address
  // alone, other nodes by address and type.
  for (std::size_t i = 1; i < table.size() && !found; ++i)
    if (table[i].address == r.address && (isGate || table[i].type_code == r.type_code)) found = &table[i];
  if (found) {
    r.name = found->name;
    r.name_size = found->name_size;
    r.hw_version = found->hw_version;
    r.sw_version = found->sw_version;
  } else if (!isGate) {
    r.name = {};
  }
  // For nodes other than the gate the versions in the answer override those of the table; the gate
  // keeps the table's versions when a record was found.
  if (!isGate) {
    r.hw_version = common::loadU16Le(id.data() + 6);
    r.sw_version = common::loadU16Le(id.data() + 8);
  }
  std::vector<dsnet_port_list_t> entries;
  if (const std::size_t at = inlinePortsAt(id)) {
    for (std::size_t i = 0; i < id[16]; ++i) {
      const std::uint8_t* e = id.data() + at + kDsPortEntrySize * i;
      entries.push_back({e[0], common::loadU32Le(e + 1)});
    }
  } else {
    // A failed page read returns before the ports are stored, and dsnet_scan() then ends without
    // adding this node.
    const std::uint16_t rc = readPorts(gate, node, reply.target, entries);
    if (rc != kDsOk) return rc;
  }
  if (!isGate) log(scanFormat("    found new: (%d) %s", int(r.node_id), scanDeviceText(r).c_str()));
  dumpPorts(node, entries);
  return kDsOk;
}

// Scans level by level: listA holds the candidates of the current distance, listB collects those
// of the next. The node list is emptied at the start and filled as devices answer, so a scan that
// ends early leaves the nodes found up to then.
void DsNet::dsnet_scan() {
  std::uint16_t sc = std::uint16_t(m_sessionCounter + 1);
  // Zero is skipped when the 16-bit counter wraps, so 65535 is followed by 1.
  if (sc == 0) sc = 1;
  m_sessionCounter = sc;
  m_nodes.clear();
  DsNodeList listA, listB;
  setProgress([](dsnet_progress_t& p) { p = {}; });
  std::uint16_t nextId = 1;
  auto probe = std::make_unique<DsNode>();
  const std::vector<common::DeviceRecord> table = m_ports.deviceTable ? m_ports.deviceTable()
                                                                      : std::vector<common::DeviceRecord>{};
  std::optional<common::DeviceRecord> gate = this->gate();
  if (!gate) {
    // Each device that can serve the network is tried once, in table order.
    bool anyCapable = false;
    for (std::size_t i = 1; i < table.size() && !gate; ++i) {
      if (!ds_device_supports_ds(table[i])) continue;
      anyCapable = true;
      probe->record.timeout_ms = gateTimeout(table[i]);
      Reply r = dsnet_request(&table[i], *probe, nextId, kDsCmdIdentify, {}, scanIdentityComplete);
      if (!r && abortPending()) return setResult(kDsAborted);
      // A device that answers with any other status does not end the search; the next capable one
      // is tried.
      if (r && r.frame.command == dsSuccessStatus(kDsCmdIdentify)) gate = table[i];
    }
    // With no capable device in the table the scan ends as done with an empty list; capable
    // devices that gave no usable answer make it kDsNoAnswer.
    if (!gate) return setResult(anyCapable ? kDsNoAnswer : kDsOk);
    setGate(gate);
  }
  probe->record.timeout_ms = gateTimeout(*gate);
  log("");
  log(scanFormat("Using gate: %s (tout: %u)", scanDeviceText(*gate).c_str(), unsigned(probe->record.timeout_ms)));
  Reply r = dsnet_request(&*gate, *probe, nextId, kDsCmdIdentify, {}, scanIdentityComplete);
  if (!r) return setResult(failedRequestResult());  // a silent gate is no answer, not an empty network
  if (r.frame.command != dsSuccessStatus(kDsCmdIdentify)) return setResult(dsnet_error_from_reply(r.frame.command));
  m_keepAliveEnable |= 2;
  probe->record.node_id = nextId;
  probe->record.route_len = 0;
  if (const std::uint16_t rc = takeIdentity(*gate, *probe, r.frame, true, table); rc != kDsOk) return setResult(rc);
  r = {};
  // Read before the move below, which leaves `probe` empty.
  const std::uint16_t gateType = probe->record.type_code;
  m_nodes.push_back(std::move(probe));
  setProgress([&](dsnet_progress_t& p) {
    ++p.done;
    p.devType = gateType;
  });
  ++nextId;
  // Only the gate, node 1, exists at this point, so this runs once and queues the first level.
  for (std::uint16_t id = 1; id < nextId; ++id) {
    const DsNode* n = dsnet_find_node(m_nodes, id);
    if (!n) return setResult(kDsNodeMissing);
    makeChildren(listA, *n);
  }
  setProgress([&](dsnet_progress_t& p) { p.total = p.remaining = std::uint16_t(listA.size()); });

  std::size_t headA = 0;
  while (headA < listA.size() || !listB.empty()) {
    if (headA >= listA.size()) {
      // The level is used up. Its entries were moved out one by one and are null by now, so the
      // whole list is replaced and the index starts again; the progress total then counts the new
      // level only.
      listA = std::move(listB);
      listB.clear();
      headA = 0;
      setProgress([&](dsnet_progress_t& p) { p.total = p.remaining = std::uint16_t(listA.size()); });
      continue;
    }
    if (abortPending()) return setResult(kDsAborted);
    DsNodePtr cand = std::move(listA[headA++]);
    setProgress([&](dsnet_progress_t& p) { p.remaining = std::uint16_t(listA.size() - headA); });
    DsNode* parent = dsnet_find_node(m_nodes, cand->record.node_id);
    if (!parent) return setResult(kDsNodeMissing);
    const std::uint8_t parentPort = parent->record.ports[cand->record.link_index].port;
    log(scanFormat("(%d->%d) %s, port %d (tout: %u)", int(parent->record.node_id), int(nextId),
                   scanDeviceText(parent->record).c_str(), int(parentPort), unsigned(cand->record.timeout_ms)));
    Reply a = dsnet_request(&*gate, *cand, nextId, kDsCmdIdentify, {}, scanIdentityComplete);
    // Silence on a port is normal and means that nothing is attached, unlike at the gate, where it
    // ends the scan. An error status below does end it.
    if (!a) {
      if (abortPending()) return setResult(kDsAborted);
      log("    empty");
      continue;
    }
    if (a.frame.command != dsSuccessStatus(kDsCmdIdentify)) return setResult(dsnet_error_from_reply(a.frame.command));
    const std::uint8_t linkPort = a.frame.payload[11];
    // The target in the answer tells new from known. A device that takes the offered nextId is
    // new; another id means it was reached before by a different route, as in a ring, and only the
    // extra link is recorded.
    if (a.frame.target == nextId) {
      // Must come before scanLink(), which would otherwise write the parent's id, still held in
      // this field, into the parent's own neighbour table.
      cand->record.node_id = nextId;
      scanLink(*parent, parentPort, *cand, linkPort);
      if (const std::uint16_t rc = takeIdentity(*gate, *cand, a.frame, false, table); rc != kDsOk)
        return setResult(rc);
      // Has to follow takeIdentity(), which fills the ports, and precede the move into m_nodes.
      makeChildren(listB, *cand);
      const std::uint16_t type = cand->record.type_code;
      m_nodes.push_back(std::move(cand));
      setProgress([&](dsnet_progress_t& p) {
        ++p.done;
        p.devType = type;
      });
      // Ids are used up only by new devices, so they stay 1..n without gaps, as
      // dsnet_build_routes() requires.
      ++nextId;
    } else {
      // The candidate carries no identity yet: the line names the node found before under the reported id.
      DsNode* known = dsnet_find_node(m_nodes, a.frame.target);
      log(scanFormat("    found: %d %s", int(a.frame.target), scanDeviceText((known ? known : &*cand)->record).c_str()));
      if (known)
        scanLink(*parent, parentPort, *known, linkPort);
      else
        log(scanFormat("    exist_node==NULL, %d", int(a.frame.target)));
    }
  }
  setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
  setResult(kDsOk);
}

}  // namespace dispatch::engine
