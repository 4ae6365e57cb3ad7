// Bounds-checked readers and writers for packed little- and big-endian records.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace common {

using Bytes = std::vector<std::uint8_t>;
using ByteSpan = std::span<const std::uint8_t>;
using MutableByteSpan = std::span<std::uint8_t>;

// Unchecked loads and stores at a pointer; callers check the size first.
inline std::uint16_t loadU16Le(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint16_t loadU16Be(const std::uint8_t* p) { return std::uint16_t((p[0] << 8) | p[1]); }
inline std::uint32_t loadU32Le(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint32_t loadU32Be(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
// A float kept as its four bytes, little-endian (the site controller's records and the simulator's).
inline float loadF32Le(const std::uint8_t* p) { return std::bit_cast<float>(loadU32Le(p)); }
inline void storeF32Le(std::uint8_t* p, float v) {
  const std::uint32_t w = std::bit_cast<std::uint32_t>(v);
  p[0] = std::uint8_t(w);
  p[1] = std::uint8_t(w >> 8);
  p[2] = std::uint8_t(w >> 16);
  p[3] = std::uint8_t(w >> 24);
}
// A 16-bit word with its two bytes exchanged (the device record keeps version words byte-swapped).
inline std::uint16_t swapBytes16(std::uint16_t v) { return std::uint16_t((v << 8) | (v >> 8)); }
inline void storeU16Le(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void storeU16Be(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v >> 8); p[1] = std::uint8_t(v); }
inline void storeU32Le(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); p[2] = std::uint8_t(v >> 16); p[3] = std::uint8_t(v >> 24);
}
inline void storeU32Be(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24); p[1] = std::uint8_t(v >> 16); p[2] = std::uint8_t(v >> 8); p[3] = std::uint8_t(v);
}

// Sequential reader over a byte span; each read advances only when it succeeds.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(ByteSpan data) : m_data(data) {}
  ByteReader(const std::uint8_t* p, std::size_t n) : m_data(p, n) {}

  std::size_t size() const { return m_data.size(); }
  std::size_t pos() const { return m_pos; }
  std::size_t remaining() const { return m_data.size() - m_pos; }
  bool atEnd() const { return m_pos >= m_data.size(); }
  bool has(std::size_t n) const { return remaining() >= n; }

  std::optional<std::uint8_t> readU8() {
    if (!has(1)) return std::nullopt;
    return m_data[m_pos++];
  }
  std::optional<std::uint16_t> readU16Le() { return take<std::uint16_t>(2, loadU16Le); }
  std::optional<std::uint16_t> readU16Be() { return take<std::uint16_t>(2, loadU16Be); }
  std::optional<std::uint32_t> readU32Le() { return take<std::uint32_t>(4, loadU32Le); }
  std::optional<std::uint32_t> readU32Be() { return take<std::uint32_t>(4, loadU32Be); }
  std::optional<std::int16_t> readI16Le() {
    auto v = readU16Le();
    if (!v) return std::nullopt;
    return static_cast<std::int16_t>(*v);
  }
  std::optional<std::int32_t> readI32Le() {
    auto v = readU32Le();
    if (!v) return std::nullopt;
    return static_cast<std::int32_t>(*v);
  }

  // The next n bytes, or nothing when fewer remain.
  std::optional<ByteSpan> readBytes(std::size_t n) {
    if (!has(n)) return std::nullopt;
    ByteSpan out = m_data.subspan(m_pos, n);
    m_pos += n;
    return out;
  }
  bool readInto(std::uint8_t* dst, std::size_t n) {
    if (!has(n)) return false;
    if (n) std::memcpy(dst, m_data.data() + m_pos, n);
    m_pos += n;
    return true;
  }
  bool skip(std::size_t n) {
    if (!has(n)) return false;
    m_pos += n;
    return true;
  }
  // A reader over the next n bytes; this reader moves past them.
  std::optional<ByteReader> sub(std::size_t n) {
    auto b = readBytes(n);
    if (!b) return std::nullopt;
    return ByteReader(*b);
  }
  ByteSpan rest() const { return m_data.subspan(m_pos); }

 private:
  template <typename T, typename F>
  std::optional<T> take(std::size_t n, F load) {
    if (!has(n)) return std::nullopt;
    T v = load(m_data.data() + m_pos);
    m_pos += n;
    return v;
  }
  ByteSpan m_data;
  std::size_t m_pos = 0;
};

