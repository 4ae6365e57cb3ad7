/*
 * Turns a board's identity bytes into the set of controls its editor window shows and the caption
 * it carries. For each family a table is searched by the first identity byte; the matching row
 * switches off or relabels controls on a variant object that starts from its own defaults, and the
 * caption is assembled from the row's text, the version bytes, the board name and the address. An
 * unknown code still yields a variant, with those defaults and a caption saying the type was not
 * recognised. The error window has a caption table of its own, keyed by another code.
 */
#include "devices/e1_board/lys_variants.h"

#include <cstdio>

namespace devices::lys {

namespace {

// Which Ethernet or V.35 port controls stay. None also clears Ethernet1, while NoneMenuKept leaves
// that one as it was and clears the per-port check boxes instead. The two V35 values keep the
// Ethernet controls, and setUpVariant4 relabels them.
enum class Eth : std::uint8_t { None, NoneMenuKept, Port1, Port2, Both, V35Two, V35One };
// Hidden removes the gbFullDuplex group; Duplex shows it with its default caption, Filtering with
// a replaced one.
enum class Dup : std::uint8_t { Hidden, Duplex, Filtering };
// Plain text; + "V1.V2V3" and an optional suffix; the V.35 format; + "V1.0V3" and the 2xE1 suffix.
enum class Cap : std::uint8_t { Plain, Version, V35, VersionPrime };

// Independent bits, so a row can combine them, as code 5 does with kV35Menu|kMonitoringV2. A new
// entry needs the next free power of two.
enum Extra : std::uint8_t { kGroupConf = 1, kData = 2, kV35Menu = 4, kMonitoringV2 = 8 };

struct Row4 {
  std::uint8_t code;
  // For Cap::V35 this is a printf format that must take exactly two int values; for the other
  // formats it is used literally.
  const char* text;
  Cap cap;
  // May be null, which setUpVariant4 treats as no suffix.
  const char* suffix;
  Eth eth;
  Dup duplex;
  bool lineCodes;
  unsigned extras;
};

// 4xE1 boards, keyed by the first identity byte. Codes are unique, so row order does not matter.
// Some codes are tested elsewhere too and must stay in step: 9 to 11 in isGroupVariant for the
// kGroupConf rows, 69 to 73 and 80 in hasDataConference for the kData rows, and 5 and 43 in the
// settings table for the V.35 boards.
const Row4 kRows4[] = {
    {1, "Конфигурирование платы ЛЮС-T", Cap::Plain, nullptr, Eth::None, Dup::Hidden, false, 0},
    {2, "Конфигурирование платы ЛЮС-T-1xEth", Cap::Plain, nullptr, Eth::Port2, Dup::Duplex, false, 0},
    {3, "Конфигурирование платы ЛЮС-T-2xEth", Cap::Plain, nullptr, Eth::Both, Dup::Duplex, false, 0},
    {5, "Конфигурирование платы ЛЮС-T-V.35 версия %d.%02d", Cap::V35, nullptr, Eth::V35Two, Dup::Hidden, false, kV35Menu|kMonitoringV2},
    {7, "Конфигурирование платы QY-39", Cap::Plain, nullptr, Eth::Port1, Dup::Duplex, false, 0},
    {8, "Конфигурирование платы ЧЮ-38", Cap::Plain, nullptr, Eth::None, Dup::Hidden, false, 0},
    {9, "Конфигурирование платы ЛЮС-T74", Cap::Plain, nullptr, Eth::None, Dup::Hidden, false, kGroupConf},
    {10, "Конфигурирование платы ЛЮС-T74-1xEth", Cap::Plain, nullptr, Eth::Port2, Dup::Duplex, false, kGroupConf},
    {11, "Конфигурирование платы ЛЮС-T74-2xEth", Cap::Plain, nullptr, Eth::Both, Dup::Duplex, false, kGroupConf},
    {20, "Конфигурирование платы ЛЮС-T-1xEth-V версия ", Cap::Version, nullptr, Eth::Port2, Dup::Filtering, true, 0},
    {21, "Конфигурирование платы ЛЮС-T-2xEth-V версия ", Cap::Version, nullptr, Eth::Both, Dup::Filtering, true, 0},
    {22, "Конфигурирование платы QY-43 версия ", Cap::Version, nullptr, Eth::Port1, Dup::Filtering, true, 0},
    {24, "Конфигурирование платы ЛЮС-T-V версия ", Cap::Version, nullptr, Eth::None, Dup::Hidden, true, 0},
    {25, "Конфигурирование платы ЧЮ-38 версия ", Cap::Version, nullptr, Eth::None, Dup::Hidden, true, 0},
    {26, "Конфигурирование платы QY-39 версия ", Cap::Version, nullptr, Eth::Port1, Dup::Duplex, true, 0},
    {35, "Конфигурирование платы QY-45 версия ", Cap::Version, " (4 потока Е1)", Eth::NoneMenuKept, Dup::Hidden, true, 0},
    {36, "Конфигурирование платы QY-46 версия ", Cap::Version, " (4 потока Е1)", Eth::Port1, Dup::Filtering, true, 0},
    {37, "Конфигурирование платы QY-47 версия ", Cap::Version, " (4 потока Е1)", Eth::Both, Dup::Filtering, true, 0},
    {38, "Конфигурирование платы ЛЮС-Т версия ", Cap::Version, nullptr, Eth::NoneMenuKept, Dup::Hidden, true, 0},
    {39, "Конфигурирование платы ЛЮС-Т-1xEth версия ", Cap::Version, nullptr, Eth::Port1, Dup::Filtering, true, 0},
    {40, "Конфигурирование платы ЛЮС-Т-2xEth версия ", Cap::Version, nullptr, Eth::Both, Dup::Filtering, true, 0},
    {43, "Конфигурирование платы ЧЮ-40", Cap::Plain, nullptr, Eth::V35One, Dup::Hidden, false, kV35Menu},
    {69, "Конфигурирование платы QY-45 версия ", Cap::Version, " (4 потока Е1)", Eth::NoneMenuKept, Dup::Hidden, true, kData},
    {70, "Конфигурирование платы QY-46 версия ", Cap::Version, " (4 потока Е1)", Eth::Port1, Dup::Filtering, true, kData},
    {71, "Конфигурирование платы QY-47 версия ", Cap::Version, " (4 потока Е1)", Eth::Both, Dup::Filtering, true, kData},
    {72, "Конфигурирование платы QY-48  ", Cap::Version, " (4 потока Е1 + Конф.канал данных)", Eth::NoneMenuKept, Dup::Hidden, true, kData},
    {73, "Конфигурирование платы QY-49  ", Cap::Version, " (4 потока Е1 + Конф.канал данных)", Eth::Port1, Dup::Filtering, true, kData},
    {80, "Конфигурирование платы QY-50  ", Cap::Version, " (4 потока Е1 + Конф.канал данных)", Eth::Both, Dup::Filtering, true, kData},
};

// The 2xE1 counterpart of Row4. It has no suffix field, since the one suffix in use belongs to the
// VersionPrime format.
struct Row2 {
  std::uint8_t code;
  const char* text;
  Cap cap;
  Eth eth;
  Dup duplex;
  // codingHidden is stored inverted with respect to gbCoding. ikmAmi and e1Codes are separate
  // because codes 35, 41, 69 and 72 have the first without the second.
  bool scr1, scr2, codingHidden, ikmAmi, e1Codes;
};

// Codes overlap with kRows4 but mean other boards: 9 is a ЛЮС-62-2xEth here and a ЛЮС-T74 there.
// The caller therefore has to know the family before choosing the set-up function.
const Row2 kRows2[] = {
    {1, "Конфигурирование платы ЛЮС-E1", Cap::Plain, Eth::None, Dup::Hidden, false, false, false, false, false},
    {2, "Конфигурирование платы ЛЮС-1xEth", Cap::Plain, Eth::Port2, Dup::Duplex, false, true, false, false, false},
    {3, "Конфигурирование платы ЛЮС-2xEth", Cap::Plain, Eth::Both, Dup::Duplex, true, true, false, false, false},
    {7, "Конфигурирование платы QY-1xEth", Cap::Plain, Eth::Port1, Dup::Duplex, false, false, false, false, false},
    {9, "Конфигурирование платы ЛЮС-62-2xEth версия 1.00", Cap::Plain, Eth::Both, Dup::Duplex, true, true, false, false, false},
    {10, "Конфигурирование платы ЛЮС-62-1xEth версия 1.00", Cap::Plain, Eth::Port2, Dup::Duplex, false, true, false, false, false},
    {11, "Конфигурирование платы ЛЮС-62-E1 версия 1.00", Cap::Plain, Eth::None, Dup::Hidden, false, false, true, false, false},
    {12, "Конфигурирование платы ЛЮС-62-E1", Cap::Plain, Eth::None, Dup::Hidden, false, false, true, false, false},
    {13, "Конфигурирование платы ЧЮ-41 версия 1.00", Cap::Plain, Eth::None, Dup::Hidden, false, false, true, false, false},
    {14, "Конфигурирование платы ЧЮ-42 версия 1.00", Cap::Plain, Eth::Port1, Dup::Duplex, true, false, false, false, false},
    {23, "Конфигурирование платы ЧЮ-44 версия ", Cap::Version, Eth::Port1, Dup::Filtering, true, false, false, true, true},
    {27, "Конфигурирование платы ЧЮ-41 версия ", Cap::Version, Eth::None, Dup::Hidden, false, false, true, true, true},
    {28, "Конфигурирование платы ЧЮ-42 версия ", Cap::Version, Eth::Port1, Dup::Duplex, true, false, false, true, true},
    {29, "Конфигурирование платы ЛЮС-62 версия ", Cap::Version, Eth::None, Dup::Hidden, false, false, true, true, true},
    {30, "Конфигурирование платы ЛЮС-62-1xEth версия ", Cap::Version, Eth::Port2, Dup::Duplex, false, true, false, true, true},
    {31, "Конфигурирование платы ЛЮС-62-2xEth версия ", Cap::Version, Eth::Both, Dup::Duplex, true, true, false, true, true},
    {35, "Конфигурирование платы ЧЮ-45 версия ", Cap::VersionPrime, Eth::NoneMenuKept, Dup::Hidden, false, false, true, true, false},
    {69, "Конфигурирование платы ЧЮ-45 версия ", Cap::VersionPrime, Eth::NoneMenuKept, Dup::Hidden, false, false, true, true, false},
    {36, "Конфигурирование платы ЧЮ-46 версия ", Cap::VersionPrime, Eth::Port1, Dup::Filtering, true, false, false, true, true},
    {70, "Конфигурирование платы ЧЮ-46 версия ", Cap::VersionPrime, Eth::Port1, Dup::Filtering, true, false, false, true, true},
    {37, "Конфигурирование платы ЧЮ-47 версия ", Cap::VersionPrime, Eth::Both, Dup::Filtering, true, true, false, true, true},
    {71, "Конфигурирование платы ЧЮ-47 версия ", Cap::VersionPrime, Eth::Both, Dup::Filtering, true, true, false, true, true},
    {72, "Конфигурирование платы ЧЮ-48  ", Cap::VersionPrime, Eth::NoneMenuKept, Dup::Hidden, false, false, true, true, false},
    {73, "Конфигурирование платы ЧЮ-49  ", Cap::VersionPrime, Eth::Port1, Dup::Filtering, true, false, false, true, true},
    {80, "Конфигурирование платы ЧЮ-50  ", Cap::VersionPrime, Eth::Both, Dup::Filtering, true, true, false, true, true},
    {41, "Конфигурирование платы ЛЮС-62 версия ", Cap::Version, Eth::NoneMenuKept, Dup::Hidden, false, false, true, true, false},
    {48, "Конфигурирование платы ЛЮС-62-1xEth версия ", Cap::Version, Eth::Port1, Dup::Filtering, true, false, false, true, true},
    {49, "Конфигурирование платы ЛЮС-62-2xEth версия ", Cap::Version, Eth::Both, Dup::Filtering, true, true, false, true, true},
};

struct ErrRow {
  std::uint8_t code;
  const char* text;
};

// Keyed by the low byte of the variant code, whose numbering is not that of kRows4 throughout:
// ЛЮС-Т-1xEth-V is 32 here and 20 there, ЧЮ-40 is 67 here and 43 there. A row cannot simply be
// copied from one table to the other.
const ErrRow kErrorCaptions[] = {
    {1, "Ошибки, плата ЛЮС-Т"},
    {2, "Ошибки, плата ЛЮС-Т 1xEth"},
    {3, "Ошибки, плата ЛЮС-Т 2xEth"},
    {4, "Ошибки, плата ЛЮС-Т V.35 1"},
    {5, "Ошибки, плата ЛЮС-Т V.35 2"},
    {7, "Ошибки, плата ЧЮ-39"},
    {8, "Ошибки, плата ЧЮ-38"},
    {9, "Ошибки, плата ЛЮС-Т74"},
    {10, "Ошибки, плата ЛЮС-Т74-1xEth"},
    {11, "Ошибки, плата ЛЮС-Т74-2xEth"},
    {32, "Ошибки, плата ЛЮС-Т-1xEth-V"},
    {33, "Ошибки, плата ЛЮС-Т-2xEth-V"},
    {34, "Ошибки, плата ЧЮ-43"},
    {35, "Ошибки, плата ЧЮ-45"},
    {69, "Ошибки, плата ЧЮ-45"},
    {36, "Ошибки, плата ЧЮ-46"},
    {70, "Ошибки, плата ЧЮ-46"},
    {37, "Ошибки, плата ЧЮ-47"},
    {71, "Ошибки, плата ЧЮ-47"},
    {38, "Ошибки, плата ЛЮС-Т"},
    {39, "Ошибки, плата ЛЮС-Т-1xEth"},
    {40, "Ошибки, плата ЛЮС-Т-2xEth"},
    {67, "Ошибки, плата ЧЮ-40"},
    {72, "Ошибки, плата ЧЮ-48"},
    {73, "Ошибки, плата ЧЮ-49"},
    {80, "Ошибки, плата ЧЮ-50"},
};

// The last two numbers are joined without a separator or padding: bytes 1, 0, 5 after the code
// give "1.05", and 2, 1, 12 give "2.112".
std::string version(const LysIdentity& id) {
  return std::to_string(id[1]) + "." + std::to_string(id[2]) + std::to_string(id[3]);
}

// A template so that both variant types can share it; each must have the members named here. It
// only clears members and never sets one, so what remains visible depends on the defaults of V.
template <class V>
void applyEthernet(Eth eth, V& v) {
  switch (eth) {
    case Eth::None: v.Ethernet11 = v.Ethernet21 = v.Ethernet1 = false; break;
    case Eth::NoneMenuKept: v.Ethernet11 = v.Ethernet21 = v.Eth11 = v.Eth21 = v.CheckBox1 = v.CheckBox2 = false; break;
    case Eth::Port1: v.Ethernet21 = v.CheckBox2 = v.Eth21 = false; break;
    case Eth::Port2: v.Ethernet11 = v.CheckBox1 = v.Eth11 = false; break;
    case Eth::Both: case Eth::V35Two: case Eth::V35One: break;
  }
}

}  // namespace

std::string boardCaption(const std::string& text, const std::string& name, const common::Addr4& a) {
  char tail[48];
  // Only the part with a bounded length goes through the fixed buffer; snprintf would cut it
  // rather than overrun. The name is joined as a string below, so a long one is not truncated.
  std::snprintf(tail, sizeof tail, "], адрес: [%u.%u.%u.%u]", unsigned(a[0]), unsigned(a[1]), unsigned(a[2]),
                unsigned(a[3]));
  return text + " [" + name + tail;
}

// Finds the row for id[0] and applies it field by field. The order inside the loop counts where a
// later step overrides an earlier one, as with lineCodes and the V.35 port controls.
LysVariant4 setUpVariant4(const LysIdentity& id, const std::string& name, const common::Addr4& address) {
  LysVariant4 v;
  // Stays in the caption when no row matches; recognised is not set in that case.
  std::string text = "Тип платы не опознан";
  for (const Row4& r : kRows4) {
    if (r.code != id[0]) continue;
    v.recognised = true;
    applyEthernet(r.eth, v);
    // The group is shown for Duplex and Filtering alike, and just the caption tells them apart.
    v.gbFullDuplex = r.duplex != Dup::Hidden;
    if (r.duplex == Dup::Filtering) v.duplexCaption = " Фильтрация ";
    v.lineCodes = r.lineCodes;
    if (r.extras & kGroupConf) {
      v.N2 = true;
      v.N17 = false;
    }
    v.dataChannel = r.extras & kData;
    v.gbDataConf = r.extras & kData;
    v.N13 = r.extras & kV35Menu;
    // Has to follow the assignment of lineCodes from the row, which would otherwise undo it. For
    // code 5 the row says false, and a third identity byte of 2 or more turns both line codes and
    // monitoring on.
    if ((r.extras & kMonitoringV2) && id[2] >= 2) v.lineCodes = v.monitoring = true;
    switch (r.cap) {
      case Cap::Plain: text = r.text; break;
      case Cap::Version: text = std::string(r.text) + version(id) + (r.suffix ? r.suffix : ""); break;
      case Cap::V35: {
        char b[160];
        // The version bytes are swapped compared with version(): id[2] is the major number and
        // id[1] the minor, padded to two digits. Bytes 5, 3, 2 give "2.03".
        std::snprintf(b, sizeof b, r.text, int(id[2]), int(id[1]));
        text = b;
        break;
      }
      case Cap::VersionPrime: break;
    }
    // Both ports reuse the Ethernet controls under V.35 names, so new texts are enough and nothing
    // is hidden.
    if (r.eth == Eth::V35Two) {
      v.Ethernet11Text = v.Eth11Text = "V.35 1";
      v.Ethernet21Text = v.Eth21Text = "V.35 2";
      v.Ethernet1Text = "Отключить V.35";
    } else if (r.eth == Eth::V35One) {
      v.Ethernet11Text = v.Eth11Text = "V.35 1";
      v.Ethernet1Text = "Отключить V.35";
      // applyEthernet does nothing for V35One, so the second port is removed here.
      v.Ethernet21 = v.Eth21 = false;
      v.v35Port2 = false;
    }
    break;
  }
  // Outside the loop, so an unrecognised board still shows its name and address.
  v.caption = boardCaption(text, name, address);
  return v;
}

LysVariant2 setUpVariant2(const LysIdentity& id, const std::string& name, const common::Addr4& address) {
  LysVariant2 v;
  std::string text = "Тип платы не опознан";
  for (const Row2& r : kRows2) {
    if (r.code != id[0]) continue;
    v.recognised = true;
    applyEthernet(r.eth, v);
    v.gbFullDuplex = r.duplex != Dup::Hidden;
    if (r.duplex == Dup::Filtering) v.duplexCaption = "Фильтрация";
    v.scr1 = r.scr1;
    v.scr2 = r.scr2;
    v.gbCoding = !r.codingHidden;
    v.ikmAmi = r.ikmAmi;
    v.e1Codes = r.e1Codes;
    // Decided by code and not by a table column: 23 and 27 to 31. A new board that needs it has to
    // be added here as well as in kRows2.
    v.extendedLineCodes = id[0] == 23 || (id[0] >= 27 && id[0] <= 31);
    if (r.cap == Cap::Version) text = std::string(r.text) + version(id);
    else if (r.cap == Cap::VersionPrime)
      text = std::string(r.text) + std::to_string(id[1]) + ".0" + std::to_string(id[3]) +
             " (2 потока Е1 + 2 потока ИКМ-15)";
    else text = r.text;
    break;
  }
  v.caption = boardCaption(text, name, address);
  return v;
}

// Looks up the caption by the low byte of the variant code alone; fourE1 matters for a single
// code, 67.
std::string errorWindowCaption(std::uint16_t variantCode, bool fourE1) {
  const unsigned code = variantCode & 0xFF;
  // Code 67 is a 4xE1 board, so a 2xE1 caller gets the general caption below. The same caption
  // covers 0 and codes without a row.
  if (code != 0 && (fourE1 || code != 67))
    for (const ErrRow& r : kErrorCaptions)
      if (r.code == code) return r.text;
  return "Ошибки, плата ЛЮС-Т ???";
}

}  // namespace devices::lys
