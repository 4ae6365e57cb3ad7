// Texts of the V5 unit's configuration window: what each register's labels read for a value (or bare, before
// one is known), the greying that V5CONF drives, the timeslot cells, and the decode of a reply into changes of
// named controls that the window applies.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/v5_unit/v5_registers.h"

namespace devices::v5 {

// One change of a named control of a window.
struct V5Update {
  enum class Colour { Keep, Normal, Greyed, Green, Red, LikeLchctl };
  std::string name;
  std::optional<std::string> text;
  std::optional<bool> visible, enabled;
  Colour colour = Colour::Keep;  // Normal/Greyed also apply to the labels inside a group
};
using V5Updates = std::vector<V5Update>;

// Single changes: a text, a colour, a visibility (and enabled state).
V5Update v5TextUpdate(std::string name, std::string text);
V5Update v5ColourUpdate(std::string name, V5Update::Colour colour);
V5Update v5ShowUpdate(std::string name, bool visible, std::optional<bool> enabled = std::nullopt);

// The labels of one register with a value, or bare (no value). `v5conf` chooses the V5.1 or V5.2 texts.
V5Updates v5RegisterLabels(const V5RegisterKey& key, std::optional<std::uint32_t> value, std::uint8_t v5conf);
// Every label of the first three pages bare (FormShow), and every board label of a place bare.
V5Updates v5ConfigBareLabels();
V5Updates v5BoardBareLabels();

// The greying V5CONF drives: groups (with their labels) and the two notes.
V5Updates v5ConfGreying(std::uint8_t v5conf);
// The identifier groups of the C-channels LCHCTL switches on (LikeLchctl) or off (Greyed).
V5Updates v5LchctlIdentifiers(std::uint8_t lchctl);

// "0/0.B1", "1/0.B2", "2/-", ... for channel 0..7.
const char* v5ChannelLabel(int channel);
// Timeslot cell: 256 undefined (icon 5); bit 7 leased (icon 4) to `board`, `channel`; else icon value >> 5.
inline constexpr std::uint16_t kV5Undefined = 256;
struct V5TimeslotCell {
  int icon = 5;
  int board = -1, channel = -1;  // leased only
  std::vector<std::string> lines;  // "Плата", board, "Канал", channel label (leased only)
};
V5TimeslotCell v5TimeslotCell(std::uint16_t value);

// A decoded reply of the configuration window.
struct V5ConfigReply {
  bool decoded = false;
  V5RegisterKey key;
  std::uint32_t value = 0;
  V5Updates updates;
};
// Decodes a reply that passed the gate (register image updated); nothing for an unknown key, another
// operation or a reply too short for its register.
V5ConfigReply v5DecodeConfigReply(V5RegisterImage& image, std::span<const std::uint8_t> reply,
                                  std::span<const std::uint8_t> pending);

// The reads of a page (0..3) in order; page 3 needs a selected place (else nothing) and reads the PSTN (isdn =
// false) or ISDN registers of it.
std::vector<std::vector<std::uint8_t>> v5PageReads(int page, int place, bool isdn);

// "Время фильтра LINK-протокола = " + "%1.2f с" of value × 0.096.
std::string v5LftimeText(std::uint32_t value);

}  // namespace devices::v5
