// The 4096-byte receive ring of a device window: records [u16 length LE][u16 service port LE]
// [4 source address bytes as received][payload], one after another, wrapping at the end of the ring.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace app {

using Addr4 = std::array<std::uint8_t, 4>;

class PacketRing {
 public:
  static constexpr std::size_t kSize = 4096;
  static constexpr std::size_t kHeader = 8;
  // A record is accepted only while length + fill + 8 < 4095, so the ring never holds more than 4094 bytes.
  static constexpr std::size_t kLimit = 4095;

  // Appends one record; false (dropped) when it does not fit. Thread-safe.
  bool put(std::uint16_t port, const Addr4& source, std::uint16_t length, const std::uint8_t* data);
  // Takes the oldest record into `buffer` (room for 4096 bytes). False when the ring is empty or the
  // record is not whole yet; a record that disagrees with the fill count empties the ring. Thread-safe.
  bool get(std::uint16_t& port, Addr4& source, std::uint16_t& length, std::uint8_t* buffer);
  void clear();
  std::size_t fill() const;

 private:
  mutable std::mutex m_lock;
  std::array<std::uint8_t, kSize> m_ring{};
  std::uint32_t m_write = 0;
  std::uint32_t m_read = 0;
  std::uint32_t m_fill = 0;
};

}  // namespace app
