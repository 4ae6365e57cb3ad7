// Site controller journal: decoding a full 4096-record day with module lookups from the module files and key
// lookups from the key cache (read once per decode; goal under 20 ms), and reading one 20480-byte day file
// against a peer that answers at once.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>

#include "common/ByteReader.h"
#include "common/file_util.h"
#include "devices/site_controller/zt_journal_decoder.h"
#include "devices/site_controller/zt_journal_reader.h"
#include "sim/models/site_controller_services.h"

using namespace devices::zt;
namespace fs = std::filesystem;

namespace {

// The constructor writes the module files and the key cache into a temporary folder, and the
// destructor removes it. Table entries and file paths take the same type and number pairs, (22, 5)
// and (25, 6), so a module's entry and its file must change together.
struct Profile {
  fs::path dir = fs::temp_directory_path() / "zt_journal_bench";
  ZtModuleTable modules;
  ZtConfigImage config;
  Profile() {
    fs::create_directories(dir);
    const std::uint8_t types[] = {22, 25};
    const std::uint16_t numbers[] = {5, 6};
    for (std::size_t i = 0; i < 2; ++i) {
      ZtModuleEntry e;
      e.type = types[i];
      e.number = numbers[i];
      modules.setEntry(i, e);
      std::vector<std::uint8_t> file(4 + moduleConfigSize(types[i]), 0x41);
      common::writeFileAtomic(moduleFilePath(dir.string(), 1, types[i], numbers[i]),
                              std::span<const std::uint8_t>(file));
    }
    // 3508 bytes, all zero but byte 4, which holds the same 50 that sizes the buffer.
    std::vector<std::uint8_t> keys(8 + 50 * 70, 0);
    keys[4] = 50;
    common::writeFileAtomic(keyCachePath(dir.string(), 1), std::span<const std::uint8_t>(keys));
    for (std::size_t i = 0; i < kAnalogCount; ++i) config.analog[i].input = std::uint8_t(i);
  }
  ~Profile() { fs::remove_all(dir); }
};

}  // namespace

static void BM_DecodeFullDay(benchmark::State& state) {
  Profile p;
  const std::vector<std::uint8_t> day = net::sim::siteControllerJournalDay(kJournalMaxRecords, 4);
  for (auto _ : state) {
    // A new cache in each pass keeps the reading of the key file inside the timed part, while the
    // day's bytes are built once before the loop.
    ZtKeyOwnerCache keys;
    keys.loadFile(keyCachePath(p.dir.string(), 1));
    ZtJournalSources s;
    s.config = &p.config;
    s.modules = &p.modules;
    s.keys = &keys;
    s.moduleConfig = moduleConfigFromFiles(p.dir.string(), 1);
    s.modelName = "ЦТ-73";
    const auto rows = decodeJournalDay(day, kJournalMaxRecords, s);
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_DecodeFullDay)->Unit(benchmark::kMillisecond);

static void BM_ReadOneDay(benchmark::State& state) {
  net::sim::SiteControllerServices peer;
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    ZtJournalReader reader;
    std::vector<Frame> queue;
    ZtJournalReader::Events e;
    e.send = [&](const Frame& f) { queue.push_back(f); };
    reader.setEvents(e);
    reader.start();
    // The send hook only queues a request and this loop answers it, so a reply is not handed to
    // the reader from inside its own send. The newest frame goes first, copied out before receive
    // because a push from the hook can move the queue's storage.
    auto pump = [&] {
      while (!queue.empty()) {
        const Frame f = queue.back();
        queue.pop_back();
        if (net::sim::siteControllerService(peer, f.data(), f.size(), out) && !out.empty()) reader.receive(out);
      }
    };
    pump();
    reader.chooseMonth(1);
    pump();
    // The day's first 1020 bytes (21500 − 20480) are left out, and a part carries 20480 / 320 = 64
    // bytes.
    reader.readDay(2);  // the 21500-byte day: its last 20480 bytes in 320 parts
    pump();
    benchmark::DoNotOptimize(reader.recordCount());
  }
}
BENCHMARK(BM_ReadOneDay)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
