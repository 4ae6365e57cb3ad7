// The simulated ЖХ-44 main board of the voice block.
#include "sim/models/voice_block_board.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace net::sim {

namespace {

constexpr std::uint8_t kSimVoiceAck = 1;

// Stores a connection in both directions, so both ends must change together: the stream side gets
// 0x80 + board slot * 8 + channel, the board side gets stream * 32 + timeslot, and the slot's odd
// kisw byte gets the channel's bit. For (1, 10, 3, 2), mappers[0][42] becomes 0x9A, mappers[2][26]
// becomes 42 and kisw[7] gains 0x04.
void simVoiceLink(SimVoiceBoard& b, int s, int t, int sub, int ch) {
  b.mappers[std::size_t(s / 2)][std::size_t(32 * (s % 2) + t)] = std::uint8_t(0x80 + sub * 8 + ch);
  b.mappers[std::size_t(sub < 8 ? 2 : 3)][std::size_t(8 * (sub % 8) + ch)] = std::uint8_t(s * 32 + t);
  b.kisw[std::size_t(2 * sub + 1)] |= std::uint8_t(1u << ch);
}
// Timeslot to timeslot: each end holds the other's stream * 32 + timeslot, at most 127, so bit 7
// stays clear and tells it from a board channel. Joining (2, 5) with (3, 5) stores 101 and 69;
// joining a timeslot with itself makes it point back at itself.
void simVoiceJoin(SimVoiceBoard& b, int s1, int t1, int s2, int t2) {
  b.mappers[std::size_t(s1 / 2)][std::size_t(32 * (s1 % 2) + t1)] = std::uint8_t(s2 * 32 + t2);
  b.mappers[std::size_t(s2 / 2)][std::size_t(32 * (s2 % 2) + t2)] = std::uint8_t(s1 * 32 + t1);
}

std::uint16_t simVoiceCrc(std::span<const std::uint8_t> v) { return common::Crc16Update(0xFFFF, v.data(), v.size()); }

}  // namespace

SimVoiceBoard::SimVoiceBoard(std::uint16_t fw) : firmware(fw) {
  types.fill(255);
  ids.fill(255);
  const std::uint8_t sample[4] = {1, 3, 5, 7};  // ЯЮ-05, ЧТ-38, ЯЮ-08, МЦ-06
  // 255 marks an empty slot. Both arrays start alike, but 0x1413 overwrites only types, so they
  // can differ later.
  for (int i = 0; i < 4; ++i) types[std::size_t(i)] = ids[std::size_t(i)] = sample[i];
  // Even kisw bytes hold 0, 8 .. 56 for slots 0 to 7 and again for 8 to 15; the odd bytes are the
  // channel masks that the links below fill.
  for (int k = 0; k < 16; ++k) kisw[std::size_t(2 * k)] = std::uint8_t(8 * (k % 8));
  for (int t = 1; t <= 8; ++t) simVoiceLink(*this, 0, t, 0, t - 1);
  for (int t = 9; t <= 15; ++t) simVoiceLink(*this, 0, t, 1, t - 9);
  for (int t = 1; t <= 8; ++t) simVoiceLink(*this, 1, t, 2, t - 1);
  simVoiceLink(*this, 1, 9, 3, 0);   // МЦ-06 port 1 (128 kbit/s, both channels)
  simVoiceLink(*this, 1, 10, 3, 2);  // МЦ-06 port 2 (57.6 kbit/s, its even channel)
  simVoiceJoin(*this, 2, 5, 3, 5);
  simVoiceJoin(*this, 3, 7, 3, 7);   // looped
  conf = {0, 1, 0, 0, 0, 0, 0, 0, 0x01, 0, 0, 0, 0, 0, 0};
  for (auto& l : levels) {
    std::fill(l.begin(), l.begin() + 8, std::uint8_t(16));
    std::fill(l.begin() + 8, l.end(), std::uint8_t(39));
  }
  levels[2][8 + 3] = 93;
  mz06[3] = {1, 0x05, 1, 0, 0x01, 5, 0, 0, 0, 0, 0, 0, 0};
}

