// The line terminal modem's poll chain, records, caption and reply router.
#include "devices/line_rack/modem_state_codec.h"

#include "common/ByteReader.h"
#include "devices/common/g826_format.h"
#include "devices/line_rack/rack_codec.h"

namespace devices::rack {

// Turns the modem's replies into records and texts, and chooses what to ask and where an answer
// goes; the functions keep no state. The poll step and the interface mask come in and the next
// step goes out, so the caller must store it. Steps for absent interfaces fall through to the next
// one present. With mask 0xFF four ticks make a round: 0x10, then 0x13, then 0x15, then 0x16 and
// 0x19 together.
ModemPollStep modemPollStep(std::uint8_t step, std::uint8_t mask) {
  ModemPollStep s;
  s.next = std::uint8_t(step + 1);
  switch (step) {
    case 0:
      if (mask & kMaskPairA) return s.requests = {0x10}, s;
      [[fallthrough]];
    case 1:
      if (mask & kMaskPairB) return s.requests = {0x13}, s;
      [[fallthrough]];
    case 2:
      if (mask & (kMaskE1_1 | kMaskE1_2)) return s.requests = {0x15}, s;
      [[fallthrough]];
    case 3:
      // No return here: Ethernet is asked in the same tick, and the step goes back to 0 below.
      if (mask & (kMaskE1_3 | kMaskE1_4)) s.requests.push_back(0x16);
      [[fallthrough]];
    case 4:
      if (mask & kMaskEthernet) s.requests.push_back(0x19);
      s.next = 0;
      return s;
    // A step above 4 asks nothing and starts the round again.
    default:
      s.next = 0;
      return s;
  }
}

std::optional<SideBlock> decodePairReply(std::span<const std::uint8_t> r) {
  // Longer replies pass; the bytes after the record are not read.
  if (r.size() < kPairReplySize) return std::nullopt;
  return decodeSideBlock(r.subspan(2).first<kSideBlockSize>());
}

std::optional<std::array<E1Record, 2>> decodeE1Reply(std::span<const std::uint8_t> r) {
  if (r.size() < kE1ReplySize) return std::nullopt;
  std::array<E1Record, 2> out;
  for (std::size_t k = 0; k < 2; ++k) {
    // Records start at bytes 2 and 24, each five little-endian 32-bit counters followed by two
    // flag bytes.
    const std::uint8_t* p = r.data() + 2 + k * kE1RecordSize;
    auto& e = out[k];
    e.ses = common::loadU32Le(p);
    e.es = common::loadU32Le(p + 4);
    e.errors = common::loadU32Le(p + 8);
    e.uas = common::loadU32Le(p + 12);
    e.elapsed = common::loadU32Le(p + 16);
    e.config = p[20];
    e.alarms = p[21];
  }
  return out;
}

std::optional<EthRecord> decodeEthReply(std::span<const std::uint8_t> r) {
  if (r.size() < kEthReplySize) return std::nullopt;
  return EthRecord{r[2], r[3], r[4]};
}

ModemRoute routeModemReply(std::span<const std::uint8_t> d) {
  if (d.size() < 2) return ModemRoute::Drop;
  // The first byte sets the meaning of the second: 0x19 after zero is Ethernet, while after a
  // non-zero byte it is dropped.
  if (d[0] == 0) {
    switch (d[1]) {
      case 0x10: return ModemRoute::PairA;
      case 0x13: return ModemRoute::PairB;
      case 0x15: return ModemRoute::E1_12;
      case 0x16: return ModemRoute::E1_34;
      case 0x19: return ModemRoute::Ethernet;
      default: return ModemRoute::Transfer;
    }
  }
  switch (d[1]) {
    case 0x18: return ModemRoute::Statistics;
    case 0x60: return ModemRoute::LogFile;
    case 0x70:
    case 0x71: return ModemRoute::E1Pointers;
    default: return ModemRoute::Drop;
  }
}

bool transferForRead(std::uint8_t c) { return c >= 0x20 && c <= 0x24; }
bool transferForWrite(std::uint8_t c) { return (c >= 0x20 && c <= 0x24) || (c >= 0x40 && c <= 0x44); }

namespace {
std::string captionHead(const ModemUnit& u, const std::string& label) {
  return modemModelName(std::uint8_t(u.hardware), std::uint8_t(u.hardware >> 8)) + " [" + label + "] " +
         ((u.mask() & kMaskLt) ? "[LT]" : "[NT]");
}
}  // namespace

std::string modemCaption(const ModemUnit& u, const std::string& label) {
  std::string c = captionHead(u, label);
  const std::uint8_t variant = std::uint8_t(u.hardware >> 8);
  // Status 0x0D has bits 0, 2 and 3 set: two pairs (two cables for variant 3), four E1 streams and
  // Ethernet.
  if (u.status & 3) c += variant == 3 ? " ( Двухкабельный модем" : " ( Двухпарный модем";
  else c += " ( Однопарный модем";
  c += (u.status & 4) ? " , 4 потока E1" : " , 2 потока E1";
  if (u.status & 8) c += " , Ethernet (100Base-TX)";
  c += " )";
  return c;
}

std::string modemStatCaption(const ModemUnit& u, const std::string& label) { return "Статистика " + captionHead(u, label); }

E1Texts e1Texts(const E1Record& r) {
  E1Texts t;
  const std::uint32_t as = r.available();
  const G826Texts g = g826Texts(r.es, r.ses, r.errors, as, r.uas);
  t.es = g.es;
  t.ses = g.ses;
  t.esr = g.esr;
  t.esrPow = g.esrPow;
  t.sesr = g.sesr;
  t.sesrPow = g.sesrPow;
  // The error count is code violations, CRC-4 block errors or frame alignment errors by the flags.
  if (r.config & 1) {
    // Bit 0 is tested first, so config 0x03 puts the count here and leaves the block error texts
    // empty, though crcIn still shows the CRC as on.
    t.code = std::to_string(r.errors);
  } else if (r.config & 2) {
    t.bbe = std::to_string(r.errors);
    t.bber = g.bber;
    t.bberPow = g.bberPow;
  } else {
    t.fas = std::to_string(r.errors);
  }
  t.as = g.as;
  t.uas = g.uas;
  t.hdb = (r.config & 8) ? "HDB3" : "AMI";
  t.crcIn = (r.config & 2) ? "Вкл" : "Выкл";
  t.crcOut = (r.config & 4) ? "Вкл" : "Выкл";
  return t;
}

}  // namespace devices::rack
