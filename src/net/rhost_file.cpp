// rhost.dat: whole 12-byte records (external IP, gateway, mask), read at profile load, written atomically.
#include "net/rhost_file.h"

#include <algorithm>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace net {

// Converts the list of configured remote hosts between memory and fixed 12-byte records, and loads
// or saves it as a file. Loading goes through DecodeRhost and saving through EncodeRhost; both
// take the three addresses in the same order, so they must change together. Both stop at
// kMaxRhostRecords. Neither path touches the shared list from configuredRemoteHosts() unless the
// caller passes its records.
static_assert(kRhostRecordSize == 3 * 4, "rhost.dat record: three IPv4 addresses");

std::vector<RhostRecord> DecodeRhost(std::span<const std::uint8_t> bytes, std::size_t* ignoredBytes) {
  std::vector<RhostRecord> out;
  // 25 bytes give 2 records and 1 ignored byte; 12024 bytes give 1000 records and 24 ignored.
  const std::size_t whole = std::min(bytes.size() / kRhostRecordSize, kMaxRhostRecords);
  out.reserve(whole);
  common::ByteReader r(bytes.first(whole * kRhostRecordSize));
  for (std::size_t i = 0; i < whole; ++i) {
    RhostRecord rec;
    r.readInto(rec.externalIp.data(), 4);
    r.readInto(rec.gateway.data(), 4);
    r.readInto(rec.mask.data(), 4);
    out.push_back(rec);
  }
  if (ignoredBytes) *ignoredBytes = bytes.size() - whole * kRhostRecordSize;
  return out;
}

std::vector<std::uint8_t> EncodeRhost(std::span<const RhostRecord> records) {
  const std::size_t n = std::min(records.size(), kMaxRhostRecords);
  std::vector<std::uint8_t> out(n * kRhostRecordSize);
  common::ByteWriter w(out);
  for (std::size_t i = 0; i < n; ++i) {
    w.writeBytes(records[i].externalIp);
    w.writeBytes(records[i].gateway);
    w.writeBytes(records[i].mask);
  }
  return out;
}

RhostLoadResult LoadRhostDat(const std::string& path, std::vector<RhostRecord>& out) {
  RhostLoadResult res;
  out.clear();
  // A missing file counts as success, unlike an unreadable one; `missing` tells it from a file
  // that was read.
  if (!common::fileExists(path)) {
    res.ok = true;
    res.missing = true;
    return res;
  }
  auto bytes = common::readWholeFile(path);
  if (!bytes) {
    res.message = "Не удалось прочитать файл " + path;
    return res;
  }
  out = DecodeRhost(*bytes, &res.ignoredBytes);
  res.ok = true;
  if (res.ignoredBytes)
    res.message = "Файл " + path + ": пропущено байт: " + std::to_string(res.ignoredBytes) +
                  " (не целая запись или сверх 1000 записей)";
  return res;
}

bool SaveRhostDat(const std::string& path, std::span<const RhostRecord> records, std::string* error) {
  const auto bytes = EncodeRhost(records);
  return common::writeFileAtomic(path, std::span<const std::uint8_t>(bytes), error);
}

// Built on the first call and shared by the whole process. No lock is taken here, so callers hold
// the list's own lock while they use records.
ConfiguredRemoteHosts& configuredRemoteHosts() {
  static ConfiguredRemoteHosts list;
  return list;
}

}  // namespace net
