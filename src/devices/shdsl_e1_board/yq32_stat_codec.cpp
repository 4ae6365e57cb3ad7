// ЯЧ-32 statistics replies and requests.
#include "devices/shdsl_e1_board/yq32_stat_codec.h"

#include "common/ByteReader.h"
#include "devices/common/memory_figures.h"

namespace devices::yq32 {

using common::loadU16Le;
using common::loadU32Le;

// The reset cause is read big-endian although the six counts before it are little-endian. Its four
// bytes end at offset 17, which gives the 18-byte minimum.
std::optional<SystemStats> decodeSystem(std::span<const std::uint8_t> p) {
  if (p.size() < kSystemReplyMin) return std::nullopt;
  return SystemStats{loadU16Le(&p[2]),  loadU16Le(&p[4]),  loadU16Le(&p[6]),
                     loadU16Le(&p[8]),  loadU16Le(&p[10]), loadU16Le(&p[12]),
                     common::loadU32Be(&p[14])};
}

MemoryFigures memoryFigures(const SystemStats& s) {
  // A block count of 0 stays 0, since subtracting one would wrap to 65535 blocks.
  const PoolMemory f =
      poolMemory(s.blockSize, s.blockCount ? std::uint16_t(s.blockCount - 1) : 0, s.freeBlocks, s.lowestFree);
  MemoryFigures m{f.total, f.free, f.used, f.peakUsed, f.usedPercent, std::nullopt};
  // With no memory the maximum stays empty, so a caller can tell it from a real 0 percent.
  if (f.total) m.maxPercent = f.peakPercent;
  return m;
}

const char* resetCauseText(std::uint32_t bits) {
  static const struct {
    std::uint32_t bit;
    const char* text;
  } kCauses[] = {{0x200, "JTAG hard reset"},   {0x100, "OCD reset"},          {0x80, "CPU error"},
                 {0x10, "JTAG reset"},         {0x08, "watchdog reset"},      {0x04, "external reset pin"},
                 {0x02, "brown-out detector"}, {0x01, "power-on reset"}};
  // Table order is the priority when several bits are set: 0x14 gives "JTAG reset", not "external
  // reset pin". Bits without an entry, such as 0x40, fall through to the last text.
  for (const auto& c : kCauses)
    if (bits & c.bit) return c.text;
  return "uknown";
}

std::optional<HdlcReply> decodeHdlc(std::span<const std::uint8_t> p) {
  if (p.size() < kHdlcReplyMin || p[1] > 28) return std::nullopt;
  HdlcReply r;
  r.first = p[1];
  // Channel c starts at 2 + 16c with eight two-byte counters, so channel 3 ends at byte 65, the
  // last of the 66 required.
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t k = 0; k < 8; ++k) r.channels[c][k] = loadU16Le(&p[2 + c * 16 + k * 2]);
  return r;
}

// The channel is the absolute number, not the place within the reply, and rows count from 1:
// channel 0 goes to row 8 and 7 to row 1 in grid 0, channel 12 to row 1 and 31 to row 20 in grid
// 2.
std::optional<GridRow> hdlcGridRow(std::uint8_t first, int channel) {
  switch (first) {
    case 0:
    case 4: return GridRow{0, 8 - channel};
    case 8: return GridRow{1, channel - 8 + 1};
    case 12: case 16: case 20: case 24: case 28: return GridRow{2, channel - 11};
    default: return std::nullopt;
  }
}

std::optional<Rs485Stats> decodeRs485(std::span<const std::uint8_t> p) {
  if (p.size() < kRs485ReplyMin) return std::nullopt;
  return Rs485Stats{p[2], p[3], p[4], loadU32Le(&p[6]), loadU32Le(&p[10]), loadU32Le(&p[14]), loadU32Le(&p[18])};
}

std::optional<EthReply> decodeEth(std::span<const std::uint8_t> p) {
  // A start of 6 covers ports 6 to 8, the last block that next() asks for.
  if (p.size() < kEthReplyMin || p[1] > 6) return std::nullopt;
  EthReply r;
  r.first = p[1];
  for (std::size_t k = 0; k < 3; ++k)
    for (std::size_t f = 0; f < 5; ++f) r.ports[k][f] = loadU32Le(&p[2 + k * 20 + f * 4]);
  return r;
}

// The pages share one index, and HdlcE1 leaves it alone, so call reset() when the page changes: a
// 4 left by HdlcDs would make Ethernet ask for port 12.
std::vector<std::uint8_t> Yq32StatPoll::next(StatPage page) {
  switch (page) {
    case StatPage::System:
      m_index = 0;
      return {0x15};
    case StatPage::HdlcDsl: {
      const std::uint8_t c = m_index == 0 ? 4 : 0;
      m_index = (m_index + 1) % 2;
      return {0x11, c};
    }
    case StatPage::HdlcE1:
      return {0x11, 0x08};
    case StatPage::HdlcDs: {
      // Five starts in turn, 12, 16, 20, 24 and 28, then 12 again.
      const std::uint8_t c = std::uint8_t(12 + 4 * m_index);
      m_index = (m_index + 1) % 5;
      return {0x11, c};
    }
    case StatPage::Rs485:
      m_index = 0;
      return {0x17};
    case StatPage::Ethernet: {
      const std::uint8_t p = std::uint8_t(3 * m_index);
      m_index = (m_index + 1) % 3;
      return {0x42, p};
    }
  }
  return {};
}

std::vector<ResetGroup> resetGroups(StatPage page) {
  auto thrice = [](std::vector<std::uint8_t> p) { return ResetGroup(3, p); };
  switch (page) {
    case StatPage::System: return {thrice({0x16})};
    case StatPage::HdlcDsl: {
      ResetGroup g;
      // The two starts alternate (0, 4, 0, 4, 0, 4) instead of each going out three times in a
      // row.
      for (int i = 0; i < 3; ++i) {
        g.push_back({0x12, 0x00});
        g.push_back({0x12, 0x04});
      }
      return {g};
    }
    case StatPage::HdlcE1: return {thrice({0x12, 0x08})};
    case StatPage::HdlcDs: {
      std::vector<ResetGroup> out;
      for (std::uint8_t g = 12; g <= 28; g += 4) out.push_back(thrice({0x12, g}));
      return out;
    }
    case StatPage::Rs485: return {thrice({0x18})};
    case StatPage::Ethernet: return {thrice({0x43})};
  }
  return {};
}

std::vector<std::vector<std::uint8_t>> resetPackets(StatPage page) {
  std::vector<std::vector<std::uint8_t>> out;
  // Flattening loses the group borders, so a sender that has to pause between groups needs
  // resetGroups().
  for (const ResetGroup& g : resetGroups(page)) out.insert(out.end(), g.begin(), g.end());
  return out;
}

}  // namespace devices::yq32
