// The session: open and close, and the receive thread's handling of device replies.
#include "app/session/session.h"

#include <algorithm>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>

#include "app/session/PollEngine.h"
#include "common/ByteReader.h"
#include "common/local_clock.h"

namespace app {

namespace {
constexpr std::uint16_t kHelloReplyPort = 0x2001;
constexpr std::uint16_t kStatusReplyPort = 0x2002;
constexpr std::uint16_t kBoardStatusPort = 0x2003;
constexpr std::uint16_t kDetailReplyPort = 0x2701;
constexpr std::uint16_t kV5TypeCode = 12;
}  // namespace

SessionModule::SessionModule(DeviceTables& tables, PacketRouter& router, SessionHooks hooks)
    : m_tables(tables), m_router(router), m_hooks(std::move(hooks)), m_rxBuffer(65535) {}

SessionModule::~SessionModule() { stopThread(); }

// The stop request wakes the thread where it waits for a record.
void SessionModule::stopThread() {
  SessionStop.store(1);
  m_thread.request_stop();
  if (m_thread.joinable()) m_thread.join();
}

void SessionModule::journal(const common::DeviceRecord* device, std::string_view text) {
  if (m_hooks.journal) m_hooks.journal(device, text);
}

std::uint32_t SessionModule::OpenSession() {
  int rc = m_hooks.netStart ? m_hooks.netStart() : 0;
  if (rc != 0) return static_cast<std::uint32_t>(rc);
  journal(nullptr, "Производится открытие сеанса");
  m_thread.request_stop();
  if (m_thread.joinable()) m_thread.join();
  SessionStop.store(0);
  bool started = false;
  try {
    m_thread = std::jthread([this](std::stop_token stop) { SessionReceiveThread(std::move(stop)); });
    started = true;
  } catch (...) {
    started = false;
  }
  if (started && m_hooks.subscribe) m_hooks.subscribe();
  if (m_hooks.requestOpenAll) m_hooks.requestOpenAll();
  SessionOpen.store(1);
  journal(nullptr, "Сеанс открыт");
  return 0;
}

void SessionModule::CloseSession() {
  if (SessionOpen.load()) {
    journal(nullptr, "Производится завершение сеанса");
    if (m_hooks.unsubscribe) m_hooks.unsubscribe();
    stopThread();
    if (m_hooks.stopSoundThread) m_hooks.stopSoundThread();
    if (m_hooks.netStop) m_hooks.netStop();
    SessionOpen.store(0);
    journal(nullptr, "Сеанс завершен");
  }
  {
    std::lock_guard<std::mutex> g(m_tables.PollLock);
    m_tables.clear();
  }
  if (m_hooks.tablesFreed) m_hooks.tablesFreed();
}

bool SessionModule::receivePass() { return receiveOne() == Pass::Handled; }

SessionModule::Pass SessionModule::receiveOne() {
  net::RxPacketPtr rec = m_hooks.pop ? m_hooks.pop() : nullptr;
  if (!rec) return Pass::Empty;
  bool hasDevices;
  {
    std::lock_guard<std::mutex> g(m_tables.PollLock);
    hasDevices = m_tables.hasTable() && m_tables.DeviceCount > 0;
  }
  if (!hasDevices) return Pass::Dropped;  // the record is freed here
  handleReply(std::move(rec));
  return Pass::Handled;
}

// Records are handled one after another while there are any. An empty queue is waited on until a record comes
// (or the thread is stopped); a record dropped for want of a device table is followed by a 10 ms pause, and so
// is an empty queue when no wait is given.
void SessionModule::SessionReceiveThread(std::stop_token stop) {
  std::mutex pauseLock;
  std::condition_variable_any pause;
  auto pause10ms = [&] {
    std::unique_lock<std::mutex> g(pauseLock);
    pause.wait_for(g, stop, std::chrono::milliseconds(10), [] { return false; });
  };
  while (!SessionStop.load() && !stop.stop_requested()) {
    m_passes.fetch_add(1, std::memory_order_relaxed);
    switch (receiveOne()) {
      case Pass::Handled:
        break;
      case Pass::Dropped:
        pause10ms();
        break;
      case Pass::Empty:
        if (m_hooks.waitReply) m_hooks.waitReply(stop);
        else pause10ms();
        break;
    }
  }
}

void SessionModule::handleReply(net::RxPacketPtr rec) {
  if (!rec) return;
  // The record is copied no further than the buffer holds, whoever filled it; a longer one is handled cut.
  const std::size_t n = std::min(rec->data.size(), m_rxBuffer.size());
  const std::uint16_t length = static_cast<std::uint16_t>(n);
  const std::uint16_t port = rec->innerSrcPort;
  const Addr4 source = rec->innerSrc;
  if (n) std::copy_n(rec->data.begin(), n, m_rxBuffer.begin());
  const std::uint8_t* data = m_rxBuffer.data();
  const std::span<const std::uint8_t> payload(data, length);

  bool v5Update = false;
  std::uint8_t v5b3 = 0, v5b4 = 0;
  int v5Index = 0;
  {
    std::unique_lock<std::mutex> g(m_tables.PollLock);
    if (!m_tables.hasTable() || m_tables.DeviceCount == 0) return;
    int d = m_tables.FindDeviceIndexByAddress2(source);
    if (d == 0 && m_hooks.findByIp) {
      // The IP lookup takes the host locks, which nest inside the poll-table lock.
      d = m_hooks.findByIp(*rec);
    }
    DeviceRecord* dev = m_tables.device(d);
    DevicePollNode* node = m_tables.pollNode(d);
    if (!dev || !node) return;  // unknown source: dropped

    node->wait_ticks = 0;
    node->awaiting_reply = 0;
    node->poll_flags &= ~1u;
    const std::uint32_t now = m_hooks.nowSeconds ? m_hooks.nowSeconds() : common::LocalSecondsNow();

    switch (port) {
      case kHelloReplyPort: {
        node->poll_phase = 2;
        // Identity words only as far as the reply carries them.
        if (length >= 2) dev->type_code = common::loadU16Be(data);
        if (length >= 4) dev->hw_version = common::loadU16Be(data + 2);
        if (length >= 6) dev->sw_version = common::loadU16Be(data + 4);
        if (dev->state == kDevStateNoLink || dev->state == kDevStateNotPolled) dev->state = kDevStateRestored;
        countReply(*node, now);
        break;
      }
      case kStatusReplyPort: {
        if (dev->state == kDevStateNoLink || dev->state == kDevStateNotPolled) dev->state = kDevStateRestored;
        if (m_hooks.statusUpdate) m_hooks.statusUpdate(d, payload);
        if (length >= 3) {
          std::uint16_t word = common::loadU16Be(data + 1);
          if (node->config_word != 0 && node->config_word != word) {
            char text[96];
            std::snprintf(text, sizeof text, "Изменилась конфигурация устройства. %04X : %04X", node->config_word, word);
            std::uint8_t saved = dev->state;
            dev->state = 2;
            journal(dev, text);
            dev->state = saved;
          }
          node->config_word = word;
        }
        countReply(*node, now);
        if (dev->type_code == kV5TypeCode && length >= 5 && m_hooks.v5StatusReply) {
          v5Update = true;
          v5b3 = data[3];
          v5b4 = data[4];
          v5Index = d;
        }
        break;
      }
      case kBoardStatusPort:
        m_router.deliverBoardStatus(source, data, length);
        break;
      case kDetailReplyPort:
        if (m_hooks.alarmDetailReply) m_hooks.alarmDetailReply(d, payload);
        break;
      default:
        break;
    }
  }
  if (v5Update) m_hooks.v5StatusReply(v5Index, v5b3, v5b4);

  switch (m_router.route(port, source, data, length)) {
    case RouteResult::QueueC:
      if (m_hooks.pushQueueC) m_hooks.pushQueueC(std::move(rec));
      break;
    case RouteResult::QueueD:
      if (m_hooks.pushQueueD) m_hooks.pushQueueD(std::move(rec));
      break;
    case RouteResult::Done:
      break;  // the record is freed when `rec` goes
  }
}

}  // namespace app
