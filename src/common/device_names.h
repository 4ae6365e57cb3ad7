// Device model names, display, block and interface names, node-request error texts and the small
// conversions that many device windows share. Stateless; safe from any thread. Texts are Windows-1251.
#pragma once

#include <cstdint>
#include <string>

#include "common/DeviceRecord.h"

namespace common {

// Model text of the device by type code, hardware variant/sub-variant and software version; "???" for
// unassigned type codes.
std::string GetDeviceModelName(const DeviceRecord& rec);
// Model text, " [", the device name, "]".
std::string GetDeviceDisplayName(const DeviceRecord& rec);
// Model text of the blocks the device polls ("Блок???" when it polls none or the kind is unknown).
std::string GetPolledBlockKindName(const DeviceRecord& rec);
std::string GetInterfaceKindName(std::uint8_t kind);
// True for type codes 1, 2 and 11 (families whose record lists polled blocks).
bool HasPolledBlocks(std::uint16_t typeCode);
std::string GetNodeRequestErrorText(std::int32_t code);

// 1 when `a` is strictly later than `b`; versions are major in the low byte, minor in the high byte.
int ZtIsFirmwareBelow(std::uint16_t a, std::uint16_t b);
// Site controller model text: form 2 the kind word ("Блок"/"Плата"), form 3 the model word, form 1 and
// any other both joined by a blank.
std::string ZtModelName(std::uint16_t swVersion, std::uint16_t subtype, std::uint8_t form);

// 1 when the zero-terminated name holds a '.', else 0 (a null pointer answers 0).
int HasDot(const char* name);
// Climate sensor raw readings (12-bit humidity, 14-bit temperature) to %RH and degrees, in place.
void ConvertHumidityTemperature(float* humidity, float* temperature);
// Channel level code to "%6.1f дБ"; direction 0 output, 1 input.
std::string LevelCodeToDbText(int direction, std::int32_t code);

}  // namespace common
