// The node-protocol server of the simulated devices: requests along their route, replies and forwarding.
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

// The UDP payload of a node packet: 16-byte header (LE: magic, request id, session id, hold time, node id,
// command, route length, hop index, byte 15), the route, then the command's payload.

namespace {
// A 20-byte IPv4 header without options, then the 8-byte UDP header.
constexpr std::size_t kUdpAt = 28;  // UDP payload offset in the IPv4 packet
constexpr std::uint16_t kNodeReq = 5376, kNodeRep = 5377, kNodeSrc = 5378;

}  // namespace

namespace {
// Any index above 1 gives the third table, so callers check the range first.
std::span<const std::uint8_t> tableOf(const SimDevice& d, std::size_t t) {
  if (t == 0) return d.rt0;
  if (t == 1) return d.rt1;
  return d.rt2;
}
}  // namespace

// Tables shorter than the window are padded with zeros, and an index above 2 gives a window of
// zeros.
SimTableWindow SimTableBytes(const SimDevice& d, std::size_t table) {
  SimTableWindow w{};
  if (table > 2) return w;
  const auto t = tableOf(d, table);
  std::copy(t.begin(), t.end(), w.begin());
  return w;
}

// Stores only as many bytes as the table holds; window bytes past its end are dropped.
void SimStoreTableBytes(SimDevice& d, std::size_t table, const SimTableWindow& w) {
  std::uint8_t* to = table == 0 ? d.rt0.data() : table == 1 ? d.rt1.data() : table == 2 ? d.rt2.data() : nullptr;
  if (!to) return;
  std::copy_n(w.begin(), tableOf(d, table).size(), to);
}

// One running CRC over the first len bytes of each of the three windows, so the zero padding of a
// short table counts too.
std::uint16_t SimTablesCrc(const SimDevice& d, std::uint16_t crc, std::size_t len) {
  len = std::min(len, kSimTableWindow);
  for (std::size_t t = 0; t < 3; ++t) crc = Crc16Update(crc, SimTableBytes(d, t).data(), len);
  return crc;
}

// Checks a packet in stages: form, session, transit, ownership, then the command itself. Malformed
// packets are dropped without an answer, while refusals get a reply code: 241 foreign session, 242
// no owner, 245 bad arguments, 244 command not carried out. A successful reply carries the command
// number plus 16, so 1 gives 17 and 33 gives 49.
void Simulator::nodeRequest(SimDevice& d, SimPacket&& p) {
  std::vector<std::uint8_t>& ip = p.ip;
  if (ip[9] != 17 || ip.size() < kUdpAt + 16) return;
  const std::uint16_t sport = common::loadU16Be(&ip[20]), dport = common::loadU16Be(&ip[22]);
  if (!(dport == kNodeReq || dport == kNodeRep) || !(sport == kNodeReq || sport == kNodeSrc)) return;
  const std::size_t udpLen = common::loadU16Be(&ip[24]);
  if (udpLen < 8 + 16 || 20 + udpLen > ip.size()) return;
  // Cuts off bytes behind the UDP datagram, so that forwarding and the lengths below see only the
  // payload. A UDP length of 30 leaves a 50-byte packet and n = 22.
  ip.resize(20 + udpLen);
  std::uint8_t* u = ip.data() + kUdpAt;
  const std::size_t n = udpLen - 8;
  if (common::loadU16Le(u) != 0x5577) return;
  const std::uint8_t routeLen = u[13], hop = u[14];
  if (16u + routeLen > n || hop > routeLen) return;
  // Session.
  const std::uint32_t sid = common::loadU32Le(u + 4);
  // The upper half of the id tells sessions apart; a changed lower half restarts the session and
  // clears the owner. With 0x00010002 open, 0x00020002 is refused, while 0x00010003 is taken and
  // must claim the device again with command 1.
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
  // Only command 1 can claim a device that has no owner. The owner is the code of the port the
  // claim came in by, and 0 means none.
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
      // Each port entry takes two bytes, so the limit of 255 entries (510 bytes) fits the buffer.
      const std::size_t count = (m && m->portList) ? std::min<std::size_t>(m->portList(d, ports, 255), 255) : 0;
      const int tablePorts = (m && m->tablePorts) ? m->tablePorts(d) : 0;
      std::uint16_t crc = 0;
      if (tablePorts > 0) {
        crc = SimTablesCrc(d, 0xFFFF, std::min(std::size_t(tablePorts) * 32, kSimTableWindow));
      }
      std::uint8_t owner = std::uint8_t(d.owner);
      // Code 1 alone does not tell several Ethernet ports apart, so the port index is added: port
      // 1 is reported as 201.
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
      // Keeps the last two bytes of the node address but sets bit 0x20 in the final one: 1 becomes
      // 33.
      d.netAddr = {pl[4], pl[5], d.nodeAddr[2], std::uint8_t(d.nodeAddr[3] | 0x20)};
      // A position outside 1 to 32 leaves the old one in place, and the command still succeeds.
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
      // A read must also fit its reply, with header, route and the 5 echoed bytes, into one tunnel
      // payload, because nodeReply drops a larger one without a word.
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
        // The write patches a copy of the whole window, which is then stored back. saveState is
        // not called here; command 5 does that.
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
      // At most 64 name bytes, all of which must be present in the payload.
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
      // A keep-alive gets no reply; it is kept for the device's model, and p.code records where it
      // came from.
      d.lastKeepAlive.assign(u, u + n);
      // The copies the models pass on are addressed to every node, so the neighbour takes each as its own.
      d.lastKeepAliveIp = simBuildIpUdp(simIpAt(&ip[12]), kBroadcast, sport, kNodeReq, std::span(u, n), ip[8],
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
      // Finds the first usable host at or after the requested index. next may point at an unused
      // slot, since a request for it skips forward again. With hosts 0 and 2 usable and hostCount
      // 3, index 1 gives found 2 and next 0xFFFF.
      for (; idx < d.hosts.size() && idx < kSimMaxHosts; ++idx) {
        const SimHost& h = d.hosts[idx];
        if (h.flags != 128) continue;
        // Hosts on the Ethernet port the owner itself came in by are left out.
        if (d.owner == 1 && h.portIndex == d.ownerPort) continue;
        found = std::uint16_t(idx);
        next = idx + 1 < d.hostCount ? std::uint16_t(idx + 1) : 0xFFFF;
        fip = h.ip;
        break;
      }
      // When nothing is found the reply still goes out, with both indexes 0xFFFF and a zero
      // address.
      r = {std::uint8_t(found), std::uint8_t(found >> 8), std::uint8_t(next), std::uint8_t(next >> 8),
           fip[0], fip[1], fip[2], fip[3]};
      nodeReply(d, std::move(p), 49, r);
      return;
    }
    default:
      break;
  }
  // Reached by unknown commands, by payloads too short for some commands, and by Ethernet commands
  // on a device without it.
  nodeReply(d, std::move(p), 244, {});
}

