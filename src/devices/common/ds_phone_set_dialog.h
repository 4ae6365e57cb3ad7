// The telephone-set editing of the cross-connect editors through the dispatcher's dialog "Свойства ТА".
#pragma once

#include "devices/common/phone_set_editor.h"

namespace devices {

// The editor that opens the dialog: the units' cells offered for a direct call become the panel's stream list,
// those offered for the loudspeaker its E1 list; the mode word is the protocol version the panel follows.
class DsPhoneSetDialogEditor final : public PhoneSetEditor {
 public:
  bool available() const override { return true; }
  bool edit(PhoneRecord& record, std::uint16_t mode, const std::vector<PhoneUnitChoice>& choices) override;
  PhoneRecord fromWire(const std::uint8_t* wire) const override;
  void toWire(const PhoneRecord& record, std::uint8_t* wire) const override;
};

// Makes the dialog the editor in use.
void InstallDsPhoneSetDialog();

}  // namespace devices
