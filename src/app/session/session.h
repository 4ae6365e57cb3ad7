// The session: OpenSession / CloseSession and the session receive thread, which pops device replies from
// queue A, keeps the poll bookkeeping, handles hello and status replies and routes every packet by its
// service port (packet_routing.h) or hands it on to queue C or D.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <stop_token>
#include <string_view>
#include <thread>

#include "app/profile/device_table.h"
#include "app/session/packet_routing.h"
#include "net/rx_queues.h"

namespace app {

// The services of the session; unset members fall back to the program's own (network system, queues,
// status handling, journal).
struct SessionHooks {
  std::function<int()> netStart;                 // NetStart with the profile's connection table
  std::function<void()> netStop;
  std::function<void()> requestOpenAll;          // RequestOpenAllConnections
  std::function<void()> subscribe;               // SubscribeDeviceReplies
  std::function<void()> unsubscribe;
  std::function<net::RxPacketPtr()> pop;         // PopDeviceReply
  // WaitDeviceReply: blocks until `pop` may have a record or the stop is requested. Unset: the thread looks
  // again every 10 ms.
  std::function<void(std::stop_token)> waitReply;
  std::function<void(net::RxPacketPtr)> pushQueueC;
  std::function<void(net::RxPacketPtr)> pushQueueD;
  // FindDeviceByIpAddress: device index by the record's inner source address as an IP (pins the host
  // entry); 0 none.
  std::function<std::int32_t(const net::rx_packet_t&)> findByIp;
  // DeviceStatusUpdate / AlarmDetailReply (poll-table lock held).
  std::function<void(int deviceIndex, std::span<const std::uint8_t> payload)> statusUpdate;
  std::function<void(int deviceIndex, std::span<const std::uint8_t> payload)> alarmDetailReply;
  // Journal (null device: system event), UTF-8 text.
  std::function<void(const common::DeviceRecord* device, std::string_view text)> journal;
  std::function<std::uint32_t()> nowSeconds;     // local-time seconds, statistics
  // The status reply of a type-12 device while the V5 test window is shown: bytes 3 and 4. Posted to the
  // window thread by whoever installs it; the receive thread never touches the window.
  std::function<void(int deviceIndex, std::uint8_t b3, std::uint8_t b4)> v5StatusReply;
  // Stops and joins the alarm sound thread when one runs.
  std::function<void()> stopSoundThread;
  // After the tables are freed (the main window frees its tree level list).
  std::function<void()> tablesFreed;
};

class SessionModule {
 public:
  SessionModule(DeviceTables& tables, PacketRouter& router, SessionHooks hooks = {});
  ~SessionModule();

  // 0 on success, else NetStart's nonzero result (nothing else happens then).
  std::uint32_t OpenSession();
  // Safe without an open session (then it only frees the tables).
  void CloseSession();

  // One record of queue A, as the thread handles it (tests call it directly).
  void handleReply(net::RxPacketPtr record);
  // One pass of the thread's loop: false when queue A was empty (or there are no devices).
  bool receivePass();
  // The passes the receive thread has made since the module was made (each pops once).
  std::uint64_t threadPasses() const { return m_passes.load(); }

  bool isOpen() const { return SessionOpen.load() != 0; }
  SessionHooks& hooks() { return m_hooks; }

  std::atomic<std::uint32_t> SessionOpen{0};
  std::atomic<std::uint32_t> SessionStop{0};

 private:
  enum class Pass { Empty, Dropped, Handled };
  Pass receiveOne();
  void SessionReceiveThread(std::stop_token stop);
  void stopThread();
  void journal(const common::DeviceRecord* device, std::string_view text);

  DeviceTables& m_tables;
  PacketRouter& m_router;
  SessionHooks m_hooks;
  std::jthread m_thread;
  std::atomic<std::uint64_t> m_passes{0};
  std::vector<std::uint8_t> m_rxBuffer;  // 65535 bytes: the payload of the record being handled
};

// The program's session over the global tables and router.
SessionModule& sessionModule();
// The connection table NetStart works on (the profile's connect.dat); none: an empty table.
void SetSessionConnectionTable(net::ConnectionTable* table);
std::uint32_t OpenSession();
void CloseSession();

}  // namespace app
