// A day of the polling controller's journal: the bytes as 28-byte records turned into the day view's rows and
// the saved text, and a whole-day acknowledgement run over them that nobody answers, which must give every
// new alarm its bit back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "devices/polling_controller/ja_journal.h"

using namespace devices::ja;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<JaEventRecord> day(std::min<std::size_t>(size / kJaEventSize, 64));
  for (std::size_t i = 0; i < day.size(); ++i) std::memcpy(day[i].data(), data + i * kJaEventSize, kJaEventSize);
  std::uint32_t fresh = 0;
  const auto rows = jaDayRows(day, &fresh);
  if (rows.size() != day.size()) std::abort();
  (void)jaDayText(rows, {'0', '1'}, {'0', '2'}, {'2', '5'}, "fuzz", {1, 2, 3, 4});
  const auto before = day;
  JaAckMachine ack([](const std::vector<std::uint8_t>&) {}, "fuzz");
  ack.ackDay(day);
  for (int i = 0; i < 200000 && ack.running(); ++i) ack.tick();
  if (ack.running() || day != before) std::abort();
  return 0;
}
