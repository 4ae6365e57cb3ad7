// The SFP information reply (0x61) of the ring terminal as the memo's text lines: identification data of the
// module and, when it has diagnostics, temperature, voltage, bias current and the two optical powers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::ring {

struct SfpInfo {
  int port = 0;                // 1 or 2
  std::vector<std::string> lines;
  int panelHeight = 0;         // 90 or 175; 0 when no module is plugged (the panel keeps its height)
};

// nullopt for a short reply or a port other than 1 and 2 (the handling ends there).
std::optional<SfpInfo> decodeSfpInfo(std::span<const std::uint8_t> reply);

}  // namespace devices::ring
