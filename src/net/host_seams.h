// What host discovery and route choice need of the connection table and of the device table, as two small
// interfaces: the network system and the application core bind them; tests give their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "net/ConnectionRecord.h"
#include "net/net_system.h"

namespace net {

// One link as discovery and route choice see it; `name` points into the connection table and is valid while
// the connection lock is held.
struct LinkInfo {
  std::string_view name;
  std::uint8_t kind = 0;
  std::uint8_t state = 0;
  Mac mac{};
  Ip4 ip{};
  Ip4 gateway{};
  Ip4 mask{};
  Ip4 pppLocal{};
};

// The connection table and the senders of the network system.
class HostTransport {
 public:
  virtual ~HostTransport() = default;
  // The connection lock (recursive within a thread).
  virtual void lockConnections() = 0;
  virtual void unlockConnections() = 0;
  // Links in table order; call with the connection lock held.
  virtual std::size_t linkCount() = 0;
  virtual bool linkAt(std::size_t i, LinkInfo& out) = 0;
  // SendDatagram of the network system (0 handed to the link).
  virtual int sendDatagram(const std::string& linkName, const dgram_addr_t& addr, const dgram_ports_t& ports,
                           std::span<const std::uint8_t> payload) = 0;
  // An ICMP echo request with a 4-byte marker on an Ethernet or simulated link.
  virtual int sendEcho(const std::string& linkName, const Ip4& target, const std::array<std::uint8_t, 4>& marker) = 0;
  // One line of the network log.
  virtual void log(const std::string& line) = 0;
};

// One device of the device table as route choice reads it. `tables` point at the three 512-byte routing tables
// of levels 0, 1 and 2; they stay valid while the device table is not reloaded.
struct DeviceView {
  Ip4 netAddress{};
  Ip4 ip{};
  std::uint8_t tableWidth = 0;
  std::array<const std::uint8_t*, 3> tables{};
};
constexpr std::size_t kRouteTableBytes = 512;

// The two keys route choice finds a device by.
struct DeviceKeys {
  Ip4 node{};
  Ip4 ip{};
};

// The device table (records 1 to count), read without a lock as the send path always has.
class DeviceDirectory {
 public:
  virtual ~DeviceDirectory() = default;
  virtual std::size_t deviceCount() const = 0;
  // Record i, 1 <= i <= deviceCount(); false for any other index.
  virtual bool device(std::size_t i, DeviceView& out) const = 0;
  // True when the table holds exactly keys.size() records, record i with keys[i - 1]. The send path checks its
  // cached index with it on every send; the default reads each record through device().
  virtual bool keysAre(std::span<const DeviceKeys> keys) const;
};

// The bindings in use (a null binding sends nothing and knows no device until one is set). Set them before the
// network system starts; the objects must outlive their use.
void SetHostTransport(HostTransport* transport);
HostTransport& hostTransport();
void SetDeviceDirectory(DeviceDirectory* directory);
DeviceDirectory& deviceDirectory();

// The binding over the network system's own connection table and senders.
HostTransport& NetSystemHostTransport();

}  // namespace net
