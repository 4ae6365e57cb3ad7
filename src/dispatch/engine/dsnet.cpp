/*
 * Runs the DS engine on two threads: a worker that carries out one operation at a time, and
 * another that sends keep-alive frames to the gate while they are enabled. dsnet_start_op leaves a
 * code in m_operation, the worker hands it to runOperation, and dsnet_request sends a frame to the
 * gate and polls the receive queue for the reply. m_lock guards the progress, gate, settings files
 * and log sink. Network, clock and sleep are reached through the functions of DsEnginePorts.
 */
#include "dispatch/engine/dsnet.h"

#include <chrono>

#include "app/profile/device_table.h"
#include "net/send_to_node.h"

namespace dispatch::engine {

DsEnginePorts dsProgramPorts() {
  DsEnginePorts p;
  p.pop = [] { return net::PopQueueC(); };
  p.clear = [] { net::ClearQueueC(); };
  p.subscribe = [] { net::SubscribeQueueC(); };
  p.unsubscribe = [] { net::UnsubscribeQueueC(); };
  p.send = [](const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> frame) {
    net::SendToNode(node, port, frame.data(), std::uint16_t(frame.size()));
  };
  p.sleep = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
  p.ticks = [] {
    static const auto start = std::chrono::steady_clock::now();
    return std::uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
  };
  p.deviceTable = [] {
    auto& t = app::deviceTables();
    std::lock_guard<std::mutex> g(t.PollLock);
    return t.DeviceTable;
  };
  return p;
}

DsNet& dsnet() {
  // Never destroyed at exit (the queues it uses may be gone by then): the program stops it with its windows.
  static DsNet* engine = new DsNet(dsProgramPorts());
  return *engine;
}

DsNet::DsNet(DsEnginePorts ports) : m_ports(std::move(ports)), m_sendBuffer(kDsFrameMax) {}

DsNet::~DsNet() { dsnet_stop(); }

int DsNet::dsnet_start() {
  if (!m_listReady) {
    m_nodes.clear();
    m_listReady = true;
  }
  if (m_running) return 0;
  m_running = 1;
  if (m_sessionTicks == 0) {
    std::uint32_t t = 0;
    // Zero means that no session number was chosen yet, and the clock can still stand at 0 on its
    // first call. It is asked until it moves, at most 1000 times, after which 1 is taken.
    for (int i = 0; i < 1000 && t == 0; ++i) t = m_ports.ticks ? m_ports.ticks() : 1;
    m_sessionTicks = t ? t : 1;
  }
  // The low 16 bits of the ticks become the upper half: ticks 0x00012345 give 0x23450000.
  // dsnet_current_session keeps only that half and puts the running counter below it.
  m_sessionWord = (m_sessionTicks.load() << 16) | m_sessionCounter.load();
  m_result = 0;
  m_sessionCounter = 0;
  m_keepAliveEnable = 0;
  m_operation = 0;
  m_abort = 0;
  m_worker = std::thread([this] { workerLoop(); });
  m_keepAlive = std::thread([this] { keepAliveLoop(); });
  if (m_ports.clear) m_ports.clear();
  if (m_ports.subscribe) m_ports.subscribe();
  setProgress([](dsnet_progress_t& p) { p = {}; });
  return 0;
}

void DsNet::dsnet_stop() {
  if (!m_running) return;
  while (m_operation != 0 && m_worker.joinable()) {
    // Set again in each turn, because the worker clears the flag after an operation.
    m_abort = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The loops may end only now that the operation is over. Both threads are joined before the
  // queue is unsubscribed, as the worker can take packets from it until then.
  m_running = 0;
  if (m_worker.joinable()) m_worker.join();
  if (m_keepAlive.joinable()) m_keepAlive.join();
  m_result = 0;
  m_sessionWord = 0;
  m_sessionCounter = 0;
  if (m_ports.unsubscribe) m_ports.unsubscribe();
  m_keepAliveEnable = 0;
}

dsnet_progress_t DsNet::dsnet_get_progress() const {
  std::lock_guard<std::mutex> g(m_lock);
  dsnet_progress_t p = m_progress;
  if (p.remaining > p.total) p.total = p.remaining;
  return p;
}

void DsNet::setProgress(const std::function<void(dsnet_progress_t&)>& f) {
  std::lock_guard<std::mutex> g(m_lock);
  f(m_progress);
}

int DsNet::startOperation(std::uint8_t code) {
  if (m_abort) return kDsAbortPending;
  std::uint8_t idle = 0;
  if (!m_operation.compare_exchange_strong(idle, code)) return kDsBusy;
  return kDsStarted;
}

int DsNet::dsnet_start_op(DsNode* node, std::uint8_t code) {
  if (m_abort) return kDsAbortPending;
  if (m_operation) return kDsBusy;
  // Stored after the checks, so a start refused above leaves the running operation's node alone,
  // and before the code, because the worker reads it once the code is set.
  m_opNode = node;
  return startOperation(code);
}

void DsNet::setGate(std::optional<common::DeviceRecord> gate) {
  std::lock_guard<std::mutex> g(m_lock);
  m_gate = std::move(gate);
}

std::optional<common::DeviceRecord> DsNet::gate() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_gate;
}

void DsNet::setSettingsFiles(DsSettingsFiles files) {
  std::lock_guard<std::mutex> g(m_lock);
  m_settingsFiles = std::move(files);
}

DsSettingsFiles DsNet::settingsFiles() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_settingsFiles;
}

