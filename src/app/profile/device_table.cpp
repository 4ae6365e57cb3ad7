// Device table, poll ring, lookups and the profile loaders (conf_nodes.cfg, sound.cfg, alarm_mask.cfg,
// raw_tree.dat, conf_nodes_con_desc.cfg, DevTree.dtr, pr_info.txt).
#include "app/profile/device_table.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "common/file_util.h"

namespace app {

namespace {
// Keeps the profile's devices in parallel tables and fills them from the profile files. Slot i of
// each table belongs to the same device and numbering starts at 1, so the index lookups can return
// 0 for "not found". LoadProfileConfig and LoadProfileConfigFromBytes wrap their input in Source
// objects and share loadFrom, where the device count from conf_nodes.cfg sizes the tables before
// the other files are read. LoadProfileTree comes after that: it uses the decoded tree_index
// values to tie tree lines to devices and to build the poll ring.
const std::string kEmptyName;

std::string fixedName(const std::uint8_t* p, std::size_t n) { return common::fixedFieldText(common::ByteSpan(p, n)); }
}  // namespace

// ---- tables -----------------------------------------------------------------------------------------

const std::string& DeviceTables::rootLinkName(std::int64_t i) const {
  // An index out of range, or any index while the tables are empty, gives the shared empty string,
  // so a reference can be returned in each case. A reference to a real name lasts only until the
  // next clear or allocate.
  if (i < 0 || std::size_t(i) >= RootLinkNames.size()) return kEmptyName;
  return RootLinkNames[std::size_t(i)];
}

// Pointers and references into the tables, such as the one FindDeviceById returns, dangle after
// this call.
void DeviceTables::clear() {
  DeviceTable.clear();
  DeviceTable.shrink_to_fit();
  PollTable.clear();
  PollTable.shrink_to_fit();
  SoundTable.clear();
  SoundTable.shrink_to_fit();
  AlarmMaskTable.clear();
  AlarmMaskTable.shrink_to_fit();
  RootLinkNames.clear();
  RootLinkNames.shrink_to_fit();
  DeviceCount = 0;
  PollCount = 0;
  PollCursor = 0;
  FirstPollIndex = 0;
}

void DeviceTables::allocate(std::uint16_t count) {
  clear();
  // One slot more than there are devices, because slot 0 stays unused: 3 devices take 4 slots and
  // use 1 to 3.
  const std::size_t n = std::size_t(count) + 1;
  DeviceTable = std::vector<DeviceRecord>(n);
  PollTable = std::vector<DevicePollNode>(n);
  SoundTable = std::vector<SoundEntry>(n);
  AlarmMaskTable = std::vector<AlarmMaskEntry>(n);
  RootLinkNames = std::vector<std::string>(n);
  DeviceCount = count;
  PollCount = count;
}

std::int32_t DeviceTables::FindDeviceIndexByAddress(Addr4 address) const {
  // The second bound keeps the scan inside the vector even if DeviceCount is larger than the
  // table. When two devices share an address, the lower index wins.
  for (std::size_t i = 1; i <= DeviceCount && i < DeviceTable.size(); ++i)
    if (DeviceTable[i].net_address == address) return std::int32_t(i);
  return 0;
}

std::int32_t DeviceTables::FindDeviceIndexByAddress2(Addr4 address) const {
  if (!hasTable()) return 0;
  return FindDeviceIndexByAddress(address);
}

// The pointer leads into DeviceTable itself, so changes made through it are seen by the other
// methods. It is null when no device has this id.
DeviceRecord* DeviceTables::FindDeviceById(std::uint16_t nodeId) {
  for (std::size_t i = 1; i <= DeviceCount && i < DeviceTable.size(); ++i)
    if (DeviceTable[i].node_id == nodeId) return &DeviceTable[i];
  return nullptr;
}

// Scans in the same order as FindDeviceById, so for a repeated id both name the same device.
std::uint16_t DeviceTables::FindDeviceIndexById(std::uint16_t nodeId) const {
  for (std::size_t i = 1; i <= DeviceCount && i < DeviceTable.size(); ++i)
    if (DeviceTable[i].node_id == nodeId) return std::uint16_t(i);
  return 0;
}

std::int32_t DeviceTables::FindDeviceIndexByIp(Addr4 ip) const {
  for (std::size_t i = 1; i <= DeviceCount && i < DeviceTable.size(); ++i)
    if (DeviceTable[i].ip == ip) return std::int32_t(i);
  return 0;
}

// Links the devices that have a tree line and are not block members into a ring, in index order,
// and returns its length. With 5 tree lines and four non-members whose tree_index is 2, 0, 5 and
// 1, devices 2 and 3 drop out and the ring is 1, 4, 1 with length 2.
std::size_t DeviceTables::buildPollRing(std::size_t itemCount) {
  PollCursor = 0;
  FirstPollIndex = 0;
  std::uint32_t prev = 0;
  std::size_t length = 0;
  for (std::size_t i = 1; i <= DeviceCount && i < DeviceTable.size(); ++i) {
    DeviceRecord& d = DeviceTable[i];
    // Cleared for skipped devices as well, so no link from an earlier ring survives a rebuild.
    d.poll_next = 0;
    if (d.tree_index <= 0 || std::size_t(d.tree_index) >= itemCount || d.block_member != 0) continue;
    if (prev == 0) {
      PollCursor = std::uint32_t(i);
      FirstPollIndex = std::uint32_t(i);
    } else {
      DeviceTable[prev].poll_next = std::uint32_t(i);
    }
    prev = std::uint32_t(i);
    ++length;
  }
  // Closes the ring; a single device points to itself. If no device qualified, PollCursor and
  // FirstPollIndex stay 0, which is no valid device index.
  if (prev != 0) DeviceTable[prev].poll_next = FirstPollIndex;
  return length;
}

DeviceTables& deviceTables() {
  static DeviceTables tables;
  return tables;
}

std::int32_t FindDeviceIndexByAddress(Addr4 address) { return deviceTables().FindDeviceIndexByAddress(address); }
std::int32_t FindDeviceIndexByAddress2(Addr4 address) { return deviceTables().FindDeviceIndexByAddress2(address); }
DeviceRecord* FindDeviceById(std::uint16_t nodeId) { return deviceTables().FindDeviceById(nodeId); }
std::uint16_t FindDeviceIndexById(std::uint16_t nodeId) { return deviceTables().FindDeviceIndexById(nodeId); }
std::int32_t FindDeviceIndexByIp(Addr4 ip) { return deviceTables().FindDeviceIndexByIp(ip); }

// ---- LoadProfileConfig ------------------------------------------------------------------------------

ProfileConfigFiles profileConfigFilesIn(const std::string& folder) {
  ProfileConfigFiles f;
  f.confNodes = common::joinPath(folder, "conf_nodes.cfg");
  f.sound = common::joinPath(folder, "sound.cfg");
  f.alarmMask = common::joinPath(folder, "alarm_mask.cfg");
  f.rawTree = common::joinPath(folder, "raw_tree.dat");
  f.confNodesConDesc = common::joinPath(folder, "conf_nodes_con_desc.cfg");
  return f;
}

namespace {

// Names used in the error texts. The defaults serve loading from memory; LoadProfileConfig puts
// the full paths here.
struct FileNames {
  std::string confNodes = "conf_nodes.cfg", rawTree = "raw_tree.dat", conDesc = "conf_nodes_con_desc.cfg";
};

// A profile file being read: its size is known before anything is allocated; reads are sequential and
// succeed only whole.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::size_t remaining() const = 0;
  virtual bool read(std::uint8_t* dst, std::size_t n) = 0;
  std::optional<std::uint16_t> u16() {
    std::uint8_t b[2];
    if (!read(b, 2)) return std::nullopt;
    return common::loadU16Le(b);
  }
  std::optional<std::uint32_t> u32() {
    std::uint8_t b[4];
    if (!read(b, 4)) return std::nullopt;
    return common::loadU32Le(b);
  }
};

// Holds a reference to the caller's buffer, not a copy, so the buffer must outlive the source.
class MemorySource final : public Source {
 public:
  explicit MemorySource(const std::vector<std::uint8_t>& b) : m_b(b) {}
  std::size_t remaining() const override { return m_b.size() - m_pos; }
  bool read(std::uint8_t* dst, std::size_t n) override {
    if (remaining() < n) return false;
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (n) std::memcpy(dst, m_b.data() + m_pos, n);
    m_pos += n;
    return true;
  }

