// Fuzz target: the optical ring terminal's replies on 0x2C0B. The input is a run of replies, each one length
// byte and its bytes, taken in turn into one terminal state (poll replies, loopbacks, identification) and
// decoded as the SFP information and the statistics pages; the view is built after each.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "devices/optical_ring/ring_codec.h"
#include "devices/optical_ring/ring_stats_pages.h"
#include "devices/optical_ring/ring_view.h"
#include "devices/optical_ring/sfp_lines.h"
#include "support/fuzz_support.h"

using namespace devices::ring;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RingState s;
  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(data[at], size - at - 1);
    const std::span<const std::uint8_t> reply(data + at + 1, n);
    at += 1 + n;
    (void)takeRingReply(s, reply);
    const RingView v = buildRingView(s, "fuzz", {1, 2, 3, 4});
    for (const auto& st : v.streams)
      if (st.mark != kMarkNormal && st.mark != kMarkReserved && st.mark != kMarkAlarm) std::abort();
    (void)ringTitles(s.ident);
    (void)ringLoopbackTexts(s);
    if (auto info = decodeSfpInfo(reply))
      if (info->port != 1 && info->port != 2) std::abort();
    if (auto u = decodeRingStats(reply, s.ident)) {
      for (const auto& [row, cells] : u->reserveRows)
        if (cells.size() != 73) std::abort();
      std::uint64_t free = 0, heap = 0;
      for (const auto& [name, text] : u->labels) {
        if (name == "lbl_free_heap") free = std::stoull(text);
        if (name == "lbl_heap_size") heap = std::stoull(text);
      }
      fuzz::requireMemoryFigures(heap, {free}, {double(u->gauge.value_or(0))});
    }
  }
  return 0;
}
