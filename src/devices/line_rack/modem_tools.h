// The line terminal modem's tools without their windows: the statistics reply (01 18) and its figures, the
// unit log file read over 01 60 (100-byte pieces into a temporary file), and the E1 pointer snapshot over
// 01 70 / 01 71 (a ring of 600 records of 8 bytes) with its text file. The machines send through an injected
// sender and are stepped by their windows' timers.
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace devices::rack {

using ToolSend = std::function<void(std::span<const std::uint8_t>)>;

// ---- statistics ----

inline constexpr std::size_t kStatReplySize = 18;      // without the HDLC counters
inline constexpr std::size_t kStatHdlcReplySize = 50;  // with them

// Units of variant 1 or more with software 1.12 or later (version = major × 256 + minor) report HDLC counters.
bool statHasHdlc(std::uint16_t hardware, int version);

struct ModemStatistics {
  std::uint16_t blockSize = 0, blocks = 0, freeNow = 0, freeMin = 0, restarts = 0, softRestarts = 0;
  std::uint8_t causeByte = 0;
  std::uint32_t causeBits = 0;         // big-endian bytes 14..17
  std::array<std::uint16_t, 16> hdlc{};  // 0 when the unit does not report them
};
// The reply, when it is long enough: 18 bytes, 50 with HDLC counters.
std::optional<ModemStatistics> decodeStatistics(std::span<const std::uint8_t> reply, bool withHdlc);

struct StatisticsFigures {
  std::uint32_t total = 0, free = 0, used = 0, usedMax = 0;
  int barUsed = 0;
  std::optional<int> barUsedMax;  // none: the bar keeps its position
};
StatisticsFigures statisticsFigures(const ModemStatistics& s);
// Texts of the cause: `causeBits` units name the first cause bit, others show the byte as "0x%X".
std::string resetCauseText(const ModemStatistics& s, bool causeBits);

// ---- log file read ----

class LogFileRead {
 public:
  static constexpr std::size_t kPiece = 100;
  static constexpr int kWaitTicks = 30;  // 3 s of 100 ms ticks
  static constexpr int kTries = 10;
  static constexpr int kNoTempFile = 37;  // status shown when the temporary file cannot be made

  enum class State { Idle, Start, Waiting, Done, OpenFailed, ReadError };
  enum class Event { None, Finished, OpenFailed, ReadError, NoAnswer, TempFailed };

  explicit LogFileRead(ToolSend send) : m_send(std::move(send)) {}
  ~LogFileRead() { closeTemp(); }
  LogFileRead(const LogFileRead&) = delete;
  LogFileRead& operator=(const LogFileRead&) = delete;

  // Starts a read of `name` (cut to 100 characters, Windows-1251) into `tempPath`.
  void start(const std::string& name, const std::string& tempPath);
  // One 100 ms tick; an event ends the read (the machine is idle again).
  Event tick();
  // A reply [non-zero, 0x60, ...] from the unit.
  void reply(std::span<const std::uint8_t> data);
  // Operator's cancel: the close request three times, the temporary file closed.
  void cancel();

  bool active() const { return m_state != State::Idle; }
  State state() const { return m_state; }
  int status() const { return m_status; }
  std::uint32_t fileSize() const { return m_size; }
  std::uint32_t received() const { return m_received; }
  int progress() const { return m_size ? int(std::uint64_t(m_received) * 100 / m_size) : 0; }
  const std::vector<std::uint8_t>& lastRequest() const { return m_last; }

 private:
  void sendLast() { m_send(m_last); }
  void sendRead();
  void closeRequest();
  void closeTemp();
  ToolSend m_send;
  State m_state = State::Idle;
  std::uint8_t m_op = 0;
  int m_ticks = 0, m_tries = 0, m_status = 0;
  std::uint32_t m_size = 0, m_received = 0;
  std::string m_name, m_tempPath;
  std::vector<std::uint8_t> m_last;
  std::FILE* m_temp = nullptr;
  bool m_writeFailed = false;
};

// ---- E1 pointer snapshot ----

inline constexpr std::size_t kSnapshotRecords = 600;
inline constexpr std::size_t kSnapshotRecordSize = 8;
inline constexpr std::size_t kSnapshotChunk = 64;
inline constexpr std::size_t kSnapshotInfoSize = 22;

struct SnapshotInfo {
  std::uint32_t start = 0, end = 0, count = 0, first = 0, extra = 0;
};

// "%02d.%02d.%04d %02d:%02d:%02d" of seconds since 1970 in UTC.
std::string snapshotTime(std::uint32_t seconds);

class PointerSnapshot {
 public:
  static constexpr int kTries = 10;
  enum class State { Asking, Informed, Reading, AllRead };
  enum class Event { None, NoAnswer, Informed, BadInfo, AllRead };

  explicit PointerSnapshot(ToolSend send) : m_send(std::move(send)) {}

  // Asks for the snapshot the unit holds (selector 0) or for a new one (1); the caller then ticks at once.
  void ask(std::uint8_t selector);
  // Starts reading the records of the reported snapshot; the caller then ticks at once.
  void startRead();
  // One 3 s tick.
  Event tick();
  Event reply(std::span<const std::uint8_t> data);
  void cancel();

  State state() const { return m_state; }
  const SnapshotInfo& info() const { return m_info; }
  // Records of the snapshot (the reported count, at most 600).
  std::uint32_t records() const { return std::min<std::uint32_t>(m_info.count, kSnapshotRecords); }
  std::uint32_t totalBytes() const { return records() * kSnapshotRecordSize; }
  std::uint32_t doneBytes() const { return m_done; }
  // The current request's offset and count (bytes).
  std::uint32_t offset() const { return m_offset; }
  std::uint32_t count() const { return m_count; }
  // Bytes received since the last call.
  std::uint32_t takeSecondBytes() {
    const std::uint32_t b = m_second;
    m_second = 0;
    return b;
  }
  // The text file: one line per record, oldest first, CR LF.
  std::string text() const;

 private:
  void sendInfo();
  void sendData();
  // Sets the request for the byte `done` of the snapshot (wrapping at the ring's end).
  void place();
  ToolSend m_send;
  State m_state = State::Asking;
  int m_tries = 0;
  std::uint8_t m_selector = 0;
  SnapshotInfo m_info;
  std::array<std::uint8_t, kSnapshotRecords * kSnapshotRecordSize> m_ring{};
  std::uint32_t m_done = 0, m_offset = 0, m_count = 0, m_second = 0;
  bool m_running = false;
};

}  // namespace devices::rack
