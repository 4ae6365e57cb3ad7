// The line terminal modem's statistics, log file read and E1 pointer snapshot.
#include "devices/line_rack/modem_tools.h"

#include <algorithm>
#include <ctime>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/common/memory_figures.h"

namespace devices::rack {

// ---- statistics ----

bool statHasHdlc(std::uint16_t hardware, int version) { return (hardware >> 8) != 0 && version >= 0x010C; }

// Returns nullopt for a reply that is too short, starts with 0 or is not an 0x18 answer; hdlc
// stays all zero unless withHdlc is set.
std::optional<ModemStatistics> decodeStatistics(std::span<const std::uint8_t> d, bool withHdlc) {
  // Size is tested first, so the header bytes and the fixed offsets below lie inside the reply;
  // surplus bytes are ignored.
  if (d.size() < (withHdlc ? kStatHdlcReplySize : kStatReplySize) || d[0] == 0 || d[1] != 0x18) return std::nullopt;
  ModemStatistics s;
  s.blockSize = common::loadU16Le(&d[2]);
  s.blocks = common::loadU16Le(&d[4]);
  s.freeNow = common::loadU16Le(&d[6]);
  s.freeMin = common::loadU16Le(&d[8]);
  s.restarts = common::loadU16Le(&d[10]);
  s.softRestarts = common::loadU16Le(&d[12]);
  // Byte 14 is kept twice: alone for the hex display, and as the top byte of the big-endian word.
  // Bits 0 to 9, which resetCauseText tests, therefore come from bytes 16 and 17.
  s.causeByte = d[14];
  s.causeBits = common::loadU32Be(&d[14]);
  if (withHdlc)
    for (std::size_t i = 0; i < 16; ++i) s.hdlc[i] = common::loadU16Be(&d[18 + 2 * i]);
  return s;
}

StatisticsFigures statisticsFigures(const ModemStatistics& s) {
  // The pool is figured with one block fewer than reported; the test for 0 keeps the subtraction
  // from wrapping to 65535.
  const PoolMemory m = poolMemory(s.blockSize, s.blocks ? std::uint16_t(s.blocks - 1) : 0, s.freeNow, s.freeMin);
  StatisticsFigures f{m.total, m.free, m.used, m.peakUsed, m.usedPercent, std::nullopt};
  if (m.total) f.barUsedMax = m.peakPercent;
  return f;
}

std::string resetCauseText(const ModemStatistics& s, bool causeBits) {
  if (!causeBits) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%X", unsigned(s.causeByte));
    return b;
  }
  // Order decides when several bits are set, since the first match wins: 0x09 (bits 3 and 0) gives
  // "watchdog reset", not "power-on reset".
  static const struct {
    int bit;
    const char* text;
  } kCauses[] = {{9, "JTAG hard reset"}, {8, "OCD reset"},        {7, "CPU error"},          {4, "JTAG reset"},
                 {3, "watchdog reset"},  {2, "external reset pin"}, {1, "brown-out detector"}, {0, "power-on reset"}};
  for (const auto& c : kCauses)
    if ((s.causeBits >> c.bit) & 1) return c.text;
  return "uknown";
}

// ---- log file read ----

void LogFileRead::start(const std::string& name, const std::string& tempPath) {
  // A start during a running read abandons it, so its file must be closed before the path and
  // state are replaced. The open request itself goes out at the next tick.
  closeTemp();
  m_name = common::utf8ToCp1251(name);
  // Cut after the conversion, when one character is one byte, so the cut cannot split a character.
  if (m_name.size() > 100) m_name.resize(100);
  m_tempPath = tempPath;
  m_op = 0;
  m_state = State::Start;
}

void LogFileRead::sendRead() {
  m_last = {0x01, 0x60, 0x01, std::uint8_t(kPiece), 0, 0, 0, 0};
  // The offset asked for is the count of bytes already stored; reply() compares the echoed offset
  // with it.
  common::storeU32Le(&m_last[4], m_received);
  sendLast();
}

void LogFileRead::closeRequest() {
  const std::uint8_t q[] = {0x01, 0x60, 0x02, 0x00};
  // Sent three times in a row because no answer to the close is awaited or checked.
  for (int i = 0; i < 3; ++i) m_send(q);
}

void LogFileRead::closeTemp() {
  if (m_temp) std::fclose(m_temp);
  m_temp = nullptr;
}

