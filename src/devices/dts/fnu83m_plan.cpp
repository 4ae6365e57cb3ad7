/*
 * Keeps the station record, the position flags and the track bar values consistent with one
 * another. Edits change flags or VIP slots in Fnu83mState and then call recalcChannelPlan(), which
 * rewrites the record's channel counts, masks and VIP slots, the track bars and the drawn
 * channels. Its limits come from the agreed record, so computeAgreedConfig() or
 * resetCopiesFromStation() must have filled that first. A freshly read record goes through
 * applyStationRecord(), which loads the track bars and rebuilds the flags before the plan runs.
 */
#include "devices/dts/fnu83m_plan.h"

#include <algorithm>
#include <bit>

namespace devices::dts {

namespace {

std::uint8_t fnuPositionBit(int index) { return std::uint8_t(0x80 >> (index % 8)); }

bool fnuMaskBit(const Fnu83mConfig& c, std::size_t lowByte, std::size_t highByte, int index) {
  return (c[index < 8 ? lowByte : highByte] & fnuPositionBit(index)) != 0;
}

// A VIP value above 15 other than 0xFF names no subscriber: it counts as free.
bool fnuVipAssigned(std::uint8_t v) { return v < 16; }

std::string fnuOptionText(int option) {
  if (option == 0) return "нет";
  if (option >= 1 && option <= 4) return std::to_string(option * 4);
  return "???";
}

std::string fnuPortText(int port) {
  switch (port) {
    case 0: return "нет";
    case 1: return "E1";
    case 2: return "Ethernet";
    default: return "???";
  }
}

}  // namespace

void rebuildSubscriberFlags(Fnu83mState& st) {
  Fnu83mConfig& s = st.station;
  st.flags.fill(0);
  for (int i = 0; i < 16; ++i)
    if (fnuMaskBit(s, 18, 19, i)) st.flags[std::size_t(i)] |= kFlagBlocked;
  st.trunkChannel.fill(0xFF);
  const int trunks = std::min<int>(s[17], 8);
  int met = 0;
  // Unblocked trunks get consecutive channels after the s[15] subscriber channels, blocked ones
  // keep 0xFF. With four trunks, s[15] = 6 and position 13 blocked, positions 12, 14 and 15 get 6,
  // 7 and 8.
  for (int j = 8 - trunks; j < 8; ++j) {
    if (!(s[19] & fnuPositionBit(j)))
      st.trunkChannel[std::size_t(8 + j)] = std::uint8_t(met++ + s[15]);
    else
      st.flags[std::size_t(8 + j)] |= kFlagBlocked;
  }
  for (int k = 6; k <= 13; ++k)
    if (fnuVipAssigned(s[std::size_t(k)])) st.flags[s[std::size_t(k)]] |= kFlagVip;
  st.maxSubscribers = (s[22] >> 4) + 8;
  recalcChannelPlan(st);
}

bool recalcChannelPlan(Fnu83mState& st) {
  // trackBarsMoved below can lead back here through the track bar handlers; the nested call must
  // not start a second run over the same state.
  if (st.inPlan) return false;
  st.inPlan = true;
  Fnu83mConfig& s = st.station;
  const Fnu83mConfig& a = st.agreed;
  st.tbClientsMax = (s[0] & 0x0F) == 1 ? 16 : 8;
  switch (s[3]) {
    case 1: s[17] = 4, s[20] = 0x0F; break;
    case 2: s[17] = 8, s[20] = 0xFF; break;
    default: s[17] = 0, s[20] = 0; break;
  }
  const int trunks = s[17];
  // The three counts come from the track bars and overwrite the record, which is why
  // applyStationRecord() loads the bars beforehand.
  s[14] = std::uint8_t(std::min(std::clamp(st.tbChans, 3, 30), int(a[14])));
  s[15] = std::uint8_t(std::clamp(st.tbClients, 0, st.tbClientsMax));
  s[16] = std::uint8_t(std::clamp(st.tbVips, 0, 8));
  // VIP slots: slots naming trunk positions or no subscriber are freed.
  for (int k = 6; k <= 13; ++k) {
    std::uint8_t& v = s[std::size_t(k)];
    if (!fnuVipAssigned(v)) {
      v = kFreeVip;
    } else if (trunks != 0 && isTrunkPosition(v, trunks)) {
      st.flags[v] &= std::uint8_t(~kFlagVip);
      v = kFreeVip;
    }
  }
  // Compaction: the first free slot among those assigned at the last run is closed up.
  for (int k = 0; k < std::min(st.assignedVip, 8); ++k)
    if (s[std::size_t(6 + k)] == kFreeVip) {
      // Slots 3, free, 7 become 3, 7, free. One run closes one gap, and st.assignedVip still holds
      // the count of the previous run here.
      for (int j = k; j < 7; ++j) s[std::size_t(6 + j)] = s[std::size_t(7 + j)];
      s[13] = kFreeVip;
      break;
    }
  // The flags are the source for both mask bytes, so a block set only in the record would be lost
  // here.
  s[18] = s[19] = 0;
  st.blockedSubscribers = st.blockedTrunks = 0;
  for (int i = 0; i < 16; ++i) {
    if (!(st.flags[std::size_t(i)] & kFlagBlocked)) continue;
    s[i < 8 ? 18 : 19] |= fnuPositionBit(i);
    if (isTrunkPosition(i, trunks) && i >= 8 && (s[20] & fnuPositionBit(i)))
      ++st.blockedTrunks;
    else
      ++st.blockedSubscribers;
  }
  st.assignedVip = 0;
  for (int k = 6; k <= 13; ++k)
    if (fnuVipAssigned(s[std::size_t(k)])) ++st.assignedVip;
  int s14 = s[14], s15 = s[15], s16 = std::max<int>(s[16], st.assignedVip);
  // w is the number of usable trunks, m the agreed subscriber count, b the blocked subscribers and
  // v the assigned VIPs; m - b == v means that no ordinary subscriber is left unblocked.
  const int w = trunks - st.blockedTrunks, m = a[15], b = st.blockedSubscribers, v = st.assignedVip;
  // The trunks alone fill the line, so the total is raised to make room: w = 8 and v = 2 with
  // ordinary subscribers left give s15 = 3 and s14 = 11.
  if (w >= s14) {
    if (m <= b) {
      s15 = s16 = 0;
      s14 = std::max(s14, w);
    } else if (m - b == v) {
      s15 = v;
      s14 = w + v;
    } else {
      s15 = v + 1;
      s14 = w + v + 1;
    }
    s16 = std::min(s16, s15);
  } else {
    s15 = std::min(s15, m);
    if (a[4] != 0)
      s15 = std::min(s15, st.maxSubscribers);
    else
      s14 = std::min(s14, w + st.maxSubscribers);
    if (m <= b) {
      s14 = std::max(s14, w);
      s15 = std::min(s15, s14 - w);
      s16 = std::min(s16, s15);
    } else if (m - b == v) {
      if (v > s15) s15 = s16 = v;
      s14 = std::max(s14, w + v);
      s15 = std::min(s15, s14 - w);
      s16 = std::min(s16, s15);
    } else {
      s15 = std::max(s15, v + 1);
      s14 = std::max(s14, w + v + 1);
      s15 = std::min(s15, s14 - w);
      // One subscriber channel stays outside the VIP share for subscribers without a VIP slot.
      s16 = std::min(s16, s15 - 1);
    }
  }
  s14 = std::clamp(s14, 0, 30);
  s15 = std::clamp(s15, 0, 16);
  s16 = std::clamp(s16, 0, 8);
  st.ethernetChannels = 0;
  // Spare channels go to the port or, without one, to subscribers: s14 = 12, w = 4 and s15 = 5
  // give three Ethernet channels or s15 = 8.
  if (w + s15 < s14) {
    if (a[4] != 0)
      st.ethernetChannels = s14 - (w + s15);
    else
      s15 = s14 - w;
  }
  s[14] = std::uint8_t(s14);
  s[15] = std::uint8_t(std::min(s15, 16));
  s[16] = std::uint8_t(s16);
  if (s[15] == 0)
    for (int i = 15 - trunks; i >= 0; --i) {
      st.flags[std::size_t(i)] |= kFlagBlocked;
      s[i < 8 ? 18 : 19] |= fnuPositionBit(i);
    }
  st.tbChans = s[14];
  st.tbClients = s[15];
  st.tbVips = s[16];
  if (st.trackBarsMoved) st.trackBarsMoved();
  // With s[14] = 12, s[15] = 5, s[16] = 2 and four usable trunks, channels 0-1 are VIP, 2-4
  // subscribers, 5-8 trunks, 9-11 Ethernet and the rest hidden.
  for (int k = 0; k < 30; ++k) {
    PlanChannel& c = st.channels[std::size_t(k)];
    c = {};
    if (k >= s[14]) continue;
    if (k < s[16]) {
      c.kind = ChannelKind::Vip;
      if (k < 8 && fnuVipAssigned(s[std::size_t(6 + k)])) c.owner = s[std::size_t(6 + k)];
    } else if (k < s[15]) {
      c.kind = ChannelKind::Subscriber;
    } else {
      c.kind = k >= trunks + s[15] - st.blockedTrunks ? ChannelKind::Ethernet : ChannelKind::Trunk;
    }
  }
  st.inPlan = false;
  return true;
}

// The smaller of two differing options wins, and ports that differ leave no port. Blocked flags
// are only added here, and they reach the station record at the next recalcChannelPlan().
AgreedGrid computeAgreedConfig(Fnu83mState& st) {
  const Fnu83mConfig& s = st.station;
  const Fnu83mConfig& r = st.remote;
  Fnu83mConfig& a = st.agreed;
  AgreedGrid g;
  g.cells[0] = {fnuOptionText(s[2]), fnuOptionText(r[2]), ""};
  g.cells[1] = {fnuOptionText(s[3]), fnuOptionText(r[3]), ""};
  g.cells[2] = {fnuPortText(s[4]), fnuPortText(r[4]), ""};
  a[0] = std::uint8_t((s[0] & 0x0F) | (r[0] & 0xF0));
  a[1] = std::uint8_t((s[1] & 0x0F) | (r[1] & 0xF0));
  if (s[2] == r[2]) {
    a[2] = s[2];
    a[15] = s[15];
    g.cells[0][2] = g.cells[0][0];
  } else {
    const std::uint8_t o = std::min(s[2], r[2]);
    a[2] = o;
    static constexpr std::uint8_t kBy[5][3] = {{0, 0xFF, 0xFF}, {4, 0x0F, 0xFF}, {8, 0, 0xFF}, {12, 0, 0x0F}, {16, 0, 0}};
    // An option above 4 falls back to row 0. Option 1 gives a count of 4 and masks that block
    // positions 4-15.
    const auto& row = o <= 4 ? kBy[o] : kBy[0];
    a[15] = row[0], a[18] = row[1], a[19] = row[2];
    g.cells[0][2] = s[2] < r[2] ? g.cells[0][0] : g.cells[0][1];
  }
  if (s[3] == r[3]) {
    a[3] = s[3];
    a[17] = s[17];
    g.cells[1][2] = g.cells[1][0];
  } else {
    const std::uint8_t o = std::min(s[3], r[3]);
    a[3] = o;
    static constexpr std::uint8_t kBy[3][3] = {{0, 0, 0}, {4, 0, 0x0F}, {8, 0, 0xFF}};
    const auto& row = o <= 2 ? kBy[o] : kBy[0];
    a[17] = row[0], a[21] = row[1], a[20] = row[2];
    g.cells[1][2] = s[3] < r[3] ? g.cells[1][0] : g.cells[1][1];
  }
  if (s[4] == r[4]) {
    a[4] = s[4];
    g.cells[2][2] = g.cells[2][0];
  } else {
    a[4] = 0;
    g.cells[2][2] = "нет";
  }
  a[5] = r[5];
  a[16] = std::min(a[16], a[15]);
  st.blockedTrunks = std::popcount(unsigned(a[20] & a[19]));
  a[14] = a[4] == 0 ? std::uint8_t(std::min((a[2] + a[3]) * 4, 30)) : 30;
  a.setWord(r.word());
  for (int i = 0; i < 16; ++i) {
    const bool trunk = i >= 8 && (a[20] & fnuPositionBit(i));
    if ((i >= a[2] * 4 && !trunk) || fnuMaskBit(a, 18, 19, i)) st.flags[std::size_t(i)] |= kFlagBlocked;
  }
  g.stationCode = stationCode(s);
  g.remoteCode = remoteCode(r);  // the remote as it is, not the plan both units can carry
  st.agreedCurrent = true;
  return g;
}

void resetCopiesFromStation(Fnu83mState& st) {
  st.remote = st.station;
  st.agreed = st.station;
  computeAgreedConfig(st);
  // The copy made here says nothing about the real remote, so its configuration reply must still
  // trigger the computation.
  st.agreedCurrent = false;
}

bool configChanged(const Fnu83mState& st) { return !(st.station == st.backup); }

void applyStationRecord(Fnu83mState& st) {
  st.tbClientsMax = (st.station[0] & 0x0F) == 1 ? 16 : 8;
  st.tbChans = st.station[14];
  st.tbClients = st.station[15];
  st.tbVips = st.station[16];
  rebuildSubscriberFlags(st);
}

std::string dslChannelsText(const Fnu83mState& st) { return std::to_string(st.station[14]) + " канала DSL"; }
std::string ethernetText(const Fnu83mState& st) {
  return std::to_string(st.ethernetChannels) + " каналов Ethernet  (" + std::to_string(st.ethernetChannels * 64) +
         " кбит/с)";
}
std::string subscriberChannelsText(const Fnu83mState& st) {
  return std::to_string(st.station[15]) + " каналов абонентов";
}
std::string vipChannelsText(const Fnu83mState& st) { return std::to_string(st.station[16]) + " канала VIP-абонентов"; }

bool vipDropAccepted(const Fnu83mState& st, int k) { return k >= 0 && k < 8 && k < st.station[16] && k >= st.assignedVip; }

bool canDragSubscriber(const Fnu83mState& st, int index) {
  return index >= 0 && index < 16 && !isTrunkPosition(index, st.station[17]) &&
         !(st.flags[std::size_t(index)] & kFlagBlocked);
}

// Requires index 0-15, which it does not check, and leaves the plan run to its callers.
void removeFromVip(Fnu83mState& st, int index) {
  for (int k = 6; k <= 13; ++k)
    if (st.station[std::size_t(k)] == index) st.station[std::size_t(k)] = kFreeVip;
  st.flags[std::size_t(index)] &= std::uint8_t(~kFlagVip);
}

void dropOnVip(Fnu83mState& st, int index) {
  if (index < 0 || index > 15) return;
  // Removing first moves an existing VIP instead of giving it two slots. If no slot is free
  // afterwards, the subscriber stays without the VIP flag.
  removeFromVip(st, index);
  for (int k = 6; k <= 13; ++k)
    if (st.station[std::size_t(k)] == kFreeVip) {
      st.station[std::size_t(k)] = std::uint8_t(index);
      st.flags[std::size_t(index)] |= kFlagVip;
      break;
    }
  recalcChannelPlan(st);
}

void setBlocked(Fnu83mState& st, int index, bool blocked) {
  if (index < 0 || index > 15) return;
  if (blocked) {
    // Frees the slot first, since the plan would otherwise keep counting a blocked VIP; unblocking
    // does not restore it.
    if (st.flags[std::size_t(index)] & kFlagVip) removeFromVip(st, index);
    st.flags[std::size_t(index)] |= kFlagBlocked;
  } else {
    st.flags[std::size_t(index)] &= std::uint8_t(~kFlagBlocked);
  }
  recalcChannelPlan(st);
}

void unblockAll(Fnu83mState& st) {
  const Fnu83mConfig& a = st.agreed;
  for (int i = 0; i < 16; ++i) {
    const std::uint8_t bit = fnuPositionBit(i);
    // Unblocks a position when the agreed plan leaves it open or uses it as a trunk; others stay
    // blocked.
    const bool has = i < 8 ? (!(a[18] & bit) || (a[21] & bit)) : (!(a[19] & bit) || (a[20] & bit));
    if (has) st.flags[std::size_t(i)] &= std::uint8_t(~kFlagBlocked);
  }
  recalcChannelPlan(st);
}

bool trimFreeVipSlots(Fnu83mConfig& c) {
  bool trimmed = false;
  for (int k = std::min<int>(c[16], 8) - 1; k >= 0; --k)
    if (!fnuVipAssigned(c[std::size_t(6 + k)])) {
      // A free slot lowers the count by one wherever it lies: a count of 4 with two slots taken
      // becomes 2. The slots themselves do not move.
      --c[16];
      trimmed = true;
    }
  return trimmed;
}

}  // namespace devices::dts
