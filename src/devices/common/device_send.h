// The device windows' one way to the network: through the binding of the window or dialog that sends
// (app::DeviceBinding), which tests replace with a peer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "common/DeviceRecord.h"

class QObject;

namespace devices {

using DeviceSender = std::function<void(const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t>)>;
// Installs a sender at the bindings' send path (an empty one brings SendToNode back).
void setDeviceSender(DeviceSender sender);
// Sends through the binding of `from` (its own, else its nearest QObject parent's): nothing when it has none,
// when it has ended, or when `node` is not its device's. Returns the payload bytes sent (SendToNode's count; an
// installed sender counts the whole payload).
std::uint32_t sendToDevice(const QObject* from, const common::Addr4& node, std::uint16_t port,
                           std::span<const std::uint8_t> data);

}  // namespace devices
