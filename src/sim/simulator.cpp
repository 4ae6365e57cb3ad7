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

namespace net::sim {

namespace {

constexpr Ip4 kBroadcast{255, 255, 255, 255};
constexpr Mac kBroadcastMac{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
// Local device settings datagrams on the tunnel port: [0] 2, new MAC, IP, gateway, mask; or [0] 0xFF, a greeting.
constexpr std::uint8_t kLocalSettingsCode = 2, kLocalGreetingCode = 0xFF;
constexpr std::size_t kLocalSettingsSize = 19;

bool parseIp(const std::string& s, Ip4& out) {
  unsigned a, b, c, d;
  char tail;
  if (std::sscanf(s.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) != 4) return false;
  if (a > 255 || b > 255 || c > 255 || d > 255) return false;
  out = {std::uint8_t(a), std::uint8_t(b), std::uint8_t(c), std::uint8_t(d)};
  return true;
}

bool parseMac(const std::string& s, Mac& out) {
  unsigned v[6];
  char tail;
  if (std::sscanf(s.c_str(), "%2x-%2x-%2x-%2x-%2x-%2x%c", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &tail) != 6)
    return false;
  for (int i = 0; i < 6; ++i) out[i] = std::uint8_t(v[i]);
  return true;
}

bool parseNumber(const std::string& s, std::uint32_t& out) {
  if (s.empty()) return false;
  char* end = nullptr;
  errno = 0;
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  if (errno != 0 || *end != 0 || s[0] == '-' || v > 0xFFFFFFFFul) return false;
  out = std::uint32_t(v);
  return true;
}

struct Token {
  std::string text;
  int line;
};

std::vector<Token> tokenize(std::string_view text) {
  std::vector<Token> out;
  int line = 1;
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\n') { ++line; ++i; continue; }
    if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') { ++i; continue; }
    std::size_t j = i;
    while (j < text.size() && !(text[j] == ' ' || text[j] == '\t' || text[j] == '\r' || text[j] == '\n' ||
                                text[j] == '\f' || text[j] == '\v'))
      ++j;
    out.push_back({std::string(text.substr(i, j - i)), line});
    i = j;
  }
  return out;
}

Ip4 ipAt(const std::uint8_t* p) { return {p[0], p[1], p[2], p[3]}; }
void putIp(std::uint8_t* p, const Ip4& a) { std::memcpy(p, a.data(), 4); }

// An IPv4/UDP packet (header onward) with both checksums.
std::vector<std::uint8_t> buildIpUdp(const Ip4& src, const Ip4& dst, std::uint16_t sport, std::uint16_t dport,
                                     std::span<const std::uint8_t> payload, std::uint8_t ttl, std::uint16_t id) {
  std::vector<std::uint8_t> p(28 + payload.size(), 0);
  p[0] = 0x45;
  common::storeU16Be(&p[2], std::uint16_t(p.size()));
  common::storeU16Be(&p[4], id);
  p[8] = ttl;
  p[9] = 17;
  putIp(&p[12], src);
  putIp(&p[16], dst);
  common::storeU16Be(&p[10], InetChecksum(std::span(p.data(), 20)));
  common::storeU16Be(&p[20], sport);
  common::storeU16Be(&p[22], dport);
  common::storeU16Be(&p[24], std::uint16_t(8 + payload.size()));
  if (!payload.empty()) std::memcpy(&p[28], payload.data(), payload.size());
  std::uint16_t c = UdpChecksum(src, dst, std::span(p.data() + 20, p.size() - 20));
  common::storeU16Be(&p[26], c == 0 ? 0xFFFF : c);
  return p;
}

void fixIpChecksums(std::vector<std::uint8_t>& p) {
  p[10] = p[11] = 0;
  common::storeU16Be(&p[10], InetChecksum(std::span(p.data(), 20)));
  if (p[9] == 17 && p.size() >= 28) {
    p[26] = p[27] = 0;
    std::uint16_t c = UdpChecksum(ipAt(&p[12]), ipAt(&p[16]), std::span(p.data() + 20, p.size() - 20));
    common::storeU16Be(&p[26], c == 0 ? 0xFFFF : c);
  }
}

// Valid IPv4 packet: header 0x45, total length within the bytes; trims to the total length.
bool checkIp(std::vector<std::uint8_t>& p) {
  if (p.size() < 20 || p[0] != 0x45) return false;
  std::size_t total = common::loadU16Be(&p[2]);
  if (total < 20 || total > p.size()) return false;
  p.resize(total);
  if (p[9] == 17 && (total < 28 || common::loadU16Be(&p[24]) < 8 || common::loadU16Be(&p[24]) > total - 20))
    return false;
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------- simulate.ini

SimConfig ParseSimulateIni(std::string_view text, const std::string& file, std::vector<std::string>& errors) {
  SimConfig cfg;
  auto tokens = tokenize(text);
  auto report = [&](int line, const std::string& what) {
    errors.push_back(file + ":" + std::to_string(line) + ": " + what);
  };
  SimDevice* cur = nullptr;
  std::size_t i = 0;
  auto next = [&](std::string& out, int line, const char* key) -> bool {
    if (i >= tokens.size()) {
      report(line, std::string(key) + ": value missing");
      return false;
    }
    out = tokens[i++].text;
    return true;
  };
  while (i < tokens.size()) {
    const Token t = tokens[i++];
    const std::string& w = t.text;
    std::string v;
    if (w == "MAC") {
      if (!next(v, t.line, "MAC")) break;
      if (!parseMac(v, cfg.side.mac)) report(t.line, "bad MAC address \"" + v + "\"");
    } else if (w == "IP" || w == "GATEWAY" || w == "NETMASK") {
      if (!next(v, t.line, w.c_str())) break;
      Ip4& dst = w == "IP" ? cfg.side.ip : w == "GATEWAY" ? cfg.side.gateway : cfg.side.mask;
      if (!parseIp(v, dst)) report(t.line, "bad address \"" + v + "\" after " + w);
    } else if (w == "MODEM") {
      SimModemEntry m;
      if (!next(m.dial, t.line, "MODEM") || !next(m.device, t.line, "MODEM") || !next(m.password, t.line, "MODEM"))
        break;
      if (m.password == "-") m.password.clear();
      cfg.modems.push_back(std::move(m));
    } else if (w == "MODEM_NO_CARRIER" || w == "MODEM_SPEED") {
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      if (!parseNumber(v, n) || cfg.modems.empty()) {
        report(t.line, "bad " + w + " \"" + v + "\" (a number after a MODEM line)");
        continue;
      }
      if (w == "MODEM_NO_CARRIER") cfg.modems.back().noCarrier = n;
      else cfg.modems.back().speed = n;
    } else if (w == "SHELL_USER" || w == "SHELL_PASSWORD") {
      if (!next(v, t.line, w.c_str())) break;
      (w == "SHELL_USER" ? cfg.shellUser : cfg.shellPassword) = v;
    } else if (w == "DEVICE") {
      if (!next(v, t.line, "DEVICE")) break;
      if (v.size() > kSimNameMax) {
        report(t.line, "device name longer than 63 characters, cut");
        v.resize(kSimNameMax);
      }
      SimDevice d;
      d.name = v;
      d.nodeName = v;
      cfg.devices.push_back(std::move(d));
      cur = &cfg.devices.back();
    } else if (w == "ID" || w == "HARD" || w == "SOFT" || w == "CROSS_TYPE") {
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      if (!parseNumber(v, n) || (w != "CROSS_TYPE" && n > 0xFFFF)) {
        report(t.line, "bad number \"" + v + "\" after " + w);
        continue;
      }
      if (!cur) continue;
      if (w == "ID") cur->type = std::uint16_t(n);
      else if (w == "HARD") cur->hard = std::uint16_t(n);
      else if (w == "SOFT") cur->soft = std::uint16_t(n);
      else cur->crossType = n;
    } else if (w == "APPLY_REFUSE") {
      if (cur) cur->refuseApply = true;
    } else if (w.rfind("DS_", 0) == 0) {
      // A dispatcher network word takes the rest of its line; the network model reads it.
      std::vector<std::string> words{w};
      while (i < tokens.size() && tokens[i].line == t.line) words.push_back(tokens[i++].text);
      if (cur) cur->dsWords.push_back(std::move(words));
    } else if (w == "BOARD_ID") {
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      if (!parseNumber(v, n) || n > 0xFF) {
        report(t.line, "bad number \"" + v + "\" after " + w);
        continue;
      }
      if (cur) cur->boardId = std::uint16_t(n);
    } else if (w == "FW_BUSY" || w == "FW_SPACE" || w == "FW_REFUSE_CHECK") {
      // Firmware upgrade behaviour: busy with another upgrade of the given tag, the space it has for an
      // image, how many block checks it refuses before it takes one.
      if (!next(v, t.line, w.c_str())) break;
      std::uint32_t n = 0;
      if (!parseNumber(v, n)) {
        report(t.line, "bad number \"" + v + "\" after " + w);
        continue;
      }
      if (!cur) continue;
      if (w == "FW_BUSY") {
        cur->firmware.busy = true;
        cur->firmware.busyTag = n;
      } else if (w == "FW_SPACE") {
        cur->firmware.space = n;
      } else {
        cur->firmware.refuseChecks = n;
      }
    } else if (w == "PORT") {
      if (!next(v, t.line, "PORT")) break;
      SimPort port;
      bool ok = true;
      if (v == "ETHERNET") {
        std::string mac, ip, gw, mask, name;
        if (!next(mac, t.line, "PORT") || !next(ip, t.line, "PORT") || !next(gw, t.line, "PORT") ||
            !next(mask, t.line, "PORT") || !next(name, t.line, "PORT"))
          break;
        port.type = kSimPortEthernet;
        port.name = name;
        if (!parseMac(mac, port.mac)) { report(t.line, "bad MAC address \"" + mac + "\""); ok = false; }
        if (!parseIp(ip, port.ip) || !parseIp(gw, port.gateway) || !parseIp(mask, port.mask)) {
          report(t.line, "bad address in Ethernet port");
          ok = false;
        }
      } else {
        std::string name;
        if (!next(name, t.line, "PORT")) break;
        std::uint32_t n = 0;
        if (!parseNumber(v, n) || n == 0 || n > 0xFFFF) {
          report(t.line, "bad port type \"" + v + "\"");
          ok = false;
        }
        port.type = n;
        port.name = name;
      }
      if (!ok || !cur) continue;
      if (cur->ports.size() >= kSimMaxPorts) {
        report(t.line, "more than 255 ports on device \"" + cur->name + "\"");
        continue;
      }
      if (port.hasIp()) {
        if (!cur->hasEth) {
          cur->hosts.assign(kSimMaxHosts, SimHost{});
          cur->routers.assign(kSimMaxRouters, SimRouter{});
        }
        cur->hasEth = 1;
        ++cur->ethCount;
      }
      cur->ports.push_back(std::move(port));
    }
    // Unknown words are skipped.
  }
  // Peers of point-to-point ports must exist; link numbers for bus ports.
  for (auto& d : cfg.devices) {
    for (auto& p : d.ports) {
      if (p.hasIp() || p.name == "MODEM" || p.name == "SIM") continue;  // "MODEM": the far side of a simulated modem; "SIM": a point-to-point port facing the program's dial link
      SimDevice* peer = nullptr;
      for (auto& e : cfg.devices)
        if (e.name == p.name) peer = &e;
      if (!peer) {
        errors.push_back(file + ": device \"" + d.name + "\": unknown peer \"" + p.name + "\"");
        continue;
      }
      if (p.type >= 128 && p.type <= 159) peer->linkNumber = std::uint8_t(p.type - 127);
    }
  }
  return cfg;
}

// ---------------------------------------------------------------------------------------------- simulate.cfg

std::array<std::uint8_t, kSimDeviceSize> EncodeSimDevice(const SimDevice& d) {
  std::array<std::uint8_t, kSimDeviceSize> r{};
  std::uint8_t* p = r.data();
  std::memcpy(p + off::name, d.name.data(), std::min(d.name.size(), kSimNameMax));
  common::storeU16Le(p + off::type, d.type);
  common::storeU16Le(p + off::hard, d.hard);
  common::storeU16Le(p + off::soft, d.soft);
  putIp(p + off::netAddr, d.netAddr);
  putIp(p + off::nodeAddr, d.nodeAddr);
  putIp(p + off::manager, d.manager);
  common::storeU32Le(p + off::crossType, d.crossType);
  for (std::size_t i = 0; i < d.ports.size() && i < kSimMaxPorts; ++i) {
    std::uint8_t* q = p + off::ports + i * off::portSize;
    const SimPort& s = d.ports[i];
    // 0 name pointer (run-time), 4 unused, 8 type, 12 MAC, 18 IP, 22 gateway, 26 mask, 30 unused, 32 hello
    // due, 36..52 queues (run-time), 52 received, 56 sent, 60 third counter.
    common::storeU32Le(q + 8, s.type);
    std::memcpy(q + 12, s.mac.data(), 6);
    putIp(q + 18, s.ip);
    putIp(q + 22, s.gateway);
    putIp(q + 26, s.mask);
    common::storeU32Le(q + 32, s.helloDue ? 1 : 0);
    common::storeU32Le(q + 52, s.received);
    common::storeU32Le(q + 56, s.sent);
    common::storeU32Le(q + 60, s.dropped);
  }
  for (std::size_t i = 0; i < 256; ++i) common::storeU16Le(p + off::keepAlive + 2 * i, d.keepAlive[i]);
  common::storeU32Le(p + off::portCount, std::uint32_t(d.ports.size()));
  p[off::linkNumber] = d.linkNumber;
  p[off::busPos] = d.busPos;
  common::storeU32Le(p + off::hasEth, d.hasEth);
  common::storeU32Le(p + off::ethCount, d.ethCount);
  common::storeU16Le(p + off::hostCount, d.hostCount);
  common::storeU32Le(p + off::sessionOpen, d.sessionOpen);
  common::storeU32Le(p + off::sessionId, d.sessionId);
  common::storeU16Le(p + off::owner, d.owner);
  common::storeU16Le(p + off::nodeId, d.nodeId);
  common::storeU16Le(p + off::idle, d.idle);
  common::storeU16Le(p + off::hold, d.hold);
  p[off::ownerPort] = d.ownerPort;
  putIp(p + off::retIp, d.retIp);
  common::storeU16Le(p + off::retPort, d.retPort);
  std::memcpy(p + off::nodeName, d.nodeName.data(), std::min(d.nodeName.size(), std::size_t(64)));
  std::memcpy(p + off::rt0, d.rt0.data(), d.rt0.size());
  std::memcpy(p + off::rt1, d.rt1.data(), d.rt1.size());
  std::memcpy(p + off::rt2, d.rt2.data(), d.rt2.size());
  common::storeU16Le(p + off::keepAliveCount, d.keepAliveCount);
  std::memcpy(p + off::request, d.request.data(), 256);
  std::memcpy(p + off::reply, d.reply.data(), 256);
  p[off::stateByte] = d.stateByte;
  return r;
}

std::string SimRecordName(std::span<const std::uint8_t, kSimDeviceSize> rec) {
  return common::fixedFieldText(rec.subspan(off::name, 64));
}

void ApplySimRecord(std::span<const std::uint8_t, kSimDeviceSize> rec, SimDevice& d) {
  const std::uint8_t* p = rec.data();
  d.type = common::loadU16Le(p + off::type);
  d.hard = common::loadU16Le(p + off::hard);
  d.soft = common::loadU16Le(p + off::soft);
  d.netAddr = ipAt(p + off::netAddr);
  d.nodeAddr = ipAt(p + off::nodeAddr);
  d.manager = ipAt(p + off::manager);
  d.crossType = common::loadU32Le(p + off::crossType);
  for (std::size_t i = 0; i < 256; ++i) d.keepAlive[i] = common::loadU16Le(p + off::keepAlive + 2 * i);
  d.busPos = p[off::busPos];
  d.hasEth = common::loadU32Le(p + off::hasEth);
  d.ethCount = common::loadU32Le(p + off::ethCount);
  d.sessionOpen = 0;  // a session never survives a restart
  d.sessionId = common::loadU32Le(p + off::sessionId);
  d.owner = common::loadU16Le(p + off::owner);
  d.nodeId = common::loadU16Le(p + off::nodeId);
  d.idle = common::loadU16Le(p + off::idle);
  d.hold = common::loadU16Le(p + off::hold);
  d.ownerPort = p[off::ownerPort];
  d.retIp = ipAt(p + off::retIp);
  d.retPort = common::loadU16Le(p + off::retPort);
  d.nodeName = common::fixedFieldText(rec.subspan(off::nodeName, 64));
  std::memcpy(d.rt0.data(), p + off::rt0, d.rt0.size());
  std::memcpy(d.rt1.data(), p + off::rt1, d.rt1.size());
  std::memcpy(d.rt2.data(), p + off::rt2, d.rt2.size());
  std::memcpy(d.request.data(), p + off::request, 256);
  std::memcpy(d.reply.data(), p + off::reply, 256);
  // Ethernet ports keep the addresses the program gave them (local device settings) over those of
  // simulate.ini.
  const std::uint32_t savedPorts = common::loadU32Le(p + off::portCount);
  for (std::size_t i = 0; i < d.ports.size() && i < savedPorts && i < kSimMaxPorts; ++i) {
    const std::uint8_t* q = p + off::ports + i * off::portSize;
    SimPort& port = d.ports[i];
    const Ip4 ip = ipAt(q + 18);
    if (port.type != kSimPortEthernet || !port.hasIp() || ip == Ip4{} || common::loadU32Le(q + 8) != port.type)
      continue;
    std::memcpy(port.mac.data(), q + 12, 6);
    port.ip = ip;
    port.gateway = ipAt(q + 22);
    port.mask = ipAt(q + 26);
  }
  // The Ethernet flag must agree with the configured ports (tables exist only for Ethernet devices).
  std::uint32_t eth = 0;
  for (const auto& port : d.ports) eth += port.hasIp() ? 1 : 0;
  d.hasEth = eth ? 1 : 0;
  d.ethCount = eth;
  d.hostCount = 0;
  for (auto& h : d.hosts) h = SimHost{};
  for (auto& r : d.routers) r = SimRouter{};
  d.stateByte = 0;
  d.lastKeepAlive.clear();
  d.lastKeepAliveIp.clear();
  d.keepAliveFrom = 0;
  d.keepAliveCount = 0;
}

bool SaveSimulateCfg(const std::string& path, const std::vector<SimDevice>& devices, std::string* error) {
  std::vector<std::uint8_t> out(4 + devices.size() * kSimDeviceSize);
  common::storeU32Le(out.data(), kSimCfgMagic);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    auto r = EncodeSimDevice(devices[i]);
    std::memcpy(out.data() + 4 + i * kSimDeviceSize, r.data(), r.size());
  }
  return common::writeFileAtomic(path, out, error);
}

int LoadSimulateCfg(const std::string& path, std::vector<SimDevice>& devices, std::vector<std::string>& errors) {
  if (!common::fileExists(path)) return 0;
  auto bytes = common::readWholeFile(path);
  if (!bytes) {
    errors.push_back(path + ": cannot be read");
    return 0;
  }
  if (bytes->size() < 4 || common::loadU32Le(bytes->data()) != kSimCfgMagic) {
    errors.push_back(path + ": not a simulator state file (wrong signature), nothing restored");
    return 0;
  }
  std::size_t whole = (bytes->size() - 4) / kSimDeviceSize;
  if ((bytes->size() - 4) % kSimDeviceSize != 0)
    errors.push_back(path + ": record " + std::to_string(whole + 1) + " is truncated and not restored");
  int restored = 0;
  for (std::size_t i = 0; i < whole; ++i) {
    std::span<const std::uint8_t, kSimDeviceSize> rec(bytes->data() + 4 + i * kSimDeviceSize, kSimDeviceSize);
    std::string name = SimRecordName(rec);
    for (auto& d : devices) {
      if (d.name == name) {
        ApplySimRecord(rec, d);
        ++restored;
        break;
      }
    }
  }
  return restored;
}

// ---------------------------------------------------------------------------------------------- simulator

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
  m_stop = true;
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
  std::lock_guard g(m_lock);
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
  p.ip = buildIpUdp(d.nodeAddr, to.src, to.dstPort, to.srcPort, payload, to.ttl ? to.ttl : 64, to.ipId);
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
      if (!p.hasIp())
        if (auto it = m_byName.find(p.name); it != m_byName.end()) {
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
  std::lock_guard g(m_lock);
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
  std::lock_guard g(m_lock);
  m_devices = std::move(cfg.devices);
  m_side = cfg.side;
  m_shellUser = cfg.shellUser;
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
    std::lock_guard g(m_lock);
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
    std::lock_guard g(m_lock);
    m_keptNetwork = folder;
    m_toProgram.clear();
    return 0;
  }
  m_modems->stop();  // its thread hands packets in under the simulator's lock: joined without it
  std::lock_guard g(m_lock);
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

// --- frames -------------------------------------------------------------------------------------------------

void Simulator::sendFrame(std::span<const std::uint8_t> frame) {
  if (!m_started.load() || frame.size() < kEthHeaderSize) return;
  {
    std::lock_guard g(m_lock);
    Mac dst;
    std::memcpy(dst.data(), frame.data(), 6);
    for (std::uint32_t key : m_programPorts) {
      const SimPort& p = m_devices[keyDevice(key)].ports[keyPort(key)];
      if (dst == kBroadcastMac || dst == p.mac)
        queueRx(keyDevice(key), keyPort(key), std::vector<std::uint8_t>(frame.begin(), frame.end()));
    }
    ingressPass();
    sendHellos();
    transferPass();
  }
  deliverToProgram();
}

void Simulator::modemPacket(const std::string& device, std::vector<std::uint8_t> packet) {
  std::lock_guard g(m_lock);
  auto it = m_byName.find(device);
  if (it == m_byName.end()) return;
  SimDevice& d = m_devices[it->second];
  for (std::size_t pi = 0; pi < d.ports.size(); ++pi)
    if (!d.ports[pi].hasIp() && d.ports[pi].name == "MODEM") {
      queueRx(it->second, pi, std::move(packet));
      return;
    }
}

void Simulator::sendDialDatagram(const DialDatagram& g) {
  if (!m_started.load() || g.payload.size() > 0xFFFF - 28) return;
  std::lock_guard lk(m_lock);
  for (std::uint32_t key : m_dialPorts)
    queueRx(keyDevice(key), keyPort(key), buildIpUdp(g.src, g.dst, g.srcPort, g.dstPort, g.payload, 64, 0));
}

void Simulator::setDialSink(DialSink sink) {
  std::lock_guard g(m_sinkLock);
  m_dialSink = std::move(sink);
}

void Simulator::deliverToProgram() {
  std::vector<std::vector<std::uint8_t>> frames, packets;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> toModem;
  {
    std::lock_guard g(m_lock);
    frames.swap(m_toProgram);
    packets.swap(m_toDial);
    toModem.swap(m_toModem);
  }
  for (const auto& [device, packet] : toModem) m_modems->fromDevice(device, packet);
  if (frames.empty() && packets.empty()) return;
  FrameSink sink;
  DialSink dialSink;
  {
    std::lock_guard g(m_sinkLock);
    sink = m_sink;
    dialSink = m_dialSink;
  }
  if (sink)
    for (const auto& f : frames) sink(f);
  if (!dialSink) return;
  for (auto& ip : packets) {
    // Only UDP leaves by the dial link's sockets.
    if (!checkIp(ip) || ip[9] != 17) continue;
    DialDatagram g;
    g.src = ipAt(&ip[12]);
    g.dst = ipAt(&ip[16]);
    g.srcPort = common::loadU16Be(&ip[20]);
    g.dstPort = common::loadU16Be(&ip[22]);
    g.payload.assign(ip.begin() + 28, ip.begin() + 20 + common::loadU16Be(&ip[24]));
    dialSink(g);
  }
}

void Simulator::ingressPass() {
  if (m_rxPorts.empty()) return;
  // The ports with frames waiting, in device and port order.
  std::vector<std::uint32_t> list;
  list.swap(m_rxPorts);
  std::sort(list.begin(), list.end());
  for (std::uint32_t key : list) {
    SimDevice& d = m_devices[keyDevice(key)];
    const std::size_t pi = keyPort(key);
    {
      SimPort& port = d.ports[pi];
      port.inRxList = false;
      while (!port.rx.empty()) {
        std::vector<std::uint8_t> f = std::move(port.rx.front());
        port.rx.pop_front();
        ++port.received;
        if (!port.hasIp()) {
          SimPacket pk;
          pk.kind = 1;
          pk.code = std::uint16_t(port.type);
          pk.ip = std::move(f);
          pk.portIndex = std::uint8_t(pi);
          queueWork(d, std::move(pk));
        } else {
          ethernetIngress(d, pi, std::move(f));
        }
      }
    }
  }
}

// An ICMP echo request to the port's own address gets its echo reply, as the boards' network stack gives one
// (the host test and the remote host probe count on it); every other ICMP packet is dropped.
void Simulator::answerPortEcho(SimDevice& d, std::size_t pi, const std::vector<std::uint8_t>& f) {
  const SimPort& port = d.ports[pi];
  const std::uint8_t* ip = f.data() + kEthHeaderSize;
  if (ip[0] != 0x45 || ipAt(ip + 16) != port.ip) return;
  const std::size_t total = common::loadU16Be(ip + 2);
  if (total < 28 || total > kMaxIpTotalLength || kEthHeaderSize + total > f.size()) return;
  if (InetChecksum(std::span(ip, 20)) != 0xFFFF) return;
  const std::span<const std::uint8_t> icmp(ip + 20, total - 20);
  if (icmp[0] != 8 || icmp[1] != 0 || InetChecksum(icmp) != 0xFFFF) return;
  std::vector<std::uint8_t> r(f.begin(), f.begin() + std::ptrdiff_t(kEthHeaderSize + total));
  std::memcpy(r.data(), f.data() + 6, 6);
  std::memcpy(r.data() + 6, port.mac.data(), 6);
  std::uint8_t* rip = r.data() + kEthHeaderSize;
  std::memcpy(rip + 16, ip + 12, 4);
  putIp(rip + 12, port.ip);
  rip[8] = 64;
  common::storeU16Be(rip + 10, 0);
  common::storeU16Be(rip + 10, InetChecksum(std::span<const std::uint8_t>(rip, 20)));
  std::uint8_t* ricmp = rip + 20;
  ricmp[0] = 0;
  common::storeU16Be(ricmp + 2, 0);
  common::storeU16Be(ricmp + 2, InetChecksum(std::span<const std::uint8_t>(ricmp, total - 20)));
  queueTx(d, pi, std::move(r));
}

void Simulator::ethernetIngress(SimDevice& d, std::size_t pi, std::vector<std::uint8_t>&& f) {
  SimPort& port = d.ports[pi];
  if (f.size() < kEthHeaderSize) return;
  if (std::memcmp(f.data() + 6, port.mac.data(), 6) == 0) return;
  const std::uint16_t etherType = common::loadU16Be(f.data() + 12);
  if (etherType == 0x0806) {
    if (f.size() < kArpFrameSize || common::loadU16Be(f.data() + 20) != 1) return;
    if (ipAt(f.data() + 38) != port.ip) return;
    std::vector<std::uint8_t> r(kArpFrameSize, 0);
    std::memcpy(r.data(), f.data() + 22, 6);
    std::memcpy(r.data() + 6, port.mac.data(), 6);
    common::storeU16Be(&r[12], 0x0806);
    common::storeU16Be(&r[14], 1);
    common::storeU16Be(&r[16], 0x0800);
    r[18] = 6;
    r[19] = 4;
    common::storeU16Be(&r[20], 2);
    std::memcpy(&r[22], port.mac.data(), 6);
    putIp(&r[28], port.ip);
    std::memcpy(&r[32], f.data() + 22, 10);  // the asker's MAC and IP
    queueTx(d, pi, std::move(r));
    return;
  }
  if (etherType != 0x0800 || f.size() < kEthHeaderSize + 20) return;
  if (f[kEthHeaderSize + 9] == 1) {
    answerPortEcho(d, pi, f);
    return;
  }
  ParsedFrame pf = ParseFrame(f, port.mac, port.ip);
  if (pf.kind != FrameKind::Datagram) return;
  if (pf.ports.innerDst != kSimTunnelPort) {
    const std::size_t innerAt = kEthHeaderSize + 28;
    if (f.size() < innerAt + 20 || f[innerAt] != 0x45) return;
    SimPacket pk;
    pk.kind = 1;
    pk.code = 1;
    pk.retIp = pf.addr.outerSrc;
    pk.retPort = pf.ports.outerDst;
    pk.portIndex = std::uint8_t(pi);
    pk.ip.assign(f.begin() + innerAt, f.end());
    if (!checkIp(pk.ip)) return;
    queueWork(d, std::move(pk));
    return;
  }
  const auto payload = pf.payload;
  if (payload.empty()) return;
  const std::uint8_t code = payload[0];
  if (code == kHelloOpenCode || code == kHelloPeriodicCode) {
    HostHello h;
    if (!DecodeHello(payload, h)) return;
    learnHost(d, pf.srcMac, pf.addr.outerSrc, h.internal, h.id1 == 0, pi);
    if (code == kHelloOpenCode && !port.helloDue) {
      port.helloDue = true;
      ++m_hellosDue;
    }
  } else if (code == kLocalSettingsCode || code == kLocalGreetingCode) {
    // Local device settings: only a datagram sent to this port's own MAC is taken.
    if (payload.size() < kLocalSettingsSize || std::memcmp(f.data(), port.mac.data(), 6) != 0) return;
    if (code == kLocalSettingsCode) {
      std::memcpy(port.mac.data(), &payload[1], 6);
      port.ip = ipAt(&payload[7]);
      port.gateway = ipAt(&payload[11]);
      port.mask = ipAt(&payload[15]);
      saveState();
    }
    // The device announces itself (with its new addresses) by a hello.
    requestHello(d, pi);
  } else if (code == kAskCode) {
    if (d.routers.empty()) return;
    int idx = -1;
    for (std::size_t i = 0; i < d.routers.size(); ++i)
      if (d.routers[i].used && d.routers[i].ip == pf.addr.outerSrc && d.routers[i].udpPort == pf.ports.outerSrc)
        idx = int(i);
    if (idx < 0)
      for (std::size_t i = 0; i < d.routers.size(); ++i)
        if (!d.routers[i].used) { idx = int(i); break; }
    std::array<std::uint8_t, 5> answer{kAnswerCode, 0, 0, 0, 0};
    if (idx >= 0) {
      SimRouter& r = d.routers[std::size_t(idx)];
      r.used = 1;
      r.ip = pf.addr.outerSrc;
      r.udpPort = pf.ports.outerSrc;
      r.life = 120;
      r.portIndex = std::uint8_t(pi);
      r.internal = {d.netAddr[0], d.netAddr[1], d.nodeAddr[2],
                    std::uint8_t((d.nodeAddr[3] & 0x1F) | ((idx + 2) << 5))};
      std::memcpy(answer.data() + 1, r.internal.data(), 4);
    }
    // The answer goes straight back to the asker: learn its MAC for the tunnel.
    learnHost(d, pf.srcMac, pf.addr.outerSrc, Ip4{}, true, pi);
    sendTunnelled(d, pi, pf.addr.outerSrc, port.ip, kBroadcast, d.nodeAddr, kSimTunnelPort, kSimTunnelPort,
                  kSimTunnelPort, kSimTunnelPort, answer);
  }
}

void Simulator::learnHost(SimDevice& d, const Mac& mac, const Ip4& ip, const Ip4& internal, bool program,
                          std::size_t pi) {
  if (d.hosts.empty()) return;
  if (mac == kBroadcastMac || ip == kBroadcast || internal == kBroadcast) return;
  if (ip == d.ports[pi].ip) return;
  auto fill = [&](SimHost& h) {
    h.ip = ip;
    if (internal != Ip4{} || h.internal == Ip4{}) h.internal = internal;
    h.mac = mac;
    h.flags = program ? 1 : 128;
    h.udpPort = kSimTunnelPort;
    h.life = 120;
    h.portIndex = std::uint8_t(pi);
  };
  for (auto& h : d.hosts)
    if (h.flags && h.mac == mac) { fill(h); return; }
  for (auto& h : d.hosts)
    if (h.flags && h.ip == ip && h.mac == Mac{}) { fill(h); return; }
  for (auto& h : d.hosts)
    if (!h.flags) {
      fill(h);
      ++d.hostCount;
      return;
    }
}

void Simulator::sendHellos() {
  if (!m_hellosDue) return;
  m_hellosDue = 0;
  for (auto& d : m_devices) {
    for (std::size_t pi = 0; pi < d.ports.size(); ++pi) {
      SimPort& p = d.ports[pi];
      if (!p.helloDue || !p.hasIp()) continue;
      p.helloDue = false;
      HostHello h;
      h.code = kHelloPeriodicCode;
      h.id1 = d.type;
      h.id2 = d.hard;
      h.id3 = d.soft;
      h.mac = p.mac;
      h.ip = p.ip;
      h.internal = {d.netAddr[0], d.netAddr[1], d.nodeAddr[2], d.nodeAddr[3]};
      h.gateway = p.gateway;
      h.mask = p.mask;
      auto bytes = EncodeHello(h);
      sendTunnelled(d, pi, kBroadcast, p.ip, kBroadcast, d.nodeAddr, kSimTunnelPort, kSimTunnelPort,
                    kSimTunnelPort, kSimTunnelPort, bytes);
    }
  }
}

void Simulator::sendTunnelled(SimDevice& d, std::size_t pi, const Ip4& oDst, const Ip4& oSrc, const Ip4& iDst,
                              const Ip4& iSrc, std::uint16_t poDst, std::uint16_t poSrc, std::uint16_t piDst,
                              std::uint16_t piSrc, std::span<const std::uint8_t> payload) {
  if (pi >= d.ports.size() || payload.size() > kMaxTunnelPayload) return;
  Mac dst{};
  if (oDst == kBroadcast) {
    dst = kBroadcastMac;
  } else {
    bool found = false;
    for (const auto& h : d.hosts)
      if (h.flags && h.ip == oDst && h.mac != Mac{}) { dst = h.mac; found = true; break; }
    if (!found) return;
  }
  dgram_addr_t a{oDst, oSrc, iDst, iSrc};
  dgram_ports_t ps{poDst, poSrc, piDst, piSrc};
  auto f = BuildTunnelFrame(d.ports[pi].mac, a, ps, payload);
  std::memcpy(f.data(), dst.data(), 6);
  queueTx(d, pi, std::move(f));
}

// --- lookups ------------------------------------------------------------------------------------------------

namespace {
Ip4 absolute(const SimDevice& d, Ip4 a) {
  if (a[0] == 1) a[0] = d.netAddr[0];
  if (a[1] == 1) a[1] = d.netAddr[1];
  return a;
}
}  // namespace

bool Simulator::findHostByAddress(const SimDevice& d, const Ip4& addr, HostHit& hit) const {
  if (!d.hasEth || d.hosts.empty() || addr == kBroadcast) return false;
  const Ip4 a = absolute(d, addr);
  if (a[0] != d.netAddr[0] || a[1] != d.netAddr[1] || a[2] != d.netAddr[2]) {
    for (const auto& h : d.hosts)
      if (h.flags && absolute(d, h.internal) == a && h.internal[2] != 1) {
        hit = {h.ip, h.udpPort, h.portIndex};
        return true;
      }
    return false;
  }
  for (const auto& r : d.routers)
    if (r.used && r.internal[3] == a[3]) {
      hit = {r.ip, r.udpPort, r.portIndex};
      return true;
    }
  return false;
}

bool Simulator::findNextHop(const SimDevice& d, const Ip4& addr, HostHit& hit) const {
  if (findHostByAddress(d, addr, hit)) return true;
  if (!d.hasEth || addr == kBroadcast) return false;
  const Ip4 a = absolute(d, addr);
  for (const auto& h : d.hosts) {
    const Ip4 hi = absolute(d, h.internal);
    if (h.flags && hi[0] == a[0] && hi[1] == a[1] && hi[2] == a[2] && h.internal[2] != 1) {
      hit = {h.ip, h.udpPort, h.portIndex};
      return true;
    }
  }
  return false;
}

bool Simulator::findNetworkHost(const SimDevice& d, std::uint8_t b0, HostHit& hit) const {
  if (!d.hasEth) return false;
  for (const auto& h : d.hosts)
    if (h.flags && h.internal[0] == b0 && h.internal[3] == 1) {
      hit = {h.ip, h.udpPort, h.portIndex};
      return true;
    }
  return false;
}

bool Simulator::findPortByIp(const SimDevice& d, const Ip4& ip, std::uint8_t& portIndex) const {
  if (!d.hasEth) return false;
  for (const auto& r : d.routers)
    if (r.used && r.ip == ip) { portIndex = r.portIndex; return true; }
  for (const auto& h : d.hosts)
    if (h.flags && h.ip == ip) { portIndex = h.portIndex; return true; }
  return false;
}

void Simulator::sendEthernet(SimDevice& d, SimPacket&& p) {
  if (!d.hasEth || p.ip.size() < 28 || p.ip[9] != 17) return;
  HostHit hit;
  if (p.eth && p.retIp != Ip4{}) {
    hit.ip = p.retIp;
    hit.udpPort = p.retPort;
    if (!findPortByIp(d, p.retIp, hit.portIndex)) return;
  } else if (!findNextHop(d, ipAt(&p.ip[16]), hit)) {
    return;
  }
  if (hit.portIndex >= d.ports.size()) return;
  const std::uint16_t udpLen = common::loadU16Be(&p.ip[24]);
  std::span<const std::uint8_t> payload(p.ip.data() + 28, udpLen - 8u);
  sendTunnelled(d, hit.portIndex, hit.ip, d.ports[hit.portIndex].ip, ipAt(&p.ip[16]), ipAt(&p.ip[12]),
                hit.udpPort, kSimTunnelPort, common::loadU16Be(&p.ip[22]), common::loadU16Be(&p.ip[20]),
                payload);
}

void Simulator::sendToPort(SimDevice& d, SimPacket&& p) {
  for (std::size_t pi = 0; pi < d.ports.size(); ++pi)
    if (d.ports[pi].type == p.code) {
      queueTx(d, pi, std::move(p.ip));
      return;
    }
}

// --- model services -----------------------------------------------------------------------------------------
// Request area: 0 marker 128, 1 source address, 5 source port (LE), 7 destination port (LE), 9 payload length,
// 10 IP identification (LE), 12 TTL, 13 protocol, 14 UDP length (LE, payload + 8), 16 payload.

bool Simulator::popUserPacket(SimDevice& d) {
  while (!d.own.empty()) {
    SimPacket p = std::move(d.own.front());
    d.own.pop_front();
    d.request[0] = 0;
    if (p.ip.size() < 28 || p.ip[9] != 17) continue;
    const std::size_t len = common::loadU16Be(&p.ip[24]) - 8u;
    if (len > 112) continue;
    d.request[0] = 128;
    std::memcpy(&d.request[1], &p.ip[12], 4);
    common::storeU16Le(&d.request[5], common::loadU16Be(&p.ip[20]));
    common::storeU16Le(&d.request[7], common::loadU16Be(&p.ip[22]));
    d.request[9] = std::uint8_t(len);
    common::storeU16Le(&d.request[10], common::loadU16Be(&p.ip[4]));
    d.request[12] = p.ip[8];
    d.request[13] = p.ip[9];
    common::storeU16Le(&d.request[14], std::uint16_t(len + 8));
    std::memset(&d.request[16], 0, 240);
    std::memcpy(&d.request[16], &p.ip[28], len);
    return true;
  }
  return false;
}

void Simulator::clearReplyArea(SimDevice& d) {
  std::memcpy(d.reply.data(), d.request.data(), 16);
  std::memset(d.reply.data() + 16, 0, 240);
}

void Simulator::sendUserReply(SimDevice& d) {
  const std::size_t len = std::min<std::size_t>(d.reply[9], 240);
  const Ip4 dst = ipAt(&d.reply[1]);
  const std::uint16_t dport = common::loadU16Le(&d.reply[5]);
  const std::uint16_t sport = common::loadU16Le(&d.reply[7]);
  SimPacket p;
  p.kind = 1;
  p.code = 255;  // the device itself
  p.ip = buildIpUdp(d.nodeAddr, dst, sport, dport, std::span(d.reply.data() + 16, len),
                    d.reply[12] ? d.reply[12] : 64, common::loadU16Le(&d.reply[10]));
  queueWork(d, std::move(p));
}

// --- IPv4 ---------------------------------------------------------------------------------------------------

void Simulator::ipPacket(SimDevice& d, SimPacket&& p) {
  p.eth = false;
  p.nextHopEth = false;
  if (!checkIp(p.ip)) return;
  std::uint8_t* h = p.ip.data();
  Ip4 src = ipAt(h + 12), dst = ipAt(h + 16);
  if (src == kBroadcast || dst == kBroadcast) {
    nodeRequest(d, std::move(p));
    return;
  }
  auto invalid = [](const Ip4& a) {
    return a[0] == 0 || a[1] == 0 || a[2] == 0 || a[3] == 0 || (a[0] > 1 && a[1] == 1);
  };
  const bool fromProgram = p.code == kCodeProgram;
  const bool takeAsIs = (fromProgram && dst == d.manager) || (p.code == 255 && dst == d.netAddr);
  if (!takeAsIs) {
    if (invalid(dst)) return;
    if (!fromProgram && p.code != 255 && invalid(src)) return;
    if (dst[0] == d.nodeAddr[0]) dst[0] = 1;
    if (dst[0] == 1 && dst[1] == d.nodeAddr[1]) dst[1] = 1;
    if (dst[0] == 1 && src[0] == d.nodeAddr[0]) src[0] = 1;
    if (dst[0] == 1 && dst[1] == 1 && src[1] == d.nodeAddr[1]) src[1] = 1;
  }
  const bool forMe = (dst == Ip4{1, 1, d.nodeAddr[2], d.nodeAddr[3]}) || (fromProgram && dst == d.manager);
  if (forMe) {
    putIp(h + 12, src);
    putIp(h + 16, dst);
    if (h[9] == 1) {
      if (p.ip.size() < 28 || h[20] != 8) return;
      std::swap_ranges(h + 12, h + 16, h + 16);
      h[20] = 0;
      h[22] = h[23] = 0;
      common::storeU16Be(h + 22, InetChecksum(std::span(h + 20, p.ip.size() - 20)));
      h[8] = 64;
      fixIpChecksums(p.ip);
      p.kind = 1;
      p.code = 255;
      queueWork(d, std::move(p));
      return;
    }
    if (h[9] != 17) return;
    const std::uint16_t dport = common::loadU16Be(h + 22);
    for (const auto& [port, service] : m_services) {
      if (port != dport || p.ip.size() < 28) continue;
      const std::size_t udp = common::loadU16Be(h + 24);
      SimServiceRequest req;
      req.src = src;
      req.srcPort = common::loadU16Be(h + 20);
      req.dstPort = dport;
      req.ttl = h[8];
      req.ipId = common::loadU16Be(h + 4);
      req.payload = std::span<const std::uint8_t>(h + 28, udp - 8);
      service(d, req);
      return;
    }
    p.kind = 4;
    queueOwn(d, std::move(p));
    return;
  }
  if (dst[0] == 1 && dst[1] == 1 && dst[2] == d.nodeAddr[2] && (dst[3] & 0x1F) == d.nodeAddr[3] &&
      (dst[3] >> 5) == 1) {
    // The program on the device's own service line: over a simulated modem, when the device has one.
    for (std::size_t pi = 0; pi < d.ports.size(); ++pi)
      if (!d.ports[pi].hasIp() && d.ports[pi].name == "MODEM") {
        if (h[8] <= 1) return;
        --h[8];
        putIp(h + 12, absolute(d, src));
        putIp(h + 16, absolute(d, dst));
        fixIpChecksums(p.ip);
        queueTx(d, pi, std::move(p.ip));
        return;
      }
  }
  const SimDeviceModel* m = d.ops;
  if (!m || !m->route || !m->send) return;
  const std::uint16_t code = m->route(d, p, dst);
  if (code == 0) return;
  if (code == p.code && !(d.hasEth && code == 1)) return;
  if (h[8] <= 1) return;
  --h[8];
  if (code == 1 && d.hasEth) {
    // Leaving the device network through Ethernet: the addresses become absolute again.
    src = absolute(d, src);
    dst = absolute(d, dst);
  }
  putIp(h + 12, src);
  putIp(h + 16, dst);
  fixIpChecksums(p.ip);
  p.code = code;
  m->send(d, std::move(p));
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
    if (m_a >= 1500) {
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
    if (m_b >= 100) {
      m_b = 0;
      ageTables();
    } else {
      ++m_b;
    }
    // The models' tick steps: a model whose device has nothing for it rests until its next second.
    for (std::size_t i = 0; i < m_devices.size(); ++i) {
      if (std::int32_t(m_clock - m_modelWakeAt[i]) < 0) continue;
      SimDevice& d = m_devices[i];
      if (!d.ops || !d.ops->tick) {
        m_modelWakeAt[i] = m_clock + kNoModelRest;
        continue;
      }
      m_modelWakeAt[i] = m_clock + 10;  // the next tick, unless the model rests longer
      d.ops->tick(d);
      if (!d.own.empty()) m_modelWakeAt[i] = m_clock + 10;  // one packet a tick: the next one then
    }
    if (m_c >= 1000)
      for (auto& d : m_devices) {
        SimPacket idle;
        idle.kind = 2;
        queueWork(d, std::move(idle));
      }
    m_clock += 10;
    m_c = m_c >= 1000 ? 0 : m_c + 1;
  }
  deliverToProgram();
}

void Simulator::run() {
  while (!m_stop.load()) {
    tick();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

// --- node-protocol server -----------------------------------------------------------------------------------
// The UDP payload of a node packet: 16-byte header (LE: magic, request id, session id, hold time, node id,
// command, route length, hop index, byte 15), the route, then the command's payload.

namespace {
constexpr std::size_t kUdpAt = 28;  // UDP payload offset in the IPv4 packet
constexpr std::uint16_t kNodeReq = 5376, kNodeRep = 5377, kNodeSrc = 5378;

}  // namespace

namespace {
std::span<const std::uint8_t> tableOf(const SimDevice& d, std::size_t t) {
  if (t == 0) return d.rt0;
  if (t == 1) return d.rt1;
  return d.rt2;
}
}  // namespace

SimTableWindow SimTableBytes(const SimDevice& d, std::size_t table) {
  SimTableWindow w{};
  if (table > 2) return w;
  const auto t = tableOf(d, table);
  std::copy(t.begin(), t.end(), w.begin());
  return w;
}

void SimStoreTableBytes(SimDevice& d, std::size_t table, const SimTableWindow& w) {
  std::uint8_t* to = table == 0 ? d.rt0.data() : table == 1 ? d.rt1.data() : table == 2 ? d.rt2.data() : nullptr;
  if (!to) return;
  std::copy_n(w.begin(), tableOf(d, table).size(), to);
}

std::uint16_t SimTablesCrc(const SimDevice& d, std::uint16_t crc, std::size_t len) {
  len = std::min(len, kSimTableWindow);
  for (std::size_t t = 0; t < 3; ++t) crc = Crc16Update(crc, SimTableBytes(d, t).data(), len);
  return crc;
}

void Simulator::nodeRequest(SimDevice& d, SimPacket&& p) {
  std::vector<std::uint8_t>& ip = p.ip;
  if (ip[9] != 17 || ip.size() < kUdpAt + 16) return;
  const std::uint16_t sport = common::loadU16Be(&ip[20]), dport = common::loadU16Be(&ip[22]);
  if (!(dport == kNodeReq || dport == kNodeRep) || !(sport == kNodeReq || sport == kNodeSrc)) return;
  const std::size_t udpLen = common::loadU16Be(&ip[24]);
  if (udpLen < 8 + 16 || 20 + udpLen > ip.size()) return;
  ip.resize(20 + udpLen);
  std::uint8_t* u = ip.data() + kUdpAt;
  const std::size_t n = udpLen - 8;
  if (common::loadU16Le(u) != 0x5577) return;
  const std::uint8_t routeLen = u[13], hop = u[14];
  if (16u + routeLen > n || hop > routeLen) return;
  // Session.
  const std::uint32_t sid = common::loadU32Le(u + 4);
  if (d.sessionOpen && (sid >> 16) != (d.sessionId >> 16)) {
    nodeReply(d, std::move(p), 241, {});
    return;
  }
  if (d.sessionOpen && (sid & 0xFFFF) != (d.sessionId & 0xFFFF)) d.sessionOpen = 0;
  if (!d.sessionOpen) {
    d.sessionId = sid;
    d.owner = 0;
    d.nodeId = 0xFFFF;
    d.sessionOpen = 1;
  }
  d.idle = 0;
  if (dport == kNodeRep || hop != routeLen) {
    // In transit (replies always travel back along their route).
    if (d.owner == 0) {
      if (dport == kNodeReq) nodeReply(d, std::move(p), 242, {});
      return;
    }
    routeForward(d, std::move(p));
    return;
  }
  const std::uint8_t cmd = u[12];
  if (cmd != 16) d.hold = common::loadU16Le(u + 8);
  if (d.owner == 0) {
    if (cmd != 1) {
      nodeReply(d, std::move(p), 242, {});
      return;
    }
    d.owner = p.code;
    d.ownerPort = d.hasEth ? p.portIndex : 0;
    d.nodeId = common::loadU16Le(u + 10);
  }
  const std::uint8_t* pl = u + 16 + routeLen;
  const std::size_t plen = n - 16 - routeLen;
  const SimDeviceModel* m = d.ops;
  std::vector<std::uint8_t> r;
  switch (cmd) {
    case 1: {
      std::uint8_t ports[512];
      const std::size_t count = (m && m->portList) ? std::min<std::size_t>(m->portList(d, ports, 255), 255) : 0;
      const int tablePorts = (m && m->tablePorts) ? m->tablePorts(d) : 0;
      std::uint16_t crc = 0;
      if (tablePorts > 0) {
        crc = SimTablesCrc(d, 0xFFFF, std::min(std::size_t(tablePorts) * 32, kSimTableWindow));
      }
      std::uint8_t owner = std::uint8_t(d.owner);
      if (d.hasEth && d.ethCount > 1 && d.owner == 1) owner = std::uint8_t(200 + d.ownerPort);
      r.insert(r.end(), d.nodeAddr.begin(), d.nodeAddr.end());
      for (std::uint16_t v : {d.type, d.hard, d.soft}) r.insert(r.end(), {std::uint8_t(v), std::uint8_t(v >> 8)});
      r.insert(r.end(), {owner, std::uint8_t(p.code), 64, std::uint8_t(tablePorts), std::uint8_t(crc),
                         std::uint8_t(crc >> 8), 1, std::uint8_t(count)});
      r.insert(r.end(), ports, ports + count * 2);
      nodeReply(d, std::move(p), 17, r);
      return;
    }
    case 2: {
      if (plen < 7 || !m || !m->acceptAddress || !m->acceptAddress(d, std::span(pl, plen))) {
        nodeReply(d, std::move(p), 245, {});
        return;
      }
      d.nodeAddr = {pl[0], pl[1], pl[2], pl[3]};
      d.netAddr = {pl[4], pl[5], d.nodeAddr[2], std::uint8_t(d.nodeAddr[3] | 0x20)};
      if (pl[6] >= 1 && pl[6] <= 32) d.busPos = pl[6];
      saveState();
      nodeReply(d, std::move(p), 18, {});
      return;
    }
    case 3:
    case 4: {
      if (plen < 5) break;
      const std::uint8_t t = pl[0];
      const std::size_t off = common::loadU16Le(pl + 1), len = common::loadU16Le(pl + 3);
      if (t > 2 || off + len > kSimTableWindow || (cmd == 4 && plen < 5 + len) ||
          (cmd == 3 && 16 + routeLen + 5 + len > kMaxTunnelPayload)) {
        nodeReply(d, std::move(p), 245, {});
        return;
      }
      auto window = SimTableBytes(d, t);
      std::uint8_t* at = window.data() + off;
      r.assign(pl, pl + 5);
      if (cmd == 3) {
        r.insert(r.end(), at, at + len);
      } else {
        std::memcpy(at, pl + 5, len);
        SimStoreTableBytes(d, t, window);
      }
      nodeReply(d, std::move(p), std::uint8_t(cmd + 16), r);
      return;
    }
    case 5:
      saveState();
      nodeReply(d, std::move(p), 21, {});
      return;
    case 6: {
      r.push_back(64);
      std::uint8_t name[64] = {};
      std::memcpy(name, d.nodeName.data(), std::min<std::size_t>(d.nodeName.size(), 64));
      r.insert(r.end(), name, name + 64);
      nodeReply(d, std::move(p), 22, r);
      return;
    }
    case 7: {
      if (plen < 1 || pl[0] >= 65 || plen < 1u + pl[0]) {
        nodeReply(d, std::move(p), 245, {});
        return;
      }
      d.nodeName = common::fixedFieldText(std::span(pl + 1, pl[0]));
      saveState();
      nodeReply(d, std::move(p), 23, {});
      return;
    }
    case 8: {
      if (!d.hasEth) break;
      const SimPort& op = d.ports[std::min<std::size_t>(d.ownerPort, d.ports.size() - 1)];
      r.insert(r.end(), d.nodeAddr.begin(), d.nodeAddr.end());
      r.push_back(d.busPos);
      r.insert(r.end(), op.ip.begin(), op.ip.end());
      r.insert(r.end(), op.gateway.begin(), op.gateway.end());
      r.insert(r.end(), op.mask.begin(), op.mask.end());
      nodeReply(d, std::move(p), 24, r);
      return;
    }
    case 9:
      return;
    case 16:
      d.lastKeepAlive.assign(u, u + n);
      // The copies the models pass on are addressed to every node, so the neighbour takes each as its own.
      d.lastKeepAliveIp = buildIpUdp(ipAt(&ip[12]), kBroadcast, sport, kNodeReq, std::span(u, n), ip[8],
                                     common::loadU16Be(&ip[4]));
      d.keepAliveFrom = p.code;
      ++d.keepAliveCount;
      wakeModel(d);  // its model passes it on
      return;
    case 33: {
      if (!d.hasEth || plen < 2) break;
      std::size_t idx = common::loadU16Le(pl);
      std::uint16_t found = 0xFFFF, next = 0xFFFF;
      Ip4 fip{};
      for (; idx < d.hosts.size() && idx < kSimMaxHosts; ++idx) {
        const SimHost& h = d.hosts[idx];
        if (h.flags != 128) continue;
        if (d.owner == 1 && h.portIndex == d.ownerPort) continue;
        found = std::uint16_t(idx);
        next = idx + 1 < d.hostCount ? std::uint16_t(idx + 1) : 0xFFFF;
        fip = h.ip;
        break;
      }
      r = {std::uint8_t(found), std::uint8_t(found >> 8), std::uint8_t(next), std::uint8_t(next >> 8),
           fip[0], fip[1], fip[2], fip[3]};
      nodeReply(d, std::move(p), 49, r);
      return;
    }
    default:
      break;
  }
  nodeReply(d, std::move(p), 244, {});
}

void Simulator::nodeReply(SimDevice& d, SimPacket&& p, std::uint8_t code, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t>& ip = p.ip;
  const std::uint8_t routeLen = ip[kUdpAt + 13];
  std::vector<std::uint8_t> body(ip.begin() + kUdpAt, ip.begin() + kUdpAt + 16 + routeLen);
  body.insert(body.end(), payload.begin(), payload.end());
  body[12] = code;
  body[15] = body[14];
  common::storeU16Le(&body[10], d.nodeId);
  Ip4 src = ipAt(&ip[16]), dst = ipAt(&ip[12]);
  if (p.code == kCodeProgram) src = d.manager;
  if (d.hasEth && p.code == 1) {
    p.eth = true;
    d.retIp = p.retIp;
    d.retPort = p.retPort;
    if (body[14] >= 5) body[14] = std::uint8_t(body[14] - 4);
  }
  if (body.size() > kMaxTunnelPayload) return;
  std::vector<std::uint8_t> out = buildIpUdp(src, dst, kNodeReq, kNodeRep, body, 128, common::loadU16Be(&ip[4]));
  p.ip = std::move(out);
  const SimDeviceModel* m = d.ops;
  if (m && m->send) m->send(d, std::move(p));
}

void Simulator::routeForward(SimDevice& d, SimPacket&& p) {
  std::vector<std::uint8_t>& ip = p.ip;
  if (ip[8] <= 1) return;
  --ip[8];
  const std::uint16_t dport = common::loadU16Be(&ip[22]);
  std::uint8_t* u = ip.data() + kUdpAt;
  const std::size_t n = ip.size() - kUdpAt;
  const std::size_t routeLen = u[13];
  std::size_t h = u[14];
  std::uint8_t* route = u + 16;
  std::uint16_t code = 0;
  if (dport == kNodeReq) {
    if (h >= routeLen) return;
    code = route[h];
    if (d.hasEth && code == 1) {
      if (h + 5 > routeLen) return;
      const Ip4 next = ipAt(route + h + 1);
      p.retIp = next;
      p.retPort = kSimTunnelPort;
      p.eth = true;
      std::uint8_t pi = 0;
      Ip4 own{};
      if (findPortByIp(d, next, pi) && pi < d.ports.size()) {
        own = d.ports[pi].ip;
      } else {
        for (const auto& port : d.ports)
          if (port.hasIp()) { own = port.ip; break; }
        if (own == Ip4{}) return;
      }
      putIp(route + h + 1, own);
      route[h] = std::uint8_t(p.code);
      h += 5;
    } else {
      route[h] = std::uint8_t(p.code);
      h += 1;
    }
  } else if (dport == kNodeRep) {
    if (h == 0 || h > routeLen) return;
    --h;
    code = route[h];
    if (code == kCodeProgram) putIp(&ip[12], d.manager);
    if (d.hasEth && code == 1) {
      if (h == 0) {
        p.retIp = d.retIp;
        p.retPort = d.retPort;
      } else if (h <= 4) {
        return;
      } else {
        p.retIp = ipAt(route + h - 4);
        p.retPort = kSimTunnelPort;
        h -= 4;
      }
      p.eth = true;
    }
  } else {
    return;
  }
  (void)n;
  u[14] = std::uint8_t(h);
  fixIpChecksums(ip);
  p.code = code;
  const SimDeviceModel* m = d.ops;
  if (m && m->send) m->send(d, std::move(p));
}

Simulator& simulator() {
  static Simulator s;
  return s;
}

}  // namespace net::sim
