// The scanner's state, life cycle, dispatcher and its operations other than the scan itself (address and
// name writes, routing-table reads and writes, name reads), and the planner's address check.
#include "net/NetworkScanner.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"

namespace net {

using common::DeviceRecord;
using common::NodeList;

namespace {

// Doubles as the time unit of pipelinedWrites: each pass sleeps this long and takes the same
// amount off every running countdown.
constexpr std::int64_t kPollMs = 10;
constexpr std::size_t kWriteSlots = 4;
// Lets ScanNode recognise a call made from inside an operation. Such a call must run in place: the
// mode is not idle then, so the hand-over path would answer kNodeBusy.
thread_local const NetworkScanner* t_operationOf = nullptr;

// A packet of 12 bytes or fewer gives 0, so callers can compare the code without checking the
// length first.
std::uint8_t replyCodeOf(const rx_packet_t& p) { return p.data.size() > 12 ? p.data[12] : 0; }
// Little-endian id at offset 2, read once the length and the magic are right; otherwise 0.
std::uint16_t replyIdOf(const rx_packet_t& p) {
  return p.data.size() >= kNodeHeaderSize && common::loadU16Le(p.data.data()) == kNodeMagic
             ? common::loadU16Le(p.data.data() + 2)
             : 0;
}

// Marks the calling thread as running one of this scanner's operations for the time of a scope.
class OperationScope {
 public:
  // Keeps the previous value instead of assuming null, so scopes may nest on one thread.
  explicit OperationScope(const NetworkScanner* s) : m_prev(t_operationOf) { t_operationOf = s; }
  ~OperationScope() { t_operationOf = m_prev; }

