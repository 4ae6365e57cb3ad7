/*
 * Renders a configuration image as the short texts of the cross-connect grid and its hints, and
 * converts label fields to and from UTF-8. fillConfigGrid only reads the image, and the first
 * matching state of a timeslot decides its text, with telephones laid over the result. The same
 * texts serve the text export, so a change of wording or width shows there too.
 */
#include "devices/e1_block/qy51_grid.h"

#include <cstdio>
#include <cstring>

#include "common/cp1251.h"

namespace devices::qy51 {

namespace {
// A format with a single %d ignores b. The result is cut at 63 bytes.
std::string fmt(const char* f, int a, int b = 0) {
  char buf[64];
  std::snprintf(buf, sizeof buf, f, a, b);
  return buf;
}
}  // namespace

std::string labelText(const std::uint8_t* field, std::size_t len) {
  std::size_t n = 0;
  while (n < len && field[n] != 0) ++n;
  return common::cp1251ToUtf8(std::string_view(reinterpret_cast<const char*>(field), n));
}
std::string streamLabel(const Qy51ConfigImage& img, int e) {
  return labelText(img.edStreamLabels.data() + std::size_t(e - 1) * kStreamLabelLen, kStreamLabelLen);
}
// A stream takes 32 × 15 = 480 bytes, so stream 2 timeslot 3 starts at 480 + 45 = 525.
std::string slotLabel(const Qy51ConfigImage& img, int e, int t) {
  return labelText(img.edSlotLabels.data() + std::size_t((e - 1) * 480 + t * 15), kSlotLabelLen);
}
void setLabel(std::uint8_t* field, std::size_t len, const std::string& utf8) {
  std::memset(field, 0, len);
  const std::string cp = common::utf8ToCp1251(utf8);
  // A text that fills the field is stored without a closing NUL; labelText copes, because it also
  // stops at len.
  std::memcpy(field, cp.data(), std::min(len, cp.size()));
}

Qy51GridTexts fillConfigGrid(const Qy51ConfigImage& img, int groups) {
  Qy51GridTexts g;
  const int present = std::min(16, 4 * groups);
  for (int e = 1; e <= present; ++e) g.cell[std::size_t(e)][0] = g.cell[std::size_t(e)][33] = fmt("%2d E1", e);
  for (int t = 0; t < 32; ++t) g.cell[0][std::size_t(t + 1)] = g.cell[17][std::size_t(t + 1)] = fmt("%d", t);
  for (int e = 1; e <= present; ++e) g.cell[std::size_t(e)][1] = "  X";
  const auto& gb = img.general;
  for (int e = 1; e <= 16; ++e) {
    auto& col = g.cell[std::size_t(e)];
    // A reserve stream shows its working stream's number throughout, as its own cells are
    // overwritten from that stream when the write image is built.
    if (gb.isReserve(e)) {
      for (int r = 2; r <= 32; ++r) col[std::size_t(r)] = fmt(" %2dR", gb.reserve(e) & 63);
      continue;
    }
    for (int t = 1; t < 32; ++t) {
      const Qy51Cell& c = img.cell(e, t);
      // In the header word h, bits 0–3 are the conference, bits 4–7 the number of sources and bit
      // 15 the loop. The source word w has the stream less one in bits 5–8 and the timeslot in
      // bits 0–4: h = 0x0010 with w = 0x0045 gives " 3/5".
      const std::uint16_t h = c[0], w = c[1];
      std::string text;
      if (const int conf = h & 15) {
        g.conferencesInUse.set(std::size_t(conf));
        text = fmt("%2d K", conf);
      } else if (((h >> 4) & 15) != 1) {
        if (h & 0x8000) text = "Шлейф";
        else if (t == gb.vsk(e)) text = " ВСК";
        else if ((img.dsMask[std::size_t(e - 1)] >> t) & 1) text = "  ДС";
        else if ((img.phoneMask[std::size_t(e - 1)] >> t) & 1) text = "   Д";
      } else if (w & 0x8000) {
        text = (w & 1) ? " Eth2" : " Eth1";
      } else {
        text = (h & 0x8000) ? "Шлейф" : fmt("%2d/%d", ((w >> 5) & 15) + 1, w & 31);
      }
      // Comes last so that a telephone hides the connection under it; a conference found above
      // stays marked in use.
      if (img.slot(e, t).used) text = " ТЕЛ";
      col[std::size_t(t + 1)] = text;
    }
  }
  for (int s = 0; s < 5; ++s)
    if (gb.pairMain(s)) g.anyPair = true;
  return g;
}

std::string gridHint(const Qy51ConfigImage& img, int groups, int col, int row) {
  if (col < 1 || col > std::min(16, 4 * groups)) return {};
  const auto& gb = img.general;
  // Row 1 is timeslot 0, hence row - 1 in both the number and the label.
  if (row >= 1 && row <= 32) return fmt("%dЕ1  %dКИ\n", col, row - 1) + "[" + slotLabel(img, col, row - 1) + "]";
  if (row != 0 && row != 33) return {};
  std::string h = fmt("__________ %2d E1 __________\n", col) + "[" + streamLabel(img, col) + "]\n" +
                  "--------------------------\n";
  h += gb.looped(col) ? "Шлейф: вкл\n" : "Шлейф: выкл\n";
  h += gb.crc4On(col) ? "CRC4:     вкл\n" : "CRC4:     выкл\n";
  h += gb.ami(col) ? "Код:       AMI\n" : "Код:       HDB3\n";
  h += gb.sync(col) ? fmt("Синхр.: %dE1\n", gb.sync(col)) : std::string("Синхр.: внутр\n");
  const int ki0 = img.ts0[std::size_t(col - 1)];
  h += ki0 ? fmt("КИ0:       %dE1", ki0) : std::string("КИ0:       выкл");
  return h;
}

}  // namespace devices::qy51
