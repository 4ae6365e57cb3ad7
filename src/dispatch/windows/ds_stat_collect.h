// The statistics collection of one node or the whole DS network, as plain code under the collection window:
// the group mask and the node requests of the chosen boxes, the engine operations in their order, the DS
// commands that prepare, lock, release and clear the devices' logs, the files of a device and their fetching
// into the collection folder, and the saving and loading of the snapshot with its archive. The window gives it
// the operation runner, the transfer, the clock and its boxes; it shows nothing itself.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/DeviceRecord.h"
#include "dispatch/engine/dsnet.h"
#include "net/fftp_engine.h"

namespace dispatch::windows {

inline constexpr std::uint16_t kDsLogFilesFrom = 0x030F;  // nodes serving DS log files and the log commands
inline constexpr std::uint32_t kDsLogLockRenewSeconds = 120;
inline constexpr const char* kDsStatFolder = "dsstat_tmp";

struct DsStatOptions {
  bool ki = true, dsnet = true, routes = true, routesExt = true, snapshot = true, packets = true, packetsExt = true,
       phones = true, history = true;
  int errFiles = 10, trace1Files = 5, trace2Files = 0, sanityFiles = 10;
};

// The groups of the ticked boxes, with the clearing bit when clearing.
std::uint16_t DsStatMask(const DsStatOptions& o, bool clearing);

struct DsStatFile {
  std::string path, shortName;  // device path with backslashes, its last part
  std::uint32_t estimate = 0;
};
// The files of one device, in queuing order.
std::vector<DsStatFile> DsStatFileList(const DsStatOptions& o);

// The transfer a device's files are fetched with: the program gives the file-transfer window.
class DsStatTransfer {
 public:
  virtual ~DsStatTransfer() = default;
  virtual void setup(const std::string& caption, const std::string& label, const common::Addr4& address) = 0;
  // False when the job is refused.
  virtual bool addJob(std::uint32_t id, const std::string& path, std::uint32_t estimate, net::FftpDataCallback cb,
                      void* ctx) = 0;
  // Runs the jobs: 1 all fetched, 2 cancelled, 3 failed.
  virtual int run() = 0;
};
using DsStatTransferFactory = std::function<std::unique_ptr<DsStatTransfer>()>;
// Set at program assembly; unset, the collection fetches no files.
DsStatTransferFactory& dsStatTransferFactory();

// The address a device's files are fetched from: the node address of the device-table record holding the node's
// identity address, else that identity address.
common::Addr4 DsStatNodeAddress(const engine::DsNode& node, const std::vector<common::DeviceRecord>& table);

// Removes `folder` with all it holds, only when it is the collection folder of a profile (its last part
// dsstat_tmp); true when it is gone.
bool DsStatDeleteFolderTree(const std::string& folder);

class DsStatCollector {
 public:
  explicit DsStatCollector(engine::DsNet& engine) : m_engine(engine) {}

  // Services of the window: starting an operation under the progress window (the starter's code: 0 started
  // and ended, else refused, a box shown by the window); a refused command start; the progress bar; the
  // activity indicator; the clock in seconds.
  std::function<int(int (engine::DsNet::*starter)())> runOperation;
  std::function<void(int code)> showStartError;
  std::function<void(int maximum, int position)> progress;
  std::function<void(char)> activity;
  std::function<std::uint32_t()> clock;
  std::function<std::vector<common::DeviceRecord>()> deviceTable;
  std::function<std::string(const common::DeviceRecord&)> modelName;  // UTF-8

  std::string profileFolder;
  DsStatOptions options;

  // One run ("Собрать статистику", or "Очистить статистику" when clearing) over `target` or every node.
  enum : int { kRunDone = 0, kRunStopped = -1, kRunNotStarted = -2, kRunCancelled = -3 };
  // kRunStopped: a refused start or a failed operation (or a refused clearing command).
  int run(engine::DsNode* target, bool clearing);
  // Hands a copy of the payload to the node (or every node of `minVersion` on) and runs the command operation:
  // 0, or -1 when refused.
  int DsStatSendCommand(engine::DsNode* node, const std::vector<std::uint8_t>& payload, std::uint16_t minVersion);
  // Fetches one device's files into its folder: 0, or -1 when the user cancelled.
  int DsStatFetchNodeFiles(engine::DsNode& node);
  std::uint32_t DsStatOnFileData(std::uint32_t direction, std::uint32_t id, std::uint32_t offset,
                                 const std::uint8_t* data, std::uint32_t length);

  // stat.dss into the collection folder, then the archive at `archive` anew (a temporary file renamed over
  // it): 0, -1 when stat.dss cannot be written, -2 when the archive cannot.
  int save(const std::string& archive, std::uint32_t major, std::uint32_t minor);

  int progressMaximum() const { return m_max; }
  int progressPosition() const { return m_pos; }
  const std::string& deviceFolder() const { return m_folder; }

 private:
  struct Job {
    std::uint32_t id;
    std::string path, shortName;
  };
  void advance();
  bool fromVersion(const engine::DsNode& n, std::uint16_t v) const;
  int operation(int (engine::DsNet::*starter)());

  engine::DsNet& m_engine;
  std::string m_folder;
  std::vector<Job> m_jobs;
  std::uint32_t m_lockTime = 0;
  engine::DsNode* m_fetching = nullptr;
  bool m_historyOp10 = false, m_historyGroup10 = false;
  int m_max = 0, m_pos = 0;
  unsigned m_calls = 0;
};

}  // namespace dispatch::windows
