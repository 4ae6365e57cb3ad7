// COM hosts and COM blocks with their profile files.
#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "net/NetworkScanner.h"
#include "net/comm_link.h"
#include "net/net_system.h"

namespace net {

using common::loadU32Le;
using common::storeU32Le;

namespace {

// Keeps COM hosts and per-link blocks in two process-wide tables and stores each in its own
// profile file. Hosts live in a fixed array where the slot index is the host's identity, so
// nothing here shifts entries; blocks live in a map keyed by link name, beside one set of port
// settings, the folder and the device hooks. Each table has its own non-recursive mutex, and
// lookups hand out copies. Set the folder before loading or saving, since file paths are built
// from it at each call.
struct HostTable {
  std::mutex lock;
  std::array<CommHost, kCommMaxHosts> hosts{};
  std::uint16_t count = 0;
};
HostTable& hostTable() {
  static HostTable t;
  return t;
}

struct Blocks {
  std::mutex lock;
  std::map<std::string, CommBlock> byLink;
  // One set of settings shared by every COM link, although the profile stores a copy of it for
  // each saved block.
  platform::SerialSettings port;
  std::string folder = ".";
  CommDeviceHooks devices;
};
Blocks& blocks() {
  static Blocks b;
  return b;
}

// Takes the blocks mutex through CommProfileFolder, so a caller already holding it would deadlock.
// An empty folder falls back to the current directory.
std::string filePath(const char* name) {
  std::string folder = CommProfileFolder();
  return common::joinPath(folder.empty() ? "." : folder, name);
}

bool startsWith(const std::string& s, const std::string& prefix) {
  return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin());
}

void header(std::vector<std::uint8_t>& out, std::uint32_t magic, std::uint32_t n) {
  out.assign(kCommFileHeaderSize, 0);
  storeU32Le(out.data(), magic);
  storeU32Le(out.data() + 4, n);
}

}  // namespace

void CommSetProfileFolder(const std::string& folder) {
  std::lock_guard g(blocks().lock);
  blocks().folder = folder;
}
std::string CommProfileFolder() {
  std::lock_guard g(blocks().lock);
  return blocks().folder;
}

// --- hosts ------------------------------------------------------------------------------------------------------

int CommFindHost(const CommHost& entry) { return CommFindHostExcept(entry, -1); }

int CommFindHostExcept(const CommHost& entry, int except) {
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  for (std::size_t i = 0; i < kCommMaxHosts; ++i) {
    const CommHost& h = t.hosts[i];
    // The stored dial string need only begin with the entry's: a stored 12345 matches 123, but a
    // stored 123 does not match 12345. An empty dial matches on address alone. Passing -1 as
    // except skips no slot.
    if (int(i) != except && h.used() && h.address == entry.address && startsWith(h.dial, entry.dial)) return int(i);
  }
  return -1;
}

int CommFindHostByAddress(const Ip4& address) {
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  for (std::size_t i = 0; i < kCommMaxHosts; ++i)
    if (t.hosts[i].used() && t.hosts[i].address == address) return int(i);
  return -1;
}

// Returns the slot taken, -1 when CommFindHost already sees a match, or -2 when the array is full.
// The lowest free slot is used, so gaps left by deletes fill first.
int CommAddHost(const CommHost& entry) {
  if (CommFindHost(entry) >= 0) return -1;
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  for (std::size_t i = 0; i < kCommMaxHosts; ++i) {
    if (t.hosts[i].used()) continue;
    t.hosts[i] = entry;
    // The caller's flags are discarded, so the slot counts as used whatever the entry carried.
    t.hosts[i].flags = 1;
    ++t.count;
    return int(i);
  }
  return -2;
}

void CommDeleteHost(int index) {
  if (index < 0 || index >= int(kCommMaxHosts)) return;
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  CommHost& h = t.hosts[std::size_t(index)];
  if (!h.used()) return;  // the count stays true to the table
  h.flags &= ~1u;
  if (t.count) --t.count;
}

// Keeps the slot and the count unchanged. It does not look for duplicates; CommFindHostExcept with
// the same index does that without matching the host being edited.
bool CommReplaceHost(int index, const CommHost& entry) {
  if (index < 0 || index >= int(kCommMaxHosts)) return false;
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  CommHost& h = t.hosts[std::size_t(index)];
  if (!h.used()) return false;
  h = entry;
  h.flags = 1;
  return true;
}

std::optional<CommHost> CommGetHost(int index) {
  if (index < 0 || index >= int(kCommMaxHosts)) return std::nullopt;
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  if (!t.hosts[std::size_t(index)].used()) return std::nullopt;
  return t.hosts[std::size_t(index)];
}

std::vector<std::pair<int, CommHost>> CommUsedHosts() {
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  std::vector<std::pair<int, CommHost>> out;
  for (std::size_t i = 0; i < kCommMaxHosts; ++i)
    if (t.hosts[i].used()) out.emplace_back(int(i), t.hosts[i]);
  return out;
}

