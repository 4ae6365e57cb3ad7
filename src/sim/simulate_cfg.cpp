// simulate.cfg: the saved state of the simulated devices, record by record.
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

// Builds the fixed-size record that SaveSimulateCfg places in the state file and ApplySimRecord
// reads back. The array starts zeroed, so short names, absent ports and gaps between fields come
// out as zeros. Integers are stored little-endian whatever the host; addresses are copied byte by
// byte. A field moved here must move in ApplySimRecord too.
std::array<std::uint8_t, kSimDeviceSize> EncodeSimDevice(const SimDevice& d) {
  std::array<std::uint8_t, kSimDeviceSize> r{};
  std::uint8_t* p = r.data();
  std::memcpy(p + off::name, d.name.data(), std::min(d.name.size(), kSimNameMax));
  common::storeU16Le(p + off::type, d.type);
  common::storeU16Le(p + off::hard, d.hard);
  common::storeU16Le(p + off::soft, d.soft);
  simPutIp(p + off::netAddr, d.netAddr);
  simPutIp(p + off::nodeAddr, d.nodeAddr);
  simPutIp(p + off::manager, d.manager);
  common::storeU32Le(p + off::crossType, d.crossType);
  // Ports past kSimMaxPorts get no slot, while the count stored further down is the full one; the
  // reader therefore bounds its loop by both.
  for (std::size_t i = 0; i < d.ports.size() && i < kSimMaxPorts; ++i) {
    std::uint8_t* q = p + off::ports + i * off::portSize;
    const SimPort& s = d.ports[i];
    // 0 name pointer (run-time), 4 unused, 8 type, 12 MAC, 18 IP, 22 gateway, 26 mask, 30 unused, 32 hello
    // due, 36..52 queues (run-time), 52 received, 56 sent, 60 third counter.
    common::storeU32Le(q + 8, s.type);
    std::memcpy(q + 12, s.mac.data(), 6);
    simPutIp(q + 18, s.ip);
    simPutIp(q + 22, s.gateway);
    simPutIp(q + 26, s.mask);
    // The hello flag and the three counters are written but not restored: ApplySimRecord takes
    // only type and addresses from a port slot.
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
  simPutIp(p + off::retIp, d.retIp);
  common::storeU16Le(p + off::retPort, d.retPort);
  std::memcpy(p + off::nodeName, d.nodeName.data(), std::min(d.nodeName.size(), std::size_t(64)));
  std::memcpy(p + off::rt0, d.rt0.data(), d.rt0.size());
  std::memcpy(p + off::rt1, d.rt1.data(), d.rt1.size());
  std::memcpy(p + off::rt2, d.rt2.data(), d.rt2.size());
  common::storeU16Le(p + off::keepAliveCount, d.keepAliveCount);
  // Only the first kSimAreaFileBytes bytes of each area go into the record, and the same number
  // comes back.
  std::memcpy(p + off::request, d.request.data(), kSimAreaFileBytes);
  std::memcpy(p + off::reply, d.reply.data(), kSimAreaFileBytes);
  p[off::stateByte] = d.stateByte;
  return r;
}

// LoadSimulateCfg reads this name first to decide which configured device the record belongs to.
std::string SimRecordName(std::span<const std::uint8_t, kSimDeviceSize> rec) {
  return common::fixedFieldText(rec.subspan(off::name, 64));
}

// Lays a saved record over a device already built from simulate.ini. The saved type, versions and
// addresses win over the configured ones; the name, the port list and the link number stay as
// configured. It has to run before Simulator::rebuildIndex, which picks the model by the type
// restored here.
void ApplySimRecord(std::span<const std::uint8_t, kSimDeviceSize> rec, SimDevice& d) {
  const std::uint8_t* p = rec.data();
  d.type = common::loadU16Le(p + off::type);
  d.hard = common::loadU16Le(p + off::hard);
  d.soft = common::loadU16Le(p + off::soft);
  d.netAddr = simIpAt(p + off::netAddr);
  d.nodeAddr = simIpAt(p + off::nodeAddr);
  d.manager = simIpAt(p + off::manager);
  d.crossType = common::loadU32Le(p + off::crossType);
  for (std::size_t i = 0; i < 256; ++i) d.keepAlive[i] = common::loadU16Le(p + off::keepAlive + 2 * i);
  d.busPos = p[off::busPos];
  // Both Ethernet values are provisional: they are recomputed below from the configured ports.
  d.hasEth = common::loadU32Le(p + off::hasEth);
  d.ethCount = common::loadU32Le(p + off::ethCount);
  d.sessionOpen = 0;  // a session never survives a restart
  d.sessionId = common::loadU32Le(p + off::sessionId);
  d.owner = common::loadU16Le(p + off::owner);
  d.nodeId = common::loadU16Le(p + off::nodeId);
  d.idle = common::loadU16Le(p + off::idle);
  d.hold = common::loadU16Le(p + off::hold);
  d.ownerPort = p[off::ownerPort];
  d.retIp = simIpAt(p + off::retIp);
  d.retPort = common::loadU16Le(p + off::retPort);
  d.nodeName = common::fixedFieldText(rec.subspan(off::nodeName, 64));
  std::memcpy(d.rt0.data(), p + off::rt0, d.rt0.size());
  std::memcpy(d.rt1.data(), p + off::rt1, d.rt1.size());
  std::memcpy(d.rt2.data(), p + off::rt2, d.rt2.size());
  std::memcpy(d.request.data(), p + off::request, kSimAreaFileBytes);
  std::memcpy(d.reply.data(), p + off::reply, kSimAreaFileBytes);
  // Ethernet ports keep the addresses the program gave them (local device settings) over those of
  // simulate.ini.
  const std::uint32_t savedPorts = common::loadU32Le(p + off::portCount);
  // Saved and configured ports are paired by position, not by name. With three ports configured
  // and two saved, only ports 0 and 1 are looked at.
  for (std::size_t i = 0; i < d.ports.size() && i < savedPorts && i < kSimMaxPorts; ++i) {
    const std::uint8_t* q = p + off::ports + i * off::portSize;
    SimPort& port = d.ports[i];
    const Ip4 ip = simIpAt(q + 18);
    // A saved address counts only if the port is Ethernet both in the configuration and in the
    // record, and the saved IP is not 0.0.0.0. Otherwise the port keeps what simulate.ini gave it.
    if (port.type != kSimPortEthernet || !port.hasIp() || ip == Ip4{} || common::loadU32Le(q + 8) != port.type)
      continue;
    std::memcpy(port.mac.data(), q + 12, 6);
    port.ip = ip;
    port.gateway = simIpAt(q + 22);
    port.mask = simIpAt(q + 26);
  }
  // The Ethernet flag must agree with the configured ports (tables exist only for Ethernet devices).
  std::uint32_t eth = 0;
  // Two ports with an address give a flag of 1 and a count of 2, whatever the record said.
  for (const auto& port : d.ports) eth += port.hasIp() ? 1 : 0;
  d.hasEth = eth ? 1 : 0;
  d.ethCount = eth;
  // Learned hosts and routers start empty, and the count must drop with them, since
  // Simulator::ageTables lowers it once for each host entry that expires.
  d.hostCount = 0;
  for (auto& h : d.hosts) h = SimHost{};
  for (auto& r : d.routers) r = SimRouter{};
  d.stateByte = 0;
  // The keep-alive lists and their counters are reset together, while the 256-entry keep-alive
  // table keeps its saved values.
  d.lastKeepAlive.clear();
  d.lastKeepAliveIp.clear();
  d.keepAliveFrom = 0;
  d.keepAliveCount = 0;
}

// Writes the signature (4 bytes) and then one record per device, in list order. No device count is
// stored: LoadSimulateCfg derives it from the file length. The result and the error text are those
// of the file write.
bool SaveSimulateCfg(const std::string& path, const std::vector<SimDevice>& devices, std::string* error) {
  std::vector<std::uint8_t> out(4 + devices.size() * kSimDeviceSize);
  common::storeU32Le(out.data(), kSimCfgMagic);
  for (std::size_t i = 0; i < devices.size(); ++i) {
    auto r = EncodeSimDevice(devices[i]);
    std::memcpy(out.data() + 4 + i * kSimDeviceSize, r.data(), r.size());
  }
  return common::writeFileAtomic(path, out, error);
}

// Returns how many records were applied. A file that does not exist is a normal first start and
// gives 0 with no message; other failures add a line to errors. Simulator::loadConfig calls it on
// the new device list before that list becomes the simulator's own.
int LoadSimulateCfg(const std::string& path, std::vector<SimDevice>& devices, std::vector<std::string>& errors) {
  if (!common::fileExists(path)) return 0;
  auto bytes = common::readWholeFile(path);
  if (!bytes) {
    errors.push_back(path + ": cannot be read");
    return 0;
  }
  // The length test must come first: it keeps the signature read inside the buffer and the
  // subtraction below from wrapping.
  if (bytes->size() < 4 || common::loadU32Le(bytes->data()) != kSimCfgMagic) {
    errors.push_back(path + ": not a simulator state file (wrong signature), nothing restored");
    return 0;
  }
  // A file of 4 bytes, two full records and 10 more bytes gives whole = 2: both records are
  // restored and record 3 is reported as truncated.
  std::size_t whole = (bytes->size() - 4) / kSimDeviceSize;
  if ((bytes->size() - 4) % kSimDeviceSize != 0)
    errors.push_back(path + ": record " + std::to_string(whole + 1) + " is truncated and not restored");
  int restored = 0;
  for (std::size_t i = 0; i < whole; ++i) {
    std::span<const std::uint8_t, kSimDeviceSize> rec(bytes->data() + 4 + i * kSimDeviceSize, kSimDeviceSize);
    std::string name = SimRecordName(rec);
    // The record goes to the first device of that name, so devices may be reordered in
    // simulate.ini without losing their state. A record whose device is gone is ignored. Two
    // records of one name both land on the same device: the later one wins and both are counted.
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

}  // namespace net::sim
