// The site controller's protocol on service port 11269: request builders, the decoders of the replies the
// main window keeps for itself (each checks its length first), and the one routing table from a reply's
// first bytes to the window that receives it, with a handler slot per receiver (empty until that window
// exists: its replies are dropped and counted).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "devices/site_controller/zt_config.h"

namespace devices::zt {

inline constexpr std::uint16_t kServicePort = 11269;  // 0x2C05
using Frame = std::vector<std::uint8_t>;

// ---- requests ---------------------------------------------------------------------------------------------

Frame identityRequest();                                   // 00 01
Frame analogRequest(std::span<const std::uint8_t> inputs);  // 00 05 n i1..in (n <= 7)
Frame discreteRequest(std::span<const std::uint8_t> indices);  // 00 07 n k1..kn (n <= 8)
Frame clockRequest();                                      // 00 10
Frame keyRequest();                                        // 00 '@'
Frame moduleIdRequest();                                   // 00 '%'
Frame modulePresenceRequest();                             // 00 '&'
Frame sensorPresenceRequest();                             // 00 'G'
Frame temperaturesRequest(std::uint8_t sensors);           // 00 'M' n
Frame disarmFlagsRequest();                                // 00 'a'
// 00 'Y' input action CRC16(input, action) LE; action 1 = put on guard, 2 = take off guard.
Frame armRequest(std::uint8_t input, std::uint8_t action);
// Configuration transfer.
Frame writeAnalogRequest(std::uint8_t index, const ZtAnalogParam& p);     // 01 01 i + 94 bytes
Frame writeDiscreteRequest(std::uint8_t index, const ZtDiscreteParam& p); // 01 02 j + 108 bytes
Frame applyRequest();                                                     // 01 03
Frame readAnalogRequest(std::uint8_t index);                              // 00 06 i
Frame readDiscreteRequest(std::uint8_t index);                            // 00 08 j

// ---- decoders ---------------------------------------------------------------------------------------------

struct ZtIdentity {
  std::uint16_t type = 0, model = 0, firmware = 0;  // big-endian on the wire
  std::uint16_t configId = 0;                       // little-endian on the wire
};
std::optional<ZtIdentity> decodeIdentity(std::span<const std::uint8_t> reply);  // 10 bytes

struct ZtValueRecord {
  std::uint8_t raw = 0;
  std::uint8_t flags = 0;  // bits 0..1 warning, bits 2..3 alarm
  float value = 0;
  bool reported = false;   // an analog value reply carried it (not a wire field)
};
using AnalogValues = std::array<ZtValueRecord, kAnalogCount>;
using DiscreteValues = std::array<std::array<std::uint8_t, 3>, kDiscreteCount>;
// [00 05 n {input, 6 bytes} x n]: n held to 23, inputs 0..22 stored, others skipped; a record cut short by
// the datagram's end ends the walk. Nothing when the header is short; otherwise the number stored.
std::optional<std::size_t> decodeAnalogValues(std::span<const std::uint8_t> reply, AnalogValues& into);
// [00 07 n {index, 3 bytes} x n]: n held to 8, indices 0..7 stored.
std::optional<std::size_t> decodeDiscreteValues(std::span<const std::uint8_t> reply, DiscreteValues& into);

struct ZtClock {
  std::uint16_t year = 0;
  std::uint8_t month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool hasTemperature = false;
  std::int16_t temperature = 0;  // units of 0.25 degrees
  bool valid = false;            // a clock reply has been stored
};
std::optional<ZtClock> decodeClock(std::span<const std::uint8_t> reply);  // 2 + 12 bytes

struct ZtKey {
  bool present = false;
  std::array<std::uint8_t, 8> key{};
};
std::optional<ZtKey> decodeKey(std::span<const std::uint8_t> reply);  // 2 + 17 bytes

// [00 'a' 8 flags, CRC16 LE]; nothing when short or when the CRC over the 10 bytes from byte 2 is not 0.
std::optional<std::array<std::uint8_t, kDiscreteCount>> decodeDisarmFlags(std::span<const std::uint8_t> reply);
// [00 '%' id LE].
std::optional<std::uint16_t> decodeModuleId(std::span<const std::uint8_t> reply);
// [00 03 discrete analog]: the numbers of inputs, held to 8 and 23.
std::optional<std::pair<std::uint8_t, std::uint8_t>> decodeInputCounts(std::span<const std::uint8_t> reply);

// Transfer replies. Read replies carry their index in byte 2 and are whole only at 97 / 111 bytes with an
// index inside the image.
std::optional<std::pair<std::uint8_t, ZtAnalogParam>> decodeReadAnalog(std::span<const std::uint8_t> reply);
std::optional<std::pair<std::uint8_t, ZtDiscreteParam>> decodeReadDiscrete(std::span<const std::uint8_t> reply);
// [01 03 x x id LE]: the new identifier.
std::optional<std::uint16_t> decodeApply(std::span<const std::uint8_t> reply);

// ---- routing ----------------------------------------------------------------------------------------------

// Every receiver a reply on port 11269 can have. The main window's own decoders are Main*; the others are
// the family's further windows.
enum class ZtReceiver : std::uint8_t {
  None,
  MainIdentity, MainInputCounts, MainAnalog, MainDiscrete, MainClock, MainModuleId, MainStatusChunk, MainKey,
  MainOneWire, MainTemperatures, MainDisarm, MainModuleSensorValue, MainSensorCheck, MainSerialBridge,
  Calibration, Journal, Modem, Firmware, Ethernet, Statistics, ModTransfer, Modules, ModuleWindows, DtList,
  LoadKeys, SaveKeys, VoltageChart, Options, AddOptions, VoltageCalibration, CurrentCalibration, Mod86,
  ProgDt, ModuleDtList, ReqDtConfig,
  Count
};
inline constexpr std::size_t kReceiverCount = std::size_t(ZtReceiver::Count);

// One row of the table: the receivers in order. `ifShown`: only while the receiver is shown. `alternative`:
// the first receiver when it is shown, else the second.
struct ZtRoute {
  ZtReceiver first = ZtReceiver::None;
  ZtReceiver second = ZtReceiver::None;
  bool ifShown = false;
  bool alternative = false;
  std::size_t minLength = 2;  // shorter replies are dropped and counted
};
// The row for a reply (a reply under 2 bytes, op1 above 99 and unknown codes give receiver None).
ZtRoute routeFor(std::span<const std::uint8_t> reply);

class ZtDispatcher {
 public:
  using Handler = std::function<void(std::span<const std::uint8_t>)>;
  using Shown = std::function<bool()>;
  // A receiver's handler (empty: not built, its replies are dropped) and whether it is shown (empty: yes).
  void set(ZtReceiver r, Handler handler, Shown shown = {});
  bool has(ZtReceiver r) const { return bool(m_slots[std::size_t(r)].handler); }
  // Hands the reply to its receivers; false when nobody took it.
  bool dispatch(std::span<const std::uint8_t> reply);

  std::uint32_t dropped() const { return m_dropped; }  // no receiver, not built or not shown
  std::uint32_t shortReplies() const { return m_short; }

 private:
  bool shown(ZtReceiver r) const;
  bool deliver(ZtReceiver r, std::span<const std::uint8_t> reply);
  struct Slot {
    Handler handler;
    Shown shown;
  };
  std::array<Slot, kReceiverCount> m_slots{};
  std::uint32_t m_dropped = 0, m_short = 0;
};

}  // namespace devices::zt
