// What the ring terminal window shows of its state, as plain data: the optical port panels, the E1 and G.826
// rows, the Ethernet panels, the alarm indicator, the SFP buttons, the caption and the mode. Sections whose
// refresh bit is clear are not drawn (their controls keep what they show); texts are UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "common/DeviceRecord.h"
#include "devices/optical_ring/ring_codec.h"

namespace devices::ring {

// Marks of the E1 grid's status column.
constexpr std::uint8_t kMarkNormal = 0, kMarkReserved = 0x22, kMarkAlarm = 0x55;

// G.826 texts of the grid, each beginning with a blank.
std::string ringDuration(std::uint32_t seconds);          // " 001.01:01:01" / " 23:59:59"
std::string ringPortUasDuration(std::uint32_t seconds);   // " 01.01:01:01" (the port rows' UAS)
std::string ringRatio(double numerator, double denominator);  // " 3*10E-4", empty for a zero denominator

using RingG826Row = std::array<std::string, 10>;  // columns 1 to 10

struct RingPortView {
  bool shown = false;          // status labels, G.826 row and SFP button; else "Заблокирован"
  std::string panelCaption;    // "" or "Заблокирован"
  std::string mode, status;
  std::optional<std::string> alarm;  // nullopt: the alarm label keeps its text
  RingG826Row g826{};
};

struct RingStreamView {
  std::array<std::string, 5> e1{};  // columns 1 to 5 of sg_E1
  std::uint8_t mark = kMarkNormal;
  RingG826Row g826{};
};

struct RingEthernetView {
  bool shown = false;
  std::string panelCaption;
  bool linkRed = false;
  std::string filter, speed;
};

enum class RingColour { Red, Green, Yellow };

struct RingView {
  bool drawn = false;  // false before the identification: nothing else is meaningful
  bool portsDrawn = false;
  std::array<RingPortView, 2> ports{};
  std::array<bool, 4> groupDrawn{};
  std::array<RingStreamView, 16> streams{};
  bool ethernetDrawn = false;
  std::array<RingEthernetView, 2> ethernet{};
  RingColour left = RingColour::Green, right = RingColour::Green;
  std::array<std::optional<bool>, 2> sfpButton{};  // nullopt: kept
  std::array<bool, 2> portModeVisible{};           // Label1/lblA_Type1, Label2/lblA_Type2
  std::string caption;
  std::string mode;
  bool ring = false;  // ts_HDLC2 and ts_Ring in the statistics window's tab row
  bool port2Box = true;                      // GroupBox4
  bool ethernet1Box = false, ethernet2Box = false;  // shown when true; never hidden here
};

// "ЯУ-21", "ЯУ-22" or "ЯУ-???" (model "21", "22", "???").
std::string ringModelNumber(const RingIdent& id);
// " [name], адрес: [a.b.c.d]"
std::string ringNameAndAddress(const std::string& name, const common::Addr4& address);

RingView buildRingView(const RingState& s, const std::string& name, const common::Addr4& address);

// Column 0 titles written by the identification reply: sg_G826 rows 0..19 and sg_E1 rows 0..16.
struct RingTitles {
  std::array<std::string, 20> g826{};
  std::array<std::string, 17> e1{};
};
RingTitles ringTitles(const RingIdent& id);

// Column 6 of sg_E1 for streams 1..16 after a loopback reply.
std::array<std::string, 16> ringLoopbackTexts(const RingState& s);

}  // namespace devices::ring
