// The site controller's configuration: 23 analog and 8 discrete input records plus the identifier the
// controller gave it (ZtConfigImage, 3028 bytes), its ".zt" file (4-byte header + image), the per-device
// cache file "<DevCfg>/<number>.cfg" and the cache slot of the device's poll record.
//
// Every record is read and written field by field at its offset (little-endian, f32 IEEE singles, texts in
// Windows-1251). A record is taken from outside only when its `input` byte is its own index or 255 (free);
// every text field is NUL-terminated inside its field when it is taken.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "app/profile/device_table.h"

namespace devices::zt {

inline constexpr std::size_t kAnalogCount = 23;
inline constexpr std::size_t kDiscreteCount = 8;
inline constexpr std::size_t kAnalogSize = 94;
inline constexpr std::size_t kDiscreteSize = 108;
inline constexpr std::size_t kAnalogBytes = kAnalogCount * kAnalogSize;        // 2162
inline constexpr std::size_t kDiscreteBytes = kDiscreteCount * kDiscreteSize;  // 864
inline constexpr std::size_t kConfigIdOffset = kAnalogBytes + kDiscreteBytes;  // 3026
inline constexpr std::size_t kConfigImageSize = kConfigIdOffset + 2;            // 3028
inline constexpr std::size_t kZtFileSize = 4 + kConfigImageSize;                // 3032
inline constexpr std::uint16_t kZtFileSignature = 0x2C05;
inline constexpr std::uint16_t kZtFileVersion = 2;
inline constexpr std::uint8_t kFreeInput = 255;

struct ZtAnalogParam {
  std::array<std::uint8_t, 20> name{};  // at most 19 characters
  std::uint8_t input = kFreeInput;      // 0..22 = the record index; 255 free
  float hard_min = 0, hard_max = 0, min = 0, max = 0, xsm = 0;
  float kf = 0;                         // line mode: 0 ordinary, 1 open-contact alarm, 2 closed-contact alarm
  float amin = 0, amax = 0, rmin = 0, rmax = 0;
  std::uint8_t limit_flags = 0;         // bit 0 amin, 1 amax, 2 rmin, 3 rmax
  std::array<std::uint8_t, 32> alr_mes{};

  bool used() const { return input != kFreeInput; }
  std::string nameText() const;    // Windows-1251 up to the first NUL
  std::string alarmText() const;
  void setName(std::string_view cp1251);
  // The integer part of kf, low byte only (0, 1, 2 are the modes the display knows).
  std::uint8_t lineMode() const;
  friend bool operator==(const ZtAnalogParam&, const ZtAnalogParam&) = default;
};

struct ZtDiscreteParam {
  std::array<std::uint8_t, 20> name{};
  std::uint8_t input = kFreeInput;  // 0..7 = the record index; 255 free
  std::uint8_t dflags = 0;          // bit 0 alarm on opening, bit 1 hold 1, bit 2 hold 0
  std::uint8_t t_del = 0;
  std::uint16_t his_on = 0, his_off = 0;  // 5 ms units
  std::array<std::uint8_t, 40> mess0{}, mess1{};
  std::uint8_t reserved = 0;

  bool used() const { return input != kFreeInput; }
  std::string nameText() const;
  void setName(std::string_view cp1251);
  friend bool operator==(const ZtDiscreteParam&, const ZtDiscreteParam&) = default;
};

// Codecs of one record; `in` must hold at least the record's size.
ZtAnalogParam decodeAnalog(std::span<const std::uint8_t, kAnalogSize> in);
void encodeAnalog(const ZtAnalogParam& p, std::span<std::uint8_t, kAnalogSize> out);
ZtDiscreteParam decodeDiscrete(std::span<const std::uint8_t, kDiscreteSize> in);
void encodeDiscrete(const ZtDiscreteParam& p, std::span<std::uint8_t, kDiscreteSize> out);

// A free record (input 255, everything else zero).
ZtAnalogParam freeAnalog();
ZtDiscreteParam freeDiscrete();

// The outside-input rule for a record arriving for slot `index`: true when its input byte is the index or
// 255. Text fields are forced to end inside their field.
bool acceptAnalog(ZtAnalogParam& p, std::size_t index);
bool acceptDiscrete(ZtDiscreteParam& p, std::size_t index);

struct ZtConfigImage {
  std::array<ZtAnalogParam, kAnalogCount> analog{};
  std::array<ZtDiscreteParam, kDiscreteCount> discrete{};
  std::uint16_t configId = 0;

