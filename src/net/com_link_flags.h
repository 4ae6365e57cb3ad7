// Program-wide flags that the COM dial-up link's poll thread reads while a host is connected.
#pragma once

#include <atomic>

namespace net {

// Set while a site controller's window is open (the opener sets it, the window clears it on close).
inline std::atomic<bool>& siteControllerWindowOpen() {
  static std::atomic<bool> flag{false};
  return flag;
}

}  // namespace net
