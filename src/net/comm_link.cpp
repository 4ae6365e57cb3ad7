// The COM modem link: the modem dialogue, the call's framing and access exchange, the link thread, the COM
// route of SendToNode and the poll scheduler.
#include "net/comm_link.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/cp1251.h"
#include "common/crypto.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/net_system.h"
#include "net/send_to_node.h"

namespace net {

namespace {

constexpr std::size_t kRxBufferSize = 16384;
constexpr std::size_t kReadChunk = 256;
// Counted in machine ticks, which the link thread runs 100 ms apart: 3 minutes here and 15 s for
// kIdleTicks.
constexpr int kConnectWaitTicks = 1800;
constexpr int kIdleTicks = 150;
constexpr int kPauseTicks = 100;  // 10 s after an unexpected modem line
constexpr int kProfilePortWaits = 250;  // 5 s in 20 ms steps for a port link inside the profile to appear

std::string commCp(const char* utf8) { return common::utf8ToCp1251(utf8); }

// A clock that runs `scale` times as fast as real time. With scale 10, one real second moves nowMs
// from 1000 to 11000 and sleepMs(100) sleeps 10 ms. A scale of 0 is taken as 1, which keeps the
// division in sleepMs valid.
struct ScaledClock final : CommClock {
  explicit ScaledClock(std::uint32_t s) : scale(s ? s : 1) {}
  std::uint64_t nowMs() override {
    const auto d = std::chrono::steady_clock::now() - start;
    return 1000 + std::uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(d).count()) * scale / 1000;
  }
  void sleepMs(std::uint32_t ms) override {
    std::this_thread::sleep_for(std::chrono::microseconds(std::uint64_t(ms) * 1000 / scale));
  }
  std::uint32_t scale;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// State shared by the link thread, the poll thread and the callers of the functions below. The
// hooks, the clock and the factory need the lock; the atomics are read and written without it.
struct Module {
  std::mutex lock;  // guards the hooks, the clock and the factory below
  std::shared_ptr<CommClock> clock = std::make_shared<ScaledClock>(1);
  std::function<std::unique_ptr<platform::SerialPort>()> portFactory = [] { return platform::MakePosixSerialPort(); };
  std::function<void(const std::string&, const std::string&)> errorBox;
  std::function<void(const std::string&)> trace;
  CommSchedulerHooks scheduler;
  std::atomic<std::uint32_t> speed{0};
  std::atomic<std::uint32_t> currentDevice{0};
  std::atomic<bool> currentHostSet{false};
  std::atomic<int> currentHost{0};
  std::atomic<std::uint64_t> cycleStart{0};
  std::atomic<bool> haveCycle{false};
};
Module& mod() {
  static Module m;
  return m;
}

Ip4 ipOfWord(std::uint32_t v) { return {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)}; }
std::uint32_t u32Of(const Ip4& a) { return a[0] | (a[1] << 8) | (a[2] << 16) | (std::uint32_t(a[3]) << 24); }

void setCurrentDevice(const Ip4& a) { mod().currentDevice.store(u32Of(a)); }

}  // namespace

std::shared_ptr<CommClock> MakeScaledCommClock(std::uint32_t speedUp) { return std::make_shared<ScaledClock>(speedUp); }
void SetCommClock(std::shared_ptr<CommClock> clock) {
  std::lock_guard g(mod().lock);
  // A null clock restores real time.
  mod().clock = clock ? std::move(clock) : std::make_shared<ScaledClock>(1);
}
CommClock& commClock() {
  std::lock_guard g(mod().lock);
  // The module keeps ownership, so the reference holds only until SetCommClock replaces the clock.
  // ComLink::open copies the shared pointer instead, and its thread keeps the clock it began with.
  return *mod().clock;
}

void CommEvents::reset() {
  connectRequest = false;
  connectCancelled = false;
  sendQueue = false;
  deviceTraffic = false;
  hangUpRequest = false;
  stop = false;
}
CommEvents& commEvents() {
  static CommEvents e;
  return e;
}
std::uint32_t CommConnectionSpeed() { return mod().speed.load(); }
Ip4 CommCurrentDevice() { return ipOfWord(mod().currentDevice.load()); }
int CommSelectedHost() { return mod().currentHost.load(); }
// Returns the host index that was selected before, so a caller can put it back.
int CommSelectHost(int index) { return mod().currentHost.exchange(index); }
std::optional<std::uint64_t> CommCycleStartMs() {
  // Nothing until the scheduler has started its first waiting cycle.
  if (!mod().haveCycle.load()) return std::nullopt;
  return mod().cycleStart.load();
}

// --- send queue -------------------------------------------------------------------------------------------------

