// Scan log: every step of a network scan and every retry of a node-protocol request, written to
// knet_scan_log.000 in the profile folder (three generations: .000 current, .001 and .002 before it) and
// handed, in the same order, to a sink (the scan window's log list and status panels).
//
// File content is Windows-1251: a generation starts with the header line, then each entry as "%s\n". The
// texts given here are UTF-8. Each entry reaches the file before it reaches the sink. The sink is called on
// the writing thread (the scanner's dispatcher during operations); a window posts what it gets to its own
// thread.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

namespace net {

enum ScanLogKind : int {
  kScanLogPlain = 0,
  kScanLogWarning = 1,
  kScanLogError = 2,
};

inline constexpr const char* kScanLogHeader = "Инициализация протокола сканирования сетевых узлов";
inline constexpr const char* kScanLogFileNames[3] = {"knet_scan_log.000", "knet_scan_log.001", "knet_scan_log.002"};

// Status panel texts: " Ошибок сканирования: N" and " Предупреждений: N".
std::string ScanErrorPanelText(std::uint32_t errors);
std::string ScanWarningPanelText(std::uint32_t warnings);

class ScanLogSink {
 public:
  virtual ~ScanLogSink() = default;
  // A new generation began (or the counters were reset with `clearList` false): empty the list when asked and
  // show the panel texts.
  virtual void scanLogReset(bool clearList, const std::string& errorPanel, const std::string& warningPanel) = 0;
  // One entry, after it was written to the file, with the panel texts counting it.
  virtual void scanLogEntry(const std::string& text, int kind, const std::string& errorPanel,
                            const std::string& warningPanel) = 0;
  // The log file could not be written (said once per generation); the entries still come.
  virtual void scanLogFileProblem(const std::string& text) = 0;
};

class ScanLog {
 public:
  // The profile folder that holds the three files (empty: no folder, nothing can be written).
  void setFolder(const std::string& folder);
  std::string folder() const;
  // The sink, or null for none. Not called concurrently with write().
  void setSink(ScanLogSink* sink);

  // ScanLogRotate: .002 deleted, .001 -> .002, .000 -> .001, a new .000 with the header; counters 0; the
  // sink's list emptied.
  void rotate();
  // ScanLogWrite: appends "text\n", counts kind 2 as an error and kind 1 as a warning, shows it.
  void write(std::string_view text, int kind);
  // The window's reset command: both counters 0, the panels shown again.
  void resetCounters();

  std::uint32_t errors() const;
  std::uint32_t warnings() const;
  std::string path(int generation = 0) const;

 private:
  std::string pathLocked(int generation) const;
  bool appendLocked(const std::string& cp1251);
  void reportFileProblemLocked(const std::string& what);

  mutable std::mutex m_lock;
  std::string m_folder;
  ScanLogSink* m_sink = nullptr;
  std::uint32_t m_errors = 0;
  std::uint32_t m_warnings = 0;
  bool m_problemReported = false;
};

// The process's scan log (the scanner and the scan window share it).
ScanLog& scanLog();

}  // namespace net
