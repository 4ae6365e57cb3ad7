// The line path kit's receive ring: 4096 bytes of records [length u8][service port u16 BE]
// [source node address u32 BE][data], filled by the session receive thread and drained by the window's
// answer timer. One ring lives as long as the program; the window clears it when it shows and closes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "devices/line_kit/kit_frame.h"

namespace devices::kit {

class KitRing {
 public:
  static constexpr std::size_t kSize = 4096;
  static constexpr std::size_t kHeader = 7;
  static constexpr std::size_t kLimit = 4095;  // length + fill + 7 must stay below it

  // Any thread: appends one record; false (dropped) when it is over 255 bytes or does not fit.
  bool put(std::uint16_t port, std::uint32_t source, std::size_t length, const std::uint8_t* data);
  // The oldest record into `data`; false when the ring is empty. A record that disagrees with the fill
  // count empties the ring.
  bool get(std::uint16_t& port, std::uint32_t& source, std::size_t& length, KitRecord& data);
  void clear();
  std::size_t fill() const;

 private:
  mutable std::mutex m_lock;
  std::array<std::uint8_t, kSize> m_ring{};
  std::uint32_t m_write = 0, m_read = 0, m_fill = 0;
};

}  // namespace devices::kit