int CommSendQueue::push(std::span<const std::uint8_t> bytes) {
  // 1 means refused: empty, longer than one frame can carry, queue switched off or no memory. 0
  // means queued.
  if (bytes.empty() || bytes.size() > kCommMaxPacket) return 1;
  std::lock_guard g(m_lock);
  if (!m_enabled) return 1;
  try {
    m_items.emplace_back(bytes.begin(), bytes.end());
  } catch (const std::bad_alloc&) {
    return 1;
  }
  return 0;
}
std::optional<std::vector<std::uint8_t>> CommSendQueue::pop() {
  std::lock_guard g(m_lock);
  if (m_items.empty()) return std::nullopt;
  auto v = std::move(m_items.front());
  m_items.pop_front();
  return v;
}
void CommSendQueue::clear() {
  std::lock_guard g(m_lock);
  m_items.clear();
}
void CommSendQueue::setEnabled(bool on) {
  std::lock_guard g(m_lock);
  m_enabled = on;
  // Switching the queue off also drops what waits in it, so old packets do not go out after it is
  // switched on again.
  if (!on) m_items.clear();
}
bool CommSendQueue::enabled() const {
  std::lock_guard g(m_lock);
  return m_enabled;
}
std::size_t CommSendQueue::size() const {
  std::lock_guard g(m_lock);
  return m_items.size();
}
CommSendQueue& commSendQueue() {
  static CommSendQueue q;
  return q;
}

int CommQueuePush(std::span<const std::uint8_t> bytes) {
  const int r = commSendQueue().push(bytes);
  // Raised after the packet is in the queue. sendQueued clears the flag before it empties the
  // queue, so a packet pushed in between raises it again and is not overlooked.
  if (r == 0) commEvents().sendQueue = true;
  return r;
}

std::uint32_t CommSendDatagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                               std::span<const std::uint8_t> payload) {
  if (payload.size() > 1014) return 0;
  // One frame takes 250 - 28 = 222 payload bytes. The return value is the payload size and does
  // not tell whether the packet was queued.
  if (payload.size() + 28 <= kCommMaxPacket) CommQueuePush(BuildCommDatagram(addr, ports, payload));
  return std::uint32_t(payload.size());
}

// --- modem machine ------------------------------------------------------------------------------------------------

CommModemMachine::CommModemMachine(platform::SerialPort& port, const CommBlock& block, std::string linkName,
                                   CommMachineEnv env, CommEvents& events, CommSendQueue& queue, CommClock& clock)
    : m_port(port),
      m_block(block),
      m_linkName(std::move(linkName)),
      m_env(std::move(env)),
      m_events(events),
      m_queue(queue),
      m_clock(clock) {}

void CommModemMachine::setLink(std::uint8_t s) {
  if (m_env.setLinkState) m_env.setLinkState(s);
}

// Each state counts its ticks from its own start. step() raises the count before it looks at the
// state, so the first tick in a new state sees 1.
void CommModemMachine::go(CommModemStep state) {
  m_state = state;
  m_count = 0;
}

void CommModemMachine::command(std::string_view text) {
  // Earlier modem output is dropped first, so that bufferStarts later compares only what arrived
  // after this command.
  m_rx.clear();
  if (!m_port.write(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size())))
    m_portFailed = true;
}

bool CommModemMachine::bufferStarts(std::string_view text) const {
  return m_rx.size() >= text.size() && std::equal(text.begin(), text.end(), m_rx.begin());
}

void CommModemMachine::writeFramed(std::span<const std::uint8_t> packet) {
  const auto f = EncodeCommFrame(packet);
  if (!m_port.write(f)) m_portFailed = true;
  // Counts the bytes really written, with flags and escapes, for the per-second limit in
  // sendQueued.
  m_txSecond += std::uint32_t(f.size());
}

// Switches from modem text to frames when the modem reports a connection. Leftovers of the queue,
// the port and m_rx go first, so the CONNECT line is not read as frame data. The call begins
// unauthorised with the ask for the access level, and handleFrame carries on the exchange.
void CommModemMachine::startCall(std::uint32_t speed) {
  m_queue.clear();
  m_port.clearInput();
  m_port.clearOutput();
  m_speed = speed;
  mod().speed.store(speed);
  // The highest budget for the first second: 9600 gives 96 * 8 = 768 bytes.
  m_budget = speed / 100 * 8;
  m_firstSecond = true;
  m_rxRate = m_txRate = 0;
  m_rxSecond = m_txSecond = 0;
  m_secondTicks = 0;
  m_stamp = std::uint32_t(m_clock.nowMs());
  m_frameMode = true;
  m_connected = true;
  m_authorised = false;
  m_idle = 0;
  m_rx.clear();
  // The password is ready before the ask goes out: a quick answer is read in this same tick.
  std::string pw = CommDecryptPassword(m_block.password);
  // Only the first kCommPasswordUsed characters take part in the proof; the full decrypted text is
  // wiped on the next line.
  m_password = pw.substr(0, kCommPasswordUsed);
  common::SecureZero(pw.data(), pw.size());
  m_clock.sleepMs(50);
  LchPacket ask;
  ask.type = kLchAskLevel;
  ask.stamp = m_stamp;
  writeFramed(EncodeLch(ask));
  if (m_env.trace) m_env.trace("LCH_ASK_AUTHORIZATION_LEVEL");
}

