// Module sensor files ".zt_086_dt", module sensor caches and the 1-Wire image, with the list rules run over
// whatever they hold; a file that reads must read the same once saved.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "devices/site_controller/zt_module_sensors.h"
#include "devices/site_controller/zt_onewire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  const std::span<const std::uint8_t> in(data, size);
  const ZtSensorFileResult r = decodeSensorFile(in);
  if (r.error == ZtSensorFileError::None) {
    // A file that reads is saved as it stands and reads back the same.
    const ZtSensorFileResult back = decodeSensorFile(encodeSensorFile(r.image));
    if (back.error != ZtSensorFileError::None || back.image != r.image) std::abort();
  }
  ZtModuleSensorList l;
  l.image = r.image;
  if (size > 4) {
    // The raw bytes as a cache area, as the loader would take them.
    std::copy_n(in.begin(), std::min(size, l.image.size()), l.image.begin());
    if (!moduleSensorCountValid(l.image)) l.image.fill(0);
  }
  for (std::size_t i = 0; i + 9 <= std::min<std::size_t>(size, 180); i += 9) {
    ZtFoundSensor f;
    std::copy_n(in.begin() + std::ptrdiff_t(i), 8, f.rom.begin());
    f.kind = in[i + 8];
    l.found.push_back(f);
  }
  l.refresh();
  if (!l.unregistered.empty()) l.registerEntry(0);
  if (l.count()) {
    l.applyToAll(0);
    l.removeRecord(l.count() - 1);
  }
  l.changeSum();
  encodeSensorFile(l.image);

  ZtOneWireImage ow;
  ow.loadFromFile(in);
  ZtFoundSensors found{};
  for (std::size_t i = 0; i < 20; ++i) found[i] = ow.sensorId(i);
  registerFoundSensor(ow, found, 0);
  removeRegisteredSensor(ow, 0);
  applyToAllSensors(ow, 1, 2, 3, 4, true, 15);
  for (std::size_t i = 0; i < 20; ++i) romCodeText(ow.sensorId(i).rom);
  return 0;
}
