// A simulated channel block's starting configuration.
#include "sim/models/channel_block_blocks.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crc16.h"
#include "sim/models/model_common.h"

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


}  // namespace

std::vector<std::uint8_t> SimChannelBlockBlocks(std::uint16_t hardware, std::uint16_t software) {
  const bool dsl = hardware >= 0x0400;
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
        if (dsl) {
          // The DSL unit in slot 1: its pairs A and B on ports 6 and 7.
          b[43] = 3;
          b[44] = 0;
          b[6] = 5;
          b[7] = 6;
        }
        b[47] = 0x01;  // the block's Ethernet interface on, filtering off
        for (std::size_t c = 1; c < 32; ++c) b[2107 + c] = std::uint8_t(c);
        for (int i = 0; i < 5; ++i) {
          std::uint8_t* r = b + 2363 + i * 90;
          char t[40];
          std::snprintf(t, sizeof t, "Вход %d", i + 1);
          putCp1251Text(r, 21, t);
          r[21] = std::uint8_t(i < 3 ? 0x80 : 0x00);  // inputs 1 to 3 polled
          std::snprintf(t, sizeof t, "Вход %d - Авария", i + 1);
          putCp1251Text(r + 24, 33, t);
          std::snprintf(t, sizeof t, "Вход %d - Норма", i + 1);
          putCp1251Text(r + 57, 33, t);
        }
        break;
      }
      case 2:
        if (dsl) {
          b[0] = 0x06;                     // line A works as LT
          common::storeU16Le(&b[1], 0x41);  // stream 1, TC-PAM16
          b[3] = 32;
          b[8] = 0x11;                     // CRC4 both ways on stream 1
          b[10] = 31;
        }
        break;
      case 3: b[0] = 1; b[1] = 23; break;
      case 4: case 5: case 6: b[0] = 26; b[1] = 59; b[2] = 26; b[3] = 59; break;
      default: break;
    }
  }
  return out;
}

namespace {

// The block's own tagged form: a count, the directory and the sections (big-endian fields).
struct Section {
  std::uint16_t tag;
  std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> dslSection(const std::uint8_t* r) {
  std::vector<std::uint8_t> s(38, 0);
  for (int line = 0; line < 2; ++line) {
    const std::size_t at = line ? 21 : 4;
    const unsigned flags = common::loadU16Le(&r[line ? 4 : 1]);
    s[at] = r[line ? 6 : 3];
    s[at + 1] = std::uint8_t(((line ? r[0] : r[0] >> 2) & 1) | (((flags >> 6) & 0x0F) << 1) | ((flags >> 5 & 1) << 7));
    s[at + 2] = std::uint8_t((flags & 0x0F) | ((flags >> 4 & 1) << 7));
    for (unsigned k = 0; k < 4; ++k)
      if ((flags >> k) & 1) {
        s[at + 3 + 2 * k] = r[10 + 2 * k + unsigned(line)];
        s[at + 4 + 2 * k] = std::uint8_t(((r[8] >> k) & 1) << 1 | ((r[8] >> (4 + k)) & 1) << 2);
      }
  }
  return s;
}

}  // namespace

std::vector<std::uint8_t> SimChannelBlockSet(std::uint16_t hardware, std::uint16_t software) {
  auto blocks = SimChannelBlockBlocks(hardware, software);
  if (hardware < 0x0400 || software < 0x0103) return blocks;
  const std::uint8_t* m = blocks.data();
  const std::uint8_t* dsl = blocks.size() >= kYwSimImage + 23 ? m + kYwSimImage : nullptr;  // block 2 follows
  std::vector<Section> secs;
  std::vector<std::uint8_t> main(78, 0);
  std::copy_n(m + 43, 3, &main[1]);
  std::copy_n(m, 16, &main[4]);
  main[20] = m[16] & 0x03;
  main[33] = m[47];
  common::storeU16Be(&main[44], common::loadU16Le(&m[41]));
  secs.push_back({256, main});
  secs.push_back({257, {m + 59, m + 59 + 2048}});
  secs.push_back({258, {m + 2107, m + 2107 + 256}});
  secs.push_back({259, {m + 2363, m + 2363 + 450}});
  if (software >= 0x0201) {
    secs.push_back({264, std::vector<std::uint8_t>(34, 0)});
    secs.push_back({265, {}});
  }
  for (int pos = 0; pos < 3; ++pos)
    if (m[43 + pos] == 3 && dsl) secs.push_back({3, dslSection(dsl)});
  secs.push_back({260, std::vector<std::uint8_t>(17, 0)});
  secs.push_back({262, std::vector<std::uint8_t>(17, 0)});
  std::vector<std::uint8_t> out(1 + 14 * secs.size(), 0);
  out[0] = std::uint8_t(secs.size());
  for (std::size_t i = 0; i < secs.size(); ++i) {
    const auto at = std::uint32_t(out.size());
    out.insert(out.end(), secs[i].bytes.begin(), secs[i].bytes.end());
    std::uint8_t* e = &out[1 + 14 * i];
    common::storeU16Be(e, secs[i].tag);
    common::storeU32Be(e + 2, at);
    common::storeU32Be(e + 6, std::uint32_t(secs[i].bytes.size()));
  }
  return out;
}

std::uint16_t SimChannelBlockCrc(const std::vector<std::uint8_t>& blocks) {
  return common::Crc16Update(0xFFFF, blocks.data(), blocks.size());
}

}  // namespace net::sim
