// The ФНУ-83М window's link to its two units (station at .1, remote at .2 on port 0x2B00): the one-second
// poll with attempt counters and the reconnect after six unanswered requests, and the decoding of the
// station's and the remote's replies into the module state, the banner and the description lines.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "devices/dts/fnu83m_plan.h"

namespace devices::dts {

enum class Unit { Station, Remote };
enum LinkState : std::uint8_t { kAwaitingConfig = 2, kMonitoring = 3, kConfigMode = 4 };
enum Banner : int { kBannerWork = 0, kBannerConfig = 1, kBannerPreAlarm = 2, kBannerAlarm = 3 };

struct UnitLink {
  std::uint8_t state = kAwaitingConfig;
  int attempts = 2;
};

struct Outgoing {
  Unit unit;
  std::vector<std::uint8_t> bytes;
};

// Channel pictures of DSL channels 1-16 (indices of ImageList_SUV) and their number labels (0: hidden).
struct ChannelPictures {
  std::array<int, 16> picture{};
  std::array<int, 16> number{};
};

class Fnu83mLink {
 public:
  explicit Fnu83mLink(Fnu83mState& st) : m_st(st) {}

  void connect();
  void disconnect();
  // The one-second step: what to send; messages and grid clears are reported through the getters.
  std::vector<Outgoing> second();
  // A reply from a unit; packets from other addresses never reach it (the window compares).
  void handle(Unit from, std::span<const std::uint8_t> data);
  void enterConfigMode();
  void leaveConfigMode();

  UnitLink& station() { return m_station; }
  UnitLink& remote() { return m_remote; }
  bool dslUp() const { return m_dslUp; }
  int banner() const { return m_banner; }
  const std::vector<std::string>& description() const { return m_description; }
  // Status texts since the last take.
  std::vector<std::string> takeMessages() { return std::exchange(m_messages, {}); }
  bool remoteGridCleared() const { return m_remoteGridCleared; }
  bool stationGridCleared() const { return m_stationGridCleared; }
  bool configMenuEnabled() const { return m_configMenu; }
  // "Прочитать" and "Записать": enabled by the station's configuration, disabled by a disconnect.
  bool readWriteEnabled() const { return m_readWrite; }
  int reconnects() const { return m_reconnects; }
  int remoteAttenuation() const { return m_remoteAtt; }
  int remoteQuality() const { return m_remoteQuality; }
  const ChannelPictures& pictures() const { return m_pictures; }
  const AgreedGrid& grid() const { return m_grid; }

 private:
  void stationState(std::span<const std::uint8_t> r);
  void clearGrid(bool station);
  bool m_readWrite = false;
  Fnu83mState& m_st;
  UnitLink m_station, m_remote;
  bool m_dslUp = false, m_remoteGridCleared = false, m_stationGridCleared = false, m_configMenu = false;
  int m_banner = kBannerWork, m_savedBanner = kBannerWork, m_reconnects = 0;
  int m_remoteAtt = 0, m_remoteQuality = 0;
  std::vector<std::string> m_description, m_messages;
  ChannelPictures m_pictures;
  AgreedGrid m_grid;
};

// The statistics reply (0x05, 41 bytes) as its labels' texts: time, the three counters, data channel in, of
// them with errors, out, state, stations, then the five frame counters with their shares.
std::vector<std::string> fnuStatsTexts(std::span<const std::uint8_t> r);

}  // namespace devices::dts
