// The SOCKS5 link's run-time side: per link a control thread (the handshakes) and an ASK thread (asks for the
// hosts' internal addresses and watches their control connections), one receive thread for all links on the
// port-5457 socket, the send and the route of SendToNode.
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <thread>

#include "common/crypto.h"
#include "net/NetworkScanner.h"
#include "net/host_seams.h"
#include "net/net_system.h"
#include "net/rx_queues.h"
#include "net/send_to_node.h"
#include "net/socks5.h"
#include "net/socks5_internal.h"

namespace net {

namespace {

// Runs UDP associations for the hosts of the shared table and carries tunnel datagrams through
// them in both directions. A link's open() registers it and starts two threads: the control thread
// does one handshake per matching host and stores the relay in the table, after which the ask
// thread polls those TCP connections and sends asks. Outgoing payloads go from socks5Route down to
// Socks5SendDatagram, which picks the relay; incoming ones go from receiveMain to
// Socks5HandleDatagram, which checks the sender and fills the reply queues. The table's lock
// guards hosts, run data and registry, and is released before threads are joined or datagrams
// sent.
std::mutex g_timingLock;
Socks5Timing g_timing;
// Returns a copy, so a caller works with one consistent set of values while Socks5SetTiming may
// replace the original.
Socks5Timing timing() {
  std::lock_guard<std::mutex> g(g_timingLock);
  return g_timing;
}

// Can be taken while the host table's lock is held, as Socks5HandleDatagram does; taking the two
// in the opposite order would risk a deadlock.
std::mutex g_countersLock;
Socks5Counters g_counters;
void countDrop(Socks5Drop why) {
  std::lock_guard<std::mutex> g(g_countersLock);
  ++g_counters.dropped;
  g_counters.lastDrop = why;
}

std::string hostLabel(const socks5_host_t& h) {
  char b[48];
  std::snprintf(b, sizeof b, "%d.%d.%d.%d", h.deviceIp[0], h.deviceIp[1], h.deviceIp[2], h.deviceIp[3]);
  return b;
}

// Adds 1 to an eventfd, which makes it readable for a thread waiting in poll. An eventfd takes
// exactly an eight-byte integer. receiveMain does not read the counter back, so a signal sent
// before it reaches poll is still seen.
void signal(int fd) {
  if (fd < 0) return;
  const std::uint64_t one = 1;
  [[maybe_unused]] ssize_t r = ::write(fd, &one, sizeof one);
}

class Socks5Link;
// The links that are opening or open (guarded by the host table's lock); never destroyed, as the table.
std::vector<Socks5Link*>& registry() {
  static std::vector<Socks5Link*>& r = *new std::vector<Socks5Link*>;
  return r;
}

class Socks5Link : public Link {
 public:
  // A link that closed by itself is still registered when its connection is removed: the receive path and the
  // route must not meet it after it is gone.
  ~Socks5Link() override {
    // The threads are joined before the lock is taken because both of them take the table's lock
    // themselves; joining with it held would deadlock.
    stopThreads();
    std::lock_guard<std::mutex> g(socks5HostTable().lock);
    unregister();
  }

  int open(ConnectionRecord& rec) override;
  int close(ConnectionRecord& rec) override;
  // Copies the threads' state into the record, but just for a record that is opening or open. A
  // record that close() has moved to closing or closed keeps that state.
  void managerPass(ConnectionRecord& rec) override {
    const std::uint8_t s = m_state.load();
    if (rec.state == kStateOpening || rec.state == kStateOpen) rec.state = s;
  }
  // Tells whether managerPass would change anything, with the same state test, so the two have to
  // be kept in step.
  bool managerPassDue(const ConnectionRecord& rec) const override {
    return (rec.state == kStateOpening || rec.state == kStateOpen) && rec.state != m_state.load();
  }
  // Folds the negative codes of Socks5SendDatagram (too long, no association, socket failure) into
  // the single code -4.
  int sendDatagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                   std::span<const std::uint8_t> payload) override {
    return Socks5SendDatagram(m_proxy, m_port, addr, ports, payload) == 0 ? 0 : -4;
  }

