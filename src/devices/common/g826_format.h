// G.826 error-performance texts shared by the line families: the ratio (mantissa and power of ten, taken
// from the single-precision value as the devices' own displays do) and the durations of AS and UAS.
#pragma once

#include <cstdint>
#include <string>

namespace devices {

// A ratio of two counts, rounded to single precision. Zero denominators are "no ratio".
struct G826Ratio {
  bool none = true;     // denominator 0: nothing to show
  bool below = false;   // below 10^-20
  long long mantissa = 0;
  int exponent = 0;
};

// numerator / denominator in single precision, then e = floor(log10 r) (r = 0 counts as e = -21) and
// m = floor(r / 10^e).
G826Ratio g826Ratio(double numerator, double denominator);

// The board's two labels: {"2*10", "-4"}, {"< 10", "-20"}, or two empty texts for no ratio.
struct G826RatioLabels {
  std::string mantissa, exponent;
};
G826RatioLabels g826RatioLabels(const G826Ratio& r);
// One text: "2*10E-4", "< 10E-20", or empty for no ratio.
std::string g826RatioText(const G826Ratio& r);

// Durations of s seconds: with `padded` (the board pages) "%03d.%02d:%02d:%02d" from one day on, else four
// blanks and "%02d:%02d:%02d"; without it (the block grid) the same day form or "%02d:%02d:%02d".
std::string g826Duration(std::uint32_t seconds, bool padded);

}  // namespace devices
