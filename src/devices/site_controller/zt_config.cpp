// Site controller configuration image, ".zt" file, cache file and cache slot.
#include "devices/site_controller/zt_config.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace devices::zt {

namespace {


// Converts between the in-memory site controller configuration and its fixed little-endian byte
// layout, and moves that image between ".zt" files, per-device cache files and the cache slot of a
// poll record. Outside bytes go through decodeConfigImageInto, which decodes each record, checks
// it against its slot and keeps the old record on a mismatch. The ".zt" path adds a header check
// in front, while the cache path demands an exact size. The slot functions share the device tables
// and take PollLock themselves, so a caller must not already hold it.
template <std::size_t N>
std::string textOfZtConfig(const std::array<std::uint8_t, N>& a) {
  const auto end = std::find(a.begin(), a.end(), std::uint8_t(0));
  return std::string(a.begin(), end);
}
// Clears the whole field first, so no bytes of a longer old text stay behind the new one and equal
// texts compare equal as arrays. At most N - 1 bytes are copied, which leaves a final NUL: a
// 25-byte text in a 20-byte name keeps its first 19 bytes.
template <std::size_t N>
void setText(std::array<std::uint8_t, N>& a, std::string_view s) {
  a.fill(0);
  // An empty view may carry a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!s.empty()) std::memcpy(a.data(), s.data(), std::min(s.size(), N - 1));
}
template <std::size_t N>
void forceNul(std::array<std::uint8_t, N>& a) {
  a[N - 1] = 0;
}
template <std::size_t N>
void take(std::array<std::uint8_t, N>& a, const std::uint8_t* p) {
  std::memcpy(a.data(), p, N);
}

}  // namespace

std::string ZtAnalogParam::nameText() const { return textOfZtConfig(name); }
std::string ZtAnalogParam::alarmText() const { return textOfZtConfig(alr_mes); }
void ZtAnalogParam::setName(std::string_view s) { setText(name, s); }
// For example 2.7 gives 2, 258.0 also gives 2 because 258 & 0xFF is 2, and -1.0 gives 255.
std::uint8_t ZtAnalogParam::lineMode() const {
  // The integer part of the f32; only its low byte counts. Out-of-range values give no known mode.
  if (!(kf > -2147483648.0f && kf < 2147483648.0f)) return 0xFF;
  return std::uint8_t(std::int32_t(kf) & 0xFF);
}
std::string ZtDiscreteParam::nameText() const { return textOfZtConfig(name); }
void ZtDiscreteParam::setName(std::string_view s) { setText(name, s); }

// The offsets must mirror encodeAnalog. The name takes 20 bytes and the input byte 1, ten floats
// fill 21 to 60, the flags sit at 61, and the 32 text bytes from 62 end the record at 94. Nothing
// is checked here; acceptAnalog does that.
ZtAnalogParam decodeAnalog(std::span<const std::uint8_t, kAnalogSize> in) {
  const std::uint8_t* p = in.data();
  ZtAnalogParam r;
  take(r.name, p);
  r.input = p[20];
  r.hard_min = common::loadF32Le(p + 21);
  r.hard_max = common::loadF32Le(p + 25);
  r.min = common::loadF32Le(p + 29);
  r.max = common::loadF32Le(p + 33);
  r.xsm = common::loadF32Le(p + 37);
  r.kf = common::loadF32Le(p + 41);
  r.amin = common::loadF32Le(p + 45);
  r.amax = common::loadF32Le(p + 49);
  r.rmin = common::loadF32Le(p + 53);
  r.rmax = common::loadF32Le(p + 57);
  r.limit_flags = p[61];
  take(r.alr_mes, p + 62);
  return r;
}

void encodeAnalog(const ZtAnalogParam& r, std::span<std::uint8_t, kAnalogSize> out) {
  std::uint8_t* p = out.data();
  std::memcpy(p, r.name.data(), 20);
  p[20] = r.input;
  common::storeF32Le(p + 21, r.hard_min);
  common::storeF32Le(p + 25, r.hard_max);
  common::storeF32Le(p + 29, r.min);
  common::storeF32Le(p + 33, r.max);
  common::storeF32Le(p + 37, r.xsm);
  common::storeF32Le(p + 41, r.kf);
  common::storeF32Le(p + 45, r.amin);
  common::storeF32Le(p + 49, r.amax);
  common::storeF32Le(p + 53, r.rmin);
  common::storeF32Le(p + 57, r.rmax);
  p[61] = r.limit_flags;
  std::memcpy(p + 62, r.alr_mes.data(), 32);
}

