// A gateway device played on the far end of a veth pair: a packet socket that answers ARP for its IP and
// answers tunnelled requests (UDP 5457 carrying IPv4/UDP) with a device reply. Its frames are built with its own
// checksum code, apart from the program's.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "support/PacketPeer.h"

namespace testsupport {

using PeerIp = std::array<std::uint8_t, 4>;
using PeerMac = std::array<std::uint8_t, 6>;

// One tunnelled datagram the peer received, with what it found in its headers.
struct PeerDatagram {
  PeerMac dstMac{}, srcMac{};
  PeerIp outerSrc{}, outerDst{};
  std::uint16_t outerSrcPort = 0, outerDstPort = 0;
  std::uint8_t outerTtl = 0, innerTtl = 0;
  PeerIp innerSrc{}, innerDst{};
  std::uint16_t innerSrcPort = 0, innerDstPort = 0;
  std::vector<std::uint8_t> payload;
  bool checksumsOk = false;  // outer and inner IPv4 header checksums and the inner UDP checksum
};

class TestPeerDevice {
 public:
  struct Config {
    std::string ns;          // network namespace of the peer end
    std::string ifname;
    PeerMac mac{};
    PeerIp ip{};             // answered in ARP; outer source of replies
    PeerIp node{};           // inner source address of replies
  };
  ~TestPeerDevice() { stop(); }
  // Starts the peer thread; false with `why` when its socket could not be opened.
  bool start(const Config& cfg, std::string& why);
  void stop();

  std::vector<PeerDatagram> datagrams();
  int arpRequestsFor(const PeerIp& ip);

 private:
  void handle(const std::uint8_t* f, std::size_t n);

  Config m_cfg;
  PacketPeerSocket m_socket;
  std::mutex m_lock;
  std::vector<PeerDatagram> m_datagrams;
  std::map<PeerIp, int> m_arpAsks;
};

}  // namespace testsupport
