// G.826 ratio and duration texts.
#include "devices/common/g826_format.h"

#include <cmath>
#include <cstdio>

namespace devices {

G826Ratio g826Ratio(double numerator, double denominator) {
  G826Ratio out;
  if (denominator == 0) return out;
  out.none = false;
  const float r = static_cast<float>(numerator / denominator);
  // log10 and the division are taken of the single-precision value in double, so 1/100000 (just below
  // 10^-5 in single precision) reads 9*10^-6, as the devices show it.
  const double rv = static_cast<double>(r);
  const int e = (rv <= 0 || !std::isfinite(rv)) ? -21 : static_cast<int>(std::floor(std::log10(rv)));
  if (e < -20) {
    out.below = true;
    out.exponent = -20;
    return out;
  }
  out.exponent = e;
  const double m = std::floor(rv / std::pow(10.0, e));
  out.mantissa = (m > 9) ? 9 : static_cast<long long>(m);
  return out;
}

G826RatioLabels g826RatioLabels(const G826Ratio& r) {
  if (r.none) return {};
  if (r.below) return {"< 10", "-20"};
  return {std::to_string(r.mantissa) + "*10", std::to_string(r.exponent)};
}

std::string g826RatioText(const G826Ratio& r) {
  if (r.none) return {};
  if (r.below) return "< 10E-20";
  return std::to_string(r.mantissa) + "*10E" + std::to_string(r.exponent);
}

std::string g826Duration(std::uint32_t s, bool padded) {
  char b[48];
  const unsigned d = s / 86400, h = (s / 3600) % 24, m = (s / 60) % 60, sec = s % 60;
  if (d) std::snprintf(b, sizeof b, "%03u.%02u:%02u:%02u", d, h, m, sec);
  else std::snprintf(b, sizeof b, padded ? "    %02u:%02u:%02u" : "%02u:%02u:%02u", h, m, sec);
  return b;
}

}  // namespace devices
