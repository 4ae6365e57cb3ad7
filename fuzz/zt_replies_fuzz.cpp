// Site controller replies on port 11269: the routing table, the main window's decoders and the transfer
// machine in both modes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "devices/site_controller/zt_protocol.h"
#include "devices/site_controller/zt_stat_codec.h"
#include "devices/site_controller/zt_transfer.h"
#include "support/fuzz_support.h"

// The same bytes go, untouched, to three consumers in turn: the dispatcher with a decoder set for
// each receiver used here, the statistics reply decoder, and a transfer machine per mode. No reply
// is rejected up front, so each consumer has to cope with empty and short input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  const std::span<const std::uint8_t> r(data, size);
  ZtDispatcher d;
  AnalogValues av{};
  DiscreteValues dv{};
  d.set(ZtReceiver::MainIdentity, [](auto m) { decodeIdentity(m); });
  d.set(ZtReceiver::MainAnalog, [&](auto m) { decodeAnalogValues(m, av); });
  d.set(ZtReceiver::MainDiscrete, [&](auto m) { decodeDiscreteValues(m, dv); });
  d.set(ZtReceiver::MainClock, [](auto m) { decodeClock(m); });
  d.set(ZtReceiver::MainKey, [](auto m) { decodeKey(m); });
  d.set(ZtReceiver::MainDisarm, [](auto m) { decodeDisarmFlags(m); });
  d.set(ZtReceiver::MainModuleId, [](auto m) { decodeModuleId(m); });
  d.dispatch(r);
  ZtStatValues stat;
  if (takeStatReply(r, stat)) {
    const auto m = stat.mem.figures();
    // The figures are checked just for replies that takeStatReply accepts; otherwise stat would
    // hold nothing decoded.
    fuzz::requireMemoryFigures(m.total, {m.free, m.used, m.peakUsed}, {double(m.usedPercent), double(m.peakPercent)});
  }
  for (ZtTransferMode mode : {ZtTransferMode::Write, ZtTransferMode::Read}) {
    // Each mode gets a fresh machine, and a tick runs both before and after the reply.
    ZtTransferMachine m;
    m.start(mode, ZtConfigImage{}, 200, 150, 200);
    m.tick();
    m.onReply(r);
    m.tick();
  }
  return 0;
}
