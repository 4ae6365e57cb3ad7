// The board configuration files: ".lyt" of the 4xE1 boards (884 bytes) and ".ly62" of the 2xE1 boards
// (551 bytes). A file is checked whole in a copy before the live configuration takes it; saves go through a
// temporary file and a rename.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/e1_board/lys_link.h"

namespace devices::lys {

constexpr std::size_t kLytSize = 884;
constexpr std::size_t kLy62Size = 551;
constexpr std::uint32_t kLytMagicT74 = 0x3344;
constexpr std::uint32_t kLytMagic = 0x5577;

enum class LysFileResult {
  Ok,
  ReadError,  // "Ошибка чтения файла."
  NotForT74,  // "Данный файл конфигурации нельзя использовать с платой ЛЮС-Т74"
  NotForLysT, // "Данный файл конфигурации нельзя использовать с платой ЛЮС-Т"
};
// The message box text of a failed open (empty for Ok).
const char* fileResultText(LysFileResult r);

// The file bytes from the model (its settings blocks as they are: encode the controls first).
std::vector<std::uint8_t> encodeLyt(const LysBoardModel& m, std::uint16_t variantCode);
std::vector<std::uint8_t> encodeLy62(const LysBoardModel& m);
// Takes the image, the settings and the family's table from the file into `m`, only when the whole file is
// right; `m` is left as it was otherwise.
LysFileResult decodeLyt(std::span<const std::uint8_t> file, std::uint16_t variantCode, LysBoardModel& m);
LysFileResult decodeLy62(std::span<const std::uint8_t> file, LysBoardModel& m);

bool saveLyt(const std::string& path, const LysBoardModel& m, std::uint16_t variantCode, std::string* error = nullptr);
bool saveLy62(const std::string& path, const LysBoardModel& m, std::string* error = nullptr);
LysFileResult loadLyt(const std::string& path, std::uint16_t variantCode, LysBoardModel& m);
LysFileResult loadLy62(const std::string& path, LysBoardModel& m);

}  // namespace devices::lys
