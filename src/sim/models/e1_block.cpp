// Simulated 16-stream E1 block ЧЮ-51 (type 29) on service port 0x2C0F (payload byte 0 = 1): the block state with
// two E1 groups and two Ethernet ports (no alarm, the norm state), G.826 counters of working streams that grow
// every second, the Ethernet state, the statistics replies with their resets, and the date/time settings "J"
// with the time source that "K" changes, and the configuration: reads "0" to "9", writes "@" to "I" and the
// apply "P" (answered "Q" with APPLY_REFUSE).
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "sim/models/e1_block_config.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

// Plays the block's side of its service protocol. A request first goes to SimQy51Answer, which
// reads and changes only the SimQy51Config it is given, so it also runs without a simulator. A
// code it does not claim falls through to the state, counter and clock codes in e1bRequest, served
// from the same E1BlockState that e1bSecond advances. Resets and malformed requests get no reply.
// The configuration starts as the sample, and writes change it at once; the apply command only
// counts and sets the clock.
constexpr std::uint16_t kBlockPort = 0x2C0F;
constexpr std::uint8_t kGroups = 2;

// One block's whole state. The 16-bit counters in hdlc wrap at 65536, which at 3 a second takes
// about six hours. g826Start may lie ahead of seconds, which g826 relies on.
struct E1BlockState : SimModelState {
  std::uint32_t seconds = 0, g826Start = 0;
  std::uint32_t ethReceived = 0, ethSent = 0, ethBad = 0;
  std::uint32_t rsReceived = 0, rsSent = 0, rsBad = 0;
  std::array<std::uint32_t, 7> restarts{1, 0, 2, 0, 0, 0, 0};
  std::uint32_t mapperErrors = 0;
  std::array<std::array<std::uint16_t, 8>, 32> hdlc{};
  std::array<std::uint8_t, 4> timeSource{10, 20, 2, 1};
  long long clockOffset = 0;
  SimQy51Config cfg = SimQy51SampleConfig();
};

// Stream e counts from 1 and timeslot t from 0; a stream takes 1024 bytes and a cell 32, so at
// most 16 words fit. Only the given words are written, so the rest of the cell must already be
// zero. Bits 4 to 7 of the first word tell how many words follow: 0x0010 one, 0x0021 two.
void putCell(SimQy51Config& c, int e, int t, std::initializer_list<std::uint16_t> words) {
  std::uint8_t* p = &c.map[std::size_t((e - 1) * 1024 + t * 32)];
  int i = 0;
  for (std::uint16_t w : words) common::storeU16Be(p + 2 * i++, w);
}
// The stream goes above the five timeslot bits: src(2, 10) is 32 + 10 = 0x002A.
std::uint16_t src(int e, int t) { return std::uint16_t(((e - 1) << 5) | t); }
// CP1251 takes one byte a letter, so "Линия А" fills 7 of its 20 bytes. Longer text is cut at len,
// and no terminator is added; shorter text relies on the field being zeroed already.
void putLabel(std::uint8_t* field, std::size_t len, const char* utf8) {
  const std::string cp = common::utf8ToCp1251(utf8);
  std::memcpy(field, cp.data(), std::min(len, cp.size()));
}

// The sample cross-connect: streams 1 and 2 joined on timeslots 1 to 4, Ethernet 1 on stream 3, a conference of
// three members, a channel loop, signalling on stream 2's TS16, a DS reservation and one telephone set.
}  // namespace

SimQy51Config SimQy51SampleConfig() {
  SimQy51Config cfg;
  auto& g = cfg.general;
  common::storeU16Be(&g[4], 0x0008);
  common::storeU16Be(&g[6], 0x000F);
  g[8] = 0x02;
  // Bytes 10 to 24 belong to streams 2 to 16; byte 9, for stream 1, stays 0. blockState reports
  // the same setting from its byte 48 on.
  for (int e = 2; e <= 16; ++e) g[std::size_t(8 + e)] = 1;
  g[24 + 2] = 16;
  for (int t = 1; t <= 4; ++t) {
    putCell(cfg, 1, t, {0x0010, src(2, t)});
    putCell(cfg, 2, t, {0x0010, src(1, t)});
  }
  for (int t = 1; t <= 8; ++t) putCell(cfg, 3, t, {0x0010, 0x8000});
  // Each conference member lists the other two, so a change of one member has to be made in all
  // three cells.
  putCell(cfg, 1, 10, {0x0021, src(1, 11), src(2, 10)});
  putCell(cfg, 1, 11, {0x0021, src(1, 10), src(2, 10)});
  putCell(cfg, 2, 10, {0x0021, src(1, 10), src(1, 11)});
  putCell(cfg, 1, 20, {0x8000});
  common::storeU32Be(&cfg.dsMasks[0], 1u << 25);
  cfg.options[5] = 0x3;
  cfg.options[40] = 0x4;
  cfg.phoneCount = 1;
  cfg.phones[0] = 1;
  cfg.phones[1] = 30;
  cfg.phones[3] = 12;
  putLabel(&cfg.streamLabels[0], 20, "Линия А");
  // Labels here are 15 bytes each, so offset 15 is the second one.
  putLabel(&cfg.slotLabels[15], 15, "Диспетчер");
  return cfg;
}

