// The gateway's ".cfg" file: signature 0xECAB7401 and the six files in working form (6, 5, 4, 1, 3, 2),
// 2665 bytes. A load reads and checks the whole file before anything reaches the model.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/tdm_gateway/gw_model.h"

namespace devices::gw {

inline constexpr std::uint32_t kCfgSignature = 0xECAB7401;
inline constexpr std::size_t kCfgFileSize = 2665;

enum class GwCfgError { None, Open, Read, Format, Create, Write };
// The caption of the error box (the box's text is the file name), UTF-8.
const char* gwCfgErrorCaption(GwCfgError e);

std::vector<std::uint8_t> gwEncodeCfg(const GwModel& model);
// The model changes only when the whole file is there and carries the signature.
GwCfgError gwDecodeCfg(std::span<const std::uint8_t> bytes, GwModel& model);
GwCfgError gwLoadCfg(const std::string& path, GwModel& model);
// Through a temporary file and a rename: a failed save leaves an existing file as it was.
GwCfgError gwSaveCfg(const std::string& path, const GwModel& model);

}  // namespace devices::gw
