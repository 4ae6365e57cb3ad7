/*
 * Applies the editor's timeslot operations to the board image, keeping linked cells consistent.
 * Cells are linked in two ways: a cross connection names its peer in each of the two cells, and on
 * some 4xE1 variants a data channel occupies a pair of slots. Most operations check their
 * arguments, call release to block what the old cell was linked to, and then write the new kind.
 * The conference functions at the end work out which boxes a conference window shows and store its
 * flags.
 */
#include "devices/e1_board/lys_editor_model.h"

namespace devices::lys {

const char* refusalText(PopupRefusal r) {
  switch (r) {
    case PopupRefusal::MasterBusy: return "Канал данного типа занят в другом потоке";
    case PopupRefusal::NeedMaster: return "Необходим канал типа Data Master";
    default: return "";
  }
}

// Pairs slots 16 apart: 3 gives 19 and 19 gives 3. Slots 0 and 16 have no partner and give -1.
int LysEditorModel::partner(std::size_t t) {
  if (t == 0 || t == 16 || t >= kCells) return -1;
  return t < 16 ? int(t + 16) : int(t - 16);
}

bool LysEditorModel::pairing() const {
  const unsigned v = m_variant & 0xFF;
  return m_family == Family::FourE1 && v >= 69 && v <= 71;
}

// Blocks the cells linked to this one but leaves the cell itself unchanged, so the caller has to
// write its new kind afterwards. partnerToo extends this to the paired data slot; skipSlotZeroPeer
// leaves a peer in slot 0 as it is.
void LysEditorModel::release(std::size_t s, std::size_t t, bool partnerToo, bool skipSlotZeroPeer) {
  LysCell& c = image().at(s, t);
  if (c.kind == kCross) {
    const std::size_t ps = peerSlot(c);
    if (ps < kCells && !(skipSlotZeroPeer && ps == 0)) image().at(peerMapper(c), ps).kind = kBlocked;
  }
  if (partnerToo && (c.kind == kDataMaster || c.kind == kDataSlave) && pairing()) {
    const int p = partner(t);
    if (p >= 0) image().at(s, std::size_t(p)).kind = kBlocked;
  }
}

// Cross connects the source cell with the target cell, each storing the other's address. Slot 0 is
// refused at both ends.
bool LysEditorModel::drop(std::size_t fs, std::size_t ft, std::size_t ts, std::size_t tt) {
  if (fs >= kMappers || ts >= kMappers || ft == 0 || tt == 0 || ft >= kCells || tt >= kCells) return false;
  const bool partners = m_family == Family::FourE1;
  // Dropping a cell on itself turns it into a loop.
  if (fs == ts && ft == tt) {
    release(fs, ft, partners, true);
    image().at(fs, ft).kind = kLoop;
    return true;
  }
  // A signalling cell in slot 16 is kept: the drop counts as handled, but nothing changes.
  if (tt == 16 && image().at(ts, tt).kind == kSignalling) return true;
  // Both ends are released before either is written; afterwards release would follow the new link
  // and block the other end. For 0/5 dropped on 1/7, the old peers of both are blocked, then 1/7
  // names 0/5 and 0/5 names 1/7.
  release(ts, tt, partners, true);
  release(fs, ft, partners, true);
  image().at(ts, tt).kind = kCross;
  image().at(ts, tt).arg = peerArg(fs, ft);
  image().at(fs, ft).kind = kCross;
  image().at(fs, ft).arg = peerArg(ts, tt);
  return true;
}

void LysEditorModel::loop(std::size_t s, std::size_t t) {
  if (t == 0 || t >= kCells) return;
  release(s, t, m_family == Family::FourE1);
  image().at(s, t).kind = kLoop;
}

void LysEditorModel::block(std::size_t s, std::size_t t) {
  if (t == 0 || t >= kCells) return;
  release(s, t, m_family == Family::FourE1);
  image().at(s, t).kind = kBlocked;
}

void LysEditorModel::conference(std::size_t s, std::size_t t) {
  if (t == 0 || t >= kCells) return;
  release(s, t, false);
  // A stream holds one conference slot, so choosing slot 9 when slot 5 has it blocks slot 5.
  for (auto& c : image().cell[s])
    if (c.kind == kConference) c.kind = kBlocked;
  release(s, t, m_family == Family::FourE1);
  image().at(s, t).kind = kConference;
}

void LysEditorModel::groupConference(std::size_t s, std::size_t t, std::uint8_t g) {
  if (t == 0 || t >= kCells || g >= kGroups) return;
  release(s, t, false);
  // Here the limit is one slot per group in a stream: moving group 2 leaves the slot of group 3
  // alone.
  for (auto& c : image().cell[s])
    if (c.kind == kConference && c.arg == g) c.kind = kBlocked;
  image().at(s, t).kind = kConference;
  image().at(s, t).arg = g;
}

void LysEditorModel::signalling(std::size_t s) { image().at(s, 16).kind = kSignalling; }

bool LysEditorModel::ethernet(std::size_t s, std::size_t t, int port) {
  if (t == 0 || t >= kCells) return false;
  const std::uint8_t kind = port == 1 ? kEthernet1 : kEthernet2;
  const std::uint8_t other = port == 1 ? kEthernet2 : kEthernet1;
  // All refusals come before the first change, so a false result leaves the image untouched. A
  // port's slots must lie in one stream, though that stream may hold several. On 2xE1 boards a
  // stream also cannot mix the two ports, except that slot t itself may switch.
  for (std::size_t m = 0; m < kMappers; ++m)
    for (std::size_t k = 0; k < kCells; ++k) {
      const auto& c = image().at(m, k);
      if (m != s && c.kind == kind) return false;
      if (m_family == Family::TwoE1 && m == s && k != t && c.kind == other) return false;
    }
  release(s, t, m_family == Family::FourE1);
  image().at(s, t).kind = kind;
  return true;
}

// Gives a stream its data channel, replacing any it already had. Refusals are decided before the
// image is touched.
PopupRefusal LysEditorModel::dataChannel(std::size_t s, std::size_t t, bool master) {
  if (t == 0 || t == 16 || t >= kCells) return PopupRefusal::Silent;
  const std::uint8_t kind = master ? kDataMaster : kDataSlave;
  if (master) {
    for (std::size_t m = 0; m < kMappers; ++m)
      for (const auto& c : image().cell[m])
        if (m != s && c.kind == kDataMaster) return PopupRefusal::MasterBusy;
  } else {
    int slaves = 0;
    for (std::size_t m = 0; m < kMappers; ++m)
      for (const auto& c : image().cell[m])
        if (m != s && c.kind == kDataSlave) ++slaves;
    if (slaves >= 6) return PopupRefusal::NeedMaster;
  }
  // Blocking the stream's old data cells first also covers an old pair, so the release calls below
  // only have cross connection peers left to handle.
  for (auto& c : image().cell[s])
    if (c.kind == kDataMaster || c.kind == kDataSlave) c.kind = kBlocked;
  release(s, t, false);
  image().at(s, t).kind = kind;
  if (pairing()) {
    const int p = partner(t);
    if (p >= 0) {
      // The partner slot may itself be cross connected, so its peer is blocked before the slot is
      // taken: slot 3 also takes 19.
      release(s, std::size_t(p), false);
      image().at(s, std::size_t(p)).kind = kind;
    }
  }
  return PopupRefusal::None;
}

bool LysEditorModel::toggleCoding(std::size_t s, std::size_t t) {
  // Coding flags exist for streams 1 and 2 of 2xE1 boards, stored at index s - 1; channel 0 cannot
  // be toggled.
  if (m_family != Family::TwoE1 || (s != 1 && s != 2) || t == 0 || t >= kCodingChannels) return false;
  auto& f = m_model.coding[s - 1][t];
  f = f ? 0 : 1;
  return true;
}

void LysEditorModel::disableEthernet(int port) {
  const std::uint8_t kind = port == 1 ? kEthernet1 : kEthernet2;
  for (auto& mapper : image().cell)
    for (auto& c : mapper)
      if (c.kind == kind) c.kind = kBlocked;
}

void LysEditorModel::defaultTemplate() {
  applyDefaultTemplate(image());
  // On 2xE1 boards just the image is reset; the conference flags, settings4 and groups are cleared
  // for 4xE1 alone.
  if (m_family != Family::FourE1) return;
  for (std::size_t k = 0; k < kConfFlags; ++k) m_model.controls.flag[fConf0 + k] = false;
  m_model.settings4.fill(0);
  m_model.groups = {};
}

// Finds each stream's first conference slot, of the given group or of any when group is negative,
// and hides every box whose source or receiver has none. With slots in streams 0 and 2 alone, just
// the boxes 0 to 2 and 2 to 0 remain.
ConferenceFill conferenceFill(const LysImage& image, int group) {
  ConferenceFill f;
  f.boxVisible.fill(true);
  for (std::size_t n = 0; n < kMappers; ++n) {
    for (std::size_t t = 0; t < kCells; ++t) {
      const auto& c = image.at(n, t);
      if (c.kind == kConference && (group < 0 || c.arg == group)) {
        f.slot[n] = int(t);
        break;
      }
    }
    f.headerVisible[n] = f.slot[n] >= 0;
    if (f.slot[n] < 0)
      for (std::size_t k = 0; k < kConfFlags; ++k)
        if (confReceiver(k) == n || confSource(k) == n) f.boxVisible[k] = false;
  }
  return f;
}

void storeGroupFlags(GroupFlags& groups, std::size_t g, const std::array<bool, kConfFlags>& checked,
                     const ConferenceFill& fill) {
  if (g >= kGroups) return;
  // A hidden box can still be checked, so visibility is tested too and its flag is stored as 0.
  for (std::size_t k = 0; k < kConfFlags; ++k) groups[g][k] = (checked[k] && fill.boxVisible[k]) ? 1 : 0;
}

}  // namespace devices::lys
