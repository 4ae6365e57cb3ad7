// Pseudo-terminal channels for the virtual serial ports.
#include "platform/VirtualSerial.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace platform {

namespace fs = std::filesystem;

PtyVirtualSerial::PtyVirtualSerial(std::string folder) : m_folder(std::move(folder)) {}

PtyVirtualSerial::~PtyVirtualSerial() {
  while (!m_channels.empty()) close(m_channels.begin()->first);
}

std::string PtyVirtualSerial::linkPath(std::uint8_t port) const {
  return (fs::path(m_folder) / ("COM" + std::to_string(port))).string();
}

std::string PtyVirtualSerial::terminalPath(std::uint8_t port) const {
  for (const auto& [h, c] : m_channels)
    if (c.port == port) return c.terminal;
  return {};
}

int PtyVirtualSerial::open(std::uint8_t port) {
  if (port == 0 || m_folder.empty()) {
    m_error = "no port";
    return -1;
  }
  for (const auto& [h, c] : m_channels)
    if (c.port == port) return h;  // one channel per port
  std::error_code ec;
  fs::create_directories(m_folder, ec);
  int master = -1, slave = -1;
  char name[256] = {};
  if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
    m_error = std::string("openpty: ") + std::strerror(errno);
    return -1;
  }
  // Raw both ways: the bytes pass unchanged and nothing is echoed back by the line discipline.
  termios t{};
  if (::tcgetattr(slave, &t) == 0) {
    ::cfmakeraw(&t);
    ::tcsetattr(slave, TCSANOW, &t);
  }
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(slave, F_SETFD, FD_CLOEXEC);
  Channel c;
  c.port = port;
  c.master = master;
  c.slave = slave;  // kept open: the channel stays usable while no program has the port open
  c.terminal = name;
  c.link = linkPath(port);
  // Only a symlink of ours is replaced; a file of the operator's with that name is left alone.
  const fs::file_status st = fs::symlink_status(c.link, ec);
  if (fs::exists(st) && !fs::is_symlink(st)) {
    m_error = c.link + ": exists and is no link";
    ::close(master);
    ::close(slave);
    return -1;
  }
  if (fs::is_symlink(st)) fs::remove(c.link, ec);
  fs::create_symlink(c.terminal, c.link, ec);
  if (ec) {
    m_error = c.link + ": " + ec.message();
    ::close(master);
    ::close(slave);
    return -1;
  }
  m_channels[master] = c;
  return master;
}

std::optional<std::vector<std::uint8_t>> PtyVirtualSerial::read(int handle, std::size_t room) {
  if (!m_channels.count(handle)) return std::nullopt;
  std::vector<std::uint8_t> b(room);
  const ssize_t n = ::read(handle, b.data(), b.size());
  if (n < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EIO) return std::vector<std::uint8_t>{};
    return std::nullopt;
  }
  b.resize(std::size_t(n));
  return b;
}

bool PtyVirtualSerial::write(int handle, std::span<const std::uint8_t> data) {
  if (!m_channels.count(handle)) return false;
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(handle, data.data() + done, data.size() - done);
    if (n <= 0) return false;  // a full terminal buffer drops the rest, as a serial line would
    done += std::size_t(n);
  }
  return true;
}

void PtyVirtualSerial::close(int handle) {
  auto it = m_channels.find(handle);
  if (it == m_channels.end()) return;
  const Channel c = it->second;
  m_channels.erase(it);
  std::error_code ec;
  if (fs::is_symlink(fs::symlink_status(c.link, ec)) && fs::read_symlink(c.link, ec) == fs::path(c.terminal))
    fs::remove(c.link, ec);
  ::close(c.master);
  ::close(c.slave);
}

std::vector<VirtualPortKind> PtyVirtualSerial::ports() {
  std::vector<VirtualPortKind> out;
  for (const auto& [h, c] : m_channels)
    if (out.size() < 256) out.push_back(VirtualPortKind{c.port, kVirtualPortDriver});
  return out;
}

}  // namespace platform
