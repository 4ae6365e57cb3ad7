// ЯЧ-32 configuration transfer state machine.
#include "devices/shdsl_e1_board/yq32_transfer.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace devices::yq32 {

namespace {
// States of the exchange.
enum : std::uint8_t {
  kStart = 0,
  kWaitStart = 1,
  kChunks = 2,
  kWindowsDone = 3,
  kWaitEnd = 4,
  kReadComplete = 15,
  kWindowDue = 16,
  kWaitWindow = 17,
  kWaitApply = 31,
  kNoAnswer = 239,
  // cancel() in the header writes this value as a literal 255, so the two must stay equal.
  kCancelled = 255,
};
constexpr std::uint16_t kControlRetries = 5;
// A chunk is resent four times and the fifth time-out gives up, one fewer than for control
// requests.
constexpr std::uint8_t kChunkRetries = 4;

TransferMessage errorBox(const char* text) { return {TransferMessage::Icon::Error, "Ошибка", text}; }

// The common head of window and chunk packets: code, 32-bit offset, 16-bit length, both
// little-endian. Write chunks append their data after these seven bytes.
std::vector<std::uint8_t> windowPacket(std::uint8_t code, std::uint32_t offset, std::uint16_t length) {
  std::vector<std::uint8_t> p(7);
  p[0] = code;
  common::storeU32Le(&p[1], offset);
  common::storeU16Le(&p[5], length);
  return p;
}
}  // namespace

bool Yq32Transfer::start(TransferMode mode, std::uint16_t configVersion, std::uint16_t softwareVersion) {
  m_mode = mode;
  m_configVersion = configVersion;
  m_softwareVersion = softwareVersion;
  m_result = 0;
  m_message.reset();
  m_askApply = false;
  m_slots = {};
  if (mode == TransferMode::Write) {
    // BuildWriteBuffer: the header and the container of the current image.
    const std::vector<std::uint8_t> c = encodeContainer(m_image);
    m_length = std::uint32_t(c.size());
    // Header layout: length at 0, configuration version at 4, software version at 6, all
    // little-endian; bytes 8 to 11 stay zero.
    m_buffer.assign(kTransferHeader, 0);
    common::storeU32Le(&m_buffer[0], m_length);
    common::storeU16Le(&m_buffer[4], m_configVersion);
    common::storeU16Le(&m_buffer[6], m_softwareVersion);
    m_buffer.insert(m_buffer.end(), c.begin(), c.end());
  } else if (mode != TransferMode::Read) {
    finish(3);
    return false;
  }
  m_progress = 0;
  m_offset = 0;
  // Nothing is sent here; the first tick() sends the start request.
  m_state = kStart;
  m_running = true;
  return true;
}

// Leaves m_state alone, so callers set it themselves. The mode becomes Idle, and with m_running
// false later ticks and replies are ignored until the next start().
void Yq32Transfer::finish(int result, std::optional<TransferMessage> msg) {
  m_running = false;
  m_askApply = false;
  m_result = result;
  m_message = std::move(msg);
  m_mode = TransferMode::Idle;
}

// Keeps the packet for controlTimeout() to repeat and restarts its counters. Callers set the
// waiting state after this returns, so the send hook must not deliver the reply from inside the
// call.
void Yq32Transfer::sendControl(std::vector<std::uint8_t> packet) {
  m_control = std::move(packet);
  m_tickCount = 0;
  m_retryCount = 0;
  if (m_hooks.send) m_hooks.send(m_control);
}

// One time-out per control request: after 300 ticks it is sent again, five times; the sixth time-out ends
// the transfer.
void Yq32Transfer::controlTimeout() {
  if (++m_tickCount <= kTimeoutTicks) return;
  m_tickCount = 0;
  if (++m_retryCount > kControlRetries) {
    m_state = kNoAnswer;
    return;
  }
  if (m_hooks.send) m_hooks.send(m_control);
}

void Yq32Transfer::sendWindowRequest() {
  // m_offset must stand at the start of a window. A container of 3500 bytes gives windows of 1600,
  // 1600 and 300.
  const std::uint32_t len = std::min(kWindowMax, m_length - m_offset);
  sendControl(windowPacket(0x23, m_offset, std::uint16_t(len)));
  m_state = kWaitWindow;
}

void Yq32Transfer::startWindows(std::uint32_t length) {
  m_length = length;
  m_offset = 0;
  m_windowSent = 0;
  m_windowLength = std::min(kWindowMax, m_length);
  m_slots = {};
  m_progress = 0;
  m_progressMax = m_length;
  // The first compare request goes out with the next tick.
  m_state = kWindowDue;
}

