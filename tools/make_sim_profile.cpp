// Writes a profile whose network is simulated (link "ETH_SIMULATE"):
//   make_sim_profile [--no-routes] FOLDER [ETHERNET_BOARDS (default 3)] [BUS_BOARDS (default 1)] [PROFILE_NAME]
// --no-routes: the devices keep their addresses but have empty routing tables.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/lib/sim_profile_generator.h"

namespace {
bool number(const char* s, long lo, long hi, long& out) {
  char* end = nullptr;
  out = std::strtol(s, &end, 10);
  return end && *end == '\0' && out >= lo && out <= hi;
}
}  // namespace

int main(int argc, char** argv) {
  app::SimNetworkLayout layout;
  if (argc >= 2 && std::string(argv[1]) == "--no-routes") {
    layout.emptyTables = true;
    --argc;
    ++argv;
  }
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s [--no-routes] FOLDER [ETHERNET_BOARDS 1..200] [BUS_BOARDS 0..32] [PROFILE_NAME]\n", argv[0]);
    return 2;
  }
  long v = 0;
  if (argc >= 3) {
    if (!number(argv[2], 1, 200, v)) { std::fprintf(stderr, "ETHERNET_BOARDS must be 1..200\n"); return 2; }
    layout.ethernetHosts = std::size_t(v);
  }
  if (argc >= 4) {
    if (!number(argv[3], 0, 32, v)) { std::fprintf(stderr, "BUS_BOARDS must be 0..32\n"); return 2; }
    layout.busHosts = std::size_t(v);
  }
  if (argc >= 5) layout.profileName = argv[4];
  const app::SimNetworkFiles files = app::makeSimNetwork(layout);
  std::string error;
  if (!app::writeSimProfile(files, argv[1], &error)) {
    std::fprintf(stderr, "cannot write the profile: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu simulated devices\n", argv[1], files.devices.size());
  return 0;
}
