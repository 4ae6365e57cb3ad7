/*
 * Collects DS statistics from one node or the whole network, or clears them. A run first writes
 * its requests into the node records, then starts engine operations that act on those records, so
 * the requests must be in place before the first operation. Unless clearing, it then empties the
 * collection folder and fetches log files device by device. The transfer calls back into the
 * collector while it runs, relying on the folder, job list and current node set just before.
 * Saving comes afterwards and packs whatever that folder holds.
 */
#include "dispatch/windows/ds_stat_collect.h"

#include <cstdio>
#include <filesystem>
#include <memory>

#include "app/main/Settings.h"
#include "common/cp1251.h"
#include "common/device_names.h"
#include "common/file_util.h"
#include "dispatch/engine/ds_settings.h"
#include "dispatch/engine/ds_stat_dump.h"
#include "dispatch/engine/ds_tar.h"
#include "dispatch/engine/ds_tree_files.h"

namespace dispatch::windows {

using engine::DsNet;
using engine::DsNode;

namespace {

// Nodes from this version on have history read as events; older ones get an extra bit in the
// statistics mask instead.
constexpr std::uint16_t kDscHistoryOp10From = 0x030E;

bool dscMissing(const DsNode& n) { return (n.display_flags & engine::kDsFlagMissing) != 0; }

// Plain function for the transfer's callback slot. The context is the collector given to addJob,
// so the collector must outlive the transfer's run.
std::uint32_t dscOnData(void* ctx, std::uint32_t direction, std::uint32_t id, std::uint32_t offset,
                        std::uint8_t* buffer, std::uint32_t size) {
  return static_cast<DsStatCollector*>(ctx)->DsStatOnFileData(direction, id, offset, buffer, size);
}

}  // namespace

// Returns a reference to one shared object, so assigning to the result installs the factory. It is
// empty until then.
DsStatTransferFactory& dsStatTransferFactory() {
  static DsStatTransferFactory f;
  return f;
}

// With the five boxes read here ticked the mask is 0x00FF, and 0x08FF when clearing. History is
// absent because its bit depends on each node's version and is added in run().
std::uint16_t DsStatMask(const DsStatOptions& o, bool clearing) {
  std::uint16_t m = 0;
  if (o.ki) m |= 0x0003;
  if (o.dsnet) m |= 0x0004;
  if (o.routes) m |= 0x0008;
  if (o.packets) m |= 0x0030;
  if (o.packetsExt) m |= 0x00C0;
  if (clearing) m |= 0x0800;
  return m;
}

std::vector<DsStatFile> DsStatFileList(const DsStatOptions& o) {
  std::vector<DsStatFile> files;
  if (o.snapshot) files.push_back({"log\\ds\\dssnap.tar", "dssnap.tar", 19096});
  // The count includes the file without a number, so numbering stops at count - 2: an errFiles of
  // 3 gives dserr.tar, dserr.0 and dserr.1. Zero or less adds nothing.
  const auto kind = [&files](int count, const char* folder, const char* first, const char* stem,
                             std::uint32_t estimate) {
    if (count <= 0) return;
    files.push_back({std::string(folder) + first, first, estimate});
    for (int i = 0; i + 1 < count; ++i) {
      const std::string name = std::string(stem) + std::to_string(i);
      files.push_back({std::string(folder) + name, name, estimate});
    }
  };
  kind(o.errFiles, "log\\ds\\errors\\", "dserr.tar", "dserr.", 9216);
  kind(o.trace1Files, "log\\ds\\trace\\", "trace1.log", "trace1.", 32768);
  kind(o.trace2Files, "log\\ds\\trace\\", "trace2.log", "trace2.", 32768);
  kind(o.sanityFiles, "log\\ds\\check\\", "check.tar", "check.", 19456);
  return files;
}

common::Addr4 DsStatNodeAddress(const DsNode& node, const std::vector<common::DeviceRecord>& table) {
  // A matching record with an all-zero network address is passed over, so the identity address is
  // used rather than an unusable one.
  for (const auto& rec : table)
    if (rec.address == node.record.address && rec.net_address != common::Addr4{}) return rec.net_address;
  return node.record.address;
}

bool DsStatDeleteFolderTree(const std::string& folder) {
  namespace fs = std::filesystem;
  const fs::path p(folder);
  // Guards the recursive removal below. A path ending in a separator has an empty last part and is
  // refused too.
  if (p.filename() != kDsStatFolder) return false;
  std::error_code ec;
  fs::remove_all(p, ec);
  // Judged by what is left on disk, so a folder that never existed also counts as gone.
  return !fs::exists(p, ec);
}

bool DsStatCollector::fromVersion(const DsNode& n, std::uint16_t v) const { return n.dsVersion() >= v && !dscMissing(n); }

void DsStatCollector::advance() {
  ++m_pos;
  if (progress) progress(m_max, m_pos);
}

// Without a runner the start counts as refused with -1. Success here means only that the operation
// started; its outcome is in dsnet_result().
int DsStatCollector::operation(int (DsNet::*starter)()) {
  const int rc = runOperation ? runOperation(starter) : -1;
  if (rc != engine::kDsStarted && showStartError) showStartError(rc);
  return rc;
}

int DsStatCollector::run(DsNode* target, bool clearing) {
  const std::uint16_t mask = DsStatMask(options, clearing);
  m_historyOp10 = m_historyGroup10 = false;
  for (auto& n : m_engine.nodes()) {
    // Requests are reset on every node, chosen or not, because the operations go over the whole
    // engine and leftovers from an earlier run would be carried out again.
    DsNode& node = *n;
    node.stats_request = 0;
    node.state_request = 0;
    node.table_request = 0;
    node.event_kind = DsNode::kDsEventsNone;
    // A named target is taken even when it is flagged missing; a run over the network skips
    // missing nodes.
    if (target ? &node != target : dscMissing(node)) continue;
    node.stats_request = mask;
    if (options.history) {
      // One network may hold both kinds of node, so both flags can end up set and each route gets
      // its own operation.
      if (node.dsVersion() >= kDscHistoryOp10From) {
        node.event_kind = 1;
        node.event_has_number = 0;
        m_historyOp10 = true;
      } else {
        node.stats_request |= 0x0400;
        m_historyGroup10 = true;
      }
    }
    if (options.phones) {
      node.state_request = clearing ? 131 : 3;
      node.state_index = -1;
    }
    node.table_request = options.routesExt ? 1 : 0;
  }
  const bool readStats = mask != 0 || m_historyGroup10, readTables = !clearing && options.routesExt;
  m_max = int(readStats) + int(m_historyOp10) + int(readTables) + int(options.phones);
  m_pos = 0;
  // Each device serving files adds one step for starting its transfer and one per file. With
  // default options a single such device gives 4 operations + 1 + 26 files = 31.
  for (const auto& n : m_engine.nodes()) {
    if ((target && n.get() != target) || !fromVersion(*n, kDsLogFilesFrom)) continue;
    m_max += 1 + int(options.snapshot) + options.errFiles + options.trace1Files + options.trace2Files +
             options.sanityFiles;
  }
  if (progress) progress(m_max, 0);
  if (m_engine.dsnet_start() != 0) return kRunNotStarted;
  const struct {
    bool on;
    int (DsNet::*starter)();
    bool checked;
  } steps[] = {{readStats, &DsNet::dsnet_start_read_stats, true},
               {m_historyOp10, &DsNet::dsnet_start_read_events, true},
               {readTables, &DsNet::dsnet_start_read_tables, true},
               {options.phones, &DsNet::dsnet_start_read_states, false}};
  for (const auto& s : steps) {
    if (!s.on) continue;
    if (operation(s.starter) != engine::kDsStarted) return kRunStopped;
    advance();
    if (s.checked && m_engine.dsnet_result() != 0) return kRunStopped;
  }
  if (clearing) return DsStatSendCommand(target, {8}, kDsLogFilesFrom);
  // Without a profile there is no collection folder: nothing is removed or fetched.
  if (profileFolder.empty()) return 0;
  const std::string folder = common::joinPath(profileFolder, kDsStatFolder);
  DsStatDeleteFolderTree(folder);
  common::makeDirs(folder);
  // The result is not looked at, so fetching goes on even if this command is refused.
  DsStatSendCommand(target, {6}, kDsLogFilesFrom);
  if (target) return DsStatFetchNodeFiles(*target) != 0 ? kRunCancelled : kRunDone;
  for (auto& n : m_engine.nodes())
    if (DsStatFetchNodeFiles(*n) != 0) return kRunCancelled;
  return kRunDone;
}

int DsStatCollector::DsStatSendCommand(DsNode* node, const std::vector<std::uint8_t>& payload,
                                       std::uint16_t minVersion) {
  // Cleared on every node first, so that only the nodes chosen below carry a command when the
  // operation starts.
  for (auto& n : m_engine.nodes()) n->pending_command.reset();
  for (auto& n : m_engine.nodes()) {
    // The version limit applies only when sending to all; a named node is checked just for being
    // present.
    if (node ? n.get() != node || dscMissing(*n) : !fromVersion(*n, minVersion)) continue;
    n->pending_command = payload;
  }
  // A reply number of 0 in the settings becomes 1, and the same value feeds the time-out unit
  // below.
  const std::uint8_t retries = std::max<std::uint8_t>(app::settings().knetReplyNum, 1);
  m_engine.dsnet_set_retries(retries);
  m_engine.dsnet_set_timeout_unit(engine::dsTimeoutUnit(app::settings().knetKeepAliveTime, retries));
  if (operation(&DsNet::dsnet_start_send_commands) != engine::kDsStarted) {
    for (auto& n : m_engine.nodes()) n->pending_command.reset();
    return -1;
  }
  return 0;
}

int DsStatCollector::DsStatFetchNodeFiles(DsNode& node) {
  if (!fromVersion(node, kDsLogFilesFrom) || profileFolder.empty()) return 0;
  const std::string model = common::GetDeviceModelName(node.record);
  // The folder is named by node id and model, which keeps devices of the same model apart.
  m_folder = common::joinPath(common::joinPath(profileFolder, kDsStatFolder),
                              std::to_string(node.id()) + "_" + common::cp1251ToUtf8(model));
  common::makeDirs(m_folder);
  {
    // The model and name bytes go in unconverted, while the folder name and captions are turned
    // into UTF-8.
    std::string header = model;
    header.append(reinterpret_cast<const char*>(node.record.name.data()), node.record.name.size());
    common::writeFileAtomic(common::joinPath(m_folder, "_header.txt"), header);
  }
  std::unique_ptr<DsStatTransfer> transfer = dsStatTransferFactory() ? dsStatTransferFactory()() : nullptr;
  if (!transfer) return 0;
  transfer->setup("Чтение файлов " + common::cp1251ToUtf8(model) + "[" +
                      common::cp1251ToUtf8(node.record.nameText()) + "]",
                  "Производится чтение файлов: ", DsStatNodeAddress(node, deviceTable ? deviceTable() : std::vector<common::DeviceRecord>{}));
  m_jobs.clear();
  std::uint32_t id = 0;
  for (const DsStatFile& f : DsStatFileList(options)) {
    // The first refused job ends the queue; files already accepted are still fetched.
    if (!transfer->addJob(id, f.path, f.estimate, &dscOnData, this)) break;
    m_jobs.push_back({id++, f.path, f.shortName});
    const std::string local = engine::TarHostPath(m_folder, f.path);
    // The writing callback only opens files, so their folders must exist before the transfer
    // starts.
    common::makeDirs(std::filesystem::path(local).parent_path().string());
  }
  // Takes the log lock before reading. The time noted below starts the renewal period.
  DsStatSendCommand(&node, {7, 1}, kDsLogFilesFrom);
  m_fetching = &node;
  m_lockTime = clock ? clock() : 0;
  advance();
  const int result = transfer->run();
  m_jobs.clear();
  m_fetching = nullptr;
  // Only a cancel is reported upwards. A failed transfer returns 0, so a network run goes on to
  // the next device.
  if (result == 2) return -1;
  DsStatSendCommand(&node, {7, 0}, kDsLogFilesFrom);
  return 0;
}

std::uint32_t DsStatCollector::DsStatOnFileData(std::uint32_t, std::uint32_t id, std::uint32_t offset,
                                                const std::uint8_t* data, std::uint32_t length) {
  static const char kSpin[8] = {'|', '/', '-', '\\', '|', '/', '-', '\\'};
  ++m_calls;
  // The indicator moves on every fourth call: calls 1 to 3 show the first character, 4 to 7 the
  // second.
  if (activity) activity(kSpin[(m_calls / 4) % 8]);
  // A zero length carries no data and counts as one finished file on the progress bar.
  if (length == 0) {
    advance();
    return 0;
  }
  const std::uint32_t now = clock ? clock() : 0;
  // A long transfer renews the lock from inside its own callback: not at 120 seconds, but at 121.
  // The unsigned difference stays right if the clock wraps.
  if (m_fetching && now - m_lockTime > kDsLogLockRenewSeconds) {
    DsStatSendCommand(m_fetching, {7, 1}, kDsLogFilesFrom);
    m_lockTime = now;
  }
  const auto job = std::find_if(m_jobs.begin(), m_jobs.end(), [id](const Job& j) { return j.id == id; });
  if (job == m_jobs.end()) return length;
  const std::string path = engine::TarHostPath(m_folder, job->path);
  // Opened for update first, since "w+b" truncates and would lose the blocks already written; that
  // mode only creates the file for its first block.
  std::FILE* f = std::fopen(path.c_str(), "r+b");
  if (!f) f = std::fopen(path.c_str(), "w+b");
  if (f) {
    if (std::fseek(f, long(offset), SEEK_SET) == 0) (void)std::fwrite(data, 1, length, f);
    std::fclose(f);
  }
  return length;
}

int DsStatCollector::save(const std::string& archive, std::uint32_t major, std::uint32_t minor) {
  // An empty network is no error: 0 is returned and no archive is written.
  if (m_engine.nodes().empty()) return 0;
  if (profileFolder.empty()) return -1;
  const std::string folder = common::joinPath(profileFolder, kDsStatFolder);
  common::makeDirs(folder);
  if (!engine::DsStatSaveDump(common::joinPath(folder, "stat.dss"), m_engine.nodes(), major, minor)) return -1;
  const std::string part = archive + ".part";
  // The folder is appended to this file, so a leftover from an interrupted save must go first. The
  // old archive stays untouched until the rename.
  std::remove(part.c_str());
  if (engine::TarAppendFolder(part, profileFolder, kDsStatFolder, true) != 0 ||
      std::rename(part.c_str(), archive.c_str()) != 0) {
    std::remove(part.c_str());
    return -2;
  }
  return 0;
}

}  // namespace dispatch::windows
