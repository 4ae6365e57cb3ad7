// The COM modem link (connection kind 4): the COM host table and the COM blocks with their files, the link
// events and send queue, the modem state machine and its thread, and the poll scheduler that calls the COM
// hosts in turn. Only one COM link is served at a time: events, speed and dial attempts are module-wide.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/comm_codec.h"
#include "net/rx_queues.h"
#include "platform/SerialPort.h"

namespace net {

struct dgram_addr_t;
struct ScanComNode;
struct dgram_ports_t;

// Steps of the modem state machine (CommModemMachine::state()).
enum CommModemStep : int {
  kModemEscape = 0,       // "+" three times, then ATH0
  kModemPause = 1,        // 30 ticks
  kModemEchoOff = 2,      // ATE0
  kModemWaitEchoOk = 3,
  kModemInit = 4,         // the block's initialisation string
  kModemWaitInitOk = 5,
  kModemReady = 6,        // queue and port buffers emptied
  kModemIdle = 7,         // on hook: RING or a connect request
  kModemAnswer = 8,       // ATA
  kModemWaitConnect = 9,
  kModemConnected = 10,   // the call is up
  kModemDial = 11,
};

// Steps of the poll scheduler (CommScheduler::state()).
enum CommPollStep : int {
  kPollOpenLink = 0,     // opens the COM link once per run
  kPollNextHost = 1,     // link open: the next host of the cycle
  kPollWaitCycle = 2,    // the poll interval, an incoming call or the operator's request
  kPollCalling = 4,      // connect request pending
  kPollCallFailed = 5,   // the host's device gets "no link"
  kPollIncoming = 6,     // incoming call being answered
  kPollCallUp = 7,       // traffic and no-reply watch
  kPollNoReply = 9,      // as a failed call, then hang up
  kPollHangUp = 10,
};

// --- clock ------------------------------------------------------------------------------------------------------
// The one time source of the link thread and the scheduler: a test or a demonstration runs an hour of
// schedule in seconds with a scaled clock, or steps a manual one.
class CommClock {
 public:
  virtual ~CommClock() = default;
  virtual std::uint64_t nowMs() = 0;  // monotonic
  virtual void sleepMs(std::uint32_t ms) = 0;
};
// Real time divided by `speedUp` (1: real time).
std::shared_ptr<CommClock> MakeScaledCommClock(std::uint32_t speedUp = 1);
// Time moves only by sleepMs or advance (single-threaded tests).
class ManualCommClock final : public CommClock {
 public:
  std::uint64_t nowMs() override { return m_now.load(); }
  void sleepMs(std::uint32_t ms) override { m_now += ms; }
  void advance(std::uint64_t ms) { m_now += ms; }

