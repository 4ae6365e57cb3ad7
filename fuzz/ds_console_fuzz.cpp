// Gateway frames as the operator console meets them on UDP 5175: the console frame, then every inbound message
// type read from its payload (status reports both ways of the F bit 6/7 order, call replies, event reports,
// hold-queue reports and member hold notices).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dispatch/console/console_protocol.h"
#include "dispatch/engine/ds_console_frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dispatch::console;
  const std::vector<std::uint8_t> input(data, data + size);
  std::span<const std::uint8_t> payload(input);
  if (auto f = dispatch::engine::parseDsConsoleFrame(input)) payload = f->payload;
  (void)ParseStatusReport(payload, true);
  (void)ParseStatusReport(payload, false);
  (void)ParseCallReply(payload);
  if (auto e = ParseEventReport(payload)) {
    for (const auto& r : e->records) (void)r.code;
  }
  (void)ParseHoldQueueReport(payload);
  (void)ParseMemberHoldNotice(payload);
  // The digit sender walks the external subscriber's text.
  (void)BuildDialDigits(std::string(input.begin(), input.end()));
  return 0;
}
