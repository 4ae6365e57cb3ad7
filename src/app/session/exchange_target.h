// The device an exchange was started for. A family window keeps one per exchange (a write, a read, a request
// queue): the exchange's requests, retries and apply go to this device only, and only this device's replies
// count, whatever device the window is asked to hold meanwhile (TNetDevice::leaveDevice ends the exchange).
#pragma once

#include <cstdint>
#include <cstring>

#include "common/DeviceRecord.h"

namespace app {

class ExchangeTarget {
 public:
  void start(const common::Addr4& device) {
    m_device = device;
    m_running = true;
  }
  void finish() { m_running = false; }
  bool running() const { return m_running; }
  // The device of the exchange (the last one started, also once it has finished).
  const common::Addr4& device() const { return m_device; }
  // True while the exchange runs and `source` (4 bytes) is its device.
  bool isFrom(const std::uint8_t* source) const {
    return m_running && source && std::memcmp(source, m_device.data(), m_device.size()) == 0;
  }
  // True while the exchange runs with another device than `device`.
  bool runsWithOther(const common::Addr4& device) const { return m_running && device != m_device; }

 private:
  common::Addr4 m_device{};
  bool m_running = false;
};

}  // namespace app
