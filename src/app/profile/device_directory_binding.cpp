// The device table seen through the transport's DeviceDirectory, and the one-call set-up of host discovery.
#include "app/profile/device_directory_binding.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "app/profile/device_table.h"
#include "app/main/Settings.h"
#include "net/host_discovery.h"
#include "net/host_seams.h"
#include "net/send_to_node.h"

namespace app {

namespace {

// Four address bytes compared as one word: the send path's key check runs this for every record at every
// send, and the array's == goes through a call to memcmp.
bool sameFour(const std::array<std::uint8_t, 4>& a, const std::array<std::uint8_t, 4>& b) {
  std::uint32_t x, y;
  std::memcpy(&x, a.data(), 4);
  std::memcpy(&y, b.data(), 4);
  return x == y;
}

class DeviceTableDirectory final : public net::DeviceDirectory {
 public:
  std::size_t deviceCount() const override {
    const DeviceTables& t = deviceTables();
    return t.hasTable() ? t.DeviceCount : 0;
  }
  bool device(std::size_t i, net::DeviceView& out) const override {
    const common::DeviceRecord* d = deviceTables().device(std::int64_t(i));
    if (!d) return false;
    out.netAddress = d->net_address;
    out.ip = d->ip;
    out.tableWidth = d->table_width;
    for (std::size_t l = 0; l < 3; ++l) out.tables[l] = d->tables[l].data();
    return true;
  }
  bool keysAre(std::span<const net::DeviceKeys> keys) const override {
    const DeviceTables& t = deviceTables();
    if (deviceCount() != keys.size()) return false;
    for (std::size_t i = 1; i <= keys.size(); ++i) {
      const common::DeviceRecord* d = t.device(std::int64_t(i));
      if (!d || !sameFour(d->net_address, keys[i - 1].node) || !sameFour(d->ip, keys[i - 1].ip)) return false;
    }
    return true;
  }
};

}  // namespace

void ApplyKnetUseNat() { net::SetKnetUseNat(settings().knetUseNat != 0); }

net::DeviceDirectory& deviceTableDirectory() {
  static DeviceTableDirectory directory;
  return directory;
}

void BindHostDiscovery() {
  net::SetDeviceDirectory(&deviceTableDirectory());
  ApplyKnetUseNat();
  net::InstallHostDiscovery();
}

}  // namespace app
