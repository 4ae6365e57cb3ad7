/*
 * Turns a board model into two fixed-size byte layouts and back. The encoders copy each block to
 * its offset in a zeroed buffer. The decoders check the input first, fill a copy of the model and
 * assign it as their last step, so a refusal leaves the caller's model untouched. Settings blocks
 * travel as raw bytes and the settings codec is not run here, so the controls have to be encoded
 * before a save and applied after a load.
 */
#include "devices/e1_board/lys_files.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "devices/e1_board/lys_mapper_codec.h"

namespace devices::lys {

namespace {
// Each offset is the one before plus its block: 4 magic bytes, 512 image bytes up to 516, 7
// settings bytes up to 523, 30 * 12 flags up to 883, then one byte that completes 884.
constexpr std::size_t kLytImage = 4, kLytSettings = 516, kLytGroups = 523, kLytExtra = 883;
// The 2 * 16 coding flags starting at 519 end exactly at the file size, 551.
constexpr std::size_t kLy62Settings = 512, kLy62Coding = 519;
}  // namespace

const char* fileResultText(LysFileResult r) {
  switch (r) {
    case LysFileResult::Ok: return "";
    case LysFileResult::ReadError: return "Ошибка чтения файла.";
    case LysFileResult::NotForT74: return "Данный файл конфигурации нельзя использовать с платой ЛЮС-Т74";
    case LysFileResult::NotForLysT: return "Данный файл конфигурации нельзя использовать с платой ЛЮС-Т";
  }
  return "";
}

std::vector<std::uint8_t> encodeLyt(const LysBoardModel& m, std::uint16_t variantCode) {
  std::vector<std::uint8_t> f(kLytSize, 0);
  common::storeU32Le(f.data(), isGroupVariant(variantCode) ? kLytMagicT74 : kLytMagic);
  const auto img = m.image.bytes();
  std::copy(img.begin(), img.end(), f.begin() + kLytImage);
  // The settings block is split: bytes 0..6 go before the group table, byte 7 goes after it at
  // 883. decodeLyt joins them again.
  std::copy_n(m.settings4.begin(), 7, f.begin() + kLytSettings);
  for (std::size_t g = 0; g < kGroups; ++g)
    std::copy(m.groups[g].begin(), m.groups[g].end(), f.begin() + kLytGroups + g * kConfFlags);
  f[kLytExtra] = m.settings4[7];
  return f;
}

std::vector<std::uint8_t> encodeLy62(const LysBoardModel& m) {
  std::vector<std::uint8_t> f(kLy62Size, 0);
  const auto img = m.image.bytes();
  std::copy(img.begin(), img.end(), f.begin());
  std::copy(m.settings2.begin(), m.settings2.end(), f.begin() + kLy62Settings);
  for (std::size_t i = 0; i < 2; ++i)
    std::copy(m.coding[i].begin(), m.coding[i].end(), f.begin() + kLy62Coding + i * kCodingChannels);
  return f;
}

LysFileResult decodeLyt(std::span<const std::uint8_t> f, std::uint16_t variantCode, LysBoardModel& m) {
  if (f.size() < 4) return LysFileResult::ReadError;
  const std::uint32_t magic = common::loadU32Le(f.data());
  // The magic is compared before the full size, so a file of the other board kind gets its own
  // message even when its length is wrong too.
  if (isGroupVariant(variantCode) ? magic != kLytMagicT74 : magic != kLytMagic)
    return isGroupVariant(variantCode) ? LysFileResult::NotForT74 : LysFileResult::NotForLysT;
  if (f.size() != kLytSize) return LysFileResult::ReadError;
  LysBoardModel copy = m;
  copy.image.load(f.subspan<kLytImage, kImageBytes>());
  std::copy_n(f.begin() + kLytSettings, 7, copy.settings4.begin());
  // A nonzero byte becomes 1, so flags taken from a file are 0 or 1 in the model.
  for (std::size_t g = 0; g < kGroups; ++g)
    for (std::size_t k = 0; k < kConfFlags; ++k) copy.groups[g][k] = f[kLytGroups + g * kConfFlags + k] ? 1 : 0;
  copy.settings4[7] = f[kLytExtra];
  m = std::move(copy);
  return LysFileResult::Ok;
}

LysFileResult decodeLy62(std::span<const std::uint8_t> f, LysBoardModel& m) {
  // This layout has no magic; the exact length is the only test.
  if (f.size() != kLy62Size) return LysFileResult::ReadError;
  LysBoardModel copy = m;
  copy.image.load(f.subspan<0, kImageBytes>());
  std::copy_n(f.begin() + kLy62Settings, kSettings2, copy.settings2.begin());
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t c = 0; c < kCodingChannels; ++c)
      copy.coding[i][c] = f[kLy62Coding + i * kCodingChannels + c] ? 1 : 0;
  m = std::move(copy);
  return LysFileResult::Ok;
}

bool saveLyt(const std::string& path, const LysBoardModel& m, std::uint16_t variantCode, std::string* error) {
  return common::writeFileAtomic(path, encodeLyt(m, variantCode), error);
}

bool saveLy62(const std::string& path, const LysBoardModel& m, std::string* error) {
  return common::writeFileAtomic(path, encodeLy62(m), error);
}

LysFileResult loadLyt(const std::string& path, std::uint16_t variantCode, LysBoardModel& m) {
  const auto f = common::readWholeFile(path);
  if (!f) return LysFileResult::ReadError;
  return decodeLyt(*f, variantCode, m);
}

LysFileResult loadLy62(const std::string& path, LysBoardModel& m) {
  const auto f = common::readWholeFile(path);
  if (!f) return LysFileResult::ReadError;
  return decodeLy62(*f, m);
}

}  // namespace devices::lys