// Smooths the bytes of each second and derives the send budget for the next. At 9600 the budget
// stays within 480 to 768. A first second with 600 bytes written and 200 received gives 600; a
// second one with 200 written and none received gives 0.75 * 600 + 0.25 * 200 = 500.
void CommModemMachine::rateSecond(std::uint32_t received, std::uint32_t written) {
  if (m_firstSecond) {
    m_rxRate = received;
    m_txRate = written;
    m_firstSecond = false;
  } else {
    m_rxRate = 0.75 * m_rxRate + 0.25 * received;
    m_txRate = 0.75 * m_txRate + 0.25 * written;
  }
  const double lo = m_speed / 100 * 5, hi = m_speed / 100 * 8;
  m_budget = std::uint32_t(std::clamp(std::max(m_rxRate, m_txRate), lo, hi));
}

// Runs one tick of the modem dialogue. The path starts with the escape and hang-up, a pause, echo
// off and the init string, then idles. From idle a ring is answered or a requested number dialled,
// and both wait for CONNECT. A failure or the end of a call leads back to kModemEscape, so the
// modem is set up afresh before the next call.
void CommModemMachine::step() {
  ++m_count;
  switch (m_state) {
    case kModemEscape:  // escape to command mode, then hang up
      m_frameMode = false;
      // One plus sign goes out every 10 ticks, and the hang-up command 10 ticks after the third,
      // about 4 s after the state began. The count is reset by hand because the state does not
      // change.
      if (m_count < 10) break;
      m_count = 0;
      if (m_escapes < 3) {
        ++m_escapes;
        command("+");
        break;
      }
      m_escapes = 0;
      command("ATH0\r\n");
      if (m_env.trace) m_env.trace("CMD_MODE");
      m_connected = m_authorised = false;
      m_speed = 0;
      mod().speed.store(0);
      go(kModemPause);
      break;
    case kModemPause:
      if (m_count >= 30) go(kModemEchoOff);
      break;
    case kModemEchoOff:
      if (m_count >= 5) {
        command("ATE0\r\n");
        go(kModemWaitEchoOk);
      }
      break;
    case kModemWaitEchoOk:
    case kModemWaitInitOk: {
      // The answer is tested before the time limit, so an OK that is already in the buffer on the
      // last tick still counts.
      if (bufferStarts("\r\nOK\r\n")) {
        m_fails = 0;
        if (m_state == kModemWaitEchoOk) {
          // An empty init string stays empty, without a line end, and kModemInit then skips to
          // kModemReady.
          m_init = m_block.initString.empty() ? std::string() : m_block.initString + "\r\n";
          go(kModemInit);
        } else {
          go(kModemReady);
        }
        break;
      }
      const int every = m_state == kModemWaitEchoOk ? 5 : 10;
      if (m_count < every) break;
      // Four failures in a row repeat the same command; the fifth starts again from the escape.
      // Any OK resets the count.
      if (++m_fails >= 5) {
        m_fails = 0;
        go(kModemEscape);
      } else {
        go(m_state == kModemWaitEchoOk ? kModemEchoOff : kModemInit);
      }
      break;
    }
    case kModemInit:
      if (m_init.empty()) {
        go(kModemReady);
      } else if (m_count >= 5) {
        command(m_init);
        go(kModemWaitInitOk);
      }
      break;
    case kModemReady:
      // Whatever gathered during the set-up is dropped, including a hang-up request that no longer
      // has a call to end.
      m_queue.clear();
      m_port.clearInput();
      m_port.clearOutput();
      m_rx.clear();
      m_events.hangUpRequest = false;
      go(kModemIdle);
      break;
    case kModemIdle:
      // Repeated on each idle tick; the link's hook passes on only real changes.
      setLink(kStateOpen);
      if (!m_events.connectRequest.load()) {
        if (bufferStarts("\r\nRING\r\n")) {
          if (m_env.trace) m_env.trace("RING");
          go(kModemAnswer);
        } else if (m_rx.size() >= 8 && m_rx.back() == '\n') {
          m_rx.clear();
        }
        break;
      }
      setLink(kCommDialling);
      {
        // The number is looked up at this moment, so whoever raises connectRequest must have
        // selected the host before.
        const auto host = m_env.currentHost ? m_env.currentHost() : std::nullopt;
        m_dial = host && !host->dial.empty() ? host->dial + "\r\n" : std::string();
      }
      // Three dial attempts per request. The fourth pass clears connectRequest without a call,
      // which the scheduler reads as a failed call. An empty number uses up the attempts in the
      // same way.
      if (++m_dialAttempts > 3) {
        m_dialAttempts = 0;
        m_events.connectRequest = false;  // the call is given up
        break;
      }
      go(kModemDial);
      break;
    case kModemAnswer:
      command("ATA\r\n");
      setLink(kCommAnswering);
      go(kModemWaitConnect);
      break;
    case kModemWaitConnect: {
      // -1 means no pause. After an unexpected line the countdown runs to below 0 and then resets
      // the modem; a connectRequest still set makes it dial again afterwards.
      if (m_pause >= 0) {
        if (--m_pause < 0) go(kModemEscape);
        break;
      }
      if (m_count >= kConnectWaitTicks) {
        // hangUpCheck runs later in the same tick and does the reset.
        m_events.hangUpRequest = true;
        break;
      }
      // Waits for a finished line; a bare line end of two bytes is not an answer yet.
      if (m_rx.size() <= 2 || m_rx.back() != '\n') break;
      static constexpr std::pair<const char*, std::uint32_t> kConnect[] = {{"\r\nCONNECT 2400", 2400},
                                                                           {"\r\nCONNECT 4800", 4800},
                                                                           {"\r\nCONNECT 9600", 9600},
                                                                           {"\r\nCONNECT 14400", 14400},
                                                                           {"\r\nCONNECT 19200", 19200}};
      // Only the start of the line is compared, so text behind the speed does no harm. A line that
      // fits no entry takes the pause below.
      for (const auto& [text, rate] : kConnect)
        if (bufferStarts(text)) {
          if (m_env.trace) m_env.trace(std::string(m_rx.begin(), m_rx.end()));
          startCall(rate);
          go(kModemConnected);
          m_firstConnectedTick = true;
          return;
        }
      if (m_env.trace) m_env.trace(std::string(m_rx.begin(), m_rx.end()));
      m_rx.clear();
      m_pause = kPauseTicks;
      break;
    }
    case kModemConnected:
      if (m_firstConnectedTick) {
        m_firstConnectedTick = false;
        // The link state is set before connectRequest is cleared: the scheduler looks at the state
        // as soon as the request is gone and would otherwise take the call for a failed one.
        setLink(kCommCallUp);
        m_dialAttempts = 0;
        m_events.connectRequest = false;
      }
      // Traffic resets m_idle only once access is granted, so the access exchange must finish
      // within these 15 s from the start of the call.
      if (++m_idle >= kIdleTicks) {
        m_connected = false;
        go(kModemEscape);
      }
      break;
    case kModemDial:
      if (m_dial.empty()) {
        go(kModemIdle);
        break;
      }
      if (m_env.trace) m_env.trace(m_dial);
      command(m_dial);
      go(kModemWaitConnect);
      break;
    default:
      go(kModemEscape);
  }
}

