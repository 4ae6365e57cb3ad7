// Network log lines and rotation of netlog.000 .. netlog.002.
#include "net/netlog.h"

#include <cstdio>

#include "common/file_util.h"

namespace net {

// Appends timestamped lines to a log file in the Net_logs folder and shifts used files to older
// names, so that at most three exist. The public methods take m_lock and hand over to the Locked
// helpers, which expect it held; the mutex is not recursive, so a helper must not call a public
// method. An empty m_folder means the log is closed and turns writing and rotation into no-ops.
// The free functions forward to one shared instance, and NetLogOpen does nothing until a profile
// folder has been set.
void NetLog::open(const std::string& profileFolder) {
  std::lock_guard<std::mutex> g(m_lock);
  m_folder = common::joinPath(profileFolder, "Net_logs");
  common::makeDirs(m_folder);
  rotateLocked();
  writeLocked("Network system started");
}

void NetLog::close() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_folder.empty()) return;
  // Written before the folder is cleared, since writeLocked drops the line once the folder is
  // empty.
  writeLocked("Network system done");
  m_folder.clear();
}

void NetLog::write(const std::string& text) {
  std::lock_guard<std::mutex> g(m_lock);
  writeLocked(text);
}

void NetLog::rotate() {
  std::lock_guard<std::mutex> g(m_lock);
  rotateLocked();
}

void NetLog::rotateLocked() {
  m_lines = 0;
  if (m_folder.empty()) return;
  const std::string f0 = common::joinPath(m_folder, "netlog.000");
  const std::string f1 = common::joinPath(m_folder, "netlog.001");
  const std::string f2 = common::joinPath(m_folder, "netlog.002");
  // The oldest name goes first, so that no rename lands on a file still to be moved.
  std::remove(f2.c_str());
  std::rename(f1.c_str(), f2.c_str());
  std::rename(f0.c_str(), f1.c_str());
}

void NetLog::writeLocked(const std::string& text) {
  if (m_folder.empty()) return;
  std::time_t now = m_clock ? m_clock() : std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  const std::string path = common::joinPath(m_folder, "netlog.000");
  if (std::FILE* f = std::fopen(path.c_str(), "a+")) {
    std::fprintf(f, "%02d.%02d.%04d %02d:%02d:%02d %s\n", tm.tm_mday, tm.tm_mon + 1, tm.tm_year + 1900, tm.tm_hour,
                 tm.tm_min, tm.tm_sec, text.c_str());
    std::fclose(f);
  }
  // The line is counted even when the file could not be opened.
  if (++m_lines >= kLinesPerFile) rotateLocked();
}

std::string NetLog::folder() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_folder;
}

unsigned NetLog::lineCount() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_lines;
}

void NetLog::setClock(std::function<std::time_t()> clock) {
  std::lock_guard<std::mutex> g(m_lock);
  m_clock = std::move(clock);
}

NetLog& netLog() {
  static NetLog log;
  return log;
}

namespace {
std::mutex g_profileLock;
std::string g_profileFolder;
}  // namespace

void NetLogSetProfileFolder(const std::string& folder) {
  std::lock_guard<std::mutex> g(g_profileLock);
  g_profileFolder = folder;
}

void NetLogOpen() {
  std::string folder;
  {
    // Copied out so that this lock is released before the log's own lock is taken.
    std::lock_guard<std::mutex> g(g_profileLock);
    folder = g_profileFolder;
  }
  if (!folder.empty()) netLog().open(folder);
}

void NetLogClose() { netLog().close(); }
void NetLogWrite(const std::string& text) { netLog().write(text); }
void NetLogRotate() { netLog().rotate(); }

}  // namespace net
