/*
 * Two request machines that send nothing themselves: each call returns a frame to send, flags or a
 * result, and the caller supplies the timer ticks and the replies. The modem machine repeats its
 * frame on every tick until a reply changes the step or the limit runs out, and after a write it
 * goes back to reading. The additional options machine keeps one pending operation, with separate
 * counts for unanswered requests and for bad checksums.
 */
#include "devices/site_controller/zt_option_sessions.h"

#include "common/typed_values.h"
#include "devices/site_controller/zt_text.h"

namespace devices::zt {

void ZtModemSession::start(std::uint32_t limit) {
  m_limit = limit ? limit : 1;
  m_step = ZtModemStep::Reading;
  m_counter = 0;
}

ZtModemSession::Tick ZtModemSession::tick() {
  Tick t;
  switch (m_step) {
    case ZtModemStep::Reading:
    case ZtModemStep::Writing:
      t.send = m_step == ZtModemStep::Reading ? modemReadFrame() : modemWriteFrame(m_block);
      // The frame is already set when the limit is tested, so a limit of 3 sends three frames and
      // the third tick also reports the failure.
      if (++m_counter >= m_limit) {
        m_counter = 0;
        m_step = ZtModemStep::Shown;
        t.failed = true;
      }
      break;
    case ZtModemStep::Received:
      t.showBlock = true;
      m_step = ZtModemStep::Shown;
      break;
    case ZtModemStep::Written:
      t.clearStatus = true;
      // The counter was zeroed by the reply, so the read-back starts with the full number of
      // attempts; its first frame goes out on the next tick.
      m_step = ZtModemStep::Reading;
      break;
    case ZtModemStep::Shown:
      break;
  }
  return t;
}

void ZtModemSession::onReply(std::span<const std::uint8_t> r) {
  if (r.empty()) return;
  if (r[0] == '@') {
    if (m_step != ZtModemStep::Reading) return;
    const auto b = decodeModemReply(r);
    // A reply that does not decode leaves the step and the counter alone, so the next tick simply
    // asks again.
    if (!b) return;
    m_block = *b;
    m_step = ZtModemStep::Received;
    m_counter = 0;
  } else if (r[0] == 'A') {
    m_step = ZtModemStep::Written;
    m_counter = 0;
  }
}

void ZtModemSession::write(const ZtModemBlock& b) {
  // The block is kept here because tick() builds the write frame from it anew at each repeat; the
  // later read-back replaces it.
  m_block = b;
  m_step = ZtModemStep::Writing;
  m_counter = 0;
}

std::optional<ZtModemRefusal> checkModemForm(const std::string& attempts, const std::string& idle,
                                             const std::string& password, const std::string& confirmation) {
  if (!common::readTypedWhole(attempts, 1, 7)) return ZtModemRefusal{" Неверное значение количества попыток дозвона ", 0};
  if (!common::readTypedWhole(idle, 5, 240)) return ZtModemRefusal{" Неверное значение времени простоя ", 1};
  // The whole strings are compared, before modemBlockFromForm cuts the password, so a difference
  // after the eighth character is still refused.
  if (password != confirmation) return ZtModemRefusal{" Неправильно задан пароль ", 2};
  return std::nullopt;
}

ZtModemBlock modemBlockFromForm(ZtModemBlock b, std::uint8_t flags, const std::string& init, const std::string& dial,
                                const std::string& password) {
  b.flags = flags;
  b.init = init + "\r\n";
  b.dial = dial + "\r\n";
  b.password = password.substr(0, 8);
  return b;
}

std::string modemEditText(const std::string& stored) {
  // Guards the subtraction below, which would wrap around for a shorter string. "ATZ" with CR LF
  // comes back as "ATZ", and a lone CR LF as an empty string.
  if (stored.size() < 2) return stored.empty() ? stored : std::string();
  return stored.substr(0, stored.size() - 2);
}

// ---- additional options -----------------------------------------------------------------------------------------

ZtAddOptSession::Out ZtAddOptSession::begin(ZtAddOptOp op, std::uint16_t seconds, bool ledLit) {
  m_op = op;
  m_tries = 0;
  m_badCrc = 0;
  m_seconds = seconds;
  m_led = ledLit;
  if (op == ZtAddOptOp::Read) m_block = ZtAddOptBlock{};
  // This first request counts as try 1. With no answer, three more ticks repeat it and the fourth
  // reports the failure.
  return tick(true);
}

ZtAddOptSession::Out ZtAddOptSession::request() {
  Out o;
  o.timerRunning = true;
  switch (m_op) {
    case ZtAddOptOp::Read: o.send = addOptReadFrame(); break;
    case ZtAddOptOp::WriteTime: o.send = rearmTimeFrame(m_seconds); break;
    case ZtAddOptOp::WriteLed: o.send = ledFrame(m_led); break;
    default: o.timerRunning = false; break;
  }
  return o;
}

ZtAddOptSession::Out ZtAddOptSession::tick(bool visible) {
  // Hiding the window drops the operation without any result, and a reply that comes afterwards no
  // longer matches a pending operation.
  if (!visible) {
    m_tries = 0;
    m_op = ZtAddOptOp::None;
    m_badCrc = 0;
    return {};
  }
  if (m_op == ZtAddOptOp::None) return {};
  if (m_tries < 4) {
    ++m_tries;
    return request();
  }
  Out o;
  o.result = m_op == ZtAddOptOp::Read ? ZtAddOptResult::ReadFailed : ZtAddOptResult::WriteFailed;
  m_tries = 0;
  m_badCrc = 0;
  m_op = ZtAddOptOp::None;
  return o;
}

ZtAddOptSession::Out ZtAddOptSession::onReply(std::span<const std::uint8_t> r) {
  if (r.size() < 2 || r[0] != 0) return {};
  const ZtAddOptOp op = m_op;
  const bool read = r[1] == 'b';
  if (read ? op != ZtAddOptOp::Read
           : !((r[1] == 0x60 && op == ZtAddOptOp::WriteTime) || (r[1] == 'c' && op == ZtAddOptOp::WriteLed)))
    return {};
  bool good = false;
  std::uint8_t result = 0;
  ZtAddOptBlock block;
  if (read) {
    const auto b = decodeAddOptBlock(r);
    // An undecodable reply changes no counter and leaves the operation pending for the next tick.
    if (!b) return {};
    good = b->second == ZtCrcCheck::Good;
    block = b->first;
  } else {
    const auto res = decodeAddOptResult(r);
    if (!res) return {};
    good = res->second == ZtCrcCheck::Good;
    result = res->first;
  }
  m_tries = 0;
  // The operation ends here before the outcome is known; only the bad-checksum retry below puts it
  // back.
  m_op = ZtAddOptOp::None;
  if (!good) {
    if (++m_badCrc < 3) {
      // Asked again at once.
      m_op = op;
      // The tries were just zeroed, so this repeat counts as try 1 again, while m_badCrc carries
      // on: two bad replies are asked again, the third fails.
      ++m_tries;
      return request();
    }
    m_badCrc = 0;
    Out o;
    o.result = read ? ZtAddOptResult::ReadFailed : ZtAddOptResult::WriteFailed;
    o.badCrcFailure = true;
    return o;
  }
  m_badCrc = 0;
  Out o;
  if (read) {
    m_block = block;
    o.result = ZtAddOptResult::ReadOk;
  } else if (result != 0xFF) {
    o.result = ZtAddOptResult::WriteRefused;
  } else {
    // The device's answer carries only a result byte, so the local block takes the value that was
    // sent, and only once the device has confirmed it with 0xFF.
    if (op == ZtAddOptOp::WriteTime) m_block.setRearmSeconds(m_seconds);
    else m_block.setLed(m_led);
    o.result = ZtAddOptResult::WriteOk;
  }
  return o;
}

}  // namespace devices::zt
