// The bindings of host discovery and route choice, and the null bindings used until one is set.
#include "net/host_seams.h"

#include <atomic>

namespace net {

namespace {

// The senders answer -1, the failure side of their contract, so a caller never takes a datagram
// for sent; linkCount 0 and linkAt false end a scan of the links at once.
class NullTransport final : public HostTransport {
 public:
  void lockConnections() override {}
  void unlockConnections() override {}
  std::size_t linkCount() override { return 0; }
  bool linkAt(std::size_t, LinkInfo&) override { return false; }
  int sendDatagram(const std::string&, const dgram_addr_t&, const dgram_ports_t&,
                   std::span<const std::uint8_t>) override {
    return -1;
  }
  int sendEcho(const std::string&, const Ip4&, const std::array<std::uint8_t, 4>&) override { return -1; }
  void log(const std::string&) override {}
};

class NullDirectory final : public DeviceDirectory {
 public:
  std::size_t deviceCount() const override { return 0; }
  bool device(std::size_t, DeviceView&) const override { return false; }
};

NullTransport g_nullTransport;
NullDirectory g_nullDirectory;
std::atomic<HostTransport*> g_transport{nullptr};
std::atomic<DeviceDirectory*> g_directory{nullptr};

}  // namespace

// Records count from 1 and keys from 0, so with two keys record 1 is compared with keys[0] and
// record 2 with keys[1]. An empty span matches only an empty table.
bool DeviceDirectory::keysAre(std::span<const DeviceKeys> keys) const {
  if (deviceCount() != keys.size()) return false;
  DeviceView v;
  for (std::size_t i = 1; i <= keys.size(); ++i) {
    if (!device(i, v) || v.netAddress != keys[i - 1].node || v.ip != keys[i - 1].ip) return false;
  }
  return true;
}

// The release store pairs with the acquire load in hostTransport(): a thread that sees the pointer
// also sees the object built before it. Null brings the null binding back.
void SetHostTransport(HostTransport* transport) { g_transport.store(transport, std::memory_order_release); }

HostTransport& hostTransport() {
  HostTransport* t = g_transport.load(std::memory_order_acquire);
  return t ? *t : g_nullTransport;
}

void SetDeviceDirectory(DeviceDirectory* directory) { g_directory.store(directory, std::memory_order_release); }

DeviceDirectory& deviceDirectory() {
  // Loaded once into a local, so a change of binding between the test and the use cannot yield a
  // null reference.
  DeviceDirectory* d = g_directory.load(std::memory_order_acquire);
  return d ? *d : g_nullDirectory;
}

}  // namespace net
