// Exchange log.
#include "devices/line_kit/kit_log.h"

#include "common/cp1251.h"
#include "devices/line_kit/kit_settings.h"

namespace devices::kit {

// Keeps one log file behind m_file, where null means closed: the public methods take m_lock and
// then use lineLocked and countedLocked, which take no lock because std::mutex is not recursive.
// Opening closes an earlier file first and restarts both counters at 1, so numbering belongs to
// one file. Binary mode keeps the explicit CR LF pairs unchanged.
bool KitLog::open(const std::string& path) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_file) std::fclose(m_file);
  m_file = std::fopen(path.c_str(), "wb");
  m_sentCount = m_answerCount = 1;
  return m_file != nullptr;
}

void KitLog::close() {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_file) std::fclose(m_file);
  m_file = nullptr;
}

bool KitLog::isOpen() const {
  std::lock_guard<std::mutex> g(m_lock);
  return m_file != nullptr;
}

// The caller holds m_lock. The flush after each line hands it to the system at once, so the log
// stays useful if the program stops abruptly.
void KitLog::lineLocked(const std::string& s) {
  if (!m_file) return;
  std::fwrite(s.data(), 1, s.size(), m_file);
  std::fwrite("\r\n", 1, 2, m_file);
  std::fflush(m_file);
}

// The 8-bit counter wraps from 255 to 000. A counter of 7 with bytes 0A FF gives "007 -> 0A FF "
// and leaves 8.
std::string KitLog::countedLocked(std::uint8_t& counter, std::span<const std::uint8_t> bytes) {
  char b[8];
  std::snprintf(b, sizeof b, "%03u ", unsigned(counter));
  ++counter;
  std::string s = std::string(b) + "-> ";
  for (std::uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02X ", unsigned(x));
    s += b;
  }
  return s;
}

void KitLog::sent(std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> g(m_lock);
  // Testing m_file here, before countedLocked, keeps a closed log from using up numbers.
  if (m_file) lineLocked(countedLocked(m_sentCount, bytes));
}

void KitLog::answer(std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_file) return;
  // Both lines go out under the same lock, so the other thread cannot write between the heading
  // and its bytes.
  lineLocked(common::utf8ToCp1251("Принято <<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<<"));
  lineLocked(countedLocked(m_answerCount, bytes));
}

void KitLog::error(std::span<const std::uint8_t> bytes) {
  std::lock_guard<std::mutex> g(m_lock);
  if (!m_file) return;
  lineLocked(common::utf8ToCp1251("Ошибка:"));
  std::string s;
  char b[4];
  for (std::uint8_t x : bytes) {
    std::snprintf(b, sizeof b, "%02X ", unsigned(x));
    s += b;
  }
  lineLocked(s);
}

void KitLog::text(const std::string& utf8) {
  std::lock_guard<std::mutex> g(m_lock);
  if (m_file) lineLocked(common::utf8ToCp1251(utf8));
}

std::string KitLog::fileName(std::uint8_t portNum) {
  return std::string("Log_Main") + char('0' + (portNum <= 9 ? portNum : KitSettings{}.portNum)) + ".txt";
}

}  // namespace devices::kit