void CommModemMachine::receive() {
  std::uint8_t buf[kReadChunk];
  for (;;) {
    const long n = m_port.read(buf, sizeof buf);
    if (n < 0) {
      m_portFailed = true;
      return;
    }
    if (n == 0) break;
    // Bytes that would overfill the buffer are dropped together with all that it holds; reading
    // goes on in the next tick.
    if (m_rx.size() + std::size_t(n) > kRxBufferSize) {
      m_rx.clear();
      m_port.clearInput();
      break;
    }
    m_rx.insert(m_rx.end(), buf, buf + n);
    m_rxSecond += std::uint32_t(n);
    // A read that does not fill the chunk is taken to have emptied the port.
    if (std::size_t(n) < sizeof buf) break;
  }
  // In command mode the bytes stay in m_rx, where step() compares them with the modem's answers.
  if (!m_frameMode) return;
  std::vector<std::uint8_t> between;
  while (TakeCommFrame(m_rx, between)) {
    auto frame = UnescapeCommFrame(between);
    if (!frame) {
      // Two adjacent flags give an empty piece, which is normal between frames and is not traced
      // as an error.
      if (!between.empty() && m_env.trace) m_env.trace("BAD CRC16");
      continue;
    }
    handleFrame(*frame);
  }
}

void CommModemMachine::handleFrame(const std::vector<std::uint8_t>& f) {
  if (m_authorised) m_idle = 0;
  // Strips FF 03 in front and the CRC behind. UnescapeCommFrame passes nothing shorter than 5
  // bytes, so the length cannot go below 1.
  const std::span<const std::uint8_t> packet(f.data() + 2, f.size() - 4);
  if (packet.empty()) return;
  if (packet[0] == 0x40) {
    const auto l = DecodeLch(packet);
    if (!l) {
      if (m_env.trace) m_env.trace("LCH: BAD CRC32 !");
      return;
    }
    if (l->type == kLchAnswerLevel) {
      if (m_env.trace) m_env.trace("LCH_ANSWER_AUTHORIZATION_LEVEL");
      // Copied from the answer so that its stamp and reserved bytes go back unchanged; only the
      // type and the value are replaced.
      LchPacket proof = *l;
      proof.type = kLchProof;
      proof.value = CommAccessProof(l->value, m_password);
      writeFramed(EncodeLch(proof));
    } else if (l->type == kLchAccessResult) {
      // 0 grants access; any other value is a refusal, which shows the message and ends the call
      // in this same tick.
      if (l->value == 0) {
        if (m_env.trace) m_env.trace("ACESS GRANTED");
        m_authorised = true;
        m_idle = 0;
      } else {
        if (m_env.trace) m_env.trace("ACESS DENIED");
        if (m_env.errorBox) m_env.errorBox(commCp("Не совпадает групповой пароль для доступа."), commCp("Коммутируемое соединение"));
        m_events.hangUpRequest = true;
      }
    }
    return;
  }
  // Datagrams that arrive before access is granted are dropped.
  if (packet[0] != 0x45 || !m_authorised) return;
  const auto d = ParseCommDatagram(packet);
  if (!d) return;
  auto p = MakeRxPacket();
  p->linkName = m_linkName;
  // The payload is a view into the frame, which is gone when receive() moves on, so the bytes are
  // copied.
  p->data.assign(d->payload.begin(), d->payload.end());
  p->innerDst = d->dst;
  p->innerSrc = d->src;
  // The reply port is set here whatever destination port the datagram names.
  p->innerDstPort = kDeviceReplyPort;
  p->innerSrcPort = d->srcPort;
  if (m_env.deliver) m_env.deliver(std::move(p));
  m_events.deviceTraffic = true;
}