 private:
  std::atomic<std::uint64_t> m_now{1000};
};
void SetCommClock(std::shared_ptr<CommClock> clock);
CommClock& commClock();

// --- profile folder and files ---------------------------------------------------------------------------------
// The folder of comm_con.sav, comm_hosts.sav and comm_com_ports.ini (the current profile's).
void CommSetProfileFolder(const std::string& folder);
std::string CommProfileFolder();

// --- COM hosts ------------------------------------------------------------------------------------------------
// The table of 1000 entries has its own lock, taken after the connection lock when both are held.
int CommFindHost(const CommHost& entry);            // same address, dial string beginning with the entry's
// The same search with one entry left out (an edit does not find the entry it replaces).
int CommFindHostExcept(const CommHost& entry, int except);
int CommFindHostByAddress(const Ip4& address);
int CommAddHost(const CommHost& entry);             // index; -1 duplicate; -2 table full
void CommDeleteHost(int index);
bool CommReplaceHost(int index, const CommHost& entry);  // an edit in place; false for an unused index
std::optional<CommHost> CommGetHost(int index);
std::vector<std::pair<int, CommHost>> CommUsedHosts();
std::uint16_t CommHostCount();
bool CommHostDeviceState(int index);                 // used, a device with its address in the device tree
std::size_t CommHostDeviceIndex(int index);          // 1-based device index, 0 none
void CommClearHosts();
// Sets the label of the used host with this network address (cut to 63 bytes); its index, -1 none.
int CommSetHostLabel(const Ip4& address, std::string_view label);
// The scanner's name write for a device behind the COM link: the name (up to its zero, at most 63 bytes) becomes
// the label of the device's COM host, found by the device's network address, and the table is saved. The node's
// arrival port is the device's own port, not a host index. False with `error` when no host has the address or
// the file could not be written.
bool CommWriteScannedName(const ScanComNode& node, std::string* error = nullptr);
// false with `error` when the file could not be written; a load says in `error` what it could not take
// (wrong magic, short records) and keeps every whole record before the fault.
bool CommSaveHosts(std::string* error = nullptr);
bool CommLoadHosts(std::string* error = nullptr);

// The device table as the COM link needs it (set by the program; unset: no device is known).
struct CommDeviceHooks {
  std::function<std::size_t(const Ip4& address)> deviceIndex;   // 1-based, 0 none
  std::function<bool(const Ip4& address)> inDeviceTree;
};
void SetCommDeviceHooks(CommDeviceHooks hooks);

// --- COM blocks -----------------------------------------------------------------------------------------------
// The block of a COM record, kept by link name; the shared serial port's settings beside them.
bool CommHasBlock(const std::string& linkName);
std::optional<CommBlock> CommGetBlock(const std::string& linkName);
void CommSetBlock(const std::string& linkName, const CommBlock& block);
void CommRemoveBlock(const std::string& linkName);
platform::SerialSettings CommPortSettings();
void CommSetPortSettings(const platform::SerialSettings& s);
// comm_con.sav (blocks of the COM records in table order) and comm_com_ports.ini, for the records given (the
// profile's table before the network starts) or the network system's table under the connection lock.
bool CommSaveConnections(std::span<const ConnectionRecord> records, std::string* error = nullptr);
bool CommSaveConnections(std::string* error = nullptr);
// Frees every COM record's block and attaches the stored one whose name equals the record's text. A missing
// file changes nothing; a wrong magic or a short block stops the load with `error` saying so.
bool CommLoadConnections(std::span<const ConnectionRecord> records, std::string* error = nullptr);
bool CommLoadConnections(std::string* error = nullptr);

// --- events, speed, queue -------------------------------------------------------------------------------------
// The link events (set and tested by the link thread, the scheduler, the dialogs and the main window).
struct CommEvents {
  std::atomic<bool> connectRequest{false};   // manual reset
  std::atomic<bool> connectCancelled{false}; // automatic
  std::atomic<bool> sendQueue{false};        // automatic
  std::atomic<bool> deviceTraffic{false};    // automatic
  std::atomic<bool> hangUpRequest{false};    // manual
  std::atomic<bool> stop{false};             // manual
  void reset();
};
CommEvents& commEvents();
// Rate of the CONNECT line; 0 while no call is up.
std::uint32_t CommConnectionSpeed();

class CommSendQueue {
 public:
  // 0 queued; 1 refused (length 0 or above 250, or the queue is not set up).
  int push(std::span<const std::uint8_t> bytes);
  std::optional<std::vector<std::uint8_t>> pop();
  void clear();
  void setEnabled(bool on);
  bool enabled() const;
  std::size_t size() const;

 private:
  mutable std::mutex m_lock;
  std::deque<std::vector<std::uint8_t>> m_items;
  bool m_enabled = true;
};
CommSendQueue& commSendQueue();
int CommQueuePush(std::span<const std::uint8_t> bytes);
// The length given (0 when the payload exceeds 1014 bytes); the packet is queued only when its 28 + length
// bytes are at most 250.
std::uint32_t CommSendDatagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                               std::span<const std::uint8_t> payload);

// --- modem state machine --------------------------------------------------------------------------------------
struct CommMachineEnv {
  std::function<void(std::uint8_t linkState)> setLinkState;
  // The link's message boxes (owner-less, topmost, error icon).
  std::function<void(const std::string& text, const std::string& caption)> errorBox;
  std::function<void(RxPacketPtr)> deliver;                  // queue A
  std::function<std::optional<CommHost>()> currentHost;      // the host to dial
  std::function<void(const std::string&)> trace;             // trace texts; writes nothing by default
};

// One COM link's modem dialogue and call, stepped once per 100 ms tick by the link thread (or a test).
class CommModemMachine {
 public:
  CommModemMachine(platform::SerialPort& port, const CommBlock& block, std::string linkName, CommMachineEnv env,
                   CommEvents& events, CommSendQueue& queue, CommClock& clock);
  // One tick: the modem state, received bytes, a hang-up request, queued packets. False when the port failed.
  bool tick();
  int state() const { return m_state; }
  std::uint32_t speed() const { return m_speed; }
  bool authorised() const { return m_authorised; }
  std::uint32_t budget() const { return m_budget; }
  int dialAttempts() const { return m_dialAttempts; }
  // Rate bookkeeping of one second (tests drive it with chosen counts).
  void rateSecond(std::uint32_t received, std::uint32_t written);

