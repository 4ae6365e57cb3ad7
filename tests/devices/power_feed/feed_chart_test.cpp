// The power dialogs' charts: rows at and beyond the bounds, x steps truncated after every step, the ЗГ-78
// freeze and its refused bounds, the ЮД-55 ring from its second sample to the last 240.
#include <gtest/gtest.h>

#include "devices/power_feed/feed_chart.h"

using namespace devices::feed;

namespace {

// Puts the ЗГ-78 bounds back as they start, since they live as long as the program.
struct Zg78ChartBoundsRestore {
  ~Zg78ChartBoundsRestore() {
    Zg78Chart::bounds() = {{{0, 650}, {0, 250}, {0, 2750}}};
    Zg78Chart::frozen() = false;
  }
};

TEST(PowerChartGeometry, RowsAtAndBeyondTheBounds) {
  struct Case {
    float v, lo, hi;
    int height, row;
  } cases[] = {
      {0, 0, 650, 241, 241},    // the bottom edge
      {650, 0, 650, 241, 0},    // the top edge
      {700, 0, 650, 241, 0},    // above the upper bound: on the top edge
      {-10, 0, 650, 241, 244},  // below the lower bound: under the picture
      {325, 0, 650, 241, 120},  // 241 - 120.5, truncated
      {125, 0, 250, 241, 120},
  };
  for (const auto& c : cases) EXPECT_EQ(feedChartRowBetween(c.v, c.lo, c.hi, c.height), c.row) << c.v;
}

TEST(PowerChartGeometry, XStepsAreTruncatedAfterEveryStep) {
  Zg78Chart chart;
  chart.clear();
  struct Case {
    int width, lastX, secondX;
  } cases[] = {{450, 450, 1}, {900, 900, 2}, {300, 0, 0}};  // 2/3 px per slot never gets past 0
  for (const auto& c : cases) {
    const auto pts = chart.points(Zg78Chart::FeedVoltage, c.width, 241);
    ASSERT_EQ(pts.size(), 451u);
    EXPECT_EQ(pts[0].x(), 0);
    EXPECT_EQ(pts[1].x(), c.secondX) << c.width;
    EXPECT_EQ(pts.back().x(), c.lastX) << c.width;
  }
  Oy55Chart ring;
  for (int i = 0; i < 3; ++i) ring.add(50, 0, 0);
  const auto pts = ring.points(0, 360, 241);  // 1.5 px per sample: +1 each step
  ASSERT_EQ(pts.size(), 3u);
  EXPECT_EQ(pts[1].x(), 1);
  EXPECT_EQ(pts[2].x(), 2);
  EXPECT_EQ(pts[0].y(), 241);
}

TEST(PowerChartZg78, TickFreezeAndSilence) {
  Zg78ChartBoundsRestore restore;
  Zg78Chart chart;
  chart.clear();
  QImage img(kZg78ChartWidth, kZg78ChartHeight, QImage::Format_RGB32);
  Zg78Record r;
  r.chartFeed = 650;
  r.chartLoad = 100;
  r.pwm = 1000;
  ASSERT_TRUE(chart.tick(r, img));
  // The newest value went into slot 449 and moved to 448; slot 449 keeps it until the next tick.
  EXPECT_EQ(chart.history[Zg78Chart::FeedVoltage][448], 650.0f);
  EXPECT_EQ(chart.history[Zg78Chart::FeedVoltage][449], 650.0f);
  EXPECT_EQ(chart.history[Zg78Chart::FeedVoltage][447], 0.0f);
  ASSERT_TRUE(chart.tick(r, img));
  Zg78Chart::frozen() = true;
  r.chartFeed = 100;
  ASSERT_TRUE(chart.tick(r, img));
  EXPECT_EQ(img.pixel(448, 0), qRgb(0, 255, 0));  // slots 447 and 448 at the upper bound: the top edge
  EXPECT_EQ(chart.history[Zg78Chart::FeedVoltage][449], 650.0f);
  EXPECT_EQ(chart.history[Zg78Chart::FeedVoltage][446], 0.0f);
  // No status: the histories are emptied and nothing is drawn.
  EXPECT_FALSE(chart.tick(std::nullopt, img));
  EXPECT_EQ(chart.history[Zg78Chart::FeedVoltage][449], 0.0f);
  EXPECT_EQ(img.pixel(448, 0), qRgb(0, 255, 0));  // the picture stays
}

TEST(PowerChartZg78, BoundsRefusedOutOfOrder) {
  Zg78ChartBoundsRestore restore;
  struct Case {
    Zg78Chart::Series s;
    bool upper;
    const char* text;
    const char* refusal;  // nullptr: taken
  } cases[] = {
      {Zg78Chart::FeedVoltage, false, "650", "Неверное значение нижней границы U ЗГ"},
      {Zg78Chart::FeedVoltage, true, "0", "Значение верхней границы U ЗГ должно быть больше нижней"},
      {Zg78Chart::FeedVoltage, true, "x", "Неверное значение верхней границы U ЗГ"},
      {Zg78Chart::LoadCurrent, true, "-1", "Неверное значение верхней границы I нагрузки"},
      {Zg78Chart::Pwm, false, "3000", "Неверное значение нижней границы ШИМ"},
      {Zg78Chart::FeedVoltage, true, "700 В", "Неверное значение верхней границы U ЗГ"},  // text after the number
      {Zg78Chart::FeedVoltage, true, "nan", "Неверное значение верхней границы U ЗГ"},
      {Zg78Chart::FeedVoltage, true, " 700,0 ", nullptr},
      {Zg78Chart::Pwm, false, "-5", nullptr},
  };
  for (const auto& c : cases) {
    const auto r = Zg78Chart::setBound(c.s, c.upper, c.text);
    if (c.refusal) {
      ASSERT_TRUE(r) << c.text;
      EXPECT_EQ(*r, c.refusal);
    } else {
      EXPECT_FALSE(r) << c.text;
    }
  }
  EXPECT_EQ(Zg78Chart::bounds()[Zg78Chart::FeedVoltage].hi, 700.0f);
  EXPECT_EQ(Zg78Chart::boundText(Zg78Chart::FeedVoltage, true), "700.0 ");
  EXPECT_EQ(Zg78Chart::boundText(Zg78Chart::Pwm, false), "-5");
}

TEST(PowerChartOy55, DrawsFromTheSecondSampleAndKeepsTheLast240) {
  Oy55Chart ring;
  QImage img(480, 241, QImage::Format_RGB32);
  img.fill(Qt::white);
  EXPECT_FALSE(ring.tick(60, 0, 0, img));
  EXPECT_EQ(img.pixel(0, 0), qRgb(255, 255, 255));  // nothing drawn yet
  EXPECT_TRUE(ring.tick(60, 0, 0, img));
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 255, 0));  // (60 - 50) * 0.1 = 1: the top edge
  for (int i = 0; i < 248; ++i) ring.add(float(i), 0, 0);
  EXPECT_EQ(ring.count, 240u);
  EXPECT_EQ(ring.ring[0][ring.start], 8.0f);  // the oldest kept sample, drawn at the left
  const auto pts = ring.points(0, 480, 241);
  EXPECT_EQ(pts.size(), 240u);
  EXPECT_EQ(pts.back().x(), 478);
}

}  // namespace
