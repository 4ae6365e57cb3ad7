// The device window's receive ring.
#include "app/session/packet_ring.h"

namespace app {

bool PacketRing::put(std::uint16_t port, const Addr4& source, std::uint16_t length, const std::uint8_t* data) {
  std::lock_guard<std::mutex> g(m_lock);
  // The bound is strict: an empty ring takes at most 4086 payload bytes, since 4086 + 0 + 8 =
  // 4094. The ring therefore never fills completely, and equal read and write indices can only
  // mean empty.
  if (std::size_t(length) + m_fill + kHeader >= kLimit) return false;
  if (length > 0 && !data) return false;
  std::uint32_t w = m_write;
  auto putByte = [&](std::uint8_t b) {
    m_ring[w] = b;
    w = (w + 1) % kSize;
  };
  putByte(std::uint8_t(length));
  putByte(std::uint8_t(length >> 8));
  putByte(std::uint8_t(port));
  putByte(std::uint8_t(port >> 8));
  for (std::uint8_t b : source) putByte(b);
  for (std::size_t i = 0; i < length; ++i) putByte(data[i]);
  m_fill += std::uint32_t(length) + kHeader;
  m_write = w;
  return true;
}

// On failure length is set to 0, while port, source and buffer keep what they held.
bool PacketRing::get(std::uint16_t& port, Addr4& source, std::uint16_t& length, std::uint8_t* buffer) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_read == m_write || m_fill < kHeader) {
    length = 0;
    return false;
  }
  // Reading goes through a local index; m_read moves only after the whole record has been copied
  // out, in step with m_fill.
  std::uint32_t r = m_read;
  auto getByte = [&]() {
    std::uint8_t b = m_ring[r];
    r = (r + 1) % kSize;
    return b;
  };
  std::uint16_t len = std::uint16_t(getByte() | (getByte() << 8));
  std::uint16_t p = std::uint16_t(getByte() | (getByte() << 8));
  Addr4 src;
  for (auto& b : src) b = getByte();
  if (std::size_t(len) + kHeader > m_fill) {
    // The bookkeeping disagrees with the record: start over with an empty ring.
    m_write = m_read = m_fill = 0;
    length = 0;
    return false;
  }
  // The copy relies on the caller's buffer size, which is not passed in; put() limits a record to
  // 4086 payload bytes.
  for (std::size_t i = 0; i < len; ++i) buffer[i] = getByte();
  port = p;
  source = src;
  length = len;
  m_fill -= std::uint32_t(len) + kHeader;
  m_read = r;
  return true;
}

void PacketRing::clear() {
  std::lock_guard<std::mutex> g(m_lock);
  m_write = m_read = m_fill = 0;
}

std::size_t PacketRing::fill() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_fill;
}

}  // namespace app
