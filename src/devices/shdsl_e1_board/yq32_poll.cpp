// ЯЧ-32 board window request schedule.
#include "devices/shdsl_e1_board/yq32_poll.h"

namespace devices::yq32 {

// Chooses the requests to send on each of two timers. Timer 1 always asks for the same two and
// counts ticks without an identity reply; such a reply starts timer 2, whose request depends on
// the open page, and too long a silence stops it.
void Yq32Poll::reset() {
  m_noAnswer = 0;
  m_pollIndex = 0;
}

Yq32Poll::Timer1Result Yq32Poll::timer1Tick() {
  Timer1Result r;
  r.requests = {{0x01}, {0x61, 0x00}};
  if (m_timer2) {
    if (++m_noAnswer >= kLostTicks) {
      m_pollIndex = 0;
      m_timer2 = false;
      r.lost = true;
    }
  } else {
    m_noAnswer = 0;
  }
  return r;
}

std::vector<Request> Yq32Poll::timer2Tick() {
  if (!m_timer2) return {};
  switch (m_page) {
    case Page::Shdsl:
      // Walks from 7 down to 0, skipping blocked bits: with mask 0x80 the first request names 6.
      // Eight tries end the search when all are blocked.
      for (int tries = 0; tries < 8; ++tries) {
        const std::uint32_t i = 7 - m_pollIndex;
        m_pollIndex = (m_pollIndex + 1) % 8;
        if (!(m_blocked & (1u << i))) return {{0x10, std::uint8_t(i)}};
      }
      return {};
    case Page::ExtE1: {
      const std::uint8_t code = m_pollIndex == 0 ? 0x40 : 0x41;
      m_pollIndex = (m_pollIndex + 1) % 2;
      return {{code, 0x00}};
    }
    case Page::IntE1:
      m_pollIndex = 0;
      return {{0x44, 0x00}};
    case Page::Ethernet:
      break;
  }
  return {};
}

void Yq32Poll::identityReply(std::uint8_t blockedPairs) {
  m_noAnswer = 0;
  m_blocked = blockedPairs;
  m_timer2 = true;
}

void Yq32Poll::setPage(Page p) {
  m_page = p;
  m_pollIndex = 0;
}

}  // namespace devices::yq32
