// A modem on a serial port for the COM link's tests: it answers commands by a table and keeps everything
// written; the line's bytes are fed to it.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "platform/SerialPort.h"

namespace test {

// A modem that answers commands by a table; everything written is kept.
class FakeModemPort final : public platform::SerialPort {
 public:
  bool open(const platform::SerialSettings&, std::string*) override { return m_open = true; }
  void close() override { m_open = false; }
  bool isOpen() const override { return m_open; }
  long read(std::uint8_t* buf, std::size_t room) override {
    if (failed) return -1;
    const std::size_t n = std::min(room, in.size());
    std::copy(in.begin(), in.begin() + long(n), buf);
    in.erase(in.begin(), in.begin() + long(n));
    return long(n);
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    std::string s(bytes.begin(), bytes.end());
    writes.push_back(s);
    if (onWrite) onWrite(s);
    auto it = answers.find(s);
    if (it != answers.end()) feed(it->second);
    return true;
  }
  void clearInput() override { in.clear(); }
  void clearOutput() override {}
  void feed(const std::string& s) { in.insert(in.end(), s.begin(), s.end()); }
  void feed(std::span<const std::uint8_t> b) { in.insert(in.end(), b.begin(), b.end()); }
  int count(const std::string& s) const { return int(std::count(writes.begin(), writes.end(), s)); }

  std::map<std::string, std::string> answers;
  std::function<void(const std::string&)> onWrite;
  std::vector<std::string> writes;
  std::vector<std::uint8_t> in;
  bool failed = false;

 private:
  bool m_open = false;
};

}  // namespace test