// The two 40-byte messages start at 27 and 67, so the reserved byte lands at 107 and closes the
// 108-byte record. It is carried through unchanged, which lets a decoded record encode back to the
// same bytes.
ZtDiscreteParam decodeDiscrete(std::span<const std::uint8_t, kDiscreteSize> in) {
  const std::uint8_t* p = in.data();
  ZtDiscreteParam r;
  take(r.name, p);
  r.input = p[20];
  r.dflags = p[21];
  r.t_del = p[22];
  r.his_on = common::loadU16Le(p + 23);
  r.his_off = common::loadU16Le(p + 25);
  take(r.mess0, p + 27);
  take(r.mess1, p + 67);
  r.reserved = p[107];
  return r;
}

void encodeDiscrete(const ZtDiscreteParam& r, std::span<std::uint8_t, kDiscreteSize> out) {
  std::uint8_t* p = out.data();
  std::memcpy(p, r.name.data(), 20);
  p[20] = r.input;
  p[21] = r.dflags;
  p[22] = r.t_del;
  common::storeU16Le(p + 23, r.his_on);
  common::storeU16Le(p + 25, r.his_off);
  std::memcpy(p + 27, r.mess0.data(), 40);
  std::memcpy(p + 67, r.mess1.data(), 40);
  p[107] = r.reserved;
}

ZtAnalogParam freeAnalog() { return ZtAnalogParam{}; }
ZtDiscreteParam freeDiscrete() { return ZtDiscreteParam{}; }

// A refused record is left unmodified. The terminators are forced only after the input check
// passes, and they overwrite the last byte of each text field, so a name filling all 20 bytes
// loses its last character.
bool acceptAnalog(ZtAnalogParam& p, std::size_t index) {
  if (p.input != kFreeInput && p.input != index) return false;
  forceNul(p.name);
  forceNul(p.alr_mes);
  return true;
}

bool acceptDiscrete(ZtDiscreteParam& p, std::size_t index) {
  if (p.input != kFreeInput && p.input != index) return false;
  forceNul(p.name);
  forceNul(p.mess0);
  forceNul(p.mess1);
  return true;
}

ZtConfigImage::ZtConfigImage() = default;

std::size_t ZtConfigImage::usedAnalog() const {
  return std::size_t(std::count_if(analog.begin(), analog.end(), [](const ZtAnalogParam& p) { return p.used(); }));
}
std::size_t ZtConfigImage::usedDiscrete() const {
  return std::size_t(
      std::count_if(discrete.begin(), discrete.end(), [](const ZtDiscreteParam& p) { return p.used(); }));
}

// Analog records come first, then discrete ones, then the identifier. Discrete record 1, for
// example, starts at 2162 + 108 = 2270, and the last one ends at 3026, where the identifier is
// stored.
std::array<std::uint8_t, kConfigImageSize> encodeConfigImage(const ZtConfigImage& img) {
  std::array<std::uint8_t, kConfigImageSize> out{};
  for (std::size_t i = 0; i < kAnalogCount; ++i)
    encodeAnalog(img.analog[i], std::span<std::uint8_t, kAnalogSize>(out.data() + i * kAnalogSize, kAnalogSize));
  for (std::size_t j = 0; j < kDiscreteCount; ++j)
    encodeDiscrete(img.discrete[j], std::span<std::uint8_t, kDiscreteSize>(
                                        out.data() + kAnalogBytes + j * kDiscreteSize, kDiscreteSize));
  common::storeU16Le(out.data() + kConfigIdOffset, img.configId);
  return out;
}

