// The dispatcher network engine: one operation at a time on its worker thread, a keep-alive thread, the
// request/reply exchange with the gate (UDP 5170) and its retries, the starters, the progress record, the result
// and the engine log. The queue, the sender, the sleep and the device table are handed in, so tests drive the
// exchange without a network and without real waiting.
#pragma once

#include <atomic>
#include <cstdint>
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
};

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
  int dsnet_start_op(DsNode* node, std::uint8_t code);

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

  DsEnginePorts m_ports;
  std::atomic<std::uint8_t> m_running{0}, m_operation{0}, m_abort{0}, m_retries{3}, m_unit{10};
  std::atomic<std::uint8_t> m_keepAliveEnable{0};
  std::atomic<std::uint16_t> m_result{0}, m_sessionCounter{0};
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
};

// The program's engine (stopped by the program's windows at the end of the run, never destroyed).
DsNet& dsnet();

}  // namespace dispatch::engine
