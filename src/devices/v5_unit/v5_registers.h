// The V5 unit's registers as data: for each the object byte, the register number, the write code and the
// width of its value, the mask the register image keeps; the image itself; the write frame; the value of a
// reply (from the reply for a read, from the pending request for a write acknowledgement).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace devices::v5 {

enum class V5Reg : std::uint8_t {
  LFTIME, E1MODE, LETYPE, T0LCH, T1LCH, LCHCTL, V5CONF,
  INT0, INT1, VAR0, VAR1, LCH16, LCH15A, LCH31A, LCH15B, LCH31B, LINK0, LINK1,
  Timeslot,
  T03ACT, T47ACT, BoardType, TPORT,
  IMODE, IPORT, DSLCH, DPLCH, DFLCH,
};

// One register of the table. `object` is the byte of a fixed object (0x80, 0x90) or the class base of an
// indexed one (0x40..0x70 the timeslot rows, 0x00 PSTN boards, 0x10 ISDN boards).
struct V5RegisterDef {
  V5Reg reg;
  const char* name;
  std::uint8_t object;
  std::uint8_t number;     // register number (low nibble of byte 1)
  std::uint8_t writeCode;  // 0: read only
  std::uint8_t width;      // value bytes of a read reply
  std::uint32_t mask;      // what the image keeps
};

// The register an object byte and register number name, with the port it belongs to (board registers) and
// the row (timeslots); null for none.
struct V5RegisterKey {
  const V5RegisterDef* def = nullptr;
  int place = -1;  // board place 0..15 (board registers)
  int port = -1;   // port of a per-port register
  int row = -1;    // timeslot row 0..3
  int column = -1; // timeslot column 0..14 (number - 1)
};
V5RegisterKey v5FindRegister(std::uint8_t object, std::uint8_t number);

// Value bytes a write code carries: 2, 3 → 1; 4, 5 → 2; 7 → 3; others 0.
int v5WriteWidth(std::uint8_t writeCode);

// [object, writeCode << 4 | number, value little-endian in the code's width].
std::vector<std::uint8_t> v5WriteFrame(std::uint8_t object, std::uint8_t number, std::uint8_t writeCode,
                                       std::uint32_t value);
// The write of the register an object byte and register number name, with its own write code; empty for a
// read-only or unknown register.
std::vector<std::uint8_t> v5RegisterWrite(std::uint8_t object, std::uint8_t number, std::uint32_t value);

// The value a reply carries for its register: from the reply's bytes 2 onward when the operation is 1 (read),
// from the pending request's bytes 2 onward when it is the register's write code; nothing for another
// operation or a reply (request) too short for the register.
std::optional<std::uint32_t> v5ReplyValue(const V5RegisterDef& def, std::span<const std::uint8_t> reply,
                                          std::span<const std::uint8_t> pending);

struct V5BoardImage {
  std::uint8_t type = 0;
  std::uint8_t t03act = 0, t47act = 0;
  std::array<std::uint16_t, 8> tport{};
  std::array<std::uint8_t, 2> imode{};
  std::array<std::uint16_t, 2> iport{};
  std::array<std::uint8_t, 2> ds{}, dp{}, df{};
};

// The last known value of every register the configuration window shows.
struct V5RegisterImage {
  std::uint8_t e1mode = 0, v5conf = 0, t0lch = 0, t1lch = 0, lchctl = 0, letype = 0, lftime = 0;
  std::uint32_t int0 = 0, int1 = 0;
  std::uint8_t var0 = 0, var1 = 0;
  std::array<std::uint16_t, 5> lch{};  // LCH16, LCH15A, LCH31A, LCH15B, LCH31B
  std::uint8_t link0 = 0, link1 = 0;
  std::array<std::array<std::uint8_t, 15>, 4> timeslots{};
  std::array<V5BoardImage, 16> boards{};
};

// Stores a decoded value (masked as the register's storage keeps it).
void v5StoreRegister(V5RegisterImage& image, const V5RegisterKey& key, std::uint32_t value);
// The image's value of a register (0 for a key without register).
std::uint32_t v5ImageValue(const V5RegisterImage& image, const V5RegisterKey& key);

}  // namespace devices::v5