// Expects eight little-endian CRC-16 values in this order: types, kisw, conf, mappers, phones,
// pool, written levels, mz06. Each is computed afresh from what the board holds, and the byte
// order built here is part of the protocol, so one changed byte or reordered block refuses the
// apply.
bool SimVoiceBoard::applyMatches(std::span<const std::uint8_t> p) const {
  if (p.size() < 16) return false;
  std::array<std::uint16_t, 8> want{};
  want[0] = simVoiceCrc(types);
  std::vector<std::uint8_t> k;
  // The checksum takes kisw regrouped, not as stored: 16 even bytes, two zeros, 16 odd bytes, two
  // zeros, 36 in all.
  for (int i = 0; i < 16; ++i) k.push_back(kisw[std::size_t(2 * i)]);
  k.insert(k.end(), {0, 0});
  for (int i = 0; i < 16; ++i) k.push_back(kisw[std::size_t(2 * i + 1)]);
  k.insert(k.end(), {0, 0});
  want[1] = simVoiceCrc(k);
  // conf[8] enters as two bytes, high nibble first: 0x01 gives 0, 1. That makes 11 bytes, or 16
  // from firmware 1039 on, which adds conf[10] to conf[14].
  std::vector<std::uint8_t> c(conf.begin(), conf.begin() + 8);
  c.push_back(std::uint8_t(conf[8] >> 4));
  c.push_back(std::uint8_t(conf[8] & 15));
  c.push_back(conf[9]);
  if (firmware >= 1039) c.insert(c.end(), conf.begin() + 10, conf.end());
  want[2] = simVoiceCrc(c);
  std::vector<std::uint8_t> m;
  for (const auto& x : mappers) m.insert(m.end(), x.begin(), x.end());
  want[3] = simVoiceCrc(m);
  // The first two bytes are swapped in a copy for the checksum only; 0x1421 still returns phones
  // as written.
  std::vector<std::uint8_t> ph = phones;
  if (ph.size() >= 2) std::swap(ph[0], ph[1]);
  want[4] = simVoiceCrc(ph);
  want[5] = simVoiceCrc(pool);
  std::vector<std::uint8_t> jy;
  // Only levels received by 0x1415 count here; the constructor's defaults in levels leave
  // jyWritten untouched.
  for (const auto& x : jyWritten) jy.insert(jy.end(), x.begin(), x.end());
  want[6] = simVoiceCrc(jy);
  std::vector<std::uint8_t> mz;
  for (const auto& x : mz06) mz.insert(mz.end(), x.begin(), x.end());
  want[7] = simVoiceCrc(mz);
  for (int i = 0; i < 8; ++i)
    if (common::loadU16Le(&p[std::size_t(2 * i)]) != want[std::size_t(i)]) return false;
  return true;
}

std::vector<std::uint8_t> SimVoiceBoard::errorCounters() const {
  std::vector<std::uint8_t> r(64, 0);
  // No stream in alarm and none unavailable: stream 2 counts an errored second a minute.
  r[std::size_t(11 + 4)] = std::uint8_t(errorSeconds / 60);
  // The running time is split into seconds, minutes, hours and days: 3725 s gives 5, 2, 1, 0.
  r[59] = std::uint8_t(errorSeconds % 60);
  r[60] = std::uint8_t(errorSeconds / 60 % 60);
  r[61] = std::uint8_t(errorSeconds / 3600 % 24);
  r[62] = std::uint8_t(errorSeconds / 86400);
  return r;
}

// Expects one call a second. seconds always advances and drives the simulated statistics, while
// errorSeconds advances only during error reception.
std::vector<SimVoiceReply> SimVoiceBoard::second() {
  ++seconds;
  if (!receivingErrors) return {};
  ++errorSeconds;
  return {{0x140A, errorCounters()}};
}

