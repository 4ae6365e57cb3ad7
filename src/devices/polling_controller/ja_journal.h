// The polling controller's journal: the browser's requests (years, months, days, day size, 84-byte chunks
// into 10000 records of 28 bytes), the event texts and rows of the day view, the acknowledgement machine
// (single event and whole day, 3 resends) and the day's text file. Texts are UTF-8 here; the file is
// written in Windows-1251.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "devices/polling_controller/ja_transfer.h"

namespace devices::ja {

inline constexpr std::size_t kJaEventSize = 28;
inline constexpr std::size_t kJaDayRecords = 10000;
inline constexpr std::size_t kJaChunkMax = 84;
inline constexpr std::size_t kJaAckSize = 41;

using JaEventRecord = std::array<std::uint8_t, kJaEventSize>;

// "Январь" .. "Декабрь" for "01".."12"; any other month is listed as its two characters.
std::string jaMonthName(char c0, char c1);

// Tfrm_JA_Event_log's request machine.
class JaJournalBrowser : public JaChunkMachine {
 public:
  enum Request { kYears = 1, kMonths = 2, kDays = 3, kDaySize = 4, kDayChunk = 5 };
  // The steps of the browser: each request, then its wait; idle once a list or the day has come.
  enum Step : int {
    kAskYears = 0,
    kYearsWait = 1,
    kAskMonths = 2,
    kMonthsWait = 3,
    kAskDays = 4,
    kDaysWait = 5,
    kAskDaySize = 6,
    kDaySizeWait = 7,
    kAskChunk = 8,
    kChunkWait = 9,
    kIdle = 100,
  };
  using JaChunkMachine::JaChunkMachine;

  void start();                         // show: the year list is asked for
  void chooseYear(int index);           // a year of the list: its months are asked for
  void chooseMonth(int index);          // a month: its days
  void readDay(int index);              // "Считать" on a day
  void tick();
  void handleReply(std::span<const std::uint8_t> payload);

  const std::vector<std::array<char, 2>>& years() const { return m_years; }
  const std::vector<std::array<char, 2>>& months() const { return m_months; }
  const std::vector<std::array<char, 2>>& days() const { return m_days; }
  std::uint32_t allDaysNewAlarms() const { return m_allNew; }
  void lowerAllDaysNewAlarms() {
    if (m_allNew) --m_allNew;
  }
  // A whole day is read (records = size / 28); cleared by the next choice.
  bool dayComplete() const { return m_dayComplete; }
  std::uint32_t daySize() const { return m_size; }
  std::uint32_t position() const { return m_pos; }
  std::vector<JaEventRecord>& dayRecords() { return m_records; }
  std::array<char, 2> chosenDay() const { return m_day; }
  std::array<char, 2> chosenMonth() const { return m_month; }
  std::array<char, 2> chosenYear() const { return m_year; }
  // Why the last day read was refused (a day above 10000 records), else empty.
  const std::string& refusal() const { return m_refusal; }
  // Back to the day list of the chosen month (after the day view closed) or the same day again.
  void afterDayView(bool refresh);

 private:
  bool takeList(std::span<const std::uint8_t> r, std::vector<std::array<char, 2>>& list, std::size_t limit);
  void sendChunk();
  std::vector<std::array<char, 2>> m_years, m_months, m_days;
  std::array<char, 2> m_year{}, m_month{}, m_day{};
  std::uint32_t m_allNew = 0, m_size = 0, m_pos = 0;
  std::uint8_t m_len = 0;
  bool m_dayComplete = false;
  std::vector<JaEventRecord> m_records;
  std::string m_refusal;
};

// Event text of a record (JaEventText).
std::string jaEventText(const JaEventRecord& r);
bool jaIsNewAlarm(const JaEventRecord& r);

// One row of the day view: "№", "Время", "Место", "Устройство", "Событие", mark.
struct JaDayRow {
  std::array<std::string, 6> cells;
  std::uint8_t kind = 0;
};
enum class JaRowColour { Work, System, Offline, Warning, Alarm };
JaRowColour jaRowColour(std::uint8_t kind);
// The rows of a day and its new-alarm count.
std::vector<JaDayRow> jaDayRows(std::span<const JaEventRecord> records, std::uint32_t* newAlarms);

// JaEventAck for record `index`: 0x31, index (u32 LE), the record with its new bit cleared, 8 host-name bytes.
std::vector<std::uint8_t> jaEventAck(std::uint32_t index, const JaEventRecord& r, const std::string& host);

// The day view's acknowledgements: one event, or every new alarm of the day in record order. A single ack
// that gets no answer gives the record its new bit back; a whole-day run gives the skipped records theirs
// back at its end.
class JaAckMachine {
 public:
  JaAckMachine(JaSend send, std::string host) : m_send(std::move(send)), m_host(std::move(host)) {}
  void ackOne(std::vector<JaEventRecord>& day, std::uint32_t index);
  void ackDay(std::vector<JaEventRecord>& day);
  void cancel();          // the progress dialog's "Отмена"
  void tick();            // 100 ms
  // A reply 0x31 while waiting is the answer (its layout carries nothing to compare), unless an earlier
  // acknowledgement still owes answers: one answered after it was resent, or given up, may yet be answered
  // again, and those late answers are taken as its own for two resend periods (or until the next command),
  // not as the waiting one's. A record is so shown acknowledged only after an answer that can be its own.
  bool handleReply(std::span<const std::uint8_t> payload);
  bool running() const { return m_timer; }
  bool wholeDay() const { return m_mode != 0; }
  std::uint32_t dayTotal() const { return m_total; }
  std::uint32_t progressDone() const { return m_progress; }
  std::uint32_t acknowledged() const { return m_acked; }  // answers since the command
  int lastRow() const { return m_row; }                    // record of the last answered ack
  bool progressClosed() const { return m_progressClosed; }

 private:
  void finishDay();
  JaSend m_send;
  std::string m_host;
  std::vector<JaEventRecord>* m_day = nullptr;
  std::vector<std::uint8_t> m_ack;
  std::vector<std::uint32_t> m_skipped;
  int m_mode = 0;  // 0 single, 1 find next, 2 waiting its answer
  enum AckState : int { kAckSend = 0, kAckWaiting = 1, kAckIdle = 2 };
  int m_state = kAckIdle;
  bool m_timer = false, m_progressClosed = false;
  int m_ticks = 0, m_resends = 0, m_row = -1;
  int m_sends = 0;                  // sends of the waiting acknowledgement
  int m_owed = 0, m_owedAge = 0;    // late answers still expected for earlier ones, and ticks since
  std::uint32_t m_current = 0, m_total = 0, m_progress = 0, m_acked = 0;
};

// The proposed file name of a day: "%s.%s.%s_ЯА-09[%s][%d.%d.%d.%d]" without path separators and control
// characters.
std::string jaDayFileName(std::array<char, 2> day, std::array<char, 2> month, std::array<char, 2> year,
                          const std::string& nameUtf8, const std::array<std::uint8_t, 4>& address);
// The day as text (Windows-1251), as the day view's "Сохранить" writes it.
std::string jaDayText(const std::vector<JaDayRow>& rows, std::array<char, 2> day, std::array<char, 2> month,
                      std::array<char, 2> year, const std::string& nameUtf8, const std::array<std::uint8_t, 4>& address);
// The text written whole; false when the file cannot be made (the day view then tells the operator).
bool jaSaveDayText(const std::string& path, const std::string& textCp1251);

}  // namespace devices::ja
