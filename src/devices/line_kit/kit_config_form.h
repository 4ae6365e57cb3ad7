// The configuration editor's rules as operations on a device's working copy: LT/NT, line B blocking, the
// port choice, the channel count limits, the cross-connect of one grid cell, the mapper templates, the
// DIP switch configuration, the NT partner file and the chooser's question.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/line_kit/kit_image.h"

namespace devices::kit {

// The channel count the editor allows: 3 to 36; E1 only with line B used 16, E1 only with line B blocked
// 32; a 2E1 device with both E1 ports 32.
int ClampChannelCount(int channels, int portMode, bool lineBBlocked, const KitImageKind& k);

// LT: mode bit set, the LT template and the rate bits of `channels`; NT: the bit cleared and the NT
// template.
void SetLtMode(KitImage& work, bool lt, int channels);
void SetLineBBlocked(KitImage& work, bool blocked);
// The port choice (0 both, 1 E1 only, 2 Ethernet/V.35 only; 2E1: 0 "1E1 + 2E1", 1 "1E1") into bytes 383 and
// 384, disconnecting what the new choice cannot carry.
void SetPortMode(KitImage& work, const KitImageKind& k, int portMode);

// The grid cell of channel `c` on line A (`lineB` false) or B gets `code`: 63 disconnect, 192 Ethernet, a
// timeslot code 2k (256 for timeslot 0); both ends are kept consistent and the former partners freed.
void ChooseChannel(KitImage& work, const KitImageKind& k, int portMode, bool lineB, int c, int code);

enum class KitMapperTemplate { E1ToAEthernetToB, E1ToAAndB, EthernetToAAndB, E1ToASecondE1ToB };
void ApplyMapperTemplate(KitImage& work, const KitImageKind& k, KitMapperTemplate t);
void ClearMapper(KitImage& work);

// What the grid cell of an entry shows: "63" free, the timeslot number, "192" for Ethernet.
std::string GridCellText(std::uint8_t value, const KitImageKind& k);

// The chooser's question for a taken timeslot `ts` whose entry holds `holder` (a line A or B channel
// code), asked for channel `channel` (1-based) of line A or B.
std::string ChannelTakenQuestion(int ts, std::uint8_t holder, int channel, bool lineB);

// The basic configuration of a DIP byte: the controls it gives and the mapper it leaves in the working
// copy (0xFF: none, the configuration is read instead).
struct KitDipConfig {
  bool fromMemory = false;  // 0xFF
  bool lt = false;
  int channels = 32;
  int crc4 = 0, code = 0, mode = 0;  // item indices
  int portMode = 0;
  bool oneLine = false;              // line B blocked
  int rows = 3;                      // grid rows
  std::vector<std::vector<std::string>> cells;  // [row 1..2][column 1..N] texts, row 0 unused
  std::string rateText;              // "N x 64 Кбит" or empty
};
KitDipConfig ApplyDipConfig(KitImage& work, std::uint8_t dip, std::uint8_t deviceKind);

// The editor's file operations on a device's copies.
GezResult SaveConfigFile(const std::string& path, KitImage& work, KitImage& config, KitRegisterMap& done,
                         const KitImageKind& k);
// The NT partner of an LT configuration: mode bits swapped (and the second E1's mode), the NT template,
// saved, then the working copy restored.
GezResult SaveNtVariant(const std::string& path, KitImage& work, KitImage& config, KitRegisterMap& done,
                        const KitImageKind& k);

}  // namespace devices::kit