 private:
  const std::vector<std::uint8_t>& m_b;
  std::size_t m_pos = 0;
};

// Reads straight from the file into the tables (no whole-file copy of a multi-megabyte conf_nodes.cfg).
class FileSource final : public Source {
 public:
  ~FileSource() override {
    if (m_fd >= 0) ::close(m_fd);
  }
  bool open(const std::string& path) {
    if (path.empty()) return false;
    // O_CLOEXEC keeps the descriptor from leaking into programs started while the file is open.
    m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (m_fd < 0) return false;
    struct stat st{};
    // A directory can also be opened read-only, but the size checks need the byte size of a
    // regular file, so other kinds are refused.
    if (::fstat(m_fd, &st) != 0 || !S_ISREG(st.st_mode)) {
      ::close(m_fd);
      m_fd = -1;
      return false;
    }
    // The size is taken once, so data appended later is not read.
    m_size = std::size_t(st.st_size);
    return true;
  }
  std::size_t remaining() const override { return m_size - m_pos; }
  bool read(std::uint8_t* dst, std::size_t n) override {
    if (remaining() < n) return false;
    std::size_t got = 0;
    // One read call may return fewer bytes than asked for, and a signal may interrupt it; the loop
    // goes on until the whole block has arrived.
    while (got < n) {
      const ssize_t k = ::read(m_fd, dst + got, n - got);
      if (k < 0 && errno == EINTR) continue;
      if (k <= 0) {
        m_pos = m_size;  // a file that shrank or failed: nothing more to read
        return false;
      }
      got += std::size_t(k);
    }
    m_pos += n;
    return true;
  }

