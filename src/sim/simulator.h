// The network simulator behind a simulated Ethernet link (kind 5, "ETH_SIMULATE"): simulated devices with
// ports, host and router tables, the tunnel, host discovery, IP forwarding and the device models' service
// replies. Devices and wiring come from <profile>/Simulate/simulate.ini, their changeable state from
// <profile>/Simulate/simulate.cfg (u32 0xAC347812, then 19120-byte records).
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "net/ConnectionRecord.h"
#include "net/node_protocol.h"
#include "sim/sim_modem.h"

namespace net::sim {

constexpr std::uint32_t kSimCfgMagic = 0xAC347812u;
constexpr std::size_t kSimDeviceSize = 19120;
constexpr std::size_t kSimMaxPorts = 255;
constexpr std::size_t kSimMaxHosts = 200;
constexpr std::size_t kSimMaxRouters = 6;
constexpr std::size_t kSimNameMax = 63;
constexpr std::uint16_t kSimTunnelPort = 5457;
constexpr std::uint32_t kSimPortEthernet = 1;
constexpr std::uint16_t kCodeProgram = 200;
inline const char* const kSimLinkName = "ETH_SIMULATE";

// Offsets of the sim_device_t record (also the file offsets in simulate.cfg).
namespace off {
constexpr std::size_t name = 4, type = 68, hard = 70, soft = 72, netAddr = 74, nodeAddr = 78, manager = 82,
                      crossType = 88, ports = 92, keepAlive = 16412, portCount = 16924, linkNumber = 16928,
                      busPos = 16929, hasEth = 16932, ethCount = 16936, hostCount = 16944, sessionOpen = 16952,
                      sessionId = 16956, owner = 16960, nodeId = 16962, idle = 16964, hold = 16966,
                      ownerPort = 16968, retIp = 16969, retPort = 16974, nodeName = 16984, rt0 = 17048,
                      rt1 = 17558, rt2 = 18068, keepAliveCount = 18592, request = 18600, reply = 18856,
                      stateByte = 19112;
constexpr std::size_t portSize = 64;
}  // namespace off
static_assert(off::ports + kSimMaxPorts * off::portSize == off::keepAlive);
static_assert(off::rt2 + 512 + 8 + 4 + 4 + 4 + 256 + 256 + 8 == kSimDeviceSize);

// The longest user packet a simulated device takes (and sends): what the node protocol carries.
inline constexpr std::size_t kSimUserPayloadMax = net::kNodeDatagramMax;
inline constexpr std::size_t kSimAreaFileBytes = 256;  // the part of the request and reply areas in the file

struct SimPort {
  std::string name;             // Windows-1251 bytes: the peer device, a segment name, or "SIM"
  std::uint32_t type = 0;       // 1 Ethernet; other codes as the models use them
  Mac mac{};
  Ip4 ip{}, gateway{}, mask{};
  bool helloDue = false;
  std::deque<std::vector<std::uint8_t>> rx, tx;  // Ethernet frames, or IPv4 packets on point-to-point ports
  std::uint32_t received = 0, sent = 0, dropped = 0;
  // Run-time wiring, kept by the simulator whenever its devices change: the port faces the program ("SIM"), and
  // for a point-to-point port the peer device's port named after this device (-1: none), and the device the
  // port's name names, whether or not it names this one back (-1: none).
  bool toProgram = false;
  int peerDevice = -1, peerPort = -1;
  int namedDevice = -1;
  bool inRxList = false, inTxList = false;  // listed for the next ingress / transfer pass
  bool hasIp() const { return ip[0] | ip[1] | ip[2] | ip[3]; }
};

struct SimHost {
  std::uint8_t flags = 0;  // 0 free, 1 the program's hello, 128 a device's hello
  Ip4 ip{}, internal{};
  Mac mac{};
  std::uint16_t udpPort = 0;
  std::uint8_t life = 0;
  std::uint8_t portIndex = 0;
};

struct SimRouter {
  std::uint8_t used = 0;
  Ip4 ip{}, internal{};
  std::uint16_t udpPort = 0;
  std::uint8_t life = 0;
  std::uint8_t portIndex = 0;
};

// A work item: an IPv4 packet (header onward) with where it came from.
struct SimPacket {
  std::uint8_t kind = 1;       // 1 IPv4 packet, 2 idle step, 4 for the device's own ports, 5 handle again as 1
  std::uint16_t code = 0;      // arrival port type (1 Ethernet, 200 the program); the leaving code after routing
  bool eth = false;            // leaves through Ethernet to its return address
  bool nextHopEth = false;
  Ip4 retIp{};
  std::uint16_t retPort = 0;
  std::vector<std::uint8_t> ip;
  std::uint8_t portIndex = 0;
};

struct SimDeviceModel;
// The state a device's model keeps; each family's model file derives its own (src/sim/models/).
struct SimModelState {
  virtual ~SimModelState() = default;
  std::uint32_t lastSecond = 0;  // the model's clock at the start of its current second
};

// The firmware upgrade a device serves (src/sim/models/firmware_service.cpp): options from simulate.ini and
// the upgrade being written.
struct SimFirmwareJob;
struct SimFirmwareJobDeleter {
  void operator()(SimFirmwareJob* p) const;
};
struct SimFirmware {
  bool busy = false;                 // FW_BUSY: another upgrade runs, with this tag
  std::uint32_t busyTag = 0;
  std::uint32_t space = 16u << 20;   // FW_SPACE: bytes free for an image of any kind
  std::uint32_t refuseChecks = 0;    // FW_REFUSE_CHECK: block checks answered with a wrong CRC first
  std::unique_ptr<SimFirmwareJob, SimFirmwareJobDeleter> job;
};

struct SimDevice {
  std::string name;  // Windows-1251, at most 63 bytes; the key in both files
  std::uint16_t type = 0, hard = 0, soft = 0;
  Ip4 netAddr{1, 1, 2, 1}, nodeAddr{1, 1, 2, 1}, manager{1, 1, 1, 1};
  std::uint32_t crossType = 0;
  std::vector<SimPort> ports;
  std::array<std::uint16_t, 256> keepAlive{};
  std::uint8_t linkNumber = 0, busPos = 0;
  std::uint32_t hasEth = 0, ethCount = 0;
  std::vector<SimHost> hosts;      // 200 places once the device has an Ethernet port
  std::uint16_t hostCount = 0;
  std::vector<SimRouter> routers;  // 6 places once the device has an Ethernet port
  std::uint32_t sessionOpen = 0, sessionId = 0;
  std::uint16_t owner = 0, nodeId = 0, idle = 0, hold = 0;
  std::uint8_t ownerPort = 0;
  Ip4 retIp{};
  std::uint16_t retPort = 0;
  std::deque<SimPacket> work, own;
  std::string nodeName;
  std::array<std::uint8_t, 510> rt0{}, rt1{};
  std::array<std::uint8_t, 512> rt2{};
  std::vector<std::uint8_t> lastKeepAlive;    // the node datagram of the last keep-alive (command 16)
  std::vector<std::uint8_t> lastKeepAliveIp;  // the same as the IPv4 packet its copies leave by ports
  std::uint16_t keepAliveFrom = 0;            // the port code it came in by (not sent back that way)
  std::uint16_t keepAliveCount = 0;
  std::uint32_t lastSecond = 0;
  // The request and reply areas of the models: 16 header bytes, then the payload, as long as a node-protocol
  // datagram may be (the file keeps their first 256 bytes).
  std::array<std::uint8_t, 16 + kSimUserPayloadMax> request{}, reply{};
  std::uint8_t stateByte = 0;
  bool refuseApply = false;  // APPLY_REFUSE: a configuration apply command is answered as refused
  std::uint16_t boardId = 0;  // BOARD_ID: the identity code an E1 multiplexer board answers (0: its hardware's)
  bool unitSilent = false;    // UNIT_SILENT: an optical path line unit answers nothing and drops out of the list
  // The dispatcher network words of the device (DS_GATE, DS_NODE, DS_PORT, ...), each with the rest of its line.
  std::vector<std::vector<std::string>> dsWords;
  std::unique_ptr<SimModelState> model;
  SimFirmware firmware;
  const SimDeviceModel* ops = nullptr;  // run-time: the model of the device's type, if any
  bool inWorkList = false;  // run-time: listed for the work pass while its work queue holds items
};

// The program's side of the simulated link (MAC, IP, GATEWAY, NETMASK of simulate.ini).
struct SimLinkSide {
  Mac mac{};
  Ip4 ip{}, gateway{}, mask{};
};

struct SimConfig {
  SimLinkSide side;
  std::vector<SimDevice> devices;
  // The remote shell's account on every device (SHELL_USER, SHELL_PASSWORD; empty when not given).
  std::string shellUser, shellPassword;
  // JX42_GUARD <u32>: the write guard a ЖХ-42 board takes in its offset writes (none given: it takes none).
  std::optional<std::uint32_t> jx42Guard;
  // ETHERNET_WRITE_GUARD <u32>: the guard an Ethernet settings write must carry in its bytes 2..5 (low byte
  // first); none given: any write is taken.
  std::optional<std::uint32_t> ethernetWriteGuard;
  // MODEM <dial string> <device name> <group password or -> [MODEM_NO_CARRIER <n>] [MODEM_SPEED <rate>]
  std::vector<SimModemEntry> modems;
};

// A datagram for a service port of a device (file transfer, remote shell), whatever its length.
struct SimServiceRequest {
  Ip4 src{};
  std::uint16_t srcPort = 0, dstPort = 0;
  std::uint8_t ttl = 64;
  std::uint16_t ipId = 0;
  std::span<const std::uint8_t> payload;
};
using SimService = std::function<void(SimDevice&, const SimServiceRequest&)>;

// simulate.ini from its text. `file` names the file in the messages ("<file>:<line>: ..."). Unknown words are
// skipped; a malformed word is reported and skipped, the rest loads. Also sets the link numbers.
SimConfig ParseSimulateIni(std::string_view text, const std::string& file, std::vector<std::string>& errors);

// One device as its 19120-byte record; the run-time slots stay zero.
std::array<std::uint8_t, kSimDeviceSize> EncodeSimDevice(const SimDevice& d);
// Takes the saved fields of a record into a configured device (the ports and the run-time state stay).
void ApplySimRecord(std::span<const std::uint8_t, kSimDeviceSize> rec, SimDevice& d);
// Record name as stored (bytes up to the first zero, within 64).
std::string SimRecordName(std::span<const std::uint8_t, kSimDeviceSize> rec);
// simulate.cfg: writes magic + every record through a temporary file and rename.
bool SaveSimulateCfg(const std::string& path, const std::vector<SimDevice>& devices, std::string* error = nullptr);
// Restores the whole records found in the file onto the devices of the same name; messages for a missing file
// are not reported (a fresh profile), a wrong magic or a truncated record is. Returns the records restored.
int LoadSimulateCfg(const std::string& path, std::vector<SimDevice>& devices, std::vector<std::string>& errors);

// The routing tables lie back to back in the record (510, 510 and 512 bytes), while the console moves and checks
// every table as 512 bytes from its start. Each table keeps its bytes to itself: the last two bytes of the
// windows of tables 0 and 1 lie past their tables, read as zero and take no write.
constexpr std::size_t kSimTableWindow = 512;
using SimTableWindow = std::array<std::uint8_t, kSimTableWindow>;
// Table 0 to 2 as its 512-byte window.
SimTableWindow SimTableBytes(const SimDevice& d, std::size_t table);
// Stores a table's window; the bytes past a shorter table are dropped.
void SimStoreTableBytes(SimDevice& d, std::size_t table, const SimTableWindow& w);
// Crc16Update from `crc` over the first `len` bytes (at most 512) of each table's window in turn.
std::uint16_t SimTablesCrc(const SimDevice& d, std::uint16_t crc, std::size_t len);

// A family's device model (one file per family in src/sim/models/). Each operation is optional.
struct SimDeviceModel {
  std::uint16_t type = 0;
  std::function<std::size_t(SimDevice&, std::uint8_t* buf, std::size_t room)> portList;
  std::function<void(SimDevice&, SimPacket&&)> send;
  std::function<bool(SimDevice&, std::span<const std::uint8_t>)> acceptAddress;
  std::function<int(SimDevice&)> tablePorts;
  std::function<void(SimDevice&)> tick;
  std::function<std::uint16_t(SimDevice&, SimPacket&, const Ip4& dst)> route;
  std::function<void(SimDevice&)> setup;
  // A numbered write with read-back that the device answers itself (a command file): the answer's bytes, or
  // nothing to echo the block as the file service does for other files.
  std::function<std::optional<std::vector<std::uint8_t>>(SimDevice&, std::uint8_t fileId,
                                                         std::span<const std::uint8_t> data)>
      readBack;
};

class Simulator;
// Registers the models of the known families (called by start(); src/sim/models/sim_models.cpp).
void RegisterSimModels(Simulator& s);

class Simulator {
 public:
  using FrameSink = std::function<void(std::span<const std::uint8_t>)>;
  Simulator();
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  // SimStart: the models registered, the clock at 0; with `runThread` the worker runs a tick whenever one has
  // something to do, 10 ms of the clock per tick, and sleeps through the idle ones (the clock and the rounds'
  // countdowns move on by them); otherwise a test drives tick(). True when started (also when already).
  bool start(bool runThread = true);
  // SimStop: ends the worker, frees every device.
  void stop();
  bool started() const { return m_started.load(); }

