// The device windows' one way to the network (SendToNode), which tests replace with a peer.
#pragma once

#include <cstdint>
#include <functional>
#include <span>

#include "common/DeviceRecord.h"

namespace devices {

using DeviceSender = std::function<void(const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t>)>;
// Installs a sender (an empty one brings SendToNode back).
void setDeviceSender(DeviceSender sender);
// Returns the bytes sent (SendToNode's count; an installed sender counts the whole datagram).
std::uint32_t sendToDevice(const common::Addr4& node, std::uint16_t port, std::span<const std::uint8_t> data);

}  // namespace devices
