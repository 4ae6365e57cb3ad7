// An index of the device table by network address, so that the rack's sends and label refreshes do not scan
// the table each time. It is rebuilt when the table it was built from changes (another profile, other
// records, another count); a hit is checked against the record before it is trusted.
#pragma once

#include <cstdint>
#include <map>
#include <optional>

#include "app/profile/device_table.h"
#include "devices/line_rack/rack_poll.h"

namespace devices::rack {

class DeviceAddressIndex {
 public:
  explicit DeviceAddressIndex(const app::DeviceTables& tables) : m_tables(tables) {}
  // The record with that address (lowest index wins), as the rack needs it.
  std::optional<RackDevice> find(const Addr& address);
  std::size_t rebuilds() const { return m_rebuilds; }

 private:
  void rebuild();
  const app::DeviceTables& m_tables;
  std::map<Addr, std::int32_t> m_index;
  const void* m_builtFor = nullptr;
  std::int64_t m_builtCount = -1;
  std::size_t m_rebuilds = 0;
};

}  // namespace devices::rack
