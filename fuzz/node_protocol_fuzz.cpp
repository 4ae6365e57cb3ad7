// Node-protocol replies: the reply codecs on their own, then the retry machine and the table machine driven by
// a fake transport whose peer answers each request as the input says (no answer, a reply built on the request
// with any code and payload, raw bytes, late or twice).
// Input: a codec part (16-bit length first), the node's route and width, then the engine's calls and answers.
#include <cstdint>
#include <vector>

#include "net/node_protocol.h"
#include "support/fuzz_support.h"
#include "support/node_fakes.h"

namespace {

constexpr int kMaxCalls = 4;
constexpr int kMaxAnswers = 64;

void codecs(std::span<const std::uint8_t> b) {
  if (auto v = net::ParseNodeReply(b)) {
    if (v->route.size() > b.size() || v->payload.size() > b.size()) std::abort();
  }
  common::DeviceRecord rec;
  net::DecodeOpenReply(b, rec);
  net::DecodePortList(rec, b);
  if (auto chunk = net::DecodeReadTableReply(b)) net::StoreTableChunk(rec, *chunk);
  net::DecodeReadNameReply(b);
  net::DecodeEthernetReply(b);
  net::DecodeHostEntryReply(b);
  net::NodeTablesCrc(&rec);
}

// The peer: one answer per request from the input, until the input or the answer budget runs out.
void answer(fuzz::Input& in, nodefake::FakeQueueB& queue, const nodefake::SentDatagram& s, int& budget) {
  if (budget-- <= 0 || !in.left()) return;
  const std::uint8_t how = in.u8();
  const std::int64_t delay = std::int64_t(in.u8()) * 40;
  std::vector<std::uint8_t> reply;
  switch (how % 4) {
    case 0:
      return;  // lost
    case 1:
    case 3: {
      const std::uint8_t code = (how & 0x80) ? in.u8() : static_cast<std::uint8_t>(s.command() + 16);
      const auto payload = in.part();
      reply = nodefake::makeReply(s.bytes, code, payload, in.u8());
      break;
    }
    default:
      reply = fuzz::toVector(in.part());
      break;
  }
  queue.push(reply, delay);
  if (how % 4 == 3) queue.push(reply, delay + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  codecs(in.part());

  nodefake::NodeBench b;
  b.proto.SetNodeRetryCount(static_cast<std::uint8_t>(1 + in.u8() % 3));
  int budget = kMaxAnswers;
  b.transport.onSend = [&](const nodefake::SentDatagram& s) { answer(in, b.queue, s, budget); };

  common::DeviceRecord node;
  node.node_id = in.u16();
  node.route_len = static_cast<std::uint16_t>(in.u8() % 9);
  for (std::size_t i = 0; i < node.route_len; ++i) node.route[i] = in.u8();
  node.table_width = static_cast<std::uint8_t>(in.u8() % 17);
  node.root_ip = {192, 168, 1, 50};
  node.timeout_ms = 1000;

  static const std::uint8_t kCommands[] = {net::kCmdOpen, net::kCmdReadName, net::kCmdReadEthernet,
                                           net::kCmdGreeting, net::kCmdReadHostEntry, net::kCmdApplyTables};
  std::vector<std::uint8_t> source(1024);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<std::uint8_t>(i * 7);
  for (int c = 0; c < kMaxCalls && in.left(); ++c) {
    const std::uint8_t op = in.u8();
    const std::uint8_t table = static_cast<std::uint8_t>(in.u8() % 4);
    const std::uint16_t offset = static_cast<std::uint16_t>(in.u16() % 600);
    const std::uint16_t length = static_cast<std::uint16_t>(in.u16() % 600);
    switch (op % 3) {
      case 0: {
        const std::uint8_t cmd = kCommands[(op >> 2) % (sizeof kCommands)];
        auto reply = b.proto.NodeRequestWithRetries(node, node.node_id, cmd, nullptr, 0);
        if (reply && cmd == net::kCmdOpen) {
          if (auto v = net::ParseNodeReply(reply->data)) net::DecodeOpenReply(v->payload, node);
        }
        break;
      }
      case 1:
        b.proto.ReadNodeTable(node, table, offset, length);
        break;
      default:
        b.proto.WriteNodeTable(node, table, offset, source.data(), length);
        break;
    }
  }
  return 0;
}
