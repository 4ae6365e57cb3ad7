// Requests from the program into the simulator's family models and services, as tools/sim_gateway puts them on
// a real network: a channel block of the older and the newer software, a ЯЧ-32 board, a ЧЮ-51 block, E1
// boards of both families, a line terminal and a site controller behind one interface board, each asked on
// its family's service port, the identity and state ports, the file and the shell service.
// Input: requests, each a device byte, a port byte (bit 7: a 16-bit port follows), the payload (16-bit length
// first) and a tick count.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "net/fftp_codec.h"
#include "net/remote_shell_codec.h"
#include "support/fuzz_support.h"
#include "support/sim_fixture.h"

namespace {

const char* kIni = R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
SHELL_USER admin SHELL_PASSWORD admin
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 kb
  PORT 65 kbnew
  PORT 66 yq
  PORT 67 qy
  PORT 68 lys
  PORT 69 lys62
  PORT 70 st
  PORT 71 zt
DEVICE kb ID 0x10 HARD 0x1 SOFT 0x1001
  PORT 1 host
DEVICE kbnew ID 0x10 HARD 0x4 SOFT 0x702
  PORT 1 host
DEVICE yq ID 0x23 HARD 0x102 SOFT 0x105
  PORT 1 host
DEVICE qy ID 0x1d HARD 0x401 SOFT 0x203
  PORT 1 host
DEVICE lys ID 0x8 HARD 0x22 SOFT 0x105
  PORT 1 host
DEVICE lys62 ID 0x8 HARD 0x23 SOFT 0x105
  PORT 1 host
DEVICE st ID 0xe HARD 0x102 SOFT 0x201
  PORT 1 host
DEVICE zt ID 0x12 HARD 0x2 SOFT 0x1c02
  PORT 1 host
)";
constexpr int kDevices = 8;
// Each device's family service port.
const std::uint16_t kFamilyPort[kDevices] = {11268, 11268, 0x2C15, 0x2C0F, 0x1400, 0x1400, 11266, 11269};

net::Ip4 address(int device) { return {1, 1, 2, std::uint8_t(2 + device)}; }

std::uint16_t port(fuzz::Input& in, int device) {
  const std::uint8_t p = in.u8();
  if (p & 0x80) return in.u16();
  switch (p % 8) {
    case 0: return 0x2001;
    case 1: return 0x2002;
    case 2: return net::kFftpPort;
    case 3: return net::kRemoteShellPort;
    case 4: return 0x2003;
    default: return std::uint16_t(kFamilyPort[device] + (kFamilyPort[device] == 0x1400 ? p % 16 : 0));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static simtest::SimProgram* program = [] {
    auto* p = new simtest::SimProgram();
    p->sim.setProfileFolder(fuzz::freshFolder("sim_models"));
    if (!p->start(kIni)) std::abort();
    return p;
  }();
  // A fresh network for every input: the devices' state is that of a new load.
  std::vector<std::string> errors;
  net::sim::SimConfig c = net::sim::ParseSimulateIni(kIni, "simulate.ini", errors);
  if (!errors.empty()) std::abort();
  for (int d = 0; d < kDevices; ++d) c.devices[std::size_t(d) + 1].nodeAddr = address(d);
  program->sim.loadConfig(std::move(c));
  program->helloAndAsk();
  program->tick(5);
  program->received.clear();

  fuzz::Input in(data, size);
  for (int r = 0; r < 32 && in.left(); ++r) {
    const int device = in.u8() % kDevices;
    const std::uint16_t p = port(in, device);
    const auto payload = in.part();
    program->send(address(device), p, payload.subspan(0, std::min<std::size_t>(payload.size(), 1400)));
    program->tick(1 + in.u8() % 20);
    program->received.clear();
  }
  return 0;
}
