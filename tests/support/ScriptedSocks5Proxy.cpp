/*
 * Plays the server side of a SOCKS5 handshake with username and password, answering each stage
 * from a script. One thread accepts connections and runs their sessions one after another, so a
 * second client waits until the first session ends. Connections that the script doesn't close are
 * kept in m_open until dropConnections or the destructor closes them. A byte in the wake pipe ends
 * both the wait for a client and the wait for a client's bytes. The lock covers the credentials
 * and the kept descriptors, which the test's thread also uses.
 */
#include "support/ScriptedSocks5Proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace testsupport {

namespace {

// Reads exactly n bytes (false at the end of the stream or when `wake` is readable).
bool readN(int fd, int wake, std::uint8_t* buf, std::size_t n) {
  std::size_t got = 0;
  while (got < n) {
    pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
    // The wake byte is never read out, so the pipe stays readable: this call fails, and then
    // serve() sees the same byte and returns.
    if (::poll(p, 2, -1) <= 0 || p[1].revents) return false;
    const ssize_t r = ::recv(fd, buf + got, n - got, 0);
    if (r <= 0) return false;
    got += std::size_t(r);
  }
  return true;
}

}  // namespace

ScriptedSocks5Proxy::Stage ScriptedSocks5Proxy::associateOk(std::uint16_t relayPort) {
  // The port goes high byte first: 1080 is sent as 4, 56.
  return {Act::Reply, {5, 0, 0, 1, 127, 0, 0, 1, std::uint8_t(relayPort >> 8), std::uint8_t(relayPort)}};
}

ScriptedSocks5Proxy::ScriptedSocks5Proxy(Stage greeting, Stage auth, Stage associate)
    : m_greeting(std::move(greeting)), m_auth(std::move(auth)), m_associate(std::move(associate)) {
  m_listen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(m_listen, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(m_listen, 8);
  // The bind asked for port 0, so the port the system chose has to be read back.
  socklen_t l = sizeof a;
  ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&a), &l);
  m_port = ntohs(a.sin_port);
  [[maybe_unused]] int r = ::pipe(m_wake);
  m_thread = std::thread([this] { serve(); });
}

// The thread is woken and joined before anything is closed, as it may still be using these
// descriptors or adding one to m_open.
ScriptedSocks5Proxy::~ScriptedSocks5Proxy() {
  [[maybe_unused]] ssize_t r = ::write(m_wake[1], "x", 1);
  m_thread.join();
  dropConnections();
  ::close(m_listen);
  ::close(m_wake[0]);
  ::close(m_wake[1]);
}

std::string ScriptedSocks5Proxy::user() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_user;
}

std::string ScriptedSocks5Proxy::password() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_password;
}

int ScriptedSocks5Proxy::keptConnections() const {
  std::lock_guard<std::mutex> g(m_lock);
  return int(m_open.size());
}

void ScriptedSocks5Proxy::dropConnections() {
  std::lock_guard<std::mutex> g(m_lock);
  for (int fd : m_open) ::close(fd);
  m_open.clear();
}

void ScriptedSocks5Proxy::serve() {
  for (;;) {
    pollfd p[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
    if (::poll(p, 2, -1) <= 0 || p[1].revents) return;
    const int fd = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++m_connections;
    session(fd);
  }
}

void ScriptedSocks5Proxy::session(int fd) {
  // Each stage: read the client's message, then act.
  auto act = [&](const Stage& s) {
    // True means the script goes on. After false the descriptor is already closed or kept, so the
    // session must return without calling keep().
    if (s.act == Act::Close) {
      ::close(fd);
      return false;
    }
    if (s.act == Act::Silent) {
      std::lock_guard<std::mutex> g(m_lock);
      m_open.push_back(fd);
      return false;
    }
    [[maybe_unused]] ssize_t r = ::send(fd, s.bytes.data(), s.bytes.size(), MSG_NOSIGNAL);
    return true;
  };
  auto keep = [&] {
    std::lock_guard<std::mutex> g(m_lock);
    m_open.push_back(fd);
  };
  std::uint8_t b[600];
  if (!readN(fd, m_wake[0], b, 3)) return keep();
  if (!act(m_greeting)) return;
  // Only the reply 5, 2 selects username and password; after other replies the script ends here
  // with the connection kept.
  if (m_greeting.bytes != std::vector<std::uint8_t>{5, 2}) return keep();
  if (!readN(fd, m_wake[0], b, 2)) return keep();
  const std::size_t ul = b[1];
  // Reads the name together with the password length after it. For a 3-byte name this takes 4
  // bytes and the length is b[3]; the longest read, 256 bytes, fits the buffer.
  if (!readN(fd, m_wake[0], b, ul + 1)) return keep();
  std::string user(reinterpret_cast<char*>(b), ul);
  const std::size_t pl = b[ul];
  if (!readN(fd, m_wake[0], b, pl)) return keep();
  {
    // Stored before the reply goes out, so a client that has its answer can already find them
    // through user() and password().
    std::lock_guard<std::mutex> g(m_lock);
    m_user = user;
    m_password.assign(reinterpret_cast<char*>(b), pl);
  }
  if (!act(m_auth)) return;
  if (m_auth.bytes != std::vector<std::uint8_t>{1, 0}) return keep();
  if (!readN(fd, m_wake[0], b, 10)) return keep();
  if (!act(m_associate)) return;
  keep();  // the association lasts while the connection does
}

}  // namespace testsupport
