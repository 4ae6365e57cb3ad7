// A scan of the sample's dispatcher network of four nodes (a gate, two nodes in a loop, a node of the first
// version behind) over a link that loses, doubles, holds back and reorders the gate's answers, answers from
// another address or changes a byte: each input byte decides what becomes of one answer (past the input every
// answer arrives as sent). The engine then reads and writes the telephone sets. Whatever arrives, the network
// the engine keeps holds no node the network lacks, no node twice and no set count past its list; with every
// answer arriving it holds all four.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <vector>

#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"
#include "support/fuzz_support.h"

namespace {

struct DsHeldAnswer {
  common::Addr4 from;
  std::vector<std::uint8_t> data;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  fuzz::Input in(data, size);
  const auto network = dstest::dsSimSampleNetwork();
  dstest::DsEnginePeer peer;
  std::vector<DsHeldAnswer> held;
  bool faulted = false;
  const std::string gateName = peer.gate.nameText();
  peer.respond = [&](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    if (to != peer.gate.net_address) return;
    const auto answer = network->handle(gateName, f);
    if (!answer) return;
    auto r = *answer;
    auto deliver = [&](const common::Addr4& from, std::vector<std::uint8_t> bytes) {
      peer.push(from, std::move(bytes));
    };
    const int fault = in.u8() % 6;
    faulted |= fault != 0;
    switch (fault) {
      case 0:  // as sent, then whatever was held back
        deliver(to, r);
        for (auto& h : held) deliver(h.from, std::move(h.data));
        held.clear();
        break;
      case 1:  // lost
        break;
      case 2:  // twice
        deliver(to, r);
        deliver(to, r);
        break;
      case 3:  // held back until an answer goes through: late, after the ones sent later
        held.push_back({to, r});
        break;
      case 4:  // from a node that is not the gate
        deliver({10, 20, 3, std::uint8_t(7 + in.u8() % 3)}, r);
        break;
      default:  // one byte changed
        if (!r.empty()) r[in.u8() % r.size()] ^= std::uint8_t(1 + in.u8() % 255);
        deliver(to, r);
        break;
    }
  };
  DsNet engine(peer.ports());
  engine.dsnet_set_retries(1);
  engine.setGate(peer.gate);
  dstest::dsScanReadWritePhones(engine);

  if (engine.nodes().size() > 4 || (!faulted && engine.nodes().size() != 4)) std::abort();
  std::set<std::uint16_t> ids;
  for (const auto& n : engine.nodes()) {
    if (!ids.insert(n->record.node_id).second) std::abort();
    if (n->phone_count > 120) std::abort();
  }
  return 0;
}
