/*
 * Fetches an event journal by request and reply, turns its 28-byte records into rows and text, and
 * acknowledges new alarms. JaJournalBrowser and JaAckMachine are both driven from outside: tick()
 * sends or counts the wait, and handleReply() takes the answer and moves the state on. The browser
 * narrows the choice from year to month to day, then gathers the day chunk by chunk into
 * m_records. jaDayRows derives the display rows from those records, and jaDayText lays the rows
 * out for the file. JaAckMachine works on the caller's records through a pointer, with bit 0x80 of
 * byte 3 as the mark of a new alarm.
 */
#include "devices/polling_controller/ja_journal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"

namespace devices::ja {

namespace {


// Byte arguments reach snprintf promoted to int, so %d fits them. A result longer than 159 bytes
// would be cut.
std::string jaFmt(const char* f, auto... a) {
  char buf[160];
  std::snprintf(buf, sizeof buf, f, a...);
  return buf;
}

std::string jaTwo(std::array<char, 2> c) { return std::string(c.data(), 2); }

}  // namespace

std::string jaMonthName(char c0, char c1) {
  static const char* const kNames[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                       "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  // '1','2' gives 12. The sum is formed before the digits are checked, but it is used only when
  // both are digits and it lies in 1..12, so "00" and "13" fall through to the two raw characters.
  const int m = 10 * (c0 - '0') + (c1 - '0');
  if (c0 >= '0' && c0 <= '9' && c1 >= '0' && c1 <= '9' && m >= 1 && m <= 12) return kNames[m - 1];
  return common::cp1251ToUtf8(std::string{c0, c1});
}

// ---- browser ----

void JaJournalBrowser::start() {
  // Setting the state is all that asks for the years: the request itself goes out on the next
  // tick().
  m_years.clear();
  m_months.clear();
  m_days.clear();
  m_records.clear();
  m_dayComplete = false;
  m_refusal.clear();
  m_allNew = m_size = m_pos = 0;
  m_len = 0;
  m_state = kAskYears;
  m_done = 0;
  m_result = kJaRunning;
}

void JaJournalBrowser::chooseYear(int index) {
  // A row outside the list, such as -1 for no selection, leaves the state and the lists as they
  // were.
  if (index < 0 || std::size_t(index) >= m_years.size()) return;
  m_year = m_years[std::size_t(index)];
  // Months and days belong to the former year. A late reply of another kind cannot refill them,
  // since handleReply() compares the reply's code with the one awaited.
  m_months.clear();
  m_days.clear();
  m_state = kAskMonths;
}

void JaJournalBrowser::chooseMonth(int index) {
  if (index < 0 || std::size_t(index) >= m_months.size()) return;
  m_month = m_months[std::size_t(index)];
  // The month list stays, so another month of the same year can be chosen without asking for it
  // again.
  m_days.clear();
  m_state = kAskDays;
}

void JaJournalBrowser::readDay(int index) {
  if (index < 0 || std::size_t(index) >= m_days.size()) return;
  m_day = m_days[std::size_t(index)];
  // A size of 0 means not known yet; it is set by the size reply, which also fixes the first
  // chunk.
  m_pos = m_size = 0;
  m_len = 0;
  m_records.clear();
  m_dayComplete = false;
  m_refusal.clear();
  m_state = kAskDaySize;
}

void JaJournalBrowser::afterDayView(bool refresh) {
  m_records.clear();
  m_dayComplete = false;
  m_pos = m_size = 0;
  m_len = 0;
  // m_year, m_month and m_day keep the last choice, so a refresh repeats the size request for the
  // same day without needing a list index.
  m_state = refresh ? kAskDaySize : kAskDays;
  if (!refresh) m_days.clear();
}

// Asks for m_len bytes at offset m_pos. A day of 196 bytes (7 records) is fetched as 84 bytes at
// 0, 84 at 84 and 28 at 168.
void JaJournalBrowser::sendChunk() {
  // Bytes 2 to 5 are only a place for the offset, which the next line writes in little-endian
  // order.
  std::vector<std::uint8_t> q{0x30, 5, 0, 0, 0, 0, m_len};
  common::storeU32Le(&q[2], m_pos);
  sendRequest(std::move(q), kChunkWait);
}

// An asking state sends its request and names the wait state that belongs to it; a waiting state
// only counts on through waitTick(). kIdle falls to the default, so the browser can be ticked
// while the operator is still choosing.
void JaJournalBrowser::tick() {
  if (!running()) return;
  switch (m_state) {
    case kAskYears: sendRequest({0x30, 1}, kYearsWait); return;
    case kAskMonths: sendRequest({0x30, 2, std::uint8_t(m_year[0]), std::uint8_t(m_year[1])}, kMonthsWait); return;
    case kAskDays:
      sendRequest({0x30, 3, std::uint8_t(m_year[0]), std::uint8_t(m_year[1]), std::uint8_t(m_month[0]),
                   std::uint8_t(m_month[1])}, kDaysWait);
      return;
    case kAskDaySize:
      sendRequest({0x30, 4, std::uint8_t(m_year[0]), std::uint8_t(m_year[1]), std::uint8_t(m_month[0]),
                   std::uint8_t(m_month[1]), std::uint8_t(m_day[0]), std::uint8_t(m_day[1])}, kDaySizeWait);
      return;
    case kAskChunk: sendChunk(); return;
    case kYearsWait: case kMonthsWait: case kDaysWait: case kDaySizeWait: case kChunkWait: waitTick(); return;
    default: return;
  }
}

// Reads a count n at byte 2, n two-character entries and a 32-bit new-alarm count. Returns false
// without touching the list or the state when the reply is too short, so the wait goes on.
bool JaJournalBrowser::takeList(std::span<const std::uint8_t> r, std::vector<std::array<char, 2>>& list,
                                std::size_t limit) {
  if (r.size() < 3) return false;
  const std::size_t n = r[2];
  // Twelve months need 3 + 24 + 4 = 31 bytes.
  if (r.size() < 3 + 2 * n + 4) return false;
  list.clear();
  // The limit caps only what is stored. The alarm count below is still found behind all n entries
  // that were sent.
  for (std::size_t i = 0; i < n && i < limit; ++i) list.push_back({char(r[3 + 2 * i]), char(r[4 + 2 * i])});
  m_allNew = common::loadU32Le(&r[3 + 2 * n]);
  m_state = kIdle;
  return true;
}

void JaJournalBrowser::handleReply(std::span<const std::uint8_t> r) {
  if (!running() || r.size() < 2 || r[0] != 0x30) return;
  // Outside a wait this is 0, for which the switch has no case, so an unasked reply changes
  // nothing.
  const int expects = m_state == kYearsWait ? kYears : m_state == kMonthsWait ? kMonths : m_state == kDaysWait ? kDays
                      : m_state == kDaySizeWait ? kDaySize : m_state == kChunkWait ? kDayChunk : 0;
  if (r[1] != expects) return;
  switch (expects) {
    case kYears: takeList(r, m_years, 10); return;
    case kMonths: takeList(r, m_months, 12); return;
    case kDays: takeList(r, m_days, 31); return;
    case kDaySize: {
      if (r.size() < 10) return;
      const std::uint32_t size = common::loadU32Le(&r[2]);
      m_allNew = common::loadU32Le(&r[6]);
      // The bound is 10000 * 28 = 280000 bytes and is tested before m_records is sized. A refused
      // day goes idle with m_dayComplete still false, and refusal() carries the reason.
      if (size > kJaDayRecords * kJaEventSize) {
        m_refusal = "День журнала больше " + std::to_string(kJaDayRecords) + " записей: он не может быть считан !";
        m_state = kIdle;
        return;
      }
      m_size = size;
      m_pos = 0;
      // The comparison means "at most 84", so the length fits its byte. An empty day still asks
      // for one chunk of length 0, whose reply completes it with no records.
      m_len = std::uint8_t(size < kJaChunkMax + 1 ? size : kJaChunkMax);
      // Rounded up so that a trailing partial record has room while the chunks arrive: 30 bytes
      // take 2 records here.
      m_records.assign((size + kJaEventSize - 1) / kJaEventSize, JaEventRecord{});
      m_state = kAskChunk;
      return;
    }
    case kDayChunk: {
      if (r.size() < 8) return;
      const std::uint32_t pos = common::loadU32Le(&r[2]);
      const std::uint8_t len = r[6];
      // Only the chunk asked for is taken: a repeated reply to an earlier one carries an old
      // offset and is dropped. Because m_pos + m_len never passes m_size, the writes below stay
      // inside m_records.
      if (pos != m_pos || len != m_len || r[7] != 0 || r.size() < 8 + std::size_t(len)) return;
      for (std::size_t i = 0; i < len; ++i) {
        // Offset 100 lands in record 3 at byte 16, so a chunk need not begin on a record boundary.
        const std::size_t at = pos + i;
        m_records[at / kJaEventSize][at % kJaEventSize] = r[8 + i];
      }
      ++m_done;
      if (pos + len >= m_size) {
        // Rounded down this time, which drops an incomplete last record: 30 bytes leave 1 record.
        m_records.resize(m_size / kJaEventSize);
        m_dayComplete = true;
        m_state = kIdle;
        return;
      }
      m_pos = pos + len;
      // Cannot wrap below zero, since the branch above has already returned when the chunk reached
      // the end of the day.
      const std::uint32_t rest = m_size - m_pos;
      m_len = std::uint8_t(rest < kJaChunkMax + 1 ? rest : kJaChunkMax);
      m_state = kAskChunk;
      return;
    }
    default: return;
  }
}

// ---- texts and rows ----

bool jaIsNewAlarm(const JaEventRecord& r) { return (r[3] & 0x80) != 0; }

// Chooses the text by the kind in byte 27. The tables cover separate ranges, each indexed by the
// kind less the first of its range, and a kind without a text of its own ends as the general
// "Авария".
std::string jaEventText(const JaEventRecord& r) {
  const int k = r[27];
  // The empty first entry lets the kind itself be the index; kind 0 is kept out by the range test.
  static const char* const kFixed[] = {
      nullptr, "Рабочее состояние", "Устройство недоступно", "Загрузка конфигурации", "Конфигурация отсутствует",
      "RS-485 - установлено соединение", "RS-485 - соединение отсутствует"};
  if (k >= 1 && k <= 6) return kFixed[k];
  // For these two kinds bytes 6 to 11 hold a date and time, not the start of a name.
  if (k == 7 || k == 8)
    return jaFmt(k == 7 ? "Квитирование события: %02d.%02d.%02d %02d:%02d:%02d"
                        : "Изменение времени c %02d.%02d.%02d %02d:%02d:%02d",
                 r[6], r[7], r[8], r[9], r[10], r[11]);
  static const char* const k16[] = {"Состояние недоступности", "Потеря принимаемого сигнала",
                                    "Сигнал индикации аварий (AIS)", "Авария цикловой синхронизации",
                                    "Генератор не в синхронизме", "Авария сверхцикловой синхронизации",
                                    "Коэффициент ошибок хуже, чем 10E-3", "Извещение аварии на дальнем конце"};
  if (k >= 16 && k <= 23) return k16[k - 16];
  // Kinds 24 to 28 are contacts 1 to 5.
  if (k >= 24 && k <= 28) return jaFmt("Сух. контакт %d - Авария", k - 23);
  // The empty seventh entry stands for kind 35, which the test below passes on to the general
  // text. Removing it would shift every later kind by one.
  static const char* const k29[] = {
      "Стык ЯШ-ЖОЛ - Пара 1-Потеря цикла", "Стык ЯШ-ЖОЛ - Пара 2-Потеря цикла", "Стык ЯШ-ЖОЛ - Пара 1-RA",
      "Стык ЯШ-ЖОЛ - Пара 2-RA", "Обратная полярность", "Дистанционное питание выключено", nullptr,
      "Ошибка EEPROM", "Большой ток утечки", "Обрыв линии", "Напряжение больше 600В", "Нет связи по линии DSL",
      "Конфигурация несогласована: не совпадает тип цифрового стыка",
      "Конфигурация несогласована: не совпадает количество стыков СЛ",
      "Конфигурация несогласована: не совпадает количество абонентских стыков",
      "Конфигурация несогласована: неизвестный тип цифрового стыка",
      "Конфигурация несогласована: неизвестная конфигурация стыков СЛ",
      "Конфигурация несогласована: неизвестная конфигурация абонентских стыков",
      "Конфигурация несогласована: работа невозможна"};
  if (k >= 29 && k <= 47 && k29[k - 29]) return k29[k - 29];
  if (k >= 52 && k <= 55) return jaFmt("%dE1 - LOS (Нет сигнала)", k - 51);
  static const char* const k58[] = {"Э16 - DSL A - SEGd", "Э16 - DSL A - LOSd", "Э16 - DSL B - SEGd",
                                    "Э16 - DSL B - LOSd", "Э16 - E1-A - LOS (Нет сигнала)",
                                    "Э16 - E1-B - LOS (Нет сигнала)", "DSL A - SEGd", "DSL A - LOSd",
                                    "DSL B - SEGd", "DSL B - LOSd", "Ethernet - нет подключения"};
  if (k >= 58 && k <= 68) return k58[k - 58];
  auto stream = [](int n, int which) {
    static const char* const kTail[] = {"AIS (Сигнал оповещения аварии)", "LOF (Потеря цикла)", "LOS (Нет сигнала)"};
    return std::to_string(n) + "E1 - " + kTail[which];
  };
  // Three kinds per stream: 74 gives (74 - 69) / 3 + 1 = 2 and remainder 2, so "2E1 - LOS". Kinds
  // 69 to 80 cover streams 1 to 4, and 103 to 138 carry on with 5 to 16.
  if (k >= 69 && k <= 80) return stream((k - 69) / 3 + 1, (k - 69) % 3);
  if (k >= 103 && k <= 138) return stream((k - 103) / 3 + 5, (k - 103) % 3);
  static const char* const k81[] = {"ЯУ A - RA (Авария удаленного конца)", "ЯУ A - LOS (Нет сигнала)",
                                    "ЯУ B - RA (Авария удаленного конца)", "ЯУ B - LOS (Нет сигнала)",
                                    "Напряжение батареи аккумулятора < 46В", "Напряжение питающей сети < 150В",
                                    "Напряжение питающей сети > 290В"};
  if (k >= 81 && k <= 87) return k81[k - 81];
  static const char* const k97[] = {"ЯУ 1 - RA (Авария удаленного конца)", "ЯУ 1 - LOS (Нет сигнала)",
                                    "ЯУ 2 - RA (Авария удаленного конца)", "ЯУ 2 - LOS (Нет сигнала)",
                                    "Ethernet 1 - нет подключения", "Ethernet 2 - нет подключения"};
  if (k >= 97 && k <= 102) return k97[k - 97];
  if (k == 139) return "Переход на резервный поток";
  return "Авария";
}

JaRowColour jaRowColour(std::uint8_t kind) {
  // The fixed events: working again, unreachable, configuration loaded or missing, RS-485 link up or down,
  // an acknowledgement and a clock change.
  enum : std::uint8_t {
    // Counts up from 1 so that the values match the kinds used in jaEventText; the order must not
    // change.
    kJaEvWorking = 1, kJaEvUnreachable, kJaEvConfigLoaded, kJaEvNoConfig, kJaEvRs485Up, kJaEvRs485Down,
    kJaEvAcknowledged, kJaEvClockChanged
  };
  if (kind == kJaEvWorking) return JaRowColour::Work;
  if (kind == kJaEvConfigLoaded || kind == kJaEvRs485Up || kind == kJaEvAcknowledged || kind == kJaEvClockChanged)
    return JaRowColour::System;
  if (kind == kJaEvUnreachable || kind == kJaEvRs485Down) return JaRowColour::Offline;
  // The seven kinds for a mismatched configuration.
  if (kind >= 41 && kind <= 47) return JaRowColour::Warning;
  // A missing configuration (kind 4) and kinds unknown to the tables are coloured as alarms too.
  return JaRowColour::Alarm;
}

// Builds one row per record in the same order, so row i stands for record i. newAlarms may be null
// when the count is not wanted.
std::vector<JaDayRow> jaDayRows(std::span<const JaEventRecord> records, std::uint32_t* newAlarms) {
  std::vector<JaDayRow> rows;
  rows.reserve(records.size());
  std::uint32_t fresh = 0;
  auto pcName = [](const JaEventRecord& r, std::size_t at) {
    // In these kinds a word of 1 at byte 21 means that a PC's name is stored; otherwise the system
    // is named. The name may fill all 9 bytes without a terminator, hence strnlen.
    if (common::loadU16Le(&r[21]) != 1) return std::string("SYSTEM");
    const auto* p = reinterpret_cast<const char*>(&r[at]);
    return "ПК-" + common::cp1251ToUtf8(std::string(p, strnlen(p, 9)));
  };
  for (std::size_t i = 0; i < records.size(); ++i) {
    const JaEventRecord& r = records[i];
    JaDayRow row;
    row.kind = r[27];
    row.cells[0] = std::to_string(i + 1);
    // The hour shares its byte with the new-alarm bit: 0x8E is hour 14 of a new event.
    row.cells[1] = jaFmt("%02d:%02d:%02d", r[3] & 0x7F, r[4], r[5]);
    const int k = row.kind;
    if (k == 7 || k == 8) {
      // The name follows the date and time in bytes 6 to 11. Kind 3 has no such date, so its name
      // starts at 6.
      row.cells[2] = pcName(r, 12);
    } else if (k == 3) {
      row.cells[2] = pcName(r, 6);
    } else if (k >= 4 && k <= 6) {
      row.cells[2] = "SYSTEM";
    } else {
      // The name takes at most bytes 6 to 20, right up to the type word at 21.
      const auto* p = reinterpret_cast<const char*>(&r[6]);
      row.cells[2] = common::cp1251ToUtf8(std::string(p, strnlen(p, 15)));
      common::DeviceRecord model;
      model.type_code = common::loadU16Le(&r[21]);
      model.hw_version = common::loadU16Le(&r[23]);
      model.sw_version = common::loadU16Le(&r[25]);
      row.cells[3] = common::cp1251ToUtf8(common::GetDeviceModelName(model));
    }
    row.cells[4] = jaEventText(r);
    // These kinds are neither marked nor counted here, whatever their new bit says.
    const bool quiet = k == 1 || k == 3 || k == 5 || k == 7 || k == 8;
    if (!quiet && jaIsNewAlarm(r)) {
      row.cells[5] = " ! ";
      ++fresh;
    } else {
      row.cells[5] = "   ";
    }
    rows.push_back(std::move(row));
  }
  if (newAlarms) *newAlarms = fresh;
  return rows;
}

// 1 + 4 + 28 + 8 = 41 bytes: the record sits at 5 to 32 and the host name at 33 to 40. The new bit
// is cleared in the copy only.
std::vector<std::uint8_t> jaEventAck(std::uint32_t index, const JaEventRecord& r, const std::string& host) {
  std::vector<std::uint8_t> q(kJaAckSize, 0);
  q[0] = 0x31;
  common::storeU32Le(&q[1], index);
  std::memcpy(&q[5], r.data(), kJaEventSize);
  q[5 + 3] &= 0x7F;
  const auto h = jaHostNameBytes(host);
  std::memcpy(&q[33], h.data(), h.size());
  return q;
}

// ---- acknowledgements ----

void JaAckMachine::ackOne(std::vector<JaEventRecord>& day, std::uint32_t index) {
  m_mode = 0;
  if (index >= day.size() || !jaIsNewAlarm(day[index])) return;
  // Answers owed to the acknowledgements of an earlier command have had their time while the view was idle.
  m_owed = 0;
  // A pointer to the caller's vector, not a copy, so the vector must outlive the run.
  m_day = &day;
  m_current = index;
  // Cleared ahead of the answer; tick() and cancel() set it again if the answer does not come.
  day[index][3] &= 0x7F;
  m_ack = jaEventAck(index, day[index], m_host);
  m_state = kAckSend;
  m_timer = true;
}

// Only prepares the run; each record is then picked by tick(). With no new alarm in the day the
// first tick finishes it.
void JaAckMachine::ackDay(std::vector<JaEventRecord>& day) {
  m_day = &day;
  m_mode = 1;
  m_total = std::uint32_t(std::count_if(day.begin(), day.end(), jaIsNewAlarm));
  m_progress = 0;
  m_acked = 0;
  m_owed = 0;
  m_skipped.clear();
  m_progressClosed = false;
  m_timer = true;
}

void JaAckMachine::finishDay() {
  // Skipped records keep their bit cleared during the run so that the search gets past them. Only
  // now, with the search over, can they be marked new again.
  if (m_day)
    for (std::uint32_t i : m_skipped)
      if (i < m_day->size()) (*m_day)[i][3] |= 0x80;
  m_skipped.clear();
  m_timer = false;
  m_progressClosed = true;
}

void JaAckMachine::cancel() {
  // An acknowledgement still waiting for its answer was not taken: its record stays new.
  if (m_state == kAckWaiting && m_day && m_current < m_day->size()) (*m_day)[m_current][3] |= 0x80;
  m_state = kAckSend;
  finishDay();
}

void JaAckMachine::tick() {
  if (!m_timer || !m_day) return;
  // Owed answers are forgotten after two resend periods, so a lost one cannot swallow a real
  // answer for ever.
  if (m_owed > 0 && ++m_owedAge > 2 * kJaResendTicks) m_owed = 0;
  if (m_mode == 1) {
    // Mode 1 spends this tick on picking a record; the sending waits for the next tick.
    m_state = kAckIdle;
    auto& day = *m_day;
    // Searching from the start each time is enough, since records already handled have their bit
    // cleared.
    const auto it = std::find_if(day.begin(), day.end(), jaIsNewAlarm);
    if (it == day.end()) {
      finishDay();
      return;
    }
    const auto remaining = std::uint32_t(std::count_if(it, day.end(), jaIsNewAlarm));
    // The number of the record in hand: with 5 in total and 3 remaining it is 3. The other branch
    // guards the unsigned subtraction.
    m_progress = m_total >= remaining ? m_total - remaining + 1 : 1;
    m_current = std::uint32_t(it - day.begin());
    (*it)[3] &= 0x7F;
    m_ack = jaEventAck(m_current, *it, m_host);
    m_state = kAckSend;
    m_mode = 2;
    return;
  }
  if (m_state == kAckSend) {
    m_ticks = m_resends = 0;
    m_send(m_ack);
    m_sends = 1;
    m_state = kAckWaiting;
    return;
  }
  if (m_state != kAckWaiting) return;
  if (++m_ticks <= kJaResendTicks) return;
  m_ticks = 0;
  // Three resends after the first send make four tries. The last one is given a full period as
  // well before the machine gives up.
  if (++m_resends <= 3) {
    m_send(m_ack);
    ++m_sends;
    return;
  }
  m_resends = 0;
  // The last try may still be answered, late: that answer is not the next acknowledgement's.
  m_owed += 1;
  m_owedAge = 0;
  m_sends = 0;
  if (m_mode == 2) {
    // The bit stays cleared for now, otherwise mode 1 would find this same record again.
    m_skipped.push_back(m_current);
    m_mode = 1;
    return;
  }
  // A single acknowledgement nobody answered: the event is still new.
  if (m_current < m_day->size()) (*m_day)[m_current][3] |= 0x80;
  m_state = kAckIdle;
  m_timer = false;
}

// Returns true only when the waiting record has been acknowledged, so the caller may lower its
// counts once for each true.
bool JaAckMachine::handleReply(std::span<const std::uint8_t> r) {
  if (r.empty() || r[0] != 0x31) return false;
  if (m_owed > 0) {  // a late answer to an earlier acknowledgement
    --m_owed;
    return false;
  }
  if (m_state != kAckWaiting) return false;
  if (m_sends > 1) {  // the other tries of this one may be answered too
    // Three sends and one answer leave two answers that may still arrive.
    m_owed += m_sends - 1;
    m_owedAge = 0;
  }
  m_sends = 0;
  m_state = kAckSend;
  m_timer = false;
  m_row = int(m_current);
  ++m_acked;
  if (m_mode == 2) {
    // Back to searching, and the run goes on; a single acknowledgement ends here with the timer
    // flag down.
    m_mode = 1;
    m_timer = true;
  }
  return true;
}

// ---- the day as text ----

std::string jaDayFileName(std::array<char, 2> day, std::array<char, 2> month, std::array<char, 2> year,
                          const std::string& name, const std::array<std::uint8_t, 4>& a) {
  std::string s = jaTwo(day) + "." + jaTwo(month) + "." + jaTwo(year) + "_ЯА-09[" + name + "]" +
                  jaFmt("[%d.%d.%d.%d]", a[0], a[1], a[2], a[3]);
  std::string out;
  // Works on UTF-8 bytes. The bytes of Cyrillic letters are all above 0x7F and pass unharmed,
  // while a name "A/B" becomes "AB".
  for (unsigned char c : s)
    if (c >= 0x20 && c != 0x7F && c != '/' && c != '\\') out.push_back(char(c));
  return out;
}

std::string jaDayText(const std::vector<JaDayRow>& rows, std::array<char, 2> day, std::array<char, 2> month,
                      std::array<char, 2> year, const std::string& name, const std::array<std::uint8_t, 4>& a) {
  std::string t = common::utf8ToCp1251(" Журнал событий - " + jaTwo(day) + "." + jaTwo(month) + "." + jaTwo(year) +
                                       "; ЯА-09 [" + name + "], адрес: [" +
                                       jaFmt("%d.%d.%d.%d", a[0], a[1], a[2], a[3]) + "]\n\n");
  // The width of a table line: 4 + 8 + 16 + 14 + 40 + 3 for the cells and 6 bars make 91.
  const std::string rule = std::string(91, '-') + "\n";
  t += rule;
  t += common::utf8ToCp1251("   №|Время   |Место           |Устройство    |Событие                                 |   |\n");
  t += "----+--------+----------------+--------------+----------------------------------------+---+\n";
  for (const auto& r : rows) {
    std::string c[6];
    // Converted before padding because printf widths count bytes. In UTF-8 a Cyrillic letter takes
    // two, and the columns would not line up.
    for (int i = 0; i < 6; ++i) c[i] = common::utf8ToCp1251(r.cells[std::size_t(i)]);
    char line[512];
    // The widths pad but do not cut, so an event text above 40 characters pushes the last column
    // to the right.
    std::snprintf(line, sizeof line, "%4s|%8s|%-16s|%-14s|%-40s|%-3s|\n", c[0].c_str(), c[1].c_str(), c[2].c_str(),
                  c[3].c_str(), c[4].c_str(), c[5].c_str());
    t += line;
  }
  t += rule;
  return t;
}

bool jaSaveDayText(const std::string& path, const std::string& text) { return common::writeFileAtomic(path, text); }

}  // namespace devices::ja