std::uint16_t CommHostCount() {
  std::lock_guard g(hostTable().lock);
  return hostTable().count;
}

void SetCommDeviceHooks(CommDeviceHooks hooks) {
  std::lock_guard g(blocks().lock);
  blocks().devices = std::move(hooks);
}

namespace {
// Copies the hooks out so that they run with no lock held and may call back into this code without
// deadlock.
CommDeviceHooks deviceHooks() {
  std::lock_guard g(blocks().lock);
  return blocks().devices;
}
}  // namespace

bool CommHostDeviceState(int index) {
  const auto h = CommGetHost(index);
  if (!h) return false;
  const CommDeviceHooks d = deviceHooks();
  return d.inDeviceTree && d.inDeviceTree(h->address);
}

std::size_t CommHostDeviceIndex(int index) {
  const auto h = CommGetHost(index);
  if (!h) return 0;
  const CommDeviceHooks d = deviceHooks();
  return d.deviceIndex ? d.deviceIndex(h->address) : 0;
}

// Labels the first used slot with this address, in memory only; saving is left to the caller.
// Longer labels are cut to kCommLabelMax chars.
int CommSetHostLabel(const Ip4& address, std::string_view label) {
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  for (std::size_t i = 0; i < kCommMaxHosts; ++i) {
    CommHost& h = t.hosts[i];
    if (!h.used() || h.address != address) continue;
    h.label.assign(label.substr(0, kCommLabelMax));
    return int(i);
  }
  return -1;
}

bool CommWriteScannedName(const ScanComNode& node, std::string* error) {
  // A name that fills the whole field has no zero byte; find then returns the end and the full
  // field is used.
  const auto* end = std::find(node.name.begin(), node.name.end(), std::uint8_t(0));
  const std::string label(node.name.begin(), end);
  int index = CommSetHostLabel(node.address, label);
  if (index < 0 && node.reportedAddress != node.address) index = CommSetHostLabel(node.reportedAddress, label);
  if (index < 0) {
    if (error) *error = "нет COM-хоста с сетевым адресом устройства";
    return false;
  }
  return CommSaveHosts(error);
}

void CommClearHosts() {
  HostTable& t = hostTable();
  std::lock_guard g(t.lock);
  t.hosts.fill(CommHost{});
  t.count = 0;
}

bool CommSaveHosts(std::string* error) {
  // One save at a time, so that an older copy of the table never replaces a newer one on disk.
  static std::mutex saving;
  std::lock_guard s(saving);
  std::vector<std::uint8_t> out;
  {
    // The table lock covers only the encoding into memory; it is released before the file is
    // written so that slow disk work does not hold up lookups.
    HostTable& t = hostTable();
    std::lock_guard g(t.lock);
    // Ends one past the highest used slot, so gaps are written too and each host returns to its
    // old index: with slots 0 and 3 used, n is 4 and four records go out.
    std::size_t n = 0;
    for (std::size_t i = 0; i < kCommMaxHosts; ++i)
      if (t.hosts[i].used()) n = i + 1;
    header(out, kCommHostsMagic, std::uint32_t(n));
    for (std::size_t i = 0; i < n; ++i) {
      const auto rec = EncodeCommHost(t.hosts[i]);
      out.insert(out.end(), rec.begin(), rec.end());
    }
  }
  return common::writeFileAtomic(filePath("comm_hosts.sav"), out, error, 0600);
}

bool CommLoadHosts(std::string* error) {
  CommClearHosts();
  const std::string path = filePath("comm_hosts.sav");
  const auto data = common::readWholeFile(path);
  if (!data) return true;  // no file: no hosts
  if (data->size() < kCommFileHeaderSize || loadU32Le(data->data()) != kCommHostsMagic) {
    if (error) *error = path + ": не файл COM-хостов (неверный заголовок)";
    return false;
  }
  const std::size_t want = std::min<std::size_t>(loadU32Le(data->data() + 4), kCommMaxHosts);
  const std::size_t whole = (data->size() - kCommFileHeaderSize) / kCommHostSize;
  // Reads no more than the header announces, the array holds and the file contains. If the array
  // has room for 10, a count of 10 with seven and a half records present gives want 10, whole 7
  // and n 7; the 7 are kept and the call returns false.
  const std::size_t n = std::min(want, whole);
  HostTable& t = hostTable();
  {
    std::lock_guard g(t.lock);
    for (std::size_t i = 0; i < n; ++i) {
      CommHost h = DecodeCommHost(
          std::span<const std::uint8_t, kCommHostSize>(data->data() + kCommFileHeaderSize + i * kCommHostSize,
                                                       kCommHostSize));
      // Records with zero flags are the saved gaps and leave their slot empty; other values are
      // normalised to 1.
      if (h.flags != 0) {
        h.flags = 1;
        ++t.count;
        t.hosts[i] = std::move(h);
      }
    }
  }
  if (n < want) {
    if (error)
      *error = path + ": файл обрезан, прочитано записей " + std::to_string(n) + " из " + std::to_string(want);
    return false;
  }
  return true;
}

