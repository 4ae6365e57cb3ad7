// Line path kit answers as the board and the modems send them: the input, cut into datagrams by its own
// length bytes, goes through the receive ring as kit channel answers (unescaping, every ParseAnswer of
// a chain whose info windows are open: modems of one and two pairs, with one and two E1 ports, both
// regenerators) and as 0x2702 register answers to two modems, one reading and one writing its
// configuration, with an editor open on each.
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
  ex.mapperDump = "/dev/null";
  // A chain to answer for: a two-pair head, modems of other kinds with their node addresses, a ЖОЛ-7 on
  // both lines and a ЖОЛ on line B.
  struct Member {
    std::uint8_t address, type;
    bool regenerator;
  } const members[] = {{0, 0x36, false}, {1, 0x33, false}, {2, 0x3F, false},
                       {3, 0x35, false}, {4, 58, true},    {0x81, 57, true}};
  for (const Member& m : members) {
    std::vector<std::uint8_t> a{std::uint8_t((m.address & 0x80) | (127 - (m.address & 0x7F))), 0x81, m.type, 3, 0x80};
    if (!m.regenerator) a.insert(a.end(), {10, 20, 2, std::uint8_t(8 + m.address)});
    std::uint8_t x = 0;
    for (auto b : a) x ^= b;
    a.push_back(x);
    ex.rxPut(kKitPort, board, a.size(), a.data());
    ex.DispatchAnswers();
  }
  struct NoEditor : KitConfigUi {
    void box(Box, const std::string&) override {}
    void status(const std::string&) override {}
    void progressStep() override {}
    void progressReset() override {}
    void transferDone(bool) override {}
    void transferFailed(bool) override {}
    void restartAction() override {}
    void dipConfig(std::uint8_t) override {}
  } editor;
  ex.chain()->forEach([&editor](TDevice& d) {
    d.InfoOpen = true;
    d.ConfigDialog = &editor;
  });
  KitChain::Find f;
  if (TDevice* head = ex.chain()->FindByChainAddress(0, f)) {
    head->StartConfigRead();
    head->StateFlags |= kStConfigQuery;
  }
  if (TDevice* two = ex.chain()->FindByChainAddress(2, f)) two->StartConfigWrite();
  if (TDevice* jol7 = ex.chain()->FindByChainAddress(4, f)) jol7->StartConfigRead();

  std::size_t at = 0;
  unsigned directs = 0;
  while (at < size) {
    const std::size_t n = std::min<std::size_t>(data[at] & 0x7F, size - at - 1);
    const bool direct = data[at] & 0x80;
    const std::uint8_t* p = data + at + 1;
    if (direct) ex.rxPut(kDirectPort, common::Addr4{10, 20, 2, std::uint8_t(directs++ % 2 ? 10 : 8)}, n, p);
    else ex.rxPut(kKitPort, board, n, p);
    at += 1 + n;
    ex.DispatchAnswers();
  }
  for (int i = 0; i < 4; ++i) ex.Tick(i % 2);
  ex.chain()->forEach([](TDevice& d) { d.ConfigDialog = nullptr; });
  return 0;
}
