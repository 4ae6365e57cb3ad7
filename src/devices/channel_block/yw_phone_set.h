// Telephone sets of the dispatcher network on the channel block's cells: the editing of one set through a
// PhoneSetEditor (the dispatcher's set-phone dialog and its record forms), the choices of loudspeaker and
// direct-call channels it is offered, and what an accepted set changes in the mapper and the phone tables.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/channel_block/yw_mapper.h"

namespace devices::yw {

using YwPhoneRecord = std::array<std::uint8_t, kYwPhoneEntrySize>;
inline constexpr std::size_t kYwPhoneWireSize = 22;

// A port the dialog may take channels from, with the cells it may offer for each role (bit n = cell n).
struct YwPhoneChoice {
  std::uint8_t port = 0;
  std::string name;
  std::uint32_t loudspeakerMask = 0, directCallMask = 0;
};

// The dispatcher's side of a telephone set: its dialog and its 22-byte wire form.
class PhoneSetEditor {
 public:
  virtual ~PhoneSetEditor() = default;
  virtual bool available() const = 0;
  // Shows the dialog on the record (phone-mode word `mode`); true when the operator accepted it.
  virtual bool edit(YwPhoneRecord& record, std::uint16_t mode, const std::vector<YwPhoneChoice>& choices) = 0;
  virtual YwPhoneRecord fromWire(const std::uint8_t* wire) const = 0;
  virtual void toWire(const YwPhoneRecord& record, std::uint8_t* wire) const = 0;
};
// The editor in use; until the dispatcher's dialog exists, a stand-in that is not available.
PhoneSetEditor& phoneSetEditor();
void setPhoneSetEditor(PhoneSetEditor* editor);  // nullptr: the stand-in again

enum class YwPhoneEditResult { Unavailable, NotFound, Full, Cancelled, BadChannel, Done };
inline constexpr const char* kYwPhoneUnavailableText = "Настройка телефонного аппарата пока недоступна";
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
