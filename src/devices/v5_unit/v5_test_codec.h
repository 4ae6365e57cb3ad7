// The V5 unit's test window as plain code: its requests (PSTN port state, measurements and restart, ISDN
// M4 bits, state, EOC channel, CRC-12 counters and commands), the decode of their replies into changes of named
// controls, and the V5 state group that the status poll fills.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "devices/v5_unit/v5_texts.h"

namespace devices::v5 {

// The measurement labels and buttons, index 0..7.
extern const char* const kV5MeasureLabels[8];
extern const char* const kV5MeasureButtons[8];

// Requests (place 0..15, port as selected).
std::vector<std::uint8_t> v5BoardTypeQuery(int place);
std::vector<std::uint8_t> v5PstnStateRequest(int place, int port);
std::vector<std::uint8_t> v5PstnMeasureRequest(int place, int port, int index);  // index 15: restart
// ISDN: [0x30 + place, port × 8 + code, args...]; nothing unless the port is 0 or 1.
std::optional<std::vector<std::uint8_t>> v5IsdnRequest(int place, int port, std::uint8_t code,
                                                       std::initializer_list<std::uint8_t> args = {});

// ResetTestView's changes.
V5Updates v5ResetTestView();

struct V5TestReply {
  bool decoded = false;
  int boardPlace = -1, boardType = -1;  // a board type reply
  bool resetView = false;               // ResetTestView before the updates
  V5Updates updates;
};
// Decodes a reply that passed the gate; `pending` is the request in flight (for the acknowledgements that
// show what was asked).
V5TestReply v5DecodeTestReply(std::span<const std::uint8_t> reply, std::span<const std::uint8_t> pending, int port);

// The caption of gbKO for a board type at a place with the selected port, the port grid's columns (8, 2, or 0
// for disabled) and which group shows.
struct V5BoardView {
  std::string caption;
  int columns = 0, columnWidth = 0;
  bool pstn = false, isdn = false;
};
V5BoardView v5TestBoardView(int place, int type, int port);

// gbStateW305 from bytes 3 and 4 of the unit's status reply.
V5Updates v5StateGroup(std::uint8_t b3, std::uint8_t b4);

// The EOC dialog's text check: decimal, or hexadecimal after "0x" or "$"; -1 for text that is no integer.
long long v5ParseNumber(const std::string& text);

}  // namespace devices::v5
