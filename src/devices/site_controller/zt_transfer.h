// The configuration transfer of TZTwndTR as a plain machine over its 200 ms timer's ticks: writing the
// edited copy record by record and asking the controller to apply it, or reading the 31 records into the
// edited copy. The window shows its progress, asks the apply question and closes; everything else is here.
//
// Write acknowledgements carry no index, so each one is attributed with care: every send of a record is
// counted, and after a record completes the acknowledgements its resends may still bring are consumed
// before the next record can complete. A record is therefore complete only by an acknowledgement that its
// own request caused (for answers within two resend periods; later ones count as lost); a consumed real
// acknowledgement only costs a resend of an idempotent write.
// Read replies carry their index: one is stored only when it fits the image, and it moves the transfer on
// only when it answers the record asked for.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "devices/site_controller/zt_config.h"
#include "devices/site_controller/zt_protocol.h"

namespace devices::zt {

enum class ZtTransferMode : std::uint8_t { Idle = 0, Write = 1, Read = 2 };

// The states of the window (numbered as the controller's tools number them).
enum ZtTransferState : std::uint8_t {
  kTrSendAnalog = 0, kTrWaitAnalog = 1, kTrNextAnalog = 2,
  kTrSendDiscrete = 3, kTrWaitDiscrete = 4, kTrNextDiscrete = 5,
  kTrFinish = 15, kTrWaitApply = 31, kTrTimeout = 239,
};

enum class ZtTransferEvent : std::uint8_t {
  None,
  AskApply,   // write: all 31 records acknowledged; the window asks whether to apply
  Applied,    // write: the apply reply came (identifier in appliedId)
  ReadDone,   // read: all 31 records arrived
  TimedOut,   // no answer within the time-out: "Операция прервана. Нет ответа от устройства"
};

struct ZtTransferStep {
  std::vector<Frame> send;
  ZtTransferEvent event = ZtTransferEvent::None;
  bool progress = false;  // the gauge advances by one
};

class ZtTransferMachine {
 public:
  // Show: the mode, the records to write (write) or the copy to fill (read), the timer interval and the
  // time-out inputs (TIME2 and the TimerState interval): resend after 3000 / interval ticks, time-out
  // TIME2 × TimerState / interval ticks.
  void start(ZtTransferMode mode, const ZtConfigImage& edited, std::uint32_t intervalMs, std::uint32_t time2,
             std::uint32_t timerStateMs);
  ZtTransferStep tick();
  ZtTransferStep onReply(std::span<const std::uint8_t> reply);
  // The operator's answer to the apply question: true sends the apply request, false ends the transfer.
  ZtTransferStep answerApply(bool apply);
  void stop() { m_running = false; }

  ZtTransferMode mode() const { return m_mode; }
  std::uint8_t state() const { return m_state; }
  bool running() const { return m_running; }
  int gauge() const { return m_gauge; }
  const ZtConfigImage& edited() const { return m_edited; }
  std::optional<std::uint16_t> appliedId() const { return m_appliedId; }
  std::uint32_t timeoutTicks() const { return m_timeout; }
  std::uint32_t resendTicks() const { return m_resend; }
  std::uint32_t droppedReplies() const { return m_dropped; }

 private:
  Frame currentRequest() const;
  ZtTransferStep sendCurrent(std::uint8_t waitState);
  ZtTransferStep waitTick();
  void recordDone();
  bool attributeAck();  // true when the acknowledgement completes the record being written

  ZtTransferMode m_mode = ZtTransferMode::Idle;
  ZtConfigImage m_edited;
  std::uint8_t m_state = 0, m_index = 0;
  bool m_running = false;
  std::uint32_t m_elapsed = 0, m_sinceSend = 0, m_timeout = 150, m_resend = 15;
  int m_gauge = 0;
  std::uint32_t m_sends = 0;    // sends of the record being written
  std::uint32_t m_surplus = 0;  // acknowledgements still to come for earlier records of this kind
  std::uint32_t m_surplusAge = 0;  // ticks since the last send they answer
  std::uint32_t m_dropped = 0;
  std::optional<std::uint16_t> m_appliedId;
};

}  // namespace devices::zt
