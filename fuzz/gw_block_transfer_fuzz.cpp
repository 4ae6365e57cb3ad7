// The block protocol of older ХН-45 firmware fed with arbitrary replies and ticks, in both directions and for
// both types that use it; then the images convert back to the working form.
#include <cstdint>

#include "devices/tdm_gateway/gw_block_transfer.h"
#include "support/fuzz_support.h"

using namespace devices::gw;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.u8();
  GwWire wire;
  GwBlockTransfer::Env env{[](std::span<const std::uint8_t>) {}, [mode] { return (mode & 4) != 0; }, [] {},
                           [] { return GwLocalTime{}; }};
  GwBlockTransfer t(wire, (mode & 2) ? kTypeHN47 : kTypeHN45, env);
  t.start(mode & 1);
  for (int k = 0; k < 400 && in.left() > 2; ++k) {
    const auto reply = in.part();
    t.handleReply(reply);
    if (in.flag()) t.tick();
  }
  gwFromWire(wire, true);
  return 0;
}
