// The offscreen application of the window fuzz targets.
#include "support/offscreen_app.h"

#include <QApplication>

#include "common/c_numbers.h"

// The font library keeps what it caches until the process ends; a window target's leak check looks at what
// the program itself holds.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }

namespace fuzz {

void offscreenApplication(const char* programName) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char* argv[] = {const_cast<char*>(programName), nullptr};
  new QApplication(argc, argv);
  common::UseCNumbers();
}

}  // namespace fuzz
