// The veth node-protocol peer: ARP answers and tunnelled node-protocol replies on a packet socket.
#include "support/NodePeerDevice.h"

#include <linux/if_ether.h>

#include <cstring>

namespace testsupport {

using namespace peerwire;

// The configuration is copied first because the socket's thread reads m_cfg without a lock as soon
// as a frame arrives.
bool NodePeerDevice::start(const Config& cfg, std::string& why) {
  m_cfg = cfg;
  return m_socket.start(m_cfg.ns, m_cfg.ifname, [this](const std::uint8_t* f, std::size_t n) { handle(f, n); }, why);
}

void NodePeerDevice::stop() { m_socket.stop(); }

void NodePeerDevice::handle(const std::uint8_t* f, std::size_t n) {
  if (n < 14) return;
  const std::uint16_t type = be16(f + 12);
  // An ARP frame takes 14 + 28 = 42 bytes. Its operation is at offset 20 (1 is a request) and the
  // wanted IP at offset 38.
  if (type == ETH_P_ARP && n >= 42 && be16(f + 20) == 1) {
    if (std::memcmp(f + 38, m_cfg.ip.data(), 4) != 0) return;
    m_socket.send(arpReply(f, m_cfg.mac.data(), m_cfg.ip.data()));
    return;
  }
  if (type != ETH_P_IP || n < 62 + 16) return;
  const std::uint8_t* ip = f + 14;
  if (ip[0] != 0x45 || ip[9] != 17 || std::memcmp(ip + 16, m_cfg.ip.data(), 4) != 0) return;
  const std::uint8_t* udp = ip + 20;
  if (be16(udp) != 5457 || be16(udp + 2) != 5457) return;
  const std::uint8_t* iip = udp + 8;
  const std::uint8_t* iudp = iip + 20;
  const std::size_t iudpLen = be16(iudp + 4);
  // The inner UDP length, not the frame size, sets the end of the request, so trailing padding is
  // ignored. It must cover the 8-byte UDP header and the 16 fixed bytes read below.
  if (iudpLen < 8 + 16 || 62 + iudpLen > n || be16(iudp + 2) != 5376) return;
  const std::uint8_t* q = iudp + 8;
  const std::size_t qn = iudpLen - 8;
  if (le16(q) != 0x5577) return;
  const std::uint8_t cmd = q[12];
  const std::size_t routeLen = q[13];
  // The route length comes from the request, so it is checked before the body pointer and length
  // are derived; otherwise the subtraction for bodyLen could wrap.
  if (16 + routeLen > qn) return;
  const std::uint8_t* body = q + 16 + routeLen;
  const std::size_t bodyLen = qn - 16 - routeLen;

  // The reply starts as a copy of the request's fixed part and route, which echoes the fields not
  // changed here. The command becomes the request's plus 16, so a read (3) is answered with 19.
  std::vector<std::uint8_t> reply(q, q + 16 + routeLen);
  reply[12] = static_cast<std::uint8_t>(cmd + 16);
  if (m_cfg.heldNodeId) {
    reply[10] = std::uint8_t(m_cfg.heldNodeId);
    reply[11] = std::uint8_t(m_cfg.heldNodeId >> 8);
  }
  int seq = 0;
  {
    std::lock_guard<std::mutex> g(m_lock);
    ++m_requests;
    if (cmd == 1) {
      const std::uint8_t identity[18] = {1, 2, 3, 4, 7, 0, 1, 0, 2, 0, 0, 0, 70, 16, 0, 0, 0, 1};
      reply.insert(reply.end(), identity, identity + 18);
      reply.insert(reply.end(), {6, 6});
    } else if ((cmd == 3 || cmd == 4) && bodyLen >= 5) {
      const std::uint8_t t = body[0];
      const std::uint16_t off = le16(body + 1), len = le16(body + 3);
      // The sum is computed as int and cannot wrap. Offset 500 with length 12 ends at 512 and
      // passes; length 13 is refused.
      if (t > 2 || off + len > 512) {
        reply[12] = 245;
      } else if (cmd == 3) {
        reply.insert(reply.end(), body, body + 5);
        reply.insert(reply.end(), m_tables[t].begin() + off, m_tables[t].begin() + off + len);
      } else if (bodyLen >= 5u + len) {
        std::memcpy(m_tables[t].data() + off, body + 5, len);
      } else {
        reply[12] = 245;
      }
    } else if (cmd == 5) {
      ++m_applies;
    } else {
      reply[12] = 244;
    }
    // Every reply built takes a number, error replies and those dropped below included.
    seq = m_seq++;
  }
  // The fault plan is asked after the lock is released, so it may call tables() or requests(). A
  // dropped reply doesn't undo a write or an apply already made above.
  if (drop(seq)) return;

  // Reply: outer from our IP to the asker, inner from port 5376 to the asker's inner source on port 5377.
  const std::uint8_t nodeAddr[4] = {1, 2, 3, 4};
  const std::vector<std::uint8_t> r = tunnelFrame(
      {.dstMac = f + 6, .srcMac = m_cfg.mac.data(), .outerSrc = m_cfg.ip.data(), .outerDst = ip + 12,
       .innerSrc = nodeAddr, .innerDst = iip + 12, .innerSrcPort = 5376, .innerDstPort = 5377},
      reply);
  m_socket.send(r);
  if (duplicate(seq)) m_socket.send(r);
}

}  // namespace testsupport
