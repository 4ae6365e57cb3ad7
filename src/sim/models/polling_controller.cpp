// Simulated polling controller ЯА-09 (type 13) on service port 0x2C01: keeps a written profile ("no
// configuration" until one is written) and a dispatcher image, reads them back in chunks of its choosing,
// answers statistics, time source and poll options, and holds a few journal days with new alarms that
// acknowledgements clear.
#include <array>
#include <map>
#include <string>
#include <vector>

#include "common/ByteReader.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

// Requests enter through jaSimRequest, which drops other ports, seeds the journal on first use and
// switches on the first payload byte; a second byte usually picks the operation, and journal reads
// go on to jaSimJournal. JaSimState carries everything between requests, so several exchanges
// depend on order. A profile is gathered in a pending copy and becomes readable only on its commit
// step, reading its header rewinds the record cursors, and a journal day must be selected before
// its bytes are read or one of its events acknowledged. jaSimSecond moves the counters that the
// statistics answer reports.
constexpr std::uint16_t kJaSimPort = 0x2C01;
constexpr std::size_t kJaSimRecord = 32, kJaSimEvent = 28;

// While a profile is being written its record tables can be shorter than the announced counts; the
// commit makes both lengths match.
struct JaSimProfile {
  std::uint8_t points = 0, groups = 0;
  std::uint16_t blocks = 0;
  std::vector<std::uint8_t> sizes;
  std::vector<std::array<std::uint8_t, kJaSimRecord>> pointRecs, blockRecs;
};

struct JaSimState : SimModelState {
  bool stored = false, dsStored = false;
  JaSimProfile profile, pending;
  std::array<std::uint8_t, 17> dsHeader{};
  // Both tables have all their rows from the start, zero-filled, so reads and writes need only
  // check the row number against 10 or 255.
  std::vector<std::array<std::uint8_t, 21>> dsGroups = std::vector<std::array<std::uint8_t, 21>>(10);
  std::vector<std::array<std::uint8_t, 27>> dsSubs = std::vector<std::array<std::uint8_t, 27>>(255);
  std::vector<std::uint8_t> dsBuffer;
  int readPoint = 0, readBlock = 0;
  std::array<std::uint8_t, 4> timeSource{10, 20, 2, 1};
  std::uint16_t interval = 800;
  std::uint8_t timeout = 30, retries = 3;
  std::uint32_t seconds = 0, crc = 3, ok = 1000, packets = 0;
  // The map's sorted order is chronological for these keys, and jaSimKeys relies on it to drop
  // duplicates.
  std::map<std::string, std::vector<std::array<std::uint8_t, kJaSimEvent>>> days;  // "yymmdd"
  // Set by journal operation 4, then used by operation 5 and by acknowledgement 0x31. Until a day
  // is selected it matches none.
  std::string lastDay;
  bool seeded = false;
};

JaSimState& jaSimState(SimDevice& d) { return modelState<JaSimState>(d); }

// The top bit of byte 3 marks a new alarm and shares the byte with the hour: a fresh event at 9
// o'clock stores 0x89, an old one 0x09. The place takes at most 15 characters in bytes 6 to 20,
// zero-padded.
std::array<std::uint8_t, kJaSimEvent> jaSimEvent(std::uint8_t kind, std::uint8_t h, std::uint8_t m, bool fresh,
                                                  const char* place, std::uint16_t type) {
  std::array<std::uint8_t, kJaSimEvent> r{};
  r[3] = std::uint8_t(h | (fresh ? 0x80 : 0));
  r[4] = m;
  r[5] = 7;
  for (std::size_t i = 0; place[i] && i < 15; ++i) r[6 + i] = std::uint8_t(place[i]);
  common::storeU16Le(&r[21], type);
  common::storeU16Le(&r[23], 0x0001);
  common::storeU16Le(&r[25], 0x0100);
  r[27] = kind;
  return r;
}

// Runs once per state, so acknowledged alarms are not made new again by later requests. The seeded
// days hold four new alarms: three on 251214 and one on 251215.
void jaSimSeed(JaSimState& m) {
  if (m.seeded) return;
  m.seeded = true;
  m.days["251201"] = {jaSimEvent(1, 8, 0, false, "IB1", 2), jaSimEvent(5, 8, 1, false, "", 0)};
  m.days["251214"] = {jaSimEvent(1, 9, 0, false, "IB1", 2), jaSimEvent(17, 9, 15, true, "IB1-KB2", 16),
                      jaSimEvent(2, 10, 2, true, "IB2-ST1", 14), jaSimEvent(1, 10, 30, false, "IB2-ST1", 14),
                      jaSimEvent(55, 11, 45, true, "IB3-QY51", 29)};
  m.days["251215"] = {jaSimEvent(6, 0, 5, true, "", 0), jaSimEvent(5, 0, 6, false, "", 0)};
}

