// The typed fields of the ЧЮ-51 redundancy dialog and label dialog: the observation time, ESR and SESR texts
// are stored only when all three are accepted, and then within their ranges; a label is stored bounded.
// Input: three texts separated by '\n', the rest a label text.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "devices/e1_block/qy51_grid.h"
#include "devices/e1_block/qy51_redundancy.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  std::string part[4];
  std::size_t at = 0;
  for (int i = 0; i < 3; ++i) {
    const std::size_t nl = in.find('\n', at);
    if (nl == std::string::npos) {
      part[i] = in.substr(std::min(at, in.size()));
      at = in.size();
      break;
    }
    part[i] = in.substr(at, nl - at);
    at = nl + 1;
  }
  part[3] = in.substr(std::min(at, in.size()));

  auto img = std::make_unique<devices::qy51::Qy51ConfigImage>();
  img->makeReserve(3, 1);
  const auto before = img->general.b;
  devices::qy51::RedundancyPair p = devices::qy51::showPair(img->general, 0);
  p.almTime = part[0];
  p.esr = part[1];
  p.sesr = part[2];
  const auto refused = devices::qy51::applyPair(img->general, 0, p);
  if (refused) {
    if (img->general.b != before) std::abort();
  } else {
    const auto& g = img->general;
    if (g.almTime(0) < 10 || g.almTime(0) > 60000 || g.esr(0) < 1 || g.esr(0) > 1600 || g.sesr(0) < 1 ||
        g.sesr(0) > 1800)
      std::abort();
  }
  devices::qy51::setLabel(img->edSlotLabels.data() + 7665, devices::qy51::kSlotLabelLen, part[3]);
  if (devices::qy51::slotLabel(*img, 16, 31).size() > 4 * devices::qy51::kSlotLabelLen) std::abort();
  return 0;
}