  // Where simulate.ini and simulate.cfg live (the profile folder; "Simulate" is appended).
  void setProfileFolder(const std::string& folder);
  std::string simulateFolder() const;

  // SimOpenLink: 0; -1 not kind 5; -2 closing. Loads the devices and fills the record's MAC, IP, gateway and
  // mask; the record's state is left to the caller (the frame link's open sequence).
  int openLink(ConnectionRecord& rec);
  // SimCloseLink: 0; -1 not kind 5. Frees the devices.
  int closeLink(const ConnectionRecord& rec);
  // Loads a configuration directly (tests), replacing the devices.
  void loadConfig(SimConfig cfg, const std::string& cfgPath = {});
  // Messages of the last load.
  std::vector<std::string> loadErrors() const;

  // SimLinkSendFrame: a frame from the program; processed at once in the caller's thread.
  void sendFrame(std::span<const std::uint8_t> frame);
  // Frames that SIM ports send to the program; called with the simulator's lock released.
  void setFrameSink(FrameSink sink);
  // The dial-up side: a point-to-point port named "SIM" faces the program's dial link. A datagram the program
  // sends over the call enters every such port as an IPv4/UDP packet (taken in at the next tick); the UDP
  // packets those ports send come back to the sink, called with the simulator's lock released.
  struct DialDatagram {
    Ip4 src{}, dst{};
    std::uint16_t srcPort = 0, dstPort = 0;
    std::vector<std::uint8_t> payload;
  };
  using DialSink = std::function<void(const DialDatagram&)>;
  void sendDialDatagram(const DialDatagram& g);
  void setDialSink(DialSink sink);
  // One worker tick (10 ms of the simulator clock).
  void tick();
  // The idle ticks ahead: how many of the coming ticks have nothing to do (no frame or packet waiting, no work
  // item, hello, table aging, idle round or model due), so that skipping them changes nothing but the clock and
  // the rounds' countdowns. kIdleForever when nothing will ever be due without new input (no devices).
  static constexpr std::uint64_t kIdleForever = ~std::uint64_t(0) >> 2;
  std::uint64_t idleTicksAhead();
  // Takes up to `most` of the idle ticks ahead at once (what as many tick() calls would have done); returns how
  // many it took. The worker sleeps through them; tests use it to drive the simulator as the worker does.
  std::uint64_t skipIdleTicks(std::uint64_t most);
  // The worker's passes since start (tests): the ticks it ran and the times it woke from a wait.
  struct WorkerCounts {
    std::uint64_t ticks = 0, wakeups = 0;
  };
  WorkerCounts workerCounts() const;
  // The clock with the idle ticks the worker slept through until now (any thread; clock() is for the models).
  std::uint32_t clockNow();

