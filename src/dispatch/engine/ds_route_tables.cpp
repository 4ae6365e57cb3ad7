// Operations 5 and 8: writing the route tables (three data frames in flight, then the commit) and reading node
// tables (route entries or 24-byte records, three requests in flight).
#include <algorithm>

#include "common/ByteReader.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch::engine {

namespace {

// Writes route tables to nodes and reads route or record tables back, with up to three requests in
// flight. For a write, routeWindowSend fills slots in m_routeSlots, routeWindowPump frees them as
// answers come or repeats their frames, and routeWindowDrain waits until none is busy; the commit
// may follow only then. A read first asks each node for its table size and then for portions of
// it, with slots local to the call. Both directions match answers to slots by request id.
constexpr std::size_t kRouteFrameEntries = 5;
constexpr std::uint16_t kRouteEntrySizeVersion = 0x0302;  // entry-size byte, 14-byte entries, 0 byte in reads
constexpr std::uint16_t kLongRecordVersion = 0x0305;      // 24-byte records (18 before)
constexpr std::size_t kTableSlots = 3;
constexpr std::uint32_t kTableAskMax = 4;

// Clamped because remaining is unsigned and n may be larger than what is left.
void routeTablesDone(dsnet_progress_t& p, std::uint32_t n) {
  p.done = std::uint16_t(p.done + n);
  p.remaining = std::uint16_t(p.remaining > n ? p.remaining - n : 0);
}

}  // namespace

// Returns once at least one slot was freed, or with an error. At least one slot must be busy on
// entry, since otherwise nothing but an abort ends the loop; acquire and drain both see to that.
std::uint16_t DsNet::routeWindowPump(const common::DeviceRecord& gate) {
  for (;;) {
    bool taken = false;
    Reply r;
    while (popGateReply(gate, r)) {
      for (auto& s : m_routeSlots) {
        // An answer that matches no busy slot is dropped without a look at its status.
        if (!s.busy || s.requestId != r.frame.requestId) continue;
        if (r.frame.command != dsSuccessStatus(kDsCmdRouteData)) return dsnet_error_from_reply(r.frame.command);
        if (r.frame.payload.size() < 3) break;  // a cut answer is no answer: the frame goes again
        // The node reports how many entries it took; the value is limited to what the frame held
        // so that progress cannot run ahead.
        const std::uint32_t accepted = std::min<std::uint32_t>(r.frame.payload[2], s.entries);
        s = RouteSlot{};
        setProgress([&](dsnet_progress_t& p) {
          p.done = std::uint16_t(p.done + accepted);
          if (p.remaining) p.remaining = std::uint16_t(p.remaining > accepted ? p.remaining - accepted : 0);
        });
        taken = true;
        break;
      }
      r = {};
    }
    if (taken) return kDsOk;
    m_ports.sleep(10);
    for (auto& s : m_routeSlots) {
      if (!s.busy) continue;
      // Ticks are passes of 10 ms, so a timeout of 500 gives 50 of them. The minimum of one keeps
      // a timeout below 10 from dividing down to zero.
      if (++s.ticks < std::max<std::uint32_t>(s.timeout / 10u, 1u)) continue;
      // The first send is not counted in attempts. With m_retries at 3 there are two repeats, and
      // the third expiry gives up, three sends in total.
      if (++s.attempts >= m_retries) return kDsNoAnswer;
      setProgress([&](dsnet_progress_t& p) { p.attempt = std::uint16_t(s.attempts); });
      // The stored frame is repeated unchanged, so its request id stays the same and a late answer
      // to an earlier send still matches.
      m_ports.send(gate.net_address, kDsPort, s.frame);
      s.ticks = 0;
    }
    if (m_abort) return kDsAborted;
  }
}

// The slot is marked busy before it is filled. This works because the caller fills it without
// pumping in between, so an empty busy slot is not timed or repeated.
std::uint16_t DsNet::routeWindowAcquire(const common::DeviceRecord& gate, std::size_t& slot) {
  for (;;) {
    for (std::size_t i = 0; i < m_routeSlots.size(); ++i)
      if (!m_routeSlots[i].busy) {
        m_routeSlots[i].busy = true;
        slot = i;
        return kDsOk;
      }
    // A nonzero code is an error; this test and the ones like it depend on kDsOk being zero.
    if (const std::uint16_t rc = routeWindowPump(gate)) return rc;
  }
}

