// The configuration set transfer machine and the two buffer forms.
#include "devices/channel_block/yw_set_transfer.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "devices/channel_block/yw_tagged_image.h"

namespace devices::yw {

namespace {
// Carries a configuration set between a byte buffer and the block, and converts that buffer to and
// from YwConfigSet. Hardware from 0x0400 uses a tagged image, older hardware the plain cache
// bytes. The transfer is a state machine: tick sends requests and counts waits, onReply accepts
// answers and moves the state on. Both directions open first and then move chunks through several
// slots at once; a read ends with a checksum request, a write with a question to the user and an
// apply request.
constexpr std::uint16_t kSetTransferHw400 = 0x0400, kSw116 = 0x0110;
constexpr std::size_t kHead = 9;  // code, u32 size or offset and u16 length, or u32 and the two versions
}  // namespace

std::vector<std::uint8_t> YwBuildSetBuffer(const YwConfigSet& cfg, const YwBlockList& list, std::uint16_t hardware,
                                           std::uint16_t software) {
  if (hardware >= kSetTransferHw400) {
    YwTaggedImage t;
    t.setSoftware(software);
    t.setHardware(hardware);
    return t.serialize(cfg);
  }
  return YwCacheBytes(cfg, list, software);
}

// For the plain form this is the exact size, for the tagged form an upper bound.
std::size_t YwSetBufferLimit(const YwBlockList& list, std::uint16_t hardware) {
  return hardware >= kSetTransferHw400 ? YwTaggedImageBound() : list.total;
}

bool YwTakeSetBuffer(std::span<const std::uint8_t> data, YwConfigSet& cfg, const YwBlockList& list,
                     std::uint16_t hardware, std::uint16_t software, std::string* error) {
  if (hardware >= kSetTransferHw400) {
    YwTaggedImage t;
    t.setSoftware(software);
    t.setHardware(hardware);
    return t.unpack(data, cfg, error);
  }
  // The plain form must match the block list exactly in size.
  if (data.size() != list.total) {
    if (error) *error = "Размер конфигурации не совпадает с составом блоков";
    return false;
  }
  // Unpacked into a copy, so a failure leaves the caller's set as it was.
  YwConfigSet next = cfg;
  if (!YwSetFromCacheBytes(next, list, software, data)) {
    if (error) *error = "Размер конфигурации не совпадает с составом блоков";
    return false;
  }
  cfg = next;
  return true;
}

void YwSetTransfer::reset() {
  // The callbacks are saved around the assignment that returns the other fields to their defaults,
  // so they need to be set just once.
  auto s = std::move(send);
  auto a = std::move(askApply);
  *this = YwSetTransfer();
  send = std::move(s);
  askApply = std::move(a);
}

// Nothing is sent here; the open request goes out on the next tick.
void YwSetTransfer::startRead(std::uint16_t hardware, std::uint16_t software, std::size_t limit) {
  reset();
  m_mode = Mode::Read;
  m_hw = hardware;
  m_sw = software;
  m_limit = limit;
}

void YwSetTransfer::startWrite(std::uint16_t hardware, std::uint16_t software, std::vector<std::uint8_t> data,
                               const std::vector<std::uint8_t>* previous) {
  reset();
  m_mode = Mode::Write;
  m_hw = hardware;
  m_sw = software;
  m_data = std::move(data);
  // Only the bytes this block is known to hold may spare a chunk.
  m_delta = previous && software >= kSw116 && hardware < kSetTransferHw400;
  // A copy is kept, so the caller's buffer need not outlive this call.
  if (m_delta) m_previous = *previous;
}

void YwSetTransfer::end(Result r, std::string message) {
  m_result = r;
  m_message = std::move(message);
  // Going idle makes onReply ignore late answers, while the result stays readable until the next
  // reset.
  m_mode = Mode::Idle;
}

void YwSetTransfer::single(std::uint8_t code) {
  m_single = code;
  m_wait = 0;
  m_sends = 1;
  if (send) send({code});
}

void YwSetTransfer::waitSingle() {
  if (++m_wait <= kSingleWait) return;
  // The first send counts too, and the last one still gets a full wait before the transfer fails.
  if (m_sends >= kSingleSends) {
    m_state = kStateFailed;
    return;
  }
  ++m_sends;
  m_wait = 0;
  if (send) send({m_single});
}

void YwSetTransfer::windowed() {
  for (auto& s : m_slots) {
    if (s.busy) {
      // A chunk is sent again when its wait runs out, with the same bytes. Retries exclude the
      // first send, unlike the count for single requests.
      if (++s.ticks < kChunkWait) continue;
      if (++s.retries > kChunkRetries) {
        m_state = kStateFailed;
        return;
      }
      s.ticks = 0;
      if (send) send(s.request);
      continue;
    }
    // m_next reaches the end when the last chunk is sent, not when it is confirmed, so the state
    // moves on only once no slot is busy. An empty buffer gets here at once.
    if (m_next >= m_data.size()) {
      if (std::none_of(m_slots.begin(), m_slots.end(), [](const Slot& x) { return x.busy; }))
        m_state = m_mode == Mode::Read ? kStateChecksum : kStateFinish;
      continue;
    }
    const auto len = std::uint16_t(std::min<std::size_t>(m_data.size() - m_next, kChunk));
    const std::uint32_t off = m_next;
    m_next += len;
    // A chunk equal to the known contents counts as progress without being sent. It uses up this
    // slot's turn, so the slot looks at the next chunk on a later tick. The size test keeps the
    // comparison inside the previous buffer.
    if (m_mode == Mode::Write && m_delta && off + len <= m_previous.size() &&
        std::equal(m_data.begin() + off, m_data.begin() + off + len, m_previous.begin() + off)) {
      m_progress += len;
      continue;
    }
    // The head is code, offset and length, little-endian: reading 64 bytes at 0x200 gives 21 00 02
    // 00 00 40 00.
    std::vector<std::uint8_t> q(7);
    q[0] = m_mode == Mode::Read ? 0x21 : 0x31;
    common::storeU32Le(&q[1], off);
    common::storeU16Le(&q[5], len);
    if (m_mode == Mode::Write) q.insert(q.end(), m_data.begin() + off, m_data.begin() + off + len);
    s = Slot{true, off, len, std::move(q), 0, 0};
    ++m_chunksSent;
    if (send) send(s.request);
  }
}

YwSetTransfer::Result YwSetTransfer::tick() {
  if (m_result != Result::Running) return m_result;
  if (m_mode == Mode::Idle) return m_result;
  switch (m_state) {
    case kStateOpen:
      // The state changes after the send, so a reply delivered from inside the send callback would
      // be ignored.
      single(m_mode == Mode::Read ? 0x20 : 0x30);
      m_state = kStateOpenWait;
      break;
    case kStateOpenWait:
    case kStateChecksumWait:
    case kStateApplyWait: waitSingle(); break;
    case kStateChunks: windowed(); break;
    case kStateChecksum:
      single(0x22);
      m_state = kStateChecksumWait;
      break;
    case kStateFinish:
      if (m_mode == Mode::Read) {
        end(Result::Done);
        return m_result;
      }
      // A missing askApply counts as a refusal.
      if (!(askApply && askApply())) {
        // Written but not applied: the opener sees the window closed.
        end(Result::Cancelled);
        return m_result;
      }
      single(0x50);
      m_state = kStateApplyWait;
      break;
    default: break;
  }
  // The steps above merely set a failure state; it becomes the final result here.
  if (m_state == kStateFailed) end(Result::Failed, kYwNoReplyText);
  else if (m_state == kStateCancelled) end(Result::Cancelled, kYwCancelledText);
  return m_result;
}

bool YwSetTransfer::versionsMatch(std::span<const std::uint8_t> p) const {
  // The reply carries both versions as the device table holds them (major byte first).
  return common::loadU16Le(&p[5]) == ywToHeld(m_hw) && common::loadU16Le(&p[7]) == ywToHeld(m_sw);
}

void YwSetTransfer::onReply(std::span<const std::uint8_t> p) {
  if (m_mode == Mode::Idle || p.empty() || m_result != Result::Running) return;
  const std::uint8_t code = p[0];
  const bool reading = m_mode == Mode::Read;
  if (m_state == kStateOpenWait && code == (reading ? 0x20 : 0x30)) {
    // A short reply is dropped with the state unchanged, so the wait goes on and the request is
    // repeated.
    if (p.size() < kHead) return;
    if (!versionsMatch(p)) {
      m_state = kStateOpen;
      end(Result::Cancelled, kYwWrongVersionText);
      return;
    }
    if (reading) {
      const std::uint32_t size = common::loadU32Le(&p[1]);
      // Checked before the buffer is allocated, since the size field could ask for up to 4 GB.
      if (size > m_limit) {
        end(Result::Cancelled, "Неверный размер конфигурации: " + std::to_string(size) + " байт");
        return;
      }
      m_data.assign(size, 0);
    }
    m_slots = {};
    m_next = 0;
    m_progress = 0;
    m_state = kStateChunks;
    return;
  }
  if (m_state == kStateChunks && code == (reading ? 0x21 : 0x31)) {
    if (p.size() < 7) return;
    const std::uint32_t off = common::loadU32Le(&p[1]);
    const std::uint16_t len = common::loadU16Le(&p[5]);
    // A read reply must carry the data it announces; a write confirmation needs only the
    // seven-byte head.
    if (reading && p.size() < 7u + len) return;
    bool matched = false;
    for (auto& s : m_slots)
      if (s.busy && s.offset == off && s.length == len) {
        s.busy = false;
        matched = true;
      }
    // A repeated answer to a chunk sent twice finds no busy slot and is dropped, so progress is
    // not counted double.
    if (!matched) return;
    // A busy slot was made from the buffer, so its offset and length lie inside it.
    if (reading) std::copy_n(p.begin() + 7, len, m_data.begin() + off);
    m_progress += len;
    return;
  }
  if ((m_state == kStateChecksumWait && code == 0x22 && reading) ||
      (m_state == kStateApplyWait && code == 0x50 && !reading)) {
    if (p.size() < 3) return;
    m_crc = common::loadU16Le(&p[1]);
    if (reading) {
      // A read finishes on the next tick, whereas a write is done as soon as the apply reply
      // arrives.
      m_state = kStateFinish;
    } else {
      m_state = kStateOpen;
      end(Result::Done);
    }
  }
}

}  // namespace devices::yw
