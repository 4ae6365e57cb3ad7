// The configuration transfer of channel blocks with software below 1.03: the image read or written in 42
// pieces (main block, 32 mapper pieces of 64 bytes, 5 input records, 4 timeslot-table pieces) on a 100 ms
// tick, each request resent after 70 silent ticks, at most six sends; a write ends with the apply request.
// Write acknowledgements carry only the request's code: after a piece went out more than once, the extra
// acknowledgements still to come are counted and taken without advancing, so that a late one never stands for
// the next piece.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "devices/channel_block/yw_config.h"

namespace devices::yw {

class YwLoadTransfer {
 public:
  enum class Mode : std::uint8_t { Idle = 0, Read = 1, Write = 2 };
  enum class Outcome : std::uint8_t { Running, ReadDone, Written, Applied, NoReply, Cancelled };

  std::function<void(const std::vector<std::uint8_t>&)> send;
  // Asked when every piece is written: true applies (" Запись конфигурации завершена! Применить конфигурацию?").
  std::function<bool()> askApply;

  explicit YwLoadTransfer(YwConfigSet& cfg) : m_cfg(cfg) {}

  void start(Mode mode);
  // One 100 ms tick; returns the outcome once the transfer has ended (Running meanwhile).
  Outcome tick();
  void onReply(std::span<const std::uint8_t> p);
  void cancel();

  Mode mode() const { return m_mode; }
  int step() const { return m_step; }
  int progress() const { return m_progress; }
  static constexpr int kPieces = 42;
  const std::vector<std::string>& log() const { return m_log; }
  void clearLog() { m_log.clear(); }

 private:
  void sendNow(std::vector<std::uint8_t> req, const std::string& logLine);
  void wait(const char* retryFormat, unsigned value);
  void logf(const char* format, unsigned value);
  void readReply(std::span<const std::uint8_t> p);

  YwConfigSet& m_cfg;
  Mode m_mode = Mode::Idle;
  int m_step = 0;
  unsigned m_ticks = 0, m_retries = 0;
  unsigned m_offset = 0, m_index = 0;
  unsigned m_sends = 0;                 // sends of the piece being written
  unsigned m_surplus = 0, m_surplusAge = 0;  // acknowledgements of earlier sends still expected, ticks since
  std::uint8_t m_surplusCode = 0;       // ... and their code
  int m_progress = 0;
  std::vector<std::uint8_t> m_last;
  std::vector<std::uint8_t> m_head;
  std::vector<std::string> m_log;
  Outcome m_outcome = Outcome::Running;
};

}  // namespace devices::yw
