// The simulator's wiring and state files: simulate.ini and simulate.cfg read from a temporary profile's
// Simulate folder when the simulated link opens, a few seconds of the simulated network, and the close.
// Input: simulate.ini (16-bit length first), then simulate.cfg (the rest; a flags byte between: bit 0 no cfg).
#include <cstdint>
#include <string>

#include "common/file_util.h"
#include "net/ConnectionRecord.h"
#include "sim/simulator.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const auto ini = in.part();
  const bool noCfg = in.flag();
  const auto cfg = in.rest();
  const std::string folder = fuzz::freshFolder("profile");
  common::makeDirs(folder + "/Simulate");
  fuzz::writeBytes(folder + "/Simulate/simulate.ini", ini);
  if (!noCfg) fuzz::writeBytes(folder + "/Simulate/simulate.cfg", cfg);

  net::sim::Simulator sim;
  sim.setProfileFolder(folder);
  if (!sim.start(false)) std::abort();
  sim.setFrameSink([](std::span<const std::uint8_t>) {});
  net::ConnectionRecord rec;
  rec.linkName = "ETH_SIMULATE";
  rec.kind = net::kLinkSimulated;
  if (sim.openLink(rec) == 0) {
    for (int i = 0; i < 120; ++i) sim.tick();
    sim.closeLink(rec);
  }
  sim.stop();
  return 0;
}
