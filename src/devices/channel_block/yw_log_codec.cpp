// The channel block's event log reader, sort, texts and saved file.
#include "devices/channel_block/yw_log_codec.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"

namespace devices::yw {

namespace {
// Builds the 0xF0 requests for the event log, runs the transfer as a small state machine and turns
// the result into sorted, numbered rows and text. A transfer asks for a count first, then for one
// part at a time, the next request going out once the awaited part is stored. The last request is
// kept so that tick() can repeat it after a silence. Once the transfer ends, the caller passes
// records() through ywSortLogRecords(), ywLogRows() and ywLogSaveText() in that order, because the
// later steps rely on clamped times and on filtered codes.
std::vector<std::uint8_t> startCount(std::uint8_t op, std::uint16_t start, std::uint16_t count) {
  std::vector<std::uint8_t> b(6);
  b[0] = 0xF0;
  b[1] = op;
  common::storeU16Le(&b[2], start);
  common::storeU16Le(&b[4], count);
  return b;
}
}  // namespace

std::vector<std::uint8_t> ywLogCountRequest() { return {0xF0, 0x01}; }
std::vector<std::uint8_t> ywLogNamesRequest(std::uint16_t start, std::uint16_t count) {
  return startCount(2, start, count);
}
std::vector<std::uint8_t> ywLogRecordsRequest(std::uint16_t start, std::uint16_t count) {
  return startCount(4, start, count);
}
std::vector<std::uint8_t> ywLogOpenRequest(const std::string& name) {
  // At most 15 name bytes are copied into a zeroed 16-byte field, so the name is always
  // zero-terminated and a longer one is cut.
  std::vector<std::uint8_t> b(2 + kYwLogNameBytes, 0);
  b[0] = 0xF0;
  b[1] = 0x03;
  std::memcpy(&b[2], name.data(), std::min(name.size(), kYwLogNameBytes - 1));
  return b;
}

// Rounds up: 23 records at 10 per part give (23 + 9) / 10 = 3. The part size has a nonzero initial
// value, so calling this before any start() does not divide by zero.
unsigned YwLogReader::parts() const {
  const unsigned n = partSize();
  return (m_total + n - 1) / n;
}

// Results of the previous transfer stay readable until the new count arrives, since only onReply()
// clears the names or records. Calling this during a transfer replaces it without a finished
// report.
void YwLogReader::start(YwLogOp op, const std::string& fileName) {
  m_op = op;
  m_partSize = op == YwLogOp::Files ? kYwLogNamesPerPart : kYwLogRecordsPerPart;
  m_total = m_received = m_nextStart = m_partsDone = 0;
  m_nextSize = 1;
  m_ticks = m_tries = 0;
  if (op == YwLogOp::Files) {
    m_last = ywLogCountRequest();
  } else {
    m_fileName = fileName.substr(0, kYwLogNameBytes - 1);
    m_last = ywLogOpenRequest(m_fileName);
  }
  // The step is set before sending, so a reply delivered from inside send already finds the
  // machine waiting for it.
  m_step = Step::WaitCount;
  if (send) send(m_last);
}

// Acts on the 71st tick of silence. The first five time-outs repeat the request and the sixth ends
// the transfer, so a silent device is given up after 6 * 71 = 426 ticks.
void YwLogReader::resend() {
  if (++m_ticks <= kYwLogWaitTicks) return;
  ++m_tries;
  if (m_tries >= kYwLogTries) {
    end(YwLogEnd::NoReply);
    return;
  }
  m_ticks = 0;
  if (send) send(m_last);
}

void YwLogReader::askPart() {
  // Each part gets its own full allowance of ticks and tries; earlier time-outs do not count
  // against it.
  m_ticks = m_tries = 0;
  m_last = m_op == YwLogOp::Files ? ywLogNamesRequest(std::uint16_t(m_nextStart), std::uint16_t(m_nextSize))
                                  : ywLogRecordsRequest(std::uint16_t(m_nextStart), std::uint16_t(m_nextSize));
  m_step = Step::WaitPart;
  if (send) send(m_last);
}

void YwLogReader::tick() {
  switch (m_step) {
    case Step::WaitCount:
    case Step::WaitPart: resend(); break;
    case Step::AskPart: askPart(); break;
    case Step::Idle: break;
  }
}

// Accepts just the reply that the current operation and step await; other replies fall through
// without touching the state or the time-out counter.
void YwLogReader::onReply(std::span<const std::uint8_t> p) {
  if (m_op == YwLogOp::None || p.size() < 4 || p[0] != 0xF0) return;
  const std::uint8_t countCode = m_op == YwLogOp::Files ? 0x01 : 0x03;
  const std::uint8_t partCode = m_op == YwLogOp::Files ? 0x02 : 0x04;
  if (m_step == Step::WaitCount && p[1] == countCode) {
    const std::uint16_t count = common::loadU16Le(&p[2]);
    if (m_op == YwLogOp::Files) {
      // For the file list, 0xFFFF is a marker rather than a count, so it must be caught before it
      // reaches m_total.
      if (count == 0xFFFF) {
        end(YwLogEnd::NoLog);
        return;
      }
      for (auto& n : m_names) n.fill(0);
    } else {
      m_records.clear();
      try {
        // Reserves every slot up front and zeroes it, so parts can be copied by index and a slot
        // that is never filled reads as code 0.
        m_records.assign(std::size_t(count) * kYwLogRecordBytes, 0);
      } catch (const std::bad_alloc&) {
        end(YwLogEnd::NoMemory);
        return;
      }
    }
    m_total = count;
    m_received = 0;
    m_nextStart = 0;
    m_partsDone = 0;
    m_nextSize = std::min(m_total, partSize());
    if (progressed) progressed();
    // An empty list or file is a normal end; no part is requested, and the old contents are
    // already cleared.
    if (m_total == 0) {
      end(YwLogEnd::Done);
      return;
    }
    m_step = Step::AskPart;
    askPart();
    return;
  }
  if (m_step != Step::WaitPart || p[1] != partCode || p.size() < 6) return;
  const unsigned first = common::loadU16Le(&p[2]);
  // A late duplicate of a part already stored would count twice and skip the part now awaited.
  if (first != m_nextStart) return;
  const std::size_t each = m_op == YwLogOp::Files ? kYwLogNameBytes : kYwLogRecordBytes;
  // Trusts neither length alone: a header announcing 3 records with 12 data bytes yields min(3, 12
  // / 5) = 2, so the copy stays inside the reply.
  const unsigned n = std::min<unsigned>(common::loadU16Le(&p[4]), unsigned((p.size() - 6) / each));
  for (unsigned i = 0; i < n; ++i) {
    const std::uint8_t* src = &p[6 + i * each];
    const unsigned at = first + i;
    if (m_op == YwLogOp::Files) {
      // Names beyond the table are dropped but still counted in n, so a list of more than 128
      // names runs to its end.
      if (at >= kYwLogMaxNames) continue;
      auto& name = m_names[at];
      name.fill(0);
      // The sixteenth byte stays zero from the fill, whatever the device sent there.
      std::memcpy(name.data(), src, kYwLogNameBytes - 1);
    } else {
      // m_records holds exactly m_total slots, so an entry past that would be written outside the
      // buffer.
      if (at >= m_total) continue;
      std::memcpy(&m_records[std::size_t(at) * kYwLogRecordBytes], src, kYwLogRecordBytes);
    }
  }
  if (n == 0) return;  // keeps waiting: the time-out asks again
  m_received += n;
  // Advances by what was received, not by what was asked: if 7 of 10 records arrive, the next
  // request starts at the eighth. With 23 records and full replies the parts are 10, 10 and 3.
  m_nextStart += n;
  m_nextSize = std::min(m_total > m_received ? m_total - m_received : 0u, partSize());
  ++m_partsDone;
  if (progressed) progressed();
  if (m_received < m_total) {
    m_step = Step::AskPart;
    askPart();
  } else {
    end(YwLogEnd::Done);
  }
}

// Reports Cancelled once; with no transfer running it does nothing, so finished is not called
// twice.
void YwLogReader::cancel() {
  if (m_op != YwLogOp::None) end(YwLogEnd::Cancelled);
}

void YwLogReader::abandon() {
  m_op = YwLogOp::None;
  m_step = Step::Idle;
}

// The state is cleared before the callback, so finished may call start() at once. The operation is
// saved first because the callback still needs it.
void YwLogReader::end(YwLogEnd e) {
  const YwLogOp op = m_op;
  m_op = YwLogOp::None;
  m_step = Step::Idle;
  if (finished) finished(op, e);
}

std::vector<std::string> YwLogReader::fileNames() const {
  std::vector<std::string> out;
  // Empty slots are skipped, so a position in the result need not equal the slot's index on the
  // device.
  for (const auto& n : m_names) {
    const std::size_t len = strnlen(n.data(), n.size());
    if (len) out.emplace_back(n.data(), len);
  }
  return out;
}

// Covers the whole announced count even after an interrupted transfer; unfilled slots come out
// with code 0, which ywLogRows() drops.
std::vector<YwLogRecord> YwLogReader::records() const {
  std::vector<YwLogRecord> out(m_records.size() / kYwLogRecordBytes);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const std::uint8_t* r = &m_records[i * kYwLogRecordBytes];
    out[i] = {r[0], r[1], r[2], common::loadU16Le(&r[3]), std::uint32_t(i)};
  }
  return out;
}

