// The device table's address index.
#include "devices/line_rack/device_address_index.h"

#include "common/cp1251.h"

namespace devices::rack {

// Looks up a device record by network address through a map that is rebuilt when the table's data
// pointer or count differs from those it was built with, or when a hit's record no longer has the
// address.
void DeviceAddressIndex::rebuild() {
  m_index.clear();
  // Counting down lets a lower index overwrite a higher: records 2 and 5 with one address leave 2.
  for (std::int64_t i = m_tables.DeviceCount; i >= 1; --i)
    if (const auto* r = m_tables.device(i)) m_index[r->net_address] = std::int32_t(i);
  m_builtFor = m_tables.DeviceTable.data();
  m_builtCount = m_tables.DeviceCount;
  ++m_rebuilds;
}

std::optional<RackDevice> DeviceAddressIndex::find(const Addr& address) {
  if (m_builtFor != m_tables.DeviceTable.data() || m_builtCount != m_tables.DeviceCount) rebuild();
  auto it = m_index.find(address);
  const common::DeviceRecord* r = it == m_index.end() ? nullptr : m_tables.device(it->second);
  if (r && r->net_address != address) {
    // The record was rewritten in place: the index is stale.
    rebuild();
    it = m_index.find(address);
    r = it == m_index.end() ? nullptr : m_tables.device(it->second);
  }
  if (!r) return std::nullopt;
  return RackDevice{r->type_code, common::cp1251ToUtf8(r->nameText())};
}

}  // namespace devices::rack