std::uint16_t DsNet::routeWindowDrain(const common::DeviceRecord& gate) {
  for (;;) {
    const bool busy = std::any_of(m_routeSlots.begin(), m_routeSlots.end(), [](const RouteSlot& s) { return s.busy; });
    if (!busy) return kDsOk;
    if (const std::uint16_t rc = routeWindowPump(gate)) return rc;
  }
}

// The range must lie within node.routes. The payload holds start index, count and, for newer
// nodes, the entry size. Five entries take 5 + 70 = 75 bytes there and 4 + 50 = 54 on older nodes,
// which get the first 10 bytes of each entry.
std::uint16_t DsNet::routeWindowSend(const common::DeviceRecord& gate, DsNode& node, std::size_t index, std::size_t k) {
  std::size_t slot = 0;
  if (const std::uint16_t rc = routeWindowAcquire(gate, slot)) return rc;
  const bool full = node.dsVersion() >= kRouteEntrySizeVersion;
  const std::size_t entrySize = full ? kDsRouteEntrySize : 10;
  std::vector<std::uint8_t> payload(4);
  common::storeU16Le(payload.data(), std::uint16_t(index));
  common::storeU16Le(payload.data() + 2, std::uint16_t(k));
  if (full) payload.push_back(std::uint8_t(kDsRouteEntrySize));
  for (std::size_t i = index; i < index + k; ++i)
    payload.insert(payload.end(), node.routes[i].begin(), node.routes[i].begin() + std::ptrdiff_t(entrySize));
  RouteSlot& s = m_routeSlots[slot];
  s.frame = buildNodeFrame(node, kDsCmdRouteData, payload, s.requestId);
  node.record.request_id = s.requestId;
  // Keeps the low 16 bits of the timeout, as the masks in the other loops do.
  s.timeout = std::uint16_t(node.record.timeout_ms);
  s.ticks = 0;
  s.attempts = 0;
  s.entries = std::uint16_t(k);
  setProgress([](dsnet_progress_t& p) { p.attempt = 1; });
  m_ports.send(gate.net_address, kDsPort, s.frame);
  return kDsOk;
}

// The slots are reset on entry and on each way out, so frames of a failed table cannot be repeated
// during the next node's transfer. Twelve entries go out as frames of 5, 5 and 2.
std::uint16_t DsNet::dsnet_send_route_table(const common::DeviceRecord& gate, DsNode& node) {
  m_routeSlots = {};
  if (m_ports.clear) m_ports.clear();
  const std::size_t n = node.routes.size();
  for (std::size_t i = 0; i < n; i += kRouteFrameEntries)
    if (const std::uint16_t rc = routeWindowSend(gate, node, i, std::min(kRouteFrameEntries, n - i))) {
      m_routeSlots = {};
      return rc;
    }
  // Waits for the last frames to be answered, so that the commit does not overtake route data.
  const std::uint16_t rc = routeWindowDrain(gate);
  m_routeSlots = {};
  return rc;
}

void DsNet::dsnet_write_routes() {
  const auto gate = this->gate();
  if (!gate || m_nodes.empty()) return;
  setProgress([](dsnet_progress_t& p) { p = {}; });
  std::size_t total = 0;
  // The extra one is the commit, which routeTablesDone counts after it is accepted.
  if (!countNodeWork([](DsNode& n) { return n.write_routes ? n.routes.size() + 1 : 0; }, total)) return;
  if (total == 0) return setResult(kDsOk);
  for (std::size_t id = 1; id <= m_nodes.size(); ++id) {
    if (m_abort) return setResult(kDsAborted);
    DsNode* n = dsnet_find_node(m_nodes, std::uint16_t(id));
    if (!n) return setResult(kDsNodeMissing);
    if (!n->write_routes) continue;
    // An empty table sends no data frames, but its commit still goes out, with a count of zero.
    if (!n->routes.empty())
      if (const std::uint16_t rc = dsnet_send_route_table(*gate, *n)) return setResult(rc);
    std::uint8_t commit[3] = {dsNumDigits()};
    common::storeU16Le(commit + 1, std::uint16_t(n->routes.size()));
    const std::uint32_t timeout = n->record.timeout_ms;
    // The commit gets three times the usual timeout. The old value is put back before the answer
    // is judged, so that none of the returns below can leave the longer one on the node.
    n->record.timeout_ms = timeout * 3;
    Reply r = dsnet_request(&*gate, *n, n->id(), kDsCmdRouteAnnounce, commit);
    n->record.timeout_ms = timeout;
    if (!r) return setResult(failedRequestResult());
    if (r.frame.command != dsSuccessStatus(kDsCmdRouteAnnounce)) return setResult(dsnet_error_from_reply(r.frame.command));
    // The flag falls and the checksum is recorded only after the commit was accepted; a failed
    // node stays flagged and is written in full on the next run.
    n->write_routes = 0;
    setProgress([&](dsnet_progress_t& p) {
      routeTablesDone(p, 1);
      p.devType = n->record.type_code;
    });
    n->setTablesCrc(dsnet_route_crc(*n));
  }
  setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
  setResult(kDsOk);
}

