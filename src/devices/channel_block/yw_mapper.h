// The channel block's cross-connect map: the 256 mapper entries of the configuration image (8 bytes per cell,
// address = port * 32 + cell) with the operations of the timeslot grids and the conference windows: connect,
// disconnect, loop, reserve, conference membership, the conference table derived from the members, and the
// phone-table consistency check. Every operation records the ports whose grids need a redraw.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "devices/channel_block/yw_config.h"

namespace devices::yw {

namespace cell {
// Byte 5: slot valid bits 0-4, digital transfer bit 7. Byte 7: use flags.
inline constexpr std::uint8_t kConference = 0x01, kLoudspeaker = 0x02, kReserved = 0x04, kPhone = 0x08,
                              kDirectCall = 0x10, kFixed = 0x80;
inline constexpr std::uint8_t kConnected = 0x01, kDigital = 0x80, kCarried = 0x60;
}  // namespace cell

struct YwGridSize {
  int columns = 8, rows = 4;
  int cells() const { return columns * rows; }
};
// The cells a port's grid shows, by its kind and the block's versions.
YwGridSize YwPortGrid(unsigned portKind, unsigned port, std::uint16_t software, std::uint16_t hardware);
bool YwSerialPortKind(unsigned kind);

// One conference: member slots in use (bits 0-4) and the members' addresses.
struct YwConference {
  std::uint8_t mask = 0;
  std::array<std::uint8_t, 5> members{};
  bool inUse() const { return mask & 0x1F; }
};
inline constexpr std::uint16_t kYwNoFreeConference = 0x8100;

class YwMapper {
 public:
  YwMapper(YwConfigSet& cfg, std::uint16_t software, std::uint16_t hardware)
      : m_cfg(cfg), m_sw(software), m_hw(hardware) {}

  void setVersions(std::uint16_t software, std::uint16_t hardware) {
    m_sw = software;
    m_hw = hardware;
  }
  std::uint16_t software() const { return m_sw; }
  unsigned timeslotOf(std::uint8_t a) const { return YwTimeslotOf(m_cfg, a); }
  std::uint8_t* entry(std::uint8_t a) { return &m_cfg.image[img::kMapper + std::size_t(a) * 8]; }
  const std::uint8_t* entry(std::uint8_t a) const { return &m_cfg.image[img::kMapper + std::size_t(a) * 8]; }
  std::uint8_t& timeslot(std::uint8_t a) { return m_cfg.image[img::kTimeslots + a]; }
  unsigned portKind(unsigned port) const { return m_cfg.image[img::kPortKinds + (port & 7)]; }
  YwGridSize grid(unsigned port) const { return YwPortGrid(portKind(port), port, m_sw, m_hw); }

  bool assignable(std::uint8_t a) const;
  bool connected(std::uint8_t a) const { return entry(a)[5] & cell::kConnected && !(entry(a)[7] & 0x1F); }
  std::uint8_t partner(std::uint8_t a) const { return entry(a)[0]; }

  // Grid operations.
  void disconnect(std::uint8_t a);
  // Drag of cell s onto cell t; false with the warning when a serial module row would span two ports.
  bool connect(std::uint8_t s, std::uint8_t t, std::string* warning = nullptr);
  void release(std::uint8_t a);  // "Отключить канал"
  void loop(std::uint8_t a);     // "Шлейф канала"
  void reserve(std::uint8_t a);  // "Зарезервировать для ДС"

  // Conferences.
  const std::array<YwConference, 256>& conferences() const { return m_conf; }
  void buildConferences();
  std::uint16_t firstFreeConference() const;
  // Drops cell a on member slot k of conference n.
  void joinConference(std::uint16_t n, int k, std::uint8_t a, bool digitalSum);
  bool digitalSum(std::uint16_t n) const;
  void setDigitalSum(std::uint16_t n, bool on);

  // Telephone sets (the phone table of block 8).
  std::size_t phoneCount() const { return std::min<std::size_t>(m_cfg.phoneTable[0], kYwPhoneTableEntries); }
  std::uint8_t* phone(std::size_t i) { return &m_cfg.phoneTable[5 + i * kYwPhoneEntrySize]; }
  std::optional<std::size_t> findPhone(unsigned port, unsigned cellIndex) const;
  void deletePhone(std::size_t i);
  // The loudspeaker and direct-call cells an entry names (none when the entry has none or names no valid cell).
  std::optional<std::uint8_t> loudspeakerOf(const std::uint8_t* e) const;
  std::optional<std::uint8_t> directCallOf(const std::uint8_t* e) const;
  void checkPhoneTable();

  // Ports changed since the last call (bit n = port n).
  std::uint8_t takeChangedPorts() {
    const auto c = m_changed;
    m_changed = 0;
    return c;
  }

 private:
  void touched(std::uint8_t a) { m_changed |= std::uint8_t(1u << (a >> 5)); }
  bool rowConflict(std::uint8_t t, unsigned otherPort) const;

  YwConfigSet& m_cfg;
  std::uint16_t m_sw, m_hw;
  std::array<YwConference, 256> m_conf{};
  std::uint8_t m_changed = 0;
};

// Every connected cell's partner points back (a loop points at itself).
bool YwMapperSymmetric(const YwConfigSet& cfg);

}  // namespace devices::yw
