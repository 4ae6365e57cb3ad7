// Reading and writing the channel block's ".cfg" files.
#include "devices/channel_block/yw_config_file.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace devices::yw {

// Turns a configuration into the bytes of a ".cfg" file and back, with thin wrappers for the disk
// work and texts for the outcomes. For software from 1.03 the decoder takes the block order from
// the version in the file's header, not from the program's list, and asks the caller when the two
// lists differ. The encoder puts the caller's checksum in the header, and the decoder hands the
// stored one back in its result without comparing it with the data.
std::vector<std::uint8_t> YwEncodeConfigFile(const YwConfigSet& cfg, const YwBlockList& list, std::uint16_t sw,
                                             std::uint16_t localCrc) {
  const bool older = sw < ywVersion(1, 3);
  std::vector<std::uint8_t> out(kYwCfgHeader, 0);
  if (older) {
    common::storeU32Le(&out[0], 1);
  } else {
    // The decoder rebuilds the block list from these two bytes, so sw must be the version that the
    // given list belongs to.
    out[0] = std::uint8_t(ywMajor(sw));
    out[1] = std::uint8_t(ywMinor(sw));
  }
  common::storeU32Le(&out[4], kYwPort);
  common::storeU32Le(&out[8], older ? 0u : localCrc);
  if (older) {
    out.insert(out.end(), cfg.image.begin(), cfg.image.end());
    return out;
  }
  out.reserve(kYwCfgHeader + list.total);
  for (std::uint8_t kind : list.kinds) {
    auto b = cfg.block(kind);
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

YwLoadResult YwDecodeConfigFile(std::span<const std::uint8_t> file, YwConfigSet& cfg, const YwBlockList& programList,
                                std::uint16_t sw, const YwAskOtherComposition& ask) {
  YwLoadResult r;
  // Set up front so that each early return below reports a bad file.
  r.status = YwLoadStatus::NotConfigFile;
  if (file.size() < kYwCfgHeader || common::loadU32Le(&file[4]) != kYwPort) return r;
  const auto body = file.subspan(kYwCfgHeader);
  if (sw < ywVersion(1, 3)) {
    // Older software: header and image, whatever the first word says.
    if (body.size() < img::kSize) return r;
    // Only the image changes here, and crcTaken stays false, which tells the caller that no
    // checksum came with the file.
    std::copy_n(body.begin(), img::kSize, cfg.image.begin());
    r.status = YwLoadStatus::Read;
    return r;
  }
  const YwBlockList fileList = YwBuildBlockList(ywVersion(file[0], file[1]));
  std::size_t need = 0;
  for (std::uint8_t kind : fileList.kinds) need += ywBlockSize(kind);
  if (body.size() < need) return r;
  // Asked only after the size check, so a truncated file is refused without a question. An empty
  // ask function counts as a refusal.
  if (!(fileList == programList) && !(ask && ask())) {
    r.status = YwLoadStatus::Declined;
    return r;
  }
  // Nothing can fail from here on. Clearing first leaves blocks absent from the file's list at
  // zero instead of mixing in the previous configuration.
  cfg.clearForLoad();
  std::size_t at = 0;
  for (std::uint8_t kind : fileList.kinds) {
    auto b = cfg.block(kind);
    std::copy_n(body.begin() + std::ptrdiff_t(at), b.size(), b.begin());
    at += b.size();
  }
  cfg.clampPhoneCount();
  // The header word is 32 bits wide, but the checksum is its low 16.
  r.fileCrc = std::uint16_t(common::loadU32Le(&file[8]));
  r.crcTaken = true;
  r.status = YwLoadStatus::Read;
  return r;
}

bool YwSaveConfigFile(const std::string& path, const YwConfigSet& cfg, const YwBlockList& list, std::uint16_t sw,
                      std::uint16_t localCrc, std::string* error) {
  return common::writeFileAtomic(path, YwEncodeConfigFile(cfg, list, sw, localCrc), error);
}

YwLoadResult YwLoadConfigFile(const std::string& path, YwConfigSet& cfg, const YwBlockList& programList,
                              std::uint16_t sw, const YwAskOtherComposition& ask) {
  auto bytes = common::readWholeFile(path);
  // A default result already carries CannotOpen.
  if (!bytes) return {};
  return YwDecodeConfigFile(*bytes, cfg, programList, sw, ask);
}

std::string YwLoadStatusText(YwLoadStatus s) {
  switch (s) {
    case YwLoadStatus::CannotOpen: return "Ошибка открытия файла";
    case YwLoadStatus::NotConfigFile: return "Неверный файл конфигурации";
    case YwLoadStatus::Declined: return "Файл конфигурации не соответствует выбранному устройству";
    default: return {};
  }
}

std::string YwDeviceConfigPath(const std::string& devCfgFolder, std::uint16_t deviceNumber) {
  return common::joinPath(devCfgFolder, std::to_string(deviceNumber) + ".cfg");
}

}  // namespace devices::yw
