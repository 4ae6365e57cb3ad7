// The voltage archive exchange, its sample frames, the chart series and the text file.
#include "devices/site_controller/zt_volt_archive.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "common/cp1251.h"

namespace devices::zt {

namespace {
// Reads one meter's voltage archive over 'V' frames and turns the samples into a chart and a text
// file. ZtVoltArchive is a state machine driven from two sides: tick() sends requests, counts
// timeouts and reports texts, while onReply() moves it on when a fitting reply comes. Both return
// a ZtArchiveStep for the caller to carry out. After restart() it learns the stored range and
// walks the days; requestData() is accepted only in Ready. The samples it collects are the input
// of buildVoltChart() and archiveText().
Frame withTimes(std::uint8_t kind, std::uint8_t meter, std::uint32_t first, std::uint32_t last) {
  Frame f{0x00, 'V', kind, meter, 0, 0, 0, 0, 0, 0, 0, 0};
  common::storeU32Le(&f[4], first);
  common::storeU32Le(&f[8], last);
  return f;
}
}  // namespace

Frame archiveRangeRequest(std::uint8_t meter) { return Frame{0x00, 'V', 1, meter}; }
Frame archiveDataRequest(std::uint8_t meter, std::uint32_t first, std::uint32_t last) {
  return withTimes(2, meter, first, last);
}
Frame archiveAckRequest() { return Frame{0x00, 'V', 4, 0}; }
Frame archiveDayQuery(std::uint8_t meter, std::uint32_t first, std::uint32_t last) {
  return withTimes(5, meter, first, last);
}

// ---- calendar ---------------------------------------------------------------------------------------------

std::int64_t daysFromDate(const ZtDate& d) {
  // The year is counted from March, so a leap day falls at its end, and years are grouped in eras
  // of 400 with 146097 days each. 01.01.1970 gives y 1969, era 4, yoe 369, doy 306 and doe 135080,
  // and 4 * 146097 + 135080 - 719468 = 0.
  const std::int64_t y = d.year - (d.month <= 2 ? 1 : 0);
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (d.month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + d.day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

ZtDate dateFromDays(std::int64_t z) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  // Taking out the leap days first makes the division by 365 give the year of the era. Day 0 has
  // doe 135080, which gives yoe 369, doy 306, mp 10 and so 01.01.1970 again.
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  ZtDate d;
  d.day = int(doy - (153 * mp + 2) / 5 + 1);
  d.month = int(mp < 10 ? mp + 3 : mp - 9);
  d.year = int(yoe + era * 400 + (d.month <= 2 ? 1 : 0));
  return d;
}

ZtDate dateOf(std::uint32_t s) { return dateFromDays(std::int64_t(s / kDaySeconds)); }

std::string dateText(const ZtDate& d) {
  char b[32];
  std::snprintf(b, sizeof b, "%02d.%02d.%04d", d.day, d.month, d.year);
  return b;
}

std::optional<ZtDate> parseDateText(const std::string& t) {
  ZtDate d;
  if (std::sscanf(t.c_str(), "%02d.%02d.%04d", &d.day, &d.month, &d.year) != 3) return std::nullopt;
  if (d.month < 1 || d.month > 12 || d.day < 1 || d.day > 31 || d.year < 1970) return std::nullopt;
  return d;
}

std::string timeDateText(std::uint32_t s) {
  const ZtDate d = dateOf(s);
  const std::uint32_t t = s % kDaySeconds;
  char b[64];
  std::snprintf(b, sizeof b, "%02u:%02u:%02u   %02d.%02d.%04d", t / 3600, t / 60 % 60, t % 60, d.day, d.month, d.year);
  return b;
}

// ---- frames -------------------------------------------------------------------------------------------------

std::optional<ZtSampleFrame> decodeSampleFrame(std::span<const std::uint8_t> r) {
  if (r.size() < 6 || r[0] != 0 || r[1] != 'V' || r[2] != 3) return std::nullopt;
  ZtSampleFrame f;
  f.ack = (r[5] & 0x80) != 0;
  f.error = (r[5] & 0x40) != 0;
  // Five bits hold 0 to 31. The end mark 31 is tested before the length, so an end frame needs
  // only its six header bytes.
  const std::size_t n = r[5] & 0x1F;
  if (n == kFrameEnd) {
    f.end = true;
    return f;
  }
  if (n > kFrameSamplesMax || r.size() < 6 + n * 6) return std::nullopt;
  f.samples.reserve(n);
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint8_t* p = &r[6 + k * 6];
    // Whole volts and then hundredths: bytes 12 and 34 give 12.34 V.
    f.samples.push_back(ZtArchiveSample{common::loadU32Le(p), float(p[4]) + float(p[5]) * 0.01f});
  }
  return f;
}

bool appendSamples(std::vector<ZtArchiveSample>& into, const ZtSampleFrame& f, std::size_t capacity) {
  if (into.size() + f.samples.size() > capacity) return false;
  into.insert(into.end(), f.samples.begin(), f.samples.end());
  return true;
}

// ---- chart ----------------------------------------------------------------------------------------------------

ZtMeterLimits meterLimits(const ZtAnalogParam& p) {
  ZtMeterLimits m;
  m.name = common::cp1251ToUtf8(p.nameText());
  // Converting a float that does not fit the integer is undefined in C++, so zero, negative, NaN
  // and values from 4.0e9 up give period 0.
  m.period = p.hard_min > 0 && p.hard_min < 4.0e9f ? std::uint32_t(p.hard_min) : 0;
  m.amin = p.amin;
  m.amax = p.amax;
  m.rmin = p.rmin;
  m.rmax = p.rmax;
  m.flags = p.limit_flags;
  return m;
}

ZtVoltChart buildVoltChart(const std::vector<ZtArchiveSample>& samples, const ZtMeterLimits& m) {
  ZtVoltChart c;
  if (samples.empty()) return c;
  float lo = m.amin, hi = m.amax;
  for (const ZtArchiveSample& s : samples) {
    lo = std::min(lo, s.volts);
    hi = std::max(hi, s.volts);
  }
  // The margin is a tenth of the whole part: lo 198.6 becomes 178.8 and hi 242.5 becomes 266.7. A
  // bound between -1 and 1 gets none, and a lower bound of exactly 0 moves to -5.
  lo -= std::fabs(std::trunc(lo)) / 10.0f;
  if (lo == 0.0f) lo = -5.0f;
  hi += std::fabs(std::trunc(hi)) / 10.0f;
  c.lower = lo;
  c.upper = hi;
  c.base = samples.front().time;
  const bool amaxOn = m.flags & 2, aminOn = m.flags & 1, rmaxOn = m.flags & 8, rminOn = m.flags & 4;
  auto& pts = c.series[3];
  pts.reserve(samples.size());
  const std::uint64_t gap = 2ull * m.period;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    const ZtArchiveSample& s = samples[i];
    ZtPointColour col = ZtPointColour::Green;
    // A value equal to a limit counts as crossed, and the alarm limits win over the regulation
    // limits.
    if ((amaxOn && s.volts >= m.amax) || (aminOn && s.volts <= m.amin)) col = ZtPointColour::Red;
    else if ((rmaxOn && s.volts >= m.rmax) || (rminOn && s.volts <= m.rmin)) col = ZtPointColour::Orange;
    // Tested last, so a gap overrides the limit colours. With a period of 60, a step of 120 s
    // keeps its colour and 121 s becomes Gap. The sum is 64-bit so that it cannot wrap.
    if (i > 0 && std::uint64_t(s.time) > std::uint64_t(samples[i - 1].time) + gap) col = ZtPointColour::Gap;
    pts.push_back(ZtChartPoint{std::int32_t(std::int64_t(s.time) - std::int64_t(c.base)), s.volts, col});
  }
  const std::int32_t x0 = pts.front().x, x1 = pts.back().x;
  auto line = [&](std::size_t series, float y) {
    c.series[series] = {ZtChartPoint{x0, y}, ZtChartPoint{x1, y}};
  };
  line(0, hi);
  line(6, lo);
  if (amaxOn) line(1, m.amax);
  if (aminOn) line(5, m.amin);
  if (rmaxOn) line(2, m.rmax);
  if (rminOn) line(4, m.rmin);
  return c;
}

