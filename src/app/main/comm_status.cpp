// The COM dial-up watch of the main window.
#include "app/main/comm_status.h"

#include <cstdio>

#include "common/cp1251.h"
#include "net/comm_link.h"

namespace app {

namespace {

// Host labels and dial strings are held in cp1251, while the texts built here are UTF-8.
std::string utf(const std::string& cp) { return common::cp1251ToUtf8(cp); }

}  // namespace

std::string commStatusText(const CommStatusView& v) {
  // Checked before the state, so without hosts this prompt replaces the text of any link state.
  if (v.hostCount == 0) return "Коммутируемое подключение: добавьте СОММ-хосты";
  const std::string label = v.next ? utf(v.next->label) : std::string();
  switch (v.state) {
    case net::kStateClosed: return "Коммутируемое подключение отключено";
    case net::kStateOpening: return "Подключение к модему";
    case net::kStateOpen: {
      // An overdue dial shows 0:00. Minutes are not folded into hours: 125 s gives 2:05 and 3600 s
      // gives 60:00.
      const std::int64_t left = v.secondsToDial > 0 ? v.secondsToDial : 0;
      char timer[48];
      std::snprintf(timer, sizeof timer, "%lld:%02lld", static_cast<long long>(left / 60),
                    static_cast<long long>(left % 60));
      return std::string("Таймер подключения: ") + timer + "; Следующее устройство " +
             (v.next && v.next->used() ? "\"" + label + "\"" : std::string("???"));
    }
    case net::kStateClosing: return "Отключение от модема";
    case net::kCommDialling: return "Подключение к устройству \"" + label + "\"";
    case net::kCommAnswering: return "Незапланирование соединение. Приём аварий";
    case net::kCommCallUp: return "Опрос устройства \"" + label + "\"";
    case net::kCommHangingUp: return "Отключение от устройства \"" + label + "\"";
    default: return {};
  }
}

std::string commDialJournalText(const std::optional<net::CommHost>& host) {
  // Without a host the line is still written, from the values of a default CommHost.
  net::CommHost h = host.value_or(net::CommHost{});
  char addr[32];
  std::snprintf(addr, sizeof addr, "%d.%d.%d.%d", h.address[0], h.address[1], h.address[2], h.address[3]);
  return "Создание коммутируемого канала: " + utf(h.dial) + " [" + addr + "]";
}

bool CommHoldWatch::tick(std::uint8_t state, std::uint64_t nowMs, std::uint32_t holdMinutes) {
  if (state == net::kStateOpen || state == net::kCommHangingUp) {
    reset();
    return false;
  }
  // The remaining states, dialling among them, neither start nor clear the clock.
  if (state != net::kCommCallUp) return false;
  if (!m_start) m_start = nowMs;
  // Stays true on later call-up ticks until restart() or reset(); a hold of 0 minutes is due at
  // once. The product is taken in 64 bits, and nowMs must not run backwards, because the unsigned
  // difference would wrap to a huge value.
  return nowMs - *m_start >= std::uint64_t(holdMinutes) * 60000;
}

}  // namespace app
