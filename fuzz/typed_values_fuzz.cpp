// The readers of typed values over any text: a decimal they take is finite and within its bounds and reads the
// same with a point as with a comma; a whole number is within its bounds and reads back from its own digits;
// an address rendered back as "%d.%d.%d.%d" reads to itself.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/c_numbers.h"
#include "common/typed_values.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (const auto v = common::readTypedDecimal(text, -1000.0, 1000.0)) {
    if (!std::isfinite(*v) || *v < -1000.0 || *v > 1000.0) std::abort();
    std::string pointed = text;
    for (char& c : pointed)
      if (c == ',') c = '.';
    if (common::readTypedDecimal(pointed, -1000.0, 1000.0) != v) std::abort();
  }
  if (const auto f = common::readTypedFloat(text); f && !std::isfinite(float(*f))) std::abort();
  if (const auto w = common::readTypedWhole(text, -40, 6553)) {
    if (*w < -40 || *w > 6553) std::abort();
    if (common::readTypedWhole(std::to_string(*w), -40, 6553) != w) std::abort();
  }
  if (const auto a = common::readTypedIp4(text)) {
    const std::string again = common::formatC("%d.%d.%d.%d", (*a)[0], (*a)[1], (*a)[2], (*a)[3]);
    if (common::readTypedIp4(again) != a) std::abort();
  }
  return 0;
}