std::string archiveText(const std::vector<ZtArchiveSample>& samples, const std::string& meterName) {
  std::string out;
  out.reserve(samples.size() * 48 + 128);
  // The name is padded by characters, not by its UTF-8 bytes.
  std::string name = meterName;
  std::size_t chars = 0;
  // UTF-8 continuation bytes look like 10xxxxxx and are not counted, so a Cyrillic name of four
  // letters and eight bytes gets 16 spaces, not 12.
  for (unsigned char ch : name) chars += (ch & 0xC0) != 0x80;
  if (chars < 20) name.append(20 - chars, ' ');
  out += name + " \r\n";
  out += "Дата        Время     Напряжение, В\r\n";
  for (const ZtArchiveSample& s : samples) {
    const ZtDate d = dateOf(s.time);
    const std::uint32_t t = s.time % kDaySeconds;
    out += common::formatC("%02d.%02d.%04d  %02u:%02u:%02u  %-20.2f\r\n", d.day, d.month, d.year, t / 3600,
                           t / 60 % 60, t % 60, double(s.volts));
  }
  out += "\r\n";
  return out;
}

// ---- the exchange -------------------------------------------------------------------------------------------

void ZtVoltArchive::restart() {
  // The samples and days already held stay: they are replaced only in DataAsked and complete().
  m_state = ZtArchiveState::Start;
  m_ticks = m_tries = 0;
}

