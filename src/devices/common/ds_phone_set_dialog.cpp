/*
 * Connects the telephone-set hook to the dispatcher's dialog and wire conversion. Each call copies
 * the plain byte record into a dispatcher record, or back out of one, so callers need no
 * dispatcher types. Installing the editor makes phoneSetEditor() return it.
 */
#include "devices/common/ds_phone_set_dialog.h"

#include <algorithm>
#include <span>

#include <QApplication>

#include "dispatch/windows/TwndSetPhone.h"

namespace devices {

bool DsPhoneSetDialogEditor::edit(PhoneRecord& record, std::uint16_t mode, const std::vector<PhoneUnitChoice>& choices) {
  std::vector<dispatch::windows::SetPhoneItem> streams, e1;
  for (const PhoneUnitChoice& c : choices) {
    streams.push_back({c.name, c.port, c.directCallMask});
    e1.push_back({c.name, c.port, c.loudspeakerMask});
  }
  dispatch::engine::DsPhoneRecord rec;
  rec.bytes = record;
  // On refusal the function leaves before the copy back, so the caller's record keeps its old
  // bytes.
  if (!dispatch::DsEditPhoneSet(QApplication::activeWindow(), rec, mode, streams, e1)) return false;
  record = rec.bytes;
  return true;
}

PhoneRecord DsPhoneSetDialogEditor::fromWire(const std::uint8_t* wire) const {
  dispatch::engine::DsPhoneRecord rec;
  // The pointer carries no length: the caller must provide kPhoneWireSize readable bytes, and as
  // many writable ones in toWire.
  dispatch::engine::ds_phone_from_wire(std::span<const std::uint8_t, kPhoneWireSize>(wire, kPhoneWireSize), rec);
  return rec.bytes;
}

void DsPhoneSetDialogEditor::toWire(const PhoneRecord& record, std::uint8_t* wire) const {
  dispatch::engine::DsPhoneRecord rec;
  rec.bytes = record;
  dispatch::engine::ds_phone_to_wire(rec, std::span<std::uint8_t, kPhoneWireSize>(wire, kPhoneWireSize));
}

void InstallDsPhoneSetDialog() {
  // Static because the hook keeps only the pointer and does not own the editor.
  static DsPhoneSetDialogEditor editor;
  setPhoneSetEditor(&editor);
}

}  // namespace devices
