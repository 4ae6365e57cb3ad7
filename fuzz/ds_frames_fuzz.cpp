// Dispatcher network replies as the engine meets them: the input is the gate's answer to every request (its
// request id patched in), so the header, the identity of command 1, the port pages of command 81 and the
// telephone-set pages of command 48 are all read from it; also the simulated gate's side and the console frame.
#include <cstddef>
#include <cstdint>

#include "dispatch/engine/ds_console_frame.h"
#include "dispatch/engine/dsnet.h"
#include "sim/models/ds_network.h"
#include "support/ds_engine_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  const std::vector<std::uint8_t> input(data, data + size);
  (void)parseDsFrame(input);
  (void)parseDsConsoleFrame(input);

  dstest::DsEnginePeer peer;
  peer.respond = [&peer, &input](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    auto r = input;
    if (r.size() >= 20) {
      r[18] = f[18];
      r[19] = f[19];
    }
    peer.push(to, std::move(r));
  };
  DsNet engine(peer.ports());
  engine.dsnet_set_retries(1);
  engine.setGate(peer.gate);
  dstest::dsScanReadWritePhones(engine);

  net::sim::DsSimNetwork sim;
  net::sim::DsSimNode gate;
  gate.name = "G";
  gate.gate = true;
  gate.version = 0x0314;
  gate.ports = {{1, 1, "N", 1}};
  sim.add(gate);
  net::sim::DsSimNode node;
  node.name = "N";
  node.version = 1;
  node.ports = {{1, 1, "G", 1}};
  sim.add(node);
  (void)sim.handle("G", input);
  return 0;
}