 private:
  int m_fd = -1;
  std::size_t m_size = 0, m_pos = 0;
};

// Empties the tables so that a failed load leaves no half-filled profile. This also drops a
// profile loaded earlier, even when the fault is in the header and nothing new has been allocated
// yet.
ProfileLoadResult fail(DeviceTables& t, const std::string& file, const std::string& fault) {
  t.clear();
  ProfileLoadResult r;
  r.message = "Ошибка загрузки профиля: файл \"" + file + "\": " + fault;
  return r;
}

std::string beyond(std::uint64_t count, std::size_t fits) {
  return "число записей " + std::to_string(count) + " больше, чем помещается в файле (" + std::to_string(fits) + ")";
}

// Only conf_nodes is required. Short sound or mask data is accepted and the rest keeps defaults,
// whereas a malformed raw_tree or connection-name file fails the whole load.
ProfileLoadResult loadFrom(Source* confNodes, Source* sound, Source* alarmMask, Source* rawTree, Source* conDesc,
                           DeviceTables& t, const ProfileLoadHooks& hooks, const FileNames& names) {
  using namespace common;
  // Returns without touching the tables, unlike the faults below, which clear them through fail.
  if (!confNodes) {
    ProfileLoadResult r;
    r.missing = true;
    r.message = "Не удалось открыть файл \"" + names.confNodes + "\"";
    return r;
  }
  auto magic = confNodes->u16();
  if (!magic) return fail(t, names.confNodes, "файл короче заголовка");
  if (*magic != kConfNodesMagic) return fail(t, names.confNodes, "неверная сигнатура файла");
  auto count = confNodes->u16();
  if (!count) return fail(t, names.confNodes, "файл короче заголовка");
  // The count is bounded by the data before anything is allocated.
  if (std::size_t(*count) * devrec::kSize > confNodes->remaining())
    return fail(t, names.confNodes, beyond(*count, confNodes->remaining() / devrec::kSize));

  t.allocate(*count);
  {
    // One buffer serves all the records, so only a single raw record is in memory at a time.
    std::vector<std::uint8_t> img(devrec::kSize);
    for (std::size_t i = 1; i <= *count; ++i) {
      if (!confNodes->read(img.data(), img.size()))
        return fail(t, names.confNodes, "запись " + std::to_string(i) + ": " + recordFaultText(RecordFault::Short));
      RecordFault f = decodeDeviceRecord(img, t.DeviceTable[i]);
      if (f != RecordFault::None)
        return fail(t, names.confNodes, "запись " + std::to_string(i) + ": " + recordFaultText(f));
    }
  }
  // Bytes after the last record are ignored.

  if (sound) {
    // A short file covers the devices it has room for: with 10 devices and 7 whole entries, slots
    // 8 to 10 keep the defaults from allocate.
    const std::size_t n = std::min<std::size_t>(*count, sound->remaining() / kSoundEntrySize);
    for (std::size_t i = 1; i <= n; ++i)
      if (!sound->read(t.SoundTable[i].bytes.data(), kSoundEntrySize)) {
        t.SoundTable[i] = SoundEntry{};  // a failed read leaves no half entry
        break;
      }
  }

  // Devices the mask file does not cover (no file, or a short one) get their type and nothing blocked.
  std::size_t masksRead = 0;
  if (alarmMask) {
    const std::size_t n = std::min<std::size_t>(*count, alarmMask->remaining() / kAlarmMaskEntrySize);
    std::uint8_t e[kAlarmMaskEntrySize];
    for (std::size_t i = 1; i <= n && alarmMask->read(e, sizeof e); ++i) {
      t.AlarmMaskTable[i].type_code = loadU16Le(e);
      std::memcpy(t.AlarmMaskTable[i].mask.data(), e + 2, kAlarmMaskBytes);
      // Remembers the last entry read whole, so the loop below starts at the first device without
      // one: after 7 entries it fills from 8 on.
      masksRead = i;
    }
  }
  for (std::size_t i = masksRead + 1; i <= *count; ++i) {
    t.AlarmMaskTable[i].type_code = t.DeviceTable[i].type_code;
    t.AlarmMaskTable[i].mask.fill(0xFF);
  }

  // When raw_tree is present the connection-name file is not consulted, not even for devices that
  // raw_tree lacks.
  if (rawTree) {
    auto m = rawTree->u32();
    if (!m) return fail(t, names.rawTree, "файл короче счётчика записей");
    // The count has 32 bits, so the product is formed in 64 bits to keep it from wrapping past the
    // check. The check also has to come before reserve, which would otherwise allocate for
    // whatever count the file claims.
    if (std::uint64_t(*m) * kRawTreeRecordSize > rawTree->remaining())
      return fail(t, names.rawTree, beyond(*m, rawTree->remaining() / kRawTreeRecordSize));
    std::unordered_map<std::uint16_t, std::string> byId;
    byId.reserve(*m);
    std::uint8_t rec[kRawTreeRecordSize];
    for (std::uint32_t k = 0; k < *m; ++k) {
      if (!rawTree->read(rec, sizeof rec))
        return fail(t, names.rawTree, "запись " + std::to_string(k + 1) + " неполна");
      // try_emplace keeps the first record when an id occurs twice.
      byId.try_emplace(loadU16Le(rec + 386), fixedName(rec + 128, kRootLinkNameBytes - 1));
    }
    for (std::size_t i = 1; i <= *count; ++i) {
      auto it = byId.find(t.DeviceTable[i].node_id);
      // Names are matched by node id, not by position; a device without a record keeps an empty
      // name.
      if (it != byId.end()) t.RootLinkNames[i] = it->second;
    }
  } else if (conDesc) {
    auto cm = conDesc->u16();
    if (!cm) return fail(t, names.conDesc, "файл короче заголовка");
    if (*cm != kConfNodesMagic) return fail(t, names.conDesc, "неверная сигнатура файла");
    // Names here follow device order and carry no id, so there must be one for each device. Extra
    // bytes at the end are ignored.
    if (std::size_t(*count) * kRootLinkNameBytes > conDesc->remaining())
      return fail(t, names.conDesc, "файл содержит меньше имён соединений, чем устройств");
    std::uint8_t name[kRootLinkNameBytes];
    for (std::size_t i = 1; i <= *count; ++i) {
      if (!conDesc->read(name, sizeof name))
        return fail(t, names.conDesc, "файл содержит меньше имён соединений, чем устройств");
      t.RootLinkNames[i] = fixedName(name, kRootLinkNameBytes - 1);
    }
  }

  // Runs last, when the tables are complete, so the hook can look up the device by the index it is
  // given.
  if (hooks.ztLoadCachedConfig)
    for (std::size_t i = 1; i <= *count; ++i)
      if (t.DeviceTable[i].type_code == 18) hooks.ztLoadCachedConfig(std::uint16_t(i));

  ProfileLoadResult r;
  r.loaded = true;
  return r;
}

}  // namespace

