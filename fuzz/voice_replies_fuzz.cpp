// Voice block replies: a run of datagrams [port u16 LE][length][payload] after a started read, write and error
// reception, handed to the exchange and to every report decoder; byte 0 picks the firmware.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "devices/voice_block/voice_exchange.h"
#include "devices/voice_block/voice_stats.h"
#include "support/fuzz_support.h"

using namespace devices::voice;

namespace {

// The system page's memory lines: "  всего: N", then free, used and most used as "N (P%)".
void voiceSystemPage(const std::vector<std::string>& lines) {
  std::uint64_t total = 0;
  std::vector<std::uint64_t> parts;
  std::vector<double> shares;
  for (const auto& l : lines) {
    unsigned long long n = 0;
    double share = 0;
    if (std::sscanf(l.c_str(), "  всего: %llu", &n) == 1) total = n;
    else if (l.find('(') != std::string::npos &&
             std::sscanf(l.c_str() + l.find(':') + 1, " %llu (%lf%%)", &n, &share) == 2) {
      parts.push_back(n);
      shares.push_back(share);
    }
  }
  if (parts.size() != 3) std::abort();
  fuzz::requireMemoryFigures(total, {parts[0], parts[1], parts[2]}, {shares[0], shares[1], shares[2]});
}

}  // namespace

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
    if (const auto r = DecodeRamStat(p, len)) voiceSystemPage(SystemPageLines(p, len, ex.firmware, *r));
    (void)DecodeE1Errors(p, len);
    (void)DecodeChecksum(p, len);
    (void)DecodeRadioPath(p, len);
    (void)DecodeDtmf(p, len);
    (void)DecodeTraceReply(p, len, std::uint16_t(packets));
  }
  if (img.dsPhonesNum < 0 || img.dsPhonesNum > 4 * 3) std::abort();
  return 0;
}