void CommModemMachine::hangUpCheck() {
  // While the escape is running the request stays set and is looked at again once that state is
  // left.
  if (!m_events.hangUpRequest.load() || m_state == kModemEscape) return;
  m_events.hangUpRequest = false;
  if (m_connected && m_state == kModemConnected) {
    LchPacket bye;
    bye.type = kLchAskDisconnect;
    bye.stamp = m_stamp;
    const auto p = EncodeLch(bye);
    // Sent before the state changes, since the line is still in data mode here; the packet goes
    // out twice.
    writeFramed(p);
    writeFramed(p);
    if (m_env.trace) m_env.trace("LCH_ASK_DISCONNECT");
  }
  // A pause left running would otherwise hold up the next wait for CONNECT.
  m_pause = -1;
  setLink(kCommHangingUp);
  m_connected = false;
  go(kModemEscape);
}

void CommModemMachine::sendQueued() {
  if (!m_events.sendQueue.exchange(false)) return;
  while (auto p = m_queue.pop()) {
    if (!m_connected || m_state != kModemConnected) continue;  // raw bytes never go to the modem's command interpreter
    const std::uint32_t framedGuess = std::uint32_t(p->size());
    // m_txSecond starts again every 10 ticks. At 2400 the first budget is 24 * 8 = 192 bytes, so
    // with 150 bytes written a 60-byte packet is over the limit.
    if (m_txSecond + framedGuess > m_budget) {
      if (m_env.trace)
        m_env.trace("Limit exceed: commBaudRateFiltered = " + std::to_string(m_budget) + "  (Write:" +
                    std::to_string(m_txSecond) + " + " + std::to_string(framedGuess) + ")");
      if (m_queue.size()) m_events.sendQueue = true;  // the rest waits for the next tick
      return;
    }
    // Before access is granted only link-channel packets, which begin with 40, may leave.
    if ((*p)[0] != 0x40 && !m_authorised) continue;
    writeFramed(*p);
    if (m_authorised) m_idle = 0;
  }
}

// The order matters. step() judges the modem text that earlier ticks received, receive() may raise
// a hang-up request, and hangUpCheck serves it at once, before sendQueued could write into a call
// that is ending. False means that the port has failed and the machine must not be run further.
bool CommModemMachine::tick() {
  step();
  receive();
  hangUpCheck();
  sendQueued();
  // Ten ticks of 100 ms make the second that rateSecond measures.
  if (m_connected && m_state == kModemConnected && ++m_secondTicks >= 10) {
    rateSecond(m_rxSecond, m_txSecond);
    m_rxSecond = m_txSecond = 0;
    m_secondTicks = 0;
  }
  if (!m_connected) m_rxSecond = m_txSecond = 0;
  return !m_portFailed;
}

// --- link thread ------------------------------------------------------------------------------------------------

void SetCommPortFactory(std::function<std::unique_ptr<platform::SerialPort>()> factory) {
  std::lock_guard g(mod().lock);
  mod().portFactory = factory ? std::move(factory) : [] { return platform::MakePosixSerialPort(); };
}

void SetCommMessageHooks(std::function<void(const std::string&, const std::string&)> errorBox,
                         std::function<void(const std::string&)> trace) {
  std::lock_guard g(mod().lock);
  mod().errorBox = std::move(errorBox);
  mod().trace = std::move(trace);
}

namespace {

void showError(const std::string& text, const std::string& caption) {
  std::function<void(const std::string&, const std::string&)> box;
  {
    std::lock_guard g(mod().lock);
    // The hook is copied and called without the lock, so a message box that stays open does not
    // block the other users of the module.
    box = mod().errorBox;
  }
  if (box) box(text, caption);
}

// Runs one modem machine in a thread of its own. The thread publishes its state in m_state, and
// managerPass or setState copies it into the connection record. m_ended marks a thread that
// finished by itself but is not joined yet; open() and close() both join it.
class ComLink final : public Link {
 public:
  ~ComLink() override { stopThread(); }

