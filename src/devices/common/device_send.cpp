// Device window sends.
#include "devices/common/device_send.h"

#include "net/send_to_node.h"

namespace devices {
namespace {
DeviceSender& sender() {
  static DeviceSender s;
  return s;
}
}  // namespace

void setDeviceSender(DeviceSender s) { sender() = std::move(s); }

std::uint32_t sendToDevice(const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> data) {
  if (sender()) {
    sender()(node, port, data);
    return static_cast<std::uint32_t>(data.size());
  }
  return net::SendToNode(node, port, data.data(), static_cast<std::uint16_t>(data.size()));
}

}  // namespace devices
