// The key reader user list transfer machines.
#include "devices/site_controller/zt_key_transfer.h"

#include <algorithm>

#include "common/ByteReader.h"

namespace devices::zt {

Frame keyReadHeaderRequest() { return Frame{0x00, 'P'}; }
// The index sits in bytes 4..5, the same place where onReply() looks for it in the answer.
Frame keyReadRecordRequest(std::uint16_t index) {
  return Frame{0x00, 'Q', 0, 0, std::uint8_t(index), std::uint8_t(index >> 8)};
}
Frame keyWriteHeaderRequest(const ZtKeyUserList& l) {
  Frame f{0x00, 'S'};
  const auto h = l.header();
  f.insert(f.end(), h.begin(), h.end());
  return f;
}
// The frame is 76 bytes: 6 of prefix and the 70-byte record.
Frame keyWriteRecordRequest(std::uint16_t index, const ZtKeyUserRecord& r) {
  Frame f{0x00, 'T', 0, 0, std::uint8_t(index), std::uint8_t(index >> 8)};
  f.resize(6 + kKeyUserRecordSize);
  encodeKeyRecord(r, std::span<std::uint8_t, kKeyUserRecordSize>(f.data() + 6, kKeyUserRecordSize));
  return f;
}
Frame keyFinishRequest() { return Frame{0x00, 'U'}; }

// Sends nothing itself: the first tick() leaves kStart and returns the header request.
void ZtKeyTransferMachine::startRead() {
  m_write = false;
  m_running = true;
  m_step = kStart;
  m_tick = m_tries = m_index = 0;
  m_progress = 0;
  m_list.clear();
}

void ZtKeyTransferMachine::startWrite(const ZtKeyUserList& list) {
  // Resets the common state first; since this also clears m_list and m_write, both are set
  // afterwards.
  startRead();
  m_write = true;
  m_list = list;
  // Keeps m_index within the 50 slots of records, as current() indexes them without a check.
  m_list.count = std::min<std::uint16_t>(m_list.count, kKeyUsersMax);
}

// Builds the request from the step and index alone, so a repeat is the same frame as the first
// sending. Change m_step and m_index before calling it.
Frame ZtKeyTransferMachine::current() const {
  switch (m_step) {
    case kHeader: return m_write ? keyWriteHeaderRequest(m_list) : keyReadHeaderRequest();
    case kRecords: return m_write ? keyWriteRecordRequest(m_index, m_list.records[m_index]) : keyReadRecordRequest(m_index);
    case kFinish: return keyFinishRequest();
    default: return {};
  }
}

ZtKeyTransferStep ZtKeyTransferMachine::tick() {
  ZtKeyTransferStep s;
  // A stopped machine also returns the default result Running, so callers have to ask running() to
  // tell whether a transfer is active.
  if (!m_running) return s;
  if (m_step == kStart) {
    m_step = kHeader;
    m_tick = m_tries = 0;
    s.send.push_back(current());
    return s;
  }
  // Counts records already accepted: index 10 of 40 shows 25. The value 100 is set only on
  // completion.
  if (m_step == kRecords && m_list.count) m_progress = int(m_index * 100 / m_list.count);
  if (m_step == kHeader || m_step == kRecords || (m_step == kFinish && m_write)) {
    if (++m_tick >= kKeyResendTicks) {
      ++m_tries;
      // The first sending is not counted in m_tries, so a request goes out once plus 299 repeats,
      // and the transfer fails 1500 ticks after it without an answer.
      if (m_tries >= kKeyMaxTries) return fail();
      m_tick = 0;
      s.send.push_back(current());
    }
    return s;
  }
  m_step = kStart;
  return s;
}

ZtKeyTransferStep ZtKeyTransferMachine::fail() {
  m_running = false;
  ZtKeyTransferStep s;
  s.result = ZtKeyTransferResult::Failed;
  return s;
}

// Each record gets a fresh tick and try count, so the limit applies per request and not to the
// whole transfer. With count 3, indexes 0, 1 and 2 are sent, and reaching 3 ends the records.
ZtKeyTransferStep ZtKeyTransferMachine::next() {
  ZtKeyTransferStep s;
  m_tick = m_tries = 0;
  ++m_index;
  if (m_index < m_list.count) {
    s.send.push_back(current());
    return s;
  }
  if (m_write) {
    m_step = kFinish;
    m_index = 0;
    s.send.push_back(current());
    return s;
  }
  // A read needs no closing request: the last record completes it.
  m_step = kStart;
  m_running = false;
  m_progress = 100;
  s.result = ZtKeyTransferResult::Ok;
  s.writeCache = true;
  return s;
}

ZtKeyTransferStep ZtKeyTransferMachine::onReply(std::span<const std::uint8_t> r) {
  ZtKeyTransferStep s;
  if (!m_running || r.size() < 2 || r[0] != 0) return s;
  const std::uint8_t op = r[1];
  if (!m_write) {
    if (op == 'P' && m_step == kHeader) {
      if (r.size() < 12) return s;  // shorter than its layout: dropped
      // A nonzero byte 2 is a refusal and ends the transfer at once, without using the remaining
      // tries.
      if (r[2] != 0) return fail();
      m_list.signature = common::loadU32Le(&r[4]);
      m_list.count = std::min<std::uint16_t>(common::loadU16Le(&r[8]), kKeyUsersMax);
      m_list.crc = common::loadU16Le(&r[10]);
      // An empty list is a successful read, but writeCache stays false.
      if (m_list.count == 0) {
        m_step = kStart;
        m_running = false;
        s.result = ZtKeyTransferResult::Ok;
        return s;
      }
      m_step = kRecords;
      m_tick = m_tries = m_index = 0;
      s.send.push_back(current());
      return s;
    }
    if (op == 'Q' && m_step == kRecords) {
      if (r.size() < 6 + kKeyUserRecordSize) return s;
      // The index is checked before the status, so a second answer to a repeated request for
      // record 4 is dropped once record 5 is awaited and cannot fail the transfer.
      if (common::loadU16Le(&r[4]) != m_index) return s;
      if (r[2] != 0) return fail();
      m_list.records[m_index] =
          decodeKeyRecord(std::span<const std::uint8_t, kKeyUserRecordSize>(r.data() + 6, kKeyUserRecordSize));
      return next();
    }
    return s;
  }
  if (op == 'S' && m_step == kHeader) {
    if (r.size() < 3) return s;
    if (r[2] != 0) return fail();
    m_tick = m_tries = m_index = 0;
    // Without users there is no record to send, and current() must not be asked for one, so the
    // finish request follows directly.
    m_step = m_list.count ? kRecords : kFinish;
    s.send.push_back(current());
    return s;
  }
  if (op == 'T' && m_step == kRecords) {
    if (r.size() < 6 || common::loadU16Le(&r[4]) != m_index) return s;
    if (r[2] != 0) return fail();
    return next();
  }
  if (op == 'U' && m_step == kFinish) {
    m_step = kStart;
    m_running = false;
    m_progress = 100;
    s.result = ZtKeyTransferResult::Ok;
    // An empty list written successfully also ends here, so the flag is set even with zero users,
    // unlike after an empty read.
    s.writeCache = true;
    return s;
  }
  return s;
}

}  // namespace devices::zt
