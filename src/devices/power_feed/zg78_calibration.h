// The ЗГ-78 / ЗГ-80 calibration as plain classes: the calibration dialog's step S, its readings and the
// acknowledgements it logs (Zg78Calibration), and the waiting dialog's once-a-second machine (Zg78Waiting):
// warm-up, 30 s settle, five-tick means of the ADC codes, the calibration points, the set points and the end.
// Both read and write the ЗГ-78 window's poll state and send through it.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "devices/power_feed/feed_poll.h"

namespace devices::feed {

// The board's own calibration states, as its status record reports them: warming up once the mode is asked,
// the mode established, and the calibration finished (the other steps are the measuring points).
enum Zg78BoardCalState : std::uint32_t { kZg78CalWarmUp = 1, kZg78CalEstablished = 2, kZg78CalFinished = 12 };

struct Zg78Refusal {
  bool warning = false;  // the range box ("Внимание"), else the invalid-value box ("Ошибка")
  std::string caption, text;
};

class Zg78Calibration {
 public:
  // The show: S = 0, the board's calibration state and the pending word zeroed, the work point read.
  void show(Zg78Poll& poll);
  // The label of the load-current reading; empty for work-point code 3 (the label keeps its text).
  std::string workPointLabel() const;
  // The accepted load-current range (work-point code 3 takes that of 200 mA).
  std::pair<int, int> loadRange() const;
  // Checks a reading; nothing when accepted (it becomes the reference and S the point's measuring step).
  std::optional<Zg78Refusal> takeLoad(const std::string& text);
  std::optional<Zg78Refusal> takeWire(const std::string& text, bool positive);
  FeedBytes stepCommand() const;
  static FeedBytes endCommand();
  // The dialog's Timer1 part: acknowledged bits 8..12 into log lines (bit 12 sets S = 12).
  std::vector<std::string> takeAcknowledgements(Zg78Poll& poll);

  std::uint32_t S = 0;
  std::uint8_t workPoint = 0;
  float reference = 0;
};

class Zg78Waiting {
 public:
  enum class Outcome { Running, Ok, Cancel, Failure };
  void show();
  // One tick (also once at the show).
  Outcome tick(Zg78Calibration& cal, Zg78Poll& poll);

  std::uint32_t limit = 5, counter = 0, sum = 0, count = 0;
  std::string label1;
  bool memoCleared = false;        // the last tick cleared the calibration dialog's memo first
  std::vector<std::string> memo;   // lines the last tick added to it
};

}  // namespace devices::feed
