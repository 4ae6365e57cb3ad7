// SOCKS5 records, tables, profile files and log.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <mutex>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/crypto.h"
#include "common/file_util.h"
#include "net/socks5.h"
#include "net/socks5_internal.h"

namespace net {

using common::loadU16Le;
using common::loadU32Le;
using common::storeU16Le;
using common::storeU32Le;

namespace {

// Keeps the hosts and server blocks in memory, converts them to and from fixed-size records, and
// stores them in the profile folder beside a text log. Host functions work on the shared table
// under its lock and reset a slot's socket and run data when its host is replaced or removed;
// server blocks live in a separate map keyed by link name. Saving puts encoded records behind a
// common header, and loading empties the store, parses through one shared template and refills it.
// Without a folder set, saving fails, loading finds nothing and the log stays silent.
constexpr std::size_t kFileHeaderSize = 20;
constexpr const char* kHostsFile = "socks5_hosts.sav";
constexpr const char* kServersFile = "socks5_srvs.sav";
constexpr const char* kLogFile = "socks5.log";

Ip4 socksIp4At(const std::uint8_t* p) { return Ip4{p[0], p[1], p[2], p[3]}; }

// A NUL-terminated text within its field (the whole field when it has no NUL).
std::string fieldText(const std::uint8_t* p, std::size_t n) {
  const auto* end = static_cast<const std::uint8_t*>(std::memchr(p, 0, n));
  return std::string(reinterpret_cast<const char*>(p), end ? std::size_t(end - p) : n);
}

// The lock guards the map, and lookups hand out copies, so no reference into it outlives the lock.
// Credentials are kept in the encrypted form MakeSocks5Server produces; the link's control thread
// decrypts its own copy.
struct ServerStore {
  std::mutex lock;
  std::map<std::string, socks5_server_t> blocks;
};
ServerStore& servers() {
  static ServerStore s;
  return s;
}

// The lock covers both the flag and the file write, so lines from different threads do not mix.
struct LogState {
  std::mutex lock;
  bool started = false;
};
LogState& logState() {
  static LogState s;
  return s;
}

std::mutex g_folderLock;
std::string g_folder;

// An empty result means that no folder is set; callers test for it before touching a file.
std::string pathOf(const char* name) {
  const std::string f = Socks5Folder();
  return f.empty() ? std::string() : common::joinPath(f, name);
}

// Layout: magic at byte 0, record count at byte 4, both little-endian, bytes 8 to 19 zero, then
// the body.
std::vector<std::uint8_t> withHeader(std::uint32_t magic, std::uint32_t count, std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> out(kFileHeaderSize, 0);
  storeU32Le(out.data(), magic);
  storeU32Le(out.data() + 4, count);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// False means the file could not be opened. An empty file gives true with no bytes, which the
// table parser then refuses as shorter than its header.
bool readWhole(const std::string& path, std::vector<std::uint8_t>& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  return true;
}

}  // namespace

// ---- records ----

std::array<std::uint8_t, kSocks5ServerSize> EncodeSocks5Server(const socks5_server_t& s) {
  // Fixed layout: user at 0, password at 256, proxy address at 512, port at 516 in little-endian.
  // The array starts zeroed, so bytes past the port are written as zeros. DecodeSocks5Server has
  // to use the same offsets.
  std::array<std::uint8_t, kSocks5ServerSize> b{};
  std::memcpy(b.data(), s.user.data(), kSocks5CredentialSize);
  std::memcpy(b.data() + 256, s.password.data(), kSocks5CredentialSize);
  std::memcpy(b.data() + 512, s.proxy.data(), 4);
  storeU16Le(b.data() + 516, s.port);
  return b;
}

std::optional<socks5_server_t> DecodeSocks5Server(std::span<const std::uint8_t> bytes) {
  // The exact size is required, which keeps all the fixed offsets below within the input.
  if (bytes.size() != kSocks5ServerSize) return std::nullopt;
  socks5_server_t s;
  std::memcpy(s.user.data(), bytes.data(), kSocks5CredentialSize);
  std::memcpy(s.password.data(), bytes.data() + 256, kSocks5CredentialSize);
  s.proxy = socksIp4At(bytes.data() + 512);
  s.port = loadU16Le(bytes.data() + 516);
  return s;
}

socks5_server_t MakeSocks5Server(std::string_view user, std::string_view password, const Ip4& proxy,
                                 std::uint16_t port) {
  socks5_server_t s;
  // Copies at most one byte less than the field, so a longer name is cut without an error.
  std::memcpy(s.user.data(), user.data(), std::min(user.size(), kSocks5CredentialSize - 1));
  std::memcpy(s.password.data(), password.data(), std::min(password.size(), kSocks5CredentialSize - 1));
  // The whole field is encrypted, not just the text, and controlMain decrypts over the same full
  // length.
  common::Socks5EncryptBuffer(s.user.data(), kSocks5CredentialSize);
  common::Socks5EncryptBuffer(s.password.data(), kSocks5CredentialSize);
  s.proxy = proxy;
  s.port = port;
  return s;
}

std::array<std::uint8_t, kSocks5HostSize> EncodeSocks5Host(const socks5_host_t& h) {
  std::array<std::uint8_t, kSocks5HostSize> b{};
  storeU16Le(b.data(), h.flags);
  // The name takes at most 99 bytes from offset 2, so a 120-byte name is cut to 99 and byte 101
  // stays zero. Bytes 106 to 109 are also left zero, and the decoder does not read them.
  std::memcpy(b.data() + 2, h.name.data(), std::min<std::size_t>(h.name.size(), 99));
  std::memcpy(b.data() + 102, h.deviceIp.data(), 4);
  std::memcpy(b.data() + 110, h.proxy.data(), 4);
  storeU16Le(b.data() + 114, h.port);
  return b;
}

std::optional<socks5_host_t> DecodeSocks5Host(std::span<const std::uint8_t> bytes) {
  if (bytes.size() != kSocks5HostSize) return std::nullopt;
  socks5_host_t h;
  h.flags = loadU16Le(bytes.data());
  // Limited to the same 99 bytes the encoder writes, so a name that fills its field needs no
  // terminator.
  h.name = fieldText(bytes.data() + 2, 99);
  h.deviceIp = socksIp4At(bytes.data() + 102);
  h.proxy = socksIp4At(bytes.data() + 110);
  h.port = loadU16Le(bytes.data() + 114);
  return h;
}

// ---- host table ----

// Never destroyed: a link object may still go at exit and takes the table's lock to unregister.
HostTable& socks5HostTable() {
  static HostTable& t = *new HostTable;
  return t;
}

namespace {
// Device address and proxy address with port identify a host; name and flags do not count, so the
// same device may be listed again behind another proxy.
bool sameKey(const socks5_host_t& a, const socks5_host_t& b) {
  return a.deviceIp == b.deviceIp && a.proxy == b.proxy && a.port == b.port;
}
// The caller holds the table's lock. Unused slots are skipped because a deleted host leaves its
// old fields behind.
int findLocked(const HostTable& t, const socks5_host_t& h) {
  for (std::size_t i = 0; i < kSocks5MaxHosts; ++i)
    if (t.hosts[i].used() && sameKey(t.hosts[i], h)) return int(i);
  return -1;
}
}  // namespace

int Socks5FindHost(const socks5_host_t& h) {
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  return findLocked(t, h);
}

// Returns the slot number, -1 for a host already in the table, or -2 when it is full. Search and
// insertion happen under one lock, so two threads cannot both add the same host.
int Socks5AddHost(const socks5_host_t& h) {
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  if (findLocked(t, h) >= 0) return -1;
  if (t.count >= kSocks5MaxHosts) return -2;
  for (std::size_t i = 0; i < kSocks5MaxHosts; ++i) {
    if (t.hosts[i].used()) continue;
    t.closeSocketLocked(i);
    t.hosts[i] = h;
    // The used bit is set here whatever flags the caller passed; without it the slot would be
    // counted but not found.
    t.hosts[i].flags |= kSocks5HostUsed;
    t.run[i] = Socks5HostRun{};
    ++t.count;
    return int(i);
  }
  return -2;
}

void Socks5DeleteHost(int index) {
  if (index < 0 || std::size_t(index) >= kSocks5MaxHosts) return;
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  auto& h = t.hosts[std::size_t(index)];
  if (!h.used()) return;
  // Only the used bit is cleared and other hosts keep their slot numbers. The old address stays in
  // the slot, so readers have to test used() first.
  h.flags = std::uint16_t(h.flags & ~kSocks5HostUsed);
  t.closeSocketLocked(std::size_t(index));
  t.run[std::size_t(index)] = Socks5HostRun{};
  if (t.count) --t.count;
}

// Keeps the slot and the count but drops the old association, even if just the name changed. The
// new entry cannot send until a handshake associates it.
bool Socks5ReplaceHost(int index, const socks5_host_t& h) {
  if (index < 0 || std::size_t(index) >= kSocks5MaxHosts) return false;
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  if (!t.hosts[std::size_t(index)].used()) return false;
  t.closeSocketLocked(std::size_t(index));
  t.hosts[std::size_t(index)] = h;
  t.hosts[std::size_t(index)].flags |= kSocks5HostUsed;
  t.run[std::size_t(index)] = Socks5HostRun{};
  return true;
}

std::optional<socks5_host_t> Socks5GetHost(int index) {
  if (index < 0 || std::size_t(index) >= kSocks5MaxHosts) return std::nullopt;
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  if (!t.hosts[std::size_t(index)].used()) return std::nullopt;
  return t.hosts[std::size_t(index)];
}

// Gives a snapshot of the relay, the internal address and the association state; the link's
// threads may change them right after.
std::optional<Socks5HostRun> Socks5GetHostRun(int index) {
  if (index < 0 || std::size_t(index) >= kSocks5MaxHosts) return std::nullopt;
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  if (!t.hosts[std::size_t(index)].used()) return std::nullopt;
  return t.run[std::size_t(index)];
}

std::uint16_t Socks5HostCount() {
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  return t.count;
}

// Each host is paired with its slot number, because deleted hosts leave holes and the position in
// this list can differ from the slot.
std::vector<std::pair<int, socks5_host_t>> Socks5Hosts() {
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  std::vector<std::pair<int, socks5_host_t>> out;
  for (std::size_t i = 0; i < kSocks5MaxHosts; ++i)
    if (t.hosts[i].used()) out.emplace_back(int(i), t.hosts[i]);
  return out;
}

void Socks5ClearHosts() {
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  for (std::size_t i = 0; i < kSocks5MaxHosts; ++i) {
    // The socket is closed before the slot is reset, since the socket array is the sole place that
    // holds the descriptor.
    t.closeSocketLocked(i);
    t.hosts[i] = socks5_host_t{};
    t.run[i] = Socks5HostRun{};
  }
  t.count = 0;
}

// ---- server blocks ----

bool Socks5HasServer(const std::string& linkName) {
  std::lock_guard<std::mutex> g(servers().lock);
  return servers().blocks.count(linkName) != 0;
}

std::optional<socks5_server_t> Socks5GetServer(const std::string& linkName) {
  std::lock_guard<std::mutex> g(servers().lock);
  auto it = servers().blocks.find(linkName);
  if (it == servers().blocks.end()) return std::nullopt;
  // A copy, which the caller can use, and should wipe, after the lock is released.
  return it->second;
}

void Socks5SetServer(const std::string& linkName, const socks5_server_t& s) {
  std::lock_guard<std::mutex> g(servers().lock);
  servers().blocks[linkName] = s;
}

void Socks5RemoveServer(const std::string& linkName) {
  std::lock_guard<std::mutex> g(servers().lock);
  auto it = servers().blocks.find(linkName);
  if (it == servers().blocks.end()) return;
  // Wiped in place before the erase, which frees the memory without clearing it.
  common::SecureZero(it->second.user.data(), it->second.user.size());
  common::SecureZero(it->second.password.data(), it->second.password.size());
  servers().blocks.erase(it);
}

void Socks5ClearServers() {
  std::lock_guard<std::mutex> g(servers().lock);
  servers().blocks.clear();
}

std::string Socks5LinkName(const Ip4& proxy, std::uint16_t port) {
  char b[64];
  std::snprintf(b, sizeof b, "SOCKS5 %d.%d.%d.%d : %d", proxy[0], proxy[1], proxy[2], proxy[3], int(port));
  return b;
}

// The server is kept in the record's six mac bytes: four for the address, then the port with its
// low byte first. Bytes 56 and 4 give 56 + 4 * 256 = 1080.
void Socks5RecordServer(const ConnectionRecord& r, Ip4& proxy, std::uint16_t& port) {
  proxy = Ip4{r.mac[0], r.mac[1], r.mac[2], r.mac[3]};
  port = std::uint16_t(r.mac[4] | (r.mac[5] << 8));
}

// The inverse of Socks5RecordServer: port 1080 is stored as 56 and 4. Both must keep the same byte
// order, as loading matches servers by this value.
void Socks5SetRecordServer(ConnectionRecord& r, const Ip4& proxy, std::uint16_t port) {
  r.mac = Mac{proxy[0], proxy[1], proxy[2], proxy[3], std::uint8_t(port), std::uint8_t(port >> 8)};
}

// ---- files ----

void Socks5SetFolder(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_folderLock);
  g_folder = folder;
}

std::string Socks5Folder() {
  std::lock_guard<std::mutex> g(g_folderLock);
  return g_folder;
}

std::vector<std::uint8_t> Socks5HostsFileBytes() {
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  // One past the last used slot, not the number of hosts: with slots 0 and 3 in use, four records
  // are written, two of them holes. That way each host returns to its own slot after a load.
  std::size_t n = 0;
  for (std::size_t i = 0; i < kSocks5MaxHosts; ++i)
    if (t.hosts[i].used()) n = i + 1;
  std::vector<std::uint8_t> body;
  body.reserve(n * kSocks5HostSize);
  for (std::size_t i = 0; i < n; ++i) {
    // A hole is written as zeros.
    const auto rec = EncodeSocks5Host(t.hosts[i].used() ? t.hosts[i] : socks5_host_t{});
    body.insert(body.end(), rec.begin(), rec.end());
  }
  return withHeader(kSocks5HostsMagic, std::uint32_t(n), std::move(body));
}

bool Socks5SaveHosts(std::string* error) {
  const std::string path = pathOf(kHostsFile);
  if (path.empty()) {
    if (error) *error = "Не задана папка профиля";
    return false;
  }
  // Mode 0600 limits the file to its owner.
  return common::writeFileAtomic(path, Socks5HostsFileBytes(), error, 0600);
}

// Writes the blocks in the order of the connection records. Records of other kinds, or without a
// block, are skipped, so n counts what was really written and agrees with the header.
bool Socks5SaveServers(std::span<const ConnectionRecord> records, std::string* error) {
  const std::string path = pathOf(kServersFile);
  if (path.empty()) {
    if (error) *error = "Не задана папка профиля";
    return false;
  }
  std::vector<std::uint8_t> body;
  std::uint32_t n = 0;
  for (const ConnectionRecord& r : records) {
    if (r.kind != kLinkSocks5) continue;
    auto s = Socks5GetServer(r.linkName);
    if (!s) continue;
    const auto b = EncodeSocks5Server(*s);
    body.insert(body.end(), b.begin(), b.end());
    ++n;
  }
  return common::writeFileAtomic(path, withHeader(kSocks5ServersMagic, n, std::move(body)), error, 0600);
}

namespace {

// A table file: the header, then whole records up to the count and `max`; what was wrong, naming the file.
// `whose` and `what` name the records ("хостов", "хосты").
template <typename T, std::size_t Size, typename Decode>
std::string parseTableFile(std::span<const std::uint8_t> bytes, std::vector<T>& out, const std::string& fileName,
                           std::uint32_t magic, std::size_t max, Decode decode, const char* whose, const char* what) {
  out.clear();
  if (bytes.size() < kFileHeaderSize || loadU32Le(bytes.data()) != magic)
    return "Файл " + fileName + " не является таблицей " + whose + " SOCKS5: " + what + " не загружены";
  // The count comes from the file and is not relied on by itself: the number of records read is
  // the least of that count, the whole records present and max. A header saying 5 over two and a
  // half records gives whole = 2, so two are loaded and the half is ignored.
  const std::uint32_t n = loadU32Le(bytes.data() + 4);
  const std::size_t whole = (bytes.size() - kFileHeaderSize) / Size;
  const std::size_t take = std::min<std::size_t>({n, whole, max});
  // Dereferencing is possible because each slice has exactly Size bytes, the one length at which
  // the decoders return a value.
  for (std::size_t i = 0; i < take; ++i) out.push_back(*decode(bytes.subspan(kFileHeaderSize + i * Size, Size)));
  // Truncation is reported ahead of an excess over max when both hold; in either case the records
  // that were read remain in out.
  if (n > whole) return "Файл " + fileName + " обрезан: загружено " + whose + " SOCKS5 " + std::to_string(take);
  if (n > max) return "Файл " + fileName + ": больше " + std::to_string(max) + " записей, лишние пропущены";
  return {};
}

}  // namespace

std::string Socks5ParseHostsFile(std::span<const std::uint8_t> bytes, std::vector<socks5_host_t>& out,
                                 const std::string& fileName) {
  return parseTableFile<socks5_host_t, kSocks5HostSize>(bytes, out, fileName, kSocks5HostsMagic, kSocks5MaxHosts,
                                                        DecodeSocks5Host, "хостов", "хосты");
}

std::string Socks5ParseServersFile(std::span<const std::uint8_t> bytes, std::vector<socks5_server_t>& out,
                                   const std::string& fileName) {
  return parseTableFile<socks5_server_t, kSocks5ServerSize>(bytes, out, fileName, kSocks5ServersMagic,
                                                            kMaxConnections, DecodeSocks5Server, "серверов",
                                                            "серверы");
}

std::string Socks5LoadHosts() {
  // Runs before the file is looked for, so a profile without one ends with an empty table instead
  // of the hosts of the previous profile.
  Socks5ClearHosts();
  const std::string path = pathOf(kHostsFile);
  std::vector<std::uint8_t> bytes;
  if (path.empty() || !readWhole(path, bytes)) return {};  // no file: no hosts
  std::vector<socks5_host_t> records;
  const std::string msg = Socks5ParseHostsFile(bytes, records, path);
  HostTable& t = socks5HostTable();
  std::lock_guard<std::mutex> g(t.lock);
  for (std::size_t i = 0; i < records.size(); ++i) {
    socks5_host_t h = records[i];
    if (h.used()) {
      h.flags = kSocks5HostUsed;  // only the used bit survives a load
      // The position in the file is the slot number, and holes just leave their slot empty. The
      // parser stops at kSocks5MaxHosts records, so the index stays within the table.
      t.hosts[i] = h;
      ++t.count;
    }
  }
  return msg;
}

// The file holds no link names, so each SOCKS5 record is matched to a block by proxy address and
// port. The first matching block wins, two records with the same server both receive it, and a
// block that matches no record is dropped.
std::string Socks5LoadServers(std::span<const ConnectionRecord> records) {
  Socks5ClearServers();
  const std::string path = pathOf(kServersFile);
  std::vector<std::uint8_t> bytes;
  if (path.empty() || !readWhole(path, bytes)) return {};
  std::vector<socks5_server_t> blocks;
  const std::string msg = Socks5ParseServersFile(bytes, blocks, path);
  for (const ConnectionRecord& r : records) {
    if (r.kind != kLinkSocks5) continue;
    Ip4 proxy;
    std::uint16_t port;
    Socks5RecordServer(r, proxy, port);
    for (const auto& b : blocks) {
      if (b.proxy == proxy && b.port == port) {
        Socks5SetServer(r.linkName, b);
        break;
      }
    }
  }
  // The parsed list is a second copy of the credentials, so it is wiped once the map has its own.
  for (auto& b : blocks) {
    common::SecureZero(b.user.data(), b.user.size());
    common::SecureZero(b.password.data(), b.password.size());
  }
  return msg;
}

// ---- log ----

std::string Socks5LogLine(const std::string& text, const std::tm& t) {
  char head[40];
  // A std::tm counts months from 0 and years from 1900, hence the additions: tm_mon 0 prints as
  // 01.
  std::snprintf(head, sizeof head, "%02d.%02d.%04d, %02d:%02d:%02d: ", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                t.tm_hour, t.tm_min, t.tm_sec);
  return head + common::utf8ToCp1251(text) + "\r";
}

void Socks5LogWrite(const std::string& text) {
  const std::string path = pathOf(kLogFile);
  if (path.empty()) return;
  std::time_t now = std::time(nullptr);
  std::tm t{};
  localtime_r(&now, &t);
  // The line is built before the log's lock is taken, which leaves just the file work under it.
  const std::string line = Socks5LogLine(text, t);
  LogState& s = logState();
  std::lock_guard<std::mutex> g(s.lock);
  // The first write of a run starts the file anew and later ones append. The flag is set after a
  // successful open, so a failed first attempt leaves the next one to start the file.
  std::FILE* f = std::fopen(path.c_str(), s.started ? "ab" : "wb");
  if (!f) return;
  s.started = true;
  std::fwrite(line.data(), 1, line.size(), f);
  std::fclose(f);
}

// Makes the next write start the log file over; the existing file is untouched until then.
void Socks5LogRestart() {
  std::lock_guard<std::mutex> g(logState().lock);
  logState().started = false;
}

}  // namespace net
