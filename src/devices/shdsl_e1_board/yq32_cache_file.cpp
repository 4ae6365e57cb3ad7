// ЯЧ-32 configuration cache file.
#include "devices/shdsl_e1_board/yq32_cache_file.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace devices::yq32 {

std::string cacheFilePath(const std::string& devCfgDir, std::uint16_t deviceNumber) {
  return common::joinPath(devCfgDir, std::to_string(deviceNumber) + ".cfg");
}

std::optional<std::vector<std::uint8_t>> readCacheFile(const std::string& path, std::size_t size) {
  auto data = common::readWholeFile(path);
  // The size test stands before the magic because loadU32Le reads four bytes. Bytes 4 and 5, the
  // version, are passed over.
  if (!data || data->size() < 6 || common::loadU32Le(data->data()) != kCacheMagic) return std::nullopt;
  // The result may be shorter than asked for: with size 100, a 56-byte file gives 50 bytes and a
  // 206-byte file gives 100.
  const std::size_t n = std::min(size, data->size() - 6);
  return std::vector<std::uint8_t>(data->begin() + 6, data->begin() + 6 + std::ptrdiff_t(n));
}

bool writeCacheFile(const std::string& path, std::span<const std::uint8_t> buffer, std::string* error) {
  // The six-byte head is magic at 0 and version at 4; readCacheFile relies on the buffer starting
  // right after it.
  std::vector<std::uint8_t> out(6);
  common::storeU32Le(&out[0], kCacheMagic);
  common::storeU16Le(&out[4], kCacheVersion);
  out.insert(out.end(), buffer.begin(), buffer.end());
  return common::writeFileAtomic(path, out, error);
}

}  // namespace devices::yq32
