// The simulated site controller's further services on port 11269: the event journal on its card (two months,
// a few days, one day file longer than 20480 bytes, records of every source kind), the interface statistics
// with their resets, calibration steps, the clock set by the operator (it then runs from the new time), the
// factory commands 'W' / 'X', the modem block ('@' / 'A') and the additional options with their CRC.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <map>
#include <vector>

namespace net::sim {

struct SiteControllerServices {
  bool ready = false;
  // Journal: (year, month) -> day -> file bytes.
  std::map<std::pair<int, int>, std::map<int, std::vector<std::uint8_t>>> journal;
  std::time_t clockOffset = 0;  // seconds added to the host's clock
  std::array<std::uint32_t, 3> eth{}, rs485{}, rs485_2{};  // received, sent, bad
  std::uint32_t ethBase = 0;
  std::array<std::uint8_t, 103> modem{};
  std::uint16_t rearmSeconds = 3600;
  std::uint8_t led = 1;
  std::uint16_t boardKind = 0;
  std::uint8_t dcRange = 1;
  std::uint32_t calibrations = 0;
};

// The journal's day file of the sample (also used by tests): `records` 5-byte records cycling through every
// source kind; key and module events carry their data records.
std::vector<std::uint8_t> siteControllerJournalDay(std::size_t records, std::uint8_t seed);

// Answers one request; true when it was one of these services (`out` then holds the reply, empty: none).
bool siteControllerService(SiteControllerServices& s, const std::uint8_t* q, std::size_t n,
                           std::vector<std::uint8_t>& out);

// The controller's clock.
std::time_t siteControllerNow(const SiteControllerServices& s);

}  // namespace net::sim
