// The ФНУ-83М channel plan as pure functions over the module state: the subscriber flags, the plan rules
// that keep a station record consistent (RecalcChannelPlan), the agreed plan of station and remote, and
// what the plan panel draws. The window binds its track bars and shapes to this state.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "devices/dts/fnu83m_config.h"

namespace devices::dts {

inline constexpr std::uint8_t kFlagBlocked = 0x80, kFlagVip = 0x01;

enum class ChannelKind { Hidden, Vip, Subscriber, Trunk, Ethernet };
struct PlanChannel {
  ChannelKind kind = ChannelKind::Hidden;
  int owner = -1;  // a VIP channel's subscriber position index
};

struct Fnu83mState {
  Fnu83mConfig station, remote, agreed, backup;
  std::array<std::uint8_t, 16> flags{};
  std::array<std::uint8_t, 16> occupancy{};
  std::array<std::uint8_t, 16> trunkChannel{};
  int assignedVip = 0, blockedSubscribers = 0, blockedTrunks = 0, ethernetChannels = 0, maxSubscribers = 8;
  bool agreedCurrent = false;
  // The three track bars (DSL channels 3-30, subscriber channels 0-8 or 0-16, VIP channels 0-8).
  int tbChans = 3, tbClients = 0, tbVips = 0, tbClientsMax = 8;
  // Set while the plan runs; a track bar handler that calls the plan again returns at once.
  bool inPlan = false;
  // Called with the new track bar positions from inside the plan (the window moves its track bars, whose
  // change events call the plan again).
  std::function<void()> trackBarsMoved;
  std::array<PlanChannel, 30> channels{};
};

// Whether a position (index 0-15) is a trunk position of a plan of `trunks` trunk lines.
inline bool isTrunkPosition(int index, int trunks) { return index >= 16 - trunks; }

void rebuildSubscriberFlags(Fnu83mState& st);
// False when it was entered again from inside itself (nothing done).
bool recalcChannelPlan(Fnu83mState& st);

// The grid of the agreed plan: rows 2-4 (subscribers, trunk lines, digital port) of columns 1-3.
struct AgreedGrid {
  std::array<std::array<std::string, 3>, 3> cells;
  std::string stationCode, remoteCode;
};
AgreedGrid computeAgreedConfig(Fnu83mState& st);
void resetCopiesFromStation(Fnu83mState& st);
bool configChanged(const Fnu83mState& st);
// The window's apply step: track bars from the record, then the flags and the plan.
void applyStationRecord(Fnu83mState& st);

// The plan's four texts.
std::string dslChannelsText(const Fnu83mState& st);
std::string ethernetText(const Fnu83mState& st);
std::string subscriberChannelsText(const Fnu83mState& st);
std::string vipChannelsText(const Fnu83mState& st);

// Editing: a drop of subscriber `index` on VIP channel `k` (0-7), a block or unblock, "Разблокировать всех".
bool vipDropAccepted(const Fnu83mState& st, int k);
// A subscriber shape may be dragged unless it is a trunk position or blocked.
bool canDragSubscriber(const Fnu83mState& st, int index);
void dropOnVip(Fnu83mState& st, int index);
void removeFromVip(Fnu83mState& st, int index);
void setBlocked(Fnu83mState& st, int index, bool blocked);
void unblockAll(Fnu83mState& st);
// "Записать": free VIP slots below the VIP count, from the last down, lower the count; true when any did
// (the warning then begins with the VIP text).
bool trimFreeVipSlots(Fnu83mConfig& c);

}  // namespace devices::dts
