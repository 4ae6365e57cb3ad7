// The power dialogs' live charts.
#include "devices/power_feed/feed_chart.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "common/c_numbers.h"

namespace devices::feed {

// Turns histories of feed measurements into polylines on a black image. Each chart's tick stores
// the new values, maps them through points and feedChartRow to pixels, and hands the lines to
// feedChartDraw. The ЗГ-78 and ЮД-56/57 charts keep fixed slots and shift them after drawing,
// while the ЮД-55 chart writes into a ring and moves its start. The ЗГ-78 scales come from bounds
// shared by the whole program, which setBound changes and points reads at the next redraw.
int feedChartRow(float s, int height) {
  if (s > 1.0f) s = 1.0f;
  return int(std::trunc(double(height) - double(height) * double(s)));
}

// Rows count downward, so hi lands on row 0: 325 between 0 and 650 is 0.5, and at height 241 gives
// 120.5, cut to 120. lo and hi must differ, since their difference is the divisor.
int feedChartRowBetween(float v, float lo, float hi, int height) { return feedChartRow((v - lo) / (hi - lo), height); }

void feedChartDraw(QImage& img, const std::vector<std::vector<QPoint>>& lines, const std::vector<QRgb>& colours) {
  img.fill(Qt::black);
  QPainter p(&img);
  // Lines and colours are paired by index, and a surplus in either list is ignored. A line with
  // fewer than two points is skipped without shifting the colours of the others.
  for (std::size_t i = 0; i < lines.size() && i < colours.size(); ++i) {
    p.setPen(QColor::fromRgb(colours[i]));
    if (lines[i].size() >= 2) p.drawPolyline(lines[i].data(), int(lines[i].size()));
  }
}

// ---- ЗГ-78

std::array<FeedChartBounds, 3>& Zg78Chart::bounds() {
  // Indexed by Series, so the order must stay feed voltage, load current, PWM.
  static std::array<FeedChartBounds, 3> b{{{0, 650}, {0, 250}, {0, 2750}}};
  return b;
}

bool& Zg78Chart::frozen() {
  static bool f = false;
  return f;
}

const std::array<QRgb, 3>& Zg78Chart::colours() {
  static const std::array<QRgb, 3> c{qRgb(0, 255, 0), qRgb(255, 0, 255), qRgb(0, 255, 255)};
  return c;
}

void Zg78Chart::clear() {
  for (auto& h : history) h.fill(0.0f);
}

std::vector<QPoint> Zg78Chart::points(Series s, int width, int height) const {
  const auto& b = bounds()[std::size_t(s)];
  const auto& h = history[std::size_t(s)];
  std::vector<QPoint> out;
  out.reserve(kZg78ChartSlots + 1);
  const double step = double(width) / kZg78ChartSlots;
  double x = 0;
  out.emplace_back(0, feedChartRowBetween(h[0], b.lo, b.hi, height));
  for (int i = 0; i < kZg78ChartSlots; ++i) {
    // Truncating at each step drops the fraction instead of carrying it: width 450 moves one pixel
    // per slot, and so does width 700 with its step of 1.55. A width below 450 would keep each
    // point at x 0.
    x = std::trunc(x + step);
    out.emplace_back(int(x), feedChartRowBetween(h[std::size_t(i)], b.lo, b.hi, height));
  }
  return out;
}

bool Zg78Chart::tick(const std::optional<Zg78Record>& record, QImage& img) {
  if (!record) {
    clear();
    return false;
  }
  // Read once, so that storing and shifting agree within a tick. A frozen chart is still redrawn,
  // which makes changed bounds visible on the held curve.
  const bool still = frozen();
  if (!still) {
    history[FeedVoltage][kZg78ChartSlots - 1] = record->chartFeed;
    history[LoadCurrent][kZg78ChartSlots - 1] = record->chartLoad;
    history[Pwm][kZg78ChartSlots - 1] = record->pwm;
  }
  feedChartDraw(img,
                {points(FeedVoltage, img.width(), img.height()), points(LoadCurrent, img.width(), img.height()),
                 points(Pwm, img.width(), img.height())},
                {colours().begin(), colours().end()});
  // Shifting after the draw leaves the newest value in both of the last two slots; the next
  // unfrozen tick overwrites slot 449. Copying toward the start is sound for these overlapping
  // ranges.
  if (!still)
    for (auto& h : history) std::copy(h.begin() + 1, h.end(), h.begin());
  return true;
}

namespace {

const char* const kZg78SeriesNames[3] = {"U ЗГ", "I нагрузки", "ШИМ"};

}  // namespace

std::optional<std::string> Zg78Chart::setBound(Series s, bool upper, const std::string& text) {
  const std::string invalid =
      std::string("Неверное значение ") + (upper ? "верхней" : "нижней") + " границы " + kZg78SeriesNames[s];
  const auto v = feedScanFloat(text);
  if (!v) return invalid;
  auto& b = bounds()[std::size_t(s)];
  // The new bound must lie strictly beyond the opposite one, which keeps the divisor in
  // feedChartRowBetween positive. With 0 to 650, an upper bound of 0 is refused and 300 is taken.
  // The negated comparisons would refuse a NaN too.
  if (upper ? !(*v > b.lo) : !(*v < b.hi)) {
    if (s == FeedVoltage && upper) return std::string("Значение верхней границы U ЗГ должно быть больше нижней");
    return invalid;
  }
  (upper ? b.hi : b.lo) = *v;
  return std::nullopt;
}

std::string Zg78Chart::boundText(Series s, bool upper) {
  const auto& b = bounds()[std::size_t(s)];
  const float v = upper ? b.hi : b.lo;
  // The left-aligned format pads to six characters, so 650 becomes "650.0" and one blank;
  // feedScanFloat accepts such blanks when the text is read back. PWM 2750 shows as "2750".
  return common::formatC(s == Pwm ? "%.15g" : "%-6.1f", double(v));
}

// ---- ЮД-55

const std::array<QRgb, 3>& Oy55Chart::colours() {
  static const std::array<QRgb, 3> c{qRgb(0, 255, 0), qRgb(255, 0, 0), qRgb(0, 255, 255)};
  return c;
}

bool Oy55Chart::add(float battery, float total, float pwm) {
  ring[0][write] = battery;
  ring[1][write] = total;
  ring[2][write] = pwm;
  write = std::uint16_t((write + 1) % kOy55ChartSamples);
  // Once the ring is full the oldest sample is overwritten and start follows write: sample 241
  // goes into slot 0, and both indices become 1.
  if (count >= kOy55ChartSamples) start = std::uint16_t((start + 1) % kOy55ChartSamples);
  else ++count;
  return count >= 2;
}

std::vector<QPoint> Oy55Chart::points(int series, int width, int height) const {
  std::vector<QPoint> out;
  out.reserve(count);
  const double step = double(width) / kOy55ChartSamples;
  double x = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    const float v = ring[std::size_t(series)][(start + i) % kOy55ChartSamples];
    // Battery spans 50 to 60 V, total current 0 to 2 and PWM 0 to 1023, so 55 V lies at half
    // height.
    const float s = series == 0 ? (v - 50.0f) * 0.1f : series == 1 ? v * 0.5f : v / 1023.0f;
    if (i > 0) x = std::trunc(x + step);
    out.emplace_back(int(x), feedChartRow(s, height));
  }
  return out;
}

