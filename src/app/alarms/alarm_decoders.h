// Per-family decoders of the alarm bytes of the status reply (service port 0x2002) into journal events.
//
// A decoder is a plain function: from the bytes it kept after its last run (or none before its first run
// since the profile load) and the alarm data (the status payload, or the type 7 detail buffer; none means
// "returned to norm") to the events to journal and the new kept bytes. It touches no table, no lock and no
// journal; the caller (DeviceStatusUpdate, AlarmDetailReply) stores the kept bytes and pushes the events.
//
// Bytes are numbered within the alarm data: byte 0 is the status byte, bytes 1..2 the configuration word,
// the family's alarm bytes follow. A reply shorter than the bytes a family reads leaves the bytes it did not
// carry unchanged: they raise no event and their kept value stays as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace app {

// The state an event is journalled with; kAlarmStateAsIs means the device's state as it stands.
inline constexpr std::uint8_t kAlarmStateAsIs = 0;

struct AlarmEvent {
  std::string text;                         // UTF-8; the journal stores it as Windows-1251
  std::uint8_t state = kAlarmStateAsIs;     // 1 norm, 2 warning, 3 alarm, or kAlarmStateAsIs
  bool operator==(const AlarmEvent&) const = default;
};

using AlarmKeptBytes = std::optional<std::vector<std::uint8_t>>;

struct AlarmDecodeResult {
  std::vector<AlarmEvent> events;
  AlarmKeptBytes kept;  // the decoder's bytes after this run (none only for families that keep nothing)
};

// What a decoder may know about its device beyond the bytes: the polled-block kind name of a host
// (GetPolledBlockKindName, UTF-8) for the norm text of type codes 1 and 2.
struct AlarmDecoderContext {
  std::string blockKindName;
};

using AlarmDecoderFn = AlarmDecodeResult (*)(const AlarmKeptBytes& kept,
                                             std::optional<std::span<const std::uint8_t>> data,
                                             const AlarmDecoderContext& ctx);

struct AlarmDecoderEntry {
  std::uint16_t typeCode;  // 0: the row for every type code not listed
  std::size_t keptSize;    // bytes kept between runs (0: none)
  AlarmDecoderFn decode;
};

// The one table from device type code to decoder (every family with its own alarm layout and "any other").
std::span<const AlarmDecoderEntry> alarmDecoderTable();

// The table row of a type code ("any other" for a code not listed).
const AlarmDecoderEntry& findAlarmDecoder(std::uint16_t typeCode);

// Runs the decoder of the type code. This is the pure core of DeviceAlarmTextDispatch (device_status.h),
// which adds the device's kept bytes and pushes the events.
AlarmDecodeResult DeviceAlarmTextDecode(std::uint16_t typeCode, const AlarmKeptBytes& kept,
                                        std::optional<std::span<const std::uint8_t>> data,
                                        const AlarmDecoderContext& ctx = {});

}  // namespace app
