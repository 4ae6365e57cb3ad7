// The veth node-protocol peer: ARP answers and tunnelled node-protocol replies on a packet socket.
#include "support/NodePeerDevice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>

namespace testsupport {

namespace {

std::uint16_t csum(const std::uint8_t* d, std::size_t n, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += (d[i] << 8) | d[i + 1];
  if (n & 1) sum += d[n - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}
std::uint32_t pseudoSum(const std::uint8_t* src, const std::uint8_t* dst, std::size_t udpLen) {
  return ((src[0] << 8) | src[1]) + ((src[2] << 8) | src[3]) + ((dst[0] << 8) | dst[1]) + ((dst[2] << 8) | dst[3]) +
         17u + static_cast<std::uint32_t>(udpLen);
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
void put16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }
void ipHeader(std::uint8_t* p, std::size_t total, const std::uint8_t* src, const std::uint8_t* dst) {
  p[0] = 0x45;
  put16(p + 2, static_cast<std::uint16_t>(total));
  p[8] = 64;
  p[9] = 17;
  std::memcpy(p + 12, src, 4);
  std::memcpy(p + 16, dst, 4);
  put16(p + 10, csum(p, 20));
}

}  // namespace

bool NodePeerDevice::start(const Config& cfg, std::string& why) {
  m_cfg = cfg;
  m_stop = false;
  std::promise<std::string> ready;
  auto readyFuture = ready.get_future();
  m_thread = std::thread([this, &ready] {
    int nsfd = ::open(("/run/netns/" + m_cfg.ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsfd < 0 || ::setns(nsfd, CLONE_NEWNET) != 0) {
      if (nsfd >= 0) ::close(nsfd);
      ready.set_value("cannot enter namespace " + m_cfg.ns);
      return;
    }
    ::close(nsfd);
    m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ALL);
    ll.sll_ifindex = static_cast<int>(if_nametoindex(m_cfg.ifname.c_str()));
    if (m_fd < 0 || ll.sll_ifindex == 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
      ready.set_value(std::string("cannot open the peer's packet socket: ") + std::strerror(errno));
      return;
    }
    timeval tv{0, 20000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ready.set_value("");
    run();
  });
  why = readyFuture.get();
  if (!why.empty()) {
    m_thread.join();
    return false;
  }
  return true;
}

void NodePeerDevice::stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void NodePeerDevice::run() {
  std::uint8_t buf[2048];
  while (!m_stop) {
    sockaddr_ll from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
    handle(buf, static_cast<std::size_t>(n));
  }
}

void NodePeerDevice::handle(const std::uint8_t* f, std::size_t n) {
  if (n < 14) return;
  const std::uint16_t type = be16(f + 12);
  if (type == ETH_P_ARP && n >= 42 && be16(f + 20) == 1) {
    if (std::memcmp(f + 38, m_cfg.ip.data(), 4) != 0) return;
    std::vector<std::uint8_t> r(42, 0);
    std::memcpy(r.data(), f + 6, 6);
    std::memcpy(r.data() + 6, m_cfg.mac.data(), 6);
    put16(r.data() + 12, ETH_P_ARP);
    put16(r.data() + 14, 1);
    put16(r.data() + 16, ETH_P_IP);
    r[18] = 6;
    r[19] = 4;
    put16(r.data() + 20, 2);
    std::memcpy(r.data() + 22, m_cfg.mac.data(), 6);
    std::memcpy(r.data() + 28, m_cfg.ip.data(), 4);
    std::memcpy(r.data() + 32, f + 22, 10);
    ::send(m_fd, r.data(), r.size(), 0);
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
  if (iudpLen < 8 + 16 || 62 + iudpLen > n || be16(iudp + 2) != 5376) return;
  const std::uint8_t* q = iudp + 8;
  const std::size_t qn = iudpLen - 8;
  if (le16(q) != 0x5577) return;
  const std::uint8_t cmd = q[12];
  const std::size_t routeLen = q[13];
  if (16 + routeLen > qn) return;
  const std::uint8_t* body = q + 16 + routeLen;
  const std::size_t bodyLen = qn - 16 - routeLen;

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
    seq = m_seq++;
  }
  if (drop(seq)) return;

  // Reply: outer from our IP to the asker, inner from port 5376 to the asker's inner source on port 5377.
  const std::size_t m = reply.size();
  std::vector<std::uint8_t> r(70 + m, 0);
  std::uint8_t* p = r.data();
  std::memcpy(p, f + 6, 6);
  std::memcpy(p + 6, m_cfg.mac.data(), 6);
  put16(p + 12, ETH_P_IP);
  ipHeader(p + 14, 56 + m, m_cfg.ip.data(), ip + 12);
  put16(p + 34, 5457);
  put16(p + 36, 5457);
  put16(p + 38, static_cast<std::uint16_t>(36 + m));
  const std::uint8_t nodeAddr[4] = {1, 2, 3, 4};
  ipHeader(p + 42, 28 + m, nodeAddr, iip + 12);
  put16(p + 62, 5376);
  put16(p + 64, 5377);
  put16(p + 66, static_cast<std::uint16_t>(8 + m));
  std::memcpy(p + 70, reply.data(), m);
  std::uint16_t c = csum(p + 62, 8 + m, pseudoSum(nodeAddr, iip + 12, 8 + m));
  put16(p + 68, c == 0 ? 0xFFFF : c);
  ::send(m_fd, r.data(), r.size(), 0);
  if (duplicate(seq)) ::send(m_fd, r.data(), r.size(), 0);
}

}  // namespace testsupport
