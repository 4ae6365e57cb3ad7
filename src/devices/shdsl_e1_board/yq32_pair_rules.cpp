// The rules of one ЯЧ-32 pair group.
#include "devices/shdsl_e1_board/yq32_pair_rules.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "devices/common/shdsl_line_code.h"

namespace devices::yq32 {

// Turns two 27-byte pair records into the control state of a two-line group, applies the rules
// after each click and turns the state back into records. After load has filled the state, a
// handler changes the fields it owns and then recomputes what depends on them, mostly through
// refresh. Channel counts follow the stream boxes through toggle and uncheckSource, so a line that
// drops a stream hands its channels to the other line if that one carries it. While load is
// filling, refresh does nothing and counts are not redistributed.
PairRecord PairRecord::read(const std::uint8_t* p) {
  PairRecord r;
  r.channels = p[0];
  r.flags = common::loadU16Le(p + 1);
  r.sources = common::loadU16Le(p + 3);
  for (std::size_t k = 0; k < 4; ++k) {
    r.e1Channels[k] = p[5 + k];
    r.masks[k] = common::loadU32Le(p + 9 + 4 * k);
  }
  r.ethChannels = p[25];
  r.extra = p[26];
  return r;
}

// Same layout as read, so the buffer needs 27 bytes: counts at 5 to 8, the four masks at 9 to 24.
void PairRecord::write(std::uint8_t* p) const {
  p[0] = channels;
  common::storeU16Le(p + 1, flags);
  common::storeU16Le(p + 3, sources);
  for (std::size_t k = 0; k < 4; ++k) {
    p[5 + k] = e1Channels[k];
    common::storeU32Le(p + 9 + 4 * k, masks[k]);
  }
  p[25] = ethChannels;
  p[26] = extra;
}

namespace {
// Gives the lowest code set in bits 1 to 4, or -1 for none: flags 0x0014 hold codes 1 and 3 and
// give 1.
int lowestPam(std::uint16_t flags) {
  for (int c = 0; c < 4; ++c)
    if (flags & (2u << c)) return c;
  return -1;
}
}  // namespace

void Yq32PairRules::load(int tag, const PairRecord& a, const PairRecord& b, const std::array<int, 4>& sizes) {
  m_tag = tag;
  m_size = sizes;
  m_line = {};
  m_filling = true;
  const PairRecord* rec[2] = {&a, &b};
  // The group switches first, with their rules (nothing is redrawn or re-split while filling).
  m_indep = ((a.flags | b.flags) & kPairIndependent) != 0;
  applyIndependent();
  // Compatibility goes off only when both records say so, while one record is enough for
  // independence or unlinked rates.
  m_compat = !((a.flags & b.flags) & kPairCompatOff);
  applyCompatibility();
  m_unlink = ((a.flags | b.flags) & kPairUnlinkedRate) != 0;
  for (int i = 0; i < 2; ++i) {
    Line& l = L(i);
    const PairRecord& r = *rec[i];
    l.lt = (r.flags & kPairLt) != 0;
    // A stored rate of 0 on an NT line stands for the asLt box; build writes it back the same way.
    if (!l.lt) l.asLt = r.channels == 0;
    for (std::size_t k = 0; k < 4; ++k) l.e1[k] = (r.sources & (1u << k)) != 0;
    l.eth = (r.sources & kSourceEth) != 0;
    l.block = (r.flags & kPairBlocked) != 0;
    l.count = {};
    for (std::size_t k = 0; k < 4; ++k)
      if (l.e1[k]) l.count[k] = r.e1Channels[k];
    if (m_compat)  // streams 3 and 4 are not carried with compatibility on
      for (std::size_t k = 2; k < 4; ++k) l.e1[k] = false, l.count[k] = 0;
    l.pam = {};
    if (const int c = lowestPam(r.flags); c >= 0) l.pam[std::size_t(c)] = true;
  }
  m_filling = false;
  refresh();
  setSpeed(0, a.channels);
  setSpeed(1, b.channels);
  refresh();
}

void Yq32PairRules::clickLt(int x) {
  const int y = 1 - x;
  L(x).lt = true;
  if (!(!m_compat && m_indep)) L(y).lt = true;
  refresh();
}

void Yq32PairRules::clickNt(int x) {
  const int y = 1 - x;
  L(x).lt = false;
  if (m_compat || !m_indep) {
    L(y).lt = false;
    refresh();
    return;
  }
  if (!L(x).lt && !L(y).lt) L(y).lt = true;
  refresh();
}

void Yq32PairRules::setSpeed(int x, int position) {
  position = std::clamp(position, 3, maximum());
  if (L(x).speed == position) return;
  L(x).speed = position;
  // The rate is stored before the other line is called, so the nested call finds both equal and
  // the recursion stops.
  if (!m_unlink && L(1 - x).speed != position) setSpeed(1 - x, position);
  refresh();
}

void Yq32PairRules::setUnlink(bool checked) {
  m_unlink = checked;
  if (!checked) setSpeed(1, L(0).speed);
  refresh();
}

void Yq32PairRules::setAsLt(int x, bool checked) {
  L(x).asLt = checked;
  refresh();
}

void Yq32PairRules::applyCompatibility() {
  if (m_compat) {
    L(0).lt = L(1).lt;
    for (int i = 0; i < 2; ++i) {
      L(i).asLtEnabled = true;
      for (int k = 2; k < 4; ++k) {
        uncheckSource(i, k);
        L(i).e1Enabled[std::size_t(k)] = false;
      }
    }
  } else {
    for (int i = 0; i < 2; ++i) {
      L(i).asLt = true;
      L(i).asLtEnabled = false;
      L(i).e1Enabled[2] = L(i).e1Enabled[3] = true;
    }
  }
  refresh();
}

void Yq32PairRules::setCompatibility(bool on) {
  m_compat = on;
  applyCompatibility();
}

void Yq32PairRules::applyIndependent() {
  if (m_indep) {
    m_unlink = true;
    L(1).blockEnabled = true;
    if (!L(0).lt && !L(1).lt) L(1).lt = true;
    for (int k = 0; k < 4; ++k)
      if (L(0).e1[std::size_t(k)] && L(1).e1[std::size_t(k)]) uncheckSource(0, k);
  } else {
    L(0).lt = L(1).lt;
    L(1).block = false;
    L(1).blockEnabled = false;
  }
  refresh();
}

void Yq32PairRules::setIndependent(bool checked) {
  m_indep = checked;
  applyIndependent();
}

void Yq32PairRules::clickPam(int x, int code, bool checked) {
  if (checked) {
    LineCodeBoxes b{L(x).pam, {}, {}};
    chooseLineCode(b, code);
    L(x).pam = b.checked;
  } else {
    L(x).pam[std::size_t(code)] = false;
  }
  // The other fields refresh derives do not depend on the chosen code, so updating the line code
  // boxes is enough.
  lineCodes(0);
  lineCodes(1);
}

void Yq32PairRules::clickSource(int x, int k, bool checked) {
  const int y = 1 - x;
  const auto kk = std::size_t(k);
  L(x).e1[kk] = checked;
  if ((m_indep || m_compat) && L(x).e1[kk] && L(y).e1[kk]) uncheckSource(y, k);
  toggle(x, k);
  refresh();
}

// Expects e1 of line x to hold its new value already. Calls to uncheckSource from here come back
// with the box off, so they take the else branch and go no deeper.
void Yq32PairRules::toggle(int x, int k) {
  const int y = 1 - x;
  const auto kk = std::size_t(k);
  const int t = m_size[kk];
  int& cx = L(x).count[kk];
  int& cy = L(y).count[kk];
  if (L(x).e1[kk]) {
    if (m_compat || m_indep) uncheckSource(y, k);
    if (t == 1) {
      uncheckSource(y, k);
      cy = 0;
    }
    if (!m_filling) {
      if (L(y).e1[kk]) {
        // An odd size gives the extra channel to the other line: 31 becomes 15 here and 16 there.
        cx = std::max(t / 2, 1);
        cy = std::max((t + 1) / 2, 1);
      } else {
        cx = t;
      }
    }
  } else {
    if (!m_filling && L(y).e1[kk]) cy += cx;
    cx = 0;
  }
}

void Yq32PairRules::uncheckSource(int line, int k) {
  // An already cleared box must not run toggle again.
  if (!L(line).e1[std::size_t(k)]) return;
  L(line).e1[std::size_t(k)] = false;
  toggle(line, k);
}

void Yq32PairRules::setEth(int x, bool checked) {
  L(x).eth = checked;
  refresh();
}

void Yq32PairRules::setBlock(int x, bool checked) {
  L(x).block = checked;
  refresh();
}

// Moves one channel from the other line, keeping the total; a line left with none loses the
// stream.
void Yq32PairRules::plus(int x, int k) {
  const int y = 1 - x;
  const auto kk = std::size_t(k);
  if (L(y).count[kk] > 0) {
    --L(y).count[kk];
    ++L(x).count[kk];
  }
  if (L(y).count[kk] == 0) uncheckSource(y, k);
  refresh();
}

bool Yq32PairRules::plusVisible(int k) const {
  const auto kk = std::size_t(k);
  return m_line[0].sourcesVisible && m_line[1].sourcesVisible && m_line[0].e1[kk] && m_line[1].e1[kk];
}

void Yq32PairRules::lineCodes(int i) {
  Line& l = L(i);
  const LineCodeBoxes b =
      lineCodeAvailability({l.pam, l.pamEnabled, l.pamVisible}, !m_compat, l.lt, l.block, true, l.speed);
  l.pam = b.checked;
  l.pamEnabled = b.enabled;
  l.pamVisible = b.visible;
}

void Yq32PairRules::refresh() {
  if (m_filling) return;
  for (int i = 0; i < 2; ++i) {
    Line& l = L(i);
    if (l.lt) {
      l.asLtPanel = false;
      l.speedPanel = l.pamPanel = l.sourcesVisible = !l.block;
    } else {
      l.asLtPanel = true;
      l.speedPanel = !l.asLt;
      l.pamPanel = false;
      // Runs before the Ethernet share is computed below, because it can raise the other line's
      // counts.
      for (int k = 0; k < 4; ++k) uncheckSource(i, k);
      l.eth = false;
      l.sourcesVisible = false;
    }
    l.speed = std::clamp(l.speed, 3, maximum());
  }
  // The rate is an input here, so this follows the clamp to maximum().
  lineCodes(0);
  lineCodes(1);
  bool again = false;
  if (m_compat) {
    if (L(1).lt) {
      m_indepYash62 = true;
      m_indepEnabled = m_indepVisible = true;
    } else {
      m_indepYash62 = false;
      m_indepVisible = false;
      if (m_indep) {
        // Unchecking the box runs its rule: line 1 takes line 2's mode, blocking of line 2 goes.
        m_indep = false;
        L(0).lt = L(1).lt;
        L(1).block = false;
        L(1).blockEnabled = false;
        again = true;
      }
    }
  } else {
    m_indepYash62 = false;
    m_indepVisible = m_indepEnabled = true;
  }
  for (int i = 0; i < 2; ++i) {
    Line& l = L(i);
    if (m_indep) {
      l.blockVisible = true;
    } else if (l.lt) {
      l.blockVisible = true;
    } else {
      l.block = false;
      l.blockVisible = false;
    }
    l.diagram = !l.block && (l.lt || !l.asLt);
    int sum = 0;
    for (int c : l.count) sum += c;
    // Ethernet gets what the streams leave over: rate 88 with counts 32 and 31 gives 25; an
    // overbooked line gives 0.
    l.ethChannels = l.eth ? std::max(0, l.speed - sum) : 0;
  }
  // One more pass is enough: m_indep is now false, so it cannot set again.
  if (again) refresh();
}

std::array<PairRecord, 2> Yq32PairRules::build() const {
  std::array<PairRecord, 2> out{};
  for (std::size_t i = 0; i < 2; ++i) {
    const Line& l = m_line[i];
    PairRecord& r = out[i];
    if (l.lt) {
      r.channels = std::uint8_t(l.speed);
      r.flags |= kPairLt;
      for (std::size_t c = 0; c < 4; ++c)
        if (l.pam[c]) r.flags |= std::uint16_t(2u << c);
      for (std::size_t k = 0; k < 4; ++k)
        if (l.e1[k]) {
          r.sources |= std::uint16_t(1u << k);
          r.e1Channels[k] = std::uint8_t(std::clamp(l.count[k], 0, 255));
        }
      if (l.eth) {
        r.sources |= kSourceEth;
        r.ethChannels = std::uint8_t(std::clamp(l.ethChannels, 0, 255));
      }
    } else {
      // An NT record carries no streams, Ethernet or line code, only its rate or 0.
      r.channels = l.asLt ? 0 : std::uint8_t(l.speed);
    }
    // Group switches go into both records, which load requires for compatibility off.
    if (!m_compat) r.flags |= kPairCompatOff;
    if (m_indep) r.flags |= kPairIndependent;
    if (m_unlink) r.flags |= kPairUnlinkedRate;
    if (l.block) r.flags |= kPairBlocked;
  }
  return out;
}

}  // namespace devices::yq32
