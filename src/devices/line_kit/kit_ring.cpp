// Kit receive ring.
#include "devices/line_kit/kit_ring.h"

namespace devices::kit {

// Keeps variable-length records in a circular byte array: put appends at m_write and get consumes
// at m_read. Each works on a local index and stores it only after the whole record is handled.
// m_fill counts occupied bytes, headers included, and changes together with the indexes under
// m_lock.
bool KitRing::put(std::uint16_t port, std::uint32_t source, std::size_t length, const std::uint8_t* data) {
  if (length > 255) return false;
  std::lock_guard<std::mutex> g(m_lock);
  // The fill never reaches kSize, so equal indexes can only mean empty. With 4000 bytes held, a
  // length of 87 fits (4094) and 88 is refused (4095).
  if (length + m_fill + kHeader >= kLimit) return false;
  const std::uint8_t head[kHeader] = {std::uint8_t(length),       std::uint8_t(port >> 8),
                                      std::uint8_t(port),         std::uint8_t(source >> 24),
                                      std::uint8_t(source >> 16), std::uint8_t(source >> 8),
                                      std::uint8_t(source)};
  std::uint32_t w = m_write;
  for (std::uint8_t b : head) {
    m_ring[w] = b;
    w = (w + 1) % kSize;
  }
  for (std::size_t i = 0; i < length; ++i) {
    m_ring[w] = data[i];
    w = (w + 1) % kSize;
  }
  m_write = w;
  m_fill += std::uint32_t(length + kHeader);
  return true;
}

bool KitRing::get(std::uint16_t& port, std::uint32_t& source, std::size_t& length, KitRecord& data) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_read == m_write) return false;
  std::uint32_t r = m_read;
  std::uint8_t head[kHeader];
  for (std::uint8_t& b : head) {
    b = m_ring[r];
    r = (r + 1) % kSize;
  }
  const std::size_t n = head[0];
  // Checked before any output is assigned, so the caller's port, source, length and data are
  // unchanged on this path.
  if (m_fill < n + kHeader) {
    m_write = m_read = m_fill = 0;
    return false;
  }
  for (std::size_t i = 0; i < n; ++i) {
    data[i] = m_ring[r];
    r = (r + 1) % kSize;
  }
  // High byte first, as put stored it: 0x27 and 0x02 give 0x2702.
  port = std::uint16_t((head[1] << 8) | head[2]);
  source = (std::uint32_t(head[3]) << 24) | (std::uint32_t(head[4]) << 16) | (std::uint32_t(head[5]) << 8) | head[6];
  length = n;
  m_read = r;
  m_fill -= std::uint32_t(n + kHeader);
  return true;
}

void KitRing::clear() {
  std::lock_guard<std::mutex> g(m_lock);
  // Old bytes stay in the array but cannot be read, since equal indexes mean empty.
  m_write = m_read = m_fill = 0;
}

std::size_t KitRing::fill() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_fill;
}

}  // namespace devices::kit
