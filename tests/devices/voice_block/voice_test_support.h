// Helpers shared by the voice block's test files: a telephone-set editor that packs the first 22 bytes of a
// record and accepts the dialog with a prepared record.
#pragma once

#include <algorithm>
#include <cstring>
#include <optional>

#include "devices/common/phone_set_editor.h"

namespace voice_test {

class FakePhoneEditor final : public devices::PhoneSetEditor {
 public:
  bool available() const override { return true; }
  bool edit(devices::PhoneRecord& r, std::uint16_t mode, const std::vector<devices::PhoneUnitChoice>& c) override {
    ++edits;
    lastMode = mode;
    lastChoices = c;
    if (!accept) return false;
    if (apply) {
      const devices::PhoneRecord keep = r;
      r = *apply;
      r[0] = keep[0];
      r[1] = keep[1];
      r[2] = std::uint8_t(r[2] | (keep[2] & 1));
    }
    return true;
  }
  devices::PhoneRecord fromWire(const std::uint8_t* w) const override {
    devices::PhoneRecord r{};
    std::memcpy(r.data(), w, devices::kPhoneWireSize);
    return r;
  }
  void toWire(const devices::PhoneRecord& r, std::uint8_t* w) const override {
    std::memcpy(w, r.data(), devices::kPhoneWireSize);
  }
  bool accept = true;
  std::optional<devices::PhoneRecord> apply;
  int edits = 0;
  std::uint16_t lastMode = 0;
  std::vector<devices::PhoneUnitChoice> lastChoices;
};

}  // namespace voice_test
