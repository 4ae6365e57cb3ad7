// Fuzz target: the line terminal modem's tool replies: statistics (with and without HDLC counters) and their
// figures, a log file read fed a run of 01 60 replies into a temporary file, and an E1 pointer snapshot fed a
// run of 01 70 / 01 71 replies, whose text is then written.
// Input: parts led by a 16-bit length; each part goes to all three.
#include <cstdint>
#include <cstdlib>

#include "devices/line_rack/modem_tools.h"
#include "support/fuzz_support.h"

using namespace devices::rack;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::size_t sent = 0;
  auto send = [&](std::span<const std::uint8_t> q) { sent += q.size(); };
  LogFileRead log(send);
  PointerSnapshot snap(send);
  log.start("log\\shdsl.log", fuzz::freshFolder() + "/yq47_temp_file.tmp");
  log.tick();
  snap.ask(1);
  snap.tick();
  while (in.left()) {
    const auto r = in.part();
    for (bool hdlc : {false, true})
      if (auto s = decodeStatistics(r, hdlc)) {
        const auto f = statisticsFigures(*s);
        fuzz::requireMemoryFigures(f.total, {f.free, f.used, f.usedMax}, {double(f.barUsed), double(f.barUsedMax.value_or(0))});
        (void)resetCauseText(*s, hdlc);
      }
    log.reply(r);
    if (log.tick() != LogFileRead::Event::None) log.start("log\\system.log", fuzz::freshFolder() + "/t.tmp");
    switch (snap.reply(r)) {
      case PointerSnapshot::Event::Informed:
        snap.startRead();
        snap.tick();
        break;
      case PointerSnapshot::Event::AllRead:
        if (snap.text().size() != std::size_t(snap.records()) * 69) std::abort();
        snap.ask(0);
        break;
      case PointerSnapshot::Event::BadInfo:
        snap.ask(0);
        break;
      default:
        break;
    }
    if (snap.records() > kSnapshotRecords || snap.doneBytes() > snap.totalBytes() + kSnapshotChunk) std::abort();
  }
  return 0;
}
