// Received Ethernet frames: ParseFrame and the capture path into queues A and B and the discovery hooks.
// Input: one flags byte, then the frame. The flags let the fuzzer get past the checks that need exact values
// (addressed to the link, correct checksums), so its mutations reach the nested lengths and the payload.
#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

#include "common/ByteReader.h"
#include "net/Link.h"
#include "net/frame_codec.h"
#include "net/host_discovery.h"
#include "net/rx_queues.h"
#include "support/fuzz_support.h"

namespace {

const net::Mac kLinkMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const net::Ip4 kLinkIp{10, 0, 0, 1};

class CapturedLink final : public net::FrameLink {
 protected:
  int startCapture(const net::ConnectionRecord&, std::string&) override { return 0; }
  void stopCapture() override {}
};


void check(bool ok) {
  if (!ok) std::abort();
}

CapturedLink& link() {
  static CapturedLink* l = [] {
    auto* made = new CapturedLink();
    net::ConnectionRecord rec;
    rec.linkName = "eth0";
    rec.kind = net::kLinkEthernet;
    rec.mac = kLinkMac;
    rec.ip = kLinkIp;
    made->open(rec);
    net::InstallHostDiscovery();
    net::SubscribeDeviceReplies();
    net::SubscribeNodeReplies();
    return made;
  }();
  return *l;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t flags = data[0];
  std::vector<std::uint8_t> f(data + 1, data + size);
  if ((flags & 0x01) && f.size() >= 6) std::copy(kLinkMac.begin(), kLinkMac.end(), f.begin());
  if ((flags & 0x02) && f.size() >= 34) std::copy(kLinkIp.begin(), kLinkIp.end(), f.begin() + 30);
  if (flags & 0x04) fuzz::fixIpChecksum(f, 14);
  if (flags & 0x08) fuzz::fixIpChecksum(f, 42);
  if (flags & 0x10) fuzz::fixInnerUdpChecksum(f);

  const net::ParsedFrame pf = net::ParseFrame(f, kLinkMac, kLinkIp);
  if (pf.kind == net::FrameKind::Datagram) {
    // The payload lies inside the inner UDP datagram, which lies inside the inner and the outer IPv4 packets.
    const std::uint8_t* begin = f.data();
    const std::size_t outerEnd = 14 + common::loadU16Be(&f[16]);
    const std::size_t innerEnd = 42 + common::loadU16Be(&f[44]);
    const std::size_t payloadEnd = static_cast<std::size_t>(pf.payload.data() - begin) + pf.payload.size();
    check(pf.payload.data() >= begin + 70);
    check(payloadEnd <= f.size() && payloadEnd <= outerEnd && payloadEnd <= innerEnd);
  } else {
    check(pf.payload.empty());
  }

  net::OnCapturedFrame(link(), f);
  while (net::PopDeviceReply()) {
  }
  while (net::PopNodeReply()) {
  }
  return 0;
}
