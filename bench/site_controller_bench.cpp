// Site controller: encoding and decoding its configuration image and module table, and one redraw of the
// main window with 31 value frames (offscreen).
#include <benchmark/benchmark.h>

#include <QApplication>

#include "common/c_numbers.h"
#include "devices/site_controller/TZT73_MainForm.h"
#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_module_table.h"

using namespace devices::zt;

// Three independent loops, each with its input filled before timing starts, so the measured part
// is the conversion or the redraw alone. The two round trips build a fresh target on every pass,
// and that construction counts in their time. The window benchmark needs the QApplication that
// main creates first.
static void BM_ConfigImageRoundTrip(benchmark::State& state) {
  ZtConfigImage img;
  for (std::size_t i = 0; i < kAnalogCount; ++i) img.analog[i].input = std::uint8_t(i);
  for (auto _ : state) {
    const auto bytes = encodeConfigImage(img);
    ZtConfigImage back;
    decodeConfigImageInto(bytes, back);
    benchmark::DoNotOptimize(back);
  }
}
BENCHMARK(BM_ConfigImageRoundTrip);

static void BM_ModuleTableRoundTrip(benchmark::State& state) {
  ZtModuleTable t;
  for (std::size_t i = 0; i < kModuleEntries; ++i) t.setEntry(i, ZtModuleEntry{22, std::uint16_t(i), 1, 1, 0, {}, 8});
  for (auto _ : state) {
    const auto bytes = t.encodeForSave();
    ZtModuleTable back;
    back.loadFromFile(bytes);
    // Computing the identifier is part of the timed pass and makes it depend on the loaded table.
    benchmark::DoNotOptimize(back.computeIdentifier());
  }
}
BENCHMARK(BM_ModuleTableRoundTrip);

static void BM_MainWindowRefreshView(benchmark::State& state) {
  ZtFamilyData& fam = familyData();
  // fam is a reference to shared data, so these values stay set after the benchmark ends.
  for (std::size_t i = 0; i < kAnalogCount; ++i) fam.deviceCopy.analog[i].input = std::uint8_t(i);
  for (std::size_t j = 0; j < kDiscreteCount; ++j) fam.deviceCopy.discrete[j].input = std::uint8_t(j);
  TZT73_MainForm w;
  // Frames the window sends are dropped here.
  w.send = [](const Frame&) {};
  w.devCfg = [] { return std::string(); };
  w.ZtBuildValuePanels();
  w.scheduler.identityReceived();
  for (auto _ : state) w.RefreshView();
}
BENCHMARK(BM_MainWindowRefreshView);

int main(int argc, char** argv) {
  // Qt picks its platform plugin while QApplication is constructed, so this must come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  common::UseCNumbers();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}
