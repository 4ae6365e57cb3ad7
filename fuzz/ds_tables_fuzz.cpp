// Table, parameter and call-queue replies as the engine meets them: byte 0 picks the status (0 the command's
// success status, 1 status 244, else the byte itself), bytes 1..2 the node's protocol version, the rest is the
// payload of the node's answer to every request of operations 5, 8, 11, 12/13, 14 and 15; also the call-queue
// image and the parameter block parsers over the whole input.
#include <cstddef>
#include <cstdint>

#include "dispatch/engine/ds_params.h"
#include "dispatch/engine/dsnet.h"
#include "support/ds_engine_peer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  const std::span<const std::uint8_t> input(data, size);
  (void)dsQueueImageDecode(input);
  if (size < 3) return 0;
  const std::uint16_t version = std::uint16_t(data[1] | (data[2] << 8));
  (void)dsParamBlockFromReply(input.subspan(3), version, 29);

  dstest::DsEnginePeer peer;
  peer.respond = [&peer, input](const common::Addr4& to, const std::vector<std::uint8_t>& f) {
    std::vector<std::uint8_t> r(f.begin(), f.begin() + 32 + f[29]);
    r[28] = input[0] == 0 ? std::uint8_t(f[28] + 16) : input[0] == 1 ? std::uint8_t(244) : input[0];
    r.insert(r.end(), input.begin() + 3, input.end());
    peer.push(to, std::move(r));
  };
  DsNet engine(peer.ports());
  engine.dsnet_set_retries(1);
  engine.setGate(peer.gate);
  auto node = std::make_unique<DsNode>();
  node->record.node_id = 1;
  node->record.timeout_ms = 20;
  node->ds_header[17] = std::uint8_t(version);
  node->ds_header[18] = std::uint8_t(version >> 8);
  node->routes.resize(12);
  DsNode& n = *node;
  engine.nodes().push_back(std::move(node));

  n.write_routes = 1;
  engine.dsnet_write_routes();
  n.table_request = kDsTableRoutes;
  engine.dsnet_read_tables();
  n.table_request = 2;
  engine.dsnet_read_tables();
  engine.dsnet_read_params(n);
  engine.dsnet_read_queues(n);
  n.trace_flag = 1;
  engine.dsnet_trace_block(false);
  n.write_params = 1;
  engine.dsnet_write_queues();
  return 0;
}
