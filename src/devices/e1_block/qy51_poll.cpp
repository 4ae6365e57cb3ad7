// ЧЮ-51 block window request cycle.
#include "devices/e1_block/qy51_poll.h"

namespace devices::qy51 {

// With the statistics window hidden, steps 0 to 4 send codes 2 to 6 on five ticks, then a sixth
// tick finds nothing to add and restarts m_step at 0. While it is shown, steps of other pages are
// skipped within the same tick.
std::vector<Request> Qy51Poll::tick(bool shown, StatePage page) {
  std::vector<Request> out;
  std::uint8_t step = m_step++;
  bool sent = false;
  while (!sent && step <= 8) {
    if (step <= 4) {
      if (!shown) {
        out.push_back({1, std::uint8_t(2 + step), 0, 0});
        sent = true;
        break;
      }
    } else if (step == 5 && shown && page == StatePage::Ethernet) {
      out.push_back({1, 0x10, 0, 0});
      sent = true;
      break;
    } else if (step == 6 && shown && page == StatePage::Rs485) {
      out.push_back({1, 0x11, 0, 0});
      sent = true;
      break;
    } else if (step == 7 && shown && (page == StatePage::System || page == StatePage::Version)) {
      out.push_back({1, 0x12, 0, 0});
      sent = true;
      break;
    } else if (step == 8 && shown && page == StatePage::HdlcE1) {
      if (m_gauge == 6) m_gauge = 0;
      out.push_back({1, 0x13, m_hdlcFirst, m_hdlcCount});
      // After 24 + 6 the next chunk starts at 30 with count 2; 30 + 2 gives 32, which wraps to 0
      // with the count back at 6.
      m_hdlcFirst = std::uint8_t(m_hdlcFirst + m_hdlcCount);
      m_hdlcCount = 6;
      if (m_hdlcFirst == 30) m_hdlcCount = 2;
      if (m_hdlcFirst >= 32) m_hdlcFirst = 0;
      sent = true;
      break;
    }
    step = m_step++;
  }
  if (!sent) m_step = 0;
  out.push_back({1, 1, 0, 0});
  return out;
}

}  // namespace devices::qy51
