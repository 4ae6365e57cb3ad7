// The module configurations, their write images and files.
#include "devices/site_controller/zt_module_configs.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "common/ByteReader.h"
#include "common/cp1251.h"
#include "devices/site_controller/zt_param_rules.h"

namespace devices::zt {

namespace {


// Turns the settings of four module kinds into packed little-endian records and back, fills their
// defaults and checks values typed by the operator. A file goes through decodeModuleConfigFile,
// which checks its length and header before decodeRecords reads the fields; encodeRecords makes
// the bytes that writeImage and encodeModuleConfigFile put behind their headers. Each
// encodeRecords and decodeRecords pair must keep the same offsets, or saved files stop reading
// back. The functions share no state, and a failed decode leaves the caller's configuration as it
// was.
template <std::size_t N>
void loadField(std::array<std::uint8_t, N>& f, const std::uint8_t* p) {
  std::memcpy(f.data(), p, N);
  f[N - 1] = 0;  // a field without its zero is cut at its end
}
// The last byte is forced to zero in the image only, the field in the configuration stays as it
// is. A 20-byte name therefore carries at most 19 characters.
template <std::size_t N>
void storeField(std::uint8_t* p, const std::array<std::uint8_t, N>& f) {
  std::memcpy(p, f.data(), N);
  p[N - 1] = 0;
}

// Converts before cutting: Windows-1251 has one byte per character, so the cut in setFieldText
// cannot split a letter as it could in UTF-8. The zero fill there also clears what is left of a
// longer old text.
template <std::size_t N>
void setUtf8(std::array<std::uint8_t, N>& f, const std::string& utf8) {
  setFieldText(f, common::utf8ToCp1251(utf8));
}

// Common path of the three kinds with several records. The header is two little-endian words,
// checksum at 0 and status size at 2; the records start at 4. Bytes past the records are ignored.
template <class C>
ZtModuleFileError readFile(std::span<const std::uint8_t> file, std::size_t records, std::uint16_t statusLimit,
                           ZtModuleConfigFile<C>& out) {
  if (file.size() < 4 + records) return ZtModuleFileError::Short;
  const std::uint16_t status = common::loadU16Le(file.data() + 2);
  // A limit of 0 would switch this check off. The limit itself is refused: with 26, a status size
  // of 25 still passes.
  if (statusLimit && status >= statusLimit) return ZtModuleFileError::BadStatus;
  // Decoding goes into a copy and out is filled only after the last check, so a refused file
  // changes neither the configuration nor the header values.
  C c = out.config;
  if (!decodeRecords(file.subspan(4), c)) return ZtModuleFileError::Short;
  out.checksum = common::loadU16Le(file.data());
  out.statusSize = status;
  out.config = c;
  return ZtModuleFileError::None;
}

}  // namespace

std::string fieldText(std::span<const std::uint8_t> field) {
  // An empty span must leave here, since size() - 1 would wrap around to a huge length.
  if (field.empty()) return {};
  // The last byte is left out of the search, so a field filled to its end still yields one
  // character less than its size.
  return common::fixedFieldText(field.first(field.size() - 1));
}

// ---- ЦТ-086 ------------------------------------------------------------------------------------------------

Zt86Config Zt86Config::defaults() {
  Zt86Config c;
  for (std::size_t i = 0; i < kZt86Meters; ++i) {
    Zt86Meter& m = c.meters[i];
    // A channel other than 255 means on, so giving each meter its position switches all five on,
    // and statusSize() gives 25.
    m.channel = std::uint8_t(i);
    m.kf = 1.0f;
    m.offset = 0;
    m.switches = 15;
    // Position 0 is the one isCurrent() reports, with limits on both sides of zero; positions 1 to
    // 4 get positive limits and a name with their number. In both cases the regulation limits lie
    // inside the alarm limits.
    if (i == 0) {
      setUtf8(m.name, "I_30");
      m.amin = -29.0f, m.amax = 29.0f, m.rmin = -15.0f, m.rmax = 15.0f;
    } else {
      setUtf8(m.name, "U_16 " + std::to_string(i));
      m.amin = 6.0f, m.amax = 15.0f, m.rmin = 9.0f, m.rmax = 14.5f;
    }
  }
  return c;
}

// Only meters that are on count, 5 each: three on give 15, none gives 0. The cast is there because
// the sum is computed as int.
std::uint16_t Zt86Config::statusSize() const {
  std::uint16_t n = 0;
  for (const Zt86Meter& m : meters) n = std::uint16_t(n + (m.on() ? 5 : 0));
  return n;
}

// Fields are stored one by one since the record is packed: name 0..19, channel 20, six floats
// 21..44, switches 45. The floats sit at odd offsets and a compiler may pad Zt86Meter, so copying
// the struct whole would not give this layout. Meter 1 starts at byte 46.
ModuleBytes encodeRecords(const Zt86Config& c) {
  ModuleBytes b(kZt86Records, 0);
  for (std::size_t i = 0; i < kZt86Meters; ++i) {
    const Zt86Meter& m = c.meters[i];
    std::uint8_t* p = b.data() + i * kZt86MeterSize;
    storeField(p, m.name);
    p[20] = m.channel;
    common::storeF32Le(p + 21, m.kf);
    common::storeF32Le(p + 25, m.amin);
    common::storeF32Le(p + 29, m.amax);
    common::storeF32Le(p + 33, m.rmin);
    common::storeF32Le(p + 37, m.rmax);
    common::storeF32Le(p + 41, m.offset);
    p[45] = m.switches;
  }
  return b;
}

bool decodeRecords(std::span<const std::uint8_t> b, Zt86Config& c) {
  // The only check, made before the first write, so short input leaves c whole. Longer input is
  // accepted and its tail ignored.
  if (b.size() < kZt86Records) return false;
  for (std::size_t i = 0; i < kZt86Meters; ++i) {
    Zt86Meter& m = c.meters[i];
    const std::uint8_t* p = b.data() + i * kZt86MeterSize;
    // Bytes behind the text's zero are kept as read. They go out again on encoding and count in
    // operator==, so two meters with the same visible name can still compare unequal.
    loadField(m.name, p);
    m.channel = p[20];
    m.kf = common::loadF32Le(p + 21);
    m.amin = common::loadF32Le(p + 25);
    m.amax = common::loadF32Le(p + 29);
    m.rmin = common::loadF32Le(p + 33);
    m.rmax = common::loadF32Le(p + 37);
    m.offset = common::loadF32Le(p + 41);
    m.switches = p[45];
  }
  return true;
}

// ---- ЦТ-087 ------------------------------------------------------------------------------------------------

Zt87Config Zt87Config::defaults() {
  Zt87Config c;
  for (std::size_t i = 0; i < kZt87Outputs; ++i) {
    Zt87Output& o = c.outputs[i];
    o = Zt87Output{};
    o.channel = std::uint8_t(i);
    // The code belongs to the position: outputs 0 to 3 take 0x1E, 0x78, 0xE1 and 0x87, whereas a
    // bare Zt87Output has the first of these.
    o.code = kZt87OutputCodes[i];
    setUtf8(o.name, "Выход_" + std::to_string(i + 1));
  }
  return c;
}

// An output that is off still fills its 50 bytes in the records but adds nothing here: two of four
// on give 10.
std::uint16_t Zt87Config::statusSize() const {
  std::uint16_t n = 0;
  for (const Zt87Output& o : outputs) n = std::uint16_t(n + (o.on() ? 5 : 0));
  return n;
}

// The buffer always holds four records of 50 bytes, on or off. The name stands in the middle, at
// 17..36, so changing its size would move each field from code onwards, here and in decodeRecords.
ModuleBytes encodeRecords(const Zt87Config& c) {
  ModuleBytes b(kZt87Records, 0);
  for (std::size_t i = 0; i < kZt87Outputs; ++i) {
    const Zt87Output& o = c.outputs[i];
    std::uint8_t* p = b.data() + i * kZt87OutputSize;
    p[0] = o.sourceDevice;
    p[1] = o.sourceParam;
    p[2] = o.logic12;
    p[3] = o.logic34;
    common::storeF32Le(p + 4, o.limitOn);
    common::storeF32Le(p + 8, o.limitOff);
    common::storeU16Le(p + 12, o.flags);
    common::storeU16Le(p + 14, o.journalPeriod);
    p[16] = o.channel;
    storeField(p + 17, o.name);
    p[37] = o.code;
    p[38] = o.reserved;
    p[39] = o.mode;
    common::storeU16Le(p + 40, o.delay);
    common::storeU16Le(p + 42, o.pulses);
    common::storeU16Le(p + 44, o.pulsePeriod);
    common::storeU16Le(p + 46, o.groups);
    common::storeU16Le(p + 48, o.repeatPeriod);
  }
  return b;
}

// Values are taken as they stand, with no range check; validateOutput is a separate step for the
// caller.
bool decodeRecords(std::span<const std::uint8_t> b, Zt87Config& c) {
  if (b.size() < kZt87Records) return false;
  for (std::size_t i = 0; i < kZt87Outputs; ++i) {
    Zt87Output& o = c.outputs[i];
    const std::uint8_t* p = b.data() + i * kZt87OutputSize;
    o.sourceDevice = p[0];
    o.sourceParam = p[1];
    o.logic12 = p[2];
    o.logic34 = p[3];
    o.limitOn = common::loadF32Le(p + 4);
    o.limitOff = common::loadF32Le(p + 8);
    o.flags = common::loadU16Le(p + 12);
    o.journalPeriod = common::loadU16Le(p + 14);
    o.channel = p[16];
    loadField(o.name, p + 17);
    o.code = p[37];
    o.reserved = p[38];
    o.mode = p[39];
    o.delay = common::loadU16Le(p + 40);
    o.pulses = common::loadU16Le(p + 42);
    o.pulsePeriod = common::loadU16Le(p + 44);
    o.groups = common::loadU16Le(p + 46);
    o.repeatPeriod = common::loadU16Le(p + 48);
  }
  return true;
}

// Returns the first rule broken, so one call reports one problem. The limits are checked before
// the pulses.
Zt87Check validateOutput(const Zt87Output& o) {
  // With the board's discrete input as source limitOn holds a logic function, not a threshold, so
  // a gap would mean nothing. Any other source device skips the limits too.
  if (o.sourceDevice == kZt87SourceBoard && o.sourceParam != kZt87ParamDiscrete) {
    // Compared in the float the record holds, with a small tolerance for typed values such as 53.0 / 50.0.
    const double on = o.limitOn, off = o.limitOff;
    // Bit 3 asks for the on limit above the off limit, bit 4 for the reverse; with both set, bit 3
    // wins. The default flags 13 contain bit 3, and the default limits 55 and 50 pass with a gap
    // of 5.
    if (o.flags & 0x08) {
      if (on - off < 3.0 - 1e-4) return Zt87Check::OnOffGap;
    } else if (o.flags & 0x10) {
      if (off - on < 3.0 - 1e-4) return Zt87Check::OffOnGap;
    } else {
      return Zt87Check::NoCondition;
    }
  }
  // Holds for every source. The defaults pass, 1 * 200 being below 1000, while 5 pulses of 200 are
  // refused because equality counts as too long; a repeat period of 0 never passes. The cast
  // matters: 65535 * 65535 fits 32 unsigned bits but would overflow int.
  if (std::uint32_t(o.pulses) * o.pulsePeriod >= o.repeatPeriod) return Zt87Check::PulseTiming;
  return Zt87Check::Ok;
}

// The switch has no default, so a compiler can warn when a new check lacks its text.
std::string zt87CheckText(Zt87Check c) {
  switch (c) {
    case Zt87Check::Ok: return {};
    case Zt87Check::OnOffGap:
      return "Не соблюдается следующее соотношение:\nразница между границей замыкания и размыкания должна быть "
             "больше или равна 3";
    case Zt87Check::OffOnGap:
      return "Не соблюдается следующее соотношение:\nразница между границей размыкания и замыкания должна быть "
             "больше или равна 3";
    case Zt87Check::NoCondition: return "Укажите условие границы замыкания";
    case Zt87Check::PulseTiming:
      return "Не соблюдается следующее соотношение:\nPulsePeriod * PulseCount < RepeatPeriod";
  }
  // Reached only by a value outside the enumeration.
  return {};
}

// ---- ЦТ-089 ------------------------------------------------------------------------------------------------

Zt89Config Zt89Config::defaults() {
  Zt89Config c;
  for (std::size_t i = 0; i < kZt89Inputs; ++i) {
    Zt89Input& in = c.inputs[i];
    in = Zt89Input{};
    in.channel = std::uint8_t(i);
    // Takes 18 bytes in Windows-1251, within the 19 a name can hold.
    setUtf8(in.name, "\"Сухой\" контакт №" + std::to_string(i + 1));
    setUtf8(in.alarmText, "Возникла авария");
    setUtf8(in.clearText, "Пропала авария");
  }
  return c;
}

// An input counts 3, not 5 as in the two modules above; all eight on give 24.
std::uint16_t Zt89Config::statusSize() const {
  std::uint16_t n = 0;
  for (const Zt89Input& in : inputs) n = std::uint16_t(n + (in.on() ? 3 : 0));
  return n;
}

// Packed at 108 bytes: name at 0, delays at 23 and 25, the two 40-byte texts at 27 and 67, flags
// last at 107.
ModuleBytes encodeRecords(const Zt89Config& c) {
  ModuleBytes b(kZt89Records, 0);
  for (std::size_t i = 0; i < kZt89Inputs; ++i) {
    const Zt89Input& in = c.inputs[i];
    std::uint8_t* p = b.data() + i * kZt89InputSize;
    storeField(p, in.name);
    p[20] = in.channel;
    p[21] = in.contact;
    p[22] = in.reserved;
    common::storeU16Le(p + 23, in.delayOn);
    common::storeU16Le(p + 25, in.delayOff);
    storeField(p + 27, in.alarmText);
    storeField(p + 67, in.clearText);
    p[107] = in.flags;
  }
  return b;
}

bool decodeRecords(std::span<const std::uint8_t> b, Zt89Config& c) {
  if (b.size() < kZt89Records) return false;
  for (std::size_t i = 0; i < kZt89Inputs; ++i) {
    Zt89Input& in = c.inputs[i];
    const std::uint8_t* p = b.data() + i * kZt89InputSize;
    loadField(in.name, p);
    in.channel = p[20];
    in.contact = p[21];
    in.reserved = p[22];
    in.delayOn = common::loadU16Le(p + 23);
    in.delayOff = common::loadU16Le(p + 25);
    loadField(in.alarmText, p + 27);
    loadField(in.clearText, p + 67);
    in.flags = p[107];
  }
  return true;
}

std::optional<std::uint16_t> zt89DelayFromSeconds(double s) {
  // NaN compares false with everything and would slip through the range tests, hence isfinite
  // first. Both ends are allowed: 30 s is 6000 units of 5 ms.
  if (!std::isfinite(s) || s < 0 || s > 30.0) return std::nullopt;
  return delayCount(s);  // the discrete parameter editor's count: truncated to whole 5 ms
}

// ---- ЦТ-091 ------------------------------------------------------------------------------------------------

bool Zt91Config::valid() const { return baud <= 230400 && dataBits <= 8 && parity <= 1 && stopBits >= 1 && stopBits <= 3; }

// Two kinds of failure: a malformed name means no port and gives 0, a well-formed number too large
// for the byte gives nothing. "COM12" gives 12, "COM" and "COM1234" give 0, "COM300" gives
// nothing.
std::optional<std::uint8_t> zt91PortFromName(std::string_view name) {
  if (name.size() < 4 || name.size() > 6 || name.substr(0, 3) != "COM") return std::uint8_t(0);
  // The length test leaves at most three digits, so v stays within 999 and cannot overflow.
  unsigned v = 0;
  for (char ch : name.substr(3)) {
    if (ch < '0' || ch > '9') return std::uint8_t(0);
    v = v * 10 + unsigned(ch - '0');
  }
  if (v > 255) return std::nullopt;
  return std::uint8_t(v);
}

ModuleBytes encodeRecords(const Zt91Config& c) {
  ModuleBytes b(kZt91RecordSize, 0);
  b[0] = c.port;
  common::storeU32Le(&b[1], c.baud);
  b[5] = c.dataBits;
  b[6] = c.parity;
  b[7] = c.stopBits;
  return b;
}

bool decodeRecords(std::span<const std::uint8_t> b, Zt91Config& c) {
  if (b.size() < kZt91RecordSize) return false;
  c.port = b[0];
  c.baud = common::loadU32Le(&b[1]);
  c.dataBits = b[5];
  c.parity = b[6];
  c.stopBits = b[7];
  return true;
}

// ---- files --------------------------------------------------------------------------------------------------

ZtModuleFileError decodeModuleConfigFile(std::span<const std::uint8_t> f, ZtModuleConfigFile<Zt86Config>& out) {
  // Five meters of 5 give 25 at most, so 26 is the first status size refused.
  return readFile(f, kZt86Records, 26, out);
}
ZtModuleFileError decodeModuleConfigFile(std::span<const std::uint8_t> f, ZtModuleConfigFile<Zt87Config>& out) {
  return readFile(f, kZt87Records, 26, out);
}
ZtModuleFileError decodeModuleConfigFile(std::span<const std::uint8_t> f, ZtModuleConfigFile<Zt89Config>& out) {
  // Eight inputs of 3 give 24 at most, so 25 is the first one refused.
  return readFile(f, kZt89Records, 25, out);
}
ZtModuleFileError decodeModuleConfigFile(std::span<const std::uint8_t> f, ZtModuleConfigFile<Zt91Config>& out) {
  if (f.size() < kZt91FileSize) return ZtModuleFileError::Short;
  Zt91Config c;
  // The result can be dropped: the length test above guarantees the 8 record bytes.
  decodeRecords(f.subspan(4), c);
  // This kind is judged by its record, not by its status size. The local c keeps an invalid record
  // out of the caller's configuration.
  if (!c.valid()) return ZtModuleFileError::BadRecord;
  out.checksum = common::loadU16Le(f.data());
  out.statusSize = common::loadU16Le(f.data() + 2);
  out.config = c;
  return ZtModuleFileError::None;
}

// Header included: 234, 204, 868 and 12 bytes. Callers must treat 0 as an unknown type.
std::size_t moduleReadSize(std::uint8_t type) {
  switch (type) {
    case 22: return kZt86FileSize;
    case 23: return kZt87FileSize;
    case 25: return kZt89FileSize;
    case 26: return kZt91FileSize;
    default: return 0;
  }
}

}  // namespace devices::zt
