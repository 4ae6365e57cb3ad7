// The simulated dial layer: a call that is up at once and datagram sockets bound to its local address whose
// traffic goes through the process simulator's dial ports.
#include "sim/sim_dial.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "sim/simulator.h"

namespace net::sim {

namespace {

// Connects the platform's dial interface to the process simulator, with no real line behind it.
// The provider starts the simulator if needed and returns a call, whose constructor installs the
// dial sink; the call then opens sockets, which are entered in one process-wide table. Outgoing
// data passes from a socket's sendTo straight to sendDialDatagram. Datagrams coming back go
// through the sink to the table, which pushes each on the queue of one matching socket, where a
// blocked receive wakes. A socket takes itself out of the table when destroyed.
constexpr platform::DialIp4 kAnyBroadcast{255, 255, 255, 255};
constexpr std::size_t kQueueLimit = 1024;  // datagrams kept for a socket nobody reads

class SimDialSocket;

// The open sockets by port; the simulator's dial sink hands each datagram to the one bound to its destination.
class SocketTable {
 public:
  void add(SimDialSocket* s);
  void remove(SimDialSocket* s);
  bool bound(std::uint16_t port);
  void deliver(const Simulator::DialDatagram& g);

 private:
  // Held through the whole of deliver, so remove cannot return while a push to that socket is
  // under way; this keeps the raw pointers below valid. deliver takes a socket's own lock inside
  // this one, so code holding a socket's lock must not call the table.
  std::mutex m_lock;
  std::vector<SimDialSocket*> m_sockets;
};

SocketTable& sockets() {
  static SocketTable t;
  return t;
}

class SimDialSocket final : public platform::DialSocket {
 public:
  SimDialSocket(const platform::DialIp4& local, std::uint16_t port, bool broadcast)
      : m_local(local), m_port(port), m_broadcast(broadcast) {}
  ~SimDialSocket() override {
    shutdown();
    sockets().remove(this);
  }
  std::uint16_t port() const { return m_port; }
  const platform::DialIp4& local() const { return m_local; }

  int sendTo(const platform::DialIp4& dst, std::uint16_t port, std::span<const std::uint8_t> data) override {
    {
      std::lock_guard g(m_lock);
      if (m_shut) return -1;
    }
    if (dst == kAnyBroadcast && !m_broadcast) return -1;  // as a socket without the broadcast option
    // 65507 is the largest UDP payload in an IPv4 packet: 65535 less 20 bytes of IP header and 8
    // of UDP header. sendDialDatagram has the same limit but drops silently, so the failure is
    // reported here.
    if (data.size() > 65507 || !simulator().started()) return -1;
    Simulator::DialDatagram g;
    g.src = m_local;
    g.srcPort = m_port;
    g.dst = dst;
    g.dstPort = port;
    g.payload.assign(data.begin(), data.end());
    simulator().sendDialDatagram(g);
    return 0;
  }
  long receive(std::span<std::uint8_t> buf, platform::DialIp4& src, std::uint16_t& srcPort) override {
    std::unique_lock g(m_lock);
    // The predicate covers spurious wake-ups and a datagram pushed before the wait began. Shutdown
    // wins over queued data; -1 tells the reader to stop, while 0 is an empty datagram.
    m_wake.wait(g, [this] { return m_shut || !m_queue.empty(); });
    if (m_shut) return -1;
    Simulator::DialDatagram d = std::move(m_queue.front());
    m_queue.pop_front();
    src = d.src;
    srcPort = d.srcPort;
    const std::size_t n = std::min(buf.size(), d.payload.size());  // a longer datagram is cut as by recvfrom
    std::copy_n(d.payload.begin(), n, buf.begin());
    return long(n);
  }
  void shutdown() override {
    {
      std::lock_guard g(m_lock);
      m_shut = true;
      m_queue.clear();
    }
    m_wake.notify_all();
  }
  void push(const Simulator::DialDatagram& d) {
    {
      std::lock_guard g(m_lock);
      // When the queue is full the new datagram is dropped and the older ones stay, so delivery
      // does not wait for a slow reader.
      if (m_shut || m_queue.size() >= kQueueLimit) return;
      m_queue.push_back(d);
    }
    m_wake.notify_one();
  }

