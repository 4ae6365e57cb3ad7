// The block window's 800 ms request cycle without the window: the G.826 and Ethernet requests while the
// statistics window is hidden, the active statistics page's request while it is shown (HDLC channels in the
// chunks 0+6 ... 30+2), and the state request on every tick.
#pragma once

#include <cstdint>
#include <vector>

namespace devices::qy51 {

// Pages of the statistics window, in page order.
enum class StatePage : int { System = 0, Version = 1, Rs485 = 2, HdlcE1 = 3, Ethernet = 4 };

using Request = std::vector<std::uint8_t>;

class Qy51Poll {
 public:
  // FormShow of the block window.
  void reset() { m_step = 0; }
  // FormShow of the statistics window: the HDLC chunks start again at 0 + 6 and the gauge at 0.
  void resetHdlc() {
    m_hdlcFirst = 0;
    m_hdlcCount = 6;
    m_gauge = 0;
  }
  // One Timer1 tick: the requests in sending order (the state request last).
  std::vector<Request> tick(bool statShown, StatePage page);
  // A 0x13 reply advances the gauge by one.
  void hdlcReply() { ++m_gauge; }

  std::uint8_t step() const { return m_step; }
  std::uint8_t hdlcFirst() const { return m_hdlcFirst; }
  std::uint8_t hdlcCount() const { return m_hdlcCount; }
  int gauge() const { return m_gauge; }

 private:
  std::uint8_t m_step = 0;
  std::uint8_t m_hdlcFirst = 0, m_hdlcCount = 6;
  int m_gauge = 0;
};

}  // namespace devices::qy51
