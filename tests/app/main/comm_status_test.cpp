// The main window's COM dial-up watch: the status texts by link state and the hold watch on the link clock.
#include <gtest/gtest.h>

#include "app/main/comm_status.h"
#include "common/cp1251.h"
#include "net/comm_link.h"

namespace {

// Only the label is converted to CP1251, as it may hold Cyrillic; the dial string is plain ASCII
// and needs no conversion.
net::CommHost host(const char* label, const char* dial, net::Ip4 a) {
  net::CommHost h;
  h.flags = 1;
  h.label = common::utf8ToCp1251(label);
  h.dial = dial;
  h.address = a;
  return h;
}

// The host label goes in as CP1251 and the expected texts are UTF-8, so the function has to
// convert the name. A state without a text of its own, such as 5, 9 or 11, gives an empty string.
TEST(CommStatus, TextsByLinkState) {
  const auto next = host("ЦТ-73 (модем)", "ATDP5551", {10, 20, 250, 1});
  struct Case {
    std::uint8_t state;
    std::int64_t seconds;
    bool haveNext;
    const char* text;
  } cases[] = {
      {0, 0, true, "Коммутируемое подключение отключено"},
      {1, 0, true, "Подключение к модему"},
      {2, 125, true, "Таймер подключения: 2:05; Следующее устройство \"ЦТ-73 (модем)\""},
      {2, -3, true, "Таймер подключения: 0:00; Следующее устройство \"ЦТ-73 (модем)\""},
      {2, 60, false, "Таймер подключения: 1:00; Следующее устройство ???"},
      {3, 0, true, "Отключение от модема"},
      {4, 0, true, "Подключение к устройству \"ЦТ-73 (модем)\""},
      {6, 0, true, "Незапланирование соединение. Приём аварий"},
      {7, 0, true, "Опрос устройства \"ЦТ-73 (модем)\""},
      {10, 0, true, "Отключение от устройства \"ЦТ-73 (модем)\""},
      {5, 0, true, ""},
      {9, 0, true, ""},
      {11, 0, true, ""},
  };
  // The seconds are split into minutes and two-digit seconds: 125 gives 2:05. A dial time already
  // passed, -3, is shown as 0:00 and not as a negative time.
  for (const Case& c : cases) {
    app::CommStatusView v;
    v.state = c.state;
    v.hostCount = 1;
    if (c.haveNext) v.next = next;
    v.secondsToDial = c.seconds;
    EXPECT_EQ(app::commStatusText(v), c.text) << int(c.state);
  }
  // The host count is left at its default here, and the hint to add hosts takes the place of the
  // state 7 text.
  app::CommStatusView none;
  none.state = 7;
  EXPECT_EQ(app::commStatusText(none), "Коммутируемое подключение: добавьте СОММ-хосты");
  EXPECT_EQ(app::commDialJournalText(next), "Создание коммутируемого канала: ATDP5551 [10.20.250.1]");
}

// The clock is in milliseconds and the interval in minutes. The first tick in state 7 starts the
// watch at 5000, so with 10 minutes it is due at 605000 and not yet at 604999.
TEST(CommStatus, HoldWatchIsDueAfterTheHoldIntervalOfACall) {
  app::CommHoldWatch w;
  const std::uint64_t t0 = 5000;
  EXPECT_FALSE(w.tick(4, t0, 10));
  EXPECT_FALSE(w.running()) << "only a call up starts it";
  EXPECT_FALSE(w.tick(7, t0, 10));
  EXPECT_TRUE(w.running());
  EXPECT_FALSE(w.tick(7, t0 + 10 * 60000 - 1, 10));
  EXPECT_TRUE(w.tick(7, t0 + 10 * 60000, 10));
  // The start moves to minute 10, so minute 15 is only 5 minutes in and minute 20 is due again.
  w.restart(t0 + 10 * 60000);  // "hold": another interval
  EXPECT_FALSE(w.tick(7, t0 + 15 * 60000, 10));
  EXPECT_TRUE(w.tick(7, t0 + 20 * 60000, 10));
  EXPECT_FALSE(w.tick(10, t0 + 21 * 60000, 10));
  EXPECT_FALSE(w.running()) << "the hang-up resets it";
  // Minute 22 is 12 minutes after the last restart, so this would be due had the hang-up not
  // cleared the old start.
  EXPECT_FALSE(w.tick(7, t0 + 22 * 60000, 10)) << "the next call starts afresh";
  EXPECT_FALSE(w.tick(2, t0 + 40 * 60000, 10));
  EXPECT_FALSE(w.running());
}

}  // namespace
