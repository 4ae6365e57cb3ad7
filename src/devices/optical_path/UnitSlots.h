// The optical path window's two unit slots without the window: the unit list replies that fill them, the
// poll tick that counts their silence, and what the window is to do with each slot's button and unit window.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "devices/optical_path/path_codec.h"

namespace devices::jupath {

struct UnitSlot {
  bool present = false;     // a unit list reply arrived since the window was shown
  UnitInfoRecord info;      // the last one
  bool hasWindow = false;   // the window keeps a unit window for the slot
  std::uint16_t silenceTicks = 0;
};

class UnitSlots {
 public:
  // `configWindowsVisible`: true while the configuration editor or its read dialog is visible.
  explicit UnitSlots(std::function<bool()> configWindowsVisible = {}) : m_configVisible(std::move(configWindowsVisible)) {}

  struct TickAction {
    bool hideButton = false;
    bool destroyWindow = false;  // the slot's window is already marked gone
  };
  // One poll tick (after the two list requests), with the status-poll time-out TIME2 in poll ticks.
  std::array<TickAction, 2> tick(std::uint16_t time2);

  // A 0x80 reply: taken only from the device's own address, of its full length, with a slot byte 0 or 1;
  // the slot taken, or -1.
  int takeUnitList(std::span<const std::uint8_t> data, const Addr4& source, const Addr4& device);

  void reset() { m_slots = {}; }
  void setWindow(int k, bool has) { m_slots[std::size_t(k)].hasWindow = has; }
  const UnitSlot& slot(int k) const { return m_slots[std::size_t(k)]; }

 private:
  std::array<UnitSlot, 2> m_slots{};
  std::function<bool()> m_configVisible;
};

}  // namespace devices::jupath
