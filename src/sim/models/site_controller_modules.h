// The simulated site controller's RS-485 bus: an analog-input (22), a discrete input/output (23), a dry-contact
// (25) and a serial-to-network (26) module, registered in the controller's table, and one more dry-contact
// module on the bus that is not registered. The controller answers the table identifier '%', presence '&',
// the unregistered list '!', the registered table ' ', the table write '#' / '$', the module configuration
// read ')', write ''' and apply '(', the status area '2', output switching '4' and the '3' pass-through
// (calibration steps and the current check of the analog-input module, the serial module's data, which comes
// back as its echo, and its keep-alive).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace net::sim {

// The analog-input module on the simulated bus. Its temperature sensor images are held by the sensor model
// (site_controller_sensors), which answers the module's sensor sub-operations under this number.
inline constexpr std::uint16_t kSimAnalogModuleNumber = 101;
inline constexpr std::uint16_t kSimAnalogModuleHardware = 0x0201;  // 1.02
inline constexpr std::uint16_t kSimAnalogModuleSoftware = 0x0402;  // 2.04

struct SimBusModule {
  std::uint8_t type = 0;
  std::uint16_t number = 0, hardware = 0, software = 0;
  std::vector<std::uint8_t> image;    // u16 status size, then the records (as written into the module)
  std::vector<std::uint8_t> pending;  // blocks written since the last apply
  std::uint16_t checksum = 0;
  std::array<std::uint8_t, 4> outputs{};  // discrete module: output states 15 on / 240 off
  std::uint32_t calibrationSteps = 0;
  std::uint32_t serialBytes = 0;
};

struct SiteControllerModules {
  bool ready = false;
  std::array<std::uint8_t, 32 * 31> table{};    // the registered entries
  std::array<std::uint8_t, 32 * 31> written{};  // entries of the table write in progress
  std::vector<SimBusModule> bus;
};

// Answers one request of the module bus; true when it was one (`out` then holds the reply, empty: none).
bool siteControllerModules(SiteControllerModules& m, std::uint32_t clockMs, const std::uint8_t* q, std::size_t n,
                           std::vector<std::uint8_t>& out);

// The identifier of the registered table (CRC-16 of its 992 bytes), as '%' reports it.
std::uint16_t siteControllerModuleTableId(const SiteControllerModules& m);

}  // namespace net::sim
