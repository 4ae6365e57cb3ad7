// Channel block configuration sets: the tagged image serialised and unpacked (goal: 20 000 a second each), and
// a whole set read through the transfer machine from a block that answers at once (wall time per read).
#include <benchmark/benchmark.h>

#include "common/ByteReader.h"
#include "devices/channel_block/yw_set_transfer.h"
#include "devices/channel_block/yw_tagged_image.h"

using namespace devices::yw;

namespace {

YwConfigSet sampleSet() {
  YwConfigSet c;
  c.image[img::kModuleTypes] = 3;
  c.image[img::kModuleTypes + 1] = 5;
  for (std::size_t i = img::kMapper; i < img::kSize; ++i) c.image[i] = std::uint8_t(i);
  c.phoneTable[0] = 20;
  return c;
}

void BM_TaggedSerialize(benchmark::State& st) {
  const YwConfigSet c = sampleSet();
  YwTaggedImage t;
  t.setSoftware(0x0207);
  t.setHardware(0x0400);
  for (auto _ : st) benchmark::DoNotOptimize(t.serialize(c));
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TaggedSerialize);

void BM_TaggedUnpack(benchmark::State& st) {
  YwTaggedImage t;
  t.setSoftware(0x0207);
  t.setHardware(0x0400);
  const auto image = t.serialize(sampleSet());
  YwConfigSet c;
  for (auto _ : st) benchmark::DoNotOptimize(t.unpack(image, c));
  st.SetItemsProcessed(st.iterations());
}
BENCHMARK(BM_TaggedUnpack);

// A full read of the 8341-byte list form from a block that answers every request in the same tick.
void BM_SetReadImmediatePeer(benchmark::State& st) {
  std::vector<std::uint8_t> stored(8341);
  for (std::size_t i = 0; i < stored.size(); ++i) stored[i] = std::uint8_t(i * 7);
  for (auto _ : st) {
    YwSetTransfer t;
    std::vector<std::vector<std::uint8_t>> replies;
    t.send = [&](const std::vector<std::uint8_t>& q) {
      std::vector<std::uint8_t> out{q[0]};
      if (q[0] == 0x20) {
        out.resize(9);
        common::storeU32Le(&out[1], std::uint32_t(stored.size()));
        out[5] = 3, out[6] = 0, out[7] = 2, out[8] = 11;
      } else if (q[0] == 0x21) {
        const auto off = common::loadU32Le(&q[1]);
        const auto len = common::loadU16Le(&q[5]);
        out.insert(out.end(), q.begin() + 1, q.begin() + 7);
        out.insert(out.end(), stored.begin() + off, stored.begin() + off + len);
      } else {
        out.insert(out.end(), {0, 0});
      }
      replies.push_back(std::move(out));
    };
    t.startRead(0x0300, 0x020B, stored.size());
    while (t.tick() == YwSetTransfer::Result::Running) {
      auto batch = std::move(replies);
      replies.clear();
      for (const auto& r : batch) t.onReply(r);
    }
    benchmark::DoNotOptimize(t.data());
  }
}
BENCHMARK(BM_SetReadImmediatePeer)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
