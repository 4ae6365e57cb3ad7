// The devices' DS log files (trace, snapshot of the system, errors, checks): a 24-byte big-endian head with
// either magic, the 64-byte device name, then a body by kind. The listing goes as far as the file's data; the
// counts and sizes of the head are held to what the file and the records can carry.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "dispatch/engine/ds_stat_render.h"

namespace dispatch::engine {

inline constexpr std::size_t kDsLogHeadSize = 24, kDsLogNameSize = 64;
enum : std::uint8_t { kDsLogTrace = 1, kDsLogSnapshot = 2, kDsLogErrors = 3, kDsLogChecks = 4, kDsLogTrace2 = 5 };

struct DsLogHeader {
  std::uint8_t kind = 0;
  std::uint16_t type = 0, sw_version = 0, hw_version = 0, ds_version = 0;
  std::array<std::uint8_t, 4> address{};
  std::uint32_t time = 0;
  std::uint8_t number_len = 0, record_size = 0;
};
// The head, or nothing for a wrong magic or a head cut short.
std::optional<DsLogHeader> DsLogReadHeader(std::span<const std::uint8_t> file);

// Lists a log file (appending to `out`); -1 for a wrong magic (nothing listed). A trace file's records are
// listed as the trace view and `view` turns to it (history view, mode 7).
int DsLogFileShow(DsLines& out, std::span<const std::uint8_t> file, DsStatView& view);

}  // namespace dispatch::engine
