// The rack's polling, reply handling and pair supervision.
#include "devices/line_rack/rack_poll.h"

namespace devices::rack {

namespace {
// Keeps a picture of the units behind one rack head and chooses the wire pair for requests to it.
// tick() looks for the next slot, polls one known slot and ages the silence counters; handle()
// takes the replies, fills the slots and clears those counters. Both share the slot table, where
// slots 1 to m_slotCount are known without gaps, and m_pathMode, whose bit 0 means pair A is heard
// and bit 1 pair B. reset() must set the head first, because replies from other addresses are
// refused.
bool isAddressed(std::uint16_t type) { return type == kTypeModem || type == kTypeChannelUnit || type == kTypeBoard; }
}  // namespace

void RackPoll::reset(const Addr& head) {
  m_head = head;
  m_slots = {};
  m_restart = {};
  m_slotCount = 0;
  m_current = 1;
  m_regenSlot = 2;
  m_pathMode = 0;
  m_silenceA = m_silenceB = 0;
  m_holdA = m_holdB = 0;
  m_sendCounter = 0;
  m_masterA = false;
}

// With a pair known to work, B is used only when A is not heard (mode 2). With none known and A
// not the master, the counter runs a cycle of 11 sends: 6 over B, then 5 over A.
bool RackPoll::nextOverPairB() {
  if (m_pathMode != 0) {
    m_sendCounter = 0;
    return (m_pathMode & 1) == 0;
  }
  const bool overB = !m_masterA && m_sendCounter <= 5;
  if (++m_sendCounter > 10) m_sendCounter = 0;
  return overB;
}

void RackPoll::sendRequest(const Addr& head, std::span<const std::uint8_t> payload) {
  // At least three bytes are needed because the pair bit is set in byte 2. Refusing here, before
  // nextOverPairB(), keeps an unsent request from advancing the counter.
  if (payload.size() < 3 || payload.size() > 255 || !m_hooks.sendToNode || !m_hooks.findDevice) return;
  const auto dev = m_hooks.findDevice(head);
  if (!dev) return;
  const std::uint16_t port = dev->type == kTypeChannelUnit ? kRackPort16 : kRackPort;
  if (!nextOverPairB()) {
    m_hooks.sendToNode(head, port, payload);
    return;
  }
  // The payload is a read-only view of the caller's bytes, so the pair bit goes into a copy.
  std::vector<std::uint8_t> copy(payload.begin(), payload.end());
  copy[2] |= kPairBBit;
  m_hooks.sendToNode(head, port, copy);
}

void RackPoll::sendStatus(int slot) { sendRequest(m_head, rackRequest(slot, kCmdStatus, 10)); }
void RackPoll::sendEnvelope(int slot, std::uint8_t command) { sendRequest(m_head, rackRequest(slot, command)); }

// Removes the slot and those after it, so known slots stay contiguous: dropping 3 of 5 leaves 2.
// The hook runs before the slot's data is cleared.
void RackPoll::dropFrom(int slot) {
  for (int n = slot; n <= m_slotCount; ++n) {
    if (m_hooks.slotDropped) m_hooks.slotDropped(n);
    m_slots[std::size_t(n)] = {};
    m_restart[std::size_t(n)] = false;
  }
  m_slotCount = slot - 1;
}

void RackPoll::tick() {
  // 1. Discovery: the first slot not yet known, until a far-end unit (modem, channel unit, board) answers.
  if (m_slotCount <= 1 || !isAddressed(m_slots[std::size_t(m_slotCount)].info.type()))
    if (m_slotCount < kMaxSlots) sendStatus(m_slotCount + 1);
  if (m_slotCount == 0) {
    // 2. Nothing known: no slot window stays.
    if (m_hooks.rackEmptied) m_hooks.rackEmptied();
    m_current = 1;
  } else {
    // 3. The current slot's own poll.
    if (m_current < 1 || m_current > m_slotCount) m_current = 1;
    auto& s = m_slots[std::size_t(m_current)];
    // Counts polls of this slot, not ticks; a status reply sets it back to 0. With five slots,
    // each one's count grows once in five ticks.
    if (++s.missed >= kSilenceLimit) {
      dropFrom(m_current);
    } else {
      sendStatus(m_current);
      const std::uint16_t type = s.info.type();
      if (m_restart[std::size_t(m_current)]) {
        // Cleared before sending, so one restart order gives one burst of three copies.
        m_restart[std::size_t(m_current)] = false;
        const Addr unit = s.info.address();
        for (int k = 0; k < 3; ++k) {
          if (type == kTypeModem) {
            const std::uint8_t b[] = {0x00, 0x14};
            if (m_hooks.sendToNode) m_hooks.sendToNode(unit, kRackPort, b);
          } else if (type == kTypeChannelUnit) {
            const std::uint8_t b[] = {0x04, 0x03};
            if (m_hooks.sendToNode) m_hooks.sendToNode(unit, kRackPort16, b);
          } else if (type == kTypeBoard) {
            const std::uint8_t b[] = {0x14};
            if (m_hooks.sendToNode) m_hooks.sendToNode(unit, 0x2C15, b);
          } else {
            sendEnvelope(m_current, kCmdRestartG826);
          }
        }
      }
      // Addressed units take their label from the device list at once; the others are asked for
      // it, and handle() stores the answer.
      if (isAddressed(type)) {
        const auto dev = m_hooks.findDevice ? m_hooks.findDevice(s.info.address()) : std::nullopt;
        s.label = dev ? dev->name : std::string();
        if (m_hooks.labelChanged) m_hooks.labelChanged(m_current);
      } else {
        sendEnvelope(m_current, kCmdLabel);
      }
    }
    // 4. The next slot at the next tick.
    if (++m_current > m_slotCount) m_current = 1;
  }
  // 5. The configuration editor's check.
  if (m_hooks.afterPoll) m_hooks.afterPoll();
  // 6. One shown regenerator window refreshed per tick, in slot order.
  if (m_hooks.regenShown && m_hooks.regenShown(m_regenSlot) && m_hooks.refreshRegen) m_hooks.refreshRegen(m_regenSlot);
  // Looks for the next shown window after the current one, else returns to 2. With windows 3 and 5
  // shown, the order is 2, 3, 5, 2, and the tick at 2 refreshes nothing.
  int next = 2;
  for (int n = m_regenSlot + 1; n <= kMaxSlots; ++n)
    if (m_hooks.regenShown && m_hooks.regenShown(n)) {
      next = n;
      break;
    }
  m_regenSlot = next;
  // 7. Pair supervision.
  if (m_silenceA > kSilenceLimit) {
    m_pathMode &= std::uint8_t(~1u);
    m_sendCounter = 0;
  } else {
    ++m_silenceA;
  }
  if (m_silenceB > kSilenceLimit) {
    m_pathMode &= std::uint8_t(~2u);
    m_sendCounter = 0;
  } else {
    ++m_silenceB;
  }
}

// After chooseMaster(), the first replies over the other pair just use up its hold and do not mark
// it as working; they do clear its silence count.
void RackPoll::notePair(bool pairB) {
  if (pairB) {
    if (m_holdB != 0) --m_holdB;
    else m_pathMode |= 2;
    m_silenceB = 0;
  } else {
    if (m_holdA != 0) --m_holdA;
    else m_pathMode |= 1;
    m_silenceA = 0;
  }
}

RackHandled RackPoll::handle(std::span<const std::uint8_t> data, const Addr& source) {
  const auto r = parseRackReply(data);
  if (!r || source != m_head) return {RackDisposition::NotRack, 0};
  // Size first: a short reply changes nothing, not even the pair state.
  const std::size_t need = r->code == 0x81 ? kStatusReplySize : r->code == 0xA0 ? kLabelReplySize
                           : r->code == kCmdFirmware ? 12 : 4;
  if (data.size() < need) {
    ++m_short;
    return {RackDisposition::Short, r->slot};
  }
  // Comes before the slot check, so a reply that is then dropped still counts as a sign of life
  // for its pair. Slot 1 says nothing about the pairs.
  if (r->slot > 1) notePair(r->pairB);
  // Slots are learned strictly in order: with 3 known, a reply from 4 is taken and one from 5 is
  // dropped.
  if (r->slot > m_slotCount + 1 || r->slot > kMaxSlots) return {RackDisposition::Dropped, r->slot};
  auto& s = m_slots[std::size_t(r->slot)];
  switch (r->code) {
    case 0x81: {
      if (r->slot > m_slotCount) m_slotCount = r->slot;
      // The size check above guarantees a value here, as it does for the label below.
      s.info = *decodeUnitInfo(data);
      s.missed = 0;
      return {RackDisposition::Status, r->slot};
    }
    case 0xA0:
      s.label = *decodeLabel(data);
      return {RackDisposition::Label, r->slot};
    case kCmdFirmware:
      return {RackDisposition::Firmware, r->slot};
    default:
      return {RackDisposition::Other, r->slot};
  }
}

// Only sets flags; tick() sends each restart when the slot's turn comes, which spreads them over
// the polling round.
void RackPoll::restartAll() {
  for (int n = 1; n <= m_slotCount; ++n) m_restart[std::size_t(n)] = true;
}

// Forgets which pairs were heard and holds off the pair not chosen, so the chosen one can be
// marked as working first.
void RackPoll::chooseMaster(bool pairA) {
  m_masterA = pairA;
  m_sendCounter = 0;
  m_pathMode = 0;
  m_holdA = pairA ? 0 : kHoldOff;
  m_holdB = pairA ? kHoldOff : 0;
}

}  // namespace devices::rack
