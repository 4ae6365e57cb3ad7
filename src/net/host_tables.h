// Local and remote host tables (gateway devices found by hello and by ICMP probe), their locks and lookups.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "net/ConnectionRecord.h"
#include "net/maintenance_clock.h"

namespace net {

constexpr std::size_t kMaxHosts = 1000;          // entries per host table
constexpr std::uint16_t kHostLife = 12000;       // maintenance ticks (10 ms) of life after a sign of life
constexpr std::uint16_t kHostAskPeriod = 2500;   // ASK timer after an ASK or an answer
constexpr std::uint16_t kHostPinnedTicks = 18000;

// The 4 data bytes of our ICMP echo requests: the probe marker finds remote hosts, the host-test marker counts
// replies for the host test tool. Both sides (sender and capture path) use these constants.
constexpr std::array<std::uint8_t, 4> kProbeMarker = {0x4B, 0x4E, 0x50, 0x52};     // "KNPR"
constexpr std::array<std::uint8_t, 4> kHostTestMarker = {0x4B, 0x4E, 0x54, 0x53};  // "KNTS"

// One local host: a gateway device on a local segment, keyed by its MAC (from the Ethernet source of its hello).
struct local_host_t {
  std::uint8_t used = 0;
  std::uint8_t pinned = 0;
  std::string linkName;        // owned copy of the receiving link's name
  Mac mac{};
  Ip4 ip{};
  Ip4 announcedInternal{};     // from the hello
  Ip4 learnedInternal{};       // from the ASK answers (or pinned); bytes 0-1 rewrite reply sources
  std::uint16_t typeCode = 0;  // identifier 1 of the hello
  std::uint16_t hwVersion = 0; // identifier 2
  std::uint16_t swVersion = 0; // identifier 3
  Ip4 gateway{};
  Ip4 mask{};
  std::uint16_t life = 0;
  std::uint16_t askTimer = 0;
  std::uint16_t pinnedCountdown = 0;
  std::uint32_t askCount = 0;
  std::uint32_t answerCount = 0;
};

// One remote host: a gateway device beyond the local segments that answered the ICMP probe, keyed by its IP.
struct remote_host_t {
  std::uint8_t used = 0;
  std::uint8_t pinned = 0;
  std::string linkName;
  Ip4 ip{};
  Ip4 internal{};              // from the ASK answers (or pinned)
  std::uint16_t life = 0;
  std::uint16_t askTimer = 0;
  std::uint16_t pinnedCountdown = 0;
  std::uint32_t askCount = 0;
  std::uint32_t answerCount = 0;
};

// Both tables with their locks. Free entries are all zero and may lie between used ones; `count` is the number of
// used entries. Read or write an entry only while holding that table's lock. The locks are recursive within a
// thread (a simulated link may deliver an echo reply on the sending thread while the send path holds the lock).
class HostTables {
 public:
  std::array<local_host_t, kMaxHosts> local{};
  std::uint16_t localCount = 0;
  std::array<remote_host_t, kMaxHosts> remote{};
  std::uint16_t remoteCount = 0;

  std::recursive_mutex localLock;
  std::recursive_mutex remoteLock;

  // Raised under the table's lock by every change that route choice caches (add, remove, clear, IP, link,
  // internal address, pinning): the send path rebuilds its view of a table when it changed.
  std::uint64_t localVersion = 0;
  std::uint64_t remoteVersion = 0;

  // The maintenance clock's side (see maintenance_clock.h), under the table's lock: the tick up to which the
  // countdowns are current, and the tick at which the table next acts (read by the thread without the lock).
  std::uint64_t localApplied = 0;
  std::uint64_t remoteApplied = 0;
  DueTick localDue{kNoDueTick};
  DueTick remoteDue{kNoDueTick};
};

HostTables& hostTables();

// The table locks. The try forms make one attempt and then up to four more 10 ms apart.
void LockLocalHosts();
bool TryLockLocalHosts();
void UnlockLocalHosts();
void LockRemoteHosts();
bool TryLockRemoteHosts();
void UnlockRemoteHosts();

// The maintenance clock's side of the tables (the table's lock held). CatchUp* lowers the countdowns by the idle
// ticks up to clock tick `tick`, never past an entry's action (nothing when the clock does not run); a writer
// calls it before it changes entries and Note* after, with each entry it changed. Set*Due finds the exact tick.
void CatchUpLocalHostsLocked(std::uint64_t tick);
void CatchUpRemoteHostsLocked(std::uint64_t tick);
void NoteLocalHostLocked(const local_host_t& h);
void NoteRemoteHostLocked(const remote_host_t& h);
void SetLocalHostsDueLocked();
void SetRemoteHostsDueLocked();

// Empty a table (frees every link-name copy); each takes its lock itself.
void ClearLocalHosts();
void ClearRemoteHosts();

// The internal-address rewrite of a device reply received from outer source `outerSrc` (capture path): with the
// remote hosts whose IP is `outerSrc`, or, when none matched, the local hosts with that IP (learned address):
// when the inner source's byte 0 is 1 and the host's internal byte 0 is above 1 it becomes the host's, likewise
// byte 1; every matching host gets its life back. False when a lock was not taken in 5 tries (drop the reply).
bool RewriteReplySource(const Ip4& outerSrc, Ip4& innerSrc);

// Pinning by the device lookup for received replies: a reply came from a device with IP `ip`, type code
// `typeCode` and node address `node`. The first used local host with that IP decides: with another type code
// nothing is pinned (LocalOtherType); else, unless it is pinned already or its learned internal address carries
// the node's first three bytes, those three bytes become its internal address prefix, pinned = 1 and an
// 18000-tick countdown (Local). Only when no local host has the IP, the first used remote host with it is
// treated the same way (Remote). A pinned host does not age, is not asked and ignores answers; it goes when the
// countdown ends. Takes each table's lock in turn (never both at once).
enum class HostPin { None, LocalOtherType, Local, Remote };
HostPin PinHostsForDevice(const Ip4& ip, std::uint16_t typeCode, const Ip4& node);

// Lookups under the tables' own locks (each tries 5 times; false when the lock was not taken or no host).
bool FindLocalHostByIp(const Ip4& ip, local_host_t* out = nullptr);
bool FindRemoteHostByIp(const Ip4& ip, remote_host_t* out = nullptr);

// The host test tool's state, shared with the capture path (echo replies with kHostTestMarker, ASK answers).
struct HostTestState {
  std::uint32_t echoSent = 0;
  std::uint32_t echoReceived = 0;
  std::uint32_t askSent = 0;
  std::uint32_t askReceived = 0;
  Ip4 target{};
  std::uint32_t echoTestRunning = 0;
  std::uint32_t askTestRunning = 0;
  Ip4 lastAnswerInternal{};
};
// The state and its lock (take the lock to read or write a field).
HostTestState& hostTestState();
std::mutex& hostTestLock();
// Capture path: counts an echo reply carrying kHostTestMarker from `src` while the echo test runs (no wrap).
void HostTestCountEcho(const Ip4& src);

}  // namespace net
