// A node-protocol device played on the far end of a veth pair: a packet socket that answers ARP for its IP and
// answers tunnelled node requests (inner port 5376) from port 5376 to port 5377: open, table read, table
// write and apply, from its own three routing tables. A fault plan drops or duplicates replies by number.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "support/PacketPeer.h"

namespace testsupport {

class NodePeerDevice {
 public:
  struct Config {
    std::string ns;
    std::string ifname;
    std::array<std::uint8_t, 6> mac{};
    std::array<std::uint8_t, 4> ip{};
    std::uint16_t heldNodeId = 0;  // 0: answer with the id asked for
  };
  ~NodePeerDevice() { stop(); }
  bool start(const Config& cfg, std::string& why);
  void stop();

  // Set before start.
  std::function<bool(int seq)> drop = [](int) { return false; };
  std::function<bool(int seq)> duplicate = [](int) { return false; };

  std::array<std::array<std::uint8_t, 512>, 3> tables() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_tables;
  }
  void setTables(const std::array<std::array<std::uint8_t, 512>, 3>& t) {
    std::lock_guard<std::mutex> g(m_lock);
    m_tables = t;
  }
  int requests() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_requests;
  }
  int applies() {
    std::lock_guard<std::mutex> g(m_lock);
    return m_applies;
  }

 private:
  void handle(const std::uint8_t* f, std::size_t n);

  Config m_cfg;
  PacketPeerSocket m_socket;
  std::mutex m_lock;
  std::array<std::array<std::uint8_t, 512>, 3> m_tables{};
  int m_requests = 0;
  int m_applies = 0;
  int m_seq = 0;
};

}  // namespace testsupport
