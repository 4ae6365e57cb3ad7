// The ring terminal's configuration read and write exchanges, without a window: the read ('0', '1', '2')
// fills a held set that becomes the result only when all three blocks arrived; the write ('@', 'A', 'B')
// asks whether to apply after the third acknowledgement and then sends 'P' with the date. One request at
// a time over the optical transfer machine, on a 100 ms tick; the dialogs feed ticks and replies (already
// checked for the unit's address) and close with the result.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devices/common/optical_transfer.h"
#include "devices/optical_ring/ring_codec.h"
#include "devices/optical_ring/ring_config.h"

namespace devices::ring {

constexpr std::uint8_t kOpReadRecord = '0', kOpReadMap1 = '1', kOpReadMap2 = '2', kOpWriteRecord = '@',
                       kOpWriteMap1 = 'A', kOpWriteMap2 = 'B', kOpApply = 'P', kOpMode = 'Q';
constexpr std::size_t kRecordReplyLen = 2 + kRingRecordSize, kMapReplyLen = 2 + kRingMapSize;

// The repeat timings: 1.1 s x 60 for the blocks, 5.1 s x 6 for the apply request (100 ms ticks).
OpticalTransferTiming ringBlockTiming(int intervalMs = 100);
OpticalTransferTiming ringApplyTiming(int intervalMs = 100);

class RingReadTransfer {
 public:
  // A new exchange from step 0; the first tick sends the first request.
  void start(int intervalMs = 100);
  std::optional<std::vector<std::uint8_t>> tick();
  // A reply of the unit; true when it was the one the current step waited for.
  bool take(std::span<const std::uint8_t> reply);
  void cancel();

  OpticalTransferResult result() const { return m_result; }
  int step() const { return m_step; }
  int gauge() const { return m_gauge; }
  // The three blocks read, set when the exchange ended with Ok.
  const RingConfig& config() const { return m_done; }

 private:
  OpticalTransfer m_transfer;
  int m_interval = 100, m_step = 0, m_gauge = 0;
  OpticalTransferResult m_result = OpticalTransferResult::Cancel;
  RingConfig m_held, m_done;
};

class RingWriteTransfer {
 public:
  // `outgoing` is converted to wire order once; `maps` are the working copy's maps at the start.
  void start(const RingConfigRecord& outgoing, const std::array<RingChannelMap, 2>& maps, int intervalMs = 100);
  std::optional<std::vector<std::uint8_t>> tick();
  bool take(std::span<const std::uint8_t> reply);
  void cancel();
  // True once all three blocks are acknowledged and the apply question is due (the timer stopped).
  bool askingApply() const { return m_asking; }
  // The operator's answer: with yes the apply request (with `now`) to send at once, else nothing.
  std::optional<std::vector<std::uint8_t>> answerApply(bool yes, const RingDateTime& now);

  OpticalTransferResult result() const { return m_result; }
  int step() const { return m_step; }
  int gauge() const { return m_gauge; }

 private:
  OpticalTransfer m_transfer;
  int m_interval = 100, m_step = 0, m_gauge = 0;
  bool m_asking = false;
  OpticalTransferResult m_result = OpticalTransferResult::Cancel;
  std::vector<std::uint8_t> m_record, m_map1, m_map2;
};

// The mode switch request [01 'Q' mode 0] (sent three times in a row).
std::vector<std::uint8_t> ringModeRequest(std::uint8_t mode);

}  // namespace devices::ring
