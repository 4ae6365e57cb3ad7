// A firmware image file for a device of the tests: `size` bytes of a fixed pattern behind a header for the
// device's type and hardware version, with the program's signature.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/main/Settings.h"
#include "net/firmware_image.h"

namespace simtest {

inline bool writeImageFile(const std::string& path, std::uint16_t type, std::uint16_t hard, std::uint16_t soft,
                           std::size_t size) {
  std::vector<std::uint8_t> image(size);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = std::uint8_t(i * 7 + type);
  net::FwHeader h;
  h.signature = app::settings().firmwareSignature;
  h.deviceType = type;
  h.hardVersion = hard;
  h.softVersion = soft;
  h.kind = 1;
  return net::FwWriteImageFile(path, h, image);
}

}  // namespace simtest
