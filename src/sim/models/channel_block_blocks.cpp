// A simulated channel block's starting configuration.
#include "sim/models/channel_block_blocks.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"

namespace net::sim {

namespace {

constexpr std::size_t kBlockSize[15] = {0, 2813, 23, 2, 4, 4, 4, 5632, 5466, 3, 3, 3, 6, 6, 6};

// The kinds a block of this software stores, in order (as the program's block list gives them).
std::vector<std::uint8_t> kindsFor(std::uint16_t v) {
  if (v >= 0x020B) return {1, 2, 4, 5, 6, 9, 10, 8, 11, 12, 13, 14};
  if (v >= 0x0200) return {1, 2, 4, 5, 6, 3, 8};
  switch (v) {
    case 0x010A: case 0x010B: return {1, 2};
    case 0x010D: return {1, 3};
    case 0x010E: return {1, 2, 7};
    case 0x010F: return {1, 3, 7};
    case 0x0110: case 0x0114: return {1, 2, 4, 8};
    case 0x0111: case 0x0116: case 0x0117: return {1, 2, 8};
    case 0x0112: case 0x0115: return {1, 3, 8};
    default: return {1};
  }
}

void putText(std::uint8_t* p, std::size_t field, const char* utf8) {
  const std::string t = common::utf8ToCp1251(utf8);
  std::memset(p, 0, field);
  std::memcpy(p, t.data(), std::min(t.size(), field - 1));
}

}  // namespace

std::vector<std::uint8_t> SimChannelBlockBlocks(std::uint16_t, std::uint16_t software) {
  std::vector<std::uint8_t> out;
  const bool older = software < 0x0103;
  for (std::uint8_t kind : older ? std::vector<std::uint8_t>{1} : kindsFor(software)) {
    const std::size_t at = out.size();
    out.resize(at + kBlockSize[kind], 0);
    std::uint8_t* b = &out[at];
    switch (kind) {
      case 1: {
        b[0] = 1;  // port kinds: E1 - A, E1 - B, service link, a voice module
        b[1] = 0;
        b[2] = 2;
        b[3] = 3;
        b[8] = 2;
        common::storeU16Le(&b[41], 8192);
        // Modules: a voice module ЯЮ in slot 1 and ЩК in slot 2 (bytes 3..5 hold them below 1.03).
        b[older ? 3 : 43] = 1;
        b[older ? 4 : 44] = 10;
        b[47] = 0x01;  // the block's Ethernet interface on, filtering off
        for (std::size_t c = 1; c < 32; ++c) b[2107 + c] = std::uint8_t(c);
        for (int i = 0; i < 5; ++i) {
          std::uint8_t* r = b + 2363 + i * 90;
          char t[40];
          std::snprintf(t, sizeof t, "Вход %d", i + 1);
          putText(r, 21, t);
          r[21] = std::uint8_t(i < 3 ? 0x80 : 0x00);  // inputs 1 to 3 polled
          std::snprintf(t, sizeof t, "Вход %d - Авария", i + 1);
          putText(r + 24, 33, t);
          std::snprintf(t, sizeof t, "Вход %d - Норма", i + 1);
          putText(r + 57, 33, t);
        }
        break;
      }
      case 3: b[0] = 1; b[1] = 23; break;
      case 4: case 5: case 6: b[0] = 26; b[1] = 59; b[2] = 26; b[3] = 59; break;
      default: break;
    }
  }
  return out;
}

std::uint16_t SimChannelBlockCrc(const std::vector<std::uint8_t>& blocks) {
  return common::Crc16Update(0xFFFF, blocks.data(), blocks.size());
}

}  // namespace net::sim
