// The gateway state window's protocol without the window: requests, the 92-byte state record in both layouts
// and per type, the link table walk and link status cycle, the statistics selections and the overview
// counters. The window feeds it its 200 ms ticks and the replies from the device, and draws what it holds.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/tdm_gateway/gw_model.h"

namespace devices::gw {

inline constexpr std::uint16_t kPortHN45 = 11286, kPortHN47 = 11289, kPortYI08 = 11290;
std::uint16_t gwServicePort(std::uint16_t type);

inline constexpr std::size_t kStateRecordSize = 92;
// Record offsets.
namespace st {
inline constexpr std::size_t kType = 10, kEthPort = 17, kAlarms = 22, kE1Alarms = 23, kLinkCounter = 27,
                             kLinkCount = 29, kE1Ports = 30, kAdaptive = 63, kPortLinkMask = 87;
}
// E1 alarm bits.
inline constexpr std::uint8_t kE1Los = 0x80, kE1Ais = 0x40, kE1Lof = 0x20, kE1Lom = 0x10, kE1Alarm = 0x08,
                              kE1Ra = 0x04, kE1Sync = 0x02, kE1Crc = 0x01;

struct GwStateRecord {
  std::array<std::uint8_t, kStateRecordSize> raw{};
  std::uint16_t type() const;
  std::uint16_t linkCounter() const;
  std::uint8_t linkCount() const { return raw[st::kLinkCount]; }
  bool alarm() const { return raw[st::kAlarms] & 1; }
  bool warning() const { return raw[st::kAlarms] & 2; }
  std::uint8_t e1Alarms(int port) const { return raw[st::kE1Alarms + port]; }
  std::uint8_t loopback(int port) const { return raw[st::kE1Ports + 8 * port] & 0x0F; }
  bool crc4(int port) const { return raw[st::kE1Ports + 8 * port + 1] & 2; }
  bool adaptive(int port) const { return raw[st::kE1Ports + 8 * port + 2] & 1; }
  std::uint8_t adaptState(int port) const { return raw[st::kAdaptive + 6 * port]; }
  std::uint8_t adaptFlags(int port) const { return raw[st::kAdaptive + 6 * port + 5]; }
  std::uint32_t portLinkMask() const;
  std::uint8_t ethPort() const { return raw[st::kEthPort]; }
};

// A state reply (1, 1, ...) as the window of `windowType` takes it: the bytes that type uses (the older
// spread-out layout for a ХН-45 below version 258); nothing when the reply is too short for them.
std::optional<GwStateRecord> gwDecodeState(std::span<const std::uint8_t> reply, std::uint16_t windowType,
                                           std::uint16_t version);

struct GwLinkStatus {
  std::uint8_t state = 0;    // 0 none, 1 off, 4 on, 5 active
  std::uint8_t alarms = 0;   // bit 2 no MAC address, 3 M, 4 L, 5 R
  std::uint8_t receive = 0;  // bits 0-1: 0 empty, 1 normal, 2 overflow, 3 unknown
};

class GwStatePoll {
 public:
  enum Phase { kIdle = 0, kReload = 1, kTable = 2, kStatus = 3 };
  enum class Reply { None, State, Entry, Status, LinkStats, AdaptStats, Block };

  GwStatePoll(std::uint16_t type = kTypeHN45, std::uint16_t version = 259) { show(type, version); }
  // Showing the window: clears the record and the table, phase 0, no stored counter (kNoCounter), so the
  // first state reply asks for the table whatever counter it carries.
  void show(std::uint16_t type, std::uint16_t version);
  // One 200 ms tick: the requests to send, in order.
  std::vector<std::vector<std::uint8_t>> tick();
  // A reply that passed the address test (statistics replies pass it in any case).
  Reply handle(std::span<const std::uint8_t> reply);

  std::uint16_t type() const { return m_type; }
  bool haveState() const { return m_haveState; }
  const GwStateRecord& state() const { return m_state; }
  Phase phase() const { return m_phase; }
  std::size_t index() const { return m_index; }
  std::size_t linkCount() const { return m_linkCount; }
  static constexpr int kNoCounter = -1;  // no reply carries it: the counter is 16 bits
  int storedCounter() const { return m_counter; }
  const std::array<std::uint8_t, kLinkSize>& link(std::size_t i) const { return m_links[i]; }
  const GwLinkStatus& status(std::size_t i) const { return m_status[i]; }
  bool tableRead() const { return m_tableRead; }

  // Overview counters.
  int activeLinks() const;
  int alarmLinks() const;
  bool transportAlarm() const;
  bool e1PortsAlarm() const;
  bool syncAlarm() const;

  // The statistics selections (-1 = none) and their reset requests.
  void selectLinkStats(int link) { m_linkStats = link; m_linkStatsTicks = 0; m_linkReset = false; }
  void selectAdaptStats(int port) { m_adaptStats = port; m_adaptStatsTicks = 0; m_adaptReset = false; }
  void requestLinkReset() { m_linkReset = true; }
  void requestAdaptReset() { m_adaptReset = true; }
  int linkStats() const { return m_linkStats; }
  int adaptStats() const { return m_adaptStats; }

 private:
  std::size_t walkLimit() const;
  std::uint16_t m_type = kTypeHN45;
  std::uint16_t m_version = 0;
  GwStateRecord m_state;
  bool m_haveState = false;
  Phase m_phase = kIdle;
  std::size_t m_index = 0;
  std::size_t m_linkCount = 0;
  int m_counter = kNoCounter;
  bool m_tableRead = false;
  std::array<std::array<std::uint8_t, kLinkSize>, kLinkCount> m_links{};
  std::array<GwLinkStatus, kLinkCount> m_status{};
  unsigned m_ticks = 0;
  int m_linkStats = -1, m_adaptStats = -1;
  unsigned m_linkStatsTicks = 0, m_adaptStatsTicks = 0;
  bool m_linkReset = false, m_adaptReset = false;
};

// Texts of the state window (UTF-8).
std::string gwE1StatusText(std::uint8_t alarms);
std::string gwAdaptStateText(std::uint8_t state);
std::string gwAdaptFlagsText(std::uint8_t flags);
std::string gwLinkStateText(std::uint8_t state);
std::string gwReceiveText(std::uint8_t receive);
std::string gwLinkAlarmText(std::uint8_t alarms);
std::string gwEthernetText(std::uint8_t ethPort);

}  // namespace devices::gw