// Steps the read and is the one place that reports events: reply() only sets the state, and the
// result comes out at the next tick.
LogFileRead::Event LogFileRead::tick() {
  switch (m_state) {
    case State::Idle:
      return Event::None;
    case State::Start:
      m_last = {0x01, 0x60, m_op, 0x00};
      m_last.insert(m_last.end(), m_name.begin(), m_name.end());
      m_last.push_back(0);
      sendLast();
      m_tries = m_ticks = 0;
      m_received = m_size = 0;
      m_state = State::Waiting;
      return Event::None;
    case State::Waiting:
      // An unanswered request is repeated unchanged from m_last every 30 ticks. With 10 tries it
      // goes out 10 times in all, and NoAnswer comes after 300 silent ticks, about 30 s.
      if (++m_ticks >= kWaitTicks) {
        if (++m_tries < kTries) {
          m_ticks = 0;
          sendLast();
        } else {
          closeTemp();
          m_state = State::Idle;
          return Event::NoAnswer;
        }
      }
      return Event::None;
    case State::Done:
      closeRequest();
      closeTemp();
      m_state = State::Idle;
      return m_writeFailed ? Event::TempFailed : Event::Finished;
    case State::OpenFailed:
      m_state = State::Idle;
      return Event::OpenFailed;
    case State::ReadError:
      closeTemp();
      m_state = State::Idle;
      return Event::ReadError;
  }
  return Event::None;
}

// Handles one answer and sends the next read at once, so a transfer without losses does not wait
// for ticks. Bytes 4..5 hold the status and bytes 6..9 the file size (open) or the piece's offset
// (read); data starts at byte 10.
void LogFileRead::reply(std::span<const std::uint8_t> d) {
  if (m_state != State::Waiting || d.size() < 10 || d[0] == 0 || d[1] != 0x60 || d[2] != m_op) return;
  // Read as signed 16-bit, so 0xFFFF becomes -1.
  const int status = std::int16_t(common::loadU16Le(&d[4]));
  const std::uint32_t value = common::loadU32Le(&d[6]);
  if (m_op == 0) {
    m_ticks = m_tries = 0;
    m_status = status;
    if (status != 0) {
      m_op = 2;
      m_state = State::OpenFailed;
      return;
    }
    m_op = 1;
    m_size = value;
    m_received = 0;
    m_writeFailed = false;
    m_temp = std::fopen(m_tempPath.c_str(), "wb");
    if (!m_temp) {
      m_op = 2;
      m_status = kNoTempFile;
      m_state = State::OpenFailed;
      return;
    }
    sendRead();
    return;
  }
  if (m_op != 1) return;
  const std::size_t n = d[3];
  // The length byte comes from the unit, so it is checked against the piece size and the bytes
  // that really arrived before anything is written.
  if (n > kPiece || d.size() < 10 + n) return;
  m_ticks = m_tries = 0;
  // A piece for another offset, such as a repeat of one already stored, is not written. It still
  // restarts the wait, and the pending request stays in m_last for tick() to repeat.
  if (value != m_received) {
    m_status = 0;
    return;
  }
  m_status = status;
  if (status != 0) {
    m_op = 2;
    m_state = State::ReadError;
    return;
  }
  if (n && (!m_temp || std::fwrite(d.data() + 10, 1, n, m_temp) != n)) m_writeFailed = true;
  m_received += std::uint32_t(n);
  // A piece shorter than 100 bytes marks the end of the file: 250 bytes arrive as 100, 100, 50,
  // and 200 bytes as 100, 100, 0. A failed write also ends the read here.
  if (m_writeFailed || n < kPiece) {
    // Flushed before the result is fixed, so a write error still held in the buffer is reported as
    // TempFailed.
    if (m_temp && std::fflush(m_temp) != 0) m_writeFailed = true;
    m_op = 2;
    m_state = State::Done;
    return;
  }
  sendRead();
}

void LogFileRead::cancel() {
  m_state = State::Idle;
  closeRequest();
  closeTemp();
}

// ---- E1 pointer snapshot ----

