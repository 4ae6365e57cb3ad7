// Shared main of every test program: sanitizer options, the test environment, a QApplication for the
// window suites and the check of the single-thread list.
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <set>
#include <string>

#include "common/c_numbers.h"
#include "support/thread_census.h"

extern "C" {
// Read by the sanitizer runtimes before main; the environment can still override them. A quarantine of
// 16 MB (the runtime's default is 256 MB) still catches a use of freed memory within the many frees after it,
// and a suite process no longer touches a quarter of a gigabyte of fresh pages: a third of the suite's
// processor time went to the kernel's page faults.
const char* __asan_default_options() {
  return "detect_leaks=1:detect_stack_use_after_return=0:quarantine_size_mb=16";
}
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

namespace {

// tests/single_thread_suites.txt names the suites none of whose cases starts a thread; the thread-sanitizer
// pass (scripts/test-tsan) leaves them out. Every run checks the list: a listed suite whose case starts a
// thread fails the run. With LINKO_THREAD_CENSUS=<file> each case appends "<suite> <threads started>" to it
// (scripts/single-thread-suites rebuilds the list from that).
class ThreadCensus : public ::testing::EmptyTestEventListener {
 public:
  ThreadCensus() {
    std::ifstream in(std::string(LINKO_TEST_SOURCE_DIR) + "/tests/single_thread_suites.txt");
    std::string line;
    while (std::getline(in, line))
      if (!line.empty() && line[0] != '#') listed_.insert(line);
    if (const char* out = std::getenv("LINKO_THREAD_CENSUS"); out && *out) censusFile_ = out;
  }
  void OnTestStart(const ::testing::TestInfo&) override { before_ = linko_test::threadsStarted(); }
  void OnTestEnd(const ::testing::TestInfo& test) override {
    const std::uint64_t started = linko_test::threadsStarted() - before_;
    if (!censusFile_.empty()) {
      std::ofstream(censusFile_, std::ios::app) << test.test_suite_name() << ' ' << started << '\n';
    }
    if (started > 0 && listed_.count(test.test_suite_name())) {
      std::fprintf(stderr,
                   "%s.%s started %llu thread(s), but its suite is listed in tests/single_thread_suites.txt "
                   "(suites left out of the thread-sanitizer pass): take it off the list\n",
                   test.test_suite_name(), test.name(), static_cast<unsigned long long>(started));
      failed_ = true;
    }
  }
  bool failed() const { return failed_; }

 private:
  std::set<std::string> listed_;
  std::string censusFile_;
  std::uint64_t before_ = 0;
  bool failed_ = false;
};

}  // namespace

// A test program that starts the program's own application object (and so may not have one made here)
// defines this and returns true.
__attribute__((weak)) bool linkoTestsMakeTheirOwnApplication() { return false; }

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  auto* census = new ThreadCensus;  // owned by the listener list
  ::testing::UnitTest::GetInstance()->listeners().Append(census);
  setenv("LINKO_SOURCE_DIR", LINKO_TEST_SOURCE_DIR, 0);
  setenv("LINKO_BINARY_DIR", LINKO_TEST_BINARY_DIR, 0);
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  std::optional<QApplication> app;
  if (!linkoTestsMakeTheirOwnApplication()) {
    app.emplace(argc, argv);
    common::UseCNumbers();  // as the program does right after its application object
  }
  const int result = RUN_ALL_TESTS();
  return census->failed() ? 1 : result;
}
