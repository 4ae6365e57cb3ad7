// Firmware activation of the channel block: ask which image it stores (0x77), activate it (0x74) or clear it
// (0x76), the current command resent every second until its reply; and the status texts.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace devices::yw {

class YwActivation {
 public:
  enum class Event { None, ImageReported, Activated, Cleared };
  std::function<void(std::uint8_t command)> send;

  // The dialog shown: ask for the stored image at once and every second.
  void show();
  // Activate or clear (after the operator confirmed).
  void activate();
  void clear();
  // The dialog closed: nothing is sent any more.
  void close() { m_timer = false; }
  // One-second timer tick.
  void tick();
  Event onReply(std::span<const std::uint8_t> p);

  bool timerRunning() const { return m_timer; }
  std::uint8_t command() const { return m_command; }
  std::uint8_t imageKind() const { return m_kind; }
  std::uint16_t imageVersion() const { return m_version; }

  // "Загружено обновление CPU v5.1." and the like; `known` is false for "Обновление ПО не загружено ..." (red).
  std::string imageText(bool* known = nullptr) const;

 private:
  void run(std::uint8_t command);
  std::uint8_t m_command = 0x77;
  bool m_timer = false;
  std::uint8_t m_kind = 0;
  std::uint16_t m_version = 0;
};

}  // namespace devices::yw
