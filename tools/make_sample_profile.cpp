// Writes a sample profile folder: make_sample_profile FOLDER [DEVICE_COUNT] [PROFILE_NAME]
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tools/lib/sample_profile_generator.h"

// Checks the arguments and builds the whole network in memory before writing, so a rejected count
// leaves the folder untouched.
int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FOLDER [DEVICE_COUNT (default 40)] [PROFILE_NAME]\n", argv[0]);
    return 2;
  }
  long count = 40;
  if (argc >= 3) {
    char* end = nullptr;
    count = std::strtol(argv[2], &end, 10);
    // strtol stops at the first character it cannot use: "40x" leaves end on the x and is refused,
    // an empty argument gives 0 and fails the lower bound, and an overflowing one exceeds 65535.
    if (!end || *end != '\0' || count < 1 || count > 65535) {
      std::fprintf(stderr, "device count must be 1..65535\n");
      return 2;
    }
  }
  const std::string name = argc >= 4 ? argv[3] : "Пример сети";
  const app::SampleNetwork net = app::makeSampleNetwork(std::size_t(count), name);
  std::string error;
  if (!app::writeSampleProfile(net, argv[1], &error)) {
    std::fprintf(stderr, "cannot write the profile: %s\n", error.c_str());
    return 1;
  }
  std::printf("%s: %zu devices, %zu groups, %zu links\n", argv[1], net.devices.size(), net.groups.size(),
              net.links.size());
  return 0;
}
