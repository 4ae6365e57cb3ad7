// The older channel block configuration transfer.
#include "devices/channel_block/yw_load_transfer.h"

#include <algorithm>
#include <cstdio>

#include "common/ByteReader.h"

namespace devices::yw {

namespace {
// Both end steps lie outside the cases of tick's switches; the checks after the switches turn them
// into an outcome.
constexpr int kStepNoReply = 239;
constexpr int kStepCancel = 255;
// The counter has to exceed this, so a resend goes out on the 71st silent tick. Six sends spaced
// that way give up on tick 426 after the first one.
constexpr unsigned kWaitTicks = 70;
constexpr unsigned kMaxRetries = 5;

// Builds the four-byte head of a 64-byte piece: code, little-endian offset, length 0x40. Code 0x21
// at offset 320 gives 21 40 01 40.
std::vector<std::uint8_t> piece(std::uint8_t code, unsigned offset) {
  std::vector<std::uint8_t> b(4);
  b[0] = code;
  common::storeU16Le(&b[1], std::uint16_t(offset));
  b[3] = 0x40;
  return b;
}
}  // namespace

// Sends nothing itself; the first request leaves on the next tick. The log is kept across
// transfers until clearLog.
void YwLoadTransfer::start(Mode mode) {
  m_mode = mode;
  m_step = 0;
  m_ticks = m_retries = 0;
  m_offset = m_index = 0;
  m_sends = m_surplus = m_surplusAge = 0;
  m_surplusCode = 0;
  m_progress = 0;
  m_head.clear();
  m_outcome = Outcome::Running;
}

void YwLoadTransfer::logf(const char* format, unsigned value) {
  char b[64];
  std::snprintf(b, sizeof b, format, value);
  m_log.emplace_back(b);
}

// Keeps the request in m_last so that wait can repeat it byte for byte. Callers set the waiting
// step after this returns, so a reply delivered from inside the send callback would still meet the
// old step and be ignored.
void YwLoadTransfer::sendNow(std::vector<std::uint8_t> req, const std::string& logLine) {
  m_last = std::move(req);
  m_ticks = m_retries = 0;
  m_sends = 1;
  if (m_mode == Mode::Read && !logLine.empty()) m_log.push_back(logLine);
  if (send) send(m_last);
}

void YwLoadTransfer::wait(const char* retryFormat, unsigned value) {
  if (++m_ticks <= kWaitTicks) return;
  // Giving up only sets the step; tick reports NoReply in the same call.
  if (m_retries >= kMaxRetries) {
    m_step = kStepNoReply;
    return;
  }
  ++m_retries;
  ++m_sends;
  m_ticks = 0;
  if (m_mode == Mode::Read && retryFormat) logf(retryFormat, value);
  if (send) send(m_last);
}

YwLoadTransfer::Outcome YwLoadTransfer::tick() {
  // An applied write ends in onReply, not here, so this line is what hands Applied to the caller.
  // It repeats the last outcome until the next start.
  if (m_mode == Mode::Idle) return m_outcome;
  char line[48];
  if (m_mode == Mode::Read) {
    // Steps 1, 3, 6 and 9 wait, and only a matching reply moves them on. Steps 2 to 4 loop over
    // the mapper, 5 to 7 over the input records and 8 to 10 over the timeslot table; 15 ends the
    // transfer.
    switch (m_step) {
      case 0: sendNow({0x20}, "get yw061"); m_step = 1; break;
      case 1: wait("Retry - get yw061", 0); break;
      case 2:
        // The head is kept because the reply must echo it, which ties the data to this offset.
        m_head = piece(0x21, m_offset);
        std::snprintf(line, sizeof line, "get mapper - %u", m_offset);
        sendNow(m_head, line);
        m_step = 3;
        break;
      case 3: wait("Retry get mapper - %u", m_offset); break;
      case 4: m_offset += 64; m_step = m_offset < img::kMapperSize ? 2 : 5; break;
      case 5:
        m_head = {0x22, std::uint8_t(m_index)};
        std::snprintf(line, sizeof line, "get din - %u", m_index);
        sendNow(m_head, line);
        m_step = 6;
        break;
      case 6: wait("Retry get din - %u", m_index); break;
      case 7:
        if (++m_index >= img::kInputCount) {
          // The offset still holds the mapper's end value, and the table pieces count from zero
          // again.
          m_offset = 0;
          m_step = 8;
        } else {
          m_step = 5;
        }
        break;
      case 8:
        m_head = piece(0x23, m_offset);
        std::snprintf(line, sizeof line, "get table - %u", m_offset);
        sendNow(m_head, line);
        m_step = 9;
        break;
      case 9: wait("RETRY get table - %u", m_offset); break;
      case 10: m_offset += 64; m_step = m_offset >= img::kTimeslotsSize ? 15 : 8; break;
      case 15:
        m_step = 0;
        m_mode = Mode::Idle;
        return m_outcome = Outcome::ReadDone;
      default: break;
    }
  } else {
    // Acknowledgements of earlier sends are waited for two resend periods; later ones count as lost.
    if (m_surplus > 0 && ++m_surplusAge > 2 * kWaitTicks) m_surplus = 0;
    // Serves the mapper and the timeslot table alike: base selects the area, and m_offset is the
    // position inside it.
    auto mapperPiece = [&](std::uint8_t code, std::size_t base) {
      auto b = piece(code, m_offset);
      b.insert(b.end(), m_cfg.image.begin() + std::ptrdiff_t(base + m_offset),
               m_cfg.image.begin() + std::ptrdiff_t(base + m_offset + 64));
      return b;
    };
    switch (m_step) {
      case 0: {
        std::vector<std::uint8_t> b{0x40};
        b.insert(b.end(), m_cfg.image.begin(), m_cfg.image.begin() + img::kMainSize);
        sendNow(std::move(b), {});
        m_step = 1;
        break;
      }
      case 1: case 3: case 6: case 9: case 31: wait(nullptr, 0); break;
      case 2: sendNow(mapperPiece(0x41, img::kMapper), {}); m_step = 3; break;
      case 4: m_offset += 64; m_step = m_offset < img::kMapperSize ? 2 : 5; break;
      case 5: {
        std::vector<std::uint8_t> b{0x42, std::uint8_t(m_index)};
        const auto at = m_cfg.image.begin() + std::ptrdiff_t(img::kInputs + m_index * img::kInputSize);
        b.insert(b.end(), at, at + img::kInputSize);
        sendNow(std::move(b), {});
        m_step = 6;
        break;
      }
      case 7:
        if (++m_index >= img::kInputCount) {
          m_offset = 0;
          m_step = 8;
        } else {
          m_step = 5;
        }
        break;
      case 8: sendNow(mapperPiece(0x43, img::kTimeslots), {}); m_step = 9; break;
      case 10: m_offset += 64; m_step = m_offset >= img::kTimeslotsSize ? 15 : 8; break;
      case 15:
        // Without a callback the answer counts as no, and the transfer ends as Written without an
        // apply request.
        if (!(askApply && askApply())) {
          m_step = 0;
          m_mode = Mode::Idle;
          return m_outcome = Outcome::Written;
        }
        sendNow({0x50}, {});
        m_step = 31;
        break;
      default: break;
    }
  }
  // Checked after the switch so that a wait that has just run out of retries ends on this tick.
  if (m_step == kStepNoReply) {
    m_step = 0;
    m_mode = Mode::Idle;
    return m_outcome = Outcome::NoReply;
  }
  if (m_step == kStepCancel) {
    m_step = 0;
    m_mode = Mode::Idle;
    return m_outcome = Outcome::Cancelled;
  }
  return Outcome::Running;
}

// Needs a non-empty reply, which onReply ensures. Data is taken only in the step that waits for
// its code, so a duplicate arriving after the step has moved on is ignored.
void YwLoadTransfer::readReply(std::span<const std::uint8_t> p) {
  char line[48];
  auto headMatches = [&](std::size_t n) {
    return p.size() >= n && m_head.size() >= n && std::equal(m_head.begin(), m_head.begin() + std::ptrdiff_t(n), p.begin());
  };
  auto error = [&] {
    std::uint32_t id = 0;
    // The first four bytes are read as a little-endian number: 21 40 00 40 is logged as 40004021.
    for (std::size_t i = 0; i < 4 && i < p.size(); ++i) id |= std::uint32_t(p[i]) << (8 * i);
    std::snprintf(line, sizeof line, "ERROR id = %X", id);
    m_log.emplace_back(line);
  };
  switch (p[0]) {
    case 0x20:
      // A short main block leaves the step unchanged, so the request is resent when the wait runs
      // out.
      if (m_step != 1 || p.size() < 1 + img::kMainSize) return;
      m_log.emplace_back("ask get yw061");
      std::copy_n(p.begin() + 1, img::kMainSize, m_cfg.image.begin());
      ++m_progress;
      m_step = 2;
      break;
    case 0x21:
    case 0x23: {
      const bool mapper = p[0] == 0x21;
      if (m_step != (mapper ? 3 : 9)) return;
      // A late reply for another offset fails here and is only logged, while the wait goes on. A
      // match also proves at least four bytes, so the size subtraction below cannot wrap.
      if (!headMatches(4)) {
        error();
        return;
      }
      const unsigned offset = common::loadU16Le(&p[1]);
      const std::size_t limit = mapper ? img::kMapperSize : img::kTimeslotsSize;
      // The copy stays within the datagram and within the mapper or the table.
      const std::size_t n = std::min<std::size_t>({p[3], p.size() - 4, offset < limit ? limit - offset : 0});
      logf(mapper ? "ask get mapper - %d" : "ask get table - %d", offset);
      std::copy_n(p.begin() + 4, n, m_cfg.image.begin() + std::ptrdiff_t((mapper ? img::kMapper : img::kTimeslots) + offset));
      ++m_progress;
      m_step = mapper ? 4 : 10;
      break;
    }
    case 0x22:
      if (m_step != 6) return;
      if (!headMatches(2)) {
        error();
        return;
      }
      if (p.size() < 2 + img::kInputSize || p[1] >= img::kInputCount) return;
      logf("ask get din - %d", p[1]);
      std::copy_n(p.begin() + 2, img::kInputSize, m_cfg.image.begin() + std::ptrdiff_t(img::kInputs + p[1] * img::kInputSize));
      ++m_progress;
      m_step = 7;
      break;
    default:
      break;
  }
}

void YwLoadTransfer::onReply(std::span<const std::uint8_t> p) {
  if (p.empty() || m_mode == Mode::Idle) return;
  if (m_mode == Mode::Read) {
    readReply(p);
    return;
  }
  const std::uint8_t code = p[0];
  // Zero stands for a step that awaits nothing, including the cancel step, so acknowledgements
  // arriving then are dropped.
  const std::uint8_t awaited = m_step == 1 ? 0x40 : m_step == 3 ? 0x41 : m_step == 6 ? 0x42 : m_step == 9 ? 0x43
                             : m_step == 31 ? 0x50 : 0;
  if (awaited == 0 || code != awaited) return;
  if (m_surplus > 0 && code == m_surplusCode) {  // an acknowledgement of an earlier piece's resend
    --m_surplus;
    return;
  }
  // If a piece went out three times, its first acknowledgement advances the transfer and two
  // remain expected. The next piece with the same code then has two acknowledgements swallowed,
  // and the third advances it. A new code clears the old count, because late acknowledgements of
  // the former code no longer match the awaited one.
  if (m_sends > 1) {
    if (m_surplusCode != code) m_surplus = 0;
    m_surplus += m_sends - 1;
    m_surplusCode = code;
    // Starts from the ticks since the last send, so the expiry in tick is measured from that
    // resend and not from this acknowledgement.
    m_surplusAge = m_ticks;
  }
  m_sends = 0;
  switch (m_step) {
    case 1: ++m_progress; m_step = 2; break;
    case 3: ++m_progress; m_step = 4; break;
    case 6: ++m_progress; m_step = 7; break;
    case 9: ++m_progress; m_step = 10; break;
    default:  // 31: applied
      m_step = 0;
      m_mode = Mode::Idle;
      m_outcome = Outcome::Applied;
      break;
  }
}

// Only marks the transfer; the next tick sends nothing more and returns Cancelled. Replies
// arriving in between cannot undo the mark, since no reply is accepted in this step.
void YwLoadTransfer::cancel() {
  if (m_mode != Mode::Idle) m_step = kStepCancel;
}

}  // namespace devices::yw
