// The DSL unit's settings record (23 bytes, one per module position) as its dialog shows and stores it: the
// two lines' mode, lock, sources, rate and line code, the view rules by software version and block variant,
// the E1 timeslot selections that the mapper carries for each line, the bandwidth bars' counts and the store
// that writes the record and the two lines' ports of the mapper. No widgets: the dialogs only copy fields.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "devices/channel_block/yw_config.h"

namespace devices::yw {

inline constexpr int kYwDslMaxChannels = 88, kYwDslMinChannels = 3;

struct YwDslContext {
  std::uint16_t software = 0;  // numeric, 2.07 = 0x0207
  std::uint8_t variant = 0;    // of the block list: 1 E1, 2 DSL
  std::uint8_t presence = 3;   // bit 1 line A present, bit 0 line B present
  // Below software 1.12 the record also carries the block's Ethernet boxes of the editor.
  bool ethernet = false, ethernetFilter = false;
};

struct YwDslLine {
  bool lt = true;
  bool locked = false;
  bool e1 = false, eth = false;
  int code = -1;  // -1 none, 0 "TCPAM 16", 1 "TCPAM 32"
  int speed = kYwDslMinChannels;
  bool speedAsLt = false;  // "Определяется LT"
  int e1Channels = 0, ethChannels = 0;
  bool operator==(const YwDslLine&) const = default;
};

struct YwDslView {
  bool independent = false;
  YwDslLine a, b;
  bool operator==(const YwDslView&) const = default;
};

// One E1 selection of the stream dialog: 0 belongs to line B, 1 to line A.
struct YwDslSelection {
  std::array<bool, 32> ts{};
  bool ts16Signalling = false, crc4Receive = false, crc4Transmit = false;
  int count() const;
};

// The ports that carry the two lines' E1 timeslots. Line B is the last port of kind 6; without one it keeps
// its previous value but is not used. Line A is port 6 from 2.07, else the port after line B (a port beyond 7
// is not used).
struct YwDslPorts {
  std::uint8_t lineB = 0;
  bool lineBFound = false;
  std::optional<std::uint8_t> portB() const;
  std::optional<std::uint8_t> portA(std::uint16_t software) const;
  void find(const YwConfigSet& cfg);
};
// The port of selection k (0 line B, 1 line A).
std::optional<std::uint8_t> YwDslSelectionPort(const YwDslPorts& p, int k, std::uint16_t software);

YwDslView YwDslLoad(std::span<const std::uint8_t, kYwDslUnitSize> record, const YwDslContext& ctx);
YwDslSelection YwDslFillSelection(const YwConfigSet& cfg, std::span<const std::uint8_t, kYwDslUnitSize> record,
                                  const YwDslPorts& ports, int k, std::uint16_t software);

// What the dialog shows and enables, computed after every change; it also applies the rules that change the
// view (both independent lines NT become LT; older software unticks independence and line A's E1; a line
// that is not present is locked; an NT line whose rate is its own carries no sources).
struct YwDslLineRules {
  bool present = true;
  bool ltEnabled = true, ntEnabled = true;
  bool modeVisible = true;       // the mode group and " Количество каналов " hide while locked
  bool speedAsLtVisible = false;  // NT only
  bool countsVisible = true;      // count and rate labels, scroll bar, bar
  bool ltOnlyVisible = true;      // line code, sources, "Поток E1"
  bool sourcesVisible = true;
  bool streamEnabled = false;
  bool e1CaptionVisible = false, ethCaptionVisible = false;
};
struct YwDslRules {
  bool bothNtWarning = false;  // "Независимые пары не могут быть ведомыми одновременно."
  bool independentEnabled = true, lineAE1Enabled = true;
  YwDslLineRules a, b;
};
YwDslRules YwDslUpdateView(YwDslView& v, const YwDslContext& ctx);
inline constexpr const char* kYwBothNtText = "Независимые пары не могут быть ведомыми одновременно.";

// Changes of one line (0 line A, 1 line B).
void YwDslModeChanged(YwDslView& v, int line, bool lt, const YwDslContext& ctx);
void YwDslLockChanged(YwDslView& v, int line, bool locked);
void YwDslIndependentChanged(YwDslView& v, bool on);
// The line code rule of a rate: below 12 only "TCPAM 16", from 60 only "TCPAM 32".
struct YwDslCodeRule {
  bool pam16Enabled = true, pam32Enabled = true;
};
YwDslCodeRule YwDslSpeedChanged(YwDslLine& l);

// The bandwidth bar of a line: its counts (kept in the line) and the three spans to paint, in pixels of an
// image of width w and height h.
struct YwDslBar {
  struct Span {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    bool empty() const { return x1 <= x0; }
  };
  Span unused, e1, eth;
};
YwDslBar YwDslComputeBar(YwDslLine& l, YwDslSelection& sel, int w, int h);

// Stores the view into the record and the two lines' E1 timeslots into the mapper and timeslot table.
void YwDslStore(YwDslView v, const std::array<YwDslSelection, 2>& sel, const YwDslContext& ctx,
                const YwDslPorts& ports, std::span<std::uint8_t, kYwDslUnitSize> record, YwConfigSet& cfg);

}  // namespace devices::yw