  int open(ConnectionRecord& rec) override {
    if (rec.kind != kLinkCom) return -1;
    if (rec.state == kStateClosing) return -2;
    if (rec.state != kStateClosed && m_thread.joinable() && !m_ended.load()) return 0;
    const auto block = CommGetBlock(rec.linkName);
    if (!block) return -3;
    stopThread();  // a thread that ended on its own is joined before the next
    m_ended = false;
    rec.state = kStateOpening;
    m_state.store(kStateOpening);
    CommEvents& ev = commEvents();
    // Must follow stopThread, which raises `stop`, and precede the new thread, which would
    // otherwise end at once.
    ev.reset();
    commSendQueue().clear();
    std::shared_ptr<CommClock> clock;
    std::function<std::unique_ptr<platform::SerialPort>()> factory;
    {
      std::lock_guard g(mod().lock);
      clock = mod().clock;
      factory = mod().portFactory;
    }
    try {
      m_thread = std::thread([this, name = rec.linkName, b = *block, clock, factory] { run(name, b, clock, factory); });
    } catch (...) {
      rec.state = kStateClosed;
      m_state.store(kStateClosed);
      return -5;
    }
    return 0;
  }

  int close(ConnectionRecord& rec) override {
    if (rec.kind != kLinkCom) return -1;
    if (rec.state == kStateClosed || rec.state == kStateClosing) {
      stopThread();
      rec.state = kStateClosed;
      return 0;
    }
    // Set before the join: managerPass and setState leave a closing record alone, so the ending
    // thread cannot overwrite it.
    rec.state = kStateClosing;
    stopThread();
    rec.state = kStateClosed;
    m_state.store(kStateClosed);
    return 0;
  }

  void managerPass(ConnectionRecord& rec) override {
    // The link thread keeps its state here; the manager copies it into the record under the connection lock.
    if (rec.state == kStateClosing) return;
    const std::uint8_t s = m_state.load();
    if (rec.state != s) rec.state = s;
  }
  bool managerPassDue(const ConnectionRecord& rec) const override {
    // Must name the same condition under which managerPass changes the record.
    return rec.state != kStateClosing && rec.state != m_state.load();
  }

  int sendDatagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                   std::span<const std::uint8_t> payload) override {
    if (m_state.load() != kCommCallUp) return -6;
    CommSendDatagram(addr, ports, payload);
    return 0;
  }

 private:
  void stopThread() {
    if (!m_thread.joinable()) return;
    commEvents().stop = true;
    // Waits for the thread, so it must not be called from the link thread itself.
    m_thread.join();
  }

