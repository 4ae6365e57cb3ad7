// The board window's request schedule without the window: Timer1 (5 s: identity and date, the lost-link
// count) and Timer2 (1 s: the shown page's requests), and what each reply does to the count.
#pragma once

#include <cstdint>
#include <vector>

namespace devices::yq32 {

enum class Page : int { Shdsl = 0, ExtE1 = 1, IntE1 = 2, Ethernet = 3 };

using Request = std::vector<std::uint8_t>;

class Yq32Poll {
 public:
  static constexpr std::uint32_t kTimer1Ms = 5000;
  static constexpr std::uint32_t kLostTicks = 60000 / kTimer1Ms;  // 12

  // FormShow: counters cleared, connecting.
  void reset();
  // Timer1: the requests to send (identity, date); `lost` is set when this tick dropped the link.
  struct Timer1Result {
    std::vector<Request> requests;
    bool lost = false;
  };
  Timer1Result timer1Tick();
  // Timer2 (only while connected): the request of the shown page, or nothing.
  std::vector<Request> timer2Tick();
  // An identity reply: connected; its blocked-pairs byte governs the SHDSL page.
  void identityReply(std::uint8_t blockedPairs);
  // Replies that count as answers (identity, pair state of any index, 0x40, 0x41).
  void answered() { m_noAnswer = 0; }
  // PageControl1Change.
  void setPage(Page p);

  bool connected() const { return m_timer2; }
  Page page() const { return m_page; }
  std::uint32_t pollIndex() const { return m_pollIndex; }
  std::uint32_t noAnswerTicks() const { return m_noAnswer; }
  std::uint8_t blockedPairs() const { return m_blocked; }

 private:
  bool m_timer2 = false;
  std::uint32_t m_noAnswer = 0;
  std::uint32_t m_pollIndex = 0;
  std::uint8_t m_blocked = 0;
  Page m_page = Page::Shdsl;
};

}  // namespace devices::yq32