ProfileLoadResult LoadProfileConfigFromBytes(const std::vector<std::uint8_t>* confNodes,
                                             const std::vector<std::uint8_t>* sound,
                                             const std::vector<std::uint8_t>* alarmMask,
                                             const std::vector<std::uint8_t>* rawTree,
                                             const std::vector<std::uint8_t>* conDesc, DeviceTables& tables,
                                             const ProfileLoadHooks& hooks) {
  // Optional sources keep an absent file apart from an empty one: a null confNodes is reported as
  // missing, an empty vector as shorter than its header.
  std::optional<MemorySource> c, s, m, r, d;
  if (confNodes) c.emplace(*confNodes);
  if (sound) s.emplace(*sound);
  if (alarmMask) m.emplace(*alarmMask);
  if (rawTree) r.emplace(*rawTree);
  if (conDesc) d.emplace(*conDesc);
  auto ptr = [](std::optional<MemorySource>& o) -> Source* { return o ? &*o : nullptr; };
  return loadFrom(ptr(c), ptr(s), ptr(m), ptr(r), ptr(d), tables, hooks, FileNames{});
}

ProfileLoadHooks& profileLoadHooks() {
  static ProfileLoadHooks h;
  return h;
}

ProfileLoadResult LoadProfileConfig(const ProfileConfigFiles& files, DeviceTables& tables,
                                    const ProfileLoadHooks& hooks) {
  FileSource conf, sound, mask, raw, desc;
  // A missing conf_nodes file ends the call before the tables are changed, so the profile loaded
  // earlier stays.
  if (!conf.open(files.confNodes)) {
    ProfileLoadResult r;
    r.missing = true;
    r.message = "Не удалось открыть файл \"" + files.confNodes + "\"";
    return r;
  }
  const bool hasSound = sound.open(files.sound);
  const bool hasMask = mask.open(files.alarmMask);
  const bool hasRaw = raw.open(files.rawTree);
  // Opened only when raw_tree could not be opened. A raw_tree that opens but turns out malformed
  // does not fall back to this file.
  const bool hasDesc = !hasRaw && desc.open(files.confNodesConDesc);
  FileNames names{files.confNodes, files.rawTree, files.confNodesConDesc};
  return loadFrom(&conf, hasSound ? &sound : nullptr, hasMask ? &mask : nullptr, hasRaw ? &raw : nullptr,
                  hasDesc ? &desc : nullptr, tables, hooks, names);
}

