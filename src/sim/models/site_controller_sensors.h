// The simulated site controller's sensors and keys on port 11269: a 1-Wire bus of six temperature sensors
// (four registered in its 1123-byte configuration, two found only) with the search, list, image read and
// write exchanges and drifting temperatures; the key reader's list of users with its read and write
// exchanges; a voltage archive of ten days across a month boundary, with a day missing and a gap of three
// hours, for meters 16 and 18; and the sensor images of its analog-input modules (type 22), keyed by module
// number, with the module frame sub-ops 8..14, and the modules' own sensor buses: the search (sub-op 4),
// its state (5: not finished at the first ask after a start, finished after), the number found (6) and
// their records (7).
//
// The sensor modules are described by SimSensorModule so that the controller's module bus can list them in
// its table (type 22, number, versions, label) and report their found sensors.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

namespace net::sim {

struct SimSensorModule {
  std::uint16_t number = 0;
  std::uint16_t hardware = 0, software = 0;  // held version words (major in the low byte)
  std::array<std::uint8_t, 20> label{};      // Windows-1251
  std::array<std::uint8_t, 943> image{};     // what the module works with
  std::array<std::uint8_t, 943> pending{};   // records written since the last apply
  struct Found {
    std::array<std::uint8_t, 8> rom{};
    std::uint8_t kind = 0;
    float celsius = 20;  // what the sensor measures
  };
  std::vector<Found> found;  // the sensors on the module's own bus
  bool searching = false;    // a search was started and its state not yet asked
  std::uint32_t searches = 0;
};

struct SimArchiveSample {
  std::uint32_t time = 0;
  std::uint8_t whole = 0, hundredths = 0;
};

struct SiteControllerSensors {
  bool ready = false;
  // 1-Wire bus.
  std::array<std::uint8_t, 1123> oneWire{};
  std::array<std::uint8_t, 1123> oneWirePending{};
  std::array<std::array<std::uint8_t, 10>, 2> foundOnly{};  // ROM code and kind of the unregistered sensors
  std::uint32_t searchPolls = 0;
  std::uint32_t commits = 0;
  // Key reader: the 8-byte header and 50 records of 70 bytes, as kept and as being written.
  std::array<std::uint8_t, 3508> keys{};
  std::array<std::uint8_t, 3508> keysPending{};
  std::uint32_t keyWrites = 0;
  // Voltage archive per meter code.
  std::map<std::uint8_t, std::vector<SimArchiveSample>> archive;
  std::uint8_t sendMeter = 0;
  std::size_t sendFrom = 0, sendTo = 0;  // the samples still to be sent
  bool sending = false;
  // Analog-input modules with sensor images, by module number.
  std::map<std::uint16_t, SimSensorModule> modules;
};

// The archive's first sample (2026-11-25 00:00 UTC) and its period in seconds.
inline constexpr std::uint32_t kSimArchiveStart = 1795564800u;
inline constexpr std::uint32_t kSimArchivePeriod = 600;

void siteControllerSensorsStart(SiteControllerSensors& s);
// Answers one request; true when it was one of these exchanges (`out` holds the replies in order).
bool siteControllerSensorsRequest(SiteControllerSensors& s, const std::uint8_t* q, std::size_t n, std::uint32_t clockMs,
                                  std::vector<std::vector<std::uint8_t>>& out);
// The sensor modules for the controller's module table.
std::vector<const SimSensorModule*> siteControllerSensorModules(const SiteControllerSensors& s);

}  // namespace net::sim
