// Standalone main for a fuzz target built without libFuzzer: replays every file of the folders (or files) on
// its command line through LLVMFuzzerTestOneInput, each also cut short and with a few bytes corrupted.
//
//   fuzz_<target> <seeds folder> [<finds folder>] ...
//
// The first folder must hold at least one input (a target without seeds is a mistake). A finds folder may be
// missing; when present, every find in it must be named in its FINDS file ("<name>: what it broke").
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/thread_census.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" const char* linkoFuzzTargetName();

namespace fs = std::filesystem;

namespace {

constexpr const char* kFindsList = "FINDS";
// Prefixes of each input, evenly spread over its length, and copies with one or a few bytes changed: twelve
// of each, or LINKO_FUZZ_VARIANTS of each (a target whose every run opens windows through the whole program
// takes fewer, see fuzz/CMakeLists.txt).
int variantCount() {
  static const int n = [] {
    const char* v = std::getenv("LINKO_FUZZ_VARIANTS");
    const int given = v && *v ? std::atoi(v) : -1;
    return given >= 0 && given <= 64 ? given : 12;
  }();
  return n;
}

// The input being replayed, named when a check aborts (the sanitizers print their own report first).
char g_current[4096] = "";

void onFatalSignal(int sig) {
  const char* head = "\nfuzz replay: failed on ";
  ::write(2, head, std::strlen(head));
  ::write(2, g_current, std::strlen(g_current));
  ::write(2, "\n", 1);
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

std::vector<std::uint8_t> readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(const std::vector<std::uint8_t>& d) {
  // A copy of exactly the input's size, so that the address sanitizer sees a read past its end.
  std::vector<std::uint8_t> exact(d);
  LLVMFuzzerTestOneInput(exact.empty() ? nullptr : exact.data(), exact.size());
}

// A fixed generator: every run replays the same variants.
std::uint32_t nextRandom(std::uint32_t& s) {
  s ^= s << 13;
  s ^= s >> 17;
  s ^= s << 5;
  return s;
}

std::size_t replayWithVariants(const std::vector<std::uint8_t>& d, std::uint32_t seed) {
  std::size_t runs = 0;
  run(d);
  ++runs;
  if (d.empty()) return runs;
  const int variants = variantCount();
  for (int i = 0; i < variants; ++i) {
    const std::size_t n = d.size() * static_cast<std::size_t>(i) / static_cast<std::size_t>(variants);
    run(std::vector<std::uint8_t>(d.begin(), d.begin() + static_cast<std::ptrdiff_t>(n)));
    ++runs;
  }
  std::uint32_t s = seed | 1u;
  for (int i = 0; i < variants; ++i) {
    std::vector<std::uint8_t> v(d);
    const int changes = 1 + static_cast<int>(nextRandom(s) % 4);
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = nextRandom(s) % v.size();
      switch (nextRandom(s) % 3) {
        case 0: v[at] = 0x00; break;
        case 1: v[at] = 0xFF; break;
        default: v[at] = static_cast<std::uint8_t>(nextRandom(s)); break;
      }
    }
    run(v);
    ++runs;
  }
  return runs;
}

std::uint32_t nameSeed(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) h = (h ^ c) * 16777619u;
  return h;
}

// The names listed in a FINDS file, each line "<name>: what it broke".
bool readFindsList(const fs::path& dir, std::set<std::string>& names) {
  std::ifstream in(dir / kFindsList);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    names.insert(line.substr(0, colon));
  }
  return true;
}

// The thread census the test programs keep, for a target's replay: tests/single_thread_suites.txt names the
// targets whose replay starts no thread (beside the suites), and the thread-sanitizer pass leaves those out.
// A listed target that starts one fails here; LINKO_THREAD_CENSUS names a file to which the count is added
// (scripts/single-thread-suites rebuilds the list from it).
bool threadCensus(const std::string& target) {
  const std::uint64_t started = linko_test::threadsStarted();
  if (const char* out = std::getenv("LINKO_THREAD_CENSUS"); out && *out)
    std::ofstream(out, std::ios::app) << target << ' ' << started << '\n';
  if (started == 0) return true;
  std::ifstream in(std::string(LINKO_TEST_SOURCE_DIR) + "/tests/single_thread_suites.txt");
  for (std::string line; std::getline(in, line);)
    if (line == target) {
      std::fprintf(stderr, "the replay of %s started %llu thread(s), but the target is listed in "
                           "tests/single_thread_suites.txt (run scripts/single-thread-suites)\n",
                   target.c_str(), static_cast<unsigned long long>(started));
      return false;
    }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::signal(SIGABRT, onFatalSignal);
  std::signal(SIGSEGV, onFatalSignal);
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s <seeds folder> [<finds folder or file>...]\n", argv[0]);
    return 2;
  }
  int failures = 0;
  std::size_t inputs = 0, runs = 0;
  for (int a = 1; a < argc; ++a) {
    const fs::path where(argv[a]);
    std::vector<fs::path> files;
    std::error_code ec;
    if (fs::is_regular_file(where, ec)) {
      files.push_back(where);
    } else if (fs::is_directory(where, ec)) {
      for (const auto& e : fs::directory_iterator(where, ec))
        if (e.is_regular_file() && e.path().filename() != kFindsList) files.push_back(e.path());
      std::sort(files.begin(), files.end());
      if (fs::exists(where / kFindsList) || a > 1) {
        std::set<std::string> listed;
        readFindsList(where, listed);
        for (const auto& f : files)
          if (!listed.count(f.filename().string())) {
            std::fprintf(stderr, "%s: not named in %s/%s with what it broke\n", f.string().c_str(),
                         where.string().c_str(), kFindsList);
            ++failures;
          }
      }
    } else if (a > 1) {
      continue;  // no finds yet
    }
    if (a == 1 && files.empty()) {
      std::fprintf(stderr, "%s: no seed inputs\n", where.string().c_str());
      return 1;
    }
    for (const auto& f : files) {
      std::snprintf(g_current, sizeof g_current, "%s (or a cut or corrupted copy)", f.string().c_str());
      runs += replayWithVariants(readFile(f), nameSeed(f.filename().string()));
      ++inputs;
    }
  }
  std::printf("%zu inputs replayed (%zu runs with their cut and corrupted copies)\n", inputs, runs);
  if (!threadCensus(linkoFuzzTargetName())) ++failures;
  return failures ? 1 : 0;
}
