#include "sim/simulator.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "common/file_util.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "sim/sim_packets.h"

namespace net::sim {

namespace {

// The rounds a tick counts: every port with an address says hello after 1500 ticks (then once in 1501), the
// host and router tables age once in 101 ticks, every device takes an idle step once in 1001.
constexpr int kHelloRound = 1500, kAgeRound = 100, kIdleRound = 1000;
constexpr std::chrono::milliseconds kTickPeriod{10};

}  // namespace

Simulator::Simulator() = default;
Simulator::~Simulator() { stop(); }

bool Simulator::start(bool runThread) {
  if (m_started.load()) return true;
  {
    std::lock_guard g(m_lock);
    m_clock = 0;
    m_a = m_b = m_c = 0;
    m_models.clear();
    m_services.clear();
  }
  m_stop = false;
  m_workerTicks = 0;
  m_workerWakeups = 0;
  RegisterSimModels(*this);
  m_started = true;
  if (runThread) {
    try {
      m_thread = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      m_started = false;
      return false;
    }
  }
  return true;
}

void Simulator::stop() {
  if (!m_started.load()) return;
  {
    std::lock_guard g(m_lock);  // the worker looks at the flag under the lock before it waits
    m_stop = true;
  }
  m_wake.notify_all();
  if (m_thread.joinable()) m_thread.join();
  m_modems->stop();
  std::lock_guard g(m_lock);
  m_devices.clear();
  rebuildIndex();
  m_models.clear();
  m_services.clear();
  m_toProgram.clear();
  m_toDial.clear();
  m_keptNetwork.clear();
  m_started = false;
}

void Simulator::setProfileFolder(const std::string& folder) {
  std::lock_guard g(m_lock);
  m_profileFolder = folder;
}

std::string Simulator::simulateFolder() const {
  std::lock_guard g(m_lock);
  return common::joinPath(m_profileFolder, "Simulate");
}

std::vector<std::string> Simulator::loadErrors() const {
  std::lock_guard g(m_lock);
  return m_errors;
}

void Simulator::registerModel(SimDeviceModel m) {
  InputScope in(*this);
  m_models.push_back(std::move(m));
  for (auto& d : m_devices) d.ops = modelFor(d.type);  // the list may have moved
}

void Simulator::registerService(std::uint16_t port, SimService service) {
  std::lock_guard g(m_lock);
  m_services.emplace_back(port, std::move(service));
}

std::string Simulator::filesFolder(const SimDevice& d) const {
  return common::joinPath(common::joinPath(common::joinPath(m_profileFolder, "Simulate"), "Files"),
                          common::cp1251ToUtf8(d.name));
}

void Simulator::sendServiceReply(SimDevice& d, const SimServiceRequest& to, std::span<const std::uint8_t> payload) {
  SimPacket p;
  p.kind = 1;
  p.code = 255;  // the device itself
  p.ip = simBuildIpUdp(d.nodeAddr, to.src, to.dstPort, to.srcPort, payload, to.ttl ? to.ttl : 64, to.ipId);
  queueWork(d, std::move(p));
}

const SimDeviceModel* Simulator::modelFor(std::uint16_t type) const {
  for (const auto& m : m_models)
    if (m.type == type) return &m;
  return nullptr;
}

void Simulator::rebuildIndex() {
  m_byName.clear();
  for (std::size_t i = 0; i < m_devices.size(); ++i) m_byName.emplace(m_devices[i].name, i);
  m_hellosDue = 0;
  m_workList.clear();
  m_rxPorts.clear();
  m_txPorts.clear();
  m_programPorts.clear();
  m_dialPorts.clear();
  m_modelWakeAt.assign(m_devices.size(), m_clock);  // every model looks at its device at the next tick
  for (std::size_t i = 0; i < m_devices.size(); ++i) {
    SimDevice& d = m_devices[i];
    d.ops = modelFor(d.type);
    d.inWorkList = !d.work.empty();
    if (d.inWorkList) m_workList.push_back(std::uint32_t(i));
    for (std::size_t pi = 0; pi < d.ports.size(); ++pi) {
      SimPort& p = d.ports[pi];
      p.toProgram = p.name == "SIM";
      p.peerDevice = p.peerPort = -1;
      const auto named = m_byName.find(p.name);
      p.namedDevice = named == m_byName.end() ? -1 : int(named->second);
      if (!p.hasIp())
        if (auto it = named; it != m_byName.end()) {
          const SimDevice& peer = m_devices[it->second];
          for (std::size_t q = 0; q < peer.ports.size(); ++q)
            if (!peer.ports[q].hasIp() && peer.ports[q].name == d.name) {
              p.peerDevice = int(it->second);
              p.peerPort = int(q);
              break;
            }
        }
      const std::uint32_t key = portKey(i, pi);
      if (p.toProgram && p.hasIp()) m_programPorts.push_back(key);
      if (p.toProgram && !p.hasIp()) m_dialPorts.push_back(key);
      p.inRxList = !p.rx.empty();
      if (p.inRxList) m_rxPorts.push_back(key);
      p.inTxList = !p.tx.empty();
      if (p.inTxList) m_txPorts.push_back(key);
      if (p.helloDue && p.hasIp()) ++m_hellosDue;
    }
  }
}

void Simulator::queueRx(std::size_t device, std::size_t port, std::vector<std::uint8_t>&& frame) {
  SimPort& p = m_devices[device].ports[port];
  p.rx.push_back(std::move(frame));
  if (!p.inRxList) {
    p.inRxList = true;
    m_rxPorts.push_back(portKey(device, port));
  }
}

void Simulator::queueTx(SimDevice& d, std::size_t port, std::vector<std::uint8_t>&& frame) {
  SimPort& p = d.ports[port];
  p.tx.push_back(std::move(frame));
  if (!p.inTxList) {
    p.inTxList = true;
    m_txPorts.push_back(portKey(deviceIndex(d), port));
  }
}

void Simulator::wakeModel(SimDevice& d) { m_modelWakeAt[deviceIndex(d)] = m_clock; }

void Simulator::queueOwn(SimDevice& d, SimPacket&& p) {
  d.own.push_back(std::move(p));
  wakeModel(d);  // its model takes it at the next tick step
}

void Simulator::restUntil(SimDevice& d, std::uint32_t clock) { m_modelWakeAt[deviceIndex(d)] = clock; }

void Simulator::queueWork(SimDevice& d, SimPacket&& p) {
  d.work.push_back(std::move(p));
  if (!d.inWorkList) {
    d.inWorkList = true;
    m_workList.push_back(std::uint32_t(deviceIndex(d)));
  }
}

SimDevice* Simulator::findDevice(const std::string& name) {
  auto it = m_byName.find(name);
  return it == m_byName.end() ? nullptr : &m_devices[it->second];
}

SimDevice* Simulator::portDevice(const SimPort& port) {
  return port.namedDevice >= 0 && std::size_t(port.namedDevice) < m_devices.size() ? &m_devices[port.namedDevice]
                                                                                    : nullptr;
}

SimDevice* Simulator::findDeviceByNode(const Ip4& node) {
  for (SimDevice& d : m_devices)
    if (d.nodeAddr == node) return &d;
  return nullptr;
}

void Simulator::setFrameSink(FrameSink sink) {
  std::lock_guard g(m_sinkLock);
  m_sink = std::move(sink);
}

void Simulator::withDevices(const std::function<void(std::vector<SimDevice>&)>& f) {
  InputScope in(*this);
  f(m_devices);
  rebuildIndex();  // the caller may have renamed, added or removed devices or changed their ports
}

void Simulator::setupDevices() {
  for (auto& d : m_devices) {
    d.lastSecond = m_clock;
    if (d.ops && d.ops->setup) d.ops->setup(d);
  }
}

void Simulator::loadConfig(SimConfig cfg, const std::string& cfgPath) {
  std::vector<std::string> errors;
  if (!cfgPath.empty()) LoadSimulateCfg(cfgPath, cfg.devices, errors);
  InputScope in(*this);
  m_devices = std::move(cfg.devices);
  m_side = cfg.side;
  m_shellUser = cfg.shellUser;
  m_jx42Guard = cfg.jx42Guard;
  m_ethernetWriteGuard = cfg.ethernetWriteGuard;
  m_shellPassword = cfg.shellPassword;
  m_cfgPath = cfgPath;
  rebuildIndex();
  m_errors.insert(m_errors.end(), errors.begin(), errors.end());
  setupDevices();
}

int Simulator::openLink(ConnectionRecord& rec) {
  if (rec.kind != kLinkSimulated) return -1;
  if (rec.state == kStateClosing) return -2;
  std::string folder = simulateFolder();
  common::makeDirs(folder);
  {
    std::lock_guard g(m_lock);
    const bool kept = !m_keptNetwork.empty() && m_keptNetwork == folder;
    m_keptNetwork.clear();
    if (kept) {  // the network ran on for the other links: the Ethernet side joins it again
      rec.mac = m_side.mac;
      rec.ip = m_side.ip;
      rec.gateway = m_side.gateway;
      rec.mask = m_side.mask;
      return 0;
    }
  }
  std::vector<std::string> errors;
  SimConfig cfg;
  const std::string ini = common::joinPath(folder, "simulate.ini");
  if (auto text = common::readWholeFile(ini)) {
    cfg = ParseSimulateIni(std::string_view(reinterpret_cast<const char*>(text->data()), text->size()), ini,
                           errors);
  }
  m_modems->stop();
  {
    InputScope in(*this);
    m_errors = errors;
    m_devices.clear();
    rebuildIndex();
  }
  const std::vector<SimModemEntry> modems = cfg.modems;
  loadConfig(std::move(cfg), common::joinPath(folder, "simulate.cfg"));
  if (!modems.empty()) {
    std::vector<std::string> modemErrors;
    m_modems->start(modems, folder, [this](const std::string& d, std::vector<std::uint8_t> p) {
      modemPacket(d, std::move(p));
    }, modemErrors);
    std::lock_guard g(m_lock);
    m_errors.insert(m_errors.end(), modemErrors.begin(), modemErrors.end());
  }
  std::lock_guard g(m_lock);
  rec.mac = m_side.mac;
  rec.ip = m_side.ip;
  rec.gateway = m_side.gateway;
  rec.mask = m_side.mask;
  return 0;
}

int Simulator::closeLink(const ConnectionRecord& rec) {
  if (rec.kind != kLinkSimulated) return -1;
  bool dialInUse = false;
  {
    std::lock_guard g(m_sinkLock);
    dialInUse = bool(m_dialSink);
  }
  if (m_modems->count() > 0 || dialInUse) {
    // A COM link on a simulated modem or a dial-up link into this network must not fall with the Ethernet
    // link: the devices run on, and only what was on its way to the Ethernet side is dropped.
    const std::string folder = simulateFolder();
    InputScope in(*this);
    m_keptNetwork = folder;
    m_toProgram.clear();
    return 0;
  }
  m_modems->stop();  // its thread hands packets in under the simulator's lock: joined without it
  InputScope in(*this);
  m_devices.clear();
  rebuildIndex();
  m_toProgram.clear();
  m_toDial.clear();
  return 0;
}

void Simulator::requestHello(SimDevice& d, std::size_t portIndex) {
  if (portIndex >= d.ports.size() || d.ports[portIndex].helloDue) return;
  d.ports[portIndex].helloDue = true;
  ++m_hellosDue;
}

void Simulator::saveState() {
  if (m_cfgPath.empty()) return;
  std::string err;
  if (!SaveSimulateCfg(m_cfgPath, m_devices, &err)) m_errors.push_back(m_cfgPath + ": " + err);
}


// --- model services -----------------------------------------------------------------------------------------
// Request area: 0 marker 128, 1 source address, 5 source port (LE), 7 destination port (LE), 9 payload length
// (its low byte; the UDP length holds it whole), 10 IP identification (LE), 12 TTL, 13 protocol, 14 UDP length
// (LE, payload + 8), 16 payload of up to kSimUserPayloadMax bytes.

bool Simulator::popUserPacket(SimDevice& d) {
  while (!d.own.empty()) {
    SimPacket p = std::move(d.own.front());
    d.own.pop_front();
    d.request[0] = 0;
    if (p.ip.size() < 28 || p.ip[9] != 17) continue;
    const std::size_t len = common::loadU16Be(&p.ip[24]) - 8u;
    if (len > kSimUserPayloadMax || p.ip.size() < 28 + len) continue;
    d.request[0] = 128;
    std::memcpy(&d.request[1], &p.ip[12], 4);
    common::storeU16Le(&d.request[5], common::loadU16Be(&p.ip[20]));
    common::storeU16Le(&d.request[7], common::loadU16Be(&p.ip[22]));
    d.request[9] = std::uint8_t(len);
    common::storeU16Le(&d.request[10], common::loadU16Be(&p.ip[4]));
    d.request[12] = p.ip[8];
    d.request[13] = p.ip[9];
    common::storeU16Le(&d.request[14], std::uint16_t(len + 8));
    std::memset(&d.request[16], 0, d.request.size() - 16);
    std::memcpy(&d.request[16], &p.ip[28], len);
    return true;
  }
  return false;
}

void Simulator::clearReplyArea(SimDevice& d) {
  std::memcpy(d.reply.data(), d.request.data(), 16);
  std::memset(d.reply.data() + 16, 0, d.reply.size() - 16);
}

void Simulator::sendUserReply(SimDevice& d) {
  const std::size_t udp = common::loadU16Le(&d.reply[14]);
  const std::size_t len = std::min<std::size_t>(udp >= 8 ? udp - 8 : 0, d.reply.size() - 16);
  const Ip4 dst = simIpAt(&d.reply[1]);
  const std::uint16_t dport = common::loadU16Le(&d.reply[5]);
  const std::uint16_t sport = common::loadU16Le(&d.reply[7]);
  SimPacket p;
  p.kind = 1;
  p.code = 255;  // the device itself
  p.ip = simBuildIpUdp(d.nodeAddr, dst, sport, dport, std::span(d.reply.data() + 16, len),
                    d.reply[12] ? d.reply[12] : 64, common::loadU16Le(&d.reply[10]));
  queueWork(d, std::move(p));
}


void Simulator::workPass() {
  if (m_workList.empty()) return;
  // One item from each device in list order; items queued meanwhile wait for the next pass.
  std::vector<std::uint32_t> list;
  list.swap(m_workList);
  std::sort(list.begin(), list.end());
  for (std::uint32_t i : list) {
    SimDevice& d = m_devices[i];
    d.inWorkList = false;
    if (d.work.empty()) continue;
    workItem(d);
    if (!d.work.empty() && !d.inWorkList) {
      d.inWorkList = true;
      m_workList.push_back(i);
    }
  }
}

void Simulator::workItem(SimDevice& d) {
  SimPacket p = std::move(d.work.front());
  d.work.pop_front();
  switch (p.kind) {
    case 1:
      ipPacket(d, std::move(p));
      break;
    case 2:
      if (d.sessionOpen) ++d.idle;
      break;
    case 4:
      queueOwn(d, std::move(p));
      break;
    case 5:
      p.kind = 1;
      queueWork(d, std::move(p));
      break;
    default:
      break;
  }
}

void Simulator::transferPass() {
  if (m_txPorts.empty()) return;
  std::vector<std::uint32_t> list;
  list.swap(m_txPorts);
  std::sort(list.begin(), list.end());
  for (std::uint32_t key : list) {
    {
      SimPort& port = m_devices[keyDevice(key)].ports[keyPort(key)];
      port.inTxList = false;
      while (!port.tx.empty()) {
        std::vector<std::uint8_t> f = std::move(port.tx.front());
        port.tx.pop_front();
        ++port.sent;
        if (!port.hasIp()) {
          if (port.peerDevice >= 0) queueRx(std::size_t(port.peerDevice), std::size_t(port.peerPort), std::move(f));
          else if (port.name == "MODEM") m_toModem.emplace_back(m_devices[keyDevice(key)].name, std::move(f));
          else if (port.toProgram) m_toDial.push_back(std::move(f));
          else ++port.dropped;
        } else if (port.toProgram) {
          m_toProgram.push_back(std::move(f));
        } else {
          Mac dst;
          std::memcpy(dst.data(), f.data(), 6);
          for (std::size_t e = 0; e < m_devices.size(); ++e)
            for (std::size_t qi = 0; qi < m_devices[e].ports.size(); ++qi) {
              const SimPort& q = m_devices[e].ports[qi];
              if (&q != &port && q.hasIp() && q.name == port.name && (dst == kBroadcastMac || dst == q.mac))
                queueRx(e, qi, std::vector<std::uint8_t>(f));
            }
        }
      }
    }
  }
}

void Simulator::ageTables() {
  for (auto& d : m_devices) {
    if (d.hosts.empty()) continue;
    for (auto& h : d.hosts) {
      if (!h.flags) continue;
      if (h.life > 0) --h.life;
      if (h.life == 0) {
        h = SimHost{};
        if (d.hostCount) --d.hostCount;
      }
    }
    for (auto& r : d.routers) {
      if (!r.used) continue;
      if (r.life > 0) --r.life;
      if (r.life == 0) r = SimRouter{};
    }
    if (d.sessionOpen) break;
  }
}

void Simulator::tick() {
  if (!m_started.load()) return;
  {
    std::lock_guard g(m_lock);
    if (m_a >= kHelloRound) {
      m_a = 0;
      for (auto& d : m_devices)
        for (auto& p : d.ports)
          if (p.hasIp() && !p.helloDue) {
            p.helloDue = true;
            ++m_hellosDue;
          }
    } else {
      ++m_a;
    }
    ingressPass();
    sendHellos();
    workPass();
    transferPass();
    if (m_b >= kAgeRound) {
      m_b = 0;
      ageTables();
    } else {
      ++m_b;
    }
    // The models' tick steps: a model whose device has nothing for it rests until its next second.
    // The walk looks only at the wake times (a model's tick may move any of them, never their number).
    const std::size_t models = std::min(m_modelWakeAt.size(), m_devices.size());
    const std::uint32_t* wakeAt = m_modelWakeAt.data();
    const std::uint32_t now = m_clock;
    for (std::size_t i = 0; i < models; ++i) {
      if (std::int32_t(now - wakeAt[i]) < 0) continue;
      SimDevice& d = m_devices[i];
      if (!d.ops || !d.ops->tick) {
        m_modelWakeAt[i] = m_clock + kNoModelRest;
        continue;
      }
      m_modelWakeAt[i] = m_clock + 10;  // the next tick, unless the model rests longer
      d.ops->tick(d);
      if (!d.own.empty()) m_modelWakeAt[i] = m_clock + 10;  // one packet a tick: the next one then
    }
    if (m_c >= kIdleRound)
      for (auto& d : m_devices) {
        SimPacket idle;
        idle.kind = 2;
        queueWork(d, std::move(idle));
      }
    m_clock += 10;
    m_c = m_c >= kIdleRound ? 0 : m_c + 1;
  }
  deliverToProgram();
}

std::uint64_t Simulator::idleTicksAheadLocked() const {
  // Anything waiting for a pass is for the next tick. (What a pass leaves for the program, the dial link and the
  // modems is handed on by whoever ran the pass, a tick or a frame from the program, once it lets the lock go.)
  if (!m_rxPorts.empty() || !m_txPorts.empty() || !m_workList.empty() || m_hellosDue) return 0;
  // Without devices the rounds find nothing to do: only new input (a configuration loaded) makes work.
  if (m_devices.empty()) return kIdleForever;
  std::uint64_t ahead = std::uint64_t(std::max(0, std::min({kHelloRound - m_a, kAgeRound - m_b, kIdleRound - m_c})));
  // The tick `k` ticks from now runs the models whose wake time has come by then (the same test as the tick's).
  const std::size_t models = std::min(m_modelWakeAt.size(), m_devices.size());
  for (std::size_t i = 0; i < models && ahead; ++i) {
    const std::int32_t late = std::int32_t(m_clock - m_modelWakeAt[i]);
    if (late >= 0) return 0;
    ahead = std::min(ahead, (std::uint64_t(-std::int64_t(late)) + 9) / 10);
  }
  return ahead;
}

void Simulator::skipIdleLocked(std::uint64_t n) {
  // A round's countdown restarts at 0 after its last tick: with nothing to do in that tick (no devices) the
  // countdowns wrap; otherwise `n` stays short of every round's end.
  m_a = int((std::uint64_t(m_a) + n) % (kHelloRound + 1));
  m_b = int((std::uint64_t(m_b) + n) % (kAgeRound + 1));
  m_c = int((std::uint64_t(m_c) + n) % (kIdleRound + 1));
  m_clock += std::uint32_t(n * 10);
}

void Simulator::catchUpIdle() {
  if (!m_workerIdle) return;
  const auto slept = std::uint64_t((std::chrono::steady_clock::now() - m_idleBase) / kTickPeriod);
  const std::uint64_t upTo = std::min(slept, m_idleLimit);
  if (upTo <= m_idleTaken) return;
  skipIdleLocked(upTo - m_idleTaken);
  m_idleTaken = upTo;
}

void Simulator::noteInput() {
  if (!m_workerIdle) return;  // the worker is in a tick, or about to plan its wait: it sees the change
  const std::uint64_t ahead = idleTicksAheadLocked();
  if (ahead >= m_idleLimit - m_idleTaken) return;  // not due earlier than the worker wakes anyway
  m_idleLimit = m_idleTaken + ahead;
  m_wake.notify_one();
}

std::uint64_t Simulator::idleTicksAhead() {
  std::lock_guard g(m_lock);
  catchUpIdle();
  return idleTicksAheadLocked();
}

std::uint64_t Simulator::skipIdleTicks(std::uint64_t most) {
  std::lock_guard g(m_lock);
  if (m_thread.joinable()) return 0;  // the worker keeps its own idle ticks
  const std::uint64_t n = std::min(most, idleTicksAheadLocked());
  skipIdleLocked(n);
  return n;
}

Simulator::WorkerCounts Simulator::workerCounts() const {
  return {m_workerTicks.load(std::memory_order_relaxed), m_workerWakeups.load(std::memory_order_relaxed)};
}

std::uint32_t Simulator::clockNow() {
  std::lock_guard g(m_lock);
  catchUpIdle();
  return m_clock;
}

// The worker runs a tick only when one has something to do. The idle ticks between fall 10 ms apart after the
// last tick ended, as the ticks of a worker that slept 10 ms after each tick would, and are taken when it (or
// a change from outside) comes to them: the clock and the countdowns move on by them, nothing else happens in
// them. A change from outside that makes a tick due earlier wakes the worker, which runs that tick at its time.
void Simulator::run() {
  for (;;) {
    tick();
    m_workerTicks.fetch_add(1, std::memory_order_relaxed);
    std::unique_lock lk(m_lock);
    if (m_stop.load()) break;
    m_idleBase = std::chrono::steady_clock::now();
    m_idleTaken = 0;
    m_idleLimit = idleTicksAheadLocked();
    m_workerIdle = true;
    for (;;) {
      const auto dueAt = [this] { return m_idleBase + kTickPeriod * std::int64_t(m_idleLimit + 1); };
      if (m_idleLimit >= kIdleForever) m_wake.wait(lk);
      else m_wake.wait_until(lk, dueAt());
      m_workerWakeups.fetch_add(1, std::memory_order_relaxed);
      if (m_stop.load()) break;
      catchUpIdle();
      if (m_idleTaken == m_idleLimit && m_idleLimit < kIdleForever && std::chrono::steady_clock::now() >= dueAt())
        break;
    }
    m_workerIdle = false;
    if (m_stop.load()) break;
  }
}

}  // namespace net::sim