namespace {

E1BlockState& e1bState(SimDevice& d) { return modelState<E1BlockState>(d); }

// Stream error figures are not counted here: g826 derives them from seconds whenever they are
// read.
void e1bSecond(Simulator&, SimDevice& d) {
  auto& m = e1bState(d);
  ++m.seconds;
  m.ethReceived += 120;
  m.ethSent += 118;
  if (m.seconds % 10 == 0) ++m.ethBad;
  m.rsReceived += 4;
  m.rsSent += 4;
  for (std::size_t c = 0; c < m.hdlc.size(); ++c) {
    m.hdlc[c][0] = std::uint16_t(m.hdlc[c][0] + 3);
    m.hdlc[c][5] = std::uint16_t(m.hdlc[c][5] + 3);
    if (c == 5 && m.seconds % 5 == 0) ++m.hdlc[c][1];
  }
}

std::tm blockTime(const E1BlockState& m) { return SimDeviceClock(m.clockOffset); }

// The order is day, month, two-digit year, unlike the year-first order the clock is set with.
// tm_mon counts from 0, hence the + 1; tm_year counts from 1900, so 2025 is 125 and goes out as
// 25.
void putSixBytes(std::vector<std::uint8_t>& r, const std::tm& t) {
  r.insert(r.end(), {std::uint8_t(t.tm_mday), std::uint8_t(t.tm_mon + 1), std::uint8_t(t.tm_year % 100),
                     std::uint8_t(t.tm_hour), std::uint8_t(t.tm_min), std::uint8_t(t.tm_sec)});
}

// year (u16 BE), month, weekday, day, hour, minute, second at q: the block's clock is set.
void e1bSetClock(E1BlockState& m, const std::uint8_t* q) { SimSetDeviceClock(m.clockOffset, q); }

// The values from byte 43 to 63 match bytes 4 to 24 of the sample's general block, but they are
// constants: a configuration write does not change this answer.
std::vector<std::uint8_t> blockState(const SimDevice& d) {
  std::vector<std::uint8_t> r(69, 0);
  r[0] = 1;
  r[1] = 1;
  r[14] = std::uint8_t(d.hard >> 8);
  r[15] = std::uint8_t(d.hard);
  common::storeU16Be(&r[16], d.soft);
  r[20] = kGroups;
  r[21] = 2;
  r[22] = 0x00;               // no warning and no stream alarm: the block reports the norm state
  common::storeU16Be(&r[43], 0x0008);  // stream 4 looped
  common::storeU16Be(&r[45], 0x000F);  // CRC-4 on streams 1-4
  r[47] = 0x02;               // streams 5-8 AMI
  for (int i = 0; i < 16; ++i) r[48 + i] = i == 0 ? 0 : 1;  // stream 1 internal, the rest from stream 1
  r[64] = 0x30;               // both Ethernet ports enabled
  r[66] = 1;
  r[67] = 4;
  r[68] = 2;
  return r;
}

// Codes 2 to 5 each carry four streams in 22-byte records: code 3 gives streams 5 to 8. The caller
// must keep code in that range.
std::vector<std::uint8_t> g826(const E1BlockState& m, std::uint8_t code) {
  std::vector<std::uint8_t> r(90, 0);
  r[0] = 1;
  r[1] = code;
  // Starts at two hours, so the error figures are not all zero on a fresh block. A reset puts
  // g826Start 7200 ahead; the unsigned subtraction wraps and the sum comes back to 0. At 7200,
  // stream 6 shows 2 SES, 120 ES and 360 errors.
  const std::uint32_t total = m.seconds - m.g826Start + 7200;
  for (int k = 0; k < 4; ++k) {
    const int stream = 4 * (code - 2) + k + 1;
    std::uint8_t* p = &r[std::size_t(2 + 22 * k)];
    const bool errored = stream == 6;  // a working stream with a few errors
    common::storeU32Be(p, errored ? total / 3000 : 0);         // SES
    common::storeU32Be(p + 4, errored ? total / 60 : stream == 2 ? total / 1800 : 0);  // ES
    common::storeU32Be(p + 8, errored ? total / 20 : 0);       // errors
    common::storeU32Be(p + 12, 0);                             // UAS
    common::storeU32Be(p + 16, total);
    p[20] = stream <= 4 ? 2 : stream == 7 ? 1 : 0;            // BBE with CRC-4, CV on 7, else FAS
  }
  return r;
}

std::uint16_t crcOf(const std::uint8_t* p, std::size_t n) { return Crc16Update(0xFFFF, p, n); }

// The 512 options travel in three parts, packed two to a byte: 100, 100 and 56 bytes. The counts
// must stay even and add up to the size of options.
constexpr std::array<std::size_t, 3> kPartFirst{0, 200, 400}, kPartCount{200, 200, 112};
// The 320 bytes of stream labels travel in three pieces cut without regard to the 20-byte labels:
// the first ends 6 bytes into the sixth label.
constexpr std::array<std::size_t, 3> kChunkFirst{0, 106, 213}, kChunkLen{106, 107, 107};

}  // namespace

