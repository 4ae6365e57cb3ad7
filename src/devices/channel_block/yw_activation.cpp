// The channel block's firmware activation exchange.
#include "devices/channel_block/yw_activation.h"

namespace devices::yw {

// Keeps one current command and a flag that lets tick() send it. The three starters replace the
// command and set the flag, but only show() also sends at once; activate() and clear() go out with
// the next tick. A recognised reply drops the flag, and onReply() returns what happened.
void YwActivation::run(std::uint8_t command) {
  m_command = command;
  m_timer = true;
}

void YwActivation::show() {
  run(0x77);
  if (send) send(m_command);
}

void YwActivation::activate() { run(0x74); }
void YwActivation::clear() { run(0x76); }

void YwActivation::tick() {
  if (m_timer && send) send(m_command);
}

YwActivation::Event YwActivation::onReply(std::span<const std::uint8_t> p) {
  if (p.empty()) return Event::None;
  switch (p[0]) {
    case 0x77:
      // A short reply leaves the timer on, so the request is repeated at the next tick.
      if (p.size() < 4) return Event::None;
      m_timer = false;
      m_kind = p[1];
      m_version = std::uint16_t(p[2] << 8 | p[3]);
      return Event::ImageReported;
    case 0x74:
      m_timer = false;
      return Event::Activated;
    case 0x76:
      m_timer = false;
      return Event::Cleared;
    default:
      return Event::None;
  }
}

std::string YwActivation::imageText(bool* known) const {
  const char* head = nullptr;
  switch (m_kind) {
    case 1: head = "Загружено обновление CPU v"; break;
    case 2: head = "Загружено обновление ПЛИС v."; break;
    case 3: head = "Загружено обновление SDFE v."; break;
    case 5: head = "Загружено обновление DSP v."; break;
    default: break;
  }
  if (known) *known = head != nullptr;
  if (!head) return "Обновление ПО не загружено в устройство !";
  // The low byte is printed first: reply bytes 01 05 give 0x0105 and the text "5.1.".
  return std::string(head) + std::to_string(m_version & 0xFF) + "." + std::to_string(m_version >> 8) + ".";
}

}  // namespace devices::yw
