/*
 * Runs the request and reply cycle with a unit. Requests go in through put, step sends the oldest
 * one when idle and starts the wait, accept matches a reply against the pending bytes, and
 * replyDone ends the wait and sends the next. A reset must come first, because without a ring put
 * drops its request and step has nothing to send. The instance returned by w305Exchange sends
 * through whatever binding bindW305Exchange stored last.
 */
#include "devices/v5_unit/v5_exchange.h"

#include <cstdio>
#include <cstring>

#include "app/session/device_binding.h"
#include "net/netlog.h"

namespace devices::v5 {

W305Exchange::W305Exchange(Sender sender, NoticeSink notice) : m_send(std::move(sender)), m_notice(std::move(notice)) {}

void W305Exchange::reset() {
  m_ring = std::make_unique<W305RequestRing>();
  m_state = W305ExchangeState{};
  m_device.reset();
}

void W305Exchange::reset(const common::Addr4& device) {
  reset();
  // Set after the plain reset, which clears m_device.
  m_device = device;
}

void W305Exchange::release() { m_ring.reset(); }

void W305Exchange::put(std::span<const std::uint8_t> request) {
  if (m_ring) m_ring->put(request);
}

void W305Exchange::step(const common::Addr4& device) {
  // A step for another unit must not run down this unit's wait.
  if (!serves(device)) return;
  if (!m_state.idle) {
    if (m_state.countdown != 0) {
      --m_state.countdown;
      return;
    }
    // Fifty steps count down to 0 and the next one lands here. The notice has to be built before a
    // new request overwrites the pending bytes, which can happen further down in this same call.
    if (m_notice) m_notice(timeoutNotice(pending()));
    m_state.idle = true;
  }
  if (!m_ring) return;
  std::array<std::uint8_t, 255> buffer{};
  std::uint8_t n = 0;
  if (!m_ring->get(buffer.data(), n)) return;
  // The pending buffer holds the first six bytes; requests of this module are at most five.
  const std::uint8_t kept = std::uint8_t(std::min<std::size_t>(n, m_state.pending.size()));
  m_state.pending.fill(0);
  std::memcpy(m_state.pending.data(), buffer.data(), kept);
  m_state.pendingLength = kept;
  m_state.bytesSecond += kept;
  const std::uint32_t sent = m_send ? m_send(device, pending()) : 0;
  m_state.bytesSecond += sent;
  m_state.countdown = kW305WaitTicks;
  m_state.idle = false;
}

bool W305Exchange::accept(const common::Addr4& device, const std::uint8_t* source, const std::uint8_t* data,
                          std::size_t length) {
  if (!serves(device) || !source || std::memcmp(source, device.data(), 4) != 0) return false;
  if (length < 2 || m_state.pendingLength < 2) return false;
  if (data[0] != m_state.pending[0] || data[1] != m_state.pending[1]) return false;
  ++m_state.repliesSecond;
  return true;
}

void W305Exchange::replyDone(const common::Addr4& device) {
  if (!serves(device)) return;
  // Idle must be set before stepping, otherwise step would only lower the countdown and return.
  m_state.idle = true;
  step(device);
}

W305TrafficLine W305Exchange::secondTick() {
  // Adding before formatting includes this second in the total: 3 replies on top of 10 show as "3
  // (13)".
  m_state.repliesTotal += m_state.repliesSecond;
  m_state.bytesTotal += m_state.bytesSecond;
  W305TrafficLine line;
  line.replies = std::to_string(m_state.repliesSecond) + " (" + std::to_string(m_state.repliesTotal) + ")";
  line.bytes = std::to_string(m_state.bytesSecond) + " (" + std::to_string(m_state.bytesTotal) + ")";
  if (m_ring)
    line.indices = "pOut: " + std::to_string(m_ring->readIndex()) + "    pIn:" + std::to_string(m_ring->writeIndex());
  m_state.repliesSecond = 0;
  m_state.bytesSecond = 0;
  return line;
}

std::string W305Exchange::timeoutNotice(std::span<const std::uint8_t> request) {
  std::string text = "W305: Превышен интервал ответа на запрос :";
  for (std::uint8_t b : request) {
    char hex[8];
    std::snprintf(hex, sizeof hex, " %02X", b);
    text += hex;
  }
  return text;
}

namespace {
app::DeviceBinding& w305Binding() {
  static app::DeviceBinding b;
  return b;
}
}  // namespace

void bindW305Exchange(const app::DeviceBinding& binding) { w305Binding() = binding; }

W305Exchange& w305Exchange() {
  // The shared ring sends through the binding of the window that took it last (W305WindowBase::FormShow).
  static W305Exchange exchange(
      [](const common::Addr4& device, std::span<const std::uint8_t> request) {
        // The binding is looked up at each send, so requests queued before a rebind leave through
        // the new one.
        return w305Binding().sendTo(device, kW305Port, request);
      },
      [](const std::string& text) { net::NetLogWrite(text); });
  return exchange;
}

}  // namespace devices::v5
