// Virtual serial ports for the site controller's serial bridge. A port is a channel the program moves bytes
// through in both directions: what an ordinary program writes to the port is read here, and what is written
// here the program reads. On Linux each channel is a pseudo-terminal (openpty) whose terminal side is reached
// through a stable symlink "COM<n>" in a folder of the profile (the program's folder may not be writable);
// the symlink is made when the port is opened and removed when it is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace platform {

// The port kinds of the bridge.
enum : std::uint8_t {
  kVirtualPortNone = 0,
  kVirtualPortDriver = 1,   // a port of the virtual driver (here: the pseudo-terminal channels)
  kVirtualPortOther = 2,    // a port of another driver (none on Linux)
};
struct VirtualPortKind {
  std::uint8_t port = 255, kind = kVirtualPortNone;
};

class VirtualSerialDriver {
 public:
  virtual ~VirtualSerialDriver() = default;
  // Opens COM<port>: a handle (>= 0), or -1 when the port cannot be had.
  virtual int open(std::uint8_t port) = 0;
  // The bytes the program wrote since the last read (at most `room`); nothing when the read failed.
  virtual std::optional<std::vector<std::uint8_t>> read(int handle, std::size_t room) = 0;
  virtual bool write(int handle, std::span<const std::uint8_t> data) = 0;
  // The driver's "no answer" signal for a port whose module did not answer in time.
  virtual void noAnswer(int handle) = 0;
  virtual void close(int handle) = 0;
  // The kind table in listing order (at most 256 entries).
  virtual std::vector<VirtualPortKind> ports() = 0;
};

class PtyVirtualSerial final : public VirtualSerialDriver {
 public:
  // `folder` holds the symlinks; it is made when missing.
  explicit PtyVirtualSerial(std::string folder);
  ~PtyVirtualSerial() override;
  PtyVirtualSerial(const PtyVirtualSerial&) = delete;
  PtyVirtualSerial& operator=(const PtyVirtualSerial&) = delete;

  int open(std::uint8_t port) override;
  std::optional<std::vector<std::uint8_t>> read(int handle, std::size_t room) override;
  bool write(int handle, std::span<const std::uint8_t> data) override;
  void noAnswer(int) override {}  // a pseudo-terminal has no such signal
  void close(int handle) override;
  std::vector<VirtualPortKind> ports() override;

  // The symlink of COM<port> and the terminal it leads to (empty when the port is not open).
  std::string linkPath(std::uint8_t port) const;
  std::string terminalPath(std::uint8_t port) const;
  const std::string& folder() const { return m_folder; }
  // The last failure (UTF-8), for the log.
  const std::string& lastError() const { return m_error; }

 private:
  struct Channel {
    std::uint8_t port = 0;
    int master = -1, slave = -1;
    std::string terminal, link;
  };
  std::string m_folder, m_error;
  std::map<int, Channel> m_channels;  // by handle (the master descriptor)
};

}  // namespace platform