bool Oy55Chart::tick(float battery, float total, float pwm, QImage& img) {
  // The first sample is stored but leaves the image untouched, because one point makes no line.
  if (!add(battery, total, pwm)) return false;
  feedChartDraw(img, {points(0, img.width(), img.height()), points(1, img.width(), img.height()),
                      points(2, img.width(), img.height())},
                {colours().begin(), colours().end()});
  return true;
}

// ---- ЮД-56/57

const std::array<QRgb, 4>& Oy5657Chart::colours() {
  static const std::array<QRgb, 4> c{qRgb(0, 255, 0), qRgb(255, 0, 255), qRgb(255, 0, 0), qRgb(0, 255, 255)};
  return c;
}

void Oy5657Chart::clear() {
  for (auto& h : history) h.fill(0.0f);
}

std::vector<QPoint> Oy5657Chart::points(int series, int width, int height) const {
  const auto& h = history[std::size_t(series)];
  auto scaled = [series](float v) {
    switch (series) {
      // A battery voltage of 55 V gives 10 / 20, half the height; above 65 V the line stays at the
      // top edge.
      case 0: return (v - 45.0f) / 20.0f;
      case 1:
      case 2: return (v - 0.5f) / 5.0f;
      default: return v / 250.0f;
    }
  };
  std::vector<QPoint> out;
  out.reserve(kOy5657ChartSlots + 1);
  const double step = double(width) / kOy5657ChartSlots;
  double x = 0;
  out.emplace_back(0, feedChartRow(scaled(h[0]), height));
  for (int i = 0; i < kOy5657ChartSlots; ++i) {
    x = std::trunc(x + step);
    out.emplace_back(int(x), feedChartRow(scaled(h[std::size_t(i)]), height));
  }
  return out;
}

void Oy5657Chart::tick(float battery, float charge, float total, float offset, QImage& img) {
  // This order must match the series cases in points and the entries of colours.
  const float v[4] = {battery, charge, total, offset};
  for (std::size_t i = 0; i < 4; ++i) history[i][kOy5657ChartSlots - 1] = v[i];
  std::vector<std::vector<QPoint>> lines;
  for (int i = 0; i < 4; ++i) lines.push_back(points(i, img.width(), img.height()));
  feedChartDraw(img, lines, {colours().begin(), colours().end()});
  for (auto& h : history) std::copy(h.begin() + 1, h.end(), h.begin());
}

}  // namespace devices::feed
