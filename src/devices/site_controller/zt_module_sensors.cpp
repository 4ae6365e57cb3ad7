// Module sensor images, the sensor list rules, the sensor file and the configuration word check.
#include "devices/site_controller/zt_module_sensors.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cstring>

#include "common/typed_values.h"
#include "common/ByteReader.h"
#include "common/c_numbers.h"
#include "common/crc16.h"
#include "devices/site_controller/zt_onewire.h"
#include "devices/site_controller/zt_value_format.h"

namespace devices::zt {

namespace {
// Byte 0 of the image is the sensor count, so record i begins at 1 + i * kModuleSensorRecordSize.
// There is no bounds check here; callers must keep i below kModuleSensors.
std::uint8_t* recAt(ZtModuleSensorImage& img, std::size_t i) { return img.data() + 1 + i * kModuleSensorRecordSize; }
const std::uint8_t* recAt(const ZtModuleSensorImage& img, std::size_t i) {
  return img.data() + 1 + i * kModuleSensorRecordSize;
}
// Limits are stored as the 32-bit pattern of a float, low byte first. Going through an integer
// load avoids reading a float from an unaligned address, as the one-byte count shifts the records.
float f32(const std::uint8_t* p) { return std::bit_cast<float>(common::loadU32Le(p)); }
void putF32(std::uint8_t* p, float v) { common::storeU32Le(p, std::bit_cast<std::uint32_t>(v)); }
}  // namespace

std::string ZtModuleSensorRecord::nameText() const {
  // The text ends at the first zero; a name that fills the array without one is returned whole.
  const auto end = std::find(name.begin(), name.end(), std::uint8_t(0));
  return std::string(name.begin(), end);
}

std::uint8_t moduleSensorCount(const ZtModuleSensorImage& img) { return img[0]; }
bool moduleSensorCountValid(const ZtModuleSensorImage& img) { return img[0] <= kModuleSensors; }

// Unpacks one record by fixed offsets: address 0..7, kind 8, name 9..29, amin 30, amax 34, rmin
// 38, rmax 42, flags 46. An index past the capacity yields a default record. The index is not
// compared with the count byte, so an unused slot can be read too.
ZtModuleSensorRecord moduleSensorRecord(const ZtModuleSensorImage& img, std::size_t i) {
  ZtModuleSensorRecord r;
  if (i >= kModuleSensors) return r;
  const std::uint8_t* p = recAt(img, i);
  std::copy_n(p, 8, r.rom.begin());
  r.kind = p[8];
  std::copy_n(p + 9, 21, r.name.begin());
  r.amin = f32(p + 30);
  r.amax = f32(p + 34);
  r.rmin = f32(p + 38);
  r.rmax = f32(p + 42);
  r.flags = p[46];
  return r;
}

// The mirror of moduleSensorRecord; the offsets in both must change together. It touches neither
// the count nor the checksum, so the caller sets the count and runs updateModuleSensorCrc
// afterwards. The slot may lie beyond the current count, which is how registerEntry appends.
void setModuleSensorRecord(ZtModuleSensorImage& img, std::size_t i, const ZtModuleSensorRecord& r) {
  if (i >= kModuleSensors) return;
  std::uint8_t* p = recAt(img, i);
  std::copy(r.rom.begin(), r.rom.end(), p);
  p[8] = r.kind;
  std::copy(r.name.begin(), r.name.end(), p + 9);
  putF32(p + 30, r.amin);
  putF32(p + 34, r.amax);
  putF32(p + 38, r.rmin);
  putF32(p + 42, r.rmax);
  p[46] = r.flags;
}

void updateModuleSensorCrc(ZtModuleSensorImage& img) {
  // An image that is zero up to the checksum gets the word 0 instead of a computed one. The
  // configuration word check relies on this: a module word of 0 there means no sensor
  // configuration to fetch. Call this after the last edit, since the count and the records are
  // covered too.
  const bool zero = std::all_of(img.begin(), img.begin() + kModuleSensorCrcOffset, [](std::uint8_t b) { return b == 0; });
  common::storeU16Le(&img[kModuleSensorCrcOffset], zero ? 0 : moduleSensorComputedCrc(img));
}

std::uint32_t moduleSensorChangeSum(const ZtModuleSensorImage& img) {
  // The count byte may come from a damaged image, so it is capped: a count of 255 still sums just
  // kModuleSensors records and stays inside the array.
  const std::size_t n = std::min<std::size_t>(img[0], kModuleSensors);
  // Starting from the count makes the sum depend on the number of records as well as on their
  // contents. Slots past the count and the stored checksum do not enter it.
  std::uint32_t sum = std::uint32_t(n);
  for (std::size_t i = 0; i < n; ++i) sum += Crc16Update(0xFFFF, recAt(img, i), kModuleSensorRecordSize);
  return sum;
}

// A kind other than the DS18S20 code, known or not, is shown as DS18B20. The two find methods
// compare this text, so they treat such kinds as the same.
std::string moduleSensorKindText(std::uint8_t kind) { return kind == kSensorKindDs18s20 ? "DS18S20" : "DS18B20"; }

// ---- the file -----------------------------------------------------------------------------------------------

std::vector<std::uint8_t> encodeSensorFile(const ZtModuleSensorImage& img) {
  // Layout: type word at 0, version word at 2, then the image unchanged from byte 4, with the
  // checksum it already carries. The checksum is not recomputed here, so it must be current.
  std::vector<std::uint8_t> out(kSensorFileSize);
  common::storeU16Le(&out[0], kSensorFileType);
  common::storeU16Le(&out[2], kSensorFileVersion);
  std::copy(img.begin(), img.end(), out.begin() + 4);
  return out;
}

// Checks run from the outside in: type, version, checksum, then the count. Each size test comes
// before its load, so an empty or very short file gives an error instead of a read past the end.
// The image is handed back just when all four pass.
ZtSensorFileResult decodeSensorFile(std::span<const std::uint8_t> file) {
  ZtSensorFileResult r;
  if (file.size() < 2 || common::loadU16Le(&file[0]) != kSensorFileType) {
    r.error = ZtSensorFileError::WrongType;
    return r;
  }
  if (file.size() < 4 || common::loadU16Le(&file[2]) != kSensorFileVersion) {
    r.error = ZtSensorFileError::WrongVersion;
    return r;
  }
  ZtModuleSensorImage img{};
  // A short file leaves the rest of the image zero and is then judged by the checksum; bytes
  // beyond the image size are ignored.
  std::copy_n(file.begin() + 4, std::min(file.size() - 4, kModuleSensorImageSize), img.begin());
  // Running the CRC over the data and its stored checksum together leaves 0 when they agree, so no
  // separate comparison is needed.
  if (Crc16Update(0xFFFF, img.data(), img.size()) != 0) {
    r.error = ZtSensorFileError::Damaged;
    return r;
  }
  if (!moduleSensorCountValid(img)) {
    r.error = ZtSensorFileError::TooManySensors;
    return r;
  }
  r.image = img;
  return r;
}

const char* sensorFileErrorText(ZtSensorFileError e) {
  switch (e) {
    case ZtSensorFileError::WrongType: return "Неверный файл конфигурации";
    case ZtSensorFileError::WrongVersion: return "Неверная версия файла";
    case ZtSensorFileError::Damaged: return "Ошибка в файле конфигурации";
    case ZtSensorFileError::TooManySensors: return "Ошибка в файле конфигурации: более 20 датчиков";
    case ZtSensorFileError::None: break;
  }
  return "";
}

// ---- the list ------------------------------------------------------------------------------------------------

bool ZtModuleSensorList::isFound(const ZtModuleSensorRecord& r) const {
  return std::any_of(found.begin(), found.end(), [&](const ZtFoundSensor& f) { return f.rom == r.rom && f.kind == r.kind; });
}

// Rebuilds the unregistered list as the found sensors that have no record with the same address
// and kind. It starts from empty, so entries put there by removeRecord survive just when the
// sensor is also in the found list.
void ZtModuleSensorList::refresh() {
  unregistered.clear();
  if (found.size() > kModuleSensors) found.resize(kModuleSensors);
  for (const ZtFoundSensor& f : found) {
    bool used = false;
    for (std::size_t i = 0; i < count() && !used; ++i) {
      const ZtModuleSensorRecord r = record(i);
      used = r.rom == f.rom && r.kind == f.kind;
    }
    if (!used) unregistered.push_back(f);
  }
}

// Looks a record up by its displayed address and kind, so a caller holding just the shown texts
// can get back to the index. The first match wins.
std::optional<std::size_t> ZtModuleSensorList::findRegistered(const std::string& romText,
                                                              const std::string& kindText) const {
  for (std::size_t i = 0; i < count(); ++i) {
    const ZtModuleSensorRecord r = record(i);
    if (romCodeText(r.rom) == romText && moduleSensorKindText(r.kind) == kindText) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> ZtModuleSensorList::findUnregistered(const std::string& romText,
                                                                const std::string& kindText) const {
  for (std::size_t i = 0; i < unregistered.size(); ++i)
    if (romCodeText(unregistered[i].rom) == romText && moduleSensorKindText(unregistered[i].kind) == kindText) return i;
  return std::nullopt;
}

// Moves an unregistered sensor into the first free slot and returns that slot, or nothing when the
// entry is out of range or the table is full. Later unregistered entries move down by one, so
// indexes held by a caller become stale.
std::optional<std::size_t> ZtModuleSensorList::registerEntry(std::size_t entry) {
  if (entry >= unregistered.size() || count() >= kModuleSensors) return std::nullopt;
  const std::size_t n = count();
  ZtModuleSensorRecord r;
  r.rom = unregistered[entry].rom;
  r.kind = unregistered[entry].kind;
  // The default name is numbered from the slot: with two records present the new one is slot 2 and
  // is named DT_3.
  const std::string name = "DT_" + std::to_string(n + 1);
  // At most 20 of the 21 name bytes are filled, which keeps a terminating zero.
  std::copy_n(name.begin(), std::min<std::size_t>(name.size(), 20), r.name.begin());
  r.amin = kDefaultAmin;
  r.amax = kDefaultAmax;
  r.rmin = kDefaultRmin;
  r.rmax = kDefaultRmax;
  r.flags = 0x8F;
  setModuleSensorRecord(image, n, r);
  // The count is raised before the checksum is computed because byte 0 is part of the checked
  // data.
  image[0] = std::uint8_t(n + 1);
  updateModuleSensorCrc(image);
  unregistered.erase(unregistered.begin() + std::ptrdiff_t(entry));
  return n;
}

bool ZtModuleSensorList::removeRecord(std::size_t index) {
  const std::size_t n = count();
  if (index >= n) return false;
  const ZtModuleSensorRecord r = record(index);
  // The removed sensor is offered for registration again at once, without a new search, unless the
  // list is already at capacity.
  if (unregistered.size() < kModuleSensors) unregistered.push_back(ZtFoundSensor{r.rom, r.kind});
  // Closes the gap so records stay contiguous. Removing index 1 of 4 copies 2 to 1 and 3 to 2,
  // then clears slot 3 and sets the count to 3.
  for (std::size_t i = index; i + 1 < n; ++i) setModuleSensorRecord(image, i, record(i + 1));
  // Without this the old last record would remain behind the count, still be covered by the
  // checksum, and keep an emptied image from being recognised as all zero.
  std::memset(recAt(image, n - 1), 0, kModuleSensorRecordSize);
  image[0] = std::uint8_t(n - 1);
  updateModuleSensorCrc(image);
  return true;
}

void ZtModuleSensorList::applyToAll(std::size_t from) {
  if (from >= count()) return;
  const std::uint8_t* src = recAt(image, from) + 30;
  // 17 bytes from offset 30 are the four limits (16) and the flags byte (1). Address, kind and
  // name lie before them and stay individual to each sensor.
  std::array<std::uint8_t, 17> part{};
  std::copy_n(src, part.size(), part.begin());
  for (std::size_t i = 0; i < count(); ++i)
    if (i != from) std::copy(part.begin(), part.end(), recAt(image, i) + 30);
  updateModuleSensorCrc(image);
}

bool ZtModuleSensorList::setName(std::size_t index, const std::string& cp1251) {
  if (index >= count()) return false;
  std::uint8_t* p = recAt(image, index) + 9;
  // Clearing the whole field first removes the tail of a longer old name, which would otherwise
  // still affect the checksum; the copy stops at 20 bytes to leave the terminator.
  std::memset(p, 0, 21);
  std::memcpy(p, cp1251.data(), std::min<std::size_t>(cp1251.size(), 20));
  updateModuleSensorCrc(image);
  return true;
}

// `bit` is a mask, not a bit number: 0x04 changes the third bit and leaves the others as they
// were.
bool ZtModuleSensorList::setFlag(std::size_t index, std::uint8_t bit, bool on) {
  if (index >= count()) return false;
  std::uint8_t& f = recAt(image, index)[46];
  f = on ? std::uint8_t(f | bit) : std::uint8_t(f & ~bit);
  updateModuleSensorCrc(image);
  return true;
}

// Stores the values as given; their order and range are the business of checkLimit, which works on
// the typed texts.
void ZtModuleSensorList::setLimits(std::size_t index, float amin, float amax, float rmin, float rmax) {
  if (index >= count()) return;
  ZtModuleSensorRecord r = record(index);
  r.amin = amin;
  r.amax = amax;
  r.rmin = rmin;
  r.rmax = rmax;
  setModuleSensorRecord(image, index, r);
  updateModuleSensorCrc(image);
}

// ---- limits ---------------------------------------------------------------------------------------------------

std::optional<float> parseLimit(const std::string& text) {
  const auto v = common::readTypedFloat(text);
  if (!v) return std::nullopt;
  return float(*v);
}

// Checks the edited field against its neighbours in the order amin < rmin < rmax < amax and
// returns the message to show, or nothing when it is acceptable. Equal values are refused: rmax 40
// with amax 40 fails. A neighbour that does not parse is skipped, so one bad field does not block
// correcting another.
std::optional<std::string> checkLimit(ZtLimitField field, const ZtShownLimits& s) {
  const auto amin = parseLimit(s.amin), rmin = parseLimit(s.rmin), rmax = parseLimit(s.rmax),
             amax = parseLimit(s.amax);
  const char* tail = "\nИзменения отменены.";
  auto msg = [&](const char* t) { return std::string(t) + tail; };
  switch (field) {
    case ZtLimitField::Amin:
      if (!amin) return msg("Аварийная нижняя граница задана некорректно!");
      if (rmin && *amin >= *rmin) return msg("Аварийная нижняя граница должна быть меньше регламентной нижней границы!");
      if (*amin > 128) return msg("Аварийная нижняя граница должна быть меньше 128 градусов!");
      return std::nullopt;
    case ZtLimitField::Rmin:
      if (!rmin) return msg("Регламентная нижняя граница задана некорректно!");
      if (rmax && *rmin >= *rmax)
        return msg("Регламентная нижняя граница должна быть меньше регламентной верхней границы!");
      if (amin && *rmin <= *amin) return msg("Регламентная нижняя граница должна быть больше аварийной нижней границы!");
      if (*rmin > 128) return msg("Регламентная нижняя граница должна быть меньше 128 градусов!");
      return std::nullopt;
    case ZtLimitField::Rmax:
      if (!rmax) return msg("Регламентная верхняя граница задана некорректно!");
      if (amax && *rmax >= *amax)
        return msg("Регламентная верхняя граница должна быть меньше аварийной верхней границы!");
      if (rmin && *rmax <= *rmin)
        return msg("Регламентная верхняя граница должна быть больше регламентной нижней границы!");
      if (*rmax > 128) return msg("Регламентная верхняя граница должна быть меньше 128 градусов!");
      return std::nullopt;
    case ZtLimitField::Amax:
      if (!amax) return msg("Аварийная верхняя граница задана некорректно!");
      if (rmax && *amax <= *rmax)
        return msg("Аварийная верхняя граница должна быть больше регламентной верхней границы!");
      if (*amax > 128) return msg("Аварийная верхняя граница должна быть меньше 128 градусов!");
      return std::nullopt;
  }
  return std::nullopt;
}

// Decides whether a typed key may enter a limit field and returns the character to insert, which
// can differ from the key, since a comma becomes a point. It judges the text as it would be after
// insertion at the caret, not the key alone.
std::optional<char> limitKeyFilter(const std::string& text, int caret, char key) {
  if (key == '\b') return key;
  if (key == ',') key = '.';
  caret = std::clamp(caret, 0, int(text.size()));
  // The minus is settled before the trial parse, because a sign typed into an empty field is not
  // yet a number.
  if (key == '-') {
    if (caret != 0) return std::nullopt;
    return key;
  }
  if (key == '.' && caret == 0) return std::nullopt;
  if (key != '.' && (key < '0' || key > '9')) return std::nullopt;
  std::string would = text;
  would.insert(std::size_t(caret), 1, key);
  std::string probe = would;
  // A number still being typed may end in its point: "12." is tried as "12.0".
  if (!probe.empty() && probe.back() == '.') probe += '0';
  if (!parseLimit(probe)) return std::nullopt;
  if (key != '.') {
    const std::size_t dot = would.find('.');
    const std::string whole = would.substr(0, dot);
    // Three whole digits are allowed, plus one place for a sign: "-128" passes, "1280" does not.
    // After the point three digits fit, so adding a 6 to "12.345" is refused.
    const std::size_t maxWhole = !would.empty() && would[0] == '-' ? 4 : 3;
    if (whole.size() > maxWhole) return std::nullopt;
    if (dot != std::string::npos && would.size() - dot - 1 > 3) return std::nullopt;
  }
  return key;
}

std::string limitText(float v) {
  // Three fixed decimals guarantee a point for finite values, so stripping zeros cannot eat into
  // the whole part: 100 goes "100.000", "100.", "100", and 25.5 ends as "25.5".
  std::string s = common::formatC("%.3f", double(v));
  while (!s.empty() && s.back() == '0') s.pop_back();
  if (!s.empty() && s.back() == '.') s.pop_back();
  // A small negative such as -0.0001 rounds to "-0.000" and is trimmed to "-0".
  if (s == "-0") s = "0";
  return s;
}

// ---- the configuration word check -------------------------------------------------------------------------

Frame sensorCrcRequest(std::uint16_t m) { return Frame{0x00, '3', 22, std::uint8_t(m), std::uint8_t(m >> 8), 11}; }

std::optional<ZtSensorCrcReply> decodeSensorCrcReply(std::span<const std::uint8_t> r) {
  if (r.size() < 10 || r[0] != 0 || r[1] != '3' || r[2] != 22 || r[5] != 11) return std::nullopt;
  ZtSensorCrcReply c;
  c.module = common::loadU16Le(&r[3]);
  c.word = common::loadU16Le(&r[6]);
  // Bytes 6..7 hold the word and 8..9 its own CRC, so the four together must leave 0. A mismatch
  // is reported through `valid`, while a frame of another shape gives nothing.
  c.valid = Crc16Update(0xFFFF, &r[6], 4) == 0;
  return c;
}

bool sensorModuleChecked(const ZtModuleEntry& e, bool present) {
  return e.type == kModuleAnalog && firmwareAbove(e.hardware, 0x0101) && firmwareAbove(e.software, 0x0302) && present;
}

// Finds the next module to check from `first` on, sends its request and returns its index, or -1
// when none is left. Starting at 0 is a new pass and clears the areas; a later start continues the
// pass and keeps what was gathered.
int ZtSensorCrcCheck::start(int first) {
  if (first < 0 || first >= int(kModuleEntries)) return -1;
  m_timerOn = false;
  m_running = true;
  if (first == 0)
    for (auto& a : m_areas) a.fill(0);
  for (int i = first; i < int(kModuleEntries); ++i) {
    // Without a presence callback each module counts as present.
    const bool present = m_env.present ? m_env.present(std::size_t(i)) : true;
    if (!sensorModuleChecked(m_table.entry(std::size_t(i)), present)) continue;
    m_index = i;
    m_ticks = 0;
    m_step = 11;
    m_timerOn = true;
    // Sends the first request at once instead of after an interval. Index, step and timer flag
    // must be set before it, and this call already uses one of the allowed ticks.
    tick();
    return i;
  }
  m_running = false;
  m_index = -1;
  if (m_env.rebuildFrames) m_env.rebuildFrames();
  return -1;
}

void ZtSensorCrcCheck::finish() {
  m_running = false;
  if (m_env.rebuildFrames) m_env.rebuildFrames();
}

void ZtSensorCrcCheck::next() {
  // The last index must be caught here: start rejects an index of kModuleEntries before it touches
  // any state, so the pass would stay marked as running and the frames would not be rebuilt.
  if (m_index >= int(kModuleEntries) - 1 || m_index < 0) {
    finish();
    return;
  }
  start(m_index + 1);
}

// Schedules the configuration read for the next tick with a short interval, so that it runs from
// the timer and not inside the reply handler.
void ZtSensorCrcCheck::startRead() {
  m_ticks = 0;
  m_step = 14;
  m_interval = 10;
  m_timerOn = true;
}

void ZtSensorCrcCheck::tick() {
  if (!m_timerOn) return;
  // Restores the normal interval after the short one set by startRead.
  m_interval = 3000;
  // With m_timeout at 3, ticks 1 to 3 send the request and the fourth ends the whole pass, not
  // just this module. The pass is closed before timedOut is called, so that callback sees it as no
  // longer running.
  if (++m_ticks > m_timeout) {
    m_ticks = 0;
    m_timerOn = false;
    finish();
    if (m_env.timedOut) m_env.timedOut();
    return;
  }
  if (m_index < 0 || m_index >= int(kModuleEntries)) return;
  if (m_step == 11) {
    if (m_env.send) m_env.send(sensorCrcRequest(m_table.entry(std::size_t(m_index)).number));
  } else if (m_step == 14) {
    // Switched off before the read so that a tick arriving during readConfig does nothing, and
    // before next, which may switch it on again for the following module.
    m_timerOn = false;
    const std::size_t e = std::size_t(m_index);
    // The area is saved just after a successful read; either way the pass moves on.
    if (m_env.readConfig && m_env.readConfig(e) && m_env.saveArea) m_env.saveArea(e);
    next();
  }
}

void ZtSensorCrcCheck::onReply(std::span<const std::uint8_t> r) {
  m_timerOn = false;
  const auto c = decodeSensorCrcReply(r);
  if (!m_running || m_index < 0 || m_index >= int(kModuleEntries) || !c || !c->valid) return;
  const std::size_t e = std::size_t(m_index);
  if (c->module == m_table.entry(e).number) {
    // Compares the module's word with the local copy. A nonzero word that equals the stored
    // checksum means the copy is current and nothing is transferred; a missing or differing copy
    // leads to a read.
    if (c->word != 0) {
      ZtModuleSensorImage& area = m_areas[e];
      // A missing loader counts as a failed load, and a nonzero result leads to a read from the
      // module.
      const int loaded = m_env.loadArea ? m_env.loadArea(e, area) : -3;
      if (loaded != 0) {
        startRead();
      } else if (moduleSensorStoredCrc(area) != c->word) {
        // The outdated file and area go before the read, so a failed read does not leave old
        // settings looking valid.
        if (m_env.deleteFile) m_env.deleteFile(e);
        area.fill(0);
        startRead();
      } else {
        next();
      }
    } else {
      // Word 0 means the module holds no sensor configuration, so the local copy is dropped and no
      // read is made.
      if (m_env.deleteFile) m_env.deleteFile(e);
      m_areas[e].fill(0);
      next();
    }
    return;
  }
  // The answer came from another module than the one asked. The first two such answers restart the
  // pass from module 0; the third ends it. start does not reset the count, so it adds up across
  // restarts.
  if (++m_failures >= 3) {
    m_running = false;
    m_failures = 0;
    if (m_env.wrongModule) m_env.wrongModule();
    return;
  }
  start(0);
}

}  // namespace devices::zt
