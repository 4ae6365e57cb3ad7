// Small text helpers of the site controller's codecs: printf-style formatting into a std::string (a decimal
// point whatever the locale). Typed values are read by the readers of common/typed_values.h.
#pragma once

#include <string>

namespace devices::zt {

std::string ztFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace devices::zt