  // The simulated modems of the open link; a packet from a modem's far side goes to its device's port "MODEM".
  SimModems& modems() { return *m_modems; }
  void modemPacket(const std::string& device, std::vector<std::uint8_t> packet);

  // Access to the devices under the lock (tests, models' peers).
  void withDevices(const std::function<void(std::vector<SimDevice>&)>& f);
  std::uint32_t clock() const { return m_clock; }

  // --- used by the models (lock held) ---
  void registerModel(SimDeviceModel m);
  const SimDeviceModel* modelFor(std::uint16_t type) const;
  // A service every device offers on a UDP port, called for each datagram to that port of a device (lock held);
  // unlike the models' requests these are not bounded by the request area.
  void registerService(std::uint16_t port, SimService service);
  void sendServiceReply(SimDevice& d, const SimServiceRequest& to, std::span<const std::uint8_t> payload);
  // The folder a device's file service serves: <profile>/Simulate/Files/<device name> (lock held).
  std::string filesFolder(const SimDevice& d) const;
  const std::string& shellUser() const { return m_shellUser; }
  const std::string& shellPassword() const { return m_shellPassword; }
  const std::optional<std::uint32_t>& jx42Guard() const { return m_jx42Guard; }
  const std::optional<std::uint32_t>& ethernetWriteGuard() const { return m_ethernetWriteGuard; }
  SimDevice* findDevice(const std::string& name);
  // findDevice(port.name) without the name lookup: the models' once-a-second walks over their neighbours.
  SimDevice* portDevice(const SimPort& port);
  SimDevice* findDeviceByNode(const Ip4& node);
  bool popUserPacket(SimDevice& d);
  // The model's tick step has nothing to do before `clock` unless a packet for the device's own ports or a
  // keep-alive arrives (which wakes it at the next tick).
  void restUntil(SimDevice& d, std::uint32_t clock);
  void clearReplyArea(SimDevice& d);
  void sendUserReply(SimDevice& d);
  std::uint32_t elapsed(std::uint32_t t) const { return m_clock - t; }
  void sendEthernet(SimDevice& d, SimPacket&& p);
  void sendToPort(SimDevice& d, SimPacket&& p);
  void sendTunnelled(SimDevice& d, std::size_t portIndex, const Ip4& oDst, const Ip4& oSrc, const Ip4& iDst,
                     const Ip4& iSrc, std::uint16_t poDst, std::uint16_t poSrc, std::uint16_t piDst,
                     std::uint16_t piSrc, std::span<const std::uint8_t> payload);
  struct HostHit {
    Ip4 ip{};
    std::uint16_t udpPort = 0;
    std::uint8_t portIndex = 0;
  };
  bool findHostByAddress(const SimDevice& d, const Ip4& a, HostHit& hit) const;
  bool findNextHop(const SimDevice& d, const Ip4& a, HostHit& hit) const;
  bool findNetworkHost(const SimDevice& d, std::uint8_t b0, HostHit& hit) const;
  bool findPortByIp(const SimDevice& d, const Ip4& ip, std::uint8_t& portIndex) const;
  void saveState();
  // The port announces its device by a hello at the next pass (its addresses changed, or it was greeted).
  void requestHello(SimDevice& d, std::size_t portIndex);

