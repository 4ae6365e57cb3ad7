// Host discovery on UDP port 5457: hellos, ASK (0x10) and answer (0x11), the ICMP probe answer, and the
// maintenance tick that ages the host tables, asks for internal addresses and sends the periodic hellos.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "net/ConnectionRecord.h"
#include "net/host_tables.h"
#include "net/rx_queues.h"

namespace net {

constexpr std::size_t kHelloSize = 29;
constexpr std::uint8_t kHelloOpenCode = 0;
constexpr std::uint8_t kHelloPeriodicCode = 1;
constexpr std::uint8_t kAskCode = 0x10;
constexpr std::uint8_t kAnswerCode = 0x11;
constexpr std::size_t kAnswerMinSize = 5;
constexpr std::uint16_t kHelloPeriodTicks = 2000;

// The hello datagram (29 bytes) field by field.
struct HostHello {
  std::uint8_t code = 0;
  std::uint16_t id1 = 0;   // type code (0 from the PC)
  std::uint16_t id2 = 0;   // hardware version
  std::uint16_t id3 = 0;   // software version
  Mac mac{};
  Ip4 ip{};
  Ip4 internal{};
  Ip4 gateway{};
  Ip4 mask{};
};
std::array<std::uint8_t, kHelloSize> EncodeHello(const HostHello& h);
// Only a payload of at least 29 bytes decodes.
bool DecodeHello(std::span<const std::uint8_t> payload, HostHello& out);

// Senders; each looks the link up under the connection lock and sends nothing for a missing link.
void SendHelloOpen(const std::string& linkName);
void SendHelloPeriodic(const std::string& linkName);
void SendHostAsk(const std::string& linkName, const Ip4& ip);
void SendPing(const std::string& linkName, const Ip4& ip, const std::array<std::uint8_t, 4>& marker);

// Adds or refreshes a host (see the tables' rules); false when the table was full, the lock not taken, or the
// entry not used.
bool AddLocalHost(const std::string& linkName, const local_host_t& entry);
bool AddRemoteHost(const std::string& linkName, const remote_host_t& entry);

// Capture-path entries. A tunnelled datagram for inner port 5457 (hello from `srcMac`, or an ASK answer);
// anything else is ignored.
void OnDiscoveryDatagram(const rx_packet_t& datagram, const Mac& srcMac);
// An ICMP echo reply from `src` with its 4 data bytes: the probe marker adds a remote host, the host-test marker
// counts for the host test.
void OnEchoReply(const std::string& linkName, const Ip4& src, const std::array<std::uint8_t, 4>& data);

// One maintenance pass of each table (the maintenance thread calls them every 10 ms tick with the connection
// lock held): the local hosts with one attempt at their lock, the remote hosts with five.
void LocalHostsTick();
void RemoteHostsTick();
// The periodic hello of one open frame link: a per-link counter of ticks, a hello every 2000.
void PeriodicHelloTick(const std::string& linkName);
// Forgets the per-link hello counters (network system start and stop).
void ResetHelloCounters();

// The whole discovery duty of one maintenance tick for tests and simple drivers: takes the connection lock,
// ages the local hosts, sends the periodic hellos of every open Ethernet or simulated link, ages the remote hosts.
void HostDiscoveryTick();

// Registers the entries above with the network system (its discovery hooks) and binds the network system as
// the host transport.
void InstallHostDiscovery();

}  // namespace net
