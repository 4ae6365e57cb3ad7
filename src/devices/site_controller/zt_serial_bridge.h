// The bridge between the serial-to-network modules and the virtual serial ports: one port record per serial
// module in use, the outbound path on the 50 ms timer (bytes from the port go out in frames of at most 50
// data bytes, with a keep-alive every 2.5 s), the inbound path (data replies written to the port, an empty
// reply marks the module as answering) and the 100 ms time-out of kind-1 ports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devices/site_controller/zt_protocol.h"
#include "platform/VirtualSerial.h"

namespace devices::zt {

struct ZtPortRecord {
  static constexpr std::uint16_t kFree = 0xFFFF;
  int handle = -1;
  std::uint16_t module = kFree;
  std::uint8_t port = 0;
  bool answered = false;
  std::uint8_t waiting = 0;  // ticks since data went to the module (kind-1 ports)
  std::uint8_t kind = 0;
  std::uint8_t errors = 0;   // keep-alive periods without an answer
};

enum class ZtLink : std::uint8_t { Unchanged, Green, Red };

class ZtSerialBridge {
 public:
  static constexpr std::size_t kRecords = 32;
  static constexpr std::size_t kChunk = 50;
  static constexpr std::uint32_t kKeepAliveTicks = 50;  // of 50 ms
  static constexpr std::uint8_t kNoAnswerTicks = 10;    // of 100 ms

  explicit ZtSerialBridge(platform::VirtualSerialDriver* driver = nullptr) : m_driver(driver) {}
  void setDriver(platform::VirtualSerialDriver* driver) { m_driver = driver; }
  // Showing: every record free (open ports are closed first).
  void reset();
  // ZtAttachVirtualPort for a module: `port` is the configured COM number (nothing: no configuration),
  // `present` whether the module is present or in its grace count. The record used, or nothing.
  const ZtPortRecord* attach(std::uint16_t module, std::optional<std::uint8_t> port, bool present);
  // The 50 ms step for table entry `entry` holding serial module `module`; `ready` = present (or in grace)
  // with its configuration loaded. Frames to send go to `out`; the link state to show is returned.
  ZtLink tick(std::size_t entry, std::uint16_t module, bool ready, std::vector<Frame>& out);
  // A '3' reply of type 26; false when no record holds the module.
  bool onReply(std::span<const std::uint8_t> reply);
  // The 100 ms time-out of kind-1 ports.
  void timeoutTick();
  // The module is no longer registered: its record is freed and its port closed.
  void release(std::uint16_t module);
  void closeAll();
  const ZtPortRecord* recordFor(std::uint16_t module) const;
  const std::array<ZtPortRecord, kRecords>& records() const { return m_records; }

 private:
  ZtPortRecord* find(std::uint16_t module);
  std::uint8_t kindOf(std::uint8_t port);
  void closeRecord(ZtPortRecord& r);
  platform::VirtualSerialDriver* m_driver = nullptr;
  std::array<ZtPortRecord, kRecords> m_records{};
  std::array<std::uint32_t, kRecords> m_keepAlive{};
};

// The serial data frames of a module: [00 '3' 26 n 1 data] and the keep-alive [00 '3' 26 n 0].
Frame serialDataFrame(std::uint16_t module, std::span<const std::uint8_t> data);
Frame serialKeepAliveFrame(std::uint16_t module);

}  // namespace devices::zt