 private:
  void ingressPass();
  void ethernetIngress(SimDevice& d, std::size_t pi, std::vector<std::uint8_t>&& f);
  void answerPortEcho(SimDevice& d, std::size_t pi, const std::vector<std::uint8_t>& f);
  void learnHost(SimDevice& d, const Mac& mac, const Ip4& ip, const Ip4& internal, bool program,
                 std::size_t pi);
  void sendHellos();
  void workPass();
  void workItem(SimDevice& d);
  void ipPacket(SimDevice& d, SimPacket&& p);
  void transferPass();
  void ageTables();
  // Node-protocol server (sim_node_server.cpp).
  void nodeRequest(SimDevice& d, SimPacket&& p);
  void nodeReply(SimDevice& d, SimPacket&& p, std::uint8_t code, std::span<const std::uint8_t> payload);
  void routeForward(SimDevice& d, SimPacket&& p);
  void setupDevices();
  void deliverToProgram();
  void run();
  // The worker's wait (lock held): the idle ticks ahead, taking them, taking those the worker slept through up
  // to now, and the note of a change from outside (the worker looks again at what is due).
  std::uint64_t idleTicksAheadLocked() const;
  void skipIdleLocked(std::uint64_t n);
  void catchUpIdle();
  void noteInput();
  // The lock for a change from another thread than the worker: the idle ticks already slept through are taken
  // first (the change meets the clock and countdowns as between the ticks it falls between), and the worker is
  // told once the change is made.
  class InputScope {
   public:
    explicit InputScope(Simulator& s) : m_s(s), m_g(s.m_lock) { m_s.catchUpIdle(); }
    ~InputScope() { m_s.noteInput(); }
    InputScope(const InputScope&) = delete;
    InputScope& operator=(const InputScope&) = delete;

