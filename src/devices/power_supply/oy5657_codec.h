// The ЮД-56/57 power supply (device type 27, port 0x2C0D): [0, op] frames, multi-byte fields high byte first,
// f32 IEEE singles. The 58-byte status record, the 30-byte calibration table and the 24-byte regulator record
// are kept in wire order; the statistics records (PPP, RS-485, RAM) and their texts; the window's view with
// the smoothed fans. No widget here; decoders return nothing for a reply shorter than its layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "common/DeviceRecord.h"
#include "devices/power_supply/supply_codec.h"

namespace devices::supply {

constexpr std::uint16_t kOy5657Port = 0x2C0D;
constexpr std::uint8_t kOy5657OpTable = 0x60, kOy5657OpFast = 0x70, kOy5657OpRegulator = 0x71,
                       kOy5657OpRegulatorWrite = 0x72, kOy5657OpPpp = 0x80, kOy5657OpRs485 = 0x82,
                       kOy5657OpRam = 0x84;
constexpr std::size_t kOy5657RecordSize = 58, kOy5657TableSize = 30, kOy5657RegulatorSize = 24;
constexpr std::uint32_t kOy5657WarningMask = 0x000015FE;

using Oy5657Table = std::array<std::uint8_t, kOy5657TableSize>;
using Oy5657Regulator = std::array<std::uint8_t, kOy5657RegulatorSize>;

// The status record, its wide fields in host order.
struct Oy5657Record {
  float battery = 0, mains = 0, load = 0, charge = 0, total = 0, temperature = 0, offset = 0;
  std::array<std::uint32_t, 3> fans{};
  std::uint32_t alarm = 0;
  std::uint16_t calibration = 0;  // bit 0 battery, 1 mains, 2 load, 3 charge calibrated
  std::uint16_t rawMains = 0, rawBattery = 0, rawLoad = 0, rawCharge = 0;
};
std::optional<Oy5657Record> decodeOy5657Record(SupplySpan record);  // 58 bytes

// The statistics records (the reply from byte 2 on).
struct Oy5657Ppp {
  std::uint8_t state = 0;  // 3 open
  std::uint32_t received = 0, sent = 0, bad = 0;
};
struct Oy5657Rs485 {
  std::uint8_t status = 0, current = 0, configured = 0;
  std::uint32_t received = 0, sent = 0, bad = 0, mask = 0;
};
struct Oy5657Ram {
  std::uint16_t size = 0, blocks = 0, free = 0, lowest = 0;
};
std::optional<Oy5657Ppp> decodeOy5657Ppp(SupplySpan record);      // 14 bytes
std::optional<Oy5657Rs485> decodeOy5657Rs485(SupplySpan record);  // 20 bytes
std::optional<Oy5657Ram> decodeOy5657Ram(SupplySpan record);      // 8 bytes

// "Открыто" for 3, else "Закрыто".
const char* oy5657PppStateText(std::uint8_t state);
// Every block counts (no block kept back); a total of 0 shows both shares as 100.
struct Oy5657RamView {
  std::uint32_t total = 0, free = 0, used = 0, peakUsed = 0;
  int usedPercent = 0, peakPercent = 0;
};
Oy5657RamView oy5657RamView(const Oy5657Ram& r);

// The three fans smoothed over the statuses: 300 / count × 100 % (0 for a count of 0), a quarter of the new
// value and three quarters of the last; the first status after a start shows its raw speed.
class Oy5657Fans {
 public:
  void restart() { m_started = false; }
  std::array<double, 3> next(const std::array<std::uint32_t, 3>& counts);

 private:
  std::array<double, 3> m_prev{};
  bool m_started = false;
};

enum class Oy5657Colour { ButtonText, WindowText, Red, DarkYellow, GrayText };
struct Oy5657View {
  bool held = false;
  // lb_I_nag, lb_I_zr, lb_I_sum, lb_U_bat, lb_U_220v, lb_T, lb_M1..lb_M3, lb_Tab_offset
  std::string load, charge, total, battery, mains, temperature, offset;
  std::array<std::string, 3> fans;
  std::array<Oy5657Colour, 3> fanColours{Oy5657Colour::WindowText, Oy5657Colour::WindowText, Oy5657Colour::WindowText};
  Oy5657Colour batteryColour = Oy5657Colour::ButtonText, mainsColour = Oy5657Colour::ButtonText;
  std::string state = "...";
  Oy5657Colour stateColour = Oy5657Colour::GrayText;
  // "[нет калибровки !]" beside load, charge, total current, battery and mains voltage (Label17..Label21)
  std::array<bool, 5> uncalibrated{};
};
// The view of a held record (nothing held: values hidden, "..."); `fans` are the smoothed speeds.
Oy5657View buildOy5657View(const std::optional<Oy5657Record>& r, bool tableHeld, const std::array<double, 3>& fans);
// "Блок ЮД-57 [name], адрес: [a.b.c.d]" once identified, else "Установление связи с блоком ЮД-56/57...".
std::string oy5657Caption(bool identified, const std::string& name, const common::Addr4& addr);

// The dialogs' captions by the model byte (2 ЮД-56, 3 ЮД-57, otherwise ЮД-56/57) after `prefix`.
std::string oy5657ModelCaption(const char* prefix, std::uint8_t model);

// The charge current's flag (bit 15 of the table's word at 28): set 5 A, clear 1.5 A.
bool oy5657FiveAmps(const Oy5657Table& t);
void oy5657SetFiveAmps(Oy5657Table& t, bool five);
// 0x40 with an entry mask and the whole table (34 bytes).
SupplyBytes oy5657CorrectionCommand(std::uint8_t mask, const Oy5657Table& t);
// 0x72 with the regulator record (26 bytes).
SupplyBytes oy5657RegulatorCommand(const Oy5657Regulator& r);

}  // namespace devices::supply