 private:
  const NetworkScanner* m_prev;
};

}  // namespace

NetworkScanner::NetworkScanner(NodeProtocol& protocol, ScanEnvironment& env, ScanLog& log)
    : m_proto(protocol), m_env(env), m_log(log) {
  common::NodeListInit(&m_results);
  common::NodeListInit(&m_references);
}

// ScanStop returns at once when the scanner does not run, so the lists are freed here again for
// records loaded outside a run.
NetworkScanner::~NetworkScanner() {
  ScanStop();
  clearResults();
  common::NodeListFree(&m_references);
}

// ---------------------------------------------------------------------------------------------------------
// Life cycle

std::uint16_t NetworkScanner::ScanStart(const ScanStartOptions& options) {
  // A second start changes nothing: the lists, the router list and the thread option of the
  // running scanner stay.
  if (m_running.load()) return kNodeOk;
  m_env.unsubscribeDeviceReplies();
  m_env.installScanContext(this);
  // Both lists, the raw tree and, further down, the router list are emptied, so whatever the
  // window wants to load has to be loaded after ScanStart.
  clearResults();
  common::NodeListFree(&m_references);
  m_tree.clear();
  m_proto.beginScan();
  m_lastResult = kNodeOk;
  m_failedNode = 0;
  m_mode = kScanIdle;
  m_opCancel = false;
  m_userCancel = false;
  progressZero();
  m_routers.clear();
  m_threads = options.threads;
  // Set before the dispatcher is created, because its loop ends as soon as it reads false.
  m_running = true;
  m_env.setNetworkScanRunning(true);
  if (m_threads) {
    m_proto.startKeepAlive();
    m_dispatcher = std::thread([this] { dispatcherLoop(); });
  }
  return kNodeOk;
}

void NetworkScanner::ScanStop() {
  if (!m_running.load()) return;
  // Each round raises the cancel flags again and waits at most one poll for the operation to
  // notice. Without threads, awaitOperation runs the pending operation here, with the cancel
  // already up.
  while (m_mode.load() != kScanIdle) {
    CancelScan();
    awaitOperation();
  }
  {
    // Changed under the wake lock so that a thread between testing its condition and going to
    // sleep cannot miss the notification below.
    std::lock_guard<std::mutex> g(m_wakeLock);
    m_running = false;
  }
  m_wake.notify_all();
  // The join comes before the lists are freed, since the dispatcher may still be on its last pass.
  if (m_dispatcher.joinable()) m_dispatcher.join();
  m_proto.endScan();
  m_env.setNetworkScanRunning(false);
  m_env.subscribeDeviceReplies();
  m_env.installScanContext(nullptr);
  clearResults();
  common::NodeListFree(&m_references);
  m_lastResult = kNodeOk;
  m_opCancel = false;
  m_userCancel = false;
}

std::uint16_t NetworkScanner::SetRouterList(std::span<const RhostRecord> entries) {
  if (entries.size() > kMaxRhostRecords) return kNodeBadParameters;
  m_routers.assign(entries.begin(), entries.end());
  return kNodeOk;
}

// The link names are keyed by record address, so they go together with the records they belong to.
void NetworkScanner::clearResults() {
  common::NodeListFree(&m_results);
  std::lock_guard<std::mutex> g(m_linkLock);
  m_rootLinks.clear();
}

// ---------------------------------------------------------------------------------------------------------
// Operations: start, cancel, progress

std::uint16_t NetworkScanner::startOperation(std::uint8_t mode) {
  // A user cancel outlives the operation it stopped, so every start is refused until
  // ClearScanCancel or a new ScanStart lowers it.
  if (IsScanCancelled()) return kNodeCancelled;
  std::uint8_t idle = kScanIdle;
  {
    std::lock_guard<std::mutex> g(m_wakeLock);
    // Testing for idle and claiming the mode are one step: of two callers starting at once, one
    // gets the scanner and the other kNodeBusy. A refused start leaves the running mode untouched.
    if (!m_mode.compare_exchange_strong(idle, mode)) return kNodeBusy;
  }
  m_wake.notify_all();
  return kNodeOk;
}

void NetworkScanner::setMode(std::uint8_t mode) {
  {
    std::lock_guard<std::mutex> g(m_wakeLock);
    m_mode = mode;
  }
  m_wake.notify_all();
}

// May return while the operation still runs, so callers loop on the mode. Without threads `most`
// has no effect: the whole operation runs inside this call.
void NetworkScanner::awaitOperation(std::chrono::milliseconds most) {
  if (!m_threads) {
    runPendingOperation();
    return;
  }
  std::unique_lock<std::mutex> g(m_wakeLock);
  m_wake.wait_for(g, most, [&] { return m_mode.load() == kScanIdle || !m_running.load(); });
}

// The two flags differ in how long they last: m_opCancel falls when the operation ends,
// m_userCancel stays up until it is cleared explicitly.
void NetworkScanner::CancelScan() {
  m_opCancel = true;
  m_userCancel = true;
}

ScanProgress NetworkScanner::GetScanProgress() const {
  ScanProgress p;
  // The fields are loaded one after another, so during an operation the snapshot can mix counts
  // from before and after a node. Raising the total, for example from 5 to 7 when 7 remain, keeps
  // the gauge from going below 0.
  for (std::size_t i = 0; i < 4; ++i) p[i] = m_progress[i].load();
  if (p[kProgressRemaining] > p[kProgressTotal]) p[kProgressTotal] = p[kProgressRemaining];
  return p;
}

// The done count and the last type are left as they are.
void NetworkScanner::ResetScanProgress() {
  progressSet(kProgressTotal, 0);
  progressSet(kProgressRemaining, 0);
  m_lastResult = kNodeOk;
}

std::array<std::uint16_t, 4> NetworkScanner::saveProgress() {
  std::array<std::uint16_t, 4> p;
  for (std::size_t i = 0; i < 4; ++i) p[i] = m_progress[i].load();
  return p;
}

void NetworkScanner::restoreProgress(const std::array<std::uint16_t, 4>& progress) {
  for (std::size_t i = 0; i < 4; ++i) m_progress[i] = progress[i];
}

void NetworkScanner::progressZero() {
  for (auto& v : m_progress) v = 0;
}

// Load and store are separate steps, which relies on one thread counting at a time. The remaining
// count stops at 0 instead of wrapping to 65535.
void NetworkScanner::countDone(const DeviceRecord& rec) {
  m_progress[kProgressDone] = std::uint16_t(m_progress[kProgressDone].load() + 1);
  const std::uint16_t rem = m_progress[kProgressRemaining].load();
  m_progress[kProgressRemaining] = rem ? std::uint16_t(rem - 1) : 0;
  m_progress[kProgressType] = rec.type_code;
}

// Id 0 is not handed out: after 65535 the stored value wraps to 0, and the next call turns that
// into 1.
std::uint16_t NetworkScanner::NextNodeId() {
  std::uint16_t id = m_nextNodeId.load();
  if (id == 0) id = 1;
  m_nextNodeId = std::uint16_t(id + 1);
  return id;
}

// ---------------------------------------------------------------------------------------------------------
// Dispatcher

void NetworkScanner::dispatcherLoop() {
  while (m_running.load()) {
    const std::uint8_t mode = m_mode.load();
    if (mode != kScanIdle) {
      OperationScope scope(this);
      runOperation(mode);
    }
    // The result and the failing node are stored before the mode goes back to 0.
    m_opCancel = false;
    // Idle is the signal waiters act on, so it comes last. With m_opCancel already lowered, a
    // start made right after seeing idle is not refused because of the cancel just served.
    if (mode != kScanIdle) setMode(kScanIdle);
    std::unique_lock<std::mutex> g(m_wakeLock);
    // The condition is tested under the lock, so an operation requested since the mode was read
    // above is picked up without waiting.
    m_wake.wait_for(g, std::chrono::milliseconds(kPollMs),
                    [&] { return m_mode.load() != kScanIdle || !m_running.load(); });
  }
}

// Does what one busy pass of the dispatcher does, in the same order: run, lower the operation's
// cancel flag, go idle.
bool NetworkScanner::runPendingOperation() {
  const std::uint8_t mode = m_mode.load();
  if (mode == kScanIdle || !m_running.load()) return false;
  {
    OperationScope scope(this);
    runOperation(mode);
  }
  m_opCancel = false;
  setMode(kScanIdle);
  return true;
}

void NetworkScanner::finishOperation(std::uint16_t result) { m_lastResult = result; }

void NetworkScanner::runOperation(std::uint8_t mode) {
  pruneRootLinks();
  switch (mode) {
    case kScanWriteAddresses: finishOperation(WriteAddressesOp()); break;
    case kScanReadTables: finishOperation(ReadTablesOp()); break;
    case kScanWriteTables: finishOperation(WriteTablesOp()); break;
    // No finishOperation here for the two scans: their return is void, so this function has no
    // result of theirs to store.
    case kScanHardware:
      if (m_targetNode.load() == 0) RunRootScan();
      else RunNodeScan(std::uint16_t(m_targetNode.load()));
      break;
    case kScanReadLabels: finishOperation(ReadNamesOp()); break;
    case kScanWriteLabels: finishOperation(WriteNamesOp()); break;
    case kScanRecheckNode:
      // The answer goes to m_recheckResult instead of m_lastResult, and is stored before the mode
      // turns idle, which is what the waiting ScanNode watches for.
      m_recheckResult = m_recheck ? ScanNodeHere(*m_recheck) : std::uint16_t(kNodeInconsistent);
      m_recheck = nullptr;
      break;
    default: break;
  }
}

std::uint16_t NetworkScanner::ScanNode(DeviceRecord& rec, const std::function<void()>& waitStep) {
  if (t_operationOf == this) return ScanNodeHere(rec);
  if (!m_running.load()) return kNodeInconsistent;
  // An early refusal, so that a busy scanner does not get m_recheck overwritten by this caller.
  if (m_mode.load() != kScanIdle) return kNodeBusy;
  // Stored before the mode changes, because the dispatcher may take the request the moment it sees
  // the new mode. The pointer stays valid since this call does not return until the mode is idle
  // again.
  m_recheck = &rec;
  {
    std::lock_guard<std::mutex> g(m_wakeLock);
    std::uint8_t idle = kScanIdle;
    if (!m_mode.compare_exchange_strong(idle, kScanRecheckNode)) {
      m_recheck = nullptr;
      return kNodeBusy;
    }
  }
  m_wake.notify_all();
  while (m_mode.load() != kScanIdle) {
    // Without threads `waitStep` is ignored: awaitOperation has to be called, as it is what runs
    // the request.
    if (m_threads && waitStep) waitStep();
    else awaitOperation();
  }
  return m_recheckResult.load();
}

// ---------------------------------------------------------------------------------------------------------
// Lists, root links, names

void NetworkScanner::setRootLink(const DeviceRecord* rec, const std::string& linkName) {
  // The record serves purely as a key and is not dereferenced.
  std::lock_guard<std::mutex> g(m_linkLock);
  m_rootLinks[rec] = linkName;
}

// Returns a copy made under the lock; a record without an entry gives an empty string, which the
// name write treats as no link.
std::string NetworkScanner::rootLinkOf(const DeviceRecord* rec) const {
  std::lock_guard<std::mutex> g(m_linkLock);
  auto it = m_rootLinks.find(rec);
  return it == m_rootLinks.end() ? std::string() : it->second;
}

// Names of records that left the list (the window removes nodes) are dropped, so that a later record at the
// same address never inherits one.
void NetworkScanner::pruneRootLinks() {
  // Runs at the start of each operation. What counts is membership of the result list, so a name
  // set for a record outside it lasts until the next operation begins.
  std::lock_guard<std::mutex> g(m_linkLock);
  if (m_rootLinks.empty()) return;
  std::unordered_map<const DeviceRecord*, std::string> kept;
  for (const DeviceRecord* r = m_results.first; r; r = r->next)
    if (auto it = m_rootLinks.find(r); it != m_rootLinks.end()) kept.emplace(r, std::move(it->second));
  m_rootLinks.swap(kept);
}

DeviceRecord* NetworkScanner::newRecord() {
  try {
    return new DeviceRecord();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

// Does not unlink the record, so it must not be in a list any more. The name is erased before the
// delete because a new record may get the same address.
void NetworkScanner::freeRecord(DeviceRecord* rec) {
  if (!rec) return;
  {
    std::lock_guard<std::mutex> g(m_linkLock);
    m_rootLinks.erase(rec);
  }
  delete rec;
}

void NetworkScanner::appendResult(DeviceRecord* rec) { common::NodeListAppend(&m_results, rec); }

// `list` must be initialised and must not be the result list itself, as it is freed before the
// copying starts.
void NetworkScanner::CopyScanResult(NodeList* list, std::vector<std::string>* rootLinks) {
  if (!list) return;
  common::NodeListFree(list);
  if (rootLinks) rootLinks->clear();
  for (const DeviceRecord* r = m_results.first; r; r = r->next) {
    DeviceRecord* c = nullptr;
    try {
      c = new DeviceRecord(*r);
      // The name is stored before the copy is appended, so both outputs stay the same length if
      // memory runs out: a failure at the third node leaves two copies and two names.
      if (rootLinks) rootLinks->push_back(rootLinkOf(r));
    } catch (const std::bad_alloc&) {
      delete c;
      return;
    }
    // The copied record still carries the source's link; it is cut so that the new list cannot
    // lead into m_results.
    c->next = nullptr;
    common::NodeListAppend(list, c);
  }
}

DeviceRecord* NetworkScanner::NetScanParentNode(const DeviceRecord& rec) {
  const std::uint16_t parentId = m_tree.parentNodeId(rec.node_id);
  if (parentId == 0) return nullptr;
  return common::NodeListFindById(&m_results, parentId, 0);
}

std::string NetworkScanner::modelName(const DeviceRecord& rec) { return model(rec); }
std::string NetworkScanner::model(const DeviceRecord& rec) const {
  return common::cp1251ToUtf8(common::GetDeviceModelName(rec));
}
std::string NetworkScanner::display(const DeviceRecord& rec) const {
  return common::cp1251ToUtf8(common::GetDeviceDisplayName(rec));
}

// ---------------------------------------------------------------------------------------------------------
// Address and name writes: up to four requests in flight

std::uint16_t NetworkScanner::WriteAddressesOp() { return pipelinedWrites(false); }
std::uint16_t NetworkScanner::WriteNamesOp() { return pipelinedWrites(true); }

// One thread serves up to four nodes at once. Each pass fills free slots, takes in the waiting
// replies, sends what is due and sleeps one poll. A node is finished when its write flag is
// cleared, so after a cancel or an error the unwritten nodes keep their flags and the next start
// goes on with them.
std::uint16_t NetworkScanner::pipelinedWrites(bool names) {
  if (names) m_failedNode = 0;
  if (!m_results.first) return kNodeOk;
  NodeReplySource& queue = m_proto.replies();
  NodeClock& clock = m_proto.clock();
  // Drops answers to earlier requests before new ones go out.
  queue.clear();
  auto wanted = [&](const DeviceRecord* r) { return names ? r->write_name != 0 : (r->write_address & 1) != 0; };
  auto finish = [&](DeviceRecord* r) {
    if (names) r->write_name = 0;
    else r->write_address = 0;
    countDone(*r);
  };
  // A mark of 0 means the node has not been given a slot in this run; it keeps two slots from
  // taking the same node.
  for (DeviceRecord* r = m_results.first; r; r = r->next) r->mark = 0;
  if (!names) {
    // A node of a bus segment takes the segment's other boards with it (those with a block byte above 1).
    std::vector<std::uint16_t> segments;
    // Collected in a pass of its own, so boards that stand before the flagged node in the list are
    // reached too. Segment 0 is left out, otherwise one flagged node without a segment would pull
    // in the others without one. With a flagged node on segment 5, a board of segment 5 with block
    // byte 2 is added and one with block byte 1 is not.
    for (DeviceRecord* r = m_results.first; r; r = r->next)
      if ((r->write_address & 1) && r->bus_segment) segments.push_back(r->bus_segment);
    for (DeviceRecord* r = m_results.first; r; r = r->next)
      if (!(r->write_address & 1) && r->address[2] > 1 &&
          std::find(segments.begin(), segments.end(), r->bus_segment) != segments.end())
        r->write_address |= 1;
  }
  // Counted after the segment's boards were added, so they are part of the total.
  std::uint16_t total = 0;
  for (DeviceRecord* r = m_results.first; r; r = r->next) total = std::uint16_t(total + (wanted(r) ? 1 : 0));
  progressZero();
  progressSet(kProgressTotal, total);
  progressSet(kProgressRemaining, total);
  if (total == 0) return kNodeOk;

  struct Slot {
    // Borrowed from the result list; null marks a free slot.
    DeviceRecord* node = nullptr;
    // Milliseconds until the next send; 0 means due now.
    std::int64_t countdown = 0;
    // Sends since the slot was filled or since the node's last unexpected answer.
    std::uint32_t attempts = 0;
  };
  std::array<Slot, kWriteSlots> slots{};
  for (;;) {
    if (IsScanCancelled()) return kNodeCancelled;
    // a. Fill the empty slots.
    for (Slot& s : slots) {
      if (s.node) continue;
      DeviceRecord* next = nullptr;
      for (DeviceRecord* r = m_results.first; r && !next; r = r->next)
        if (wanted(r) && r->mark == 0) next = r;
      // No node for this slot means none for the later ones either.
      if (!next) break;
      // Repeats in step c use the same id, so a late answer to an earlier send still finds its
      // slot.
      next->request_id = static_cast<std::uint16_t>(m_proto.NextRequestId());
      next->mark = 1;
      s = Slot{next, 0, 0};
    }
    // b. Every reply waiting.
    while (RxPacketPtr p = queue.pop(std::chrono::milliseconds(0))) {
      const std::uint16_t id = replyIdOf(*p);
      if (id == 0 && p->data.size() < kNodeHeaderSize) continue;
      for (Slot& s : slots) {
        // Replies are matched by request id alone, so they may arrive in any order; one that fits
        // no slot is dropped.
        if (!s.node || s.node->request_id != id) continue;
        const std::uint8_t code = replyCodeOf(*p);
        if (code == (names ? kCmdWriteName : kCmdWriteAddress) + kReplyOffset) {
          // Has to come before the slot is reset, which forgets the node.
          finish(s.node);
          s = Slot{};
          continue;
        }
        // A node on the way has lost its id, so the chain is opened again before the request is
        // repeated. If the reopening ends in that same condition the write is still retried; other
        // failures end the whole operation.
        if (code == kErrTransitWithoutId) {
          std::uint16_t r = m_proto.ReopenChain(*s.node, p->data);
          if (r == kNodeTransitWithoutId) r = kNodeOk;
          if (r != kNodeOk) return r;
        }
        // Any other answer makes the request due again in this same pass with a fresh count, so
        // the retry limit applies to silence, not to the number of sends in all.
        s.countdown = 0;
        s.attempts = 0;
      }
    }
    // c. Time-outs and sends.
    for (Slot& s : slots) {
      if (!s.node) continue;
      if (s.countdown > 0) {
        // With timeout_ms 25 the next three passes leave 15, 5 and 0, and the fourth sends again.
        s.countdown = std::max<std::int64_t>(0, s.countdown - kPollMs);
        continue;
      }
      // The count is raised before the send: with a retry count of 3 there are three sends, and
      // the fourth time the slot falls due the operation ends.
      if (++s.attempts > m_proto.retryCount()) {
        m_failedNode = s.node->node_id;
        return kNodeNoAnswer;
      }
      s.countdown = s.node->timeout_ms;
      if (!names) {
        const auto payload = EncodeWriteAddress(*s.node);
        m_proto.BuildNodeRequest(*s.node, kCmdWriteAddress, payload.data(), std::uint16_t(payload.size()),
                                 s.node->request_id);
        continue;
      }
      // Address writes have left the loop body by now. A name goes either to the node or to a
      // local label, depending on the kind of its root link, so a missing or unknown link ends the
      // operation.
      const std::string link = rootLinkOf(s.node);
      const auto info = link.empty() ? std::nullopt : m_proto.transport().findLink(link);
      if (!info) {
        m_failedNode = s.node->node_id;
        return kNodeInconsistent;
      }
      if (info->kind == kLinkCom) {
        // Not asked: the name becomes the label of the device's COM host.
        ScanComNode com;
        com.address = s.node->address;
        com.reportedAddress = s.node->reported_address;
        com.arrivalPort = s.node->arrival_port;
        com.name = s.node->name;
        if (!m_env.writeComHostLabel(com)) {
          m_failedNode = s.node->node_id;
          return kNodeInconsistent;
        }
        // No reply will come for this node, so it is finished on the spot; its slot is refilled in
        // the next pass.
        finish(s.node);
        s = Slot{};
        continue;
      }
      const auto payload = EncodeWriteName(*s.node);
      m_proto.BuildNodeRequest(*s.node, kCmdWriteName, payload.data(), std::uint16_t(payload.size()),
                               s.node->request_id);
    }
    // d.
    bool more = false;
    // The slots need no look of their own: a node in flight still has its write flag set and is
    // found here.
    for (DeviceRecord* r = m_results.first; r && !more; r = r->next) more = wanted(r);
    if (!more) break;
    // Goes through the protocol's clock, the pace the countdowns in step c depend on.
    clock.sleepMs(kPollMs);
  }
  // Reached on success only; after a cancel or an error the counts stay where the operation
  // stopped.
  progressSet(kProgressTotal, 0);
  progressSet(kProgressRemaining, 0);
  return kNodeOk;
}

// ---------------------------------------------------------------------------------------------------------
// Routing tables

std::uint16_t NetworkScanner::ReadTablesOp() {
  if (!m_results.first) return kNodeOk;
  progressZero();
  const std::uint16_t n = std::uint16_t(common::NodeListCount(&m_results));
  progressSet(kProgressTotal, n);
  progressSet(kProgressRemaining, n);
  for (DeviceRecord* r = m_results.first; r; r = r->next) {
    if (IsScanCancelled()) return kNodeCancelled;
    // Cleared before the read, and for nodes without tables too, so a failed read does not leave
    // old entries looking current.
    for (auto& t : r->tables) t.fill(0);
    if (r->table_width != 0) {
      // 32 bytes per unit of width, capped at the record's buffer: width 4 asks for 128 bytes if
      // the buffer holds that many.
      const std::uint16_t len =
          std::uint16_t(std::min<std::size_t>(std::size_t(r->table_width) * 32, common::devrec::kTableBytes));
      for (std::uint8_t t = 0; t < 3; ++t)
        if (const std::uint16_t e = m_proto.ReadNodeTable(*r, t, 0, len); e != kNodeOk) {
          m_failedNode = r->node_id;
          return e;
        }
      if (IsScanCancelled()) return kNodeCancelled;
    }
    // Nodes without tables are counted as well, since the total covers the whole list.
    countDone(*r);
  }
  progressSet(kProgressTotal, 0);
  progressSet(kProgressRemaining, 0);
  return kNodeOk;
}

std::uint16_t NetworkScanner::WriteTablesOp() {
  if (!m_results.first) return kNodeOk;
  progressZero();
  std::uint16_t n = 0;
  for (DeviceRecord* r = m_results.first; r; r = r->next) n = std::uint16_t(n + (r->write_tables ? 1 : 0));
  progressSet(kProgressTotal, n);
  progressSet(kProgressRemaining, n);
  if (n == 0) return kNodeOk;
  for (DeviceRecord* r = m_results.first; r; r = r->next) {
    if (!r->write_tables) continue;
    if (IsScanCancelled()) return kNodeCancelled;
    // Nothing to send to such a node; its flag is dropped and it still counts, because it was part
    // of the total.
    if (r->table_width == 0) {
      r->write_tables = 0;
      countDone(*r);
      continue;
    }
    const std::uint16_t len =
        std::uint16_t(std::min<std::size_t>(std::size_t(r->table_width) * 32, common::devrec::kTableBytes));
    // Bit t of write_tables selects table t: a value of 5 writes tables 0 and 2. An error leaves
    // the flag as it was, so a new start sends all the selected tables of this node again.
    for (std::uint8_t t = 0; t < 3; ++t)
      if (r->write_tables & (1u << t))
        if (const std::uint16_t e = m_proto.WriteNodeTable(*r, t, 0, r->tables[t].data(), len); e != kNodeOk)
          return e;
    // Sent once, after all selected tables have been transferred; the flag falls only when this
    // request is confirmed.
    RxPacketPtr p = m_proto.NodeRequestWithRetries(*r, r->node_id, kCmdApplyTables, nullptr, 0);
    // Tested before the null check so that a request broken off by a cancel is not reported as a
    // silent node.
    if (IsScanCancelled()) return kNodeCancelled;
    if (!p) return kNodeNoAnswer;
    const std::uint8_t code = replyCodeOf(*p);
    if (code != kCmdApplyTables + kReplyOffset) return NodeErrorToCode(code);
    r->write_tables = 0;
    countDone(*r);
    // Brings the stored checksum in line with the tables just applied.
    r->tables_crc = NodeTablesCrc(r);
  }
  progressSet(kProgressTotal, 0);
  progressSet(kProgressRemaining, 0);
  return kNodeOk;
}

// ---------------------------------------------------------------------------------------------------------
// Names

std::uint16_t NetworkScanner::ReadNamesOp() {
  m_failedNode = 0;
  if (!m_results.first) return kNodeOk;
  progressZero();
  const std::uint16_t n = std::uint16_t(common::NodeListCount(&m_results));
  progressSet(kProgressTotal, n);
  progressSet(kProgressRemaining, n);
  for (DeviceRecord* r = m_results.first; r; r = r->next) {
    // The lost bit is masked out, so a node with state 0x81 is asked like one with state 1.
    // Skipped nodes are not counted, so the remaining count can stay above 0 until it is reset at
    // the end.
    const std::uint8_t st = r->state & ~kScanNodeLost;
    if (st != kScanNodeFound && st != kScanNodeAnswered && st != 8) continue;
    RxPacketPtr p = m_proto.NodeRequestWithRetries(*r, r->node_id, kCmdReadName, nullptr, 0);
    if (IsScanCancelled()) return kNodeCancelled;
    if (!p) return kNodeNoAnswer;
    const std::uint8_t code = replyCodeOf(*p);
    const auto view = ParseNodeReply(p->data);
    const auto name = view ? DecodeReadNameReply(view->payload) : std::nullopt;
    // Both the code and the decoded name must be good before the record is touched; on failure it
    // keeps its old name.
    if (code != kCmdReadName + kReplyOffset || !name) {
      m_failedNode = r->node_id;
      return NodeErrorToCode(code);
    }
    std::copy(name->begin(), name->end(), r->name.begin());
    countDone(*r);
  }
  progressSet(kProgressTotal, 0);
  progressSet(kProgressRemaining, 0);
  return kNodeOk;
}

// ---------------------------------------------------------------------------------------------------------
// The planner's address check

std::uint16_t ValidateNodeAddress(const common::NodeList* list, const DeviceRecord& rec, std::uint16_t* failedNode) {
  // The node itself is blamed unless a member check below puts a member's id here.
  std::uint16_t failed = rec.node_id;
  std::uint16_t code = kNodeOk;
  if (rec.type_code == 1 || rec.type_code == 2) {
    // Stops at the first bad member. Port 64 requires board 2 and port 127 board 65; a member
    // missing from the list fails like one with a wrong address.
    for (std::size_t k = 64; k <= 127 && code == kNodeOk; ++k) {
      if (rec.peer_port[k] == 0) continue;
      const DeviceRecord* member = common::NodeListFindById(list, rec.peer_node[k], 0);
      if (!member || !std::equal(member->address.begin(), member->address.begin() + 3, rec.address.begin()) ||
          member->address[3] != k - 62) {
        failed = rec.peer_node[k];
        code = kNodeBlockMemberAddress;
      }
    }
  }
  if (code == kNodeOk) {
    if (rec.address[0] == 0 || rec.address[1] == 0 || rec.address[3] == 0 || rec.address[2] < 2)
      code = kNodeAddressMissing;
    else if (rec.address[0] > 1 && rec.address[1] == 1)
      code = kNodeTrunkNotSet;
  }
  if (failedNode) *failedNode = failed;
  return code;
}

std::uint16_t NetworkScanner::ValidateNodeAddress(const DeviceRecord& rec) {
  std::uint16_t failed = 0;
  const std::uint16_t code = net::ValidateNodeAddress(&m_results, rec, &failed);
  // Written even when the check passes, and then holds the checked node's own id, so read it
  // together with the returned code.
  m_failedNode = failed;
  return code;
}

// ---------------------------------------------------------------------------------------------------------
// Window texts

ScanOperationTexts ScanOperationTextsFor(std::uint8_t mode) {
  // Modes without a window text, such as idle and the internal recheck, get empty strings rather
  // than null pointers.
  switch (mode) {
    case kScanHardware: return {"Производится сканирование\nустановленного оборудования", "Обнаружено устройств:"};
    case kScanWriteAddresses: return {"Производится запись сетевых адресов", "Записано адресов:"};
    case kScanReadTables: return {"Производится чтение\nмаршрутных таблиц", "Прочитано таблиц:"};
    case kScanWriteTables: return {"Производится запись\nмаршрутных таблиц", "Записано таблиц:"};
    case kScanReadLabels: return {"Производится чтение меток", "Прочитано меток:"};
    case kScanWriteLabels: return {"Производится запись меток", "Записано меток:"};
    default: return {};
  }
}

int ScanGaugePercent(const ScanProgress& p) {
  const int total = p[kProgressTotal];
  if (total == 0) return 0;
  const int done = total - p[kProgressRemaining];
  // Adding half the total rounds to the nearest percent: total 3 with 1 remaining gives (200 + 1)
  // / 3 = 67. The result stays within 0 to 100 as long as remaining does not exceed total, which
  // GetScanProgress ensures.
  return (done * 100 + total / 2) / total;
}

}  // namespace net