namespace {

// With sizeQuery set, first and count stay zero and the answer carries the table size; otherwise
// they name the portion asked for. A countdown of zero means send now, so a newly filled slot goes
// out in the same pass.
struct TableSlot {
  DsNode* node = nullptr;
  bool sizeQuery = false;
  std::uint32_t first = 0, count = 0, countdown = 0, attempts = 0;
  std::uint16_t requestId = 0;
};

// The top bit of the kind is ignored here, although the request sends the byte whole.
bool tableIsRoutes(std::uint8_t kind) { return (kind & 0x7F) == kDsTableRoutes; }

// Stores the items of a data answer; the number of items stored.
std::uint32_t tableStoreItems(DsNode& node, const TableSlot& slot, std::span<const std::uint8_t> pl) {
  const bool newer = node.dsVersion() >= kRouteEntrySizeVersion;
  // Newer nodes put the item size in byte 5, which moves the items to 6.
  const std::size_t start = newer ? 6 : 5;
  if (pl.size() < start) return 0;
  std::size_t itemSize = 0;
  if (tableIsRoutes(node.table_kind))
    itemSize = newer ? pl[5] : 10;
  else
    itemSize = node.dsVersion() >= kLongRecordVersion ? kDsRecordSize : 18;
  // A node can state an item size of zero, which would divide by zero below.
  if (itemSize == 0) return 0;
  // Only what the reply holds and what was asked.
  const std::uint32_t n = std::min<std::uint32_t>(slot.count, std::uint32_t((pl.size() - start) / itemSize));
  const std::uint32_t firstRecord = pl.size() >= 2 ? common::loadU16Le(pl.data()) : 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* item = pl.data() + start + itemSize * i;
    if (tableIsRoutes(node.table_kind)) {
      // Starts as zeros, so a 10-byte entry from an older node is padded, and a longer item is cut
      // to the room there is.
      std::array<std::uint8_t, kDsRouteEntrySize> e{};
      std::copy_n(item, std::min(itemSize, kDsRouteEntrySize), e.begin());
      // Routes are appended, which is why dsnet_read_tables empties the lists first; records go by
      // the index the answer itself names.
      node.routes.push_back(e);
    } else if (firstRecord + i < kDsRecordsMax) {
      auto& rec = node.records[firstRecord + i];
      rec.fill(0);
      std::copy_n(item, std::min(itemSize, kDsRecordSize), rec.begin());
    }
  }
  return n;
}

}  // namespace

