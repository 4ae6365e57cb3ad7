/*
 * Stores length-prefixed requests in a circular buffer, with put moving only the write index and
 * get only the read index. This split suits one putting and one getting thread; several putters
 * would need a lock of their own.
 */
#include "devices/v5_unit/v5_ring.h"

#include <algorithm>

namespace devices::v5 {

W305RequestRing::W305RequestRing(std::uint32_t start) {
  m_read.store(start % kSize);
  m_write.store(start % kSize);
}

W305RequestRing W305RequestRing::fromRaw(std::span<const std::uint8_t> bytes, std::uint32_t readIndex,
                                         std::uint32_t writeIndex) {
  W305RequestRing r;
  std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), kSize), r.m_buf.begin());
  r.m_read.store(readIndex % kSize);
  r.m_write.store(writeIndex % kSize);
  return r;
}

// Written out because atomics cannot be copied. The buffer and indices are read separately, so the
// source must not change meanwhile.
W305RequestRing::W305RequestRing(const W305RequestRing& other)
    : m_buf(other.m_buf), m_read(other.readIndex()), m_write(other.writeIndex()) {}

W305RequestRing& W305RequestRing::operator=(const W305RequestRing& other) {
  m_buf = other.m_buf;
  m_read.store(other.readIndex());
  m_write.store(other.writeIndex());
  return *this;
}

bool W305RequestRing::put(const std::uint8_t* bytes, std::uint8_t n) {
  if (n == 0) return false;
  const std::uint32_t freeBytes = kSize - used();
  // Filling the last byte would make the indices equal, which means empty. With 4090 bytes used, 4
  // request bytes still fit and 5 are dropped.
  if (freeBytes < std::uint32_t(n) + 2) return false;
  std::uint32_t w = writeIndex();
  m_buf[w] = n;
  for (std::uint8_t i = 0; i < n; ++i) m_buf[(w + 1 + i) % kSize] = bytes[i];
  // Moved last, so a reader that sees the new index also sees the whole record.
  m_write.exchange((w + 1 + n) % kSize, std::memory_order_acq_rel);
  return true;
}

bool W305RequestRing::put(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > 255) return false;
  return put(bytes.data(), std::uint8_t(bytes.size()));
}

bool W305RequestRing::get(std::uint8_t* buffer, std::uint8_t& n) {
  n = 0;
  const std::uint32_t r = readIndex();
  const std::uint32_t w = writeIndex();
  if (r == w) return false;
  const std::uint8_t len = m_buf[r];
  std::uint32_t at = (r + 1) % kSize;
  std::uint8_t copied = 0;
  while (copied < len && at != w) {
    buffer[copied++] = m_buf[at];
    at = (at + 1) % kSize;
  }
  if (copied < len) return false;
  // Moved only after copying, since it frees these bytes for put to overwrite.
  m_read.exchange(at, std::memory_order_acq_rel);
  n = len;
  return true;
}

}  // namespace devices::v5
