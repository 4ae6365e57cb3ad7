// The engine's timer (a QTimer), clock and forward-list registration with the packet routing.
#include "app/session/fftp_session_services.h"

#include <QTimer>
#include <chrono>

#include "app/session/device_binding.h"
#include "app/session/packet_routing.h"

namespace app {

namespace {

class QtFftpTimer final : public net::FftpTimer {
 public:
  QtFftpTimer(unsigned ms, std::function<void()> tick) : m_timer(new QTimer) {
    m_timer->setInterval(int(ms));
    QObject::connect(m_timer, &QTimer::timeout, m_timer, std::move(tick));
  }
  // The engine may drop its timer from inside the timer's own tick: the object goes once control is back.
  ~QtFftpTimer() override {
    m_timer->stop();
    m_timer->disconnect();
    m_timer->deleteLater();
  }
  void setEnabled(bool on) override {
    if (on) m_timer->start();
    else m_timer->stop();
  }

 private:
  QTimer* m_timer;
};

class SessionServices final : public net::FftpServices {
 public:
  std::unique_ptr<net::FftpTimer> createTimer(unsigned ms, std::function<void()> tick) override {
    return std::make_unique<QtFftpTimer>(ms, std::move(tick));
  }
  std::uint32_t nowSeconds() override {
    using namespace std::chrono;
    return std::uint32_t(duration_cast<seconds>(steady_clock::now().time_since_epoch()).count());
  }
  int registerForward(net::fftp_engine_t& e) override {
    if (m_engine) return -1;  // the node is in the list: not to be touched while the receive thread reads it
    m_node.owner = static_cast<PacketSink*>(e.node.owner);
    m_node.port = e.node.port;
    m_node.next = nullptr;
    if (packetRouter().RegisterPacketForwardList(&m_node) != 0) return -1;
    m_engine = &e;
    return 0;
  }
  int unregisterForward(net::fftp_engine_t& e) override {
    if (m_engine != &e) return -1;
    m_engine = nullptr;
    return packetRouter().UnregisterPacketForwardList(&m_node);
  }

 private:
  PacketForwardNode m_node;  // one engine registered at a time
  net::fftp_engine_t* m_engine = nullptr;
};

}  // namespace

net::FftpServices& SessionFftpServices() {
  static SessionServices services;
  static const bool installed = (net::FftpSetDefaultServices(&services), true);
  (void)installed;
  return services;
}

std::unique_ptr<net::FftpTimer> BoundFftpServices::createTimer(unsigned ms, std::function<void()> tick) {
  return SessionFftpServices().createTimer(ms, std::move(tick));
}
std::uint32_t BoundFftpServices::nowSeconds() { return SessionFftpServices().nowSeconds(); }
void BoundFftpServices::send(const net::Ip4& destination, std::uint16_t port, std::span<const std::uint8_t> datagram) {
  bindings().sendFrom(m_from, destination, port, datagram);
}
int BoundFftpServices::registerForward(net::fftp_engine_t& e) { return SessionFftpServices().registerForward(e); }
int BoundFftpServices::unregisterForward(net::fftp_engine_t& e) { return SessionFftpServices().unregisterForward(e); }

}  // namespace app