void Yq32Transfer::tick() {
  if (!m_running) return;
  switch (m_state) {
    case kStart:
      sendControl({std::uint8_t(m_mode == TransferMode::Write ? 0x30 : 0x20)});
      m_state = kWaitStart;
      break;
    case kWaitStart:
    case kWaitWindow:
    case kWaitEnd:
    case kWaitApply:
      controlTimeout();
      break;
    case kWindowDue:
      sendWindowRequest();
      break;
    case kChunks:
      sendWindowChunks(true);
      break;
    case kWindowsDone:
      if (m_mode == TransferMode::Write) {
        // The window asks whether to apply; the timer rests meanwhile.
        m_running = false;
        m_askApply = true;
      } else {
        sendControl({0x22});
        m_state = kWaitEnd;
      }
      break;
    case kReadComplete: {
      m_running = false;
      // Decoding works on a copy, so a failure halfway cannot leave m_image partly changed.
      ConfigImage decoded = m_image;
      std::string error;
      if (!decodeContainer(container(), decoded, &error)) {
        // A container the board sent damaged is not kept in the cache, and the image stays as it was.
        m_state = kStart;
        finish(3, errorBox(("Конфигурация, прочитанная с платы, повреждена.\n" + error).c_str()));
        return;
      }
      // The cache is written after the container has decoded, header included, and serves as the
      // starting content of the next read.
      if (m_hooks.writeCache) m_hooks.writeCache(m_buffer);
      m_image = decoded;
      finish(1);
      return;
    }
    default:
      break;
  }
  // Checked after the switch so that a time-out raised above ends the transfer in the same tick. A
  // cancel matches no case and arrives here directly.
  if (m_state == kNoAnswer) {
    m_state = kStart;
    finish(3, errorBox("Нет ответа от устройства"));
  } else if (m_state == kCancelled) {
    m_state = kStart;
    finish(2, TransferMessage{TransferMessage::Icon::Information, "Инфо!", "Отменено пользователем"});
  }
}

void Yq32Transfer::applyAnswer(bool apply) {
  if (!m_askApply) return;
  m_askApply = false;
  // Declining ends with result 2 and no message; the windows have been sent by then, but the apply
  // command 0x50 has not.
  if (!apply) {
    m_state = kStart;
    finish(2);
    return;
  }
  m_running = true;
  sendControl({0x50});
  m_state = kWaitApply;
}

void Yq32Transfer::windowCompare(std::span<const std::uint8_t> p) {
  if (p.size() < 9) return;
  const std::uint32_t offset = common::loadU32Le(&p[1]);
  const std::uint16_t length = common::loadU16Le(&p[5]);
  const std::uint16_t crc = common::loadU16Le(&p[7]);
  const std::uint32_t expected = std::min(kWindowMax, m_length - m_offset);
  // Only the window asked for, and never one outside the container.
  if (std::uint64_t(offset) + length > m_length || offset != m_offset || length != expected) return;
  // When reading, the local bytes come from the cache, so an equal CRC means the cached window can
  // be kept without moving it.
  const std::uint16_t local = Crc16Update(0xFFFF, container().data() + offset, length);
  m_tickCount = 0;
  m_retryCount = 0;
  if (local == crc) {
    m_offset += expected;
    m_progress += length;
    if (m_offset < m_length) {
      m_windowSent = 0;
      m_windowLength = std::min(kWindowMax, m_length - m_offset);
      // A matching window is skipped and the next one requested at once, without waiting for a
      // tick.
      sendWindowRequest();
    } else {
      m_state = kWindowsDone;
    }
  } else {
    // m_offset stays at the window's start; the next tick begins sending chunks from there.
    m_state = kChunks;
    m_windowLength = expected;
    m_windowSent = 0;
  }
}