// --- blocks -------------------------------------------------------------------------------------------------------

bool CommHasBlock(const std::string& linkName) {
  std::lock_guard g(blocks().lock);
  return blocks().byLink.count(linkName) != 0;
}
std::optional<CommBlock> CommGetBlock(const std::string& linkName) {
  std::lock_guard g(blocks().lock);
  auto it = blocks().byLink.find(linkName);
  if (it == blocks().byLink.end()) return std::nullopt;
  return it->second;
}
void CommSetBlock(const std::string& linkName, const CommBlock& block) {
  std::lock_guard g(blocks().lock);
  blocks().byLink[linkName] = block;
}
void CommRemoveBlock(const std::string& linkName) {
  std::lock_guard g(blocks().lock);
  blocks().byLink.erase(linkName);
}
platform::SerialSettings CommPortSettings() {
  std::lock_guard g(blocks().lock);
  return blocks().port;
}
void CommSetPortSettings(const platform::SerialSettings& s) {
  std::lock_guard g(blocks().lock);
  blocks().port = s;
}

// n numbers the blocks written, not the records: links of another kind or without a block are
// skipped. The port settings are saved under the same n, which is how loading pairs the two files.
bool CommSaveConnections(std::span<const ConnectionRecord> records, std::string* error) {
  std::vector<std::uint8_t> out;
  header(out, kCommConMagic, 0);
  std::uint32_t n = 0;
  bool portsOk = true;
  for (const ConnectionRecord& r : records) {
    if (r.kind != kLinkCom) continue;
    const auto b = CommGetBlock(r.linkName);
    if (!b) continue;
    const auto rec = EncodeCommBlock(*b);
    out.insert(out.end(), rec.begin(), rec.end());
    // The save call stands left of && so that it runs for every block even after an earlier one
    // failed; the final write is ordered the same way.
    portsOk = platform::SaveSerialSettings(filePath("comm_com_ports.ini"), int(n), CommPortSettings(), error) &&
              portsOk;
    ++n;
  }
  storeU32Le(out.data() + 4, n);
  return common::writeFileAtomic(filePath("comm_con.sav"), out, error, 0600) && portsOk;
}

bool CommSaveConnections(std::string* error) {
  if (!IsNetStarted()) return false;
  ConnectionLock g;
  ConnectionRecord* a = GetConnectionArray();
  return CommSaveConnections(std::span<const ConnectionRecord>(a, a ? GetConnectionCount() : 0), error);
}

bool CommLoadConnections(std::span<const ConnectionRecord> records, std::string* error) {
  const std::string path = filePath("comm_con.sav");
  const auto data = common::readWholeFile(path);
  if (!data) return true;  // no file: nothing changes
  // Old blocks go only once a file was found, but before its header is checked: a missing file
  // keeps them, a bad one leaves the listed links without.
  for (const ConnectionRecord& r : records)
    if (r.kind == kLinkCom) CommRemoveBlock(r.linkName);
  if (data->size() < kCommFileHeaderSize || loadU32Le(data->data()) != kCommConMagic) {
    if (error) *error = path + ": не файл коммутируемых подключений (неверный заголовок)";
    return false;
  }
  const std::size_t want = loadU32Le(data->data() + 4);
  const std::size_t whole = (data->size() - kCommFileHeaderSize) / kCommBlockSize;
  const std::size_t n = std::min(want, whole);
  for (std::size_t i = 0; i < n; ++i) {
    const CommBlock b = DecodeCommBlock(std::span<const std::uint8_t, kCommBlockSize>(
        data->data() + kCommFileHeaderSize + i * kCommBlockSize, kCommBlockSize));
    for (const ConnectionRecord& r : records) {
      // Blocks find their link by comparing the block's name with the record's text. One block may
      // match several links and is set on each; a block with no match is dropped.
      if (r.kind != kLinkCom || r.text != b.name) continue;
      CommSetBlock(r.linkName, b);
      platform::SerialSettings s = CommPortSettings();
      std::string iniError;
      platform::LoadSerialSettings(filePath("comm_com_ports.ini"), int(i), s, &iniError);
      // The settings are shared, so the last matched block's values remain. An ini error is passed
      // to the caller but does not make the load fail.
      CommSetPortSettings(s);
      if (!iniError.empty() && error) *error = iniError;
    }
  }
  if (n < want) {
    if (error)
      *error = path + ": файл обрезан, прочитано подключений " + std::to_string(n) + " из " + std::to_string(want);
    return false;
  }
  return true;
}

bool CommLoadConnections(std::string* error) {
  if (!IsNetStarted()) return false;
  ConnectionLock g;
  ConnectionRecord* a = GetConnectionArray();
  return CommLoadConnections(std::span<const ConnectionRecord>(a, a ? GetConnectionCount() : 0), error);
}

}  // namespace net
