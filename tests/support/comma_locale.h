// The C library's numbers in the operators' Russian locale (decimal comma) while an object lives; the process's
// own numeric locale comes back after it.
#pragma once

#include <clocale>
#include <string>

namespace testsupport {

class CommaLocale {
 public:
  CommaLocale() {
    const char* now = std::setlocale(LC_NUMERIC, nullptr);
    previous_ = now ? now : "C";
    active_ = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
  }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }
  CommaLocale(const CommaLocale&) = delete;
  CommaLocale& operator=(const CommaLocale&) = delete;
  // False where the machine has no ru_RU.UTF-8 locale (scripts/setup makes it).
  bool active() const { return active_; }

 private:
  std::string previous_;
  bool active_ = false;
};

}  // namespace testsupport

// Skips the case where the machine has no Russian locale to try.
#define LINKO_REQUIRE_COMMA_LOCALE(guard)                                                           \
  if (!(guard).active()) GTEST_SKIP() << "no ru_RU.UTF-8 locale here (scripts/setup makes it)"
