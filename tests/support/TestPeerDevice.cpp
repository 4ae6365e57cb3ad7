// The veth test peer: ARP answers and tunnelled device replies on a packet socket.
#include "support/TestPeerDevice.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/if_ether.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <future>

namespace testsupport {

namespace {

// Plain RFC 1071 checksum (complemented one's-complement sum).
std::uint16_t csum(const std::uint8_t* d, std::size_t n, std::uint32_t sum = 0) {
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += (d[i] << 8) | d[i + 1];
  if (n & 1) sum += d[n - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint32_t pseudoSum(const std::uint8_t* src, const std::uint8_t* dst, std::size_t udpLen) {
  std::uint32_t s = 0;
  s += (src[0] << 8) | src[1];
  s += (src[2] << 8) | src[3];
  s += (dst[0] << 8) | dst[1];
  s += (dst[2] << 8) | dst[3];
  s += 17;
  s += static_cast<std::uint32_t>(udpLen);
  return s;
}

std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
void put16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }

void ipHeader(std::uint8_t* p, std::size_t total, const PeerIp& src, const PeerIp& dst, std::uint16_t id) {
  p[0] = 0x45;
  put16(p + 2, static_cast<std::uint16_t>(total));
  put16(p + 4, id);
  p[6] = 0x40;  // DF set, as many devices send
  p[8] = 64;
  p[9] = 17;
  std::memcpy(p + 12, src.data(), 4);
  std::memcpy(p + 16, dst.data(), 4);
  put16(p + 10, csum(p, 20));
}

}  // namespace

bool TestPeerDevice::start(const Config& cfg, std::string& why) {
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

void TestPeerDevice::stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

std::vector<PeerDatagram> TestPeerDevice::datagrams() {
  std::lock_guard<std::mutex> g(m_lock);
  return m_datagrams;
}

int TestPeerDevice::arpRequestsFor(const PeerIp& ip) {
  std::lock_guard<std::mutex> g(m_lock);
  auto it = m_arpAsks.find(ip);
  return it == m_arpAsks.end() ? 0 : it->second;
}

void TestPeerDevice::run() {
  std::uint8_t buf[2048];
  while (!m_stop) {
    sockaddr_ll from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n <= 0) continue;
    if (from.sll_pkttype == PACKET_OUTGOING) continue;
    handle(buf, static_cast<std::size_t>(n));
  }
}

void TestPeerDevice::send(const std::vector<std::uint8_t>& f) { ::send(m_fd, f.data(), f.size(), 0); }

void TestPeerDevice::handle(const std::uint8_t* f, std::size_t n) {
  if (n < 14) return;
  const std::uint16_t type = be16(f + 12);
  if (type == ETH_P_ARP && n >= 42 && be16(f + 20) == 1) {
    PeerIp target{f[38], f[39], f[40], f[41]};
    {
      std::lock_guard<std::mutex> g(m_lock);
      ++m_arpAsks[target];
    }
    if (target != m_cfg.ip) return;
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
    std::memcpy(r.data() + 32, f + 22, 10);  // the asker's MAC and IP
    send(r);
    return;
  }
  if (type != ETH_P_IP || n < 70) return;
  const std::uint8_t* ip = f + 14;
  if (ip[0] != 0x45 || ip[9] != 17 || std::memcmp(ip + 16, m_cfg.ip.data(), 4) != 0) return;
  const std::uint8_t* udp = ip + 20;
  if (be16(udp) != 5457 || be16(udp + 2) != 5457) return;
  const std::uint8_t* iip = udp + 8;
  const std::uint8_t* iudp = iip + 20;
  const std::size_t iudpLen = be16(iudp + 4);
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
  d.checksumsOk = csum(ip, 20) == 0 && csum(iip, 20) == 0 &&
                  csum(iudp, iudpLen, pseudoSum(iip + 12, iip + 16, iudpLen)) == 0 && be16(iudp + 6) != 0;
  {
    std::lock_guard<std::mutex> g(m_lock);
    m_datagrams.push_back(d);
  }
  // The device reply: from our node address and the requested service port to the asker's port.
  std::vector<std::uint8_t> payload = {'R'};
  payload.insert(payload.end(), d.payload.begin(), d.payload.end());
  const std::size_t m = payload.size();
  std::vector<std::uint8_t> r(70 + m, 0);
  std::uint8_t* p = r.data();
  std::memcpy(p, d.srcMac.data(), 6);
  std::memcpy(p + 6, m_cfg.mac.data(), 6);
  put16(p + 12, ETH_P_IP);
  ipHeader(p + 14, 56 + m, m_cfg.ip, d.outerSrc, 0x1234);
  put16(p + 34, 5457);
  put16(p + 36, 5457);
  put16(p + 38, static_cast<std::uint16_t>(36 + m));
  ipHeader(p + 42, 28 + m, m_cfg.node, d.innerSrc, 0x1235);
  put16(p + 62, d.innerDstPort);
  put16(p + 64, d.innerSrcPort);
  put16(p + 66, static_cast<std::uint16_t>(8 + m));
  std::memcpy(p + 70, payload.data(), m);
  std::uint16_t c = csum(p + 62, 8 + m, pseudoSum(m_cfg.node.data(), d.innerSrc.data(), 8 + m));
  put16(p + 68, c == 0 ? 0xFFFF : c);
  send(r);
}

}  // namespace testsupport
