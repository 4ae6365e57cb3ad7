// Line-code availability of one SHDSL line.
#include "devices/common/shdsl_line_code.h"

namespace devices {

int LineCodeBoxes::chosen() const {
  for (int i = 0; i < 4; ++i)
    if (checked[std::size_t(i)]) return i;
  return -1;
}

// `index` must be 0 to 3; it is not checked before use.
void chooseLineCode(LineCodeBoxes& b, int index) {
  for (int i = 0; i < 4; ++i)
    if (i != index) b.checked[std::size_t(i)] = false;
  b.checked[std::size_t(index)] = true;
}

LineCodeBoxes lineCodeAvailability(LineCodeBoxes b, bool normal, bool lt, bool blocked, bool rateShown, int n) {
  auto& on = b.checked;
  auto& en = b.enabled;
  auto& vis = b.visible;
  if (normal) {
    if (!lt || blocked) {
      on = {};
      vis = {};
      return b;
    }
    en = {true, true, true, true};
    vis = {rateShown, rateShown, rateShown, rateShown};
    // A visible line needs a choice, so the lowest code is the default.
    if (b.chosen() < 0) on[0] = true;
    // Each threshold takes the lowest remaining code away and offers the next one.
    const int limits[3] = {120, 160, 200};
    // For n = 170 with only index 0 checked, the 120 step moves the check to 1 and the 160 step
    // moves it to 2, where it stays. A higher code already checked is kept.
    for (int i = 0; i < 3; ++i) {
      if (n < limits[i]) continue;
      on[std::size_t(i)] = false;
      en[std::size_t(i)] = false;
      if (b.chosen() < 0) on[std::size_t(i + 1)] = true;
    }
    // Only the last code is left, so it is checked and locked.
    if (n >= 200) {
      on[3] = true;
      en[3] = false;
    }
    return b;
  }
  on[2] = on[3] = false;
  vis[2] = vis[3] = false;
  if (!lt) {
    on = {};
    vis = {};
    return b;
  }
  en[0] = en[1] = true;
  vis[0] = vis[1] = rateShown;
  if (n < 12) {
    on = {};
    en = {};
    return b;
  }
  if (n >= 36 && n < 60) {
    // From 36 to 59 both codes are offered, and index 0 is the fallback when 1 is unchecked.
    if (!on[1]) on[0] = true;
  } else {
    on[0] = false;
    en[0] = false;
  }
  // From 60 on, index 0 has just been cleared, so index 1 is forced and locked.
  if (n >= 60) {
    on[1] = true;
    en[1] = false;
  }
  return b;
}

}  // namespace devices
