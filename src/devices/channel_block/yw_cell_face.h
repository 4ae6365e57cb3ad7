// What one timeslot cell of the channel block shows: the images of the editor's 48 x 48 image list by their
// positions (port images 0..7, partner marks 8..15, fixed 16, background 17, unconnected 18, selection 19,
// loop 21, digital transfer 22, telephone set 23, dispatcher channel 24) and the texts with their places.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/channel_block/yw_mapper.h"

namespace devices::yw {

namespace face {
inline constexpr int kFixed = 16, kBackground = 17, kUnconnected = 18, kSelected = 19, kLoop = 21, kDigital = 22,
                     kPhone = 23, kDsChannel = 24, kPartner = 8;
}

struct YwCellText {
  std::string text;
  int x = 0, y = 0;
  int points = 8;
  bool operator==(const YwCellText&) const = default;
};
struct YwCellFace {
  std::vector<int> images;  // painted in order over each other
  std::vector<YwCellText> texts;
};
// A grid cell (timeslot grid windows).
YwCellFace YwGridCellFace(const YwMapper& m, std::uint8_t address);
// A member or source cell of the conference windows: the port's image and the timeslot number at (x, y), a
// member also its digital transfer mark; an empty slot shows only the background.
YwCellFace YwConferenceCellFace(const YwMapper& m, std::optional<std::uint8_t> address, int x, int y,
                                bool member = true);

}  // namespace devices::yw