void DsNet::dsnet_read_tables() {
  const auto gate = this->gate();
  if (!gate || m_nodes.empty()) return;
  setProgress([](dsnet_progress_t& p) { p = {}; });
  if (m_ports.clear) m_ports.clear();
  // Runs for each node, so routes also vanish from nodes that have no table requested.
  for (auto& n : m_nodes) n->routes.clear();
  std::size_t total = 0;
  if (!countNodeWork([](DsNode& n) { return std::size_t(n.table_request ? 1 : 0); }, total)) return;
  if (total == 0) return setResult(kDsOk);
  std::array<TableSlot, kTableSlots> inflight{};
  for (;;) {
    if (m_abort) return setResult(kDsAborted);
    Reply r;
    while (popGateReply(*gate, r)) {
      const std::uint8_t status = r.frame.command;
      if (status != dsSuccessStatus(kDsCmdReadTable) && status != 244) return setResult(dsnet_error_from_reply(status));
      for (auto& s : inflight) {
        if (!s.node || s.requestId != r.frame.requestId) continue;
        DsNode& node = *s.node;
        const auto pl = r.frame.payload;
        // Status 244 ends this request without data. After a size query nothing more is asked of
        // the node, since table_request was already set to zero.
        if (status == 244) {
          s = {};
          setProgress([](dsnet_progress_t& p) { routeTablesDone(p, 1); });
        } else if (s.sizeQuery) {
          // The slot is kept, so its countdown runs on and the question is repeated.
          if (pl.size() < 4) break;  // a cut answer: asked again
          std::uint32_t n = common::loadU16Le(pl.data() + 2);
          if (!tableIsRoutes(node.table_kind)) {
            n = std::min<std::uint32_t>(n, kDsRecordsMax);  // no room beyond 200 records
            node.record_count = n;
          } else {
            node.route_entries_read = n;
          }
          // table_request changes its meaning here: until the size query it holds the table kind,
          // from now on the number of items not yet asked for. A size of zero ends the node.
          node.table_request = std::uint16_t(n);
          s = {};
          setProgress([&](dsnet_progress_t& p) {
            // The size query was counted as one piece of work and is now replaced by n items. With
            // one node and 9 items the total goes from 1 to 9.
            p.total = std::uint16_t(p.total + n - 1);
            p.remaining = std::uint16_t(p.remaining + n - 1);
          });
        } else {
          const std::uint32_t stored = tableStoreItems(node, s, pl);
          (void)stored;
          // Copied first because the slot is cleared before the progress call uses it.
          const std::uint32_t asked = s.count;
          s = {};
          setProgress([&](dsnet_progress_t& p) {
            routeTablesDone(p, asked);
            p.devType = node.record.type_code;
          });
        }
        break;
      }
      r = {};
    }
    for (auto& s : inflight) {
      if (s.node) continue;
      DsNode* next = nullptr;
      for (std::size_t id = 1; id <= m_nodes.size() && !next; ++id) {
        DsNode* n = dsnet_find_node(m_nodes, std::uint16_t(id));
        // The lowest number with work left is taken. A node waiting for its size has zero here and
        // is passed over, so another node can start; once the size is known, one node may fill
        // several slots.
        if (n && n->table_request) next = n;
      }
      if (!next) break;
      s = {};
      s.node = next;
      // A zero mark means the node has not been contacted yet. The mark takes the kind, which must
      // be copied to table_kind before table_request is set to zero.
      if (next->record.mark == 0) {
        next->record.mark = std::uint8_t(next->table_request);
        next->table_kind = std::uint8_t(next->table_request);
        next->table_next = 0;
        if (tableIsRoutes(next->table_kind))
          next->route_entries_read = 0;
        else
          next->record_count = 0;
        next->table_request = 0;
        s.sizeQuery = true;
      } else {
        s.first = next->table_next;
        // Portions are set aside when a slot is filled, so no two slots ask for the same items.
        // Nine items go as 0 to 3, 4 to 7 and 8.
        s.count = std::min<std::uint32_t>(next->table_request, kTableAskMax);
        next->table_next += s.count;
        next->table_request = std::uint16_t(next->table_request - s.count);
      }
      break;  // one slot filled per pass
    }
    bool busy = false;
    for (auto& s : inflight) {
      if (!s.node) continue;
      busy = true;
      if (s.countdown == 0) {
        // The count rises before each send, the first included, so m_retries is the full number of
        // sends.
        if (++s.attempts > m_retries) return setResult(kDsNoAnswer);
        setProgress([&](dsnet_progress_t& p) { p.attempt = std::uint16_t(s.attempts); });
        s.countdown = s.node->record.timeout_ms & 0xFFFF;
        // Built from the slot's own range, so a repeat asks for exactly the items that went
        // unanswered.
        std::vector<std::uint8_t> payload(5);
        common::storeU16Le(payload.data(), std::uint16_t(s.first));
        common::storeU16Le(payload.data() + 2, std::uint16_t(s.count));
        payload[4] = s.node->table_kind;
        if (s.node->dsVersion() >= kRouteEntrySizeVersion) payload.push_back(0);
        const auto frame = buildNodeFrame(*s.node, kDsCmdReadTable, payload, s.requestId);
        m_ports.send(gate->net_address, kDsPort, frame);
      } else {
        s.countdown = s.countdown > 10 ? s.countdown - 10 : 0;
      }
    }
    // Free slots were offered to waiting nodes just above, so with none in use there is no request
    // left either.
    if (!busy) {
      setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
      return setResult(kDsOk);
    }
    m_ports.sleep(10);
  }
}

}  // namespace dispatch::engine
