// The ring terminal's configuration read and write exchanges.
#include "devices/optical_ring/ring_transfer.h"

#include <algorithm>

namespace devices::ring {

// Runs the configuration read and write as step counters over one inner transfer. Steps 0, 2 and 4
// start a request, and the odd step after each waits for its reply while tick() passes on the
// repeats. take() accepts only the awaited reply and moves to the next even step, so the next
// block goes out on the following tick. When the inner transfer aborts, the outer result becomes
// Abort, and tick() then sends nothing more. start() must come first, because a new object's
// result is Cancel.
OpticalTransferTiming ringBlockTiming(int intervalMs) { return {intervalMs, 10, 60}; }
OpticalTransferTiming ringApplyTiming(int intervalMs) { return {intervalMs, 2, 6}; }

namespace {

// Without a block this is the two-byte read request; with one, the block follows the operation
// byte.
std::vector<std::uint8_t> ringConfigRequest(std::uint8_t op, std::span<const std::uint8_t> block = {}) {
  std::vector<std::uint8_t> q{1, op};
  q.insert(q.end(), block.begin(), block.end());
  return q;
}

// One waiting tick of `t`: the repeat to send, and Abort in `result` once the repeats ran out.
std::optional<std::vector<std::uint8_t>> ringWaitTick(OpticalTransfer& t, OpticalTransferResult& result) {
  // The tick has to come before the result is read, since it may be the one that ends in Abort.
  auto q = t.tick();
  if (t.result() == OpticalTransferResult::Abort) result = OpticalTransferResult::Abort;
  return q;
}

}  // namespace

// m_done is not cleared, so config() still returns the last completed read until a new one ends
// with Ok.
void RingReadTransfer::start(int intervalMs) {
  m_interval = intervalMs;
  m_step = 0;
  m_gauge = 0;
  m_held = {};
  m_transfer = {};
  m_result = OpticalTransferResult::Running;
}

std::optional<std::vector<std::uint8_t>> RingReadTransfer::tick() {
  if (m_result != OpticalTransferResult::Running) return std::nullopt;
  switch (m_step) {
    case 0: case 2: case 4: {
      const std::uint8_t op = m_step == 0 ? kOpReadRecord : m_step == 2 ? kOpReadMap1 : kOpReadMap2;
      m_transfer.start(ringConfigRequest(op), ringBlockTiming(m_interval));
      // The step moves on before the request is returned, so take() is already waiting when the
      // reply comes.
      ++m_step;
      return m_transfer.tick();
    }
    case 1: case 3: case 5: return ringWaitTick(m_transfer, m_result);
    default:
      // Step 6: the held blocks are copied together, so config() cannot show a mix of an old and a
      // new read.
      m_done = m_held;
      m_gauge = 100;
      m_result = OpticalTransferResult::Ok;
      return std::nullopt;
  }
}

bool RingReadTransfer::take(std::span<const std::uint8_t> p) {
  // A late reply after the dialog closed may still move the step, but nothing it holds becomes the result.
  if (p.size() < 2) return false;
  // A short or unexpected reply leaves the step as it is, and the repeats go on.
  if (m_step == 1 && p[1] == kOpReadRecord && p.size() >= kRecordReplyLen) {
    m_held.record = decodeRingRecordWire(p.data() + 2);
    m_gauge = 25;
  } else if ((m_step == 3 && p[1] == kOpReadMap1) || (m_step == 5 && p[1] == kOpReadMap2)) {
    if (p.size() < kMapReplyLen) return false;
    std::copy_n(p.begin() + 2, kRingMapSize, m_held.maps[m_step == 3 ? 0 : 1].begin());
    m_gauge = m_step == 3 ? 50 : 75;
  } else {
    return false;
  }
  // A second copy of the same reply now meets an even step and is refused.
  ++m_step;
  return true;
}

void RingReadTransfer::cancel() {
  if (m_result == OpticalTransferResult::Running) m_result = OpticalTransferResult::Cancel;
}

void RingWriteTransfer::start(const RingConfigRecord& outgoing, const std::array<RingChannelMap, 2>& maps,
                              int intervalMs) {
  m_interval = intervalMs;
  m_step = 0;
  m_gauge = 0;
  m_asking = false;
  m_transfer = {};
  // All three requests are built here, so later edits to the caller's record or maps do not reach
  // the exchange.
  const RingRecordBytes rec = encodeRingRecordWire(outgoingRingRecord(outgoing));
  m_record = ringConfigRequest(kOpWriteRecord, rec);
  m_map1 = ringConfigRequest(kOpWriteMap1, maps[0]);
  m_map2 = ringConfigRequest(kOpWriteMap2, maps[1]);
  m_result = OpticalTransferResult::Running;
}

std::optional<std::vector<std::uint8_t>> RingWriteTransfer::tick() {
  if (m_result != OpticalTransferResult::Running || m_asking) return std::nullopt;
  switch (m_step) {
    case 0: case 2: case 4:
      m_transfer.start(m_step == 0 ? m_record : m_step == 2 ? m_map1 : m_map2, ringBlockTiming(m_interval));
      ++m_step;
      return m_transfer.tick();
    case 1: case 3: case 5: case 7: return ringWaitTick(m_transfer, m_result);
    // The step stays at 6 while the question is open; answerApply() moves it to 7 for yes or 8 for
    // no.
    case 6:
      m_gauge = 100;
      m_asking = true;
      return std::nullopt;
    default:
      m_result = OpticalTransferResult::Ok;
      return std::nullopt;
  }
}

std::optional<std::vector<std::uint8_t>> RingWriteTransfer::answerApply(bool yes, const RingDateTime& now) {
  if (!m_asking) return std::nullopt;
  m_asking = false;
  if (m_result != OpticalTransferResult::Running) return std::nullopt;
  if (!yes) {
    // Declining is not a failure: the blocks are already acknowledged, and the next tick ends with
    // Ok.
    m_step = 8;
    return std::nullopt;
  }
  m_step = 7;
  m_transfer.start(ringDateRequest(kOpApply, now), ringApplyTiming(m_interval));
  return m_transfer.tick();
}

bool RingWriteTransfer::take(std::span<const std::uint8_t> p) {
  if (p.size() < 2) return false;
  // Indexed by step. The zeros stand at even steps, which the parity test below rejects before the
  // table is read.
  static constexpr std::uint8_t kAwaited[] = {0, kOpWriteRecord, 0, kOpWriteMap1, 0, kOpWriteMap2, 0, kOpApply};
  if (m_step < 1 || m_step > 7 || (m_step % 2) == 0 || p[1] != kAwaited[m_step]) return false;
  // Steps 1, 3 and 5 give 25, 50 and 75; step 7 keeps the 100 set when the question came up.
  if (m_step < 7) m_gauge = 25 * ((m_step + 1) / 2);
  ++m_step;
  return true;
}

void RingWriteTransfer::cancel() {
  m_asking = false;
  // An exchange that already ended with Ok or Abort keeps that result.
  if (m_result == OpticalTransferResult::Running) m_result = OpticalTransferResult::Cancel;
}

std::vector<std::uint8_t> ringModeRequest(std::uint8_t mode) { return {1, kOpMode, mode, 0}; }

}  // namespace devices::ring
