// The ЧЮ-51 configuration files: the per-device cache DevCfg/<device number>.cfg (30130 bytes: magic, address,
// name, cached map, cached options, the image's telephone records and labels), the operator's ".qyf" file
// (49150 bytes: the working image and the editor's tables, loadable into any block's editor) and the text
// export of the tables. Every write goes to a temporary file that is then renamed over the old one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/e1_block/qy51_image.h"

namespace devices::qy51 {

inline constexpr std::uint32_t kQy51Magic = 0xEB79DA3Du;
inline constexpr std::size_t kCacheFileSize = 30130, kQyfFileSize = 49150;

using Name64 = std::array<std::uint8_t, 64>;

// "<devCfgDir>/<deviceNumber>.cfg"
std::string qy51CacheFilePath(const std::string& devCfgDir, std::uint16_t deviceNumber);
// Earlier versions named the cache by the device-table index. When the number's file does not exist and the
// index's file is a whole cache file of this block (magic and block address), it is renamed to the number's
// name; any other file under the index's name (another device's) is left alone. True when a file was taken.
bool adoptIndexNamedCacheFile(const std::string& devCfgDir, std::uint16_t deviceNumber, std::uint16_t deviceIndex,
                              const std::array<std::uint8_t, 4>& addr);

std::vector<std::uint8_t> encodeCacheFile(const Qy51ConfigImage& img, const std::array<std::uint8_t, 4>& addr,
                                          const Name64& name);
// 1 loaded; −1 short; −2 wrong magic; −3 another address; −4 another name. Anything but 1 leaves the image
// untouched.
int decodeCacheFile(std::span<const std::uint8_t> file, Qy51ConfigImage& img, const std::array<std::uint8_t, 4>& addr,
                    const Name64& name);
// As above from a file; −1 also when it cannot be opened.
int LoadCacheFile(const std::string& path, Qy51ConfigImage& img, const std::array<std::uint8_t, 4>& addr,
                  const Name64& name);
// 1 written, −1 not.
int SaveCacheFile(const std::string& path, const Qy51ConfigImage& img, const std::array<std::uint8_t, 4>& addr,
                  const Name64& name);

// The editor's read, around the transfer: the tables cleared; in fast mode the cache file loaded (refused
// whole when foreign) and the cached checksums computed over what the cache holds, else the cache cleared.
void beginDeviceRead(Qy51ConfigImage& img, bool fast, const std::string& cachePath,
                     const std::array<std::uint8_t, 4>& addr, const Name64& name);
// After a complete read: the read finished (checksums, telephone sets, labels) and the cache file written.
void endDeviceRead(Qy51ConfigImage& img, const std::string& cachePath, const std::array<std::uint8_t, 4>& addr,
                   const Name64& name);

std::vector<std::uint8_t> encodeQyf(const Qy51ConfigImage& img);
enum class QyfResult { Ok, OpenFailed, ShortRead, BadMagic };
// Reads into a copy and commits only a whole, well-formed file: the working image and the editor's tables; the
// telephone-set count is that of the used phoneSlots (at most 120, phoneSlots beyond are freed) and the masks are
// rebuilt. The cache and the checksums are not touched. A file of any other size than 49150 bytes is ShortRead.
QyfResult decodeQyf(std::span<const std::uint8_t> file, Qy51ConfigImage& img);
QyfResult loadQyf(const std::string& path, Qy51ConfigImage& img);
bool saveQyf(const std::string& path, const Qy51ConfigImage& img, std::string* error = nullptr);

// The text export (Windows-1251): the stream table and the cross-connect table from the grid texts.
std::string exportTables(const Qy51ConfigImage& img, int groups, const std::string& nameUtf8,
                         const std::array<std::uint8_t, 4>& addr);

}  // namespace devices::qy51
