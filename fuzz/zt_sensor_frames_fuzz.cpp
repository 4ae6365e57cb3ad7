// Replies of the sensor, key and archive exchanges: the voltage sample frame decoder and every machine's
// reply handler (the analog-input module's sensor bus poll among them), fed the input as one reply and as a
// run of replies split at each 0x00 'x' boundary guess.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "devices/site_controller/zt_key_transfer.h"
#include "devices/site_controller/zt_module_dt_poll.h"
#include "devices/site_controller/zt_module_sensors.h"
#include "devices/site_controller/zt_onewire.h"
#include "devices/site_controller/zt_sensor_transfer.h"
#include "devices/site_controller/zt_volt_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::zt;
  const std::span<const std::uint8_t> in(data, size);
  if (auto f = decodeSampleFrame(in)) {
    std::vector<ZtArchiveSample> all;
    appendSamples(all, *f);
    buildVoltChart(all, ZtMeterLimits{"m", 60, 1, 2, 3, 4, 15});
    archiveText(all, "m");
  }
  // The input in pieces of up to 240 bytes (the length of a reply) to each machine.
  ZtVoltArchive a;
  a.setMeter(16);
  ZtOneWireImage img;
  ZtFoundSensors found{};
  ZtOneWireQuery q(img, found, ZtOneWireEnv{});
  q.start(100);
  ZtOneWireWrite w;
  w.start(100);
  ZtKeyTransferMachine kr, kw;
  kr.startRead();
  kr.tick();
  kw.startWrite(ZtKeyUserList{});
  kw.tick();
  ZtModuleSensorImage area{};
  ZtSensorTransfer t8, t13;
  t8.start(1, 8, area, 100);
  t13.start(1, 13, area, 100, true);
  ZtModuleTable table;
  std::array<ZtModuleSensorImage, kModuleEntries> areas{};
  ZtSensorCrcCheck check(table, areas, ZtSensorCheckEnv{});
  ZtModuleDtPoll bus;
  bus.setTickLimit(1000);
  bus.start(101, 0x0201);
  for (std::size_t at = 0; at < size;) {
    const std::size_t n = std::min<std::size_t>(240, std::size_t(data[at]) + 1);
    const std::span<const std::uint8_t> r = in.subspan(at + 1, std::min(n, size - at - 1));
    at += 1 + r.size();
    a.tick();
    a.onReply(r);
    q.onReply(r);
    q.tick();
    w.onReply(r, img);
    kr.onReply(r);
    kw.onReply(r);
    t8.onReply(r);
    t13.onReply(r);
    if (r.size() > 1 && r[0] == 1) t8.answer(r[1] & 1);
    check.onReply(r);
    bus.onReply(r);
    if (bus.found().size() > kDtPollSensors) __builtin_trap();
    std::array<ZtValueRecord, kOneWireSensors> temps{};
    decodeTemperatures(r, r.size() > 2 ? r[2] : 0, temps);
    decodeSensorPresence(r);
    decodeSensorCrcReply(r);
  }
  return 0;
}
