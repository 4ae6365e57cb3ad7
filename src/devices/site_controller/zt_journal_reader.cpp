/*
 * Runs journal reading as a state machine in which each user action or accepted reply picks the
 * next request and restartRequest() sends it at once through tick(). Later ticks only repeat that
 * request or give up, so a healthy transfer is paced by the replies and not by the timer. Replies
 * enter through receive(), which hands them to the handler of the current state, and the handlers
 * compare the echoed month, day and part with what was asked before storing anything. m_state,
 * m_month, m_day and the part fields must therefore be set before restartRequest() is called,
 * because the request is built from them immediately.
 */
#include "devices/site_controller/zt_journal_reader.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "devices/site_controller/zt_text.h"

namespace devices::zt {

namespace {
constexpr int kTicksPerRequest = 10;
constexpr int kMonthAttempts = 6;  // sent while attempt <= 6
constexpr int kStepAttempts = 6;   // given up when attempt reaches 6: five requests
// 5 bytes of opcode and month, then a two-byte size for each of 31 days: 67 bytes.
constexpr std::size_t kDayListSize = 5 + 31 * 2;
// Bytes 0..8 repeat the part request (opcode, month, day, offset, length), 9..10 hold the file
// size, and the data starts at 11.
constexpr std::size_t kPartHeader = 11;

// Does no bounds check: the caller must have made sure that off + 3 bytes are present.
ZtJournalMonthId monthAt(std::span<const std::uint8_t> r, std::size_t off) {
  return {common::loadU16Le(r.data() + off), r[off + 2]};
}
void putMonth(Frame& f, const ZtJournalMonthId& m) {
  f.push_back(std::uint8_t(m.year));
  f.push_back(std::uint8_t(m.year >> 8));
  f.push_back(m.month);
}
}  // namespace

// The month number comes from the device as a raw byte, so values outside 1..12 must still give a
// readable text.
std::string monthName(int month) {
  static const char* const kNames[] = {"Январь", "Февраль", "Март",     "Апрель",  "Май",    "Июнь",
                                       "Июль",   "Август",  "Сентябрь", "Октябрь", "Ноябрь", "Декабрь"};
  if (month >= 1 && month <= 12) return kNames[month - 1];
  return ztFormat("Месяц:%3d", month);
}

std::string monthItemText(const ZtJournalMonthId& m) { return monthName(m.month) + " " + std::to_string(m.year); }

Frame journalMonthsRequest() { return {'0', 2}; }
Frame journalDaysRequest(const ZtJournalMonthId& m) {
  Frame f{'0', 3};
  putMonth(f, m);
  return f;
}
// Length 0 asks for the file size only; onPart() relies on this to plan the real parts. The offset
// goes low byte first: 9520 (0x2530) is sent as 0x30, 0x25.
Frame journalPartRequest(const ZtJournalMonthId& m, std::uint8_t day, std::uint16_t offset, std::uint8_t length) {
  Frame f{'0', 4};
  putMonth(f, m);
  f.push_back(day);
  f.push_back(std::uint8_t(offset));
  f.push_back(std::uint8_t(offset >> 8));
  f.push_back(length);
  return f;
}
Frame formatFlashRequest() { return {1, 18}; }

void ZtJournalReader::start() {
  m_months.clear();
  m_monthCount = 0;
  m_days.clear();
  m_month = m_day = -1;
  m_records = 0;
  m_daySize = 0;
  m_data.fill(0);
  m_progress = 0;
  m_state = ZtJournalState::Months;
  // Must come last: it sends the first request straight away, using the state set above.
  restartRequest();
}

void ZtJournalReader::chooseMonth(std::size_t index) {
  if (index >= m_months.size()) return;
  m_month = int(index);
  // The old day list belongs to another month, so it goes before the new request; readDay() then
  // refuses every index until onDays() has filled it again.
  m_days.clear();
  m_day = -1;
  m_state = ZtJournalState::Days;
  restartRequest();
}

// The index counts entries of m_days, which leaves out empty days, so it is not the day of the
// month.
void ZtJournalReader::readDay(std::size_t index) {
  if (m_month < 0 || index >= m_days.size()) return;
  m_day = int(index);
  m_partOffset = 0;
  // Zero length makes the first request a size query; its reply replaces the size taken from the
  // day list.
  m_partLength = 0;
  m_daySize = m_days[index].size;
  m_records = 0;
  m_state = ZtJournalState::File;
  restartRequest();
}

bool ZtJournalReader::escape() {
  if (m_state == ZtJournalState::Idle) return false;
  if (m_state == ZtJournalState::Days || m_state == ZtJournalState::File) {
    if (m_state == ZtJournalState::File) {
      m_progress = 0;
      if (m_ev.progress) m_ev.progress();
    }
    // The handler gets the step being left, so this has to run before m_state is overwritten.
    if (m_ev.controlsBack) m_ev.controlsBack(m_state);
  }
  // Aborted, unlike Idle, makes receive() drop a late reply silently, so the message about the
  // interruption stays on the status panel.
  m_state = ZtJournalState::Aborted;
  stopWithStatus(7);
  return true;
}

void ZtJournalReader::stop() {
  m_timer = false;
  m_state = ZtJournalState::Idle;
}

void ZtJournalReader::restartRequest() {
  // Starting with a full tick count makes the retry() inside the tick() below report a due request
  // at once instead of ten ticks later.
  m_tick = kTicksPerRequest;
  m_attempt = 0;
  if (m_state != ZtJournalState::Idle) tick();
}

// The argument uses the numbering of ZtJournalState: odd codes 1, 3 and 5 are steps that ran out
// of attempts, while even codes stay silent because the reply handlers write their own closing
// text.
void ZtJournalReader::stopWithStatus(int state) {
  m_timer = false;
  switch (state) {
    case 0: case 2: case 4: case 6: break;
    case 1: say("Нет ответа от устройства. Производилось чтение месяцев"); break;
    case 3: say("Нет ответа от устройства. Производилось чтение дней"); break;
    case 5: say("Нет ответа от устройства. Производилось чтение файла"); break;
    case 7: say("Запрос прерван нажатием клавиши \"ESC\""); break;
    default: say("Таймер остановился из-за внутренней ошибки: " + std::to_string(state)); break;
  }
}

// The caller must set m_tick back to 0 after sending; otherwise the next tick would count as a
// further attempt.
bool ZtJournalReader::retry() {
  ++m_tick;
  if (m_tick < kTicksPerRequest) return false;
  ++m_attempt;
  return true;
}

void ZtJournalReader::tick() {
  // The flag is raised again at the end only if the machine is still outside Idle, so event
  // handlers called in between see the timer as stopped.
  m_timer = false;
  if (m_ev.counters)
    m_ev.counters(std::to_string(m_tick) + " (" + std::to_string(kTicksPerRequest) + ") " + std::to_string(m_attempt) +
                  " (" + std::to_string(kStepAttempts) + ") ");
  switch (m_state) {
    case ZtJournalState::Months:
      if (retry()) {
        // Attempts 1 to 6 send and the seventh gives up, whereas the day and file steps send on 1
        // to 5 and give up on the sixth.
        if (m_attempt <= kMonthAttempts) {
          send(journalMonthsRequest());
          m_tick = 0;
          say("Производится чтение месяцев " + std::string(std::size_t(m_attempt), '.'));
        } else {
          stopWithStatus(1);
          // Idle must be set here, or the check at the end of tick() would switch the timer on
          // again.
          m_state = ZtJournalState::Idle;
        }
      }
      break;
    case ZtJournalState::Days:
      if (retry()) {
        if (m_attempt >= kStepAttempts) {
          if (m_ev.controlsBack) m_ev.controlsBack(ZtJournalState::Days);
          stopWithStatus(3);
          m_state = ZtJournalState::Idle;
        } else {
          send(journalDaysRequest(month()));
          m_tick = 0;
          say("Производится чтение дней " + std::string(std::size_t(m_attempt), '.'));
        }
      }
      break;
    case ZtJournalState::File:
      if (retry()) {
        if (m_attempt >= kStepAttempts) {
          if (m_ev.controlsBack) m_ev.controlsBack(ZtJournalState::File);
          stopWithStatus(5);
          m_state = ZtJournalState::Idle;
        } else {
          send(journalPartRequest(month(), m_days[std::size_t(m_day)].day, m_partOffset, m_partLength));
          m_tick = 0;
          say("Производится чтение файла журнала : " + std::to_string(m_partOffset) + " из " +
              std::to_string(m_daySize) + "   (ESC - прервать чтение)");
        }
      }
      break;
    // Finished and aborted reads need no more requests; a further tick just settles them into Idle
    // with the timer off.
    case ZtJournalState::MonthsRead:
    case ZtJournalState::DaysRead:
    case ZtJournalState::FileRead:
    case ZtJournalState::Aborted:
      m_state = ZtJournalState::Idle;
      break;
    case ZtJournalState::Idle:
      break;
    default:
      say("Внутренняя ошибка: timerStateTimer.неизвестное состояние " + std::to_string(int(m_state)));
      break;
  }
  if (m_state != ZtJournalState::Idle) m_timer = true;
}

void ZtJournalReader::receive(std::span<const std::uint8_t> r) {
  if (r.size() < 2 || r[0] != '0') return;
  switch (m_state) {
    case ZtJournalState::Months:
      if (r[1] == 2) onMonths(r);
      return;
    case ZtJournalState::Days:
      if (r[1] == 3) onDays(r);
      return;
    case ZtJournalState::File:
      if (r[1] == 4) onPart(r);
      return;
    case ZtJournalState::Aborted:
      return;
    default:
      say("Внутренняя ошибка: Receive_Info.неизвестное состояние " + std::to_string(int(m_state)));
      return;
  }
}

void ZtJournalReader::onMonths(std::span<const std::uint8_t> r) {
  if (r.size() < 3) return;
  const std::uint8_t count = r[2];
  // At most three months are kept, though m_monthCount and the status text still give the number
  // announced. With count 2 the reply needs 3 + 2 * 3 = 9 bytes.
  const std::size_t kept = std::min<std::size_t>(count, 3);
  if (r.size() < 3 + kept * 3) return;  // shorter than the months it announces
  m_state = ZtJournalState::MonthsRead;
  stopWithStatus(2);
  m_monthCount = count;
  m_months.clear();
  for (std::size_t i = 0; i < kept; ++i) m_months.push_back(monthAt(r, 3 + i * 3));
  m_month = -1;
  say("Чтение месяцев закончено. " + std::string(count == 1 ? "Доступен " : " Доступно ") + std::to_string(count) +
      (count == 1 ? " месяц" : " месяца"));
  if (m_ev.monthsListed) m_ev.monthsListed();
}

void ZtJournalReader::onDays(std::span<const std::uint8_t> r) {
  if (r.size() < kDayListSize || m_month < 0) return;  // a day list is 31 sizes or nothing
  // A late reply for a month chosen earlier must not fill the list of the current one. The state
  // is unchanged, so the timer goes on repeating the request.
  if (!(monthAt(r, 2) == month())) {
    say("Внутренняя ошибка: Receive_Info.принят незапрошенный месяц");
    return;
  }
  m_state = ZtJournalState::DaysRead;
  stopWithStatus(4);
  m_days.clear();
  for (int d = 1; d <= 31; ++d) {
    const std::uint16_t size = common::loadU16Le(r.data() + 5 + 2 * (d - 1));
    // Size 0 means no entry, so each entry carries its own day number: if only days 3 and 7 have
    // sizes, index 1 is day 7.
    if (size != 0) m_days.push_back({size, std::uint8_t(d)});
  }
  m_day = -1;
  say("Чтение дней закончено. В месяце : " + monthItemText(month()) +
      " года. Доступно дней: " + std::to_string(m_days.size()));
  if (m_ev.daysListed) m_ev.daysListed();
}

void ZtJournalReader::onPart(std::span<const std::uint8_t> r) {
  if (r.size() < kPartHeader || m_month < 0 || m_day < 0) return;
  if (!(monthAt(r, 2) == month())) {
    say("Внутренняя ошибка: Receive_Info.принят незапрошенный месяц");
    return;
  }
  if (r[5] != m_days[std::size_t(m_day)].day) {
    say("Внутренняя ошибка: Receive_Info.принят незапрошенный день");
    return;
  }
  // Repeated requests can bring the same part twice; matching offset and length keeps a duplicate
  // from being stored or counted again.
  if (common::loadU16Le(r.data() + 6) != m_partOffset || r[8] != m_partLength) {
    say("Внутренняя ошибка: Receive_Info.принята незапрошенная часть");
    return;
  }
  const std::uint16_t size = common::loadU16Le(r.data() + 9);
  // This is the reply to the size query: it carries no data to store and fixes the range to read.
  if (m_partLength == 0) {
    m_daySize = size;
    if (size == 0) {
      m_records = 0;
      say("Внутренняя ошибка: Receive_Info.размер файла нулевой");
      return;
    }
    if (size <= kJournalBufferSize) {
      // Whole records only: 103 bytes give 20 records. m_data is not cleared between days, so this
      // count tells how much of the buffer belongs to the current file.
      m_records = size / kJournalRecordSize;
      m_partOffset = 0;
      m_partLength = std::uint8_t(std::min<std::size_t>(size, kJournalPartMax));
      m_progressMax = size;
    } else {
      m_records = kJournalMaxRecords;
      // A 30000-byte file is read from offset 9520, which leaves exactly 20480 bytes, or 320 full
      // parts.
      m_partOffset = std::uint16_t(size - kJournalBufferSize);
      m_partLength = kJournalPartMax;
      m_progressMax = int(kJournalBufferSize);
    }
    m_progress = 0;
    if (m_ev.progress) m_ev.progress();
    restartRequest();
    return;
  }
  if (r.size() < kPartHeader + m_partLength) return;  // shorter than the data it announces
  // The base is the file offset stored at buffer position 0. For 30000 bytes it is 9520, so the
  // part at offset 9584 lands at position 64. It depends on m_daySize staying fixed during the
  // read.
  const std::size_t base = m_daySize > kJournalBufferSize ? m_daySize - kJournalBufferSize : 0;
  const std::size_t at = m_partOffset >= base ? m_partOffset - base : kJournalBufferSize;
  if (at < kJournalBufferSize) {
    const std::size_t n = std::min<std::size_t>(m_partLength, kJournalBufferSize - at);
    std::copy_n(r.begin() + kPartHeader, n, m_data.begin() + std::ptrdiff_t(at));
  }
  m_progress += m_partLength;
  if (m_ev.progress) m_ev.progress();
  // The sum is taken in size_t and stays below the 16-bit m_daySize here, so the new offset cannot
  // wrap. A 100-byte file goes 64, then 36, then ends.
  if (std::size_t(m_partOffset) + m_partLength < m_daySize) {
    m_partOffset = std::uint16_t(m_partOffset + m_partLength);
    m_partLength = std::uint8_t(std::min<std::size_t>(m_daySize - m_partOffset, kJournalPartMax));
    restartRequest();
    return;
  }
  m_state = ZtJournalState::FileRead;
  stopWithStatus(6);
  // Every part reply reports the current size, so comparing the last one with the size from the
  // first query shows whether the file changed during the read.
  if (size == m_daySize)
    say("Чтение файла журнала закончено. Размер файла: " + std::to_string(size));
  else
    say("Чтение файла журнала закончено. Во время чтения изменился размер файла: " + std::to_string(m_daySize) +
        " -> " + std::to_string(size));
  m_progress = 0;
  if (m_ev.progress) m_ev.progress();
  if (m_ev.fileComplete) m_ev.fileComplete();
}

}  // namespace devices::zt
