// The ЯЧ-32 statistics replies (0x15 system, 0x11 HDLC, 0x17 RS-485, 0x42 Ethernet switch), their texts and
// the rotating requests and reset commands of the statistics window's six pages.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/common/station_state.h"

namespace devices::yq32 {

inline constexpr std::size_t kSystemReplyMin = 18;
inline constexpr std::size_t kHdlcReplyMin = 66;
inline constexpr std::size_t kRs485ReplyMin = 22;
inline constexpr std::size_t kEthReplyMin = 62;

struct SystemStats {
  std::uint16_t blockSize = 0, blockCount = 0, freeBlocks = 0, lowestFree = 0, restarts = 0, softRestarts = 0;
  std::uint32_t resetCause = 0;
};
std::optional<SystemStats> decodeSystem(std::span<const std::uint8_t> p);

// The memory figures: the block count less one (when not 0) times the block size.
struct MemoryFigures {
  std::uint32_t total = 0, free = 0, used = 0, maxUsed = 0;
  int usedPercent = 0;
  std::optional<int> maxPercent;  // unchanged when the total is 0
};
MemoryFigures memoryFigures(const SystemStats& s);
// The first set bit of the reset cause: "JTAG hard reset" ... "power-on reset", none: "uknown".
const char* resetCauseText(std::uint32_t bits);

using HdlcCounters = std::array<std::uint16_t, 8>;
struct HdlcReply {
  std::uint8_t first = 0;
  std::array<HdlcCounters, 4> channels{};
};
// Channel starts above 28 are refused.
std::optional<HdlcReply> decodeHdlc(std::span<const std::uint8_t> p);
// Which grid and row channel `c` goes to: grid 0 DSL (rows 8 − c), 1 E1, 2 ДС; nothing for a start that shows
// in no grid.
struct GridRow {
  int grid = 0, row = 0;
};
std::optional<GridRow> hdlcGridRow(std::uint8_t first, int channel);

struct Rs485Stats {
  std::uint8_t state = 0, current = 0, configured = 0;
  std::uint32_t received = 0, sent = 0, bad = 0, stations = 0;
};
// Little-endian on the board, big-endian on the block.
std::optional<Rs485Stats> decodeRs485(std::span<const std::uint8_t> p);

using EthPort = std::array<std::uint32_t, 5>;  // Good RX, Alarm RX, Drop RX, Good TX, Drop TX
struct EthReply {
  std::uint8_t first = 0;
  std::array<EthPort, 3> ports{};
};
// Port starts above 6 are refused.
std::optional<EthReply> decodeEth(std::span<const std::uint8_t> p);

// The statistics window's pages and their requests.
enum class StatPage : int { System = 0, HdlcDsl = 1, HdlcE1 = 2, HdlcDs = 3, Rs485 = 4, Ethernet = 5 };
class Yq32StatPoll {
 public:
  void reset() { m_index = 0; }
  std::vector<std::uint8_t> next(StatPage page);
  std::uint32_t index() const { return m_index; }

 private:
  std::uint32_t m_index = 0;
};

// The packets of a page's reset button in groups, in sending order (each packet already repeated three
// times): one group for every page but ДС, whose five HDLC groups go one by one with a pause between them.
using ResetGroup = std::vector<std::vector<std::uint8_t>>;
std::vector<ResetGroup> resetGroups(StatPage page);
inline constexpr int kResetPauseMs = 10;
// The packets of all groups in sending order.
std::vector<std::vector<std::uint8_t>> resetPackets(StatPage page);

}  // namespace devices::yq32
