// The statistics of the site controller: the decoders of the Ethernet, RS-485 and memory replies, the
// derived memory figures and bars, the station texts, and the rotation of the four groups' polls.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "devices/common/memory_figures.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

enum class ZtStatGroup : std::uint8_t { Ethernet = 0, Rs485 = 1, Memory = 2, Rs485_2 = 3 };
inline constexpr std::size_t kStatGroups = 4;
std::uint8_t statPollCode(ZtStatGroup g);   // 0x12, 0x14, 0x18, 0x30
std::uint8_t statResetCode(ZtStatGroup g);  // 0x13, 0x15, 0x19, 0x31
Frame statPollFrame(ZtStatGroup g);
Frame statResetFrame(ZtStatGroup g);

struct ZtEthStat {
  std::uint32_t received = 0, sent = 0, bad = 0;
};
// An RS-485 station's state in the bus arbitration, as the statistics reply carries it.
enum ZtStationState : std::uint8_t {
  kZtStationReset = 0,
  kZtStationListen = 1,
  kZtStationFight = 2,
  kZtStationSlave = 3,
  kZtStationMaster = 4,
};

struct ZtRs485Stat {
  std::uint8_t state = 0, current = 0, configured = 0;
  std::uint32_t received = 0, sent = 0, bad = 0, activeMap = 0;
};
struct ZtMemStat {
  std::uint16_t blockSize = 0, blockCount = 0, freeBlocks = 0, leastFree = 0;  // count already less one
  PoolMemory figures() const { return poolMemory(blockSize, blockCount, freeBlocks, leastFree); }
  std::uint32_t total() const { return figures().total; }
  std::uint32_t freeBytes() const { return figures().free; }
  std::uint32_t used() const { return figures().used; }
  std::uint32_t mostUsed() const { return figures().peakUsed; }
};

struct ZtStatValues {
  ZtEthStat eth;
  ZtRs485Stat rs485, rs485_2;
  ZtMemStat mem;
};
// Takes a [0, code, ...] reply into `v`; the group taken, nothing for other codes (0x16 included) or a reply
// shorter than its group's fields.
std::optional<ZtStatGroup> takeStatReply(std::span<const std::uint8_t> reply, ZtStatValues& v);

// "Инициализация (Reset)" .. "Ведущая станция (Master)"; another state gives "Неизвестное состояние (N)".
std::string stationStateText(std::uint8_t state);
// The number of active stations for a slave or master station, "XX" otherwise.
std::string activeStationsText(const ZtRs485Stat& s);

// The poll rotation: each tick looks at one group and asks it when it is expanded.
class ZtStatPoller {
 public:
  std::optional<Frame> tick(const std::array<bool, kStatGroups>& expanded);
  std::uint8_t phase() const { return m_phase; }

 private:
  std::uint8_t m_phase = 0;
};

}  // namespace devices::zt
