// Polling controller replies: a run of payloads [length][payload] handed to the write and read machines (profile
// and dispatcher mode), the journal browser and the acknowledgements, with ticks between them; byte 0 picks
// the modes. A finished read must leave tables that fit its counts, and the rebuilt tree must stay in them.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "devices/polling_controller/ja_journal.h"
#include "devices/polling_controller/ja_options.h"

using namespace devices::ja;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  auto none = [](const std::vector<std::uint8_t>&) {};
  PolledBlockProfile p;
  p.state = (data[0] & 1) ? ProfileState::ListBuilt : ProfileState::Read;
  dispatch::JaDispatcherSet set;
  JaGetConf get(none);
  JaPutConf put(none);
  if (data[0] & 2) {
    get.startDispatcher(set);
    put.startDispatcher(set);
  } else {
    get.startProfile(p);
    p.pointCount = 2;
    p.groupCount = 2;
    p.blockCount = 4;
    p.writeBlocks.resize(4);
    put.startProfile(p, "fuzz");
  }
  JaJournalBrowser browser(none);
  browser.start();
  std::vector<JaEventRecord> day(4);
  for (auto& r : day) r[3] = 0x80;
  JaAckMachine ack(none, "fuzz");
  if (data[0] & 4) ack.ackDay(day); else ack.ackOne(day, 1);
  std::size_t at = 1;
  int packets = 0;
  while (at < size && packets++ < 128) {
    std::size_t len = data[at++];
    if (len > size - at) len = size - at;
    const std::span<const std::uint8_t> r(data + at, len);
    at += len;
    for (std::size_t t = 0; t < (len & 3); ++t) {
      get.tick();
      put.tick();
      browser.tick();
      ack.tick();
    }
    get.handleReply(r);
    put.handleReply(r);
    browser.handleReply(r);
    ack.handleReply(r);
    if (browser.state() == 100 && !browser.years().empty()) browser.chooseYear(0);
    if (browser.state() == 100 && !browser.months().empty()) browser.chooseMonth(0);
    if (browser.state() == 100 && !browser.days().empty()) browser.readDay(0);
    (void)jaStatsTexts(r);
    (void)jaPollOptionsReply(r);
    (void)jaTimeSourceText(r);
  }
  if (!(data[0] & 2) && get.result() == kJaDone) {
    if (p.pointCount > kMaxPoints || p.groupCount > kMaxGroups || p.readBlocks.size() != p.blockCount + 1u) std::abort();
    rebuildAfterRead(p);
    if (p.line.size() > std::size_t(kMaxPoints)) std::abort();
  }
  if (set.groupCount() > 10 || set.subscriberCount() > 255) std::abort();
  if (browser.dayComplete()) (void)jaDayRows(browser.dayRecords(), nullptr);
  return 0;
}
