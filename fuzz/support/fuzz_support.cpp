// Input fields and temporary folders for the fuzz targets.
#include "support/fuzz_support.h"

#include "common/ByteReader.h"
#include "net/frame_codec.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace fuzz {

std::uint8_t Input::u8() {
  if (m_data.empty()) return 0;
  const std::uint8_t v = m_data[0];
  m_data = m_data.subspan(1);
  return v;
}

std::uint16_t Input::u16() {
  // The low byte is read in its own statement, which fixes the order: bytes 34 12 give 0x1234.
  const std::uint16_t lo = u8();
  return static_cast<std::uint16_t>(lo | (u8() << 8));
}

std::span<const std::uint8_t> Input::take(std::size_t n) {
  // A length larger than what is left is cut, so a part claiming 500 bytes with 3 left yields
  // those 3. The result is a view into the caller's input, not a copy.
  n = std::min(n, m_data.size());
  auto part = m_data.first(n);
  m_data = m_data.subspan(n);
  return part;
}

namespace {

struct Folder {
  std::string path;
  Folder() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/linko-fuzz-XXXXXX";
    // mkdtemp overwrites the X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (::mkdtemp(name.data())) path = name.data();
    else std::abort();  // no place for the files: the target cannot run
  }
  ~Folder() {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

}  // namespace

const std::string& tempFolder() {
  static Folder f;
  return f.path;
}

std::string freshFolder(const std::string& name) {
  const std::string p = tempFolder() + "/" + name;
  std::error_code ec;
  std::filesystem::remove_all(p, ec);
  std::filesystem::create_directories(p, ec);
  return p;
}

void writeBytes(const std::string& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> toVector(std::span<const std::uint8_t> bytes) {
  return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
}

void fixIpChecksum(std::vector<std::uint8_t>& f, std::size_t off) {
  if (f.size() < off + 20) return;
  // The checksum field must count as zero while the header is summed.
  f[off + 10] = f[off + 11] = 0;
  common::storeU16Be(&f[off + 10], net::InetChecksum(std::span<const std::uint8_t>(&f[off], 20)));
}

void fixInnerUdpChecksum(std::vector<std::uint8_t>& f) {
  // 62 is the inner IP header at 42 plus its 20 bytes; the UDP header takes 8 more.
  if (f.size() < 70) return;
  f[68] = f[69] = 0;
  // The UDP length field is input too, so it is capped: 500 in a 100-byte frame sums 38 bytes.
  const std::size_t n = std::min<std::size_t>(common::loadU16Be(&f[66]), f.size() - 62);
  const std::uint16_t c = net::UdpChecksum({f[54], f[55], f[56], f[57]}, {f[58], f[59], f[60], f[61]},
                                           std::span<const std::uint8_t>(&f[62], n));
  // In UDP over IPv4 a zero field means no checksum, so a computed 0 is stored as 0xFFFF.
  common::storeU16Be(&f[68], c == 0 ? 0xFFFF : c);
}

}  // namespace fuzz
