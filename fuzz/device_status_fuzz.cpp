// Status replies and alarm decoding: every family decoder of the table over the input's kept bytes and alarm
// data, then a small device table driven through status replies, loss of link and the alarm-detail cycle.
// Input: kept bytes and alarm data (16-bit length first each), the devices' identities, then events.
#include <cstdint>
#include <vector>

#include "app/alarms/alarm_decoders.h"
#include "app/alarms/device_status.h"
#include "app/profile/device_table.h"
#include "support/fuzz_support.h"

namespace {

constexpr std::uint16_t kDevices = 4;
constexpr int kMaxEvents = 48;

void decoders(fuzz::Input& in) {
  const auto keptBytes = in.part();
  const auto alarm = in.part();
  const bool hasKept = in.flag();
  const bool returnedToNorm = in.flag();
  app::AlarmKeptBytes kept;
  if (hasKept) kept = fuzz::toVector(keptBytes);
  std::optional<std::span<const std::uint8_t>> data;
  if (!returnedToNorm) data = alarm;
  app::AlarmDecoderContext ctx;
  ctx.blockKindName = "block";
  for (const auto& row : app::alarmDecoderTable()) {
    auto r = app::DeviceAlarmTextDecode(row.typeCode, kept, data, ctx);
    // A decoder given its own kind of kept bytes (or none) keeps as many as its row says.
    const bool ownKept = !kept || kept->size() == row.keptSize;
    if (row.keptSize && ownKept && r.kept && r.kept->size() != row.keptSize) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  decoders(in);

  static app::DeviceTables tables;
  app::DeviceStatusModule& m = app::deviceStatusModule();
  m.reset();
  m.tables = &tables;
  m.hooks.journal = [](const common::DeviceRecord*, std::string_view) {};
  m.hooks.send = [](const common::Addr4&, std::uint16_t, std::span<const std::uint8_t>) {};
  m.hooks.internalErrorBox = [] {};
  m.hooks.pingWatches = [](int) { return false; };
  m.hooks.nowSeconds = [] { return 1000u; };
  const bool ack = in.flag();
  m.hooks.settings = [ack] {
    app::StatusSettings s;
    s.ackEnabled = ack;
    return s;
  };

  const auto table = app::alarmDecoderTable();
  std::lock_guard<std::mutex> g(tables.PollLock);
  tables.allocate(kDevices);
  for (std::uint16_t i = 1; i <= kDevices; ++i) {
    auto& d = tables.DeviceTable[i];
    d.node_id = static_cast<std::uint16_t>(100 + i);
    d.type_code = table[in.u8() % table.size()].typeCode;
    d.hw_version = in.u16();
    d.sw_version = in.u16();
    d.has_blocks = in.u8() & 1;
    d.block_kind = in.u8();
    d.peer_node[0] = static_cast<std::uint16_t>(100 + in.u8() % (kDevices + 2));  // may name no device
    d.net_address = {10, 0, 0, static_cast<std::uint8_t>(i)};
    d.state = app::kDevStateNorm;
    tables.PollTable[i].last_state = app::kDevStateNorm;
  }
  for (int e = 0; e < kMaxEvents && in.left(); ++e) {
    const std::uint8_t op = in.u8();
    const int dev = 1 + (op >> 3) % kDevices;
    switch (op % 5) {
      case 0: {
        const auto payload = in.part();
        if (tables.DeviceTable[dev].state >= app::kDevStateNoLink) tables.DeviceTable[dev].state = app::kDevStateRestored;
        app::DeviceStatusUpdate(dev, payload);
        break;
      }
      case 1:
        tables.DeviceTable[dev].state = app::kDevStateNoLink;
        app::DeviceStatusUpdate(dev, std::nullopt);
        break;
      case 2:
        app::AlarmDetailReply(dev, in.part());
        break;
      case 3:
        app::AlarmDetailMask(dev);
        app::SendAlarmDetailRequest(dev);
        break;
      default:
        app::DeviceAlarmTextDispatch(dev, in.part());
        break;
    }
  }
  tables.clear();
  return 0;
}
