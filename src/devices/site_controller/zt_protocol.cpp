// Site controller requests, reply decoders and the reply routing table.
#include "devices/site_controller/zt_protocol.h"

#include <algorithm>
#include <bit>

#include "common/ByteReader.h"
#include "common/crc16.h"

namespace devices::zt {

namespace {
Frame op(std::uint8_t a, std::uint8_t b) { return Frame{a, b}; }
// A list longer than max is cut silently, and the count byte is taken after the cut, so it matches
// the bytes that follow: nine inputs with a max of 7 give 00 05 07 and the first seven. An empty
// list still yields a three-byte frame with count 0.
Frame withList(std::uint8_t code, std::span<const std::uint8_t> items, std::size_t max) {
  const std::size_t n = std::min(items.size(), max);
  Frame f{0x00, code, std::uint8_t(n)};
  f.insert(f.end(), items.begin(), items.begin() + std::ptrdiff_t(n));
  return f;
}
}  // namespace

Frame identityRequest() { return op(0x00, 1); }
Frame analogRequest(std::span<const std::uint8_t> inputs) { return withList(5, inputs, 7); }
Frame discreteRequest(std::span<const std::uint8_t> indices) { return withList(7, indices, kDiscreteCount); }
Frame clockRequest() { return op(0x00, 16); }
Frame keyRequest() { return op(0x00, '@'); }
Frame moduleIdRequest() { return op(0x00, '%'); }
Frame modulePresenceRequest() { return op(0x00, '&'); }
Frame sensorPresenceRequest() { return op(0x00, 'G'); }
Frame temperaturesRequest(std::uint8_t sensors) { return Frame{0x00, 'M', sensors}; }
Frame disarmFlagsRequest() { return op(0x00, 'a'); }

// The CRC covers only input and action, not the two code bytes, and goes out low byte first: a CRC
// of 0x1234 is sent as 34 12.
Frame armRequest(std::uint8_t input, std::uint8_t action) {
  const std::uint8_t body[2] = {input, action};
  const std::uint16_t crc = Crc16Update(0xFFFF, body, 2);
  return Frame{0x00, 'Y', input, action, std::uint8_t(crc), std::uint8_t(crc >> 8)};
}

// The record starts at byte 3, the same offset decodeReadAnalog takes it from. The frame must have
// its full size before encoding, because the fixed-extent span writes straight into it.
Frame writeAnalogRequest(std::uint8_t index, const ZtAnalogParam& p) {
  Frame f(3 + kAnalogSize);
  f[0] = 1;
  f[1] = 1;
  f[2] = index;
  encodeAnalog(p, std::span<std::uint8_t, kAnalogSize>(f.data() + 3, kAnalogSize));
  return f;
}

Frame writeDiscreteRequest(std::uint8_t index, const ZtDiscreteParam& p) {
  Frame f(3 + kDiscreteSize);
  f[0] = 1;
  f[1] = 2;
  f[2] = index;
  encodeDiscrete(p, std::span<std::uint8_t, kDiscreteSize>(f.data() + 3, kDiscreteSize));
  return f;
}

Frame applyRequest() { return op(1, 3); }
Frame readAnalogRequest(std::uint8_t index) { return Frame{0x00, 6, index}; }
Frame readDiscreteRequest(std::uint8_t index) { return Frame{0x00, 8, index}; }

std::optional<ZtIdentity> decodeIdentity(std::span<const std::uint8_t> r) {
  if (r.size() < 10) return std::nullopt;
  ZtIdentity id;
  // Byte order changes within this reply: bytes 13 02 at offset 6 read as firmware 0x1302, while
  // the same bytes at offset 8 would read as configId 0x0213.
  id.type = common::loadU16Be(&r[2]);
  id.model = common::loadU16Be(&r[4]);
  id.firmware = common::loadU16Be(&r[6]);
  id.configId = common::loadU16Le(&r[8]);
  return id;
}

std::optional<std::size_t> decodeAnalogValues(std::span<const std::uint8_t> r, AnalogValues& into) {
  if (r.size() < 3) return std::nullopt;
  const std::size_t n = std::min<std::size_t>(r[2], kAnalogCount);
  std::size_t stored = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // The offset comes from k, so a record skipped for an input out of range does not shift the
    // ones after it. With n = 3 in a 20-byte reply the records start at 3, 10 and 17; the third
    // would end at 24, so the walk stops with at most two stored.
    const std::size_t at = 3 + k * 7;
    if (at + 7 > r.size()) break;
    const std::uint8_t input = r[at];
    if (input >= kAnalogCount) continue;
    ZtValueRecord v;
    v.raw = r[at + 1];
    v.flags = r[at + 2];
    v.value = std::bit_cast<float>(common::loadU32Le(&r[at + 3]));
    v.reported = true;
    // Inputs the reply does not mention keep their old record. An input listed twice keeps the
    // later one but counts twice in the result.
    into[input] = v;
    ++stored;
  }
  return stored;
}