void DsNet::setLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard<std::mutex> g(m_lock);
  m_logSink = std::move(sink);
}

void DsNet::log(const std::string& line) {
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard<std::mutex> g(m_lock);
    sink = m_logSink;
  }
  // Called without the lock, so a sink that asks the engine for its progress does not block on a
  // mutex its own thread holds.
  if (sink) sink(line);
}

void DsNet::runOperation(std::uint8_t code) {
  switch (code) {
    case kDsOpScan: dsnet_scan(); break;
    case kDsOpReadPhones: dsnet_read_phones(); break;
    case kDsOpWritePhones: dsnet_write_phones(); break;
    case kDsOpWriteParams: dsnet_write_params(); break;
    case kDsOpWriteRoutes: dsnet_write_routes(); break;
    case kDsOpReadStates: dsnet_read_phone_states(); break;
    case kDsOpReadStats: dsnet_read_stats(); break;
    case kDsOpReadTables: dsnet_read_tables(); break;
    case kDsOpSendCommands: dsnet_send_commands(); break;
    case kDsOpReadEvents: dsnet_read_events(); break;
    case kDsOpReadParams:
      if (m_opNode) dsnet_read_params(*m_opNode);
      break;
    case kDsOpWriteTrace: dsnet_trace_block(true); break;
    case kDsOpReadTrace: dsnet_trace_block(false); break;
    case kDsOpWriteQueues: dsnet_write_queues(); break;
    case kDsOpReadQueues:
      if (m_opNode) dsnet_read_queues(*m_opNode);
      break;
    default: setResult(kDsUnexpectedStatus); break;  // an operation this engine does not carry out yet
  }
}

void DsNet::workerLoop() {
  while (m_running) {
    const std::uint8_t op = m_operation;
    if (op >= 1 && op <= 15) runOperation(op);
    m_operation = 0;
    m_abort = 0;
    m_ports.sleep(10);
  }
}

void DsNet::keepAliveLoop() {
  while (m_running) {
    m_ports.sleep(10);
    if (m_keepAliveEnable) {
      const auto g = gate();
      dsnet_send_keepalive(g ? &*g : nullptr);
      // A pause of m_unit seconds in steps of 100 ms: a unit of 3 makes 30 steps. Stopping or
      // switching off is noticed after the current step.
      for (unsigned i = 0; i < unsigned(m_unit) * 10u && m_running && m_keepAliveEnable; ++i) m_ports.sleep(100);
    } else {
      m_ports.sleep(100);
    }
  }
}

std::uint32_t DsNet::dsnet_next_request_id() {
  std::uint32_t id = ++m_requestCounter;
  if (id == 0) id = ++m_requestCounter;
  return id;
}

std::uint32_t DsNet::dsnet_current_session() const {
  return (m_sessionWord.load() & 0xFFFF0000u) | m_sessionCounter.load();
}

int DsNet::dsnet_send_command(const common::DeviceRecord* gate, DsNode& node, std::uint16_t target,
                              std::uint8_t command, std::span<const std::uint8_t> payload) {
  if (!gate) return -1;
  DsFrameFields f;
  f.requestId = std::uint16_t(dsnet_next_request_id());
  // Each send takes a new id and the node remembers the latest, so a late reply to an earlier
  // attempt no longer matches in dsnet_wait_reply.
  node.record.request_id = f.requestId;
  f.session = dsnet_current_session();
  f.timeoutTotal = std::uint16_t(unsigned(m_unit) * unsigned(m_retries));
  f.target = target;
  f.command = command;
  const std::size_t routeLen = std::min<std::size_t>(node.record.route_len, kDsRouteMax);
  const std::size_t n = buildDsFrame(m_sendBuffer, f, std::span(node.record.route.data(), routeLen), payload);
  if (n == 0) return -1;
  m_ports.send(gate->net_address, kDsPort, std::span<const std::uint8_t>(m_sendBuffer.data(), n));
  return 0;
}