// Each call does the work of one state. States that send a request or show a box are left at once,
// so that happens once per pass, while Ready, RangeFailed and EmptyShown stay and report the same
// on every tick.
ZtArchiveStep ZtVoltArchive::tick() {
  ZtArchiveStep s;
  // With 10 ticks of 100 ms a request is repeated after a second, and after 30 unanswered sends
  // the fail state follows. m_ticks starts again for each try, m_tries only where a new request
  // begins.
  auto retry = [&](std::uint32_t ticks, ZtArchiveState resend, ZtArchiveState fail) {
    if (++m_ticks >= ticks) {
      ++m_tries;
      m_ticks = 0;
      m_state = m_tries < 30 ? resend : fail;
    }
  };
  switch (m_state) {
    case ZtArchiveState::Start:
      m_ticks = m_tries = 0;
      m_state = ZtArchiveState::AskRange;
      break;
    case ZtArchiveState::AskRange:
      s.status = "Запрос диапазона хранения данных архива ...";
      // With no meter chosen (-1) nothing is sent, but the tries are still counted and end in
      // RangeFailed.
      if (m_meter >= 0) s.send.push_back(archiveRangeRequest(std::uint8_t(m_meter)));
      s.controls = false;
      m_state = ZtArchiveState::WaitRange;
      break;
    case ZtArchiveState::WaitRange: retry(10, ZtArchiveState::AskRange, ZtArchiveState::RangeFailed); break;
    case ZtArchiveState::RangeFailed:
      s.status = "Ошибка запроса диапазона хранения данных архива";
      s.controls = true;
      break;
    case ZtArchiveState::RangeReceived:
      s.status = "Диапазон хранения данных архива получен";
      m_state = ZtArchiveState::Ready;
      break;
    case ZtArchiveState::Ready:
      s.showPanel = true;
      s.controls = true;
      break;
    case ZtArchiveState::ArchiveEmpty:
      s.status = "Данные в архиве отсутствуют";
      s.box = "Данные в архиве отсутствуют";
      m_state = ZtArchiveState::EmptyShown;
      break;
    case ZtArchiveState::EmptyShown: s.controls = true; break;
    case ZtArchiveState::DataAsked:
      m_samples.clear();
      m_ticks = m_tries = 0;
      m_state = ZtArchiveState::AskData;
      break;
    case ZtArchiveState::AskData:
      s.status = "Запрос данных из архива ...";
      if (m_meter >= 0) s.send.push_back(archiveDataRequest(std::uint8_t(m_meter), m_reqFirst, m_reqLast));
      s.controls = false;
      m_state = ZtArchiveState::WaitData;
      break;
    case ZtArchiveState::WaitData: retry(10, ZtArchiveState::AskData, ZtArchiveState::DataFailed); break;
    case ZtArchiveState::DataFailed:
      s.status = "Ошибка получения данных из архива";
      s.box = "Ошибка получения данных из архива";
      m_state = ZtArchiveState::Ready;
      break;
    case ZtArchiveState::Receiving:
      s.status = "Получение данных из архива, принято записей: " + std::to_string(m_samples.size());
      // Thirty seconds without a frame end the read; what arrived is kept and drawn.
      if (++m_ticks >= 300) {
        // Silence with no samples is a failure, while an end frame with no samples leads to
        // NothingInRange.
        if (m_samples.empty()) m_state = ZtArchiveState::DataFailed;
        else return finishData();
      }
      break;
    case ZtArchiveState::DataReceived:
      s.status = "Данные из архива получены, принято записей: " + std::to_string(m_samples.size());
      // Going back through Start means the range and the day list are read again before the next
      // request is accepted.
      m_state = ZtArchiveState::Start;
      break;
    case ZtArchiveState::NothingInRange:
      s.status = "Данные в указанном диапазона в архиве отсутствуют";
      s.box = "Данные в указанном диапазона в архиве отсутствуют";
      m_state = ZtArchiveState::Ready;
      break;
    case ZtArchiveState::AskDays:
      s.status = "Получение списка дней из архива...";
      if (m_meter >= 0) s.send.push_back(archiveDayQuery(std::uint8_t(m_meter), m_dayFirst, m_dayLast));
      m_ticks = 0;
      m_state = ZtArchiveState::WaitDays;
      break;
    case ZtArchiveState::WaitDays: retry(30, ZtArchiveState::AskDays, ZtArchiveState::DaysFailed); break;
    case ZtArchiveState::DaysFailed:
      s.status = "Ошибка получения списка дней из архива.";
      s.box = "Ошибка получения списка дней из архива";
      m_state = ZtArchiveState::Ready;
      break;
    default: m_state = ZtArchiveState::Start; break;
  }
  return s;
}