// Answers usually go out on the request's own port; an empty result means no reply. Writes that
// are too short are acknowledged with 0 and leave the stored data as it was.
std::vector<SimVoiceReply> SimVoiceBoard::request(std::uint16_t port, std::span<const std::uint8_t> q) {
  auto one = [port](std::vector<std::uint8_t> p) { return std::vector<SimVoiceReply>{{port, std::move(p)}}; };
  auto ack = [&one](bool ok) { return one({std::uint8_t(ok ? kSimVoiceAck : 0)}); };
  const std::size_t n = q.size();
  if (port >= 0x1400 && port <= 0x1403) {
    if (n < 64) return ack(false);
    std::copy(q.begin(), q.begin() + 64, mappers[std::size_t(port - 0x1400)].begin());
    return ack(true);
  }
  if (port >= 0x1404 && port <= 0x1407) {
    const auto& m = mappers[std::size_t(port - 0x1404)];
    return one({m.begin(), m.end()});
  }
  switch (port) {
    case 0x1408:
      if (n < 15) return ack(false);
      std::copy(q.begin(), q.begin() + 15, conf.begin());
      return ack(true);
    case 0x1409: {
      std::vector<std::uint8_t> r(conf.begin(), conf.end());
      r.resize(20, 0);
      return one(r);
    }
    case 0x140A:
      // A first byte of 1 stops reception and is confirmed on port 0x140C. Anything else, even an
      // empty request, starts it without an immediate answer: the reports come from second().
      // Starting does not clear errorSeconds; 0x140B does.
      if (n >= 1 && q[0] == 1) {
        receivingErrors = false;
        return {{0x140C, {1}}};
      }
      receivingErrors = true;
      return {};
    case 0x140B:
      errorSeconds = 0;
      return ack(true);
    case 0x140E: return one({20, 4, 1, 5});
    case 0x140F: return one({0, 0, 0, 0, 0, eepState});
    case 0x1410:
      if (n < 32) return ack(false);
      std::copy(q.begin(), q.begin() + 32, kisw.begin());
      return ack(true);
    case 0x1411: return one({kisw.begin(), kisw.end()});
    case 0x1412: return one({ids.begin(), ids.end()});
    case 0x1413:
      if (n < 18) return ack(false);
      std::copy(q.begin(), q.begin() + 18, types.begin());
      // Above firmware 1031 a new type table forgets the written levels, so they must be sent
      // again after it to count in the apply check. The levels themselves stay readable through
      // 0x1416.
      if (firmware > 1031)
        for (auto& w : jyWritten) w.fill(0);
      // Slots that are no longer type 7 lose their port settings, which also changes the last
      // apply checksum.
      for (int i = 0; i < 16; ++i)
        if (types[std::size_t(i)] != 7) mz06[std::size_t(i)].fill(0);
      return ack(true);
    case 0x1414: {
      std::vector<std::uint8_t> r(states.begin(), states.end());
      r.insert(r.end(), types.begin(), types.end());
      return one(r);
    }
    case 0x1415: {
      if (n < 1) return ack(false);
      // At most two 17-byte records, slot then 16 levels: one needs 18 request bytes, two need 35.
      // A cut-off record ends the loop and a slot above 15 is skipped; the reply counts and echoes
      // only what was stored.
      const std::size_t count = std::min<std::size_t>(q[0], 2);
      std::vector<std::uint8_t> r{0};
      for (std::size_t i = 0; i < count && 1 + 17 * (i + 1) <= n; ++i) {
        const std::uint8_t* rec = &q[1 + 17 * i];
        if (rec[0] >= 16) continue;
        std::copy(rec + 1, rec + 17, levels[rec[0]].begin());
        jyWritten[rec[0]][0] = 1;
        std::copy(rec + 1, rec + 17, jyWritten[rec[0]].begin() + 1);
        r.insert(r.end(), rec, rec + 17);
        ++r[0];
      }
      return one(r);
    }
    case 0x1416: {
      if (n < 2) return {};
      const std::size_t want = std::min<std::size_t>(q[0], 2);
      std::vector<std::uint8_t> r{0};
      // Scans from the asked slot for type 5 boards, so a reader continues with the last returned
      // slot plus one.
      for (int slot = q[1]; slot < 16 && r[0] < want; ++slot) {
        if (types[std::size_t(slot)] != 5) continue;
        r.push_back(std::uint8_t(slot));
        r.insert(r.end(), levels[std::size_t(slot)].begin(), levels[std::size_t(slot)].end());
        ++r[0];
      }
      return one(r);
    }
    case 0x1417: {
      // The counters are derived from seconds rather than stored: after 60 s they read 520, 518
      // and 2.
      std::vector<std::uint8_t> r(20, 0);
      r[0] = 4;
      r[1] = 3;
      r[2] = 3;
      common::storeU32Le(&r[4], 100 + 7 * seconds);
      common::storeU32Le(&r[8], 98 + 7 * seconds);
      common::storeU32Le(&r[12], seconds / 30);
      common::storeU32Le(&r[16], 0x0000000Eu);
      return one(r);
    }
    case 0x1419: {
      std::vector<std::uint8_t> r(14, 0);
      r[0] = 9;
      common::storeU32Le(&r[2], 40 + 3 * seconds);
      common::storeU32Le(&r[6], 41 + 3 * seconds);
      return one(r);
    }
    case 0x1435: {
      std::vector<std::uint8_t> r(14, 0);
      common::storeU32Le(&r[2], 500 + 20 * seconds);
      common::storeU32Le(&r[6], 480 + 19 * seconds);
      common::storeU32Le(&r[10], seconds / 60);
      return one(r);
    }
    case 0x1418: case 0x141A: case 0x1436: case 0x141C: case 0x1439: return ack(true);
    case 0x1438: {
      std::vector<std::uint8_t> r(10, 0);
      common::storeU16Le(&r[2], 16);
      common::storeU16Le(&r[4], 101);
      common::storeU16Le(&r[6], 50);
      common::storeU16Le(&r[8], 25);
      return one(r);
    }
    case 0x141D: return one({0, 0, 0, 0, 4, 15, 1, 2, 0x0E, 0x94, 0x01, 0x9E, 3});
    case 0x141B: {
      std::vector<std::uint8_t> r(65, 0);
      for (int p = 0; p < 8; ++p) {
        // These 16-bit counters wrap: at 6554 s, 65540 is sent as 4.
        common::storeU16Le(&r[std::size_t(1 + 8 * p)], std::uint16_t(10 * seconds + std::uint32_t(p)));
        common::storeU16Le(&r[std::size_t(3 + 8 * p)], std::uint16_t(10 * seconds));
      }
      return one(r);
    }
    case 0x141E:
      if (n < 16) return ack(false);
      std::copy(q.begin(), q.begin() + 16, pool.begin());
      return ack(true);
    case 0x141F:
      if (n < 2) return ack(false);
      phones.assign(q.begin(), q.end());
      return ack(true);
    case 0x1420: return one({pool.begin(), pool.end()});
    case 0x1421: return one(phones);
    case 0x1427: return ack(true);
    case 0x1433: return one({1, 0});
    case 0x1434: {
      std::vector<std::uint8_t> r(67, 0);
      r[0] = 0xF6;
      r[1] = 0xF1;
      r[2] = 3;
      r[3] = 1;
      common::storeU32Le(&r[24], seconds);
      r[65] = 2;
      r[66] = 1;
      return one(r);
    }
    case 0x143C: {
      // Every attempt is counted, including refused ones. refuseApply forces a 0 even when all
      // checksums match.
      ++applies;
      const bool ok = !refuseApply && applyMatches(q);
      if (ok) ++appliesAccepted;
      return ack(ok);
    }
    case 0x143E: {
      if (n < 2) return ack(false);
      std::vector<std::uint8_t> r{1, 0};
      // Records are 14 bytes, slot then 13 settings, after a two-byte header. The slot's type is
      // not checked here, but a later 0x1413 clears the settings unless the type is 7.
      for (std::size_t i = 0; i < std::min<std::size_t>(q[1], 2) && 2 + 14 * (i + 1) <= n; ++i) {
        const std::uint8_t* rec = &q[2 + 14 * i];
        if (rec[0] >= 16) continue;
        std::copy(rec + 1, rec + 14, mz06[rec[0]].begin());
        r.push_back(rec[0]);
        ++r[1];
      }
      return one(r);
    }
    case 0x143F: {
      // The state of the four ports, none in fault: port 1 receives now and then, ports 2 and 3 both ways,
      // port 4 is looped at the far end (a test state the operator set, no alarm).
      if (n >= 2 && q[0] == 2) return one({2, q[1], std::uint8_t(seconds & 1), 0x03, 0x03, 0x20});
      if (n < 3 || q[0] != 1) return {};
      std::vector<std::uint8_t> r{1, 0};
      // Like 0x1416, but for type 7 slots, with the count in q[1] and the first slot in q[2].
      for (int slot = q[2]; slot < 16 && r[1] < std::min<std::uint8_t>(q[1], 2); ++slot) {
        if (types[std::size_t(slot)] != 7) continue;
        r.push_back(std::uint8_t(slot));
        r.insert(r.end(), mz06[std::size_t(slot)].begin(), mz06[std::size_t(slot)].end());
        ++r[1];
      }
      return one(r);
    }
    case 0x1428: {
      // The diagnostic trace from the asked index: three records a reply, none past its end.
      if (n < 2) return {};
      // Clamping the index keeps the subtraction below from underflowing. The reply starts with
      // the next index to ask for: with 7 records, index 6 returns one record and 7, and index 7
      // returns none and 7 again.
      const std::size_t from = std::min<std::size_t>(common::loadU16Le(q.data()), trace.size());
      const std::size_t count = std::min<std::size_t>(3, trace.size() - from);
      std::vector<std::uint8_t> r(3, 0);
      common::storeU16Le(r.data(), std::uint16_t(from + count));
      r[2] = std::uint8_t(count);
      for (std::size_t i = 0; i < count; ++i) r.insert(r.end(), trace[from + i].begin(), trace[from + i].end());
      return one(r);
    }
    case 0x1429:
      trace.clear();
      return ack(true);
    case 0x142D: return one({0, 0, 0, 0});
    case 0x142E: return ack(true);
    case 0x142F: return n >= 2 ? one({q[0], q[1], 0, 0}) : std::vector<SimVoiceReply>{};
    // This request is answered on port 0x2003, not on its own.
    case 0x20FF: return {{0x2003, {0x00, 0x3A, 0x5C, 0x7E}}};
    default: return {};
  }
}

}  // namespace net::sim