  void setState(std::uint8_t s) {
    m_state.store(s);
    WakeLinkManager();
    // Written into the record before the machine goes on: the call dialog reads the record as soon as the
    // call request is cleared, and a state left for the link manager's next pass reads there as a failed
    // call. The lock is tried until it is had, never waited on: a closing link joins this thread while it
    // holds that lock, and it asks the thread to stop first.
    while (!commEvents().stop.load() && IsNetStarted()) {
      if (TryLockConnections()) {
        if (ConnectionRecord* r = FindConnection(m_name); r && r->state != kStateClosing) r->state = s;
        UnlockConnections();
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  void run(std::string name, CommBlock block, std::shared_ptr<CommClock> clock,
           std::function<std::unique_ptr<platform::SerialPort>()> factory) {
    m_name = name;
    CommEvents& ev = commEvents();
    std::unique_ptr<platform::SerialPort> port = factory ? factory() : nullptr;
    std::string why;
    platform::SerialSettings settings = CommPortSettings();
    // A relative port path names a device link inside the profile (the simulator's Simulate/modem0).
    const std::string path = platform::SerialDevicePath(settings.port);
    if (!path.empty() && path[0] != '/') {
      settings.port = CommProfileFolder() + "/" + path;
      // The simulator makes that link when its own link opens, which may be a moment after this one.
      for (int i = 0; i < kProfilePortWaits && !ev.stop.load() && !common::fileExists(settings.port); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!port || !port->open(settings, &why)) {
      showError(commCp("Ошибка при открытии порта, к которому подключен модем."), commCp("Коммутируемое соединение: "));
      end();
      return;
    }
    CommMachineEnv env;
    env.setLinkState = [this](std::uint8_t s) {
      // Keeps the repeated idle reports from waking the link manager and taking the connection
      // lock on each tick.
      if (m_state.load() != s) setState(s);
    };
    env.errorBox = showError;
    env.deliver = [](RxPacketPtr p) { PushDeviceReply(std::move(p)); };
    // The selected host is read at each call, so a change between two dial attempts takes effect.
    env.currentHost = [] { return CommGetHost(mod().currentHost.load()); };
    {
      std::lock_guard g(mod().lock);
      env.trace = mod().trace;
    }
    // The machine works on the port and the clock held by this function; declared after them, it
    // is destroyed before them.
    CommModemMachine machine(*port, block, name, std::move(env), ev, commSendQueue(), *clock);
    while (!ev.stop.load()) {
      if (!machine.tick()) {
        showError(commCp("Ошибка при открытии порта, к которому подключен модем."), commCp("Коммутируемое соединение: "));
        break;
      }
      clock->sleepMs(100);
    }
    commSendQueue().clear();
    port->clearOutput();
    port->close();
    end();
  }

  void end() {
    mod().speed.store(0);
    // Set before the state, so that open() can start a new thread even while the record does not
    // show the closed state yet.
    m_ended = true;
    setState(kStateClosed);
  }

  std::thread m_thread;
  std::string m_name;
  std::atomic<std::uint8_t> m_state{kStateClosed};
  std::atomic<bool> m_ended{false};
};

}  // namespace

int CommOpenLink(ConnectionRecord& rec) {
  if (rec.kind != kLinkCom) return -1;
  return OpenConnection(rec);
}

int CommCloseLink(ConnectionRecord& rec) {
  if (rec.kind != kLinkCom) return -1;
  if (!CommHasBlock(rec.linkName)) return -1;
  CloseConnection(rec);
  return 0;
}

// --- scheduler ------------------------------------------------------------------------------------------------

void SetCommSchedulerHooks(CommSchedulerHooks hooks) {
  std::lock_guard g(mod().lock);
  mod().scheduler = std::move(hooks);
}

namespace {

CommSchedulerHooks schedulerHooks() {
  std::lock_guard g(mod().lock);
  return mod().scheduler;
}

// The first COM record with a block (connection lock held).
ConnectionRecord* firstComRecord() {
  ConnectionRecord* a = GetConnectionArray();
  if (!a) return nullptr;
  for (std::uint8_t i = 0; i < GetConnectionCount(); ++i)
    if (a[i].kind == kLinkCom && CommHasBlock(a[i].linkName)) return &a[i];
  return nullptr;
}

}  // namespace

// One pass of polling by telephone: wait out the cycle, dial the next host, watch the traffic,
// hang up, move on. A pass that cannot get the connection lock is skipped; the waits compare clock
// times and do not count passes, so nothing is lost.
void CommScheduler::step() {
  const CommSchedulerHooks hooks = schedulerHooks();
  if (!hooks.pollingActive || !hooks.pollingActive()) return;
  if (!TryLockConnections()) return;
  CommClock& clock = commClock();
  const std::uint64_t now = clock.nowMs();
  std::optional<Ip4> markDevice;
  CommEvents& ev = commEvents();
  ConnectionRecord* rec = firstComRecord();
  const std::uint16_t hosts = CommHostCount();
  if (rec && hosts > 0) {
    // The link manager copies the thread's state into the record; read the link's own view first.
    if (Link* l = FindLink(rec->linkName)) l->managerPass(*rec);
    const std::uint8_t ls = rec->state;
    const auto used = CommUsedHosts();
    auto hostAt = [&](int i) -> std::optional<CommHost> { return CommGetHost(i); };
    switch (m_state) {
      case kPollOpenLink:
        rec->enabled = 1;
        OpenConnection(*rec);
        m_host = int(hosts);
        m_state = kPollNextHost;
        break;
      case kPollNextHost: {
        if (ls != kStateOpen) break;
        if (m_interrupted) {
          m_interrupted = false;
          // The start moves forward by the length of the interruption. If a cycle began at 0 s and
          // was interrupted from 120 s to 200 s, it now starts at 80 s, and a 5-minute interval
          // ends at 380 s instead of 300 s.
          m_cycleStart += now - m_interruptAt;
          m_state = kPollWaitCycle;
          break;
        }
        // The next host whose device is in the tree, each tried once.
        const int n = int(used.size());
        // -1 when the last host is no longer in the list, so the search begins with the first used
        // one. With three hosts and pos 1 the order is 2, 0, 1: the last host itself is tried at
        // the end. With no used hosts the loop does not run.
        int pos = -1;
        for (int k = 0; k < n; ++k)
          if (used[k].first == m_host) pos = k;
        for (int k = 1; k <= n; ++k) {
          const int cand = used[std::size_t((pos + k + n) % n)].first;
          if (CommHostDeviceState(cand)) {
            m_host = cand;
            mod().currentHost.store(cand);
            m_cycleStart = now;
            m_haveCycle = true;
            m_state = kPollWaitCycle;
            break;
          }
        }
        break;
      }
      case kPollWaitCycle: {
        if (ls == kStateClosed) {
          m_state = kPollNextHost;
          break;
        }
        if (ls == kCommAnswering) {
          m_interruptAt = now;
          m_interrupted = true;
          // The caller is not known, and a zero address makes the COM route accept any device in
          // the host list.
          setCurrentDevice({});
          m_state = kPollIncoming;
          break;
        }
        if (ev.connectRequest.load()) {  // the operator asked for a call
          m_interruptAt = now;
          m_interrupted = true;
          if (auto h = hostAt(mod().currentHost.load())) setCurrentDevice(h->address);
          m_state = kPollCalling;
          break;
        }
        const auto block = CommGetBlock(rec->linkName);
        const std::uint64_t interval = std::uint64_t(block ? block->pollMinutes : 5) * 60000;
        if (now - m_cycleStart < interval) break;
        // The device may have left the tree during the wait; then another host is chosen without
        // dialling.
        if (!CommHostDeviceState(m_host)) {
          m_state = kPollNextHost;
          break;
        }
        if (auto h = hostAt(m_host)) setCurrentDevice(h->address);
        mod().currentHost.store(m_host);
        // Raised last: the modem machine looks up the selected host as soon as it sees the
        // request.
        ev.connectRequest = true;
        m_state = kPollCalling;
        break;
      }
      case kPollCalling:
        // The machine clears the request when the call is up or when its attempts are used up;
        // until then this state waits.
        if (ev.connectRequest.load()) break;
        if (ev.connectCancelled.exchange(false)) {
          m_state = kPollNextHost;
          break;
        }
        if (ls == kCommCallUp) {
          m_lastTraffic = now;
          m_traffic = 0;
          // Traffic left from an earlier call must not count for this one.
          ev.deviceTraffic = false;
          m_state = kPollCallUp;
        } else {
          m_state = kPollCallFailed;
        }
        break;
      case kPollCallFailed:
      case kPollNoReply:
        if (auto h = hostAt(mod().currentHost.load())) markDevice = h->address;
        // Both cases mark the device. A failed call has nothing to end, while a silent one is hung
        // up first.
        m_state = m_state == kPollCallFailed ? kPollNextHost : kPollHangUp;
        break;
      case kPollIncoming:
        if (ls == kCommCallUp) {
          m_lastTraffic = now;
          m_traffic = 0;
          m_state = kPollCallUp;
        } else if (ls == kStateOpen) {
          m_state = kPollNextHost;
        }
        break;
      case kPollCallUp: {
        if (ev.hangUpRequest.load() || ls != kCommCallUp) {
          m_state = kPollHangUp;
          break;
        }
        if (ev.deviceTraffic.exchange(false)) {
          m_lastTraffic = now;
          // deviceTraffic is a flag, so several packets between two passes count once. The tenth
          // pass with traffic ends the call unless callHold keeps it.
          if (++m_traffic >= 10 && !(hooks.callHold && hooks.callHold())) {
            m_state = kPollHangUp;
            break;
          }
        }
        const std::uint64_t silence = std::uint64_t(hooks.noReplySeconds ? hooks.noReplySeconds() : 6) * 1000;
        if (now - m_lastTraffic >= silence) m_state = kPollNoReply;
        break;
      }
      case kPollHangUp:
        // The next state then waits until the modem is idle again before it picks a host.
        ev.hangUpRequest = true;
        m_state = kPollNextHost;
        break;
      default:
        m_state = kPollNextHost;
    }
  }
  if (m_haveCycle) {  // for the main window's countdown to the next dial
    // The time is stored before the flag, so CommCycleStartMs cannot report a start that is not
    // there yet.
    mod().cycleStart.store(m_cycleStart);
    mod().haveCycle.store(true);
  }
  UnlockConnections();
  // The device is marked outside the connection lock: the poll-table lock comes first in the lock order.
  if (markDevice && hooks.markNoLink) hooks.markNoLink(*markDevice);
}

namespace {

struct PollThread {
  std::mutex lock;
  std::thread thread;
  std::atomic<bool> stop{false};
};
PollThread& pollThread() {
  static PollThread t;
  return t;
}

}  // namespace

void StartCommPollThread() {
  PollThread& t = pollThread();
  std::lock_guard g(t.lock);
  if (t.thread.joinable()) return;
  t.stop = false;
  t.thread = std::thread([&t] {
    // The scheduler lives in the thread, so each start of polling begins with a fresh state.
    CommScheduler s;
    while (!t.stop.load()) {
      s.step();
      commClock().sleepMs(100);
    }
  });
}

void StopCommPollThread() {
  PollThread& t = pollThread();
  std::lock_guard g(t.lock);
  if (!t.thread.joinable()) return;
  t.stop = true;
  // Joined under t.lock, which the poll thread does not take, so a start cannot slip in between.
  t.thread.join();
}

// --- registration -------------------------------------------------------------------------------------------------

void InstallComLinkKind() {
  RegisterLinkKind(kLinkCom, [](const ConnectionRecord&) { return std::make_unique<ComLink>(); });
  SetNetStartHook(kLinkCom, [] { StartCommPollThread(); });
  SetNetEarlyStopHook(kLinkCom, [] { StopCommPollThread(); });
  SetScanComLabelHook([](const ScanComNode& node) { return CommWriteScannedName(node); });
  SetSendToNodeComRoute([](const DeviceView& target, const dgram_ports_t& ports,
                           std::span<const std::uint8_t> payload) {
    // Connection lock held by SendToNode.
    ConnectionRecord* a = GetConnectionArray();
    if (!a) return false;
    ConnectionRecord* rec = nullptr;
    // Takes the first COM link whose call is up; without one the route declines the packet.
    for (std::uint8_t i = 0; i < GetConnectionCount() && !rec; ++i)
      if (a[i].kind == kLinkCom && a[i].state == kCommCallUp) rec = &a[i];
    if (!rec || !CommHasBlock(rec->linkName)) return false;
    if (CommFindHostByAddress(target.netAddress) < 0) return false;
    const Ip4 current = CommCurrentDevice();
    // During a call to a known device only packets for that device go out; a zero address, as
    // after an incoming call, lets any listed device through.
    if (current != Ip4{} && current != target.netAddress) return false;
    dgram_addr_t addr;
    addr.innerDst = target.netAddress;
    addr.innerSrc = target.netAddress;
    addr.innerSrc[3] |= 0x20;
    SendDatagram(rec->linkName, addr, ports, payload);
    return true;
  });
}

}  // namespace net
