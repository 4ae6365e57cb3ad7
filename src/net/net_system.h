// The network system: start and stop, the connection table with its locks, link management and sending.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "net/ConnectionRecord.h"
#include "net/Link.h"
#include "net/rx_queues.h"

namespace net {

// The four addresses (wire order) and four ports (port numbers) that every link kind's send takes.
struct dgram_addr_t {
  Ip4 outerDst{};
  Ip4 outerSrc{};
  Ip4 innerDst{};
  Ip4 innerSrc{};
};
struct dgram_ports_t {
  std::uint16_t outerDst = 0;
  std::uint16_t outerSrc = 0;
  std::uint16_t innerDst = 0;
  std::uint16_t innerSrc = 0;
};

constexpr std::uint16_t kTunnelPort = 5457;      // outer UDP port of the tunnel and of host discovery
constexpr std::uint16_t kDeviceReplyPort = 5121; // inner destination port of device replies (queue A)
constexpr std::uint16_t kNodeReplyPort = 5377;   // inner destination port of node-protocol replies (queue B)

struct NetStartOptions {
  // False: no worker threads; a test drives LinkManagerPass, OpenWatchdogPass and TransportMaintenanceTick.
  bool runThreads = true;
  // Bind the UDP socket on port 5457 (it keeps the kernel from answering tunnel datagrams with port-unreachable).
  bool bindTunnelSocket = true;
  // Read MAC, IP, gateway and mask of every Ethernet record again from its adapter.
  bool refreshAdapters = true;
};

// 0 started (also when already started). The table stays the caller's; the network system works on it in place
// under the connection lock.
int NetStart(ConnectionRecord* array, std::uint8_t* count, const NetStartOptions& options = {});
int NetStart(ConnectionTable& table, const NetStartOptions& options = {});
void NetStop();
bool IsNetStarted();

// -1 not started, -2 not enabled, -3 no such kind built; otherwise the kind's open result.
int OpenConnection(ConnectionRecord& rec);
// -1 not started, -2 unknown kind; otherwise the kind's close result.
int CloseConnection(ConnectionRecord& rec);
void RequestOpenAllConnections();
void RequestCloseAllConnections();
// Has the link manager thread run a pass now (a request bit set, a link's state changed on its own thread).
void WakeLinkManager();
// How often the link manager thread has run a pass since the program started (tests, measurements).
std::uint64_t LinkManagerPasses();
// Sleeps in 10 ms steps until the link manager finds every link closed (returns at once when not started).
void WaitAllConnectionsClosed();

bool ConnectionExists(const std::string& linkName);
// The record with exactly that link name, or null. The pointer is valid while the caller holds the connection
// lock; keep the name, not the pointer, across calls (RemoveConnection moves the records behind a removed one).
ConnectionRecord* FindConnection(const std::string& linkName);
ConnectionRecord* FindConnection(const char* linkName);
// 1 removed, 0 not found or table empty. Only the removed link is closed; the records behind it move down
// one place and keep their links open (their run-time side is found by name, not by place).
int RemoveConnection(const std::string& linkName);
// Appends a record (closed, no requests) under the connection lock: its index, or -1 when the table is full,
// the name is taken or the system is stopped.
int AddConnection(const ConnectionRecord& rec);
std::uint8_t GetConnectionCount();
ConnectionRecord* GetConnectionArray();

// The connection lock, recursive within a thread.
void LockConnections();
void UnlockConnections();
// True when taken; false after 5 failed attempts 10 ms apart or when not started.
bool TryLockConnections();

// Holds the connection lock for a scope.
class ConnectionLock {
 public:
  ConnectionLock() { LockConnections(); }
  ~ConnectionLock() { UnlockConnections(); }
  ConnectionLock(const ConnectionLock&) = delete;
  ConnectionLock& operator=(const ConnectionLock&) = delete;
};

// One attempt, then up to four more 10 ms apart (the rule for every table lock of the transport).
template <typename M>
bool TryLockFiveTimes(M& m) {
  for (int i = 0; i < 5; ++i) {
    if (m.try_lock()) return true;
    if (i < 4) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Single passes of the worker threads (the threads call them in their loops; tests call them directly).
void LinkManagerPass();
bool OpenWatchdogPass();  // false when the connection lock was not taken
// A link that puts its record in the opening state calls it: the watchdog's thread, idle while no link is
// opening, starts its count.
void WakeOpenWatchdog();
// The passes the watchdog's thread has made, in every run so far (for tests).
std::uint64_t OpenWatchdogThreadPasses();
// One maintenance tick. With the threads running, the tables first take the idle ticks since their last tick
// and then the tick of the maintenance clock, once (calling it again within the same 10 ms does nothing).
void TransportMaintenanceTick();
// How often the maintenance thread has woken to run a tick since the program started (tests, measurements).
std::uint64_t MaintenanceThreadWakes();

// The run-time link of a name (null when none); valid while the connection lock is held.
Link* FindLink(const std::string& linkName);

// 0 handed to the link; -1 stopped; -2 no such link; -3 no memory; -4 frame not sent; -5 dial-up send failed;
// -6 COM link not up. Takes the connection lock.
int SendDatagram(const std::string& linkName, const dgram_addr_t& addr, const dgram_ports_t& ports,
                 std::span<const std::uint8_t> payload);
// 0 sent; -1 stopped; -2 no such link; -3 not an open frame link; -4 no memory; -5 send failed.
int SendDatagramToMac(const std::string& linkName, const Mac& dst, const dgram_addr_t& addr,
                      const dgram_ports_t& ports, std::span<const std::uint8_t> payload);
// Sends an IPv4 frame (14-byte Ethernet header room + IPv4 packet) on a frame link; the frame is the callee's.
// 0 sent, queued for ARP or dropped for an unknown gateway; -1 stopped; -2 not an Ethernet or simulated link;
// -3 link not open; -4 no capture handle; -5 no frame; -6 send failed. Call with the connection lock held.
int SendIpFrame(ConnectionRecord& rec, std::vector<std::uint8_t> frame);
// 0; -1 wrong kind; -2 link not open; -3 no capture handle; -4 send failed. Connection lock held.
int SendArpRequest(ConnectionRecord& rec, const Ip4& target);
// Sends an ICMP echo request with a 4-byte marker (used by the host probe and the host test).
int SendEchoRequest(const std::string& linkName, const Ip4& target, const std::array<std::uint8_t, 4>& marker);

// The UDP socket bound to port 5457 (-1 when none).
int TunnelSocket();

// Host discovery seams, filled by the host tables' module. Each runs on the thread named; the capture-thread
// hooks may take the host locks but must never wait for the connection lock (a closing link joins that thread
// while holding it).
struct DiscoveryHooks {
  // A link opened (under the connection lock): send the opening hello.
  std::function<void(const std::string& linkName)> helloOpen;
  // Every 2000 maintenance ticks per open frame link (under the connection lock): the periodic hello.
  std::function<void(const std::string& linkName)> helloPeriodic;
  // Capture thread: a tunnelled datagram for inner port 5457 (hello, ASK answer), lent for the call.
  std::function<void(const rx_packet_t& datagram, const Mac& srcMac)> discoveryDatagram;
  // Capture thread: an ICMP echo reply with its 4 data bytes.
  std::function<void(const std::string& linkName, const Ip4& src, const std::array<std::uint8_t, 4>& data)>
      echoReply;
  // Maintenance tick, connection and ARP lock held: age the local hosts (the hook tries the local-host lock once).
  std::function<void()> localHostsTick;
  // Maintenance tick, connection lock held: age the remote hosts (the hook tries the remote-host lock).
  std::function<void()> remoteHostsTick;
};
void SetDiscoveryHooks(DiscoveryHooks hooks);
// The hooks registered now (a copy).
DiscoveryHooks CurrentDiscoveryHooks();
// The opening hello of a link: the registered hook, nothing when none is registered.
void SendHelloOpenHook(const std::string& linkName);

}  // namespace net
