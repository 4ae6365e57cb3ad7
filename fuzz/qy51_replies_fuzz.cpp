// Fuzz target: the ЧЮ-51 block's replies on 0x2C0F (state, G.826, Ethernet, statistics, date) and the
// time-source address text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "devices/e1_block/qy51_stat_codec.h"
#include "devices/e1_block/qy51_state_codec.h"
#include "support/fuzz_support.h"

using namespace devices::qy51;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> p(data, size);
  if (auto s = decodeBlockState(p)) {
    for (int i = 0; i < kStreams; ++i) (void)e1RowTexts(*s, i);
    (void)titleText(*s, "x", {1, 2, 3, 4});
  }
  if (auto g = decodeG826(p))
    for (const auto& c : *g) (void)g826RowTexts(c);
  (void)decodeEthState(p);
  (void)decodeEthStats(p);
  (void)decodeRs485(p);
  if (auto s = decodeSystem(p)) {
    (void)sixBytesText(s->dateTime.data());
    // Memory figures stay within the heap whatever the block reports.
    fuzz::requireMemoryFigures(s->total, {s->free()}, {double(s->gauge())});
  }
  if (auto h = decodeHdlc(p))
    for (const auto& c : h->channels) (void)hdlcRowTexts(c);
  (void)decodeDateReply(p);
  (void)parseSourceAddress(std::string(reinterpret_cast<const char*>(data), size));
  return 0;
}
