// The device table seen through the transport's DeviceDirectory, and the one-call set-up of host discovery.
#include "app/profile/device_directory_binding.h"

#include "app/profile/device_table.h"
#include "app/main/Settings.h"
#include "net/host_discovery.h"
#include "net/host_seams.h"
#include "net/send_to_node.h"

namespace app {

namespace {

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
};

}  // namespace

void ApplyKnetUseNat() { net::SetKnetUseNat(settings().knetUseNat != 0); }

void BindHostDiscovery() {
  static DeviceTableDirectory directory;
  net::SetDeviceDirectory(&directory);
  ApplyKnetUseNat();
  net::InstallHostDiscovery();
}

}  // namespace app
