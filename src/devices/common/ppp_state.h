// The connection state a board reports for its PPP link (the PPP automaton's states; only the open one is shown
// as such, every other as closed).
#pragma once

#include <cstdint>

namespace devices {

enum PppLinkState : std::uint8_t {
  kPppOpened = 9,
};

}  // namespace devices
