// Delivery of device replies by service port to the windows that own the port: the window registry (sinks by
// class name, looked up from the receive thread), the ordered routing table, the forward list of the
// file-transfer engine, and the firmware and remote shell windows' ports.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "app/session/TNetDevice.h"

namespace app {

// Windows by their class name ("TYW_wndMain"). A window registers itself when created and leaves when
// destroyed; delivery holds the registry lock, so a window is never destroyed while a packet goes into it.
class WindowRegistry {
 public:
  void add(const std::string& name, PacketSink* sink);
  void remove(const std::string& name, PacketSink* sink);
  // Runs fn(sink) under the registry lock; false when no such window exists.
  template <class F>
  bool with(const std::string& name, F&& fn) {
    std::lock_guard<std::mutex> g(m_lock);
    auto it = m_sinks.find(name);
    if (it == m_sinks.end() || !it->second) return false;
    fn(*it->second);
    return true;
  }
  bool isShown(const std::string& name);
  void clear();

 private:
  std::mutex m_lock;
  std::map<std::string, PacketSink*> m_sinks;
};
WindowRegistry& packetWindows();

// A test on the payload (only the received bytes are given).
using PayloadTest = bool (*)(const std::uint8_t* data, std::size_t length);

enum class TargetWhen : std::uint8_t {
  Always,           // the sink's own rule applies (a ring drops packets while its window is hidden)
  IfShown,          // only while the target window is shown
  IfShownAtSource,  // shown and its DeviceAddress equals the packet's source
};

struct RouteTarget {
  std::string window;             // registry name of the target
  TargetWhen when = TargetWhen::Always;
  PayloadTest test = nullptr;     // null: any payload
  std::string gate;               // another window that must be shown; empty: none
  bool elseOfPrevious = false;    // tried only when the previous target of the row was not taken
};

enum class RowPort : std::uint8_t {
  Fixed,        // first..last
  RemoteShell,  // the remote shell window's port (0 before its command has set it: never matches)
};

struct RouteRow {
  std::uint16_t first = 0;
  std::uint16_t last = 0;
  RowPort portKind = RowPort::Fixed;
  std::vector<RouteTarget> targets;  // in order
  bool queueHandover = false;        // 5170 goes on to queue C, 5175 to queue D
};

// One node of the registered forward list: packets of `port` from the owner's DeviceAddress go into it.
struct PacketForwardNode {
  PacketForwardNode* next = nullptr;
  PacketSink* owner = nullptr;
  std::uint16_t port = 0;
};

enum class RouteResult : std::uint8_t { Done, QueueC, QueueD };

inline constexpr std::uint16_t kQueueCPort = 5170;
inline constexpr std::uint16_t kQueueDPort = 5175;

class PacketRouter {
 public:
  explicit PacketRouter(WindowRegistry& windows);
  // The table of the system's windows, in order; the first row whose port matches applies.
  static std::vector<RouteRow> defaultRows();
  void setRows(std::vector<RouteRow> rows);
  const std::vector<RouteRow>& rows() const { return m_rows; }

  // Routes one packet (the table, the forward list for an unmatched port, then the firmware window's
  // port). QueueC / QueueD: the caller hands the record to that queue and does not free it.
  RouteResult route(std::uint16_t port, const Addr4& source, const std::uint8_t* data, std::uint16_t length);
  // The 0x2003 reply: the first shown board window at that address (4xE1 editor, 2xE1 editor, interface
  // board). True when one took it.
  bool deliverBoardStatus(const Addr4& source, const std::uint8_t* data, std::uint16_t length);

  int RegisterPacketForwardList(PacketForwardNode* head);
  int UnregisterPacketForwardList(PacketForwardNode* head);
  int ForwardPacketToDeviceWindows(std::uint16_t port, const Addr4& source, const std::uint8_t* data,
                                   std::uint16_t length);

  // Set by the firmware and the remote shell commands (0: none).
  std::atomic<std::uint16_t> FirmwarePort{0};
  std::atomic<std::uint16_t> RemoteShellPort{0};
  // The read port of the shown Ethernet properties dialog (0: not shown): its device's replies on it reach the
  // dialog, besides the port's own row.
  std::atomic<std::uint16_t> EthernetPropsPort{0};

 private:
  bool deliverTargets(const std::vector<RouteTarget>& targets, std::uint16_t port, const Addr4& source,
                      const std::uint8_t* data, std::uint16_t length);
  bool rowMatches(const RouteRow& row, std::uint16_t port) const;

  WindowRegistry& m_windows;
  std::vector<RouteRow> m_rows;
  std::vector<RouteTarget> m_boardStatus;
  std::mutex m_forwardLock;
  PacketForwardNode* m_forward = nullptr;
};
PacketRouter& packetRouter();

// The specified free functions over the global router.
int RegisterPacketForwardList(PacketForwardNode* head);
int UnregisterPacketForwardList(PacketForwardNode* head);

}  // namespace app
