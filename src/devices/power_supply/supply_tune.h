// The calibration dialogs' engines of the ЮД-55 and the УШ-36, without a window: a correction click reads
// and checks the instrument reading, builds the correction command from the window's last table and counts,
// and keeps the coefficients; the dialog's tick turns acknowledged bits into log lines and, for the ЮД-55,
// writes the set points once all four channels are acknowledged.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/power_feed/feed_poll.h"
#include "devices/power_supply/oy5657_codec.h"
#include "devices/power_supply/supply_codec.h"

namespace devices::supply {

// A typed decimal (a point or a comma, blanks around it, within the float's range); nothing for any other text.
std::optional<float> supplyScanFloat(const std::string& text);

// The outcome of a correction click: a refusal box (caption and text, nothing sent) or the command.
struct SupplyCorrection {
  bool refused = false;
  bool warning = false;  // the range box ("Внимание"), else the invalid-value box ("Ошибка")
  std::string caption, text;
  SupplyBytes command;
  std::string logSent;
};

// The refusal of a correction while the window holds no status of the unit (never read, or lost): the
// command would carry a table of zeros and the set points would come out 0.
SupplyCorrection supplyNoStatusRefusal();

enum class Oy55Row { Battery, Mains, LoadZero, Load, ChargeZero, Charge };

class Oy55Tune {
 public:
  // The show: mask, pending word and the due flag cleared (the coefficients stay).
  void show(std::uint16_t& pending);
  // A click on the row's button with the edit's text, against the window's status (refused without one).
  SupplyCorrection correct(Oy55Row row, const std::string& reading, const std::optional<Oy55Status>& status,
                           std::uint16_t& pending);
  // The tick: the acknowledged rows (bit 8..14) as log lines and, when the mask is 15 and set points are due,
  // the set-point command (returned; pending bit 6 added).
  struct TickResult {
    std::vector<std::string> log;
    std::vector<int> acknowledged;  // pending bits 8..14 taken, in order
    std::optional<SupplyBytes> setPoints;
  };
  TickResult tick(std::uint16_t& pending);
  SupplyBytes setPointCommand() const;

  std::uint8_t mask = 0;
  bool setPointsDue = false;
  float batteryCoefficient = 0, mainsCoefficient = 0;
};

// The ЮД-56/57: the ЮД-55's rows, log texts and acknowledgement rule over the unit's 30-byte big-endian table,
// which a correction changes in place (only once its reading is accepted); current readings 1.5 to 2.5 A; the
// set points are operation 0x41 of 30 bytes (5.0 A and eleven set points).
class Oy5657Tune {
 public:
  void show(std::uint16_t& pending) { m_base.show(pending); }
  SupplyCorrection correct(Oy55Row row, const std::string& reading, const Oy5657Record& record, Oy5657Table& table,
                           std::uint16_t& pending);
  Oy55Tune::TickResult tick(std::uint16_t& pending);
  SupplyBytes setPointCommand() const;
  float batteryCoefficient() const { return m_base.batteryCoefficient; }
  float mainsCoefficient() const { return m_base.mainsCoefficient; }

 private:
  Oy55Tune m_base;  // mask, due flag and coefficients
};

// The УШ-36: Button1 (battery voltage, then the voltage set points at once), Button2 (current zero),
// Button3 (current at the reference).
enum class Uw36Button { Voltage, CurrentZero, Current };

class Uw36Tune {
 public:
  // Commands to send three times each, in order, with the log text.
  struct Click {
    SupplyCorrection correction;
    std::optional<SupplyBytes> setPoints;
    std::string logSetPoints;
  };
  // Refused without a status.
  Click correct(Uw36Button b, const std::string& reading, const std::optional<Uw36Status>& status,
                std::uint8_t& pending);
  // The acknowledged bits 4..7 as log lines; true in `zeroDone` when bit 5 was among them.
  std::vector<std::string> tick(std::uint8_t& pending, bool& zeroDone);
  SupplyBytes setPointCommand() const;

  float voltageCoefficient = 0;
};

}  // namespace devices::supply
