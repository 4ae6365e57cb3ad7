// A line path kit configuration file as the editor opens it: the bytes as an image, the check byte, the
// mapper turned to the editor's numbering and committed with validation, for each kind of modem and the
// second-kind regenerator; what the editor saves opens to a working copy that saves the same bytes again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devices/line_kit/kit_config_form.h"
#include "devices/line_kit/kit_image.h"
#include "support/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace devices::kit;
  KitImage file{};
  if (ParseGezBytes({data, size}, file) != GezResult::Ok) return 0;
  for (std::uint8_t kind : {1, 3, 5, 7, 14, 0x40}) {
    KitImage work{}, config{};
    KitRegisterMap done{};
    const KitImageKind k = kitImageKind(kind);
    if (LoadConfigImage(file, work, config, done, k)) {
      (void)PortMode(work, kind);
      (void)RateChannels(work);
      if (!k.secondE1) (void)NumberEthernetSlots(work, RateChannels(work));
      // Saved and opened three times: once the save of an opened file has been opened, each further opening
      // shows the same working copy and each further save writes the same bytes.
      // The editor's copy after a validating commit, saved: the first opening shows it again.
      KitImage shown = work, scratch{};
      KitRegisterMap all{};
      MarkRegisters(all, 0, kImageSize);
      CommitWorkImage(shown, scratch, all, k, true);
      work = shown;
      const std::string path = fuzz::freshFolder() + "/kit.gez";
      KitImage saved[3]{}, opened[3]{};
      for (int round = 0; round < 3; ++round) {
        if (SaveConfigFile(path, work, config, done, k) != GezResult::Ok) std::abort();
        if (LoadGezFile(path, saved[round]) != GezResult::Ok || saved[round] != config) std::abort();
        if (!LoadConfigImage(saved[round], work, config, done, k)) std::abort();
        opened[round] = work;
      }
      // (A regenerator's save keeps only its register 384: its mapper is the file's.)
      if (!k.regenerator && !std::equal(shown.begin(), shown.begin() + 256, opened[0].begin())) std::abort();
      if (saved[2] != saved[1] || opened[2] != opened[1]) std::abort();
    }
  }
  return 0;
}
