// The SHDSL line-code rules shared by the ЯЧ-32 pair window and the line modem editor: the normal and the
// compatibility thresholds.
#include <gtest/gtest.h>

#include "devices/common/shdsl_line_code.h"

namespace {

using devices::LineCodeBoxes;
using devices::lineCodeAvailability;

LineCodeBoxes checkedCode(int code) {
  LineCodeBoxes b;
  b.checked[std::size_t(code)] = true;
  return b;
}

TEST(ShdslLineCode, NormalAndCompatibilityThresholds) {
  struct Case {
    bool normal;
    int from, channels, chosen;
    std::array<bool, 4> enabled;
  };
  const Case cases[] = {
      // Normal rules: 120 channels drop TC-PAM 16 for 32, 160 drop 32 for 64, 200 lock 128.
      {true, 0, 119, 0, {true, true, true, true}},
      {true, 0, 120, 1, {false, true, true, true}},
      {true, 1, 160, 2, {false, false, true, true}},
      {true, 0, 200, 3, {false, false, false, false}},
      {true, 3, 60, 3, {true, true, true, true}},  // a chosen code the rate allows stays
      // Compatibility: at 40 both 16 and 32 can be chosen, at 60 only 32 (locked), below 12 nothing; from 12
      // to 35 only 32 is offered, and it is not chosen for the operator.
      {false, 0, 40, 0, {true, true, false, false}},
      {false, 1, 40, 1, {true, true, false, false}},
      {false, 0, 60, 1, {false, false, false, false}},
      {false, 0, 10, -1, {false, false, false, false}},
      {false, 0, 20, -1, {false, true, false, false}},
      {false, 1, 20, 1, {false, true, false, false}},
  };
  for (const Case& c : cases) {
    const LineCodeBoxes b = lineCodeAvailability(checkedCode(c.from), c.normal, true, false, true, c.channels);
    EXPECT_EQ(b.chosen(), c.chosen) << c.normal << " " << c.channels;
    for (int i = 0; i < 4; ++i) {
      // Hidden boxes keep whatever enabled state they had.
      if (b.visible[std::size_t(i)])
        EXPECT_EQ(b.enabled[std::size_t(i)], c.enabled[std::size_t(i)]) << c.normal << " " << c.channels << " " << i;
      EXPECT_EQ(b.visible[std::size_t(i)], c.normal || i < 2) << i;
    }
  }
  // An NT line, or a blocked one under the normal rules, has no code and shows none.
  for (bool normal : {true, false}) {
    const LineCodeBoxes nt = lineCodeAvailability(checkedCode(0), normal, false, false, true, 60);
    EXPECT_EQ(nt.chosen(), -1);
    EXPECT_EQ(nt.visible, (std::array<bool, 4>{}));
  }
  EXPECT_EQ(lineCodeAvailability(checkedCode(0), true, true, true, true, 60).chosen(), -1);
  EXPECT_EQ(lineCodeAvailability(checkedCode(0), false, true, true, true, 60).chosen(), 1);
  // The boxes follow the line's rate control.
  EXPECT_EQ(lineCodeAvailability(checkedCode(0), true, true, false, false, 60).visible, (std::array<bool, 4>{}));
}

TEST(ShdslLineCode, ChoosingOneUnchecksTheOthers) {
  LineCodeBoxes b = checkedCode(0);
  b.checked[2] = true;
  devices::chooseLineCode(b, 3);
  EXPECT_EQ(b.checked, (std::array<bool, 4>{false, false, false, true}));
  EXPECT_EQ(b.chosen(), 3);
}

}  // namespace
