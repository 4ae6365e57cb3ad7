// The line path kit window's settings (section GEZ_Form of the settings file), its command-line switch and
// the record its exception handler appends to "Error.log".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "devices/line_kit/kit_device.h"

namespace devices::kit {

struct KitSettings {
  std::uint8_t portNum = 1;   // PortNum: the digit of "Log_Main#.txt"
  int windows = 0;            // Windows: 1 cascade, 2 vertical, 3 horizontal tiling (read modulo 4)
  KitRestartGuard restartGuard;  // RestartGuard: six hex digits, no default
};
KitSettings readKitSettings(const std::string& iniPath);
// Writes PortNum and Windows (RestartGuard is never written); false when the file cannot be written.
bool writeKitSettings(const std::string& iniPath, const KitSettings& s);
// The refusal of a restart while RestartGuard is unset.
inline constexpr const char* kKitRestartRefused =
    "Не задан код команды рестарта (GEZ_Form, RestartGuard в файле настроек). Команда не отправлена.";

// "-log" as the first argument, in any case.
bool kitLogSwitch(const std::vector<std::string>& arguments);

// One "Error.log" record in Windows-1251: date and time, " -> ", the message (UTF-8 in) and the fixed source
// reference, at most 4095 characters (the message is cut).
std::string kitErrorRecord(const std::string& dateTime, const std::string& message);
// Appends the record to `path`; false when the file cannot be opened.
bool appendKitErrorRecord(const std::string& path, const std::string& record);

}  // namespace devices::kit
