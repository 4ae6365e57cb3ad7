// alarm_mask.cfg, the mask boxes and the state at "Ок".
#include "app/alarms/alarm_mask.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "common/ByteReader.h"
#include "common/file_util.h"

namespace app {
namespace {

// Converts eleven check boxes to mask bits and back, derives a device's state from its masked
// alarm bytes, and packs the mask table into a file image. AlarmMaskOk runs the chain under
// PollLock: boxes to mask, mask and kept bytes to state, table to image. The file is written after
// the lock is released. Both conversions walk kBoxes by position, so its order is also the order
// of AlarmMaskChecks.
constexpr AlarmMaskBox kBoxes[kAlarmMaskBoxCount] = {
    {"DSL A - SEGd", 0, 0},
    {"DSL A - LOSd", 0, 1},
    {"DSL B - SEGd", 0, 2},
    {"DSL B - LOSd", 0, 3},
    {"Ethernet - нет подключения", 0, 4},
    {"1E1 - AIS(Сигнал оповещения аварии)", 1, 5},
    {"1E1 - LOF(Потеря цикла)", 1, 6},
    {"1E1 - LOS(Нет сигнала)", 1, 7},
    {"2E1 - AIS(Сигнал оповещения аварии)", 2, 5},
    {"2E1 - LOF(Потеря цикла)", 2, 6},
    {"2E1 - LOS(Нет сигнала)", 2, 7},
};

constexpr std::size_t kUsedMaskBytes = 3;  // alarm bytes 3, 4 and 5 of a type 7 status reply

}  // namespace

std::span<const AlarmMaskBox, kAlarmMaskBoxCount> alarmMaskBoxes() { return std::span(kBoxes); }

AlarmMaskChecks alarmMaskChecksOf(const AlarmMaskEntry& entry) {
  AlarmMaskChecks out{};
  for (std::size_t i = 0; i < kAlarmMaskBoxCount; ++i)
    out[i] = !(entry.mask[kBoxes[i].maskByte] & (1u << kBoxes[i].bit));
  return out;
}

void applyAlarmMaskChecks(AlarmMaskEntry& entry, std::uint16_t typeCode, const AlarmMaskChecks& checks) {
  // The loop below only sets bits, so without this clearing a newly checked box would leave its
  // old bit standing.
  for (std::size_t j = 0; j < kUsedMaskBytes; ++j) entry.mask[j] = 0;
  entry.type_code = typeCode;
  for (std::size_t i = 0; i < kAlarmMaskBoxCount; ++i)
    if (!checks[i]) entry.mask[kBoxes[i].maskByte] |= std::uint8_t(1u << kBoxes[i].bit);
}

// With only "DSL A - LOSd" unchecked, mask[0] is 0x02: kept bytes {0x03, 0, 0} give 3, while
// {0x01, 0, 0} give 1.
std::optional<std::uint8_t> maskedDeviceState(const AlarmMaskEntry& entry, const std::vector<std::uint8_t>& kept) {
  if (kept.empty()) return std::nullopt;
  // The kept bytes of type 7 are alarm bytes 3, 4 and 5; mask byte j covers alarm byte j + 3.
  for (std::size_t j = 0; j < kUsedMaskBytes && j < kept.size(); ++j)
    if (entry.mask[j] & kept[j]) return std::uint8_t(3);
  return std::uint8_t(1);
}

std::vector<std::uint8_t> encodeAlarmMaskFile(std::span<const AlarmMaskEntry> entries) {
  std::vector<std::uint8_t> out;
  // Entry 0 is never written. Returning here also keeps size() - 1 from wrapping on an empty span.
  if (entries.size() <= 1) return out;
  out.resize((entries.size() - 1) * kAlarmMaskEntrySize);
  for (std::size_t i = 1; i < entries.size(); ++i) {
    // Entry 1 lands at byte 0, entry 2 at byte 66.
    std::uint8_t* p = out.data() + (i - 1) * kAlarmMaskEntrySize;
    common::storeU16Le(p, entries[i].type_code);
    std::memcpy(p + 2, entries[i].mask.data(), kAlarmMaskBytes);
  }
  return out;
}

AlarmMaskEntry decodeAlarmMaskEntry(std::span<const std::uint8_t, kAlarmMaskEntrySize> bytes) {
  AlarmMaskEntry e;
  e.type_code = common::loadU16Le(bytes.data());
  std::copy_n(bytes.begin() + 2, kAlarmMaskBytes, e.mask.begin());
  return e;
}

bool SaveAlarmMaskFile(const std::string& path, const DeviceTables& tables, std::string* error) {
  // The span includes the unwritten entry 0, hence DeviceCount + 1; the minimum keeps it inside
  // the table.
  const std::size_t n = std::min<std::size_t>(tables.AlarmMaskTable.size(), std::size_t(tables.DeviceCount) + 1);
  const std::vector<std::uint8_t> image =
      encodeAlarmMaskFile(std::span<const AlarmMaskEntry>(tables.AlarmMaskTable.data(), n));
  std::string why;
  if (common::writeFileAtomic(path, image, &why)) return true;
  if (error) *error = "Не удалось записать файл " + path + ": " + why;
  return false;
}

AlarmMaskOkResult AlarmMaskOk(DeviceTables& tables, std::uint16_t index, const AlarmMaskChecks& checks,
                              const std::string& path) {
  AlarmMaskOkResult r;
  std::vector<std::uint8_t> image;
  {
    std::lock_guard<std::mutex> lock(tables.PollLock);
    DeviceRecord* dev = tables.device(index);
    DevicePollNode* node = tables.pollNode(index);
    if (!dev || !node || index >= tables.AlarmMaskTable.size()) return r;
    r.found = true;
    AlarmMaskEntry& entry = tables.AlarmMaskTable[index];
    applyAlarmMaskChecks(entry, dev->type_code, checks);
    r.newState = maskedDeviceState(entry, node->prev_alarm_bytes);
    // Without kept bytes there is nothing to judge by, so the state stays as it was.
    if (r.newState) dev->state = *r.newState;
    const std::size_t n = std::min<std::size_t>(tables.AlarmMaskTable.size(), std::size_t(tables.DeviceCount) + 1);
    // Encoding under the lock gives the file one consistent view of the table without holding the
    // lock during disk access.
    image = encodeAlarmMaskFile(std::span<const AlarmMaskEntry>(tables.AlarmMaskTable.data(), n));
  }
  std::string why;
  // A failed write does not undo the change: the table keeps the new mask and state while the old
  // file stays.
  r.saved = common::writeFileAtomic(path, image, &why);
  if (!r.saved) r.error = "Не удалось записать файл " + path + ": " + why;
  return r;
}

}  // namespace app
