// The profile's rhost.dat (configured remote hosts) loaded into and saved from the transport's configured list.
#pragma once

#include <string>

namespace app {

// Reads rhost.dat into net::configuredRemoteHosts(), replacing the previous profile's list (no file: empty
// list). A message for the operator (unreadable file, bytes ignored) is returned, empty when all is well.
std::string LoadProfileRemoteHosts(const std::string& rhostPath);
// Writes the configured list to rhost.dat (temporary file, then rename); false with `error` on failure.
bool SaveProfileRemoteHosts(const std::string& rhostPath, std::string* error = nullptr);

}  // namespace app