// There are three outcomes: false when the code is not a configuration one, true with r empty when
// the request is malformed, and true with an answer that begins with 1 and the code. Lengths are
// checked before the configuration is touched, so a request that gets no answer leaves it
// unchanged.
bool SimQy51Answer(SimQy51Config& c, std::uint16_t soft, bool refuseApply, std::span<const std::uint8_t> request,
                   std::vector<std::uint8_t>& r) {
  r.clear();
  const std::uint8_t* q = request.data();
  const std::size_t n = request.size();
  if (n < 2 || q[0] != 1) return false;
  r = {1, q[1]};
  auto u16be = [&](std::uint16_t v) { r.insert(r.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); };
  switch (q[1]) {
    case '0': r.insert(r.end(), c.general.begin(), c.general.end()); break;
    case '1':
      r.insert(r.end(), c.dsMasks.begin(), c.dsMasks.end());
      // The checksums are big-endian, while offsets and indexes in requests are little-endian.
      // They cover the stored form, so a peer has to unpack the options to one per byte before
      // comparing.
      u16be(crcOf(c.map.data(), c.map.size()));
      for (std::size_t e = 0; e < 16; ++e) u16be(crcOf(&c.map[e * 1024], 1024));
      for (std::size_t k = 0; k < 3; ++k) u16be(crcOf(&c.options[kPartFirst[k]], kPartCount[k]));
      if (soft >= 0x0109) {
        // Only the records in use are covered, so phoneCount alone can change this checksum.
        u16be(crcOf(c.phones.data(), std::size_t(std::min<int>(c.phoneCount, 120)) * 43));
        u16be(crcOf(c.streamLabels.data(), c.streamLabels.size()));
        u16be(crcOf(c.slotLabels.data(), c.slotLabels.size()));
      }
      break;
    case '3': case '4': case '5': {
      const std::size_t k = std::size_t(q[1] - '3');
      for (std::size_t i = 0; i < kPartCount[k] / 2; ++i)
        r.push_back(std::uint8_t((c.options[kPartFirst[k] + 2 * i] & 15) | (c.options[kPartFirst[k] + 2 * i + 1] << 4)));
      break;
    }
    case '2': {
      if (n < 4 || q[2] >= 16 || q[3] >= 32) return r.clear(), true;
      r.insert(r.end(), {q[2], q[3], 0});
      std::size_t bytes = 0;
      // Cells go out at their used length, 2 bytes plus 2 for each further word, until the next
      // would pass 96 bytes. r[4] counts them, so the peer can ask again from the first one left
      // out. A cell is at most 32 bytes, so three fit whenever that many remain. The sample's
      // stream 1 takes 80 bytes and goes in one answer.
      for (int t = q[3]; t < 32; ++t) {
        const std::uint8_t* cell = &c.map[std::size_t(q[2]) * 1024 + std::size_t(t) * 32];
        const std::size_t len = 2 + 2 * ((cell[1] >> 4) & 15);
        if (bytes + len > 96) break;
        r.insert(r.end(), cell, cell + len);
        bytes += len;
        ++r[4];
      }
      break;
    }
    case '6': {
      if (n < 5) return r.clear(), true;
      const std::uint16_t index = common::loadU16Le(q + 2);
      const int total = std::min<int>(c.phoneCount, 120);
      // An index at or past the end gives a count of 0 with the total still reported, instead of
      // silence.
      const int count = std::max(0, std::min({int(q[4]), 2, total - int(index)}));
      r.insert(r.end(), {q[2], q[3], std::uint8_t(count), std::uint8_t(total), std::uint8_t(total >> 8)});
      for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = &c.phones[std::size_t(index + i) * 43];
        r.insert(r.end(), p, p + 43);
      }
      break;
    }
    case '7': r.insert(r.end(), c.ts0.begin(), c.ts0.end()); break;
    case '8':
      if (n < 3 || q[2] > 2) return r.clear(), true;
      r.push_back(q[2]);
      r.insert(r.end(), &c.streamLabels[kChunkFirst[q[2]]], &c.streamLabels[kChunkFirst[q[2]]] + kChunkLen[q[2]]);
      break;
    case '9': {
      if (n < 5) return r.clear(), true;
      const std::size_t off = common::loadU16Le(q + 2), len = q[4];
      if (off + len > c.slotLabels.size() || len > 200) return r.clear(), true;
      r.insert(r.end(), q + 2, q + 5);
      r.insert(r.end(), c.slotLabels.data() + off, c.slotLabels.data() + off + len);
      break;
    }
    case '@':
      if (n < 106) return r.clear(), true;
      std::memcpy(c.general.data(), q + 2, 104);
      break;
    case 'A':
      if (n < 66) return r.clear(), true;
      std::memcpy(c.dsMasks.data(), q + 2, 64);
      break;
    case 'C': case 'D': case 'E': {
      const std::size_t k = std::size_t(q[1] - 'C');
      if (n < 2 + kPartCount[k] / 2) return r.clear(), true;
      for (std::size_t i = 0; i < kPartCount[k] / 2; ++i) {
        c.options[kPartFirst[k] + 2 * i] = q[2 + i] & 15;
        c.options[kPartFirst[k] + 2 * i + 1] = q[2 + i] >> 4;
      }
      break;
    }
    case 'B': {
      // The stream and the first timeslot count from 0, and the run may not pass timeslot 31.
      if (n < 5 || q[2] >= 16 || q[3] >= 32 || q[3] + q[4] > 32) return r.clear(), true;
      std::size_t at = 5;
      int taken = 0;
      for (; taken < q[4]; ++taken) {
        // A cell cut off by the end of the request ends the run; the whole cells before it are
        // kept, and the answer gives their number.
        if (at + 2 > n) break;
        const std::size_t len = 2 + 2 * ((q[at + 1] >> 4) & 15);
        if (at + len > n) break;
        std::uint8_t* cell = &c.map[std::size_t(q[2]) * 1024 + std::size_t(q[3] + taken) * 32];
        // Clearing first removes words left from a longer cell, which would otherwise still count
        // in the map checksums.
        std::memset(cell, 0, 32);
        std::memcpy(cell, q + at, len);
        at += len;
      }
      if (taken == 0) return r.clear(), true;
      r.insert(r.end(), {q[2], q[3], std::uint8_t(taken)});
      break;
    }
    case 'F': {
      if (n < 7) return r.clear(), true;
      const std::uint16_t index = common::loadU16Le(q + 2), total = common::loadU16Le(q + 5);
      const int count = q[4];
      if (count > 2 || n < 7 + std::size_t(count) * 43) return r.clear(), true;
      // Records beyond the 120th are dropped, though the answer repeats the requested count. index
      // + i is computed as int, so a high index cannot wrap back to the first records.
      for (int i = 0; i < count; ++i)
        if (index + i < 120) std::memcpy(&c.phones[std::size_t(index + i) * 43], q + 7 + 43 * i, 43);
      // The total comes with every write and replaces the count even when no record is sent, which
      // is how the list is shortened.
      c.phoneCount = std::min<std::uint16_t>(total, 120);
      r.insert(r.end(), {q[2], q[3], q[4]});
      break;
    }
    case 'G':
      if (n < 18) return r.clear(), true;
      std::memcpy(c.ts0.data(), q + 2, 16);
      break;
    case 'H':
      // The length asked for is that of the longest piece, so piece 0, with 106 bytes of text,
      // needs one more byte to be accepted.
      if (n < 3 + 107 || q[2] > 2) return r.clear(), true;
      std::memcpy(&c.streamLabels[kChunkFirst[q[2]]], q + 3, kChunkLen[q[2]]);
      r.push_back(q[2]);
      break;
    case 'I': {
      if (n < 5) return r.clear(), true;
      const std::size_t off = common::loadU16Le(q + 2), len = q[4];
      if (off + len > c.slotLabels.size() || n < 5 + len) return r.clear(), true;
      std::memcpy(c.slotLabels.data() + off, q + 5, len);
      r.insert(r.end(), q + 2, q + 5);
      break;
    }
    case 'P':
      // Ten bytes cover the clock fields that e1bRequest reads from q + 2 once the answer is 'P'.
      // A refusal leaves the clock alone, because the code is then 'Q', but earlier writes stay in
      // force.
      if (n < 10) return r.clear(), true;
      if (refuseApply) r[1] = 'Q';
      else ++c.applied;
      break;
    default: r.clear(); return false;
  }
  return true;
}

