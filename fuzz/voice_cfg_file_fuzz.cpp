// Voice block ".cfg" files of every signature: a file either loads whole into a consistent phone count or
// leaves the image as it was; a file written from what loaded reads back to an image that writes the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "devices/voice_block/voice_crossconnect.h"
#include "devices/voice_block/voice_image.h"

using namespace devices::voice;

namespace {
class FuzzPhoneWire final : public devices::PhoneSetEditor {
 public:
  bool available() const override { return true; }
  bool edit(devices::PhoneRecord&, std::uint16_t, const std::vector<devices::PhoneUnitChoice>&) override {
    return false;
  }
  devices::PhoneRecord fromWire(const std::uint8_t* w) const override {
    devices::PhoneRecord r{};
    std::memcpy(r.data(), w, devices::kPhoneWireSize);
    return r;
  }
  void toWire(const devices::PhoneRecord& r, std::uint8_t* w) const override {
    std::memcpy(w, r.data(), devices::kPhoneWireSize);
  }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzPhoneWire wire;
  VoiceImage img;
  const std::vector<std::uint8_t> before = EncodeConfigFile(img);
  const CfgResult r = DecodeConfigFile(std::span<const std::uint8_t>(data, size), img, wire);
  if (r != CfgResult::Done) {
    if (EncodeConfigFile(img) != before) std::abort();
    return 0;
  }
  if (img.dsPhonesNum != CountUsedPhoneSlots(img)) std::abort();
  const std::vector<std::uint8_t> file = EncodeConfigFile(img);
  VoiceImage back;
  if (DecodeConfigFile(file, back, wire) != CfgResult::Done || EncodeConfigFile(back) != file) std::abort();
  // The loaded map is edited and decoded like a read one.
  DecodeCrossConnect(img);
  CompleteCrossConnectDrop(img, {true, 0, 1}, {false, 0, 0});
  ReleaseMz06OddChannels(img, 3);
  (void)EncodeMapper(img, 2);
  (void)BuildApplyChecksums(img, img.settings, 1039, wire);
  return 0;
}
