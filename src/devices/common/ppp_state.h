// The connection state a board reports for its PPP link (the PPP automaton's states; only the open one is shown
// as such, every other as closed).
#pragma once

#include <cstdint>

namespace devices {

enum PppLinkState : std::uint8_t {
  kPppOpened = 9,
};

// The ЮД-56/57 reports its PPP link in a state set of its own, where 3 is the open link.
enum SupplyPppLinkState : std::uint8_t {
  kSupplyPppOpen = 3,
};

}  // namespace devices
