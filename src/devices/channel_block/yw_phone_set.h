// Telephone sets of the dispatcher network on the channel block's cells: the editing of one set through a
// PhoneSetEditor (the dispatcher's set-phone dialog and its record forms), the choices of loudspeaker and
// direct-call channels it is offered, and what an accepted set changes in the mapper and the phone tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/channel_block/yw_mapper.h"
#include "devices/common/phone_set_editor.h"

namespace devices::yw {

using YwPhoneRecord = devices::PhoneRecord;
static_assert(sizeof(YwPhoneRecord) == kYwPhoneEntrySize);
inline constexpr std::size_t kYwPhoneWireSize = devices::kPhoneWireSize;

// A port the dialog may take channels from, with the cells it may offer for each role (bit n = cell n).
using YwPhoneChoice = devices::PhoneUnitChoice;

// The dispatcher's side of a telephone set: its dialog and its 22-byte wire form (shared with other families).
using devices::PhoneSetEditor;
using devices::phoneSetEditor;
using devices::setPhoneSetEditor;

enum class YwPhoneEditResult { Unavailable, NotFound, Full, Cancelled, BadChannel, Done };
inline constexpr const char* kYwPhoneUnavailableText = devices::kPhoneUnavailableText;
inline constexpr const char* kYwPhoneNotFoundText = "Параметры не найдены";
inline constexpr const char* kYwPhoneFullText = "Задействовано максимальное количество номеров";
inline constexpr const char* kYwPhoneBadChannelText = "Канал громкоговорителя задан неверно, изменения не внесены";
inline constexpr std::size_t kYwMaxPhonesAdded = 125;

// The cells the dialog may offer per port kind (0..19).
unsigned YwPhoneCells(unsigned portKind);
std::vector<YwPhoneChoice> YwPhoneChoices(const YwConfigSet& cfg, YwMapper& m, std::uint8_t edited);
// Edits the telephone set on cell (port, cell).
YwPhoneEditResult YwEditPhone(YwConfigSet& cfg, YwMapper& m, unsigned port, unsigned cellIndex,
                              PhoneSetEditor& editor);

}  // namespace devices::yw
