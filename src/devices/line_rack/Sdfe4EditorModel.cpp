// The SHDSL modem configuration editor's rules.
#include "devices/line_rack/Sdfe4EditorModel.h"

#include <algorithm>

namespace devices::rack {

using namespace sdfe4;

namespace {
// Holds the editing state of two DSL lines and their E1 streams and keeps it consistent. Setters
// change one field and carry the effect to the other line or to channel counts; normalize then
// removes combinations the unit or line modes do not allow. build encodes the state as a record
// and timeslot map, and apply decodes them. The filling counter, while nonzero, suppresses
// propagation between lines and makes normalize return at once. Of the methods here only reset
// calls normalize, so callers run it after an edit or apply.
std::uint8_t atLeast1(int v) { return std::uint8_t(std::max(1, v)); }
}  // namespace

// Line A counts only when it is LT and not blocked; for line B the LT mode is enough.
bool Sdfe4EditorModel::carried(int k) const {
  return (line[0].lt && !line[0].blocked && line[0].carries(k)) || (line[1].lt && line[1].carries(k));
}

// Not a pure query: a structured stream with an empty selection is given timeslots 0 and 16 and
// its vsk flag, and then counts as 2. The result is therefore never zero. An unstructured stream
// is 32 whatever is selected.
int Sdfe4EditorModel::streamSize(int k) {
  if (e1[std::size_t(k)].unstructured) return 32;
  const int n = sel.count(k);
  if (n) return n;
  sel.ts[std::size_t(k)][0] = sel.ts[std::size_t(k)][16] = 1;
  sel.vsk[std::size_t(k)] = 1;
  return 2;
}

std::array<int, kSdfe4Streams> Sdfe4EditorModel::streamSizes() {
  std::array<int, kSdfe4Streams> t{};
  for (int k = 0; k < kSdfe4Streams; ++k) t[std::size_t(k)] = streamSize(k);
  return t;
}

// Ethernet gets what the E1 streams leave of the line's speed: speed 36 with streams of 16 and 12
// leaves 8. Streams that exceed the speed give 0, not a negative count.
int Sdfe4EditorModel::ethChannels(int x) const {
  const Sdfe4Line& l = line[std::size_t(x)];
  int e1sum = 0;
  for (int k = 0; k < kSdfe4Streams; ++k)
    if (l.carries(k)) e1sum += l.ch[std::size_t(k)];
  return std::max(0, l.speed - e1sum);
}

void Sdfe4EditorModel::clampSpeeds() {
  for (auto& l : line) l.speed = std::clamp(l.speed, kMinSpeed, currentMax());
}

void Sdfe4EditorModel::reset() {
  ++filling;
  compatibility = unlink = indepPairs = parMode = false;
  masterHalf = baseModem = true;
  ethFilter = true;
  for (auto& l : line) l = Sdfe4Line{};
  for (auto& s : e1) s = Sdfe4Stream{};
  sel = {};
  for (int k = 0; k < kSdfe4Streams; ++k) {
    sel.ts[std::size_t(k)][0] = sel.ts[std::size_t(k)][16] = 1;
    sel.vsk[std::size_t(k)] = 1;
  }
  // The counter must drop first, or normalize would do nothing. hardwareRule precedes it because
  // normalize empties a line A marked as blocked.
  --filling;
  hardwareRule();
  normalize();
}

void Sdfe4EditorModel::setMode(int x, bool lt) {
  auto mode = [&](int i) {
    line[std::size_t(i)].lt = lt;
    line[std::size_t(i)].speedAsLt = !lt;
  };
  mode(x);
  // Lines that are not independent share one mode, so the other line follows.
  if (!independent() && !filling) mode(1 - x);
}

void Sdfe4EditorModel::setSpeed(int x, int v) {
  line[std::size_t(x)].speed = std::clamp(v, kMinSpeed, currentMax());
  if (!unlink && !filling) line[std::size_t(1 - x)].speed = line[std::size_t(x)].speed;
}

void Sdfe4EditorModel::setSpeedAsLt(int x, bool on) {
  line[std::size_t(x)].speedAsLt = on;
  if (!unlink && !filling) line[std::size_t(1 - x)].speed = line[std::size_t(x)].speed;
}

void Sdfe4EditorModel::setUnlink(bool on) {
  unlink = on;
  // When the speeds are linked again, line A's value wins.
  if (!on && !filling) line[1].speed = line[0].speed;
}

void Sdfe4EditorModel::setCompatibility(bool on) {
  compatibility = on && extended();
  if (compatibility) {
    // Line B sets the common mode here, whereas setIndepPairs copies from line A.
    line[0].lt = line[1].lt;
    parMode = false;
  }
  clampSpeeds();
}

// Settles stream k after line x has taken it. The other line loses it where sharing is ruled out;
// otherwise the two divide the channels. While filling, that removal still happens but the counts
// of line x are left alone.
void Sdfe4EditorModel::checkRule(int x, int k) {
  Sdfe4Line &lx = line[std::size_t(x)], &ly = line[std::size_t(1 - x)];
  const std::size_t K = std::size_t(k);
  if (compatibility || !extended() || indepPairs) {
    ly.src[K] = false;
    ly.ch[K] = 0;
  }
  const int t = streamSize(k);
  // A single timeslot cannot be divided, so the line just chosen keeps it.
  if (t == 1) {
    ly.src[K] = false;
    ly.ch[K] = 0;
  }
  if (filling) return;
  if (ly.carries(k)) {
    // Rounding down here and up for the other line keeps the sum equal to t: 7 splits into 3 and
    // 4.
    lx.ch[K] = atLeast1(t / 2);
    ly.ch[K] = atLeast1((t + 1) / 2);
  } else {
    lx.ch[K] = std::uint8_t(t);
  }
}

void Sdfe4EditorModel::setSource(int x, int k, bool on) {
  Sdfe4Line &lx = line[std::size_t(x)], &ly = line[std::size_t(1 - x)];
  const std::size_t K = std::size_t(k);
  lx.src[K] = on;
  if (on) {
    checkRule(x, k);
    return;
  }
  // Releasing a shared stream hands its channels to the line that still carries it, 16 + 16 giving
  // 32. The cap applies before the cast, so the byte cannot wrap.
  if (!filling && ly.carries(k)) ly.ch[K] = std::uint8_t(std::min(255, ly.ch[K] + lx.ch[K]));
  lx.ch[K] = 0;
}

// Moves one channel from the other line to line x, leaving their sum unchanged. It does nothing
// when the other line has none, and that line drops the stream when it gives up its last.
void Sdfe4EditorModel::plus(int x, int k) {
  Sdfe4Line &lx = line[std::size_t(x)], &ly = line[std::size_t(1 - x)];
  const std::size_t K = std::size_t(k);
  if (ly.ch[K] == 0) return;
  --ly.ch[K];
  ++lx.ch[K];
  if (ly.ch[K] == 0) ly.src[K] = false;
}

void Sdfe4EditorModel::setUnstructured(int k, bool on) {
  const std::size_t K = std::size_t(k);
  e1[K].unstructured = on;
  if (filling) return;
  Sdfe4Line &a = line[0], &b = line[1];
  const bool both = a.carries(k) && b.carries(k);
  // Read after the flag changes, so it is 32 when switching on and the selection's count when
  // switching off.
  const int t = streamSize(k);
  if (on) {
    if (both) {
      a.ch[K] = b.ch[K] = 16;
    } else {
      a.ch[K] = a.carries(k) ? 32 : 0;
      b.ch[K] = b.carries(k) ? 32 : 0;
    }
    return;
  }
  // One timeslot cannot serve both lines; line B keeps it.
  if (both && t < 2) {
    a.ch[K] = 0;
    a.src[K] = false;
    b.ch[K] = 1;
  } else if (both) {
    a.ch[K] = atLeast1(t / 2);
    b.ch[K] = atLeast1((t + 1) / 2);
  } else {
    a.ch[K] = a.carries(k) ? std::uint8_t(t) : 0;
    b.ch[K] = b.carries(k) ? std::uint8_t(t) : 0;
  }
}

void Sdfe4EditorModel::setHdb(int k, bool hdb) {
  // Without extended() the line code is common to all streams, so k is ignored.
  if (!extended()) {
    for (auto& s : e1) s.hdb = hdb;
    return;
  }
  e1[std::size_t(k)].hdb = hdb;
}

void Sdfe4EditorModel::chooseCode(int x, int index) { chooseLineCode(line[std::size_t(x)].code, index); }

// `before` must be the result of streamSizes() taken before the selection was edited. Streams
// whose size did not change keep their split, including one adjusted with plus.
void Sdfe4EditorModel::afterSelection(const std::array<int, kSdfe4Streams>& before) {
  for (int k = 0; k < kSdfe4Streams; ++k) {
    const std::size_t K = std::size_t(k);
    const int t = streamSize(k);
    if (t == before[K]) continue;
    Sdfe4Line &a = line[0], &b = line[1];
    if (a.carries(k) && b.carries(k)) {
      const int sum = a.ch[K] + b.ch[K];
      // Lines that held nothing of the stream share it evenly rather than both ending with none.
      const int na = sum ? int(float(t) * (float(a.ch[K]) / float(sum))) : t / 2;
      // Line A's share is truncated and line B takes the remainder, so the sum is exactly t. Going
      // from 8 and 24 to t = 10 gives 2 and 8; t = 3 gives 0 and 3, and line A then drops the
      // stream.
      a.ch[K] = std::uint8_t(na);
      b.ch[K] = std::uint8_t(t - na);
      if (a.ch[K] == 0) a.src[K] = false;
      if (b.ch[K] == 0) b.src[K] = false;
    } else if (a.carries(k)) {
      a.ch[K] = std::uint8_t(t);
    } else if (b.carries(k)) {
      b.ch[K] = std::uint8_t(t);
    }
  }
}

void Sdfe4EditorModel::setIndepPairs(bool on) {
  indepPairs = on;
  if (!on) line[1].lt = line[0].lt;
  // Line A is visited first, so when sharing is ruled out a stream present on both lines stays on
  // A.
  for (int x = 0; x < 2; ++x)
    for (int k = 0; k < kSdfe4Streams; ++k)
      if (line[std::size_t(x)].carries(k)) checkRule(x, k);
}

// In parMode the two roles dictate both line modes and the pairs become independent. With
// baseSplit, line A gives up streams 0 to 3 and line B the rest; without it both lines lose every
// stream and Ethernet.
void Sdfe4EditorModel::expansionRule() {
  if (parMode) {
    const ExpansionRole r = expansionRole(masterHalf, baseModem);
    line[0].lt = r.lineALt;
    line[1].lt = r.lineBLt;
    if (r.baseSplit) {
      for (int k = 0; k < kSdfe4Streams; ++k) {
        Sdfe4Line& l = line[k < 4 ? 0 : 1];
        l.src[std::size_t(k)] = false;
        l.ch[std::size_t(k)] = 0;
      }
    } else {
      for (auto& l : line) {
        l.src.fill(false);
        l.ch.fill(0);
        l.eth = false;
      }
      for (auto& s : e1) s.unstructured = false;
    }
    indepPairs = true;
  }
  line[0].blocked = false;
  if (!filling && !unlink) line[1].speed = line[0].speed;
}

void Sdfe4EditorModel::setParMode(bool on) {
  // A request the unit cannot honour ends as off, and expansionRule runs in either case.
  parMode = on && expansionOffered() && !sdfe4LineALocked(unit.hardware);
  expansionRule();
}

void Sdfe4EditorModel::setRoles(bool master, bool base) {
  masterHalf = master;
  baseModem = base;
  expansionRule();
}

// Locked hardware overrides a request to unblock line A.
void Sdfe4EditorModel::setBlockedA(bool on) { line[0].blocked = on || sdfe4LineALocked(unit.hardware); }

void Sdfe4EditorModel::hardwareRule() {
  if (!sdfe4LineALocked(unit.hardware)) return;
  line[0].blocked = true;
  parMode = false;
}

// The order matters: unsupported modes go off first, then speeds are clamped and closed lines
// emptied, and only then are stream options judged, because they depend on which lines still carry
// something.
void Sdfe4EditorModel::normalize() {
  if (filling) return;
  if (!extended()) compatibility = false;
  if (!expansionOffered()) parMode = false;
  clampSpeeds();
  const int n = usableStreams();
  for (int x = 0; x < 2; ++x) {
    Sdfe4Line& l = line[std::size_t(x)];
    // Only line A can be blocked; an NT line holds no sources of its own.
    const bool open = l.lt && !(x == 0 && l.blocked);
    for (int k = 0; k < kSdfe4Streams; ++k)
      if (!open || k >= n) {
        l.src[std::size_t(k)] = false;
        l.ch[std::size_t(k)] = 0;
      }
    if (!open || !unit.ethernet()) l.eth = false;
    if (l.lt) l.speedAsLt = false;
  }
  // The filter needs an Ethernet unit and either a line with Ethernet or an NT line, and is off on
  // the half of an expansion pair that is not the base modem.
  if (!unit.ethernet() || !(line[0].eth || line[1].eth || anyNt()) || (parMode && !baseModem)) ethFilter = false;
  for (int k = 0; k < kSdfe4Streams; ++k) {
    Sdfe4Stream& s = e1[std::size_t(k)];
    const bool on = line[0].carries(k) || line[1].carries(k);
    if (!(k < n && (on || anyNt()))) s.crcIn = s.crcOut = false;
    if (!on) {
      s.unstructured = false;
      if (!anyNt()) s.hdb = true;
    }
  }
  // A second pass, because code availability depends on the final mode, blocking and speed.
  for (int x = 0; x < 2; ++x) {
    Sdfe4Line& l = line[std::size_t(x)];
    const bool blocked = x == 0 && l.blocked;
    l.code = lineCodeAvailability(l.code, normalCodes(), l.lt, blocked, l.lt && !blocked, l.speed);
  }
}

// Encodes the current state without changing it, so it should follow normalize. The compatibility
// and Ethernet filter bits are inverted: each is set when the option is off.
std::pair<Sdfe4ModemConfig, Sdfe4TimeslotMap> Sdfe4EditorModel::build() const {
  Sdfe4ModemConfig r;
  auto& b = r.bytes;
  if (extended() && !compatibility) b[kFlags] |= kCompatOff;
  for (int x = 0; x < 2; ++x) {
    const Sdfe4Line& l = line[std::size_t(x)];
    const std::size_t countAt = x ? kLineBCount : kLineACount;
    if (l.lt) {
      b[kFlags] |= x ? kLineBLt : kLineALt;
      // A blocked line A writes only its blocked flag, with no speed, streams or code.
      if (x == 0 && l.blocked) {
        r.setLineFlags(0, kLineBlocked);
      } else {
        std::uint16_t f = 0;
        // Only streams 0 to 3 have a bit in the line flags; later ones are recognised in apply by
        // a nonzero channel count.
        for (int k = 0; k < 4; ++k)
          if (l.carries(k)) f |= std::uint16_t(1u << k);
        if (l.eth) f |= kLineEth;
        const int c = l.code.chosen();
        if (c >= 0) f |= std::uint16_t(kTcpam16 << c);
        r.setLineFlags(x, f);
        b[countAt] = std::uint8_t(l.speed);
        for (int k = 0; k < kSdfe4Streams; ++k)
          if (l.carries(k)) r.channels(x, k) = l.ch[std::size_t(k)];
        if (l.eth) b[x ? kEthB : kEthA] = std::uint8_t(ethChannels(x));
      }
    } else if (!l.speedAsLt) {
      b[countAt] = std::uint8_t(l.speed);
    }
  }
  if (unlink) b[kFlags] |= kUnlink;
  if (!ethFilter) b[kEthFilterOff] |= 1;
  for (int k = 0; k < kSdfe4Streams; ++k) {
    const Sdfe4Stream& s = e1[std::size_t(k)];
    const int bit = k < 4 ? k : k - 4;
    if (k < 4) {
      // Input bits take the low half of the byte and output bits the high half: stream 2 uses 0x04
      // and 0x20 shifted once more, 0x40.
      if (s.crcIn) b[kCrc4] |= std::uint8_t(1u << bit);
      if (s.crcOut) b[kCrc4] |= std::uint8_t(1u << (bit + 4));
      if (s.unstructured) b[kUnstructured] |= std::uint8_t(1u << bit);
      if (s.hdb) b[kHdb3] |= std::uint8_t(1u << bit);
      if (sel.vsk[std::size_t(k)]) b[kVsk] |= std::uint8_t(1u << bit);
    } else {
      if (s.unstructured) b[kUnstructured2] |= std::uint8_t(1u << bit);
      if (sel.vsk[std::size_t(k)]) b[kVsk2] |= std::uint8_t(1u << bit);
    }
  }
  if (indepPairs) b[kFlags] |= kIndepPairs;
  std::array<bool, kSdfe4Streams> carry{}, unstr{};
  for (int k = 0; k < kSdfe4Streams; ++k) {
    carry[std::size_t(k)] = carried(k);
    unstr[std::size_t(k)] = e1[std::size_t(k)].unstructured;
  }
  Sdfe4TimeslotMap map;
  buildTimeslotMap(sel, carry, unstr, line[0].lt || line[1].lt, map, r);
  if (parMode) {
    b[kFlags] |= kParMode;
    if (masterHalf) b[kFlags] |= kMasterHalf;
    if (baseModem) b[kFlags] |= kBaseModem;
  }
  return {r, map};
}

// Decodes a private copy, so the record's flags can be masked to what the unit supports before
// they are read. Modes are settled first, then lines, streams and finally the timeslot selection,
// each relying on the step before. filling stays raised throughout so that linked speeds are not
// copied over loaded ones.
void Sdfe4EditorModel::apply(const Sdfe4ModemConfig& record, const Sdfe4TimeslotMap& map) {
  Sdfe4ModemConfig r = record;
  auto& b = r.bytes;
  ++filling;
  // Copies line B's LT bit to line A for cases where both lines must share one mode.
  auto sameModeAsB = [&] { b[kFlags] = std::uint8_t((b[kFlags] & ~kLineALt) | ((b[kFlags] & kLineBLt) ? kLineALt : 0)); };
  unlink = b[kFlags] & kUnlink;
  if (extended()) {
    compatibility = !(b[kFlags] & kCompatOff);
    if (compatibility) {
      b[kFlags] &= std::uint8_t(~(kParMode | kBaseModem | kMasterHalf));
      sameModeAsB();
    }
  } else {
    compatibility = false;
    b[kFlags] &= std::uint8_t(~(kParMode | kBaseModem | kMasterHalf));
    sameModeAsB();
    // Clearing the masks and the second group's bytes in the copy lets the decoding below serve
    // both kinds of unit.
    for (int k = 0; k < kSdfe4Streams; ++k) r.setMask(k, 0);
    b[kUnstructured2] = b[kVsk2] = 0;
    std::fill(b.begin() + kChannelsA2, b.begin() + kChannelsA2 + 8, std::uint8_t(0));
  }
  setCompatibility(compatibility);
  indepPairs = b[kFlags] & kIndepPairs;
  if (!indepPairs) sameModeAsB();
  if (!compatibility && extended()) {
    parMode = b[kFlags] & kParMode;
    baseModem = b[kFlags] & kBaseModem;
    masterHalf = b[kFlags] & kMasterHalf;
  } else {
    parMode = false;
  }
  // Must precede the line loop: it rewrites modes and clears streams, and the loop then loads the
  // record's own values.
  expansionRule();
  for (int x = 0; x < 2; ++x) {
    Sdfe4Line& l = line[std::size_t(x)];
    const std::uint16_t f = r.lineFlags(x);
    const std::uint8_t count = r.lineCount(x);
    l.src.fill(false);
    l.ch.fill(0);
    l.eth = false;
    l.lt = b[kFlags] & (x ? kLineBLt : kLineALt);
    if (l.lt) {
      l.speedAsLt = false;
      l.blocked = x == 0 && (f & kLineBlocked);
      if (!l.blocked) {
        for (int k = 0; k < 4; ++k) {
          l.src[std::size_t(k)] = (f >> k) & 1;
          l.ch[std::size_t(k)] = r.channels(x, k);
        }
        for (int k = 4; k < kSdfe4Streams; ++k) {
          l.ch[std::size_t(k)] = r.channels(x, k);
          l.src[std::size_t(k)] = l.ch[std::size_t(k)] != 0;
        }
        l.eth = f & kLineEth;
        l.code = {};
        // The lowest set bit wins: with bits 7 and 9 set, only entry 1 is checked.
        for (int c = 0; c < 4; ++c)
          if ((f >> (6 + c)) & 1) {
            l.code.checked[std::size_t(c)] = true;
            break;
          }
        l.speed = count;
      }
    } else {
      l.blocked = false;
      l.speedAsLt = count == 0;
      l.speed = count;
    }
  }
  ethFilter = !(b[kEthFilterOff] & 1);
  for (int k = 0; k < kSdfe4Streams; ++k) {
    Sdfe4Stream& s = e1[std::size_t(k)];
    if (k < 4) {
      s.crcIn = (b[kCrc4] >> k) & 1;
      s.crcOut = (b[kCrc4] >> (k + 4)) & 1;
      s.hdb = (b[kHdb3] >> k) & 1;
    }
    s.unstructured = r.unstructured(k);
    sel.vsk[std::size_t(k)] = r.vsk(k);
  }
  std::array<bool, kSdfe4Streams> carry{};
  // Needs the lines already decoded, since carried looks at their modes and sources.
  for (int k = 0; k < kSdfe4Streams; ++k) carry[std::size_t(k)] = carried(k);
  selectionFromMap(map, r, carry, !compatibility && extended(), sel);
  // A zero count was stored as an NT line's speed above; this brings it back into range.
  clampSpeeds();
  // Comes last because expansionRule and the line loop both rewrite line A's blocked flag.
  hardwareRule();
  --filling;
}

}  // namespace devices::rack
