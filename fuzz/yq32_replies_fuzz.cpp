// Fuzz target: the ЯЧ-32 board's replies on 0x2C15 (state, statistics) and the transfer machine fed the same
// bytes as a reply in every state it reaches.
#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/shdsl_e1_board/yq32_stat_codec.h"
#include "devices/shdsl_e1_board/yq32_state_codec.h"
#include "devices/shdsl_e1_board/yq32_transfer.h"
#include "support/fuzz_support.h"

using namespace devices::yq32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const std::uint8_t> p(data, size);
  if (auto id = decodeIdentity(p)) (void)versionText(*id);
  if (auto r = decodePairState(p)) (void)pairTexts(r->state);
  if (auto r = decodeExtE1(p)) (void)extE1Texts((*r)[0]);
  if (auto r = decodeIntE1(p)) (void)intE1Texts(*r, 15);
  if (auto d = decodeDate(p)) (void)dateText(*d);
  if (auto s = decodeSystem(p)) {
    const auto f = memoryFigures(*s);
    fuzz::requireMemoryFigures(f.total, {f.free, f.used, f.maxUsed}, {double(f.usedPercent), double(f.maxPercent.value_or(0))});
  }
  if (auto h = decodeHdlc(p))
    for (int j = 0; j < 4; ++j) (void)hdlcGridRow(h->first, h->first + j);
  (void)decodeRs485(p);
  (void)decodeEth(p);
  // The machine in its read and write states: every reply is checked against what was asked.
  for (TransferMode mode : {TransferMode::Read, TransferMode::Write}) {
    Yq32Transfer t(Yq32Transfer::Hooks{[](std::span<const std::uint8_t>) {}, {}, {}});
    t.start(mode, 0x0102, 0x0105);
    for (int i = 0; i < 4; ++i) {
      t.tick();
      t.handleReply(p);
    }
  }
  return 0;
}
