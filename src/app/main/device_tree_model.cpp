// Device tree images, group icons, overall state, hints and context-menu rules.
#include "app/main/device_tree_model.h"

#include <algorithm>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "common/cp1251.h"
#include "common/device_names.h"

namespace app {

// A warning, state 2, gives image 2, or 8 while it waits for acknowledgement. Other states than
// "none" pass through unchecked.
int deviceStateImage(std::uint8_t state, bool unacknowledged, bool ackEnabled) {
  int s = state == kDevStateNone ? kImgNotPolled : int(state);
  return (unacknowledged && ackEnabled) ? s + kImgUnackOffset : s;
}

// Counts the children by base state, an unacknowledged image together with its plain one, then
// lets a chain of rules pick the image. Images 4 and 10 add to the total only. When no rule holds,
// as for children 1 and 6, the group stays on 6.
int groupImage(std::span<const int> children) {
  std::size_t norm = 0, warn = 0, alarm = 0, noLink = 0, notPolled = 0, unack = 0;
  const std::size_t total = children.size();
  for (int img : children) {
    switch (img) {
      case 1: case 7: ++norm; break;
      case 2: case 8: ++warn; break;
      case 3: case 9: ++alarm; break;
      case 5: case 11: ++noLink; break;
      case 6: case 12: ++notPolled; break;
      default: break;
    }
    // One waiting child is enough to mark the group, and the group's own image carries the mark on
    // to its parent: children 1 and 9 give alarm 3, then 9.
    if (img >= 7 && img <= 12) ++unack;
  }
  int img = kImgNotPolled;
  if (total > 0) {
    if (notPolled == total) img = kImgNotPolled;
    if (norm == total) img = kImgNorm;
    if (noLink == total) img = kImgNoLink;
    // A partial outage counts as an alarm: children 1 and 5 give 3, while 5 and 5 keep the 5 set
    // above. Children 1, 2 and 5 end as 2 by the next rule.
    if (alarm > 0 || (noLink > 0 && noLink < total)) img = kImgAlarm;
    if (alarm == 0 && warn > 0) img = kImgWarning;  // overrides the partial no-link alarm
  }
  if (unack > 0) img += kImgUnackOffset;
  return img;
}

// In pre-order a first child directly follows its parent, so comparing with the next depth is
// enough: depths 0, 1, 1, 0 give images 0, 1, 1, 1.
std::vector<int> initialTreeImages(std::span<const int> depths) {
  std::vector<int> images(depths.size(), 0);
  for (std::size_t i = 0; i < depths.size(); ++i) {
    const bool hasChild = i + 1 < depths.size() && depths[i + 1] > depths[i];
    if (!hasChild) images[i] = kImgNorm;
  }
  return images;
}

// Works in two passes: device images are written first, then the groups are computed from them.
// The order matters, because a group reads images the first pass has just set.
void updateTreeImages(std::span<const int> depths, std::vector<int>& images, const DeviceTables& t,
                      bool ackEnabled) {
  const std::size_t n = depths.size();
  if (images.size() != n) images.resize(n, 0);
  // The tables are walked from index 1, and the loop is bounded by both the count and the real
  // table size, so a count larger than the table cannot read past its end.
  for (std::size_t i = 1; i <= t.DeviceCount && i < t.DeviceTable.size(); ++i) {
    const DeviceRecord& d = t.DeviceTable[i];
    // Item 0 is never set from a device, and an index beyond the current tree is skipped.
    if (d.tree_index <= 0 || std::size_t(d.tree_index) >= n) continue;
    // The poll table uses the same index as the device table. A device beyond PollCount counts as
    // acknowledged.
    const bool unack = i < t.PollTable.size() && i <= t.PollCount && t.PollTable[i].unacknowledged != 0;
    images[std::size_t(d.tree_index)] = deviceStateImage(d.state, unack, ackEnabled);
  }
  // Reverse pre-order visits every item after all of its descendants, so children are final when
  // their parent is computed (the same result as walking the level list from its deepest end).
  std::vector<int> children;
  for (std::size_t k = n; k-- > 0;) {
    children.clear();
    // The first item no deeper than k ends its subtree. Only items exactly one level deeper are
    // taken, since deeper ones are already summed up in their parents' images.
    for (std::size_t j = k + 1; j < n && depths[j] > depths[k]; ++j)
      if (depths[j] == depths[k] + 1) children.push_back(images[j]);
    // An item without children keeps the image it has, from the device pass or from before.
    if (children.empty()) continue;
    const int img = groupImage(children);
    if (images[k] != img) images[k] = img;
  }
}

OverallView overallState(std::span<const int> top) {
  OverallView v;
  const std::size_t total = top.size();
  // An empty tree gives Keep, so the stored state is left alone. Keep is also the result when no
  // rule below holds, as with images 1 and 6.
  if (total == 0) return v;
  std::size_t n1 = 0, n2 = 0, n3 = 0, n5 = 0;
  for (int shown : top) {
    // An item waiting for acknowledgement (7 to 12) counts as its own state: an outage nobody
    // has acknowledged yet must not leave the panel on "РАБОТА".
    const int img = shown > 6 && shown <= 12 ? shown - 6 : shown;
    if (img == 1) ++n1;
    else if (img == 2) ++n2;
    else if (img == 3) ++n3;
    else if (img == 5) ++n5;
  }
  // Checked in this order; a later rule that holds decides.
  if (n1 == total) v = {OverallView::Work, kColorWork, "РАБОТА", 1};
  if (n5 == total) v = {OverallView::NoLink, kColorNoLink, "ПОДКЛЮЧЕНИЕ ОТСУТСТВУЕТ", 5};
  if (n3 > 0 || (n5 > 0 && n5 < total)) v = {OverallView::Alarm, kColorAlarm, "АВАРИЯ", 3};
  // Replaces only the alarm that comes from a partial outage: images 1, 2 and 5 give a warning,
  // but any 3 among them keeps the alarm.
  if (n3 == 0 && n2 > 0) v = {OverallView::Warning, kColorWarning, "ПРЕДУПРЕЖДЕНИЕ", 2};
  return v;
}

bool applyOverallState(const OverallView& view, std::uint8_t& state) {
  switch (view.kind) {
    case OverallView::Keep: return false;
    case OverallView::Work:
    case OverallView::NoLink:
      if (state == view.state) return false;
      state = view.state;
      return true;
    case OverallView::Alarm:
    case OverallView::Warning:
      // Stored although nothing is reported here, so that a later return to Work or NoLink counts
      // as a change: states 1, 3, 1 give true on the way back.
      state = view.state;
      return false;
  }
  return false;
}

std::string buildDeviceHint(const DeviceRecord& rec, std::uint16_t index, const DevicePollNode* poll,
                            bool showStatistics) {
  char buf[160];
  std::string s = "Устройство: " + common::cp1251ToUtf8(common::GetDeviceDisplayName(rec));
  s += "\nСетевой адрес: ";
  for (int k = 0; k < 4; ++k) s += std::to_string(rec.net_address[std::size_t(k)]) + ".";
  // An all-zero IP is left out of the hint.
  if (rec.ip != Addr4{}) {
    std::snprintf(buf, sizeof buf, "(%d.%d.%d.%d)", rec.ip[0], rec.ip[1], rec.ip[2], rec.ip[3]);
    s += buf;
  }
  // The low byte of a version word is printed before the dot and the high byte after it: 0x0201
  // shows as 1.2.
  s += "\nАппаратная версия: " + std::to_string(rec.hw_version & 0xFF) + "." + std::to_string(rec.hw_version >> 8);
  s += "\nПрограммная версия: " + std::to_string(rec.sw_version & 0xFF) + "." + std::to_string(rec.sw_version >> 8);
  s += "\nНомер: " + std::to_string(rec.node_id) + ", индекс: " + std::to_string(index);
  if (showStatistics) {
    const DevicePollNode empty{};
    // A missing poll node is shown as zero counters.
    const DevicePollNode& p = poll ? *poll : empty;
    const std::string dashes(29, '-');
    // Replies are capped at the requests, so surplus replies cannot wrap the unsigned subtraction.
    // 200 sent and 190 received give 5.0; nothing sent gives 0 and avoids the division.
    const double loss = p.requests_sent == 0
                            ? 0.0
                            : double(p.requests_sent - std::min(p.replies_received, p.requests_sent)) /
                                  double(p.requests_sent) * 100.0;
    s += "\n" + dashes;
    s += "\nПакетов опроса -> : " + std::to_string(p.requests_sent);
    s += "\nПакетов опроса <- : " + std::to_string(p.replies_received);
    s += "\nПроцент потерь : " + common::formatC("%5.1f", loss);
    s += "\n" + dashes;
    s += "\nТекущий ping: " + std::to_string(p.last_rtt) + " сек.";
    s += "\nМаксимальный ping: " + std::to_string(p.longest_rtt) + " сек.";
  }
  return s;
}

bool firmwareUpgradeAllowed(const DeviceRecord& r, int level) {
  if (level < 2) return false;
  switch (r.type_code) {
    case 13: case 16: case 17: case 35: case 36: case 38: case 39: return true;
    case 14: { const int hi = r.hw_version >> 8; return hi >= 1 && hi <= 4; }
    // Swapping the bytes puts the part before the dot on top, so a plain comparison orders
    // versions correctly: software 1.9 is stored as 0x0901, swaps to 0x0109 and just passes.
    case 2: return common::swapBytes16(r.hw_version) >= 0x6100 && common::swapBytes16(r.sw_version) >= 0x109;
    case 25: return r.hw_version >= 3 || common::swapBytes16(r.sw_version) >= 0x10C;
    case 29:
      return (r.hw_version == 2 && common::swapBytes16(r.sw_version) >= 0x10B) || (r.hw_version == 1 && common::swapBytes16(r.sw_version) >= 0x201);
    default: return false;
  }
}

void clearSoundPending(DeviceTables& t) {
  // Takes SoundLock itself and holds it until every device's slots are cleared.
  std::lock_guard g(t.SoundLock);
  for (std::size_t i = 1; i <= t.DeviceCount && i < t.SoundTable.size(); ++i)
    for (std::size_t slot : {SoundEntry::kAlarmSlot, SoundEntry::kWarningSlot, SoundEntry::kNormSlot, SoundEntry::kNoLinkSlot})
      t.SoundTable[i].bytes[slot] = 0;
}

void resetPollStatistics(DevicePollNode& n) {
  n.requests_sent = 0;
  n.replies_received = 0;
  n.longest_rtt = 0;
  n.last_rtt = 0;
}

void resetAllPollStatistics(DeviceTables& t) {
  for (std::size_t i = 1; i <= t.PollCount && i < t.PollTable.size(); ++i) resetPollStatistics(t.PollTable[i]);
}

namespace {
// The journal callback receives only the record, so the state it should report is put there for
// the call. An empty callback is allowed and skipped.
void journalAcknowledged(DeviceRecord& dev, const AckJournal& journal) {
  const std::uint8_t keep = dev.state;
  dev.state = 1;
  if (journal) journal(dev);
  dev.state = keep;
}
}  // namespace

bool acknowledgeDeviceEvents(DeviceTables& t, int index, const AckJournal& journal) {
  DeviceRecord* dev = t.device(index);
  DevicePollNode* node = t.pollNode(index);
  // Both the record and the poll node must exist before anything changes. Unlike the command for
  // all devices, this one journals even when the flag was not set.
  if (!dev || !node) return false;
  node->unacknowledged = 0;
  journalAcknowledged(*dev, journal);
  return true;
}

int acknowledgeAllEvents(DeviceTables& t, const AckJournal& journal) {
  int journalled = 0;
  for (std::size_t i = 1; i <= t.PollCount && i < t.PollTable.size(); ++i) {
    DeviceRecord* dev = t.device(std::int64_t(i));
    if (!dev || !t.PollTable[i].unacknowledged) continue;
    journalAcknowledged(*dev, journal);
    ++journalled;
  }
  // Cleared in a second pass, after all the journal calls, so the callback still sees the flags
  // set. This pass also clears entries that have no device record, which are not counted.
  for (std::size_t i = 1; i <= t.PollCount && i < t.PollTable.size(); ++i) t.PollTable[i].unacknowledged = 0;
  return journalled;
}

std::uint16_t firmwareUpgradePort(std::uint16_t typeCode) { return typeCode == 16 ? 11268 : 15428; }

TreePopupVisibility treePopupVisibility(const DeviceRecord& r, int level, bool unack, bool hasMaskTable,
                                        bool dsSupported) {
  TreePopupVisibility v;
  v.configTest = r.type_code == 12;
  v.alarmMask = r.type_code == 7 && hasMaskTable;
  v.acknowledge = unack;
  v.dsControl = r.type_code == 16 || r.type_code == 17 || r.type_code == 29 || r.type_code == 35;
  v.dsSettings = dsSupported;
  v.firmware = firmwareUpgradeAllowed(r, level);
  v.fileSystem = level >= 2;
  return v;
}

}  // namespace app
