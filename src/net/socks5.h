// The SOCKS5 link (kind 3): gateways behind a SOCKS5 proxy. Per host the link opens a TCP control connection to
// the proxy, authenticates with user name and password and asks for a UDP association; the tunnel datagrams then
// go to the relay the proxy named, each behind the SOCKS5 UDP request header, and the relay's datagrams come back
// to the port-5457 socket, where one receive thread hands them to the receive queues.
//
// Tables: the server blocks (one per SOCKS5 connection, by link name) and the host table (1000 entries, holes
// allowed). The host table has its own lock, taken after the connection lock and never the other way round; the
// link threads that CloseConnection joins take only that lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "net/ConnectionRecord.h"
#include "net/net_system.h"

namespace net {

constexpr std::size_t kSocks5ServerSize = 532;
constexpr std::size_t kSocks5HostSize = 144;
constexpr std::size_t kSocks5MaxHosts = 1000;
constexpr std::size_t kSocks5CredentialSize = 256;
constexpr std::size_t kSocks5HostNameMax = 80;   // characters typed; the field holds 100 bytes
constexpr std::size_t kSocks5RelayHeaderSize = 38;
constexpr std::size_t kSocks5MaxPayload = 1014;
constexpr std::uint32_t kSocks5HostsMagic = 0x00A2CCBA;
constexpr std::uint32_t kSocks5ServersMagic = 0xFF5D3345;
constexpr std::uint16_t kSocks5DefaultPort = 1080;
constexpr std::uint8_t kSocks5Ask = 0x10;
constexpr std::uint8_t kSocks5AskAnswer = 0x11;

// Host flags.
enum : std::uint16_t {
  kSocks5HostUsed = 0x0001,
  kSocks5HostAskDue = 0x0002,  // the internal address is wanted: an ASK is due
};

// The stored part of a server block: user name and password each a NUL-terminated text in a 256-byte field,
// encrypted in place over the whole field; the proxy's address and TCP port.
struct socks5_server_t {
  std::array<std::uint8_t, kSocks5CredentialSize> user{};
  std::array<std::uint8_t, kSocks5CredentialSize> password{};
  Ip4 proxy{};
  std::uint16_t port = 0;
  bool operator==(const socks5_server_t&) const = default;
};
// The block's 532 bytes; its run-time fields (run state, threads, countdown) are written as zeros.
std::array<std::uint8_t, kSocks5ServerSize> EncodeSocks5Server(const socks5_server_t& s);
std::optional<socks5_server_t> DecodeSocks5Server(std::span<const std::uint8_t> bytes);
// Builds a block from clear texts (Windows-1251 bytes, each cut at 255), encrypting both fields.
socks5_server_t MakeSocks5Server(std::string_view user, std::string_view password, const Ip4& proxy,
                                 std::uint16_t port);

// One SOCKS5 host as stored: the gateway device's IP behind the proxy named by address and port. The name is
// Windows-1251 bytes (at most 99 kept).
struct socks5_host_t {
  std::uint16_t flags = 0;
  std::string name;
  Ip4 deviceIp{};
  Ip4 proxy{};
  std::uint16_t port = 0;
  bool used() const { return (flags & kSocks5HostUsed) != 0; }
  bool operator==(const socks5_host_t&) const = default;
};
// The record's 144 bytes; the run-time fields (internal address, relay, socket, socket address) are zeros.
std::array<std::uint8_t, kSocks5HostSize> EncodeSocks5Host(const socks5_host_t& h);
std::optional<socks5_host_t> DecodeSocks5Host(std::span<const std::uint8_t> bytes);

// ---- the host table ----

// What the link knows of a host while it runs.
struct Socks5HostRun {
  Ip4 internal{};       // from the ASK answer; 0.0.0.0 unknown
  Ip4 relay{};          // from the UDP ASSOCIATE reply
  std::uint16_t relayPort = 0;
  bool associated = false;
};

// Index of the used entry with the same device IP, proxy address and port; -1 none.
int Socks5FindHost(const socks5_host_t& h);
// The entry's index; -1 duplicate; -2 table full.
int Socks5AddHost(const socks5_host_t& h);
// Clears the used flag (indices outside 0..999 and free entries are ignored).
void Socks5DeleteHost(int index);
// Replaces entry `index` whole (its run-time side starts afresh); false for a free or invalid index.
bool Socks5ReplaceHost(int index, const socks5_host_t& h);
std::optional<socks5_host_t> Socks5GetHost(int index);
std::optional<Socks5HostRun> Socks5GetHostRun(int index);
std::uint16_t Socks5HostCount();
// (index, entry) of every used entry, in table order.
std::vector<std::pair<int, socks5_host_t>> Socks5Hosts();
void Socks5ClearHosts();

// ---- the server blocks, by connection link name ----

bool Socks5HasServer(const std::string& linkName);
std::optional<socks5_server_t> Socks5GetServer(const std::string& linkName);
void Socks5SetServer(const std::string& linkName, const socks5_server_t& s);
void Socks5RemoveServer(const std::string& linkName);
void Socks5ClearServers();
// The link name the settings window gives a SOCKS5 connection: "SOCKS5 a.b.c.d : port".
std::string Socks5LinkName(const Ip4& proxy, std::uint16_t port);
// The proxy address and port a SOCKS5 record carries in its MAC field.
void Socks5RecordServer(const ConnectionRecord& r, Ip4& proxy, std::uint16_t& port);
void Socks5SetRecordServer(ConnectionRecord& r, const Ip4& proxy, std::uint16_t port);

// ---- the profile files ----

// The folder of socks5_hosts.sav, socks5_srvs.sav and socks5.log (the current profile's folder).
void Socks5SetFolder(const std::string& folder);
std::string Socks5Folder();
// Written atomically with mode 0600; false with `error` when the file could not be written.
bool Socks5SaveHosts(std::string* error = nullptr);
// The block of every SOCKS5 record that has one, in table order.
bool Socks5SaveServers(std::span<const ConnectionRecord> records, std::string* error = nullptr);
// Empty text when the file was whole or missing; otherwise what was wrong, naming the file (what is whole is kept).
std::string Socks5LoadHosts();
// Attaches a copy of the block whose address and port are a SOCKS5 record's to that record.
std::string Socks5LoadServers(std::span<const ConnectionRecord> records);
// The file forms, for the loaders and the fuzz targets: what was whole, and a complaint when something was not.
std::string Socks5ParseHostsFile(std::span<const std::uint8_t> bytes, std::vector<socks5_host_t>& out,
                                 const std::string& fileName);
std::string Socks5ParseServersFile(std::span<const std::uint8_t> bytes, std::vector<socks5_server_t>& out,
                                   const std::string& fileName);
std::vector<std::uint8_t> Socks5HostsFileBytes();

// socks5.log: "DD.MM.YYYY, hh:mm:ss: text\r"; the first line of a run truncates the file. `text` is UTF-8 and
// is written in Windows-1251. Never give it a password.
void Socks5LogWrite(const std::string& text);
// The line as written (tests).
std::string Socks5LogLine(const std::string& text, const std::tm& when);
// Starts a new run: the next line truncates the file again (tests).
void Socks5LogRestart();

// ---- wire forms ----

// The failure texts of the handshake, in step order (index 1..11); 0 is success.
enum Socks5Failure : int {
  kSocks5Ok = 0,
  kSocks5NoSocket = 1,
  kSocks5NoConnect,
  kSocks5GreetingSend,
  kSocks5GreetingNoReply,
  kSocks5MethodRefused,
  kSocks5AuthSend,
  kSocks5AuthNoReply,
  kSocks5AuthRefused,
  kSocks5AssociateSend,
  kSocks5AssociateNoReply,
  kSocks5AssociateRefused,
};
const char* Socks5FailureText(int failure);

// Deadlines of the handshake steps (the program's: 5 s, 15 s for the association reply).
struct Socks5Deadlines {
  int stepMs = 5000;
  int associateMs = 15000;
};

// One host's handshake: connect, greeting 05 01 02, RFC 1929 authentication, UDP ASSOCIATE 0.0.0.0:0. On
// success the TCP socket stays open in `socketOut` and the relay is given. `wakeFd` (or -1) aborts every wait.
int Socks5Handshake(const Ip4& proxy, std::uint16_t port, std::string_view user, std::string_view password,
                    int wakeFd, const Socks5Deadlines& deadlines, int& socketOut, Ip4& relay,
                    std::uint16_t& relayPort);

// The relayed datagram (38 + n bytes) for a payload of at most 1014 bytes; empty for a longer one.
std::vector<std::uint8_t> BuildSocks5Datagram(const dgram_addr_t& addr, const dgram_ports_t& ports,
                                              std::span<const std::uint8_t> payload);

// Why a received datagram was dropped.
enum class Socks5Drop : std::uint8_t {
  None,
  Short,          // shorter than the 38-byte header
  Header,         // reserved or fragment bytes set
  AddressType,    // not IPv4
  NotIpv4,        // byte 10 not 0x45
  InnerPastEnd,   // the inner UDP datagram lies past the bytes received
  UnknownHost,    // no host of an open link with that device IP
  WrongSource,    // not from the relay of the host it names
  ShortAsk,       // an ASK answer shorter than 5 bytes
  OtherPort,      // an inner destination port the program does not read
};
const char* Socks5DropText(Socks5Drop d);

struct Socks5Received {
  Ip4 address{};   // the device that sent it (the header's address field)
  Ip4 innerSrc{}, innerDst{};
  std::uint16_t innerSrcPort = 0, innerDstPort = 0;
  std::span<const std::uint8_t> payload;
};
// The header checks of a received datagram; the payload points into `bytes`.
std::optional<Socks5Received> ParseSocks5Datagram(std::span<const std::uint8_t> bytes, Socks5Drop& why);
// The reply-source rewrite with a host's internal address (1.1.7.9 through 1.2.3.4 gives 1.2.7.9).
Ip4 Socks5RewriteSource(const Ip4& innerSrc, const Ip4& internal);
// The whole receive path for one datagram from `from`:`fromPort`: queue A, queue B or the ASK answer.
Socks5Drop Socks5HandleDatagram(std::span<const std::uint8_t> bytes, const Ip4& from, std::uint16_t fromPort);

// Counters of the receive path (tests and the link's details).
struct Socks5Counters {
  std::uint64_t received = 0;
  std::uint64_t delivered = 0;
  std::uint64_t dropped = 0;
  Socks5Drop lastDrop = Socks5Drop::None;
};
Socks5Counters Socks5GetCounters();

// ---- the link ----

// Open and close of kind 3 (as OpenConnection and CloseConnection call them through the registered kind).
// Start: 0 started or already opening/open; -1 not a SOCKS5 record; -2 closing; -3 no server block; -5 ASK
// thread not started; -6 control thread not started. Stop: 0; -1 not a SOCKS5 record or no server block.
int Socks5Start(ConnectionRecord& rec);
int Socks5Stop(ConnectionRecord& rec);
// Sends through the host of this proxy whose device IP is the outer destination: 0; -1 too long; -2 no such
// host or no association; -3 send failed.
int Socks5SendDatagram(const Ip4& proxy, std::uint16_t proxyPort, const dgram_addr_t& addr,
                       const dgram_ports_t& ports, std::span<const std::uint8_t> payload);
// Marks a host as needing its ASK (what the route choice does when it meets a host without internal address).
void Socks5MarkAskDue(int index);
// The link name of the open SOCKS5 link with that proxy address and port; empty when none.
std::string Socks5FindConnection(const Ip4& proxy, std::uint16_t port);

// Tunables (tests): handshake deadlines, the ASK period.
struct Socks5Timing {
  Socks5Deadlines deadlines;
  int askPeriodMs = 5000;
  int askGapMs = 100;
};
void Socks5SetTiming(const Socks5Timing& t);

// Registers kind 3, its route in SendToNode, its hosts for the network scanner and the receive thread's stop
// (before NetStop closes the port-5457 socket). Call once at start-up.
void RegisterSocks5Link();

}  // namespace net
