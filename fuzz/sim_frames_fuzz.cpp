// Frames from the program into the simulator: any bytes on the simulated segment, handled at once and over the
// ticks that follow, by two interface boards with a feed board and a bus board behind them.
// Input: events, each a flags byte, a frame (16-bit length first) and a tick count. The flags address the frame
// to a board (MAC and outer IP) and fix its checksums, so mutations reach the boards' node and service code.
#include <cstdint>
#include <vector>

#include "common/ByteReader.h"
#include "net/frame_codec.h"
#include "sim/simulator.h"
#include "support/fuzz_support.h"

namespace {

constexpr int kMaxEvents = 24;

const char* kIni =
    "MAC 02-00-5E-00-00-01 IP 172.16.0.1 GATEWAY 172.16.0.254 NETMASK 255.255.0.0\n"
    "DEVICE IB1\n"
    "  ID 0x2 HARD 0x55 SOFT 0x109\n"
    "  PORT ETHERNET 02-00-5E-10-00-00 172.16.1.2 172.16.0.254 255.255.0.0 SIM\n"
    "  PORT 64 IB1-BP1\n"
    "  PORT 128 IB2\n"
    "DEVICE IB1-BP1\n"
    "  ID 0x4 HARD 0x1 SOFT 0x100\n"
    "  PORT 1 IB1\n"
    "DEVICE IB2\n"
    "  ID 0x2 HARD 0x55 SOFT 0x109\n"
    "  PORT 1 IB1\n"
    "  PORT 64 IB2-ST5\n"
    "DEVICE IB2-ST5\n"
    "  ID 0xe HARD 0x102 SOFT 0x201\n"
    "  PORT 1 IB2\n";

const std::uint8_t kBoardMac[6] = {0x02, 0x00, 0x5E, 0x10, 0x00, 0x00};
const std::uint8_t kBoardIp[4] = {172, 16, 1, 2};


}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static net::sim::Simulator* sim = [] {
    auto* s = new net::sim::Simulator();
    s->setProfileFolder(fuzz::freshFolder("sim"));
    s->start(false);
    s->setFrameSink([](std::span<const std::uint8_t>) {});
    return s;
  }();
  std::vector<std::string> errors;
  sim->loadConfig(net::sim::ParseSimulateIni(kIni, "simulate.ini", errors));
  if (!errors.empty()) std::abort();

  fuzz::Input in(data, size);
  for (int e = 0; e < kMaxEvents && in.left(); ++e) {
    const std::uint8_t flags = in.u8();
    std::vector<std::uint8_t> f = fuzz::toVector(in.part());
    const int ticks = in.u8() % 50;
    if ((flags & 0x01) && f.size() >= 6) std::copy(kBoardMac, kBoardMac + 6, f.begin());
    if ((flags & 0x02) && f.size() >= 34) std::copy(kBoardIp, kBoardIp + 4, f.begin() + 30);
    if (flags & 0x04) fuzz::fixIpChecksum(f, 14);
    if (flags & 0x08) fuzz::fixIpChecksum(f, 42);
    if (flags & 0x10) fuzz::fixInnerUdpChecksum(f);
    sim->sendFrame(f);
    for (int t = 0; t < ticks; ++t) sim->tick();
  }
  return 0;
}