// Each record is decoded into a temporary and copied only when accepted, so `into` must already
// hold sensible records for the slots that may be refused. The identifier is replaced even if some
// records were refused.
ImageTake decodeConfigImageInto(std::span<const std::uint8_t, kConfigImageSize> in, ZtConfigImage& into) {
  ImageTake t;
  for (std::size_t i = 0; i < kAnalogCount; ++i) {
    ZtAnalogParam p = decodeAnalog(std::span<const std::uint8_t, kAnalogSize>(in.data() + i * kAnalogSize, kAnalogSize));
    if (acceptAnalog(p, i)) into.analog[i] = p;
    else ++t.refused;
  }
  for (std::size_t j = 0; j < kDiscreteCount; ++j) {
    ZtDiscreteParam p = decodeDiscrete(
        std::span<const std::uint8_t, kDiscreteSize>(in.data() + kAnalogBytes + j * kDiscreteSize, kDiscreteSize));
    if (acceptDiscrete(p, j)) into.discrete[j] = p;
    else ++t.refused;
  }
  into.configId = common::loadU16Le(in.data() + kConfigIdOffset);
  return t;
}

std::vector<std::uint8_t> encodeZtFile(const ZtConfigImage& img) {
  std::vector<std::uint8_t> out(kZtFileSize);
  common::storeU16Le(out.data(), kZtFileSignature);
  common::storeU16Le(out.data() + 2, kZtFileVersion);
  const auto body = encodeConfigImage(img);
  std::memcpy(out.data() + 4, body.data(), body.size());
  return out;
}

// The checks run before anything is written to `into`. Signature comes first, then version, then
// length, so a truncated file with a foreign version reports BadVersion. Bytes past the image are
// ignored, and refused records still give Ok; only `take` reveals them.
ZtFileResult decodeZtFile(std::span<const std::uint8_t> file, ZtConfigImage& into, ImageTake* take) {
  if (file.size() < 4 || common::loadU16Le(file.data()) != kZtFileSignature) return ZtFileResult::BadSignature;
  if (common::loadU16Le(file.data() + 2) != kZtFileVersion) return ZtFileResult::BadVersion;
  if (file.size() < kZtFileSize) return ZtFileResult::Short;
  const ImageTake t =
      decodeConfigImageInto(std::span<const std::uint8_t, kConfigImageSize>(file.data() + 4, kConfigImageSize), into);
  if (take) *take = t;
  return ZtFileResult::Ok;
}

