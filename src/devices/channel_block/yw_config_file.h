// The channel block's ".cfg" file: a header of three u32 words {version, 0x2C04, checksum} and the blocks
// in the order of the block list, or in the older form {1, 0x2C04, 0} and the 2813-byte image (software
// below 1.03). Reading checks the signature and the sizes before it changes anything.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devices/channel_block/yw_blocks.h"
#include "devices/channel_block/yw_config.h"

namespace devices::yw {

inline constexpr std::size_t kYwCfgHeader = 12;

// The file's bytes for the program's blocks. `localCrc` goes into the header's third word (new form only).
std::vector<std::uint8_t> YwEncodeConfigFile(const YwConfigSet& cfg, const YwBlockList& list,
                                             std::uint16_t softwareVersion, std::uint16_t localCrc);

enum class YwLoadStatus : int { Read = 1, CannotOpen = -1, NotConfigFile = -2, Declined = -3 };

// Asked when the file's block list differs from the program's; true to read it all the same.
using YwAskOtherComposition = std::function<bool()>;

struct YwLoadResult {
  YwLoadStatus status = YwLoadStatus::CannotOpen;
  std::uint16_t fileCrc = 0;   // new form: the header's checksum, now the program's localConfigCrc
  bool crcTaken = false;       // true when the new form set fileCrc
};

// Reads a file's bytes into `cfg`. A wrong signature or a file too short for what its header promises is
// NotConfigFile and leaves `cfg` as it was; so does a declined file of another composition.
YwLoadResult YwDecodeConfigFile(std::span<const std::uint8_t> file, YwConfigSet& cfg, const YwBlockList& programList,
                                std::uint16_t softwareVersion, const YwAskOtherComposition& ask);

// File forms of the above. Saving writes a temporary file and renames it; false with `error` on failure.
bool YwSaveConfigFile(const std::string& path, const YwConfigSet& cfg, const YwBlockList& list,
                      std::uint16_t softwareVersion, std::uint16_t localCrc, std::string* error = nullptr);
YwLoadResult YwLoadConfigFile(const std::string& path, YwConfigSet& cfg, const YwBlockList& programList,
                              std::uint16_t softwareVersion, const YwAskOtherComposition& ask);

// The editor's boxes for the read results (UTF-8), empty for Read.
std::string YwLoadStatusText(YwLoadStatus s);
inline constexpr const char* kYwSaveFailedText = "Ошибка сохранения файла";
// The loader's question for a file of another block composition (Yes/No, warning icon, caption "Линкоскоп").
inline constexpr const char* kYwOtherCompositionQuestion =
    "Сохраненная конфигурация не соответствует текущему устройству! Возможно, изменилась версия ПО, адрес или "
    "состав блока. Перед применением данной конфигурации необходимо проверить все параметры.\nПрименить "
    "конфигурацию?";

// The per-device file: <DevCfg>/<device number>.cfg.
std::string YwDeviceConfigPath(const std::string& devCfgFolder, std::uint16_t deviceNumber);

}  // namespace devices::yw
