/*
 * Translates between the unit's two-byte register addressing, its request and reply bytes, and the
 * register image. v5FindRegister turns an object byte and number into a key, which joins a shared
 * definition with the place, port, row or column it applies to. The write functions build request
 * bytes from that definition, v5ReplyValue extracts the value of a reply, and v5StoreRegister and
 * v5ImageValue use the key to reach the matching image field. The functions keep no state of their
 * own; the definitions are constants, so the pointer in a key stays valid.
 */
#include "devices/v5_unit/v5_registers.h"

namespace devices::v5 {

namespace {

using R = V5Reg;

// Fixed objects: the system and identifier registers.
constexpr V5RegisterDef kV5FixedRegisters[] = {
    {R::LFTIME, "LFTIME", 0x80, 2, 3, 1, 0xFF},   {R::E1MODE, "E1MODE", 0x80, 4, 2, 1, 0xFF},
    {R::LETYPE, "LETYPE", 0x80, 11, 2, 1, 0xFF},  {R::T0LCH, "T0LCH", 0x80, 12, 2, 1, 0xFF},
    {R::T1LCH, "T1LCH", 0x80, 13, 2, 1, 0xFF},    {R::LCHCTL, "LCHCTL", 0x80, 14, 2, 1, 0xFF},
    {R::V5CONF, "V5CONF", 0x80, 15, 2, 1, 0xFF},  {R::INT0, "INT0", 0x90, 4, 7, 3, 0xFFFFFF},
    {R::INT1, "INT1", 0x90, 5, 7, 3, 0xFFFFFF},   {R::VAR0, "VAR0", 0x90, 6, 3, 1, 0xFF},
    {R::VAR1, "VAR1", 0x90, 7, 3, 1, 0xFF},       {R::LCH16, "LCH16", 0x90, 8, 5, 2, 0xFFFF},
    {R::LCH15A, "LCH15A", 0x90, 9, 5, 2, 0xFFFF}, {R::LCH31A, "LCH31A", 0x90, 10, 5, 2, 0xFFFF},
    {R::LCH15B, "LCH15B", 0x90, 11, 5, 2, 0xFFFF}, {R::LCH31B, "LCH31B", 0x90, 12, 5, 2, 0xFFFF},
    {R::LINK0, "LINK0", 0x90, 14, 3, 1, 0xFF},    {R::LINK1, "LINK1", 0x90, 15, 3, 1, 0xFF},
};

// This and the following definitions can each serve several objects or ports, so they hold the
// object and number of the first one. The key's place, port, row and column tell the others apart.
constexpr V5RegisterDef kV5Timeslot{R::Timeslot, "KI", 0x40, 1, 3, 1, 0xFF};
constexpr V5RegisterDef kV5T03act{R::T03ACT, "T03ACT", 0x00, 2, 2, 1, 0x0F};
constexpr V5RegisterDef kV5T47act{R::T47ACT, "T47ACT", 0x00, 3, 2, 1, 0x0F};
constexpr V5RegisterDef kV5BoardType{R::BoardType, "TYPE", 0x00, 7, 0, 1, 0x0F};
constexpr V5RegisterDef kV5Tport{R::TPORT, "TPORT", 0x00, 8, 5, 2, 0x7FFF};
constexpr V5RegisterDef kV5Imode{R::IMODE, "IMODE", 0x10, 2, 2, 1, 0x0F};
constexpr V5RegisterDef kV5Iport{R::IPORT, "IPORT", 0x10, 8, 5, 2, 0x1FFF};
constexpr V5RegisterDef kV5Ds{R::DSLCH, "DSLCH", 0x10, 9, 2, 1, 0x07};
constexpr V5RegisterDef kV5Dp{R::DPLCH, "DPLCH", 0x10, 10, 2, 1, 0x07};
constexpr V5RegisterDef kV5Df{R::DFLCH, "DFLCH", 0x10, 11, 2, 1, 0x07};

}  // namespace

V5RegisterKey v5FindRegister(std::uint8_t object, std::uint8_t number) {
  V5RegisterKey k;
  // Only the low nibble counts, so the whole second byte of a frame may be passed: 0x5C names
  // register 12.
  number &= 0x0F;
  const int cls = object >> 4, index = object & 0x0F;
  if (object == 0x80 || object == 0x90) {
    // An object and number pair occurs once in the table, so running to the end finds the same
    // entry as stopping at the match.
    for (const auto& d : kV5FixedRegisters)
      if (d.object == object && d.number == number) k.def = &d;
    return k;
  }
  // Register 0 is excluded because column is number - 1. Object 0x60 with number 5 gives row 2,
  // column 4.
  if (cls >= 4 && cls <= 7 && index == 0 && number >= 1) {
    k.def = &kV5Timeslot;
    k.row = cls - 4;
    k.column = number - 1;
    return k;
  }
  if (cls == 0) {
    k.place = index;
    if (number == 2) k.def = &kV5T03act;
    else if (number == 3) k.def = &kV5T47act;
    else if (number == 7) k.def = &kV5BoardType;
    else if (number >= 8) {
      // Eight ports follow each other from register 8: object 0x03 with number 10 is place 3, port
      // 2.
      k.def = &kV5Tport;
      k.port = number - 8;
    }
    // An unmatched number must leave the key as if nothing was found, so the place set above is
    // taken back.
    if (!k.def) k.place = -1;
    return k;
  }
  if (cls == 1) {
    k.place = index;
    if (number == 2 || number == 3) {
      k.def = &kV5Imode;
      k.port = number - 2;
    } else if (number >= 8) {
      // Registers 8 to 15 are two groups of four: bit 2 selects the port and the low two bits the
      // register. Number 13 (binary 1101) is port 1, DSLCH.
      k.port = (number >> 2) & 1;
      switch (number & 3) {
        case 0: k.def = &kV5Iport; break;
        case 1: k.def = &kV5Ds; break;
        case 2: k.def = &kV5Dp; break;
        default: k.def = &kV5Df; break;
      }
    }
    if (!k.def) k.place = k.port = -1;
    return k;
  }
  return k;
}

int v5WriteWidth(std::uint8_t writeCode) {
  switch (writeCode) {
    case 2: case 3: return 1;
    case 4: case 5: return 2;
    case 7: return 3;
    default: return 0;
  }
}

std::vector<std::uint8_t> v5WriteFrame(std::uint8_t object, std::uint8_t number, std::uint8_t writeCode,
                                       std::uint32_t value) {
  std::vector<std::uint8_t> f{object, std::uint8_t((writeCode << 4) | (number & 0x0F))};
  // Low byte first. A write code without a width adds nothing, so the frame is then just the two
  // header bytes.
  for (int i = 0; i < v5WriteWidth(writeCode); ++i) f.push_back(std::uint8_t(value >> (8 * i)));
  return f;
}

std::vector<std::uint8_t> v5RegisterWrite(std::uint8_t object, std::uint8_t number, std::uint32_t value) {
  const V5RegisterKey k = v5FindRegister(object, number);
  if (!k.def || k.def->writeCode == 0) return {};
  // The caller's object and number go into the frame, since the definition holds only those of the
  // first board or port. Object 0x13, number 12, value 0x1234 finds IPORT with write code 5 and
  // gives 13 5C 34 12.
  return v5WriteFrame(object, number, k.def->writeCode, value);
}

std::optional<std::uint32_t> v5ReplyValue(const V5RegisterDef& def, std::span<const std::uint8_t> reply,
                                          std::span<const std::uint8_t> pending) {
  if (reply.size() < 2) return std::nullopt;
  const std::uint8_t op = reply[1] >> 4;
  std::span<const std::uint8_t> from;
  int width = 0;
  // The high nibble of byte 1 decides where the value is. A read reply carries it, while for a
  // write acknowledgement it is taken from the request being acknowledged. Decoding must therefore
  // come before W305Exchange::replyDone, which may load the next request into the pending buffer.
  if (op == 1) {
    from = reply;
    width = def.width;
  } else if (def.writeCode != 0 && op == def.writeCode) {
    from = pending;
    width = v5WriteWidth(def.writeCode);
  } else {
    return std::nullopt;
  }
  // Two header bytes precede the value, so a three-byte register such as INT0 needs five bytes.
  // Longer input is accepted and the excess ignored.
  if (width == 0 || from.size() < std::size_t(2 + width)) return std::nullopt;
  std::uint32_t v = 0;
  for (int i = 0; i < width; ++i) v |= std::uint32_t(from[2 + i]) << (8 * i);
  return v;
}

void v5StoreRegister(V5RegisterImage& m, const V5RegisterKey& k, std::uint32_t value) {
  if (!k.def) return;
  // Bits outside the mask are dropped before storing: 0xFFFF written to IPORT is kept as 0x1FFF.
  const std::uint32_t v = value & k.def->mask;
  // Stays null for registers that belong to no board; the board cases below then store nothing.
  V5BoardImage* b = k.place >= 0 && k.place < 16 ? &m.boards[std::size_t(k.place)] : nullptr;
  const std::size_t port = k.port < 0 ? 0 : std::size_t(k.port);
  switch (k.def->reg) {
    case R::LFTIME: m.lftime = std::uint8_t(v); break;
    case R::E1MODE: m.e1mode = std::uint8_t(v); break;
    case R::LETYPE: m.letype = std::uint8_t(v); break;
    case R::T0LCH: m.t0lch = std::uint8_t(v); break;
    case R::T1LCH: m.t1lch = std::uint8_t(v); break;
    case R::LCHCTL: m.lchctl = std::uint8_t(v); break;
    case R::V5CONF: m.v5conf = std::uint8_t(v); break;
    case R::INT0: m.int0 = v; break;
    case R::INT1: m.int1 = v; break;
    case R::VAR0: m.var0 = std::uint8_t(v); break;
    case R::VAR1: m.var1 = std::uint8_t(v); break;
    case R::LCH16: case R::LCH15A: case R::LCH31A: case R::LCH15B: case R::LCH31B:
      // The five registers are numbered 8 to 12 without a gap, so number - 8 is the array index:
      // LCH16 goes to 0 and LCH31B to 4.
      m.lch[std::size_t(k.def->number - 8)] = std::uint16_t(v);
      break;
    case R::LINK0: m.link0 = std::uint8_t(v); break;
    case R::LINK1: m.link1 = std::uint8_t(v); break;
    case R::Timeslot:
      // Only negative values are rejected here. The upper bounds, row 3 and column 14, rest on the
      // key coming from v5FindRegister.
      if (k.row >= 0 && k.column >= 0) m.timeslots[std::size_t(k.row)][std::size_t(k.column)] = std::uint8_t(v);
      break;
    case R::T03ACT: if (b) b->t03act = std::uint8_t(v); break;
    case R::T47ACT: if (b) b->t47act = std::uint8_t(v); break;
    case R::BoardType: if (b) b->type = std::uint8_t(v); break;
    case R::TPORT: if (b && port < 8) b->tport[port] = std::uint16_t(v); break;
    case R::IMODE: if (b && port < 2) b->imode[port] = std::uint8_t(v); break;
    case R::IPORT: if (b && port < 2) b->iport[port] = std::uint16_t(v); break;
    case R::DSLCH: if (b && port < 2) b->ds[port] = std::uint8_t(v); break;
    case R::DPLCH: if (b && port < 2) b->dp[port] = std::uint8_t(v); break;
    case R::DFLCH: if (b && port < 2) b->df[port] = std::uint8_t(v); break;
  }
}

// Reads back the field that v5StoreRegister fills for the same key, so a new register needs a case
// in both switches with the same index rules. The result 0 is ambiguous: it can be a stored zero,
// a register not yet received, or a key whose place or port does not fit.
std::uint32_t v5ImageValue(const V5RegisterImage& m, const V5RegisterKey& k) {
  if (!k.def) return 0;
  const V5BoardImage* b = k.place >= 0 && k.place < 16 ? &m.boards[std::size_t(k.place)] : nullptr;
  const std::size_t port = k.port < 0 ? 0 : std::size_t(k.port);
  switch (k.def->reg) {
    case R::LFTIME: return m.lftime;
    case R::E1MODE: return m.e1mode;
    case R::LETYPE: return m.letype;
    case R::T0LCH: return m.t0lch;
    case R::T1LCH: return m.t1lch;
    case R::LCHCTL: return m.lchctl;
    case R::V5CONF: return m.v5conf;
    case R::INT0: return m.int0;
    case R::INT1: return m.int1;
    case R::VAR0: return m.var0;
    case R::VAR1: return m.var1;
    case R::LCH16: case R::LCH15A: case R::LCH31A: case R::LCH15B: case R::LCH31B:
      return m.lch[std::size_t(k.def->number - 8)];
    case R::LINK0: return m.link0;
    case R::LINK1: return m.link1;
    case R::Timeslot:
      return k.row >= 0 && k.column >= 0 ? m.timeslots[std::size_t(k.row)][std::size_t(k.column)] : 0;
    case R::T03ACT: return b ? b->t03act : 0;
    case R::T47ACT: return b ? b->t47act : 0;
    case R::BoardType: return b ? b->type : 0;
    case R::TPORT: return b && port < 8 ? b->tport[port] : 0;
    case R::IMODE: return b && port < 2 ? b->imode[port] : 0;
    case R::IPORT: return b && port < 2 ? b->iport[port] : 0;
    case R::DSLCH: return b && port < 2 ? b->ds[port] : 0;
    case R::DPLCH: return b && port < 2 ? b->dp[port] : 0;
    case R::DFLCH: return b && port < 2 ? b->df[port] : 0;
  }
  return 0;
}

}  // namespace devices::v5
