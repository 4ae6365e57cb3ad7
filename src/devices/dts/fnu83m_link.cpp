/*
 * Polls the two units once a second and turns their replies into module state, banner, description
 * lines and messages. second() returns the requests to send, and handle() takes the replies and
 * moves a unit from kAwaitingConfig to kMonitoring once its configuration has been decoded. The
 * station comes first: its state reply sets m_dslUp, and the remote is polled only while that is
 * set. Fnu83mState is shared with the plan functions, which run after a station configuration and
 * when configuration mode is entered or left.
 */
#include "devices/dts/fnu83m_link.h"

#include <cstdio>
#include <utility>

#include "common/ByteReader.h"
#include "common/c_numbers.h"

namespace devices::dts {

namespace {

std::string fnuFmt(const char* f, auto... a) {
  return common::formatC(f, a...);
}

std::string fnuQualityText(int q) { return q < 0 ? fnuFmt("Качество сигнала:  -%d", -q) : fnuFmt("Качество сигнала:  +%d", q); }

}  // namespace

void Fnu83mLink::connect() {
  m_messages.push_back("Установление связи с ФНУ-83М...");
  if (m_description.empty()) m_description = {"Установление связи ..."};
  // Counting starts at 2 and second() gives up at 8, so a silent station gets six requests before
  // the reconnect.
  m_station = {kAwaitingConfig, 2};
  m_remote = {kAwaitingConfig, 2};
}

void Fnu83mLink::disconnect() {
  m_messages.push_back("Производится отключение от устройства...");
  m_banner = kBannerAlarm;
  m_description = {"Устройство не подключено"};
  m_configMenu = true;
  m_readWrite = false;
  m_dslUp = false;
  m_station = {kAwaitingConfig, 0};
  m_remote = {kAwaitingConfig, 0};
}

std::vector<Outgoing> Fnu83mLink::second() {
  std::vector<Outgoing> out;
  m_remoteGridCleared = m_stationGridCleared = false;
  auto poll = [&](Unit u, UnitLink& l) {
    if (l.state == kAwaitingConfig)
      out.push_back({u, {0x02}});
    else if (l.state == kMonitoring)
      out.push_back({u, {0x01}});
    else
      return;
    // In configuration mode the lambda returns before this, so the counter stands still and no
    // timeout can build up.
    ++l.attempts;
  };
  if (m_station.attempts < 8) {
    poll(Unit::Station, m_station);
    if (m_dslUp) {
      if (m_remote.attempts > 7) {
        m_messages.push_back("Ошибка: Удаленное устройство не отвечает!");
        // Starting from 0 gives the remote eight requests before it is reported; a reply sets the
        // counter to 2, which leaves six.
        m_remote = {kAwaitingConfig, 0};
        m_remoteGridCleared = true;
        clearGrid(false);
      }
      poll(Unit::Remote, m_remote);
    } else {
      m_remote = {kAwaitingConfig, 0};
      m_remoteGridCleared = true;
      clearGrid(false);
    }
    return out;
  }
  m_messages.push_back("Ошибка: Устройство не отвечает!");
  ++m_reconnects;
  disconnect();
  // connect() replaces the description only when it is empty, so the text set by disconnect()
  // stays on view while the counters go back to 2.
  connect();
  m_stationGridCleared = m_remoteGridCleared = true;
  clearGrid(true);
  return out;
}

void Fnu83mLink::enterConfigMode() {
  // The copy is what configChanged() compares with, so it must be taken before the plan below can
  // alter the record.
  m_st.backup = m_st.station;
  m_station.state = m_remote.state = kConfigMode;
  m_savedBanner = m_banner;
  // This banner value also makes handle() drop station state replies, so a late one cannot
  // overwrite the record being edited.
  m_banner = kBannerConfig;
  m_messages.push_back("Выбран режим конфигурирования");
  recalcChannelPlan(m_st);
}

// The remote's cells (its code, column 2 and the agreed column of the option rows), or with the station's
// the whole grid.
void Fnu83mLink::clearGrid(bool station) {
  m_grid.remoteCode.clear();
  if (station) m_grid.stationCode.clear();
  for (auto& row : m_grid.cells)
    for (std::size_t c = station ? 0 : 1; c < 3; ++c) row[c].clear();
}

void Fnu83mLink::leaveConfigMode() {
  m_station.state = m_remote.state = kMonitoring;
  m_pictures = {};
  m_banner = m_savedBanner;
  m_messages.push_back("Выбран режим телеконтроля");
  recalcChannelPlan(m_st);
}

void Fnu83mLink::handle(Unit from, std::span<const std::uint8_t> r) {
  if (r.empty()) return;
  UnitLink& l = from == Unit::Station ? m_station : m_remote;
  // A non-empty reply counts as a sign of life, even one that is then rejected as too short or
  // unknown.
  l.attempts = 2;
  if (from == Unit::Remote) {
    switch (r[0]) {
      case 0x01:
        if (r.size() < 6) return;
        m_remoteAtt = r[4];
        m_remoteQuality = std::int8_t(r[5]);
        return;
      case 0x02:
        if (!decodeConfigReply(r, m_st.remote)) return;
        if (l.state == kAwaitingConfig) l.state = kMonitoring;
        m_messages.push_back("Считана конфигурация удаленного устройства : " + wordText(m_st.remote.word()));
        // Done once per station record: computeAgreedConfig() sets agreedCurrent and
        // resetCopiesFromStation() clears it.
        if (!m_st.agreedCurrent) m_grid = computeAgreedConfig(m_st);
        return;
      case 0x03:
        if (r.size() < 3) return;
        m_messages.push_back("Изменилась конфигурация удаленного устройства : старая:" + wordText(m_st.remote.word()) +
                             ", новая:" + wordText(common::loadU16Be(&r[1])));
        m_st.remote.setWord(common::loadU16Be(&r[1]));
        return;
      default: return;
    }
  }
  switch (r[0]) {
    case 0x01:
      if (m_banner == kBannerConfig || r.size() < 30) return;
      stationState(r);
      return;
    case 0x02:
      if (!decodeConfigReply(r, m_st.station)) return;
      if (l.state == kAwaitingConfig) l.state = kMonitoring;
      m_configMenu = m_readWrite = true;
      // Order matters: the plan run by applyStationRecord() takes its limits from the agreed
      // record, which this call first renews from the station.
      resetCopiesFromStation(m_st);
      applyStationRecord(m_st);
      m_messages.push_back("Считана конфигурация устройства : " + wordText(m_st.station.word()));
      // Taken after the plan has run, so corrections made by the plan do not count as edits.
      m_st.backup = m_st.station;
      return;
    case 0x03:
      if (r.size() < 3) return;
      m_messages.push_back("Изменилась конфигурация устройства : старая:" + wordText(m_st.station.word()) +
                           ", новая:" + wordText(common::loadU16Be(&r[1])));
      m_st.station.setWord(common::loadU16Be(&r[1]));
      m_st.backup = m_st.station;
      return;
    default: return;
  }
}

// Rebuilds description, banner and channel pictures from one state reply. handle() has checked for
// 30 bytes, which the alarm word in bytes 26-29 needs.
void Fnu83mLink::stationState(std::span<const std::uint8_t> r) {
  m_description.clear();
  const std::uint8_t dsl = r[7];
  // Bit 0x10 is tested before 0x20: 0x30 reads as deactivation, 0x10 alone as preactivation, and
  // 0x20 without 0x10 as activation.
  if (dsl & 0x10) {
    m_dslUp = false;
    m_description.push_back(dsl > 31 ? "Состояние DSL:      Деактивация" : fnuFmt("Состояние DSL:      Предактивация (%02X)", dsl));
  } else if (dsl & 0x20) {
    m_dslUp = false;
    m_description.push_back(fnuFmt("Состояние DSL:      Активация (%02X)", dsl));
  } else {
    m_dslUp = true;
    m_description.push_back("Состояние DSL:      ОК");
    m_description.push_back(fnuFmt("Затухание (дБ):     %d", r[16]));
    m_description.push_back(fnuQualityText(std::int8_t(r[17])));
  }
  const std::uint32_t alarms = common::loadU32Le(&r[26]);
  if (alarms == 0) {
    if (m_remote.state != kAwaitingConfig) {
      m_banner = kBannerWork;
      m_description.push_back("___________________________");
      m_description.push_back("Выносной блок:");
      m_description.push_back(fnuFmt("Затухание (дБ):     %d", m_remoteAtt));
      m_description.push_back(fnuQualityText(m_remoteQuality));
    } else {
      m_banner = kBannerPreAlarm;
      m_description.push_back("___________________________");
      m_description.push_back("- Устанавливается связь");
      m_description.push_back("      с выносным блоком");
    }
  } else if (alarms & 0x1F00Fu) {
    // Blocking alarms win over the milder ones below; a non-zero word that matches neither mask
    // leaves the banner as it was.
    m_banner = kBannerAlarm;
    m_description.push_back("____________________________");
    if (alarms & 0xF000u) {
      m_description.push_back("- Несовпадение конфигурации:");
      m_description.push_back("      работа не возможна ");
    }
    if (alarms & 0x10000u) m_description.push_back("- Нет сигнала LINK");
    if (alarms & 0x000Fu) m_description.push_back("- Нет связи по DSL-тракту");
  } else if (alarms & 0x0710u) {
    m_banner = kBannerPreAlarm;
    m_description.push_back("____________________________");
    if (alarms & 0x0700u) {
      m_description.push_back("- Несовпадение конфигурации:");
      m_description.push_back("      ограниченный режим работы");
    }
    if (alarms & 0x0010u) m_description.push_back("- Ошибки в DSL-трактe");
  }
  const std::uint16_t word = common::loadU16Be(&r[1]);
  // A zero word counts as not yet known, so the first one is stored without a message.
  if (m_st.station.word() != 0 && m_st.station.word() != word)
    m_messages.push_back("Изменилась конфигурация устройства : старая:" + wordText(m_st.station.word()) +
                         ", новая:" + wordText(word));
  m_st.station.setWord(word);

  // Channel pictures.
  for (int k = 0; k < 8; ++k) m_st.occupancy[std::size_t(k)] = r[8 + std::size_t(k)];
  for (int k = 0; k < 8; ++k) m_st.occupancy[std::size_t(8 + k)] = r[18 + std::size_t(k)];
  m_pictures = {};
  const Fnu83mConfig& s = m_st.station;
  const int trunks = std::min<int>(s[17], 8);
  // Positions run from the top bit down over two bytes: position 9 is bit 0x40 of the byte after
  // lowByte.
  auto bit = [&](std::size_t lowByte, int i) { return (r[lowByte + (i < 8 ? 0 : 1)] & (0x80 >> (i % 8))) != 0; };
  for (int i = 0; i < 16; ++i) {
    const bool first = bit(5, i), second = bit(3, i);
    if (isTrunkPosition(i, trunks)) {
      const int ch = m_st.trunkChannel[std::size_t(i)];
      // Catches 0xFF, the mark of a trunk without a channel, and channels past the sixteen that
      // have pictures.
      if (ch >= 16) continue;
      m_pictures.picture[std::size_t(ch)] = first ? (second ? 9 : 4) : (second ? 6 : 8);
      continue;
    }
    if (s[i < 8 ? 18 : 19] & (0x80 >> (i % 8))) continue;
    int ch = -1;
    // A VIP's channel is the index of its slot, whereas an ordinary subscriber is looked up by
    // occupancy among channels s[16] to s[15] - 1.
    if (m_st.flags[std::size_t(i)] & kFlagVip) {
      for (int k = 0; k < 8; ++k)
        if (s[std::size_t(6 + k)] == i) ch = k;
    } else {
      for (int k = s[16]; k < s[15] && k < 16; ++k)
        if (m_st.occupancy[std::size_t(k)] == i) {
          ch = k;
          break;
        }
    }
    if (ch < 0 || ch >= 16) continue;
    // With both marks set nothing is drawn: the channel keeps picture 0 and its number stays
    // hidden.
    if (first && !second)
      m_pictures.picture[std::size_t(ch)] = 1;
    else if (!first)
      m_pictures.picture[std::size_t(ch)] = 2;
    else
      continue;
    m_pictures.number[std::size_t(ch)] = m_st.occupancy[std::size_t(ch)] + 1;
  }
}

std::vector<std::string> fnuStatsTexts(std::span<const std::uint8_t> r) {
  // Byte 40 is the last one read, by the fifth frame counter at 21 + 4 * 4; a shorter or different
  // reply gives an empty list.
  if (r.size() < 41 || r[0] != 0x05) return {};
  std::vector<std::string> t;
  const unsigned days = common::loadU16Le(&r[1]);
  t.push_back(days ? fnuFmt("%8u.%02u:%02u:%02u", days, r[3], r[4], r[5]) : fnuFmt("         %02u:%02u:%02u", r[3], r[4], r[5]));
  t.push_back(fnuFmt("%11d", r[6]));
  t.push_back(fnuFmt("%11d", r[7]));
  t.push_back(fnuFmt("%11d", common::loadU16Le(&r[8])));
  t.push_back(fnuFmt("%11d", common::loadU16Le(&r[10])));
  t.push_back(fnuFmt("%11d", common::loadU16Le(&r[12])));
  t.push_back(fnuFmt("%11d", common::loadU16Le(&r[14])));
  t.push_back(fnuFmt("%11d", r[16]));
  t.push_back(fnuFmt("%02X.%02X.%02X.%02X", r[20], r[19], r[18], r[17]));
  // Five 32-bit counters can overflow 32 bits when added. Counters 1, 3, 0, 0, 0 give shares of 25
  // and 75 percent, and a zero sum gives 0.00.
  std::uint64_t sum = 0;
  for (int i = 0; i < 5; ++i) sum += common::loadU32Le(&r[21 + 4 * std::size_t(i)]);
  for (int i = 0; i < 5; ++i) {
    const std::uint32_t c = common::loadU32Le(&r[21 + 4 * std::size_t(i)]);
    t.push_back(fnuFmt("%11u   [%6.2f%%]", c, sum ? 100.0 * double(c) / double(sum) : 0.0));
  }
  return t;
}

}  // namespace devices::dts
