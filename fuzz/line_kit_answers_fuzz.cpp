// Line path kit answers as the board and the modems send them: the input, cut into datagrams by its own
// length bytes, goes through the receive ring as kit channel answers (unescaping, every ParseAnswer of
// a chain whose info windows are open) and as 0x2702 register answers.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "devices/line_kit/kit_exchange.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::kit;
  const common::Addr4 board{10, 20, 2, 7};
  KitExchange ex([](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t> d) {
    return std::uint32_t(d.size());
  });
  ex.setup(board, {});
  ex.setAccepting(true);
  ex.ui.newDevice = [] { return true; };
  ex.ui.warn = [](TDevice&, const std::string&) {};
  // A chain to answer for: a modem of each kind at positions 0 to 2 with their node addresses.
  const std::uint8_t types[] = {0x33, 0x35, 0x36};
  for (std::uint8_t p = 0; p < 3; ++p) {
    std::uint8_t r[8] = {0x81, types[p], 3, 0x80, 10, 20, 2, std::uint8_t(8 + p)};
    std::vector<std::uint8_t> a{std::uint8_t(127 - p)};
    a.insert(a.end(), r, r + 8);
    std::uint8_t x = 0;
    for (auto b : a) x ^= b;
    a.push_back(x);
    ex.rxPut(kKitPort, board, a.size(), a.data());
  }
  ex.DispatchAnswers();
  ex.chain()->forEach([](TDevice& d) { d.InfoOpen = true; });

  std::size_t at = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(data[at] & 0x7F, size - at - 1);
    const bool direct = data[at] & 0x80;
    const std::uint8_t* p = data + at + 1;
    if (direct) ex.rxPut(kDirectPort, common::Addr4{10, 20, 2, 8}, n, p);
    else ex.rxPut(kKitPort, board, n, p);
    at += 1 + n;
    ex.DispatchAnswers();
  }
  ex.Tick(false);
  ex.Tick(true);
  return 0;
}
