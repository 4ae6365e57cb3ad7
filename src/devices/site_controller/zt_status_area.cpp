// The module status area, its walk and the sensor value texts.
#include "devices/site_controller/zt_status_area.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "common/file_util.h"

namespace devices::zt {

// ---- chunks -----------------------------------------------------------------------------------------------

void ZtStatusArea::reset(std::size_t total) {
  m_total = total;
  // The total may exceed the buffer, so requests are limited to what m_bytes can hold.
  m_limit = std::min(total, kStatusAreaSize);
  m_offset = 0;
  m_remaining = m_limit;
}

// The position advances when a request is built, not when its reply arrives, so a lost chunk is
// asked for again only in the next round. With two chunks and 10 bytes to read, the requests cover
// a chunk, a chunk and 10 bytes, then start over at offset 0.
std::optional<Frame> ZtStatusArea::nextRequest() {
  if (m_limit == 0) return std::nullopt;
  const std::size_t count = std::min(m_remaining, kStatusChunk);
  Frame f{0x00, '2', std::uint8_t(m_offset), std::uint8_t(m_offset >> 8), std::uint8_t(count),
          std::uint8_t(count >> 8)};
  ++m_requests;
  // The comparison is strict so that a remainder of exactly one chunk ends the round instead of
  // leaving a request for zero bytes.
  if (m_remaining > kStatusChunk) {
    m_offset += kStatusChunk;
    m_remaining -= kStatusChunk;
  } else {  // the last chunk of the round: the next one starts again at 0
    m_offset = 0;
    m_remaining = m_limit;
  }
  return f;
}

bool ZtStatusArea::store(std::span<const std::uint8_t> r) {
  if (r.size() < 6 || r[0] != 0 || r[1] != '2') return false;
  const std::size_t offset = common::loadU16Le(&r[2]);
  std::size_t count = common::loadU16Le(&r[4]);
  // The count is cut first to the bytes that arrived and then to the room left in the area. A
  // reply whose offset lies outside the area copies nothing but still counts as a reply.
  count = std::min(count, r.size() - 6);
  if (offset < kStatusAreaSize) {
    count = std::min(count, kStatusAreaSize - offset);
    std::memcpy(m_bytes.data() + offset, r.data() + 6, count);
  }
  ++m_replies;
  return true;
}

// ---- configurations ---------------------------------------------------------------------------------------

namespace {
template <class C>
ZtModuleConfig fileConfig(const std::optional<std::vector<std::uint8_t>>& file) {
  // A file that is absent or does not decode gives the empty alternative, which walkStatus reports
  // as NoFile.
  if (!file) return std::monostate{};
  ZtModuleConfigFile<C> f;
  if (decodeModuleConfigFile(*file, f) != ZtModuleFileError::None) return std::monostate{};
  return f.config;
}
}  // namespace

ZtModuleConfig loadModuleConfig(const std::string& devCfg, std::uint16_t n, const ZtModuleEntry& e) {
  if (e.type == 0 || devCfg.empty()) return std::monostate{};
  const auto file = common::readWholeFile(moduleFilePath(devCfg, n, e.type, e.number));
  switch (e.type) {
    case kModuleAnalog: return fileConfig<Zt86Config>(file);
    case kModuleDiscrete: return fileConfig<Zt87Config>(file);
    case kModuleDry: return fileConfig<Zt89Config>(file);
    case kModuleSerial: return fileConfig<Zt91Config>(file);
    default: return std::monostate{};
  }
}

// ---- the walk ---------------------------------------------------------------------------------------------

std::string zt86ValueText(bool current, float v) {
  // The limits themselves still print as numbers: 70 gives "70.00 А", and only values beyond it
  // give the "> 70 А" text.
  if (current) {
    if (v < -70) return "< -70 А";
    if (v > 70) return "> 70 А";
    return common::formatC("%3.2f А", double(v));
  } else {
    if (v < 9) return "< 9 В";
    if (v > 16) return "> 16 В";
    return common::formatC("%3.4f В", double(v));
  }
}

std::pair<ZtLamp, std::string> zt87StateView(std::uint8_t s) {
  switch (s) {
    case 15: return {ZtLamp::Green, "Включен"};
    case 240: return {ZtLamp::Face, "Выключен"};
    case 0x33: return {ZtLamp::Face, "По умолчанию"};
    default: return {ZtLamp::Face, "???"};
  }
}

namespace {

// The rows of one module with its file, reading from `pos`; returns how far the position moves.
std::size_t moduleRows(std::span<const std::uint8_t> area, std::size_t pos, const ZtStatusInput& in,
                       ZtModuleStatusView& v) {
  // The length is compared with the space left rather than added to `at`, so the test cannot
  // overflow.
  auto inside = [&](std::size_t at, std::size_t n) { return at <= area.size() && n <= area.size() - at; };
  auto add = [&](std::uint8_t index) -> ZtChannelView& {
    // Rows are packed without gaps, so `index` is what ties a row to its channel.
    ZtChannelView& c = v.channels[v.count++];
    c = ZtChannelView{};
    c.index = index;
    return c;
  };
  std::size_t moved = 0;
  if (const auto* c = std::get_if<Zt86Config>(in.config)) {
    for (std::uint8_t i = 0; i < kZt86Meters; ++i) {
      const Zt86Meter& m = c->meters[i];
      // A meter that is off takes no bytes in the area: with meters 0 and 2 on, their values lie
      // at pos and pos + 5.
      if (!m.on()) continue;
      ZtChannelView& row = add(i);
      const std::size_t at = pos + moved;
      // A value beyond the end of the area leaves the row unread, but the position still moves so
      // that the following rows keep their places.
      if (inside(at, 5)) {
        const std::uint8_t flags = area[at];
        const float value = std::bit_cast<float>(common::loadU32Le(&area[at + 1]));
        row.read = true;
        // The 0x0C bits outrank the 0x03 bits, so flags 0x05 give Red.
        row.lamp = (flags & 0x0C) ? ZtLamp::Red : (flags & 0x03) ? ZtLamp::Yellow : ZtLamp::Face;
        row.text = zt86ValueText(m.isCurrent(), value);
      }
      moved += 5;
    }
  } else if (const auto* c = std::get_if<Zt87Config>(in.config)) {
    for (std::uint8_t i = 0; i < kZt87Outputs; ++i) {
      if (!c->outputs[i].on()) continue;
      ZtChannelView& row = add(i);
      const std::size_t at = pos + moved;
      if (inside(at, 5)) {
        row.read = true;
        std::tie(row.lamp, row.text) = zt87StateView(area[at]);
      }
      moved += 5;
    }
  } else if (const auto* c = std::get_if<Zt89Config>(in.config)) {
    std::size_t k = 0;
    for (std::uint8_t i = 0; i < kZt89Inputs; ++i) {
      const Zt89Input& input = c->inputs[i];
      if (!input.on()) continue;
      ZtChannelView& row = add(i);
      // `k` counts only the inputs that are on, after two leading bytes: inputs 1 and 4 alone are
      // read at pos + 2 and pos + 5.
      const std::size_t at = pos + 2 + 3 * k++;
      if (inside(at, 1)) {
        row.read = true;
        // A zero byte shows Face whatever the settings; for a nonzero one the input's own
        // configuration picks the colour, alarm before pre-alarm.
        row.lamp = area[at] == 0                ? ZtLamp::Face
                   : input.alarmLatching()      ? ZtLamp::Red
                   : input.preAlarmLatching()   ? ZtLamp::Yellow
                                                : ZtLamp::Green;
      }
    }
    moved = in.entry.statusSize;
  } else {
    moved = in.entry.statusSize;  // the serial module's block is not interpreted
  }
  return moved;
}

}  // namespace

// Blocks lie one after another without markers, so a module's position is the sum of the moves
// before it. That is why absent modules and those without a file still advance `pos` by their
// status size; skipping that would shift the values of all later modules.
void walkStatus(std::span<const std::uint8_t> area, std::span<const ZtStatusInput> modules,
                std::span<ZtModuleStatusView> out) {
  std::size_t pos = 0;
  for (std::size_t i = 0; i < modules.size() && i < out.size(); ++i) {
    const ZtStatusInput& in = modules[i];
    ZtModuleStatusView& v = out[i];
    v = ZtModuleStatusView{};
    v.present = in.present;
    if (in.entry.type == 0) continue;
    const bool hasFile = in.config && !std::holds_alternative<std::monostate>(*in.config);
    if (in.entry.statusSize == 0) {
      v.state = ZtModuleState::NoData;
      continue;
    }
    if (!in.present) {
      v.state = ZtModuleState::Absent;
      pos += in.entry.statusSize;
      continue;
    }
    if (!hasFile) {
      v.state = ZtModuleState::NoFile;
      pos += in.entry.statusSize;
      continue;
    }
    v.state = ZtModuleState::Values;
    pos += moduleRows(area, pos, in, v);
  }
}

// ---- sensors ----------------------------------------------------------------------------------------------

ZtSensorValueView sensorValueView(float v, const ZtModuleSensor& r) {
  ZtSensorValueView out;
  // A reading above 250 is never shown as a number and gives "Обрыв" even when the 0x80 flag is
  // clear.
  if ((r.flags & 0x80) && v <= 250) {
    out.measured = true;
    // Each limit counts only when its flag bit is set, and amax is tried before rmax. At 85 with
    // amax 80 and rmax 70 the lamp is Red; with bit 0x08 clear it is Yellow. The unrounded value
    // is compared, so 80.004 can show as "80.00 C" in red.
    if ((r.flags & 0x08) && v > r.amax) out.lamp = ZtLamp::Red;
    else if ((r.flags & 0x04) && v > r.rmax) out.lamp = ZtLamp::Yellow;
    else if ((r.flags & 0x01) && v < r.amin) out.lamp = ZtLamp::Red;
    else if ((r.flags & 0x02) && v < r.rmin) out.lamp = ZtLamp::Yellow;
    double rounded = std::round(double(v) * 100.0) / 100.0;
    // A value of -0.004 rounds to negative zero, which equals 0 and is replaced by plain zero
    // here.
    if (rounded == 0) rounded = 0;  // no "-0.00"
    out.text = common::formatC("%.2f C", rounded);
    return out;
  }
  out.text = v > 250 ? "Обрыв" : "Выключен";
  return out;
}

// Byte 0 of the image holds the count; the cap of 20 matches the index limit in moduleSensor.
std::uint8_t moduleSensorsShown(const ZtModuleSensorImage& img) { return std::min<std::uint8_t>(img[0], 20); }

ZtModuleSensor moduleSensor(const ZtModuleSensorImage& img, std::size_t index) {
  ZtModuleSensor s;
  if (index >= 20) return s;
  // Records follow the count byte, so record 0 starts at offset 1 and the floats may be unaligned;
  // they are assembled from bytes instead of being read through a float pointer.
  const std::uint8_t* p = img.data() + 1 + index * kModuleSensorRecordSize;
  std::memcpy(s.rom.data(), p, 8);
  s.kind = p[8];
  std::memcpy(s.name.data(), p + 9, 21);
  // The last byte is overwritten with zero, so a name filling all 21 bytes still ends after 20
  // characters.
  s.name[20] = 0;
  auto f = [&](std::size_t off) { return std::bit_cast<float>(common::loadU32Le(p + off)); };
  s.amin = f(30);
  s.amax = f(34);
  s.rmin = f(38);
  s.rmax = f(42);
  s.flags = p[46];
  return s;
}

}  // namespace devices::zt
