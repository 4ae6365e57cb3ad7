// The general settings block of the board (service ports 0x1408 / 0x1409 and the files): which control each
// bit mirrors. The controls are held here as plain values that the editor windows bind to; one bit table per
// family serves both the collecting (encode) and the applying (decode) direction.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "devices/e1_board/lys_image.h"

namespace devices::lys {

constexpr std::size_t kSettings4 = 8;
constexpr std::size_t kSettings2 = 7;

// The on/off controls of both families, by name. 4xE1 names follow TLYS_Config_Form, TLYS_Form_Confer and
// TLYS_Conf_V35; 2xE1 names follow TLYS62_Form and TForm_confer62.
enum Flag : std::uint8_t {
  fConf0, fConf1, fConf2, fConf3, fConf4, fConf5, fConf6, fConf7, fConf8, fConf9, fConf10, fConf11,  // CheckBox1..12
  fCrc1, fCrc2, fCrc3, fCrc4,        // ComboBox1..4 show "On"
  fLoop1, fLoop2, fLoop3, fLoop4,    // shl1..4 show "On"
  fAmi1, fAmi2, fAmi3, fAmi4,        // cod1..4 show "AMI" (2xE1: ComboE1 is fAmi1, ComboE2 is fAmi4)
  fEth1, fEth2,                      // CheckBox1, CheckBox2 (full duplex or filtering)
  fNineBit,                          // chk9bit
  fMon1, fMon2, fMon3, fMon4,        // cbMonitoringDisable1..4
  fInvD1, fInvD2, fInvRxc1, fInvRxc2, fInvTxc1, fInvTxc2,
  fInvCts1, fInvDsr1, fInvDcd1, fOnCts1, fOnDsr1, fOnDcd1,
  fInvCts2, fInvDsr2, fInvDcd2, fOnCts2, fOnDsr2, fOnDcd2,
  fOff6131, fOff6132, fOff1k1, fOff1k2,  // off_6_13_1, off_6_13_2, off_1k1, off_1k2
  fScr1, fScr2,                          // scr1, scr2
  kFlagCount
};

// Line code of an ИКМ-15 stream (ComboBox5 / ComboBox6 item).
enum class IkmCode : std::uint8_t { Hdb3 = 0, Omc = 1, Ami = 2 };

struct LysControls {
  std::array<bool, kFlagCount> flag{};
  // Synchronisation source: 0 internal (RadioButton0), 1..4 stream 1..4, 5 external; -1 none selected.
  int sync = 0;
  std::array<IkmCode, 2> ikmCode{IkmCode::Hdb3, IkmCode::Hdb3};  // 2xE1 only
  bool& operator[](Flag f) { return flag[f]; }
  bool operator[](Flag f) const { return flag[f]; }
  bool operator==(const LysControls&) const = default;
  // The interlocks: a looped stream cannot be the synchronisation source, the source cannot be looped.
  bool syncEnabled(std::size_t stream) const { return !flag[fLoop1 + stream]; }
  bool loopEnabled(std::size_t stream) const { return sync != int(stream) + 1; }
};

// Identity code classes of the 4xE1 settings block.
bool hasLineCodeBits(std::uint8_t identityCode);  // 20, 21, 22, 24, 35, 36, 37, 69..73, 80
bool hasDataConference(std::uint8_t identityCode);  // 69..73, 80

// 4xE1: collects the controls and the image's timeslot-16 use into the 8-byte block; `block` holds the block
// as it was (byte 7 is kept except where the variant defines it).
void encodeSettings4(const LysControls& c, const LysImage& image, std::uint8_t identityCode,
                     std::array<std::uint8_t, kSettings4>& block);
// 4xE1: sets the controls from the block; a clear bit of byte 2 bits 4..7 makes cell 16 of that mapper
// signalling.
void applySettings4(std::span<const std::uint8_t, kSettings4> block, std::uint8_t identityCode, LysControls& c,
                    LysImage& image);

void encodeSettings2(const LysControls& c, const LysImage& image, std::array<std::uint8_t, kSettings2>& block);
void applySettings2(std::span<const std::uint8_t, kSettings2> block, LysControls& c, LysImage& image);

}  // namespace devices::lys
