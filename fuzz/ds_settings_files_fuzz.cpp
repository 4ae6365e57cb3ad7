// The profile's dispatcher files: ds.cfg, dsqueues.cfg, dstrace.cfg, dsmulticall.cfg and DSDevices.dat, each
// read from the same input; what loads is written again and read back, and what reads back writes the same
// bytes again (ds.cfg and DSDevices.dat compared whole).
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "dispatch/engine/ds_devices_file.h"
#include "dispatch/engine/ds_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::engine;
  const std::span<const std::uint8_t> in(data, size);
  std::vector<common::DeviceRecord> table(3);
  table[2].type_code = 16;
  table[2].setName("IB2-KB5");
  DsSettings s;
  DsSettingsDefaults(s);
  decodeDsCfg(in, s, table);
  if (s.num_digits < 2 || s.num_digits > 11) __builtin_trap();
  decodeDsQueues(in, s.queues);
  (void)decodeDsTrace(in, s.trace);
  decodeDsMultiCalls(in, s.multicalls);
  DsSettings t;
  DsSettingsDefaults(t);
  const auto cfg = encodeDsCfg(s);
  decodeDsCfg(cfg, t, table);
  if (encodeDsCfg(t) != cfg) __builtin_trap();
  decodeDsQueues(encodeDsQueues(s.queues), t.queues);
  if (t.queues != s.queues) __builtin_trap();
  decodeDsMultiCalls(encodeDsMultiCalls(s.multicalls), t.multicalls);
  if (t.multicalls != s.multicalls) __builtin_trap();

  DsNodeList list;
  if (decodeDsDevices(in, list) == 0) {
    // Only a list with the ids 1..N is written; what is written reads back whole.
    const auto image = encodeDsDevices(list);
    DsNodeList back;
    if (!image.empty() && (decodeDsDevices(image, back) != 0 || back.size() != list.size() ||
                           encodeDsDevices(back) != image))
      __builtin_trap();
  }
  return 0;
}
