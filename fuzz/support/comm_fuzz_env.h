// The COM modem machine's surroundings shared by the COM fuzz targets: one host dialled with ATDP1 (device
// 10.20.2.5), every datagram the machine delivers kept, message boxes dropped.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/comm_link.h"

namespace fuzz {

inline net::CommMachineEnv commMachineEnv(std::vector<net::RxPacketPtr>& delivered) {
  net::CommMachineEnv env;
  env.deliver = [&delivered](net::RxPacketPtr p) { delivered.push_back(std::move(p)); };
  env.currentHost = [] {
    net::CommHost h;
    h.flags = 1;
    h.dial = "ATDP1";
    h.address = {10, 20, 2, 5};
    return std::optional<net::CommHost>(h);
  };
  env.errorBox = [](const std::string&, const std::string&) {};
  return env;
}

}  // namespace fuzz
