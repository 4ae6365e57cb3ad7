// The settings blocks of the channel block's plug-in modules as their dialogs show them: the RS-232C rate code,
// the voice module levels, the serial and two-channel serial module blocks, and which dialog a module button
// opens. Plain data both ways, so the dialogs stay thin and a test drives the codes without a window.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "devices/channel_block/yw_config.h"

namespace devices::yw {

// RS-232C module (block 3, byte 1): list position 0..4 ("9600" .. "57600") and the stored code.
std::optional<int> YwRs232RateIndex(std::uint8_t code);  // none for an unknown code
std::uint8_t YwRs232RateCode(int index);                 // 23 for any position but 1..4

// A voice module level edit: text below 1 or not a number is 0, above 255 is 255.
int YwClampLevelText(const std::string& text);

// One channel of a serial module block (3 bytes) as its dialog's lists show it.
struct YwSerialView {
  bool transparent = false;  // cbbMode: 0 "Асинхронный", 1 "Прозрачный"
  int asyncRate = -1;        // cbbBaudrateAsync position, -1 none
  int syncRate = 0;          // cbbBaudrateSync position
  bool loop = false;         // cbbLoopEnable
  bool nineBits = false;     // cbbBits
  std::optional<int> bias;   // cbbRSafe position; none leaves the list as it is
  int scheme = 0;            // cbbConnectionType position
  bool operator==(const YwSerialView&) const = default;
};
YwSerialView YwSerialToView(std::span<const std::uint8_t, 3> b);
void YwSerialFromView(const YwSerialView& v, std::span<std::uint8_t, 3> b);
// The scheme list of a mode.
std::span<const char* const> YwSerialSchemes(bool transparent);

// Which dialog a module button opens, and with which block index.
enum class YwModuleDialog { None, NoSettings, DslUnit, Rs232, Level, Serial, DualSerial };
struct YwModuleChoice {
  YwModuleDialog dialog = YwModuleDialog::None;  // None: nothing is opened (the block is not held)
  int index = 0;
  std::uint8_t type = 0;
};
YwModuleChoice YwChooseModuleDialog(const YwConfigSet& cfg, const YwBlockList& list, int slot,
                                    std::uint16_t software, std::uint16_t hardware);
inline constexpr const char* kYwNoSettingsText = "Данный модуль не имеет функции настройки";

}  // namespace devices::yw
