// The gateway editor's text export.
#include "devices/tdm_gateway/gw_text_export.h"

#include <cstdarg>
#include <cstdio>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "common/cp1251.h"
#include "common/file_util.h"

namespace devices::gw {

namespace {

// Builds the whole export in memory as one Windows-1251 string and writes it to disk in a separate
// step. gwTextExport walks the model's files and then the state window's texts, appending through
// a GwTextOut; the small helpers turn packed bits into words. gwSaveTextExport takes the finished
// string, changes its line ends and stores it.
class GwTextOut {
 public:
  // Only the format is converted here, so a string argument must already be Windows-1251; callers
  // pass theirs through cp(). The attribute counts the hidden object pointer as argument 1, hence
  // 2 and 3.
  void put(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    // Formats in Windows-1251, so that widths count characters as the file holds them.
    const std::string f = common::utf8ToCp1251(fmt);
    va_list ap;
    va_start(ap, fmt);
    text += common::vformatC(f.c_str(), ap);
    va_end(ap);
  }
  // Appends the bytes as they are, so a percent sign in them stays plain text.
  void raw(const std::string& s) { text += s; }
  std::string text;
};

// Leaves the line open, because some callers go on with the flags and others just end it.
void gwExportHeader(GwTextOut& o, const std::uint8_t* f) {
  o.put("  Версия:%d, размер: %d", f[4], f[5]);
}

// Bits 1 to 3 choose the class: 0x07 & 0x0E is 6, so Stratum3e. Bit 0 is masked out because the
// caller prints it as FLL or PLL. The names are padded to one width; values 10, 12 and 14 give an
// empty string.
const char* gwClockClass(std::uint8_t b) {
  switch (b & 0x0E) {
    case 0: return "        Stratum1  ";
    case 2: return "        Stratum2  ";
    case 4: return "        Stratum3  ";
    case 6: return "        Stratum3e ";
    case 8: return "        Stratum4  ";
    default: return "";
  }
}

// Bits 4 and 5 choose the type: 0x25 gives 2, so GENDSL. The value 3 gives an empty string.
const char* gwNetworkType(std::uint8_t b) {
  switch ((b >> 4) & 3) {
    case 0: return "NISTNET     ";
    case 1: return "G_PACTIMING ";
    case 2: return "GENDSL      ";
    default: return "";
  }
}

}  // namespace

// The address is read as four bytes, so the pointer must cover that many. Sections follow one
// another in a fixed order, and the result has bare LF line ends until gwSaveTextExport changes
// them.
std::string gwTextExport(const GwModel& m, const std::string& name, const std::uint8_t* a, const GwExportState& st) {
  GwTextOut o;
  auto cp = [](const std::string& u) { return common::utf8ToCp1251(u); };
  o.put("HN-45[%s], адрес: [%d.%d.%d.%d]\n", cp(name).c_str(), a[0], a[1], a[2], a[3]);
  o.put("----------------------------------------\n");
  o.put("\nКонфигурация платы:\n");
  gwExportHeader(o, m.f6.data());
  // The flags are a little-endian 32-bit word at offset 6. The width 02 is a minimum, so larger
  // values print in full.
  o.put(", флаги: %02x\n", common::loadU32Le(&m.f6[6]));
  o.put("\nКонфигурация tdmop:\n");
  gwExportHeader(o, m.f5.data());
  o.put(", флаги: %02x\n", common::loadU32Le(&m.f5[6]));
  o.put((m.f5[6] & 1) ? "    bundle id in source port\n" : "    bundle id in dst port\n");

  o.put("\nКонфигурация e1:\n");
  gwExportHeader(o, m.f4.data());
  o.put("\n");
  for (int p = 0; p < 4; ++p) {
    const std::uint8_t* r = m.portAt(std::size_t(p));
    o.put("    Порт %d:\n", p);
    static const char* const kLoops[5] = {"", "      удаленный шлейф\n", "      локальный шлейф\n",
                                          "      LOOP_PAYLOAD\n", "      LOOP_FRAMER\n"};
    // The low nibble is checked before it is used as an index, so values above 4 print no loop
    // line. The text goes through cp() because it is an argument, not the format.
    if ((r[0] & 0x0F) <= 4) o.put("%s", cp(kLoops[r[0] & 0x0F]).c_str());
    o.put((r[0] & 0x10) ? "      AMI\n" : "      HDB3\n");
    if (r[2] & 1) {
      o.put("      синхронизация адаптивная\n");
      o.put("        bundle: %d, bundlenum: %d\n", common::loadU16Le(r + 4), r[6]);
      // These names are plain ASCII, which is the same in Windows-1251, so they can go out
      // unconverted.
      o.raw(gwClockClass(r[7]));
      o.raw(gwNetworkType(r[7]));
      o.put((r[7] & 1) ? "FLL\n" : "PLL\n");
    } else {
      o.put("      синхронизация от приема: %d\n", r[3]);
    }
  }

  o.put("\nКонфигурация соединений:\n");
  gwExportHeader(o, m.f1.data());
  o.put("\n");
  for (std::size_t i = 0; i < kLinkCount; ++i) {
    const std::uint8_t* r = m.linkAt(i);
    // Links in state 0 are left out but keep their index, so the printed numbers can have gaps.
    if (r[link::kState] == 0) continue;
    o.put("  %d:\n", int(i));
    o.put("  ----\n");
    o.put("    ");
    if (r[0] == 1) o.put("выкл.\n");
    else if (r[0] == 4) o.put("вкл. \n");
    else o.put("(%d)", r[0]);
    o.put("    ");
    if (r[1] == 0) o.put(" CES  ");
    else if (r[1] == 1) o.put(" SATOP");
    else o.put("(%d)", r[1]);
    o.put("\n    ");
    const std::uint8_t* ip = r + link::kRemoteIp;
    const std::uint8_t* gw = r + link::kGatewayIp;
    o.put(" ip: %d.%d.%d.%d,", ip[0], ip[1], ip[2], ip[3]);
    o.put(" udp: %d,", common::loadU16Le(r + link::kId));
    o.put(" gw: %d.%d.%d.%d,", gw[0], gw[1], gw[2], gw[3]);
    o.put("\n    ");
    o.put(" размер: %d,", common::loadU16Le(r + link::kPacketSize));
    o.put(" jb_max_size: %d,", int(common::loadU32Le(r + link::kJbMax)));
    o.put(" jb_level: %d,", int(common::loadU32Le(r + link::kJbLevel)));
    o.put(" порт: %d,", r[link::kIface]);
    o.put(" ts_mask: %08x", common::loadU32Le(r + link::kTsMask));
    o.put("\n    ");
    o.put(" flags: %02x", r[link::kFlags]);
    if (r[link::kFlags] & 1) o.put(" CAS");
    o.put("\n");
  }
  o.put("\n");

  o.put("\nКонфигурация коммутатора:\n");
  // This file's version and size are 16-bit values at offsets 0 and 2, so gwExportHeader, which
  // reads single bytes at 4 and 5, cannot print them.
  o.put("  Версия:%d, размер: %d\n", common::loadU16Le(&m.f3[0]), common::loadU16Le(&m.f3[2]));
  o.put("    access_mask:     %02x\n", common::loadU32Le(&m.f3[4]));
  o.put("    protect_control: %08x\n", m.swWord(sw::kProtect));
  o.put("    auto_neg:        %08x\n", m.swWord(sw::kAutoNeg));
  o.put("    speed:           %08x\n", m.swWord(sw::kSpeed));
  o.put("    Gspeed:          %08x\n", m.swWord(sw::kGspeed));
  o.put("    duplex:          %08x\n", m.swWord(sw::kDuplex));
  o.put("    flow_control:    %08x\n", m.swWord(sw::kFlow));
  o.put("    rate control");
  for (int i = 0; i < 10; ++i) {
    // Breaks the line before each even index, giving two words to a row. The words are four bytes
    // apart: index 3 is read at kRate + 12.
    if (i % 2 == 0) o.put("\n      ");
    o.put("      %d: %08x", i, m.swWord(sw::kRate + 4 * std::size_t(i)));
  }
  o.put("\n");
  o.put("    flow_control:    %x\n", m.swWord(sw::kFlow2));
  o.put("    vlan_control:    %08x\n", m.swWord(sw::kVlan));
  o.put("    igmp_control:    %08x\n", m.swWord(sw::kIgmp));
  o.put("    qos_control:     %08x\n", m.swWord(sw::kQos));
  o.put("    qos_802_1p_enable:      %08x\n", m.swWord(sw::kQos8021p));
  o.put("    qos_diffserv_enable:    %08x\n", m.swWord(sw::kQosDiffserv));
  o.put("    qos_pause_enable:       %08x\n", m.swWord(sw::kQosPause));
  // The threshold is 16 bits wide and the next field one byte, so they are read straight from f3,
  // where offsets count from kSwitchBody.
  o.put("    qos_priority_threshold: %04x\n", common::loadU16Le(&m.f3[kSwitchBody + sw::kQosThreshold]));
  o.put("    qos_diffserv_control:   %02x\n", m.f3[kSwitchBody + sw::kQosDiffservControl]);
  o.put("    qos_diffserv_priority1: %x\n", common::loadU32Le(&m.f3[kSwitchBody + sw::kPriorityTable]));
  o.put("    qos_diffserv_priority2: %x\n", common::loadU32Le(&m.f3[kSwitchBody + sw::kPriorityTable + 8]));
  o.put("    rate control\n");
  for (int i = 0; i < 4; ++i) o.put("      %d: %08x", i, m.swWord(sw::kRate + 4 * std::size_t(i)));
  o.put("\n");

  o.put("\nКонфигурация сети:\n");
  for (std::size_t i = 0; i < 2; ++i) {
    const std::uint8_t* r = m.ifaceAt(i);
    // The name's four bytes; its closing zero byte goes out as a blank.
    o.raw("    ");
    for (int k = 0; k < 4; ++k) o.raw(std::string(1, r[k] ? char(r[k]) : ' '));
    o.raw(": ");
    // The six address bytes at 4 to 9 are parted by colons, with a blank after the last. The IP
    // address follows at 10, the gateway at 14 and the mask at 18, though the mask is printed
    // before the gateway.
    for (int k = 0; k < 6; ++k) o.put(k < 5 ? "%02x:" : "%02x ", r[4 + k]);
    o.put("%d.%d.%d.%d", r[10], r[11], r[12], r[13]);
    o.put(" mask: %d.%d.%d.%d", r[18], r[19], r[20], r[21]);
    o.put(" gw: %d.%d.%d.%d", r[14], r[15], r[16], r[17]);
    o.put(" state: %d", r[22]);
    o.put("\n");
  }

  o.put("\n\n---------------------------------------------------------------\n");
  o.put("Состояние платы:\n");
  o.put(" Коммутатор:");
  o.put("\n  ");
  // A port that is down still takes two blanks, so the numbers keep their columns: with 0 and 3
  // up, four blanks stand between them.
  for (int i = 0; i < 10; ++i) {
    if (st.portUp[std::size_t(i)]) o.put("%2d", i);
    else o.put("  ");
  }
  o.put("\n");
  auto orBlank = [&cp](const std::string& s) { return s.empty() ? std::string(" ") : cp(s); };
  o.put("\n E1:\n");
  for (std::size_t r = 0; r < st.e1.size(); ++r) {
    const auto& row = st.e1[r];
    o.put("  %2d:\n    ", int(r + 1));
    // Both branches fill 19 characters, so the columns after the loop text stay in line.
    if (!row.loopback.empty()) o.put("шлейф: %10s, ", cp(row.loopback).c_str());
    else o.put("       %10s  ", " ");
    o.put(row.crc4.empty() ? "      " : "CRC4, ");
    o.put("%4s, ", orBlank(row.code).c_str());
    o.put("%10s, ", orBlank(row.sync).c_str());
    if (!row.status.empty()) o.put("%s\n", cp(row.status).c_str());
  }
  o.put("\n Адаптивная синхронизация:\n");
  for (std::size_t r = 0; r < st.adapt.size(); ++r) {
    o.put("  %2d: ", int(r + 1));
    if (!st.adapt[r].state.empty()) o.put("состояние: %s, ", cp(st.adapt[r].state).c_str());
    if (!st.adapt[r].status.empty()) o.put("статус:    %s", cp(st.adapt[r].status).c_str());
    o.put("\n");
  }
  o.put("\n Соединения:\n");
  // The labels follow the order of the row's seven cells; the last one ends the line.
  static const char* const kLinkLabels[7] = {"адрес: %s, ", "Udp: %s, ", "Стык: %s, ", "КИ: %s, ",
                                             "Состояние: %s, ", "Прием: %s, ", "Статус: %s\n"};
  for (std::size_t r = 0; r < st.links.size(); ++r) {
    o.put("  %2d:\n    ", int(r + 1));
    for (int c = 0; c < 7; ++c) {
      const std::string label = cp(kLinkLabels[c]);
      char buf[256];
      // The label is already converted, and put() would convert it a second time, so it is
      // formatted here. snprintf cuts a line that exceeds 255 characters.
      std::snprintf(buf, sizeof buf, label.c_str(), cp(st.links[r][std::size_t(c)]).c_str());
      o.raw(buf);
    }
  }
  return o.text;
}

// Expects bare LF line ends: a CR LF already in the text would come out as CR CR LF.
bool gwSaveTextExport(const std::string& path, const std::string& cp1251Text) {
  std::string out;
  for (char c : cp1251Text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return common::writeFileAtomic(path, out);
}

}  // namespace devices::gw
