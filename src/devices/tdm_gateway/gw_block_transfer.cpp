// The block protocol of older ХН-45 firmware.
#include "devices/tdm_gateway/gw_block_transfer.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "common/ByteReader.h"

namespace devices::gw {

namespace {
// A state machine moves the numbered configuration files between a GwWire and the device, one
// request at a time. It alternates between states that send and states that wait: tick sends or
// repeats, handleReply accepts only the answer that fits the current wait, picks the next state
// and ticks at once. A read runs start, blocks, done. A write runs start, blocks, the apply
// question, the summary, then done. m_file with m_block (read) or m_offset (write) marks the
// position, and m_timer gates both entry points.
constexpr int kBlockStateStart = 0;      // the start request goes out
constexpr int kBlockStateStartWait = 1;  // waiting for the start reply
constexpr int kBlockStateBlock = 2;      // the next block request goes out
constexpr int kBlockStateBlockWait = 3;  // waiting for the block
constexpr int kBlockStateDone = 99;
constexpr int kBlockStateApply = 90;
constexpr int kBlockStateSummary = 91;
// A request is repeated every 4 ticks, at most 20 times, and the next due moment fails the
// transfer: 4 * 21 = 84 ticks without an accepted reply.
constexpr int kBlockRetryTicks = 4;
constexpr int kBlockRetries = 20;
// The summary waits longer per try: 6 * 13 = 78 ticks until failure.
constexpr int kSummaryRetryTicks = 6;
constexpr int kSummaryRetries = 12;
}  // namespace

bool gwIsBlockReply(std::span<const std::uint8_t> reply) {
  if (reply.size() < 2) return false;
  switch (reply[1]) {
    case kBlockStartRead:
    case kBlockRead:
    case kBlockStartWrite:
    case kBlockWrite:
    case kBlockSummary: return true;
    default: return false;
  }
}

GwBlockTransfer::GwBlockTransfer(GwWire& wire, std::uint16_t deviceType, Env env)
    : m_wire(wire), m_type(deviceType), m_env(std::move(env)) {
  if (!m_env.now) m_env.now = gwNow;
}

void GwBlockTransfer::start(bool write) {
  m_write = write;
  m_gauge = 0;
  m_state = kBlockStateStart;
  m_result = kRunning;
  m_cancelEnabled = true;
  m_retryVisible = false;
  m_timer = true;
  tick();
}

void GwBlockTransfer::finish(Result r) {
  m_timer = false;
  m_result = r;
}

void GwBlockTransfer::cancel() {
  if (m_result != kRunning) return;
  finish(kCancelled);
}

void GwBlockTransfer::sendStart() {
  const std::uint8_t req[2] = {1, m_write ? kBlockStartWrite : kBlockStartRead};
  m_env.send(req);
}

void GwBlockTransfer::sendBlockRequest() {
  if (!m_write) {
    // 0x60 is kBlockSize, the 96 bytes asked for. The block number follows the file number, high
    // byte first.
    std::uint8_t req[7] = {1, kBlockRead, std::uint8_t(m_file), 0, 0, 0x60, 0};
    common::storeU16Be(&req[3], m_block);
    m_env.send(req);
    return;
  }
  const auto img = m_wire.blockFile(m_file);
  // The inner min keeps the subtraction from wrapping if the offset lies past the end. A 200-byte
  // file at offset 192 gives n = 8.
  const std::size_t n = std::min<std::size_t>(kBlockSize, img.size() - std::min<std::size_t>(m_offset, img.size()));
  // Six header bytes, the data and one closing byte that stays 0.
  std::vector<std::uint8_t> req(7 + n, 0);
  req[0] = 1;
  req[1] = kBlockWrite;
  req[2] = std::uint8_t(m_file);
  common::storeU16Be(&req[3], m_offset);
  req[5] = std::uint8_t(n);
  if (n) std::memcpy(&req[6], img.data() + m_offset, n);
  m_lastSent = n;
  m_env.send(req);
}

void GwBlockTransfer::sendSummary() {
  const auto s = gwBuildSummary(m_wire, m_env.now(), 0, true);
  std::uint8_t req[22] = {1, kBlockSummary};
  std::memcpy(&req[2], s.data(), 20);
  m_env.send(req);
}

int GwBlockTransfer::nextFile(int f) const {
  // This type has no file 3 in the sequence: 1, 2, 4, 5, 6.
  if (m_type == kTypeHN47 && f == 2) return 4;
  return f + 1;
}

void GwBlockTransfer::advanceGauge() { m_gauge = std::min(100, m_gauge + 1); }

void GwBlockTransfer::afterFile(int finalState) {
  m_file = nextFile(m_file);
  m_block = 0;
  m_offset = 0;
  // Position is already reset here, so the next file starts at its first byte. A file number above
  // 6 means the last one is through.
  m_state = m_file > 6 ? finalState : kBlockStateBlock;
}

bool GwBlockTransfer::retryDue(int ticksPerRetry, int maxRetries) {
  if (++m_ticks < ticksPerRetry) return false;
  m_ticks = 0;
  if (++m_retries > maxRetries) {
    finish(kFailed);
    return false;
  }
  return true;
}

void GwBlockTransfer::tick() {
  if (!m_timer || m_result != kRunning) return;
  switch (m_state) {
    case kBlockStateStart:
      m_ticks = 0;
      m_retries = 0;
      sendStart();
      m_state = kBlockStateStartWait;
      break;
    case kBlockStateStartWait:
      if (retryDue(kBlockRetryTicks, kBlockRetries)) sendStart();
      break;
    case kBlockStateBlock:
      m_ticks = 0;
      m_retries = 0;
      m_retryVisible = false;
      sendBlockRequest();
      m_state = kBlockStateBlockWait;
      break;
    case kBlockStateBlockWait:
      if (retryDue(kBlockRetryTicks, kBlockRetries)) {
        m_retryText = "(повтор " + std::to_string(m_retries) + ")";
        m_retryVisible = true;
        sendBlockRequest();
      }
      break;
    case kBlockStateApply:
      m_ticks = 0;
      m_retries = 0;
      m_gauge = 100;
      m_cancelEnabled = false;
      // askApply may run its own event loop. With the timer flag off, ticks and replies arriving
      // meanwhile return early instead of entering this state again.
      m_timer = false;
      if (!m_env.askApply || !m_env.askApply()) {
        finish(kCancelled);
        return;
      }
      sendSummary();
      m_state = kBlockStateSummary;
      m_timer = true;
      break;
    case kBlockStateSummary:
      if (retryDue(kSummaryRetryTicks, kSummaryRetries)) sendSummary();
      break;
    case kBlockStateDone:
      m_gauge = 100;
      finish(kDone);
      break;
    default: break;
  }
}

void GwBlockTransfer::handleReply(std::span<const std::uint8_t> r) {
  if (!m_timer || m_result != kRunning || r.size() < 2 || r[0] != 1) return;
  const std::uint8_t code = r[1];
  if (m_state == kBlockStateStartWait) {
    if (code != (m_write ? kBlockStartWrite : kBlockStartRead)) return;
    m_gauge = 1;
    m_file = 1;
    m_block = 0;
    m_offset = 0;
    m_state = kBlockStateBlock;
  } else if (m_state == kBlockStateBlockWait && !m_write) {
    if (code != kBlockRead || r.size() < 6) return;
    // The top bit marks a block of zeros, and the low 15 bits must repeat the number asked for. A
    // late duplicate of an earlier block fails this match and is dropped.
    const std::uint16_t blockWord = common::loadU16Be(&r[3]);
    const std::size_t length = r[5];
    if (r[2] != m_file || (blockWord & 0x7FFF) != m_block || r.size() < 6 + length) return;
    auto img = m_wire.blockFile(m_file);
    const std::size_t at = std::size_t(m_block) * kBlockSize;
    // In a 200-byte file block 2 starts at 192 and takes at most 8 bytes. Block 3 would start at
    // 288, so n is 0, and that ends the file.
    const std::size_t n = at < img.size() ? std::min(length, img.size() - at) : 0;
    if (n) {
      if (blockWord & 0x8000) std::memset(img.data() + at, 0, n);
      else std::memcpy(img.data() + at, &r[6], n);
    }
    advanceGauge();
    if (n) {
      ++m_block;
      m_state = kBlockStateBlock;
    } else {
      afterFile(kBlockStateDone);
    }
  } else if (m_state == kBlockStateBlockWait && m_write) {
    if (code != kBlockWrite || r.size() < 6) return;
    const std::uint16_t offset = common::loadU16Be(&r[3]);
    const std::size_t length = r[5];
    // An acknowledgement of nothing, or of more than was sent, moves nothing: the request is repeated.
    if (r[2] != m_file || offset != m_offset || length == 0 || length > m_lastSent) return;
    advanceGauge();
    // The device may take less than was sent: 40 of 96 bytes acknowledged at offset 0 makes the
    // next request start at 40.
    m_offset = std::uint16_t(m_offset + length);
    if (m_offset < m_wire.blockFile(m_file).size()) m_state = kBlockStateBlock;
    else afterFile(kBlockStateApply);
  } else if (m_state == kBlockStateSummary) {
    if (code != kBlockSummary || r.size() < 3) return;
    if (r[2] == 1) {
      m_state = kBlockStateDone;
    } else if (r[2] == 2) {
      if (m_env.showWriteError) m_env.showWriteError();
      finish(kRefused);
      return;
    } else {
      return;
    }
  } else {
    return;
  }
  // Ticking here sends the next request at once, so the timer paces only the repeats.
  tick();
}

}  // namespace devices::gw
