// A unit window's texts, colours and lit alarms as a plain struct, refreshed from the stored state blocks and
// the unit's list entry; the window only copies them into its labels.
#pragma once

#include <array>
#include <string>

#include "devices/optical_path/UnitPoll.h"

namespace devices::jupath {

struct UnitRatioLabels {
  std::string mantissa, exponent;
};

// One row of the G.826 table (the optical line's row has no FAS and CODE cells).
struct UnitG826Row {
  std::string es, ses, bbe, fas, code, as, uas;
  UnitRatioLabels esr, sesr, bber;
};

struct UnitE1View {
  UnitG826Row row;
  std::string hdb, crcIn, crcOut;
  bool genAis = false, los = false, ais = false, lof = false, ra = false;  // lit (enabled) alarm labels
};

enum class UnitColour { Red, Yellow, Green };

struct UnitViewLabels {
  std::string status, statusAlarm;  // lbA_Status, lbA_StatusA
  UnitG826Row line;
  std::array<UnitE1View, 4> e1{};
  bool ethShown = false, ethLinkAlarm = false;
  std::string ethFilter;
  std::string loopText = "Выкл", loopButton = "Включить";
  UnitColour left = UnitColour::Green, right = UnitColour::Green;
};

// The duration text of the unit window ("%03d.%02d:%02d:%02d", or four blanks and "%02d:%02d:%02d").
std::string unitDuration(std::uint32_t seconds);
// ESR/SESR of a count over AS (empty for AS 0; a count of 0 counts as 1).
UnitRatioLabels unitSecondsRatio(std::uint32_t count, std::uint32_t availableSeconds);
// BBER of a block error count over AS − SES (empty unless AS exceeds SES; a count of 0 counts as 1).
UnitRatioLabels unitBlockRatio(std::uint32_t count, std::uint32_t availableSeconds, std::uint32_t ses);

// RefreshView: updates `v` in place (the status texts stay where the blocks say nothing new).
void refreshUnitView(UnitViewLabels& v, const UnitBlocks& blocks, const UnitInfoRecord& info);
// The loop texts alone (every poll tick).
void refreshUnitLoop(UnitViewLabels& v, const UnitInfoRecord& info);

}  // namespace devices::jupath
