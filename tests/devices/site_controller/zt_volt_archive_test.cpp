// The voltage archive: calendar arithmetic, the sample frames and their capacity, the exchange against the
// simulated controller (range, day walk across a month boundary, data with acknowledgements), the chart's
// series and gaps, and the text file.
#include <gtest/gtest.h>

#include "common/ByteReader.h"
#include "devices/site_controller/zt_volt_archive.h"
#include "sim/models/site_controller_sensors.h"

using namespace devices::zt;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes frame(std::size_t n, std::uint32_t t0, std::uint8_t flags = 0) {
  Bytes f{0, 'V', 3, 0, 0, std::uint8_t(flags | n)};
  for (std::size_t k = 0; k < n && n != 31; ++k) {
    std::uint8_t b[4];
    common::storeU32Le(b, std::uint32_t(t0 + k * 60));
    f.insert(f.end(), b, b + 4);
    f.insert(f.end(), {60, 25});
  }
  return f;
}

// Runs the window's timer against the simulated controller until `until` holds or 100000 ticks pass.
struct ArchiveRig {
  net::sim::SiteControllerSensors sim;
  ZtVoltArchive a;
  std::vector<std::string> boxes;
  int days = 0, charts = 0;
  ArchiveRig() { net::sim::siteControllerSensorsStart(sim); }
  // Notes what a step asks for, then takes its requests to the simulator and feeds each reply
  // straight back in. Through the recursion an acknowledgement fetches further frames within the
  // same call; it ends when a step sends nothing or no reply comes.
  void handle(const ZtArchiveStep& s) {
    if (s.box) boxes.push_back(*s.box);
    if (s.daysReady) ++days;
    if (s.buildChart) ++charts;
    for (const Frame& f : s.send) {
      std::vector<Bytes> out;
      net::sim::siteControllerSensorsRequest(sim, f.data(), f.size(), 0, out);
      for (const Bytes& r : out) handle(a.onReply(r));
    }
  }
  template <class P>
  bool runUntil(P until) {
    // The condition is tested before each tick, so one that already holds returns at once without
    // moving the archive on.
    for (int t = 0; t < 100000; ++t) {
      if (until()) return true;
      handle(a.tick());
    }
    return false;
  }
};

}  // namespace

TEST(VoltArchive, CalendarArithmetic) {
  EXPECT_EQ(dateOf(net::sim::kSimArchiveStart), (ZtDate{2026, 11, 25}));
  EXPECT_EQ(dateOf(951782400), (ZtDate{2000, 2, 29}));
  for (std::int64_t d : {0ll, 59ll, 11016ll, 20000ll, 24000ll}) EXPECT_EQ(daysFromDate(dateFromDays(d)), d);
  EXPECT_EQ(dateText({2026, 2, 1}), "01.02.2026");
  EXPECT_EQ(parseDateText("02.01.2026"), (ZtDate{2026, 1, 2}));
  EXPECT_FALSE(parseDateText("32.13.2026"));
  EXPECT_EQ(timeDateText(net::sim::kSimArchiveStart + 3661), "01:01:01   25.11.2026");
}

TEST(VoltArchive, SampleFramesAndCapacity) {
  const auto f = decodeSampleFrame(frame(30, 1000, 0x80));
  ASSERT_TRUE(f);
  EXPECT_TRUE(f->ack);
  ASSERT_EQ(f->samples.size(), 30u);
  EXPECT_FLOAT_EQ(f->samples[0].volts, 60.25f);
  EXPECT_TRUE(decodeSampleFrame(frame(31, 0))->end);
  EXPECT_TRUE(decodeSampleFrame(frame(2, 0, 0x40))->error);
  Bytes cut = frame(3, 0);
  // The count still says 3, which needs 6 + 18 = 24 bytes; with 23 the frame is refused whole, not
  // read as two samples.
  cut.pop_back();
  EXPECT_FALSE(decodeSampleFrame(cut));
  EXPECT_FALSE(decodeSampleFrame(Bytes{0, 'V', 3, 0, 0}));

  std::vector<ZtArchiveSample> all;
  all.reserve(kArchiveCapacity);
  const ZtSampleFrame full = *decodeSampleFrame(frame(30, 0));
  // 259200 / 30 = 8640 frames fill the archive exactly. The same frame is appended each time, so
  // repeated sample times are accepted.
  for (std::size_t k = 0; k < kArchiveCapacity / 30; ++k) ASSERT_TRUE(appendSamples(all, full));
  EXPECT_EQ(all.size(), 259200u);
  const ZtSampleFrame one = *decodeSampleFrame(frame(1, 0));
  EXPECT_FALSE(appendSamples(all, one));
  EXPECT_EQ(all.size(), 259200u);
}

