// ФНУ-83М files and records: a ".cfg" file that loads is written back with the same record bytes, one that does
// not leaves the record untouched; the bytes as a station, remote and agreed record then run through the
// agreed plan and the channel plan, which must keep the record's counts within the line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/dts/fnu83m_plan.h"

using namespace devices::dts;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Fnu83mConfig c;
  c.setWord(0x55AA);
  const Fnu83mConfig before = c;
  if (decodeCfgFile(bytes, c) == CfgResult::Ok) {
    const auto again = encodeCfgFile(c);
    if (std::memcmp(again.data() + 16, data + 16, kCfgFileSize - 16) != 0 || c.word() != 0x55AA) std::abort();
  } else if (!(c == before)) {
    std::abort();
  }
  Fnu83mState st;
  auto take = [&](std::size_t off, Fnu83mConfig& into) {
    for (std::size_t i = 0; i < kRecordSize && off + i < size; ++i) into[i] = data[off + i];
  };
  take(0, st.station);
  take(kRecordSize, st.remote);
  st.agreed = st.station;
  if (size > 2 * kRecordSize) {
    st.tbChans = data[2 * kRecordSize] % 40;
    st.tbClients = data[2 * kRecordSize] / 16;
  }
  (void)computeAgreedConfig(st);
  applyStationRecord(st);
  recalcChannelPlan(st);
  if (st.station[14] > 30 || st.station[15] > 16 || st.station[16] > 8) std::abort();
  (void)stationCode(st.station);
  (void)remoteCode(st.agreed);
  Fnu83mConfig w;
  (void)decodeConfigReply(bytes, w);
  (void)applyWriteCommand(bytes, w);
  return 0;
}
