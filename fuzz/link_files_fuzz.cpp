// connect.dat and rhost.dat through their loaders, read from a temporary profile folder; what loads is written
// back and must read back the same.
// Input: a selector byte (bit 0: rhost.dat, else connect.dat), then the file's bytes.
#include <cstdint>
#include <string>
#include <vector>

#include "app/profile/remote_hosts_profile.h"
#include "net/ConnectionRecord.h"
#include "net/rhost_file.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  const bool rhost = in.flag();
  const std::string folder = fuzz::freshFolder("links");
  if (rhost) {
    const std::string path = folder + "/rhost.dat";
    fuzz::writeBytes(path, in.rest());
    std::vector<net::RhostRecord> records;
    const net::RhostLoadResult r = net::LoadRhostDat(path, records);
    if (!r.ok) return 0;
    const std::string again = folder + "/rhost2.dat";
    if (!net::SaveRhostDat(again, records)) std::abort();
    std::vector<net::RhostRecord> back;
    if (!net::LoadRhostDat(again, back).ok || back != records) std::abort();
    app::LoadProfileRemoteHosts(path);
    return 0;
  }
  const std::string path = folder + "/connect.dat";
  fuzz::writeBytes(path, in.rest());
  std::vector<net::ConnectionRecord> records;
  if (!net::LoadConnectDat(path, records)) return 0;
  if (records.size() > net::kMaxConnections) std::abort();
  const std::string again = folder + "/connect2.dat";
  if (!net::SaveConnectDat(again, records)) std::abort();
  std::vector<net::ConnectionRecord> back;
  if (!net::LoadConnectDat(again, back) || back.size() != records.size()) std::abort();
  for (std::size_t i = 0; i < back.size(); ++i)
    if (net::EncodeConnectionRecord(back[i]) != net::EncodeConnectionRecord(records[i])) std::abort();
  return 0;
}
