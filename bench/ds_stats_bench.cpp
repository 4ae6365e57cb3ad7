// The statistics listings and files: the call history of 200 records and a trace of 65535 records rendered
// (lines per second), and the snapshot of 255 nodes (about 13 MB) saved, loaded and archived.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <unistd.h>

#include "common/file_util.h"
#include "dispatch/engine/ds_stat_dump.h"
#include "dispatch/engine/ds_stat_render.h"
#include "dispatch/engine/ds_tar.h"

namespace {

using namespace dispatch::engine;
namespace fs = std::filesystem;

// One made-up node feeds the history listing and the snapshot, while the trace benchmark fills its
// own flat byte array. The two listings render into a new list of lines on each pass and report
// total lines over elapsed time. The snapshot benchmark copies the node 255 times, then takes each
// pass through save, read back, decode and archive in a temporary folder that is removed at the
// end.
DsNode dsStatsBenchNode() {
  DsNode n;
  n.ds_header[17] = 0x14;
  n.ds_header[18] = 0x03;
  n.record_count = 200;
  for (std::size_t i = 0; i < 200; ++i) {
    auto& r = n.records[i];
    r[0] = std::uint8_t(i);
    r[1] = std::uint8_t(1 + i % 2);
    r[2] = std::uint8_t(1 + i % 26);
    r[9] = 0x45;
    r[15] = 0x67;
    r[23] = std::uint8_t(i);
    r[22] = 0x20;
    r[20] = 0x69;
  }
  return n;
}

void BM_DsRenderHistory(benchmark::State& state) {
  // Pins local time to UTC, so that times converted through the C library do not depend on the
  // machine's zone.
  setenv("TZ", "UTC", 1);
  const DsNode node = dsStatsBenchNode();
  std::size_t lines = 0;
  for (auto _ : state) {
    DsLines out;
    DsStatRender(out, {false, true, 3}, node, 5);
    lines += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DsRenderHistory)->Unit(benchmark::kMicrosecond);

void BM_DsRenderTrace(benchmark::State& state) {
  setenv("TZ", "UTC", 1);
  const std::size_t count = 65535, size = 20;
  std::vector<std::uint8_t> records(count * size);
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* r = records.data() + i * size;
    // The byte fields repeat with different periods: record 256 has 0 again in bytes 0, 4 and 5,
    // but 1 + 256 % 10 = 7 in byte 6 and 1 + 256 % 12 = 5 in byte 7.
    r[0] = std::uint8_t(i);
    r[1] = 0x69;
    r[4] = std::uint8_t(i);
    r[5] = std::uint8_t(i % 256);
    r[6] = std::uint8_t(1 + i % 10);
    r[7] = std::uint8_t(1 + i % 12);
    r[16] = 0x45;
    r[19] = 0x67;
  }
  std::size_t lines = 0;
  for (auto _ : state) {
    DsLines out;
    DsTraceRender(out, {records, count, size, 5});
    lines += out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["lines_per_s"] = benchmark::Counter(double(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DsRenderTrace)->Unit(benchmark::kMillisecond);

void BM_DsStatDump255(benchmark::State& state) {
  // The process id keeps two runs at the same time out of each other's folder.
  const std::string dir = (fs::temp_directory_path() / ("ds_stats_bench_" + std::to_string(::getpid()))).string();
  fs::create_directories(dir + "/dsstat_tmp");
  DsNodeList list;
  for (int i = 0; i < 255; ++i) {
    auto n = std::make_unique<DsNode>(dsStatsBenchNode());
    n->record.node_id = std::uint16_t(i + 1);
    n->phone_count = 3;
    n->state_records.assign(3 * 51, 1);
    n->routes.assign(20, {});
    list.push_back(std::move(n));
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string path = dir + "/dsstat_tmp/stat.dss";
    if (!DsStatSaveDump(path, list, 1, 0)) state.SkipWithError("save failed");
    const auto image = common::readWholeFile(path);
    DsNodeList back;
    // The image is tested first, because a failed read leaves nothing to decode; a list of the
    // wrong length also fails.
    if (!image || decodeDsStatDump(*image, back) != DsStatLoad::Ok || back.size() != 255)
      state.SkipWithError("load failed");
    bytes = image ? image->size() : 0;
    const std::string archive = dir + "/out.dss";
    // Removes the previous pass's archive, so that each pass starts without one.
    std::remove(archive.c_str());
    if (TarAppendFolder(archive, dir, "dsstat_tmp", true) != 0) state.SkipWithError("archive failed");
  }
  state.counters["dump_bytes"] = double(bytes);
  fs::remove_all(dir);
}
BENCHMARK(BM_DsStatDump255)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
