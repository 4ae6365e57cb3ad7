// Replies of dispatcher nodes to the statistics reads: the input (after its first byte, which picks the status:
// the command's own, or 244 for a value above 0xF0) is the payload every request of operations 6, 7, 9 and 10
// is answered with, and it goes through the reply readers directly with every group.
#include <cstddef>
#include <cstdint>

#include "dispatch/engine/ds_stats_ops.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  if (size == 0) return 0;
  const bool refused = data[0] > 0xF0;
  const std::vector<std::uint8_t> payload(data + 1, data + size);

  auto node = std::make_unique<DsNode>();
  node->ds_header[17] = 0x14;
  node->ds_header[18] = 0x03;
  node->phone_count = 3;
  node->state_records.assign(3 * kDsStateRecordSize, 0);
  for (std::size_t i = 0; i < 4; ++i) (void)dsStateStore(*node, i, payload);
  for (std::uint8_t g = 0; g <= 11; ++g)
    for (std::size_t index : {std::size_t(0), std::size_t(199), std::size_t(200), std::size_t(255)})
      (void)dsStatsReply(*node, g, index, payload);
  if (const auto r = dsEventsReplyParse(payload)) {
    for (std::uint8_t mode : {0, 1}) {
      (void)dsEventsStore(*node, mode, *r, 0, 3);
      (void)dsEventsStore(*node, mode, *r, 198, 300);
    }
  }

  dstest::DsEnginePeer peer;
  peer.respond = [&peer, &payload, refused](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    if (f.size() < 32 || f.size() < 32u + f[29]) return;
    std::vector<std::uint8_t> r(f.begin(), f.begin() + 32 + f[29]);
    r[28] = refused ? 244 : std::uint8_t(f[28] + 16);
    r.insert(r.end(), payload.begin(), payload.end());
    peer.push(to, std::move(r));
  };
  DsNet engine(peer.ports());
  engine.dsnet_set_retries(1);
  engine.setGate(peer.gate);
  node->record = peer.gate;
  node->record.timeout_ms = 20;
  node->record.node_id = 1;
  node->state_request = 0x81;
  node->stats_request = 0x0FFF;
  node->event_kind = 2;
  node->pending_command = std::vector<std::uint8_t>{1, 2, 3};
  engine.nodes().push_back(std::move(node));
  engine.dsnet_set_event_limit(40);
  engine.dsnet_read_phone_states();
  engine.dsnet_read_stats();
  engine.dsnet_read_events();
  engine.nodes()[0]->event_kind = 1;
  engine.dsnet_read_events();
  engine.dsnet_send_commands();
  return 0;
}
