// A SOCKS5 proxy on a loopback port that answers the handshake by a script, one action per stage.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

class ScriptedSocks5Proxy {
 public:
  enum class Act { Reply, Close, Silent };
  struct Stage {
    Act act = Act::Reply;
    std::vector<std::uint8_t> bytes;  // the reply for Act::Reply
  };
  // The normal answers: 05 02, 01 00, and a relay of 127.0.0.1:`relayPort`.
  static Stage greetingOk() { return {Act::Reply, {5, 2}}; }
  static Stage authOk() { return {Act::Reply, {1, 0}}; }
  static Stage associateOk(std::uint16_t relayPort);

  ScriptedSocks5Proxy(Stage greeting, Stage auth, Stage associate);
  ~ScriptedSocks5Proxy();
  ScriptedSocks5Proxy(const ScriptedSocks5Proxy&) = delete;
  ScriptedSocks5Proxy& operator=(const ScriptedSocks5Proxy&) = delete;

  std::uint16_t port() const { return m_port; }
  // What the client sent in its authentication, and how many connections were served.
  std::string user() const;
  std::string password() const;
  int connections() const { return m_connections.load(); }
  // How many connections the proxy keeps open now (an association counts once the proxy has replied to it and
  // kept it, a moment after the client has the reply).
  int keptConnections() const;
  // Closes every connection the proxy keeps open (as a proxy that ends).
  void dropConnections();

 private:
  void serve();
  void session(int fd);

  Stage m_greeting, m_auth, m_associate;
  int m_listen = -1;
  int m_wake[2] = {-1, -1};
  std::uint16_t m_port = 0;
  std::thread m_thread;
  std::atomic<int> m_connections{0};
  mutable std::mutex m_lock;
  std::string m_user, m_password;
  std::vector<int> m_open;
};

}  // namespace testsupport
