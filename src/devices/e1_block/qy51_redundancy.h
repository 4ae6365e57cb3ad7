// The parameters of a ЧЮ-51 redundancy pair as the redundancy dialog shows and stores them: the working stream,
// the switch criteria, the observation time in ms, the ESR and SESR thresholds as "%1.1E" texts and the
// measurement period. Storing checks every field first and changes nothing when one is refused.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/e1_block/qy51_image.h"

namespace devices::qy51 {

inline constexpr std::uint8_t kCritLos = 0x80, kCritAis = 0x40, kCritLof = 0x20, kCritSes = 0x02, kCritEs = 0x01;

const std::vector<std::string>& measurementPeriods();  // "15 мин" .. "1 месяц"

struct RedundancyPair {
  int main = 0, reserve = 0;   // stream numbers
  bool workMain = false, workReserve = false;
  std::uint8_t criteria = 0;   // bits 7, 6, 5, 1, 0
  std::string almTime, esr, sesr;
  int period = 0;
};

// The occupied pair slots in slot order.
std::vector<int> pairSlots(const Qy51GeneralBlock& g);
// The list entry of the n-th (1-based) occupied slot: " %d: %dE1 -> %dE1".
std::string pairEntry(const Qy51GeneralBlock& g, int n, int slot);
// The pair of slot s as the dialog shows it; an observation time of 0 becomes 30 in the block first.
RedundancyPair showPair(Qy51GeneralBlock& g, int slot);

enum class RedundancyField { None, AlmTime, Esr, Sesr };
struct RedundancyRefusal {
  RedundancyField field = RedundancyField::None;
  std::string text;
};
// Checks every field, then stores the pair into slot s; a refusal stores nothing.
std::optional<RedundancyRefusal> applyPair(Qy51GeneralBlock& g, int slot, const RedundancyPair& p);

// The observation time "btnBlink" step: the text as a number ± 10 within 100..600000 (not a number gives 100).
std::string stepAlmTime(const std::string& text, int delta);

}  // namespace devices::qy51
