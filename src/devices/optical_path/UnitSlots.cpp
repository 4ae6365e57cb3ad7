// The optical path window's unit slots.
#include "devices/optical_path/UnitSlots.h"

#include <algorithm>

namespace devices::jupath {

// Ages the two slots and revives them: tick counts silence and reports what to hide or destroy,
// while takeUnitList stores a reply and zeroes the count.
std::array<UnitSlots::TickAction, 2> UnitSlots::tick(std::uint16_t time2) {
  std::array<TickAction, 2> out{};
  const std::uint16_t limit = std::uint16_t(time2 / 5);
  for (std::size_t k = 0; k < 2; ++k) {
    UnitSlot& s = m_slots[k];
    // With time2 = 15 the limit is 3: four ticks raise the count to 4 and the fifth reports the
    // slot. The count then stays put, so it cannot wrap.
    if (s.silenceTicks > limit) {
      const bool configOpen = m_configVisible && m_configVisible();
      // hasWindow stays set while a configuration window is open, so a later tick can still
      // destroy the window.
      if (s.hasWindow && !configOpen) {
        s.hasWindow = false;
        out[k].destroyWindow = true;
      }
      out[k].hideButton = true;
    } else {
      ++s.silenceTicks;
    }
  }
  return out;
}

int UnitSlots::takeUnitList(std::span<const std::uint8_t> data, const Addr4& source, const Addr4& device) {
  if (source != device || pathReplyCode(data) != kOpUnitList) return -1;
  const std::uint8_t k = data[2];
  if (k > 1) return -1;
  UnitSlot& s = m_slots[k];
  std::copy_n(data.begin() + 2, s.info.raw.size(), s.info.raw.begin());
  s.silenceTicks = 0;
  s.present = true;
  return k;
}

}  // namespace devices::jupath
