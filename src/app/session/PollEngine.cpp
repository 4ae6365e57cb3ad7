// Device polling: TimerState, TimerPoll and the statistics.
#include "app/session/PollEngine.h"

#include <ctime>

#include "common/local_clock.h"

namespace app {

namespace {
// Polls the devices in a ring and detects those that fall silent. TimerStateTimer visits the
// device at PollCursor, sends a hello or a status request by its phase, counts the silence of the
// waiting devices and moves the cursor on. TimerPollTimer repeats requests between visits to
// devices already visited. Both send through sendPoll and share the poll nodes under PollLock,
// which is not recursive, so hooks called from a tick must not take it again.
std::atomic<int> g_pingWatched{0};

}  // namespace

void SetPingWatchedDevice(int deviceIndex) { g_pingWatched.store(deviceIndex); }
int PingWatchedDevice() { return g_pingWatched.load(); }

void countReply(DevicePollNode& n, std::uint32_t now) {
  if (n.replies_received != 0xFFFFFFFFu) ++n.replies_received;
  // A duplicate or late reply cannot push the count past the requests: after 5 requests a sixth
  // reply leaves it at 5, and just after a reset it stays 0.
  if (n.replies_received > n.requests_sent) n.replies_received = n.requests_sent;
  n.receive_time = now;
  n.last_rtt = now - n.send_time;
  if (n.last_rtt > n.longest_rtt) n.longest_rtt = n.last_rtt;
}

PollEngine::PollEngine(DeviceTables& tables, PollHooks hooks) : m_tables(tables), m_hooks(std::move(hooks)) {}

PollSettings PollEngine::settings() const { return m_hooks.settings ? m_hooks.settings() : PollSettings{}; }

// Called with PollLock held. Leaves the phase and wait_ticks alone, so a repeated request does not
// extend the time limit.
void PollEngine::sendPoll(int i, std::uint16_t port) {
  DeviceRecord* dev = m_tables.device(i);
  DevicePollNode* node = m_tables.pollNode(i);
  if (!dev || !node) return;
  // While the ping window pings this device nothing is sent to it, but its time-outs keep counting.
  const bool watched = m_hooks.pingWatches ? m_hooks.pingWatches(i) : (PingWatchedDevice() == i);
  if (!watched) {
    static const std::uint8_t payload[1] = {kPollPayload};
    if (m_hooks.send) m_hooks.send(dev->net_address, port, std::span<const std::uint8_t>(payload, 1));
    if (node->requests_sent != 0xFFFFFFFFu) ++node->requests_sent;
    node->send_time = m_hooks.nowSeconds ? m_hooks.nowSeconds() : common::LocalSecondsNow();
  }
  // Set for a watched device too, since the wait ticks grow only while this is set.
  node->awaiting_reply = 1;
}

void PollEngine::markNoLink(int i, bool redrawRunning, const PollSettings& s) {
  // The caller still restarts the phase, so with redraw stopped the device goes back to hello
  // without being marked.
  if (!redrawRunning) return;
  DeviceRecord* dev = m_tables.device(i);
  DevicePollNode* node = m_tables.pollNode(i);
  if (!dev || !node || dev->state == kDevStateNoLink) return;
  dev->state = 5;
  if (s.ackEnabled) node->unacknowledged = 1;
  if (m_hooks.lossOfLink) m_hooks.lossOfLink(i);
}

void PollEngine::TimerStateTimer(bool redrawRunning) {
  std::lock_guard<std::mutex> g(m_tables.PollLock);
  if (!m_tables.hasTable() || m_tables.DeviceCount == 0) return;
  const PollSettings s = settings();
  const int d = static_cast<int>(m_tables.PollCursor);
  DeviceRecord* dev = m_tables.device(d);
  DevicePollNode* node = m_tables.pollNode(d);
  if (!dev || !node || !IsDevicePollable(*dev)) return;

  node->poll_flags |= 1u;
  // The visit itself asks the device, so TimerPoll's interval starts again from here.
  node->elapsed_ms = 0;
  switch (node->poll_phase) {
    case 0:
      sendPoll(d, kHelloPort);
      node->wait_ticks = 0;
      node->poll_phase = 1;
      break;
    case 1:
      sendPoll(d, kHelloPort);
      // Ticks stop growing at time1 + 1, which is just enough to pass this test: with a limit of
      // 300 they reach 301, about 60 s at 200 ms a tick. The device is marked at its next visit
      // after that.
      if (node->wait_ticks > s.time1) {
        markNoLink(d, redrawRunning, s);
        node->wait_ticks = 0;
        node->poll_phase = 0;
      }
      break;
    case 2:
      // On time-out no status request goes out; the next visit starts again with a hello.
      if (node->wait_ticks > s.time2) {
        node->wait_ticks = 0;
        markNoLink(d, redrawRunning, s);
        node->poll_phase = 0;
      } else {
        sendPoll(d, kStatusRequestPort);
      }
      break;
    default:
      break;
  }

  // Wait ticks of every device that awaits a reply; a device waiting for a call of its COM link never times out.
  for (int i = 1; i <= int(m_tables.DeviceCount); ++i) {
    DevicePollNode* n = m_tables.pollNode(i);
    if (!n || !n->awaiting_reply) continue;
    if (m_hooks.viaComLink && m_hooks.viaComLink(i)) continue;
    // Counted on each tick for the waiting devices, not just the visited one, so the limit does
    // not depend on the number of devices in the ring.
    if (n->poll_phase == 1 && n->wait_ticks <= s.time1) ++n->wait_ticks;
    else if (n->poll_phase == 2 && n->wait_ticks <= s.time2) ++n->wait_ticks;
  }

  RoundTimeAccumulated += s.timerStateMs;
  m_tables.PollCursor = dev->poll_next;
  // Back at the first device the round is complete: three devices at 200 ms a tick give 600 ms.
  if (m_tables.PollCursor == m_tables.FirstPollIndex) {
    LastRoundTime = RoundTimeAccumulated;
    RoundTimeAccumulated = 0;
  }
}

void PollEngine::TimerPollTimer(bool timerStateEnabled) {
  if (!timerStateEnabled) return;
  std::lock_guard<std::mutex> g(m_tables.PollLock);
  if (!m_tables.hasTable()) return;
  const PollSettings s = settings();
  // The defaults give 200 * 150 / 5 = 6000 ms. At 100 ms a tick, 60 ticks fill that and the next
  // one sends.
  const std::uint32_t due = s.timerStateMs * s.time2 / 5;  // unsigned 32-bit product
  for (int i = 1; i <= int(m_tables.DeviceCount); ++i) {
    DevicePollNode* n = m_tables.pollNode(i);
    if (!n || !(n->poll_flags & 1u)) continue;
    if (static_cast<std::int32_t>(n->elapsed_ms) < static_cast<std::int32_t>(due)) {
      n->elapsed_ms += s.timerPollMs;
    } else {
      n->elapsed_ms = 0;
      sendPoll(i, n->poll_phase == 2 ? kStatusRequestPort : kHelloPort);
    }
  }
}

// Takes PollLock itself, so it must not be called from a tick's hook. Phase, wait ticks and device
// state stay as they are, and polling goes on undisturbed.
void PollEngine::resetStatistics(int deviceIndex) {
  std::lock_guard<std::mutex> g(m_tables.PollLock);
  auto reset = [](DevicePollNode& n) {
    n.requests_sent = n.replies_received = 0;
    n.send_time = n.receive_time = 0;
    n.longest_rtt = n.last_rtt = 0;
  };
  if (deviceIndex == 0) {
    for (int i = 1; i <= int(m_tables.PollCount); ++i)
      if (auto* n = m_tables.pollNode(i)) reset(*n);
  } else if (auto* n = m_tables.pollNode(deviceIndex)) {
    reset(*n);
  }
}

}  // namespace app
