// Profile load and tree build for generated profiles of 100, 500 and 1000 devices: time per load and
// peak resident memory.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "app/profile/device_table.h"
#include "app/main/device_tree_model.h"
#include "tools/lib/sample_profile_generator.h"

namespace {

// Measures loading a generated profile from disk and building its device tree at three sizes. Each
// size's folder is written on first request and remembered, so the timed loop covers only loading,
// tree reading and image calculation. Memory figures come from the process-wide peak, and main
// deletes the folders after all benchmarks have run.
const std::string& profileFolder(std::size_t n) {
  static std::map<std::size_t, std::string> folders;
  auto it = folders.find(n);
  if (it != folders.end()) return it->second;
  // The process id keeps two simultaneous runs from sharing a folder.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("linko_bench_profile_" + std::to_string(::getpid()) + "_" + std::to_string(n));
  app::writeSampleProfile(app::makeSampleNetwork(n), dir.string());
  return folders.emplace(n, dir.string()).first->second;
}

// The peak never falls during the process, so growth reads zero when an earlier run already
// reached a higher one; on Linux the unit is kilobytes.
long maxRssKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

void BM_LoadProfileAndBuildTree(benchmark::State& state) {
  const std::size_t n = std::size_t(state.range(0));
  const std::string dir = profileFolder(n);
  const auto files = app::profileConfigFilesIn(dir);
  const std::string tree = dir + "/DevTree.dtr", info = dir + "/pr_info.txt";
  const long rssBefore = maxRssKb();
  std::size_t items = 0;
  for (auto _ : state) {
    app::DeviceTables t;
    auto r = app::LoadProfileConfig(files, t);
    if (!r.loaded) {
      // SkipWithError does not leave the loop by itself, hence the break.
      state.SkipWithError(r.message.c_str());
      break;
    }
    auto tr = app::LoadProfileTree(tree, info, t);
    std::vector<int> depths;
    depths.reserve(tr.lines.size());
    for (const auto& l : tr.lines) depths.push_back(l.depth);
    std::vector<int> images = app::initialTreeImages(depths);
    app::updateTreeImages(depths, images, t, true);
    items = images.size();
    benchmark::DoNotOptimize(images.data());
  }
  state.counters["devices"] = double(n);
  state.counters["tree_items"] = double(items);
  state.counters["peak_rss_MB"] = double(maxRssKb()) / 1024.0;
  state.counters["rss_growth_MB"] = double(maxRssKb() - rssBefore) / 1024.0;
  state.counters["file_MB"] = double(std::filesystem::file_size(files.confNodes)) / 1e6;
}

}  // namespace

BENCHMARK(BM_LoadProfileAndBuildTree)->Arg(100)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // A size that a filter left out is generated here first and then removed.
  for (std::size_t n : {100, 500, 1000}) {
    // With an error code, a failed removal does not throw.
    std::error_code ec;
    std::filesystem::remove_all(profileFolder(n), ec);
  }
  return 0;
}
