// The texts of the ЧЮ-51 cross-connect grid (18 columns × 34 rows: stream headers in rows 0 and 33, timeslot
// numbers in columns 0 and 17, stream e timeslot t at column e, row t + 1), in UTF-8, and the conferences
// in use, as the editor fills them from the image.
#pragma once

#include <array>
#include <bitset>
#include <string>

#include "devices/e1_block/qy51_image.h"

namespace devices::qy51 {

inline constexpr int kGridCols = 18, kGridRows = 34;

struct Qy51GridTexts {
  std::array<std::array<std::string, kGridRows>, kGridCols> cell;  // [column][row]
  std::bitset<16> conferencesInUse;                                  // bit c: conference c
  bool anyPair = false;                                              // a redundancy pair exists
  const std::string& at(int col, int row) const { return cell[std::size_t(col)][std::size_t(row)]; }
};

// `groups`: E1 groups of the block (streams 1..4·groups are present).
Qy51GridTexts fillConfigGrid(const Qy51ConfigImage& img, int groups);

// A label field as text: at most `len` bytes, up to the first NUL, Windows-1251 to UTF-8.
std::string labelText(const std::uint8_t* field, std::size_t len);
std::string streamLabel(const Qy51ConfigImage& img, int e);
std::string slotLabel(const Qy51ConfigImage& img, int e, int t);
// Stores `utf8` in a label field: an empty text clears it, otherwise the first `len` bytes.
void setLabel(std::uint8_t* field, std::size_t len, const std::string& utf8);

// The grid hints: a data cell, a header cell, or nothing for any other cell.
std::string gridHint(const Qy51ConfigImage& img, int groups, int col, int row);

}  // namespace devices::qy51