// ---- DevTree.dtr ------------------------------------------------------------------------------------

DevTreeParse parseDevTree(std::span<const std::uint8_t> bytes) {
  DevTreeParse out;
  std::size_t pos = 0, lineNo = 0;
  int prevDepth = -1;
  while (pos < bytes.size()) {
    std::size_t end = pos;
    while (end < bytes.size() && bytes[end] != '\n') ++end;
    std::size_t stop = end;
    // Strips one CR, so both CR LF and bare LF line ends are accepted.
    if (stop > pos && bytes[stop - 1] == '\r') --stop;
    ++lineNo;
    std::size_t k = pos;
    int depth = 0;
    // Each leading tab or space counts as one level, so two spaces mean depth 2.
    while (k < stop && (bytes[k] == '\t' || bytes[k] == ' ')) {
      ++depth;
      ++k;
    }
    // Blank lines give no entry but still count in lineNo, so the line number in a message matches
    // the file.
    if (k < stop) {
      // A line may go at most one level deeper than the one before, but back up by any number.
      // Since prevDepth starts at -1, the first line must have depth 0; depth 2 straight after
      // depth 0 is refused.
      if (depth > prevDepth + 1) {
        out.lines.clear();
        out.message = "DevTree.dtr, строка " + std::to_string(lineNo) +
                      ": уровень вложенности больше предыдущего более чем на один";
        return out;
      }
      out.lines.push_back(DevTreeLine{depth, std::string(reinterpret_cast<const char*>(bytes.data() + k), stop - k)});
      prevDepth = depth;
    }
    // Steps over the line feed. For a last line without one, pos passes the end and the loop
    // stops.
    pos = end + 1;
  }
  out.ok = true;
  return out;
}

