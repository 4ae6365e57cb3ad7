// Connection grid, link candidates, page tree and local device texts of the settings window.
#include "netui/connection_view.h"

#include "common/cp1251.h"
#include "common/device_names.h"

namespace netui {

// Turns link states, connection records and device codes into the texts, image numbers, button
// flags and page rows that the settings window shows. Each function works only from its arguments
// and a constant table, so the order of calls does not matter. linkStateUp is the shared test for
// a link in use: the status image and the buttons both rely on it, so a state added there changes
// both.
bool linkStateUp(std::uint8_t state) {
  return state == net::kStateOpen || state == net::kCommDialling || state == net::kCommAnswering ||
         state == net::kCommCallUp || state == net::kCommHangingUp;
}

// One label per input, so the result can be indexed like the connection table; that is why an
// unknown kind still pushes an empty string. Kinds dial-up, Ethernet, dial-up give "PPP #1",
// "Ethernet #1", "PPP #2".
std::vector<std::string> connectionKindLabels(std::span<const std::uint8_t> kinds) {
  std::vector<std::string> out;
  int ppp = 0, eth = 0, socks = 0, com = 0;
  for (std::uint8_t k : kinds) {
    switch (k) {
      case net::kLinkDialup: out.push_back("PPP #" + std::to_string(++ppp)); break;
      case net::kLinkEthernet: out.push_back("Ethernet #" + std::to_string(++eth)); break;
      case net::kLinkSocks5: out.push_back("SOCKS5 #" + std::to_string(++socks)); break;
      case net::kLinkCom: out.push_back("COMM #" + std::to_string(++com)); break;
      case net::kLinkSimulated: out.push_back("Ethernet (sim)"); break;
      default: out.emplace_back(); break;
    }
  }
  return out;
}

int connectionStatusImage(std::uint8_t enabled, std::uint8_t state) {
  // Tested first, so a disabled connection shows image 4 whatever its state.
  if (enabled == 0) return 4;
  if (state == net::kStateClosed) return 2;
  if (state == net::kStateOpening) return 3;
  if (linkStateUp(state)) return 0;
  if (state == net::kStateClosing) return 1;
  return -1;
}

LinkButtons linkButtonsFor(std::size_t connectionCount, std::uint8_t selectedState) {
  // With no connections selectedState means nothing, so it is not looked at and all three buttons
  // stay off.
  if (connectionCount == 0) return {};
  LinkButtons b;
  b.linkDel = true;
  // Opening and closing match neither branch: during them only linkDel is on.
  if (selectedState == net::kStateClosed) {
    b.connect = true;
  } else if (linkStateUp(selectedState)) {
    b.disconnect = true;
  }
  return b;
}

std::vector<net::ConnectionRecord> linkCandidates(std::span<const net::ConnectionRecord> found,
                                                  const std::function<bool(const std::string&)>& isConnection,
                                                  const CandidateOptions& options, std::size_t* dropped) {
  std::vector<net::ConnectionRecord> out;
  std::size_t lost = 0;
  auto add = [&](net::ConnectionRecord r) {
    // Goes on counting once the table is full, so the count covers everything left out. The fixed
    // candidates are added last and are the first to be lost: with 254 entries taken, SOCKS5 gets
    // place 255 and the simulated link is dropped.
    if (out.size() >= net::kMaxConnections) {
      ++lost;
      return;
    }
    out.push_back(std::move(r));
  };
  for (const auto& r : found)
    if (!isConnection || !isConnection(r.linkName)) add(r);
  auto fixed = [](const char* utf8Text, const char* name, std::uint8_t kind) {
    net::ConnectionRecord r;
    // The literals are UTF-8 while the record's text is held in CP1251.
    r.text = common::utf8ToCp1251(utf8Text);
    r.linkName = name;
    r.kind = kind;
    return r;
  };
  // SOCKS5 has no "exists" condition, so it is offered again beside existing SOCKS5 links, unlike
  // COM and the simulated link.
  if (options.offerSocks5) add(fixed("Подключение к SOCKS5 серверу", kSocks5CandidateName, net::kLinkSocks5));
  if (options.offerCom && !options.comExists) add(fixed("Коммутируемое соединение", kComCandidateName, net::kLinkCom));
  if (!options.simExists) add(fixed("Тестовое подключение Ethernet", kSimCandidateName, net::kLinkSimulated));
  if (dropped) *dropped = lost;
  return out;
}

const std::array<PageRow, kPageCount>& pageRows() {
  // Each row's index equals its place in the array, and a parent stands before its children, so
  // parent can be used directly as an index. Keep both when inserting a row: renumber the later
  // ones, adjust their parents and raise kPageCount.
  static const std::array<PageRow, kPageCount> rows = {{
      {0, -1, "Настройка подключений", "pnlBlank", -1, PageNeed::None},
      {1, 0, "Доступные подключения", "pnlCon", -1, PageNeed::None},
      {2, 0, "Локальная сеть", "pnlLocal", -1, PageNeed::OpenFrameLink},
      {3, 0, "Удаленные хосты", "pnlRHosts", -1, PageNeed::EthernetLink},
      {4, 0, "SOCKS 5", "pnlSOCKS5", -1, PageNeed::Socks5Link},
      {5, 0, "Коммутируемое соединение", "pnlCOMM", -1, PageNeed::ComLink},
      {6, -1, "Пользователи", "pnlUsers", -1, PageNeed::None},
      {7, -1, "Настройки программы", "pnlBlank", -1, PageNeed::None},
      {8, 7, "Общие настройки", "pnlGeneral", 1, PageNeed::None},
      {9, 7, "Параметры опроса", "pnlTimers", 2, PageNeed::None},
      {10, 7, "Настройка уведомлений", "pnlNotify", 1, PageNeed::None},
      {11, -1, "Настройки конфигурации блоков", "pnlBlank", -1, PageNeed::None},
      {12, 11, "Конфигурация ЯШ-61", "pnlYWConfig", 1, PageNeed::None},
      {13, -1, "Журнал событий", "pnlEventCol", 1, PageNeed::None},
      {14, -1, "Настройки протокола KNET", "pnlKNET", 2, PageNeed::None},
      {15, -1, "Настройка диспетчерской связи", "pnlDs", 2, PageNeed::None},
  }};
  return rows;
}

const char* missingLinkText(PageNeed need) {
  switch (need) {
    case PageNeed::OpenFrameLink:
      return "Нет подключения к локальной сети.\nПожалуйста, добавьте подключение к локальной сети и нажмите "
             "кнопку \"Подключить\".";
    case PageNeed::EthernetLink:
      return "Нет ни одного подключения к локальной сети.\nПожалуйста, добавьте подключение к локальной сети.";
    case PageNeed::Socks5Link:
      return "Не найдено ни одного подключения SOCKS5.\nПожалуйста, добавьте подключение SOCKS5.";
    case PageNeed::ComLink:
      return "Не найдено ни одного коммутируемого подключения.\nПожалуйста, добавьте коммутируемое подключение.";
    // None leaves the switch for the empty text. Without a default case the compiler can warn when
    // a new PageNeed has no text.
    case PageNeed::None: break;
  }
  return "";
}

std::string localDeviceModelText(std::uint16_t typeCode, std::uint16_t hwVersion, std::uint16_t swVersion,
                                 bool inSearch) {
  // Only the low byte separates the variants: 0x0160 gives 96 and " ЯХ-25", 0x0161 gives 97 and "
  // ЯХ-32".
  const unsigned v = hwVersion & 0xFF;
  switch (typeCode) {
    case 2: return v < 97 ? " ЯХ-25" : " ЯХ-32";
    case 17: return " ЖХ-44";
    case 18: {
      // Takes the full version words, not v, and the name comes in CP1251.
      const std::string model = common::cp1251ToUtf8(common::ZtModelName(swVersion, hwVersion, 1));
      return inSearch ? model : " " + model;
    }
    case 25: return v == 1 || v == 3 ? " ЯУ-21" : v == 2 || v == 4 ? " ЯУ-22" : " ЯУ-???";
    case 26: return v == 1 ? " ЖХ-45" : v == 2 ? " ЖХ-46" : v == 3 ? " ЖХ-47" : " ЖХ-???";
    case 28: return inSearch ? " HV-04" : " ????";
    case 29: return v >= 1 && v <= 4 ? " ЧЮ-51" : " ЧЮ-???";
    case 35: return v == 1 || v == 2 ? " ЯЧ-32" : " ЯЧ-???";
    case 36: return " ХН-45";
    case 37: return " ЦТ-74";
    case 38: return " ХН-47";
    case 39: return " ЯИ-08";
    default: return " ????";
  }
}

}  // namespace netui
