// The replay program holds every fuzz target; the name it is started under (fuzz_<target>, a symbolic link
// beside it) or LINKO_FUZZ_TARGET picks the target. The replay main calls the two entry points below.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct FuzzTarget {
  const char* name;
  int (*testOneInput)(const std::uint8_t*, std::size_t);
  int (*initialize)(int*, char***);
};

}  // namespace

#include "fuzz_targets.inc"

namespace {

const FuzzTarget* g_target = nullptr;

std::string targetNameFrom(const char* program) {
  if (const char* env = std::getenv("LINKO_FUZZ_TARGET"); env && *env) return env;
  std::string base(program ? program : "");
  const auto slash = base.rfind('/');
  if (slash != std::string::npos) base.erase(0, slash + 1);
  constexpr const char* kPrefix = "fuzz_";
  if (base.rfind(kPrefix, 0) == 0) base.erase(0, std::strlen(kPrefix));
  return base;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string name = targetNameFrom(*argc > 0 ? (*argv)[0] : nullptr);
  for (const auto& t : kFuzzTargets)
    if (name == t.name) g_target = &t;
  if (!g_target) {
    std::fprintf(stderr, "no fuzz target \"%s\"; start this program as fuzz_<target> (or set "
                         "LINKO_FUZZ_TARGET), one of:\n", name.c_str());
    for (const auto& t : kFuzzTargets) std::fprintf(stderr, "  %s\n", t.name);
    std::exit(2);
  }
  return g_target->initialize ? g_target->initialize(argc, argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return g_target->testOneInput(data, size);
}

// The name of the target picked (after LLVMFuzzerInitialize), for the replay's thread census.
extern "C" const char* linkoFuzzTargetName() { return g_target ? g_target->name : ""; }
