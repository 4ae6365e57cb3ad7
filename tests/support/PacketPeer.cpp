// The veth test peers' packet socket and frame pieces.
#include "support/PacketPeer.h"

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

// The peer thread enters the namespace itself, since setns changes only the calling thread; the
// rest of the process stays where it was. The caller waits on the promise until the thread reports
// an empty string for success or the reason for failure.
bool PacketPeerSocket::start(const std::string& ns, const std::string& ifname, Handler handler, std::string& why) {
  m_handler = std::move(handler);
  m_stop = false;
  std::promise<std::string> ready;
  auto readyFuture = ready.get_future();
  m_thread = std::thread([this, &ready, ns, ifname] {
    int nsfd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (nsfd < 0 || ::setns(nsfd, CLONE_NEWNET) != 0) {
      if (nsfd >= 0) ::close(nsfd);
      ready.set_value("cannot enter namespace " + ns);
      return;
    }
    ::close(nsfd);
    m_fd = ::socket(AF_PACKET, SOCK_RAW | SOCK_CLOEXEC, htons(ETH_P_ALL));
    sockaddr_ll ll{};
    ll.sll_family = AF_PACKET;
    ll.sll_protocol = htons(ETH_P_ALL);
    ll.sll_ifindex = static_cast<int>(if_nametoindex(ifname.c_str()));
    if (m_fd < 0 || ll.sll_ifindex == 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&ll), sizeof ll) != 0) {
      ready.set_value(std::string("cannot open the peer's packet socket: ") + std::strerror(errno));
      return;
    }
    // The 20 ms receive timeout lets run() look at m_stop on a quiet link; without it stop() could
    // wait forever in join.
    timeval tv{0, 20000};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    ready.set_value("");
    run();
  });
  why = readyFuture.get();
  if (!why.empty()) {
    // The thread has reported failure and is returning, but it must still be joined before its
    // object can be reused or destroyed.
    m_thread.join();
    return false;
  }
  return true;
}

// The descriptor is closed only after the join, because the thread reads from it until then. A
// second call finds nothing to join or close, so the destructor may follow an explicit stop.
void PacketPeerSocket::stop() {
  m_stop = true;
  if (m_thread.joinable()) m_thread.join();
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void PacketPeerSocket::send(const std::vector<std::uint8_t>& frame) const {
  ::send(m_fd, frame.data(), frame.size(), 0);
}

void PacketPeerSocket::run() {
  std::uint8_t buf[2048];
  while (!m_stop) {
    sockaddr_ll from{};
    socklen_t fl = sizeof from;
    ssize_t n = ::recvfrom(m_fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &fl);
    // Timeouts and errors lead back to the m_stop test. A packet socket for all protocols also
    // sees frames leaving the interface, so outgoing ones are skipped or the peer would handle its
    // own replies.
    if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
    m_handler(buf, static_cast<std::size_t>(n));
  }
}

namespace peerwire {

// Adds big-endian 16-bit words to the starting sum, pads an odd last byte on the right, and folds
// the carries: 0x1FFFE becomes 0xFFFE + 1 = 0xFFFF, whose complement is 0. Data that already holds
// its correct checksum therefore gives 0.
std::uint16_t csum(const std::uint8_t* d, std::size_t n, std::uint32_t sum) {
  for (std::size_t i = 0; i + 1 < n; i += 2) sum += (d[i] << 8) | d[i + 1];
  if (n & 1) sum += d[n - 1] << 8;
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return static_cast<std::uint16_t>(~sum);
}

std::uint32_t pseudoSum(const std::uint8_t* src, const std::uint8_t* dst, std::size_t udpLen) {
  return ((src[0] << 8) | src[1]) + ((src[2] << 8) | src[3]) + ((dst[0] << 8) | dst[1]) + ((dst[2] << 8) | dst[3]) +
         17u + static_cast<std::uint32_t>(udpLen);
}

// Expects zeroed bytes at p, since the fields not set here, and the checksum field while it is
// being summed, must be 0. The checksum is written last for that reason.
void ipHeader(std::uint8_t* p, std::size_t total, const std::uint8_t* src, const std::uint8_t* dst, std::uint16_t id,
              bool dontFragment) {
  p[0] = 0x45;
  put16(p + 2, static_cast<std::uint16_t>(total));
  put16(p + 4, id);
  if (dontFragment) p[6] = 0x40;
  p[8] = 64;
  p[9] = 17;
  std::memcpy(p + 12, src, 4);
  std::memcpy(p + 16, dst, 4);
  put16(p + 10, csum(p, 20));
}

std::vector<std::uint8_t> arpReply(const std::uint8_t* request, const std::uint8_t* mac, const std::uint8_t* ip) {
  std::vector<std::uint8_t> r(42, 0);
  std::memcpy(r.data(), request + 6, 6);
  std::memcpy(r.data() + 6, mac, 6);
  put16(r.data() + 12, ETH_P_ARP);
  put16(r.data() + 14, 1);
  put16(r.data() + 16, ETH_P_IP);
  r[18] = 6;
  r[19] = 4;
  put16(r.data() + 20, 2);
  std::memcpy(r.data() + 22, mac, 6);
  std::memcpy(r.data() + 28, ip, 4);
  std::memcpy(r.data() + 32, request + 22, 10);  // the asker's MAC and IP
  return r;
}

// The headers take 14 + 20 + 8 + 20 + 8 = 70 bytes. A 10-byte payload makes an 80-byte frame with
// an outer IP length of 66, outer UDP 46, inner IP 38 and inner UDP 18. The outer UDP checksum
// stays 0, which means none over IPv4.
std::vector<std::uint8_t> tunnelFrame(const TunnelReply& a, const std::vector<std::uint8_t>& payload) {
  const std::size_t m = payload.size();
  std::vector<std::uint8_t> r(70 + m, 0);
  std::uint8_t* p = r.data();
  std::memcpy(p, a.dstMac, 6);
  std::memcpy(p + 6, a.srcMac, 6);
  put16(p + 12, ETH_P_IP);
  ipHeader(p + 14, 56 + m, a.outerSrc, a.outerDst, a.outerId, a.dontFragment);
  put16(p + 34, 5457);
  put16(p + 36, 5457);
  put16(p + 38, static_cast<std::uint16_t>(36 + m));
  ipHeader(p + 42, 28 + m, a.innerSrc, a.innerDst, a.innerId, a.dontFragment);
  put16(p + 62, a.innerSrcPort);
  put16(p + 64, a.innerDstPort);
  put16(p + 66, static_cast<std::uint16_t>(8 + m));
  std::memcpy(p + 70, payload.data(), m);
  const std::uint16_t c = csum(p + 62, 8 + m, pseudoSum(a.innerSrc, a.innerDst, 8 + m));
  // A computed 0 is sent as 0xFFFF, because 0 in this field would tell the receiver that there is
  // no checksum.
  put16(p + 68, c == 0 ? 0xFFFF : c);
  return r;
}

}  // namespace peerwire
}  // namespace testsupport
