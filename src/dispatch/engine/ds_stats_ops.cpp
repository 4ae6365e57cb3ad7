// Operations 6 (telephone-set states), 7 (statistics groups), 9 (DS commands) and 10 (event records).
#include "dispatch/engine/ds_stats_ops.h"

#include <algorithm>
#include <bit>
#include <new>

#include "common/ByteReader.h"
#include "dispatch/engine/dsnet.h"

namespace dispatch::engine {

namespace {

// Reads phone states, statistics and event records from the nodes behind a gate into each DsNode,
// and sends the nodes their pending commands. The free functions build request payloads and check,
// parse and store replies; the DsNet methods drive the exchange and report through setResult and
// setProgress. Phone states and statistics share up to four requests in flight: each pass takes
// replies, refills free slots, then lets pumpStatsSlots send or age them, and sleeps. Events and
// commands go one request at a time through dsnet_request. Request fields on the nodes are
// consumed as work is taken, so they must be set before each run.
constexpr std::size_t kStatsSlots = 4;

struct StatsGroupPlace {
  std::size_t size, offset;  // item size; offset in a port item (groups 4..8)
};
// Indexed by group number. Groups 4 to 8 fill separate parts of one port item: group 4 takes bytes
// 0 to 7, group 6 bytes 8 to 49, group 5 bytes 50 to 57, group 7 bytes 58 to 99 and group 8 bytes
// 108 to 111. A changed size or offset must not make two parts overlap, because the groups arrive
// independently.
constexpr std::array<StatsGroupPlace, kDsStatsGroups> kStatsGroupPlaces{{
    {6, 0}, {34, 0}, {14, 0}, {12, 0}, {8, 0}, {8, 50}, {42, 8}, {42, 58}, {4, 108}, {8, 0}, {24, 0}}};

// The low seven bits count the sets still to read; bit 7 is a separate flag and must not enter the
// count. For example, 0x83 gives 3.
std::uint8_t stateCount(const DsNode& n) { return std::uint8_t(n.state_request & 0x7F); }

}  // namespace

// ---- codecs ---------------------------------------------------------------------------------------------

std::array<std::uint8_t, 4> dsStateRequest(std::uint8_t index, bool flag) { return {index, 1, 3, std::uint8_t(flag ? 1 : 0)}; }

// Returns false only for a payload too short to use, which leaves the slot waiting so that the set
// is asked for again. A reply whose third byte has bit 0 clear carries no state and still counts
// as answered.
bool dsStateStore(DsNode& node, std::size_t index, std::span<const std::uint8_t> pl) {
  if (pl.size() < 3) return false;
  if ((pl[2] & 1) == 0) return true;
  const bool extra = node.dsVersion() >= kDsStateExtraFrom;
  if (pl.size() < 3 + kDsStateMain + (extra ? kDsStateExtra : 0)) return false;
  if ((index + 1) * kDsStateRecordSize > node.state_records.size()) return true;  // no room: counted, not kept
  std::uint8_t* rec = node.state_records.data() + index * kDsStateRecordSize;
  // Wiping the record first leaves zeros in the extra part when the node's version does not send
  // it.
  std::fill_n(rec, kDsStateRecordSize, 0);
  std::copy_n(pl.data() + 3, kDsStateMain, rec);
  if (extra) std::copy_n(pl.data() + 3 + kDsStateMain, kDsStateExtra, rec + kDsStateMain);
  return true;
}

// A group past the table gives 0, which dsStatsStoreItem takes as a refusal.
std::size_t dsStatsItemSize(std::uint8_t group) { return group < kDsStatsGroups ? kStatsGroupPlaces[group].size : 0; }

// Picks the lowest group bit that differs between the two masks. With request 0x0024 and done 0 it
// gives group 2, and once the caller has cleared that bit, group 5. A bit set only in `done` would
// differ too, so a taken group is marked by clearing its request bit, not by setting it in `done`.
std::optional<std::uint8_t> dsStatsNextGroup(std::uint16_t request, std::uint16_t done) {
  const unsigned differ = unsigned(request ^ done) & kDsStatsGroupBits;
  if (differ == 0) return std::nullopt;
  return std::uint8_t(std::countr_zero(differ));
}

// Copies exactly the group's item size and ignores bytes after it. Groups 1, 2, 3 and 9 have one
// place per node, so their index is not used and a further item overwrites the previous one; the
// other groups check the index against their table.
bool dsStatsStoreItem(DsNode& node, std::uint8_t group, std::size_t index, std::span<const std::uint8_t> item) {
  const std::size_t size = dsStatsItemSize(group);
  if (size == 0 || item.size() < size) return false;
  auto put = [&](std::uint8_t* to) { std::copy_n(item.data(), size, to); };
  switch (group) {
    case 0:
      if (index >= kDsStatsItemsMax) return false;
      put(node.ts_items[index].data());
      return true;
    case 1: put(node.channel_counters.data()); return true;
    case 2: put(node.link_counters.data()); return true;
    case 3: put(node.cache_counters.data()); return true;
    case 9: put(node.open_times.data()); return true;
    case 10:
      if (index >= kDsRecordsMax) return false;
      put(node.records[index].data());
      // Works as a count because items are asked for in rising index order: storing index 4 means
      // five records are held.
      node.record_count = std::uint32_t(index + 1);
      return true;
    default:
      if (index >= kDsStatsItemsMax) return false;
      put(node.port_items[index].data() + kStatsGroupPlaces[group].offset);
      return true;
  }
}

// An empty result means the reply does not belong to the item being waited for or is cut short, so
// the caller goes on waiting. A returned step means the reply was taken, even when it carries no
// item.
std::optional<DsStatsReplyStep> dsStatsReply(DsNode& node, std::uint8_t group, std::size_t index,
                                             std::span<const std::uint8_t> pl) {
  if (pl.size() < 3 || pl[2] != std::uint8_t(index)) return std::nullopt;
  DsStatsReplyStep step;
  const std::uint8_t state = pl[0];
  if (state == kDsStatsItemNone) return step;
  if (pl.size() < 3 + dsStatsItemSize(group)) return std::nullopt;
  step.stored = dsStatsStoreItem(node, group, index, pl.subspan(3));
  step.more = state == kDsStatsItemMore;
  return step;
}

// `items` is the number of items received, capped to the table size. Of the port groups only 5 and
// 7 set the port item count; the record count of group 10 is kept by dsStatsStoreItem.
void dsStatsGroupDone(DsNode& node, std::uint8_t group, std::size_t items) {
  const auto n = std::uint8_t(std::min(items, kDsStatsItemsMax));
  if (group == 0) node.ts_item_count = n;
  if (group == 5 || group == 7) node.port_item_count = n;
}

// Layout: mode, step as two little-endian bytes, three cursor bytes, a byte left zero, the
// has-number byte at 7 and the number from 8 on.
std::array<std::uint8_t, kDsEventRequestSize> dsEventsRequest(const DsNode& node, std::uint8_t mode,
                                                              std::uint16_t step,
                                                              const std::array<std::uint8_t, 3>& cursor) {
  std::array<std::uint8_t, kDsEventRequestSize> out{};
  out[0] = mode;
  common::storeU16Le(out.data() + 1, step);
  std::copy(cursor.begin(), cursor.end(), out.begin() + 3);
  out[7] = node.event_has_number;
  std::copy(node.event_number.begin(), node.event_number.end(), out.begin() + 8);
  return out;
}

// `records` stays a view into `pl`, so it must be used before that payload's buffer is reused for
// the next reply.
std::optional<DsEventsReply> dsEventsReplyParse(std::span<const std::uint8_t> pl) {
  if (pl.size() < kDsEventReplyHead) return std::nullopt;
  DsEventsReply r;
  r.count = common::loadU16Le(pl.data() + 1);
  std::copy_n(pl.data() + 3, 3, r.cursor.begin());
  r.size = pl[6];
  r.records = pl.subspan(kDsEventReplyHead);
  return r;
}

// Returns how many records were taken; 0 ends the caller's read loop. Mode 0 writes to the node's
// fixed record table with a fixed record size, other modes to a buffer sized by the reply's own
// record size.
std::size_t dsEventsStore(DsNode& node, std::uint8_t mode, const DsEventsReply& reply, std::size_t stored,
                          std::size_t limit) {
  const std::size_t size = mode == 0 ? kDsEventRecordFixed : reply.size;
  if (size == 0 || stored >= limit) return 0;
  // The announced count is not enough on its own: the room left and the whole records present also
  // bound it. With count 10, limit 25, 20 stored, and 100 bytes of 30-byte records, min(10, 5, 3)
  // gives 3.
  const std::size_t m = std::min({std::size_t(reply.count), limit - stored, reply.records.size() / size});
  if (mode == 0) {
    for (std::size_t i = 0; i < m && stored + i < kDsRecordsMax; ++i) {
      std::copy_n(reply.records.data() + i * size, size, node.records[stored + i].begin());
      node.record_count = std::uint32_t(stored + i + 1);
    }
    return m;
  }
  try {
    // Room for the whole limit is made at the first reply, so later replies of the same record
    // size do not reallocate.
    if (node.events.size() < limit * size) node.events.resize(limit * size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  node.event_size = std::uint8_t(size);
  std::copy_n(reply.records.data(), m * size, node.events.data() + stored * size);
  node.event_count = std::uint32_t(stored + m);
  return m;
}

// ---- the parallel exchange of operations 6 and 7 ------------------------------------------------------

bool DsNet::pumpStatsSlots(const common::DeviceRecord& gate, std::span<StatsSlot> inflight, std::uint8_t command,
                           const std::function<std::vector<std::uint8_t>(const StatsSlot&)>& payload, bool& busy) {
  // `busy` ends up true when some slot holds a request. A false return means a request ran out of
  // attempts and the result is already set, so callers just return.
  busy = false;
  for (auto& s : inflight) {
    if (!s.node) continue;
    busy = true;
    if (s.countdown == 0) {
      // m_retries is the total number of sends: with 3, the frame goes out three times and the
      // fourth expiry gives up.
      if (++s.attempts > m_retries) {
        setResult(kDsNoAnswer);
        return false;
      }
      setProgress([&](dsnet_progress_t& p) { p.attempt = std::uint16_t(s.attempts); });
      s.countdown = s.node->record.timeout_ms & 0xFFFF;
      const auto frame = buildNodeFrame(*s.node, command, payload(s), s.requestId);
      m_ports.send(gate.net_address, kDsPort, frame);
    } else {
      // Each pass takes off 10 because the callers sleep 10 ms between passes; the two numbers
      // must change together. A timeout of 250 thus lasts 25 passes.
      s.countdown = s.countdown > 10 ? s.countdown - 10 : 0;
    }
  }
  return true;
}

// Null means either that no matching reply is queued or that a node refused; `failed` tells them
// apart and must be false on entry, as it is only ever set here. Status 244 is passed on for the
// caller to handle as an answer without data.
DsNet::StatsSlot* DsNet::nextStatsReply(const common::DeviceRecord& gate, std::span<StatsSlot> inflight,
                                        std::uint8_t ok, Reply& r, bool& failed) {
  while (popGateReply(gate, r)) {
    const std::uint8_t status = r.frame.command;
    if (status != ok && status != 244) {
      failed = true;
      setResult(dsnet_error_from_reply(status));
      return nullptr;
    }
    // A reply matching no slot, such as a late answer to a request already finished, is dropped
    // and the next one is tried.
    for (auto& s : inflight)
      if (s.node && s.requestId == r.frame.requestId) return &s;
  }
  return nullptr;
}

void DsNet::progressUnitDone(std::uint16_t type) {
  setProgress([&](dsnet_progress_t& p) {
    ++p.done;
    if (p.remaining) --p.remaining;
    p.devType = type;
  });
}

// ---- operation 6 ----------------------------------------------------------------------------------------

void DsNet::dsnet_read_phone_states() {
  const auto gate = this->gate();
  if (!gate || m_nodes.empty()) return;
  setProgress([](dsnet_progress_t& p) { p = {}; });
  if (m_ports.clear) m_ports.clear();
  bool flag = false;
  std::size_t total = 0;
  try {
    for (auto& n : m_nodes) {
      // Old records go even for nodes without a request, so afterwards only nodes asked in this
      // run hold states.
      n->state_records.clear();
      n->state_records.shrink_to_fit();
      n->record.mark = 0;
      if (n->state_request == 0) continue;
      flag = (n->state_request & 0x80) != 0;
      n->state_request &= 0x7F;
      // A negative index asks for all sets. The count is capped at 127 to stay clear of bit 7, so
      // 200 sets give 127.
      if (n->state_index < 0) n->state_request = std::uint8_t(std::min<std::size_t>(n->phone_count, 0x7F));
      // A set past the table has nothing to read.
      if (n->state_index >= int(n->phone_count)) n->state_request = 0;
      total += stateCount(*n);
      // Sized for the whole set table and zeroed, so a set that is not read stays all zeros at its
      // own index.
      n->state_records.assign(std::size_t(n->phone_count) * kDsStateRecordSize, 0);
    }
  } catch (const std::bad_alloc&) {
    // Dropping all requests keeps a half-prepared run from leaving work behind.
    for (auto& n : m_nodes) n->state_request = 0;
    return setResult(kDsNoMemory);
  }
  setProgress([&](dsnet_progress_t& p) { p.total = p.remaining = std::uint16_t(total); });
  const std::uint8_t ok = dsSuccessStatus(kDsCmdReadPhoneStates);
  std::array<StatsSlot, kStatsSlots> inflight{};
  for (;;) {
    if (m_abort) return setResult(kDsAborted);
    Reply r;
    bool failed = false;
    while (StatsSlot* s = nextStatsReply(*gate, inflight, ok, r, failed)) {
      if (r.frame.command == ok && !dsStateStore(*s->node, s->index, r.frame.payload)) continue;  // asked again
      // The type must be read before the slot is reset, since the reset drops the node pointer.
      const std::uint16_t type = s->node->record.type_code;
      *s = {};
      progressUnitDone(type);
    }
    if (failed) return;
    for (auto& s : inflight) {
      if (s.node) continue;
      for (std::size_t id = 1; id <= m_nodes.size(); ++id) {
        DsNode* n = dsnet_find_node(m_nodes, std::uint16_t(id));
        if (!n || stateCount(*n) == 0) continue;
        s = {};
        s.node = n;
        // The remaining count doubles as a descending index, so it must be used before the
        // decrement below: a count of 3 reads sets 2, 1 and 0.
        s.index = n->state_index < 0 ? stateCount(*n) - 1u : std::size_t(n->state_index);
        n->state_request = std::uint8_t(n->state_request - 1);
        n->record.mark = 1;
        break;
      }
      break;  // one slot filled per pass
    }
    bool busy = false;
    if (!pumpStatsSlots(*gate, inflight, kDsCmdReadPhoneStates,
                        [flag](const StatsSlot& s) {
                          const auto p = dsStateRequest(std::uint8_t(s.index), flag);
                          return std::vector<std::uint8_t>(p.begin(), p.end());
                        },
                        busy))
      return;
    // Free slots were offered work earlier in this pass, so no busy slot means that nothing is
    // left to start either.
    if (!busy) {
      setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
      return setResult(kDsOk);
    }
    m_ports.sleep(10);
  }
}

// ---- operation 7 ----------------------------------------------------------------------------------------

void DsNet::dsnet_read_stats() {
  const auto gate = this->gate();
  if (!gate || m_nodes.empty()) return;
  setProgress([](dsnet_progress_t& p) { p = {}; });
  if (m_ports.clear) m_ports.clear();
  std::size_t total = 0;
  for (auto& n : m_nodes) {
    // dsStatsNextGroup compares the two masks, so bits left from an earlier run would be taken for
    // pending groups.
    n->stats_done = 0;
    total += std::size_t(std::popcount(unsigned(n->stats_request)));
  }
  setProgress([&](dsnet_progress_t& p) { p.total = p.remaining = std::uint16_t(total); });
  const std::uint8_t ok = dsSuccessStatus(kDsCmdReadStats);
  std::array<StatsSlot, kStatsSlots> inflight{};
  // By now the slot's index equals the number of items received, which is what dsStatsGroupDone
  // needs.
  auto finish = [&](StatsSlot& s) {
    dsStatsGroupDone(*s.node, s.group, s.index);
    const std::uint16_t type = s.node->record.type_code;
    s = {};
    progressUnitDone(type);
  };
  for (;;) {
    if (m_abort) return setResult(kDsAborted);
    Reply r;
    bool failed = false;
    while (StatsSlot* s = nextStatsReply(*gate, inflight, ok, r, failed)) {
      // Status 244 closes the group with the items received so far, possibly none.
      if (r.frame.command == 244) {
        finish(*s);
        continue;
      }
      const auto step = dsStatsReply(*s->node, s->group, s->index, r.frame.payload);
      if (!step) continue;  // another index or cut short: ignored
      // A zero countdown makes the pump ask for the next item in this same pass, and that item
      // gets its full number of attempts.
      s->countdown = 0;
      s->attempts = 0;
      // Only a reply with a nonzero state brought an item. After items 0, 1 and 2 the index is 3,
      // the count handed to `finish`.
      if (r.frame.payload[0] != 0) ++s->index;
      // An item index is one byte: a group cannot go past 256 items.
      if (!step->more || s->index > 0xFF) finish(*s);
    }
    if (failed) return;
    // All free slots are filled in one pass, and several groups of one node can be in flight
    // together, since each taken group is removed from the request mask.
    for (auto& s : inflight) {
      if (s.node) continue;
      for (std::size_t id = 1; id <= m_nodes.size(); ++id) {
        DsNode* n = dsnet_find_node(m_nodes, std::uint16_t(id));
        if (!n) continue;
        const auto group = dsStatsNextGroup(n->stats_request, n->stats_done);
        if (!group) continue;
        s = {};
        s.node = n;
        s.group = *group;
        n->stats_request = std::uint16_t(n->stats_request & ~(1u << *group));
        if (n->stats_request & kDsStatsClearBit) {
          s.clear = true;
          n->stats_done |= kDsStatsClearBit;
        }
        break;
      }
    }
    bool busy = false;
    if (!pumpStatsSlots(*gate, inflight, kDsCmdReadStats,
                        [](const StatsSlot& s) {
                          // The index sent here comes back as the third reply byte, which
                          // dsStatsReply checks.
                          return std::vector<std::uint8_t>{std::uint8_t(s.clear ? 1 : 0), s.group,
                                                           std::uint8_t(s.index)};
                        },
                        busy))
      return;
    if (!busy) {
      setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
      return setResult(kDsOk);
    }
    m_ports.sleep(10);
  }
}

// ---- operation 10 ---------------------------------------------------------------------------------------

std::uint16_t DsNet::readNodeEvents(const common::DeviceRecord& gate, DsNode& node) {
  // The mode must be taken before event_kind is reset. The reset comes first of all the exchanges,
  // so a failed read is not repeated unless it is requested again.
  const std::uint8_t mode = std::uint8_t(node.event_kind - 1);
  node.event_kind = DsNode::kDsEventsNone;
  const std::uint8_t ok = dsSuccessStatus(kDsCmdReadEvents);
  auto ask = [&](std::uint16_t step, const std::array<std::uint8_t, 3>& cursor, Reply& out) -> std::uint16_t {
    // The length check guarantees a full head, which is why the parse results below are used
    // without a test.
    out = dsnet_request(&gate, node, node.id(), kDsCmdReadEvents, dsEventsRequest(node, mode, step, cursor),
                        [](const DsFrameView& v) { return v.payload.size() >= kDsEventReplyHead; });
    if (!out) return failedRequestResult();
    if (out.frame.command != ok) return dsnet_error_from_reply(out.frame.command);
    return kDsOk;
  };
  Reply r;
  // Step 0 with a zero cursor yields the record count and the starting cursor; the records are
  // then fetched with step 2.
  if (const auto e = ask(0, {}, r)) return e;
  auto head = dsEventsReplyParse(r.frame.payload);
  std::size_t n = head->count;
  if (mode != 0) {
    node.events.clear();
    node.events.shrink_to_fit();
    node.event_count = 0;
    node.event_size = 0;
  } else {
    node.record_count = 0;
    n = std::min(n, kDsRecordsMax);  // no room beyond 200 records
  }
  // A zero or negative limit means no limit.
  const std::int32_t limit = m_eventLimit;
  if (limit > 0 && std::size_t(limit) < n) n = std::size_t(limit);
  setProgress([&](dsnet_progress_t& p) {
    p.done = 0;
    p.total = p.remaining = std::uint16_t(n);
  });
  std::array<std::uint8_t, 3> cursor = head->cursor;
  std::size_t stored = 0;
  for (std::size_t i = 0; i < n && stored < n; ++i) {
    if (const auto e = ask(2, cursor, r)) return e;
    head = dsEventsReplyParse(r.frame.payload);
    // Each reply's cursor goes into the next request, so the replies must be handled strictly in
    // turn.
    cursor = head->cursor;
    const std::size_t m = dsEventsStore(node, mode, *head, stored, n);
    // Nothing stored means no further progress; the read ends with what it has instead of asking
    // on.
    if (m == 0) break;
    stored += m;
    setProgress([&](dsnet_progress_t& p) {
      p.done = std::uint16_t(p.done + m);
      p.remaining = std::uint16_t(p.remaining > m ? p.remaining - m : 0);
    });
  }
  return kDsOk;
}

void DsNet::dsnet_read_events() {
  const auto gate = this->gate();
  if (!gate) return;
  setProgress([&](dsnet_progress_t& p) {
    p = {};
    p.total = p.remaining = std::uint16_t(m_nodes.size());
  });
  for (auto& n : m_nodes) {
    if (n->event_kind == DsNode::kDsEventsNone) continue;
    // The first failure ends the whole run, and the nodes after it keep their event requests.
    if (const auto e = readNodeEvents(*gate, *n)) return setResult(e);
  }
  setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
  setResult(kDsOk);
}

// ---- operation 9 ----------------------------------------------------------------------------------------

void DsNet::dsnet_send_commands() {
  if (m_nodes.empty()) return;
  setProgress([](dsnet_progress_t& p) { p = {}; });
  if (m_ports.clear) m_ports.clear();
  // Used where the run cannot start or is broken off, so that no command stays queued for a later
  // run.
  auto freeAll = [this] {
    for (auto& n : m_nodes) n->pending_command.reset();
  };
  std::size_t total = 0;
  if (!countNodeWork([](DsNode& n) { return std::size_t(n.pending_command ? 1 : 0); }, total)) return freeAll();
  if (total == 0) return setResult(kDsOk);
  const auto gate = this->gate();
  if (!gate) return freeAll();
  for (std::size_t id = 1; id <= m_nodes.size(); ++id) {
    DsNode* n = dsnet_find_node(m_nodes, std::uint16_t(id));
    if (!n || !n->pending_command) continue;
    m_extraWait = kDsCommandExtraMs;
    Reply r = dsnet_request(&*gate, *n, n->id(), kDsCmdCommand, *n->pending_command);
    // Reset before any exit from the loop, so the longer wait does not carry over to other
    // requests.
    m_extraWait = 0;
    // Checked ahead of the empty reply, because an abort must drop the commands while mere silence
    // keeps them.
    if (m_abort) {
      freeAll();
      return setResult(kDsAborted);
    }
    if (!r) continue;  // a silent node keeps its command
    const std::uint8_t status = r.frame.command;
    // Status 244 counts as done here; any other refusal stops the run and drops the commands still
    // waiting on all nodes.
    if (status != dsSuccessStatus(kDsCmdCommand) && status != 244) {
      freeAll();
      return setResult(dsnet_error_from_reply(status));
    }
    n->pending_command.reset();
    progressUnitDone(n->record.type_code);
  }
  setProgress([](dsnet_progress_t& p) { p.total = p.remaining = 0; });
  setResult(kDsOk);
}

}  // namespace dispatch::engine