  // The state is tested first: open() rewrites the proxy and port of a link that may still be
  // registered, and at that time the state is closed, so they are not read here.
  bool openFor(const Ip4& proxy, std::uint16_t port) const {
    return m_state.load() == kStateOpen && m_proxy == proxy && m_port == port;
  }
  // A host belongs to a link through its proxy address and port alone; there is no stored pointer
  // or index, so editing a host can move it to another link.
  bool serves(const socks5_host_t& h) const { return h.proxy == m_proxy && h.port == m_port; }
  const std::string& name() const { return m_name; }

 private:
  void controlMain(socks5_server_t block);
  void askMain();
  void sendAsks();
  void watchControlSockets();
  void closeHostSocketsLocked();
  // Sleeps for up to the given time but returns at once when m_stop is set, so stopping a link
  // does not wait for a full ask period.
  void sleepFor(int ms) {
    std::unique_lock<std::mutex> g(m_sleepLock);
    m_sleepCv.wait_for(g, std::chrono::milliseconds(ms), [this] { return m_stop.load(); });
  }
  // Can be called repeatedly, and on a link that was not started: joinable() and the -1 in m_wake
  // skip what is already gone. It must not run on one of the link's own threads, which would then
  // join itself.
  void stopThreads() {
    m_stop.store(true);
    signal(m_wake);
    {
      // Taking and releasing the lock closes a gap: a sleeper that has tested m_stop but not yet
      // begun to wait still holds it, so the notify below cannot fall between the two and be lost.
      std::lock_guard<std::mutex> g(m_sleepLock);
    }
    m_sleepCv.notify_all();
    if (m_ask.joinable()) m_ask.join();
    if (m_control.joinable()) m_control.join();
    // Closed after the joins, since the control thread hands this descriptor to the handshake.
    if (m_wake >= 0) ::close(m_wake);
    m_wake = -1;
  }
  void unregister() {
    auto& r = registry();
    r.erase(std::remove(r.begin(), r.end(), this), r.end());
  }

