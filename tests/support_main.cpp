// Shared main of every test program: sanitizer options, the test environment and a QApplication for the
// window suites.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

extern "C" {
// Read by the sanitizer runtimes before main; the environment can still override them.
const char* __asan_default_options() { return "detect_leaks=1:detect_stack_use_after_return=0"; }
const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }
// Leaks reported inside third-party libraries that the program does not own.
const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n"
         "leak:libdbus\n"
         "leak:libglib\n"
         "leak:libgobject\n"
         "leak:libQt6Gui\n"
         "leak:libQt6Core\n"
         "leak:libQt6Widgets\n"
         "leak:libQt6Network\n"
         "leak:libQt6Multimedia\n"
         "leak:libEGL\n"
         "leak:libGLX\n"
         "leak:libxcb\n"
         "leak:libpcap\n";
}
}

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  setenv("LINKO_SOURCE_DIR", LINKO_TEST_SOURCE_DIR, 0);
  setenv("LINKO_BINARY_DIR", LINKO_TEST_BINARY_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
