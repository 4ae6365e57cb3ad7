// The V5 unit's exchange: one request queue and one state shared by the test and configuration windows, a
// 100 ms request step that sends one request at a time and waits 50 ticks for its reply, the reply gate and
// the traffic line of the status bar.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "common/DeviceRecord.h"
#include "devices/v5_unit/v5_registers.h"
#include "devices/v5_unit/v5_ring.h"

namespace app {
class DeviceBinding;
}

namespace devices::v5 {

inline constexpr std::uint16_t kW305Port = 0x2C00;
inline constexpr std::uint32_t kW305WaitTicks = 50;

struct W305ExchangeState {
  bool idle = true;
  std::uint32_t countdown = 0;
  std::array<std::uint8_t, 6> pending{};
  std::uint8_t pendingLength = 0;
  std::uint32_t repliesSecond = 0, bytesSecond = 0, repliesTotal = 0, bytesTotal = 0;
  int selectedBoard = -1;
  int selectedPort = -1;
  V5RegisterImage image;
};

// The three status panels of a second.
struct W305TrafficLine {
  std::string replies, bytes, indices;  // indices: empty when there is no ring
};

class W305Exchange {
 public:
  // Sends one request to the unit's service port; returns the number of payload bytes the transport sent.
  using Sender = std::function<std::uint32_t(const common::Addr4& device, std::span<const std::uint8_t> request)>;
  // Receives the time-out notice of a request given up.
  using NoticeSink = std::function<void(const std::string& text)>;

  explicit W305Exchange(Sender sender = {}, NoticeSink notice = {});

  void setSender(Sender sender) { m_send = std::move(sender); }
  void setNoticeSink(NoticeSink sink) { m_notice = std::move(sink); }

  // W305ExchangeReset: a new empty ring and the state back to its start (idle, no pending request, counters
  // zero, no board or port selected, register image zeroed).
  void reset();
  // The same for one unit: the ring's requests then go to `device` only and only its replies pass the gate,
  // whichever window steps the exchange (a window shown for another unit sends and takes nothing).
  void reset(const common::Addr4& device);
  // True while the exchange belongs to no unit or to `device`.
  bool serves(const common::Addr4& device) const { return !m_device || *m_device == device; }
  // Something queued or a request waiting for its reply.
  bool busy() const { return !m_state.idle || (m_ring && !m_ring->empty()); }
  // W305ExchangeRelease: the ring is freed; the step sends nothing until the next reset.
  void release();
  bool hasRing() const { return m_ring != nullptr; }
  const W305RequestRing* ring() const { return m_ring.get(); }

  // RequestRingPut on the shared ring (nothing while it is freed).
  void put(std::span<const std::uint8_t> request);
  void put(std::initializer_list<std::uint8_t> request) { put(std::span(request.begin(), request.size())); }

  // One tick of TimerReq for the window's device.
  void step(const common::Addr4& device);

  // The reply gate: true (the reply counted) when the source is the device and the first two bytes are those
  // of the pending request; the caller decodes it, then calls replyDone.
  bool accept(const common::Addr4& device, const std::uint8_t* source, const std::uint8_t* data, std::size_t length);
  // After the decode: idle, and the next request leaves at once.
  void replyDone(const common::Addr4& device);

  // Timer_1sec: the totals take the second's counts, the panels' texts, the second's counts cleared.
  W305TrafficLine secondTick();

  W305ExchangeState& state() { return m_state; }
  const W305ExchangeState& state() const { return m_state; }
  std::span<const std::uint8_t> pending() const { return {m_state.pending.data(), m_state.pendingLength}; }

  // "W305: Превышен интервал ответа на запрос :" and the pending request's bytes as " XX".
  static std::string timeoutNotice(std::span<const std::uint8_t> request);

 private:
  Sender m_send;
  NoticeSink m_notice;
  std::unique_ptr<W305RequestRing> m_ring;
  std::optional<common::Addr4> m_device;  // the unit of the ring's requests (none: whatever unit steps it)
  W305ExchangeState m_state;
};

// The module-wide exchange of both windows; its sender is devices::sendToDevice on 0x2C00 and its notices go to
// the network log.
// The window the shared exchange sends for: its requests go through that window's binding only.
void bindW305Exchange(const app::DeviceBinding& binding);
W305Exchange& w305Exchange();

}  // namespace devices::v5
