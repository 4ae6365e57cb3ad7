// The network log: Net_logs/netlog.000 in the profile folder, rotated to .001 and .002 every 10000 lines.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>

namespace net {

class NetLog {
 public:
  static constexpr unsigned kLinesPerFile = 10000;

  // Creates "Net_logs" in the profile folder, rotates the files and writes "Network system started".
  void open(const std::string& profileFolder);
  // Writes "Network system done" and forgets the folder.
  void close();
  // Appends "DD.MM.YYYY hh:mm:ss text\n" to netlog.000 (local time); rotates after every 10000 lines.
  // A line that cannot be written is lost but still counted. Nothing happens while no folder is set.
  void write(const std::string& text);
  void rotate();

  std::string folder() const;
  unsigned lineCount() const;
  // Tests set a fixed clock.
  void setClock(std::function<std::time_t()> clock);

 private:
  void rotateLocked();
  void writeLocked(const std::string& text);
  mutable std::mutex m_lock;
  std::string m_folder;
  unsigned m_lines = 0;
  std::function<std::time_t()> m_clock;
};

NetLog& netLog();

// The profile folder the next NetLogOpen uses (the folder of the profile's tree file).
void NetLogSetProfileFolder(const std::string& folder);
void NetLogOpen();
void NetLogClose();
void NetLogWrite(const std::string& text);
void NetLogRotate();

}  // namespace net
