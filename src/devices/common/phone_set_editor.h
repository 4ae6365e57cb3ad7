// The dispatcher's side of a telephone set as the cross-connect editors of several families use it: the
// set-phone dialog on a 43-byte record and the record's 22-byte wire form. The program installs the dispatcher's
// dialog (ds_phone_set_dialog.h); until then, and in tests that install none, a stand-in that is not available.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace devices {

inline constexpr std::size_t kPhoneRecordSize = 43;
inline constexpr std::size_t kPhoneWireSize = 22;
using PhoneRecord = std::array<std::uint8_t, kPhoneRecordSize>;

// A unit (port, stream or sub-board) the dialog may take channels from, with the cells it may offer for each
// role (bit n = cell n).
struct PhoneUnitChoice {
  std::uint8_t port = 0;
  std::string name;
  std::uint32_t loudspeakerMask = 0, directCallMask = 0;
};

class PhoneSetEditor {
 public:
  virtual ~PhoneSetEditor() = default;
  virtual bool available() const = 0;
  // Shows the dialog on the record (phone-mode word `mode`); true when the operator accepted it.
  virtual bool edit(PhoneRecord& record, std::uint16_t mode, const std::vector<PhoneUnitChoice>& choices) = 0;
  virtual PhoneRecord fromWire(const std::uint8_t* wire) const = 0;
  virtual void toWire(const PhoneRecord& record, std::uint8_t* wire) const = 0;
};
// The editor in use; until the dispatcher's dialog exists, a stand-in that is not available.
PhoneSetEditor& phoneSetEditor();
void setPhoneSetEditor(PhoneSetEditor* editor);  // nullptr: the stand-in again

inline constexpr const char* kPhoneUnavailableText = "Настройка телефонного аппарата пока недоступна";

}  // namespace devices