std::string writeDevTree(const std::vector<DevTreeLine>& lines) {
  std::string s;
  for (const auto& l : lines) {
    // One tab per level, the form parseDevTree reads back; a negative depth is written as 0.
    s.append(std::size_t(l.depth > 0 ? l.depth : 0), '\t');
    s += l.text;
    s += "\r\n";
  }
  return s;
}

std::vector<std::uint16_t> linkTreeItems(const DeviceTables& t, std::size_t lineCount) {
  std::vector<std::uint16_t> ids(lineCount, 0);
  for (std::size_t i = 1; i <= t.DeviceCount && i < t.DeviceTable.size(); ++i) {
    const DeviceRecord& d = t.DeviceTable[i];
    if (d.tree_index > 0 && std::size_t(d.tree_index) < lineCount) ids[std::size_t(d.tree_index)] = d.node_id;
  }
  return ids;
}

// Returns the first line, cut at 510 bytes and still in the file's encoding. No value means the
// file was not read, while an empty first line gives an empty string.
std::optional<std::string> readProfileName(const std::string& prInfoPath) {
  if (prInfoPath.empty()) return std::nullopt;
  auto bytes = common::readWholeFile(prInfoPath);
  if (!bytes) return std::nullopt;
  std::size_t n = 0;
  while (n < bytes->size() && n < 510 && (*bytes)[n] != '\n' && (*bytes)[n] != '\r') ++n;
  return std::string(reinterpret_cast<const char*>(bytes->data()), n);
}

TreeLoadResult LoadProfileTree(const std::string& devTreePath, const std::string& prInfoPath, DeviceTables& t) {
  TreeLoadResult r;
  // The devices must be loaded first, since both the line links and the ring come from their
  // records.
  if (!t.hasTable() || t.DeviceCount == 0) {
    r.status = TreeLoadStatus::NoDevices;
    return r;
  }
  auto bytes = devTreePath.empty() ? std::nullopt : common::readWholeFile(devTreePath);
  if (!bytes) {
    r.status = TreeLoadStatus::NotOpened;
    r.message = "Не удалось открыть файл \"" + devTreePath + "\"";
    return r;
  }
  DevTreeParse p = parseDevTree(*bytes);
  if (!p.ok) {
    r.status = TreeLoadStatus::BadFormat;
    r.message = p.message;
    return r;
  }
  // A tree without lines ends here, with the poll ring and PollingStarted left as they were.
  if (p.lines.empty()) {
    r.status = TreeLoadStatus::Empty;
    return r;
  }
  // p.lines is moved from here, so the sizes below must come from r.lines.
  r.lines = std::move(p.lines);
  r.itemNodeIds = linkTreeItems(t, r.lines.size());
  // Gets the same line count as linkTreeItems, so both apply the same limit to tree_index.
  t.buildPollRing(r.lines.size());
  // The name is optional: without pr_info.txt the tree still counts as loaded.
  if (auto name = readProfileName(prInfoPath)) {
    r.profileName = common::cp1251ToUtf8(*name);
    r.profileNameRead = true;
  }
  // Set only after the ring is built, so none of the early returns above switches it on.
  t.PollingStarted = 1;
  r.status = TreeLoadStatus::Loaded;
  return r;
}

}  // namespace app