std::string snapshotTime(std::uint32_t seconds) {
  // For example, 86400 gives "02.01.1970 00:00:00", whatever the local time zone.
  const std::time_t t = std::time_t(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char b[64];
  std::snprintf(b, sizeof b, "%02d.%02d.%04d %02d:%02d:%02d", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return b;
}

void PointerSnapshot::ask(std::uint8_t selector) {
  m_selector = selector;
  m_state = State::Asking;
  m_tries = 0;
  m_second = 0;
  m_running = true;
}

void PointerSnapshot::sendInfo() {
  const std::uint8_t q[] = {0x01, 0x70, m_selector, 0x00};
  m_send(q);
}

void PointerSnapshot::sendData() {
  std::uint8_t q[10] = {0x01, 0x71};
  common::storeU32Le(&q[2], m_offset);
  common::storeU32Le(&q[6], m_count);
  m_send(q);
}

// Limits a request to 64 bytes, the bytes left, and the distance to the ring's end. With first =
// 595 and 600 records, the first request is offset 4760, count 40; the next starts at offset 0
// with count 64. The three limits are multiples of 8, so a request holds whole records.
void PointerSnapshot::place() {
  const std::uint32_t entry = (m_info.first + m_done / kSnapshotRecordSize) % kSnapshotRecords;
  const std::uint32_t toRingEnd = std::uint32_t((kSnapshotRecords - entry) * kSnapshotRecordSize);
  m_offset = entry * std::uint32_t(kSnapshotRecordSize);
  m_count = std::min({std::uint32_t(kSnapshotChunk), totalBytes() - m_done, toRingEnd});
}

void PointerSnapshot::startRead() {
  m_done = 0;
  place();
  m_state = State::Reading;
  m_tries = 0;
  m_second = 0;
  m_running = true;
}

PointerSnapshot::Event PointerSnapshot::tick() {
  if (!m_running) return Event::None;
  if (m_state != State::Asking && m_state != State::Reading) return Event::None;
  // Nine ticks without an answer each send the request; the tenth gives up and stops the machine.
  // Accepted data sets the count back to 0.
  if (++m_tries < kTries) {
    if (m_state == State::Asking) sendInfo();
    else sendData();
    return Event::None;
  }
  m_running = false;
  m_tries = 0;
  m_state = State::Asking;
  return Event::NoAnswer;
}

PointerSnapshot::Event PointerSnapshot::reply(std::span<const std::uint8_t> d) {
  if (!m_running || d.size() < 2 || d[0] == 0) return Event::None;
  if (d[1] == 0x70 && m_state == State::Asking) {
    if (d.size() < kSnapshotInfoSize) return Event::None;
    // The info reply is big-endian, while the offsets and counts of the 0x71 exchange are
    // little-endian.
    SnapshotInfo i{common::loadU32Be(&d[2]), common::loadU32Be(&d[6]), common::loadU32Be(&d[10]),
                   common::loadU32Be(&d[14]), common::loadU32Be(&d[18])};
    m_running = false;
    m_tries = 0;
    m_selector = 0;
    // A first record outside the ring would make the start position meaningless; the info is
    // cleared, so records() then returns 0.
    if (i.first >= kSnapshotRecords) {
      m_info = {};
      return Event::BadInfo;
    }
    m_info = i;
    // Cleared so that records not yet read show as zeros rather than values of an earlier
    // snapshot.
    m_ring.fill(0);
    m_state = State::Informed;
    return Event::Informed;
  }
  if (d[1] != 0x71 || m_state != State::Reading || d.size() < 10) return Event::None;
  const std::uint32_t off = common::loadU32Le(&d[2]), cnt = common::loadU32Le(&d[6]);
  // Offset and count must both match the request made by place(), which keeps the copy inside the
  // ring and drops late repeats of earlier pieces.
  if (off != m_offset || cnt != m_count || d.size() < 10 + std::size_t(cnt)) return Event::None;
  std::copy_n(d.begin() + 10, cnt, m_ring.begin() + off);
  m_done += cnt;
  m_second += cnt;
  m_tries = 0;
  if (m_done >= totalBytes()) {
    m_state = State::AllRead;
    m_running = false;
    return Event::AllRead;
  }
  place();
  sendData();
  return Event::None;
}

void PointerSnapshot::cancel() {
  m_running = false;
  m_tries = 0;
  m_state = State::Asking;
  m_second = 0;
}

std::string PointerSnapshot::text() const {
  std::string out;
  for (std::uint32_t i = 0; i < records(); ++i) {
    // Walks the ring from the oldest record and gives each one the start time plus its index, one
    // second per record.
    const std::size_t entry = (m_info.first + i) % kSnapshotRecords;
    out += snapshotTime(m_info.start + i);
    for (std::size_t b = 0; b < kSnapshotRecordSize; ++b) {
      char v[8];
      std::snprintf(v, sizeof v, "  %4d", int(m_ring[entry * kSnapshotRecordSize + b]));
      out += v;
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace devices::rack
