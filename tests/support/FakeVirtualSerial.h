// A stand-in for the virtual serial driver: ports that can be opened are listed with their kinds; each open
// port keeps what the program "wrote" (to be read by the bridge) and what the bridge wrote to it.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "platform/VirtualSerial.h"

namespace test {

class FakeVirtualSerial final : public platform::VirtualSerialDriver {
 public:
  struct Port {
    std::uint8_t number = 0;
    std::vector<std::uint8_t> fromProgram, toProgram;
    int notices = 0;
    bool open = false;
  };
  std::vector<platform::VirtualPortKind> kinds;  // the ports that exist
  std::map<int, Port> handles;
  std::vector<std::uint8_t> opened, closed;  // port numbers in order

  int open(std::uint8_t port) override {
    bool exists = false;
    for (const auto& k : kinds) exists = exists || k.port == port;
    if (!exists) return -1;
    const int h = m_next++;
    handles[h] = Port{port, {}, {}, 0, true};
    opened.push_back(port);
    return h;
  }
  std::optional<std::vector<std::uint8_t>> read(int h, std::size_t room) override {
    auto it = handles.find(h);
    if (it == handles.end() || !it->second.open) return std::nullopt;
    auto& in = it->second.fromProgram;
    const std::size_t n = std::min(room, in.size());
    std::vector<std::uint8_t> out(in.begin(), in.begin() + std::ptrdiff_t(n));
    in.erase(in.begin(), in.begin() + std::ptrdiff_t(n));
    return out;
  }
  bool write(int h, std::span<const std::uint8_t> d) override {
    auto it = handles.find(h);
    if (it == handles.end() || !it->second.open) return false;
    it->second.toProgram.insert(it->second.toProgram.end(), d.begin(), d.end());
    return true;
  }
  void noAnswer(int h) override {
    if (handles.count(h)) ++handles[h].notices;
  }
  void close(int h) override {
    auto it = handles.find(h);
    if (it == handles.end() || !it->second.open) return;
    it->second.open = false;
    closed.push_back(it->second.number);
  }
  std::vector<platform::VirtualPortKind> ports() override { return kinds; }

  Port* byPort(std::uint8_t port) {
    for (auto& [h, p] : handles)
      if (p.number == port && p.open) return &p;
    return nullptr;
  }

 private:
  int m_next = 3;
};

}  // namespace test
