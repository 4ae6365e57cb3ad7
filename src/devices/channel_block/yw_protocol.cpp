// Decoders, reply routing and the poll cycle of the channel block's main window.
#include "devices/channel_block/yw_protocol.h"

#include "common/ByteReader.h"
#include "common/device_names.h"
#include "devices/channel_block/yw_blocks.h"
#include "devices/common/memory_figures.h"

namespace devices::yw {

namespace {
// Turns reply bytes into structures, names the window a reply belongs to, and produces the
// requests of the poll cycle. A decoder checks the code and length before it reads a field and
// returns nothing, or an empty list, on a mismatch. Hardware 4.00 changes the byte order of some
// replies and the whole layout of 0x0A and 0x10, so the caller must pick the decoder that fits the
// route. The poll cycle shares no state with the decoders and keeps its counters between ticks.
bool newFormat(std::uint16_t hw) { return hw >= ywVersion(4, 0); }
std::uint16_t u16(Payload p, std::size_t at, bool be) {
  return be ? common::loadU16Be(&p[at]) : common::loadU16Le(&p[at]);
}
std::uint32_t u32(Payload p, std::size_t at, bool be) {
  return be ? common::loadU32Be(&p[at]) : common::loadU32Le(&p[at]);
}
// The empty test must come first, since p[0] is read next. A code without a listed length passes
// on its first byte alone.
bool fits(Payload p, std::uint8_t code) { return !p.empty() && p[0] == code && p.size() >= ywMinReplyLength(code); }
}  // namespace

// A length is the last byte the decoder reads plus one: 0x75 reads four bytes at offset 9, hence
// 13. For 0x10 it covers just the three-byte head of the record form, and the older form checks
// its own 33 bytes.
std::size_t ywMinReplyLength(std::uint8_t code) {
  switch (code) {
    case 0x01: return 9;
    case 0x02: return 10;
    case 0x03: return 5;
    case 0x04: return 5;
    case 0x05: return 10;
    case 0x06: return 45;
    case 0x07: return 4;
    case 0x08: return 19;
    case 0x0A: return 9;   // the shorter of the two forms; the form of hardware 4.00 needs 42
    case 0x0E: return 2;
    case 0x0F: return 46;  // part 2; part 1 needs 68
    case 0x10: return 3;
    case 0x11: return 30;
    case 0x1F: return 9;
    case 0x75: return 13;
    default: return 0;
  }
}

std::optional<YwIdentity> decodeIdentity(Payload p) {
  if (!fits(p, 0x01)) return std::nullopt;
  YwIdentity r;
  r.type = common::loadU16Be(&p[1]);
  // The minor byte precedes the major one: bytes 3 and 4 of 0D 01 give version 1.13.
  r.hardware = ywVersion(p[4], p[3]);
  r.software = ywVersion(p[6], p[5]);
  r.fpga = p[7];
  r.options = p[8];
  return r;
}

std::optional<YwState> decodeState(Payload p, std::uint16_t hw) {
  if (!fits(p, 0x02)) return std::nullopt;
  YwState r;
  r.inputAlarms = p[1];
  r.flags = p[2];
  // Bytes 34 12 read as 0x1234 below hardware 4.00 and as 0x3412 from it on.
  r.configCrc = u16(p, 7, newFormat(hw));
  r.modules = p[9];
  return r;
}

std::optional<YwClimate> decodeClimate(Payload p) {
  if (!fits(p, 0x03)) return std::nullopt;
  float t = common::loadU16Le(&p[1]);
  float h = common::loadU16Le(&p[3]);
  // Humidity goes first in this call, and both raw readings are converted in place.
  common::ConvertHumidityTemperature(&h, &t);
  return YwClimate{t, h};
}

std::optional<YwLine> decodeLine(Payload p, std::uint16_t hw) {
  if (!fits(p, 0x05)) return std::nullopt;
  const bool be = newFormat(hw);
  return YwLine{u32(p, 1, be), u32(p, 5, be), p[9]};
}

std::optional<YwE1> decodeE1(Payload p) {
  if (!fits(p, 0x06)) return std::nullopt;
  return YwE1{(p[22] & 0x10) != 0, (p[44] & 0x10) != 0};
}

// Accepts two reply codes, so it can't use fits. The poll cycle asks software 1.11 and 1.12 with
// 0x04 and software from 1.13 with 0x07.
std::optional<std::array<std::uint8_t, 3>> decodeModules(Payload p) {
  if (p.empty()) return std::nullopt;
  if (p[0] == 0x07 && p.size() >= 4) return std::array<std::uint8_t, 3>{p[1], p[2], p[3]};
  if (p[0] == 0x04 && p.size() >= 5 && p[1] == 4) return std::array<std::uint8_t, 3>{p[2], p[3], p[4]};
  return std::nullopt;
}

std::optional<std::uint8_t> decodeEthPorts(Payload p) {
  if (!fits(p, 0x0E)) return std::nullopt;
  return p[1];
}

std::optional<YwClock> decodeClock(Payload p) {
  if (!fits(p, 0x1F)) return std::nullopt;
  // Byte 4, between month and day, is skipped.
  return YwClock{common::loadU16Be(&p[1]), p[3], p[5], p[6], p[7], p[8]};
}

std::optional<YwChecksums> decodeChecksums(Payload p) {
  if (!fits(p, 0x75)) return std::nullopt;
  return YwChecksums{common::loadU32Le(&p[1]), common::loadU32Le(&p[5]), common::loadU32Le(&p[9])};
}

std::optional<YwMemory> decodeMemory(Payload p) {
  // The longer 0x0A form of hardware 4.00 would pass this test too, so the hardware version must
  // be checked by the caller.
  if (!fits(p, 0x0A)) return std::nullopt;
  const std::uint16_t blocks = common::loadU16Le(&p[3]);
  // The guard keeps a block count of 0 from wrapping to 65535.
  const PoolMemory f = poolMemory(common::loadU16Le(&p[1]), blocks ? std::uint16_t(blocks - 1) : 0,
                                  common::loadU16Le(&p[5]), common::loadU16Le(&p[7]));
  return YwMemory{f.total, f.free, f.used, f.peakUsed, unsigned(f.usedPercent), unsigned(f.peakPercent)};
}

std::optional<YwHdlcOld> decodeHdlcOld(Payload p) {
  if (p.empty() || p[0] != 0x10 || p.size() < 33) return std::nullopt;
  // The reply is ordered by channel and the result by counter: channel 2, counter 1 is read at 1 +
  // 16 + 2 = 19 and stored in r[1][2].
  YwHdlcOld r{};
  // Each channel's record: good rx, good tx, bad rx, bad tx.
  for (std::size_t ch = 0; ch < 4; ++ch)
    for (std::size_t c = 0; c < 4; ++c) r[c][ch] = common::loadU16Le(&p[1 + ch * 8 + c * 2]);
  return r;
}

std::optional<YwSysValues> decodeSysValues(Payload p) {
  if (p.empty() || p[0] != 0x0A || p.size() < 42) return std::nullopt;
  YwSysValues r;
  // These values stay little-endian although the form belongs to hardware 4.00, unlike the line
  // counters and the configuration CRC.
  r.heapUsed = common::loadU32Le(&p[2]);
  r.heapPeak = common::loadU32Le(&p[6]);
  r.heapSize = common::loadU32Le(&p[10]);
  for (std::size_t i = 0; i < 7; ++i) r.restarts[i] = common::loadU32Le(&p[14 + 4 * i]);
  return r;
}

std::vector<YwHdlcRecord> decodeHdlcRecords(Payload p) {
  std::vector<YwHdlcRecord> out;
  if (!fits(p, 0x10)) return out;
  const unsigned first = p[1], count = p[2];
  for (unsigned i = 0; i < count; ++i) {
    const std::size_t at = 3 + std::size_t(i) * 16;
    // The count byte may promise more than arrived. Record 1 starts at 19 and needs 35 bytes; a
    // record cut short ends the list and the earlier ones are kept.
    if (at + 16 > p.size()) break;
    const unsigned index = first + i;
    if (index > 3) continue;
    YwHdlcRecord r;
    r.index = std::uint8_t(index);
    for (std::size_t c = 0; c < 8; ++c) r.counters[c] = common::loadU16Be(&p[at + 2 * c]);
    out.push_back(r);
  }
  return out;
}

std::optional<YwEthStat> decodeEthStat(Payload p) {
  if (!fits(p, 0x0F)) return std::nullopt;
  YwEthStat r;
  r.part = p[1];
  if (r.part == 1) {
    // The common check guarantees just the 46 bytes of part 2.
    if (p.size() < 68) return std::nullopt;
    for (std::size_t i = 0; i < 6; ++i) r.small[i] = p[2 + i];
    for (std::size_t c = 0; c < 3; ++c) {
      // Four rows of a column lie together in 16 bytes, while the fifth rows follow after the last
      // column. Column 2, row 3 is at 8 + 32 + 12 = 52, and the fifth rows start at 56.
      for (std::size_t row = 0; row < 4; ++row) r.cols[c][row] = common::loadU32Le(&p[8 + c * 16 + row * 4]);
      r.cols[c][4] = common::loadU32Le(&p[56 + c * 4]);
    }
    return r;
  }
  if (r.part == 2) {
    for (std::size_t i = 0; i < 4; ++i) r.small[i] = p[2 + i];
    for (std::size_t c = 0; c < 2; ++c) {
      // Same layout with two columns, so the fifth rows start at 6 + 32 = 38. The third column and
      // the last two small values stay zero.
      for (std::size_t row = 0; row < 4; ++row) r.cols[c][row] = common::loadU32Le(&p[6 + c * 16 + row * 4]);
      r.cols[c][4] = common::loadU32Le(&p[38 + c * 4]);
    }
    return r;
  }
  return std::nullopt;
}

std::optional<YwDebug> decodeDebug(Payload p) {
  if (!fits(p, 0x11)) return std::nullopt;
  YwDebug r;
  for (std::size_t i = 0; i < r.words.size(); ++i) r.words[i] = common::loadU16Le(&p[1 + 2 * i]);
  r.mcucsr = p[27];
  r.mapRetry = common::loadU16Le(&p[28]);
  return r;
}

std::optional<YwModuleStat> decodeModuleStat(Payload p) {
  if (!fits(p, 0x08)) return std::nullopt;
  YwModuleStat r;
  r.half = p[1];
  r.remoteLoop = p[2] != 0;
  for (std::size_t i = 0; i < 4; ++i) r.counters[i] = common::loadU32Le(&p[3 + 4 * i]);
  return r;
}

YwRoute ywRouteReply(std::uint8_t code, std::uint16_t hw, std::uint16_t sw) {
  switch (code) {
    case 0x01: case 0x02: case 0x03: case 0x05: case 0x06: case 0x07: case 0x0E: case 0x1F: case 0x75:
      return YwRoute::Main;
    case 0x04: return YwRoute::ModuleBytes;
    case 0x08: return YwRoute::ModuleStat;
    case 0x0A: case 0x10:
      // The same code has a different layout on each side of hardware 4.00, so the route also
      // settles which decoder applies.
      return hw < ywVersion(4, 0) ? YwRoute::OldStat : YwRoute::SysStat;
    case 0x0B: case 0x0C: case 0x0D:
      return hw < ywVersion(4, 0) ? YwRoute::OldStat : YwRoute::Ignore;
    case 0x0F: return YwRoute::EthStat;
    case 0x11: return YwRoute::Debug;
    case 0x20: case 0x21: case 0x22: case 0x23: case 0x30: case 0x31:
    case 0x40: case 0x41: case 0x42: case 0x43: case 0x50:
      return sw < ywVersion(1, 3) ? YwRoute::Load : YwRoute::RxTxCfg;
    case 0x60: return YwRoute::Term;
    case 0x74: case 0x76: case 0x77: return YwRoute::Activation;
    case 0xF0: return YwRoute::Log;
    default: return YwRoute::Ignore;
  }
}

YwPollCycle::Tick YwPollCycle::tick(const YwPollVisibility& v, std::uint16_t sw, std::uint16_t time2) {
  Tick t;
  // The counter stops at 0xFFFF; wrapping to 0 would make a silent block look alive again.
  if (m_noReplyTicks < 0xFFFF) ++m_noReplyTicks;
  // With time2 = 3 the fourth tick without a reply is the first silent one, and later ticks stay
  // silent until onReply clears the counter.
  if (m_noReplyTicks > time2) {
    m_answered = false;
    t.silent = true;
  }
  // Runs apart from the step counter, so the identity request can share a tick with a step and
  // then goes first.
  if (++m_tickCounter >= 5) {
    m_tickCounter = 0;
    t.requests.push_back({0x01});
  }
  auto& out = t.requests;
  // A step whose window is hidden breaks out of the switch and the next step is tried in the same
  // tick. The loop ends because steps 0 to 3, 12 and the default return unconditionally.
  for (;;) {
    const int step = m_step;
    m_step = step + 1;
    switch (step) {
      case 0: out.push_back({0x02}); return t;
      case 1:
        out.push_back({0x05});
        if (sw == ywVersion(1, 11) || sw == ywVersion(1, 12)) out.push_back({0x04, 0x04});
        else if (sw >= ywVersion(1, 13)) out.push_back({0x07});
        return t;
      case 2: out.push_back({0x03}); return t;
      case 3: out.push_back({0x06}); return t;
      case 4: if (v.ethStat) { out.push_back({0x0F, 0x01}); return t; } break;
      case 5: if (v.ethStat) { out.push_back({0x0F, 0x02}); return t; } break;
      case 6:
        if (v.oldStat || v.sysStat) {
          out.push_back({0x0A});
          out.push_back({0x10});
          return t;
        }
        break;
      case 7: if (v.oldStat) { out.push_back({0x0C}); return t; } break;
      case 8: if (v.debug) { out.push_back({0x11}); return t; } break;
      case 9: if (v.moduleStat) { out.push_back({0x08, v.moduleStatTag}); return t; } break;
      case 10:
        if (v.moduleStat) {
          // The second half of the module is asked for with the tag plus 3.
          out.push_back({0x08, std::uint8_t(v.moduleStatTag + 3)});
          return t;
        }
        break;
      case 11: if (v.fourPortEthernet) { out.push_back({0x0E}); return t; } break;
      case 12: out.push_back({0x1F}); return t;
      default:
        // Step 13 sends no request of its own and restarts the cycle. With the optional windows
        // hidden a round takes six ticks: steps 0, 1, 2, 3, 12 and 13.
        m_step = 0;
        return t;
    }
  }
}

}  // namespace devices::yw