std::optional<std::size_t> decodeDiscreteValues(std::span<const std::uint8_t> r, DiscreteValues& into) {
  if (r.size() < 3) return std::nullopt;
  const std::size_t n = std::min<std::size_t>(r[2], kDiscreteCount);
  std::size_t stored = 0;
  for (std::size_t k = 0; k < n; ++k) {
    // The same walk with four-byte records: a full set of eight needs a reply of 35 bytes.
    const std::size_t at = 3 + k * 4;
    if (at + 4 > r.size()) break;
    const std::uint8_t index = r[at];
    if (index >= kDiscreteCount) continue;
    into[index] = {r[at + 1], r[at + 2], r[at + 3]};
    ++stored;
  }
  return stored;
}

std::optional<ZtClock> decodeClock(std::span<const std::uint8_t> r) {
  if (r.size() < 14) return std::nullopt;
  ZtClock c;
  c.year = common::loadU16Le(&r[2]);
  c.month = r[4];
  c.day = r[6];
  c.hour = r[7];
  c.minute = r[8];
  c.second = r[9];
  c.hasTemperature = r[10] != 0;
  // The signed cast keeps readings below zero: 0xFFF6 becomes -10, which is -2.5 degrees. The
  // value is filled in even when hasTemperature is false, so callers must test that flag first.
  c.temperature = std::int16_t(common::loadU16Le(&r[12]));
  c.valid = true;
  return c;
}

std::optional<ZtKey> decodeKey(std::span<const std::uint8_t> r) {
  if (r.size() < 19) return std::nullopt;
  ZtKey k;
  k.present = r[2] != 0;
  std::copy_n(&r[3], 8, k.key.begin());
  return k;
}

std::optional<std::array<std::uint8_t, kDiscreteCount>> decodeDisarmFlags(std::span<const std::uint8_t> r) {
  if (r.size() < 12) return std::nullopt;
  // Running the CRC on through its own two stored bytes leaves 0 for intact data, so flags and
  // checksum are verified in one pass without a separate comparison.
  if (Crc16Update(0xFFFF, &r[2], 10) != 0) return std::nullopt;
  std::array<std::uint8_t, kDiscreteCount> f{};
  std::copy_n(&r[2], kDiscreteCount, f.begin());
  return f;
}

std::optional<std::uint16_t> decodeModuleId(std::span<const std::uint8_t> r) {
  if (r.size() < 4) return std::nullopt;
  return common::loadU16Le(&r[2]);
}

std::optional<std::pair<std::uint8_t, std::uint8_t>> decodeInputCounts(std::span<const std::uint8_t> r) {
  if (r.size() < 4) return std::nullopt;
  // Larger counts are lowered rather than refused: a reply reporting 12 and 30 yields 8 and 23.
  return std::make_pair(std::min<std::uint8_t>(r[2], 8), std::min<std::uint8_t>(r[3], 23));
}

std::optional<std::pair<std::uint8_t, ZtAnalogParam>> decodeReadAnalog(std::span<const std::uint8_t> r) {
  // The size test must come first, since the later terms index r and the fixed-extent span needs
  // kAnalogSize bytes after the header. routeFor has no row for 00 06, so the code bytes have to
  // be matched here.
  if (r.size() < 3 + kAnalogSize || r[0] != 0 || r[1] != 6 || r[2] >= kAnalogCount) return std::nullopt;
  return std::make_pair(r[2], decodeAnalog(std::span<const std::uint8_t, kAnalogSize>(&r[3], kAnalogSize)));
}

std::optional<std::pair<std::uint8_t, ZtDiscreteParam>> decodeReadDiscrete(std::span<const std::uint8_t> r) {
  if (r.size() < 3 + kDiscreteSize || r[0] != 0 || r[1] != 8 || r[2] >= kDiscreteCount) return std::nullopt;
  return std::make_pair(r[2], decodeDiscrete(std::span<const std::uint8_t, kDiscreteSize>(&r[3], kDiscreteSize)));
}

std::optional<std::uint16_t> decodeApply(std::span<const std::uint8_t> r) {
  // 01 03 has no row in routeFor either, so the code is matched here; bytes 2 and 3 are not
  // examined.
  if (r.size() < 6 || r[0] != 1 || r[1] != 3) return std::nullopt;
  return common::loadU16Le(&r[4]);
}

// ---- routing ----------------------------------------------------------------------------------------------

namespace {

using R = ZtReceiver;
ZtRoute to(R r, std::size_t minLength = 2) { return ZtRoute{r, R::None, false, false, minLength}; }
ZtRoute shownOnly(R r) { return ZtRoute{r, R::None, true, false, 2}; }

// Splits code 51 by byte 2 and, for type 22 only, by byte 5, which is why six bytes must be
// present before either is read. A type 26 reply goes to one receiver whatever its byte 5 holds.
ZtRoute moduleRoute(std::span<const std::uint8_t> m) {
  if (m.size() < 6) return ZtRoute{R::None, R::None, false, false, 6};
  const std::uint8_t type = m[2], sub = m[5];
  if (type == 26) return to(R::MainSerialBridge, 6);
  if (type != 22) return {};
  switch (sub) {
    case 1: return ZtRoute{R::VoltageCalibration, R::CurrentCalibration, false, false, 6};
    case 4: case 5: case 6: case 7: return to(R::Mod86, 6);
    case 8: case 9: case 10: case 12: return to(R::ProgDt, 6);
    // An alternative row reaches one receiver at most, unlike case 1, which offers the reply to
    // both.
    case 11: return ZtRoute{R::ModuleDtList, R::MainSensorCheck, false, true, 6};
    case 13: case 14: return ZtRoute{R::ProgDt, R::ReqDtConfig, false, true, 6};
    case 16: return to(R::MainModuleSensorValue, 6);
    case 17: return to(R::CurrentCalibration, 6);
    default: return {};
  }
}

}  // namespace

