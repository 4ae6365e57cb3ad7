// The file transfer engine's services in the running program: a window timer on the GUI thread, the steady
// clock in whole seconds, SendToNode, and the engine's node in the session's packet forward list (one list at a
// time), so that replies from the device's file port reach the owner window's ring.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "net/fftp_engine.h"

class QObject;

namespace app {

class PacketSink;

// The services for engines of windows (installed as the engine default by the first call).
net::FftpServices& SessionFftpServices();

// The owner a window gives the engine (fftp_params_t::owner): its packet sink as the routing knows it.
inline void* FftpOwner(PacketSink* window) { return window; }

// The services of a window's engine: every datagram goes through the binding of `from` (its own, else its
// nearest QObject parent's), so that the engine sends nothing once the window's binding has ended, nor to an
// address that is not its device's. The timer, the clock and the forward list are the session's.
class BoundFftpServices final : public net::FftpServices {
 public:
  explicit BoundFftpServices(const QObject* from) : m_from(from) {}
  std::unique_ptr<net::FftpTimer> createTimer(unsigned ms, std::function<void()> tick) override;
  std::uint32_t nowSeconds() override;
  void send(const net::Ip4& destination, std::uint16_t port, std::span<const std::uint8_t> datagram) override;
  int registerForward(net::fftp_engine_t& e) override;
  int unregisterForward(net::fftp_engine_t& e) override;

 private:
  const QObject* m_from;
};

}  // namespace app
