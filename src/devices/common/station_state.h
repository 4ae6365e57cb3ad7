// RS-485 station texts of the boards' statistics windows.
#pragma once

#include <cstdint>
#include <string>

namespace devices {

// "Инициализация (Reset)" ... "Ведущая станция (Master)"; states above 4 read "Uknown".
const char* stationStateText(std::uint8_t state);
// The number of active stations (set bits of the mask) when the state is 3 or above, else "XX".
std::string stationsText(std::uint8_t state, std::uint32_t mask);

}  // namespace devices