// Reuses the request's header and route, swaps the addresses and leaves p.code alone, so the reply
// goes out the way the request came in.
void Simulator::nodeReply(SimDevice& d, SimPacket&& p, std::uint8_t code, std::span<const std::uint8_t> payload) {
  std::vector<std::uint8_t>& ip = p.ip;
  const std::uint8_t routeLen = ip[kUdpAt + 13];
  std::vector<std::uint8_t> body(ip.begin() + kUdpAt, ip.begin() + kUdpAt + 16 + routeLen);
  body.insert(body.end(), payload.begin(), payload.end());
  body[12] = code;
  body[15] = body[14];
  common::storeU16Le(&body[10], d.nodeId);
  Ip4 src = simIpAt(&ip[16]), dst = simIpAt(&ip[12]);
  if (p.code == kCodeProgram) src = d.manager;
  if (d.hasEth && p.code == 1) {
    p.eth = true;
    d.retIp = p.retIp;
    d.retPort = p.retPort;
    // An Ethernet hop takes five route bytes, a code and an IP address. Stepping back four leaves
    // the index just past the code: 5 becomes 1, and the next node's routeForward lowers it to 0
    // and reads its own return code there.
    if (body[14] >= 5) body[14] = std::uint8_t(body[14] - 4);
  }
  if (body.size() > kMaxTunnelPayload) return;
  std::vector<std::uint8_t> out = simBuildIpUdp(src, dst, kNodeReq, kNodeRep, body, 128, common::loadU16Be(&ip[4]));
  p.ip = std::move(out);
  const SimDeviceModel* m = d.ops;
  if (m && m->send) m->send(d, std::move(p));
}

// Moves a packet one hop along its route. A request overwrites each entry it uses with the way
// back, so the reply can walk the same route in reverse.
void Simulator::routeForward(SimDevice& d, SimPacket&& p) {
  std::vector<std::uint8_t>& ip = p.ip;
  // A packet whose time to live is used up is dropped, which ends routing loops.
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
      const Ip4 next = simIpAt(route + h + 1);
      p.retIp = next;
      p.retPort = kSimTunnelPort;
      p.eth = true;
      std::uint8_t pi = 0;
      Ip4 own{};
      // Uses the address of the port that reaches the next node, or else the first port with an
      // address; with none, the packet is dropped because no reply could return.
      if (findPortByIp(d, next, pi) && pi < d.ports.size()) {
        own = d.ports[pi].ip;
      } else {
        for (const auto& port : d.ports)
          if (port.hasIp()) { own = port.ip; break; }
        if (own == Ip4{}) return;
      }
      simPutIp(route + h + 1, own);
      // The arrival code replaces the entry. Arriving by code 2 at h = 0, the route bytes 1 and
      // next address become 2 and this device's address, and h moves to 5.
      route[h] = std::uint8_t(p.code);
      h += 5;
    } else {
      route[h] = std::uint8_t(p.code);
      h += 1;
    }
  } else if (dport == kNodeRep) {
    // In a reply the index points just past the entry to use, so it steps back before reading.
    if (h == 0 || h > routeLen) return;
    --h;
    code = route[h];
    if (code == kCodeProgram) simPutIp(&ip[12], d.manager);
    if (d.hasEth && code == 1) {
      if (h == 0) {
        p.retIp = d.retIp;
        p.retPort = d.retPort;
      } else if (h <= 4) {
        return;
      } else {
        // The address of the hop before lies in the four bytes ahead of this code. With h = 5
        // after the step back, it is read from bytes 1 to 4 and h becomes 1, ready for the next
        // node.
        p.retIp = simIpAt(route + h - 4);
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
  // Must follow the last change to the header and the route, since the time to live, the addresses
  // and the payload may all differ by now.
  simFixIpChecksums(ip);
  p.code = code;
  const SimDeviceModel* m = d.ops;
  if (m && m->send) m->send(d, std::move(p));
}

// One instance for the whole process, built on first use; the language makes that first call
// thread-safe.
Simulator& simulator() {
  static Simulator s;
  return s;
}

}  // namespace net::sim
