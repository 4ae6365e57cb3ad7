// Demo firmware images (see demo_firmware.h).
#include "tools/lib/demo_firmware.h"

#include "common/crc16.h"
#include "net/firmware_image.h"

namespace app {
namespace {

DemoFirmware make(const char* name, std::uint16_t type, std::uint16_t hard, std::uint16_t soft, std::size_t size) {
  std::vector<std::uint8_t> image(size);
  std::uint32_t x = 0x12345678u ^ type;
  for (auto& b : image) {
    x = x * 1103515245u + 12345u;
    b = std::uint8_t(x >> 16);
  }
  net::FwHeader h;
  h.signature = net::kDefaultFwSignature;
  h.deviceType = type;
  h.softVersion = soft;
  h.hardVersion = hard;
  h.kind = 1;
  h.adler = common::Adler32(image);
  h.neededSpace = std::uint32_t(size);
  h.shownChecksum = common::Crc16Update(0xFFFF, image);
  auto raw = net::EncodeFwHeader(h);
  DemoFirmware f{name, std::vector<std::uint8_t>(raw.begin(), raw.end())};
  f.file.insert(f.file.end(), image.begin(), image.end());
  return f;
}

}  // namespace

std::vector<DemoFirmware> makeDemoFirmware() {
  // The sample's interface boards are 0x0061 / 9.1, its channel blocks 0x0001 / 1.16 and 0x0004 / 2.07, its
  // site controllers the models 0x0002 and 0x0102 (ЦТ-73-1) / 2.28.
  return {make("interface-board-9.2.fwu", 2, 0x0061, 0x0209, 24 * 1024),
          make("channel-block-1.17.fwu", 16, 0x0001, 0x1101, 16 * 1024),
          make("channel-block-dsl-2.08.fwu", 16, 0x0004, 0x0802, 16 * 1024),
          make("site-controller-2.29.fwu", 18, 0x0002, 0x1D02, 12 * 1024),
          make("site-controller-73-1-2.29.fwu", 18, 0x0102, 0x1D02, 12 * 1024)};
}

}  // namespace app
