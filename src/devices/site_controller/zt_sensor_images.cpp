// The 1-Wire and sensor-module images and their files.
#include "devices/site_controller/zt_sensor_images.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "common/ByteReader.h"
#include "common/crc16.h"
#include "common/file_util.h"

namespace devices::zt {

namespace {
}  // namespace

std::uint16_t ZtOneWireImage::configWord() const { return common::loadU16Le(&m_bytes[0]); }
void ZtOneWireImage::setConfigWord(std::uint16_t w) { common::storeU16Le(&m_bytes[0], w); }
std::uint8_t ZtOneWireImage::registeredCount() const {
  // The count byte can come from a file unchecked, so it is cut to 20 before a caller loops over
  // the tables: a stored 37 reads as 20, while the byte itself stays 37.
  return std::min<std::uint8_t>(m_bytes[2], std::uint8_t(kOneWireSensors));
}

bool ZtSensorId::romZero() const {
  return std::all_of(rom.begin(), rom.end(), [](std::uint8_t b) { return b == 0; });
}

ZtSensorId ZtOneWireImage::sensorId(std::size_t i) const {
  ZtSensorId id;
  if (i >= kOneWireSensors) return id;
  // Entry 2 starts at 3 + 2 * 10 = 23: the ROM in bytes 23..30, the kind in 31..32, low byte
  // first. An index of 20 or more has already returned as an empty entry.
  const std::uint8_t* p = &m_bytes[kSensorIdsOffset + i * kSensorIdSize];
  std::memcpy(id.rom.data(), p, 8);
  id.kind = common::loadU16Le(p + 8);
  return id;
}

void ZtOneWireImage::setSensorId(std::size_t i, const ZtSensorId& id) {
  if (i >= kOneWireSensors) return;
  std::uint8_t* p = &m_bytes[kSensorIdsOffset + i * kSensorIdSize];
  std::memcpy(p, id.rom.data(), 8);
  common::storeU16Le(p + 8, id.kind);
}

ZtSensorRecord ZtOneWireImage::record(std::size_t i) const {
  ZtSensorRecord r;
  if (i >= kOneWireSensors) return r;
  // Record 1 starts at 203 + 46 = 249 and has its channel at 269. Record 19 ends at 1123, exactly
  // the image size.
  const std::uint8_t* p = &m_bytes[kSensorRecordsOffset + i * kSensorRecordSize];
  std::memcpy(r.name.data(), p, 20);
  // A stored name may fill all 20 bytes; the forced zero lets it be read as a C string.
  // setRecord() copies the name as given, so reading and writing back a full name drops its last
  // byte.
  r.name[19] = 0;
  r.channel = p[20];
  r.factor = common::loadF32Le(p + 21);
  r.amin = common::loadF32Le(p + 25);
  r.amax = common::loadF32Le(p + 29);
  r.rmin = common::loadF32Le(p + 33);
  r.rmax = common::loadF32Le(p + 37);
  r.offset = common::loadF32Le(p + 41);
  r.flags = p[45];
  return r;
}

void ZtOneWireImage::setRecord(std::size_t i, const ZtSensorRecord& r) {
  if (i >= kOneWireSensors) return;
  std::uint8_t* p = &m_bytes[kSensorRecordsOffset + i * kSensorRecordSize];
  std::memcpy(p, r.name.data(), 20);
  p[20] = r.channel;
  common::storeF32Le(p + 21, r.factor);
  common::storeF32Le(p + 25, r.amin);
  common::storeF32Le(p + 29, r.amax);
  common::storeF32Le(p + 33, r.rmin);
  common::storeF32Le(p + 37, r.rmax);
  common::storeF32Le(p + 41, r.offset);
  p[45] = r.flags;
}

std::size_t ZtOneWireImage::measuredCount() const {
  std::size_t n = 0;
  // Tests the channel byte in place. A freshly built image is all zero and counts 20, since 0 is a
  // slot and not off.
  for (std::size_t i = 0; i < kOneWireSensors; ++i)
    if (m_bytes[kSensorRecordsOffset + i * kSensorRecordSize + 20] != kSensorOff) ++n;
  return n;
}

void ZtOneWireImage::setMissingFileDefaults() {
  m_bytes[2] = 0;
  std::memset(&m_bytes[kSensorIdsOffset], 0, kOneWireSensors * kSensorIdSize);
  for (std::size_t i = 0; i < kOneWireSensors; ++i) {
    std::uint8_t* p = &m_bytes[kSensorRecordsOffset + i * kSensorRecordSize];
    p[20] = kSensorOff;
    // The floats go in at their offsets instead of through setRecord(), which would also overwrite
    // the name and the flags. The limits r 18..28 lie inside the limits a 14..32.
    common::storeF32Le(p + 21, 1.0f);
    common::storeF32Le(p + 25, 14.0f);
    common::storeF32Le(p + 29, 32.0f);
    common::storeF32Le(p + 33, 18.0f);
    common::storeF32Le(p + 37, 28.0f);
    common::storeF32Le(p + 41, 0.0f);
  }
}

void ZtOneWireImage::loadFromFile(std::span<const std::uint8_t> file) {
  // memcpy must not be given a null pointer even for zero bytes, hence the test. A file longer
  // than 1123 bytes is cut.
  if (!file.empty()) std::memcpy(m_bytes.data(), file.data(), std::min(file.size(), kOneWireImageSize));
}

std::string oneWirePath(const std::string& devCfg, std::uint16_t n) {
  return common::joinPath(devCfg, std::to_string(n) + "_OneWire_0_DT.cfg");
}
std::string moduleSensorPath(const std::string& devCfg, std::uint16_t n, std::uint16_t module) {
  return common::joinPath(devCfg, std::to_string(n) + "_conf_dt_ZT86_" + std::to_string(module) + ".cfg");
}

void loadOneWireConfig(const std::string& path, ZtOneWireImage& image) {
  const auto file = common::readWholeFile(path);
  if (!file) {
    image.setMissingFileDefaults();
    return;
  }
  image.loadFromFile(*file);
}

bool saveOneWireConfig(const std::string& path, const ZtOneWireImage& image) {
  const auto& b = image.bytes();
  return common::writeFileAtomic(path, std::span<const std::uint8_t>(b.data(), b.size()));
}

std::uint16_t moduleSensorStoredCrc(const ZtModuleSensorImage& img) { return common::loadU16Le(&img[941]); }
std::uint16_t moduleSensorComputedCrc(const ZtModuleSensorImage& img) { return Crc16Update(0xFFFF, img.data(), 941); }

int loadSensorModuleConfig(const std::string& path, ZtModuleSensorImage& area) {
  area.fill(0);
  const auto file = common::readWholeFile(path);
  if (!file) return -3;
  // A longer file passes and its tail is ignored. The CRC is not compared here:
  // moduleSensorStoredCrc() and moduleSensorComputedCrc() give a caller both sides.
  if (file->size() < kModuleSensorImageSize) return -2;
  // A count above 20 would make readers walk past the 20 records: the file is refused.
  if ((*file)[0] > 20) return -5;
  std::memcpy(area.data(), file->data(), kModuleSensorImageSize);
  return 0;
}

int saveSensorModuleConfig(const std::string& path, const ZtModuleSensorImage& area) {
  // The CRC bytes go out as they stand in the area; nothing is recomputed on saving.
  return common::writeFileAtomic(path, std::span<const std::uint8_t>(area.data(), area.size())) ? 0 : 1;
}

}  // namespace devices::zt
