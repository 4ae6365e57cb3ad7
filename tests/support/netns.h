// Network namespaces for link tests: a pair joined by a veth link, and running code inside one of them.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// Runs a shell command; true when it exits with 0. Output goes to `out` when given.
bool runCommand(const std::string& cmd, std::string* out = nullptr);

// Two namespaces "<prefix><pid>a" and "<prefix><pid>b" with a veth pair: end A (program side, given an IPv4
// address) and end B (peer side, no address). Stale namespaces of dead test processes with the same prefix are
// removed first; everything is removed again by the destructor.
class VethPair {
 public:
  explicit VethPair(const std::string& prefix = "lkveth");
  ~VethPair();
  VethPair(const VethPair&) = delete;
  VethPair& operator=(const VethPair&) = delete;

  // False with `why` when the namespaces could not be made (no rights).
  bool setUp(const std::string& addressA, const std::string& macA, const std::string& macB, std::string& why);

  const std::string& nsA() const { return m_nsA; }
  const std::string& nsB() const { return m_nsB; }
  const std::string& ifA() const { return m_ifA; }
  const std::string& ifB() const { return m_ifB; }

 private:
  std::string m_prefix, m_nsA, m_nsB, m_ifA, m_ifB;
  bool m_made = false;
};

// Runs `body` on a new thread that first enters the named network namespace (threads it starts stay there).
// False when the namespace could not be entered.
bool runInNamespace(const std::string& ns, const std::function<void()>& body);

}  // namespace testsupport