// A nonzero first byte selects a small group of its own; with zero, the second byte selects the
// row. The explicit minimum lengths in the second switch equal the sizes the matching decoders
// demand, so change the two together.
ZtRoute routeFor(std::span<const std::uint8_t> m) {
  if (m.size() < 2) return {};
  const std::uint8_t op0 = m[0], op1 = m[1];
  if (op0 != 0) {
    switch (op0) {
      case 0x01: return op1 == 5 ? to(R::Calibration) : ZtRoute{};
      case '0': return shownOnly(R::Journal);
      case '@': case 'A': return shownOnly(R::Modem);
      case 'p': return shownOnly(R::Firmware);
      case 'q': return shownOnly(R::Ethernet);
      default: return {};
    }
  }
  if (op1 > 99) return {};
  // Several codes are the characters used by the request builders: 37 is '%', 64 is '@', 77 is 'M'
  // and 97 is 'a'.
  switch (op1) {
    case 1: return to(R::MainIdentity, 10);
    case 3: return to(R::MainInputCounts, 4);
    case 5: return to(R::MainAnalog, 3);
    case 7: return to(R::MainDiscrete, 3);
    case 16: return to(R::MainClock, 14);
    case 18: case 20: case 22: case 24: case 48: return to(R::Statistics);
    case 32: case 41: return to(R::ModTransfer);
    case 33: return ZtRoute{R::ModTransfer, R::Modules, false, false, 2};
    case 35: case 36: case 38: return to(R::Modules);
    case 37: return to(R::MainModuleId, 4);
    case 39: case 40: return to(R::ModuleWindows);
    case 50: return to(R::MainStatusChunk);
    case 51: return moduleRoute(m);
    case 64: return to(R::MainKey, 19);
    case 65: case 66: case 67: case 68: case 72: return to(R::MainOneWire);
    case 69: case 70: case 71: return to(R::DtList);
    case 77: return to(R::MainTemperatures);
    case 80: case 81: case 82: return shownOnly(R::LoadKeys);
    case 83: case 84: case 85: return shownOnly(R::SaveKeys);
    case 86: return to(R::VoltageChart);
    case 87: case 88: return shownOnly(R::Options);
    case 96: case 98: case 99: return to(R::AddOptions);
    case 97: return to(R::MainDisarm, 12);
    default: return {};
  }
}

// None must keep an empty slot, and Count would index one past the array, so both are refused. A
// repeated call replaces handler and shown test together; passing only a handler drops the earlier
// test.
void ZtDispatcher::set(ZtReceiver r, Handler handler, Shown shownFn) {
  if (r == ZtReceiver::None || r == ZtReceiver::Count) return;
  m_slots[std::size_t(r)] = Slot{std::move(handler), std::move(shownFn)};
}

// A receiver without a handler counts as not shown, whatever its test would say, so an alternative
// route falls through to its second receiver.
bool ZtDispatcher::shown(ZtReceiver r) const {
  const Slot& s = m_slots[std::size_t(r)];
  return s.handler && (!s.shown || s.shown());
}

bool ZtDispatcher::deliver(ZtReceiver r, std::span<const std::uint8_t> reply) {
  if (r == ZtReceiver::None) return false;
  const Slot& s = m_slots[std::size_t(r)];
  if (!s.handler) return false;
  // The handler runs before deliver returns and gets a view of the caller's bytes, so it must copy
  // whatever it wants to keep.
  s.handler(reply);
  return true;
}

bool ZtDispatcher::dispatch(std::span<const std::uint8_t> reply) {
  const ZtRoute route = routeFor(reply);
  if (route.first == ZtReceiver::None) {
    ++m_dropped;
    return false;
  }
  if (reply.size() < route.minLength) {
    ++m_short;
    return false;
  }
  bool taken = false;
  if (route.alternative) {
    taken = shown(route.first) ? deliver(route.first, reply) : deliver(route.second, reply);
  } else if (route.ifShown) {
    taken = shown(route.first) && deliver(route.first, reply);
  } else {
    taken = deliver(route.first, reply);
    // The call stands left of || so that it runs even when the first receiver took the reply; the
    // other way round, short-circuiting would starve the second, such as CurrentCalibration for
    // type 22, sub 1.
    taken = deliver(route.second, reply) || taken;
  }
  if (!taken) ++m_dropped;
  return taken;
}

}  // namespace devices::zt
