// The simulated site controller's 1-Wire bus, key reader list, voltage archive and module sensor images.
#include "sim/models/site_controller_sensors.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "sim/models/site_controller_modules.h"
#include "sim/models/model_common.h"

namespace net::sim {

namespace {

using Reply = std::vector<std::uint8_t>;
// The image is a 2-byte identifier word, a count byte at offset 2, 20 identifier entries of 10
// bytes from 3, and 20 records of 46 bytes from 203, which ends at 1123. kBody is that size
// without the leading word: 1123 - 2 = 1121.
constexpr std::size_t kIds = 3, kRecords = 203, kRecordSize = 46, kBody = 1121;

// Covers everything from `from` to the current end of the reply, so it must be the last append.
// Module replies pass 6 to leave the echoed request header out of the CRC.
void pushCrc(Reply& r, std::size_t from) {
  const std::uint16_t c = Crc16Update(0xFFFF, r.data() + from, r.size() - from);
  r.push_back(std::uint8_t(c));
  r.push_back(std::uint8_t(c >> 8));
}
void push16(Reply& r, std::uint16_t v) { r.insert(r.end(), {std::uint8_t(v), std::uint8_t(v >> 8)}); }
void push32(Reply& r, std::uint32_t v) {
  r.insert(r.end(), {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)});
}

// ---- 1-Wire --------------------------------------------------------------------------------------------------

const std::array<std::uint8_t, 8> kRoms[6] = {
    {0x10, 0x4A, 0x2F, 0x51, 0x01, 0x08, 0x00, 0x7C}, {0x28, 0xFF, 0x01, 0x6B, 0x44, 0x16, 0x03, 0x9A},
    {0x28, 0xFF, 0x3C, 0x12, 0x50, 0x16, 0x04, 0x21}, {0x10, 0x8E, 0x11, 0x52, 0x01, 0x08, 0x00, 0xC3},
    {0x28, 0xFF, 0x77, 0x80, 0x61, 0x16, 0x05, 0x5E}, {0x10, 0x02, 0x9B, 0x53, 0x01, 0x08, 0x00, 0x44}};
// Parallel to kRoms: entries 0..3 are registered at start, 4 and 5 go to the found-only list. A
// kind must not be 0, because request 'G' takes a zero kind as an empty slot.
const std::uint16_t kKinds[6] = {1, 2, 2, 0xABCD, 2, 1};

void oneWireStart(SiteControllerSensors& s) {
  auto& b = s.oneWire;
  b.fill(0);
  const char* names[4] = {"Серверная", "Аккумуляторная", "Улица", "Кросс"};
  // All 20 slots get default limits and index 255, the unused ones too. The loop over the four
  // registered sensors comes second because it replaces that 255 with the slot's own index.
  for (std::size_t i = 0; i < 20; ++i) {
    std::uint8_t* r = &b[kRecords + i * kRecordSize];
    r[20] = 255;
    common::storeF32Le(r + 21, 1.0f);
    common::storeF32Le(r + 25, 14.0f);
    common::storeF32Le(r + 29, 32.0f);
    common::storeF32Le(r + 33, 18.0f);
    common::storeF32Le(r + 37, 28.0f);
    r[45] = 15;
  }
  for (std::size_t i = 0; i < 4; ++i) {
    std::memcpy(&b[kIds + i * 10], kRoms[i].data(), 8);
    common::storeU16Le(&b[kIds + i * 10 + 8], kKinds[i]);
    std::uint8_t* r = &b[kRecords + i * kRecordSize];
    putCp1251Text(r, 20, names[i]);
    r[20] = std::uint8_t(i);
  }
  // The street sensor has wider limits.
  common::storeF32Le(&b[kRecords + 2 * kRecordSize + 25], -40.0f);
  common::storeF32Le(&b[kRecords + 2 * kRecordSize + 29], 50.0f);
  common::storeF32Le(&b[kRecords + 2 * kRecordSize + 33], -30.0f);
  common::storeF32Le(&b[kRecords + 2 * kRecordSize + 37], 40.0f);
  b[2] = 4;
  // A fixed starting word. Only a commit ('F') computes it from the contents.
  common::storeU16Le(&b[0], 0x5A01);
  for (std::size_t k = 0; k < 2; ++k) {
    std::memcpy(s.foundOnly[k].data(), kRoms[4 + k].data(), 8);
    common::storeU16Le(&s.foundOnly[k][8], kKinds[4 + k]);
  }
}

// `out` gets the two echoed bytes before any check, so on false it holds a partial reply and the
// caller must drop it.
bool oneWireRequest(SiteControllerSensors& s, const std::uint8_t* q, std::size_t n, std::uint32_t clockMs, Reply& out) {
  out = {q[0], q[1]};
  switch (q[1]) {
    case 'A':
      s.searchPolls = 0;
      out.push_back(0);
      return true;
    case 'B':  // the search takes a few polls
      // The first two polls after 'A' answer 1 and the third and later ones 2. The 6 that follows
      // is four registered plus two found-only sensors.
      out.push_back(++s.searchPolls >= 3 ? 2 : 1);
      out.push_back(6);
      return true;
    case 'H': {
      // The range must stay within 20 slots: start 18 with count 2 passes, with count 3 it gets no
      // answer. Slots past the two found-only sensors are filled with ten zero bytes.
      if (n < 4 || std::size_t(q[2]) + q[3] > 20) return false;
      out.insert(out.end(), {q[2], q[3]});
      for (std::size_t k = q[2]; k < std::size_t(q[2]) + q[3]; ++k) {
        if (k < s.foundOnly.size()) out.insert(out.end(), s.foundOnly[k].begin(), s.foundOnly[k].end());
        else out.insert(out.end(), 10, 0);
      }
      return true;
    }
    case 'C': push16(out, common::loadU16Le(&s.oneWire[0])); return true;
    case 'D': {
      if (n < 6) return false;
      const std::uint16_t off = common::loadU16Le(q + 2), len = common::loadU16Le(q + 4);
      // Offsets count from the byte after the identifier word, hence the + 2 below. The last
      // readable block ends at 1121: offset 1100 with length 21 passes, with 22 it does not.
      if (std::size_t(off) + len > kBody || len > 100) return false;
      push16(out, off);
      push16(out, len);
      out.insert(out.end(), s.oneWire.begin() + 2 + off, s.oneWire.begin() + 2 + off + len);
      return true;
    }
    case 'E': {
      // The request has a fixed size, 6 bytes of header and a 100-byte data field, so a shorter
      // last block must still be padded to 106 bytes.
      if (n < 106) return false;
      const std::uint16_t off = common::loadU16Le(q + 2), len = common::loadU16Le(q + 4);
      if (std::size_t(off) + len > kBody || len > 100) return false;
      // The block at offset 0 opens a transfer by reloading the pending image from the live one,
      // so bytes the transfer does not cover keep their current values. It therefore has to be
      // sent first; sent later, it would discard the blocks before it.
      if (off == 0) s.oneWirePending = s.oneWire;
      std::memcpy(s.oneWirePending.data() + 2 + off, q + 6, len);
      push16(out, off);
      return true;
    }
    case 'F': {
      ++s.commits;
      s.oneWire = s.oneWirePending;
      // The word is computed after the copy and over the body only, so it does not depend on its
      // own old value. Setting the low bit keeps it from ever being 0: a CRC of 0x5A00 is stored
      // as 0x5A01.
      const std::uint16_t word = std::uint16_t(Crc16Update(0xFFFF, s.oneWire.data() + 2, kBody) | 1);
      common::storeU16Le(&s.oneWire[0], word);
      push16(out, word);
      return true;
    }
    case 'G': {  // every registered sensor answers
      for (std::size_t i = 0; i < 20; ++i) {
        const bool registered = common::loadU16Le(&s.oneWire[kIds + i * 10 + 8]) != 0;
        out.push_back(registered ? 1 : 0);
      }
      return true;
    }
    case 'M': {
      if (n < 3) return false;
      out.push_back(0);
      const std::size_t count = std::min<std::size_t>(q[2], 20);
      for (std::size_t i = 0; i < count; ++i) {
        // The sine repeats about every 56 s (2π × 9000 ms), and adding i shifts each sensor's
        // phase so they do not move together. With the 0.7 amplitude, slot 2 runs between -3.7 and
        // -2.3. The value follows the slot index, not the contents of the configuration.
        const double wave = std::sin(double(clockMs) / 9000.0 + double(i));
        const float base[4] = {22.0f, 20.5f, -3.0f, 25.0f};
        // Each registered sensor reads within its regulation limits, the controller's norm.
        const float v = i < 4 ? float(base[i] + 0.7 * wave) : 0.0f;
        out.push_back(0);
        std::uint8_t b[4];
        common::storeU32Le(b, std::bit_cast<std::uint32_t>(v));
        out.insert(out.end(), b, b + 4);
      }
      return true;
    }
    default: return false;
  }
}

// ---- keys ------------------------------------------------------------------------------------------------------

void keysStart(SiteControllerSensors& s) {
  // The list is an 8-byte header (a 32-bit word, the count, a CRC) followed by 50 records of 70
  // bytes, each a 62-byte name field and an 8-byte key: 8 + 50 × 70 = 3508.
  auto& k = s.keys;
  k.fill(0);
  const char* names[3] = {"Иванов И.И.", "Петров П.П.", "Дежурный инженер"};
  const std::uint8_t keys[3][8] = {{0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF},
                                   {0x01, 0x9F, 0x3A, 0x11, 0x0C, 0x00, 0x00, 0x5D},
                                   {0x01, 0x44, 0x81, 0x27, 0x0D, 0x00, 0x00, 0xB2}};
  for (std::size_t i = 0; i < 3; ++i) {
    putCp1251Text(&k[8 + i * 70], 62, names[i]);
    std::memcpy(&k[8 + i * 70 + 62], keys[i], 8);
  }
  common::storeU32Le(&k[0], 0x3DA56782);
  common::storeU16Le(&k[4], 3);
  // The CRC covers just the records in use, 3 × 70 = 210 bytes, not the empty ones behind them.
  common::storeU16Le(&k[6], Crc16Update(0xFFFF, &k[8], 3 * 70));
}

bool keyRequest(SiteControllerSensors& s, const std::uint8_t* q, std::size_t n, Reply& out) {
  out = {q[0], q[1]};
  const std::uint16_t count = common::loadU16Le(&s.keys[4]);
  switch (q[1]) {
    case 'P':
      out.insert(out.end(), {0, 0});
      out.insert(out.end(), s.keys.begin(), s.keys.begin() + 8);
      return true;
    case 'Q': {
      if (n < 6) return false;
      const std::uint16_t i = common::loadU16Le(q + 4);
      out.insert(out.end(), {std::uint8_t(i < count ? 0 : 1), 0});
      push16(out, i);
      // An index outside the list answers status 1 and 70 zero bytes, so the reply is 76 bytes
      // long either way. The test against 50 keeps the iterators inside the array whatever count
      // the header holds.
      if (i < count && i < 50) out.insert(out.end(), s.keys.begin() + 8 + i * 70, s.keys.begin() + 8 + (i + 1) * 70);
      else out.insert(out.end(), 70, 0);
      return true;
    }
    case 'S': {
      if (n < 10) return false;
      // The count sits at offset 4 of the header, which starts at q + 2, hence q + 6. An accepted
      // header clears the pending list, so it must come before the records; a refused one leaves
      // the pending list as it was.
      const bool ok = common::loadU16Le(q + 6) <= 50;
      if (ok) {
        s.keysPending.fill(0);
        std::memcpy(s.keysPending.data(), q + 2, 8);
      }
      out.push_back(ok ? 0 : 1);
      return true;
    }
    case 'T': {
      if (n < 76) return false;
      const std::uint16_t i = common::loadU16Le(q + 4);
      const bool ok = i < 50;
      if (ok) std::memcpy(s.keysPending.data() + 8 + i * 70, q + 6, 70);
      out.insert(out.end(), {std::uint8_t(ok ? 0 : 1), 0});
      push16(out, i);
      return true;
    }
    case 'U':
      // The list changes in one step here, so reads during a transfer still see the old one. The
      // header is kept as the client sent it, CRC included.
      s.keys = s.keysPending;
      ++s.keyWrites;
      return true;
    default: return false;
  }
}

// ---- voltage archive ---------------------------------------------------------------------------------------------

std::vector<SimArchiveSample> archiveOf(std::uint8_t meter) {
  // Eleven days at 144 samples a day give 1584; the missing day takes 144 and the three-hour gap
  // 18, leaving 1422. Samples are appended in rising time order, which the binary searches in
  // archiveRequest depend on.
  std::vector<SimArchiveSample> out;
  const double base = meter == 16 ? 60.0 : 225.0, swing = meter == 16 ? 1.2 : 4.0;
  for (std::uint32_t t = kSimArchiveStart; t < kSimArchiveStart + 11 * 86400u; t += kSimArchivePeriod) {
    const std::uint32_t day = (t - kSimArchiveStart) / 86400u, sec = (t - kSimArchiveStart) % 86400u;
    if (day == 4) continue;                                   // 2026-11-29: the controller was off
    if (day == 7 && sec >= 10 * 3600 && sec < 13 * 3600) continue;  // 2026-12-02: three hours lost
    double v = base + swing * std::sin(double(t) / 5400.0);
    // 2026-12-03 afternoon: the 60 V feed sags below its regulation and then its alarm limit.
    if (meter == 16 && day == 8 && sec >= 14 * 3600 && sec < 16 * 3600) v = sec < 15 * 3600 ? 43.2 : 39.4;
    if (meter == 18 && day == 8 && sec >= 14 * 3600 && sec < 15 * 3600) v = 242.5;
    // Rounding to hundredths before the split keeps a value such as 43.2 from turning into 43 and
    // 19: it becomes 4320, then 43 and 20. The whole part has to fit a byte, so voltages must stay
    // below 256.
    const int cents = int(std::lround(v * 100.0));
    out.push_back(SimArchiveSample{t, std::uint8_t(cents / 100), std::uint8_t(cents % 100)});
  }
  return out;
}

// Sends up to 30 samples of 6 bytes and advances sendFrom, so each call continues where the last
// one stopped. Byte 5 is 0x80 plus the count (0x9E for 30), or 31 once nothing is left. A range of
// 65 samples goes out as 30, 30, 5 and then the end frame.
Reply dataFrame(SiteControllerSensors& s) {
  Reply f{0x00, 'V', 3, 0, 0, 0};
  // For an unknown meter this inserts an empty archive. Nothing is indexed in it, since the
  // request has then set an empty range.
  const auto& a = s.archive[s.sendMeter];
  if (s.sendFrom >= s.sendTo) {
    f[5] = 31;
    s.sending = false;
    return f;
  }
  const std::size_t n = std::min<std::size_t>(30, s.sendTo - s.sendFrom);
  f[5] = std::uint8_t(0x80 | n);
  for (std::size_t k = 0; k < n; ++k) {
    const SimArchiveSample& x = a[s.sendFrom + k];
    push32(f, x.time);
    f.insert(f.end(), {x.whole, x.hundredths});
  }
  s.sendFrom += n;
  return f;
}

// Unlike the other handlers it appends its replies to the list itself, because one request can
// produce two. False means the request was too short or its kind unknown.
bool archiveRequest(SiteControllerSensors& s, const std::uint8_t* q, std::size_t n, std::vector<Reply>& out) {
  if (n < 4) return false;
  const std::uint8_t kind = q[2], meter = q[3];
  auto it = s.archive.find(meter);
  const std::vector<SimArchiveSample>* a = it == s.archive.end() ? nullptr : &it->second;
  switch (kind) {
    case 1: {
      Reply r{0x00, 'V', 1};
      r.resize(3 + 25, 0);
      // The emptiness test matters as well as the null one: dataFrame may have inserted an empty
      // archive for this meter, and front() on an empty vector is undefined. The times then stay
      // 0.
      if (a && !a->empty()) {
        common::storeU32Le(&r[17], a->front().time);
        common::storeU32Le(&r[21], a->back().time);
      }
      out.push_back(r);
      return true;
    }
    case 5: {
      if (n < 12) return false;
      const std::uint32_t first = common::loadU32Le(q + 4), last = common::loadU32Le(q + 8);
      const bool any = a && std::any_of(a->begin(), a->end(), [&](const SimArchiveSample& x) {
                         return x.time >= first && x.time <= last;
                       });
      out.push_back(Reply{0x00, 'V', 5, std::uint8_t(any ? 1 : 0)});
      return true;
    }
    case 2: {
      if (n < 12) return false;
      const std::uint32_t first = common::loadU32Le(q + 4), last = common::loadU32Le(q + 8);
      out.push_back(Reply{0x00, 'V', 2});
      s.sendMeter = meter;
      // Starting from an empty range makes an unknown meter answer with the end frame at once, and
      // drops whatever remained of an earlier transfer.
      s.sendFrom = s.sendTo = 0;
      if (a) {
        // Both limits are inclusive. From start + 600 to start + 1800 gives indices 1 to 4, three
        // samples. If `last` lies before `first`, sendFrom can exceed sendTo, which dataFrame
        // treats as an empty range.
        s.sendFrom = std::size_t(std::lower_bound(a->begin(), a->end(), first, [](const SimArchiveSample& x, std::uint32_t t) {
                                   return x.time < t;
                                 }) - a->begin());
        s.sendTo = std::size_t(std::upper_bound(a->begin(), a->end(), last, [](std::uint32_t t, const SimArchiveSample& x) {
                                 return t < x.time;
                               }) - a->begin());
      }
      s.sending = true;
      // The acknowledgement and the first data frame go out together; the client fetches the rest
      // with kind 4, which stays silent once the end frame has been sent.
      out.push_back(dataFrame(s));
      return true;
    }
    case 4:
      if (s.sending) out.push_back(dataFrame(s));
      return true;
    default: return false;
  }
}

// ---- module sensor images ---------------------------------------------------------------------------------------

void setModuleRecord(std::array<std::uint8_t, 943>& img, std::size_t i, const std::array<std::uint8_t, 8>& rom,
                     std::uint8_t kind, const char* name, float amin, float amax, float rmin, float rmax) {
  // Records start after the count byte and take 47 bytes: ROM code 8, kind 1, name 21, four floats
  // 16 and a last byte. Twenty of them end at 941, where the image CRC begins.
  std::uint8_t* p = img.data() + 1 + i * 47;
  std::memcpy(p, rom.data(), 8);
  p[8] = kind;
  putCp1251Text(p + 9, 21, name);
  common::storeF32Le(p + 30, amin);
  common::storeF32Le(p + 34, amax);
  common::storeF32Le(p + 38, rmin);
  common::storeF32Le(p + 42, rmax);
  p[46] = 0x8F;
}

// Must run after the last change to the image. Stored low byte first, the CRC makes a check over
// all 943 bytes come out as 0, which sub-op 9 tests.
void sealImage(std::array<std::uint8_t, 943>& img) {
  common::storeU16Le(&img[941], Crc16Update(0xFFFF, img.data(), 941));
}

void modulesStart(SiteControllerSensors& s) {
  SimSensorModule m;
  m.number = kSimAnalogModuleNumber;
  m.hardware = kSimAnalogModuleHardware;
  m.software = kSimAnalogModuleSoftware;
  const std::string label = common::utf8ToCp1251("Питание");
  // Copying at most 19 of the 20 bytes leaves a terminating zero. The conversion comes first so
  // that the limit counts Windows-1251 bytes, one per letter.
  std::memcpy(m.label.data(), label.data(), std::min<std::size_t>(label.size(), 19));
  const std::array<std::uint8_t, 8> roms[4] = {{0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x01},
                                               {0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x02},
                                               {0x10, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x03},
                                               {0x28, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x04}};
  // Three of the four sensors are configured; the fourth is only in the found list, so a search
  // has something new to report.
  m.image[0] = 3;
  setModuleRecord(m.image, 0, roms[0], 2, "Выпрямитель", 5, 45, 10, 40);
  setModuleRecord(m.image, 1, roms[1], 2, "АКБ", 5, 35, 10, 30);
  setModuleRecord(m.image, 2, roms[2], 1, "Шкаф", 0, 50, 5, 45);
  sealImage(m.image);
  m.pending = m.image;
  const float celsius[4] = {31.5f, 24.25f, 22.0f, 19.75f};
  for (std::size_t i = 0; i < 4; ++i)
    m.found.push_back(SimSensorModule::Found{roms[i], std::uint8_t(roms[i][0] == 0x10 ? 1 : 2), celsius[i]});
  s.modules.emplace(m.number, m);
}

// The module's own sensor bus: sub-ops 4..7.
bool moduleBusRequest(SimSensorModule& m, const std::uint8_t* q, std::size_t n, Reply& out) {
  // These replies carry no CRC, unlike those of sub-ops 8 to 13. Asking the state (5) clears the
  // flag, so a started search reads 1 once and 2 afterwards.
  switch (q[5]) {
    case 4:
      m.searching = true;
      ++m.searches;
      return true;
    case 5:
      out.push_back(m.searching ? 1 : 2);
      m.searching = false;
      return true;
    case 6: out.push_back(std::uint8_t(std::min<std::size_t>(m.found.size(), 255))); return true;
    case 7: {
      // At most 25 records fit a reply.
      const std::size_t first = n > 6 ? q[6] : 0, asked = n > 7 ? q[7] : 0;
      // `first` is checked before the subtraction, which would wrap around on unsigned values.
      // With four sensors, first 3 and asked 25 give one record; first 4 gives none.
      const std::size_t count = first < m.found.size() ? std::min({asked, m.found.size() - first, std::size_t(25)}) : 0;
      out.push_back(std::uint8_t(first));
      out.push_back(std::uint8_t(count));
      for (std::size_t i = first; i < first + count; ++i) {
        out.insert(out.end(), m.found[i].rom.begin(), m.found[i].rom.end());
        out.push_back(m.found[i].kind);
      }
      return true;
    }
    default: return false;
  }
}

// Sub-op 16: the value of one sensor, asked by its kind, identifier and index (CRC over those 10 bytes). A
// sensor that is not on the bus reads as a broken line (above 250).
bool sensorValueRequest(const SimSensorModule& m, const std::uint8_t* q, std::size_t n, Reply& out) {
  // The 12 checked bytes are the kind at 6, the ROM code at 7..14, the index at 15 and the CRC at
  // 16..17. Only the ROM code selects the sensor; the index is returned after the value.
  if (n < 18 || Crc16Update(0xFFFF, q + 6, 12) != 0) {
    out.clear();  // no answer
    return true;
  }
  float value = 255;
  for (const auto& f : m.found)
    if (std::memcmp(f.rom.data(), q + 7, 8) == 0) value = f.celsius;
  out.resize(out.size() + 4);
  common::storeF32Le(&out[out.size() - 4], value);
  out.push_back(q[15]);
  return true;
}

// False hands the request on to the caller as not handled here: another module type, an unknown
// number, or a sub-op outside 4..14 and 16. Otherwise the reply opens with the request's first six
// bytes.
bool moduleRequest(SiteControllerSensors& s, const std::uint8_t* q, std::size_t n, Reply& out) {
  if (n < 6 || q[2] != 22) return false;
  const std::uint16_t number = common::loadU16Le(q + 3);
  auto it = s.modules.find(number);
  const std::uint8_t sub = q[5];
  if (it == s.modules.end() || sub < 4 || (sub > 14 && sub != 16)) return false;
  SimSensorModule& m = it->second;
  out.assign(q, q + 6);
  if (sub < 8) return moduleBusRequest(m, q, n, out);
  if (sub == 16) return sensorValueRequest(m, q, n, out);
  // `len` includes the two CRC bytes, and a block followed by its own CRC checks to 0. The length
  // test comes first so that nothing is read past the request.
  auto good = [&](std::size_t len) { return n >= 6 + len && Crc16Update(0xFFFF, q + 6, len) == 0; };
  auto status = [&](bool ok) {
    out.push_back(ok ? 2 : 0);
    pushCrc(out, 6);
  };
  switch (sub) {
    case 8: {
      // 50 is the index byte, the 47-byte record and the CRC. Record 0 wipes the pending image, so
      // a full write has to begin with it. The highest index, 19, lands at 1 + 19 × 47 = 894 and
      // ends just before the CRC at 941.
      const bool ok = good(50) && q[6] < 20;
      if (ok) {
        if (q[6] == 0) m.pending.fill(0);
        std::memcpy(m.pending.data() + 1 + q[6] * 47, q + 7, 47);
      }
      out.push_back(n > 6 ? q[6] : 0);
      out.push_back(ok ? 2 : 0);
      pushCrc(out, 6);
      return true;
    }
    case 9: {
      // Closes a write: bytes 6 and 7 carry the image CRC, byte 8 the record count, and the last
      // two the frame's own CRC. Count and CRC go into the pending image first because the check
      // runs over all 943 bytes.
      bool ok = good(5) && q[8] <= 20;
      if (ok) {
        m.pending[0] = q[8];
        m.pending[941] = q[6];
        m.pending[942] = q[7];
        ok = Crc16Update(0xFFFF, m.pending.data(), 943) == 0;
      }
      status(ok);
      return true;
    }
    case 10: {
      // 1 makes the pending image the live one; 2 drops the pending changes by copying the live
      // image back.
      const bool ok = good(3) && (q[6] == 1 || q[6] == 2);
      if (ok && q[6] == 1) m.image = m.pending;
      if (ok && q[6] == 2) m.pending = m.image;
      status(ok);
      return true;
    }
    case 11:
      out.insert(out.end(), m.image.begin() + 941, m.image.end());
      pushCrc(out, 6);
      return true;
    case 12:
      m.pending.fill(0);
      status(true);
      return true;
    case 13:
      out.push_back(m.image[0]);
      out.insert(out.end(), m.image.begin() + 941, m.image.end());
      pushCrc(out, 6);
      return true;
    case 14: {
      // The CRC check also proves that q[6] exists, so it has to stand before the index test. The
      // refusal is as long as a good answer: index, 47 record bytes and 2 more.
      if (!good(3) || q[6] >= 20) {
        out.push_back(n > 6 ? q[6] : 0);
        out.insert(out.end(), 49, 0);  // a record whose CRC does not check
        return true;
      }
      out.push_back(q[6]);
      out.insert(out.end(), m.image.begin() + 1 + q[6] * 47, m.image.begin() + 1 + (q[6] + 1) * 47);
      pushCrc(out, 6);
      return true;
    }
    default: return false;
  }
}

}  // namespace