namespace {

// Configuration codes must be tried first: only a false result leads to the numeric codes and to
// "J", "K" and "L" below.
void e1bRequest(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kBlockPort || reqLen(d) < 2) return;
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (q[0] != 1) return;
  auto& m = e1bState(d);
  std::vector<std::uint8_t> answer;
  if (SimQy51Answer(m.cfg, d.soft, d.refuseApply, {q, n}, answer)) {
    if (answer.empty()) return;
    if (answer[1] == 'P') e1bSetClock(m, q + 2);
    reply(s, d, answer);
    return;
  }
  std::vector<std::uint8_t> r{1, q[1]};
  auto be32 = [&](std::uint32_t v) {
    r.resize(r.size() + 4);
    common::storeU32Be(&r[r.size() - 4], v);
  };
  switch (q[1]) {
    case 1: reply(s, d, blockState(d)); return;
    case 2: case 3: case 4: case 5: reply(s, d, g826(m, q[1])); return;
    case 6:
      // The first two bytes count units of 64 kbit/s: 156 × 64 = 9984.
      r.insert(r.end(), {156, 156, 0x01, 0x00});  // 9984 kbit/s each, filtering on Ethernet 1, both links up
      break;
    // The start is set ahead to cancel the two hours g826 adds.
    case 0x0A: m.g826Start = m.seconds + 7200; return;
    case 0x10:
      be32(m.ethReceived);
      be32(m.ethSent);
      be32(m.ethBad);
      break;
    case 0x11:
      r.insert(r.end(), {3, 2, 2});
      be32(m.rsReceived);
      be32(m.rsSent);
      be32(m.rsBad);
      be32(0x07);
      r.resize(29, 0);
      break;
    case 0x12: {
      be32(m.mapperErrors);
      be32(41000 + (m.seconds % 7) * 64);
      be32(52000);
      be32(131072);
      for (std::uint32_t c : m.restarts) be32(c);
      putSixBytes(r, blockTime(m));
      break;
    }
    case 0x13: {
      if (n < 4) return;
      const std::uint8_t first = q[2];
      std::uint8_t count = q[3];
      if (first >= 32) return;
      // The run is cut at the last channel: first 30 with count 10 gives 2, and the answer carries
      // the reduced count.
      if (first + count > 32) count = std::uint8_t(32 - first);
      r.insert(r.end(), {first, count});
      for (std::uint8_t c = 0; c < count; ++c)
        for (std::uint16_t v : m.hdlc[first + c]) r.insert(r.end(), {std::uint8_t(v >> 8), std::uint8_t(v)});
      break;
    }
    // Codes 26 to 29 clear what 0x10 to 0x13 report, in the same order.
    case 26: m.ethReceived = m.ethSent = m.ethBad = 0; return;
    case 27: m.rsReceived = m.rsSent = m.rsBad = 0; return;
    case 29: m.hdlc = {}; return;
    case 28:
      m.restarts = {};
      m.mapperErrors = 0;
      return;
    case 0x4C:
      if (n >= 10) e1bSetClock(m, q + 2);
      return;
    case 0x4A:
      putSixBytes(r, blockTime(m));
      r.insert(r.end(), m.timeSource.begin(), m.timeSource.end());
      break;
    case 0x4B:
      // Four time source bytes come before the eight clock bytes, so the clock starts at q + 6. A
      // shorter request changes neither.
      if (n >= 14) {
        m.timeSource = {q[2], q[3], q[4], q[5]};
        e1bSetClock(m, q + 6);
      }
      return;
    default: return;
  }
  reply(s, d, r);
}

}  // namespace

// The pointer leads into the state the device owns, so it must not outlive d.model, and later
// requests change what it shows. It is also null while the device has no model state yet.
SimQy51Config* SimE1BlockConfig(SimDevice& d) {
  if (d.type != 29 || !d.model) return nullptr;
  auto* m = dynamic_cast<E1BlockState*>(d.model.get());
  return m ? &m->cfg : nullptr;
}

void RegisterE1BlockModel(Simulator& s) {
  s.registerModel(polledModel(s, 29, e1bRequest, e1bSecond, setupState<E1BlockState>(s)));
}

}  // namespace net::sim
