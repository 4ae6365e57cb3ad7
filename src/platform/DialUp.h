// The dial-up service: phone-book entries, dialling one asynchronously, its status, the PPP addresses once it is
// up, hang-up, and the datagram sockets that carry traffic over the call. The program's provider runs pppd on the
// entries of /etc/ppp/peers; the simulator and tests add providers of their own.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace platform {

using DialIp4 = std::array<std::uint8_t, 4>;  // IPv4 address in wire order

// A datagram socket bound to the call's local address and one port.
class DialSocket {
 public:
  virtual ~DialSocket() = default;
  // 0 sent, -1 failed.
  virtual int sendTo(const DialIp4& dst, std::uint16_t port, std::span<const std::uint8_t> data) = 0;
  // Waits for one datagram: its length, or -1 when the receive failed or the socket was shut down.
  virtual long receive(std::span<std::uint8_t> buf, DialIp4& src, std::uint16_t& srcPort) = 0;
  // Wakes a waiting receive; later receives fail at once.
  virtual void shutdown() = 0;
};

// One call of a phone-book entry.
class DialCall {
 public:
  enum class Status {
    Dialling,   // still connecting
    Connected,  // the PPP interface is up with its addresses
    Failed,     // the call ended before or after connecting; errorText() says why
  };
  virtual ~DialCall() = default;
  virtual Status status() = 0;
  virtual std::string errorText() = 0;
  // The PPP local and server (peer) addresses and the interface name; false while not connected.
  virtual bool projection(DialIp4& local, DialIp4& server, std::string& interfaceName) = 0;
  // Ends the call and returns once it has ended (a call that does not end when asked is ended by force after
  // about 3 s).
  virtual void hangUp() = 0;
  // A socket over the call: bound to `local` and `port` and to the call's interface; `broadcast` allows sending
  // to 255.255.255.255. Null with `error` saying why.
  virtual std::unique_ptr<DialSocket> openSocket(const DialIp4& local, std::uint16_t port, bool broadcast,
                                                 std::string& error) = 0;
};

// A source of phone-book entries and their calls.
class DialProvider {
 public:
  virtual ~DialProvider() = default;
  virtual std::vector<std::string> entries() = 0;
  // Starts the call, or null with `error` saying why it could not be started.
  virtual std::unique_ptr<DialCall> dial(const std::string& entry, const std::string& user,
                                         const std::string& password, std::string& error) = 0;
};

// Every provider's entries: the added providers' first (in the order added), then the system's; names with a
// control character are left out, a name met twice is listed once.
std::vector<std::string> PhoneBookEntries();
// Dials the entry with the first provider that lists it; null with `error` when none does or the dial fails.
std::unique_ptr<DialCall> DialPhoneBookEntry(const std::string& entry, const std::string& user,
                                             const std::string& password, std::string& error);
// The system provider (null puts back the pppd provider with its defaults).
void SetSystemDialProvider(std::shared_ptr<DialProvider> provider);
// Providers beside the system's (the simulator's dial layer); removing one that is not there does nothing.
void AddDialProvider(std::shared_ptr<DialProvider> provider);
void RemoveDialProvider(const std::shared_ptr<DialProvider>& provider);
// Where the providers write what their dialler prints and what goes wrong (the network log).
void SetDialLogSink(std::function<void(const std::string&)> sink);
void DialLog(const std::string& line);

struct PppdOptions {
  std::string pppd = "pppd";                                // a bare name is searched on PATH and in /usr/sbin, /sbin
  std::string peersFolder = "/etc/ppp/peers";               // the phone book: one file per entry
  std::vector<std::string> runFolders = {"/run", "/var/run"};  // where pppd writes its pid files
  bool checkRights = true;                                  // refuse to dial unless root or in the group dip
};
// The pppd provider: `pppd call ENTRY user USER nodetach` (password ignored: it is empty) started without a shell;
// its output goes line by line to the dial log. Connected when a pid file holding the child's pid names an
// interface that is up with an IPv4 address. Hang-up: SIGTERM, up to 300 × 10 ms for the exit, then SIGKILL.
std::shared_ptr<DialProvider> MakePppdDialProvider(PppdOptions options = {});
// The text for an exit status of pppd.
std::string PppdExitText(int status);

// A UDP socket bound to `local`:`port` and, when `interfaceName` is not empty, to that interface (its traffic
// then leaves by it whatever the routes say). A failed device binding is reported in `warning` and the socket
// kept. Null with `error` when the socket or its address binding fails.
std::unique_ptr<DialSocket> OpenBoundUdpSocket(const DialIp4& local, std::uint16_t port, bool broadcast,
                                               const std::string& interfaceName, std::string& error,
                                               std::string* warning = nullptr);
// The reverse-path filter mode that applies to the interface (the larger of "all" and its own): 0 off, 1 strict,
// 2 loose; -1 when it cannot be read. `procRoot` is the folder of /proc/sys/net/ipv4/conf (tests give another).
int ReversePathFilterMode(const std::string& interfaceName,
                          const std::string& confFolder = "/proc/sys/net/ipv4/conf");

}  // namespace platform