 private:
  void step();
  void receive();
  void handleFrame(const std::vector<std::uint8_t>& frame);
  void sendQueued();
  void hangUpCheck();
  void command(std::string_view text);
  void writeFramed(std::span<const std::uint8_t> packet);
  void startCall(std::uint32_t speed);
  void go(CommModemStep state);
  void setLink(std::uint8_t s);
  bool bufferStarts(std::string_view text) const;

  platform::SerialPort& m_port;
  CommBlock m_block;
  std::string m_linkName;
  CommMachineEnv m_env;
  CommEvents& m_events;
  CommSendQueue& m_queue;
  CommClock& m_clock;
  int m_state = kModemEscape;
  int m_count = 0;      // ticks in the current state
  int m_escapes = 0;    // "+" sent in state 0
  int m_fails = 0;      // failed OK waits
  int m_dialAttempts = 0;
  int m_pause = -1;     // ticks left of the pause after an unexpected line, -1 none
  int m_idle = 0;
  bool m_firstConnectedTick = false;
  bool m_frameMode = false;
  bool m_connected = false;
  bool m_authorised = false;
  bool m_portFailed = false;
  std::string m_init, m_dial, m_password;
  std::vector<std::uint8_t> m_rx;
  std::uint32_t m_speed = 0;
  std::uint32_t m_stamp = 0;
  std::uint32_t m_budget = 0;
  double m_rxRate = 0, m_txRate = 0;
  bool m_firstSecond = true;
  std::uint32_t m_rxSecond = 0, m_txSecond = 0;
  int m_secondTicks = 0;
};

// --- link and scheduler ---------------------------------------------------------------------------------------
// Makes the link's serial port (tests hand a fake or a pseudo-terminal; default: the POSIX port).
void SetCommPortFactory(std::function<std::unique_ptr<platform::SerialPort>()> factory);
// The link's message boxes and trace (the program routes the boxes to its message queue).
void SetCommMessageHooks(std::function<void(const std::string& text, const std::string& caption)> errorBox,
                         std::function<void(const std::string&)> trace = {});

// Kind 4's open and close (also reachable through OpenConnection/CloseConnection).
int CommOpenLink(ConnectionRecord& rec);
int CommCloseLink(ConnectionRecord& rec);

// The scheduler's view of the session.
struct CommSchedulerHooks {
  std::function<bool()> pollingActive;            // the device tree is loaded and polled
  // Marks the device of a host as having no link ("Устройство недоступно", poll phase reset). Called with no
  // transport lock held: the callee takes the poll-table lock.
  std::function<void(const Ip4& address)> markNoLink;
  std::function<std::uint32_t()> noReplySeconds;  // status timer interval x TIME2 / 1000
  std::function<bool()> callHold;                 // a window holds the call
};
void SetCommSchedulerHooks(CommSchedulerHooks hooks);

// The poll scheduler, one step per 100 ms.
class CommScheduler {
 public:
  void step();
  int state() const { return m_state; }
  int hostIndex() const { return m_host; }
  std::uint32_t trafficCount() const { return m_traffic; }

 private:
  int m_state = kPollOpenLink;
  int m_host = -1;
  bool m_interrupted = false;
  std::uint64_t m_cycleStart = 0, m_interruptAt = 0, m_lastTraffic = 0;
  std::uint32_t m_traffic = 0;
  bool m_haveCycle = false;
};
// Its thread, started by NetStart and joined by NetStop (InstallComLinkKind registers both).
void StartCommPollThread();
void StopCommPollThread();

// Registers kind 4 with the network system, the poll thread with NetStart/NetStop, the COM route of SendToNode
// and the scanner's name write for devices behind the link.
void InstallComLinkKind();

// The link's current device address (0.0.0.0: an incoming call or none).
Ip4 CommCurrentDevice();
// The host the link dials next (or is calling); selecting one returns the host selected before.
int CommSelectedHost();
int CommSelectHost(int index);
// Start of the scheduler's current poll cycle on the link clock (nothing before the first cycle).
std::optional<std::uint64_t> CommCycleStartMs();

}  // namespace net