ZtArchiveStep ZtVoltArchive::nextDay(std::uint32_t firstSecond) {
  // The window is one day with both ends included: 172800 gives 172800 to 259199. Resetting
  // m_tries gives each day its own 30 tries.
  m_dayFirst = firstSecond;
  m_dayLast = firstSecond + kDaySeconds - 1;
  m_ticks = m_tries = 0;
  return {};
}

ZtArchiveStep ZtVoltArchive::complete() {
  // The newest day needs no query, since m_last shows that it has data. The set sorts the days and
  // drops repeats.
  addDay(m_last);
  m_state = ZtArchiveState::RangeReceived;
  m_days.clear();
  for (std::int64_t d : m_daySet) m_days.push_back(dateFromDays(d));
  m_daySet.clear();
  ZtArchiveStep s;
  s.daysReady = true;
  return s;
}

ZtArchiveStep ZtVoltArchive::finishData() {
  ZtArchiveStep s;
  if (m_samples.empty()) {
    m_state = ZtArchiveState::NothingInRange;
    return s;
  }
  s.buildChart = true;
  m_state = ZtArchiveState::DataReceived;
  return s;
}

ZtArchiveStep ZtVoltArchive::onReply(std::span<const std::uint8_t> r) {
  ZtArchiveStep s;
  if (r.size() < 3 || r[0] != 0 || r[1] != 'V') return s;
  switch (r[2]) {
    case 1: {
      // A range reply is also taken during the day walk, which then starts over.
      if (r.size() < 28 || !(m_state == ZtArchiveState::AskRange || m_state == ZtArchiveState::WaitRange || m_state == ZtArchiveState::AskDays || m_state == ZtArchiveState::WaitDays)) return s;
      m_first = common::loadU32Le(&r[17]);
      m_last = common::loadU32Le(&r[21]);
      if (m_first == 0 || m_last == 0 || m_last < m_first) {
        m_state = ZtArchiveState::ArchiveEmpty;
        return s;
      }
      m_daySet.clear();
      addDay(m_first);
      // m_first vouches for its own day, so the walk starts at the next midnight: 90000 gives (1 +
      // 1) * 86400 = 172800. If that day does not end before m_last, the first and last days are
      // the whole list and no query is needed.
      nextDay((m_first / kDaySeconds + 1) * kDaySeconds);
      if (m_dayLast < m_last) {
        m_state = ZtArchiveState::AskDays;
        return s;
      }
      return complete();
    }
    case 5: {
      if (r.size() < 4 || !(m_state == ZtArchiveState::AskDays || m_state == ZtArchiveState::WaitDays)) return s;
      // The day is not read from the reply but taken to be m_dayFirst, so it must be added before
      // nextDay() moves the window on.
      if (r[3]) addDay(m_dayFirst);
      nextDay(m_dayLast + 1);
      if (m_dayFirst < m_last) {
        m_state = ZtArchiveState::AskDays;
        return s;
      }
      return complete();
    }
    case 2:
      // Sample frames are ignored outside Receiving, so they count only after this reply.
      if (m_state == ZtArchiveState::AskData || m_state == ZtArchiveState::WaitData) {
        m_state = ZtArchiveState::Receiving;
        m_ticks = 0;
      }
      return s;
    case 3: {
      if (m_state != ZtArchiveState::Receiving) return s;
      const auto f = decodeSampleFrame(r);
      if (!f) return s;
      m_ticks = 0;
      // Queued before the error and end tests, so such frames are acknowledged too; the end branch
      // carries it over into the new step from finishData().
      if (f->ack) s.send.push_back(archiveAckRequest());
      if (f->error) {
        m_state = ZtArchiveState::DataFailed;
        return s;
      }
      if (f->end) {
        ZtArchiveStep e = finishData();
        e.send = std::move(s.send);
        return e;
      }
      appendSamples(m_samples, *f);
      return s;
    }
    default: return s;
  }
}

