// The ЯЧ-32 configuration cache, DevCfg/<device number>.cfg: magic 0xDFCE3421 (u32 LE), format version 1
// (u16 LE, not examined on reading), then the transfer buffer (12-byte header and the container).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::yq32 {

inline constexpr std::uint32_t kCacheMagic = 0xDFCE3421u;
inline constexpr std::uint16_t kCacheVersion = 1;

// "<devCfgDir>/<deviceNumber>.cfg"
std::string cacheFilePath(const std::string& devCfgDir, std::uint16_t deviceNumber);

// The saved transfer buffer: at most `size` bytes after the 6-byte head. Nothing when the file is missing,
// shorter than its head or of another magic (a short buffer only means that more windows differ).
std::optional<std::vector<std::uint8_t>> readCacheFile(const std::string& path, std::size_t size);
// Written whole to a temporary file, then renamed over the old one.
bool writeCacheFile(const std::string& path, std::span<const std::uint8_t> buffer, std::string* error = nullptr);

}  // namespace devices::yq32
