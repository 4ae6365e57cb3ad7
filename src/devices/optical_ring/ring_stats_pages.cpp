// Ring terminal statistics pages.
#include "devices/optical_ring/ring_stats_pages.h"

#include <cstdio>

#include "common/ByteReader.h"
#include "devices/common/memory_figures.h"
#include "devices/common/station_state.h"

namespace devices::ring {

namespace {

// Turns a raw statistics reply into label texts, choosing the layout by the code in byte 1 and,
// for some codes, by the versions in the identification. The counters are four-byte big-endian
// values at fixed offsets, printed in decimal. Every case checks the length before it indexes past
// byte 1, so a short reply gives nullopt and not a half-filled update. ringStatsReplyFits pairs a
// reply code with the page it may fill, and ringResetRequests builds requests for the opposite
// direction. No state is kept between calls.
std::string ringStatU32(const std::uint8_t* p) { return std::to_string(common::loadU32Be(p)); }

// "lbl_Good_Rx" + suffix ("" for channel 1, "2", "3", "4").
void ringHdlc(RingStatsUpdate& u, std::span<const std::uint8_t> r, const RingIdent& id, const std::string& a,
              const std::string& b) {
  // Below 3 the two channels' counters are mixed in the order of this table, which has no "No_Buf"
  // or "No_Mbox" entries. From 3 on, each channel has its own run of eight counters, the first
  // from byte 2 and the second from byte 34.
  if (id.hardwareSwapped() < 3) {
    static const struct {
      std::size_t at;
      const char* name;
      bool second;
    } kOld[] = {{2, "lbl_Good_Rx", false}, {6, "lbl_Good_Rx", true},   {10, "lbl_Error_Rx", false},
                {14, "lbl_Bad_Rx", false}, {18, "lbl_Error_Rx", true}, {22, "lbl_Bad_Rx", true},
                {26, "lbl_Good_Tx", false}, {30, "lbl_Good_Tx", true}, {34, "lbl_Error_Tx", false},
                {38, "lbl_No_Tx", false},  {42, "lbl_Error_Tx", true}, {46, "lbl_No_Tx", true}};
    for (const auto& f : kOld) u.labels.emplace_back(f.name + (f.second ? b : a), ringStatU32(&r[f.at]));
    return;
  }
  static const char* const kNames[] = {"lbl_Good_Rx",    "lbl_Error_Rx", "lbl_Bad_Rx",   "lbl_No_Buf_Rx",
                                       "lbl_No_Mbox_Rx", "lbl_Good_Tx",  "lbl_Error_Tx", "lbl_No_Tx"};
  // The last pass, i = 7, reads bytes 30 to 33 and 62 to 65, which is why the caller asks for 66
  // bytes.
  for (std::size_t i = 0; i < 8; ++i) {
    u.labels.emplace_back(kNames[i] + a, ringStatU32(&r[2 + 4 * i]));
    u.labels.emplace_back(kNames[i] + b, ringStatU32(&r[34 + 4 * i]));
  }
}

// stationStateText is called for states 0 to 4 only; a higher one gives an empty text.
const char* ringStationState(std::uint8_t state) { return state <= 4 ? stationStateText(state) : ""; }

}  // namespace

bool ringStatsReplyFits(std::uint8_t code, RingStatsPage p) {
  switch (code) {
    case 0x10: return p == RingStatsPage::Ethernet;
    case 0x11: return p == RingStatsPage::Hdlc;
    case 0x14: return p == RingStatsPage::Hdlc2;
    case 0x12: return p == RingStatsPage::Rs485;
    case 0x62: return p == RingStatsPage::Ring;
    case 0x13: return p == RingStatsPage::System || p == RingStatsPage::Version;
    default: return false;
  }
}

std::optional<RingStatsUpdate> decodeRingStats(std::span<const std::uint8_t> r, const RingIdent& id) {
  if (r.size() < 2) return std::nullopt;
  RingStatsUpdate u;
  switch (r[1]) {
    case 0x10:
      if (r.size() < 14) return std::nullopt;
      u.showLabels = true;
      u.labels = {{"lb_RecvCnt", ringStatU32(&r[2])}, {"lb_SendCnt", ringStatU32(&r[6])},
                  {"lb_BadCnt", ringStatU32(&r[10])}};
      return u;
    case 0x11:
    case 0x14: {
      // This must test the same condition as ringHdlc, which does not check lengths itself: 2 + 12
      // * 4 = 50 bytes for the mixed layout, 2 + 16 * 4 = 66 for the other.
      if (r.size() < (id.hardwareSwapped() < 3 ? 50u : 66u)) return std::nullopt;
      u.showLabels = true;
      const bool first = r[1] == 0x11;
      // The suffixes separate the channels of the two replies: 0x11 fills lbl_Good_Rx and
      // lbl_Good_Rx2, 0x14 fills lbl_Good_Rx3 and lbl_Good_Rx4.
      ringHdlc(u, r, id, first ? "" : "3", first ? "2" : "4");
      return u;
    }
    case 0x12: {
      if (r.size() < 29) return std::nullopt;
      u.showLabels = true;
      const std::uint8_t state = r[2];
      u.labels = {{"lb_State", ringStationState(state)},
                  {"lb_ID", std::to_string(r[3])},
                  {"lb_LOG", std::to_string(r[4])},
                  {"lb_RecvCnt_RS", ringStatU32(&r[5])},
                  {"lb_SendCnt_RS", ringStatU32(&r[9])},
                  {"lb_BadCnt_RS", ringStatU32(&r[13])},
                  {"lb_Stations", stationsText(state, common::loadU32Be(&r[17]))}};
      return u;
    }
    case 0x13: {
      if (id.software() <= 0x0104) return std::nullopt;
      const bool dated = id.hardware() >= 0x0300;
      // The seven counters from byte 18 end at byte 45; hardware 3.00 and later adds six date and
      // time bytes, 46 to 51.
      if (r.size() < (dated ? 52u : 46u)) return std::nullopt;
      const std::uint32_t inUse = common::loadU32Be(&r[6]), size = common::loadU32Be(&r[14]);
      u.labels = {{"lbl_cnt_map_restart", ringStatU32(&r[2])},
                  {"lbl_cur_heap", std::to_string(inUse)},
                  {"lbl_max_heap", ringStatU32(&r[10])},
                  {"lbl_heap_size", std::to_string(size)},
                  {"lbl_free_heap", std::to_string(heapFree(inUse, size))}};
      for (std::size_t i = 0; i < 7; ++i)
        u.labels.emplace_back("lblRcauseCount" + std::to_string(i + 1), ringStatU32(&r[18 + 4 * i]));
      u.gauge = memoryPercent(inUse, size);
      // The version texts come from the identification, not from this reply.
      const auto& raw = id.raw;
      u.labels.emplace_back("lbl_hard_ver", std::to_string(raw[12]) + "." + std::to_string(raw[13]));
      u.labels.emplace_back("lbl_soft_ver", std::to_string(raw[14]) + "." + std::to_string(raw[15]));
      u.labels.emplace_back("lbl_epld_ver", std::to_string(raw[30]) + "." + std::to_string(raw[31]) + "." +
                                                std::to_string(raw[32]));
      // The lbl_epld_ver text is set above in any case; older software only gets it hidden.
      const bool epld = id.software() >= 0x010C;
      u.visibility = {{"Label26", epld}, {"lbl_epld_ver", epld}, {"Label27", dated}, {"lblDateTime", dated},
                      {"btn_setDateTime", dated}};
      if (dated) {
        char b[48];
        std::snprintf(b, sizeof b, "%02d.%02d.%02d %02d:%02d:%02d", r[46], r[47], r[48], r[49], r[50], r[51]);
        u.labels.emplace_back("lblDateTime", b);
      }
      return u;
    }
    case 0x62: {
      if (r.size() < 28) return std::nullopt;
      u.labels = {{"lbl_priority", std::to_string(r[2])},     {"lbl_Gpriority", std::to_string(r[3])},
                  {"lbl_priority1", std::to_string(r[4])},    {"lbl_priority2", std::to_string(r[5])},
                  {"lbl_priority1fix", std::to_string(r[6])}, {"lbl_priority2fix", std::to_string(r[7])}};
      // Each row is ten bytes, lowest bit first: bit 0 of the second byte is column 8 * 1 + 0 + 1
      // = 9.
      for (int row = 1; row <= 2; ++row) {
        std::vector<std::string> cells(73);
        const std::size_t base = row == 1 ? 8 : 18;
        for (std::size_t k = 0; k < 10; ++k)
          for (int b = 0; b < 8; ++b) {
            const std::size_t col = 8 * k + std::size_t(b) + 1;
            // Ten bytes hold 80 bits but the row has 73 cells, so of the last byte only bit 0
            // (column 73) counts. Without the limit the index would run past the vector.
            if (col <= 73 && ((r[base + k] >> b) & 1)) cells[col - 1] = "A";
          }
        u.reserveRows.emplace_back(row, std::move(cells));
      }
      return u;
    }
    default:
      return std::nullopt;
  }
}

std::vector<std::vector<std::uint8_t>> ringResetRequests(RingStatsReset which) {
  auto three = [](std::uint8_t op) {
    return std::vector<std::vector<std::uint8_t>>(3, ringRequest(op));
  };
  switch (which) {
    case RingStatsReset::Ethernet: return three(0x18);
    // This page needs two operations, so it returns six requests: three of 0x19, then three of
    // 0x1A.
    case RingStatsReset::Hdlc: {
      auto v = three(0x19);
      for (auto& q : three(0x1A)) v.push_back(q);
      return v;
    }
    case RingStatsReset::Hdlc2: return three(0x1D);
    case RingStatsReset::Rs485: return three(0x1B);
  }
  return {};
}

}  // namespace devices::ring
