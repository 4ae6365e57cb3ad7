// The simulated network the ring terminal configuration tests run against: a board with a ЯУ-21 in line
// mode (hardware 3.0, the major version in the low byte of the word) and a ring-mode terminal (hardware 2.0)
// behind it, the program's hello and ASK done.
#pragma once

#include "support/sim_fixture.h"

namespace ringtest {

inline constexpr const char* kRingTerminalsIni =
    R"(MAC 02-00-00-00-00-01 IP 192.168.77.1 GATEWAY 192.168.77.254 NETMASK 255.255.255.0
DEVICE host ID 0x2 HARD 0x3 SOFT 0x11
  PORT ETHERNET 02-00-00-00-00-10 192.168.77.10 192.168.77.254 255.255.255.0 SIM
  PORT 64 ju
  PORT 65 jr
DEVICE ju ID 0x19 HARD 0x3 SOFT 0x10C
  PORT 1 host
DEVICE jr ID 0x19 HARD 0x2 SOFT 0x10C
  PORT 1 host
)";
inline const simtest::Ip4 kLineTerminal{1, 1, 2, 2}, kRingTerminal{1, 1, 2, 3};

inline bool startRingTerminals(simtest::SimProgram& program) {
  if (!program.start(kRingTerminalsIni, [](net::sim::SimConfig& c) {
        c.devices[1].nodeAddr = kLineTerminal;
        c.devices[2].nodeAddr = kRingTerminal;
      }))
    return false;
  program.helloAndAsk();
  program.tick(5);
  program.received.clear();
  return true;
}

}  // namespace ringtest
