// The live charts of the power dialogs, drawn into an image: the ЗГ-78 regulator chart (three 450-slot
// histories between the operator's bounds) and the ЮД-55 chart (three 240-sample rings, fixed scales).
// Each series is a polyline whose x advances by width / slots, truncated to whole pixels after every step.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRgb>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/power_feed/feed_codec.h"

namespace devices::feed {

// The row of a fraction s of the height (s above 1 is taken as 1; below 0 it falls under the bottom edge).
int feedChartRow(float s, int height);
// The row of a value between the bounds lo and hi.
int feedChartRowBetween(float v, float lo, float hi, int height);
// Draws the polylines on a black image.
void feedChartDraw(QImage& img, const std::vector<std::vector<QPoint>>& lines, const std::vector<QRgb>& colours);

constexpr int kZg78ChartSlots = 450, kZg78ChartWidth = 450, kZg78ChartHeight = 241;

struct FeedChartBounds {
  float lo = 0, hi = 0;
};

// The ЗГ-78 chart: feed voltage (lime), load current (fuchsia), PWM (aqua).
class Zg78Chart {
 public:
  enum Series { FeedVoltage = 0, LoadCurrent = 1, Pwm = 2 };
  // The bounds and the freeze flag live as long as the program and are kept between openings.
  static std::array<FeedChartBounds, 3>& bounds();
  static bool& frozen();
  static const std::array<QRgb, 3>& colours();

  void clear();
  // One tick against the board's record (nothing while no status is held: the histories are emptied and
  // false returned, nothing is drawn). Otherwise the newest values go into slot 449 unless frozen, the image is
  // redrawn, and the histories move one slot toward the start unless frozen.
  bool tick(const std::optional<Zg78Record>& record, QImage& img);
  // The polyline of a series: from the left edge at slot 0's row, then one point per slot.
  std::vector<QPoint> points(Series s, int width, int height) const;
  // A bound typed into its edit: nothing when taken, else the refusal text (the bound stays).
  static std::optional<std::string> setBound(Series s, bool upper, const std::string& text);
  // The bound as its edit shows it.
  static std::string boundText(Series s, bool upper);

  std::array<std::array<float, kZg78ChartSlots>, 3> history{};
};

// The ЮД-55 chart: battery voltage (lime), total current (red), PWM code (aqua), the last 240 samples.
constexpr int kOy55ChartSamples = 240;
class Oy55Chart {
 public:
  static const std::array<QRgb, 3>& colours();
  void clear() { start = write = count = 0; }
  // Stores one sample; true when there are at least two to draw.
  bool add(float battery, float total, float pwm);
  // The polyline of a series from the oldest sample on.
  std::vector<QPoint> points(int series, int width, int height) const;
  // Adds a sample and redraws when there are two; true when it drew.
  bool tick(float battery, float total, float pwm, QImage& img);

  std::array<std::array<float, kOy55ChartSamples>, 3> ring{};
  std::uint16_t start = 0, write = 0, count = 0;
};

// The ЮД-56/57 regulator chart: battery voltage (lime, 45..65 V), charge current (fuchsia, 0.5..5.5 A), total
// current (red, 0.5..5.5 A) and table offset (aqua, 0..250), 450 slots each, the newest in the last.
constexpr int kOy5657ChartSlots = 450;
class Oy5657Chart {
 public:
  static const std::array<QRgb, 4>& colours();
  void clear();
  // The polyline of a series: from the left edge at slot 0's row, then one point per slot.
  std::vector<QPoint> points(int series, int width, int height) const;
  // One tick with a status: the values into the last slot, the image redrawn, every history one slot on.
  void tick(float battery, float charge, float total, float offset, QImage& img);

  std::array<std::array<float, kOy5657ChartSlots>, 4> history{};
};

}  // namespace devices::feed
