// The serial port under the COM modem link: a byte pipe with buffer clearing, its settings and their texts,
// and the profile file that keeps them. The POSIX port runs raw (no echo, no CR/LF translation, no XON/XOFF):
// the link's frames carry any byte value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

struct SerialSettings {
  std::string port = "/dev/ttyS0";  // device path (a bare "COMn" names /dev/ttyS<n-1>)
  std::uint32_t baudRate = 9600;
  std::uint8_t dataBits = 8;         // 5 to 8
  char parity = 'N';                 // N, O, E
  std::uint8_t stopBits = 1;         // 1 or 2
  bool hardwareFlow = false;         // RTS/CTS; never XON/XOFF

  bool operator==(const SerialSettings&) const = default;
};

// The settings as the COM link dialog shows them: "port (9600; 8-Нет-1)".
std::string SerialSettingsText(const SerialSettings& s);
std::string ParityText(char parity);
std::string FlowText(bool hardwareFlow);
// Baud rates offered by the setup dialog.
std::span<const std::uint32_t> StandardBaudRates();

// The port's settings in <profile>/comm_com_ports.ini, section [ComPort<index>]. Load keeps the defaults for
// missing or malformed keys (with `error` naming them); false when the file cannot be read at all.
bool SaveSerialSettings(const std::string& iniPath, int index, const SerialSettings& s, std::string* error = nullptr);
bool LoadSerialSettings(const std::string& iniPath, int index, SerialSettings& s, std::string* error = nullptr);

// One open port. Every call is for the thread that opened it.
class SerialPort {
 public:
  virtual ~SerialPort() = default;
  virtual bool open(const SerialSettings& s, std::string* error) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;
  // Bytes available now (never blocks); -1 when the port failed or vanished.
  virtual long read(std::uint8_t* buf, std::size_t room) = 0;
  // Writes all bytes; false when the port failed.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
  virtual void clearInput() = 0;
  virtual void clearOutput() = 0;
};

// termios port on a device path (a serial adapter or a pseudo-terminal's slave).
std::unique_ptr<SerialPort> MakePosixSerialPort();
// Path of a port setting: "COM3" -> "/dev/ttyS2"; anything else as typed.
std::string SerialDevicePath(const std::string& port);

}  // namespace platform
