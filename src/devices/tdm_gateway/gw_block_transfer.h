// The block protocol of older ХН-45 firmware (type 36, version 258 and below): the configuration moves in
// blocks of at most 96 bytes on the family's service port, driven by a 1000 ms tick and the device's replies.
// The machine has no window: its owner feeds it ticks and replies that passed the address test, shows its
// gauge and retry label and answers the apply question.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "devices/tdm_gateway/gw_model.h"
#include "devices/tdm_gateway/gw_summary.h"

namespace devices::gw {

inline constexpr std::uint8_t kBlockStartRead = 0x30, kBlockRead = 0x31, kBlockStartWrite = 0x40,
                              kBlockWrite = 0x41, kBlockSummary = 0x50;
inline constexpr std::size_t kBlockSize = 96;
// True for the second byte of a reply that belongs to the block protocol.
bool gwIsBlockReply(std::span<const std::uint8_t> reply);

class GwBlockTransfer {
 public:
  enum Result { kRunning = 0, kDone = 1, kCancelled = 2, kFailed = 3, kRefused = 4 };
  struct Env {
    std::function<void(std::span<const std::uint8_t>)> send;
    std::function<bool()> askApply;       // "Применить записанную конфигурацию ?": true for "Применить"
    std::function<void()> showWriteError;  // " Ошибка записи конфигурации ! "
    std::function<GwLocalTime()> now;      // gwNow unless given
  };

  GwBlockTransfer(GwWire& wire, std::uint16_t deviceType, Env env);

  // Showing the window: gauge and state 0, "Отмена" on, timer on, the first tick at once.
  void start(bool write);
  // The window's 1000 ms timer; nothing while the timer is stopped or the transfer ended.
  void tick();
  // A reply from the device's address; ignored while the timer is stopped. Runs a tick when it was taken.
  void handleReply(std::span<const std::uint8_t> reply);
  // "Отмена": stops the timer and ends with result 2.
  void cancel();

  Result result() const { return m_result; }
  bool timerRunning() const { return m_timer; }
  bool cancelEnabled() const { return m_cancelEnabled; }
  int gauge() const { return m_gauge; }
  bool retryVisible() const { return m_retryVisible; }
  const std::string& retryText() const { return m_retryText; }
  int file() const { return m_file; }

 private:
  void finish(Result r);
  void sendStart();
  void sendBlockRequest();
  void sendSummary();
  int nextFile(int f) const;
  void advanceGauge();
  // Counts a tick of a wait; true when the request is to be sent again (after the last retry: failed).
  bool retryDue(int ticksPerRetry, int maxRetries);
  void afterFile(int finalState);

  GwWire& m_wire;
  std::uint16_t m_type;
  Env m_env;
  bool m_write = false;
  int m_state = 0;
  int m_ticks = 0;
  int m_retries = 0;
  int m_file = 1;
  std::uint16_t m_block = 0;
  std::uint16_t m_offset = 0;
  std::size_t m_lastSent = 0;  // data bytes of the last write block
  Result m_result = kRunning;
  bool m_timer = false;
  bool m_cancelEnabled = false;
  bool m_retryVisible = false;
  std::string m_retryText;
  int m_gauge = 0;
};

}  // namespace devices::gw
