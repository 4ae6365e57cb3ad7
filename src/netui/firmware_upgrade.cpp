// The firmware upgrade procedures (see firmware_upgrade.h).
#include "netui/firmware_upgrade.h"

#include <cstdio>

#include "common/ByteReader.h"

namespace netui {

// Writes a firmware image to a device through two state machines, a generic one and one for the
// site controller board. In both, start() loads the image, tick() sends and repeats requests, and
// onReply() checks the answer, moves the phase and often calls tick() at once, so the next request
// need not wait for the timer. The generic one goes through prepare, parts and check for each
// block, then start, and wraps its requests with FwSendForm. The board's one sends missing parts
// until a mask is full and ends with finish and activate.
FwWire FwSendForm(const FwTarget& t, bool group, std::span<const std::uint8_t> request) {
  FwWire w;
  if (t.deviceType == 22) {
    w.viaRack = true;
    w.bytes = net::FwRackUnitFrame(request, t.unit, group);
  } else if (t.deviceType == 16 && group) {
    w.bytes = net::FwGroupForm(request, t.address);
  } else {
    w.bytes.assign(request.begin(), request.end());
  }
  return w;
}

bool FwGroupOptionEnabled(const FwTarget& t, bool autoProg, std::uint8_t phase) {
  if (t.deviceType == 22) return true;
  // The two version bytes are tested separately: 0x1002 (high 16, low 2) is the lowest that
  // passes.
  return !autoProg && phase == kFwIdle && t.deviceType == 16 && (t.softVersion & 0xFF) >= 2 &&
         (t.softVersion >> 8) >= 16;
}

namespace {

std::string minSec(std::int64_t s) {
  char b[32];
  // Minutes are not carried into hours: 3725 s gives "62:05".
  std::snprintf(b, sizeof b, "%d:%02d", int(s / 60), int(s % 60));
  return b;
}

}  // namespace

FwTimeTexts FwTimes(std::int64_t now, std::int64_t start, std::uint32_t position, std::uint32_t maximum) {
  std::int64_t elapsed = now - start;
  if (elapsed < 0) elapsed = 0;
  if (position == 0) return {"?", "?", "?"};
  // Scales the elapsed time by the progress: 30 s for 1024 of 4096 leaves 3072 * 30 / 1024 = 90 s,
  // "1:30", of "2:00" in total. The min keeps the unsigned subtraction from wrapping if position
  // passes maximum.
  const std::int64_t left = std::int64_t(maximum - std::min(position, maximum)) * elapsed / position;
  const std::int64_t total = std::int64_t(maximum) * elapsed / position;
  return {minSec(elapsed), minSec(left), minSec(total)};
}

// --- generic -------------------------------------------------------------------------------------------------

void FwUpgrade::start(net::FwImage image, bool group, bool autoProg) {
  m_image = std::move(image);
  m_group = group;
  m_autoProg = autoProg;
  m_phase = kFwIdle;
  // Needs m_image in place, as it computes the first block's checksum from it.
  prepareBlock(0);
  m_position = 0;
  m_indicator = 0;
  m_slots = {};
  m_ticks = m_resends = 0;
  m_refusals = 0;
  m_timeTick = 0;
  m_times = {"0", "0", "0"};
  m_startTime = hooks.now ? hooks.now() : 0;
  // The start time marks this run; the prepare reply is compared with it to recognise an upgrade
  // begun by someone else.
  m_tag = std::uint32_t(m_startTime);
  // Nothing is sent yet: the first tick finds kFwIdle and sends the prepare request.
  m_timerOn = true;
}

// Used both to go on to the next block and to write the same one again. block may equal blockCount
// after the last block; the checksum is then 0 and tick() sees the end.
void FwUpgrade::prepareBlock(std::uint16_t block) {
  m_block = block;
  m_offset = 0;
  m_mask = 0;
  if (block < m_image.blockCount)
    m_crc = net::FwBlockCrc(std::span(m_image.blocks).subspan(std::size_t(block) * net::kFwBlockSize, net::kFwBlockSize));
  else
    m_crc = 0;
}

void FwUpgrade::send(std::span<const std::uint8_t> request) {
  if (hooks.send) hooks.send(FwSendForm(target, m_group, request));
}

void FwUpgrade::stop(FwNotice n) {
  // Cleared before the hook runs, so a notice handler already sees timerOn() as false. Callers set
  // the phase beforehand for the same reason.
  m_timerOn = false;
  if (hooks.notice) hooks.notice(n, m_block);
}

void FwUpgrade::fail() {
  m_phase = kFwFailed;
  stop(FwNotice::NoAnswer);
}

void FwUpgrade::cancel() {
  // The phase stays as it was, so a late reply may still be read; the m_timerOn tests in onReply
  // keep it from sending the next request.
  m_timerOn = false;
  m_position = 0;
}

void FwUpgrade::reset() {
  cancel();
  m_image = {};
  m_phase = kFwIdle;
  m_indicator = 0;
}

// Does not test m_timerOn itself: call it only while timerOn() is true, because a tick in kFwIdle
// begins a new prepare request.
void FwUpgrade::tick() {
  if (++m_timeTick % 10 == 0 && hooks.now) m_times = FwTimes(hooks.now(), m_startTime, m_position, maximum());
  switch (m_phase) {
    case kFwIdle:
      send(net::FwPrepareRequest(m_image.raw, m_tag));
      m_phase = kFwPrepareSent;
      m_ticks = m_resends = 0;
      break;
    case kFwPrepareSent:
    case kFwCheckSent:
    case kFwStartSent:
      // A request is repeated on the 11th tick without an answer, 2.2 s at 200 ms. Prepare and
      // start give up at the 31st expiry, after 341 ticks or about 68 s; the block check gets 41
      // expiries, about 90 s.
      if (++m_ticks > 10) {
        const int limit = m_phase == kFwCheckSent ? 40 : 30;
        if (++m_resends > limit) {
          fail();
          break;
        }
        m_ticks = 0;
        if (m_phase == kFwPrepareSent) send(net::FwPrepareRequest(m_image.raw, m_tag));
        else if (m_phase == kFwCheckSent) send(net::FwCheckRequest(m_block, m_crc));
        else send(net::FwStartRequest());
      }
      break;
    case kFwParts:
      // Busy slots age and repeat their part; the first free slot takes one new part and ends the
      // loop, so one call sends at most one new part. The extra ticks from onReply count towards
      // the interval too.
      for (auto& slot : m_slots) {
        if (slot.busy) {
          if (++slot.ticks >= slot.interval) {
            // 29 repeats are sent; the 30th expiry fails the whole upgrade.
            if (++slot.sends >= 30) {
              fail();
              return;
            }
            slot.ticks = 0;
            send(slot.request);
          }
          continue;
        }
        // Only the phase changes here; the question or start request follows on the next tick.
        if (m_block >= m_image.blockCount) {
          m_phase = kFwWritten;
          break;
        }
        if (m_offset < net::kFwBlockSize) {
          slot.busy = true;
          slot.interval = 10;
          slot.ticks = 0;
          slot.sends = 0;
          // Kept in the slot so that a repeat is identical and the reply can be matched against
          // it.
          slot.request = net::FwPartRequest(
              m_block, std::uint8_t(m_offset),
              std::span(m_image.blocks).subspan(std::size_t(m_block) * net::kFwBlockSize + m_offset, net::kFwPartSize));
          send(slot.request);
          m_offset = std::uint16_t(m_offset + net::kFwPartSize);
          break;
        }
      }
      break;
    case kFwCheckDue:
      send(net::FwCheckRequest(m_block, m_crc));
      m_ticks = m_resends = 0;
      m_phase = kFwCheckSent;
      break;
    case kFwWritten:
      // Off while askStart waits for the operator, so that the timer does not bring a second tick
      // into this phase.
      m_timerOn = false;
      // A rack unit, a group or an automatic upgrade starts without asking. Otherwise a missing
      // askStart hook counts as a refusal.
      if (target.deviceType != 22 && !m_group && !m_autoProg && !(hooks.askStart && hooks.askStart())) {
        m_phase = kFwIdle;
        if (hooks.closeWindow) hooks.closeWindow();
        break;
      }
      m_timerOn = true;
      m_ticks = m_resends = 0;
      send(net::FwStartRequest());
      m_phase = kFwStartSent;
      break;
    default:
      break;
  }
}

std::uint32_t FwUpgrade::spaceFor(std::uint8_t kind) const {
  // The information bytes are bytes 6 to 23 of the prepare reply.
  auto at = [&](std::size_t replyByte) { return common::loadU32Le(&m_info[replyByte - 6]); };
  switch (net::FwKind(kind)) {
    case net::FwKind::Logic:
      return at(8);
    case net::FwKind::Transceiver:
      return at(14);
    case net::FwKind::Processor:
    case net::FwKind::Disk:
    case net::FwKind::Dsp:
      return at(20);
    default:
      // An unlisted kind has no space, so an image that needs any is refused as too large.
      return 0;
  }
}

void FwUpgrade::onReply(std::span<const std::uint8_t> r) {
  if (r.empty()) return;
  switch (m_phase) {
    case kFwPrepareSent: {
      // Byte 23 is the last one copied below, hence at least 24 bytes.
      if (r[0] != 'p' || r.size() < 24) return;
      // A busy device with our own tag is only answering a repeated prepare request, so the
      // upgrade goes on; another tag belongs to a different run.
      if (r[1] != 0 && common::loadU32Le(&r[2]) != m_tag) {
        m_phase = kFwIdle;
        stop(FwNotice::AlreadyRunning);
        return;
      }
      std::copy(r.begin() + 6, r.begin() + 24, m_info.begin());
      const std::uint32_t largest = spaceFor(1);
      if (spaceFor(m_image.header.kind) < m_image.header.neededSpace || m_image.imageSize > largest) {
        m_phase = kFwIdle;
        stop(FwNotice::TooLarge);
        return;
      }
      ++m_indicator;
      m_phase = kFwParts;
      if (m_timerOn) tick();
      return;
    }
    case kFwParts: {
      if (r[0] != 'q' || r.size() < 5) return;
      bool matched = false;
      for (auto& slot : m_slots)
        if (slot.busy && std::equal(r.begin() + 1, r.begin() + 5, slot.request.begin() + 1)) {
          slot.busy = false;
          matched = true;
        }
      // Only a part of the current block moves the procedure on (an old block's late reply frees nothing).
      if (!matched || common::loadU16Le(&r[1]) != m_block) return;
      const std::uint8_t offset = r[3];
      // The end of the part just confirmed; replies out of order can move it back a little.
      m_position = std::uint32_t(m_block) * net::kFwBlockSize + offset + net::kFwPartSize;
      // One bit per part: the second part sets bit 1, and all four together give 15. The phase
      // changes before tick(), which then sends the check at once.
      m_mask = std::uint8_t(m_mask | (1u << (offset / net::kFwPartSize)));
      ++m_indicator;
      if (m_mask == 15) m_phase = kFwCheckDue;
      if (m_timerOn) tick();
      return;
    }
    case kFwCheckSent: {
      if (r[0] != 'r' || r.size() < 5) return;
      if (common::loadU16Le(&r[3]) == m_crc) {
        // Counts refusals of one block only, so an accepted block clears it.
        m_refusals = 0;
        prepareBlock(std::uint16_t(m_block + 1));
        ++m_indicator;
        m_phase = kFwParts;
        if (m_timerOn) tick();
        return;
      }
      if (++m_refusals >= kFwMaxBlockRefusals) {
        m_phase = kFwFailed;
        stop(FwNotice::BlockRefused);
        return;
      }
      // The whole block is written again, so the progress goes back by one block. No tick() here:
      // the first part waits for the timer.
      m_position = m_position >= net::kFwBlockSize ? m_position - net::kFwBlockSize : 0;
      prepareBlock(m_block);
      ++m_indicator;
      m_phase = kFwParts;
      return;
    }
    case kFwStartSent: {
      if (r[0] != 's' || r.size() < 2) return;
      // Any status other than these two counts as accepted. On these two the window stays open.
      if (r[1] == 236 || r[1] == 237) {
        m_phase = kFwIdle;
        stop(r[1] == 236 ? FwNotice::BadChecksum : FwNotice::DeviceTimedOut);
        return;
      }
      m_phase = kFwIdle;
      stop(m_group ? FwNotice::PreparedForGroup : FwNotice::Started);
      if (hooks.closeWindow) hooks.closeWindow();
      return;
    }
    default:
      return;
  }
}

// --- site controller board -------------------------------------------------------------------------------------

void ZtFwUpgrade::start(net::FwImage image) {
  m_image = std::move(image);
  m_running = true;
  m_phase = 0;
  m_block = 0;
  m_mask = 0;
  m_counter = 0;
  m_position = 0;
  m_indicator = 0;
  m_tag = std::uint32_t(hooks.now ? hooks.now() : 0);
  m_timerOn = true;
  // Sends the prepare request at once instead of waiting for the timer.
  tick();
}

void ZtFwUpgrade::idle() {
  m_phase = 0;
  m_running = false;
  m_timerOn = false;
  m_position = 0;
}

void ZtFwUpgrade::cancel() { idle(); }

std::uint16_t ZtFwUpgrade::blockCrc(std::uint16_t block) const {
  // Also covers the finish request of an image without blocks, where blockCount - 1 wraps to
  // 65535.
  if (block >= m_image.blockCount) return 0;
  return net::FwBlockCrc(std::span(m_image.blocks).subspan(std::size_t(block) * net::kFwBlockSize, net::kFwBlockSize));
}

void ZtFwUpgrade::tick() {
  if (!m_running) return;
  // A phase change inside a tick goes on with the new phase in the same tick.
  for (;;) {
    switch (m_phase) {
      case 0:
        m_counter = 0;
        m_mask = 0;
        m_phase = 1;
        continue;
      case 1:
        if (hooks.send) hooks.send(net::ZtFwPrepareRequest(m_image.raw, m_tag));
        break;
      case 2:
        ++m_indicator;
        // After the last block there is nothing to send: on to the finish.
        if (m_mask != 7 && m_block < m_image.blockCount) {
          // Each tick sends again only the parts not yet confirmed: with mask 5 (bits 0 and 2)
          // just part 1 goes out.
          for (std::uint16_t part = 0; part < 3; ++part)
            if (!(m_mask & (1u << part)) && hooks.send)
              hooks.send(net::ZtFwPartRequest(
                  m_block, part,
                  std::span(m_image.blocks)
                      .subspan(std::size_t(m_block) * net::kFwBlockSize + part * net::kZtFwPartSize, net::kZtFwPartSize)));
          break;
        }
        m_counter = 0;
        m_phase = 3;
        continue;
      case 3:
        // Counts the blocks before the current one, so it reaches maximum() once the last block is
        // confirmed.
        m_position = std::uint32_t(m_block) * net::kFwBlockSize;
        if (m_block >= m_image.blockCount) {
          m_phase = kFwWritten;
          return;
        }
        m_counter = 0;
        m_mask = 0;
        m_phase = 4;
        continue;
      case 4:
        if (hooks.send) hooks.send(net::ZtFwCheckRequest(m_block, blockCrc(m_block)));
        break;
      case kFwWritten:
        m_counter = 0;
        m_phase = kZtFwFinishSent;
        continue;
      case kZtFwFinishSent:
        if (hooks.send)
          hooks.send(net::ZtFwFinishRequest(m_image.blockCount, blockCrc(std::uint16_t(m_image.blockCount - 1))));
        break;
      case kZtFwFinished:
        m_timerOn = false;
        if (hooks.activate) hooks.activate(guard);
        // Back to idle before the notice, so a handler may start another upgrade without having it
        // cleared afterwards.
        idle();
        if (hooks.notice) hooks.notice(ZtFwNotice::Done);
        return;
      case kFwFailed:
        m_timerOn = false;
        idle();
        if (hooks.notice) hooks.notice(ZtFwNotice::NoAnswer);
        return;
      default:
        return;
    }
    // Reached by the phases that have sent a request and now wait for a reply; the others continue
    // with the new phase or return.
    break;
  }
  if (m_phase == 1 || m_phase == 2 || m_phase == 4 || m_phase == kZtFwFinishSent) {
    // Accepted replies set the counter back, so this is 100 ticks without progress, about 50 s at
    // 500 ms. The nested tick() reports the failure at once and returns before reaching this test.
    if (++m_counter >= kZtFwTickLimit) {
      m_phase = kFwFailed;
      tick();
    }
  }
}

void ZtFwUpgrade::onReply(std::span<const std::uint8_t> r) {
  if (!m_running || r.size() < 2 || r[0] != 'p') return;
  switch (m_phase) {
    case 1: {
      // The space is read from bytes 10 to 13, hence at least 14 bytes.
      if (r[1] != 0 || r.size() < 14) return;
      if (r[2] != 0 && common::loadU32Le(&r[4]) != m_tag) {
        idle();
        if (hooks.notice) hooks.notice(ZtFwNotice::AlreadyRunning);
        return;
      }
      // Only processor images get the reported space; another kind gets 0 and ends in TooLarge if
      // it has any size.
      const std::uint32_t space = net::FwKind(m_image.header.kind) == net::FwKind::Processor ? common::loadU32Le(&r[10]) : 0;
      if (space < m_image.header.neededSpace || m_image.imageSize > space) {
        idle();
        if (hooks.notice) hooks.notice(ZtFwNotice::TooLarge);
        return;
      }
      ++m_indicator;
      m_counter = 0;
      m_phase = 2;
      tick();
      return;
    }
    case 2:
      if (r[1] != 1 || r.size() < 3) return;
      // Confirmations add up over several replies: 3 and then 4 give 7. Until then the missing
      // parts wait for the next timer tick.
      m_mask = std::uint8_t(m_mask | (r[2] & 7));
      m_counter = 0;
      ++m_indicator;
      if (m_mask == 7) tick();
      return;
    case 4:
      if (r[1] != 2) return;
      ++m_block;
      m_mask = 0;
      ++m_indicator;
      m_counter = 0;
      m_phase = 2;
      tick();
      return;
    case kZtFwFinishSent:
      m_phase = kZtFwFinished;
      tick();
      return;
    default:
      return;
  }
}

}  // namespace netui
