// The veth test peer: ARP answers and tunnelled device replies on a packet socket.
#include "support/TestPeerDevice.h"

#include <linux/if_ether.h>

#include <cstring>

namespace testsupport {

using namespace peerwire;

// The socket's thread reads m_cfg without a lock, so the copy has to be complete before that
// thread starts.
bool TestPeerDevice::start(const Config& cfg, std::string& why) {
  m_cfg = cfg;
  return m_socket.start(m_cfg.ns, m_cfg.ifname, [this](const std::uint8_t* f, std::size_t n) { handle(f, n); }, why);
}

void TestPeerDevice::stop() { m_socket.stop(); }

std::vector<PeerDatagram> TestPeerDevice::datagrams() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_datagrams;
}

// Looks the address up without inserting it; one that was never asked for gives 0.
int TestPeerDevice::arpRequestsFor(const PeerIp& ip) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_arpAsks.find(ip);
  return it == m_arpAsks.end() ? 0 : it->second;
}

// Runs on the socket's thread. ARP requests are counted and perhaps answered; tunnelled datagrams
// are checked for shape, recorded under the lock and then answered.
void TestPeerDevice::handle(const std::uint8_t* f, std::size_t n) {
  if (n < 14) return;
  const std::uint16_t type = be16(f + 12);
  if (type == ETH_P_ARP && n >= 42 && be16(f + 20) == 1) {
    PeerIp target{f[38], f[39], f[40], f[41]};
    {
      std::lock_guard<std::mutex> g(m_lock);
      // Counted before the target is compared, so requests for addresses this peer doesn't answer
      // are seen too.
      ++m_arpAsks[target];
    }
    if (target != m_cfg.ip) return;
    m_socket.send(arpReply(f, m_cfg.mac.data(), m_cfg.ip.data()));
    return;
  }
  // 70 bytes are the Ethernet, outer IPv4, UDP, inner IPv4 and inner UDP headers together, so an
  // empty payload still passes.
  if (type != ETH_P_IP || n < 70) return;
  const std::uint8_t* ip = f + 14;
  if (ip[0] != 0x45 || ip[9] != 17 || std::memcmp(ip + 16, m_cfg.ip.data(), 4) != 0) return;
  const std::uint8_t* udp = ip + 20;
  if (be16(udp) != 5457 || be16(udp + 2) != 5457) return;
  const std::uint8_t* iip = udp + 8;
  const std::uint8_t* iudp = iip + 20;
  const std::size_t iudpLen = be16(iudp + 4);
  // The inner UDP header starts at 62. A 5-byte payload has a UDP length of 13 and needs a frame
  // of at least 75 bytes; anything beyond that is padding and isn't recorded.
  if (iudpLen < 8 || 62 + iudpLen > n) return;
  PeerDatagram d;
  std::memcpy(d.dstMac.data(), f, 6);
  std::memcpy(d.srcMac.data(), f + 6, 6);
  std::memcpy(d.outerSrc.data(), ip + 12, 4);
  std::memcpy(d.outerDst.data(), ip + 16, 4);
  d.outerSrcPort = be16(udp);
  d.outerDstPort = be16(udp + 2);
  d.outerTtl = ip[8];
  d.innerTtl = iip[8];
  std::memcpy(d.innerSrc.data(), iip + 12, 4);
  std::memcpy(d.innerDst.data(), iip + 16, 4);
  d.innerSrcPort = be16(iudp);
  d.innerDstPort = be16(iudp + 2);
  d.payload.assign(iudp + 8, iudp + iudpLen);
  // Summing a header with its stored checksum gives 0 when it is right. The UDP field must also be
  // nonzero, since 0 means the sender left it out. A mismatch is only recorded; the datagram is
  // still answered.
  d.checksumsOk = csum(ip, 20) == 0 && csum(iip, 20) == 0 &&
                  csum(iudp, iudpLen, pseudoSum(iip + 12, iip + 16, iudpLen)) == 0 && be16(iudp + 6) != 0;
  {
    std::lock_guard<std::mutex> g(m_lock);
    // Recorded before the reply is sent, so a test that has received the reply finds the datagram
    // in the list.
    m_datagrams.push_back(d);
  }
  // The device reply: from our node address and the requested service port to the asker's port.
  std::vector<std::uint8_t> payload = {'R'};
  // The reply is the letter R and the request's bytes: AB comes back as RAB, in a 73-byte frame.
  payload.insert(payload.end(), d.payload.begin(), d.payload.end());
  m_socket.send(tunnelFrame({.dstMac = d.srcMac.data(), .srcMac = m_cfg.mac.data(), .outerSrc = m_cfg.ip.data(),
                             .outerDst = d.outerSrc.data(), .innerSrc = m_cfg.node.data(), .innerDst = d.innerSrc.data(),
                             .innerSrcPort = d.innerDstPort, .innerDstPort = d.innerSrcPort, .outerId = 0x1234,
                             .innerId = 0x1235, .dontFragment = true},
                            payload));
}

}  // namespace testsupport