bool ZtVoltArchive::requestData(const ZtDate& date, int endHour, int endMinute, int hours, int minutes) {
  if (m_state != ZtArchiveState::Ready) return false;
  // Signed 64-bit sums let a moment before 1970 or past 32 bits be seen and refused. An end of
  // 02.01.1970 01:30 and a length of 2 hours give last 91800 and first 84600.
  const std::int64_t last = daysFromDate(date) * kDaySeconds + endHour * 3600 + endMinute * 60;
  const std::int64_t first = last - (std::int64_t(hours) * 3600 + std::int64_t(minutes) * 60);
  if (last < 0 || first < 0 || last > 0xFFFFFFFFll) return false;
  m_reqLast = std::uint32_t(last);
  m_reqFirst = std::uint32_t(first);
  m_state = ZtArchiveState::DataAsked;
  return true;
}

std::pair<int, int> ZtVoltArchive::endTimeFor(const ZtDate& d, int hour, int minute) const {
  const std::int64_t moment = daysFromDate(d) * kDaySeconds + hour * 3600 + minute * 60;
  // Seconds are cut off: if the archive ends at 14:37:20, a choice of 18:00 on that day becomes
  // 14:37.
  auto hm = [](std::uint32_t s) { return std::make_pair(int(s % kDaySeconds / 3600), int(s % 3600 / 60)); };
  if (d == dateOf(m_last) && moment > std::int64_t(m_last)) return hm(m_last);
  if (d == dateOf(m_first) && moment < std::int64_t(m_first)) return hm(m_first);
  return {hour, minute};
}

}  // namespace devices::zt
