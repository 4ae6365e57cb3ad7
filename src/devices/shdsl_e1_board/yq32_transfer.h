// The ЯЧ-32 configuration transfer without its window: the exchange on port 0x2C15 that reads the section
// container from the board or writes it, window by window (at most 1600 bytes, compared by CRC-16 so that only
// windows that differ move, in chunks of at most 100 bytes with four in flight). A 10 ms tick and the replies
// drive it; sending and the cache file are injected.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/shdsl_e1_board/yq32_container.h"

namespace devices::yq32 {

inline constexpr std::size_t kTransferHeader = 12;
inline constexpr std::uint32_t kWindowMax = 1600;
inline constexpr std::uint16_t kChunkMax = 100;
inline constexpr std::uint16_t kTimeoutTicks = 300;
inline constexpr std::uint32_t kContainerMaxAccepted = 1u << 20;  // a start reply naming more is refused

enum class TransferMode : std::uint8_t { Idle = 0, Read = 1, Write = 2 };

// The message the window shows when the transfer ends (or the apply question).
struct TransferMessage {
  enum class Icon { None, Error, Information, Question } icon = Icon::None;
  std::string caption, text;
};

class Yq32Transfer {
 public:
  struct Hooks {
    std::function<void(std::span<const std::uint8_t>)> send;
    // The saved transfer buffer (header and container), possibly short; nothing when there is none.
    std::function<std::optional<std::vector<std::uint8_t>>()> readCache;
    std::function<void(std::span<const std::uint8_t>)> writeCache;
  };
  struct Slot {
    bool busy = false;
    std::vector<std::uint8_t> packet;
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    std::uint16_t ticks = 0;
    std::uint8_t retries = 0;
  };

  explicit Yq32Transfer(Hooks hooks) : m_hooks(std::move(hooks)) {}

  // FormShow: starts a read or a write of the current image. False (with the message set and the result 3)
  // when the write buffer cannot be built.
  bool start(TransferMode mode, std::uint16_t configVersion, std::uint16_t softwareVersion);
  // tmrSend (10 ms), while running().
  void tick();
  // A reply from the board's address on 0x2C15 (code byte first).
  void handleReply(std::span<const std::uint8_t> p);
  // btnCancel: seen by the next tick.
  void cancel() { m_state = 255; }
  // The answer to the apply question (write, all windows done).
  void applyAnswer(bool apply);

  bool running() const { return m_running; }
  bool applyQuestionPending() const { return m_askApply; }
  // 0 while the transfer runs; then 1 done, 2 cancelled / declined, 3 failed.
  int result() const { return m_result; }
  const std::optional<TransferMessage>& message() const { return m_message; }
  std::uint8_t state() const { return m_state; }
  std::uint32_t progress() const { return m_progress; }
  std::uint32_t progressMax() const { return m_progressMax; }
  std::uint32_t containerLength() const { return m_length; }
  std::span<const std::uint8_t> buffer() const { return m_buffer; }
  std::span<const std::uint8_t> container() const {
    return m_buffer.size() > kTransferHeader ? std::span<const std::uint8_t>(m_buffer).subspan(kTransferHeader)
                                             : std::span<const std::uint8_t>();
  }
  const std::array<Slot, 4>& slotTable() const { return m_slots; }

  // The image operations of the configuration windows.
  void GetConfigImage(ConfigImage& out) const { out = m_image; }
  void SetConfigImage(const ConfigImage& in) { m_image = in; }
  void ClearConfigImage() { clearConfigImage(m_image); }
  const ConfigImage& image() const { return m_image; }

 private:
  void sendControl(std::vector<std::uint8_t> packet);
  void controlTimeout();
  void sendWindowRequest();
  void windowCompare(std::span<const std::uint8_t> p);
  void sendWindowChunks(bool countTicks);
  void finish(int result, std::optional<TransferMessage> msg = std::nullopt);
  void startWindows(std::uint32_t length);

  Hooks m_hooks;
  ConfigImage m_image{};
  TransferMode m_mode = TransferMode::Idle;
  std::uint16_t m_configVersion = 0, m_softwareVersion = 0;
  std::uint8_t m_state = 0;
  bool m_running = false, m_askApply = false;
  int m_result = 0;
  std::optional<TransferMessage> m_message;
  std::vector<std::uint8_t> m_buffer;
  std::uint32_t m_length = 0;
  std::uint32_t m_offset = 0, m_windowLength = 0, m_windowSent = 0;
  std::uint16_t m_tickCount = 0, m_retryCount = 0;
  std::vector<std::uint8_t> m_control;
  std::array<Slot, 4> m_slots{};
  std::uint32_t m_progress = 0, m_progressMax = 0;
};

}  // namespace devices::yq32
