/*
 * Turns a configuration image into bytes and back for two fixed-layout files, and into a printable
 * text listing. The cache file belongs to one block: its identity is checked before a field is
 * copied, and beginDeviceRead and endDeviceRead place its load and save around a transfer. The
 * .qyf file carries the working image with no block identity, and is decoded into a scratch copy
 * first. Encoders and decoders share the offset constants below, so a change of layout has to be
 * made in both directions at once.
 */
#include "devices/e1_block/qy51_files.h"

#include <cstdio>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"
#include "devices/e1_block/qy51_grid.h"

namespace devices::qy51 {

namespace {

// Byte offsets in the cache file, where one field starts as the one before it ends: magic 4,
// address 4 and name 64 bytes put the map at 72, and its 16 × 1024 bytes put the options at 16456.
// The slot labels end at 30130, which is kCacheFileSize.
constexpr std::size_t kCacheMap = 72, kCacheOptions = 16456, kCachePhoneCount = 16968, kCachePhones = 16970,
                      kCacheStreamLabels = 22130, kCacheSlotLabels = 22450;
// Offsets in the .qyf file, also without gaps: 16 DS masks of 4 bytes from 108 end at 172, and 512
// slots of 47 bytes from 17086 end at 41150.
constexpr std::size_t kQyfGeneral = 4, kQyfDs = 108, kQyfOptions = 172, kQyfMap = 684, kQyfTs0 = 17068,
                      kQyfCount = 17084, kQyfSlots = 17086, kQyfStreamLabels = 41150, kQyfSlotLabels = 41470;
// A stored slot is a 4-byte used flag followed by the 43 bytes of the telephone record.
constexpr std::size_t kSlotBytes = 47;

// Neither put nor get checks bounds: the buffer must already have its full size, and the array's
// elements must be single bytes, since size() is taken as a byte count.
template <class A>
void put(std::vector<std::uint8_t>& f, std::size_t at, const A& a) {
  std::memcpy(f.data() + at, a.data(), a.size());
}
template <class A>
void get(std::span<const std::uint8_t> f, std::size_t at, A& a) {
  std::memcpy(a.data(), f.data() + at, a.size());
}

}  // namespace

std::string qy51CacheFilePath(const std::string& devCfgDir, std::uint16_t deviceNumber) {
  return common::joinPath(devCfgDir, std::to_string(deviceNumber) + ".cfg");
}

bool adoptIndexNamedCacheFile(const std::string& devCfgDir, std::uint16_t deviceNumber, std::uint16_t deviceIndex,
                              const std::array<std::uint8_t, 4>& addr) {
  // With equal numbers both names are the same file, so there is nothing to rename.
  if (deviceNumber == deviceIndex) return false;
  const std::string target = qy51CacheFilePath(devCfgDir, deviceNumber);
  std::error_code ec;
  // A file already under the number's name wins and is not overwritten.
  if (std::filesystem::exists(target, ec)) return false;
  const std::string old = qy51CacheFilePath(devCfgDir, deviceIndex);
  const auto f = common::readWholeFile(old);
  // The size is tested first, so the reads of the magic and the address stay inside the buffer.
  if (!f || f->size() != kCacheFileSize || common::loadU32Le(f->data()) != kQy51Magic ||
      std::memcmp(f->data() + 4, addr.data(), 4) != 0)
    return false;
  std::filesystem::rename(old, target, ec);
  return !ec;
}

// Writes all kMaxPhones records whatever phoneCount says, which keeps the later offsets fixed.
std::vector<std::uint8_t> encodeCacheFile(const Qy51ConfigImage& img, const std::array<std::uint8_t, 4>& addr,
                                          const Name64& name) {
  std::vector<std::uint8_t> f(kCacheFileSize, 0);
  common::storeU32Le(f.data(), kQy51Magic);
  put(f, 4, addr);
  put(f, 8, name);
  put(f, kCacheMap, img.cachedMap);
  put(f, kCacheOptions, img.cachedOptions);
  common::storeU16Le(f.data() + kCachePhoneCount, img.phoneCount);
  for (std::size_t k = 0; k < kMaxPhones; ++k) put(f, kCachePhones + k * kPhoneBytes, img.phones[k].bytes);
  put(f, kCacheStreamLabels, img.streamLabels);
  put(f, kCacheSlotLabels, img.slotLabels);
  return f;
}

int decodeCacheFile(std::span<const std::uint8_t> f, Qy51ConfigImage& img, const std::array<std::uint8_t, 4>& addr,
                    const Name64& name) {
  if (f.size() < 4) return -1;
  // The magic is looked at before the exact size, so a foreign file of another length gives -2,
  // while a cut or overlong cache file gives -1. Copying starts only after the last check, which
  // is why a refusal leaves the image as it was.
  if (common::loadU32Le(f.data()) != kQy51Magic) return -2;
  if (f.size() != kCacheFileSize) return -1;
  if (std::memcmp(f.data() + 4, addr.data(), 4) != 0) return -3;
  if (std::memcmp(f.data() + 8, name.data(), 64) != 0) return -4;
  get(f, kCacheMap, img.cachedMap);
  get(f, kCacheOptions, img.cachedOptions);
  // A count above the table size is cut to it, so later loops over phones stay inside the array.
  img.phoneCount = std::min<std::uint16_t>(common::loadU16Le(f.data() + kCachePhoneCount), kMaxPhones);
  for (std::size_t k = 0; k < kMaxPhones; ++k) get(f, kCachePhones + k * kPhoneBytes, img.phones[k].bytes);
  get(f, kCacheStreamLabels, img.streamLabels);
  get(f, kCacheSlotLabels, img.slotLabels);
  return 1;
}

int LoadCacheFile(const std::string& path, Qy51ConfigImage& img, const std::array<std::uint8_t, 4>& addr,
                  const Name64& name) {
  const auto f = common::readWholeFile(path);
  if (!f) return -1;
  return decodeCacheFile(*f, img, addr, name);
}

int SaveCacheFile(const std::string& path, const Qy51ConfigImage& img, const std::array<std::uint8_t, 4>& addr,
                  const Name64& name) {
  // For a bare file name find_last_of gives npos and dir equals path, so no directory is made.
  const auto dir = path.substr(0, path.find_last_of('/'));
  if (dir != path) common::makeDirs(dir);
  return common::writeFileAtomic(path, encodeCacheFile(img, addr, name)) ? 1 : -1;
}

void beginDeviceRead(Qy51ConfigImage& img, bool fast, const std::string& cachePath,
                     const std::array<std::uint8_t, 4>& addr, const Name64& name) {
  img.beginRead();
  if (fast) {
    // The result is not needed: a refused file changes nothing, and the checksums are then taken
    // over what the cache already holds.
    LoadCacheFile(cachePath, img, addr, name);
    img.computeCachedChecksums();
  } else {
    // Without fast mode the map and options start from zero, so no old cell can pass for one that
    // was read.
    img.clearCache();
  }
}

void endDeviceRead(Qy51ConfigImage& img, const std::string& cachePath, const std::array<std::uint8_t, 4>& addr,
                   const Name64& name) {
  // The read is finished before saving, so that the tables and checksums are settled from the same
  // data that goes into the file.
  img.finishRead();
  SaveCacheFile(cachePath, img, addr, name);
}

std::vector<std::uint8_t> encodeQyf(const Qy51ConfigImage& img) {
  std::vector<std::uint8_t> f(kQyfFileSize, 0);
  common::storeU32Le(f.data(), kQy51Magic);
  put(f, kQyfGeneral, img.general.b);
  // Multi-byte values go through the little-endian helpers, so the file does not depend on the
  // PC's byte order.
  for (std::size_t e = 0; e < 16; ++e) common::storeU32Le(f.data() + kQyfDs + 4 * e, img.dsMask[e]);
  put(f, kQyfOptions, img.options);
  for (std::size_t i = 0; i < img.map.size(); ++i)
    for (std::size_t w = 0; w < 16; ++w) common::storeU16Le(f.data() + kQyfMap + i * 32 + 2 * w, img.map[i][w]);
  put(f, kQyfTs0, img.ts0);
  common::storeU16Le(f.data() + kQyfCount, img.slotCount);
  for (std::size_t s = 0; s < img.phoneSlots.size(); ++s) {
    common::storeU32Le(f.data() + kQyfSlots + s * kSlotBytes, img.phoneSlots[s].used);
    put(f, kQyfSlots + s * kSlotBytes + 4, img.phoneSlots[s].rec.bytes);
  }
  put(f, kQyfStreamLabels, img.edStreamLabels);
  put(f, kQyfSlotLabels, img.edSlotLabels);
  return f;
}

QyfResult decodeQyf(std::span<const std::uint8_t> f, Qy51ConfigImage& img) {
  if (f.size() < 4) return QyfResult::ShortRead;
  if (common::loadU32Le(f.data()) != kQy51Magic) return QyfResult::BadMagic;
  // The file has one size; a longer one is not ours either, and is refused as a short one is.
  if (f.size() != kQyfFileSize) return QyfResult::ShortRead;
  // The copy starts from the current image, so the cache and checksums, which the file does not
  // hold, survive the assignment at the end. It lives on the heap because the image is tens of
  // kilobytes.
  auto tmp = std::make_unique<Qy51ConfigImage>(img);
  get(f, kQyfGeneral, tmp->general.b);
  for (std::size_t e = 0; e < 16; ++e) tmp->dsMask[e] = common::loadU32Le(f.data() + kQyfDs + 4 * e);
  get(f, kQyfOptions, tmp->options);
  // Options are nibbles; stray high bits from the file are dropped.
  for (auto& o : tmp->options) o &= 15;
  for (std::size_t i = 0; i < tmp->map.size(); ++i)
    for (std::size_t w = 0; w < 16; ++w) tmp->map[i][w] = common::loadU16Le(f.data() + kQyfMap + i * 32 + 2 * w);
  get(f, kQyfTs0, tmp->ts0);
  // The count stored in the file is not read. Used slots are counted here instead, in stream and
  // timeslot order, so when there are more than 120 the ones at the end lose their place.
  std::uint16_t used = 0;
  for (std::size_t s = 0; s < tmp->phoneSlots.size(); ++s) {
    auto& slot = tmp->phoneSlots[s];
    slot.used = common::loadU32Le(f.data() + kQyfSlots + s * kSlotBytes);
    get(f, kQyfSlots + s * kSlotBytes + 4, slot.rec.bytes);
    if (!slot.used) continue;
    if (used == kMaxPhones) slot.used = 0;
    else ++used;
  }
  tmp->slotCount = used;
  get(f, kQyfStreamLabels, tmp->edStreamLabels);
  get(f, kQyfSlotLabels, tmp->edSlotLabels);
  // The masks are not in the file and follow from the slots, so they are rebuilt once the slots
  // are final.
  tmp->rebuildPhoneMasks();
  img = *tmp;
  return QyfResult::Ok;
}

QyfResult loadQyf(const std::string& path, Qy51ConfigImage& img) {
  const auto f = common::readWholeFile(path);
  if (!f) return QyfResult::OpenFailed;
  return decodeQyf(*f, img);
}

bool saveQyf(const std::string& path, const Qy51ConfigImage& img, std::string* error) {
  return common::writeFileAtomic(path, encodeQyf(img), error);
}

// Cells come from fillConfigGrid in UTF-8 and are converted before padding: in Windows-1251 a
// letter is one byte, so the %6s widths count letters and the columns line up.
std::string exportTables(const Qy51ConfigImage& img, int groups, const std::string& nameUtf8,
                         const std::array<std::uint8_t, 4>& addr) {
  const Qy51GridTexts g = fillConfigGrid(img, groups);
  const auto& gb = img.general;
  std::string out;
  // For short cells only: the result is cut at 255 bytes.
  auto add = [&](const char* f, const std::string& s) {
    char buf[256];
    std::snprintf(buf, sizeof buf, f, s.c_str());
    out += buf;
  };
  auto cp = [](const std::string& s) { return common::utf8ToCp1251(s); };
  auto lit = [&](const char* utf8) { out += cp(utf8); };
  char head[200];
  std::snprintf(head, sizeof head, "[%d.%d.%d.%d]\n\n", addr[0], addr[1], addr[2], addr[3]);
  // The name is converted before the cut, so the limit of 63 falls between whole letters.
  out += cp("ЧЮ-51[") + cp(nameUtf8).substr(0, 63) + cp("], адрес: ") + head;
  lit("Таблица конфигурации потоков Е1:\n");
  // The rule is as wide as a row: 8 characters of heading plus 16 columns of 7 make 120. The
  // second table has a heading of 4, hence 116.
  out += std::string(120, '-') + "\n";
  add("%7s|", cp(g.at(0, 0)));
  for (int c = 1; c <= 16; ++c) add("%6s|", cp(g.at(c, 0)));
  out += "\n-------+";
  for (int c = 0; c < 16; ++c) out += "------+";
  out += "\n";
  lit(" Шлейф |");
  for (int e = 1; e <= 16; ++e) lit(gb.looped(e) ? " вкл  |" : "      |");
  lit("\n CRC4  |");
  for (int e = 1; e <= 16; ++e) lit(gb.crc4On(e) ? " вкл  |" : "      |");
  lit("\n Код   |");
  // One bit of byte 8 holds the line code of four neighbouring streams, so bit 1 prints the
  // columns of streams 5 to 8.
  for (int gr = 0; gr < 4; ++gr)
    lit(((gb.b[8] >> gr) & 1) ? " AMI  | AMI  | AMI  | AMI  |" : " HDB3 | HDB3 | HDB3 | HDB3 |");
  lit("\n Синхр.|");
  for (int e = 1; e <= 16; ++e) {
    const int s = gb.sync(e);
    char buf[32];
    if (s == 0) { lit(" внутр|"); continue; }
    // The padding moves to the tail to keep the column at 7 characters: 7 gives " 7Е1  |" and 12
    // gives " 12Е1 |".
    std::snprintf(buf, sizeof buf, s < 10 ? " %d" : " %d", s);
    out += buf + cp(s < 10 ? "Е1  |" : "Е1 |");
  }
  lit("\n Резерв|");
  for (int e = 1; e <= 16; ++e) {
    if (!gb.isReserve(e)) { out += "      |"; continue; }
    char buf[16];
    // The low six bits hold the partner's stream number; the bits above them are flags.
    std::snprintf(buf, sizeof buf, " %2d", gb.reserve(e) & 63);
    out += buf + cp("Е1 |");
  }
  out += "\n" + std::string(120, '-') + "\n";
  lit("\nТаблица коммутации потоков Е1:\n");
  out += std::string(116, '-') + "\n";
  add("%3s|", cp(g.at(0, 0)));
  for (int c = 1; c <= 16; ++c) add("%6s|", cp(g.at(c, 0)));
  out += "\n---+";
  for (int c = 0; c < 16; ++c) out += "------+";
  out += "\n";
  for (int r = 1; r <= 32; ++r) {
    add("%3s|", cp(g.at(0, r)));
    for (int c = 1; c <= 16; ++c) add("%6s|", cp(g.at(c, r)));
    out += "\n";
  }
  out += std::string(116, '-') + "\n";
  return out;
}

}  // namespace devices::qy51