// Changes the records in place. Only the time of day is compared, so an event at 00:00:01 sorts
// before one at 23:59:58 even if it was received later.
void ywSortLogRecords(std::vector<YwLogRecord>& records) {
  for (auto& r : records) {
    r.hour = std::min<std::uint8_t>(r.hour, 23);
    r.minute = std::min<std::uint8_t>(r.minute, 59);
    r.second = std::min<std::uint8_t>(r.second, 59);
  }
  std::stable_sort(records.begin(), records.end(), [](const YwLogRecord& a, const YwLogRecord& b) {
    return (a.hour * 3600 + a.minute * 60 + a.second) < (b.hour * 3600 + b.minute * 60 + b.second);
  });
}

std::array<YwLogEvent, 40> ywLogEventNames(const YwConfigSet& cfg) {
  using C = YwLogColor;
  std::array<YwLogEvent, 40> t;
  // Codes given no text below keep an empty one and the Alarm color; their rows are still shown.
  for (auto& e : t) e = {"", C::Alarm};
  t[1] = {"Время синхронизировано после включения", C::Normal};
  for (int i = 0; i < 5; ++i) {
    // Input i takes two codes: its alarm text at 2 + i and its normal text at 7 + i, so input 4
    // uses codes 6 and 11.
    t[std::size_t(2 + i)] = {common::cp1251ToUtf8(cfg.inputAlarmText(i)), C::Alarm};
    t[std::size_t(7 + i)] = {common::cp1251ToUtf8(cfg.inputNormText(i)), C::Work};
  }
  t[12] = {"Включение питания", C::System};
  t[13] = {"Конфигурация изменена", C::Warning};
  t[14].text = "Э16 - DSL A - LOSd";
  t[15].text = "Э16 - DSL A - SEGd";
  t[16].text = "Э16 - DSL A - SEGa";
  t[17].text = "Э16 - DSL B - LOSd";
  t[18].text = "Э16 - DSL B - SEGd";
  t[19].text = "Э16 - DSL B - SEGa";
  t[20].text = "Э16 - Пара A - E1 - LOF";
  t[21].text = "Э16 - Пара В - E1 - LOF";
  t[24].text = "Э16 - нет подключения Ethernet";
  t[26].text = "Стык ЖОЛ-ЯШ - Пара 1 - LOF";
  t[27].text = "Стык ЖОЛ-ЯШ - Пара 2 - LOF";
  t[34].text = "Поток E1-A - LOF";
  t[39].text = "Поток E1-B - LOF";
  return t;
}

