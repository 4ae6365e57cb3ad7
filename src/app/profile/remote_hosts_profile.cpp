// rhost.dat of the profile: loaded at profile load, written when the settings window closes.
#include "app/profile/remote_hosts_profile.h"

#include <mutex>

#include "net/rhost_file.h"

namespace app {

std::string LoadProfileRemoteHosts(const std::string& rhostPath) {
  std::vector<net::RhostRecord> records;
  const net::RhostLoadResult r = net::LoadRhostDat(rhostPath, records);
  net::ConfiguredRemoteHosts& list = net::configuredRemoteHosts();
  std::lock_guard<std::mutex> g(list.lock);
  list.records = std::move(records);
  return r.message;
}

bool SaveProfileRemoteHosts(const std::string& rhostPath, std::string* error) {
  std::vector<net::RhostRecord> copy;
  {
    net::ConfiguredRemoteHosts& list = net::configuredRemoteHosts();
    std::lock_guard<std::mutex> g(list.lock);
    copy = list.records;
  }
  return net::SaveRhostDat(rhostPath, copy, error);
}

}  // namespace app
