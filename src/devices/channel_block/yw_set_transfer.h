// The configuration set transfer of channel blocks with software 1.03 or later: the whole set in one buffer
// (the listed blocks in list order below hardware 4.00, the tagged image from 4.00), moved in chunks of at
// most 64 bytes with four requests in flight, after a version handshake; a write ends with the apply request.
// The machine runs on a 100 ms tick and a send function, so a test drives it without a window or a network.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/channel_block/yw_blocks.h"
#include "devices/channel_block/yw_config.h"

namespace devices::yw {

// The buffer of a configuration for a block of these versions (numeric, 2.07 = 0x0207).
std::vector<std::uint8_t> YwBuildSetBuffer(const YwConfigSet& cfg, const YwBlockList& list, std::uint16_t hardware,
                                           std::uint16_t software);
// The largest buffer a block of these versions may announce: the list total, or the tagged image's bound.
std::size_t YwSetBufferLimit(const YwBlockList& list, std::uint16_t hardware);
// Takes read data into `cfg`; false with `error` (and `cfg` unchanged) when the data does not fit its form.
bool YwTakeSetBuffer(std::span<const std::uint8_t> data, YwConfigSet& cfg, const YwBlockList& list,
                     std::uint16_t hardware, std::uint16_t software, std::string* error);

class YwSetTransfer {
 public:
  enum class Mode : std::uint8_t { Idle = 0, Read = 1, Write = 2 };
  // The window's modal results: 1 done, 2 cancelled (also a version mismatch), 3 failed.
  enum class Result : std::uint8_t { Running = 0, Done = 1, Cancelled = 2, Failed = 3 };
  // Steps: the open request and its reply, the windowed chunks, the checksum request and its reply, the end of a
  // read or the apply request of a write and its reply.
  static constexpr int kStateOpen = 0, kStateOpenWait = 1, kStateChunks = 2, kStateChecksum = 3, kStateChecksumWait = 4,
                       kStateFinish = 15, kStateApplyWait = 31;
  static constexpr int kStateFailed = 0xEF, kStateCancelled = 0xFF;
  static constexpr unsigned kSingleWait = 70, kSingleSends = 6, kChunkWait = 70, kChunkRetries = 4;
  static constexpr std::size_t kSlots = 4, kChunk = 64;

  std::function<void(const std::vector<std::uint8_t>&)> send;
  // " Запись конфигурации завершена! Применить конфигурацию?": true applies.
  std::function<bool()> askApply;

  // Read into the machine's buffer; `limit` bounds the size the block may announce.
  void startRead(std::uint16_t hardware, std::uint16_t software, std::size_t limit);
  // Write `data`. `previous` is the copy of the bytes last read from or written to this block by a completed
  // transfer; only then, and for software 1.16 or later below hardware 4.00, equal chunks are not sent.
  void startWrite(std::uint16_t hardware, std::uint16_t software, std::vector<std::uint8_t> data,
                  const std::vector<std::uint8_t>* previous);

  Result tick();
  void onReply(std::span<const std::uint8_t> p);
  void cancel() { m_state = kStateCancelled; }

  Mode mode() const { return m_mode; }
  int state() const { return m_state; }
  Result result() const { return m_result; }
  // The box to show when the transfer ended badly (UTF-8, empty when none).
  const std::string& message() const { return m_message; }
  const std::vector<std::uint8_t>& data() const { return m_data; }
  std::optional<std::uint16_t> crc() const { return m_crc; }
  std::size_t progress() const { return m_progress; }
  std::size_t progressMax() const { return m_data.size(); }
  std::size_t chunksSent() const { return m_chunksSent; }

 private:
  struct Slot {
    bool busy = false;
    std::uint32_t offset = 0;
    std::uint16_t length = 0;
    std::vector<std::uint8_t> request;
    unsigned ticks = 0, retries = 0;
  };
  void reset();
  void single(std::uint8_t code);
  void waitSingle();
  void windowed();
  void end(Result r, std::string message = {});
  bool versionsMatch(std::span<const std::uint8_t> p) const;

  Mode m_mode = Mode::Idle;
  int m_state = 0;
  Result m_result = Result::Running;
  std::string m_message;
  std::uint16_t m_hw = 0, m_sw = 0;
  std::size_t m_limit = 0;
  std::vector<std::uint8_t> m_data;
  std::vector<std::uint8_t> m_previous;
  bool m_delta = false;
  std::array<Slot, kSlots> m_slots{};
  std::uint32_t m_next = 0;
  std::size_t m_progress = 0, m_chunksSent = 0;
  unsigned m_wait = 0, m_sends = 0;
  std::uint8_t m_single = 0;
  std::optional<std::uint16_t> m_crc;
};

inline constexpr const char* kYwNoReplyText = "Нет ответа от устройства";
inline constexpr const char* kYwCancelledText = "Отменено пользователем";
inline constexpr const char* kYwWrongVersionText = "Неверная версия конфигурации";
inline constexpr const char* kYwNoMemoryText = "Недостаточно памяти";
inline constexpr const char* kYwBufferErrorText = "Ошибка формирования буфера";
inline constexpr const char* kYwApplyQuestion = " Запись конфигурации завершена! Применить конфигурацию?";

}  // namespace devices::yw