 private:
  const platform::DialIp4 m_local;
  const std::uint16_t m_port;
  const bool m_broadcast;
  std::mutex m_lock;
  std::condition_variable m_wake;
  std::deque<Simulator::DialDatagram> m_queue;
  bool m_shut = false;
};

void SocketTable::add(SimDialSocket* s) {
  std::lock_guard g(m_lock);
  m_sockets.push_back(s);
}
void SocketTable::remove(SimDialSocket* s) {
  std::lock_guard g(m_lock);
  m_sockets.erase(std::remove(m_sockets.begin(), m_sockets.end(), s), m_sockets.end());
}
bool SocketTable::bound(std::uint16_t port) {
  std::lock_guard g(m_lock);
  return std::any_of(m_sockets.begin(), m_sockets.end(), [port](SimDialSocket* s) { return s->port() == port; });
}
void SocketTable::deliver(const Simulator::DialDatagram& d) {
  std::lock_guard g(m_lock);
  for (SimDialSocket* s : m_sockets) {
    if (s->port() != d.dstPort) continue;
    // The devices address the program inside their network as 1.1.c.d: the first two bytes stand for the
    // local address's.
    platform::DialIp4 dst = d.dst;
    if (dst[0] == 1) dst[0] = s->local()[0];
    if (dst[0] == s->local()[0] && dst[1] == 1) dst[1] = s->local()[1];
    // The broadcast test looks at the address as received. Even a broadcast reaches just the first
    // matching socket, since the loop returns after one push.
    if (dst != s->local() && d.dst != kAnyBroadcast) continue;
    s->push(d);
    return;
  }
}

class SimDialCall final : public platform::DialCall {
 public:
  SimDialCall() {
    // The sink captures nothing and looks up the table at delivery, so it stays valid after this
    // call object is gone; a second call installs an equal one.
    simulator().setDialSink([](const Simulator::DialDatagram& g) { sockets().deliver(g); });
  }
  Status status() override {
    std::lock_guard g(m_lock);
    return m_up ? Status::Connected : Status::Failed;
  }
  std::string errorText() override {
    std::lock_guard g(m_lock);
    return m_up ? std::string() : "the simulated call was hung up";
  }
  bool projection(platform::DialIp4& local, platform::DialIp4& server, std::string& interfaceName) override {
    std::lock_guard g(m_lock);
    if (!m_up) return false;
    local = kSimDialLocal;
    server = kSimDialServer;
    interfaceName = kSimDialInterface;
    return true;
  }
  void hangUp() override {
    std::lock_guard g(m_lock);
    m_up = false;
  }
  std::unique_ptr<platform::DialSocket> openSocket(const platform::DialIp4& local, std::uint16_t port,
                                                   bool broadcast, std::string& error) override {
    {
      std::lock_guard g(m_lock);
      if (!m_up) {
        error = "the simulated call is not up";
        return nullptr;
      }
    }
    if (local != kSimDialLocal) {
      error = "the address is not the call's local address";
      return nullptr;
    }
    if (sockets().bound(port)) {
      error = "port " + std::to_string(port) + " is already in use";
      return nullptr;
    }
    auto s = std::make_unique<SimDialSocket>(local, port, broadcast);
    sockets().add(s.get());
    return s;
  }

 private:
  std::mutex m_lock;
  bool m_up = true;
};

class SimDialProviderImpl final : public platform::DialProvider {
 public:
  std::vector<std::string> entries() override { return {kSimDialEntry}; }
  std::unique_ptr<platform::DialCall> dial(const std::string& entry, const std::string&, const std::string&,
                                           std::string& error) override {
    if (entry != kSimDialEntry) {
      error = "no simulated phone-book entry \"" + entry + "\"";
      return nullptr;
    }
    // The devices behind the call are the simulated network's: it must be running.
    if (!simulator().started() && !simulator().start(true)) {
      error = "the simulator could not be started";
      return nullptr;
    }
    return std::make_unique<SimDialCall>();
  }
};

}  // namespace

std::shared_ptr<platform::DialProvider> SimDialProvider() {
  static const std::shared_ptr<platform::DialProvider> p = std::make_shared<SimDialProviderImpl>();
  return p;
}

}  // namespace net::sim
