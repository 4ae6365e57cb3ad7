// The statistics archive: ustar entries appended to a file (512-byte header, the data padded with zeros to a
// multiple of 512, no end blocks). Entry names are relative to a base folder and keep backslashes between
// their parts; the files themselves are found below the base folder with the host's separators.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace dispatch::engine {

inline constexpr std::size_t kDsTarBlock = 512;

// The header sum with the checksum field counted as blanks.
std::uint32_t TarChecksum(std::span<const std::uint8_t, kDsTarBlock> header);
// The header of one entry: a file of `size` bytes or a folder, modified at `mtime`.
void TarMakeHeader(std::span<std::uint8_t, kDsTarBlock> header, const std::string& name, std::uint64_t size,
                   std::uint64_t mtime, bool folder);
// Appends the entry of base + name to the archive: 0, or -1 when the archive or the file cannot be opened.
int TarAppendEntry(const std::string& archive, const std::string& base, const std::string& name);
// Appends every file below base + folder (names starting with '.' skipped), walking sub-folders when
// `recursive`: 0, or -1 when a folder cannot be opened.
int TarAppendFolder(const std::string& archive, const std::string& base, const std::string& folder, bool recursive);
// The host path of an entry name below the base folder.
std::string TarHostPath(const std::string& base, const std::string& name);

}  // namespace dispatch::engine
