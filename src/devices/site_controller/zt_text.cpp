/*
 * Hands a printf format and its variable arguments to common::vformatC and returns the text.
 */
#include "devices/site_controller/zt_text.h"

#include <cstdarg>

#include "common/c_numbers.h"

namespace devices::zt {

std::string ztFormat(const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  std::string out = common::vformatC(format, ap);
  va_end(ap);
  return out;
}

}  // namespace devices::zt