// Replaces the whole state, so counters, pending writes and a running archive transfer are lost
// too.
void siteControllerSensorsStart(SiteControllerSensors& s) {
  s = SiteControllerSensors{};
  s.ready = true;
  oneWireStart(s);
  keysStart(s);
  s.archive[16] = archiveOf(16);
  s.archive[18] = archiveOf(18);
  modulesStart(s);
}

bool siteControllerSensorsRequest(SiteControllerSensors& s, const std::uint8_t* q, std::size_t n, std::uint32_t clockMs,
                                  std::vector<std::vector<std::uint8_t>>& out) {
  // The first request starts the model, so a caller need not do it. True with an empty `out` means
  // the request belongs here but gets no answer; false lets the caller try other handlers.
  if (!s.ready) siteControllerSensorsStart(s);
  out.clear();
  if (n < 2 || q[0] != 0) return false;
  Reply r;
  switch (q[1]) {
    case 'A': case 'B': case 'C': case 'D': case 'E': case 'F': case 'G': case 'H': case 'M':
      if (!oneWireRequest(s, q, n, clockMs, r)) return true;  // malformed: no answer
      out.push_back(std::move(r));
      return true;
    case 'P': case 'Q': case 'S': case 'T': case 'U':
      if (keyRequest(s, q, n, r)) out.push_back(std::move(r));
      return true;
    // `|| true` claims every 'V' request, even one archiveRequest rejects, while the call itself
    // still runs because it stands on the left.
    case 'V': return archiveRequest(s, q, n, out) || true;
    case '3':
      if (!moduleRequest(s, q, n, r)) return false;  // other modules belong to the module bus
      if (!r.empty()) out.push_back(std::move(r));
      return true;
    default: return false;
  }
}

// The pointers refer to entries of s.modules, in order of module number. They stay valid until the
// entry is removed or the state is started again.
std::vector<const SimSensorModule*> siteControllerSensorModules(const SiteControllerSensors& s) {
  std::vector<const SimSensorModule*> out;
  for (const auto& [number, m] : s.modules) out.push_back(&m);
  return out;
}

}  // namespace net::sim
