// The SHDSL line-code (TC-PAM) choice of one line as its four check boxes show it, shared by the SHDSL/E1
// board's pair window and the line terminal modem's editor: which codes the line's rate allows under the normal
// thresholds (120 / 160 / 200 channels) or the compatibility thresholds (12 / 36 / 60 channels, TC-PAM 16 and
// 32 only). Plain data, so the editors and their tests share it.
#pragma once

#include <array>
#include <cstdint>

namespace devices {

// The state byte of an SHDSL line as the boards report it.
enum ShdslLineState : std::uint8_t {
  kShdslInit = 0,
  kShdslPreact = 1,
  kShdslCoreAct = 2,
  kShdslData = 3,
  kShdslPowerDown = 4,
  kShdslExcept = 5,
  kShdslTest = 6,
  kShdslDisable = 7,
};

// Index 0..3 = TC-PAM 16, 32, 64, 128.
struct LineCodeBoxes {
  std::array<bool, 4> checked{}, enabled{}, visible{};
  // The lowest checked code (0..3), or -1.
  int chosen() const;
};

// Availability of one line's codes. `normal`: the normal thresholds (else the compatibility ones); `lt`,
// `blocked`: the line's mode (blocking counts under the normal rules only); `rateShown`: the line's rate control
// is visible (the boxes follow it); `channels`: the line's rate. The checked states of `boxes` are kept where
// the rules allow them; a hidden box keeps its enabled state.
LineCodeBoxes lineCodeAvailability(LineCodeBoxes boxes, bool normal, bool lt, bool blocked, bool rateShown, int channels);

// A click that checked code `index`: the line's other codes are unchecked.
void chooseLineCode(LineCodeBoxes& boxes, int index);

}  // namespace devices