  std::string m_name;
  Ip4 m_proxy{};
  std::uint16_t m_port = 0;
  // The link state as the threads write it (they never wait for the connection lock); the link manager copies
  // it into the record.
  std::atomic<std::uint8_t> m_state{kStateClosed};
  // Drives askMain: it idles at 1, watches and asks at 2, and at 0 closes the hosts' sockets and
  // ends. It is separate from m_state, which is what the link manager and the lookups read.
  std::atomic<std::uint8_t> m_run{0};  // 0 stopped, 1 connecting, 2 associated
  std::atomic<bool> m_stop{false};
  int m_wake = -1;
  std::mutex m_sleepLock;
  std::condition_variable m_sleepCv;
  std::thread m_control, m_ask;
};

// ---- the shared receive thread ----

struct Receiver {
  std::mutex lock;
  std::thread thread;
  // Eventfd that ends receiveMain; -1 while no thread runs.
  int wake = -1;
  bool running = false;
};
Receiver& receiver() {
  static Receiver r;
  return r;
}

// Waits on the tunnel socket and the wake descriptor together with no timeout, so an idle receiver
// uses no time and stopReceiver can still end it.
void receiveMain(int sock, int wake) {
  // Room for the largest relay datagram the link handles; recvfrom cuts off whatever exceeds it.
  std::uint8_t buf[kSocks5RelayHeaderSize + kSocks5MaxPayload];
  for (;;) {
    pollfd p[2] = {{sock, POLLIN, 0}, {wake, POLLIN, 0}};
    const int r = ::poll(p, 2, -1);
    if (r < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before the data, so a stop takes effect even while datagrams keep arriving.
    if (p[1].revents) return;
    if (!(p[0].revents & POLLIN)) {
      if (p[0].revents & (POLLERR | POLLNVAL)) return;
      continue;
    }
    sockaddr_in from{};
    socklen_t fl = sizeof from;
    // MSG_DONTWAIT matters although poll reported data: the kernel may still discard the datagram,
    // for example on a bad checksum, and a blocking call would then hang without seeing the wake
    // descriptor.
    const ssize_t n = ::recvfrom(sock, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fl);
    if (n < 0) continue;
    Ip4 src;
    std::memcpy(src.data(), &from.sin_addr, 4);
    Socks5HandleDatagram(std::span<const std::uint8_t>(buf, std::size_t(n)), src, ntohs(from.sin_port));
  }
}

// Called on each successful open; the first call that gets a socket and an eventfd starts the
// thread, and later links share it.
void ensureReceiver() {
  Receiver& rv = receiver();
  std::lock_guard<std::mutex> g(rv.lock);
  if (rv.running) return;
  const int sock = TunnelSocket();
  if (sock < 0) return;
  rv.wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (rv.wake < 0) return;
  try {
    rv.thread = std::thread(receiveMain, sock, rv.wake);
  } catch (...) {
    ::close(rv.wake);
    rv.wake = -1;
    return;
  }
  // Set last, so that after a failure above the next open tries again.
  rv.running = true;
}

// NetStop, before it closes the port-5457 socket.
void stopReceiver() {
  Receiver& rv = receiver();
  std::lock_guard<std::mutex> g(rv.lock);
  if (!rv.running) return;
  signal(rv.wake);
  // Joined with the receiver's lock held, which is possible because receiveMain does not take that
  // lock. The join has to come before the close below, as the thread polls that descriptor.
  rv.thread.join();
  ::close(rv.wake);
  rv.wake = -1;
  rv.running = false;
}

// ---- the link ----

int Socks5Link::open(ConnectionRecord& rec) {
  if (rec.kind != kLinkSocks5) return -1;
  // Negative results leave the record's state as it was or closed: -1 wrong kind, -2 still
  // closing, -3 no server block, -5 and -6 a thread that could not start. A record already opening
  // or open gives 0 with nothing done.
  if (rec.state == kStateClosing) return -2;
  if (rec.state == kStateOpening || rec.state == kStateOpen) return 0;
  auto block = Socks5GetServer(rec.linkName);
  if (!block) return -3;
  stopThreads();  // threads of an earlier run that ended by itself
  m_name = rec.linkName;
  m_proxy = block->proxy;
  m_port = block->port;
  m_stop.store(false);
  m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  rec.state = kStateOpening;
  m_state.store(kStateOpening);
  WakeOpenWatchdog();
  // Must be 1 before the ask thread starts; at 0 that thread would take the link for a dead one
  // and end immediately.
  m_run.store(1);
  {
    std::lock_guard<std::mutex> g(socks5HostTable().lock);
    // A link that closed by itself is still in the registry; removing it first keeps a single
    // entry for each link.
    unregister();
    registry().push_back(this);
  }
  // Undoes a partial start. When the control thread fails to start, the ask thread is already
  // running, so it is stopped and joined before the table's lock is taken.
  auto failed = [&](int code) {
    m_run.store(0);
    m_state.store(kStateClosed);
    stopThreads();
    std::lock_guard<std::mutex> g(socks5HostTable().lock);
    unregister();
    rec.state = kStateClosed;
    return code;
  };
  try {
    m_ask = std::thread([this] { askMain(); });
  } catch (...) {
    return failed(-5);
  }
  try {
    // The thread gets its own copy of the server block, so the local one can be wiped below while
    // the handshakes are still running.
    m_control = std::thread([this, b = *block] { controlMain(b); });
  } catch (...) {
    return failed(-6);
  }
  common::SecureZero(block->user.data(), block->user.size());
  common::SecureZero(block->password.data(), block->password.size());
  ensureReceiver();
  return 0;
}

int Socks5Link::close(ConnectionRecord& rec) {
  if (rec.kind != kLinkSocks5) return -1;
  if (rec.state == kStateClosed || rec.state == kStateClosing) {
    // Joining here, with the table's lock not yet taken, lets the threads finish any step that
    // needs it.
    stopThreads();  // a link that closed by itself still has its threads to join
    std::lock_guard<std::mutex> g(socks5HostTable().lock);
    unregister();
    return 0;
  }
  rec.state = kStateClosing;
  // The order matters: the threads are joined first, so no handshake can store a new socket after
  // the loop below has closed the old ones.
  m_run.store(0);
  stopThreads();
  {
    HostTable& t = socks5HostTable();
    std::lock_guard<std::mutex> g(t.lock);
    unregister();
    for (std::size_t i = 0; i < kSocks5MaxHosts; ++i) {
      if (!t.hosts[i].used() || !serves(t.hosts[i])) continue;
      // The pending ask and the run data, including the learned internal address, are dropped, so
      // after a reopening the address has to be asked for again.
      t.hosts[i].flags = std::uint16_t(t.hosts[i].flags & ~kSocks5HostAskDue);
      t.closeSocketLocked(i);
      t.run[i] = Socks5HostRun{};
    }
  }
  m_state.store(kStateClosed);
  rec.state = kStateClosed;
  return 0;
}

void Socks5Link::controlMain(socks5_server_t block) {
  // The clear credentials live only in this thread's buffers, cut at 255 characters, and are wiped after use.
  common::Socks5DecryptBuffer(block.user.data(), kSocks5CredentialSize);
  common::Socks5DecryptBuffer(block.password.data(), kSocks5CredentialSize);
  // Forces a terminator into the last byte, because the views below find their length by searching
  // for a zero.
  block.user.back() = 0;
  block.password.back() = 0;
  const std::string_view user(reinterpret_cast<const char*>(block.user.data()));
  const std::string_view password(reinterpret_cast<const char*>(block.password.data()));

  HostTable& t = socks5HostTable();
  // Slot numbers noted at the start; hosts added during the handshakes are not associated in this
  // run.
  std::vector<std::size_t> mine;
  {
    std::lock_guard<std::mutex> g(t.lock);
    for (std::size_t i = 0; i < kSocks5MaxHosts; ++i)
      if (t.hosts[i].used() && serves(t.hosts[i])) mine.push_back(i);
  }
  const Socks5Deadlines dl = timing().deadlines;
  int associated = 0;
  for (std::size_t i : mine) {
    if (m_stop.load()) break;
    socks5_host_t key;
    {
      std::lock_guard<std::mutex> g(t.lock);
      // A copy is taken because the handshake runs without the lock: it waits on the network, and
      // holding the lock would stall sending and receiving for every link.
      key = t.hosts[i];
    }
    int sock = -1;
    Ip4 relay{};
    std::uint16_t relayPort = 0;
    const int r = Socks5Handshake(m_proxy, m_port, user, password, m_wake, dl, sock, relay, relayPort);
    if (r != kSocks5Ok) {
      if (!m_stop.load()) Socks5LogWrite(Socks5FailureText(r));
      break;  // hosts associated before stay usable
    }
    std::lock_guard<std::mutex> g(t.lock);
    const socks5_host_t& now = t.hosts[i];
    if (!now.used() || now.deviceIp != key.deviceIp || !serves(now)) {
      ::close(sock);  // the entry changed meanwhile
      continue;
    }
    // Releases a socket left from an earlier association before its number is overwritten, which
    // would leak the descriptor.
    t.closeSocketLocked(i);
    t.sockets[i] = sock;
    t.run[i].relay = relay;
    t.run[i].relayPort = relayPort;
    t.run[i].associated = true;
    ++associated;
  }
  common::SecureZero(block.user.data(), block.user.size());
  common::SecureZero(block.password.data(), block.password.size());
  // On a stop, close() or the failure path of open() sets the final state itself, so nothing is
  // published here.
  if (m_stop.load()) return;
  // One associated host is enough to open the link: with three hosts and a failure at the second,
  // the first stays in use and the link opens.
  if (associated > 0) {
    m_run.store(2);
    m_state.store(kStateOpen);
  } else {
    m_run.store(0);
    m_state.store(kStateClosed);
  }
  m_sleepCv.notify_all();
  WakeLinkManager();  // the manager copies the state into the record
}

// The caller holds the table's lock. Only the association is cleared; the learned internal address
// stays in the run data.
void Socks5Link::closeHostSocketsLocked() {
  HostTable& t = socks5HostTable();
  for (std::size_t i = 0; i < kSocks5MaxHosts; ++i) {
    if (!t.hosts[i].used() || !serves(t.hosts[i])) continue;
    t.closeSocketLocked(i);
    t.run[i].associated = false;
  }
}

void Socks5Link::askMain() {
  while (!m_stop.load()) {
    const std::uint8_t run = m_run.load();
    if (run == 1) {
      // The handshake steps keep their own deadlines.
      sleepFor(100);
      continue;
    }
    if (run == 0) {
      std::lock_guard<std::mutex> g(socks5HostTable().lock);
      closeHostSocketsLocked();
      return;
    }
    // A running network scan suspends both the asks and the watch; the short sleep looks again
    // after 100 ms.
    if (IsNetworkScanRunning()) {
      sleepFor(100);
      continue;
    }
    watchControlSockets();
    // The watch may just have lost the last host and set the run state to 0; going round again
    // takes the branch that closes the sockets and ends the thread.
    if (m_run.load() != 2) continue;
    sendAsks();
    sleepFor(timing().askPeriodMs);
  }
}

// An association ends with its TCP connection: a control connection the proxy closed drops its host, and with
// no host left the link is closed.
void Socks5Link::watchControlSockets() {
  HostTable& t = socks5HostTable();
  // Labels are collected under the lock and logged after it is released, so that file writing does
  // not hold up the receive path.
  std::vector<std::string> lost;
  int left = 0;
  {
    std::lock_guard<std::mutex> g(t.lock);
    for (std::size_t i = 0; i < kSocks5MaxHosts; ++i) {
      if (!t.hosts[i].used() || !serves(t.hosts[i]) || !t.run[i].associated) continue;
      const int fd = t.sockets[i];
      bool closed = fd < 0;
      if (!closed) {
        pollfd p{fd, POLLIN, 0};
        // A timeout of 0 makes this a mere look, since the table's lock is held.
        if (::poll(&p, 1, 0) > 0) {
          std::uint8_t junk[64];
          const ssize_t r = ::recv(fd, junk, sizeof junk, MSG_DONTWAIT);
          // A result of 0 is the proxy's orderly close. Bytes that did arrive are discarded and
          // the connection counts as alive, as it does after EAGAIN or EINTR.
          closed = r == 0 || (r < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        }
      }
      if (closed) {
        lost.push_back(hostLabel(t.hosts[i]));
        t.closeSocketLocked(i);
        t.run[i] = Socks5HostRun{};
      } else {
        ++left;
      }
    }
  }
  for (const auto& h : lost) Socks5LogWrite("Сервер SOCKS5 закрыл соединение хоста " + h + ": UDP ассоциация завершена");
  // Closing needs a loss in this very pass. With two hosts, losing one gives left = 1 and the link
  // stays open; losing the other later gives left = 0 and closes it.
  if (!lost.empty() && left == 0) {
    Socks5LogWrite("Не осталось ни одной UDP ассоциации: подключение к серверу SOCKS5 закрыто");
    m_run.store(0);
    m_state.store(kStateClosed);
    WakeLinkManager();
  }
}

// Asks each marked host once per call. The mark is cleared when the answer arrives, not here, so a
// lost ask or answer is repeated in the next period.
void Socks5Link::sendAsks() {
  HostTable& t = socks5HostTable();
  std::vector<Ip4> due;
  {
    std::lock_guard<std::mutex> g(t.lock);
    for (std::size_t i = 0; i < kSocks5MaxHosts; ++i)
      if (t.hosts[i].used() && serves(t.hosts[i]) && (t.hosts[i].flags & kSocks5HostAskDue))
        due.push_back(t.hosts[i].deviceIp);
  }
  const std::uint8_t ask = kSocks5Ask;
  dgram_ports_t ports{kTunnelPort, kTunnelPort, kTunnelPort, kTunnelPort};
  const int gap = timing().askGapMs;
  for (std::size_t k = 0; k < due.size() && !m_stop.load(); ++k) {
    dgram_addr_t a;
    a.outerDst = due[k];
    a.innerDst = Ip4{255, 255, 255, 255};
    a.innerSrc = Ip4{1, 1, 1, 1};
    // The result can be ignored: a host without an association yields -2 and stays marked for the
    // next round.
    Socks5SendDatagram(m_proxy, m_port, a, ports, std::span<const std::uint8_t>(&ask, 1));
    // Spaces the asks but not the end: three due hosts give two pauses.
    if (k + 1 < due.size()) sleepFor(gap);
  }
}

// The caller holds the table's lock and may use the pointer only while holding it, since the
// destructor unregisters the link under the same lock.
Socks5Link* openLinkForLocked(const Ip4& proxy, std::uint16_t port) {
  for (Socks5Link* l : registry())
    if (l->openFor(proxy, port)) return l;
  return nullptr;
}

// FindRouteViaSocks5Host with the seven tries, and the send; called by SendToNode with the connection lock held.
bool socks5Route(const DeviceView& target, const dgram_ports_t& ports, std::span<const std::uint8_t> payload) {
  struct Candidate {
    std::size_t index;
    std::string link;
    DeviceView gateway;
    Ip4 internal;
  };
  std::vector<Candidate> cands;
  const DeviceDirectory& dir = deviceDirectory();
  const std::size_t devices = dir.deviceCount();
  HostTable& t = socks5HostTable();
  std::unique_lock<std::mutex> g(t.lock);
  for (std::size_t i = 0; i < kSocks5MaxHosts; ++i) {
    const socks5_host_t& h = t.hosts[i];
    if (!h.used()) continue;
    Socks5Link* link = openLinkForLocked(h.proxy, h.port);
    if (!link) continue;
    // Directory entries are numbered from 1. A host whose address is not in the directory does not
    // become a candidate.
    for (std::size_t d = 1; d <= devices; ++d) {
      DeviceView v;
      if (dir.device(d, v) && v.ip == h.deviceIp) {
        cands.push_back(Candidate{i, link->name(), v, t.run[i].internal});
        break;
      }
    }
  }
  // Tries the closest network match first, from level 3 down to 0, and at the levels below 3 a
  // route value up to 255 before a larger one. For example, a lookup result of 300 at level 2 is
  // refused by {2, false} and taken by {2, true}, while 0 means no route in both. Level 3 needs no
  // lookup and so has one try.
  static const std::pair<int, bool> kTries[] = {{3, false}, {2, false}, {2, true}, {1, false},
                                                {1, true},  {0, false}, {0, true}};
  const Candidate* chosen = nullptr;
  for (const auto& [level, far] : kTries) {
    for (const Candidate& c : cands) {
      if (level >= 1 && !prefixEqual(c.gateway.netAddress, target.netAddress, level)) continue;
      // A first byte of 0 means the internal address is not known yet. The gateway is skipped but
      // marked, so a later send can use it once the answer is in.
      if (c.internal[0] == 0) {
        t.hosts[c.index].flags |= kSocks5HostAskDue;  // the ASK thread asks for it
        continue;
      }
      if (level == 3) {
        chosen = &c;
        break;
      }
      const std::uint16_t r = RouteTableLookup(c.gateway, level, target.netAddress[std::size_t(level)]);
      if (r != 0 && (r <= 255 || far)) {
        chosen = &c;
        break;
      }
    }
    if (chosen) break;
  }
  if (!chosen) return false;
  dgram_addr_t a;
  a.outerDst = chosen->gateway.ip;
  a.innerDst = RewriteInnerDestination(target.netAddress, chosen->internal);
  a.innerSrc = Ip4{1, 1, chosen->internal[2], chosen->internal[3]};
  const std::string link = chosen->link;
  // Has to be released before the send: Socks5SendDatagram locks the same non-recursive mutex.
  g.unlock();
  SendDatagram(link, a, ports, payload);  // once a route is chosen its result is not looked at
  return true;
}

}  // namespace

// The caller holds the lock. Resetting the entry to -1 makes a second call harmless; closing the
// same number twice could hit a descriptor opened in between.
void HostTable::closeSocketLocked(std::size_t i) {
  if (sockets[i] >= 0) ::close(sockets[i]);
  sockets[i] = -1;
}

// Returns 0 when sent, -1 for a payload that is too long, -2 when no associated host matches, and
// -3 when the tunnel socket is absent or the send fails. The outer destination selects the host,
// and its relay becomes the real UDP destination.
int Socks5SendDatagram(const Ip4& proxy, std::uint16_t proxyPort, const dgram_addr_t& addr,
                       const dgram_ports_t& ports, std::span<const std::uint8_t> payload) {
  if (payload.size() > kSocks5MaxPayload) return -1;
  Ip4 relay{};
  std::uint16_t relayPort = 0;
  {
    HostTable& t = socks5HostTable();
    std::lock_guard<std::mutex> g(t.lock);
    bool found = false;
    for (std::size_t i = 0; i < kSocks5MaxHosts && !found; ++i) {
      const socks5_host_t& h = t.hosts[i];
      if (!h.used() || h.deviceIp != addr.outerDst || h.proxy != proxy || h.port != proxyPort) continue;
      if (!t.run[i].associated) continue;
      // The relay is copied out so that the datagram is built and sent without the lock.
      relay = t.run[i].relay;
      relayPort = t.run[i].relayPort;
      found = true;
    }
    if (!found) return -2;
  }
  const std::vector<std::uint8_t> d = BuildSocks5Datagram(addr, ports, payload);
  const int sock = TunnelSocket();
  if (sock < 0) return -3;
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(relayPort);
  std::memcpy(&to.sin_addr, relay.data(), 4);
  const ssize_t n = ::sendto(sock, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  return n == ssize_t(d.size()) ? 0 : -3;
}

Socks5Drop Socks5HandleDatagram(std::span<const std::uint8_t> bytes, const Ip4& from, std::uint16_t fromPort) {
  {
    std::lock_guard<std::mutex> g(g_countersLock);
    ++g_counters.received;
  }
  Socks5Drop why = Socks5Drop::None;
  const auto d = ParseSocks5Datagram(bytes, why);
  if (!d) {
    countDrop(why);
    return why;
  }
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  // The host it names, behind an open link, whose relay sent it.
  std::size_t host = kSocks5MaxHosts;
  Socks5Link* link = nullptr;
  // Separates the two drop reasons: a host behind an open link whose relay did not send this
  // counts as WrongSource, no such host as UnknownHost.
  bool known = false;
  for (std::size_t i = 0; i < kSocks5MaxHosts; ++i) {
    const socks5_host_t& h = t.hosts[i];
    if (!h.used() || h.deviceIp != d->address) continue;
    Socks5Link* l = openLinkForLocked(h.proxy, h.port);
    if (!l) continue;
    known = true;
    // Both address and port must be those of the relay from the handshake. On a mismatch the
    // search goes on, because the same device address may also be listed behind another proxy.
    if (t.run[i].associated && t.run[i].relay == from && t.run[i].relayPort == fromPort) {
      host = i;
      link = l;
      break;
    }
  }
  if (!link) {
    why = known ? Socks5Drop::WrongSource : Socks5Drop::UnknownHost;
    countDrop(why);
    return why;
  }
  const std::uint16_t port = d->innerDstPort;
  if (port == kTunnelPort) {
    // On the tunnel port just the answer to an ask is accepted; other payloads there are counted
    // as OtherPort too.
    if (d->payload.empty() || d->payload[0] != kSocks5AskAnswer) {
      countDrop(Socks5Drop::OtherPort);
      return Socks5Drop::OtherPort;
    }
    if (d->payload.size() < 5) {
      countDrop(Socks5Drop::ShortAsk);
      return Socks5Drop::ShortAsk;
    }
    t.hosts[host].flags = std::uint16_t(t.hosts[host].flags & ~kSocks5HostAskDue);
    // The answer is one type byte and four address bytes: after the type, 10 20 30 40 gives
    // 10.20.30.40. With the first byte nonzero, socks5Route can now use this host.
    t.run[host].internal = Ip4{d->payload[1], d->payload[2], d->payload[3], d->payload[4]};
  } else if (port == kDeviceReplyPort || port == kNodeReplyPort) {
    RxPacketPtr rx;
    try {
      rx = MakeRxPacket();
      rx->linkName = link->name();
      rx->data.assign(d->payload.begin(), d->payload.end());
    } catch (const std::bad_alloc&) {
      return Socks5Drop::None;  // the datagram is lost
    }
    rx->outerSrc = d->address;
    rx->innerDst = d->innerDst;
    // Device replies get their inner source rewritten with the host's internal address; node
    // replies keep the one they carry.
    rx->innerSrc = port == kDeviceReplyPort ? Socks5RewriteSource(d->innerSrc, t.run[host].internal) : d->innerSrc;
    rx->outerDstPort = kTunnelPort;
    rx->outerSrcPort = kTunnelPort;
    rx->innerDstPort = d->innerDstPort;
    rx->innerSrcPort = d->innerSrcPort;
    if (port == kDeviceReplyPort)
      PushDeviceReply(std::move(rx));
    else
      PushNodeReply(std::move(rx));
  } else {
    countDrop(Socks5Drop::OtherPort);
    return Socks5Drop::OtherPort;
  }
  std::lock_guard<std::mutex> c(g_countersLock);
  ++g_counters.delivered;
  return Socks5Drop::None;
}

// Received can exceed delivered plus dropped: a datagram still being handled, or one lost to a
// failed allocation, is in neither.
Socks5Counters Socks5GetCounters() {
  std::lock_guard<std::mutex> g(g_countersLock);
  return g_counters;
}

// The ask period is read anew in each round, while the handshake deadlines are read once per
// control thread, so a change there applies from the next open.
void Socks5SetTiming(const Socks5Timing& t) {
  std::lock_guard<std::mutex> g(g_timingLock);
  g_timing = t;
}

std::string Socks5FindConnection(const Ip4& proxy, std::uint16_t port) {
  std::lock_guard<std::mutex> g(socks5HostTable().lock);
  Socks5Link* l = openLinkForLocked(proxy, port);
  return l ? l->name() : std::string();
}

// An existing link object is reopened directly, which also joins the threads of a run that ended
// by itself; otherwise the general path is taken.
int Socks5Start(ConnectionRecord& rec) {
  if (rec.kind != kLinkSocks5) return -1;
  if (Link* l = FindLink(rec.linkName)) return l->open(rec);
  return OpenConnection(rec);
}

int Socks5Stop(ConnectionRecord& rec) {
  if (rec.kind != kLinkSocks5) return -1;
  if (rec.state == kStateClosed || rec.state == kStateClosing) {
    // A closed record may still have a link with finished but unjoined threads; close() joins them
    // and removes it from the registry.
    if (Link* l = FindLink(rec.linkName)) l->close(rec);
    return 0;
  }
  if (!Socks5HasServer(rec.linkName)) return -1;
  return CloseConnection(rec);
}

void Socks5MarkAskDue(int index) {
  if (index < 0 || std::size_t(index) >= kSocks5MaxHosts) return;
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  if (t.hosts[std::size_t(index)].used()) t.hosts[std::size_t(index)].flags |= kSocks5HostAskDue;
}

void RegisterSocks5Link() {
  RegisterLinkKind(kLinkSocks5, [](const ConnectionRecord&) -> std::unique_ptr<Link> {
    return std::make_unique<Socks5Link>();
  });
  // Reads the current extensions, changes one entry and writes them back, so those set by other
  // code are kept.
  SendToNodeExtensions ext = GetSendToNodeExtensions();
  ext.socks5 = socks5Route;
  SetSendToNodeExtensions(std::move(ext));
  SetTunnelSocketCloseHook(kLinkSocks5, stopReceiver);
  SetScanSocksHostsHook([](const std::string& linkName) {
    std::vector<ScanSocksHost> out;
    auto block = Socks5GetServer(linkName);
    if (!block) return out;
    // Lists the hosts behind the link's own server; a link without a server block gives an empty
    // list.
    for (const auto& [i, h] : Socks5Hosts())
      if (h.proxy == block->proxy && h.port == block->port) out.push_back(ScanSocksHost{h.deviceIp});
    return out;
  });
}

}  // namespace net
