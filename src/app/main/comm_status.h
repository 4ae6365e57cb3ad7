// The main window's COM dial-up watch, run once a second by tSearch: the text of the second status bar by the
// COM link's state, and the hold watch that asks, once a call has lasted the link's hold interval, whether it
// is still needed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "net/comm_codec.h"

namespace app {

struct CommStatusView {
  std::uint8_t state = 0;                 // the COM connection's link state
  std::uint16_t hostCount = 0;            // used COM hosts
  std::optional<net::CommHost> next;      // the host dialled next (or being called)
  std::int64_t secondsToDial = 0;         // poll interval x 60 + cycle start - now
};
// The text of `statusComm` (UTF-8; empty for the states that show none).
std::string commStatusText(const CommStatusView& v);
// The link journal's text for a COM connection entering state 4, with the host dialled.
std::string commDialJournalText(const std::optional<net::CommHost>& host);

// The hold watch: started at the first tick of a call, due once `holdMinutes` have passed; states 2 and 10
// reset it, so the next call starts it afresh.
class CommHoldWatch {
 public:
  // True when the hold window is to be shown now.
  bool tick(std::uint8_t state, std::uint64_t nowMs, std::uint32_t holdMinutes);
  void restart(std::uint64_t nowMs) { m_start = nowMs; }
  void reset() { m_start.reset(); }
  bool running() const { return m_start.has_value(); }

 private:
  std::optional<std::uint64_t> m_start;
};

}  // namespace app
