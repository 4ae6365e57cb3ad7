// The V5 unit's request queue: a 4096-byte circular buffer of records [n][n request bytes], filled by the
// windows' handlers and emptied one record at a time by the request step.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>

namespace devices::v5 {

class W305RequestRing {
 public:
  static constexpr std::uint32_t kSize = 4096;

  // An empty ring whose indices both stand at `start` (taken modulo 4096).
  explicit W305RequestRing(std::uint32_t start = 0);
  // A ring as raw memory: the buffer's bytes (at most 4096; the rest zero) and the two indices (modulo 4096).
  static W305RequestRing fromRaw(std::span<const std::uint8_t> bytes, std::uint32_t readIndex,
                                 std::uint32_t writeIndex);

  W305RequestRing(const W305RequestRing& other);
  W305RequestRing& operator=(const W305RequestRing& other);

  // RequestRingPut: appends [n][bytes] when n + 2 bytes are free (one byte always stays free); otherwise,
  // and for n = 0, drops the record. True when stored.
  bool put(const std::uint8_t* bytes, std::uint8_t n);
  bool put(std::span<const std::uint8_t> bytes);
  // RequestRingGet: the oldest whole record into `buffer` (room for 255 bytes), true with its length in n;
  // false with n = 0 when empty or when only part of a record is held (nothing consumed then).
  bool get(std::uint8_t* buffer, std::uint8_t& n);

  std::uint32_t readIndex() const { return m_read.load(std::memory_order_acquire); }
  std::uint32_t writeIndex() const { return m_write.load(std::memory_order_acquire); }
  bool empty() const { return readIndex() == writeIndex(); }
  // Bytes held (records with their length bytes).
  std::uint32_t used() const { return (writeIndex() - readIndex()) % kSize; }

 private:
  std::array<std::uint8_t, kSize> m_buf{};
  std::atomic<std::uint32_t> m_read{0};
  std::atomic<std::uint32_t> m_write{0};
};

}  // namespace devices::v5
