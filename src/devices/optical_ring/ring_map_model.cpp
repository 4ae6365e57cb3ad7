// The configuration editors' marks, controls and rules.
#include "devices/optical_ring/ring_map_model.h"

namespace devices::ring {

namespace {

// Keeps the editor's marks and check states in step with the working configuration while streams,
// Ethernet ports and transit channels are mapped. An action edits the map entries, ShowMaps
// derives the marks from them, and the stream and Ethernet setters rely on those marks, so a box
// stays on only if its mark was set first. The port, mode, stream and Ethernet setters call one
// another; the recursion ends because they return when the value is already set. ShowConfiguration
// loads the controls from the record, and BuildConfigRecord makes a record from the controls. The
// ringE1 functions edit a record's per-stream bits directly.
constexpr std::uint32_t kRingStreamBit(int n) { return 1u << n; }

bool ringFree(std::uint8_t e) { return e < 0x20; }

}  // namespace

// Keeps a reference to the working copy and does not read it yet: the marks start as 255 until
// ShowMaps or ShowConfiguration runs.
RingMapModel::RingMapModel(RingConfig& working, bool ringMode) : m_w(working), m_ring(ringMode) {
  for (auto& g : m_mapper) g.fill(kMarkNone);
  m_stream.fill(kMarkNone);
  m_eth.fill(kMarkNone);
  m_c.ringChecked = ringMode;
}

// In ring mode 0x43 and 0xC3 both belong to stream 3; in line mode 0xC3 does not count, so it is
// cleared like a foreign entry.
bool RingMapModel::e1Entry(std::uint8_t e) const {
  // The ring editor takes every entry with bit 6 set as a stream (E1 and reserved E1).
  if (m_ring) return (e & 0x40) != 0 && ringEntryNumber(e) < 16;
  return ringEntryKind(e) == RingEntryKind::E1;
}

int RingMapModel::ethernetChannels(int m) const {
  int k = 0;
  for (const auto& map : m_w.maps)
    for (std::uint8_t e : map) k += e == std::uint8_t(kEntryEthernet + m) ? 1 : 0;
  return k;
}

// Only the cells past the 73 channels are reset in the mapper grids, since ShowMaps rewrites the
// others but never touches these. Stream and Ethernet marks stay empty, so the streams read as
// unmapped until the maps are shown.
void RingMapModel::opened(bool unitInRing) {
  for (auto& g : m_mapper)
    for (int c = kRingMapSize; c < kMapperCells; ++c) g[std::size_t(c)] = kMarkNone;
  m_stream.fill(kMarkNone);
  m_eth.fill(kMarkNone);
  m_c.ringChecked = unitInRing;
}

// Sets marks but never removes one for a stream or port that has left the maps; whoever frees the
// entries must reset that mark first. If a stream occurs more than once, the last hit wins, going
// channel by channel with port 1 before port 2.
void RingMapModel::ShowMaps() {
  for (int i = 0; i < int(kRingMapSize); ++i)
    for (int p = 0; p < 2; ++p) {
      const std::uint8_t e = entry(p, i);
      m_mapper[std::size_t(p)][std::size_t(i)] = e;
      const RingEntryKind k = ringEntryKind(e);
      // The mark packs the place of the stream: channel 10 on port 1 gives 10, on port 2 gives
      // 138, and a reserved entry adds 256 to either.
      if (k == RingEntryKind::E1) m_stream[std::size_t(ringEntryNumber(e))] = i + 128 * p;
      else if (k == RingEntryKind::Reserved && m_ring) m_stream[std::size_t(ringEntryNumber(e))] = i + 256 + 128 * p;
      else if (k == RingEntryKind::Ethernet) m_eth[std::size_t(ringEntryNumber(e))] = p + 1;
    }
}

// Loads the controls in a fixed order: ports first, then the marks, then the port modes, and last
// the stream and Ethernet boxes, which need the marks. It can also change the working copy,
// because switching a box or port off runs the same rules as an operator's click.
void RingMapModel::ShowConfiguration(const RingUnitFacts& unit) {
  const RingConfigRecord& r = m_w.record;
  // Resetting to None makes the later selectMode calls see a change, so their rules run even if
  // the mode is the same as before.
  if (!m_ring) m_c.mode = {RingPortMode::None, RingPortMode::None};
  m_c.streamVisible.fill(false);
  m_c.ethBoxVisible.fill(false);
  m_stream.fill(kMarkNone);
  m_eth.fill(kMarkNone);
  if (m_ring) {
    m_c.port2Box = unit.opticalPorts != 1;
    // A stored priority of 0 is outside the 1..255 range and is shown as 255.
    m_c.priority = r.modes == 0 ? 255 : r.modes;
  } else {
    if (unit.opticalPorts != 1) {
      m_c.port2Box = true;
      const bool on = (r.interfaces & kIfOptical2) != 0;
      setPortChecked(1, on);
      // Set again after setPortChecked, because that call returns early when the port's state does
      // not change and would leave old visibility in place.
      m_c.modeBoxVisible[1] = m_c.transitVisible[1] = m_c.mapperVisible[1] = m_c.transitVisible[0] = on;
    } else {
      m_c.port2Box = false;
      setPortChecked(1, false);
      m_c.transitVisible[0] = false;
    }
    const bool on1 = (r.interfaces & kIfOptical1) != 0;
    setPortChecked(0, on1);
    m_c.modeBoxVisible[0] = m_c.mapperVisible[0] = on1;
    if (!on1) m_c.transitVisible[0] = false;
  }
  ShowMaps();
  const int s = unit.streams();
  m_c.streamCount = s;
  for (int n = 0; n < 16; ++n) {
    const int group = n / 4;
    // Streams come in groups of four: with 2 groups, streams 0..7 are visible; with 0 groups, none
    // are.
    m_c.streamVisible[std::size_t(n)] = unit.groups != 0 && (group == 0 || (group == 1 && unit.groups >= 2) ||
                                                             (group == 2 && unit.groups >= 3) || unit.groups == 4);
  }
  m_c.ethBoxVisible[0] = unit.ethernetPorts == 1 || unit.ethernetPorts == 2;
  m_c.ethBoxVisible[1] = unit.ethernetPorts == 2;
  if (!m_ring) {
    auto modeOf = [](int nibble) {
      return nibble == 1 ? RingPortMode::Slave : nibble == 2 ? RingPortMode::Transit : RingPortMode::Master;
    };
    // The low nibble is port 1 and the high nibble port 2. With 0x22 and both ports on, the first
    // call already puts both in transit and the second returns at once.
    if (m_c.ju[0]) selectMode(0, modeOf(r.modes & 0x0F));
    if (m_c.ju[1]) selectMode(1, modeOf(r.modes >> 4));
  }
  // A bit set for a stream with no channel does not survive: the box goes straight back off and
  // the stream's settings bits are cleared.
  for (int n = 0; n < 16; ++n) setStreamChecked(n, (r.interfaces & kRingStreamBit(n)) != 0);
  for (int m = 0; m < 2; ++m) {
    // Shifting kIfEth1 by m gives bit 16 for the first port and bit 17 for the second. The filter
    // box is usable only while its port is on.
    if (r.interfaces & (kIfEth1 << m)) {
      setEthernetChecked(m, true);
      m_c.filterEnabled[std::size_t(m)] = true;
      m_c.filter[std::size_t(m)] = (r.filter >> m) & 1;
    } else {
      setEthernetChecked(m, false);
      m_c.filterEnabled[std::size_t(m)] = false;
      m_c.filter[std::size_t(m)] = false;
    }
  }
}

// Frees the stream's channels but leaves its check box and settings bits alone, which lets drop
// move a stream without losing them. Does nothing for a stream without a mark, even if the maps
// hold an entry for it.
void RingMapModel::FreeE1Stream(int n, bool refresh) {
  if (n < 0 || n > 15 || m_stream[std::size_t(n)] == kMarkNone) return;
  bool done = false;
  for (int i = 0; i < int(kRingMapSize) && !done; ++i)
    for (int p = 0; p < 2 && !done; ++p) {
      const std::uint8_t e = entry(p, i);
      if (!e1Entry(e) || ringEntryNumber(e) != n) continue;
      entry(p, i) = kEntryFree;
      // A reserved pair goes as a whole; the ring editor frees every hit, the line editor the first one.
      if (m_ring && (e & 0xC0) == kEntryReserved) entry(1 - p, i) = kEntryFree;
      done = !m_ring;
    }
  // Cleared before the refresh, so that ShowMaps can set it again if a second entry of the stream
  // is still in the maps.
  m_stream[std::size_t(n)] = kMarkNone;
  if (refresh) ShowMaps();
}

// Frees a channel together with whatever depends on it, and leaves the mapper marks stale: the
// caller must run ShowMaps when its edits are done.
void RingMapModel::ClearChannel(int p, int i) {
  const std::uint8_t e = entry(p, i);
  if (ringFree(e)) return;
  if ((e & 0xE0) == kEntryTransit) {
    // Transit joins the same channel of both ports, so one half cannot stay behind alone.
    entry(0, i) = entry(1, i) = kEntryFree;
  } else if (e1Entry(e)) {
    const int n = ringEntryNumber(e);
    // Freeing first removes the mark, so the uncheck that follows finds nothing to free and skips
    // its refresh, but still clears the settings bits.
    FreeE1Stream(n, false);
    setStreamChecked(n, false);
    entry(p, i) = kEntryFree;  // also when the stream's cell did not know this channel
  } else if (ringEntryKind(e) == RingEntryKind::Ethernet) {
    const int m = ringEntryNumber(e);
    entry(p, i) = kEntryFree;
    // The Ethernet port stays on while another channel of this map carries it; only the last one
    // switches it off.
    for (std::uint8_t x : m_w.maps[std::size_t(p)])
      if (x == e) return;
    // The mark goes first, so that setEthernetChecked does not sweep and redraw the maps again.
    m_eth[std::size_t(m)] = kMarkNone;
    setEthernetChecked(m, false);
    m_c.filter[std::size_t(m)] = false;
    m_c.filterEnabled[std::size_t(m)] = false;
  } else {
    // A foreign entry (or a reserved one in line mode) has no stream or port behind it.
    entry(p, i) = kEntryFree;
  }
}

// Switching a port on only shows its controls; switching it off empties its map and unchecks the
// streams and Ethernet ports found there. Has no effect in ring mode.
void RingMapModel::setPortChecked(int p, bool checked) {
  if (m_ring || m_c.ju[std::size_t(p)] == checked) return;
  m_c.ju[std::size_t(p)] = checked;
  const int q = 1 - p;
  if (checked) {
    m_c.modeBoxVisible[std::size_t(p)] = m_c.mapperVisible[std::size_t(p)] = true;
    // The transit choice needs both ports, so it appears on both sides only once the other port is
    // on too.
    if (m_c.ju[std::size_t(q)]) m_c.transitVisible = {true, true};
    return;
  }
  m_c.transitVisible = {false, false};
  m_c.modeBoxVisible[std::size_t(p)] = m_c.mapperVisible[std::size_t(p)] = false;
  for (int i = 0; i < int(kRingMapSize); ++i) {
    const std::uint8_t e = entry(p, i);
    const RingEntryKind k = ringEntryKind(e);
    if (k == RingEntryKind::Transit) {
      entry(0, i) = entry(1, i) = kEntryFree;
    } else if (k == RingEntryKind::E1) {
      const int n = ringEntryNumber(e);
      setStreamChecked(n, false);
      // Needed when the stream's box was already off: setStreamChecked then returns early and
      // leaves the entry mapped. The assignment after it covers a second entry of the same stream,
      // since line mode frees just the first hit.
      FreeE1Stream(n, false);
      entry(p, i) = kEntryFree;
    } else if (k == RingEntryKind::Ethernet) {
      const int m = ringEntryNumber(e);
      entry(p, i) = kEntryFree;
      setEthernetChecked(m, false);
      m_c.filterEnabled[std::size_t(m)] = false;
      m_eth[std::size_t(m)] = kMarkNone;
    } else {
      entry(p, i) = kEntryFree;
    }
  }
  ShowMaps();
}

// Sets a port's mode and adjusts the other port when transit is entered or left. None is refused
// here; ShowConfiguration alone resets to it.
void RingMapModel::selectMode(int p, RingPortMode mode) {
  if (m_ring || m_c.mode[std::size_t(p)] == mode || mode == RingPortMode::None) return;
  // Stored before the other port is touched, because the nested call comes back to this port and
  // must find the value already set.
  m_c.mode[std::size_t(p)] = mode;
  const int q = 1 - p;
  if (mode == RingPortMode::Transit) {
    // Transit is a mode of the pair: both ports or neither.
    if (!m_c.ju[std::size_t(q)]) selectMode(p, RingPortMode::Master);
    else selectMode(q, RingPortMode::Transit);
    return;
  }
  // Leaving transit on one port makes the other one Master and frees the transit channels, which
  // have no meaning outside that mode. Streams and Ethernet entries stay.
  if (m_c.mode[std::size_t(q)] == RingPortMode::Transit) {
    selectMode(q, RingPortMode::Master);
    for (auto& map : m_w.maps)
      for (std::uint8_t& e : map)
        if (ringEntryKind(e) == RingEntryKind::Transit) e = kEntryFree;
    ShowMaps();
  }
}

void RingMapModel::setStreamChecked(int n, bool checked) {
  if (n < 0 || n > 15 || m_c.stream[std::size_t(n)] == checked) return;
  m_c.stream[std::size_t(n)] = checked;
  if (checked) {
    // A stream is switched on only by mapping it.
    if (!streamMapped(n)) setStreamChecked(n, false);
    return;
  }
  // Switching off frees the channels and also drops the per-stream settings, so a stream mapped
  // again later starts from cleared bits. For stream 3 the mask is 0xFFF7. Ring mode keeps the
  // reserve bit.
  FreeE1Stream(n, true);
  const auto bit = std::uint16_t(~(1u << n));
  m_w.record.unstructured &= bit;
  m_w.record.crc4 &= bit;
  if (!m_ring) m_w.record.reserve &= bit;
}

void RingMapModel::freeEthernetEverywhere(int m) {
  for (auto& map : m_w.maps)
    for (std::uint8_t& e : map)
      if (e == std::uint8_t(kEntryEthernet + m)) e = kEntryFree;
}

void RingMapModel::setEthernetChecked(int m, bool checked) {
  if (m < 0 || m > 1 || m_c.eth[std::size_t(m)] == checked) return;
  m_c.eth[std::size_t(m)] = checked;
  if (checked) {
    // A port without a channel cannot stay on. The nested call ends at the empty mark and leaves
    // the maps alone.
    if (m_eth[std::size_t(m)] == kMarkNone) setEthernetChecked(m, false);
    return;
  }
  if (m_eth[std::size_t(m)] != kMarkNone) {
    m_c.filterEnabled[std::size_t(m)] = false;
    freeEthernetEverywhere(m);
    m_eth[std::size_t(m)] = kMarkNone;
    ShowMaps();
  }
}

void RingMapModel::setFilterChecked(int m, bool checked) { m_c.filter[std::size_t(m)] = checked; }

void RingMapModel::setPriority(int value) { m_c.priority = value < 1 ? 1 : value > 255 ? 255 : value; }

// Decides without changing anything; drop repeats this test before its first edit, so a refused
// drop leaves the state untouched.
bool RingMapModel::dropAccepted(const RingDragSource& from, int p, int t) const {
  if (p < 0 || p > 1 || t < 0 || t >= int(kRingMapSize)) return false;
  switch (from.kind) {
    case RingDragSource::Stream: return from.index >= 0 && from.index < m_c.streamCount;
    case RingDragSource::Ethernet: {
      if (from.index < 0 || from.index > 1) return false;
      const auto e = std::uint8_t(kEntryEthernet + from.index);
      int here = 0;
      // One Ethernet port may lie on one optical port only, so any entry of it in the opposite map
      // refuses the drop.
      for (std::uint8_t x : m_w.maps[std::size_t(1 - p)])
        if (x == e) return false;
      for (std::uint8_t x : m_w.maps[std::size_t(p)]) here += x == e ? 1 : 0;
      // At most 23 channels per Ethernet port: with 22 mapped one more is taken, with 23 it is
      // refused, even onto a channel that already carries this port.
      return here < 23;
    }
    case RingDragSource::Mapper:
      // A mapper drag makes a transit pair, so it must end on the same channel of the opposite
      // port. In line mode checking port 1 is enough, because transit is set on both ports
      // together.
      if (from.port == p || from.index != t) return false;
      return m_ring || m_c.mode[0] == RingPortMode::Transit;
  }
  return false;
}

bool RingMapModel::drop(const RingDragSource& from, int p, int t) {
  if (!dropAccepted(from, p, t)) return false;
  switch (from.kind) {
    case RingDragSource::Stream: {
      const int n = from.index;
      // A stream has one place, so its old channel is freed first. Its box stays checked, which
      // keeps its settings through the move.
      if (streamMapped(n)) FreeE1Stream(n, false);
      ClearChannel(p, t);
      entry(p, t) = std::uint8_t(kEntryE1 + n);
      // Must come before setStreamChecked, which would switch the stream off again without a mark.
      ShowMaps();
      setStreamChecked(n, true);
      break;
    }
    case RingDragSource::Ethernet: {
      const int m = from.index;
      // May switch this same Ethernet port off if the target was its last channel; the steps below
      // turn it on again.
      ClearChannel(p, t);
      entry(p, t) = std::uint8_t(kEntryEthernet + m);
      ShowMaps();
      setEthernetChecked(m, true);
      m_c.filterEnabled[std::size_t(m)] = true;
      break;
    }
    case RingDragSource::Mapper:
      // Both ends are cleared before either is written, since clearing a channel can also free its
      // partner and would wipe a new transit entry.
      ClearChannel(from.port, from.index);
      ClearChannel(p, t);
      entry(from.port, from.index) = kEntryTransit;
      entry(p, t) = kEntryTransit;
      ShowMaps();
      break;
  }
  return true;
}

RingChannelMenu RingMapModel::channelMenu(int p, int i) const {
  RingChannelMenu m;
  if (p < 0 || p > 1 || i < 0 || i >= int(kRingMapSize)) return m;
  const std::uint8_t e = m_w.maps[std::size_t(p)][std::size_t(i)];
  const std::uint8_t other = m_w.maps[std::size_t(1 - p)][std::size_t(i)];
  if (ringFree(e)) {
    m.transitVisible = m_ring || m_w.record.modes == 0x22 || m_c.mode[0] == RingPortMode::Transit;
    // Transit takes the channel on both ports, so it is shown but disabled when the opposite
    // channel is occupied.
    m.transitEnabled = m.transitVisible && ringFree(other);
    return m;
  }
  m.disableVisible = true;
  if (m_ring) {
    // Reserving writes the entry to both ports, so it is not offered while the opposite channel
    // carries a stream or Ethernet, or when this one is reserved already.
    m.reservEnabled = (other & 0xE0) != kEntryE1 && (other & 0xE0) != kEntryEthernet && (e & 0xE0) != kEntryReserved;
    m.reservVisible = (e & 0xE0) != kEntryTransit && (e & 0xE0) != kEntryEthernet;
  }
  return m;
}

void RingMapModel::disableChannel(int p, int i) {
  ClearChannel(p, i);
  ShowMaps();
}

// Overwrites both entries without clearing what they held, so it fits only a channel where
// channelMenu reports transitEnabled, meaning both sides are free.
void RingMapModel::transitChannel(int i) {
  entry(0, i) = entry(1, i) = kEntryTransit;
  ShowMaps();
}

void RingMapModel::reserveChannel(int p, int i) {
  if (!m_ring) return;
  // Setting the top bit turns E1 into reserved and keeps the number: 0x45 becomes 0xC5, still
  // stream 5. The same value then goes to the other port, replacing what was there.
  entry(p, i) = std::uint8_t(entry(p, i) | 0x80);
  entry(1 - p, i) = entry(p, i);
  ShowMaps();
}

// Replaces the whole working configuration with a preset fitted to the unit, then reloads the
// controls from it. A transit preset on a unit without exactly two optical ports returns before
// anything is erased.
void RingMapModel::applyTemplate(RingTemplate t, const RingUnitFacts& unit) {
  const bool transitKind = t == RingTemplate::Transit || t == RingTemplate::TransitE1 || t == RingTemplate::TransitE1Eth;
  if (transitKind && unit.opticalPorts != 2) return;
  const int s = unit.streams(), eth = unit.ethernetPorts;
  const bool onePort = unit.opticalPorts == 1;
  m_w.record = {};
  m_w.maps = {};
  RingConfigRecord& r = m_w.record;
  auto streamsInto = [&](int p) {
    for (int j = 0; j < s; ++j) entry(p, j) = std::uint8_t(kEntryE1 + j);
  };
  auto fill = [&](int p, int from, int to, std::uint8_t v) {
    for (int i = from; i <= to; ++i) entry(p, i) = v;
  };
  // One bit per stream from bit 0: 8 streams give 0xFF, and 16 give 0xFFFF, just below the
  // Ethernet bits.
  const std::uint32_t streams = (1u << s) - 1;
  if (m_ring) {
    const std::uint32_t both = kIfOptical1 | kIfOptical2;
    switch (t) {
      case RingTemplate::New: r.interfaces = onePort ? kIfOptical1 : both; break;
      case RingTemplate::MasterE1: case RingTemplate::MasterE1Eth:
        r.interfaces = both | streams;
        streamsInto(0);
        if (t == RingTemplate::MasterE1Eth && eth != 0) {
          r.interfaces |= kIfEth1;
          // Channels 16..38 inclusive are 23, the most dropAccepted allows for one Ethernet port,
          // and they begin after the largest block of 16 streams.
          fill(0, 16, 38, kEntryEthernet);
        }
        break;
      case RingTemplate::SlaveE1: case RingTemplate::SlaveE1Eth:
        r.interfaces = both | streams;
        streamsInto(1);
        if (t == RingTemplate::SlaveE1Eth && eth == 2) {
          r.interfaces |= kIfEth2;
          fill(1, 16, 38, kEntryEthernet + 1);
        }
        break;
      case RingTemplate::Transit: case RingTemplate::TransitE1: case RingTemplate::TransitE1Eth:
        r.interfaces = both | (t == RingTemplate::Transit ? 0 : streams);
        fill(0, 0, 72, kEntryTransit);
        fill(1, 0, 72, kEntryTransit);
        if (t != RingTemplate::Transit)
          for (int j = 0; j < s; ++j) entry(0, j) = entry(1, j) = std::uint8_t(kEntryReserved + j);
        // Ethernet goes over the transit entries on port 1, so the same channels of port 2 cannot
        // stay transit: they take the second Ethernet port, or become free if the unit has one.
        if (t == RingTemplate::TransitE1Eth && eth >= 1) {
          r.interfaces |= eth == 2 ? kIfEth1 | kIfEth2 : kIfEth1;
          fill(0, 16, 38, kEntryEthernet);
          fill(1, 16, 38, eth == 2 ? kEntryEthernet + 1 : kEntryFree);
        }
        break;
    }
    // The record was wiped above, so the operator's priority is put back; otherwise the reload
    // would read 0 and show 255.
    r.modes = std::uint8_t(m_c.priority);
  } else {
    auto ethInto = [&](int p) {
      if (eth >= 1) {
        r.interfaces |= kIfEth1;
        fill(p, 16, 38, kEntryEthernet);
      }
      if (eth == 2) {
        r.interfaces |= kIfEth2;
        fill(p, 39, 61, kEntryEthernet + 1);
      }
    };
    switch (t) {
      case RingTemplate::New: r.interfaces = onePort ? kIfOptical1 : kIfOptical1 | kIfOptical2; break;
      case RingTemplate::MasterE1: case RingTemplate::MasterE1Eth:
        r.interfaces = kIfOptical1 | streams;
        streamsInto(0);
        if (t == RingTemplate::MasterE1Eth) ethInto(0);
        break;
      case RingTemplate::SlaveE1: case RingTemplate::SlaveE1Eth: {
        const int p = onePort ? 0 : 1;
        // Slave is nibble value 1: a one-port unit has it on port 1 (0x01), any other on port 2
        // (0x10).
        r.modes = onePort ? 0x01 : 0x10;
        r.interfaces = (onePort ? kIfOptical1 : kIfOptical2) | streams;
        streamsInto(p);
        if (t == RingTemplate::SlaveE1Eth) ethInto(p);
        break;
      }
      case RingTemplate::Transit: case RingTemplate::TransitE1: case RingTemplate::TransitE1Eth:
        r.modes = 0x22;
        r.interfaces = kIfOptical1 | kIfOptical2 | (t == RingTemplate::Transit ? 0 : streams);
        fill(0, 0, 72, kEntryTransit);
        fill(1, 0, 72, kEntryTransit);
        if (t != RingTemplate::Transit)
          for (int j = 0; j < s / 2; ++j) {
            entry(0, j) = std::uint8_t(kEntryE1 + j);
            entry(1, j) = std::uint8_t(kEntryE1 + s / 2 + j);
          }
        if (t == RingTemplate::TransitE1Eth && eth >= 1) {
          r.interfaces |= eth == 2 ? kIfEth1 | kIfEth2 : kIfEth1;
          fill(0, 16, 38, kEntryEthernet);
          fill(1, 16, 38, eth == 2 ? kEntryEthernet + 1 : kEntryFree);
        }
        break;
    }
  }
  ShowConfiguration(unit);
}

// The interface mask, port modes and filter come from the controls, not from the working record,
// whose copies of them may be out of date after edits. The per-stream masks are edited in the
// working record itself and are copied from there.
RingConfigRecord RingMapModel::BuildConfigRecord() const {
  RingConfigRecord r;
  const RingConfigRecord& w = m_w.record;
  if (m_ring) {
    r.modes = std::uint8_t(m_c.priority);
    r.interfaces = kIfOptical1 | kIfOptical2;
  } else {
    auto nibble = [](RingPortMode m) { return m == RingPortMode::Slave ? 1 : m == RingPortMode::Transit ? 2 : 0; };
    // Slave on port 1 with Master on port 2 gives 0x01, transit on both gives 0x22; None counts as
    // 0, like Master.
    r.modes = std::uint8_t(nibble(m_c.mode[0]) | (nibble(m_c.mode[1]) << 4));
    if (m_c.ju[0]) r.interfaces |= kIfOptical1;
    if (m_c.ju[1]) r.interfaces |= kIfOptical2;
  }
  for (int n = 0; n < 16; ++n)
    if (m_c.stream[std::size_t(n)]) r.interfaces |= kRingStreamBit(n);
  if (m_c.eth[0]) r.interfaces |= kIfEth1;
  if (m_c.eth[1]) r.interfaces |= kIfEth2;
  r.unstructured = w.unstructured;
  r.crc4 = w.crc4;
  r.lineCode = w.lineCode;
  r.filter = std::uint8_t((m_c.filter[0] ? 1 : 0) | (m_c.filter[1] ? 2 : 0));
  r.mode = m_c.ringChecked ? kModeRing : kModeLine;
  r.reserve = w.reserve;  // the ring build carries the working copy's reserve mask too
  return r;
}

// CRC4 is shown off and disabled for an unstructured stream, even if the record still has its bit
// set.
RingE1Settings ringE1Show(const RingConfigRecord& r, int n, std::uint16_t software) {
  RingE1Settings s;
  s.unstructured = (r.unstructured >> n) & 1;
  s.crc4Enabled = !s.unstructured;
  s.crc4 = !s.unstructured && ((r.crc4 >> n) & 1);
  s.reserveVisible = software >= 0x0104;
  s.reserve = (r.reserve >> n) & 1;
  // One line code bit serves four streams: stream 5 reads bit 1, which it shares with streams 4, 6
  // and 7.
  s.ami = (r.lineCode >> (n / 4)) & 1;
  return s;
}

// Switching unstructured on erases the CRC4 choice from the record too; switching it off only
// enables the box again and does not bring the choice back.
void ringE1SetUnstructured(RingConfigRecord& r, RingE1Settings& s, int n, bool on) {
  s.unstructured = on;
  const auto bit = std::uint16_t(1u << n);
  if (on) {
    s.crc4 = false;
    s.crc4Enabled = false;
    r.crc4 = std::uint16_t(r.crc4 & ~bit);
    r.unstructured |= bit;
  } else {
    s.crc4Enabled = true;
    r.unstructured = std::uint16_t(r.unstructured & ~bit);
  }
}

// Does not look at crc4Enabled, so the caller must not switch CRC4 on for an unstructured stream.
void ringE1SetCrc4(RingConfigRecord& r, RingE1Settings& s, int n, bool on) {
  s.crc4 = on;
  const auto bit = std::uint16_t(1u << n);
  r.crc4 = on ? std::uint16_t(r.crc4 | bit) : std::uint16_t(r.crc4 & ~bit);
}

// Changes the whole group of four: setting AMI for stream 6 sets bit 1 and so affects streams
// 4..7. Other streams' settings must be read again with ringE1Show.
void ringE1SetAmi(RingConfigRecord& r, RingE1Settings& s, int n, bool ami) {
  s.ami = ami;
  const auto bit = std::uint8_t(1u << (n / 4));
  r.lineCode = ami ? std::uint8_t(r.lineCode | bit) : std::uint8_t(r.lineCode & ~bit);
}

void ringE1SetReserve(RingConfigRecord& r, RingE1Settings& s, int n, bool on) {
  s.reserve = on;
  const auto bit = std::uint16_t(1u << n);
  r.reserve = on ? std::uint16_t(r.reserve | bit) : std::uint16_t(r.reserve & ~bit);
}

}  // namespace devices::ring
