/*
 * Builds the two-byte requests that poll or reset four groups of statistics, decodes the replies
 * into a shared ZtStatValues and turns station fields into text. The poller picks the next group
 * by rotation, and the reply's second byte, which equals the poll code, tells the decoder which
 * part of the values to fill. A reply is checked for length before anything is stored, so a
 * rejected one leaves the earlier values standing.
 */
#include "devices/site_controller/zt_stat_codec.h"

#include <bit>

#include "common/ByteReader.h"
#include "devices/site_controller/zt_text.h"

namespace devices::zt {

namespace {
// Indexed by the numeric value of ZtStatGroup, so the order here must follow the enum.
const std::uint8_t kPoll[kStatGroups] = {0x12, 0x14, 0x18, 0x30};

// Both RS-485 groups share this layout: three single bytes, one byte skipped at offset 3, then
// four little-endian 32-bit values ending at byte 20.
bool takeRs485(std::span<const std::uint8_t> d, ZtRs485Stat& s) {
  if (d.size() < 20) return false;
  s.state = d[0];
  s.current = d[1];
  s.configured = d[2];
  s.received = common::loadU32Le(d.data() + 4);
  s.sent = common::loadU32Le(d.data() + 8);
  s.bad = common::loadU32Le(d.data() + 12);
  s.activeMap = common::loadU32Le(d.data() + 16);
  return true;
}
}  // namespace

std::uint8_t statPollCode(ZtStatGroup g) { return kPoll[std::size_t(g)]; }
std::uint8_t statResetCode(ZtStatGroup g) { return std::uint8_t(kPoll[std::size_t(g)] + 1); }
Frame statPollFrame(ZtStatGroup g) { return {0, statPollCode(g)}; }
Frame statResetFrame(ZtStatGroup g) { return {0, statResetCode(g)}; }

std::optional<ZtStatGroup> takeStatReply(std::span<const std::uint8_t> reply, ZtStatValues& v) {
  if (reply.size() < 2 || reply[0] != 0) return std::nullopt;
  const auto d = reply.subspan(2);
  switch (reply[1]) {
    case 0x12:
      if (d.size() < 12) return std::nullopt;
      v.eth.received = common::loadU32Le(d.data());
      v.eth.sent = common::loadU32Le(d.data() + 4);
      v.eth.bad = common::loadU32Le(d.data() + 8);
      return ZtStatGroup::Ethernet;
    case 0x14:
      if (!takeRs485(d, v.rs485)) return std::nullopt;
      return ZtStatGroup::Rs485;
    case 0x30:
      if (!takeRs485(d, v.rs485_2)) return std::nullopt;
      return ZtStatGroup::Rs485_2;
    case 0x18: {
      if (d.size() < 8) return std::nullopt;
      ZtMemStat m;
      m.blockSize = common::loadU16Le(d.data());
      m.blockCount = common::loadU16Le(d.data() + 2);
      m.freeBlocks = common::loadU16Le(d.data() + 4);
      m.leastFree = common::loadU16Le(d.data() + 6);
      // A reported count of 33 is kept as 32; zero stays zero, as subtracting would wrap it to
      // 65535.
      if (m.blockCount != 0) --m.blockCount;
      v.mem = m;
      return ZtStatGroup::Memory;
    }
    default:
      return std::nullopt;
  }
}

std::string stationStateText(std::uint8_t state) {
  static const char* const kTexts[] = {"Инициализация (Reset)", "Прослушивание линии (Listen)", "Арбитраж (Fight)",
                                       "Ведомая станция (Slave)", "Ведущая станция (Master)"};
  if (state < 5) return kTexts[state];
  return ztFormat("Неизвестное состояние (%u)", unsigned(state));
}

std::string activeStationsText(const ZtRs485Stat& s) {
  // Each set bit of the map counts as one station, so 0x0000000B gives "3".
  if (s.state == kZtStationSlave || s.state == kZtStationMaster) return std::to_string(std::popcount(s.activeMap));
  return "XX";
}

std::optional<Frame> ZtStatPoller::tick(const std::array<bool, kStatGroups>& expanded) {
  const std::uint8_t g = m_phase;
  // The phase advances even when the group is collapsed, so with only Memory expanded one tick in
  // four yields a frame.
  m_phase = std::uint8_t((m_phase + 1) % kStatGroups);
  if (!expanded[g]) return std::nullopt;
  return statPollFrame(ZtStatGroup(g));
}

}  // namespace devices::zt
