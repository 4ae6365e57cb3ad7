// The ЯЧ-32 configuration image as the configuration window handles it.
#include "devices/shdsl_e1_board/yq32_config_image.h"

#include <chrono>
#include <cstring>
#include <string>

#include "common/ByteReader.h"

namespace devices::yq32 {

// Record r must be 0 to 7; it is not checked, and 8 would already read the first E1 section.
PairRecord pairRecord(const ConfigImage& img, int r) {
  return PairRecord::read(img.data() + kPairBase + std::size_t(r) * kPairRecordSize);
}

void setPairRecord(ConfigImage& img, int r, const PairRecord& rec) {
  rec.write(img.data() + kPairBase + std::size_t(r) * kPairRecordSize);
}

int sectionChannels(const ConfigImage& img, int s) { return img[kE1Base + std::size_t(s) * kE1SectionSize + 20]; }

std::uint32_t sectionMask(const ConfigImage& img, int s) {
  return common::loadU32Le(img.data() + kE1Base + std::size_t(s) * kE1SectionSize + 22);
}

PairSummary pairSummary(const PairRecord& r) {
  PairSummary s;
  s.mode = (r.flags & kPairLt) ? "Режим: LT" : "Режим: NT";
  // Zero channels means that the LT side decides the number. Otherwise the rate is 64 kbit/s a
  // channel, so 32 channels read as 2048.
  if (r.channels != 0)
    s.channels = "Количество каналов: " + std::to_string(r.channels) + " (" + std::to_string(r.channels * 64) +
                 "Кбит/с)";
  else
    s.channels = "Количество каналов: определяется LT";
  static const char* const kCodes[] = {"Линейный код: TCPAM-16", "Линейный код: TCPAM-32", "Линейный код: TCPAM-64",
                                       "Линейный код: TCPAM-128"};
  s.lineCode = "Линейный код:";
  // The code bits are 0x02, 0x04, 0x08 and 0x10 in the order of kCodes. The lowest one set wins,
  // and with none set the bare caption stays.
  for (int c = 0; c < 4; ++c)
    if (r.flags & (2u << c)) {
      s.lineCode = kCodes[c];
      break;
    }
  s.compatibility = (r.flags & kPairCompatOff) ? "Совместимость  с ЯЧ-29(2Е1Eth): Выкл"
                                               : "Совместимость  с ЯЧ-29(2Е1Eth): Вкл";
  s.blocked = (r.flags & kPairBlocked) != 0;
  s.linked = !(r.flags & kPairIndependent);
  return s;
}

bool ethernetLocked(const ConfigImage& img) { return (img[26] & kEthLockBit) != 0; }

void setEthernetLocked(ConfigImage& img, bool locked) {
  if (locked) img[26] |= kEthLockBit;
  else img[26] &= std::uint8_t(~kEthLockBit);
}

namespace {

// Ethernet channels of a line: the rest of its rate after its E1 channels, kept only while it carries Ethernet.
void setEthRest(PairRecord& p) {
  // With 36 channels on the line and 30 given to E1, Ethernet gets 6. A sum at or above the line's
  // count gives 0, not a wrapped byte.
  int sum = 0;
  for (auto c : p.e1Channels) sum += c;
  const int rest = sum < p.channels ? p.channels - sum : 0;
  p.ethChannels = (p.sources & kSourceEth) ? std::uint8_t(rest) : 0;
}

}  // namespace

// Walks the eight records. An NT record is passed over, an independent LT record takes the full
// count of each stream it carries, and a linked pair is worked out together and written back
// together. The sections are only read; the records change in their E1 counts, Ethernet count and
// source bits.
void recalculatePairChannels(ConfigImage& img) {
  int r = 0;
  while (r < 8) {
    PairRecord rec = pairRecord(img, r);
    if (!(rec.flags & kPairLt)) {
      ++r;
      continue;
    }
    // The four streams of a line are the four sections from s0 on, so bit k of sources stands for
    // section s0 + k.
    const int s0 = firstSectionOfTag(groupTagOf(r));
    auto total = [&](int k) { return sectionChannels(img, s0 + k); };
    if (rec.flags & kPairIndependent) {
      for (int k = 0; k < 4; ++k)
        rec.e1Channels[std::size_t(k)] = (rec.sources & (1u << k)) ? std::uint8_t(total(k)) : 0;
      setEthRest(rec);
      setPairRecord(img, r, rec);
      ++r;
      continue;
    }
    // A is the odd record and B the even one, whichever of the two was met first: r = 2 and r = 3
    // both give A = 3 and B = 2.
    const int ia = r | 1, ib = r & ~1;
    PairRecord a = pairRecord(img, ia), b = pairRecord(img, ib);
    for (int k = 0; k < 4; ++k) {
      const auto kk = std::size_t(k);
      const std::uint16_t bit = std::uint16_t(1u << k);
      const bool inA = (a.sources & bit) != 0, inB = (b.sources & bit) != 0;
      const int t = total(k);
      if (inA && inB) {
        int ca = a.e1Channels[kk], cb = b.e1Channels[kk];
        const int s = ca + cb;
        if (s != t) {
          // In proportion to the old split, by the board's own rule: the ratio s / a as a double (999999.0
          // when nothing is split yet) and T / ratio truncated, which the board stores and a read gives back.
          // Nothing on A, or nothing split at all, leaves A at 0 before the one-channel rule below.
          if (s != 0 && ca != 0) {
            // With an old split of 10 on A and 20 on B and a new total of 15, the ratio is 3.0, so
            // A gets 5 and B the remaining 10. Taking B as the rest keeps the sum exact despite
            // the truncation.
            const double ratio = double(s) / double(ca);
            ca = int(double(t) / ratio);
          } else {
            ca = 0;
          }
          cb = t - ca;
        }
        // A line that carries a stream must have at least one channel of it. A split of 0 and 30
        // becomes 1 and 29; with a total of 1 there is nothing to give away, so A loses its source
        // bit instead.
        if (ca == 0 && cb > 1) {
          --cb;
          ++ca;
        } else if (ca == 0) {
          a.sources &= std::uint16_t(~bit);
        }
        // The same rule for B, run on the values already adjusted for A. With a total of 0 both
        // lines lose the stream.
        if (cb == 0 && ca >= 2) {
          --ca;
          ++cb;
        } else if (cb == 0) {
          b.sources &= std::uint16_t(~bit);
        }
        a.e1Channels[kk] = std::uint8_t(ca);
        b.e1Channels[kk] = std::uint8_t(cb);
      } else {
        // A stream carried by just one line of the pair goes to it undivided.
        if (inA) a.e1Channels[kk] = std::uint8_t(t);
        if (inB) b.e1Channels[kk] = std::uint8_t(t);
      }
    }
    // The Ethernet rest is taken last because it depends on the E1 counts settled in the loop
    // above.
    setEthRest(a);
    setEthRest(b);
    setPairRecord(img, ia, a);
    setPairRecord(img, ib, b);
    // Both records are done, so the walk goes on at the next even one: from 2 or 3 to 4.
    r = (r & ~1) + 2;
  }
}

// Works from the source bits, which recalculatePairChannels may clear. Copying before that step
// could leave a mask for a stream the line no longer carries.
void copyTimeslotMasks(ConfigImage& img) {
  for (int r = 0; r < 8; ++r) {
    PairRecord rec = pairRecord(img, r);
    if (!(rec.flags & kPairLt)) continue;
    const int s0 = firstSectionOfTag(groupTagOf(r));
    for (int k = 0; k < 4; ++k) rec.masks[std::size_t(k)] = (rec.sources & (1u << k)) ? sectionMask(img, s0 + k) : 0;
    setPairRecord(img, r, rec);
  }
}

std::array<std::uint8_t, kYq2Size> encodeYq2(const ConfigImage& img) {
  std::array<std::uint8_t, kYq2Size> f{};
  common::storeU32Le(f.data(), kYq2Magic);
  common::storeU32Le(f.data() + 4, 1);
  std::memcpy(f.data() + 8, img.data(), kImageSize);
  return f;
}

bool decodeYq2(std::span<const std::uint8_t> file, ConfigImage& img, std::string* error) {
  auto fail = [&](const char* e) {
    if (error) *error = e;
    return false;
  };
  // The order of the tests decides the message: a short file with the right magic is a read error,
  // while a wrong magic is a format error at any length from four bytes up.
  if (file.size() < 4) return fail(" Ошибка чтения файла ");
  if (common::loadU32Le(file.data()) != kYq2Magic) return fail(" Неверный формат файла ");
  if (file.size() < kYq2Size) return fail(" Ошибка чтения файла ");
  if (file.size() > kYq2Size) {
    // Read whole, but more than a board's configuration: not a file this window wrote.
    if (error) *error = " Неверный размер файла: " + std::to_string(file.size()) + " байт вместо " + std::to_string(kYq2Size) + " ";
    return false;
  }
  // The image is written only here, after every test has passed. Bytes 4 to 7, the version, are
  // not examined.
  std::memcpy(img.data(), file.data() + 8, kImageSize);
  return true;
}

std::array<std::uint8_t, 10> clockRequest(int year, int month, int day, int hours, int minutes, int seconds) {
  using namespace std::chrono;
  // The date is not checked here, so the caller has to pass a real one for the weekday to be
  // meaningful.
  const year_month_day ymd{std::chrono::year(year), std::chrono::month(unsigned(month)), std::chrono::day(unsigned(day))};
  const unsigned wd = weekday(sys_days(ymd)).c_encoding();  // 0 = Sunday
  std::array<std::uint8_t, 10> q{};
  q[0] = 0x60;
  q[1] = 0x01;
  common::storeU16Le(q.data() + 2, std::uint16_t(year));
  q[4] = std::uint8_t(month);
  // c_encoding counts from Sunday as 0 and the request from Sunday as 1, so a Thursday goes out as
  // 4 + 1 = 5.
  q[5] = std::uint8_t(wd + 1);
  q[6] = std::uint8_t(day);
  q[7] = std::uint8_t(hours);
  q[8] = std::uint8_t(minutes);
  q[9] = std::uint8_t(seconds);
  return q;
}

}  // namespace devices::yq32
