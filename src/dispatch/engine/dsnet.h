// The dispatcher network engine: one operation at a time on its worker thread, a keep-alive thread, the
// request/reply exchange with the gate (UDP 5170) and its retries, the starters, the progress record, the result
// and the engine log. The queue, the sender, the sleep and the device table are handed in, so tests drive the
// exchange without a network and without real waiting.
#pragma once

#include <atomic>
#include <cstdint>
#include <array>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "common/DeviceRecord.h"
#include "dispatch/engine/ds_frame.h"
#include "dispatch/engine/ds_node.h"
#include "dispatch/engine/ds_settings.h"
#include "net/rx_queues.h"

namespace dispatch::engine {

// What the engine needs from the program around it.
struct DsEnginePorts {
  std::function<net::RxPacketPtr()> pop;  // oldest record of queue C, or null
  std::function<void()> clear;            // frees every record of queue C
  std::function<void()> subscribe, unsubscribe;
  std::function<void(const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> frame)> send;
  std::function<void(unsigned ms)> sleep;
  std::function<std::uint32_t()> ticks;   // milliseconds since start
  // A copy of the device table, 1-based (slot 0 is not a device).
  std::function<std::vector<common::DeviceRecord>()> deviceTable;
};
// Queue C, SendToNode, the thread's sleep, the steady clock and the profile's device table.
DsEnginePorts dsProgramPorts();

struct dsnet_progress_t {
  std::uint16_t done = 0, total = 0, remaining = 0, devType = 0, attempt = 0;
  bool operator==(const dsnet_progress_t&) const = default;
};

enum DsOperation : std::uint8_t {
  kDsOpNone = 0,
  kDsOpScan = 1,
  kDsOpReadPhones = 2,
  kDsOpWritePhones = 3,
  kDsOpWriteParams = 4,
  kDsOpWriteRoutes = 5,
  kDsOpReadStates = 6,
  kDsOpReadStats = 7,
  kDsOpReadTables = 8,
  kDsOpSendCommands = 9,
  kDsOpReadEvents = 10,
  kDsOpReadParams = 11,
  kDsOpWriteTrace = 12,
  kDsOpReadTrace = 13,
  kDsOpWriteQueues = 14,
  kDsOpReadQueues = 15,
};

// Table kinds of a table read (bit 7 is ignored when telling route tables from record tables).
inline constexpr std::uint8_t kDsTableRoutes = 1;
inline constexpr std::size_t kDsRecordsMax = 200, kDsRecordSize = 24;
inline constexpr std::size_t kDsParamBlockSize = 114;
inline constexpr std::size_t kDsQueuePiece = 48;

class DsNet {
 public:
  explicit DsNet(DsEnginePorts ports);
  ~DsNet();
  DsNet(const DsNet&) = delete;
  DsNet& operator=(const DsNet&) = delete;

  // ---- control (user-interface thread)
  int dsnet_start();
  void dsnet_stop();
  bool running() const { return m_running.load(); }
  void dsnet_set_retries(std::uint8_t n) { m_retries = n; }
  void dsnet_set_timeout_unit(std::uint8_t u) { m_unit = u; }
  std::uint8_t retries() const { return m_retries.load(); }
  std::uint8_t timeoutUnit() const { return m_unit.load(); }
  void dsnet_abort() { m_abort = 1; }
  bool abortPending() const { return m_abort.load() != 0; }
  std::uint8_t dsnet_current_operation() const { return m_operation.load(); }
  dsnet_progress_t dsnet_get_progress() const;
  std::uint16_t dsnet_result() const { return m_result.load(); }

  // Starters: 0 started, 1 an abort is pending, 12 another operation runs.
  int dsnet_start_scan() { return startOperation(kDsOpScan); }
  int dsnet_start_read_phones() { return startOperation(kDsOpReadPhones); }
  int dsnet_start_write_phones() { return startOperation(kDsOpWritePhones); }
  int dsnet_start_write_params() { return startOperation(kDsOpWriteParams); }
  int dsnet_start_write_routes() { return startOperation(kDsOpWriteRoutes); }
  int dsnet_start_read_tables() { return startOperation(kDsOpReadTables); }
  int dsnet_start_write_queues() { return startOperation(kDsOpWriteQueues); }
  int dsnet_start_read_states() { return startOperation(kDsOpReadStates); }
  int dsnet_start_read_stats() { return startOperation(kDsOpReadStats); }
  int dsnet_start_send_commands() { return startOperation(kDsOpSendCommands); }
  int dsnet_start_read_events() { return startOperation(kDsOpReadEvents); }
  // Records operation 10 stores per node at most (positive), or no limit.
  void dsnet_set_event_limit(std::int32_t n) { m_eventLimit = n; }
  std::int32_t dsnet_event_limit() const { return m_eventLimit.load(); }
  int dsnet_start_op(DsNode* node, std::uint8_t code);

