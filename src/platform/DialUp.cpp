// The dial-up service on Linux: the provider registry, the pppd provider and UDP sockets bound to the PPP link.
#include "platform/DialUp.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

// Dials network links and opens UDP sockets on them. Providers sit in a registry, the added ones
// ahead of the system one, and DialPhoneBookEntry hands a call to the first provider that lists
// the entry. The pppd provider spawns a child process; PppdCall then polls it for its exit, learns
// the interface from pid files and has a reader thread pass its output to the log. One mutex
// guards the registry and another the log sink; both are released before a provider's methods or
// the sink are called.
extern char** environ;

namespace platform {

namespace {

std::mutex g_lock;
// Made on first use. Setting it to null through SetSystemDialProvider makes the next lookup build
// the pppd provider anew.
std::shared_ptr<DialProvider> g_system;
std::vector<std::shared_ptr<DialProvider>> g_added;
std::mutex g_logLock;
std::function<void(const std::string&)> g_log;

std::shared_ptr<DialProvider> systemProvider() {
  std::lock_guard g(g_lock);
  if (!g_system) g_system = MakePppdDialProvider();
  return g_system;
}

std::vector<std::shared_ptr<DialProvider>> providers() {
  // Fetched before the lock is taken: systemProvider() locks g_lock itself, and locking a
  // std::mutex twice in one thread would hang.
  auto sys = systemProvider();
  std::lock_guard g(g_lock);
  // The copied shared pointers keep a provider alive while it is in use, even if it is removed
  // from the registry meanwhile.
  auto all = g_added;
  all.push_back(sys);
  return all;
}

bool hasControl(const std::string& s) {
  // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
  // negative and count as control characters.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// ---- UDP socket ----

class UdpDialSocket : public DialSocket {
 public:
  // Takes over the descriptor, which is closed with the object; a thread waiting in receive() has
  // to be out of it before then.
  explicit UdpDialSocket(int fd) : m_fd(fd) {}
  ~UdpDialSocket() override { ::close(m_fd); }

  int sendTo(const DialIp4& dst, std::uint16_t port, std::span<const std::uint8_t> data) override {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    // The address bytes are already in network order and are copied as they are; only the port is
    // converted.
    std::memcpy(&a.sin_addr, dst.data(), 4);
    const ssize_t n =
        ::sendto(m_fd, data.data(), data.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&a), sizeof a);
    return n == static_cast<ssize_t>(data.size()) ? 0 : -1;
  }

  long receive(std::span<std::uint8_t> buf, DialIp4& src, std::uint16_t& srcPort) override {
    if (m_shut.load()) return -1;
    sockaddr_in a{};
    socklen_t len = sizeof a;
    const ssize_t n = ::recvfrom(m_fd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&a), &len);
    // A recvfrom woken by shutdown() can return 0, just like an empty datagram, so the flag is
    // checked again after the wait.
    if (n < 0 || m_shut.load()) return -1;
    std::memcpy(src.data(), &a.sin_addr, 4);
    srcPort = ntohs(a.sin_port);
    return static_cast<long>(n);
  }

  void shutdown() override {
    // Set before the wake-up, so that the woken receiver finds it.
    m_shut.store(true);
    ::shutdown(m_fd, SHUT_RDWR);  // wakes a recvfrom that waits
  }

