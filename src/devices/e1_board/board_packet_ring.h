// The board editors' receive ring: one producer (the session receive thread) and one consumer (the editor's
// 10 ms timer). 4096 bytes of records [u16 length LE][u16 service port LE][4 source address bytes][payload],
// wrapping at the end; each side publishes its index with an atomic exchange after its bytes are done.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/DeviceRecord.h"

namespace devices::lys {

class BoardPacketRing {
 public:
  static constexpr std::size_t kSize = 4096;
  static constexpr std::size_t kMask = kSize - 1;
  static constexpr std::size_t kHeader = 8;

  // Producer: stores the record when the unread bytes plus the header and payload stay below 4095, else
  // drops it whole (false).
  bool PushPacket(std::uint16_t port, const common::Addr4& source, std::span<const std::uint8_t> payload);
  // Consumer: the oldest whole record; `payload` gets up to 4096 bytes, `length` its length. False when empty.
  bool PopPacket(std::uint16_t& port, common::Addr4& source, std::uint16_t& length,
                 std::array<std::uint8_t, kSize>& payload);
  // Consumer side: forgets everything unread.
  void clear();
  std::size_t unread() const;

 private:
  std::array<std::uint8_t, kSize> m_bytes{};
  std::atomic<std::uint32_t> m_write{0};
  std::atomic<std::uint32_t> m_read{0};
};

}  // namespace devices::lys
