// Device window sends.
#include "devices/common/device_send.h"

#include "app/session/device_binding.h"

namespace devices {

void setDeviceSender(DeviceSender s) {
  if (!s) {
    app::bindings().setSink({});
    return;
  }
  app::bindings().setSink([s = std::move(s)](const common::Addr4& to, std::uint16_t port,
                                             std::span<const std::uint8_t> data, const app::DeviceBinding&) {
    s(to, port, data);
    return static_cast<std::uint32_t>(data.size());
  });
}

std::uint32_t sendToDevice(const QObject* from, const common::Addr4& node, std::uint16_t port,
                           std::span<const std::uint8_t> data) {
  return app::bindings().sendFrom(from, node, port, data);
}

}  // namespace devices
