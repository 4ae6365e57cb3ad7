// Chain of a line path kit.
#include "devices/line_kit/kit_chain.h"

#include <algorithm>

#include "devices/line_kit/kit_log.h"

namespace devices::kit {

namespace {
// The lists hold null at free positions, so the test accepts null.
bool kitIsTjol(const TDevice* d) { return d && d->DeviceKind == 0x80; }
// Only nulls at the end go. An inner null has to stay, because a list index is the device's
// position in the chain.
void kitPackTrailing(std::vector<TDevice*>& l) {
  while (!l.empty() && !l.back()) l.pop_back();
}
}  // namespace

// Bit 7 picks the line and the low seven bits the position, so 0x83 is LineB[3]. An index equal to
// the list size still counts as FreeSlot, because a device can be appended there.
TDevice* KitChain::FindByChainAddress(std::uint8_t address, Find& result) const {
  const auto& l = (address & 0x80) ? LineB : LineA;
  const std::size_t i = address & 0x7F;
  if (i < l.size()) {
    result = l[i] ? Found : FreeSlot;
    return l[i];
  }
  result = i == l.size() ? FreeSlot : Beyond;
  return nullptr;
}

TDevice* KitChain::FindByNodeAddress(std::uint32_t node) const {
  for (const auto* l : {&LineA, &LineB})
    for (TDevice* d : *l)
      if (d && d->NodeAddress == node) return d;
  return nullptr;
}

bool KitChain::hasTjolOnB() const {
  return std::any_of(LineB.begin(), LineB.end(), kitIsTjol);
}

// A short record, an unknown type or a position past the first free one returns null before
// anything is changed. The new device is owned by m_owned; LineA and LineB hold plain pointers to
// it.
TDevice* KitChain::AddIdentifiedDevice(const std::uint8_t* r, std::size_t n) {
  if (n < 4) return nullptr;
  const KitTypeInfo t = kitTypeInfo(r[2], r[3]);
  if (!t.make) return nullptr;
  const std::uint8_t address = r[0];
  const bool lineB = address & 0x80;
  const std::size_t pos = address & 0x7F;
  auto& line = lineB ? LineB : LineA;
  if (pos > line.size()) return nullptr;
  m_owned.emplace_back(t.make(m_ctx, address, t.kind));
  TDevice* d = m_owned.back().get();
  d->view.hint = t.hint;
  d->TypeCode = r[2];

  // Widths: a ЖОЛ on line B opens the second column; devices spanning both lines stretch over it.
  if (kitIsTjol(d) && lineB) twoColumns = true;
  if (pos == 0 && !hasTjolOnB() && !(kitIsTjol(d) && lineB)) twoColumns = false;
  if (twoColumns || hasTjolOnB()) {
    twoColumns = true;
    // Line A alone is walked, since a device spanning both lines stands in both lists.
    for (TDevice* x : LineA)
      if (x && x->spansBothLines()) x->view.width = 260;
    if (d->spansBothLines()) d->view.width = 260;
  }

  // The pair the device belongs to, counted over the modems before it; a regenerator remembers the
  // modem that opened its section.
  int modems = 0;
  // Kinds from 0x40 up are skipped. With modems at 0 and 2 and a regenerator at 1, the regenerator
  // gets link 1 and opener 0, while a device joining at 3 has two modems before it and gets link
  // 2.
  std::uint8_t link = 1, opener = 0;
  for (std::size_t i = 0; i < pos && i < line.size(); ++i) {
    const TDevice* x = line[i];
    if (!x || x->DeviceKind >= 0x40) continue;
    if (modems % 2 == 0) opener = std::uint8_t(i);
    ++modems;
    if (modems % 2 == 0) ++link;
  }
  d->LinkNumber = link;
  if (d->isRegenerator()) d->SectionStart = opener;
  // The device has answered on one line so far, so the other is marked silent. RemoveLostDevices
  // reads these flags to decide whether a line still reaches it.
  d->StateFlags |= lineB ? kStLineASilent : kStLineBSilent;
  d->ParseAnswer(r, n);

  const auto store = [d, pos](std::vector<TDevice*>& l) {
    if (pos < l.size()) l[pos] = d;
    else l.push_back(d);
  };
  // Such a device needs the same index in both lists, so the shorter one is padded with nulls
  // first. With sizes 2 and 4 and a device joining line B at 4, line A grows to 4 and both lists
  // append it.
  if (pos == 0 || d->spansBothLines()) {
    if (LineA.size() < LineB.size()) LineA.resize(LineB.size(), nullptr);
    else if (LineB.size() < LineA.size()) LineB.resize(LineA.size(), nullptr);
    if (pos > LineA.size()) {  // cannot be reached: the lists are one length and pos <= line.size()
      LineA.resize(pos, nullptr);
      LineB.resize(pos, nullptr);
    }
    store(LineA);
    store(LineB);
  } else {
    store(line);
  }
  if (onLayout) onLayout();
  return d;
}

// The list entries are cleared first, then onRelease runs while the object still exists, and
// erasing the owner destroys it last. The lists keep their length, and the caller must not use d
// afterwards.
void KitChain::release(TDevice* d) {
  if (!d) return;
  for (auto* l : {&LineA, &LineB})
    for (TDevice*& x : *l)
      if (x == d) x = nullptr;
  if (onRelease) onRelease(*d);
  for (auto it = m_owned.begin(); it != m_owned.end(); ++it)
    if (it->get() == d) {
      m_owned.erase(it);
      break;
    }
}

void KitChain::RemoveLostDevices(bool tiling) {
  // Line A: everything from the first lost device on leaves, except devices on both lines that line B
  // still reaches behind a two-pair head.
  std::size_t lostA = LineA.size();
  for (std::size_t i = 0; i < LineA.size(); ++i)
    if (LineA[i] && LineA[i]->isLost()) {
      lostA = i;
      break;
    }
  bool cutBoth = false;
  if (lostA < LineA.size()) {
    const bool headTwoPair = LineA[0] && LineA[0]->isTwoPair();
    cutBoth = LineA[lostA]->spansBothLines();
    // Walking from the end keeps the indices still to be visited valid when an entry is erased.
    for (std::size_t j = LineA.size(); j-- > lostA;) {
      if (j >= LineA.size()) continue;
      TDevice* d = LineA[j];
      if (!d) continue;
      const bool spans = d->spansBothLines();
      if (headTwoPair && spans) d->StateFlags |= kStLineASilent;
      if (!cutBoth && headTwoPair && spans && !(d->StateFlags & kStLineBSilent)) continue;
      // Read before release, which destroys d.
      const bool hadBSilent = d->StateFlags & kStLineBSilent;
      release(d);
      if (cutBoth || (spans && hadBSilent)) LineA.erase(LineA.begin() + std::ptrdiff_t(j));
    }
  }
  // Line B.
  const bool noLostA = lostA >= LineA.size() && !cutBoth;
  if (cutBoth || (noLostA && !LineB.empty())) {
    std::size_t start = LineB.size();
    // A device on both lines has one index in both lists, so line B is cut at the same position.
    if (cutBoth) start = lostA;
    else
      for (std::size_t k = 0; k < LineB.size(); ++k)
        if (LineB[k] && LineB[k]->isLost()) {
          start = k;
          break;
        }
    for (std::size_t k = LineB.size(); start < LineB.size() && k-- > start;) {
      if (k >= LineB.size()) continue;
      TDevice* d = LineB[k];
      if (!d) {
        if (cutBoth) LineB.erase(LineB.begin() + std::ptrdiff_t(k));
        continue;
      }
      const bool spans = d->spansBothLines();
      const bool aReaches = k < LineA.size() && LineA[k] && !(LineA[k]->StateFlags & kStLineASilent);
      // A spanning device that line A still reaches stays in both lists.
      if (!cutBoth && spans && aReaches) continue;
      release(d);
      if (!cutBoth && spans) {
        if (k < LineA.size()) LineA.erase(LineA.begin() + std::ptrdiff_t(k));
        LineB.erase(LineB.begin() + std::ptrdiff_t(k));
      } else if (cutBoth) {
        LineB.erase(LineB.begin() + std::ptrdiff_t(k));
      }
    }
  }
  kitPackTrailing(LineA);
  kitPackTrailing(LineB);
  if (DetailCursorA >= LineA.size()) DetailCursorA = 0;
  if (DetailCursorB >= LineB.size()) DetailCursorB = 0;
  // A poll cursor may equal the list size, the position just past the end where polls can send a
  // probe. A detail cursor must name an entry, so it returns to 0 instead.
  PollCursorA = std::uint8_t(std::min<std::size_t>(PollCursorA, LineA.size()));
  PollCursorB = std::uint8_t(std::min<std::size_t>(PollCursorB, LineB.size()));
  if (!hasTjolOnB()) {
    for (TDevice* d : LineA)
      if (d && d->spansBothLines()) d->view.width = 130;
    twoColumns = false;
  }
  m_ctx.kitFlags() &= ~kKitLostWaiting;
  if (tiling) m_ctx.kitFlags() |= kKitRearrange;
  if (onLayout) onLayout();
}

// Each pointer is popped before its release, and release clears the copy in the other list, so no
// device is released twice. The destructor also comes here, so whatever onRelease uses must
// outlive the chain.
void KitChain::ReleaseChain() {
  // Every device goes, also when a ЖОЛ stands at position 0.
  while (!LineA.empty()) {
    TDevice* d = LineA.back();
    LineA.pop_back();
    release(d);
  }
  kitPackTrailing(LineB);
  while (!LineB.empty()) {
    TDevice* d = LineB.back();
    LineB.pop_back();
    release(d);
  }
  while (!m_owned.empty()) release(m_owned.back().get());
}

// Walks the owning list in joining order, so a device in both lines is visited once. fn must not
// add or release devices, as that changes the list being walked.
void KitChain::forEach(const std::function<void(TDevice&)>& fn) const {
  for (const auto& d : m_owned) fn(*d);
}

void KitChain::details(std::vector<TDevice*>& line, std::uint8_t& cursor, int side) {
  if (line.empty()) return;
  if (cursor >= line.size()) cursor = 0;
  const std::uint8_t start = cursor;
  // A served head skips the check against start below, so the loop needs a limit of its own: 8
  // passes for three entries.
  for (std::size_t guard = 0; guard < 2 * line.size() + 2; ++guard) {
    TDevice* d = line[cursor];
    // Position 0 of line B is the head already handled on line A.
    const bool own = !(side == 2 && cursor == 0);
    const bool served = own && d && d->InfoOpen && d->RequestDetails(side);
    cursor = std::uint8_t((cursor + 1) % line.size());
    if (served) {
      // Serving position 0 does not end the turn. With three entries, cursor 0 and windows open at
      // 0 and 2, both are asked in one call.
      if (cursor == 1) continue;
      return;
    }
    if (cursor == start) return;
  }
}

// Resumes at the saved cursor and runs until the budget is spent or size + 1 steps are done,
// enough for each position and the one past the end. A free position ends the pass and sends the
// cursor back to 0.
void KitChain::polls(std::vector<TDevice*>& line, std::uint8_t& cursor, std::uint8_t& budget, int side) {
  const std::size_t steps = line.size() + 1;
  for (std::size_t s = 0; budget && s < steps; ++s) {
    if (cursor < line.size() && line[cursor]) {
      if (!(side == 2 && cursor == 0)) line[cursor]->PollDevice(budget, side);
      ++cursor;
      continue;
    }
    const TDevice* before = cursor > 0 && cursor - 1 < int(line.size()) ? line[cursor - 1] : nullptr;
    // Positions 0 and 1 are probed when free, later ones only behind a regenerator. A probe of
    // position 1 on line B goes to 0x81.
    if (cursor <= 1 || (before && before->isRegenerator())) {
      const std::uint8_t p[2] = {std::uint8_t(side == 2 ? (cursor | 0x80) : cursor), 0x01};
      m_ctx.sendKit(p);
      --budget;
    }
    cursor = 0;
  }
}

void KitChain::RunPollTick() {
  m_ctx.kitLog().text("Записано в очередь А");
  details(LineA, DetailCursorA, 1);
  polls(LineA, PollCursorA, PollBudgetA, 1);
  if (!LineA.empty() && LineA[0] && LineA[0]->isTwoPair()) {
    m_ctx.kitLog().text("Записано в очередь В");
    details(LineB, DetailCursorB, 2);
    polls(LineB, PollCursorB, PollBudgetB, 2);
  }
  // Budgets are set, not added to, so an unused rest is not carried into the next tick.
  PollBudgetA = PollBudgetB = 4;
}

}  // namespace devices::kit
