// Status replies to device states and alarm events, polled blocks of hosts, the alarm-detail cycle on
// service port 0x2701 and the start-up search countdown.
#include "app/alarms/device_status.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <utility>

#include <QString>

#include "app/alarms/events_wake.h"
#include "app/journal/event_journal.h"
#include "app/main/TMessageBoxAdv.h"
#include "app/session/PollEngine.h"
#include "app/main/Settings.h"
#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "net/send_to_node.h"
#include "common/local_clock.h"

namespace app {
namespace {

// Turns poll results into device states, journal lines and follow-up alarm queries.
// DeviceStatusUpdate receives a status reply or a loss of link; a reply with a changed counter
// either goes straight to the alarm decoder or marks the node kDetailDue. AlarmDetailEventsStep
// then visits one device per call, sends what is due and runs the waits, while AlarmDetailReply
// collects the answers and passes them to the decoder. All of them share the device records and
// poll nodes. The reply handlers take no lock themselves, whereas the events step holds PollLock
// while using the same fields.
constexpr std::size_t kBlockSlotFirst = 64;  // peer_node entries 64..127: the members of a block
constexpr std::size_t kBlockSlotLast = 127;
constexpr std::size_t kBlockStatusBase = 6;  // status byte of block k at payload byte k + 6
constexpr int kMaxBlockBit = 15;             // the present mask (payload bytes 4..5) has 16 bits

constexpr const char* kInternalError = "Внутренняя ошибка";

bool hostWithBlocks(std::uint16_t typeCode) { return common::HasPolledBlocks(typeCode); }

// The polled-block model text of a host, UTF-8; a host that lists no blocks (an interface unit on its own) is
// named by its model rather than "Блок???".
std::string polledBlockKindName(const common::DeviceRecord& dev) {
  return common::cp1251ToUtf8(dev.has_blocks ? common::GetPolledBlockKindName(dev) : common::GetDeviceModelName(dev));
}

StatusSettings currentSettings(DeviceStatusModule& m) {
  // Each hook, when set, replaces the real service; the helpers below follow the same pattern.
  if (m.hooks.settings) return m.hooks.settings();
  const Settings& s = settings();
  StatusSettings out;
  out.fastAlarmEnabled = s.fastAlarmEnabled != 0;
  out.ackEnabled = s.ackEnabled != 0;
  // A negative timer would become a huge unsigned value in the cast, so it counts as 0.
  out.timerStateMs = s.timerState > 0 ? std::uint32_t(s.timerState) : 0;
  return out;
}

void journal(DeviceStatusModule& m, const common::DeviceRecord* dev, std::string_view text) {
  if (m.hooks.journal)
    m.hooks.journal(dev, text);
  else
    EventJournalPush(dev, text);
}

// Journals with the device's state temporarily set to `state` (the journal records the state as it stands).
void journalAs(DeviceStatusModule& m, common::DeviceRecord& dev, std::uint8_t state, std::string_view text) {
  const std::uint8_t keep = dev.state;
  dev.state = state;
  journal(m, &dev, text);
  dev.state = keep;
}

void send(DeviceStatusModule& m, const common::Addr4& address, std::uint16_t port,
          std::span<const std::uint8_t> data) {
  if (m.hooks.send)
    m.hooks.send(address, port, data);
  else
    net::SendToNode(address, port, data);
}

bool pingWatches(DeviceStatusModule& m, int index) {
  return m.hooks.pingWatches ? m.hooks.pingWatches(index) : PingWatchedDevice() == index;
}

// Local time as seconds since 1970 (the poll statistics' unit).
std::uint32_t nowSeconds(DeviceStatusModule& m) {
  if (m.hooks.nowSeconds) return m.hooks.nowSeconds();
  return common::LocalSecondsNow();
}

// A peer_node entry names no device: the table is inconsistent. Journalled at once and one box per host
// queued later (never from the receive thread and never under the poll-table lock).
void reportInternalError(DeviceStatusModule& m, int hostIndex) {
  // A host is reported once until SetSearchCountdown empties this list; otherwise every poll of an
  // inconsistent host would add a line and a box.
  auto& seen = m.internalErrorReported;
  if (std::find(seen.begin(), seen.end(), hostIndex) != seen.end()) return;
  seen.push_back(hostIndex);
  journal(m, nullptr, kInternalError);
  ++m.internalErrorBoxesDue;  // queued by the next tEvents step, after the poll-table lock is released
  WakeEventsStep();
}

void queueInternalErrorBoxes(DeviceStatusModule& m, int count) {
  for (int i = 0; i < count; ++i) {
    if (m.hooks.internalErrorBox)
      m.hooks.internalErrorBox();
    else
      MessageBoxAdvShow(nullptr, QString::fromUtf8(kInternalError), QStringLiteral("Линкоскоп"),
                        kMbOk | kMbIconError);
  }
}

// Walks the non-zero block entries first..last of a host in entry order, handing each block's device index to
// `fn`. An entry that names no device ends the walk there (false): the blocks before it keep what `fn` did.
template <typename Fn>
bool forEachHostBlock(DeviceTables& t, const common::DeviceRecord& host, std::size_t first, std::size_t last, Fn&& fn) {
  for (std::size_t slot = first; slot <= last && slot < host.peer_node.size(); ++slot) {
    const std::uint16_t id = host.peer_node[slot];
    if (id == 0) continue;
    const int index = t.FindDeviceIndexById(id);
    // Callers dereference both the record and the poll node of the block without checking, so both
    // must exist before fn runs.
    if (index == 0 || !t.pollNode(index)) return false;
    fn(index);
  }
  return true;
}

void lossOfLink(DeviceStatusModule& m, int index) {
  DeviceTables& t = m.t();
  // Dereferenced unchecked: DeviceStatusUpdate has already verified that the record and the node
  // exist.
  common::DeviceRecord& dev = *t.device(index);
  DevicePollNode& node = *t.pollNode(index);
  node.detail_state = kDetailIdle;
  // This mark is what makes the next statusReply journal that the link is back.
  node.last_state = kDevStateNoLink;
  if (!hostWithBlocks(dev.type_code)) {
    journal(m, &dev, "Устройство недоступно");
    return;
  }
  // Blocks are reached through their host, so losing the host puts all of its blocks into the no
  // link state as well.
  if (!forEachHostBlock(t, dev, kBlockSlotFirst, kBlockSlotLast, [&](int b) { t.device(b)->state = kDevStateNoLink; })) {
    reportInternalError(m, index);
    return;
  }
  journal(m, &dev, "Блок " + polledBlockKindName(dev) + " недоступен");
}

// Host devices: the present mask and the status byte of each polled block.
void hostBlockStatus(DeviceStatusModule& m, int hostIndex, std::span<const std::uint8_t> p,
                     const StatusSettings& s) {
  DeviceTables& t = m.t();
  common::DeviceRecord& host = *t.device(hostIndex);
  t.pollNode(hostIndex)->unacknowledged = 0;
  const bool withMask = p.size() >= kBlockStatusBase;  // a reply without the present mask says nothing of the blocks
  const std::uint16_t present = withMask ? common::loadU16Le(p.data() + 4) : 0;
  // Estimates one poll round in milliseconds, in 64 bits to avoid overflow. 200 devices at 200 ms
  // give 40000 and a limit of 5; 400 devices give 80000 and a limit of 3, so long rounds tolerate
  // fewer misses.
  const std::uint64_t cycle = std::uint64_t(t.DeviceCount) * (s.timerStateMs == 0 ? 1 : s.timerStateMs);
  const std::uint32_t limit = cycle < 60000 ? 5 : 3;

  // Entry by entry: a missing record ends the update at that entry.
  const bool complete = forEachHostBlock(t, host, kBlockSlotFirst, kBlockSlotLast, [&](int b) {
    if (!withMask) return;
    common::DeviceRecord& blk = *t.device(b);
    DevicePollNode& bn = *t.pollNode(b);
    // The last address byte selects the block: 5 gives k = 3, which is bit 3 of the present mask
    // and payload byte 9.
    const int k = int(blk.address[3]) - 2;
    if (k < 0 || k > kMaxBlockBit) return;  // board number outside the mask
    if (present & (1u << k)) {
      const std::size_t at = std::size_t(k) + kBlockStatusBase;
      if (at >= p.size()) return;  // its status byte did not arrive
      if (blk.state == kDevStateNoLink) {
        // An intermediate state: the status byte handled next may replace it with norm, warning or
        // alarm.
        blk.state = kDevStateRestored;
        bn.detail_state = kDetailIdle;
        bn.block_misses = 0;
      }
      const std::uint8_t st = p[at];
      if ((st & 0xC0) == 0) {
        if (blk.state != kDevStateNorm) {
          blk.state = kDevStateNorm;
          // A norm status cancels any detail query still under way for the block.
          bn.detail_state = kDetailIdle;
          bn.last_status = st;
          DeviceAlarmTextDispatch(b, std::nullopt);
        }
      } else {
        // A type 7 block keeps its state here; only its own alarm data, requested below, can tell
        // more.
        if (blk.type_code != 7) blk.state = (st & 0x80) ? kDevStateAlarm : kDevStateWarning;
        // The low six bits are a counter, so a difference means something new happened since the
        // last handled status.
        if ((st & 0x3F) != (bn.last_status & 0x3F)) {
          // These blocks answer with details, not a status reply, so the counter is recorded here.
          // For others last_status stays old on purpose: their own statusReply must still see a
          // changed counter, or it would not decode the alarms.
          if (NeedsAlarmDetail(blk)) {
            bn.last_status = st;
            bn.detail_flags = 0;
          }
          bn.detail_state = kDetailDue;  // the block is asked for its own alarms
          WakeEventsStep();
        }
      }
    } else if (blk.state != kDevStateNoLink && m.searchCountdown == 0) {
      // Misses count only after the start-up search has run out. With a limit of 3, three replies
      // without the block raise the counter to 3 and the next one declares the link lost.
      if (bn.block_misses < limit) {
        ++bn.block_misses;
      } else {
        bn.detail_state = kDetailIdle;
        blk.state = kDevStateNoLink;
        journal(m, &blk, "Устройство недоступно");
        bn.unacknowledged = 1;
      }
    }
  });
  if (!complete) reportInternalError(m, hostIndex);
}

void statusReply(DeviceStatusModule& m, int index, std::span<const std::uint8_t> p) {
  if (p.empty()) return;  // no status byte: nothing to handle
  DeviceTables& t = m.t();
  common::DeviceRecord& dev = *t.device(index);
  DevicePollNode& node = *t.pollNode(index);
  const StatusSettings s = currentSettings(m);

  // Must precede the update of last_state below, which erases the mark left by lossOfLink.
  if (node.last_state == kDevStateNoLink) journal(m, &dev, "Связь с устройством восстановлена");

  // The top two bits give the class and the low six a counter: 0x85 is an alarm with counter 5,
  // 0x45 a warning with the same counter.
  const std::uint8_t cls = p[0] & 0xC0;
  const std::uint8_t counter = p[0] & 0x3F;
  const bool counterChanged = counter != (node.last_status & 0x3F);

  if (cls == 0 && dev.state != kDevStateNorm) {
    // Set before the dispatch, because events without a state of their own are journalled with the
    // state the record holds then.
    dev.state = kDevStateNorm;
    node.detail_state = kDetailIdle;
    DeviceAlarmTextDispatch(index, std::nullopt);
  }
  if (cls & 0x80)
    dev.state = kDevStateAlarm;
  else if (cls & 0x40)
    dev.state = kDevStateWarning;

  // The counter moved but the device is not in alarm now, so an alarm came and went between two
  // polls. It is journalled as an alarm, followed by a line for the current state.
  if (counterChanged && s.fastAlarmEnabled && (dev.state == kDevStateNorm || dev.state == kDevStateWarning)) {
    journalAs(m, dev, kDevStateAlarm, "Кратковременная авария");
    node.unacknowledged = 1;
    journal(m, &dev, dev.state == kDevStateNorm ? "Рабочее состояние" : "Предаварийное состояние");
  }

  node.last_state = dev.state;
  // Stored only after counterChanged was computed from the old value; storing it earlier would
  // hide every change.
  node.last_status = p[0];

  if (cls != 0 && counterChanged) {
    // Such a device is queried port by port later; for the others this payload already carries the
    // alarm bytes and is decoded at once.
    if (NeedsAlarmDetail(dev)) {
      node.detail_flags = 0;
      node.detail_state = kDetailDue;
      WakeEventsStep();
    } else {
      if (s.ackEnabled) node.unacknowledged = 1;
      DeviceAlarmTextDispatch(index, p);
    }
  }

  if (dev.type_code == 1 || dev.type_code == 2) hostBlockStatus(m, index, p, s);

  if (dev.type_code == 11) {
    // A type 11 host has a single block, at entry 64, which simply mirrors the host's state. An
    // entry of 0 is not an error; the walk then succeeds without doing anything.
    const bool found = forEachHostBlock(t, dev, kBlockSlotFirst, kBlockSlotFirst, [&](int b) {
      t.device(b)->state = dev.state;
      t.pollNode(b)->detail_state = kDetailIdle;
      t.pollNode(b)->block_misses = 0;
    });
    if (!found) {
      reportInternalError(m, index);
      return;
    }
  }
}

void sendDetail(DeviceStatusModule& m, const common::DeviceRecord& dev, std::uint8_t port) {
  const std::array<std::uint8_t, 3> req{0x00, port, port};
  send(m, dev.net_address, kAlarmDetailPort, req);
}

}  // namespace

DeviceStatusModule& deviceStatusModule() {
  static DeviceStatusModule m;
  return m;
}

void SetSearchCountdown(std::uint32_t timerStateMs, std::uint32_t time1) {
  DeviceStatusModule& m = deviceStatusModule();
  // The product is formed in 64 bits and capped: 200 ms times 150 gives 30000, divided by 1000 a
  // countdown of 30.
  const std::uint64_t v = std::uint64_t(timerStateMs) * time1 / 1000;
  m.searchCountdown = std::uint32_t(std::min<std::uint64_t>(v, 0xFFFFFFFFu));
  // The countdown is atomic and needs no lock; the cursor and the report list are shared with code
  // that runs under PollLock.
  std::lock_guard<std::mutex> lock(m.t().PollLock);
  m.detailCursor = 1;
  m.internalErrorReported.clear();
}

std::optional<std::uint32_t> SearchCountdownStep() {
  std::atomic<std::uint32_t>& c = deviceStatusModule().searchCountdown;
  const std::uint32_t shown = c.load();
  if (shown == 0) return std::nullopt;
  // The value before the decrement is returned, so a countdown of 3 shows 3, 2, 1 and then
  // nothing.
  c.store(shown - 1);  // only tSearch lowers it
  return shown;
}

void DeviceStatusUpdate(int deviceIndex, std::optional<std::span<const std::uint8_t>> payload) {
  DeviceStatusModule& m = deviceStatusModule();
  DeviceTables& t = m.t();
  // The one existence check for both branches; statusReply and lossOfLink rely on it.
  if (!t.device(deviceIndex) || !t.pollNode(deviceIndex)) return;
  if (payload)
    statusReply(m, deviceIndex, *payload);
  else
    lossOfLink(m, deviceIndex);
}

void DeviceAlarmTextDispatch(int deviceIndex, std::optional<std::span<const std::uint8_t>> data) {
  DeviceStatusModule& m = deviceStatusModule();
  DeviceTables& t = m.t();
  common::DeviceRecord* dev = t.device(deviceIndex);
  DevicePollNode* node = t.pollNode(deviceIndex);
  if (!dev || !node) return;
  AlarmKeptBytes kept;
  // Kept stays unset when no bytes were stored yet, so the decoder can tell a first run from an
  // earlier all-zero result.
  if (!node->prev_alarm_bytes.empty()) kept = node->prev_alarm_bytes;
  AlarmDecoderContext ctx;
  if (hostWithBlocks(dev->type_code)) ctx.blockKindName = polledBlockKindName(*dev);
  AlarmDecodeResult r = DeviceAlarmTextDecode(dev->type_code, kept, data, ctx);
  // Saved for the next decode, and also what the alarm mask code reads to recompute a device's
  // state.
  if (r.kept) node->prev_alarm_bytes = std::move(*r.kept);
  for (const AlarmEvent& e : r.events) {
    if (e.state == kAlarmStateAsIs)
      journal(m, dev, e.text);
    else
      journalAs(m, *dev, e.state, e.text);
  }
}

bool NeedsAlarmDetail(const common::DeviceRecord& dev) {
  if (dev.type_code != 7) return false;
  const unsigned variant = dev.hw_version & 0xFF;
  const unsigned major = dev.sw_version & 0xFF;
  if (variant == 70 || variant == 71) return false;
  // Variant 63 with major 5 qualifies and with major 6 does not; variant 65 never does; variant
  // 100 does up to major 9.
  return (major <= 5 && variant != 65) || (variant == 100 && major <= 9);
}

// Bits 0 to 3 stand for request ports 4 to 7, and a set flag drops its port where the variant
// heeds it. Variant 63 with flags 0x01 gives 0x0D, that is ports 4, 6 and 7; variant 61 ignores
// the flags.
std::uint8_t AlarmDetailPortsFor(std::uint8_t variant, std::uint8_t flags) {
  const bool f0 = flags & 0x01, f1 = flags & 0x02, f2 = flags & 0x04;
  switch (variant) {
    case 61:
      return 0x01 | 0x04;
    case 62:
      return std::uint8_t(0x01 | (f0 ? 0 : 0x02) | 0x04);
    case 63:
    case 65:
    case 70:
      return std::uint8_t(0x01 | (f0 ? 0 : 0x02) | (f1 ? 0 : 0x04) | (f2 ? 0 : 0x08));
    case 64:
    case 71:
      return std::uint8_t(0x01 | (f1 ? 0 : 0x04) | (f2 ? 0 : 0x08));
    default:
      return 0;
  }
}

void AlarmDetailMask(int deviceIndex) {
  DeviceTables& t = deviceStatusModule().t();
  common::DeviceRecord* dev = t.device(deviceIndex);
  DevicePollNode* node = t.pollNode(deviceIndex);
  if (!dev || !node) return;
  node->detail_ports = AlarmDetailPortsFor(std::uint8_t(dev->hw_version & 0xFF), node->detail_flags);
}

void SendAlarmDetailRequest(int deviceIndex) {
  DeviceStatusModule& m = deviceStatusModule();
  DeviceTables& t = m.t();
  common::DeviceRecord* dev = t.device(deviceIndex);
  DevicePollNode* node = t.pollNode(deviceIndex);
  if (!dev || !node) return;
  if (!NeedsAlarmDetail(*dev)) {
    // A polled block (or a device that reports its alarms itself): ask for its own status reply.
    if (pingWatches(m, deviceIndex)) return;
    const std::uint8_t poll = 0x61;  // "a"
    send(m, dev->net_address, kStatusPort, std::span<const std::uint8_t>(&poll, 1));
    // Stops at the maximum instead of wrapping to 0.
    if (node->requests_sent != 0xFFFFFFFFu) ++node->requests_sent;
    node->send_time = nowSeconds(m);
    return;
  }
  // AlarmDetailReply puts 0xA0 into the flags once the first answer is in. A retry after that
  // repeats only the port requests, while flags of 0 start again from the first request.
  node->detail_phase =
      (node->detail_flags & 0xA0) == 0xA0 ? kDetailPhasePortsToSend : kDetailPhaseFirstToSend;
  if (node->detail_phase == kDetailPhaseFirstToSend) {
    sendDetail(m, *dev, 1);
    node->detail_phase = kDetailPhaseFirstSent;
    return;
  }
  // Rebuilds the set of awaited ports from the flags, so a retry asks every port again, including
  // those that answered before.
  AlarmDetailMask(deviceIndex);
  bool any = false;
  for (int bit = 0; bit < 4; ++bit) {
    if (!(node->detail_ports & (1u << bit))) continue;
    sendDetail(m, *dev, std::uint8_t(4 + bit));
    any = true;
  }
  // With no port to ask, the phase does not advance and AlarmDetailReply will ignore whatever
  // arrives.
  if (any) node->detail_phase = kDetailPhasePortsSent;
}

void AlarmDetailReply(int deviceIndex, std::span<const std::uint8_t> p) {
  DeviceStatusModule& m = deviceStatusModule();
  DeviceTables& t = m.t();
  common::DeviceRecord* dev = t.device(deviceIndex);
  DevicePollNode* node = t.pollNode(deviceIndex);
  if (!dev || !node) return;
  // Drops answers nobody is waiting for, such as a late one after the cycle has finished.
  if (node->detail_phase != kDetailPhaseFirstSent && node->detail_phase != kDetailPhasePortsSent) return;
  if (p.size() < 2) return;  // no answer code
  const std::uint8_t code = p[1];
  if (code == 0x81 && p.size() < 5) return;  // the flags did not arrive: wait for a whole answer
  if (node->detail_buffer.size() != kAlarmDetailBufferSize) node->detail_buffer.assign(kAlarmDetailBufferSize, 0);
  std::vector<std::uint8_t>& buf = node->detail_buffer;
  // Reads a byte only if it arrived. A short answer still ticks off its port below but leaves the
  // buffer bits as they were.
  auto at = [&](std::size_t i) -> std::optional<std::uint8_t> {
    if (i < p.size()) return p[i];
    return std::nullopt;
  };

  switch (code) {
    case 0x81:
      // Byte 4 equal to 0x03 gives flags 0xA3; for variant 63 that leaves port bits 0x09, so ports
      // 4 and 7 are asked next.
      node->detail_flags = std::uint8_t(0xA0 | (p[4] & 0x07));
      node->detail_phase = kDetailPhasePortsToSend;
      AlarmDetailMask(deviceIndex);
      node->detail_state = kDetailDue;  // the next tEvents visit sends the port requests
      WakeEventsStep();
      return;
    case 0x84:  // DSL A: detail byte 3 bits 0 and 1
      node->detail_ports &= std::uint8_t(~0x01);
      if (auto b7 = at(7))
        buf[3] = std::uint8_t((buf[3] & ~0x03) | ((*b7 & 0x08) ? 0x01 : 0) | ((*b7 & 0x04) ? 0x02 : 0));
      break;
    case 0x85:  // DSL B: detail byte 3 bits 2 and 3
      node->detail_ports &= std::uint8_t(~0x02);
      if (auto b7 = at(7))
        buf[3] = std::uint8_t((buf[3] & ~0x0C) | ((*b7 & 0x08) ? 0x04 : 0) | ((*b7 & 0x04) ? 0x08 : 0));
      break;
    case 0x86:  // E1 alarms into detail byte 5
      node->detail_ports &= std::uint8_t(~0x04);
      // Bits 5 and 6 trade places and bit 7 stays: 0xC0 becomes 0xA0. The whole byte is replaced,
      // unlike byte 3, which several ports share.
      if (auto b5 = at(5))
        buf[5] = std::uint8_t(((*b5 & 0x40) ? 0x20 : 0) | ((*b5 & 0x20) ? 0x40 : 0) | ((*b5 & 0x80) ? 0x80 : 0));
      break;
    case 0x87:  // Ethernet link: detail byte 3 bit 4 (variant 99 reports an E1 byte the buffer has no room for)
      node->detail_ports &= std::uint8_t(~0x08);
      // A zero byte 2 raises the no-link bit and any other value clears it.
      if ((dev->hw_version & 0xFF) != 99)
        if (auto b2 = at(2)) buf[3] = std::uint8_t((buf[3] & ~0x10) | (*b2 == 0 ? 0x10 : 0));
      break;
    default:
      break;
  }

  // Decoding waits until every asked port has answered, so the decoder sees one complete set of
  // bytes.
  if (node->detail_ports == 0 && node->detail_state == kDetailWaiting) {
    const std::vector<std::uint8_t> copy = buf;
    DeviceAlarmTextDispatch(deviceIndex, std::span<const std::uint8_t>(copy));
    node->detail_phase = kDetailPhaseNone;
  } else {
    // A partial answer restarts the wait, giving the remaining ports the full time again.
    node->detail_wait = 0;
    m.detailWaitsRunning = true;
  }
}

namespace {
void detailStepLocked(DeviceStatusModule& m, DeviceTables& t);
}  // namespace

void AlarmDetailEventsStep() {
  DeviceStatusModule& m = deviceStatusModule();
  DeviceTables& t = m.t();
  int boxes = 0;
  {
    std::lock_guard<std::mutex> lock(t.PollLock);
    // The count is taken and reset under the lock, but the boxes are queued after it is released,
    // so no dialog code runs with the poll table locked.
    boxes = std::exchange(m.internalErrorBoxesDue, 0);
    detailStepLocked(m, t);
  }
  queueInternalErrorBoxes(m, boxes);
}

bool AlarmDetailIdle() {
  DeviceStatusModule& m = deviceStatusModule();
  DeviceTables& t = m.t();
  std::lock_guard<std::mutex> lock(t.PollLock);
  // A box still to be shown counts as work, since only the events step queues it.
  if (m.internalErrorBoxesDue != 0) return false;
  const std::uint32_t count = std::min<std::uint32_t>(t.DeviceCount, t.PollCount);
  if (!t.hasTable()) return true;
  for (std::uint32_t i = 1; i <= count; ++i) {
    const DevicePollNode* n = t.pollNode(int(i));
    if (n && (n->detail_state == kDetailDue || n->detail_state == kDetailWaiting)) return false;
  }
  return true;
}

void AlarmDetailSkipTicks(std::uint64_t ticks) {
  DeviceStatusModule& m = deviceStatusModule();
  DeviceTables& t = m.t();
  std::lock_guard<std::mutex> lock(t.PollLock);
  const std::uint32_t count = std::min<std::uint32_t>(t.DeviceCount, t.PollCount);
  if (!t.hasTable() || count == 0 || ticks == 0) return;
  if (m.detailCursor < 1 || m.detailCursor > count) m.detailCursor = 1;
  // Lands where that many single steps would: cursor 3 of 5 devices after 4 ticks gives (2 + 4) %
  // 5 + 1 = 2. Wait counters are not advanced, so this matches real steps only while
  // AlarmDetailIdle holds.
  m.detailCursor = std::uint32_t((std::uint64_t(m.detailCursor - 1) + ticks) % count) + 1;
}

namespace {
void detailStepLocked(DeviceStatusModule& m, DeviceTables& t) {
  // Device records and poll nodes are counted separately; the smaller count keeps the cursor valid
  // for both.
  const std::uint32_t count = std::min<std::uint32_t>(t.DeviceCount, t.PollCount);
  if (!t.hasTable() || count == 0) return;
  // The table may have been replaced by a shorter one since the last step.
  if (m.detailCursor < 1 || m.detailCursor > count) m.detailCursor = 1;
  const int d = int(m.detailCursor);
  if (DevicePollNode* node = t.pollNode(d)) {
    if (node->detail_state == kDetailDue) {
      // A newly due query starts with fresh counters, whatever an earlier cycle left behind.
      node->detail_retries = 0;
      node->detail_wait = 0;
      SendAlarmDetailRequest(d);
      node->detail_state = kDetailWaiting;
      m.detailWaitsRunning = true;
    } else if (node->detail_state == kDetailWaiting && node->detail_wait > kAlarmDetailWaitTicks) {
      if (node->detail_retries < kAlarmDetailMaxRetries) {
        ++node->detail_retries;
        SendAlarmDetailRequest(d);
        node->detail_wait = 0;
        m.detailWaitsRunning = true;
      } else {
        // After the last retry the query is dropped; a later status change has to make the device
        // due again.
        node->detail_retries = 0;
        node->detail_wait = 0;
        node->detail_state = kDetailIdle;
      }
    }
  }
  // Waits advance for all devices on each call, not just for the one at the cursor. The flag
  // spares the scan while nothing is waiting.
  if (m.detailWaitsRunning) {
    bool running = false;
    for (std::uint32_t i = 1; i <= count; ++i) {
      DevicePollNode* n = t.pollNode(i);
      // Counting continues through the limit to one above it, which is the value the timeout test
      // above looks for; there it stops.
      if (n && n->detail_state == kDetailWaiting && n->detail_wait <= kAlarmDetailWaitTicks) {
        ++n->detail_wait;
        running = true;
      }
    }
    m.detailWaitsRunning = running;
  }
  m.detailCursor = m.detailCursor >= count ? 1 : m.detailCursor + 1;
}

}  // namespace

}  // namespace app
