// The console side of a simulated gate (UDP 5175): a status report for every telephone of the dispatcher
// network behind the gate, whatever code the request asks with. The operator's telephone (asked with code 99 or
// 127) is idle off-hook and reports the hold-queue count as well. A conference batch (a call frame of sub-code
// 2) is kept and accepted with a call frame of the same sub-code: its kind, final flag, count and first number.
//
// Words of the gate device (beside its DS_ words):
//   DS_CONSOLE_SILENT <number>                  the telephone never answers
//   DS_CONSOLE_AWAY <number> <period s> <away s>  the telephone is silent for the last <away s> of every period
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace net::sim {

struct DsConsoleAway {
  std::uint32_t periodSec = 0, awaySec = 0;
};

struct DsConsoleGatewaySim {
  std::set<std::uint64_t> phones;               // numbers of the network's telephones
  std::set<std::uint64_t> silent;
  std::map<std::uint64_t, DsConsoleAway> away;
  std::vector<std::vector<std::uint8_t>> batches;  // conference batches received, payloads in arrival order

  // Takes the DS_CONSOLE_ words of the gate; other words are left alone. `errors` gets bad words.
  void takeWords(const std::vector<std::vector<std::string>>& words, std::vector<std::string>* errors = nullptr);
  // The reply to one console frame at `clockMs` of the simulator, or nothing.
  std::optional<std::vector<std::uint8_t>> handle(std::span<const std::uint8_t> frame, std::uint32_t clockMs);
};

// The decimal value of a 6-byte BCD number (a nibble above 9 gives nothing).
std::optional<std::uint64_t> DsConsoleBcdValue(std::span<const std::uint8_t> bcd);

}  // namespace net::sim
