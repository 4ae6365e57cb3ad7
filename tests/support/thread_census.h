// Counts the threads a test program starts (every pthread_create of the process, Qt's own included), so that
// the suite knows which cases run on one thread only: those need no run under the thread sanitizer. The same
// file keeps Qt's child-process start working under that sanitizer (see clone() there).
#pragma once

#include <cstdint>

namespace linko_test {

// Threads started since the program began.
std::uint64_t threadsStarted();

}  // namespace linko_test
