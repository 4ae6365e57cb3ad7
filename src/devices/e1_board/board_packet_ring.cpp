/*
 * Passes whole packets from one producer to one consumer through a circular byte buffer without a
 * lock. PushPacket alone moves the write index, and PopPacket and clear alone move the read index,
 * so neither side needs to wait for the other. Equal indices mean empty.
 */
#include "devices/e1_board/board_packet_ring.h"

namespace devices::lys {

std::size_t BoardPacketRing::unread() const {
  // The unsigned difference under the mask stays right after wrapping: write 5 and read 4090 give
  // 11 bytes.
  return (m_write.load(std::memory_order_acquire) - m_read.load(std::memory_order_acquire)) & kMask;
}

bool BoardPacketRing::PushPacket(std::uint16_t port, const common::Addr4& source,
                                 std::span<const std::uint8_t> payload) {
  const std::uint32_t w = m_write.load(std::memory_order_relaxed);
  const std::uint32_t r = m_read.load(std::memory_order_acquire);
  const std::size_t used = (w - r) & kMask;
  // The ring must never fill completely, as equal indices would read as empty. With nothing unread
  // the largest payload is 4086 bytes, 4094 with its header.
  if (payload.size() > 0xFFFF || used + kHeader + payload.size() >= kSize - 1) return false;
  std::uint32_t at = w;
  auto put = [&](std::uint8_t b) {
    m_bytes[at] = b;
    at = (at + 1) & kMask;
  };
  const auto len = std::uint16_t(payload.size());
  put(std::uint8_t(len));
  put(std::uint8_t(len >> 8));
  put(std::uint8_t(port));
  put(std::uint8_t(port >> 8));
  for (std::uint8_t b : source) put(b);
  for (std::uint8_t b : payload) put(b);
  // Published after the last byte, so a consumer that sees the new index also sees the whole
  // record.
  m_write.exchange(at, std::memory_order_acq_rel);
  return true;
}

bool BoardPacketRing::PopPacket(std::uint16_t& port, common::Addr4& source, std::uint16_t& length,
                                std::array<std::uint8_t, kSize>& payload) {
  const std::uint32_t r = m_read.load(std::memory_order_relaxed);
  const std::uint32_t w = m_write.load(std::memory_order_acquire);
  const std::size_t avail = (w - r) & kMask;
  if (avail < kHeader) return false;
  auto at = [&](std::size_t i) { return m_bytes[(r + i) & kMask]; };
  const std::uint16_t len = std::uint16_t(at(0) | (at(1) << 8));
  if (kHeader + len > avail) return false;  // published records are whole; never read past them
  port = std::uint16_t(at(2) | (at(3) << 8));
  for (std::size_t i = 0; i < 4; ++i) source[i] = at(4 + i);
  for (std::size_t i = 0; i < len; ++i) payload[i] = at(kHeader + i);
  length = len;
  // Frees the space only after the payload is copied out; earlier, the producer could overwrite
  // it. From index 4090 a 10 byte payload moves the index to 12.
  m_read.exchange(std::uint32_t((r + kHeader + len) & kMask), std::memory_order_acq_rel);
  return true;
}

// Moves the read index, so it must not run at the same time as PopPacket.
void BoardPacketRing::clear() { m_read.exchange(m_write.load(std::memory_order_acquire), std::memory_order_acq_rel); }

}  // namespace devices::lys
