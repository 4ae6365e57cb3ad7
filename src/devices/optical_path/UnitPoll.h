// A unit window's poll without the window: the five-step cycle of state requests and the four state blocks
// kept as received, with the flags of the blocks that arrived since the window was last shown.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devices/optical_path/path_codec.h"

namespace devices::jupath {

struct UnitBlocks {
  OpticalLineStatus line;
  std::array<E1PortStatus, 4> e1{};
  UnitEthernetStatus eth;
  std::uint8_t receivedFlags = 0;  // bit 0 line, 1 ports 1-2, 2 ports 3-4, 3 Ethernet
};

class UnitPoll {
 public:
  // The window was shown: step 0, nothing received (the stored blocks stay).
  void restart();
  // One 250 ms tick: the request of steps 0 to 3; nothing on step 4.
  std::optional<std::vector<std::uint8_t>> tick();
  // A state reply: stored when it comes from `unit` with its full length; true when stored.
  bool take(std::span<const std::uint8_t> data, const Addr4& source, const Addr4& unit);

  const UnitBlocks& blocks() const { return m_blocks; }
  int step() const { return m_step; }

 private:
  UnitBlocks m_blocks;
  int m_step = 0;
};

}  // namespace devices::jupath