 private:
  int m_fd;
  std::atomic<bool> m_shut{false};
};

// ---- pppd ----

bool findExecutable(const std::string& name, std::string& path) {
  auto ok = [](const std::string& p) { return ::access(p.c_str(), X_OK) == 0; };
  // A name with a slash is a path of its own and is not searched for.
  if (name.find('/') != std::string::npos) {
    path = name;
    return ok(name);
  }
  std::vector<std::string> dirs;
  if (const char* env = std::getenv("PATH")) {
    std::string s = env;
    std::size_t at = 0;
    // Empty items are skipped. For "/bin:/usr/bin" (13 characters) `at` goes 0, 5, 14, and 14 ends
    // the loop.
    while (at <= s.size()) {
      std::size_t end = s.find(':', at);
      if (end == std::string::npos) end = s.size();
      if (end > at) dirs.push_back(s.substr(at, end - at));
      at = end + 1;
    }
  }
  // These folders are often not in an ordinary user's PATH; they come last, so a match in PATH
  // wins.
  dirs.push_back("/usr/sbin");
  dirs.push_back("/sbin");
  for (const auto& d : dirs)
    if (ok(d + "/" + name)) {
      path = d + "/" + name;
      return true;
    }
  return false;
}

bool mayRunPppd() {
  if (::geteuid() == 0) return true;
  // Without such a group only root passes.
  const group* dip = ::getgrnam("dip");
  if (!dip) return false;
  if (::getegid() == dip->gr_gid) return true;
  gid_t groups[256];
  // On failure, for example with more than 256 groups, the result is -1, the loop does not run and
  // the answer is no.
  const int n = ::getgroups(256, groups);
  for (int i = 0; i < n; ++i)
    if (groups[i] == dip->gr_gid) return true;
  return false;
}

// The interface and addresses of an interface that is up with an IPv4 address.
bool interfaceAddresses(const std::string& name, DialIp4& local, DialIp4& peer) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return false;
  bool found = false;
  for (ifaddrs* i = list; i; i = i->ifa_next) {
    // The list has one item per address, and an item may have no address at all. The first
    // matching IPv4 item is taken.
    if (!i->ifa_name || name != i->ifa_name || !i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
    if (!(i->ifa_flags & IFF_UP)) continue;
    std::memcpy(local.data(), &reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
    peer = {};
    if ((i->ifa_flags & IFF_POINTOPOINT) && i->ifa_dstaddr && i->ifa_dstaddr->sa_family == AF_INET)
      std::memcpy(peer.data(), &reinterpret_cast<sockaddr_in*>(i->ifa_dstaddr)->sin_addr, 4);
    found = true;
    break;
  }
  ::freeifaddrs(list);
  return found;
}

// One running pppd: owns the child process, the read end of its output pipe and the thread reading
// it. The methods ending in Locked expect m_lock to be held. Destroying the object hangs up, which
// can take some 3 s if pppd is slow to end.
class PppdCall : public DialCall {
 public:
  PppdCall(pid_t pid, int outFd, std::vector<std::string> runFolders, std::string entry)
      : m_pid(pid), m_out(outFd), m_runFolders(std::move(runFolders)), m_entry(std::move(entry)) {
    // Started in the constructor's body, when the members the thread uses are all initialised.
    m_reader = std::thread([this] { readOutput(); });
  }
  ~PppdCall() override { hangUp(); }

  Status status() override {
    std::lock_guard g(m_lock);
    reapLocked(false);
    // Once the child has exited the call stays Failed, even after a normal exit with status 0.
    if (m_ended) return Status::Failed;
    if (m_interface.empty()) findInterfaceLocked();
    if (m_interface.empty()) return Status::Dialling;
    DialIp4 l{}, p{};
    // A known interface that is down or has no IPv4 address counts as Dialling, so a connected
    // call can drop back to it while pppd still runs.
    return interfaceAddresses(m_interface, l, p) ? Status::Connected : Status::Dialling;
  }

  std::string errorText() override {
    std::lock_guard g(m_lock);
    return m_error;
  }

  bool projection(DialIp4& local, DialIp4& server, std::string& interfaceName) override {
    std::lock_guard g(m_lock);
    if (m_ended || m_interface.empty()) return false;
    if (!interfaceAddresses(m_interface, local, server)) return false;
    interfaceName = m_interface;
    return true;
  }

  void hangUp() override {
    {
      std::lock_guard g(m_lock);
      // The signal goes out only while the exit has not been collected: until then the system
      // cannot give the pid to another process.
      if (!m_ended) {
        ::kill(m_pid, SIGTERM);
        // 300 waits of 10 ms make the 3 s. The lock is held throughout, so status() and
        // projection() in other threads wait as well.
        for (int i = 0; i < 300 && !m_ended; ++i) {
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
          reapLocked(false);
        }
        if (!m_ended) {
          DialLog("dial-up " + m_entry + ": pppd did not end on SIGTERM within 3 s; killed");
          ::kill(m_pid, SIGKILL);
          // SIGKILL cannot be caught or ignored, so this waits for the exit without a time limit.
          reapLocked(true);
        }
      }
    }
    // End of output alone is not enough to stop the reader, as a child of pppd may still hold the
    // pipe open. The join comes before the close, so the thread cannot read a descriptor that is
    // closed or already used for something else.
    m_stopReader.store(true);
    if (m_reader.joinable()) m_reader.join();
    if (m_out >= 0) {
      ::close(m_out);
      // Makes a repeated hangUp(), such as the destructor's after an explicit one, skip the close.
      m_out = -1;
    }
  }

  std::unique_ptr<DialSocket> openSocket(const DialIp4& local, std::uint16_t port, bool broadcast,
                                         std::string& error) override {
    std::string ifname, warning;
    {
      // Only the name is copied under the lock; an empty one, before the interface is found,
      // leaves the socket unbound to a device.
      std::lock_guard g(m_lock);
      ifname = m_interface;
    }
    auto s = OpenBoundUdpSocket(local, port, broadcast, ifname, error, &warning);
    if (!warning.empty()) DialLog("dial-up " + m_entry + ": " + warning);
    return s;
  }

 private:
  // Takes the child's exit when it has ended (waiting for it with `block`).
  void reapLocked(bool block) {
    if (m_ended) return;
    int st = 0;
    const pid_t r = ::waitpid(m_pid, &st, block ? 0 : WNOHANG);
    // With WNOHANG a result of 0 means that the child is still running.
    if (r != m_pid) return;
    m_ended = true;
    if (WIFEXITED(st))
      m_error = PppdExitText(WEXITSTATUS(st));
    else if (WIFSIGNALED(st))
      m_error = "pppd ended by signal " + std::to_string(WTERMSIG(st));
    DialLog("dial-up " + m_entry + ": " + m_error);
  }

  // pppd writes its pid, then (for a link pid file) the interface, into <run>/pppN.pid or <run>/ppp-NAME.pid.
  void findInterfaceLocked() {
    for (const auto& folder : m_runFolders) {
      DIR* d = ::opendir(folder.c_str());
      if (!d) continue;
      while (dirent* e = ::readdir(d)) {
        const std::string n = e->d_name;
        // The shortest name accepted has 8 characters, as in ppp0.pid; the length test also keeps
        // the substr below in range.
        if (n.size() < 8 || n.rfind("ppp", 0) != 0 || n.substr(n.size() - 4) != ".pid") continue;
        std::ifstream in(folder + "/" + n);
        long pid = 0;
        std::string ifname;
        // Files of other pppd processes, or left over from earlier ones, are told apart by the
        // pid. This relies on the nodetach option given in dial(), with which pppd keeps the pid
        // it was spawned with.
        if (!(in >> pid) || pid != m_pid) continue;
        in >> ifname;
        // ppp0.pid without a second word still gives ppp0. In ppp-NAME.pid the name is not an
        // interface, so such a file is passed over until its second word is there.
        if (ifname.empty() && n[3] != '-') ifname = n.substr(0, n.size() - 4);
        if (ifname.empty() || ifname.size() >= IFNAMSIZ) continue;
        m_interface = ifname;
        break;
      }
      ::closedir(d);
      if (!m_interface.empty()) return;
    }
  }

  void readOutput() {
    std::string line;
    char buf[512];
    // Until pppd and its children close their output; once asked to stop, only what is already written
    // (it still goes to the log).
    for (;;) {
      // Read once per pass, so the timeout and the break agree: a stop set during the 50 ms wait
      // leads to further passes that empty the pipe before leaving. The wait also bounds how long
      // hangUp() is held up by the join.
      const bool stopping = m_stopReader.load();
      pollfd p{m_out, POLLIN, 0};
      if (::poll(&p, 1, stopping ? 0 : 50) <= 0) {
        if (stopping) break;
        continue;
      }
      const ssize_t n = ::read(m_out, buf, sizeof buf);
      if (n <= 0) break;
      // `line` lives across reads, so a line split between two buffers is joined again. Beyond
      // 1000 characters the rest is dropped up to the next line break.
      for (ssize_t i = 0; i < n; ++i) {
        if (buf[i] == '\n') {
          if (!line.empty()) DialLog("pppd " + m_entry + ": " + line);
          line.clear();
        } else if (buf[i] != '\r' && line.size() < 1000) {
          line += buf[i];
        }
      }
    }
    // The last line may have come without a line break.
    if (!line.empty()) DialLog("pppd " + m_entry + ": " + line);
  }

  // Guards m_ended, m_error and m_interface. The reader thread does not take it, so output keeps
  // flowing while hangUp() holds it.
  std::mutex m_lock;
  pid_t m_pid;
  int m_out;
  std::vector<std::string> m_runFolders;
  std::string m_entry;
  bool m_ended = false;
  std::string m_error;
  std::string m_interface;
  std::atomic<bool> m_stopReader{false};
  std::thread m_reader;
};

class PppdProvider : public DialProvider {
 public:
  explicit PppdProvider(PppdOptions o) : m_o(std::move(o)) {}

  std::vector<std::string> entries() override {
    std::vector<std::string> out;
    DIR* d = ::opendir(m_o.peersFolder.c_str());
    if (!d) return out;
    while (dirent* e = ::readdir(d)) {
      const std::string n = e->d_name;
      if (n.empty() || n[0] == '.') continue;
      struct stat st {};
      // stat follows symbolic links, so a link to a peer file is listed too; folders are not.
      if (::stat((m_o.peersFolder + "/" + n).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      out.push_back(n);
    }
    ::closedir(d);
    // readdir gives no useful order.
    std::sort(out.begin(), out.end());
    return out;
  }

  // The password is not used: pppd gets the user name only. On success the returned call owns the
  // child and the read end of the pipe.
  std::unique_ptr<DialCall> dial(const std::string& entry, const std::string& user, const std::string& /*password*/,
                                 std::string& error) override {
    std::string path;
    if (!findExecutable(m_o.pppd, path)) {
      error = "pppd is not installed (package ppp)";
      DialLog("dial-up " + entry + ": " + error);
      return nullptr;
    }
    if (m_o.checkRights && !mayRunPppd()) {
      error = "pppd may only be run by root or by a member of the group dip";
      DialLog("dial-up " + entry + ": " + error);
      return nullptr;
    }
    int fds[2];
    // The flag closes both ends in the child on exec; the copies made below as its outputs 1 and 2
    // do not carry it and stay open.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
      error = std::string("no pipe for the dialler's output: ") + std::strerror(errno);
      return nullptr;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
    posix_spawn_file_actions_adddup2(&fa, fds[1], 2);
    // The entry is one argument whatever it holds; no shell sees it.
    std::vector<std::string> args = {path, "call", entry, "user", user, "nodetach"};
    std::vector<char*> argv;
    // These pointers lead into the strings of `args`, which therefore must not change until
    // posix_spawn has returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, path.c_str(), &fa, nullptr, argv.data(), environ);
    // The parent's write end is closed next, whatever the result: while it stayed open, the reader
    // would not see the end of the output.
    posix_spawn_file_actions_destroy(&fa);
    ::close(fds[1]);
    if (rc != 0) {
      ::close(fds[0]);
      // posix_spawn returns the error number instead of setting errno, hence rc here.
      error = "pppd could not be started: " + std::string(std::strerror(rc));
      DialLog("dial-up " + entry + ": " + error);
      return nullptr;
    }
    DialLog("dial-up " + entry + ": pppd started (pid " + std::to_string(pid) + ")");
    return std::make_unique<PppdCall>(pid, fds[0], m_o.runFolders, entry);
  }

 private:
  PppdOptions m_o;
};

}  // namespace

// A name listed by several providers appears once, at its first place; that is also the provider
// DialPhoneBookEntry picks.
std::vector<std::string> PhoneBookEntries() {
  std::vector<std::string> out;
  for (auto& p : providers())
    for (auto& e : p->entries())
      if (!e.empty() && !hasControl(e) && std::find(out.begin(), out.end(), e) == out.end()) out.push_back(e);
  return out;
}

std::unique_ptr<DialCall> DialPhoneBookEntry(const std::string& entry, const std::string& user,
                                             const std::string& password, std::string& error) {
  if (entry.empty() || hasControl(entry)) {
    error = "no such phone-book entry";
    return nullptr;
  }
  // Only a listed name is dialled. For pppd that means a file name in the peers folder, so an
  // entry such as "../x" matches nothing there.
  for (auto& p : providers()) {
    auto list = p->entries();
    if (std::find(list.begin(), list.end(), entry) != list.end()) return p->dial(entry, user, password, error);
  }
  error = "no such phone-book entry: " + entry;
  return nullptr;
}

void SetSystemDialProvider(std::shared_ptr<DialProvider> provider) {
  std::lock_guard g(g_lock);
  g_system = std::move(provider);
}

void AddDialProvider(std::shared_ptr<DialProvider> provider) {
  if (!provider) return;
  std::lock_guard g(g_lock);
  // Adding the same provider twice keeps one registration, so a single removal is enough.
  if (std::find(g_added.begin(), g_added.end(), provider) == g_added.end()) g_added.push_back(std::move(provider));
}

void RemoveDialProvider(const std::shared_ptr<DialProvider>& provider) {
  std::lock_guard g(g_lock);
  g_added.erase(std::remove(g_added.begin(), g_added.end(), provider), g_added.end());
}

void SetDialLogSink(std::function<void(const std::string&)> sink) {
  std::lock_guard g(g_logLock);
  g_log = std::move(sink);
}

void DialLog(const std::string& line) {
  // The sink is copied and called outside the lock, so it may itself log or replace the sink
  // without hanging. A replaced sink can still get a line that was already under way.
  std::function<void(const std::string&)> sink;
  {
    std::lock_guard g(g_logLock);
    sink = g_log;
  }
  if (sink) sink(line);
}

std::shared_ptr<DialProvider> MakePppdDialProvider(PppdOptions options) {
  return std::make_shared<PppdProvider>(std::move(options));
}

std::string PppdExitText(int status) {
  switch (status) {
    case 0: return "pppd ended normally";
    case 1: return "pppd: fatal error";
    case 2: return "pppd: error in the options or the peer file";
    case 3: return "pppd: not run as root (needs root or the group dip)";
    case 4: return "pppd: the kernel has no PPP support";
    case 5: return "pppd: ended by a signal";
    case 6: return "pppd: the serial port could not be locked";
    case 7: return "pppd: the serial port could not be opened";
    case 8: return "pppd: the connect script failed";
    case 9: return "pppd: the pty command failed";
    case 10: return "pppd: PPP negotiation failed";
    case 11: return "pppd: the peer failed to authenticate";
    case 12: return "pppd: the link was idle too long";
    case 13: return "pppd: the connect time limit was reached";
    case 14: return "pppd: callback negotiated";
    case 15: return "pppd: the peer stopped answering";
    case 16: return "pppd: the modem hung up";
    case 17: return "pppd: the serial loop-back was detected";
    case 18: return "pppd: the init script failed";
    case 19: return "pppd: could not authenticate to the peer";
    default: return "pppd: ended with status " + std::to_string(status);
  }
}

std::unique_ptr<DialSocket> OpenBoundUdpSocket(const DialIp4& local, std::uint16_t port, bool broadcast,
                                               const std::string& interfaceName, std::string& error,
                                               std::string* warning) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::string("socket: ") + std::strerror(errno);
    return nullptr;
  }
  const int one = 1;
  // Without this option the kernel refuses to send to a broadcast address.
  if (broadcast && ::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
    error = std::string("broadcast option: ") + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  // Failing to bind to the device is not fatal: the socket is still returned, and the reason is
  // reported if the caller passed `warning`.
  if (!interfaceName.empty() &&
      ::setsockopt(fd, SOL_SOCKET, SO_BINDTODEVICE, interfaceName.c_str(), socklen_t(interfaceName.size())) != 0 &&
      warning)
    *warning = "socket not bound to " + interfaceName + " (" + std::strerror(errno) +
               "): traffic for the device network follows the routing table";
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  std::memcpy(&a.sin_addr, local.data(), 4);
  // Port 0 would let the system choose a free one.
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    error = "bind to port " + std::to_string(port) + ": " + std::strerror(errno);
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<UdpDialSocket>(fd);
}

int ReversePathFilterMode(const std::string& interfaceName, const std::string& confFolder) {
  auto read = [&](const std::string& name) {
    std::ifstream in(confFolder + "/" + name + "/rp_filter");
    int v = -1;
    if (!(in >> v)) return -1;
    return v;
  };
  const int all = read("all");
  const int own = interfaceName.empty() ? -1 : read(interfaceName);
  // One readable value is enough. The larger one counts, as in the kernel: all = 0 and own = 2
  // give 2, and a missing own value (-1) leaves that of "all".
  if (all < 0 && own < 0) return -1;
  return std::max(all, own);
}

}  // namespace platform
