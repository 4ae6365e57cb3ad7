// The SHDSL modem configuration transfer.
#include "devices/line_rack/sdfe4_transfer.h"

#include <algorithm>

namespace devices::rack {

namespace {
// Bytes done after part n (1-based): the record, then 64 map bytes per part.
int doneAfter(int parts) { return parts == 0 ? 0 : int(kSdfe4RecordSize) + 64 * (parts - 1); }
}  // namespace

Sdfe4Transfer Sdfe4Transfer::read() { return Sdfe4Transfer(); }

Sdfe4Transfer Sdfe4Transfer::write(const Sdfe4ModemConfig& record, const Sdfe4TimeslotMap& map) {
  Sdfe4Transfer t;
  t.m_write = true;
  t.m_record = record;
  t.m_map = map;
  return t;
}

std::vector<std::uint8_t> Sdfe4Transfer::request(int part) const {
  std::vector<std::uint8_t> q{0x00, std::uint8_t((m_write ? 0x40 : 0x20) + part)};
  if (!m_write) return q;
  if (part == 0) q.insert(q.end(), m_record.bytes.begin(), m_record.bytes.end());
  else q.insert(q.end(), m_map.bytes.begin() + 64 * (part - 1), m_map.bytes.begin() + 64 * part);
  return q;
}

std::optional<std::vector<std::uint8_t>> Sdfe4Transfer::tick() {
  if (m_result != TransferResult::Running) return std::nullopt;
  if (m_step >= 2 * kParts) {
    m_result = TransferResult::Done;
    return std::nullopt;
  }
  if (m_step % 2 == 0) {
    m_ticks = m_tries = 0;
    const int part = m_step / 2;
    ++m_step;
    return request(part);
  }
  if (++m_ticks <= kWaitTicks) return std::nullopt;
  if (++m_tries >= kTries) {
    m_result = TransferResult::NoAnswer;
    return std::nullopt;
  }
  m_ticks = 0;
  return request(m_step / 2);
}

void Sdfe4Transfer::reply(std::span<const std::uint8_t> d) {
  if (m_result != TransferResult::Running || m_step % 2 == 0 || d.size() < 2 || d[0] != 0 || d[1] != awaited()) return;
  const int part = m_step / 2;
  // A modem may pad a reply or echo the request after its acknowledgement: what follows the needed bytes is
  // ignored, a reply shorter than them is not taken.
  if (m_write) {
    // The code in bytes 0..1 is the whole acknowledgement.
  } else if (part == 0) {
    if (d.size() < 2 + kSdfe4RecordSize) return;
    std::copy_n(d.begin() + 2, kSdfe4RecordSize, m_record.bytes.begin());
  } else {
    if (d.size() < 2 + 64) return;
    std::copy_n(d.begin() + 2, 64, m_map.bytes.begin() + 64 * (part - 1));
  }
  ++m_step;
  m_progress = doneAfter(part + 1) * 100 / kTotalBytes;
}

void Sdfe4Transfer::cancel() {
  if (m_result == TransferResult::Running) m_result = TransferResult::Cancelled;
}

}  // namespace devices::rack