  // The settings files operations 4 and 14 load for every run (the device table comes from the ports).
  void setSettingsFiles(DsSettingsFiles files);
  DsSettingsFiles settingsFiles() const;
  // Results of operations 11 and 15 (read them while the engine is idle).
  const std::array<std::uint8_t, kDsParamBlockSize>& dsnet_param_block() const { return m_paramBlock; }
  const std::vector<ds_queue_config_t>& dsnet_queue_configs() const { return m_queueConfigs; }

  // The gate (a copy of its device-table record); none: the scan searches one.
  void setGate(std::optional<common::DeviceRecord> gate);
  std::optional<common::DeviceRecord> gate() const;

  // The node list: the worker owns it while an operation runs, the windows while the engine is idle.
  DsNodeList& nodes() { return m_nodes; }
  const DsNodeList& nodes() const { return m_nodes; }

  // Engine log lines (UTF-8), called on the worker thread; the sink must not wait for the caller's thread.
  void setLogSink(std::function<void(const std::string&)> sink);

  // ---- operations (run by the worker; tests call them directly on their own thread)
  void runOperation(std::uint8_t code);
  void dsnet_scan();
  void dsnet_read_phones();
  void dsnet_write_phones();
  void dsnet_write_routes();
  void dsnet_read_tables();
  void dsnet_write_params();
  void dsnet_write_queues();
  void dsnet_read_params(DsNode& node);
  void dsnet_read_queues(DsNode& node);
  void dsnet_trace_block(bool write);
  void dsnet_read_phone_states();
  void dsnet_read_stats();
  void dsnet_read_events();
  void dsnet_send_commands();
  // Operation 5's part for one node: its route list in frames of five entries, three in flight.
  std::uint16_t dsnet_send_route_table(const common::DeviceRecord& gate, DsNode& node);

  // ---- exchange primitives
  std::uint32_t dsnet_next_request_id();
  std::uint32_t dsnet_current_session() const;
  // A received reply: its frame view over the record's bytes.
  struct Reply {
    net::RxPacketPtr packet;
    DsFrameView frame;
    explicit operator bool() const { return bool(packet); }
  };
  // Whether a reply with the success status carries what its counts need; a reply refused is dropped.
  using ReplyCheck = std::function<bool(const DsFrameView&)>;
  int dsnet_send_command(const common::DeviceRecord* gate, DsNode& node, std::uint16_t target, std::uint8_t command,
                         std::span<const std::uint8_t> payload);
  Reply dsnet_wait_reply(const common::DeviceRecord& gate, DsNode& node, std::uint32_t extra,
                         std::uint8_t okStatus = 0, const ReplyCheck& check = {});
  Reply dsnet_request(const common::DeviceRecord* gate, DsNode& node, std::uint16_t target, std::uint8_t command,
                      std::span<const std::uint8_t> payload, const ReplyCheck& check = {});
  void dsnet_send_keepalive(const common::DeviceRecord* gate);

  std::uint8_t keepAliveEnable() const { return m_keepAliveEnable.load(); }
  std::uint16_t sessionCounter() const { return m_sessionCounter.load(); }
  // Request counter (tests set it to see the 16-bit id pass 0).
  void setRequestCounter(std::uint32_t v) { m_requestCounter = v; }

 private:
  int startOperation(std::uint8_t code);
  void workerLoop();
  void keepAliveLoop();
  void log(const std::string& line);
  void setProgress(const std::function<void(dsnet_progress_t&)>& f);
  void setResult(std::uint16_t r) { m_result = r; }
  // The result of a failed request: aborted or no answer.
  std::uint16_t failedRequestResult() const { return abortPending() ? kDsAborted : kDsNoAnswer; }

