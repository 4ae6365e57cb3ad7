// The power dialogs' chart ticks: the ЗГ-78 regulator chart (three 450-point polylines into 450 x 241 and
// the shift of the histories) against its shortest interval, 10 ms, the ЮД-55 chart (three 240-sample
// polylines) against its 100 ms and the ЮД-56/57 regulator chart (four 450-point polylines) against its 200 ms. `period_share` is the time of one tick as a share of its timer's period.
#include <benchmark/benchmark.h>

#include <cmath>

#include "devices/power_feed/feed_chart.h"

namespace {

using namespace devices::feed;

void BM_Zg78ChartTick(benchmark::State& state) {
  Zg78Chart chart;
  chart.clear();
  QImage img(kZg78ChartWidth, kZg78ChartHeight, QImage::Format_RGB32);
  Zg78Record r;
  int n = 0;
  for (auto _ : state) {
    r.chartFeed = 300.0f + 250.0f * std::sin(float(n) * 0.05f);
    r.chartLoad = 120.0f + 100.0f * std::cos(float(n) * 0.03f);
    r.pwm = float(n % 2750);
    ++n;
    benchmark::DoNotOptimize(chart.tick(r, img));
  }
  state.counters["period_share"] = benchmark::Counter(0.010, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_Zg78ChartTick);

void BM_Oy55ChartTick(benchmark::State& state) {
  Oy55Chart chart;
  QImage img(480, 241, QImage::Format_RGB32);
  for (int i = 0; i < kOy55ChartSamples; ++i) chart.add(52.0f, 0.5f, 500.0f);
  int n = 0;
  for (auto _ : state) {
    ++n;
    benchmark::DoNotOptimize(chart.tick(50.0f + float(n % 100) * 0.1f, float(n % 4) * 0.5f, float(n % 1023), img));
  }
  state.counters["period_share"] = benchmark::Counter(0.100, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_Oy55ChartTick);

void BM_Oy5657ChartTick(benchmark::State& state) {
  Oy5657Chart chart;
  chart.clear();
  QImage img(450, 241, QImage::Format_RGB32);
  int n = 0;
  for (auto _ : state) {
    ++n;
    chart.tick(53.0f + std::sin(float(n) * 0.05f), 1.5f + float(n % 4) * 0.5f, 3.0f + float(n % 7) * 0.3f,
               float(n % 250), img);
    benchmark::DoNotOptimize(img.constBits());
  }
  state.counters["period_share"] = benchmark::Counter(0.200, benchmark::Counter::kIsIterationInvariantRate |
                                                                 benchmark::Counter::kInvert);
}
BENCHMARK(BM_Oy5657ChartTick);

}  // namespace
BENCHMARK_MAIN();