std::uint32_t jaSimNewAlarms(const JaSimState& m) {
  std::uint32_t n = 0;
  for (const auto& [k, day] : m.days)
    for (const auto& r : day) n += (r[3] & 0x80) ? 1u : 0u;
  return n;
}

void jaSimPutU32(std::vector<std::uint8_t>& r, std::uint32_t v) {
  r.resize(r.size() + 4);
  common::storeU32Le(&r[r.size() - 4], v);
}

// The distinct two-character keys at `at` of the day names that begin with `prefix`.
std::vector<std::string> jaSimKeys(const JaSimState& m, const std::string& prefix, std::size_t at) {
  std::vector<std::string> keys;
  for (const auto& [k, day] : m.days)
    if (k.compare(0, prefix.size(), prefix) == 0) {
      const std::string key = k.substr(at, 2);
      // Equal keys are adjacent in the sorted map, so comparing with the last one is enough. With
      // prefix "2512" and offset 4 the seeded days give "01", "14", "15".
      if (keys.empty() || keys.back() != key) keys.push_back(key);
    }
  return keys;
}

void jaSimJournal(Simulator& s, SimDevice& d, JaSimState& m, const std::uint8_t* q, std::size_t n) {
  if (n < 2) return;
  std::vector<std::uint8_t> r{0x30, q[1]};
  // Stops at the end of the request, so a short one yields a shorter prefix, which can match more
  // days.
  auto chars = [&](std::size_t from, std::size_t count) {
    std::string t;
    for (std::size_t i = 0; i < count && from + i < n; ++i) t.push_back(char(q[from + i]));
    return t;
  };
  // Answer layout: a count byte, two characters per key, then the total of new alarms over all
  // days, not just the listed ones.
  auto list = [&](const std::vector<std::string>& keys) {
    r.push_back(std::uint8_t(keys.size()));
    for (const auto& k : keys) r.insert(r.end(), k.begin(), k.end());
    jaSimPutU32(r, jaSimNewAlarms(m));
  };
  switch (q[1]) {
    case 1: list(jaSimKeys(m, "", 0)); break;
    case 2: list(jaSimKeys(m, chars(2, 2), 2)); break;
    case 3: list(jaSimKeys(m, chars(2, 4), 4)); break;
    case 4: {
      m.lastDay = chars(2, 6);
      const auto it = m.days.find(m.lastDay);
      // An unknown day reports size 0 but still replaces the selection.
      jaSimPutU32(r, it == m.days.end() ? 0 : std::uint32_t(it->second.size() * kJaSimEvent));
      jaSimPutU32(r, jaSimNewAlarms(m));
      break;
    }
    case 5: {
      if (n < 7) return;
      const std::uint32_t pos = common::loadU32Le(&q[2]);
      // Caps a chunk at 84 bytes, which is three whole events.
      const std::uint8_t len = std::min<std::uint8_t>(q[6], 84);
      const auto it = m.days.find(m.lastDay);
      const std::size_t size = it == m.days.end() ? 0 : it->second.size() * kJaSimEvent;
      r.resize(2);
      jaSimPutU32(r, pos);
      r.push_back(len);
      // The flag is 1 when the requested range runs past the day's end. For 251214, five events or
      // 140 bytes, position 56 with length 84 gives 0, while position 84 gives 1 and only 56 data
      // bytes follow.
      r.push_back(pos + len <= size ? 0 : 1);
      // Positions address the day as one byte string: byte 30 is event 1, byte 2. For an unknown
      // day size is 0, so the iterator is not dereferenced.
      for (std::size_t i = 0; i < len && pos + i < size; ++i)
        r.push_back(it->second[(pos + i) / kJaSimEvent][(pos + i) % kJaSimEvent]);
      break;
    }
    default: return;
  }
  reply(s, d, r);
}