TEST(VoltArchive, DayWalkAcrossAMonthSortsByDateAndSkipsTheEmptyDay) {
  ArchiveRig rig;
  rig.a.setMeter(16);
  rig.a.restart();
  ASSERT_TRUE(rig.runUntil([&] { return rig.a.state() == 5; }));
  std::vector<std::string> texts;
  for (const ZtDate& d : rig.a.days()) texts.push_back(dateText(d));
  // 29.11.2026 is absent because it has no samples. Sorting the texts instead of the dates would
  // put 01.12 before 25.11.
  const std::vector<std::string> want{"25.11.2026", "26.11.2026", "27.11.2026", "28.11.2026", "30.11.2026",
                                      "01.12.2026", "02.12.2026", "03.12.2026", "04.12.2026", "05.12.2026"};
  EXPECT_EQ(texts, want);  // by date: December after November, the last (newest) day at the end
  EXPECT_TRUE(rig.boxes.empty());

  // 2026-12-03 from 14:00 to 15:50: the sag below the limits is there.
  ASSERT_TRUE(rig.a.requestData(ZtDate{2026, 12, 3}, 15, 50, 1, 50));
  ASSERT_TRUE(rig.runUntil([&] { return rig.charts == 1; }));
  // The request names the end, 15:50, and the length, 1 h 50 min. A ten-minute step over 110
  // minutes gives 12 samples with both ends included.
  EXPECT_EQ(rig.a.samples().size(), 12u);
  ZtMeterLimits m{"Ввод 60В", 600, 40, 70, 44, 66, 15};
  const ZtVoltChart c = buildVoltChart(rig.a.samples(), m);
  EXPECT_EQ(c.series[3].front().colour, ZtPointColour::Orange);
  EXPECT_EQ(c.series[3].back().colour, ZtPointColour::Red);
  // After the data the range is asked again and the days come back.
  ASSERT_TRUE(rig.runUntil([&] { return rig.a.state() == 5 && rig.days == 2; }));

  // The day with the three-hour gap.
  ASSERT_TRUE(rig.a.requestData(ZtDate{2026, 12, 2}, 14, 0, 5, 0));
  ASSERT_TRUE(rig.runUntil([&] { return rig.charts == 2; }));
  const ZtVoltChart g = buildVoltChart(rig.a.samples(), m);
  // A break is marked on one point, the first sample after it, however many samples are missing.
  const auto gaps = std::count_if(g.series[3].begin(), g.series[3].end(),
                                  [](const ZtChartPoint& p) { return p.colour == ZtPointColour::Gap; });
  EXPECT_EQ(gaps, 1);

  // An interval without data.
  ASSERT_TRUE(rig.runUntil([&] { return rig.a.state() == 5; }));
  ASSERT_TRUE(rig.a.requestData(ZtDate{2026, 11, 29}, 12, 0, 1, 0));
  // This wait relies on requestData having left state 5; otherwise it would end before the first
  // tick, with no box raised.
  ASSERT_TRUE(rig.runUntil([&] { return rig.a.state() == 5; }));
  EXPECT_EQ(rig.boxes.back(), "Данные в указанном диапазона в архиве отсутствуют");
}

