// Line-code availability of one SHDSL line.
#include "devices/line_rack/sdfe4_line_code.h"

namespace devices::rack {

// Works out which of four line-code boxes are checked, enabled and visible for a stream count and
// line mode. lineCodeAvailability takes the boxes by value, switches off the choices n rules out
// and moves the check to one that remains, while chooseLineCode keeps a click exclusive and chosen
// reports the lowest checked box, or -1.
int LineCodeBoxes::chosen() const {
  for (int i = 0; i < 4; ++i)
    if (checked[std::size_t(i)]) return i;
  return -1;
}

void chooseLineCode(LineCodeBoxes& b, int index) {
  for (int i = 0; i < 4; ++i)
    if (i != index) b.checked[std::size_t(i)] = false;
  b.checked[std::size_t(index)] = true;
}

LineCodeBoxes lineCodeAvailability(LineCodeBoxes b, bool normal, bool lt, bool blocked, bool rateShown, int n) {
  // Switching a box off also unchecks it, which is what lets the next noneChecked test move the
  // choice upwards.
  auto off = [&](int i, bool hide) {
    b.checked[std::size_t(i)] = false;
    b.enabled[std::size_t(i)] = false;
    if (hide) b.visible[std::size_t(i)] = false;
  };
  auto noneChecked = [&] { return b.chosen() < 0; };
  if (normal) {
    if (!lt || blocked) {
      for (int i = 0; i < 4; ++i) off(i, true);
      return b;
    }
    for (int i = 0; i < 4; ++i) {
      b.enabled[std::size_t(i)] = true;
      b.visible[std::size_t(i)] = rateShown;
    }
    if (noneChecked()) b.checked[0] = true;
    // The thresholds build on each other: with n = 170 and box 0 checked, boxes 0 and 1 go off in
    // turn and box 2 ends up checked.
    if (n >= 120) {
      off(0, false);
      if (noneChecked()) b.checked[1] = true;
    }
    if (n >= 160) {
      off(1, false);
      if (noneChecked()) b.checked[2] = true;
    }
    if (n >= 200) {
      off(2, false);
      b.checked[3] = true;
      b.enabled[3] = false;
    }
    return b;
  }
  off(2, true);
  off(3, true);
  if (!lt) {
    off(0, true);
    off(1, true);
    return b;
  }
  for (int i = 0; i < 2; ++i) {
    b.enabled[std::size_t(i)] = true;
    b.visible[std::size_t(i)] = rateShown;
  }
  if (n < 12) {
    off(0, false);
    off(1, false);
    return b;
  }
  // Only 36..59 leaves both boxes open; 12..35 and 60 upwards leave box 1 alone.
  if (n >= 36 && n < 60) {
    if (!b.checked[1]) b.checked[0] = true;
  } else {
    off(0, false);
  }
  if (n >= 60 || !b.checked[0]) b.checked[1] = true;
  if (n >= 60) b.enabled[1] = false;
  return b;
}

}  // namespace devices::rack
