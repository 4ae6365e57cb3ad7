// The configuration a simulated ЧЮ-51 block keeps, in its wire form: general block, DS masks, the map of
// 16 × 32 cells of 32 bytes (big-endian words), 512 option nibbles, the telephone records, the TS0 transit
// table and the labels. Tests compare a read or a write with it.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace net::sim {

struct SimDevice;

struct SimQy51Config {
  std::array<std::uint8_t, 104> general{};
  std::array<std::uint8_t, 64> dsMasks{};
  std::array<std::uint8_t, 16384> map{};
  std::array<std::uint8_t, 512> options{};
  std::uint16_t phoneCount = 0;
  std::array<std::uint8_t, 120 * 43> phones{};
  std::array<std::uint8_t, 16> ts0{};
  std::array<std::uint8_t, 320> streamLabels{};
  std::array<std::uint8_t, 7680> slotLabels{};
  int applied = 0;  // apply commands taken
};

// The sample cross-connect a simulated block starts with.
SimQy51Config SimQy51SampleConfig();
// The block's answer to a configuration request ("0" to "9", "@" to "I", "P"): false for any other request;
// `reply` stays empty when the request is malformed (no answer). An immediate peer for tests and benchmarks.
bool SimQy51Answer(SimQy51Config& c, std::uint16_t soft, bool refuseApply, std::span<const std::uint8_t> request,
                   std::vector<std::uint8_t>& reply);

// The block's configuration; null for another device.
SimQy51Config* SimE1BlockConfig(SimDevice& d);

}  // namespace net::sim
