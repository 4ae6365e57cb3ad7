// Namespace and veth set-up with iproute2; entering a namespace with setns on a thread.
#include "support/netns.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <sstream>
#include <thread>

namespace testsupport {

// Builds a two-namespace test link by running iproute2 commands through the shell, and runs code
// inside a namespace on a thread of its own. The namespaces exist only after setUp, which needs
// root, and the destructor deletes them. Error output is merged into the captured text, so setUp
// can report why a command failed.
bool runCommand(const std::string& cmd, std::string* out) {
  std::FILE* p = ::popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return false;
  std::string text;
  char buf[512];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) text.append(buf, n);
  int rc = ::pclose(p);
  if (out) *out = text;
  return rc == 0;
}

VethPair::VethPair(const std::string& prefix) : m_prefix(prefix) {
  const std::string id = std::to_string(::getpid());
  m_nsA = prefix + id + "a";
  m_nsB = prefix + id + "b";
  // The prefix is left out because Linux limits interface names to 15 characters.
  m_ifA = "lka" + id;
  m_ifB = "lkb" + id;
}

VethPair::~VethPair() {
  if (!m_made) return;
  runCommand("ip netns del " + m_nsA);
  runCommand("ip netns del " + m_nsB);
}

bool VethPair::setUp(const std::string& addressA, const std::string& macA, const std::string& macB,
                     std::string& why) {
  if (::geteuid() != 0) {
    why = "needs root (network namespaces and packet capture)";
    return false;
  }
  // Stale namespaces of earlier runs whose process is gone.
  std::string list;
  runCommand("ip netns list", &list);
  std::istringstream in(list);
  std::string line;
  while (std::getline(in, line)) {
    // A listed name may be followed by an id after a space; only the name is kept.
    std::string name = line.substr(0, line.find(' '));
    if (name.rfind(m_prefix, 0) != 0 || name.size() <= m_prefix.size() + 1) continue;
    // "lkveth1234a" gives "1234": the prefix and the final letter are cut off.
    std::string pid = name.substr(m_prefix.size(), name.size() - m_prefix.size() - 1);
    long p = std::strtol(pid.c_str(), nullptr, 10);
    // Signal 0 only tests whether the process exists. Our own pid counts as stale too, so two live
    // pairs in one process need different prefixes.
    if (p > 0 && (p == ::getpid() || ::kill(static_cast<pid_t>(p), 0) != 0)) runCommand("ip netns del " + name);
  }
  std::string out;
  if (!runCommand("ip netns add " + m_nsA, &out) || !runCommand("ip netns add " + m_nsB, &out)) {
    why = "cannot create network namespaces: " + out;
    // The destructor does nothing while m_made is false, so the first namespace is removed here.
    runCommand("ip netns del " + m_nsA);
    return false;
  }
  // Set before the link commands, so that the destructor also cleans up when one of them fails.
  m_made = true;
  // IPv6 is disabled before the links come up, which keeps the kernel's own IPv6 frames off the
  // link.
  const std::string cmds[] = {
      "ip -n " + m_nsA + " link add " + m_ifA + " type veth peer name " + m_ifB + " netns " + m_nsB,
      "ip -n " + m_nsA + " link set " + m_ifA + " address " + macA,
      "ip -n " + m_nsB + " link set " + m_ifB + " address " + macB,
      "ip netns exec " + m_nsA + " sysctl -q -w net.ipv6.conf.all.disable_ipv6=1",
      "ip netns exec " + m_nsB + " sysctl -q -w net.ipv6.conf.all.disable_ipv6=1",
      "ip -n " + m_nsA + " addr add " + addressA + " dev " + m_ifA,
      "ip -n " + m_nsA + " link set lo up",
      "ip -n " + m_nsA + " link set " + m_ifA + " up",
      "ip -n " + m_nsB + " link set " + m_ifB + " up",
  };
  for (const auto& c : cmds) {
    if (!runCommand(c, &out)) {
      why = "veth set-up failed (" + c + "): " + out;
      return false;
    }
  }
  return true;
}

bool runInNamespace(const std::string& ns, const std::function<void()>& body) {
  bool entered = false;
  // setns moves only the calling thread, so the caller stays in its own namespace.
  std::thread t([&] {
    int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    entered = ::setns(fd, CLONE_NEWNET) == 0;
    ::close(fd);
    // An exception leaving `body` would end the process, as it runs on this thread.
    if (entered) body();
  });
  t.join();
  return entered;
}

}  // namespace testsupport