  ZtConfigImage();  // every record free, identifier 0
  // The 31 records only (the identifier does not count as a change).
  bool sameRecords(const ZtConfigImage& o) const { return analog == o.analog && discrete == o.discrete; }
  std::size_t usedAnalog() const;
  std::size_t usedDiscrete() const;
  friend bool operator==(const ZtConfigImage&, const ZtConfigImage&) = default;
};

std::array<std::uint8_t, kConfigImageSize> encodeConfigImage(const ZtConfigImage& img);
// Records whose input byte does not fit their slot stay as they were in `into` (reported by the count).
struct ImageTake {
  std::size_t refused = 0;  // records left as they were
};
ImageTake decodeConfigImageInto(std::span<const std::uint8_t, kConfigImageSize> in, ZtConfigImage& into);

// ---- ".zt" file ----------------------------------------------------------------------------------------------

enum class ZtFileResult { Ok, BadSignature, BadVersion, Short };
std::vector<std::uint8_t> encodeZtFile(const ZtConfigImage& img);
// Reads the header, then the records and identifier into `into` (records that do not fit their slot stay
// as they were). A file shorter than 3032 bytes is refused as a wrong file; `into` then stays unchanged.
ZtFileResult decodeZtFile(std::span<const std::uint8_t> file, ZtConfigImage& into, ImageTake* take = nullptr);
// The operator's message for a refused file (UTF-8), empty for Ok.
std::string ztFileResultText(ZtFileResult r);

// ---- per-device files -------------------------------------------------------------------------------------

// "<devCfg>/<number>.cfg", "<devCfg>/<number>_window.cfg", "<devCfg>/<number>_com.log".
std::string cachePath(const std::string& devCfg, std::uint16_t deviceNumber);
std::string windowFilePath(const std::string& devCfg, std::uint16_t deviceNumber);
std::string comLogPath(const std::string& devCfg, std::uint16_t deviceNumber);

// The cache file holds exactly one image; any other size gives nothing.
std::optional<ZtConfigImage> decodeCacheFile(std::span<const std::uint8_t> file);
bool saveCacheFile(const std::string& path, const ZtConfigImage& img, std::string* error = nullptr);

// The window position file: u16 Top, Left, Width, Height (LE) and 8 reserved bytes.
struct ZtWindowPlacement {
  int top = 0, left = 0, width = 0, height = 0;
};
std::array<std::uint8_t, 16> encodeWindowFile(const ZtWindowPlacement& p);
std::optional<ZtWindowPlacement> decodeWindowFile(std::span<const std::uint8_t> file);
// Top becomes 10 beyond the screen height, Left 10 beyond the screen width; the size is kept but held to
// the minimum size of the window and to the screen.
ZtWindowPlacement clampPlacement(ZtWindowPlacement p, int screenWidth, int screenHeight, int minWidth,
                                 int minHeight);

// ---- the cache slot of the poll record ------------------------------------------------------------------

// ZtLoadCachedConfig: reads "<devCfg>/<number>.cfg" of the device at 1-based `index` into its poll record.
// A file that does not open changes nothing; a file of any size but 3028 bytes leaves no cache (flag 0, slot
// empty); a whole image fills the slot and sets the flag. Returns the flag. Takes the poll-table lock.
std::uint8_t loadCachedConfig(app::DeviceTables& tables, std::uint16_t index, const std::string& devCfg);
// The cached image of a device, when its slot holds a whole one (the flag is not looked at).
std::optional<ZtConfigImage> cachedConfig(app::DeviceTables& tables, std::uint16_t index);

enum class CacheWrite { Ok, NoDevice, FileError };
// Writing the cache after a completed read or write: the device found by address gets a new slot holding
// `img`; the file is written whole (temporary file and rename) and the flag becomes 1, or 0 when the write
// failed. A file that cannot be written leaves the flag as it was and answers FileError (`path` names it).
CacheWrite writeCache(app::DeviceTables& tables, const app::Addr4& address, const ZtConfigImage& img,
                      const std::string& devCfg, std::string* path = nullptr);

}  // namespace devices::zt
