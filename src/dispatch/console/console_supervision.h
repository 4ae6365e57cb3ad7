// The call commands' supervision, one step per 10 ms tick in a fixed order: the dial, release, transfer and
// hold watchdogs repeat their command every 101st tick until answered and give it up after ten repetitions;
// the conference and group batch senders send the batches prepared for them; the external-line step waits for
// the line, sends the outside number's digits (their pauses counted in ticks) and waits for their answer; the
// call-check repeater asks about the oldest unanswered incoming call.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "dispatch/console/console_calls.h"
#include "dispatch/console/console_protocol.h"
#include "dispatch/console/console_state.h"

namespace dispatch::console {

class CommandSupervision {
 public:
  ConsoleSend send;
  // A command given up: the console's error 9 with its sub-code (1 call, 2 batch, 3 release, 4 transfer,
  // 5 hold, 6 external line).
  std::function<void(int subCode)> giveUp;

  // The eight steps of one tick.
  void Tick(ConsoleState& s);

 private:
  // 0 nothing yet, 1 repeat the command, 2 give it up.
  static int watch(std::uint32_t& ticks, std::uint8_t& retries);
  void multiCall(ConsoleState& s, std::uint8_t kind, int count, int first, std::uint8_t mode, const phone_number_t& single);
  void failCall(ConsoleState& s, int subCode);
  void failEnded(ConsoleState& s, int subCode);
  void failExternal(ConsoleState& s);
  void batchStep(ConsoleState& s, std::uint8_t& state, std::uint8_t& retries, std::uint32_t& ticks, std::uint8_t kind,
                 int count, int next, std::uint8_t last);
  void externalStep(ConsoleState& s);
  void callCheckStep(ConsoleState& s);
  void startDigits(ConsoleState& s, int node);
  void digitStep(ConsoleState& s);

  std::uint32_t m_dial = 0, m_conf = 0, m_release = 0, m_transfer = 0, m_hold = 0, m_ext = 0, m_group = 0;
  std::uint32_t m_checkTicks = 0, m_checkSends = 0;
  std::size_t m_checkSeen = 0;
  // The outside number going out: its frames, the line and the ticks left of the pause after the last sent.
  std::vector<DigitStep> m_digits;
  std::size_t m_digitNext = 0;
  std::uint32_t m_digitPause = 0;
  phone_number_t m_digitLine{};
};

}  // namespace dispatch::console
