// The reading of the site controller's event journal as a plain machine over the journal window's timer
// ticks: the month list, the day list of a month and a day file in parts of at most 64 bytes (of a longer
// file only its last 20480 bytes), each request repeated every RepeatInterval seconds (10 ticks) until its
// attempts run out, and Escape. The window forwards its timer ticks and the replies beginning with '0' and
// shows what the machine reports through its events.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

inline constexpr std::size_t kJournalBufferSize = 20480;
inline constexpr std::size_t kJournalRecordSize = 5;
inline constexpr std::size_t kJournalMaxRecords = kJournalBufferSize / kJournalRecordSize;  // 4096
inline constexpr std::uint8_t kJournalPartMax = 64;

struct ZtJournalMonthId {
  std::uint16_t year = 0;
  std::uint8_t month = 0;
  friend bool operator==(const ZtJournalMonthId&, const ZtJournalMonthId&) = default;
};
struct ZtJournalDayEntry {
  std::uint16_t size = 0;
  std::uint8_t day = 0;
};

enum class ZtJournalState : std::uint8_t {
  Idle = 0, Months = 1, MonthsRead = 2, Days = 3, DaysRead = 4, File = 5, FileRead = 6, Aborted = 7
};

// "Январь" .. "Декабрь", otherwise "Месяц:%3d".
std::string monthName(int month);
std::string monthItemText(const ZtJournalMonthId& m);  // month name, a blank and the year

Frame journalMonthsRequest();                                   // '0' 2
Frame journalDaysRequest(const ZtJournalMonthId& m);            // '0' 3 year LE month
Frame journalPartRequest(const ZtJournalMonthId& m, std::uint8_t day, std::uint16_t offset, std::uint8_t length);
Frame formatFlashRequest();                                     // 1 18

class ZtJournalReader {
 public:
  struct Events {
    std::function<void(const Frame&)> send;
    std::function<void(const std::string&)> status;    // status panel 0
    std::function<void(const std::string&)> counters;  // status panel 1
    std::function<void()> monthsListed;                // the month list is filled: enable and drop it down
    std::function<void()> daysListed;                  // the day list of the chosen month is filled
    std::function<void()> progress;                    // progress position or maximum changed
    std::function<void()> fileComplete;                // the day's data is in the buffer: decode it
    // A step ended without success (no reply or Escape): the controls of the step before come back.
    std::function<void(ZtJournalState step)> controlsBack;
  };
  explicit ZtJournalReader(Events e = {}) : m_ev(std::move(e)) {}
  void setEvents(Events e) { m_ev = std::move(e); }

  // FormShow: everything cleared, the month list asked at once.
  void start();
  // cmbbMonthSelect: the day list of month `index` of the month list.
  void chooseMonth(std::size_t index);
  // btnReadFileClick: the file of day `index` of the day list.
  void readDay(std::size_t index);
  // FormKeyDown Escape: true when a running read was aborted.
  bool escape();
  // The window closes: nothing more is sent.
  void stop();
  // timerStateTimer.
  void tick();
  // Receive_Info: a reply whose first byte is '0'.
  void receive(std::span<const std::uint8_t> reply);

  bool timerRunning() const { return m_timer; }
  ZtJournalState state() const { return m_state; }
  int attempt() const { return m_attempt; }
  const std::vector<ZtJournalMonthId>& months() const { return m_months; }
  std::uint8_t monthCount() const { return m_monthCount; }
  const std::vector<ZtJournalDayEntry>& days() const { return m_days; }
  int selectedMonth() const { return m_month; }
  int selectedDay() const { return m_day; }
  std::span<const std::uint8_t> data() const { return {m_data.data(), m_data.size()}; }
  std::size_t recordCount() const { return m_records; }
  std::uint16_t daySize() const { return m_daySize; }
  int progressPosition() const { return m_progress; }
  int progressMaximum() const { return m_progressMax; }

 private:
  void restartRequest();                 // ZtLogRestartRequest
  void stopWithStatus(int state);        // ZtLogStopWithStatus
  void say(const std::string& s) { if (m_ev.status) m_ev.status(s); }
  void send(const Frame& f) { if (m_ev.send) m_ev.send(f); }
  bool retry();                          // tick counting; true when a request is due
  void onMonths(std::span<const std::uint8_t> r);
  void onDays(std::span<const std::uint8_t> r);
  void onPart(std::span<const std::uint8_t> r);
  const ZtJournalMonthId& month() const { return m_months[std::size_t(m_month)]; }

  Events m_ev;
  ZtJournalState m_state = ZtJournalState::Idle;
  bool m_timer = false;
  int m_tick = 0, m_attempt = 0;
  std::uint8_t m_monthCount = 0;
  std::vector<ZtJournalMonthId> m_months;
  std::vector<ZtJournalDayEntry> m_days;
  int m_month = -1, m_day = -1;
  std::uint16_t m_partOffset = 0;
  std::uint8_t m_partLength = 0;
  std::uint16_t m_daySize = 0;
  std::size_t m_records = 0;
  int m_progress = 0, m_progressMax = 100;
  std::array<std::uint8_t, kJournalBufferSize> m_data{};
};

}  // namespace devices::zt
