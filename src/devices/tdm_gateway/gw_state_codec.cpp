// The gateway state window's protocol.
#include "devices/tdm_gateway/gw_state_codec.h"

#include <algorithm>
#include <cstring>

#include "common/ByteReader.h"

namespace devices::gw {

// Decodes the device's replies and drives the polling that asks for them. gwDecodeState brings the
// reply layouts into one record with fixed offsets. GwStatePoll is a small state machine: tick()
// sends requests by phase and index, and handle() accepts only the table and status replies that
// match both, then moves the index on. A state reply with a changed link counter starts a reload,
// which leads through the link table to the repeating status cycle. The overview counters read
// what the two walks stored, and the text functions turn single status bytes into display strings.
std::uint16_t gwServicePort(std::uint16_t type) {
  switch (type) {
    case kTypeHN47: return kPortHN47;
    case kTypeYI08: return kPortYI08;
    default: return kPortHN45;
  }
}

std::uint16_t GwStateRecord::type() const { return common::loadU16Be(&raw[st::kType]); }
std::uint16_t GwStateRecord::linkCounter() const { return common::loadU16Be(&raw[st::kLinkCounter]); }
std::uint32_t GwStateRecord::portLinkMask() const { return common::loadU32Be(&raw[st::kPortLinkMask]); }

std::optional<GwStateRecord> gwDecodeState(std::span<const std::uint8_t> r, std::uint16_t windowType,
                                           std::uint16_t version) {
  if (r.size() < 2 || r[0] != 1 || r[1] != 1) return std::nullopt;
  GwStateRecord s;
  if (windowType == kTypeYI08) {
    if (r.size() < 30) return std::nullopt;
    std::memcpy(s.raw.data(), &r[2], 23);
    // The mask comes from reply offset 26, and its record offset 87 lies outside the 23 bytes
    // copied above; everything between stays zero.
    std::memcpy(&s.raw[st::kPortLinkMask], &r[26], 4);
    return s;
  }
  if (windowType == kTypeHN47) {
    if (r.size() < 89) return std::nullopt;
    // Fills record bytes 0-86, which end just before the port link mask, so that mask stays 0 for
    // this type.
    std::memcpy(s.raw.data(), &r[2], 87);
    return s;
  }
  if (version < 258) {
    if (r.size() < 125) return std::nullopt;
    std::memcpy(s.raw.data(), &r[2], 30);
    // Old ports sit 16 bytes apart and only the first 8 of each are kept: port 1 goes from reply
    // offset 48 to record offset 38.
    for (int p = 0; p < 4; ++p) std::memcpy(&s.raw[st::kE1Ports + 8 * p], &r[32 + 16 * p], 8);
    std::memcpy(&s.raw[62], &r[96], 29);
    return s;
  }
  if (r.size() < 2 + kStateRecordSize) return std::nullopt;
  std::memcpy(s.raw.data(), &r[2], kStateRecordSize);
  return s;
}

void GwStatePoll::show(std::uint16_t type, std::uint16_t version) {
  m_type = type;
  m_version = version;
  m_state = {};
  m_haveState = false;
  m_phase = kIdle;
  m_index = 0;
  m_linkCount = 0;
  m_counter = kNoCounter;
  m_tableRead = false;
  for (auto& l : m_links) l.fill(0);
  m_status.fill({});
  m_ticks = 0;
}

// The count comes from the device, so this bound keeps the walks and counters inside m_links and
// m_status.
std::size_t GwStatePoll::walkLimit() const { return std::min<std::size_t>(m_linkCount, kLinkCount); }

std::vector<std::vector<std::uint8_t>> GwStatePoll::tick() {
  std::vector<std::vector<std::uint8_t>> out;
  // The count starts at 0, so the first tick after show() asks for the state at once, then every
  // fifth does, once a second.
  if (m_ticks++ % 5 == 0) out.push_back({1, 1, 0, 0});
  if (!gwFeaturesForType(m_type).e1) return out;
  switch (m_phase) {
    // A reload spends one tick without a table or status request; handle() takes no table or
    // status reply in this phase.
    case kReload:
      m_phase = kTable;
      m_index = 0;
      m_tableRead = false;
      for (auto& l : m_links) l.fill(0);
      m_status.fill({});
      break;
    case kTable:
      if (m_index >= walkLimit()) {
        m_phase = kStatus;
        m_index = 0;
        m_tableRead = true;
      } else {
        // The index moves only when handle() gets the matching reply, so a lost reply is asked for
        // again on the next tick.
        out.push_back({1, 2, std::uint8_t(m_index)});
      }
      break;
    case kStatus:
      if (m_index >= walkLimit()) m_index = 0;
      if (walkLimit() > 0) out.push_back({1, 3, std::uint8_t(m_index)});
      break;
    case kIdle: break;
  }
  if (m_linkStats >= 0) {
    if (std::size_t(m_linkStats) >= m_linkCount) {
      m_linkStats = -1;
    } else if (++m_linkStatsTicks % 5 == 0) {
      // Bit 7 asks for a reset: link 3 goes out as 0x83 once, then as 3 again.
      out.push_back({1, 4, std::uint8_t(m_linkStats | (m_linkReset ? 0x80 : 0)), 0});
      m_linkReset = false;
    }
  }
  if (m_adaptStats >= 0) {
    if (m_adaptStats > 3) {
      m_adaptStats = -1;
    } else if (++m_adaptStatsTicks % 5 == 0) {
      out.push_back({1, 5, std::uint8_t(m_adaptStats | (m_adaptReset ? 0x80 : 0)), 0});
      m_adaptReset = false;
    }
  }
  return out;
}

GwStatePoll::Reply GwStatePoll::handle(std::span<const std::uint8_t> r) {
  if (r.size() < 2 || r[0] != 1) return Reply::None;
  switch (r[1]) {
    case 1: {
      auto s = gwDecodeState(r, m_type, m_version);
      if (!s) return Reply::None;
      // A YI08 record is decoded without a counter or link count, so its reply starts no table
      // walk.
      if (m_type != kTypeYI08) {
        // A counter that moved since the last state asks for the table again; the first state always does,
        // since a gateway may well report counter 0 with its links in place.
        if (int(s->linkCounter()) != m_counter) m_phase = kReload;
        m_counter = s->linkCounter();
        m_linkCount = s->linkCount();
      }
      m_state = *s;
      m_haveState = true;
      // An unknown type in the reply keeps the current one; a known one decides how the next reply
      // is decoded.
      if (const std::uint16_t t = s->type(); t == kTypeHN45 || t == kTypeHN47 || t == kTypeYI08) m_type = t;
      return Reply::State;
    }
    case 2: {
      if (m_phase != kTable || r.size() < 4 || r[2] != m_index) return Reply::None;
      // A zero here ends the table early, even if the link count promised more.
      if (r[3] == 0) {
        m_phase = kStatus;
        m_index = 0;
        m_tableRead = true;
        return Reply::Entry;
      }
      if (r.size() < 4 + kLinkSize) return Reply::None;
      auto& l = m_links[m_index];
      std::memcpy(l.data(), &r[4], kLinkSize);
      // The entry arrives big-endian and is stored with id and mask little-endian, so users of
      // link() must read them that way.
      common::storeU16Le(&l[link::kId], common::loadU16Be(&l[link::kId]));
      common::storeU32Le(&l[link::kTsMask], common::loadU32Be(&l[link::kTsMask]));
      ++m_index;
      if (m_index >= walkLimit()) {
        m_phase = kStatus;
        m_index = 0;
        m_tableRead = true;
      }
      return Reply::Entry;
    }
    case 3: {
      if (m_phase != kStatus || r.size() < 7 || r[2] != m_index || m_index >= kLinkCount) return Reply::None;
      m_status[m_index] = {r[3], r[5], r[6]};
      if (++m_index >= walkLimit()) m_index = 0;
      return Reply::Status;
    }
    case 4: return r.size() >= 48 ? Reply::LinkStats : Reply::None;
    case 5: return r.size() >= 23 ? Reply::AdaptStats : Reply::None;
    case 0x30:
    case 0x31:
    case 0x40:
    case 0x41:
    case 0x50: return Reply::Block;
    default: return Reply::None;
  }
}

int GwStatePoll::activeLinks() const {
  if (!m_tableRead) return 0;
  int n = 0;
  for (std::size_t i = 0; i < walkLimit(); ++i) n += m_status[i].state >= 5;
  return n;
}

int GwStatePoll::alarmLinks() const {
  if (!m_tableRead) return 0;
  int n = 0;
  for (std::size_t i = 0; i < walkLimit(); ++i) n += (m_status[i].alarms & 0x3C) != 0;
  return n;
}

bool GwStatePoll::transportAlarm() const {
  int on = 0;
  // Compares links switched on in the table with links reported active: two on and one active
  // gives an alarm even with no alarm bits.
  for (std::size_t i = 0; i < walkLimit(); ++i) on += m_links[i][link::kState] >= 4;
  return alarmLinks() > 0 || activeLinks() != on;
}

bool GwStatePoll::e1PortsAlarm() const {
  for (int p = 0; p < 4; ++p)
    if (m_state.e1Alarms(p) & ~kE1Sync) return true;
  return false;
}

bool GwStatePoll::syncAlarm() const {
  for (int p = 0; p < 4; ++p)
    if (m_state.e1Alarms(p) & kE1Sync) return true;
  return false;
}

std::string gwE1StatusText(std::uint8_t a) {
  std::string s;
  s += (a & kE1Los) ? " LOS " : "     ";
  s += (a & kE1Ais) ? "AIS " : "    ";
  s += (a & kE1Lof) ? "LOF " : "    ";
  s += (a & kE1Lom) ? "LOM " : "    ";
  s += (a & kE1Alarm) ? "" : "       ";
  s += (a & kE1Ra) ? "RA " : "   ";
  s += (a & kE1Crc) ? "изв.CRC " : "        ";
  return s;
}

std::string gwAdaptStateText(std::uint8_t state) {
  switch (state) {
    case 0: return " бездействие";
    case 1: return " тест";
    case 2: return " захват";
    case 3: return " удержание 1";
    case 4: return " удержание 2";
    case 5: return " восстановление";
    default: return " ошибка " + std::to_string(state);
  }
}

std::string gwAdaptFlagsText(std::uint8_t f) {
  return std::string((f & 1) ? " зафиксировано " : "               ") + ((f & 2) ? "stability " : "           ");
}

std::string gwLinkStateText(std::uint8_t state) {
  switch (state) {
    case 0: return "";
    case 1: return "выключено";
    case 4: return "включено";
    case 5: return "активно";
    default: return "неизвестно";
  }
}

std::string gwReceiveText(std::uint8_t receive) {
  switch (receive & 3) {
    case 0: return " пусто ";
    case 1: return " нормa ";
    case 2: return "перепол.";
    default: return " ???  ";
  }
}

std::string gwLinkAlarmText(std::uint8_t a) {
  std::string s;
  auto add = [&s](const char* t) {
    if (!s.empty()) s += ", ";
    s += t;
  };
  // These four bits make up the 0x3C that alarmLinks() tests.
  if (a & 0x04) add("нет мак адреса");
  if (a & 0x10) add(" L-бит");
  if (a & 0x20) add(" R-бит");
  if (a & 0x08) add(" M-бит");
  return s;
}

// 0x0D, for example, is bits 0, 2 and 3: connected, 100 Mbit/s, full duplex.
std::string gwEthernetText(std::uint8_t p) {
  if (!(p & 0x04)) return "Нет соединения";
  return std::string("Соединено") + ((p & 3) == 1 ? ", 100 Мбит/c" : ", 10 Мбит/c") +
         ((p & 0x08) ? ", полный дуплекс" : ", полудуплекс");
}

}  // namespace devices::gw