void jaSimRequest(Simulator& s, SimDevice& d) {
  if (reqPort(d) != kJaSimPort) return;
  auto& m = jaSimState(d);
  jaSimSeed(m);
  const std::uint8_t* q = reqPayload(d);
  const std::size_t n = reqLen(d);
  if (n < 1) return;
  // Counts each non-empty request on this port, including those that get no answer.
  ++m.packets;
  // Takes whole records only, from byte 4 on, first index in q[2] and count in q[3]. A 68-byte
  // request announcing three records stores two. The table grows as needed, and indexes from the
  // limit up are dropped.
  auto records = [&](std::vector<std::array<std::uint8_t, kJaSimRecord>>& table, std::size_t limit) {
    if (n < 4) return;
    const std::size_t off = q[2], cnt = q[3];
    for (std::size_t i = 0; i < cnt && 4 + (i + 1) * kJaSimRecord <= n; ++i) {
      if (off + i >= limit) break;
      if (table.size() <= off + i) table.resize(off + i + 1);
      std::copy_n(q + 4 + i * kJaSimRecord, kJaSimRecord, table[off + i].begin());
    }
  };
  std::vector<std::uint8_t> r;
  switch (q[0]) {
    case 1:
      if (n < 2) return;
      switch (q[1]) {
        case 0x20:
          if (n < 6) return;
          // A new header discards whatever an unfinished write left behind; the stored profile
          // stays readable meanwhile.
          m.pending = {};
          m.pending.points = q[2];
          m.pending.groups = q[3];
          m.pending.blocks = common::loadU16Le(&q[4]);
          m.pending.sizes.assign(q + 6, q + std::min<std::size_t>(n, 6 + q[3]));
          break;
        case 0x21: records(m.pending.pointRecs, 10); break;
        case 0x22: records(m.pending.blockRecs, 255); break;
        case 0x23:
          m.profile = m.pending;
          // Trims surplus records and fills unsent ones with zeros, so readers can use the table
          // size as the total.
          m.profile.pointRecs.resize(m.profile.points);
          m.profile.blockRecs.resize(m.profile.blocks);
          m.stored = true;
          break;
        case 0x30:
          if (n < 19) return;
          // The dispatcher image is written in place, with no pending copy as the profile has.
          std::copy_n(q + 2, 17, m.dsHeader.begin());
          m.dsBuffer.clear();
          break;
        case 0x31:
          for (std::size_t i = 0; n >= 4 && i < q[3] && 4 + (i + 1) * 21 <= n; ++i)
            if (q[2] + i < 10) std::copy_n(q + 4 + i * 21, 21, m.dsGroups[q[2] + i].begin());
          break;
        case 0x32:
          for (std::size_t i = 0; n >= 4 && i < q[3] && 4 + (i + 1) * 27 <= n; ++i)
            if (q[2] + i < 255) std::copy_n(q + 4 + i * 27, 27, m.dsSubs[q[2] + i].begin());
          break;
        case 0x33: m.dsBuffer.insert(m.dsBuffer.end(), q + 4, q + n); break;
        case 0x34: m.dsStored = true; break;
        default: return;
      }
      reply(s, d, std::vector<std::uint8_t>{1, q[1]});
      return;
    case 2:
      if (n < 2) return;
      if (q[1] == 0x20) {
        if (!m.stored) return reply(s, d, std::vector<std::uint8_t>{2, 0x23});
        r = {2, 0x20, m.profile.points, m.profile.groups, 0, 0};
        common::storeU16Le(&r[4], m.profile.blocks);
        r.insert(r.end(), m.profile.sizes.begin(), m.profile.sizes.end());
        // Reading the header restarts both record sequences, so a console begins with it to get
        // records from index 0.
        m.readPoint = m.readBlock = 0;
      } else if (q[1] == 0x21 || q[1] == 0x22) {
        const bool pts = q[1] == 0x21;
        int& cursor = pts ? m.readPoint : m.readBlock;
        const auto& table = pts ? m.profile.pointRecs : m.profile.blockRecs;
        const int total = int(table.size());
        // The request carries no index; the cursor decides. Seven points come as 0-2, 3-5 and 6,
        // then the next request starts over at 0. An empty table answers with a count of 0.
        if (cursor >= total) cursor = 0;
        const int cnt = std::min(3, total - cursor);
        r = {2, q[1], std::uint8_t(cursor), std::uint8_t(cnt)};
        for (int i = 0; i < cnt; ++i) r.insert(r.end(), table[std::size_t(cursor + i)].begin(), table[std::size_t(cursor + i)].end());
        cursor += cnt;
      } else if (q[1] == 0x30) {
        if (!m.dsStored) return reply(s, d, std::vector<std::uint8_t>{2, 0x33});
        r = {2, 0x30};
        r.insert(r.end(), m.dsHeader.begin(), m.dsHeader.end());
      } else if ((q[1] == 0x31 || q[1] == 0x32) && n >= 4) {
        const bool groups = q[1] == 0x31;
        const std::size_t size = groups ? 21 : 27, limit = groups ? 10 : 255;
        r = {2, q[1], q[2], 0};
        for (std::size_t i = 0; i < q[3] && q[2] + i < limit; ++i) {
          if (groups) r.insert(r.end(), m.dsGroups[q[2] + i].begin(), m.dsGroups[q[2] + i].end());
          else r.insert(r.end(), m.dsSubs[q[2] + i].begin(), m.dsSubs[q[2] + i].end());
          ++r[3];
          // Ends the answer before it would exceed 240 bytes, with r[3] telling how many rows went
          // in. Eight 27-byte rows fit (4 + 216 = 220); all ten 21-byte rows do too, at 214.
          if (r.size() + size > 240) break;
        }
      } else {
        return;
      }
      reply(s, d, r);
      return;
    case 4:
      if (n >= 2 && q[1] == 1) {
        r = {4, 1, m.timeSource[0], m.timeSource[1], m.timeSource[2], m.timeSource[3]};
        reply(s, d, r);
      } else if (n >= 6 && q[1] == 2) {
        std::copy_n(q + 2, 4, m.timeSource.begin());
      }
      return;
    case 16: {
      r.assign(41, 0);
      r[0] = 16;
      // Splits the running seconds into days, hours, minutes and seconds: 90061 becomes 1 day
      // 01:01:01.
      common::storeU16Le(&r[1], std::uint16_t(m.seconds / 86400));
      r[3] = std::uint8_t(m.seconds / 3600 % 24);
      r[4] = std::uint8_t(m.seconds / 60 % 60);
      r[5] = std::uint8_t(m.seconds % 60);
      r[6] = 200;
      r[7] = 180;
      // Only the low 16 bits of the packet count are sent, so the reported value wraps after
      // 65535.
      common::storeU16Le(&r[8], std::uint16_t(m.packets));
      r[16] = 4;
      common::storeU32Le(&r[17], 0x0000000Fu);
      common::storeU32Le(&r[33], m.crc);
      common::storeU32Le(&r[37], m.ok);
      reply(s, d, r);
      return;
    }
    // Leaves the running seconds alone, so the reported running time continues.
    case 17: m.crc = m.ok = m.packets = 0; return;
    case 0x30: jaSimJournal(s, d, m, q, n); return;
    case 0x31: {
      if (n < 5) return;
      const std::uint32_t index = common::loadU32Le(&q[1]);
      const auto it = m.days.find(m.lastDay);
      // The index counts within the selected day. Only the top bit is cleared, so the hour
      // survives and the event stays in the journal.
      if (it != m.days.end() && index < it->second.size()) it->second[index][3] &= 0x7F;
      reply(s, d, std::vector<std::uint8_t>{0x31});
      return;
    }
    case 0x32:
      // Acknowledges the new alarms of all days, whichever is selected, and sends no answer.
      for (auto& [k, day] : m.days)
        for (auto& e : day) e[3] &= 0x7F;
      return;
    case 0x33:
      if (n >= 2 && q[1] == 1) {
        // With the initial settings the answer is 33 01 20 03 1E 03, since 800 is 0x0320 sent low
        // byte first. Operation 2 takes the same layout and is not answered.
        r = {0x33, 1, 0, 0, m.timeout, m.retries};
        common::storeU16Le(&r[2], m.interval);
        reply(s, d, r);
      } else if (n >= 6 && q[1] == 2) {
        m.interval = common::loadU16Le(&q[2]);
        m.timeout = q[4];
        m.retries = q[5];
      }
      return;
    default: return;
  }
}

// Sixty calls add 720 to ok and 3 to crc. Because the counter reset keeps the seconds, the first
// crc step after it can come in fewer than 20 calls.
void jaSimSecond(Simulator&, SimDevice& d) {
  auto& m = jaSimState(d);
  ++m.seconds;
  m.ok += 12;
  if (m.seconds % 20 == 0) ++m.crc;
}

}  // namespace

void RegisterPollingControllerModel(Simulator& s) {
  s.registerModel(polledModel(s, 13, jaSimRequest, jaSimSecond, setupState<JaSimState>(s)));
}

}  // namespace net::sim