DsNet::Reply DsNet::dsnet_wait_reply(const common::DeviceRecord& gate, DsNode& node, std::uint32_t extra,
                                     std::uint8_t okStatus, const ReplyCheck& check) {
  // A timeout of 500 ms with 100 extra gives 60 polls. A packet that does not match is dropped and
  // uses up its turn.
  const std::uint32_t polls = (node.record.timeout_ms + extra) / 10;
  for (std::uint32_t i = 0; i < polls; ++i) {
    net::RxPacketPtr rec = m_ports.pop ? m_ports.pop() : nullptr;
    if (m_abort) return {};
    if (rec) {
      const auto view = parseDsFrame(rec->data);
      // Only a whole reply of the gate to this request counts; a reply with the success status must also carry
      // what its counts announce.
      if (view && view->magic == kDsMagic && view->requestId == node.record.request_id &&
          rec->innerSrc == gate.net_address && (!check || view->command != okStatus || check(*view))) {
        Reply r;
        r.frame = *view;
        // The packet stays with the frame parsed from it, so its bytes live as long as the reply.
        r.packet = std::move(rec);
        return r;
      }
    }
    m_ports.sleep(10);
  }
  return {};
}

// Clearing the queue first removes packets left from earlier work. m_retries counts the attempts
// with the first included: 3 means three sends at most. An empty reply can mean no gate, no answer
// or an abort; m_abort tells the last one apart.
DsNet::Reply DsNet::dsnet_request(const common::DeviceRecord* gate, DsNode& node, std::uint16_t target,
                                  std::uint8_t command, std::span<const std::uint8_t> payload,
                                  const ReplyCheck& check) {
  if (m_ports.clear) m_ports.clear();
  if (!gate) return {};
  for (unsigned attempt = 1; attempt <= m_retries; ++attempt) {
    dsnet_send_command(gate, node, target, command, payload);
    Reply r = dsnet_wait_reply(*gate, node, m_extraWait, dsSuccessStatus(command), check);
    if (r) return r;
    if (m_abort) return {};
    log("    retry");
  }
  return {};
}

// The id goes to the caller and not into the node's record, so dsnet_wait_reply cannot match the
// answer; the caller has to compare it with what popGateReply delivers.
std::vector<std::uint8_t> DsNet::buildNodeFrame(DsNode& node, std::uint8_t command,
                                                std::span<const std::uint8_t> payload, std::uint16_t& requestId) {
  DsFrameFields f;
  f.requestId = requestId = std::uint16_t(dsnet_next_request_id());
  f.session = dsnet_current_session();
  f.timeoutTotal = std::uint16_t(unsigned(m_unit) * unsigned(m_retries));
  f.target = node.id();
  f.command = command;
  const std::size_t routeLen = std::min<std::size_t>(node.record.route_len, kDsRouteMax);
  return buildDsFrame(f, std::span(node.record.route.data(), routeLen), payload);
}

// Ids have to run from 1 to the list size without a gap. At the first gap kDsNodeMissing is set
// and the count ends, with the marks of earlier nodes already cleared.
bool DsNet::countNodeWork(const std::function<std::size_t(DsNode&)>& units, std::size_t& total) {
  total = 0;
  for (std::size_t id = 1; id <= m_nodes.size(); ++id) {
    DsNode* n = dsnet_find_node(m_nodes, std::uint16_t(id));
    if (!n) {
      setResult(kDsNodeMissing);
      return false;
    }
    n->record.mark = 0;
    total += units(*n);
  }
  setProgress([&](dsnet_progress_t& p) { p.total = p.remaining = std::uint16_t(total); });
  return true;
}

// Does not wait: foreign or unreadable packets are discarded until one from the gate comes up or
// the queue is empty. The request id is not compared here.
bool DsNet::popGateReply(const common::DeviceRecord& gate, Reply& out) {
  for (;;) {
    net::RxPacketPtr rec = m_ports.pop ? m_ports.pop() : nullptr;
    if (!rec) return false;
    const auto view = parseDsFrame(rec->data);
    if (!view || view->magic != kDsMagic || rec->innerSrc != gate.net_address) continue;
    out.frame = *view;
    out.packet = std::move(rec);
    return true;
  }
}

void DsNet::dsnet_send_keepalive(const common::DeviceRecord* gate) {
  if (!gate) return;
  // Built apart from m_sendBuffer, because this runs on the keep-alive thread while the worker may
  // be filling that buffer.
  const auto frame = buildDsKeepAlive(std::uint16_t(dsnet_next_request_id()), dsnet_current_session(),
                                      std::uint16_t(unsigned(m_unit) * unsigned(m_retries)));
  m_ports.send(gate->net_address, kDsPort, frame);
}

}  // namespace dispatch::engine
