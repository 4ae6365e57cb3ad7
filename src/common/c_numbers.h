// Numbers in texts with a decimal point whatever the C library's locale. The operators run the program in a
// Russian locale, whose decimal separator is a comma; the device files, frames, settings and exported texts
// and the windows' values are written and read with a point.
#pragma once

#include <cstdarg>
#include <string>

namespace common {

// Sets the C library's numeric locale to "C" for the whole process. Qt's application object takes the
// environment's locale for the C library, so every program of ours calls this right after making it.
void UseCNumbers();

// printf-style formatting in the "C" locale (for this call and this thread only): "%.1f" of 14.5 is "14.5".
std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformatC(const char* format, va_list args);

// sscanf in the "C" locale: "%f" reads "14.5" whole.
int scanC(const char* text, const char* format, ...) __attribute__((format(scanf, 2, 3)));

// strtod / strtof in the "C" locale.
double strtodC(const char* text, char** end);
float strtofC(const char* text, char** end);

// Runs in the "C" locale on this thread while it lives (for a C-library conversion not covered above).
class CNumbersScope {
 public:
  CNumbersScope();
  ~CNumbersScope();
  CNumbersScope(const CNumbersScope&) = delete;
  CNumbersScope& operator=(const CNumbersScope&) = delete;

 private:
  void* previous_;
};

}  // namespace common