std::vector<YwLogRow> ywLogRows(const std::vector<YwLogRecord>& sorted, const std::array<YwLogEvent, 40>& names,
                                std::vector<std::uint16_t>* codes) {
  std::vector<YwLogRow> rows;
  for (const auto& r : sorted) {
    // Keeps the index inside the 40 names and drops code 0. Filtering comes before numbering, so
    // the row numbers have no gaps.
    if (r.code < 1 || r.code > 39) continue;
    char t[16];
    std::snprintf(t, sizeof t, "%02d:%02d:%02d", r.hour, r.minute, r.second);
    rows.push_back({std::to_string(rows.size() + 1), t, names[r.code].text});
    // Appended in step with the rows, so codes[i] belongs to rows[i] if the caller passes an empty
    // vector.
    if (codes) codes->push_back(r.code);
  }
  return rows;
}

std::string ywLogSaveText(const std::string& fileName, const std::string& deviceName, const std::uint8_t a[4],
                          const std::vector<YwLogRow>& rows) {
  std::string out;
  char head[512];
  std::snprintf(head, sizeof head, " Журнал событий - %s ЯШ-61 [%s], адрес: [%u.%u.%u.%u]\r\n\r\n", fileName.c_str(),
                deviceName.c_str(), unsigned(a[0]), unsigned(a[1]), unsigned(a[2]), unsigned(a[3]));
  out += head;
  out += "   № | Время    |    Событие\r\n";
  out += "----------------------------------------------------\r\n";
  for (const auto& r : rows) {
    char line[64];
    std::snprintf(line, sizeof line, "%4s | %8s | ", r.number.c_str(), r.time.c_str());
    out += line;
    // The event text bypasses the fixed line buffer, so its length is not limited by it.
    out += r.event;
    out += "\r\n";
  }
  // Everything is assembled in UTF-8 and converted once here; converting pieces earlier would mix
  // two encodings.
  return common::utf8ToCp1251(out);
}

}  // namespace devices::yw
