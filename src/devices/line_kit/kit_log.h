// The exchange log "Log_Main#.txt" (Windows-1251, CR LF lines): sent frames and ring records share one
// 8-bit counter, answers have their own. Both threads write it, so every line is written under one lock.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <span>
#include <string>

namespace devices::kit {

class KitLog {
 public:
  ~KitLog() { close(); }
  // Creates the file anew (an existing one is replaced); false when it cannot be created.
  bool open(const std::string& path);
  void close();
  bool isOpen() const;

  void sent(std::span<const std::uint8_t> bytes);    // a kit frame or an appended ring record
  void answer(std::span<const std::uint8_t> bytes);  // "Принято <<<..." and the unescaped answer
  void error(std::span<const std::uint8_t> bytes);   // "Ошибка:" and the dropped answer
  void text(const std::string& utf8);                // a text line

  // "Log_Main#.txt" with '0' + portNum in place of '#'; a portNum above 9 is taken as the default 1.
  static std::string fileName(std::uint8_t portNum);

 private:
  void lineLocked(const std::string& cp1251);
  std::string countedLocked(std::uint8_t& counter, std::span<const std::uint8_t> bytes);
  mutable std::mutex m_lock;
  std::FILE* m_file = nullptr;
  std::uint8_t m_sentCount = 1, m_answerCount = 1;
};

}  // namespace devices::kit
