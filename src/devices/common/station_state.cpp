// RS-485 station texts.
#include "devices/common/station_state.h"

#include <bit>

namespace devices {

const char* stationStateText(std::uint8_t state) {
  static const char* const kStates[] = {"Инициализация (Reset)", "Прослушивание линии (Listen)", "Арбитраж (Fight)",
                                        "Ведомая станция (Slave)", "Ведущая станция (Master)"};
  // The bound equals the number of texts in the table, so a state added there needs it raised too.
  return state < 5 ? kStates[state] : "Uknown";
}

std::string stationsText(std::uint8_t state, std::uint32_t mask) {
  // State 4 with mask 0x0B (three bits set) gives "3"; state 2 gives "XX" whatever the mask.
  return state >= 3 ? std::to_string(std::popcount(mask)) : std::string("XX");
}

}  // namespace devices
