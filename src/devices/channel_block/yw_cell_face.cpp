// The faces of the channel block's timeslot cells.
#include "devices/channel_block/yw_cell_face.h"

namespace devices::yw {

// Turns a timeslot's mapper entry into lists of images and texts, without painting anything. A
// grid cell lists its images from the bottom up, starting with the background. Byte 7 of the entry
// decides first: a cell in use shows that use, and the connection in byte 0 counts only when no
// use bit is set. Conference cells skip both tests and show just port, number and digital mark.
YwCellFace YwGridCellFace(const YwMapper& m, std::uint8_t a) {
  YwCellFace f;
  f.images.push_back(face::kBackground);
  const std::uint8_t* e = m.entry(a);
  const unsigned ts = m.timeslotOf(a);
  const std::uint8_t use = e[7];
  const bool digital = e[5] & cell::kDigital;
  if (use & cell::kFixed) {
    f.images.push_back(face::kFixed);
  } else if (use & 0x1F) {
    f.images.push_back(int(a >> 5));
    if (use & cell::kConference) {
      f.texts.push_back({"K", 32, 27});
      if (digital) f.images.push_back(face::kDigital);
    } else if (use & cell::kReserved) {
      f.texts.push_back({"ДС", 25, 27});
    } else if (use & cell::kPhone) {
      f.images.push_back(face::kPhone);
    } else {
      f.images.push_back(face::kDsChannel);
    }
  } else if (ts == 0 && !m.assignable(a)) {
    // only the number
  } else if (ts == 16 && !m.assignable(a)) {
    f.texts.push_back({"ВСК", 7, 15, 12});
  } else {
    f.images.push_back(int(a >> 5));
    if (e[5] & cell::kConnected) {
      if (e[0] == a) {
        f.images.push_back(face::kLoop);
      } else {
        // The top three address bits are the port: partner 0x65 is on port 3, so its mark is image
        // 8 + 3 = 11.
        f.images.push_back(face::kPartner + int(e[0] >> 5));
        f.texts.push_back({std::to_string(m.timeslotOf(e[0])), 27, 27});
      }
      if (digital) f.images.push_back(face::kDigital);
    } else {
      f.images.push_back(face::kUnconnected);
    }
  }
  // Added for every grid cell, also for fixed ones and those left with the background alone.
  f.texts.push_back({std::to_string(ts), 2, 1});
  return f;
}

YwCellFace YwConferenceCellFace(const YwMapper& m, std::optional<std::uint8_t> a, int x, int y, bool member) {
  YwCellFace f;
  if (!a) {
    f.images.push_back(face::kBackground);
    return f;
  }
  f.images.push_back(int(*a >> 5));
  f.texts.push_back({std::to_string(m.timeslotOf(*a)), x, y});
  if (member && (m.entry(*a)[5] & cell::kDigital)) f.images.push_back(face::kDigital);
  return f;
}

}  // namespace devices::yw
