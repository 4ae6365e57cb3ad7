// V5 unit replies as both windows' decoders meet them, with the input also taken as the request in flight,
// and the request ring read from raw memory (the first bytes give the indices).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/v5_unit/v5_exchange.h"
#include "devices/v5_unit/v5_test_codec.h"
#include "devices/v5_unit/v5_texts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::v5;
  const std::span<const std::uint8_t> input(data, size);
  const std::span<const std::uint8_t> pending = input.subspan(0, std::min<std::size_t>(size, 6));

  V5RegisterImage image;
  (void)v5DecodeConfigReply(image, input, pending);
  for (int port : {-1, 0, 1, 7}) (void)v5DecodeTestReply(input, pending, port);
  if (size >= 2) (void)v5StateGroup(data[0], data[1]);
  if (size >= 1) (void)v5TimeslotCell(std::uint16_t(data[0] | (size >= 2 ? (data[1] & 1) << 8 : 0)));
  (void)v5ParseNumber(std::string(reinterpret_cast<const char*>(data), size));

  W305Exchange ex([](const common::Addr4&, std::span<const std::uint8_t> q) { return std::uint32_t(q.size()); });
  ex.reset();
  ex.put(pending);
  const common::Addr4 unit{1, 1, 3, 7};
  ex.step(unit);
  if (ex.accept(unit, unit.data(), data, size)) ex.replyDone(unit);

  if (size >= 4) {
    const std::uint32_t rd = std::uint32_t(data[0] | data[1] << 8), wr = std::uint32_t(data[2] | data[3] << 8);
    W305RequestRing ring = W305RequestRing::fromRaw(input.subspan(4), rd, wr);
    std::uint8_t buf[255];
    std::uint8_t n = 0;
    for (int i = 0; i < 64 && ring.get(buf, n); ++i) ring.put(buf, n);
  }
  return 0;
}
