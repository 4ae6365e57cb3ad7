// The single-instance rule over local sockets: every running copy listens on its own socket in a per-user
// runtime folder and answers how many of its windows match (the application title once set, and the main
// window while its caption begins with the title), then restores and raises itself. A new copy asks every
// socket there and adds the answers; a socket nobody listens on is stale and is removed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QLocalServer;

namespace platform {

// $LINKO_INSTANCE_DIR when set (tests), else <runtime folder>/linkoscope-instances; created (0700).
std::string instanceFolder();

// What the new copy does with the count of matching windows: 1 tell the operator and end, 2 end silently,
// 0 or 3 and more start.
enum class InstanceAction { Start, ExitWithMessage, ExitSilently };
InstanceAction decideByCount(std::uint8_t count);

// Asks every copy listening in `folder`; each connection and answer waits at most `waitMs`. Returns the
// sum of the answers, kept in 8 bits. Stale sockets are removed. `ownSocket` (if given) is skipped.
std::uint8_t RestoreRunningCopies(const std::string& folder, int waitMs = 1000, const std::string& ownSocket = {});

// The listening side of one copy. Runs on the GUI thread; `count` and `restore` are called there.
class InstanceServer {
 public:
  InstanceServer(std::function<std::uint8_t()> count, std::function<void()> restore);
  ~InstanceServer();
  InstanceServer(const InstanceServer&) = delete;
  InstanceServer& operator=(const InstanceServer&) = delete;

  // Listens on <folder>/linkoscope-<pid>-<n>.sock. False (with `error`) when it cannot.
  bool listen(const std::string& folder, std::string* error = nullptr);
  const std::string& socketPath() const { return m_path; }

 private:
  std::function<std::uint8_t()> m_count;
  std::function<void()> m_restore;
  std::unique_ptr<QLocalServer> m_server;
  std::string m_path;
};

}  // namespace platform
