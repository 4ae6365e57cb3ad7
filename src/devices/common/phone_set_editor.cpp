// The telephone-set hook and its stand-in.
#include "devices/common/phone_set_editor.h"

namespace devices {

namespace {
// Lets callers use the hook without a null test: edit() reports refusal, fromWire() gives a zeroed
// record, and toWire() leaves the buffer untouched.
class UnavailablePhoneSetEditor final : public PhoneSetEditor {
 public:
  bool available() const override { return false; }
  bool edit(PhoneRecord&, std::uint16_t, const std::vector<PhoneUnitChoice>&) override { return false; }
  PhoneRecord fromWire(const std::uint8_t*) const override { return {}; }
  void toWire(const PhoneRecord&, std::uint8_t*) const override {}
};
UnavailablePhoneSetEditor g_phoneEditorStandIn;
PhoneSetEditor* g_phoneEditor = &g_phoneEditorStandIn;
}  // namespace

PhoneSetEditor& phoneSetEditor() { return *g_phoneEditor; }
// Ownership stays with the caller, so the editor must outlive its use here.
void setPhoneSetEditor(PhoneSetEditor* e) { g_phoneEditor = e ? e : &g_phoneEditorStandIn; }

}  // namespace devices