// Sequential writer into a fixed span; a write that does not fit fails and leaves the buffer as it was.
class ByteWriter {
 public:
  explicit ByteWriter(MutableByteSpan out) : m_out(out) {}
  std::size_t pos() const { return m_pos; }
  std::size_t remaining() const { return m_out.size() - m_pos; }
  bool ok() const { return m_ok; }

  bool writeU8(std::uint8_t v) { return put(1, [&](std::uint8_t* p) { *p = v; }); }
  bool writeU16Le(std::uint16_t v) { return put(2, [&](std::uint8_t* p) { storeU16Le(p, v); }); }
  bool writeU16Be(std::uint16_t v) { return put(2, [&](std::uint8_t* p) { storeU16Be(p, v); }); }
  bool writeU32Le(std::uint32_t v) { return put(4, [&](std::uint8_t* p) { storeU32Le(p, v); }); }
  bool writeU32Be(std::uint32_t v) { return put(4, [&](std::uint8_t* p) { storeU32Be(p, v); }); }
  bool writeBytes(ByteSpan b) {
    return put(b.size(), [&](std::uint8_t* p) { if (!b.empty()) std::memcpy(p, b.data(), b.size()); });
  }
  bool writeZeros(std::size_t n) { return put(n, [&](std::uint8_t* p) { std::memset(p, 0, n); }); }

 private:
  template <typename F>
  bool put(std::size_t n, F f) {
    if (remaining() < n) { m_ok = false; return false; }
    f(m_out.data() + m_pos);
    m_pos += n;
    return true;
  }
  MutableByteSpan m_out;
  std::size_t m_pos = 0;
  bool m_ok = true;
};

// Growing writer for building messages and files.
class ByteBuilder {
 public:
  void u8(std::uint8_t v) { m_b.push_back(v); }
  void u16le(std::uint16_t v) { std::uint8_t t[2]; storeU16Le(t, v); m_b.insert(m_b.end(), t, t + 2); }
  void u16be(std::uint16_t v) { std::uint8_t t[2]; storeU16Be(t, v); m_b.insert(m_b.end(), t, t + 2); }
  void u32le(std::uint32_t v) { std::uint8_t t[4]; storeU32Le(t, v); m_b.insert(m_b.end(), t, t + 4); }
  void u32be(std::uint32_t v) { std::uint8_t t[4]; storeU32Be(t, v); m_b.insert(m_b.end(), t, t + 4); }
  void bytes(ByteSpan b) { m_b.insert(m_b.end(), b.begin(), b.end()); }
  void zeros(std::size_t n) { m_b.insert(m_b.end(), n, 0); }
  // A text field of exactly n bytes: the bytes of s cut to n, zero padded.
  void fixedText(std::string_view s, std::size_t n) {
    std::size_t k = s.size() < n ? s.size() : n;
    m_b.insert(m_b.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(k));
    m_b.insert(m_b.end(), n - k, 0);
  }
  std::size_t size() const { return m_b.size(); }
  Bytes& data() { return m_b; }
  Bytes take() { return std::move(m_b); }

 private:
  Bytes m_b;
};

// Text of a fixed-size field: the bytes up to the first zero, or the whole field when it has none.
inline std::string fixedFieldText(ByteSpan field) {
  std::size_t n = 0;
  while (n < field.size() && field[n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(field.data()), n);
}

}  // namespace common
