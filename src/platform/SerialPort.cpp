/*
 * Turns serial settings into a configured, non-blocking termios descriptor and moves raw bytes
 * over it, and keeps those settings in an INI section. Opening resolves the port name to a device
 * path, sets the line up, and keeps the descriptor only once every step has succeeded. Reads
 * return at once and use poll to tell a silent line from a vanished one, while writes wait in
 * short steps within a fixed limit. The texts for display are separate from the values stored in
 * the file, and loading accepts only the stored forms.
 */
#include "platform/SerialPort.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <charconv>

#include "common/IniFile.h"

namespace platform {

namespace {

// Static storage, so the span that StandardBaudRates() returns stays valid for the whole run.
constexpr std::array<std::uint32_t, 11> kRates = {300, 1200, 2400, 4800, 9600, 14400, 19200, 38400, 57600, 115200, 230400};

speed_t speedOf(std::uint32_t baud) {
  switch (baud) {
    case 300: return B300;
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B9600;  // 14400 has no termios speed; a pseudo-terminal ignores the speed anyway
  }
}

// m_fd is -1 whenever the port is closed, and the other methods test for that before they touch
// the descriptor.
class PosixSerialPort final : public SerialPort {
 public:
  ~PosixSerialPort() override { close(); }
  bool open(const SerialSettings& s, std::string* error) override {
    // Reopening drops the old descriptor first, so a failed open leaves the port closed and not on
    // its former device.
    close();
    const std::string path = SerialDevicePath(s.port);
    // O_NOCTTY keeps the line from becoming the process's controlling terminal. O_NONBLOCK keeps
    // open from waiting for a carrier and lets read and write return at once.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      if (error) *error = path + ": " + std::strerror(errno);
      return false;
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) {
      if (error) *error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    ::cfmakeraw(&t);
    // cfmakeraw leaves IXOFF and IXANY alone, so they are cleared here; otherwise flow control
    // left on by an earlier user of the device could persist.
    t.c_iflag &= ~(IXON | IXOFF | IXANY | ICRNL | INLCR | IGNCR);
    t.c_oflag &= ~OPOST;
    t.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    // CLOCAL ignores the modem status lines, so a missing carrier doesn't hang up the port; CREAD
    // enables the receiver.
    t.c_cflag |= CLOCAL | CREAD;
    // The steps below only set bits, so the old ones must go first. CS8 has both size bits set,
    // and or-ing CS7 onto it would still mean 8 bits.
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB | CRTSCTS);
    switch (s.dataBits) {
      case 5: t.c_cflag |= CS5; break;
      case 6: t.c_cflag |= CS6; break;
      case 7: t.c_cflag |= CS7; break;
      default: t.c_cflag |= CS8; break;
    }
    if (s.parity == 'E') t.c_cflag |= PARENB;
    if (s.parity == 'O') t.c_cflag |= PARENB | PARODD;
    if (s.stopBits == 2) t.c_cflag |= CSTOPB;
    if (s.hardwareFlow) t.c_cflag |= CRTSCTS;
    // With both at zero a read never waits, and an idle line may give 0 bytes. A result of 0 is
    // therefore no proof of end of file, and read() has to ask poll.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    ::cfsetispeed(&t, speedOf(s.baudRate));
    ::cfsetospeed(&t, speedOf(s.baudRate));
    if (::tcsetattr(fd, TCSANOW, &t) != 0) {
      if (error) *error = path + ": " + std::strerror(errno);
      ::close(fd);
      return false;
    }
    m_fd = fd;
    return true;
  }
  void close() override {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
  }
  bool isOpen() const override { return m_fd >= 0; }
  long read(std::uint8_t* buf, std::size_t room) override {
    if (m_fd < 0) return -1;
    const ssize_t n = ::read(m_fd, buf, room);
    if (n > 0) return long(n);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
      return -1;  // EIO: the adapter went away
    // Nothing to read: a hang-up (the far side of a pseudo-terminal closed) shows only in poll.
    pollfd p{m_fd, POLLIN, 0};
    // Asked only once no bytes came, so data received before a hang-up is delivered first. The
    // zero timeout keeps the call from blocking.
    if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) return -1;
    return 0;
  }
  bool write(std::span<const std::uint8_t> bytes) override {
    if (m_fd < 0) return false;
    std::size_t done = 0;
    int waits = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(m_fd, bytes.data() + done, bytes.size() - done);
      if (n > 0) {
        done += std::size_t(n);
        continue;
      }
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
      // The count covers the whole call and isn't reset by progress: 50 waits of up to 10 ms are
      // allowed, and the next one fails. Part of the bytes may have been sent by then.
      if (++waits > 50) return false;  // the far side takes nothing for half a second
      pollfd p{m_fd, POLLOUT, 0};
      ::poll(&p, 1, 10);
    }
    return true;
  }
  void clearInput() override {
    if (m_fd >= 0) ::tcflush(m_fd, TCIFLUSH);
  }
  // Drops bytes written but not yet transmitted; it doesn't wait for them to go out.
  void clearOutput() override {
    if (m_fd >= 0) ::tcflush(m_fd, TCOFLUSH);
  }

 private:
  int m_fd = -1;
};