  // Scan parts.
  std::uint16_t readPorts(const common::DeviceRecord& gate, DsNode& node, std::uint16_t target,
                          std::vector<dsnet_port_list_t>& out);
  void dumpPorts(DsNode& node, const std::vector<dsnet_port_list_t>& entries);
  void makeChildren(DsNodeList& work, const DsNode& node);
  std::uint16_t takeIdentity(const common::DeviceRecord& gate, DsNode& node, const DsFrameView& reply, bool isGate,
                             const std::vector<common::DeviceRecord>& table);
  std::uint32_t gateTimeout(const common::DeviceRecord& gate) const;
  // Phones.
  std::uint16_t readPhonesOld(const common::DeviceRecord& gate, DsNode& node);
  std::uint16_t readPhonesNew(const common::DeviceRecord& gate, DsNode& node);
  std::uint16_t writePhonesOld(const common::DeviceRecord& gate, DsNode& node);
  std::uint16_t writePhonesNew(const common::DeviceRecord& gate, DsNode& node);
  // Clears the marks of nodes 1..count and sets total = remaining = the sum of their units; false (result 3)
  // when an id is missing.
  bool countNodeWork(const std::function<std::size_t(DsNode&)>& units, std::size_t& total);
  // One request in flight of operations 6 and 7: the set (6) or the group and its item (7).
  struct StatsSlot {
    DsNode* node = nullptr;
    std::uint8_t group = 0;
    bool clear = false;
    std::size_t index = 0;
    std::uint16_t requestId = 0;
    std::uint32_t countdown = 0, attempts = 0;
  };
  // Sends what the busy slots are due to send (counting their attempts down); false with result 10 when a slot
  // ran out of attempts. `busy`: whether a slot is in flight.
  bool pumpStatsSlots(const common::DeviceRecord& gate, std::span<StatsSlot> inflight, std::uint8_t command,
                      const std::function<std::vector<std::uint8_t>(const StatsSlot&)>& payload, bool& busy);
  // The next reply of the gate to a slot in flight (status `ok` or 244, in `r`), null when none waits; another
  // status ends the operation with its result (`failed`).
  StatsSlot* nextStatsReply(const common::DeviceRecord& gate, std::span<StatsSlot> inflight, std::uint8_t ok,
                            Reply& r, bool& failed);
  // One unit of the progress done for a device of that type.
  void progressUnitDone(std::uint16_t type);
  // Operation 10's part for one node.
  std::uint16_t readNodeEvents(const common::DeviceRecord& gate, DsNode& node);
  // Route-write window.
  struct RouteSlot {
    bool busy = false;
    std::vector<std::uint8_t> frame;
    std::uint16_t requestId = 0, timeout = 0, entries = 0;
    std::uint32_t ticks = 0, attempts = 0;
  };
  std::uint16_t routeWindowSend(const common::DeviceRecord& gate, DsNode& node, std::size_t index, std::size_t k);
  std::uint16_t routeWindowAcquire(const common::DeviceRecord& gate, std::size_t& slot);
  std::uint16_t routeWindowDrain(const common::DeviceRecord& gate);
  std::uint16_t routeWindowPump(const common::DeviceRecord& gate);
  // A frame for a node (request id stored in the node when `keepInNode`); its length, 0 when it does not fit.
  std::vector<std::uint8_t> buildNodeFrame(DsNode& node, std::uint8_t command, std::span<const std::uint8_t> payload,
                                           std::uint16_t& requestId);
  // The next whole reply of the gate waiting in queue C; false when the queue is empty.
  bool popGateReply(const common::DeviceRecord& gate, Reply& out);
  // The one-node-per-slot exchange of operations 4, 12/13 and 14.
  struct FlagSlot {
    DsNode* node = nullptr;
    std::uint32_t countdown = 0, attempts = 0, offset = 0;
  };
  void flaggedExchange(std::uint8_t command, bool accept244, const std::function<bool(DsNode&)>& pending,
                       const std::function<std::vector<std::uint8_t>(DsNode&, FlagSlot&)>& payload,
                       const std::function<bool(DsNode&, FlagSlot&, const DsFrameView&)>& consume);

  DsEnginePorts m_ports;
  std::atomic<std::uint8_t> m_running{0}, m_operation{0}, m_abort{0}, m_retries{3}, m_unit{10};
  std::atomic<std::uint8_t> m_keepAliveEnable{0};
  std::atomic<std::uint16_t> m_result{0}, m_sessionCounter{0};
  std::atomic<std::int32_t> m_eventLimit{-1};
  std::atomic<std::uint32_t> m_requestCounter{0}, m_sessionWord{0}, m_sessionTicks{0}, m_extraWait{0};
  bool m_listReady = false;
  mutable std::mutex m_lock;  // gate, progress, log sink
  std::optional<common::DeviceRecord> m_gate;
  dsnet_progress_t m_progress;
  std::function<void(const std::string&)> m_logSink;
  DsNode* m_opNode = nullptr;
  DsNodeList m_nodes;
  std::thread m_worker, m_keepAlive;
  std::vector<std::uint8_t> m_sendBuffer;
  std::array<RouteSlot, 3> m_routeSlots;
  DsSettingsFiles m_settingsFiles;
  std::array<std::uint8_t, kDsParamBlockSize> m_paramBlock{};
  std::vector<ds_queue_config_t> m_queueConfigs;
};

// The program's engine (stopped by the program's windows at the end of the run, never destroyed).
DsNet& dsnet();

}  // namespace dispatch::engine
