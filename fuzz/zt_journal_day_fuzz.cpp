// Site controller journal days: the bytes as a day file decoded with a module table of the three module
// types whose configurations, the key cache and the 1-Wire list are cut from the same bytes, and the bytes as
// a reply handed to the reading machine in each of its reading states.
// Input: a day file (5-byte records with their data records).
#include <cstdint>
#include <span>
#include <vector>

#include "devices/site_controller/zt_journal_decoder.h"
#include "devices/site_controller/zt_journal_reader.h"

using namespace devices::zt;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> in(data, size);
  ZtConfigImage config;
  for (std::size_t i = 0; i < kAnalogCount; i += 3) {
    config.analog[i].input = std::uint8_t(i);
    config.analog[i].name.fill('a');  // no terminating zero inside the field's first 19 bytes but the last
    config.analog[i].name[19] = 0;
    config.analog[i].alr_mes.fill('m');
    config.analog[i].alr_mes[31] = 0;
  }
  ZtModuleTable modules;
  const std::uint8_t types[] = {kModuleAnalog, kModuleDiscrete, kModuleDry};
  for (std::size_t i = 0; i < 3; ++i) {
    ZtModuleEntry e;
    e.type = types[i];
    e.number = std::uint16_t(i);
    e.label.fill('L');
    modules.setEntry(i, e);
  }
  ZtKeyOwnerCache keys;
  keys.load(in);
  ZtOneWireImage oneWire;
  oneWire.loadFromFile(in);
  ZtJournalSources s;
  s.config = &config;
  s.modules = &modules;
  s.oneWire = &oneWire;
  s.keys = &keys;
  s.modelName = "ZT";
  // Configurations shorter than their type's size are what a damaged module file gives the decoder.
  s.moduleConfig = [&](std::uint8_t, std::uint16_t number) -> std::optional<std::vector<std::uint8_t>> {
    if (number == 1) return std::nullopt;
    return std::vector<std::uint8_t>(in.begin(), in.begin() + std::ptrdiff_t(std::min<std::size_t>(size, 864)));
  };
  const auto rows = decodeJournalDay(in, size / 5 + 3, s);
  (void)rows;

  ZtJournalReader reader;
  reader.start();
  reader.receive(in);
  Frame months{'0', 2, 1, 0xEA, 0x07, 12};
  reader.receive(months);
  reader.chooseMonth(0);
  reader.receive(in);
  Frame days{'0', 3, 0xEA, 0x07, 12};
  days.resize(5 + 62, 0);
  days[5] = 200;
  reader.receive(days);
  reader.readDay(0);
  reader.receive(in);
  for (int i = 0; i < 30; ++i) reader.tick();
  return 0;
}
