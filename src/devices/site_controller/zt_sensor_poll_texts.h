// The texts by which the temperature sensor bus polls ("Опросить шину ДТ", of the controller's own bus and of
// an analog-input module's) say how they go.
#pragma once

#include <string>

namespace devices::zt {

inline constexpr const char* kSensorPollSearching = "Опрос шины ДТ: поиск датчиков...";
inline constexpr const char* kSensorPollReadingList = "Опрос шины ДТ: чтение списка найденных датчиков...";
inline constexpr const char* kSensorPollReadingImage = "Опрос шины ДТ: чтение конфигурации датчиков из контроллера...";
inline constexpr const char* kSensorPollFailed = "Опрос шины ДТ не удался";

// "Опрос шины ДТ завершён. Найдено датчиков: N", N the number the search reported.
inline std::string sensorPollDoneText(unsigned found) {
  return "Опрос шины ДТ завершён. Найдено датчиков: " + std::to_string(found);
}

}  // namespace devices::zt
