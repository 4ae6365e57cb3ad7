// The SHDSL modem configuration transfer without its dialog: five request/reply parts (read 0x00 0x20..0x24,
// write 0x00 0x40..0x44 with the record and the map quarters), one action per 100 ms tick, a part resent after
// 11 silent ticks and given up after 61 tries; the progress is the bytes done × 100 / 323.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devices/line_rack/regen_transfer.h"
#include "devices/line_rack/sdfe4_config.h"

namespace devices::rack {

class Sdfe4Transfer {
 public:
  static constexpr int kTickMs = 100;
  static constexpr int kWaitTicks = kTickMs / 10;  // resend on the tick after 10 silent ones
  static constexpr int kTries = 61;
  static constexpr int kParts = 5;
  static constexpr int kTotalBytes = int(kSdfe4RecordSize + kSdfe4MapSize);  // 323

  static Sdfe4Transfer read();
  static Sdfe4Transfer write(const Sdfe4ModemConfig& record, const Sdfe4TimeslotMap& map);

  // One tick: the request to send now, if any.
  std::optional<std::vector<std::uint8_t>> tick();
  // A reply the router offers (payload from byte 0). Only the awaited code of a waiting step counts, and only
  // with at least its size: a read reply of 69 bytes (part 1) or 66 (parts 2..5), a write acknowledgement of 2;
  // bytes past that size are ignored.
  void reply(std::span<const std::uint8_t> data);
  void cancel();

  // The request of part n (0..4).
  std::vector<std::uint8_t> request(int part) const;

  TransferResult result() const { return m_result; }
  int progress() const { return m_progress; }
  int step() const { return m_step; }
  int tries() const { return m_tries; }
  bool isWrite() const { return m_write; }
  const Sdfe4ModemConfig& record() const { return m_record; }
  const Sdfe4TimeslotMap& map() const { return m_map; }

 private:
  std::uint8_t awaited() const { return std::uint8_t((m_write ? 0x40 : 0x20) + m_step / 2); }
  bool m_write = false;
  Sdfe4ModemConfig m_record;
  Sdfe4TimeslotMap m_map;
  int m_step = 0, m_ticks = 0, m_tries = 0, m_progress = 0;
  TransferResult m_result = TransferResult::Running;
};

}  // namespace devices::rack