   private:
    Simulator& m_s;
    std::lock_guard<std::mutex> m_g;
  };

  mutable std::mutex m_lock;
  std::atomic<bool> m_started{false};
  std::atomic<bool> m_stop{false};
  std::thread m_thread;
  // While the worker waits: it ran its last tick at m_idleBase; the idle tick k (1, 2, ...) falls at m_idleBase
  // + k x 10 ms. It has taken m_idleTaken of them and may take up to m_idleLimit; tick m_idleLimit + 1 is due.
  std::condition_variable m_wake;
  bool m_workerIdle = false;
  std::chrono::steady_clock::time_point m_idleBase;
  std::uint64_t m_idleTaken = 0, m_idleLimit = 0;
  std::atomic<std::uint64_t> m_workerTicks{0}, m_workerWakeups{0};
  std::uint32_t m_clock = 0;
  int m_a = 0, m_b = 0, m_c = 0;
  std::vector<SimDevice> m_devices;
  std::unordered_map<std::string, std::size_t> m_byName;  // device name -> index (first of a name)
  // Names, models, port wiring and the pending counts below, after the devices changed.
  void rebuildIndex();
  void queueRx(std::size_t device, std::size_t port, std::vector<std::uint8_t>&& frame);
  void queueTx(SimDevice& d, std::size_t port, std::vector<std::uint8_t>&& frame);
  void queueWork(SimDevice& d, SimPacket&& p);
  void wakeModel(SimDevice& d);
  void queueOwn(SimDevice& d, SimPacket&& p);  // a packet for the device's own ports
  std::size_t deviceIndex(const SimDevice& d) const { return std::size_t(&d - m_devices.data()); }
  // A port as device index << 8 | port index (a device has at most 255 ports), so sorting keeps list order.
  static std::uint32_t portKey(std::size_t device, std::size_t port) { return std::uint32_t(device << 8 | port); }
  static std::size_t keyDevice(std::uint32_t key) { return key >> 8; }
  static std::size_t keyPort(std::uint32_t key) { return key & 0xFF; }
  // Only what has something to do is visited: the devices with work items, the ports with frames waiting to be
  // taken in or sent on, the hellos due, the models by the clock value from which each has work again.
  std::vector<std::uint32_t> m_workList;
  std::vector<std::uint32_t> m_rxPorts, m_txPorts;
  std::vector<std::uint32_t> m_programPorts;  // the "SIM" ports with an address
  std::vector<std::uint32_t> m_dialPorts;     // the "SIM" point-to-point ports (the dial link)
  std::vector<std::uint32_t> m_modelWakeAt;   // per device
  static constexpr std::uint32_t kNoModelRest = 1u << 30;
  std::size_t m_hellosDue = 0;
  std::vector<SimDeviceModel> m_models;
  std::vector<std::pair<std::uint16_t, SimService>> m_services;
  std::string m_shellUser, m_shellPassword;
  std::optional<std::uint32_t> m_jx42Guard;
  std::optional<std::uint32_t> m_ethernetWriteGuard;
  SimLinkSide m_side;
  std::string m_profileFolder;
  std::string m_cfgPath;
  std::vector<std::string> m_errors;
  std::vector<std::vector<std::uint8_t>> m_toProgram;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> m_toModem;  // device name, IPv4 packet
  std::unique_ptr<SimModems> m_modems = std::make_unique<SimModems>();
  // The Simulate folder whose network runs on after its Ethernet link closed, because its simulated modems or
  // the dial layer still carry other links into it (empty: none); the link's next open takes it up again.
  std::string m_keptNetwork;
  std::vector<std::vector<std::uint8_t>> m_toDial;  // IPv4 packets for the dial link
  std::mutex m_sinkLock;
  FrameSink m_sink;
  DialSink m_dialSink;
};

// The process's simulator (used by the kind-5 link).
Simulator& simulator();

// Registers link kind 5 with the network system: its link loads the simulator on open, hands the program's
// frames to it and delivers the simulated devices' frames to OnCapturedFrame of "ETH_SIMULATE" under the
// connection lock. Starts the process simulator when it is not running yet; NetStop stops it. Called once by
// whoever runs the network system with simulated links (the program at start-up, tests); NetStart keeps it.
void InstallSimulatedLinkKind();

}  // namespace net::sim