std::string ztFileResultText(ZtFileResult r) {
  switch (r) {
    case ZtFileResult::Ok: return {};
    case ZtFileResult::BadVersion: return "Ошибка при открытии конфигурации: неверная версия файла";
    case ZtFileResult::BadSignature:
    case ZtFileResult::Short: return "Ошибка при открытии конфигурации: неверный файл конфигурации";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

std::string cachePath(const std::string& devCfg, std::uint16_t n) {
  return common::joinPath(devCfg, std::to_string(n) + ".cfg");
}
std::string windowFilePath(const std::string& devCfg, std::uint16_t n) {
  return common::joinPath(devCfg, std::to_string(n) + "_window.cfg");
}
std::string comLogPath(const std::string& devCfg, std::uint16_t n) {
  return common::joinPath(devCfg, std::to_string(n) + "_com.log");
}

// The image starts with every record free, so a record that does not fit its slot comes out free
// here rather than keeping an older value.
std::optional<ZtConfigImage> decodeCacheFile(std::span<const std::uint8_t> file) {
  if (file.size() != kConfigImageSize) return std::nullopt;
  ZtConfigImage img;
  decodeConfigImageInto(std::span<const std::uint8_t, kConfigImageSize>(file.data(), kConfigImageSize), img);
  return img;
}

bool saveCacheFile(const std::string& path, const ZtConfigImage& img, std::string* error) {
  const auto bytes = encodeConfigImage(img);
  return common::writeFileAtomic(path, std::span<const std::uint8_t>(bytes.data(), bytes.size()), error);
}

// Values are held to 0..65535 before narrowing, so -5 is stored as 0 instead of wrapping to 65531.
// The last 8 bytes stay zero.
std::array<std::uint8_t, 16> encodeWindowFile(const ZtWindowPlacement& p) {
  std::array<std::uint8_t, 16> out{};
  auto u16 = [](int v) { return std::uint16_t(std::clamp(v, 0, 0xFFFF)); };
  common::storeU16Le(&out[0], u16(p.top));
  common::storeU16Le(&out[2], u16(p.left));
  common::storeU16Le(&out[4], u16(p.width));
  common::storeU16Le(&out[6], u16(p.height));
  return out;
}

std::optional<ZtWindowPlacement> decodeWindowFile(std::span<const std::uint8_t> file) {
  // Only the four stored words are needed, so a file without the reserved tail is still read.
  if (file.size() < 8) return std::nullopt;
  ZtWindowPlacement p;
  p.top = common::loadU16Le(&file[0]);
  p.left = common::loadU16Le(&file[2]);
  p.width = common::loadU16Le(&file[4]);
  p.height = common::loadU16Le(&file[6]);
  return p;
}

ZtWindowPlacement clampPlacement(ZtWindowPlacement p, int screenWidth, int screenHeight, int minWidth,
                                 int minHeight) {
  if (p.top > screenHeight) p.top = 10;
  if (p.left > screenWidth) p.left = 10;
  // std::clamp requires its lower bound not to exceed the upper one. With a minimum width of 800
  // on a 640 screen the upper bound becomes 800, and the minimum wins.
  const int maxW = std::max(minWidth, screenWidth), maxH = std::max(minHeight, screenHeight);
  p.width = std::clamp(p.width, minWidth, maxW);
  p.height = std::clamp(p.height, minHeight, maxH);
  return p;
}

// ---- cache slot ----------------------------------------------------------------------------------------------

std::uint8_t loadCachedConfig(app::DeviceTables& tables, std::uint16_t index, const std::string& devCfg) {
  std::lock_guard<std::mutex> g(tables.PollLock);
  const common::DeviceRecord* dev = tables.device(index);
  app::DevicePollNode* node = tables.pollNode(index);
  if (!dev || !node) return 0;
  const auto file = common::readWholeFile(cachePath(devCfg, dev->node_id));
  // An unreadable file leaves the slot alone and reports the flag it already had.
  if (!file) return node->cache_valid;
  const auto img = decodeCacheFile(*file);
  if (!img) {
    node->cache_valid = 0;
    node->cached_config.clear();
    node->cached_config.shrink_to_fit();
    return 0;
  }
  // The slot receives the re-encoded image rather than the raw file bytes, so refused records are
  // stored as free and the texts are terminated.
  const auto bytes = encodeConfigImage(*img);
  node->cached_config.assign(bytes.begin(), bytes.end());
  node->cache_valid = 1;
  return 1;
}

std::optional<ZtConfigImage> cachedConfig(app::DeviceTables& tables, std::uint16_t index) {
  std::lock_guard<std::mutex> g(tables.PollLock);
  const app::DevicePollNode* node = tables.pollNode(index);
  if (!node) return std::nullopt;
  // An empty slot fails the exact size test and gives nothing.
  return decodeCacheFile(node->cached_config);
}

// Runs in three stages: fill the slot under the lock, write the file without it so polling is not
// held up by the disk, then lock again to set the flag.
CacheWrite writeCache(app::DeviceTables& tables, const app::Addr4& address, const ZtConfigImage& img,
                      const std::string& devCfg, std::string* path) {
  std::uint16_t number = 0;
  {
    std::lock_guard<std::mutex> g(tables.PollLock);
    const std::int32_t index = tables.FindDeviceIndexByAddress(address);
    const common::DeviceRecord* dev = tables.device(index);
    app::DevicePollNode* node = tables.pollNode(index);
    if (!dev || !node) return CacheWrite::NoDevice;
    const auto bytes = encodeConfigImage(img);
    node->cached_config.assign(bytes.begin(), bytes.end());
    // The number is copied out because the record pointer must not be used once the lock is
    // released.
    number = dev->node_id;
  }
  const std::string file = cachePath(devCfg, number);
  if (path) *path = file;
  // An empty directory counts as a failed write and no file is attempted. `path` is already filled
  // by then, so the caller can name the file in its message.
  const bool ok = !devCfg.empty() && saveCacheFile(file, img);
  std::lock_guard<std::mutex> g(tables.PollLock);
  // The device is looked up again by address, since the table may have changed while the lock was
  // free. If it is gone, the written file still counts as Ok.
  const std::int32_t index = tables.FindDeviceIndexByAddress(address);
  app::DevicePollNode* node = tables.pollNode(index);
  if (!ok) return CacheWrite::FileError;
  if (node) node->cache_valid = 1;
  return CacheWrite::Ok;
}

}  // namespace devices::zt
