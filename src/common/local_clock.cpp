/*
 * Adds the UTC offset in force at this moment, summer time included, to the clock.
 */
#include "common/local_clock.h"

#include <ctime>

namespace common {

std::uint32_t LocalSecondsNow() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  return static_cast<std::uint32_t>(t + local.tm_gmtoff);
}

}  // namespace common
