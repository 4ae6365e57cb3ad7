// The simulator's dial layer: the phone-book entry "SIMULATE", whose call connects at once, and sockets over it
// that carry the dial-up link's datagrams to the simulated device whose point-to-point port "SIM" faces the
// program (the PPP peer) and its replies back.
#pragma once

#include <memory>

#include "platform/DialUp.h"

namespace net::sim {

inline const char* const kSimDialEntry = "SIMULATE";
// The call's PPP addresses: the local one is in the peer device's (11.30.9.1) own network, the server the
// device itself. Zone 11, trunk 30, subnet 9: an address the routing-table planner accepts (no zero byte, a
// trunk set), in a zone of its own beside the Ethernet devices' 10.20.x.x, since no link but the call joins the
// two (a zone must be connected within itself).
constexpr platform::DialIp4 kSimDialLocal{11, 30, 9, 33};
constexpr platform::DialIp4 kSimDialServer{11, 30, 9, 1};
inline const char* const kSimDialInterface = "sim-ppp0";

// The process's simulated dial provider (one; its sockets deliver through the process simulator).
std::shared_ptr<platform::DialProvider> SimDialProvider();

}  // namespace net::sim
