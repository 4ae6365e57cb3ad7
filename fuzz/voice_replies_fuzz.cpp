// Voice block replies: a run of datagrams [port u16 LE][length][payload] after a started read, write and error
// reception, handed to the exchange and to every report decoder; byte 0 picks the firmware.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/voice_block/voice_exchange.h"
#include "devices/voice_block/voice_stats.h"

using namespace devices::voice;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static constexpr std::uint16_t kFirmware[8] = {1025, 1026, 1030, 1032, 1034, 1036, 1038, 1039};
  VoiceImage img;
  VoiceExchange ex(img, VoiceExchangeHooks{});
  ex.firmware = kFirmware[data[0] & 7];
  ex.dsEnabled = (data[0] & 8) != 0;
  if (data[0] & 16) ex.StartConfigWrite(); else ex.StartConfigRead();
  ex.OpenErrorReception();
  std::size_t at = 1;
  int packets = 0;
  while (at + 3 <= size && packets++ < 64) {
    const std::uint16_t port = std::uint16_t(data[at] | (data[at + 1] << 8));
    std::size_t len = data[at + 2];
    at += 3;
    if (len > size - at) len = size - at;
    const std::uint8_t* p = data + at;
    at += len;
    ex.HandleReply(port, p, len);
    if ((port & 7) == 0) ex.Timer1Timer();
    if ((port & 15) == 1) ex.Tmr1Timer();
    (void)DecodeRs485Stat(p, len);
    (void)DecodePppStat(p, len);
    (void)DecodeEthStat(p, len);
    if (const auto r = DecodeRamStat(p, len)) (void)SystemPageLines(p, len, ex.firmware, *r);
    (void)DecodeE1Errors(p, len);
    (void)DecodeChecksum(p, len);
    (void)DecodeRadioPath(p, len);
    (void)DecodeDtmf(p, len);
    (void)DecodeTraceReply(p, len, std::uint16_t(packets));
  }
  if (img.dsPhonesNum < 0 || img.dsPhonesNum > 4 * 3) std::abort();
  return 0;
}