TEST(VoltArchive, EmptyArchiveSilenceAndDataSilenceKeepsWhatArrived) {
  ArchiveRig rig;
  rig.a.setMeter(17);  // not archived: first and last time 0
  rig.a.restart();
  ASSERT_TRUE(rig.runUntil([&] { return rig.a.state() == 7; }));
  EXPECT_EQ(rig.boxes, std::vector<std::string>{"Данные в архиве отсутствуют"});

  ZtVoltArchive silent;
  silent.setMeter(16);
  silent.restart();
  int sends = 0;
  // Only the number of requests is kept and nothing is delivered, so the archive gives up in state
  // 3 after its 30 sends.
  for (int t = 0; t < 1000 && silent.state() != 3; ++t) sends += int(silent.tick().send.size());
  EXPECT_EQ(silent.state(), 3);
  EXPECT_EQ(sends, 30);

  // Data frames stop coming: after 30 s the samples received are drawn.
  ArchiveRig r2;
  r2.a.setMeter(16);
  r2.a.restart();
  ASSERT_TRUE(r2.runUntil([&] { return r2.a.state() == 5; }));
  // The 23 hours up to 23:00 hold more samples than the 30 one frame can carry, so the transfer is
  // still unfinished after the first frame.
  ASSERT_TRUE(r2.a.requestData(ZtDate{2026, 11, 26}, 23, 0, 23, 0));
  r2.handle(r2.a.tick());  // 8
  ZtArchiveStep s = r2.a.tick();  // 9: the request
  ASSERT_EQ(s.send.size(), 1u);
  std::vector<Bytes> out;
  // The simulator is called directly because handle would deliver the acknowledgement and let the
  // data go on.
  net::sim::siteControllerSensorsRequest(r2.sim, s.send[0].data(), s.send[0].size(), 0, out);
  ASSERT_GE(out.size(), 2u);
  r2.a.onReply(out[0]);
  const ZtArchiveStep first = r2.a.onReply(out[1]);  // one frame; its acknowledgement is lost
  EXPECT_EQ(first.send.at(0), archiveAckRequest());
  bool drawn = false;
  // The steps of these ticks are not delivered either, so the chart can come only from the
  // archive's own timeout.
  for (int t = 0; t < 400 && !drawn; ++t) drawn = r2.a.tick().buildChart;
  EXPECT_TRUE(drawn);
  EXPECT_EQ(r2.a.samples().size(), 30u);
}

TEST(VoltArchive, ChartSeriesBoundsAndText) {
  std::vector<ZtArchiveSample> s{{1000, 50}, {1600, 69}, {2200, 71}, {2800, 45}, {4600, 39}, {5200, 0.0f}};
  ZtMeterLimits m{"V_60_1", 600, 40, 70, 44, 66, 0x0F};
  const ZtVoltChart c = buildVoltChart(s, m);
  ASSERT_EQ(c.series.size(), 9u);
  EXPECT_FLOAT_EQ(c.upper, 71 + 7.1f);
  EXPECT_FLOAT_EQ(c.lower, -5.0f);  // a lower bound of exactly 0 becomes -5
  EXPECT_EQ(c.series[3].size(), 6u);
  // Outer limits are 40 and 70, inner 44 and 66: 50 and 45 are green, 69 orange, 71 and 0 red. 39
  // is beyond the outer limit too, but it follows 1800 s after the sample before it, and the gap
  // mark wins over the limit colour; steps of 600 s are no gap.
  const std::vector<ZtPointColour> want{ZtPointColour::Green, ZtPointColour::Orange, ZtPointColour::Red,
                                        ZtPointColour::Green, ZtPointColour::Gap, ZtPointColour::Red};
  for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(c.series[3][i].colour, want[i]) << i;
  EXPECT_EQ(c.series[3][1].x, 600);
  for (std::size_t k : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(c.series[k].size(), 2u) << k;
  EXPECT_TRUE(c.series[7].empty());
  ZtMeterLimits off = m;
  // series[1] had two points with the flags set, so its being empty here shows that the flags
  // switch it off.
  off.flags = 0;
  EXPECT_TRUE(buildVoltChart(s, off).series[1].empty());

  const std::string text = archiveText({{net::sim::kSimArchiveStart + 3723, 60.5f}}, "Ввод 60В");
  EXPECT_EQ(text, "Ввод 60В             \r\nДата        Время     Напряжение, В\r\n"
                  "25.11.2026  01:02:03  60.50               \r\n\r\n");
}
