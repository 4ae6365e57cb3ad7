// rhost.dat: the profile's configured remote hosts (routers), up to 1000 records of 12 bytes, no header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "net/ConnectionRecord.h"

namespace net {

constexpr std::size_t kRhostRecordSize = 12;
constexpr std::size_t kMaxRhostRecords = 1000;

// One configured remote host; every address in wire order. This list is the operator's, not the run-time remote
// host table: discovery never writes it and it never fills that table.
struct RhostRecord {
  Ip4 externalIp{};  // offset 0
  Ip4 gateway{};     // offset 4
  Ip4 mask{};        // offset 8
  bool operator==(const RhostRecord&) const = default;
};

struct RhostLoadResult {
  bool ok = false;                 // false: the file could not be read (the list is then empty)
  bool missing = false;            // no such file: an empty list
  std::size_t ignoredBytes = 0;    // a tail that is not a whole record, or records beyond 1000
  std::string message;             // for the operator (empty when all is well)
};

// Decodes whole records (at most 1000); `ignoredBytes` tells what was left over.
std::vector<RhostRecord> DecodeRhost(std::span<const std::uint8_t> bytes, std::size_t* ignoredBytes = nullptr);
std::vector<std::uint8_t> EncodeRhost(std::span<const RhostRecord> records);

// Reads the file into `out` (replacing it: a profile without the file starts with an empty list).
RhostLoadResult LoadRhostDat(const std::string& path, std::vector<RhostRecord>& out);
// Writes at most 1000 records through a temporary file and a rename.
bool SaveRhostDat(const std::string& path, std::span<const RhostRecord> records, std::string* error = nullptr);

// The configured list of the loaded profile, edited by the settings window and handed to the scanner.
struct ConfiguredRemoteHosts {
  std::mutex lock;
  std::vector<RhostRecord> records;
};
ConfiguredRemoteHosts& configuredRemoteHosts();

}  // namespace net
