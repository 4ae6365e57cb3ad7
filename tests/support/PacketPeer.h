// What the veth test peers share: a packet socket on the far end of the pair, read by a thread inside the peer's
// network namespace, and the byte-level pieces of their frames (checksums, IPv4 headers, ARP replies and
// tunnelled UDP 5457 replies). The peers build their frames with this code, apart from the program's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class PacketPeerSocket {
 public:
  using Handler = std::function<void(const std::uint8_t* frame, std::size_t size)>;
  ~PacketPeerSocket() { stop(); }
  // Enters namespace `ns`, opens a packet socket on `ifname` and hands every frame it receives (not its own
  // outgoing ones) to `handler` on the peer thread; false with `why` when that fails.
  bool start(const std::string& ns, const std::string& ifname, Handler handler, std::string& why);
  void stop();
  void send(const std::vector<std::uint8_t>& frame) const;

 private:
  void run();

  Handler m_handler;
  int m_fd = -1;
  std::thread m_thread;
  std::atomic<bool> m_stop{false};
};

namespace peerwire {

// Plain RFC 1071 checksum (complemented one's-complement sum).
std::uint16_t csum(const std::uint8_t* d, std::size_t n, std::uint32_t sum = 0);
// The UDP pseudo-header sum of IPv4 addresses `src`, `dst`.
std::uint32_t pseudoSum(const std::uint8_t* src, const std::uint8_t* dst, std::size_t udpLen);
inline std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
inline void put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = std::uint8_t(v >> 8);
  p[1] = std::uint8_t(v);
}
// A 20-byte IPv4/UDP header with TTL 64 and its checksum.
void ipHeader(std::uint8_t* p, std::size_t total, const std::uint8_t* src, const std::uint8_t* dst,
              std::uint16_t id = 0, bool dontFragment = false);

// The ARP reply to `request` (an ARP request frame of at least 42 bytes) from `mac` (6 bytes), `ip` (4 bytes).
std::vector<std::uint8_t> arpReply(const std::uint8_t* request, const std::uint8_t* mac, const std::uint8_t* ip);

// Addresses of a tunnelled reply: Ethernet, outer IPv4 (UDP 5457 to 5457), inner IPv4/UDP.
struct TunnelReply {
  const std::uint8_t* dstMac;
  const std::uint8_t* srcMac;
  const std::uint8_t* outerSrc;
  const std::uint8_t* outerDst;
  const std::uint8_t* innerSrc;
  const std::uint8_t* innerDst;
  std::uint16_t innerSrcPort;
  std::uint16_t innerDstPort;
  std::uint16_t outerId = 0;
  std::uint16_t innerId = 0;
  bool dontFragment = false;
};
// The whole frame carrying `payload`, the inner UDP checksum filled in.
std::vector<std::uint8_t> tunnelFrame(const TunnelReply& a, const std::vector<std::uint8_t>& payload);

}  // namespace peerwire
}  // namespace testsupport
