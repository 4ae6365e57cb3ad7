// Scan log files and counters.
#include "net/scan_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/cp1251.h"
#include "common/file_util.h"

namespace net {

// Appends scan log entries to the current file and hands each one to the sink, with the text,
// counters and file state all guarded by one mutex. The public methods take the lock; those ending
// in Locked expect it to be held. The sink is called under that lock, so it must not call back
// into the same log. A file failure is reported once and does not stop counting or display.
std::string ScanErrorPanelText(std::uint32_t errors) {
  return " Ошибок сканирования: " + std::to_string(errors);
}

std::string ScanWarningPanelText(std::uint32_t warnings) { return " Предупреждений: " + std::to_string(warnings); }

void ScanLog::setFolder(const std::string& folder) {
  std::lock_guard<std::mutex> g(m_lock);
  m_folder = folder;
  m_problemReported = false;
}

std::string ScanLog::folder() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_folder;
}

void ScanLog::setSink(ScanLogSink* sink) {
  std::lock_guard<std::mutex> g(m_lock);
  m_sink = sink;
}

std::string ScanLog::path(int generation) const {
  std::lock_guard<std::mutex> g(m_lock);
  return pathLocked(generation);
}

std::string ScanLog::pathLocked(int generation) const {
  if (generation < 0 || generation > 2 || m_folder.empty()) return {};
  return common::joinPath(m_folder, kScanLogFileNames[generation]);
}

// The flag is set even when there is no sink, so one attached later hears of a lasting problem
// only after rotate or setFolder clears it.
void ScanLog::reportFileProblemLocked(const std::string& what) {
  if (m_problemReported) return;
  m_problemReported = true;
  if (m_sink) m_sink->scanLogFileProblem(what);
}

bool ScanLog::appendLocked(const std::string& cp1251) {
  const std::string p = pathLocked(0);
  if (p.empty()) {
    reportFileProblemLocked("Журнал сканирования не записывается: профиль не открыт");
    return false;
  }
  std::FILE* f = std::fopen(p.c_str(), "ab");
  bool ok = f != nullptr;
  if (f) {
    ok = std::fwrite(cp1251.data(), 1, cp1251.size(), f) == cp1251.size();
    // fclose writes out what is still buffered, so its failure counts as a failed write; it comes
    // first in the expression so the file is closed even after a short write.
    ok = (std::fclose(f) == 0) && ok;
  }
  if (!ok) reportFileProblemLocked("Журнал сканирования не записывается: " + p + " (" + std::strerror(errno) + ")");
  return ok;
}

void ScanLog::rotate() {
  std::lock_guard<std::mutex> g(m_lock);
  m_problemReported = false;
  if (!m_folder.empty()) {
    // Oldest first, so each rename finds its target name free. A generation that does not exist
    // yet just makes its call fail, which is ignored.
    std::remove(pathLocked(2).c_str());
    std::rename(pathLocked(1).c_str(), pathLocked(2).c_str());
    std::rename(pathLocked(0).c_str(), pathLocked(1).c_str());
  }
  appendLocked(common::utf8ToCp1251(kScanLogHeader) + "\n");
  m_errors = 0;
  m_warnings = 0;
  if (m_sink) m_sink->scanLogReset(true, ScanErrorPanelText(0), ScanWarningPanelText(0));
}

void ScanLog::write(std::string_view text, int kind) {
  std::lock_guard<std::mutex> g(m_lock);
  std::string line = common::utf8ToCp1251(text);
  line += '\n';
  appendLocked(line);
  if (kind == kScanLogError) ++m_errors;
  if (kind == kScanLogWarning) ++m_warnings;
  if (m_sink)
    m_sink->scanLogEntry(std::string(text), kind, ScanErrorPanelText(m_errors), ScanWarningPanelText(m_warnings));
}

void ScanLog::resetCounters() {
  std::lock_guard<std::mutex> g(m_lock);
  m_errors = 0;
  m_warnings = 0;
  if (m_sink) m_sink->scanLogReset(false, ScanErrorPanelText(0), ScanWarningPanelText(0));
}

std::uint32_t ScanLog::errors() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_errors;
}

std::uint32_t ScanLog::warnings() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_warnings;
}

ScanLog& scanLog() {
  static ScanLog log;
  return log;
}

}  // namespace net