std::string section(int index) { return "ComPort" + std::to_string(index); }

}  // namespace

std::string ParityText(char parity) {
  switch (parity) {
    case 'E': return "Чёт";
    case 'O': return "Нечет";
    default: return "Нет";
  }
}

std::string FlowText(bool hardwareFlow) { return hardwareFlow ? "RTS/CTS" : "Нет"; }

std::string SerialSettingsText(const SerialSettings& s) {
  return s.port + " (" + std::to_string(s.baudRate) + "; " + std::to_string(s.dataBits) + "-" + ParityText(s.parity) +
         "-" + std::to_string(s.stopBits) + ")";
}

std::span<const std::uint32_t> StandardBaudRates() { return kRates; }

std::string SerialDevicePath(const std::string& port) {
  // The whole rest must be a number from 1 to 256: "COM1" gives /dev/ttyS0, while "COM0", "COM257"
  // and "COM1x" come back unchanged.
  if (port.size() > 3 && (port.compare(0, 3, "COM") == 0 || port.compare(0, 3, "com") == 0)) {
    int n = 0;
    auto [p, ec] = std::from_chars(port.data() + 3, port.data() + port.size(), n);
    if (ec == std::errc() && p == port.data() + port.size() && n >= 1 && n <= 256)
      return "/dev/ttyS" + std::to_string(n - 1);
  }
  return port;
}

bool SaveSerialSettings(const std::string& iniPath, int index, const SerialSettings& s, std::string* error) {
  common::IniFile ini(iniPath);
  const std::string sec = section(index);
  ini.writeString(sec, "Port", s.port);
  ini.writeString(sec, "BaudRate", std::to_string(s.baudRate));
  ini.writeString(sec, "DataBits", std::to_string(s.dataBits));
  ini.writeString(sec, "Parity", std::string(1, s.parity));
  ini.writeString(sec, "StopBits", std::to_string(s.stopBits));
  // The stored word is "None", not the display text of FlowText(), because loading recognises only
  // "RTS/CTS" and "None".
  ini.writeString(sec, "FlowControl", s.hardwareFlow ? "RTS/CTS" : "None");
  return ini.commit(error);
}

// True means only that the file was read. Bad keys still give true, so a caller who cares must
// look at `error`, which is left untouched when there are none.
bool LoadSerialSettings(const std::string& iniPath, int index, SerialSettings& s, std::string* error) {
  common::IniFile ini(iniPath);
  if (!ini.reload()) {
    if (error) *error = iniPath + ": cannot be read";
    return false;
  }
  const std::string sec = section(index);
  std::string bad;
  // A missing or empty key gives the default silently. Text that isn't wholly a number, such as
  // "9600x", or a value out of range also gives the default, but adds the key to `bad`: DataBits=9
  // with Parity=X ends as "bad DataBits, Parity".
  auto number = [&](const char* key, std::uint32_t lo, std::uint32_t hi, std::uint32_t def) {
    const std::string v = ini.readString(sec, key, "");
    if (v.empty()) return def;
    std::uint32_t n = 0;
    auto [p, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || p != v.data() + v.size() || n < lo || n > hi) {
      bad += bad.empty() ? key : std::string(", ") + key;
      return def;
    }
    return n;
  };
  // Starts from the caller's values, which thus serve as the defaults.
  SerialSettings out = s;
  const std::string port = ini.readString(sec, "Port", "");
  if (!port.empty()) out.port = port;
  out.baudRate = number("BaudRate", 50, 4000000, s.baudRate);
  out.dataBits = std::uint8_t(number("DataBits", 5, 8, s.dataBits));
  const std::string parity = ini.readString(sec, "Parity", "");
  if (parity == "N" || parity == "E" || parity == "O") out.parity = parity[0];
  else if (!parity.empty()) bad += bad.empty() ? "Parity" : ", Parity";
  out.stopBits = std::uint8_t(number("StopBits", 1, 2, s.stopBits));
  const std::string flow = ini.readString(sec, "FlowControl", "");
  if (flow == "RTS/CTS") out.hardwareFlow = true;
  else if (flow == "None") out.hardwareFlow = false;
  else if (!flow.empty()) bad += bad.empty() ? "FlowControl" : ", FlowControl";
  s = out;
  if (!bad.empty() && error) *error = iniPath + " [" + sec + "]: bad " + bad;
  return true;
}

std::unique_ptr<SerialPort> MakePosixSerialPort() { return std::make_unique<PosixSerialPort>(); }

}  // namespace platform