// Ages and refills the four slots. tick() passes true; handleReply() passes false, so that
// arriving replies do not speed up the time-outs of the other slots. A full window of 1600 bytes
// takes 16 chunks.
void Yq32Transfer::sendWindowChunks(bool countTicks) {
  bool allFree = true;
  for (Slot& s : m_slots) {
    if (s.busy) {
      allFree = false;
      if (!countTicks) continue;
      if (++s.ticks >= kTimeoutTicks) {
        if (++s.retries > kChunkRetries) {
          // Reached just from tick(), which turns this state into the final error right after its
          // switch.
          m_state = kNoAnswer;
          return;
        }
        s.ticks = 0;
        if (m_hooks.send) m_hooks.send(s.packet);
      }
      continue;
    }
    if (m_windowSent < m_windowLength) {
      const std::uint16_t n = std::uint16_t(std::min<std::uint32_t>(kChunkMax, m_windowLength - m_windowSent));
      // Clears the ticks and retries of the chunk that held the slot before.
      s = Slot{};
      s.busy = true;
      s.offset = m_offset;
      s.length = n;
      if (m_mode == TransferMode::Write) {
        s.packet = windowPacket(0x31, m_offset, n);
        const auto c = container();
        s.packet.insert(s.packet.end(), c.begin() + m_offset, c.begin() + m_offset + n);
      } else {
        s.packet = windowPacket(0x21, m_offset, n);
      }
      if (m_hooks.send) m_hooks.send(s.packet);
      // The offset moves on sending, not on the answer, so once the window is through it already
      // points at the next one.
      m_offset += n;
      m_windowSent += n;
      allFree = false;
    }
  }
  // The window closes when a pass finds all slots free and nothing left to send. It is not
  // compared a second time.
  if (!allFree || m_windowSent < m_windowLength) return;
  // The window is through: the next one, or all done.
  if (m_offset < m_length) {
    m_windowSent = 0;
    m_tickCount = m_retryCount = 0;
    m_windowLength = std::min(kWindowMax, m_length - m_offset);
    m_state = kWindowDue;
  } else {
    m_state = kWindowsDone;
  }
}

// A reply counts only if its code fits the current state and direction; others are dropped, and
// the time-outs take care of resending.
void Yq32Transfer::handleReply(std::span<const std::uint8_t> p) {
  if (p.empty() || !m_running) return;
  const std::uint8_t code = p[0];
  const bool writing = m_mode == TransferMode::Write;
  switch (m_state) {
    case kWaitStart:
      if (writing && code == 0x30 && p.size() >= 7) {
        // The versions in the start reply are big-endian, while its length field is little-endian.
        if (common::loadU16Be(&p[5]) != m_configVersion) {
          m_state = kStart;
          finish(3, errorBox("Неверная версия конфигурации"));
          return;
        }
        startWindows(m_length);
      } else if (!writing && code == 0x20 && p.size() >= 9) {
        if (common::loadU16Be(&p[5]) != m_configVersion) {
          m_state = kStart;
          finish(2, errorBox("Неверная версия конфигурации"));
          return;
        }
        const std::uint32_t length = common::loadU32Le(&p[1]);
        // Checked before the buffer is allocated, since the length comes from the reply.
        if (length == 0 || length > kContainerMaxAccepted) {
          m_state = kStart;
          finish(2, errorBox("Недостаточно памяти"));
          return;
        }
        m_buffer.assign(kTransferHeader + length, 0);
        // Old content goes in first so that unchanged windows match by CRC. A shorter cache leaves
        // zeros behind it, a longer one is cut off.
        if (m_hooks.readCache)
          if (auto saved = m_hooks.readCache())
            std::copy_n(saved->begin(), std::min(saved->size(), m_buffer.size()), m_buffer.begin());
        // The cached header describes an earlier transfer, so it is cleared and rebuilt from this
        // reply.
        std::fill_n(m_buffer.begin(), kTransferHeader, 0);
        common::storeU32Le(&m_buffer[0], length);
        common::storeU16Le(&m_buffer[4], common::loadU16Be(&p[5]));
        common::storeU16Le(&m_buffer[6], common::loadU16Be(&p[7]));
        startWindows(length);
      }
      break;
    case kWaitWindow:
      if (code == 0x23) windowCompare(p);
      break;
    case kChunks:
      if (p.size() < 7 || (code != (writing ? 0x31 : 0x21))) break;
      {
        const std::uint32_t offset = common::loadU32Le(&p[1]);
        const std::uint16_t length = common::loadU16Le(&p[5]);
        // The sum is taken in 64 bits so that a large offset cannot wrap past the check that
        // guards the copy below.
        if (std::uint64_t(offset) + length > m_length) break;
        if (!writing && p.size() < 7u + length) break;
        for (Slot& s : m_slots) {
          // Offset and length must match a busy slot, so a second answer to a resent chunk is
          // neither copied nor counted in the progress.
          if (!s.busy || s.offset != offset || s.length != length) continue;
          if (!writing) std::memcpy(&m_buffer[kTransferHeader + offset], &p[7], length);
          m_progress += length;
          s.busy = false;
          break;
        }
        // A read refills the freed slot at once; a write waits for the next tick, which limits it
        // to four new chunks per tick.
        if (!writing) sendWindowChunks(false);
      }
      break;
    case kWaitEnd:
      // Decoding is left to the next tick.
      if (!writing && code == 0x22) m_state = kReadComplete;
      break;
    case kWaitApply:
      if (writing && code == 0x50) {
        // The cache takes the written configuration only after the board has answered the apply
        // command.
        if (m_hooks.writeCache) m_hooks.writeCache(m_buffer);
        finish(1);
      }
      break;
    default:
      break;
  }
}

}  // namespace devices::yq32
