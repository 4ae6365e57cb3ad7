// The channel block's event log over requests 0xF0 01..04: the request and reply forms, the reader machine
// (file list or one file's records, in parts of 5 names or 10 records, each request sent at most six times
// about 7.1 s apart on a 100 ms tick), the stable sort by time of day, the event texts and the saved text.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devices/channel_block/yw_config.h"

namespace devices::yw {

inline constexpr std::size_t kYwLogNameBytes = 16;
inline constexpr std::size_t kYwLogMaxNames = 128;
inline constexpr std::size_t kYwLogRecordBytes = 5;
inline constexpr unsigned kYwLogNamesPerPart = 5;
inline constexpr unsigned kYwLogRecordsPerPart = 10;
inline constexpr unsigned kYwLogWaitTicks = 70;
inline constexpr unsigned kYwLogTries = 6;

std::vector<std::uint8_t> ywLogCountRequest();                                   // F0 01
std::vector<std::uint8_t> ywLogNamesRequest(std::uint16_t start, std::uint16_t count);  // F0 02
std::vector<std::uint8_t> ywLogOpenRequest(const std::string& name);            // F0 03 + 16-byte name
std::vector<std::uint8_t> ywLogRecordsRequest(std::uint16_t start, std::uint16_t count);  // F0 04

struct YwLogRecord {
  std::uint8_t hour = 0, minute = 0, second = 0;
  std::uint16_t code = 0;
  std::uint32_t order = 0;  // received position (index in the file)
};

enum class YwLogOp : std::uint8_t { None = 0, Files = 1, Records = 2 };
enum class YwLogEnd : std::uint8_t { Done, NoReply, Cancelled, NoLog, NoMemory };

// The transfer, driven by tick() every 100 ms and by onReply(); send and finished are the window's.
class YwLogReader {
 public:
  std::function<void(const std::vector<std::uint8_t>&)> send;
  std::function<void(YwLogOp, YwLogEnd)> finished;
  std::function<void()> progressed;  // the count arrived or a part was stored

  // Starts reading the file list, or the records of `fileName` (at most 15 characters are sent).
  void start(YwLogOp op, const std::string& fileName = {});
  void tick();
  // A 0xF0 reply (already checked for its sender).
  void onReply(std::span<const std::uint8_t> p);
  void cancel();
  // Drops a transfer without a report (the window closed).
  void abandon();

  bool running() const { return m_op != YwLogOp::None; }
  YwLogOp op() const { return m_op; }
  unsigned total() const { return m_total; }
  unsigned received() const { return m_received; }
  unsigned parts() const;     // the progress bar's maximum
  unsigned partsDone() const { return m_partsDone; }
  const std::string& fileName() const { return m_fileName; }

  // The non-empty names in index order.
  std::vector<std::string> fileNames() const;
  // Every received record slot, in index order (slots not received are zero).
  std::vector<YwLogRecord> records() const;

 private:
  enum class Step : std::uint8_t { Idle, WaitCount, AskPart, WaitPart };
  void resend();
  void askPart();
  void end(YwLogEnd e);
  unsigned partSize() const { return m_partSize; }

  YwLogOp m_op = YwLogOp::None;
  Step m_step = Step::Idle;
  unsigned m_total = 0, m_received = 0, m_nextStart = 0, m_nextSize = 0, m_partsDone = 0;
  unsigned m_ticks = 0, m_tries = 0;
  unsigned m_partSize = kYwLogRecordsPerPart;  // of the last operation started
  std::vector<std::uint8_t> m_last;
  std::string m_fileName;
  std::array<std::array<char, kYwLogNameBytes>, kYwLogMaxNames> m_names{};
  std::vector<std::uint8_t> m_records;
};

// Times clamped (hour to 23, minute and second to 59), then sorted by time of day; equal times keep their
// received order.
void ywSortLogRecords(std::vector<YwLogRecord>& records);

enum class YwLogColor : std::uint8_t { Normal, Work, Warning, Alarm, System };
struct YwLogEvent {
  std::string text;  // UTF-8
  YwLogColor color = YwLogColor::Alarm;
};
// The 40 event texts by code (codes 2..11 from the configuration's dry-contact texts).
std::array<YwLogEvent, 40> ywLogEventNames(const YwConfigSet& cfg);

// The saved text file (Windows-1251, CRLF): header and one line per shown row.
struct YwLogRow {
  std::string number, time, event;  // UTF-8
};
std::string ywLogSaveText(const std::string& fileName, const std::string& deviceName, const std::uint8_t address[4],
                          const std::vector<YwLogRow>& rows);
// The rows shown for sorted records: codes 1..39 only, numbered from 1.
std::vector<YwLogRow> ywLogRows(const std::vector<YwLogRecord>& sorted, const std::array<YwLogEvent, 40>& names,
                                std::vector<std::uint16_t>* codes = nullptr);

}  // namespace devices::yw
