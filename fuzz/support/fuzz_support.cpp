// Input fields and temporary folders for the fuzz targets.
#include "support/fuzz_support.h"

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
  const std::uint16_t lo = u8();
  return static_cast<std::uint16_t>(lo | (u8() << 8));
}

std::span<const std::uint8_t> Input::take(std::size_t n) {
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
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    if (::mkdtemp(name.data())) path = name.data();
    else std::abort();  // no place for the files: the target cannot run
  }
  ~Folder() {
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

}  // namespace fuzz
