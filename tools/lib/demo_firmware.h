// Demo firmware images for the simulated devices of the sample network: one per family that the simulator
// upgrades, each a little later than the version the sample's devices report.
#pragma once

#include <string>
#include <vector>

namespace app {

struct DemoFirmware {
  std::string fileName;
  std::vector<std::uint8_t> file;  // the whole image file
};

std::vector<DemoFirmware> makeDemoFirmware();

}  // namespace app
